/* libdvci: the OCI interface.
 *
 * Applications include this one header; it brings the scalar types, the
 * external type codes, the handle and descriptor types, the constants and
 * the calls.  Constants are grouped by area; each area's calls are declared
 * in ociap.h (core calls) and orl.h (value types).
 */
#ifndef OCI_ORACLE
#define OCI_ORACLE

#include "oratypes.h"
#include "ocidfn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- return codes --------------------------------------------------------- */
#define OCI_SUCCESS 0
#define OCI_SUCCESS_WITH_INFO 1
#define OCI_RESERVED_FOR_INT_USE 200
#define OCI_NO_DATA 100
#define OCI_ERROR -1
#define OCI_INVALID_HANDLE -2
#define OCI_NEED_DATA 99
#define OCI_STILL_EXECUTING -3123
#define OCI_CONTINUE -24200
#define OCI_ROWCBK_DONE -24201

/* ---- handle types ---------------------------------------------------------- */
#define OCI_HTYPE_FIRST 1
#define OCI_HTYPE_ENV 1
#define OCI_HTYPE_ERROR 2
#define OCI_HTYPE_SVCCTX 3
#define OCI_HTYPE_STMT 4
#define OCI_HTYPE_BIND 5
#define OCI_HTYPE_DEFINE 6
#define OCI_HTYPE_DESCRIBE 7
#define OCI_HTYPE_SERVER 8
#define OCI_HTYPE_SESSION 9
#define OCI_HTYPE_AUTHINFO OCI_HTYPE_SESSION
#define OCI_HTYPE_TRANS 10
#define OCI_HTYPE_CPOOL 26
#define OCI_HTYPE_SPOOL 27
#define OCI_HTYPE_LAST 28

/* ---- descriptor types ------------------------------------------------------- */
#define OCI_DTYPE_FIRST 50
#define OCI_DTYPE_LOB 50
#define OCI_DTYPE_SNAP 51
#define OCI_DTYPE_RSET 52
#define OCI_DTYPE_PARAM 53
#define OCI_DTYPE_ROWID 54
#define OCI_DTYPE_COMPLEXOBJECTCOMP 55
#define OCI_DTYPE_FILE 56
#define OCI_DTYPE_INTERVAL_YM 62
#define OCI_DTYPE_INTERVAL_DS 63
#define OCI_DTYPE_DATE 65
#define OCI_DTYPE_TIME 66
#define OCI_DTYPE_TIME_TZ 67
#define OCI_DTYPE_TIMESTAMP 68
#define OCI_DTYPE_TIMESTAMP_TZ 69
#define OCI_DTYPE_TIMESTAMP_LTZ 70
#define OCI_DTYPE_LAST 87

/* ---- environment modes ------------------------------------------------------ */
#define OCI_DEFAULT 0x00000000
#define OCI_THREADED 0x00000001
#define OCI_OBJECT 0x00000002
#define OCI_EVENTS 0x00000004
#define OCI_SHARED 0x00000010
#define OCI_NO_UCB 0x00000040
#define OCI_NO_MUTEX 0x00000080
#define OCI_SHARED_EXT 0x00000100
#define OCI_ALWAYS_BLOCKING 0x00000400
#define OCI_USE_LDAP 0x00001000
#define OCI_REG_LDAPONLY 0x00002000
#define OCI_UTF16 0x00004000
/* character set id of UTF-16 texts (OCIEnvNlsCreate, OCI_ATTR_CHARSET_ID) */
#define OCI_UTF16ID 1000
#define OCI_AFC_PAD_ON 0x00008000
#define OCI_NEW_LENGTH_SEMANTICS 0x00020000
#define OCI_NO_MUTEX_STMT 0x00040000
#define OCI_MUTEX_ENV_ONLY 0x00080000
#define OCI_SUPPRESS_NLS_VALIDATION 0x00100000
#define OCI_MUTEX_TRY 0x00200000
#define OCI_NCHAR_LITERAL_REPLACE_ON 0x00400000
#define OCI_NCHAR_LITERAL_REPLACE_OFF 0x00800000
#define OCI_ENABLE_NLS_VALIDATION 0x01000000

