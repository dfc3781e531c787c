/* libdvci: the OCI calls on handles, connections, statements, LOBs,
 * describe, pools and transactions.  Value-type calls are in orl.h. */
#ifndef OCIAP_ORACLE
#define OCIAP_ORACLE

#include "oratypes.h"
#include "ocidfn.h"

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Calls are added here by area as they are built. */

/* ---- handles, descriptors, errors (the handle types are in ocidfn.h) ---- */
sword OCIHandleAlloc(const void *parenth, void **hndlpp, const ub4 type, const size_t xtramem_sz,
                     void **usrmempp);
/* The handle is passed by value, so the caller's pointer cannot be cleared and must not be used
   afterwards; type is the same handle type code given to OCIHandleAlloc. */
sword OCIHandleFree(void *hndlp, const ub4 type);
/* Has the same shape as OCIHandleAlloc: a parent, an out pointer, a type code, then the xtramem_sz
   and usrmempp pair. */
sword OCIDescriptorAlloc(const void *parenth, void **descpp, const ub4 type,
                         const size_t xtramem_sz, void **usrmempp);
/* Frees a single descriptor, passed by value; the array form below takes void ** instead. */
sword OCIDescriptorFree(void *descp, const ub4 type);
/* Allocates array_size descriptors in one call through descpp; the pair is OCIArrayDescriptorFree,
   which takes that same void ** array. */
sword OCIArrayDescriptorAlloc(const void *parenth, void **descpp, const ub4 type, ub4 array_size,
                              const size_t xtramem_sz, void **usrmempp);
sword OCIArrayDescriptorFree(void **descp, const ub4 type);
/* Returns through parmdpp the descriptor at position pos of hndlp; since hndlp is untyped, htype
   says what kind of handle it is. */
sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, ub4 pos);
/* The record's text is copied into bufp, at most bufsiz bytes, with its code in *errcodep; type
   tells which kind of handle hndlp is, because it arrives as void *. */
sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep, OraText *bufp,
                  ub4 bufsiz, ub4 type);

/* ---- environment -------------------------------------------------------- */
sword OCIEnvCreate(OCIEnv **envhpp, ub4 mode, void *ctxp, void *(*malocfp)(void *ctxp, size_t size),
                   void *(*ralocfp)(void *ctxp, void *memptr, size_t newsize),
                   void (*mfreefp)(void *ctxp, void *memptr), size_t xtramem_sz, void **usrmempp);
/* Takes the same arguments as OCIEnvCreate plus two ub2 ids: one for the character set and one for
   the national character set. */
sword OCIEnvNlsCreate(OCIEnv **envhpp, ub4 mode, void *ctxp,
                      void *(*malocfp)(void *ctxp, size_t size),
                      void *(*ralocfp)(void *ctxp, void *memptr, size_t newsize),
                      void (*mfreefp)(void *ctxp, void *memptr), size_t xtramem_sz,
                      void **usrmempp, ub2 charset, ub2 ncharset);
/* Creates no environment, since it has no environment pointer; the environment comes from
   OCIEnvInit, which has no allocator arguments of its own. */
sword OCIInitialize(ub4 mode, void *ctxp, void *(*malocfp)(void *ctxp, size_t size),
                    void *(*ralocfp)(void *ctxp, void *memptr, size_t newsize),
                    void (*mfreefp)(void *ctxp, void *memptr));
sword OCIEnvInit(OCIEnv **envhpp, ub4 mode, size_t xtramem_sz, void **usrmempp);

/* ---- memory and context values on an environment or session ------------ */
sword OCIMemoryAlloc(void *hdl, OCIError *err, void **mem, OCIDuration dur, ub4 size, ub4 flags);
/* The block is passed by address so that the call can store the resized block back; newsize is a
   ub4, which caps a block at 4294967295 bytes, as in OCIMemoryAlloc. */
sword OCIMemoryResize(void *hdl, OCIError *err, void **mem, ub4 newsize, ub4 flags);
sword OCIMemoryFree(void *hdl, OCIError *err, void *mem);
/* keylen is a ub1, so no key can be longer than 255 bytes; the value is kept as a plain pointer
   for the given duration. */
sword OCIContextSetValue(void *hdl, OCIError *err, OCIDuration duration, ub1 *key, ub1 keylen,
                         void *ctx_value);
/* Looks up with the same key bytes and key length as the set call; the stored pointer comes back
   through ctx_value. */
sword OCIContextGetValue(void *hdl, OCIError *err, ub1 *key, ub1 keylen, void **ctx_value);
sword OCIContextClearValue(void *hdl, OCIError *err, ub1 *key, ub1 keylen);
/* The key comes back as a ub4, while the other context calls take byte keys with a ub1 length. */
sword OCIContextGenerateKey(void *hdl, OCIError *err, ub4 *key);
/* Sets the session, transaction and statement ids together on hdl in one call. */
sword OCIMemorySetCurrentIDs(void *hdl, OCIError *err, ub4 curr_session_id, ub4 curr_trans_id,
                             ub4 curr_stmt_id);

