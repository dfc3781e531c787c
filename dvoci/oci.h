/* libdvci: the OCI interface.
 *
 * Applications include this one header; it brings the scalar types, the
 * external type codes, the handle and descriptor types, the constants and
 * the calls.  Constants are grouped by area; each area's calls are declared
 * in ociap.h (core calls), orl.h (value types), ori.h (object runtime) and
 * orid.h (object attributes by name).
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

/* ---- release of the interface these headers describe --------------------- */
#ifndef OCI_MAJOR_VERSION
#define OCI_MAJOR_VERSION 19
#endif
#ifndef OCI_MINOR_VERSION
#define OCI_MINOR_VERSION 0
#endif

/* ---- more handle and descriptor types ------------------------------------ */
/* Handle types. */
#define OCI_HTYPE_SECURITY 12
#define OCI_HTYPE_SUBSCRIPTION 13
#define OCI_HTYPE_DIRPATH_CTX 14
#define OCI_HTYPE_DIRPATH_COLUMN_ARRAY 15
#define OCI_HTYPE_DIRPATH_STREAM 16
#define OCI_HTYPE_PROC 17
#define OCI_HTYPE_DIRPATH_FN_CTX 18
#define OCI_HTYPE_DIRPATH_FN_COL_ARRAY 19
#define OCI_HTYPE_XADSESSION 20
#define OCI_HTYPE_XADTABLE 21
#define OCI_HTYPE_XADFIELD 22
#define OCI_HTYPE_XADGRANULE 23
#define OCI_HTYPE_XADRECORD 24
#define OCI_HTYPE_XADIO 25
#define OCI_HTYPE_ADMIN 28
#define OCI_HTYPE_EVENT 29
#define OCI_HTYPE_SODA_COLLECTION 30
#define OCI_HTYPE_SODA_DOCUMENT 31
#define OCI_HTYPE_SODA_COLL_CURSOR 32
#define OCI_HTYPE_SODA_OPER_OPTIONS 33
#define OCI_HTYPE_SODA_OUTPUT_OPTIONS 34
#define OCI_HTYPE_SODA_METADATA 35
#define OCI_HTYPE_SODA_DOC_CURSOR 36
/* Descriptor types. */
#define OCI_DTYPE_AQENQ_OPTIONS 57
#define OCI_DTYPE_AQDEQ_OPTIONS 58
#define OCI_DTYPE_AQMSG_PROPERTIES 59
#define OCI_DTYPE_AQAGENT 60
#define OCI_DTYPE_LOCATOR 61
#define OCI_DTYPE_AQNFY_DESCRIPTOR 64
#define OCI_DTYPE_UCB 71
#define OCI_DTYPE_SRVDN 72
#define OCI_DTYPE_SIGNATURE 73
#define OCI_DTYPE_AQLIS_OPTIONS 75
#define OCI_DTYPE_AQLIS_MSG_PROPERTIES 76
#define OCI_DTYPE_CHDES 77
#define OCI_DTYPE_TABLE_CHDES 78
#define OCI_DTYPE_ROW_CHDES 79
#define OCI_DTYPE_CQDES 80

/* ---- more environment modes ---------------------------------------------- */
#define OCI_SECURE_NOTIFICATION 0x20000000
#define OCI_DISABLE_DIAG 0x40000000
/* OCIEnvInit modes. */
#define OCI_ENV_NO_UCB 0x01
#define OCI_ENV_NO_MUTEX 0x08

/* ---- more session, logon and pool modes ---------------------------------- */
/* OCISessionBegin modes. */
#define OCI_MIGRATE 0x00000001
#define OCI_SYSDBA 0x00000002
#define OCI_SYSOPER 0x00000004
#define OCI_PRELIM_AUTH 0x00000008
#define OCI_STATELESS_CALL 0x00000100
#define OCI_STATELESS_TXN 0x00000200
#define OCI_STATELESS_APP 0x00000300
#define OCI_SYSASM 0x00008000
#define OCI_SYSBKP 0x00020000
#define OCI_SYSDGD 0x00040000
#define OCI_SYSKMT 0x00080000
#define OCI_SYSRAC 0x00100000
/* Proxy credentials of OCISessionBegin. */
#define OCI_CRED_PROXY 3
/* OCIServerAttach mode: attach for a connection pool. */
#define OCI_CPOOL 0x0200
/* More OCILogon2 modes. */
#define OCI_LOGON2_PROXY 0x0008
/* More OCISessionGet modes. */
#define OCI_SESSGET_STMTCACHE 0x0004
#define OCI_SESSGET_CREDPROXY 0x0008
#define OCI_SESSGET_CREDEXT 0x0010
#define OCI_SESSGET_SPOOL_MATCHANY 0x0020
#define OCI_SESSGET_PURITY_NEW 0x0040
#define OCI_SESSGET_PURITY_SELF 0x0080
#define OCI_SESSGET_SYSDBA 0x0100
#define OCI_SESSGET_MULTIPROPERTY_TAG 0x0400
/* More OCISessionRelease modes. */
#define OCI_SESSRLS_MULTIPROPERTY_TAG 0x0004
/* More OCISessionPoolCreate modes. */
#define OCI_SPC_NO_RLB 0x0008
/* OCI_ATTR_PURITY values. */
#ifndef OCI_ATTR_PURITY_DEFAULT
#define OCI_ATTR_PURITY_DEFAULT 0x00
#endif
#ifndef OCI_ATTR_PURITY_NEW
#define OCI_ATTR_PURITY_NEW 0x01
#endif
#ifndef OCI_ATTR_PURITY_SELF
#define OCI_ATTR_PURITY_SELF 0x02
#endif
/* OCI_ATTR_SESSION_STATE and OCI_ATTR_SESSION_STATETYPE values. */
#define OCI_SESSION_STATELESS 1
#define OCI_SESSION_STATEFUL 2
#define OCI_SESSION_STATELESS_DEF 0
#define OCI_SESSION_STATELESS_CAL 1
#define OCI_SESSION_STATELESS_TXN 2
#define OCI_SESSION_STATELESS_APP 3
/* OCIDBStartup flags and OCIDBShutdown modes. */
#define OCI_DBSTARTUPFLAG_FORCE 0x00000001
#define OCI_DBSTARTUPFLAG_RESTRICT 0x00000002
#define OCI_DBSHUTDOWN_TRANSACTIONAL 1
#define OCI_DBSHUTDOWN_TRANSACTIONAL_LOCAL 2
#define OCI_DBSHUTDOWN_IMMEDIATE 3
#define OCI_DBSHUTDOWN_ABORT 4
#define OCI_DBSHUTDOWN_FINAL 5

