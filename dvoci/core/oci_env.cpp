// Environment lifecycle: OCIEnvCreate, OCIEnvNlsCreate, OCIInitialize and
// OCIEnvInit, the system-variables entry, the release steps of the
// environment free, the count of client-library users and the embedded-SQL
// record.
#include "core/oci_env.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_load_balance.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "base/oci_tnsname.h"
#include "core/oci_utf16.h"
#include "base/oci_utils.h"

extern "C" {
DVCISQLEnvSvcCtx *g_sql_svc_ctx = nullptr;
}

namespace dvoci {

namespace {

// The number of client-library users; mysql_server_init and
// mysql_server_end run under the same mutex, so an environment created
// while the last one is freed never sees an ended library.
int mysql_library_init_count = 0;
dv_mutex_t mysql_library_mutex = PTHREAD_MUTEX_INITIALIZER;

// The arguments of the last OCIInitialize.
struct InitializeArgs {
  ub4 mode;
  void *ctxp;
  dvci_malocfp_t malocfp;
  dvci_ralocfp_t ralocfp;
  dvci_mfreefp_t mfreefp;
};
InitializeArgs initialize_args;
std::mutex initialize_mutex;

std::atomic<bool> inited{false};  // DVCIPrintSystemVariable done
std::mutex sql_record_create_mutex;

// Takes one client-library user: initialises the library (which does
// nothing when it already is) and counts.  false when it cannot be
// initialised (nothing counted).
bool library_acquire() noexcept
{
  dv_mutex_lock(&mysql_library_mutex);
  bool ok = mysql_server_init(0, nullptr, nullptr) == 0;
  if (ok)
    ++mysql_library_init_count;
  dv_mutex_unlock(&mysql_library_mutex);
  return ok;
}

// Gives one user back; the last one ends the library.
void library_release() noexcept
{
  dv_mutex_lock(&mysql_library_mutex);
  int before = mysql_library_init_count;
  if (before > 0)
    --mysql_library_init_count;
  if (before == 1)
    mysql_server_end();
  dv_mutex_unlock(&mysql_library_mutex);
}

DVCISQLEnvSvcCtx *sql_record() noexcept { return __atomic_load_n(&g_sql_svc_ctx, __ATOMIC_ACQUIRE); }

// Creation arguments shared by the creation calls.
struct CreateArgs {
  const char *fn;       // the call, for its log lines
  ub4 mode;             // stored mode; decides the thread mode
  ub4 register_mode;    // decides the embedded-SQL registration
  void *ctxp;
  dvci_malocfp_t malocfp;
  dvci_ralocfp_t ralocfp;
  dvci_mfreefp_t mfreefp;
  bool saved_callbacks;  // OCIEnvInit: the callbacks saved by OCIInitialize
  ExtraMem extra;        // the application's extra memory, behind the record
};

// Releases a half-made environment: whatever steps 6 to 8 made, then the
// record through the free callback.
void env_discard(OCIEnv *env, dvci_mfreefp_t mfreefp, void *ctxp) noexcept
{
  DVCISlowSQLBufferClear(&env->slowsql);
  DVCIBlacklistClear(&env->blacklist);
  mfreefp(ctxp, env);
}

// env_create()
//   The creation steps common to OCIEnvCreate and OCIEnvInit.  The record
//   comes from the allocation callback with room for the extra memory asked
//   for, handed out once the environment is made.  A failure after the
//   allocation releases everything made so far.
//   Returns: 0 with *envhpp set; -1 or the failing step's status.
sword env_create(OCIEnv **envhpp, const CreateArgs &a) noexcept
{
  dvci_malocfp_t malocfp = a.malocfp ? a.malocfp : default_malocfp;
  dvci_ralocfp_t ralocfp = a.ralocfp ? a.ralocfp : default_ralocfp;
  dvci_mfreefp_t mfreefp = a.mfreefp ? a.mfreefp : default_mfreefp;
  if (envhpp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s error with OCI_INVALID_HANDLE", a.fn);
    return OCI_INVALID_HANDLE;
  }
  const size_t size = a.extra.total(sizeof(OCIEnv));
  auto *env = size != 0 ? static_cast<OCIEnv *>(malocfp(a.ctxp, size)) : nullptr;
  if (env == nullptr) {
    if (a.saved_callbacks)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call default_malocfp error");
    else
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call malocfp, status:%d", -1);
    return OCI_ERROR;
  }
  memset(env, 0, size);

  int rc = DVCIBlacklistInit(&env->blacklist);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCIBlacklistInit, status:%d", rc);
    mfreefp(a.ctxp, env);
    return rc;
  }
  rc = OCIEnvInitSystemVariables(env);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call OCIEnvInitSystemVariables, status:%d", rc);
    env_discard(env, mfreefp, a.ctxp);
    return rc;
  }
  rc = DVCISlowSQLBufferInit(&env->slowsql, env->slowsql.buffer_length);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCISlowSQLBufferInit, status:%d", rc);
    env_discard(env, mfreefp, a.ctxp);
    return rc;
  }
  const DVCILogConf &lc = env->logconf;
  config_log_param(lc.log_level, lc.log_level_len, lc.log_size, lc.log_count, lc.log_path,
                   lc.log_path_len);
  dvci_log_init();

  if (!library_acquire()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call mysql_library_init");
    env_discard(env, mfreefp, a.ctxp);
    return OCI_ERROR;
  }
  if (!env_setup(env, a.mode, a.ctxp, malocfp, ralocfp, mfreefp)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call malocfp, status:%d", -1);
    library_release();
    env_discard(env, mfreefp, a.ctxp);
    return OCI_ERROR;
  }
  env->lib_user = 1;
  // OCIEnvInit's own mode may ask for UTF-16 texts too.
  if (a.register_mode & OCI_UTF16)
    env->utf16 = env->nchar_utf16 = 1;
  a.extra.hand_out(env, sizeof(OCIEnv));
  *envhpp = env;

  if (a.register_mode & DVCI_ENV_ECDV_MODE) {
    DVCISQLEnvSvcCtxSetEnv(env);
    DVCI_LOG(LOG_LEVEL_DEBUG, "oci env create in ecdv mode: %p", (void *)env);
  }
  return OCI_SUCCESS;
}