/* ---- general constants ---------------------------------------------------- */
#define OCI_ONE_PIECE 0
#define OCI_FIRST_PIECE 1
#define OCI_NEXT_PIECE 2
#define OCI_LAST_PIECE 3

#define OCI_ERROR_MAXMSG_SIZE 1024
#define OCI_ERROR_MAXMSG_SIZE2 3072

/* ---- handles, descriptors, parameters ------------------------------------- */
/* Parameter kinds (OCI_ATTR_PTYPE of a parameter descriptor). */
#define OCI_PTYPE_UNK 0
#define OCI_PTYPE_TABLE 1
#define OCI_PTYPE_VIEW 2
#define OCI_PTYPE_PROC 3
#define OCI_PTYPE_FUNC 4
#define OCI_PTYPE_PKG 5
#define OCI_PTYPE_TYPE 6
#define OCI_PTYPE_SYN 7
#define OCI_PTYPE_SEQ 8
#define OCI_PTYPE_COL 9
#define OCI_PTYPE_ARG 10
#define OCI_PTYPE_LIST 11
#define OCI_PTYPE_TYPE_ATTR 12
#define OCI_PTYPE_TYPE_COLL 13
#define OCI_PTYPE_TYPE_METHOD 14
#define OCI_PTYPE_TYPE_ARG 15
#define OCI_PTYPE_TYPE_RESULT 16
#define OCI_PTYPE_SCHEMA 17
#define OCI_PTYPE_DATABASE 18

/* Handle type without parameters in this library (OCIParamGet). */
#define OCI_HTYPE_COMPLEXOBJECT 11

/* Mode of OCIBindByPos / OCIDefineByPos with an I/O vector. */
#define OCI_IOV 0x00000200

typedef struct OCIIOV {
  void *bfp; /* buffer */
  ub4 bfl;   /* its length in bytes */
} OCIIOV;


/* Durations and flags of the memory calls. */
#ifndef OCI_DURATION_PROCESS
#define OCI_DURATION_PROCESS 5
#endif
#ifndef OCI_DURATION_SESSION
#define OCI_DURATION_SESSION 10
#endif
#ifndef OCI_MEMORY_CLEARED
#define OCI_MEMORY_CLEARED 1
#endif

typedef enum OCITypeParamMode {
  OCI_TYPEPARAM_IN = 0,
  OCI_TYPEPARAM_OUT = 1,
  OCI_TYPEPARAM_INOUT = 2,
  OCI_TYPEPARAM_BYREF = 3,
  OCI_TYPEPARAM_OUTNCPY = 4,
  OCI_TYPEPARAM_INOUTNCPY = 5
} OCITypeParamMode;

/* ---- attributes (OCIAttrSet / OCIAttrGet) --------------------------------- */
/* Numbers are per handle type: the same number may mean different things on
   different handles. */