/* ---- failover ------------------------------------------------------------ */
/* Failover events passed to the callback of OCI_ATTR_FOCBK. */
#ifndef OCI_FO_END
#define OCI_FO_END 0x00000001
#endif
#ifndef OCI_FO_ABORT
#define OCI_FO_ABORT 0x00000002
#endif
#ifndef OCI_FO_REAUTH
#define OCI_FO_REAUTH 0x00000004
#endif
#ifndef OCI_FO_BEGIN
#define OCI_FO_BEGIN 0x00000008
#endif
#ifndef OCI_FO_ERROR
#define OCI_FO_ERROR 0x00000010
#endif
/* What the callback returns to have the step tried again. */
#ifndef OCI_FO_RETRY
#define OCI_FO_RETRY 25410
#endif
/* Failover types. */
#ifndef OCI_FO_NONE
#define OCI_FO_NONE 0x00000001
#endif
#ifndef OCI_FO_SESSION
#define OCI_FO_SESSION 0x00000002
#endif
#ifndef OCI_FO_SELECT
#define OCI_FO_SELECT 0x00000004
#endif
#ifndef OCI_FO_TXNAL
#define OCI_FO_TXNAL 0x00000008
#endif
#ifndef OCI_FOCBK_DECLARED
#define OCI_FOCBK_DECLARED
typedef sb4 (*OCICallbackFailover)(void *svcctx, void *envctx, void *fo_ctx, ub4 fo_type,
                                   ub4 fo_event);
/* What OCI_ATTR_FOCBK of a server handle is set to. */
typedef struct {
  OCICallbackFailover callback_function;
  void *fo_ctx;
} OCIFocbkStruct;
#endif

/* ---- more statement modes and values ------------------------------------- */
/* More OCI_ATTR_STMT_TYPE values. */
#define OCI_STMT_MERGE 16
/* OCI_ATTR_STMT_STATE values. */
#define OCI_STMT_STATE_INITIALIZED 0x0001
#define OCI_STMT_STATE_EXECUTED 0x0002
#define OCI_STMT_STATE_END_OF_FETCH 0x0003
/* More OCIStmtExecute modes. */
#define OCI_BATCH_MODE 0x00000001
#define OCI_NON_BLOCKING 0x00000040
#define OCI_SHOW_DML_WARNINGS 0x00000400
#define OCI_RESULT_CACHE 0x00020000
#define OCI_NO_RESULT_CACHE 0x00040000
/* OCIStmtPrepare2 modes. */
#ifndef OCI_PREP2_CACHE_SEARCHONLY
#define OCI_PREP2_CACHE_SEARCHONLY 0x0010
#endif
#ifndef OCI_PREP2_GET_PLSQL_WARNINGS
#define OCI_PREP2_GET_PLSQL_WARNINGS 0x0020
#endif
#ifndef OCI_PREP2_IMPL_RESULTS_CLIENT
#define OCI_PREP2_IMPL_RESULTS_CLIENT 0x0400
#endif
#ifndef OCI_PREP2_GET_SQL_ID
#define OCI_PREP2_GET_SQL_ID 0x2000
#endif
/* OCIStmtRelease mode. */
#ifndef OCI_STRLS_CACHE_DELETE
#define OCI_STRLS_CACHE_DELETE 0x0010
#endif
/* Syntax of OCIStmtPrepare: the server's own. */
#define OCI_FOREIGN_SYNTAX UB4MAXVAL
/* More bind and define modes. */
#define OCI_BIND_SOFT 0x00000040
#define OCI_DEFINE_SOFT 0x00000080
/* Kind of result OCIStmtGetNextResult hands out. */
#ifndef OCI_RESULT_TYPE_SELECT
#define OCI_RESULT_TYPE_SELECT 1
#endif

/* ---- more transaction flags ---------------------------------------------- */
#define OCI_TRANS_JOIN 0x00000002
#define OCI_TRANS_PROMOTE 0x00000008
#define OCI_TRANS_STARTMASK 0x000000ff
#define OCI_TRANS_ISOLMASK 0x0000ff00
#define OCI_TRANS_TYPEMASK 0x000f0000
#define OCI_TRANS_NOMIGRATE 0x00100000
#define OCI_TRANS_SEPARABLE 0x00200000
#define OCI_TRANS_OTSRESUME 0x00400000
#define OCI_TRANS_OTHRMASK 0xfff00000
/* OCITransCommit flags of the redo write. */
#define OCI_TRANS_WRITEBATCH 0x00000001
#define OCI_TRANS_WRITEIMMED 0x00000002
#define OCI_TRANS_WRITEWAIT 0x00000004
#define OCI_TRANS_WRITENOWAIT 0x00000008

/* ---- more LOB and BFILE values ------------------------------------------- */
/* OCILobFileOpen mode. */
#ifndef OCI_FILE_READONLY
#define OCI_FILE_READONLY 1
#endif
/* OCILobFlushBuffer flags. */
#ifndef OCI_LOB_BUFFER_FREE
#define OCI_LOB_BUFFER_FREE 1
#endif
#ifndef OCI_LOB_BUFFER_NOFREE
#define OCI_LOB_BUFFER_NOFREE 2
#endif
/* More OCILobOpen modes. */
#define OCI_LOB_WRITEONLY 3
#define OCI_LOB_FULLOVERWRITE 4
#define OCI_LOB_FULLREAD 5
/* Largest LOB amount of the 4-byte calls. */
#define OCI_LOBMAXSIZE MINUB4MAXVAL
/* OCILobGetOptions / OCILobSetOptions option kinds and values. */
#define OCI_LOB_OPT_COMPRESS 1
#define OCI_LOB_OPT_ENCRYPT 2
#define OCI_LOB_OPT_DEDUPLICATE 4
#define OCI_LOB_OPT_ALLOCSIZE 8
#define OCI_LOB_OPT_CONTENTTYPE 16
#define OCI_LOB_OPT_MODTIME 32
#define OCI_LOB_COMPRESS_OFF 0
#define OCI_LOB_COMPRESS_ON 1
#define OCI_LOB_ENCRYPT_OFF 0
#define OCI_LOB_ENCRYPT_ON 2
#define OCI_LOB_DEDUPLICATE_OFF 0
#define OCI_LOB_DEDUPLICATE_ON 4