// The client library's version text, for the entry lines.
struct VersionText {
  char text[32];
};

// The first steps of every creation call: the error prefixes and the log
// are set up; returns the version text for the entry line.
VersionText start_creation() noexcept
{
  dvci_code_prefix_init();
  dvci_log_init();
  VersionText v;
  dvci_libdvclient_version(v.text, sizeof v.text);
  return v;
}

// The creation proper, then the one-time dump of the variables.
sword run_creation(ApiCall &call, OCIEnv **envhpp, const CreateArgs &a) noexcept
{
  sword rc = call.run([&] { return env_create(envhpp, a); });
  DVCIPrintSystemVariable();
  return rc;
}

// Copies a text of len bytes into a field of size bytes, terminated.
ub4 copy_field(char *dst, size_t size, const char *src, ub4 len)
{
  ub4 n = len < size - 1 ? len : (ub4)(size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
  return n;
}

}  // namespace

int env_release_settings(OCIEnv *env) noexcept
{
  if (DVCIBlacklistClear(&env->blacklist) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCIBlacklistClear");
    return -1;
  }
  if (DVCISlowSQLBufferClear(&env->slowsql) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCISlowSQLBufferClear");
    return -1;
  }
  return 0;
}

void env_release_library(OCIEnv *env) noexcept
{
  DVCISQLEnvSvcCtxForget(env);
  if (env->lib_user) {
    env->lib_user = 0;
    library_release();
  }
}

sword env_create_own(OCIEnv **envhpp, ub4 mode) noexcept
{
  live::Section scope;  // a call's scope, as the creation calls have it
  start_creation();
  const CreateArgs a{"OCIEnvCreate", mode, mode, nullptr, nullptr, nullptr, nullptr, false,
                     ExtraMem()};
  const sword rc = env_create(envhpp, a);
  DVCIPrintSystemVariable();
  return rc;
}

int library_user_count() noexcept
{
  dv_mutex_lock(&mysql_library_mutex);
  int n = mysql_library_init_count;
  dv_mutex_unlock(&mysql_library_mutex);
  return n;
}

}  // namespace dvoci

using namespace dvoci;