/* ---- attributes ----------------------------------------------------------- */
sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, ub4 attrtype,
                 OCIError *errhp);
/* sizep is a pointer here but a plain ub4 in OCIAttrSet, so the size can come back along with the
   value. */
sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep,
                 ub4 attrtype, OCIError *errhp);

/* ---- server attach, sessions and logon ------------------------------------ */
sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink, sb4 dblink_len,
                      ub4 mode);
sword OCIServerDetach(OCIServer *srvhp, OCIError *errhp, ub4 mode);
/* Begins the session handle usrhp on the service context svchp; OCISessionEnd takes the same pair
   to end it. */
sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, ub4 mode);
sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 mode);
/* Each string is paired with its own ub4 length, and the new service context comes back through
   svchp. */
sword OCILogon(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
               ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *dbname,
               ub4 dbname_len);
/* Takes the same arguments as OCILogon, with a trailing mode. */
sword OCILogon2(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, const OraText *username,
                ub4 uname_len, const OraText *password, ub4 passwd_len, const OraText *dbname,
                ub4 dbname_len, ub4 mode);
/* Ends what OCILogon or OCILogon2 started on svchp, so it takes nothing but the service context
   and an error handle. */
sword OCILogoff(OCISvcCtx *svchp, OCIError *errhp);

/* ---- connection and session pools ------------------------------------------ */
sword OCIConnectionPoolCreate(OCIEnv *envhp, OCIError *errhp, OCICPool *poolhp,
                              OraText **poolName, sb4 *poolNameLen, const OraText *dblink,
                              sb4 dblinkLen, ub4 connMin, ub4 connMax, ub4 connIncr,
                              const OraText *poolUserName, sb4 poolUserLen,
                              const OraText *poolPassword, sb4 poolPassLen, ub4 mode);
sword OCIConnectionPoolDestroy(OCICPool *poolhp, OCIError *errhp, ub4 mode);
/* The connection pool above takes sb4 lengths, but the session pool takes ub4 lengths; in both
   calls the pool name comes back through OraText ** with its length. */
sword OCISessionPoolCreate(OCIEnv *envhp, OCIError *errhp, OCISPool *poolhp, OraText **poolName,
                           ub4 *poolNameLen, const OraText *connStr, ub4 connStrLen, ub4 sessMin,
                           ub4 sessMax, ub4 sessIncr, OraText *userid, ub4 useridLen,
                           OraText *password, ub4 passwordLen, ub4 mode);
sword OCISessionPoolDestroy(OCISPool *poolhp, OCIError *errhp, ub4 mode);
/* The requested tag goes in through tagInfo, and the tag of the session handed out comes back
   through retTagInfo and retTagInfo_len, with *found as an output flag beside them. */
sword OCISessionGet(OCIEnv *envhp, OCIError *errhp, OCISvcCtx **svchp, OCIAuthInfo *authhp,
                    OraText *poolName, ub4 poolName_len, const OraText *tagInfo, ub4 tagInfo_len,
                    OraText **retTagInfo, ub4 *retTagInfo_len, boolean *found, ub4 mode);
/* The tag given on release pairs with the tagInfo of OCISessionGet. */
sword OCISessionRelease(OCISvcCtx *svchp, OCIError *errhp, OraText *tag, ub4 tag_len, ub4 mode);

/* ---- server utilities ------------------------------------------------------ */
sword OCIPing(OCISvcCtx *svchp, OCIError *errhp, ub4 mode);
/* Returns void: the five parts of the version are written through the pointers, and there is no
   status to check. */
void OCIClientVersion(sword *major_version, sword *minor_version, sword *update_num,
                      sword *patch_num, sword *port_update_num);
/* Writes the text into bufp of bufsz bytes; hndltype says which kind of handle hndlp is, since it
   is untyped. */
sword OCIServerVersion(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype);
/* Does the same as OCIServerVersion, and also delivers the release as a number through *version. */
sword OCIServerRelease(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype,
                       ub4 *version);
/* The user name and the old and new passwords each carry their own ub4 length. */
sword OCIPasswordChange(OCISvcCtx *svchp, OCIError *errhp, const OraText *user_name,
                        ub4 usernm_len, const OraText *opasswd, ub4 opasswd_len,
                        const OraText *npasswd, ub4 npasswd_len, ub4 mode);
sword OCIBreak(void *hndlp, OCIError *errhp);
sword OCIReset(void *hndlp, OCIError *errhp);
/* count is a ub2, so one call registers at most 65535 handles from the subscrhpp array. */
sword OCISubscriptionRegister(OCISvcCtx *svchp, OCISubscription **subscrhpp, ub2 count,
                              OCIError *errhp, ub4 mode);
/* Takes a single handle, unlike the array taken by OCISubscriptionRegister. */
sword OCISubscriptionUnRegister(OCISvcCtx *svchp, OCISubscription *subscrhp, OCIError *errhp,
                                ub4 mode);
/* Takes only a mode and no handle, so it is not tied to any one environment. */
sword OCITerminate(ub4 mode);