/* ---- more describe values ------------------------------------------------ */
/* More parameter kinds (OCI_ATTR_PTYPE). */
#define OCI_PTYPE_RULE 19
#define OCI_PTYPE_RULE_SET 20
#define OCI_PTYPE_EVALUATION_CONTEXT 21
#define OCI_PTYPE_TABLE_ALIAS 22
#define OCI_PTYPE_VARIABLE_TYPE 23
#define OCI_PTYPE_NAME_VALUE 24
/* List kinds (OCI_ATTR_LTYPE). */
#define OCI_LTYPE_UNK 0
#define OCI_LTYPE_COLUMN 1
#define OCI_LTYPE_ARG_PROC 2
#define OCI_LTYPE_ARG_FUNC 3
#define OCI_LTYPE_SUBPRG 4
#define OCI_LTYPE_TYPE_ATTR 5
#define OCI_LTYPE_TYPE_METHOD 6
#define OCI_LTYPE_TYPE_ARG_PROC 7
#define OCI_LTYPE_TYPE_ARG_FUNC 8
#define OCI_LTYPE_SCH_OBJ 9
#define OCI_LTYPE_DB_SCH 10
#define OCI_LTYPE_TYPE_SUBTYPE 11
#define OCI_LTYPE_TABLE_ALIAS 12
/* Object kinds of the older describe interface. */
#define OCI_OTYPE_UNK 0
#define OCI_OTYPE_TABLE 1
#define OCI_OTYPE_VIEW 2
#define OCI_OTYPE_SYN 3
#define OCI_OTYPE_PROC 4
#define OCI_OTYPE_FUNC 5
#define OCI_OTYPE_PKG 6
#define OCI_OTYPE_STMT 7
/* Database parameter values. */
#define OCI_CURSOR_OPEN 0
#define OCI_CURSOR_CLOSED 1
#define OCI_CL_START 0
#define OCI_CL_END 1
#define OCI_SP_SUPPORTED 0
#define OCI_SP_UNSUPPORTED 1
#define OCI_NW_SUPPORTED 0
#define OCI_NW_UNSUPPORTED 1
#define OCI_AC_DDL 0
#define OCI_NO_AC_DDL 1
#define OCI_LOCK_IMMEDIATE 0
#define OCI_LOCK_DELAYED 1
/* Bits of OCI_ATTR_COL_PROPERTIES. */
#define OCI_ATTR_COL_PROPERTY_IS_IDENTITY 0x0000000000000001
#define OCI_ATTR_COL_PROPERTY_IS_GEN_ALWAYS 0x0000000000000002
#define OCI_ATTR_COL_PROPERTY_IS_GEN_BY_DEF_ON_NULL 0x0000000000000004

/* ---- advanced queuing ---------------------------------------------------- */
/* Dequeue modes, navigation, visibility and wait. */
#define OCI_DEQ_BROWSE 1
#define OCI_DEQ_LOCKED 2
#define OCI_DEQ_REMOVE 3
#define OCI_DEQ_REMOVE_NODATA 4
#define OCI_DEQ_FIRST_MSG 1
#define OCI_DEQ_NEXT_MSG 3
#define OCI_DEQ_NEXT_TRANSACTION 2
#define OCI_DEQ_FIRST_MSG_MULTI_GROUP 4
#define OCI_DEQ_IMMEDIATE 1
#define OCI_DEQ_ON_COMMIT 2
#define OCI_DEQ_WAIT_FOREVER -1
#define OCI_DEQ_NO_WAIT 0
/* Enqueue visibility and sequence. */
#define OCI_ENQ_IMMEDIATE 1
#define OCI_ENQ_ON_COMMIT 2
#define OCI_ENQ_BEFORE 2
#define OCI_ENQ_TOP 3
/* Message state, delay, expiry and delivery mode. */
#define OCI_MSG_WAITING 1
#define OCI_MSG_READY 0
#define OCI_MSG_PROCESSED 2
#define OCI_MSG_EXPIRED 3
#define OCI_MSG_NO_DELAY 0
#define OCI_MSG_NO_EXPIRATION -1
#define OCI_MSG_PERSISTENT 1
#define OCI_MSG_BUFFERED 2
#define OCI_MSG_PERSISTENT_OR_BUFFERED 3

/* ---- subscriptions and change notification ------------------------------- */
/* Namespaces and protocols. */
#define OCI_SUBSCR_NAMESPACE_ANONYMOUS 0
#define OCI_SUBSCR_NAMESPACE_AQ 1
#define OCI_SUBSCR_NAMESPACE_DBCHANGE 2
#define OCI_SUBSCR_PROTO_OCI 0
#define OCI_SUBSCR_PROTO_MAIL 1
#define OCI_SUBSCR_PROTO_SERVER 2
#define OCI_SUBSCR_PROTO_HTTP 3
/* Quality of service flags. */
#define OCI_SUBSCR_QOS_RELIABLE 0x01
#define OCI_SUBSCR_QOS_PAYLOAD 0x02
#define OCI_SUBSCR_QOS_REPLICATE 0x04
#define OCI_SUBSCR_QOS_SECURE 0x08
#define OCI_SUBSCR_QOS_PURGE_ON_NTFN 0x10
#define OCI_SUBSCR_QOS_MULTICBK 0x20
#define OCI_SUBSCR_CQ_QOS_QUERY 0x01
#define OCI_SUBSCR_CQ_QOS_BEST_EFFORT 0x02
/* Notification grouping. */
#define OCI_SUBSCR_NTFN_GROUPING_CLASS_TIME 1
#define OCI_SUBSCR_NTFN_GROUPING_TYPE_SUMMARY 1
#define OCI_SUBSCR_NTFN_GROUPING_TYPE_LAST 2
#define OCI_SUBSCR_NTFN_GROUPING_FOREVER -1
/* Events of a notification. */
#define OCI_EVENT_NONE 0x0
#define OCI_EVENT_STARTUP 0x1
#define OCI_EVENT_SHUTDOWN 0x2
#define OCI_EVENT_SHUTDOWN_ANY 0x3
#define OCI_EVENT_DROP_DB 0x4
#define OCI_EVENT_DEREG 0x5
#define OCI_EVENT_OBJCHANGE 0x6
#define OCI_EVENT_QUERYCHANGE 0x7
/* Operations of a change. */
#define OCI_OPCODE_ALLROWS 0x1
#define OCI_OPCODE_ALLOPS 0x0
#define OCI_OPCODE_INSERT 0x2
#define OCI_OPCODE_UPDATE 0x4
#define OCI_OPCODE_DELETE 0x8
#define OCI_OPCODE_ALTER 0x10
#define OCI_OPCODE_DROP 0x20
#define OCI_OPCODE_UNKNOWN 0x40