extern "C" {

/* ---- embedded-SQL record ---- */

DVCISQLEnvSvcCtx *DVCISQLEnvSvcCtxCreate(void)
{
  if (DVCISQLEnvSvcCtx *r = sql_record())
    return r;
  std::lock_guard<std::mutex> lk(sql_record_create_mutex);
  if (DVCISQLEnvSvcCtx *r = sql_record())
    return r;
  auto *r = static_cast<DVCISQLEnvSvcCtx *>(dvci_malloc(sizeof(DVCISQLEnvSvcCtx), "DVCISQLEnvSvcCtx"));
  if (r == nullptr)
    return nullptr;
  memset(r, 0, sizeof *r);
  dv_mutex_init(&r->mtx, nullptr);
  __atomic_store_n(&g_sql_svc_ctx, r, __ATOMIC_RELEASE);
  return r;
}

void DVCISQLEnvSvcCtxSetEnv(OCIEnv *env)
{
  DVCISQLEnvSvcCtx *r = DVCISQLEnvSvcCtxCreate();
  if (r == nullptr)
    return;  // registration skipped; the creation still succeeds
  dv_mutex_lock(&r->mtx);
  r->last_env = env;
  dv_mutex_unlock(&r->mtx);
}

void DVCISQLEnvSvcCtxSetLast(OCIEnv *env, OCISvcCtx *svchp)
{
  DVCISQLEnvSvcCtx *r = DVCISQLEnvSvcCtxCreate();
  if (r == nullptr)
    return;
  dv_mutex_lock(&r->mtx);
  r->last_env = env;
  r->last_svc_ctx = svchp;
  dv_mutex_unlock(&r->mtx);
}

void DVCISQLEnvSvcCtxForget(const void *handle)
{
  DVCISQLEnvSvcCtx *r = sql_record();
  if (r == nullptr || handle == nullptr)
    return;
  dv_mutex_lock(&r->mtx);
  if (r->last_env == handle)
    r->last_env = nullptr;
  if (r->last_svc_ctx == handle)
    r->last_svc_ctx = nullptr;
  dv_mutex_unlock(&r->mtx);
}

void DVCISQLEnvSvcCtxGet(OCIEnv **envhpp, OCISvcCtx **svchpp)
{
  DVCISQLEnvSvcCtx *r = sql_record();
  OCIEnv *env = nullptr;
  OCISvcCtx *svc = nullptr;
  if (r != nullptr) {
    dv_mutex_lock(&r->mtx);
    env = r->last_env;
    svc = r->last_svc_ctx;
    dv_mutex_unlock(&r->mtx);
  }
  if (envhpp)
    *envhpp = env;
  if (svchpp)
    *svchpp = svc;
}

/* ---- system variables and version ---- */

int OCIEnvInitSystemVariables(OCIEnv *envhp)
{
  if (envhp == nullptr)
    return -2;
  DVCITns tns;
  int rc = DVCITnsInit(&tns);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCITnsInit, %d", rc);
    return rc;
  }
  int found = 0;
  rc = DVCITnsBuild(&tns, DVCI_TNS_SYSTEM_VARIABLES, DVCI_TNS_SYSTEM_VARIABLES_LEN, &found);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCITnsBuild for system vars, %d", rc);
  } else {
    DVCISystemVariables defaults;
    DVCISystemVariablesInit(&defaults);
    const DVCISystemVariables &sv =
        (found && tns.tns_service != nullptr) ? tns.tns_service->sys_vars : defaults;
    envhp->time_threshold = sv.slowsql_threshold < 0 ? 0 : (ub8)sv.slowsql_threshold;
    envhp->slowsql.buffer_length = sv.slowsql_buffer_size;
    envhp->slowsql.flush_second = sv.slowsql_flush_second;
    envhp->session_variable_len = copy_field(envhp->session_variable,
                                             sizeof envhp->session_variable, sv.session_variable,
                                             sv.session_variable_len);
    DVCILogConf &lc = envhp->logconf;
    lc.log_size = sv.log_size;
    lc.log_count = sv.log_count;
    lc.log_level_len = copy_field(lc.log_level, sizeof lc.log_level, sv.log_level, sv.log_level_len);
    lc.log_path_len = copy_field(lc.log_path, sizeof lc.log_path, sv.log_path, sv.log_path_len);
  }
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "tns_service time_threshold=%ld, size_slowsql=%ld, flush_second=%d, log_level=%s, "
           "log_size=%ld, log_count=%d",
           (long)envhp->time_threshold, (long)envhp->slowsql.buffer_length,
           (int)envhp->slowsql.flush_second, envhp->logconf.log_level,
           (long)envhp->logconf.log_size, (int)envhp->logconf.log_count);
  DVCITnsClear(&tns);
  return rc;
}

void DVCIPrintSystemVariable(void)
{
  if (inited.exchange(true))
    return;
  static const char *const names[] = {"NLS_LANG",         "NLS_DATE_FORMAT", "NLS_TIMESTAMP_FORMAT",
                                      "NLS_TIMESTAMP_TZ_FORMAT", "DVCI_TNS_FILE", "TNS_ADMIN",
                                      "ORACLE_HOME",      "MYSQL_HOME",      "MARIADB_HOME",
                                      "HOME"};
  for (const char *name : names) {
    const char *v = getenv(name);
    DVCI_LOG(LOG_LEVEL_DEBUG, "%s is %s", name, v ? v : "");
  }
}

void dvci_libdvclient_version(char *buf, size_t size)
{
  if (buf == nullptr || size == 0)
    return;
  memset(buf, 0, size);
  int major = 0, minor = 0, patch = 0;
  dv_get_libdvclient_version(&major, &minor, &patch, buf, size);
}

/* ---- creation calls ---- */

