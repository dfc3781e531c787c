// What the pool modules share (see oci_pool_common.h).
#include "sessions/oci_pool_common.h"

#include <stdint.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/hashmap.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "base/oci_utils.h"

namespace dvoci {
namespace pool {

namespace {

std::mutex g_pins_mtx;
std::condition_variable g_unpinned;
// Pin counts per pool handle. An entry exists only while its count is above zero: unpin erases it
// at zero, so wait_unpinned can test count(pool) == 0 to mean no pin is left.
std::unordered_map<const void *, int> *g_pins = nullptr;  // made on first use, never freed

std::mutex g_records_mtx;
std::unordered_set<const void *> *g_records = nullptr;  // made on first use, never freed

// Drops the low 4 bits of the address before taking the bucket. For example, key 0x1230 with
// listsize 16 gives 0x123 % 16 = 3.
int identity_hash(HashMap_t *map, const void *key)
{
  uintptr_t k = reinterpret_cast<uintptr_t>(key);
  return static_cast<int>((k >> 4) % static_cast<uintptr_t>(map->listsize));
}

int identity_equal(const void *a, const void *b)
{
  return a == b;
}

}  // namespace

bool pin(const void *pool) noexcept
{
  std::lock_guard<std::mutex> g(g_pins_mtx);
  try {
    if (g_pins == nullptr)
      g_pins = new std::unordered_map<const void *, int>();
    // operator[] inserts 0 for a first pin, so the count becomes 1. A bad_alloc from either new or
    // the insert lands in the catch, which leaves the pool unpinned and returns false.
    ++(*g_pins)[pool];
    return true;
  } catch (...) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to pin pool:%p", pool);
    return false;
  }
}

void unpin(const void *pool) noexcept
{
  std::lock_guard<std::mutex> g(g_pins_mtx);
  // Precondition: a successful pin() of this same pool. Neither g_pins nor the iterator is checked
  // here.
  auto it = g_pins->find(pool);
  if (--it->second == 0) {
    g_pins->erase(it);
    // notify_all wakes every waiter, whatever pool it waits for; each one rechecks its own pool in
    // its predicate.
    g_unpinned.notify_all();
  }
}

void wait_unpinned(const void *pool) noexcept
{
  std::unique_lock<std::mutex> g(g_pins_mtx);
  // The predicate is evaluated under g_pins_mtx, so a spurious wakeup or a notify for another pool
  // does not end the wait. A map that was never made means nothing was ever pinned.
  g_unpinned.wait(g, [pool] { return g_pins == nullptr || g_pins->count(pool) == 0; });
}

void record_track(const void *rec) noexcept
{
  if (rec == nullptr)
    return;
  std::lock_guard<std::mutex> g(g_records_mtx);
  try {
    if (g_records == nullptr)
      g_records = new std::unordered_set<const void *>();
    // The container is a set, so tracking the same record twice is a no-op, and one record_untrack
    // removes it.
    g_records->insert(rec);
  } catch (...) {
    // Untracked: statement-only hooks then treat the copy as gone.
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to track pooled session record:%p", rec);
  }
}

void record_untrack(const void *rec) noexcept
{
  std::lock_guard<std::mutex> g(g_records_mtx);
  if (g_records != nullptr && rec != nullptr)
    g_records->erase(rec);
}

bool record_tracked(const void *rec) noexcept
{
  std::lock_guard<std::mutex> g(g_records_mtx);
  return g_records != nullptr && rec != nullptr && g_records->count(rec) != 0;
}

bool name_key(const OraText *name, ub4 len, char (&key)[DVCI_POOL_NAME_SIZE]) noexcept
{
  if (name == nullptr || len == 0)
    return false;
  // Stops at the first NUL within len. Text "ab\0cd" with len 5 gives key "ab"; text that starts
  // with NUL gives an empty key and false.
  size_t n = strnlen(reinterpret_cast<const char *>(name), len);
  // The size includes the terminator, so the longest name accepted is DVCI_POOL_NAME_SIZE - 1
  // characters.
  if (n >= DVCI_POOL_NAME_SIZE)
    return false;
  memcpy(key, name, n);
  key[n] = '\0';
  return n > 0;
}

HashMap_t *identity_map() noexcept
{
  return createHashMap(identity_hash, identity_equal, nullptr, nullptr);
}

bool is_identity_map(const HashMap_t *map) noexcept
{
  // Identifies maps made by identity_map() by their hash function pointer.
  return map != nullptr && map->hashcode == identity_hash;
}

ub4 make_pool_name(OraText (&name)[DVCI_POOL_NAME_SIZE], const char *prefix) noexcept
{
  char *p = reinterpret_cast<char *>(name);
  // Writes bytes 0-29: the prefix in 0-8, random characters in 9-11, '+' at 12, random characters
  // in 13-28 and NUL at 29. The prefix needs 9 readable bytes, and DVCI_POOL_NAME_SIZE must be at
  // least 30.
  memcpy(p, prefix, 9);
  dvci_get_rand_str(p + 9, 3);
  p[12] = '+';
  dvci_get_rand_str(p + 13, 16);
  p[29] = '\0';
  return 29;
}

void wipe_text(char **text) noexcept
{
  if (*text == nullptr)
    return;
  // The text is overwritten only up to its first NUL, before its memory is freed.
  explicit_bzero(*text, strlen(*text));
  dvci_free(*text);
  *text = nullptr;
}

sword copy_auth_text(OCIError *errhp, const OraText *text, sb4 len, char **dst,
                     const char *tag) noexcept
{
  // On these inputs *dst keeps its previous text untouched.
  if (len < 1 || text == nullptr || dst == nullptr)
    return OCI_SUCCESS;
  wipe_text(dst);
  // One extra zeroed byte terminates the copy even when text has no NUL; len 5 allocates 6 bytes.
  // The old text was already wiped, so on failure *dst is NULL.
  char *copy = static_cast<char *>(dvci_calloc(1, static_cast<size_t>(len) + 1, tag));
  if (copy == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc");
    if (errhp != nullptr)
      dvci_error_internal(errhp, "fail to alloc(%s)", tag);
    return OCI_ERROR;
  }
  memcpy(copy, text, static_cast<size_t>(len));
  *dst = copy;
  return OCI_SUCCESS;
}

sword hand_out_name(OCIHandle *pool, const OraText *text, ub4 len, OraText **name, ub4 *lenp,
                    OCIError *errhp) noexcept
{
  // The pool keeps no text attribute of its own: key 0 is its name's.
  constexpr ub4 kNameKey = 0;
  const OraText *copy =
      kept_text(pool, kNameKey, reinterpret_cast<const char *>(text), len, lenp);
  if (copy == nullptr)
    return dvci_error_internal(errhp, "fail to alloc(pool name)");
  *name = const_cast<OraText *>(copy);
  return OCI_SUCCESS;
}

Commit commit_for_release(OCISvcCtx &svc, OCIError *errhp, const char *log_text) noexcept
{
  // mysql_commit returns 0 on success.
  if (svc.mysql == nullptr || mysql_commit(svc.mysql) == 0)
    return Commit::Done;
  DVCI_LOG(LOG_LEVEL_ERROR, "%s", log_text);
  const unsigned int code = mysql_errno(svc.mysql);
  // The connection counts as lost when the client error code says so or when the socket was
  // closed, as connection_lost checks.
  const bool lost =
      code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || connection_lost(svc.mysql);
  dvci_error_from_mysql(errhp, svc.mysql);
  if (lost)
    DVCI_LOG(LOG_LEVEL_WARN, "svchp:%p lost its connection: the session leaves its pool",
             (void *)&svc);
  return lost ? Commit::Lost : Commit::Failed;
}

}  // namespace pool
}  // namespace dvoci
