// The handle core of libdvci: the common header of every handle and
// descriptor, the type check, the handle lock, the child lists and the
// table the families register their shares of the frees in.
//
// Every handle and descriptor begins with the common header OCIHandle: the
// type byte, the handle's own mutex, the link in its owner's list, the head
// of its own child list and its environment.  Records derive from OCIHandle
// so that `h->type`, `h->mtx`, `h->brother`, `h->child` and `h->p_env` work
// on every record and any record converts to `OCIHandle *`.  Each family's
// record is declared in a header of its own (oci_<family>_handle.h).
//
// The type byte is set last at allocation and cleared just before the memory
// is released.  A handle is entered in the live records (oci_live.h) when
// its type byte is set and taken out when it is freed; every entry point
// tests a handle by those records (dvoci::handle_is), so a freed handle is
// refused without its memory being read.  The memory itself (and the
// handle's mutex) goes only once every call that may have checked the
// handle has left: a call that found it live may still take its mutex,
// and then finds it dead if the free came first.
#ifndef OCI_HANDLE_H
#define OCI_HANDLE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/single_threaded.h>

#include <type_traits>

#include "dv_rwlock.h"
#include "base/hashmap.h"
#include "base/list.h"
#include "oci.h"
#include "core/oci_live.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "base/oci_tnsname.h"

struct DVCIMemory;
struct DVCIKeyValue;

/* ---- the common header ---------------------------------------------------- */

// A text converted for a UTF-16 environment, kept on the record that
// handed it out (oci_utf16.h makes them).
struct KeptText {
  KeptText *next;
  ub4 key;
  ub4 len;  // bytes
  // the text follows, with a 2-byte NUL
};

struct OCIHandle {
  ub1 type;            // handle or descriptor type code; 0 once freed
  ub1 gone;            // set under mtx by a free that took it (HandleLock::take_live)
  dv_mutex_t mtx;      // initialised only in threaded environments (pools: always)
  list_entry brother;  // link in the owner's list; tag = type code
  list_entry child;    // head of the own child list; tag = type code
  OCIEnv *p_env;       // the environment (an environment points to itself)
  // Texts this record handed out converted for a UTF-16 environment
  // (oci_utf16.h): freed with the record.
  struct KeptText *kept_texts;
};

/* ---- environment (type 1) -------------------------------------------------- */

typedef void *(*dvci_malocfp_t)(void *ctxp, size_t size);
typedef void *(*dvci_ralocfp_t)(void *ctxp, void *memptr, size_t newsize);
typedef void (*dvci_mfreefp_t)(void *ctxp, void *memptr);

// Log settings of the system-variables entry, handed to config_log_param.
struct DVCILogConf {
  sb8 log_size;
  ub4 log_count;
  char log_level[32];
  ub4 log_level_len;
  char log_path[1024];
  ub4 log_path_len;
};

// The address blacklist of an environment (contents: load balancer).
struct dvci_blacklist {
  dv_rw_lock_t mtx;          // guards the map and every value in it
  HashMap_t *blacklist_map;  // "host:port" -> blacklist map value
};
typedef struct dvci_blacklist DVCIBlacklist;

struct OCIEnv : OCIHandle {
  sb4 thread_mode;  // 1: created with OCI_THREADED, every handle uses its mutex
  ub4 mode;         // creation mode as given
  void *user_ctx;
  dvci_malocfp_t user_malloc;
  dvci_ralocfp_t user_realloc;
  dvci_mfreefp_t user_free;
  size_t user_mem_size;
  ub2 charset;
  ub2 ncharset;
  ub2 charset_type;  // OCICharsetType of the connection character set
  boolean is_init_thread_context;
  dv_mutex_t list_mtx;  // guards the child list; threaded environments only
  dvci_blacklist blacklist;
  ub8 time_threshold;   // slow-SQL threshold, milliseconds
  ub8 last_flush_time;  // seconds since the epoch
  char session_variable[257];
  ub4 session_variable_len;
  DVCISLowSQL slowsql;
  DVCILogConf logconf;
  DVCIKeyValue *map_kv;
  DVCIMemory *mem_list;
  DVCIMemory *tdo_list;
  DVCIMemory *ref_list;
  boolean lib_user;  // counted as a client-library user; its free gives the count back
  // Texts of the API (arguments and results) are UTF-16: made with mode
  // OCI_UTF16 or with character set id OCI_UTF16ID (oci_utf16.h).
  ub1 utf16;
  // NCHAR data is UTF-16: national character set id 1000, 2000 or 2002
  // (its byte order: nchar_order() in oci_utf16.h).
  ub1 nchar_utf16;
};