/* ---- transactions ------------------------------------------------------------ */
sword OCITransStart(OCISvcCtx *svchp, OCIError *errhp, uword timeout, ub4 flags);
sword OCITransDetach(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
sword OCITransCommit(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
/* Commit, rollback, prepare and forget share one shape: a service context, an error handle and
   flags. */
sword OCITransRollback(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
sword OCITransPrepare(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);
sword OCITransForget(OCISvcCtx *svchp, OCIError *errhp, ub4 flags);

/* ---- OCIThread: mutexes, keys, thread ids and handles, threads ------------- */
/* hndl is an environment or a session handle. */
typedef void (*OCIThreadKeyDestFunc)(void *value);
/* Takes no arguments and returns nothing, so it has no status to report. */
void OCIThreadProcessInit(void);
sword OCIThreadInit(void *hndl, OCIError *err);
sword OCIThreadTerm(void *hndl, OCIError *err);
/* Takes no handle and answers with a boolean rather than a status. */
boolean OCIThreadIsMulti(void);
/* Init writes the new mutex through the OCIThreadMutex ** it is given, and Destroy takes that same
   address; Acquire and Release take the mutex by value. */
sword OCIThreadMutexInit(void *hndl, OCIError *err, OCIThreadMutex **mutex);
sword OCIThreadMutexDestroy(void *hndl, OCIError *err, OCIThreadMutex **mutex);
/* Each acquire on a mutex is matched by a release of the same mutex. */
sword OCIThreadMutexAcquire(void *hndl, OCIError *err, OCIThreadMutex *mutex);
sword OCIThreadMutexRelease(void *hndl, OCIError *err, OCIThreadMutex *mutex);
/* destFn has the OCIThreadKeyDestFunc shape declared above and is given a key's stored value. */
sword OCIThreadKeyInit(void *hndl, OCIError *err, OCIThreadKey **key,
                       OCIThreadKeyDestFunc destFn);
sword OCIThreadKeyDestroy(void *hndl, OCIError *err, OCIThreadKey **key);
/* The value comes back through pValue; OCIThreadKeySet stores a plain void *. */
sword OCIThreadKeyGet(void *hndl, OCIError *err, OCIThreadKey *key, void **pValue);
sword OCIThreadKeySet(void *hndl, OCIError *err, OCIThreadKey *key, void *value);
sword OCIThreadIdInit(void *hndl, OCIError *err, OCIThreadId **tid);
sword OCIThreadIdDestroy(void *hndl, OCIError *err, OCIThreadId **tid);
sword OCIThreadIdSet(void *hndl, OCIError *err, OCIThreadId *tidDest, OCIThreadId *tidSrc);
sword OCIThreadIdSetNull(void *hndl, OCIError *err, OCIThreadId *tid);
sword OCIThreadIdGet(void *hndl, OCIError *err, OCIThreadId *tid);
/* The comparison comes back through *result, apart from the sword status. */
sword OCIThreadIdSame(void *hndl, OCIError *err, OCIThreadId *tid1, OCIThreadId *tid2,
                      boolean *result);
sword OCIThreadIdNull(void *hndl, OCIError *err, OCIThreadId *tid, boolean *result);
sword OCIThreadHndInit(void *hndl, OCIError *err, OCIThreadHandle **thnd);
sword OCIThreadHndDestroy(void *hndl, OCIError *err, OCIThreadHandle **thnd);
/* start is called with arg. tid and tHnd are plain pointers, so they must already exist, made by
   OCIThreadIdInit and OCIThreadHndInit. */
sword OCIThreadCreate(void *hndl, OCIError *err, void (*start)(void *), void *arg,
                      OCIThreadId *tid, OCIThreadHandle *tHnd);
/* Join and close both take the handle filled in by OCIThreadCreate. */
sword OCIThreadJoin(void *hndl, OCIError *err, OCIThreadHandle *tHnd);
sword OCIThreadClose(void *hndl, OCIError *err, OCIThreadHandle *tHnd);
sword OCIThreadHandleGet(void *hndl, OCIError *err, OCIThreadHandle *tHnd);

/* ---- statements: prepare, binds and defines ------------------------------- */
sword OCIStmtPrepare(OCIStmt *stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                     ub4 language, ub4 mode);
/* value_sz is an sb4, and each row length in alenp is a ub2. check_rows treats a negative value_sz
   as 0. For types other than SQLT_STR and SQLT_AVC, it reads a row length from alenp when one is
   given, 2 or 4 bytes wide by the bind's alen_size. */
sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position, void *valuep,
                   sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *rcodep, ub4 maxarr_len,
                   ub4 *curelep, ub4 mode);
/* Widens value_sz to sb8 and row lengths to ub4, so a value's length is not held to the 65535 that
   a ub2 can hold. */
sword OCIBindByPos2(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, ub4 position, void *valuep,
                    sb8 value_sz, ub2 dty, void *indp, ub4 *alenp, ub2 *rcodep, ub4 maxarr_len,
                    ub4 *curelep, ub4 mode);
/* The placeholder with its sb4 length stands in for the position; the other arguments match
   OCIBindByPos. */
sword OCIBindByName(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, const OraText *placeholder,
                    sb4 placeh_len, void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *alenp,
                    ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode);
/* Widens the same arguments as OCIBindByPos2 does. */
sword OCIBindByName2(OCIStmt *stmtp, OCIBind **bindp, OCIError *errhp, const OraText *placeholder,
                     sb4 placeh_len, void *valuep, sb8 value_sz, ub2 dty, void *indp, ub4 *alenp,
                     ub2 *rcodep, ub4 maxarr_len, ub4 *curelep, ub4 mode);
/* Has the shape of OCIBindByPos without maxarr_len and curelep; rlenp is a ub2 per row here and a
   ub4 in OCIDefineByPos2. */
sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position,
                     void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep,
                     ub4 mode);
sword OCIDefineByPos2(OCIStmt *stmtp, OCIDefine **defnp, OCIError *errhp, ub4 position,
                      void *valuep, sb8 value_sz, ub2 dty, void *indp, ub4 *rlenp, ub2 *rcodep,
                      ub4 mode);
/* Named-type binds and defines (data type SQLT_NTY): the type and where the
 * instance pointer is read (bind) or written (define).  The indicator
 * arguments are kept and not used. */
sword OCIBindObject(OCIBind *bindp, OCIError *errhp, const OCIType *type, void **pgvpp,
                    ub4 *pvszsp, void **indpp, ub4 *indszp);
/* Takes the same arguments as OCIBindObject, on a define handle. */
sword OCIDefineObject(OCIDefine *defnp, OCIError *errhp, const OCIType *type, void **pgvpp,
                      ub4 *pvszsp, void **indpp, ub4 *indszp);
/* The skips are byte steps between rows: check_rows reads row r's value at valuep plus r times
   pvskip, its indicator at r times indskip, and its length at r times alskip. With pvskip 40, row
   3 starts 120 bytes in. */
sword OCIBindArrayOfStruct(OCIBind *bindp, OCIError *errhp, ub4 pvskip, ub4 indskip, ub4 alskip,
                           ub4 rcskip);
/* rlskip takes the place of alskip, and the other steps mean the same as for a bind. */
sword OCIDefineArrayOfStruct(OCIDefine *defnp, OCIError *errhp, ub4 pvskip, ub4 indskip,
                             ub4 rlskip, ub4 rcskip);
/* Two callback and context pairs: icbfp with ictxp, and ocbfp with octxp. */
sword OCIBindDynamic(OCIBind *bindp, OCIError *errhp, void *ictxp, OCICallbackInBind icbfp,
                     void *octxp, OCICallbackOutBind ocbfp);
/* Takes one output callback with its context. */
sword OCIDefineDynamic(OCIDefine *defnp, OCIError *errhp, void *octxp, OCICallbackDefine ocbfp);
/* Fills up to size slots starting at startloc; the OraText * arrays come paired with ub1 arrays,
   so each length entry holds at most 255. */
sword OCIStmtGetBindInfo(OCIStmt *stmtp, OCIError *errhp, ub4 size, ub4 startloc, sb4 *found,
                         OraText *bvnp[], ub1 bvnl[], OraText *invp[], ub1 inpl[], ub1 dupl[],
                         OCIBind **hndl);

/* ---- statements: statement cache of a service context ---------------------- */
sword OCIStmtPrepare2(OCISvcCtx *svchp, OCIStmt **stmtp, OCIError *errhp, const OraText *stmt,
                      ub4 stmt_len, const OraText *key, ub4 key_len, ub4 language, ub4 mode);
/* key and key_len pair with the key given to OCIStmtPrepare2 for the same service context's cache. */
sword OCIStmtRelease(OCIStmt *stmtp, OCIError *errhp, const OraText *key, ub4 key_len, ub4 mode);

/* ---- statements: execute ---------------------------------------------------- */
sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4 rowoff,
                     const OCISnapshot *snap_in, OCISnapshot *snap_out, ub4 mode);

