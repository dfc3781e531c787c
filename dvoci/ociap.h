/* libdvci: the OCI calls on handles, connections, statements, LOBs,
 * describe, pools and transactions.  Value-type calls are in orl.h. */
#ifndef OCIAP_ORACLE
#define OCIAP_ORACLE

#include "oratypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Calls are added here by area as they are built. */

#ifdef __cplusplus
}
#endif
#endif