sword OCIEnvCreate(OCIEnv **envhpp, ub4 mode, void *ctxp, void *(*malocfp)(void *, size_t),
                   void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *),
                   size_t xtramem_sz, void **usrmempp)
{
  const VersionText version = start_creation();
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIEnvCreate with param OCIEnv %p mode %d ctxp %p malocfp %p ralocfp %p "
                "mfreefp %p DVCI Version:%s, libdvclient Version(d):%s, compile time:%s",
                (void *)envhpp, (int)mode, ctxp, (void *)malocfp, (void *)ralocfp, (void *)mfreefp,
                DVCI_VERSION, version.text, DVCI_COMPILE_TIME);
  CreateArgs a{"OCIEnvCreate", mode,    mode,
               ctxp,           malocfp, ralocfp,
               mfreefp,        false,   ExtraMem(xtramem_sz, usrmempp)};
  return run_creation(call, envhpp, a);
}

sword OCIEnvNlsCreate(OCIEnv **envhpp, ub4 mode, void *ctxp, void *(*malocfp)(void *, size_t),
                      void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *),
                      size_t xtramem_sz, void **usrmempp, ub2 charset, ub2 ncharset)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIEnvNlsCreate with param OCIEnv %p mode %d ctxp %p charset %d "
                "ncharset %d",
                (void *)envhpp, (int)mode, ctxp, (int)charset, (int)ncharset);
  if ((charset == 0) != (ncharset == 0)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "charset and ncharset are not both error");
    return call.finish(OCI_ERROR);
  }
  start_creation();
  CreateArgs a{"OCIEnvCreate", mode,    mode,
               ctxp,           malocfp, ralocfp,
               mfreefp,        false,   ExtraMem(xtramem_sz, usrmempp)};
  sword rc = call.run([&] {
    sword made = env_create(envhpp, a);
    if (made == OCI_SUCCESS) {
      (*envhpp)->charset = charset;
      (*envhpp)->ncharset = ncharset;
      if (charset == OCI_UTF16ID)
        (*envhpp)->utf16 = 1;
      if (ncharset != 0)
        (*envhpp)->nchar_utf16 = dvoci::utf16::order_of(ncharset) != dvoci::utf16::Order::none;
    }
    return made;
  });
  DVCIPrintSystemVariable();
  return rc;
}

sword OCIInitialize(ub4 mode, void *ctxp, void *(*malocfp)(void *, size_t),
                    void *(*ralocfp)(void *, void *, size_t), void (*mfreefp)(void *, void *))
{
  const VersionText version = start_creation();
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIInitialize with param mode %d ctxp %p malocfp %p ralocfp %p mfreefp "
                "%p, DVCI Version:%s, libdvclient Version(d):%s, compile time:%s",
                (int)mode, ctxp, (void *)malocfp, (void *)ralocfp, (void *)mfreefp, DVCI_VERSION,
                version.text, DVCI_COMPILE_TIME);
  {
    std::lock_guard<std::mutex> lk(initialize_mutex);
    initialize_args = {mode, ctxp, malocfp, ralocfp, mfreefp};
  }
  if (!library_acquire()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIInitialize mysql_library_init error");
    return call.finish(OCI_ERROR);
  }
  return call.finish(OCI_SUCCESS);
}

sword OCIEnvInit(OCIEnv **envhpp, ub4 mode, size_t xtramem_sz, void **usrmempp)
{
  const VersionText version = start_creation();
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIEnvInit with param OCIEnv %p mode %d xtramem_sz %ld usrmempp %p , "
                "DVCI Version:%s, libdvclient Version(d):%s, compile time:%s",
                (void *)envhpp, (int)mode, (long)xtramem_sz, (void *)usrmempp, DVCI_VERSION,
                version.text, DVCI_COMPILE_TIME);
  InitializeArgs saved;
  {
    std::lock_guard<std::mutex> lk(initialize_mutex);
    saved = initialize_args;
  }
  // The saved context goes to the callbacks, the allocation included.
  CreateArgs a{"OCIEnvInit",  saved.mode,    mode,
               saved.ctxp,    saved.malocfp, saved.ralocfp,
               saved.mfreefp, true,          ExtraMem(xtramem_sz, usrmempp)};
  return run_creation(call, envhpp, a);
}

}  // extern "C"

namespace {

// The environment's shares of the handle core's frees: its settings and
// its hold on the client library, and the embedded-SQL registration of a
// freed service context.
const dvoci::FamilyFreeRegistration kFamilyFrees([](dvoci::FamilyFrees &f) {
  f.env_release_settings = dvoci::env_release_settings;
  f.env_release_library = dvoci::env_release_library;
  f.svc_forget_sql_env = DVCISQLEnvSvcCtxForget;
});

}  // namespace