/* ---- statements: piecewise data -------------------------------------------- */
sword OCIStmtGetPieceInfo(OCIStmt *stmtp, OCIError *errhp, void **hndlpp, ub4 *typep,
                          ub1 *in_outp, ub4 *iterp, ub4 *idxp, ub1 *piecep);
/* hndlp is untyped, and type names which kind it is; bufp is const because the call gives data,
   and alenp is passed by address. */
sword OCIStmtSetPieceInfo(void *hndlp, ub4 type, OCIError *errhp, const void *bufp, ub4 *alenp,
                          ub1 piece, const void *indp, ub2 *rcodep);

/* ---- statements: fetch ------------------------------------------------------ */
sword OCIStmtFetch(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, ub4 mode);
/* Adds scrollOffset, an sb4, so the offset can be negative. */
sword OCIStmtFetch2(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation,
                    sb4 scrollOffset, ub4 mode);

/* ---- fetched values --------------------------------------------------------- */
sword OCIRowidToChar(OCIRowid *rowidDesc, OraText *outbfp, ub2 *outbflp, OCIError *errhp);

/* ---- describe ---------------------------------------------------------------- */
sword OCIDescribeAny(OCISvcCtx *svchp, OCIError *errhp, void *objptr, ub4 objnm_len,
                     ub1 objptr_typ, ub1 info_level, ub1 objtyp, OCIDescribe *dschp);

