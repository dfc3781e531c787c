/* External data type codes and the bind/define shapes of the OCI
 * interface. */
#ifndef OCIDFN_H
#define OCIDFN_H
/* The name programs test to see whether this header is already in. */
#ifndef OCIDFN
#define OCIDFN
#endif

#include "oratypes.h"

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
typedef struct OCISubscription OCISubscription;
typedef struct OCIAdmin OCIAdmin;
typedef struct OCIEvent OCIEvent;
typedef struct OCISecurity OCISecurity;
typedef struct OCIMsg OCIMsg;
typedef struct OCIDirPathCtx OCIDirPathCtx;
typedef struct OCIDirPathColArray OCIDirPathColArray;
typedef struct OCIDirPathStream OCIDirPathStream;
typedef struct OCIDirPathFuncCtx OCIDirPathFuncCtx;

/* Descriptors beyond the common ones. */
typedef struct OCIAQEnqOptions OCIAQEnqOptions;
typedef struct OCIAQDeqOptions OCIAQDeqOptions;
typedef struct OCIAQMsgProperties OCIAQMsgProperties;
typedef struct OCIAQAgent OCIAQAgent;
typedef struct OCIAQNfyDescriptor OCIAQNfyDescriptor;
typedef struct OCIAQSignature OCIAQSignature;
typedef struct OCIAQListenOpts OCIAQListenOpts;
typedef struct OCIAQLisMsgProps OCIAQLisMsgProps;
typedef struct OCIUcb OCIUcb;
typedef struct OCIServerDNs OCIServerDNs;
typedef struct OCILobRegion OCILobRegion;
typedef struct OCIShardingKey OCIShardingKey;

/* Named types: type descriptors, element descriptors, type references,
 * collections (OCIArray and OCITable are collections too). */
typedef struct OCIType OCIType;
typedef struct OCITypeElem OCITypeElem;
typedef struct OCIRef OCIRef;
typedef struct OCIColl OCIColl;
typedef struct OCIColl OCIArray;
typedef struct OCIColl OCITable;
typedef struct OCIComplexObject OCIComplexObject;
typedef struct OCIIter OCIIter;
typedef struct OCITypeIter OCITypeIter;
typedef struct OCITypeMethod OCITypeMethod;

typedef ub2 OCITypeCode;
typedef ub2 OCIDuration;

/* ---- external data types ------------------------------------------------ */
#define SQLT_CHR 1          /* VARCHAR2 text */
#define SQLT_NUM 2          /* the 22-byte NUMBER */
#define SQLT_INT 3          /* signed integer */
#define SQLT_FLT 4          /* floating point */
#define SQLT_STR 5          /* NUL-terminated text */
#define SQLT_VNU 6          /* NUMBER with a length byte */
#define SQLT_PDN 7          /* packed decimal */
#define SQLT_LNG 8          /* LONG */
#define SQLT_VCS 9          /* VARCHAR with a 2-byte length */
#define SQLT_NON 10         /* no type */
#define SQLT_RID 11         /* rowid */
#define SQLT_DAT 12         /* the 7-byte date */
#define SQLT_VBI 15         /* binary with a 2-byte length */
#define SQLT_BFLOAT 21      /* native binary float */
#define SQLT_BDOUBLE 22     /* native binary double */
#define SQLT_BIN 23         /* RAW */
#define SQLT_LBI 24         /* LONG RAW */
#define SQLT_UIN 68         /* unsigned integer */
#define SQLT_SLS 91         /* display sign leading separate */
#define SQLT_LVC 94         /* LONG VARCHAR */
#define SQLT_LVB 95         /* LONG VARRAW */
#define SQLT_AFC 96         /* CHAR */
#define SQLT_AVC 97         /* CHARZ */
#define SQLT_IBFLOAT 100    /* binary float canonical */
#define SQLT_IBDOUBLE 101   /* binary double canonical */
#define SQLT_CUR 102        /* cursor */
#define SQLT_RDD 104        /* rowid descriptor */
#define SQLT_LAB 105        /* label */
#define SQLT_OSL 106        /* mlslabel */
#define SQLT_NTY 108        /* named object type */
#define SQLT_REF 110        /* reference */
#define SQLT_CLOB 112       /* character LOB */
#define SQLT_BLOB 113       /* binary LOB */
#define SQLT_BFILEE 114     /* binary file LOB */
#define SQLT_CFILEE 115     /* character file LOB */
#define SQLT_RSET 116       /* result set */
#define SQLT_JSON 119       /* JSON */
#define SQLT_NCO 122        /* named collection */
#define SQLT_VST 155        /* OCIString */
#define SQLT_ODT 156        /* OCIDate */
#define SQLT_DATE 184       /* ANSI date */
#define SQLT_TIME 185       /* TIME */
#define SQLT_TIME_TZ 186    /* TIME WITH TIME ZONE */
#define SQLT_TIMESTAMP 187  /* TIMESTAMP */
#define SQLT_TIMESTAMP_TZ 188  /* TIMESTAMP WITH TIME ZONE */
#define SQLT_INTERVAL_YM 189   /* INTERVAL YEAR TO MONTH */
#define SQLT_INTERVAL_DS 190   /* INTERVAL DAY TO SECOND */
#define SQLT_TIMESTAMP_LTZ 232 /* TIMESTAMP WITH LOCAL TIME ZONE */
#define SQLT_PNTY 241       /* PL/SQL record or table */
#define SQLT_REC 250        /* PL/SQL record */
#define SQLT_TAB 251        /* PL/SQL indexed table */
#define SQLT_BOL 252        /* PL/SQL boolean */