/* ---- user callbacks ------------------------------------------------------ */
/* When a user callback runs. */
#define OCI_UCBTYPE_ENTRY 1
#define OCI_UCBTYPE_EXIT 2
#define OCI_UCBTYPE_REPLACE 3
/* Function codes (OCIUserCallbackRegister, OCI_ATTR_FNCODE). */
#define OCI_FNCODE_INITIALIZE 1
#define OCI_FNCODE_HANDLEALLOC 2
#define OCI_FNCODE_HANDLEFREE 3
#define OCI_FNCODE_DESCRIPTORALLOC 4
#define OCI_FNCODE_DESCRIPTORFREE 5
#define OCI_FNCODE_ENVINIT 6
#define OCI_FNCODE_SERVERATTACH 7
#define OCI_FNCODE_SERVERDETACH 8
#define OCI_FNCODE_SESSIONBEGIN 10
#define OCI_FNCODE_SESSIONEND 11
#define OCI_FNCODE_PASSWORDCHANGE 12
#define OCI_FNCODE_STMTPREPARE 13
#define OCI_FNCODE_BINDDYNAMIC 17
#define OCI_FNCODE_BINDOBJECT 18
#define OCI_FNCODE_BINDARRAYOFSTRUCT 20
#define OCI_FNCODE_STMTEXECUTE 21
#define OCI_FNCODE_DEFINEOBJECT 25
#define OCI_FNCODE_DEFINEDYNAMIC 26
#define OCI_FNCODE_DEFINEARRAYOFSTRUCT 27
#define OCI_FNCODE_STMTFETCH 28
#define OCI_FNCODE_STMTGETBIND 29
#define OCI_FNCODE_DESCRIBEANY 32
#define OCI_FNCODE_TRANSSTART 33
#define OCI_FNCODE_TRANSDETACH 34
#define OCI_FNCODE_TRANSCOMMIT 35
#define OCI_FNCODE_ERRORGET 37
#define OCI_FNCODE_LOBOPENFILE 38
#define OCI_FNCODE_LOBCLOSEFILE 39
#define OCI_FNCODE_LOBCOPY 42
#define OCI_FNCODE_LOBAPPEND 43
#define OCI_FNCODE_LOBERASE 44
#define OCI_FNCODE_LOBLENGTH 45
#define OCI_FNCODE_LOBTRIM 46
#define OCI_FNCODE_LOBREAD 47
#define OCI_FNCODE_LOBWRITE 48
#define OCI_FNCODE_SVCCTXBREAK 50
#define OCI_FNCODE_SERVERVERSION 51
#define OCI_FNCODE_KERBATTRSET 52
#define OCI_FNCODE_ATTRGET 54
#define OCI_FNCODE_ATTRSET 55
#define OCI_FNCODE_PARAMSET 56
#define OCI_FNCODE_PARAMGET 57
#define OCI_FNCODE_STMTGETPIECEINFO 58
#define OCI_FNCODE_LDATOSVCCTX 59
#define OCI_FNCODE_STMTSETPIECEINFO 61
#define OCI_FNCODE_TRANSFORGET 62
#define OCI_FNCODE_TRANSPREPARE 63
#define OCI_FNCODE_TRANSROLLBACK 64
#define OCI_FNCODE_DEFINEBYPOS 65
#define OCI_FNCODE_BINDBYPOS 66
#define OCI_FNCODE_BINDBYNAME 67
#define OCI_FNCODE_LOBASSIGN 68
#define OCI_FNCODE_LOBISEQUAL 69
#define OCI_FNCODE_LOBISINIT 70
#define OCI_FNCODE_LOBENABLEBUFFERING 71
#define OCI_FNCODE_LOBCHARSETID 72
#define OCI_FNCODE_LOBCHARSETFORM 73
#define OCI_FNCODE_LOBFILESETNAME 74
#define OCI_FNCODE_LOBFILEGETNAME 75
#define OCI_FNCODE_LOGON 76
#define OCI_FNCODE_LOGOFF 77
#define OCI_FNCODE_LOBDISABLEBUFFERING 78
#define OCI_FNCODE_LOBFLUSHBUFFER 79
#define OCI_FNCODE_LOBLOADFROMFILE 80
#define OCI_FNCODE_LOBOPEN 81
#define OCI_FNCODE_LOBCLOSE 82
#define OCI_FNCODE_LOBISOPEN 83
#define OCI_FNCODE_LOBFILEISOPEN 84
#define OCI_FNCODE_LOBFILEEXISTS 85
#define OCI_FNCODE_LOBFILECLOSEALL 86
#define OCI_FNCODE_LOBCREATETEMP 87
#define OCI_FNCODE_LOBFREETEMP 88
#define OCI_FNCODE_LOBISTEMP 89
#define OCI_FNCODE_AQENQ 90
#define OCI_FNCODE_AQDEQ 91
#define OCI_FNCODE_RESET 92
#define OCI_FNCODE_SVCCTXTOLDA 93
#define OCI_FNCODE_LOBLOCATORASSIGN 94
#define OCI_FNCODE_UBINDBYNAME 95
#define OCI_FNCODE_AQLISTEN 96
#define OCI_FNCODE_SVC2HST 97
#define OCI_FNCODE_SVCRH 98
#define OCI_FNCODE_TRANSMULTIPREPARE 99
#define OCI_FNCODE_CPOOLCREATE 100
#define OCI_FNCODE_CPOOLDESTROY 101
#define OCI_FNCODE_LOGON2 102
#define OCI_FNCODE_ROWIDTOCHAR 103
#define OCI_FNCODE_SPOOLCREATE 104
#define OCI_FNCODE_SPOOLDESTROY 105
#define OCI_FNCODE_SESSIONGET 106
#define OCI_FNCODE_SESSIONRELEASE 107
#define OCI_FNCODE_STMTPREPARE2 108
#define OCI_FNCODE_STMTRELEASE 109
#define OCI_FNCODE_AQENQARRAY 110
#define OCI_FNCODE_AQDEQARRAY 111
#define OCI_FNCODE_LOBCOPY2 112
#define OCI_FNCODE_LOBERASE2 113
#define OCI_FNCODE_LOBLENGTH2 114
#define OCI_FNCODE_LOBLOADFROMFILE2 115
#define OCI_FNCODE_LOBREAD2 116
#define OCI_FNCODE_LOBTRIM2 117
#define OCI_FNCODE_LOBWRITE2 118
#define OCI_FNCODE_LOBGETSTORAGELIMIT 119
#define OCI_FNCODE_DBSTARTUP 120
#define OCI_FNCODE_DBSHUTDOWN 121
#define OCI_FNCODE_LOBARRAYREAD 122
#define OCI_FNCODE_LOBARRAYWRITE 123