/* ---- LOBs ----------------------------------------------------------------------- */
sword OCILobOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub1 mode);
sword OCILobClose(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp);
sword OCILobIsOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, boolean *flag);
/* The ub4 length caps at 4294967295; OCILobGetLength2 reports through an oraub8 instead. */
sword OCILobGetLength(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *lenp);
sword OCILobGetLength2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *lenp);
sword OCILobTrim(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 newlen);
/* Takes the new length as an oraub8, where OCILobTrim takes a ub4. */
sword OCILobTrim2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 newlen);
/* csid and csfrm give the character set for the temporary LOB; duration and cache are set when it
   is made. */
sword OCILobCreateTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub2 csid,
                            ub1 csfrm, ub1 lobtype, boolean cache, OCIDuration duration);
sword OCILobFreeTemporary(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp);
/* Needs only an environment, not a service context. */
sword OCILobIsTemporary(OCIEnv *envhp, OCIError *errhp, OCILobLocator *locp, boolean *is_temporary);
sword OCILobLocatorIsInit(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp,
                          boolean *is_initialized);
sword OCILobCharSetForm(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp, ub1 *csfrm);
/* amtp is both an input and an output, and cbfp with ctxp takes the data in pieces; csid and csfrm
   name the character set of bufp. */
sword OCILobRead(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                 void *bufp, ub4 bufl, void *ctxp, OCICallbackLobRead cbfp, ub2 csid, ub1 csfrm);
/* Byte and character amounts are kept apart, each an oraub8, and piece is a ub1. */
sword OCILobRead2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp,
                  oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 bufl, ub1 piece,
                  void *ctxp, OCICallbackLobRead2 cbfp, ub2 csid, ub1 csfrm);
sword OCILobWrite(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amtp, ub4 offset,
                  void *bufp, ub4 buflen, ub1 piece, void *ctxp, OCICallbackLobWrite cbfp,
                  ub2 csid, ub1 csfrm);
/* Mirrors OCILobRead2, with bufp as the source. */
sword OCILobWrite2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp,
                   oraub8 *char_amtp, oraub8 offset, void *bufp, oraub8 buflen, ub1 piece,
                   void *ctxp, OCICallbackLobWrite2 cbfp, ub2 csid, ub1 csfrm);

/* ---- LOB, BFILE and message calls drivers link ---------------------------- */
/* The chunk a read or write should use: one server round trip's worth. */
sword OCILobGetChunkSize(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                         ub4 *chunksizep);
/* Copies a locator into one allocated with OCIDescriptorAlloc. */
sword OCILobLocatorAssign(OCISvcCtx *svchp, OCIError *errhp, const OCILobLocator *src_locp,
                          OCILobLocator **dst_locpp);
/* Takes the same arguments as OCILobLocatorAssign, with an environment in place of the service
   context. */
sword OCILobAssign(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *src_locp,
                   OCILobLocator **dst_locpp);
sword OCILobCharSetId(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *locp, ub2 *csid);
/* flag is a ub4 passed by value, and the buffer is named by locp. */
sword OCILobFlushBuffer(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 flag);
/* BFILEs: the server has none.  Every locator is refused as a BFILE;
 * OCILobFileIsOpen answers FALSE and OCILobFileCloseAll has nothing to
 * close. */
sword OCILobFileOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *filep, ub1 mode);
sword OCILobFileClose(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *filep);
sword OCILobFileCloseAll(OCISvcCtx *svchp, OCIError *errhp);
sword OCILobFileIsOpen(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *filep, boolean *flag);
sword OCILobFileExists(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *filep, boolean *flag);
/* d_length and f_length are ub2 pointers, so each name holds at most 65535 bytes. */
sword OCILobFileGetName(OCIEnv *envhp, OCIError *errhp, const OCILobLocator *filep,
                        OraText *dir_alias, ub2 *d_length, OraText *filename, ub2 *f_length);
/* The locator is passed by address, unlike the const locator read by OCILobFileGetName. */
sword OCILobFileSetName(OCIEnv *envhp, OCIError *errhp, OCILobLocator **filepp,
                        const OraText *dir_alias, ub2 d_length, const OraText *filename,
                        ub2 f_length);
/* Message texts of the errors this library records. */
sword OCIMessageOpen(void *envhp, OCIError *errhp, OCIMsg **msghp, const OraText *product,
                     const OraText *facility, OCIDuration dur);
/* Returns the text pointer rather than a status; msgbuf and buflen are the caller's buffer. */
OraText *OCIMessageGet(OCIMsg *msgh, ub4 msgno, OraText *msgbuf, size_t buflen);
sword OCIMessageClose(void *envhp, OCIError *errhp, OCIMsg *msghp);