#define OCI_ATTR_ENV 5
#define OCI_ATTR_SERVER 6
#define OCI_ATTR_SESSION 7
#define OCI_ATTR_TRANS 8
#define OCI_ATTR_ROW_COUNT 9
#define OCI_ATTR_PREFETCH_ROWS 11
#define OCI_ATTR_PREFETCH_MEMORY 13
#define OCI_ATTR_PARAM_COUNT 18
#define OCI_ATTR_ROWID 19
#define OCI_ATTR_USERNAME 22
#define OCI_ATTR_PASSWORD 23
#define OCI_ATTR_STMT_TYPE 24
#define OCI_ATTR_INTERNAL_NAME 25
#define OCI_ATTR_EXTERNAL_NAME 26
#define OCI_ATTR_XID 27
#define OCI_ATTR_CHARSET_ID 31
#define OCI_ATTR_ENV_CHARSET_ID OCI_ATTR_CHARSET_ID
#define OCI_ATTR_CHARSET_FORM 32
#define OCI_ATTR_MAXDATA_SIZE 33
#define OCI_ATTR_ROWS_RETURNED 42
#define OCI_ATTR_LOBEMPTY 45
#define OCI_ATTR_NUM_DML_ERRORS 73
#define OCI_ATTR_DML_ROW_OFFSET 74
#define OCI_ATTR_PTYPE 123
#define OCI_ATTR_PARAM 124
#define OCI_ATTR_PARSE_ERROR_OFFSET 129
#define OCI_ATTR_OBJ_NAME 134
#define OCI_ATTR_OBJ_SCHEMA 135
#define OCI_ATTR_OBJ_ID 136
#define OCI_ATTR_SERVER_STATUS 143
#define OCI_ATTR_CURRENT_POSITION 164
#define OCI_ATTR_STMTCACHESIZE 176
#define OCI_ATTR_CONN_NOWAIT 178
#define OCI_ATTR_CONN_BUSY_COUNT 179
#define OCI_ATTR_CONN_OPEN_COUNT 180
#define OCI_ATTR_CONN_TIMEOUT 181
#define OCI_ATTR_CONN_MIN 183
#define OCI_ATTR_CONN_MAX 184
#define OCI_ATTR_CONN_INCR 185
#define OCI_ATTR_BIND_COUNT 190
#define OCI_ATTR_ROWS_FETCHED 197
#define OCI_ATTR_SPOOL_STMTCACHESIZE 208
#define OCI_ATTR_ENV_UTF16 209
#define OCI_ATTR_STMT_IS_RETURNING 218
#define OCI_ATTR_DESC_PUBLIC 250
#define OCI_ATTR_ENV_NCHARSET_ID 262
#define OCI_ATTR_CLIENT_IDENTIFIER 278
#define OCI_ATTR_SPOOL_TIMEOUT 308
#define OCI_ATTR_SPOOL_GETMODE 309
#define OCI_ATTR_SPOOL_BUSY_COUNT 310
#define OCI_ATTR_SPOOL_OPEN_COUNT 311
#define OCI_ATTR_SPOOL_MIN 312
#define OCI_ATTR_SPOOL_MAX 313
#define OCI_ATTR_SPOOL_INCR 314
#define OCI_ATTR_MODULE 366
#define OCI_ATTR_ACTION 367
#define OCI_ATTR_CLIENT_INFO 368
#define OCI_ATTR_PROXY_CLIENT 416
#define OCI_ATTR_DRIVER_NAME 424
#define OCI_ATTR_SEND_TIMEOUT 435
#define OCI_ATTR_RECEIVE_TIMEOUT 436
#define OCI_ATTR_FETCH_ROWID 448
#define OCI_ATTR_SPOOL_AUTH 460
#define OCI_ATTR_DML_ROW_COUNT_ARRAY 469
#define OCI_ATTR_ERROR_IS_RECOVERABLE 472
#define OCI_ATTR_SPOOL_MAX_LIFETIME_SESSION 490
#define OCI_ATTR_SPOOL_WAIT_TIMEOUT 506

/* Column attributes of a parameter (also asked of a describe handle). */
#define OCI_ATTR_DATA_SIZE 1
#define OCI_ATTR_DATA_TYPE 2
#define OCI_ATTR_NAME 4
#define OCI_ATTR_PRECISION 5
#define OCI_ATTR_SCALE 6
#define OCI_ATTR_IS_NULL 7
#define OCI_ATTR_CHAR_SIZE 286

/* ---- describe ----------------------------------------------------------------- */
/* How OCIDescribeAny is given its object (objptr_typ). */
#define OCI_OTYPE_NAME 1
#define OCI_OTYPE_REF 2
#define OCI_OTYPE_PTR 3

