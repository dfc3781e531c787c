// Environment lifecycle: creation (OCIEnvCreate, OCIEnvNlsCreate, the
// older OCIInitialize / OCIEnvInit pair), the release steps of the
// environment free, the process-wide count of client-library users, and
// the embedded-SQL record.
//
// Process-wide state:
//   - the count of client-library users: every environment and every
//     OCIInitialize counts one; the client library is initialised with the
//     count and ended when an environment free brings it back to 0;
//   - the arguments of the last OCIInitialize, read by OCIEnvInit;
//   - the embedded-SQL record g_sql_svc_ctx: the newest environment
//     created, and the newest service context begun, with the
//     registration bit; each is forgotten when its handle goes.
#ifndef OCI_ENV_H
#define OCI_ENV_H

#include "core/oci_env_handle.h"
#include "core/oci_handle.h"

// Environment mode bit: register the environment as the embedded-SQL one.
#define DVCI_ENV_ECDV_MODE 0x40000000u

#define DVCI_VERSION "2.1.1.2"
#define DVCI_COMPILE_TIME "Nov 26 2025 11:40:21"

extern "C" {

// The embedded-SQL record: NULL until first needed, then kept for the life
// of the process.  Read it with DVCISQLEnvSvcCtxGet.
extern DVCISQLEnvSvcCtx *g_sql_svc_ctx;

// The record, created on first use (thread-safe); NULL when it cannot be
// allocated.
DVCISQLEnvSvcCtx *DVCISQLEnvSvcCtxCreate(void);
// Under the record's mutex: last_env = env (the record is created when needed).
void DVCISQLEnvSvcCtxSetEnv(OCIEnv *env);
// Under the record's mutex: last_env = env and last_svc_ctx = svchp.
void DVCISQLEnvSvcCtxSetLast(OCIEnv *env, OCISvcCtx *svchp);
// Forgets a handle that is going away: clears last_env when it is that
// environment and last_svc_ctx when it is that service context.  Nothing
// when the record does not exist.
void DVCISQLEnvSvcCtxForget(const void *handle);
// Both pointers under the record's mutex (NULL when unset or no record).
void DVCISQLEnvSvcCtxGet(OCIEnv **envhpp, OCISvcCtx **svchpp);

// Reads the system-variables entry of the TNS file into the environment.
// Returns the lookup's status (0, or the reader's failure).
int OCIEnvInitSystemVariables(OCIEnv *envhp);
// Logs the NLS, TNS and home environment variables once per process.
void DVCIPrintSystemVariable(void);
// The client library's version text into buf (zeroed first).
void dvci_libdvclient_version(char *buf, size_t size);

}  // extern "C"

namespace dvoci {

// Steps of the environment free before its children go: clears the
// blacklist and the slow-SQL buffer (flushing it).  0, or -1 (logged) when
// one cannot be cleared; the environment must then be kept.
int env_release_settings(OCIEnv *env) noexcept;
// Steps after its children went: gives back the environment's count of the
// client library (ending the library with the last user) and forgets the
// environment in the embedded-SQL record.
void env_release_library(OCIEnv *env) noexcept;

// env_create_own()
//   An environment of the library's own, made as OCIEnvCreate makes one
//   with the given mode, the default memory callbacks and no extra memory:
//   the same creation steps and log lines, without the call's guard.
//   Returns: 0 with *envhpp set; -1 or the failing step's status.
sword env_create_own(OCIEnv **envhpp, ub4 mode) noexcept;

// The current number of client-library users.
int library_user_count() noexcept;

}  // namespace dvoci

#endif