/* ---- calls of client releases 12.1 to 19 ---------------------------------- */
sword OCIServerRelease2(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype,
                        ub4 *version, ub4 mode);
/* The next result comes back through result, and its kind through rtype. */
sword OCIStmtGetNextResult(OCIStmt *stmthp, OCIError *errhp, void **result, ub4 *rtype,
                           ub4 mode);

/* ---- NLS information -------------------------------------------------------- */
sword OCINlsGetInfo(void *envhp, OCIError *errhp, OraText *buf, size_t buflen, ub2 item);
/* The value comes back as an sb4 through val. */
sword OCINlsNumericInfoGet(void *envhp, OCIError *errhp, sb4 *val, ub2 item);
/* size is the room at valp, and *rsize receives the size written. */
sword OCINlsEnvironmentVariableGet(void *valp, size_t size, ub2 item, ub2 charset, size_t *rsize);
/* Returns the id directly as a ub2 rather than a status. */
ub2 OCINlsCharSetNameToId(void *envhp, const oratext *name);
sword OCINlsCharSetIdToName(void *envhp, oratext *buf, size_t buflen, ub2 id);
sword OCINlsNameMap(void *envhp, oratext *buf, size_t buflen, const oratext *srcbuf, ub4 flag);
/* Each side has a character set id, a buffer and a size_t length, and *rsize reports the size
   produced. */
sword OCINlsCharSetConvert(void *envhp, OCIError *errhp, ub2 dstid, void *dstp, size_t dstlen,
                           ub2 srcid, const void *srcp, size_t srclen, size_t *rsize);

/* ---- the rest of the published calls --------------------------------------
 * Declared so that programs written for the full interface compile; a call
 * the library does not export is named in the README's list of what it
 * does not offer, and a program that calls one fails to link or load. */

/* Handles and parameters. */
sword OCIParamSet(void *hdlp, ub4 htyp, OCIError *errhp, const void *dscp, ub4 dtyp, ub4 pos);

/* Server release in the 18 and later number layout. */

/* Starting and stopping a database. */
sword OCIDBStartup(OCISvcCtx *svchp, OCIError *errhp, OCIAdmin *admhp, ub4 mode, ub4 flags);
/* Shutdown takes a mode but no flags, unlike OCIDBStartup. */
sword OCIDBShutdown(OCISvcCtx *svchp, OCIError *errhp, OCIAdmin *admhp, ub4 mode);

/* Implicit results of a statement, one by one. */
/* A result-set descriptor to the statement handle it stands for. */
sword OCIResultSetToStmt(OCIResult *rsetdp, OCIError *errhp);

/* Transactions over several branches. */
sword OCITransMultiPrepare(OCISvcCtx *svchp, ub4 numBranches, OCITrans **txns,
                           OCIError **errhp);

/* Application context values of a session. */
sword OCIAppCtxSet(void *sesshndl, void *nsptr, ub4 nsptrlen, void *attrptr, ub4 attrptrlen,
                   void *valueptr, ub4 valueptrlen, OCIError *errhp, ub4 mode);
/* Clears a whole namespace at once, so unlike OCIAppCtxSet it takes no attribute or value. */
sword OCIAppCtxClearAll(void *sesshndl, void *nsptr, ub4 nsptrlen, OCIError *errhp, ub4 mode);

/* The version 7 login data area of a service context and back. */
sword OCISvcCtxToLda(OCISvcCtx *svchp, OCIError *errhp, Lda_Def *ldap);
/* svchpp is passed by address so that a service context can be written back. */
sword OCILdaToSvcCtx(OCISvcCtx **svchpp, OCIError *errhp, Lda_Def *ldap);

/* User callbacks around the calls (function codes OCI_FNCODE_*). */
typedef sword (*OCIUserCallback)(void *ctxp, void *hndlp, ub4 type, ub4 fcode, ub4 when,
                                 sword returnCode, sb4 *errnop, va_list arglist);
/* A callback is registered for a handle type, a function code and when; OCIUserCallbackGet looks
   it up with those same keys. */
sword OCIUserCallbackRegister(void *hndlp, ub4 type, void *ehndlp, OCIUserCallback callback,
                              void *ctxp, ub4 fcode, ub4 when, OCIUcb *ucbDesc);
sword OCIUserCallbackGet(void *hndlp, ub4 type, void *ehndlp, ub4 fcode, ub4 when,
                         OCIUserCallback *callbackp, void **ctxpp, OCIUcb *ucbDesc);

/* Messages of a product's message files. */

/* Subscriptions and events. */
typedef ub4 (*OCISubscriptionNotify)(void *ctx, OCISubscription *subscrhp, void *pay, ub4 payl,
                                     void *desc, ub4 mode);
/* Receives the event context and the event handle, and returns nothing. */
typedef void (*OCIEventCallback)(void *evtctx, OCIEvent *eventhp);
sword OCISubscriptionPost(OCISvcCtx *svchp, OCISubscription **subscrhpp, ub2 count,
                          OCIError *errhp, ub4 mode);
