// Statement cache of a service context: OCIStmtPrepare2 and OCIStmtRelease.
//
// A statement from OCIStmtPrepare2 belongs to the service context; it is
// given back with OCIStmtRelease, never with OCIHandleFree.  When the
// service context uses statement caching, the statements are kept in
// OCISvcCtx.stmt_cache_map (at most cache_size entries), keyed by the
// caller's key or the statement text, with their local parse (text, type,
// placeholder table and name map) and, where its next execute can use it
// as it is, its prepared server statement with its result columns, until
// the entry is evicted or the session ends; a statement whose tables
// changed is prepared anew by the server, and its result columns are then
// read again (OCIStmtExecute).
//
// States of a cache entry:
//   busy  handed out by OCIStmtPrepare2 (is_used_in_cache_mode set)
//   idle  released (cache_used_time = time of the release, seconds)
//   busy -> idle      OCIStmtRelease
//   idle -> busy      OCIStmtPrepare2 hit on its key
//   idle -> freed     eviction by a miss on a full cache (only entries
//                     released before the current second), or the free of
//                     the service context that owns the cache
// A statement handed out uncached (caching off, key busy, cache full) is
// freed by OCIStmtRelease.
//
// Lock: OCIStmtPrepare2 holds the service context's mutex (threaded
// environments) for lookup, eviction, prepare and insertion; OCIStmtRelease
// takes only the released statement's mutex, around its reset.
#ifndef OCI_STMTCACHE_H
#define OCI_STMTCACHE_H

#include "core/oci_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

// DVCIStmtCacheCloseServer is declared with the service context
// (oci_svc_handle.h).

// The cache map's destructors: the key copy; the cached statement (its
// cache mark is cleared and it is freed with all it owns).  NULL: nothing.
void FreeCacheStmtKey(void *key);
void FreeCacheStmtValue(void *val);

#ifdef __cplusplus
}
#endif

#endif