/* ---- more attributes ----------------------------------------------------- */
/* As above, a number means different things on different handles and
   descriptors; each group names where it applies. */
/* Handles in general, environment and object cache. */
#define OCI_ATTR_FNCODE 1
#define OCI_ATTR_OBJECT 2
#define OCI_ATTR_NONBLOCKING_MODE 3
#define OCI_ATTR_SQLCODE 4
#define OCI_ATTR_SQLFNCODE 10
#define OCI_ATTR_NESTED_PREFETCH_ROWS 12
#define OCI_ATTR_NESTED_PREFETCH_MEMORY 14
#define OCI_ATTR_CHAR_COUNT 15
#define OCI_ATTR_PDSCL 16
#define OCI_ATTR_FSPRECISION OCI_ATTR_PDSCL
#define OCI_ATTR_PDPRC 17
#define OCI_ATTR_LFPRECISION OCI_ATTR_PDPRC
#define OCI_ATTR_CHARSET 20
#define OCI_ATTR_NCHAR 21
#define OCI_ATTR_TRANS_LOCK 28
#define OCI_ATTR_TRANS_NAME 29
#define OCI_ATTR_HEAPALLOC 30
#define OCI_ATTR_CACHE_OPT_SIZE 34
#define OCI_ATTR_CACHE_MAX_SIZE 35
#define OCI_ATTR_PINOPTION 36
#define OCI_ATTR_ALLOC_DURATION 37
#define OCI_ATTR_PIN_DURATION 38
#define OCI_ATTR_FDO 39
#define OCI_ATTR_POSTPROCESSING_CALLBACK 40
#define OCI_ATTR_POSTPROCESSING_CONTEXT 41
#define OCI_ATTR_IN_V8_MODE 44
#define OCI_ATTR_SESSLANG 46
#define OCI_ATTR_OBJECT_NEWNOTNULL 0x10
#define OCI_ATTR_OBJECT_DETECTCHANGE 0x20
#define OCI_ATTR_CACHE_ARRAYFLUSH 0x40
/* Server handle: the failover callback (an OCIFocbkStruct). */
#ifndef OCI_ATTR_FOCBK
#define OCI_ATTR_FOCBK 43
#endif
/* Advanced queuing options, message properties and agents. */
#define OCI_ATTR_VISIBILITY 47
#define OCI_ATTR_RELATIVE_MSGID 48
#define OCI_ATTR_SEQUENCE_DEVIATION 49
#define OCI_ATTR_CONSUMER_NAME 50
#define OCI_ATTR_DEQ_MODE 51
#define OCI_ATTR_NAVIGATION 52
#define OCI_ATTR_WAIT 53
#define OCI_ATTR_DEQ_MSGID 54
#define OCI_ATTR_PRIORITY 55
#define OCI_ATTR_DELAY 56
#define OCI_ATTR_EXPIRATION 57
#define OCI_ATTR_CORRELATION 58
#define OCI_ATTR_ATTEMPTS 59
#define OCI_ATTR_RECIPIENT_LIST 60
#define OCI_ATTR_EXCEPTION_QUEUE 61
#define OCI_ATTR_ENQ_TIME 62
#define OCI_ATTR_MSG_STATE 63
#define OCI_ATTR_AGENT_NAME 64
#define OCI_ATTR_AGENT_ADDRESS 65
#define OCI_ATTR_AGENT_PROTOCOL 66
#define OCI_ATTR_SENDER_ID 68
#define OCI_ATTR_ORIGINAL_MSGID 69
#define OCI_ATTR_QUEUE_NAME 70
#define OCI_ATTR_NFY_MSGID 71
#define OCI_ATTR_MSG_PROP 72
#define OCI_ATTR_AQ_NUM_ERRORS OCI_ATTR_NUM_DML_ERRORS
#define OCI_ATTR_AQ_ERROR_INDEX OCI_ATTR_DML_ROW_OFFSET
#define OCI_ATTR_DEQCOND 146
#define OCI_ATTR_TRANSFORMATION 196
#define OCI_ATTR_NFY_FLAGS 406
#define OCI_ATTR_MSG_DELIVERY_MODE 407
/* Direct path loading. */
#define OCI_ATTR_DATEFORMAT 75
#define OCI_ATTR_BUF_ADDR 76
#define OCI_ATTR_BUF_SIZE 77
#define OCI_ATTR_DIRPATH_MODE 78
#define OCI_ATTR_DIRPATH_NOLOG 79
#define OCI_ATTR_DIRPATH_PARALLEL 80
#define OCI_ATTR_NUM_ROWS 81
#define OCI_ATTR_COL_COUNT 82
#define OCI_ATTR_STREAM_OFFSET 83
#define OCI_ATTR_DIRPATH_SORTED_INDEX 137
#define OCI_ATTR_DIRPATH_INDEX_MAINT_METHOD 138
#define OCI_ATTR_DIRPATH_FILE 139
#define OCI_ATTR_DIRPATH_STORAGE_INITIAL 140
#define OCI_ATTR_DIRPATH_STORAGE_NEXT 141
/* Environment memory, sessions and servers. */
#define OCI_ATTR_SHARED_HEAPALLOC 84
#define OCI_ATTR_SERVER_GROUP 85
#define OCI_ATTR_MIGSESSION 86
#define OCI_ATTR_NOCACHE 87
#define OCI_ATTR_MEMPOOL_SIZE 88
#define OCI_ATTR_MEMPOOL_INSTNAME 89
#define OCI_ATTR_MEMPOOL_APPNAME 90
#define OCI_ATTR_MEMPOOL_HOMENAME 91
#define OCI_ATTR_MEMPOOL_MODEL 92
#define OCI_ATTR_MODES 93
#define OCI_ATTR_PROXY_CREDENTIALS 99
#define OCI_ATTR_INITIAL_CLIENT_ROLES 100
/* Subscriptions. */
#define OCI_ATTR_SUBSCR_NAME 94
#define OCI_ATTR_SUBSCR_CALLBACK 95
#define OCI_ATTR_SUBSCR_CTX 96
#define OCI_ATTR_SUBSCR_PAYLOAD 97
#define OCI_ATTR_SUBSCR_NAMESPACE 98
#define OCI_ATTR_SUBSCR_RECPT 148
#define OCI_ATTR_SUBSCR_RECPTPROTO 149
#define OCI_ATTR_SUBSCR_RECPTPRES 195
#define OCI_ATTR_SUBSCR_QOSFLAGS 225
#define OCI_ATTR_SUBSCR_PAYLOADCBK 226
#define OCI_ATTR_SUBSCR_TIMEOUT 227
#define OCI_ATTR_SUBSCR_NAMESPACE_CTX 228
#define OCI_ATTR_SUBSCR_CQ_QOSFLAGS 229
#define OCI_ATTR_SUBSCR_CQ_REGID 230
#define OCI_ATTR_SUBSCR_NTFN_GROUPING_CLASS 231
#define OCI_ATTR_SUBSCR_NTFN_GROUPING_VALUE 232
#define OCI_ATTR_SUBSCR_NTFN_GROUPING_TYPE 233
#define OCI_ATTR_SUBSCR_NTFN_GROUPING_START_TIME 234
#define OCI_ATTR_SUBSCR_NTFN_GROUPING_REPEAT_COUNT 235
#define OCI_ATTR_SUBSCR_PORTNO 390
#define OCI_ATTR_SUBSCR_IPADDR 452
/* Parameters of a describe tree: tables, views, sequences, subprograms. */
#define OCI_ATTR_DISP_SIZE 3
#define OCI_ATTR_SUB_NAME 10
#define OCI_ATTR_PACKAGE_NAME 12
#define OCI_ATTR_UNK 101
#define OCI_ATTR_RDBA 104
#define OCI_ATTR_COL_PROPERTIES 104
#define OCI_ATTR_CLUSTERED 105
#define OCI_ATTR_PARTITIONED 106
#define OCI_ATTR_INDEX_ONLY 107
#define OCI_ATTR_LIST_SUBPROGRAMS 109
#define OCI_ATTR_MIN 112
#define OCI_ATTR_MAX 113
#define OCI_ATTR_INCR 114
#define OCI_ATTR_CACHE 115
#define OCI_ATTR_ORDER 116
#define OCI_ATTR_HW_MARK 117
#define OCI_ATTR_TYPE_SCHEMA 118
#define OCI_ATTR_TIMESTAMP 119
#define OCI_ATTR_NUM_ATTRS 120
#define OCI_ATTR_OVERLOAD_ID 125
#define OCI_ATTR_TABLESPACE 126
#define OCI_ATTR_TDO 127
#define OCI_ATTR_IS_TYPED 131
#define OCI_ATTR_IS_INVOKER_RIGHTS 133
#define OCI_ATTR_HAS_DEFAULT 212
#define OCI_ATTR_RADIX 214
#define OCI_ATTR_NUM_ARGS 215
#define OCI_ATTR_LIST_OBJECTS 261
#define OCI_ATTR_DESC_SYNBASE 284
/* Parameters of a type, its attributes, methods and collection. */
#define OCI_ATTR_IS_INCOMPLETE_TYPE 219
#define OCI_ATTR_IS_SYSTEM_TYPE 220
#define OCI_ATTR_IS_PREDEFINED_TYPE 221
#define OCI_ATTR_IS_TRANSIENT_TYPE 222
#define OCI_ATTR_IS_SYSTEM_GENERATED_TYPE 223
#define OCI_ATTR_HAS_NESTED_TABLE 224
#define OCI_ATTR_HAS_LOB 225
#define OCI_ATTR_HAS_FILE 226
#define OCI_ATTR_LIST_TYPE_ATTRS 229
#define OCI_ATTR_NUM_TYPE_METHODS 230
#define OCI_ATTR_LIST_TYPE_METHODS 231
#define OCI_ATTR_MAP_METHOD 232
#define OCI_ATTR_ORDER_METHOD 233
#define OCI_ATTR_NUM_ELEMS 234
#define OCI_ATTR_ENCAPSULATION 235
#define OCI_ATTR_IS_SELFISH 236
#define OCI_ATTR_IS_VIRTUAL 237
#define OCI_ATTR_IS_INLINE 238
#define OCI_ATTR_IS_CONSTANT 239
#define OCI_ATTR_HAS_RESULT 240
#define OCI_ATTR_IS_CONSTRUCTOR 241
#define OCI_ATTR_IS_DESTRUCTOR 242
#define OCI_ATTR_IS_OPERATOR 243
#define OCI_ATTR_IS_MAP 244
#define OCI_ATTR_IS_ORDER 245
#define OCI_ATTR_IS_RNDS 246
#define OCI_ATTR_IS_RNPS 247
#define OCI_ATTR_IS_WNDS 248
#define OCI_ATTR_IS_WNPS 249
#define OCI_ATTR_IS_SUBTYPE 258
#define OCI_ATTR_SUPERTYPE_SCHEMA_NAME 259
#define OCI_ATTR_SUPERTYPE_NAME 260
#define OCI_ATTR_IS_FINAL_TYPE 279
#define OCI_ATTR_IS_INSTANTIABLE_TYPE 280
#define OCI_ATTR_IS_FINAL_METHOD 281
#define OCI_ATTR_IS_INSTANTIABLE_METHOD 282
#define OCI_ATTR_IS_OVERRIDING_METHOD 283
#define OCI_ATTR_IS_JAVA_TYPE 287
#define OCI_ATTR_IS_XMLTYPE 315
#define OCI_ATTR_XMLSCHEMA_NAME 316
#define OCI_ATTR_XMLELEMENT_NAME 317
#define OCI_ATTR_XMLSQLTYPSCH_NAME 318
#define OCI_ATTR_XMLSQLTYPE_NAME 319
#define OCI_ATTR_XMLTYPE_STORED_OBJ 320
#define OCI_ATTR_HAS_SUBTYPES 321
#define OCI_ATTR_NUM_SUBTYPES 322
#define OCI_ATTR_LIST_SUBTYPES 323
/* Parameters of a schema and of the database. */
#define OCI_ATTR_NCHARSET_ID 262
#define OCI_ATTR_LIST_SCHEMAS 263
#define OCI_ATTR_MAX_PROC_LEN 264
#define OCI_ATTR_MAX_COLUMN_LEN 265
#define OCI_ATTR_CURSOR_COMMIT_BEHAVIOR 266
#define OCI_ATTR_MAX_CATALOG_NAMELEN 267
#define OCI_ATTR_CATALOG_LOCATION 268
#define OCI_ATTR_SAVEPOINT_SUPPORT 269
#define OCI_ATTR_NOWAIT_SUPPORT 270
#define OCI_ATTR_AUTOCOMMIT_DDL 271
#define OCI_ATTR_LOCKING_MODE 272
/* Statements, binds and defines. */
#define OCI_ATTR_STMT_STATE 182
#define OCI_ATTR_NUM_OPEN_STMTS 187
#define OCI_ATTR_MAXCHAR_SIZE 163
#define OCI_ATTR_ERRONEOUS_COLUMN 203
#define OCI_ATTR_HANDLE_POSITION 191
#define OCI_ATTR_CQ_QUERYID 304
#define OCI_ATTR_DEFAULT_LOBPREFETCH_SIZE 438
#define OCI_ATTR_LOBPREFETCH_SIZE 439
#define OCI_ATTR_LOBPREFETCH_LENGTH 440
/* Statement text, row counts, implicit results and the statement id. */
#ifndef OCI_ATTR_STATEMENT
#define OCI_ATTR_STATEMENT 144
#endif
#ifndef OCI_ATTR_UB8_ROW_COUNT
#define OCI_ATTR_UB8_ROW_COUNT 457
#endif
#ifndef OCI_ATTR_IMPLICIT_RESULT_COUNT
#define OCI_ATTR_IMPLICIT_RESULT_COUNT 463
#endif
#ifndef OCI_ATTR_SQL_ID
#define OCI_ATTR_SQL_ID 504
#endif
/* Column: whether it holds JSON. */
#ifndef OCI_ATTR_JSON_COL
#define OCI_ATTR_JSON_COL 534
#endif
/* Transactions. */
#define OCI_ATTR_TRANS_TIMEOUT 142
#define OCI_ATTR_SCN_BASE 198
#define OCI_ATTR_SCN_WRAP 199
#define OCI_ATTR_READONLY_TXN 201
/* Sessions and service contexts. */
#define OCI_ATTR_CURRENT_SCHEMA 224
#define OCI_ATTR_APPCTX_SIZE 273
#define OCI_ATTR_APPCTX_LIST 274
#define OCI_ATTR_APPCTX_NAME 275
#define OCI_ATTR_APPCTX_ATTR 276
#define OCI_ATTR_APPCTX_VALUE 277
#define OCI_ATTR_EDITION 288
#define OCI_ATTR_DISTINGUISHED_NAME 300
#define OCI_ATTR_KERBEROS_TICKET 301
#define OCI_ATTR_ORA_DEBUG_JDWP 302
#define OCI_ATTR_COLLECT_CALL_TIME 369
#define OCI_ATTR_CALL_TIME 370
#define OCI_ATTR_ECONTEXT_ID 371
#define OCI_ATTR_ECONTEXT_SEQ 372
#define OCI_ATTR_SESSION_STATE 373
#define OCI_ATTR_SESSION_STATETYPE 374
#define OCI_ATTR_LTXID 462
#define OCI_ATTR_MAX_OPEN_CURSORS 471
#define OCI_ATTR_DBOP 485
#define OCI_ATTR_CALL_TIMEOUT 531
/* Authentication and session handles: connection class and purity. */
#ifndef OCI_ATTR_CONNECTION_CLASS
#define OCI_ATTR_CONNECTION_CLASS 425
#endif
#ifndef OCI_ATTR_PURITY
#define OCI_ATTR_PURITY 426
#endif
/* Session: whether work is uncommitted. */
#ifndef OCI_ATTR_TRANSACTION_IN_PROGRESS
#define OCI_ATTR_TRANSACTION_IN_PROGRESS 484
#endif
/* Server handles and their events. */
#define OCI_ATTR_SERVER_BUSY 193
#define OCI_ATTR_INST_TYPE 207
#define OCI_ATTR_EVTCBK 304
#define OCI_ATTR_EVTCTX 305
#define OCI_ATTR_ADMIN_PFILE 389
#define OCI_ATTR_DBNAME 391
#define OCI_ATTR_INSTNAME 392
#define OCI_ATTR_SERVICENAME 393
#define OCI_ATTR_INSTSTARTTIME 394
#define OCI_ATTR_HA_TIMESTAMP 395
#define OCI_ATTR_DBDOMAIN 399
#define OCI_ATTR_BREAK_ON_NET_TIMEOUT 495
/* Session pools. */
#ifndef OCI_ATTR_SPOOL_MAX_PER_SHARD
#define OCI_ATTR_SPOOL_MAX_PER_SHARD 602
#endif
/* Change notification descriptors and registrations. */
#define OCI_ATTR_CHNF_TABLENAMES 401
#define OCI_ATTR_CHNF_ROWIDS 402
#define OCI_ATTR_CHNF_OPERATIONS 403
#define OCI_ATTR_CHNF_CHANGELAG 404
#define OCI_ATTR_CHDES_DBNAME 405
#define OCI_ATTR_CHDES_NFYTYPE 406
#define OCI_ATTR_CHDES_XID 407
#define OCI_ATTR_CHDES_TABLE_CHANGES 408
#define OCI_ATTR_CHDES_TABLE_NAME 409
#define OCI_ATTR_CHDES_TABLE_OPFLAGS 410
#define OCI_ATTR_CHDES_TABLE_ROW_CHANGES 411
#define OCI_ATTR_CHDES_ROW_ROWID 412
#define OCI_ATTR_CHDES_ROW_OPFLAGS 413
#define OCI_ATTR_CHNF_REGHANDLE 414
#define OCI_ATTR_CQDES_OPERATION 422
#define OCI_ATTR_CQDES_TABLE_CHANGES 423
#define OCI_ATTR_CQDES_QUERYID 424
#define OCI_ATTR_CHDES_QUERIES 425
/* Column encryption and the statement cache callback. */
#define OCI_ATTR_TABLE_ENC 417
#define OCI_ATTR_TABLE_ENC_ALG 418
#define OCI_ATTR_TABLE_ENC_ALG_ID 419
#define OCI_ATTR_STMTCACHE_CBKCTX 420
#define OCI_ATTR_STMTCACHE_CBK 421
/* Directory names for notifications through a directory server. */
#define OCI_ATTR_LDAP_HOST 153
#define OCI_ATTR_LDAP_PORT 154
#define OCI_ATTR_BIND_DN 155
#define OCI_ATTR_LDAP_CRED 156
#define OCI_ATTR_WALL_LOC 157
#define OCI_ATTR_LDAP_AUTH 158
#define OCI_ATTR_LDAP_CTX 159
#define OCI_ATTR_SERVER_DNS 160
#define OCI_ATTR_DN_COUNT 161
#define OCI_ATTR_SERVER_DN 162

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