/* Enable and disable each act on one subscription handle. */
sword OCISubscriptionEnable(OCISubscription *subscrhp, OCIError *errhp, ub4 mode);
sword OCISubscriptionDisable(OCISubscription *subscrhp, OCIError *errhp, ub4 mode);

/* Advanced queuing. */
struct OCIRaw;
typedef ub4 (*OCICallbackAQEnq)(void *ctxp, void **payload, void **payload_ind);
typedef ub4 (*OCICallbackAQDeq)(void *ctxp, OCIType **tdo, void **indp);
/* msgid points at the struct OCIRaw declared just above as incomplete, which is enough for pointer
   use without its layout. */
sword OCIAQEnq(OCISvcCtx *svchp, OCIError *errhp, OraText *queue_name, OCIAQEnqOptions *enqopt,
               OCIAQMsgProperties *msgprop, OCIType *payload_tdo, void **payload,
               void **payload_ind, struct OCIRaw **msgid, ub4 flags);
sword OCIAQDeq(OCISvcCtx *svchp, OCIError *errhp, OraText *queue_name, OCIAQDeqOptions *deqopt,
               OCIAQMsgProperties *msgprop, OCIType *payload_tdo, void **payload,
               void **payload_ind, struct OCIRaw **msgid, ub4 flags);
/* iters is passed by address, and enqcbfp with ctxp has the OCICallbackAQEnq shape. */
sword OCIAQEnqArray(OCISvcCtx *svchp, OCIError *errhp, OraText *queue_name,
                    OCIAQEnqOptions *enqopt, ub4 *iters, OCIAQMsgProperties **msgprop,
                    OCIType *payload_tdo, void **payload, void **payload_ind,
                    struct OCIRaw **msgid, void *ctxp, OCICallbackAQEnq enqcbfp, ub4 flags);
sword OCIAQDeqArray(OCISvcCtx *svchp, OCIError *errhp, OraText *queue_name,
                    OCIAQDeqOptions *deqopt, ub4 *iters, OCIAQMsgProperties **msgprop,
                    OCIType *payload_tdo, void **payload, void **payload_ind,
                    struct OCIRaw **msgid, void *ctxp, OCICallbackAQDeq deqcbfp, ub4 flags);
/* wait is signed, and the chosen agent comes back through agent. */
sword OCIAQListen(OCISvcCtx *svchp, OCIError *errhp, OCIAQAgent **agent_list, ub4 num_agents,
                  sb4 wait, OCIAQAgent **agent, ub4 flags);

/* LOBs and BFILEs beyond the calls above. */
typedef sb4 (*OCICallbackLobArrayRead)(void *ctxp, ub4 array_iter, const void *bufp, oraub8 len,
                                       ub1 piece, void **changed_bufpp, oraub8 *changed_lenp);
/* Unlike the read callback, bufp and lenp here are writable, and piece is passed by address. */
typedef sb4 (*OCICallbackLobArrayWrite)(void *ctxp, ub4 array_iter, void *bufp, oraub8 *lenp,
                                        ub1 *piece, void **changed_bufpp, oraub8 *changed_lenp);
sword OCILobAppend(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                   OCILobLocator *src_locp);
/* Needs only an environment, and the answer comes back through is_equal. */
sword OCILobIsEqual(OCIEnv *envhp, const OCILobLocator *x, const OCILobLocator *y,
                    boolean *is_equal);
sword OCILobGetStorageLimit(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                            oraub8 *limitp);
sword OCILobCopy(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                 OCILobLocator *src_locp, ub4 amount, ub4 dst_offset, ub4 src_offset);
/* The oraub8 amount and offsets lift the ub4 limits of OCILobCopy. */
sword OCILobCopy2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                  OCILobLocator *src_locp, oraub8 amount, oraub8 dst_offset, oraub8 src_offset);
sword OCILobErase(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, ub4 *amount,
                  ub4 offset);
sword OCILobErase2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *amount,
                   oraub8 offset);
sword OCILobEnableBuffering(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp);
sword OCILobDisableBuffering(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp);
sword OCILobLoadFromFile(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                         OCILobLocator *src_filep, ub4 amount, ub4 dst_offset, ub4 src_offset);
sword OCILobLoadFromFile2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *dst_locp,
                          OCILobLocator *src_filep, oraub8 amount, oraub8 dst_offset,
                          oraub8 src_offset);
sword OCILobWriteAppend(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *lobp, ub4 *amtp,
                        void *bufp, ub4 bufl, ub1 piece, void *ctxp, OCICallbackLobWrite cbfp,
                        ub2 csid, ub1 csfrm);
sword OCILobWriteAppend2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *lobp,
                         oraub8 *byte_amtp, oraub8 *char_amtp, void *bufp, oraub8 bufl,
                         ub1 piece, void *ctxp, OCICallbackLobWrite2 cbfp, ub2 csid, ub1 csfrm);