/* Attributes of the parameters of a describe tree. */
#define OCI_ATTR_TYPE_NAME 8
#define OCI_ATTR_SCHEMA_NAME 9
#define OCI_ATTR_POSITION 11
#define OCI_ATTR_NUM_COLS 102
#define OCI_ATTR_LIST_COLUMNS 103
#define OCI_ATTR_LIST_ARGUMENTS 108
#define OCI_ATTR_REF_TDO 110
#define OCI_ATTR_LINK 111
#define OCI_ATTR_NUM_PARAMS 121
#define OCI_ATTR_OBJID 122
#define OCI_ATTR_LTYPE 128
#define OCI_ATTR_IS_TEMPORARY 130
#define OCI_ATTR_DURATION 132
#define OCI_ATTR_LEVEL 211
#define OCI_ATTR_IOMODE 213
#define OCI_ATTR_TYPECODE 216
#define OCI_ATTR_COLLECTION_TYPECODE 217
#define OCI_ATTR_VERSION 218
#define OCI_ATTR_COLLECTION_ELEMENT 227
#define OCI_ATTR_NUM_TYPE_ATTRS 228
#define OCI_ATTR_CHAR_USED 285

/* OCI_ATTR_DURATION of a table. */
#ifndef OCI_DURATION_NULL
#define OCI_DURATION_NULL 9
#endif
#ifndef OCI_DURATION_TRANS
#define OCI_DURATION_TRANS 11
#endif

/* Type codes of a described type. */
#define OCI_TYPECODE_OBJECT 108
#define OCI_TYPECODE_NAMEDCOLLECTION 122
#define OCI_TYPECODE_TABLE 248

/* OCI_ATTR_SERVER_STATUS values. */
#define OCI_SERVER_NOT_CONNECTED 0x0
#define OCI_SERVER_NORMAL 0x1

/* ---- connections and sessions --------------------------------------------- */
/* Credentials of OCISessionBegin. */
#define OCI_CRED_RDBMS 1
#define OCI_CRED_EXT 2
/* OCISessionBegin modes. */
#define OCI_STMT_CACHE 0x00000040
/* OCILogon2 modes. */
#define OCI_LOGON2_SPOOL 0x0001
#define OCI_LOGON2_STMTCACHE 0x0004
#define OCI_LOGON2_CPOOL 0x0200
/* OCIPasswordChange mode. */
#define OCI_AUTH 0x00000008

/* ---- connection and session pools ------------------------------------------ */
/* OCIConnectionPoolCreate mode that changes the numbers of a pool. */
#define OCI_CPOOL_REINITIALIZE 0x111
/* OCISessionPoolCreate modes. */
#define OCI_SPC_REINITIALIZE 0x0001
#define OCI_SPC_HOMOGENEOUS 0x0002
#define OCI_SPC_STMTCACHE 0x0004
/* OCISessionPoolDestroy mode. */
#define OCI_SPD_FORCE 0x0001
/* OCISessionGet modes. */
#define OCI_SESSGET_SPOOL 0x0001
#define OCI_SESSGET_CPOOL 0x0200
/* OCISessionRelease modes. */
#define OCI_SESSRLS_DROPSESS 0x0001
#define OCI_SESSRLS_RETAG 0x0002
/* OCI_ATTR_SPOOL_GETMODE values. */
#define OCI_SPOOL_ATTRVAL_WAIT 0
#define OCI_SPOOL_ATTRVAL_NOWAIT 1
#define OCI_SPOOL_ATTRVAL_FORCEGET 2
#define OCI_SPOOL_ATTRVAL_TIMEDWAIT 3

/* ---- statements: prepare, binds and defines ------------------------------- */
/* Syntax argument of OCIStmtPrepare (accepted, no effect). */
#define OCI_NTV_SYNTAX 1
#define OCI_V7_SYNTAX 2
#define OCI_V8_SYNTAX 3

/* OCI_ATTR_STMT_TYPE values. */
#define OCI_STMT_UNKNOWN 0
#define OCI_STMT_SELECT 1
#define OCI_STMT_UPDATE 2
#define OCI_STMT_DELETE 3
#define OCI_STMT_INSERT 4
#define OCI_STMT_CREATE 5
#define OCI_STMT_DROP 6
#define OCI_STMT_ALTER 7
#define OCI_STMT_BEGIN 8
#define OCI_STMT_DECLARE 9
#define OCI_STMT_CALL 10