#define SQLT_FILE SQLT_BFILEE
#define SQLT_CFILE SQLT_CFILEE
#define SQLT_BFILE SQLT_BFILEE

/* Character set forms. */
#define SQLCS_IMPLICIT 1
#define SQLCS_NCHAR 2
#define SQLCS_EXPLICIT 3
#define SQLCS_FLEXIBLE 4
#define SQLCS_LIT_NULL 5

/* ---- the cursor data area of the version 7 calls ------------------------ */
/* Its documented fields; the rest is reserved.  A login data area has the
 * same shape.  The version 7 calls themselves (ociapr.h) are not offered by
 * this library; the types are here for programs that still name them. */
#define CDA_SIZE 64

/* The fields both structures share, in their order. */
#define DVCI_CDA_FIELDS                                    \
  sb2 v2_rc; /* version 2 return code */                   \
  ub2 ft;    /* SQL function type */                       \
  ub4 rpc;   /* rows processed */                          \
  ub2 peo;   /* parse error offset */                      \
  ub1 fc;    /* OCI function code */                       \
  ub1 rcs1;                                                \
  ub2 rc;  /* return code */                               \
  ub1 wrn; /* warning flags */                             \
  ub1 rcs2;                                                \
  sword rcs3;                                              \
  struct {                                                 \
    struct {                                               \
      ub4 rcs4;                                            \
      ub2 rcs5;                                            \
      ub1 rcs6;                                            \
    } rd;                                                  \
    ub4 rcs7;                                              \
    ub2 rcs8;                                              \
  } rid;     /* rowid of the last row processed */         \
  sword ose; /* operating system error code */             \
  ub1 chk;                                                 \
  void *rcsp;

struct cda_head {
  DVCI_CDA_FIELDS
};

struct cda_def {
  DVCI_CDA_FIELDS
  ub1 rcs9[sizeof(struct cda_head) < CDA_SIZE ? CDA_SIZE - sizeof(struct cda_head) : 1];
};

#undef DVCI_CDA_FIELDS

typedef struct cda_def Cda_Def;
typedef struct cda_def Lda_Def;

/* ---- callbacks of the calls in ociap.h --------------------------------- */
/* OCIBindDynamic and OCIDefineDynamic. */
typedef sb4 (*OCICallbackInBind)(void *ictxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                 ub4 *alenp, ub1 *piecep, void **indp);
typedef sb4 (*OCICallbackOutBind)(void *octxp, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                                  ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);
typedef sb4 (*OCICallbackDefine)(void *octxp, OCIDefine *defnp, ub4 iter, void **bufpp,
                                 ub4 **alenp, ub1 *piecep, void **indp, ub2 **rcodep);
/* The LOB reads and writes; they return OCI_CONTINUE to go on. */
typedef sb4 (*OCICallbackLobRead)(void *ctxp, const void *bufp, ub4 len, ub1 piece);
typedef sb4 (*OCICallbackLobRead2)(void *ctxp, const void *bufp, oraub8 len, ub1 piece,
                                   void **changed_bufpp, oraub8 *changed_lenp);
typedef sb4 (*OCICallbackLobWrite)(void *ctxp, void *bufp, ub4 *lenp, ub1 *piece);
typedef sb4 (*OCICallbackLobWrite2)(void *ctxp, void *bufp, oraub8 *lenp, ub1 *piece,
                                    void **changed_bufpp, oraub8 *changed_lenp);

#endif
