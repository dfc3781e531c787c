/* libdvci: reading and setting the attributes of an object instance by
 * name.  oci.h brings this header too. */
#ifndef ORID_ORACLE
#define ORID_ORACLE

#include "orl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* names holds name_count attribute names (a path into nested objects);
 * indexes and index_count are reserved and passed as NULL and 0. */
sword OCIObjectSetAttr(OCIEnv *env, OCIError *err, void *instance, void *null_struct,
                       struct OCIType *tdo, const oratext **names, const ub4 *lengths,
                       const ub4 name_count, const ub4 *indexes, const ub4 index_count,
                       const OCIInd null_status, const void *attr_null_struct,
                       const void *attr_value);
sword OCIObjectGetAttr(OCIEnv *env, OCIError *err, void *instance, void *null_struct,
                       struct OCIType *tdo, const oratext **names, const ub4 *lengths,
                       const ub4 name_count, const ub4 *indexes, const ub4 index_count,
                       OCIInd *attr_null_status, void **attr_null_struct, void **attr_value,
                       struct OCIType **attr_tdo);

#ifdef __cplusplus
}
#endif
#endif