/* Bind modes (OCIBindByPos / OCIBindByName); OCI_IOV above. */
#define OCI_SB2_IND_PTR 0x00000001
#define OCI_DATA_AT_EXEC 0x00000002
#define OCI_PIECEWISE 0x00000004
/* Define modes (OCIDefineByPos). */
#define OCI_DYNAMIC_FETCH 0x00000002

/* Callbacks of OCIBindDynamic and OCIDefineDynamic: see ocidfn.h. */

/* ---- statements: execute ---------------------------------------------------- */
/* OCIStmtExecute modes (bits, combinable as noted). */
#define OCI_EXACT_FETCH 0x00000002
#define OCI_STMT_SCROLLABLE_READONLY 0x00000008 /* with OCI_COMMIT_ON_SUCCESS only */
#define OCI_DESCRIBE_ONLY 0x00000010
#define OCI_COMMIT_ON_SUCCESS 0x00000020
#define OCI_BATCH_ERRORS 0x00000080
#define OCI_PARSE_ONLY 0x00000100
#define OCI_RETURN_ROW_COUNT_ARRAY 0x00100000 /* implies OCI_BATCH_ERRORS */

/* ---- statements: fetch -------------------------------------------------------- */
/* OCIStmtFetch2 orientations; 0 counts as OCI_FETCH_NEXT.  All but NEXT
   need a statement executed with OCI_STMT_SCROLLABLE_READONLY. */
#define OCI_FETCH_CURRENT 0x0001
#define OCI_FETCH_NEXT 0x0002
#define OCI_FETCH_FIRST 0x0004
#define OCI_FETCH_LAST 0x0008
#define OCI_FETCH_PRIOR 0x0010
#define OCI_FETCH_ABSOLUTE 0x0020
#define OCI_FETCH_RELATIVE 0x0040

/* ---- transactions ------------------------------------------------------------ */
/* OCITransStart flags. */
#define OCI_TRANS_NEW 0x00000001
#define OCI_TRANS_RESUME 0x00000004
#define OCI_TRANS_READONLY 0x00000100
#define OCI_TRANS_READWRITE 0x00000200
#define OCI_TRANS_SERIALIZABLE 0x00000400
#define OCI_TRANS_LOOSE 0x00010000
#define OCI_TRANS_TIGHT 0x00020000
/* OCITransCommit flag. */
#define OCI_TRANS_TWOPHASE 0x01000000