// Descriptor type codes run from OCI_DTYPE_FIRST (50) to this one.
#define DVCI_DTYPE_MAX 84

/* ---- internal helpers --------------------------------------------------------- */

namespace dvoci {

// live_handle_type()
//   The type code a handle (not a descriptor) was made with, when p is one
//   this library made and has not yet freed; 0 for anything else (NULL, a
//   freed handle, a descriptor, a foreign block).  Nothing at p is read.
//   Every lookup below holds what it finds live for the calling thread's
//   call (oci_live.h): its memory stays until the call leaves.
inline ub1 live_handle_type(const void *p) noexcept
{
  const ub1 tag = live::find_held(p);
  return tag < OCI_DTYPE_FIRST ? tag : 0;
}

// The type code of a live handle or descriptor, 0 for anything else.
// Nothing at p is read.
inline ub1 live_type(const void *p) noexcept
{
  const ub1 tag = live::find_held(p);
  return tag <= DVCI_DTYPE_MAX ? tag : 0;
}

// live_descriptor_type()
//   The kind a descriptor was made as, when p is one this library made
//   and has not freed; 0 for anything else (NULL, a freed descriptor, a
//   handle, a foreign block).  Nothing at p is read: calls look a pointer
//   up here before they test its type byte.
inline ub1 live_descriptor_type(const void *p) noexcept
{
  const ub1 tag = live::find_held(p);
  return tag >= OCI_DTYPE_FIRST && tag <= DVCI_DTYPE_MAX ? tag : 0;
}
inline bool descriptor_is_live(const void *p, ub1 type) noexcept
{
  return type != 0 && live_descriptor_type(p) == type;
}

// Enters a new descriptor of kind `type` in the live records (false when
// memory is short: nothing entered), and takes one out when it is freed
// (true when it was live: of two frees of one descriptor only one goes
// on).  The descriptor module calls these.
bool register_descriptor(const void *d, ub1 type) noexcept;
bool forget_descriptor(const void *d) noexcept;

// register_handle()
//   Enters a handle whose type byte is set in the live records; the checks
//   below accept it from then on.
//   Returns: false when memory is short (nothing entered).
bool register_handle(const OCIHandle *h) noexcept;

// Takes a handle out of the live records: from then on it is dead to
// every check, though its memory stays until the calls that may have
// checked it have left (end_free).
void forget_handle(const OCIHandle *h) noexcept;

// True when h is a live handle or descriptor this library made with type
// code `type`.  The live records are consulted, not the memory at h, so a
// freed or foreign pointer is refused without being read.
inline bool handle_is(const void *h, ub1 type) noexcept
{
  return type != 0 && type <= DVCI_DTYPE_MAX && live::is_held(h, type);
}

// Error handles, checked by nearly every call: a thread remembers the last
// error handle it found live and the count of error-handle frees at that
// lookup.  While the count has not moved, that handle has not been freed,
// and it is taken as live without a lookup.  The count moves after the
// handle left the live records (forget_handle()).
extern std::atomic<uint64_t> g_error_frees DVCI_LIVE_HIDDEN;
extern __thread const void *t_error_seen DVCI_LIVE_TLS DVCI_LIVE_HIDDEN;
extern __thread uint64_t t_error_frees DVCI_LIVE_TLS DVCI_LIVE_HIDDEN;

// True when errhp is a live error handle.  Inside a window (live::enter()):
// the caller may hold it for its call.
DVCI_HOT bool error_handle_live(const void *errhp) noexcept
{
  const uint64_t frees = g_error_frees.load(std::memory_order_acquire);
  if (errhp == t_error_seen && frees == t_error_frees)
    return true;
  if (!live::is(errhp, OCI_HTYPE_ERROR))
    return false;
  t_error_seen = errhp;
  t_error_frees = frees;
  return true;
}

// The type code of a live handle or descriptor, 0 for NULL or anything else.
inline ub1 handle_type(const void *h) noexcept { return live_type(h); }

// True for the type codes a list entry tag may carry.
bool is_known_type(ub4 type) noexcept;

// The record that holds this brother entry; NULL (logged) for an entry
// whose tag is not a known type code.
OCIHandle *brother2handle(list_entry *entry) noexcept;

// True when the handle's environment uses mutexes.
inline bool threaded(const OCIHandle *h) noexcept
{
  return h->p_env != nullptr && h->p_env->thread_mode != 0;
}

// True when the environment uses mutexes.
inline bool env_threaded(const OCIEnv *env) noexcept { return env->thread_mode != 0; }

// HandleLock
//   Holds one mutex until the end of its scope or release():
//   - HandleLock(h), take(h): the handle's own mutex when h is not NULL and
//     its environment is threaded, else nothing;
//   - HandleLock(m, on): the mutex m when `on` (a handle's other mutexes,
//     such as the environment's list_mtx or a statement's map_mtx, and the
//     pool registries' map_mtx), else nothing;
//   - HandleLock(): nothing until take().
//   Lock order: a handle's own mutex before its environment's list_mtx.
class HandleLock
{
public:
  HandleLock() noexcept = default;
  explicit HandleLock(const OCIHandle *h) noexcept { take(h); }
  HandleLock(dv_mutex_t *m, bool on) noexcept
  {
    if (on)
      lock(m);
  }
  ~HandleLock()
  {
    if (m_ != nullptr)
      dv_mutex_unlock(m_);
  }
  HandleLock(const HandleLock &) = delete;
  HandleLock &operator=(const HandleLock &) = delete;

