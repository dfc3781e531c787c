// The embedded-SQL record and the set-up of a new environment record (the
// record itself is part of the handle core, oci_handle.h).
#ifndef OCI_ENV_HANDLE_H
#define OCI_ENV_HANDLE_H

#include "base/hashmap.h"
#include "core/oci_handle.h"

/* ---- the embedded-SQL record ------------------------------------------------------------------------ */

struct DVCISQLEnvSvcCtx : OCIHandle {
  HashMap_t *sql_svc_ctx_map;
  OCISvcCtx *last_svc_ctx;
  OCIEnv *last_env;
};

namespace dvoci {

// Minimal environment set-up shared with the environment creation: stores
// the callbacks (NULL ones replaced by the library's defaults), mode,
// context and thread mode, initialises the mutexes of a threaded
// environment and makes the record a live type-1 handle (entered in the
// table of live handles).  The record must be zeroed.  False when memory is
// short: nothing is then left to undo but the record itself.
bool env_setup(OCIEnv *env, ub4 mode, void *ctxp, dvci_malocfp_t malocfp, dvci_ralocfp_t ralocfp,
               dvci_mfreefp_t mfreefp) noexcept;

// Allocates a zeroed environment through the given callbacks (defaults for
// NULL) and runs env_setup.  No TNS, log or client-library set-up: the
// full creation is OCIEnvCreate's.  0, or -1 when memory is short.
sword env_create_basic(OCIEnv **envpp, ub4 mode, void *ctxp, dvci_malocfp_t malocfp,
                       dvci_ralocfp_t ralocfp, dvci_mfreefp_t mfreefp) noexcept;

// Frees every child of the environment, newest first (statements kept in a
// statement cache are only unlinked).  Caller holds the environment's mtx
// in threaded mode.
void env_free_children(OCIEnv *env) noexcept;

// env_handle_free()
//   The environment free behind OCIEnvHandleFree and OCIHandleFree: the
//   children, the environment's settings, then a wait for every deferred
//   release of the process (live::drain) and the environment's memory.
//   nested: called from inside another call on this thread, which may
//   hold records the wait would be for: the environment's memory is then
//   released after that call instead.  Returns: 0, -1 (settings), -2.
sword env_handle_free(void *hndlp, bool nested) noexcept;

}  // namespace dvoci

extern "C" {

// Free: -2 when the type byte is not theirs (nothing changed).
sword OCIEnvHandleFree(void *hndlp);

// The library's allocation callbacks, used for every callback an
// environment is created without (dvci_malloc / dvci_realloc / dvci_free;
// the context is ignored, blocks are not zeroed).
void *default_malocfp(void *ctxp, size_t size);
void *default_ralocfp(void *ctxp, void *memptr, size_t newsize);
void default_mfreefp(void *ctxp, void *memptr);

}  // extern "C"

#endif
