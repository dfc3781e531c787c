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

/* ---- opaque handle and descriptor types ---------------------------------- */
typedef struct OCIEnv OCIEnv;
typedef struct OCIError OCIError;
typedef struct OCISvcCtx OCISvcCtx;
typedef struct OCIStmt OCIStmt;
typedef struct OCIBind OCIBind;
typedef struct OCIDefine OCIDefine;
typedef struct OCIDescribe OCIDescribe;
typedef struct OCIServer OCIServer;
typedef struct OCISession OCISession;
typedef struct OCISession OCIAuthInfo;
typedef struct OCITrans OCITrans;
typedef struct OCICPool OCICPool;
typedef struct OCISPool OCISPool;
typedef struct OCISnapshot OCISnapshot;
typedef struct OCIResult OCIResult;
typedef struct OCILobLocator OCILobLocator;
typedef struct OCILobLocator OCIClobLocator;
typedef struct OCILobLocator OCIBlobLocator;
typedef struct OCILobLocator OCIBFileLocator;
typedef struct OCIParam OCIParam;
typedef struct OCIRowid OCIRowid;
typedef struct OCIComplexObjectComp OCIComplexObjectComp;
typedef struct OCIDateTime OCIDateTime;
typedef struct OCIInterval OCIInterval;
typedef struct OCIThreadHandle OCIThreadHandle;
typedef struct OCIThreadMutex OCIThreadMutex;
typedef struct OCIThreadKey OCIThreadKey;
typedef struct OCIThreadId OCIThreadId;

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

#ifdef __cplusplus
}
#endif

#include "ociap.h"
#include "orl.h"

#endif