  // Takes h's own mutex (h not NULL, threaded environment).  The guard holds
  // nothing when called.
  void take(const OCIHandle *h) noexcept
  {
    if (h != nullptr && threaded(h))
      lock(const_cast<dv_mutex_t *>(&h->mtx));
  }

  // take_live()
  //   Takes the own mutex of h, a handle found live with type code `type`
  //   and held by this call (its memory stays), and checks it again under
  //   the mutex: a free that came in between has marked it dead.  For the
  //   kinds whose free marks the record (gone) and takes it out of the
  //   table under this mutex (frees_under_mutex()) the mark is read; the
  //   others are looked up again.
  //   Returns: false (nothing held) when it is dead now.
  bool take_live(const OCIHandle *h, ub1 type) noexcept
  {
    live::check_pause(h);
    take(h);
    if (m_ == nullptr || (frees_under_mutex(type) ? h->gone == 0 : handle_is(h, type)))
      return true;
    release();
    return false;
  }

  // What find_locked() found.
  enum class Found : unsigned char {
    No,      // not live with that type (or marked gone): nothing held
    Locked,  // live, and its mutex taken: no hold needed
    Held,    // live and held; the mutex is still to take (take_found())
  };

  // find_locked()
  //   The lookup half of lock_live(), inside a window the caller opened
  //   (live::enter()).  In a threaded environment, a handle of a kind whose
  //   free takes this mutex, marks the record and takes it out of the
  //   table under it (frees_under_mutex()) has its mutex taken here when
  //   that cannot wait: tried, or taken outright while the process has no
  //   other thread (none can hold it then).  Under it the mark of a free
  //   that came first (gone) is read.  Such a handle cannot then be freed
  //   before the mutex is released, so the call keeps no hold on it.
  //   Otherwise (a busy mutex, another kind, no threads) h is held, and
  //   take_found() takes the mutex after the window as take_live() does:
  //   a call never waits for a mutex inside a window.
  DVCI_HOT Found find_locked(const OCIHandle *h, ub1 type) noexcept
  {
    if (type == 0 || type > DVCI_DTYPE_MAX || !live::is(h, type))
      return Found::No;
    if (frees_under_mutex(type) && threaded(h)) {
      live::check_pause(h);
      dv_mutex_t *m = const_cast<dv_mutex_t *>(&h->mtx);
      if (__libc_single_threaded ? dv_mutex_lock(m) == 0 : dv_mutex_trylock(m) == 0) {
        // A free that came first marked the record under this mutex.
        if (h->gone == 0) {
          m_ = m;
          return Found::Locked;
        }
        dv_mutex_unlock(m);
        return Found::No;
      }
    }
    live::hold(h);
    return Found::Held;
  }

  // take_found()
  //   Ends what find_locked() began, once its window is closed.
  //   Returns: true when h is live and (in a threaded environment) locked.
  DVCI_HOT bool take_found(const OCIHandle *h, ub1 type, Found f) noexcept
  {
    if (f != Found::Held)
      return f == Found::Locked;
    return take_live(h, type);
  }

