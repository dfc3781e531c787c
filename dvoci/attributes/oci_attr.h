// Attributes: the per-type setters and getters behind OCIAttrSet and
// OCIAttrGet, the authentication-information setter and the empty LOB
// locator header.
//
// Every per-type function checks the target's type byte (-2 when it is not
// its type) and, in threaded environments, holds the target's own mutex
// while it reads or writes it; the environment, error-handle, server,
// describe-setter, transaction and LOB functions take no lock (the server's
// receive timeout takes its service context's mutex).  Refusals record
// 602 (or the listed number) on the error handle when one is given.
//
// Values travel as in OCI: a pointer to a value of the attribute's width;
// handles are passed as the value itself; texts are given with their
// length in bytes (size) and read back as a pointer to the library's copy
// and its length (through sizep when given).
#ifndef OCI_ATTR_H
#define OCI_ATTR_H

#include "core/oci_handle.h"

// The empty LOB locator: "!BOL", version 1 (little-endian ub4), zeros.
#define DVCI_EMPTY_LOB_SIZE 40

extern "C" {

sword OCISetSvcCtxAttr(OCISvcCtx *svchp, void *attributep, ub4 size, ub4 attrtype,
                       OCIError *errhp);
sword OCISetStmtAttr(OCIStmt *stmtp, void *attributep, ub4 size, ub4 attrtype, OCIError *errhp);
sword OCISetBindAttr(OCIBind *bindp, void *attributep, ub4 size, ub4 attrtype, OCIError *errhp);
sword OCISetDescribeAttr(OCIDescribe *dschp, void *attributep, ub4 size, ub4 attrtype,
                         OCIError *errhp);
sword OCISetServerAttr(OCIServer *srvhp, void *attributep, ub4 size, ub4 attrtype,
                       OCIError *errhp);
sword OCISetSessionAttr(OCISession *usrhp, void *attributep, ub4 size, ub4 attrtype,
                        OCIError *errhp);
sword OCISetTransAttr(OCITrans *transp, void *attributep, ub4 size, ub4 attrtype,
                      OCIError *errhp);
sword OCISetCPoolAttr(OCICPool *poolp, void *attributep, ub4 size, ub4 attrtype, OCIError *errhp);
sword OCISetSPoolAttr(OCISPool *poolp, void *attributep, ub4 size, ub4 attrtype, OCIError *errhp);

sword OCIGetEnvAttr(OCIEnv *envhp, void *attributep, ub4 *sizep, ub4 attrtype, OCIError *errhp);
sword OCIGetErrorAttr(OCIError *trgthp, void *attributep, ub4 *sizep, ub4 attrtype,
                      OCIError *errhp);
sword OCIGetSvcCtxAttr(OCISvcCtx *svchp, void *attributep, ub4 *sizep, ub4 attrtype,
                       OCIError *errhp);
sword OCIGetStmtAttr(OCIStmt *stmtp, void *attributep, ub4 *sizep, ub4 attrtype,
                     OCIError *errhp);
sword OCIGetBindAttr(OCIBind *bindp, void *attributep, ub4 *sizep, ub4 attrtype,
                     OCIError *errhp);
sword OCIGetDescribeAttr(OCIDescribe *dschp, void *attributep, ub4 *sizep, ub4 attrtype,
                         OCIError *errhp);
sword OCIGetServerAttr(OCIServer *srvhp, void *attributep, ub4 *sizep, ub4 attrtype,
                       OCIError *errhp);
sword OCIGetSessionAttr(OCISession *usrhp, void *attributep, ub4 *sizep, ub4 attrtype,
                        OCIError *errhp);
sword OCIGetCPoolAttr(OCICPool *poolp, void *attributep, ub4 *sizep, ub4 attrtype,
                      OCIError *errhp);
sword OCIGetSPoolAttr(OCISPool *poolp, void *attributep, ub4 *sizep, ub4 attrtype,
                      OCIError *errhp);
sword OCIGetParamAttr(OCIParam *parmp, void *attributep, ub4 *sizep, ub4 attrtype,
                      OCIError *errhp);

// OCISetAuthInfoAttr()
//   User name (22) or password (23) of an authentication-information
//   record: the first size bytes, up to a terminator among them.
//   Returns: 0; -1 (602 for a NULL value or size 0 and short memory, 24396
//   for another attribute); -2 when the record's type byte is not 9.
sword OCISetAuthInfoAttr(OCIAuthInfo *authp, void *attributep, ub4 size, ub4 attrtype,
                         OCIError *errhp);

// Writes the empty locator header into the locator's buffer, which must
// hold DVCI_EMPTY_LOB_SIZE bytes.
void InitEmptyLobHeader(OCILobLocator *locp);

}  // extern "C"

#endif