/* ---- NLS information ------------------------------------------------------- */
/* Items of OCINlsGetInfo (texts). */
#define OCI_NLS_DAYNAME1 1
#define OCI_NLS_DAYNAME2 2
#define OCI_NLS_DAYNAME3 3
#define OCI_NLS_DAYNAME4 4
#define OCI_NLS_DAYNAME5 5
#define OCI_NLS_DAYNAME6 6
#define OCI_NLS_DAYNAME7 7
#define OCI_NLS_ABDAYNAME1 8
#define OCI_NLS_ABDAYNAME2 9
#define OCI_NLS_ABDAYNAME3 10
#define OCI_NLS_ABDAYNAME4 11
#define OCI_NLS_ABDAYNAME5 12
#define OCI_NLS_ABDAYNAME6 13
#define OCI_NLS_ABDAYNAME7 14
#define OCI_NLS_MONTHNAME1 15
#define OCI_NLS_MONTHNAME2 16
#define OCI_NLS_MONTHNAME3 17
#define OCI_NLS_MONTHNAME4 18
#define OCI_NLS_MONTHNAME5 19
#define OCI_NLS_MONTHNAME6 20
#define OCI_NLS_MONTHNAME7 21
#define OCI_NLS_MONTHNAME8 22
#define OCI_NLS_MONTHNAME9 23
#define OCI_NLS_MONTHNAME10 24
#define OCI_NLS_MONTHNAME11 25
#define OCI_NLS_MONTHNAME12 26
#define OCI_NLS_ABMONTHNAME1 27
#define OCI_NLS_ABMONTHNAME2 28
#define OCI_NLS_ABMONTHNAME3 29
#define OCI_NLS_ABMONTHNAME4 30
#define OCI_NLS_ABMONTHNAME5 31
#define OCI_NLS_ABMONTHNAME6 32
#define OCI_NLS_ABMONTHNAME7 33
#define OCI_NLS_ABMONTHNAME8 34
#define OCI_NLS_ABMONTHNAME9 35
#define OCI_NLS_ABMONTHNAME10 36
#define OCI_NLS_ABMONTHNAME11 37
#define OCI_NLS_ABMONTHNAME12 38
#define OCI_NLS_YES 39
#define OCI_NLS_NO 40
#define OCI_NLS_AM 41
#define OCI_NLS_PM 42
#define OCI_NLS_AD 43
#define OCI_NLS_BC 44
#define OCI_NLS_DECIMAL 45
#define OCI_NLS_GROUP 46
#define OCI_NLS_DEBIT 47
#define OCI_NLS_CREDIT 48
#define OCI_NLS_DATEFORMAT 49
#define OCI_NLS_INT_CURRENCY 50
#define OCI_NLS_LOC_CURRENCY 51
#define OCI_NLS_LANGUAGE 52
#define OCI_NLS_ABLANGUAGE 53
#define OCI_NLS_TERRITORY 54
#define OCI_NLS_CHARACTER_SET 55
#define OCI_NLS_LINGUISTIC_NAME 56
#define OCI_NLS_CALENDAR 57
#define OCI_NLS_DUAL_CURRENCY 78
#define OCI_NLS_WRITINGDIR 79
#define OCI_NLS_ABTERRITORY 80
#define OCI_NLS_DDATEFORMAT 81
#define OCI_NLS_DTIMEFORMAT 82
#define OCI_NLS_SFDATEFORMAT 83
#define OCI_NLS_SFTIMEFORMAT 84
#define OCI_NLS_NUMGROUPING 85
#define OCI_NLS_LISTSEP 86
#define OCI_NLS_MONDECIMAL 87
#define OCI_NLS_MONGROUP 88
#define OCI_NLS_MONGROUPING 89
#define OCI_NLS_INT_CURRENCYSEP 90
/* Items of OCINlsNumericInfoGet and OCINlsEnvironmentVariableGet. */
#define OCI_NLS_CHARSET_MAXBYTESZ 91
#define OCI_NLS_CHARSET_FIXEDWIDTH 92
#define OCI_NLS_CHARSET_ID 93
#define OCI_NLS_NCHARSET_ID 94
/* Room for any OCINlsGetInfo text. */
#define OCI_NLS_MAXBUFSZ 100
/* Directions of OCINlsNameMap. */
#define OCI_NLS_CS_IANA_TO_ORA 0
#define OCI_NLS_CS_ORA_TO_IANA 1

/* ---- LOBs ------------------------------------------------------------------------- */
/* OCILobOpen modes. */
#define OCI_LOB_READONLY 1
#define OCI_LOB_READWRITE 2
/* OCILobCreateTemporary LOB types. */
#define OCI_TEMP_BLOB 1
#define OCI_TEMP_CLOB 2
/* Durations OCILobCreateTemporary refuses (besides OCI_DURATION_TRANS). */
#ifndef OCI_DURATION_CALL
#define OCI_DURATION_CALL 12
#endif
/* Read and write callbacks (ocidfn.h); they return OCI_CONTINUE to go on. */

/* ---- piecewise data ---------------------------------------------------------------- */
/* Direction reported by OCIStmtGetPieceInfo. */
#define OCI_PARAM_IN 0x01
#define OCI_PARAM_OUT 0x02

#ifdef __cplusplus
}
#endif

#include "ociap.h"
#include "orl.h"

#endif