  // lock_live()
  //   The check of h (live, type code `type`) and the taking of its mutex
  //   in one: find_locked() in a window of its own, then take_found().
  //   Returns: false (nothing held) when h is not live with that type.
  DVCI_HOT bool lock_live(const OCIHandle *h, ub1 type) noexcept
  {
    const bool w = live::enter();
    const Found f = find_locked(h, type);
    live::leave(w);
    return take_found(h, type, f);
  }

  // True for the kinds whose free takes the record's own mutex before it
  // takes the record out of the live records (a threaded environment):
  // the handles below the environment, pools and descriptors excepted.
  static constexpr bool frees_under_mutex(ub1 type) noexcept
  {
    return type >= OCI_HTYPE_ERROR && type <= OCI_HTYPE_TRANS;
  }

  // True while a mutex is held.
  bool held() const noexcept { return m_ != nullptr; }

  // Releases the mutex now, when one is held.
  void release() noexcept
  {
    if (m_ != nullptr)
      dv_mutex_unlock(m_);
    m_ = nullptr;
  }

private:
  void lock(dv_mutex_t *m) noexcept
  {
    m_ = m;
    dv_mutex_lock(m_);
  }

  dv_mutex_t *m_ = nullptr;
};

// HandleKind
//   What the core knows of one handle or descriptor type.  The module of
//   the family that owns the type registers code, name, size, parent and
//   its allocator and free (KindRegistration); the attribute module
//   registers the type's getter and setter (AttrRegistration).  A type
//   code no module registered is not a known type.
using HandleAllocFn = sword (*)(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                void **usrmempp);
using HandleFreeFn = sword (*)(void *hndlp);
using AttrGetter = sword (*)(void *target, void *value, ub4 *sizep, ub4 attr, OCIError *errhp);
using AttrSetter = sword (*)(void *target, void *value, ub4 size, ub4 attr, OCIError *errhp);

struct HandleKind {
  ub1 code;             // OCI_HTYPE_* or OCI_DTYPE_*
  const char *name;     // the record's name
  size_t size;          // size of the record
  ub1 parent;           // type code of the list a new one hangs in
  HandleAllocFn alloc;  // what OCIHandleAlloc runs; NULL: not made by it
  HandleFreeFn free;    // what OCIHandleFree runs; NULL: not freed by it
  AttrGetter get_attr;  // OCIAttrGet; NULL: no attribute can be read
  AttrSetter set_attr;  // OCIAttrSet; NULL: no attribute can be set
  // True when get_attr and set_attr expect the target checked and under
  // its own mutex (threaded environments): OCIAttrGet's and OCIAttrSet's
  // guard takes it (Lock::Handle) before they run.
  bool attr_locked;
};

// The kinds by type code, filled by their modules at load time; an entry
// whose code is 0 is no kind.  Read through handle_kind().
extern HandleKind g_kinds[256] DVCI_LIVE_HIDDEN;

// The kind of a type code; NULL when no module registered it.
inline const HandleKind *handle_kind(ub4 type) noexcept
{
  if (type == 0 || type >= sizeof g_kinds / sizeof g_kinds[0] || g_kinds[type].code != type)
    return nullptr;
  return &g_kinds[type];
}

// One object of each at namespace scope fills the table when the module is
// loaded, before any environment exists (see FamilyFreeRegistration).
struct KindRegistration {
  explicit KindRegistration(const HandleKind &kind) noexcept;
};
struct AttrRegistration {
  AttrRegistration(ub1 code, AttrGetter get, AttrSetter set, bool locked = false) noexcept;
};

// The environment of any live handle (an environment is its own); NULL when
// h is NULL or its type byte is not a live handle or descriptor type.
OCIEnv *env_of(const void *h) noexcept;

// Frees any child list entry by its tag (handles through their per-type
// free, descriptors through the descriptor free).
sword free_by_tag(OCIHandle *h, ub4 tag) noexcept;

// The per-type free / allocator of a handle type code (what OCIHandleFree
// and OCIHandleAlloc dispatch to, without their argument checks and guard;
// the allocator hands out the extra memory asked for, see ExtraMem).
// Unknown types: free -2 ("this type is not supported %d"), alloc -1
// ("unknown type :%d").
sword handle_free(void *hndlp, ub4 type) noexcept;
sword handle_alloc(const void *parenth, void **hndlpp, ub4 type, size_t xtramem_sz = 0,
                   void **usrmempp = nullptr) noexcept;

// The families' shares of the frees.  The per-type frees (oci_*_handle.cpp)
// release their own records; what only a higher module of a family knows
// how to undo they call through this table, one entry per family share,
// each filled by that module:
//   environment (oci_env.cpp)   env_release_settings before the walk over
//                               the children (non-zero refuses the free),
//                               env_release_library after it;
//                               svc_forget_sql_env when a service context
//                               is freed (embedded-SQL registration)
//   pool hooks (oci_pool_hooks.cpp)  svc_forget_pools: the pools forget a
//                               freed service context
//   statement (oci_stmt.cpp)    stmt_reset: the release reset of a freed
//                               statement (mode 1)
//   statement handles (oci_stmt_handle.cpp)  svc_forget_stmts: the
//                               statements executed on a freed service
//                               context forget it
//   connection pool (oci_cpool.cpp), session pool (oci_spool.cpp)
//                               cpool_forget / spool_forget: out of the
//                               pool registry before the record goes
//   descriptors (oci_descriptor.cpp)  descriptor_free: every descriptor
//                               type code (free_by_tag, a statement's
//                               column parameters)
struct FamilyFrees {
  int (*env_release_settings)(OCIEnv *env);
  void (*env_release_library)(OCIEnv *env);
  void (*svc_forget_sql_env)(const void *svc);
  void (*svc_forget_pools)(OCISvcCtx *svc);
  void (*svc_forget_stmts)(OCISvcCtx *svc);
  sword (*stmt_reset)(OCIStmt *stmt, int is_free);
  void (*cpool_forget)(OCICPool *pool);
  void (*spool_forget)(OCISPool *pool);
  sword (*descriptor_free)(void *descp, ub4 type);
};

// FamilyFreeRegistration
//   A module fills its entries of the table with one object of this type
//   at namespace scope: `fill` runs when the module is loaded, before any
//   environment exists (every module is part of libdvci, and test programs
//   link the module archive whole).  Every environment creation
//   (env_setup) checks that all entries are filled and aborts with the
//   missing entry's name otherwise, so no handle can live whose free would
//   skip a family's share.
struct FamilyFreeRegistration {
  explicit FamilyFreeRegistration(void (*fill)(FamilyFrees &frees)) noexcept;
};

// The table as the modules filled it.
const FamilyFrees &family() noexcept;

// Aborts, naming the first entry of the table that no module filled (run
// by every environment creation).
void require_family_frees() noexcept;

// Allocation through the environment's callbacks (zeroed) and release.
void *env_alloc(OCIEnv *env, size_t size) noexcept;
void env_free(OCIEnv *env, void *p) noexcept;

// Links a new handle or descriptor as the newest child of its environment
// (under list_mtx in threaded mode).
void env_link_child(OCIEnv *env, OCIHandle *h) noexcept;
// Unlinks h from whatever list holds it (under list_mtx in threaded mode).
void unlink_from_owner(OCIHandle *h) noexcept;
void unlink_from_owner_entry(OCIEnv *env, list_entry *entry) noexcept;

/* ---- the common steps of every allocation and free ---- */

// ExtraMem
//   The extra memory an application asks of a new environment, handle or
//   descriptor with xtramem_sz and usrmempp.  It lies in the record's own
//   allocation, after the record's `base` bytes at the next boundary aligned
//   for any type (the record comes from the allocation callbacks, aligned
//   as malloc's), so it lives as long as the record and goes back with it;
//   nothing frees it on its own.  A size of 0 or a NULL usrmempp asks for
//   nothing: the allocation is the record alone and *usrmempp is left as it
//   was.  Every allocating path takes its size from total() and hands the
//   address out with hand_out() once the record is made.
class ExtraMem
{
public:
  constexpr ExtraMem() noexcept = default;
  constexpr ExtraMem(size_t size, void **usrmempp) noexcept
      : size_(usrmempp != nullptr ? size : 0), usrmempp_(size != 0 ? usrmempp : nullptr)
  {}