/* Callbacks of OCIBindDynamic and OCIDefineDynamic. */
typedef sb4 (*OCICallbackInBind)(void *ictxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                 ub4 *alenp, ub1 *piecep, void **indp);
typedef sb4 (*OCICallbackOutBind)(void *octxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                  ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);
typedef sb4 (*OCICallbackDefine)(void *octxp, OCIDefine *defnp, ub4 iter, void **bufpp,
                                 ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);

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

/* ---- calls and attributes of client releases 12.1 to 19 ------------------ */
/* Attributes (OCIAttrSet / OCIAttrGet). */
#ifndef OCI_ATTR_FOCBK
#define OCI_ATTR_FOCBK 43 /* server: failover callback (kept, never called) */
#endif
#ifndef OCI_ATTR_STATEMENT
#define OCI_ATTR_STATEMENT 144 /* statement: its text as prepared */
#endif
#ifndef OCI_ATTR_CONNECTION_CLASS
#define OCI_ATTR_CONNECTION_CLASS 425 /* session, authentication: kept */
#endif
#ifndef OCI_ATTR_PURITY
#define OCI_ATTR_PURITY 426 /* session, authentication: kept */
#endif
#ifndef OCI_ATTR_UB8_ROW_COUNT
#define OCI_ATTR_UB8_ROW_COUNT 457 /* statement: row count as ub8 */
#endif
#ifndef OCI_ATTR_IMPLICIT_RESULT_COUNT
#define OCI_ATTR_IMPLICIT_RESULT_COUNT 463 /* statement: result sets of a call */
#endif
#ifndef OCI_ATTR_TRANSACTION_IN_PROGRESS
#define OCI_ATTR_TRANSACTION_IN_PROGRESS 484 /* session: uncommitted work */
#endif
#ifndef OCI_ATTR_SQL_ID
#define OCI_ATTR_SQL_ID 504 /* statement: identifier of its text */
#endif
#ifndef OCI_ATTR_JSON_COL
#define OCI_ATTR_JSON_COL 534 /* column parameter: always false */
#endif
#ifndef OCI_ATTR_SPOOL_MAX_PER_SHARD
#define OCI_ATTR_SPOOL_MAX_PER_SHARD 602 /* session pool: accepted, no sharding */
#endif
/* OCIStmtPrepare2 mode: make OCI_ATTR_SQL_ID readable. */
#ifndef OCI_PREP2_GET_SQL_ID
#define OCI_PREP2_GET_SQL_ID 0x00002000
#endif
/* Result kinds of OCIStmtGetNextResult. */
#ifndef OCI_RESULT_TYPE_SELECT
#define OCI_RESULT_TYPE_SELECT 1
#endif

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
/* Read and write callbacks; they return OCI_CONTINUE to go on. */
typedef sb4 (*OCICallbackLobRead)(void *ctxp, const void *bufp, ub4 len, ub1 piece);
typedef sb4 (*OCICallbackLobRead2)(void *ctxp, const void *bufp, oraub8 len, ub1 piece,
                                   void **changed_bufpp, oraub8 *changed_lenp);