/* Each array gives one entry per LOB, and array_iter is passed by address. */
sword OCILobArrayRead(OCISvcCtx *svchp, OCIError *errhp, ub4 *array_iter,
                      OCILobLocator **lobp_arr, oraub8 *byte_amt_arr, oraub8 *char_amt_arr,
                      oraub8 *offset_arr, void **bufp_arr, oraub8 *bufl_arr, ub1 piece,
                      void *ctxp, OCICallbackLobArrayRead cbfp, ub2 csid, ub1 csfrm);
sword OCILobArrayWrite(OCISvcCtx *svchp, OCIError *errhp, ub4 *array_iter,
                       OCILobLocator **lobp_arr, oraub8 *byte_amt_arr, oraub8 *char_amt_arr,
                       oraub8 *offset_arr, void **bufp_arr, oraub8 *bufl_arr, ub1 piece,
                       void *ctxp, OCICallbackLobArrayWrite cbfp, ub2 csid, ub1 csfrm);
sword OCILobGetOptions(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                       ub4 option_types, void *optionsp, ub4 *optionslenp, ub4 mode);
sword OCILobSetOptions(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp,
                       ub4 option_types, void *optionsp, ub4 optionslen, ub4 mode);

/* Direct path loading. */
#define OCI_DIRPATH_COL_COMPLETE 0
/* These codes are the cflg values of the column array entry calls. */
#define OCI_DIRPATH_COL_NULL 1
#define OCI_DIRPATH_COL_PARTIAL 2
#define OCI_DIRPATH_COL_ERROR 3
/* These values are the action argument of OCIDirPathDataSave. */
#define OCI_DIRPATH_DATASAVE_SAVEONLY 0
#define OCI_DIRPATH_DATASAVE_FINISH 1
#define OCI_DIRPATH_DATASAVE_PARTIAL 2
sword OCIDirPathPrepare(OCIDirPathCtx *dpctx, OCISvcCtx *svchp, OCIError *errhp);
sword OCIDirPathLoadStream(OCIDirPathCtx *dpctx, OCIDirPathStream *dpstr, OCIError *errhp);
sword OCIDirPathFinish(OCIDirPathCtx *dpctx, OCIError *errhp);
sword OCIDirPathAbort(OCIDirPathCtx *dpctx, OCIError *errhp);
sword OCIDirPathDataSave(OCIDirPathCtx *dpctx, OCIError *errhp, ub4 action);
sword OCIDirPathFlushRow(OCIDirPathCtx *dpctx, OCIError *errhp);
/* The entry value comes back through cvalpp, its length through clenp and its flag through cflgp;
   OCIDirPathColArrayEntrySet takes the same three by value. */
sword OCIDirPathColArrayEntryGet(OCIDirPathColArray *dpca, OCIError *errhp, ub4 rownum,
                                 ub2 colIdx, ub1 **cvalpp, ub4 *clenp, ub1 *cflgp);
sword OCIDirPathColArrayEntrySet(OCIDirPathColArray *dpca, OCIError *errhp, ub4 rownum,
                                 ub2 colIdx, ub1 *cvalp, ub4 clen, ub1 cflg);
/* Returns a whole row as three pointer arrays: values, lengths and flags. */
sword OCIDirPathColArrayRowGet(OCIDirPathColArray *dpca, OCIError *errhp, ub4 rownum,
                               ub1 ***cvalppp, ub4 **clenpp, ub1 **cflgpp);
sword OCIDirPathColArrayReset(OCIDirPathColArray *dpca, OCIError *errhp);
/* Moves rowcnt rows starting at rowoff from the column array into the stream. */
sword OCIDirPathColArrayToStream(OCIDirPathColArray *dpca, const OCIDirPathCtx *dpctx,
                                 OCIDirPathStream *dpstr, OCIError *errhp, ub4 rowcnt,
                                 ub4 rowoff);
sword OCIDirPathStreamReset(OCIDirPathStream *dpstr, OCIError *errhp);

/* Character set conversions. */
typedef ub4 OCIWchar;
/* The Unicode side is in ub2 units, while OCIWchar above is a ub4. */
sword OCICharSetToUnicode(void *envhp, ub2 *dst, size_t dstlen, const OraText *src,
                          size_t srclen, size_t *rsize);
sword OCIUnicodeToCharSet(void *envhp, OraText *dst, size_t dstlen, const ub2 *src,
                          size_t srclen, size_t *rsize);
boolean OCICharSetConversionIsReplacementUsed(void *envhp);
size_t OCIMultiByteStrlen(void *envhp, const OraText *str);
int OCIMultiByteStrcmp(void *envhp, const OraText *str1, const OraText *str2, int flag);
/* Counts a string of OCIWchar, the ub4 wide character above. */
size_t OCIWideCharStrlen(void *envhp, const OCIWchar *wstr);
/* Has no destination length argument; rsize is its only size parameter. */
sword OCIMultiByteToWideChar(void *envhp, OCIWchar *dst, const OraText *src, size_t *rsize);
sword OCIWideCharToMultiByte(void *envhp, OraText *dst, const OCIWchar *src, size_t *rsize);

#ifdef __cplusplus
}
#endif
#endif