  // The bytes to allocate for a record of `base` bytes with the extra
  // memory behind it; 0 when that is more than a size_t holds.
  constexpr size_t total(size_t base) const noexcept
  {
    if (size_ == 0)
      return base;
    const size_t at = offset(base);
    return size_ > SIZE_MAX - at ? 0 : at + size_;
  }

  // Writes the extra memory's address into *usrmempp: `record` is the
  // record of `base` bytes, allocated with total(base) bytes.
  void hand_out(void *record, size_t base) const noexcept
  {
    if (size_ != 0)
      *usrmempp_ = static_cast<char *>(record) + offset(base);
  }

private:
  static constexpr size_t offset(size_t base) noexcept
  {
    constexpr size_t align = alignof(max_align_t);
    return (base + align - 1) & ~(align - 1);
  }

  size_t size_ = 0;
  void **usrmempp_ = nullptr;
};

// The common allocation steps 2-5: record from the environment's callbacks,
// zeroed, with room for the extra memory asked for behind it (handed out by
// the caller once the handle is live), own mutex (threaded, or always for
// the pools), rings tagged with the type code, p_env.  The record is not
// linked and its type byte is 0.
template <class T>
T *new_record(OCIEnv *env, ub1 type, bool always_mutex = false,
              const ExtraMem &extra = ExtraMem()) noexcept
{
  static_assert(std::is_trivially_copyable<T>::value, "handle records are plain data");
  const size_t size = extra.total(sizeof(T));
  void *mem = size != 0 ? env_alloc(env, size) : nullptr;
  if (mem == nullptr)
    return nullptr;
  T *h = static_cast<T *>(mem);
  if (always_mutex || env_threaded(env))
    dv_mutex_init(&h->mtx, nullptr);
  h->p_env = env;
  le_init(&h->brother, type);
  le_init(&h->child, type);
  return h;
}

// Returns a record that never became live (not linked, type byte 0).
void drop_record(OCIHandle *h, bool has_mutex) noexcept;

// Steps 1 and 6-7 around the type-specific set-up.  `setup` fills the new
// record and returns false when one of its parts cannot be made (it then
// released what it made itself).  An application may pass any live handle
// as parent; its environment is used.  The record carries the extra memory
// asked for, handed out once the handle is live.
template <class T, class Setup>
sword alloc_handle(const void *parenth, void **hndlpp, ub1 type, const char *name,
                   bool always_mutex, ExtraMem extra, Setup setup) noexcept
{
  live::Section section;  // also when called directly, outside a guard
  if (parenth == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in %s", name);
    return OCI_ERROR;
  }
  OCIEnv *env = env_of(parenth);
  if (env == nullptr || hndlpp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s error with OCI_INVALID_HANDLE", name);
    return OCI_INVALID_HANDLE;
  }
  T *h = new_record<T>(env, type, always_mutex, extra);
  if (h == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in %s", name);
    return OCI_ERROR;
  }
  if (!setup(h)) {
    drop_record(h, always_mutex || env_threaded(env));
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in %s", name);
    return OCI_ERROR;
  }
  h->type = type;
  if (!register_handle(h)) {
    h->type = 0;
    drop_record(h, always_mutex || env_threaded(env));
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in %s", name);
    return OCI_ERROR;
  }
  env_link_child(env, h);
  extra.hand_out(h, sizeof(T));
  *hndlpp = h;
  return OCI_SUCCESS;
}

// The handle whose mutex is statement stmtp's connection lock: the service
// context it last executed on (see exec_svc_of), NULL when there is none.
const OCIHandle *stmt_connection_lock(const void *stmtp) noexcept;

// Frees every entry of h's child list, first entry first.  A child that
// cannot be freed is unlinked all the same, so the walk always ends.
void free_children(OCIHandle *h) noexcept;

// Common free steps 1-4: own mutex (left held when `take_own_mutex`),
// unlink, children.  Returns whether the own mutex is held.
bool begin_free(OCIHandle *h, bool take_own_mutex) noexcept;

// end_free()
//   Common free steps 6-7: the handle leaves the live records (while its
//   own mutex is still held, when `locked`), the mutex is released; its
//   destruction (`destroy_mutex`), the clearing of the type byte and the
//   return of the record through the environment's callbacks follow once
//   every call that may have checked the handle has left (live::retire).
//   Returns: 0.
sword end_free(OCIHandle *h, bool locked, bool destroy_mutex) noexcept;

// Overwrites a secret text before its memory is freed.
void wipe_text(char *p) noexcept;

// Frees a text that came from the environment's callbacks and clears it.
void free_env_text(OCIEnv *env, char *&p) noexcept;

// Frees the texts kept on a record; called when the record is freed.
void drop_kept_texts(OCIHandle *h) noexcept;

// Frees a block from dvci_malloc (NULL: nothing) and clears the pointer.
template <class T>
void free_dvci(T *&p) noexcept
{
  if (p != nullptr)
    dvci_free(const_cast<void *>(static_cast<const void *>(p)));
  p = nullptr;
}

}  // namespace dvoci

#endif