typedef sb4 (*OCICallbackLobWrite)(void *ctxp, void *bufp, ub4 *lenp, ub1 *piece);
typedef sb4 (*OCICallbackLobWrite2)(void *ctxp, void *bufp, oraub8 *lenp, ub1 *piece,
                                    void **changed_bufpp, oraub8 *changed_lenp);

/* ---- LOB, BFILE, object and message calls drivers link ------------------------------ */
/* OCILobFlushBuffer flags. */
#ifndef OCI_LOB_BUFFER_FREE
#define OCI_LOB_BUFFER_FREE 1
#endif
#ifndef OCI_LOB_BUFFER_NOFREE
#define OCI_LOB_BUFFER_NOFREE 2
#endif
/* OCILobFileOpen mode. */
#ifndef OCI_FILE_READONLY
#define OCI_FILE_READONLY 1
#endif
/* OCIObjectCopy's option and the message handle OCIMsg are declared in
 * ori.h and ocidfn.h. */

/* ---- piecewise data ---------------------------------------------------------------- */
/* Direction reported by OCIStmtGetPieceInfo. */
#define OCI_PARAM_IN 0x01
#define OCI_PARAM_OUT 0x02

#ifdef __cplusplus
}
#endif

#include "ociap.h"
#include "orl.h"
#include "ori.h"
#include "orid.h"

#endif
