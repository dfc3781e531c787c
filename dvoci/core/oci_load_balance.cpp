// Load balancing over the addresses of a TNS description, and the
// per-environment address blacklist.  See oci_load_balance.h for the
// address states and the locks.
#include "core/oci_load_balance.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/hashmap.h"
#include "mysql.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_server_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_time_utils.h"
#include "base/oci_tnsname.h"
#include "base/oci_utils.h"

namespace {

// Client flags passed to every mysql_real_connect made by DVCIConnectBounded.
const unsigned long kClientFlags = 0x30000002UL;
// The engine error number that record_failure turns into ORA-01017. It also makes
// DVCISessionBeginWithAddress stop the whole run instead of blacklisting the address and moving
// on.
const unsigned int kAccessDenied = 1045;
// Weights above this are taken as this, so that any number of candidates
// sums without overflow.
const ub8 kMaxWeight = 1ULL << 40;

// Recovers the address that embeds the given link. The addresses of a list form a ring through
// their le members, which the walks below follow until they come back to the first address.
inline DVCIAddress *address_of(list_entry_t *le) { return le_owner(le, DVCIAddress, le); }
// Recovers the address list that embeds the given link. The lists of a description are walked as a
// ring in the same way.
inline DVCIAddressList *address_list_of(list_entry_t *le)
{
  return le_owner(le, DVCIAddressList, le);
}

// Default clock hook; it ignores its context argument.
sb8 wall_clock_us(void *) { return dvci_get_current_time_us(); }

// Reads the time through the hooks, so the run deadline and the blacklist timestamps come from a
// clock that a caller of DVCILoadBalanceRun may supply.
sb8 lb_now(const DVCILoadBalance *lb) { return lb->hooks.now_us(lb->hooks.ctx); }

// Copies len bytes of a (not terminated) text into a terminated buffer.
void copy_text(char *dst, size_t size, const char *src, ub4 len)
{
  // Truncates to size-1 so the terminator always fits. For example, len 10 with size 8 copies 7
  // bytes. size must be at least 1.
  size_t n = len < size - 1 ? len : size - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// The value under key, or NULL.  Caller holds the blacklist lock.
DVCIBlacklistMapValue *map_get(DVCIBlacklist *blacklist, const char *key)
{
  HashMap_t *map = blacklist->blacklist_map;
  return static_cast<DVCIBlacklistMapValue *>(map->get(map, key));
}

// The value under key, created white on first use.  Caller holds the write lock.
DVCIBlacklistMapValue *map_get_or_add(DVCIBlacklist *blacklist, const char *key)
{
  // Returns an existing value, so a key has at most one entry. A new value starts white with an
  // empty request list.
  DVCIBlacklistMapValue *value = map_get(blacklist, key);
  if (value != nullptr)
    return value;
  value = DVCIBlacklistMapValueInit(key);
  if (value == nullptr)
    return nullptr;
  HashMap_t *map = blacklist->blacklist_map;
  // The map is keyed by the value's own copy of the key, so the key lives exactly as long as the
  // value. A value that never entered the map is freed here.
  if (map->put(map, value->key, value) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc DVCIBlacklistMapValue");
    DVCIBlacklistMapValueFree(value);
    return nullptr;
  }
  return value;
}

// blacklist_time is the moment the address went black; DVCIRemoveStrategyTimeout measures from it
// to turn the entry gray.
void make_black(DVCIBlacklistMapValue *value, sb8 now)
{
  value->state = LB_BLACK;
  value->blacklist_time = now;
}

// Remembers why the run may fail, for the error record.
void remember_error(DVCILoadBalance *lb, unsigned int errnum, const char *text)
{
  // Each call overwrites the previous one, so at the end of a run the record describes the last
  // failure. An errnum of 0 means a failure with no engine error number, which record_failure
  // reports as internal text.
  lb->has_last_error = 1;
  lb->last_errnum = errnum;
  snprintf(lb->last_error, sizeof lb->last_error, "%s", text ? text : "");
}

// Records the failure of a run on the error handle.
void record_failure(DVCILoadBalance *lb, OCIError *errhp)
{
  // The checks go in this order: a connect timeout, then wrong credentials, then any other engine
  // number as a foreign error, then remembered text with no number, and finally a generic message
  // when nothing was remembered at all.
  if (lb->has_last_error && lb->last_errnum == DVCI_CONNECT_TIMED_OUT)
    DVCIConnectTimeoutError(errhp);
  else if (lb->has_last_error && lb->last_errnum == kAccessDenied)
    dvci_error_ora(errhp, 1017, "invalid username/password; logon denied");
  else if (lb->has_last_error && lb->last_errnum != 0)
    dvci_error_foreign(errhp, lb->last_errnum, lb->last_error);
  else if (lb->has_last_error)
    dvci_error_internal(errhp, "%s", lb->last_error);
  else
    dvci_error_internal(errhp, "DVCISessionBeginWithLB can not connect to proxy");
}

// Writes an ERROR line and records the same text as 602 on the error
// handle; returns the failure code.
__attribute__((format(printf, 2, 3))) int refuse(OCIError *errhp, const char *format, ...)
{
  // The formatted text is cut to DVCI_ERROR_MSG_SIZE before it is logged and recorded.
  char text[DVCI_ERROR_MSG_SIZE];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  DVCI_LOG(LOG_LEVEL_ERROR, "%s", text);
  return dvci_error_internal(errhp, "%s", text);
}

// A port text of exactly len characters as a TCP port number (1..65535).
bool parse_port(const char *text, ub4 len, unsigned int *port)
{
  // Empty text is rejected before parsing, because the end pointer below is what bounds
  // my_strtoll10 to len characters of a text that is not terminated.
  if (len == 0)
    return false;
  char *end = const_cast<char *>(text) + len;
  int error = 0;
  long long v = my_strtoll10(text, &end, &error);
  // An error of -1 is let through to the range check. Any other nonzero error, a parse that stops
  // before len, or a value outside 1..65535 fails. For example, "80x" stops early and "0" is out
  // of range.
  if ((error != 0 && error != -1) || end != text + len || v < 1 || v > 65535)
    return false;
  *port = static_cast<unsigned int>(v);
  return true;
}

// Caps a timeout to what the unsigned int engine option takes; for example, 5000000000 becomes
// UINT_MAX. Callers only pass values above 0.
unsigned int clamp_timeout(sb8 v) { return v > (sb8)UINT_MAX ? UINT_MAX : (unsigned int)v; }

// How much sooner than its timeout a timed-out connect may be reported by
// the clock (the engine waits in whole milliseconds).
constexpr sb8 kTimeoutSlackUs = 50000;

// Whether the blacklist offers the address (it is not black).
bool offered(DVCILoadBalance *lb, const DVCIAddress *address)
{
  char key[DVCI_BLACKLIST_KEY_SIZE];
  DVCIBlacklistGetKeyFromAddress(address, key, sizeof key);
  // Gray addresses count as offered, so an address whose black period has run out gets one more
  // try.
  return DVCIBlacklistCheckAddress(lb->dvci_blacklist, key) != LB_BLACK;
}

// begin_pick()
//   The common start of the strategies that pick among the candidates:
//   refreshes lb's candidate array from the list and clears the choice.
//   Returns: 0, -2 for a NULL argument, or the status of
//   DVCILoadBalanceGetAddressArray.
int begin_pick(DVCILoadBalance *lb, DVCIAddressList *address_list, DVCIStrategyParams *params)
{
  // A NULL lb or address_list is caught by DVCILoadBalanceGetAddressArray with the same -2.
  if (params == nullptr)
    return -2;
  int rc = DVCILoadBalanceGetAddressArray(lb, address_list);
  if (rc != 0)
    return rc;
  // Clearing the choice means a strategy that finds no candidates reports none. That ends the
  // current list in DVCISessionBeginWithAddressList.
  params->find_address = 0;
  params->address = nullptr;
  return 0;
}

// Chooses candidate index of lb's array.
void pick(DVCILoadBalance *lb, ub4 index, DVCIStrategyParams *params)
{
  // index must be below lb->address_count. The stored pointer refers into the description's
  // address ring, not into the array.
  params->address = lb->address_array[index];
  params->find_address = 1;
}

}  // namespace

extern "C" {

/* ---- blacklist ---- */

int DVCIBlacklistInit(DVCIBlacklist *blacklist)
{
  if (blacklist == nullptr)
    return -2;
  // The blacklist is shared by the sessions of an environment. Checks take the lock shared, and
  // every state change takes it exclusive.
  int rc = dv_rw_init(&blacklist->mtx);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call dv_mutex_init , status:%d", rc);
    return -1;
  }
  // DVCIBlacklistMapValueFree is handed to the map as the release function for its values, so
  // map->clear below frees each entry.
  blacklist->blacklist_map = createHashMap(nullptr, nullptr, nullptr, DVCIBlacklistMapValueFree);
  if (blacklist->blacklist_map == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to create blacklist map, status:%d", -1);
    // Undoes the lock so that a failed init leaves nothing behind to clear.
    dv_rw_destroy(&blacklist->mtx);
    return -1;
  }
  return 0;
}

int DVCIBlacklistClear(DVCIBlacklist *blacklist)
{
  // A blacklist never initialised or already cleared returns 0, so a second clear does nothing.
  if (blacklist == nullptr || blacklist->blacklist_map == nullptr)
    return 0;
  int rc = dv_rw_destroy(&blacklist->mtx);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call dv_mutex_destroy , status:%d", rc);
    return -1;
  }
  HashMap_t *map = blacklist->blacklist_map;
  map->clear(map);
  // With the map NULL, later checks see every address as white and later clears return at once.
  blacklist->blacklist_map = nullptr;
  return 0;
}

int DVCIBlacklistGetKeyFromAddress(const DVCIAddress *address, char *key, size_t size)
{
  if (address == nullptr || key == nullptr || size == 0)
    return -2;
  // Lengths are capped at the field sizes, so an oversized length never reads past the fields. For
  // example, host "db1" with port "3306" gives the key "db1:3306".
  ub4 host_len = address->host_len < DVCI_TNS_HOST_SIZE ? address->host_len : DVCI_TNS_HOST_SIZE;
  ub4 port_len = address->port_len < DVCI_TNS_PORT_SIZE ? address->port_len : DVCI_TNS_PORT_SIZE;
  int n = snprintf(key, size, "%.*s:%.*s", (int)host_len, address->host, (int)port_len,
                   address->port);
  // Returns -1 when the key did not fit, so truncated keys of different addresses are never used
  // as if they were equal.
  return (n < 0 || (size_t)n >= size) ? -1 : 0;
}

DVCIAddressState DVCIBlacklistCheckAddress(DVCIBlacklist *blacklist, const char *key)
{
  // With no blacklist or map, every address is white.
  if (blacklist == nullptr || blacklist->blacklist_map == nullptr || key == nullptr)
    return LB_WHITE;
  dv_rw_rdlock(&blacklist->mtx);
  DVCIBlacklistMapValue *value = map_get(blacklist, key);
  // Unknown keys are white. The state is copied out before unlocking, because a writer may change
  // the entry afterwards.
  DVCIAddressState state = value ? value->state : LB_WHITE;
  dv_rw_unlock(&blacklist->mtx);
  return state;
}

DVCIBlacklistMapValue *DVCIBlacklistMapValueInit(const char *key)
{
  // The key is stored right after the struct in the same allocation, so one free releases both.
  // The memset clears only the struct part; the memcpy below fills the key.
  size_t key_len = strlen(key);
  auto *value = static_cast<DVCIBlacklistMapValue *>(
      dvci_malloc(sizeof(DVCIBlacklistMapValue) + key_len + 1, "DVCIBlacklistMapValue"));
  if (value == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc DVCIBlacklistMapValue");
    return nullptr;
  }
  memset(value, 0, sizeof(DVCIBlacklistMapValue));
  // The request list starts with DVCI_BLACKLIST_REQUEST_INIT slots and doubles in
  // DVCIBlacklistMapValueAddRequest.
  value->request_list = static_cast<sb8 *>(
      dvci_malloc(DVCI_BLACKLIST_REQUEST_INIT * sizeof(sb8), "DVCIBlacklistMapValue request_list"));
  if (value->request_list == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc request_list");
    dvci_free(value);
    return nullptr;
  }
  value->capacity = DVCI_BLACKLIST_REQUEST_INIT;
  value->state = LB_WHITE;
  memcpy(value->key, key, key_len + 1);
  return value;
}

int DVCIBlacklistMapValueAddRequest(DVCIBlacklistMapValue *value, sb8 request_time)
{
  if (value == nullptr)
    return -2;
  // The list grows by doubling when full; for example, a full list of 8 becomes 16. The guard
  // keeps capacity*2 within ub4. On any failure the list, size and capacity stay as they were.
  if (value->size == value->capacity) {
    if (value->capacity > UINT32_MAX / 2)
      return -1;
    ub4 capacity = value->capacity * 2;
    void *grown = dvci_realloc(value->request_list, capacity * sizeof(sb8),
                               "DVCIBlacklistMapValue request_list");
    if (grown == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call realloc for request_list");
      return -1;
    }
    value->request_list = static_cast<sb8 *>(grown);
    value->capacity = capacity;
  }
  // Times are appended in call order. DVCIBlacklistMapValueGetRetryTimes relies on that order to
  // drop only from the front.
  value->request_list[value->size++] = request_time;
  return 0;
}

ub4 DVCIBlacklistMapValueGetRetryTimes(DVCIBlacklistMapValue *value, sb8 current_time,
                                       sb8 duration_us)
{
  if (value == nullptr)
    return 0;
  ub4 drop = 0;
  // Drops the oldest times that have left the window. Shown in seconds: with a 10 s window, now at
  // 100 s and times 85, 92 and 95, only 85 goes and 2 remain. The scan stops at the first time
  // inside the window.
  while (drop < value->size && current_time - value->request_list[drop] > duration_us) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "clear request time: index:%u, request_time:%ld, current_time:%ld",
             drop, (long)value->request_list[drop], (long)current_time);
    ++drop;
  }
  if (drop > 0) {
    // memmove is used because the source and destination ranges overlap.
    memmove(value->request_list, value->request_list + drop,
            (value->size - drop) * sizeof(sb8));
    value->size -= drop;
  }
  // The count returned includes the request just added by the caller, if any.
  return value->size;
}

void DVCIBlacklistMapValueFree(void *p)
{
  auto *value = static_cast<DVCIBlacklistMapValue *>(p);
  // A NULL value is accepted so the map can release empty slots without a check.
  if (value == nullptr)
    return;
  dvci_free(value->request_list);
  dvci_free(value);
}

int DVCIBlacklistRemoveAddress(DVCIBlacklist *blacklist, DVCIAddress *address)
{
  if (blacklist == nullptr || blacklist->blacklist_map == nullptr || address == nullptr)
    return -2;
  char key[DVCI_BLACKLIST_KEY_SIZE];
  if (DVCIBlacklistGetKeyFromAddress(address, key, sizeof key) != 0)
    return -1;
  // Only the state goes back to white. The entry keeps its request history, and an address never
  // seen stays absent from the map. Returns -1 only when no key could be formed.
  dv_rw_wrlock(&blacklist->mtx);
  if (DVCIBlacklistMapValue *value = map_get(blacklist, key))
    value->state = LB_WHITE;
  dv_rw_unlock(&blacklist->mtx);
  return 0;
}

int DVCIBlacklistAddAddress(DVCILoadBalance *lb, DVCIAddress *address, sb8 now_us)
{
  if (lb == nullptr || address == nullptr || lb->dvci_blacklist == nullptr)
    return -2;
  char key[DVCI_BLACKLIST_KEY_SIZE];
  if (DVCIBlacklistGetKeyFromAddress(address, key, sizeof key) != 0)
    return -1;
  // The current state decides what a failure does. Black addresses fall to the default branch and
  // are left alone, so repeated failures do not push back their blacklist_time.
  DVCIAddressState state = DVCIBlacklistCheckAddress(lb->dvci_blacklist, key);
  DVCI_LOG(LOG_LEVEL_DEBUG, "fail to connect with key:%s, state:%d", key, (int)state);
  DVCIAppendParams params = {now_us, state, key};
  int rc = 0;
  switch (state) {
  case LB_WHITE:
    // White addresses go through the configured append strategy. Under the retry-duration
    // strategy, an address stays white until it reaches its threshold.
    rc = lb->dvci_load_balance_funcs.append_func(lb, lb->dvci_blacklist, &params);
    if (rc == 0 && params.state == LB_BLACK)
      DVCI_LOG(LOG_LEVEL_DEBUG, "add key:%s to blacklist", key);
    break;
  case LB_GRAY:
    // A gray address has just used its one retry after its black period, so a failure sends it
    // straight back to black whatever append strategy is configured.
    rc = DVCIAppendStrategyNormal(lb, lb->dvci_blacklist, &params);
    if (rc == 0 && params.state != LB_BLACK)
      DVCI_LOG(LOG_LEVEL_ERROR, "call DVCIAppendStrategyNormal for state GRAY, but get not BLACK");
    break;
  default:
    break;
  }
  if (rc != 0)
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCIBlacklistAppendStrategyFunc, status:%d, key:%s",
             rc, key);
  // A nonzero status is only logged by the callers in this file; the failed address is still left
  // for the next pick.
  return rc;
}

/* ---- strategies ---- */

int DVCIRemoveStrategyTimeout(DVCILoadBalance *lb, DVCIBlacklist *blacklist,
                              DVCIRemoveParams *params)
{
  if (lb == nullptr || blacklist == nullptr || params == nullptr ||
      blacklist->blacklist_map == nullptr || lb->dvci_black_list_conf == nullptr)
    return -2;
  // remove_timeout is in milliseconds and the times are in microseconds; for example, 30000 ms
  // gives 30000000 us.
  sb8 timeout_us = lb->dvci_black_list_conf->remove_timeout * 1000;
  HashMap_t *map = blacklist->blacklist_map;
  dv_rw_wrlock(&blacklist->mtx);
  // Walks each bucket's circular chain directly, changing values in place without adding or
  // removing entries. Only black entries older than the timeout become gray; gray and white
  // entries are untouched.
  for (int i = 0; i < map->listsize; ++i) {
    list_entry_t *head = &map->entry[i];
    for (list_entry_t *le = head->next; le != head; le = le->next) {
      auto *value = static_cast<DVCIBlacklistMapValue *>(le_owner(le, hash_entry, list)->value);
      // The test is strict. With a 30 s timeout, an entry black since 100 s turns gray at any
      // check after 130 s, but not at exactly 130 s.
      if (value->state == LB_BLACK && params->current_time - value->blacklist_time > timeout_us) {
        value->state = LB_GRAY;
        DVCI_LOG(LOG_LEVEL_DEBUG, "map_key:%s turn to GRAY from BLACK", value->key);
      }
    }
  }
  dv_rw_unlock(&blacklist->mtx);
  return 0;
}

int DVCIAppendStrategyNormal(DVCILoadBalance *lb, DVCIBlacklist *blacklist,
                             DVCIAppendParams *params)
{
  // lb is not used. Any failure makes the address black at once, creating its entry if needed.
  if (blacklist == nullptr || params == nullptr || params->map_key == nullptr ||
      blacklist->blacklist_map == nullptr)
    return -2;
  dv_rw_wrlock(&blacklist->mtx);
  DVCIBlacklistMapValue *value = map_get_or_add(blacklist, params->map_key);
  if (value != nullptr) {
    make_black(value, params->request_time);
    params->state = value->state;
  }
  dv_rw_unlock(&blacklist->mtx);
  // Returns -1 only when the entry could not be created; params->state is then left as the caller
  // set it.
  return value ? 0 : -1;
}

int DVCIAppendStrategyRetryDuration(DVCILoadBalance *lb, DVCIBlacklist *blacklist,
                                    DVCIAppendParams *params)
{
  if (lb == nullptr || blacklist == nullptr || params == nullptr || params->map_key == nullptr ||
      blacklist->blacklist_map == nullptr || lb->dvci_black_list_conf == nullptr)
    return -2;
  const DVCIBlacklistConf *conf = lb->dvci_black_list_conf;
  int rc = 0;
  dv_rw_wrlock(&blacklist->mtx);
  DVCIBlacklistMapValue *value = map_get_or_add(blacklist, params->map_key);
  // The failure is recorded before counting, so the count includes this one. If the request cannot
  // be stored, the state is not reported back.
  if (value == nullptr || DVCIBlacklistMapValueAddRequest(value, params->request_time) != 0) {
    rc = -1;
  } else {
    // duration is in milliseconds. With retry_times 3 and duration 10000, the third failure within
    // 10 s blacks the address. Failures spread wider than that keep it white, because older times
    // fall out of the window.
    ub4 times =
        DVCIBlacklistMapValueGetRetryTimes(value, params->request_time, conf->duration * 1000);
    // The comparison is >=, so a retry_times of 0 or 1 blacks the address on its first failure.
    if (times >= (ub4)conf->retry_times) {
      make_black(value, params->request_time);
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "DVCIAppendStrategyRetryDuration add map_key:%s to blacklist, curr_retry_times:%u, "
               "conf_retry_times:%ld",
               value->key, times, (long)conf->retry_times);
    } else {
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "DVCIAppendStrategyRetryDuration curr_retry_times:%u, conf_retry_times:%ld", times,
               (long)conf->retry_times);
    }
    // params->state tells DVCIBlacklistAddAddress whether the address went black, which it logs.
    params->state = value->state;
  }
  dv_rw_unlock(&blacklist->mtx);
  return rc;
}

int DVCIRotationGroupStrategy(DVCILoadBalance *lb, DVCIDescription *description,
                              DVCIGroupStrategyParams *params)
{
  if (description == nullptr || params == nullptr)
    return -2;
  // A NULL address_list in params starts at the first list. Otherwise the next list on the ring is
  // taken, and coming back to the first gives NULL. With lists A, B and C, successive calls give
  // A, B, C, then NULL. lb is not used.
  DVCIAddressList *first = description->address_list;
  if (params->address_list == nullptr) {
    params->address_list = first;
  } else {
    DVCIAddressList *next = address_list_of(params->address_list->le.next);
    params->address_list = next == first ? nullptr : next;
  }
  // find_address_list is clear once the ring is done; DVCILoadBalanceRun leaves its loop on that.
  params->find_address_list = params->address_list != nullptr;
  return 0;
}

// Each call advances random_state by a fixed step and mixes the result, so the same seed gives the
// same sequence. DVCILoadBalanceRun seeds it from the start time of the run.
ub8 DVCILoadBalanceRandom(DVCILoadBalance *lb)
{
  // splitmix64: small, fast and good enough to spread picks.
  ub8 z = (lb->random_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

int DVCILoadBalanceGetAddressArray(DVCILoadBalance *lb, DVCIAddressList *address_list)
{
  if (lb == nullptr || address_list == nullptr)
    return -2;
  // The count is reset first, so every early return leaves no candidates.
  lb->address_count = 0;
  ub4 count = address_list->address_count;
  DVCIAddress *first = address_list->address;
  if (first == nullptr || count == 0)
    return 0;
  // The array only grows and is reused across calls and lists. DVCILoadBalanceClear frees it.
  if (lb->address_array_size < count) {
    void *grown = dvci_realloc(lb->address_array, count * sizeof(DVCIAddress *),
                               "DVCILoadBalance address_array");
    if (grown == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call malloc for address array");
      return -1;
    }
    lb->address_array = static_cast<DVCIAddress **>(grown);
    lb->address_array_size = count;
  }
  list_entry_t *le = &first->le;
  for (ub4 i = 0; i < count; ++i) {
    // At most count links are followed, and a ring that closes early stops the walk with fewer
    // candidates.
    if (i > 0 && le == &first->le)
      break;
    DVCIAddress *address = address_of(le);
    // Only addresses the blacklist does not hold black become candidates, in ring order.
    if (offered(lb, address))
      lb->address_array[lb->address_count++] = address;
    le = le->next;
  }
  // After the walk, le must be back at the first address. A ring longer than address_count ends
  // somewhere else and fails with no candidates; for example, count 3 on a ring of 4 stops at the
  // fourth address.
  if (le != &first->le) {
    DVCI_LOG(LOG_LEVEL_ERROR, "address list unexpect, address_count:%u, address_list_entry:%p, "
             "header:%p", count, (void *)le, (void *)&first->le);
    lb->address_count = 0;
    return -1;
  }
  return 0;
}

int DVCIRandomStrategy(DVCILoadBalance *lb, DVCIAddressList *address_list,
                       DVCIStrategyParams *params)
{
  int rc = begin_pick(lb, address_list, params);
  // With no candidates, the function returns 0 and find_address stays clear.
  if (rc != 0 || lb->address_count == 0)
    return rc;
  ub4 index = 0;
  if (lb->address_count > 1) {
    // The draw is uniform over the candidates. For example, with 3 candidates a draw of 10 gives
    // 10 % 3 = index 1.
    index = (ub4)(DVCILoadBalanceRandom(lb) % lb->address_count);
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCIRandomStrategy get random index is %d", (int)index);
  }
  pick(lb, index, params);
  return 0;
}

int DVCIServerAffinityStrategy(DVCILoadBalance *lb, DVCIAddressList *address_list,
                               DVCIStrategyParams *params)
{
  int rc = begin_pick(lb, address_list, params);
  if (rc != 0 || lb->address_count == 0)
    return rc;
  ub4 n = lb->address_count;
  // index starts at the last candidate, so a single candidate is picked without a draw.
  ub4 index = n - 1;
  if (n > 1) {
    // Weights below 1 count as 0; when no candidate has weight, every
    // candidate is equally likely.
    auto weight = [&](ub4 i) -> ub8 {
      sb8 w = lb->address_array[i]->weight;
      // Weights are clamped into 0..kMaxWeight. For example, -5 counts as 0, and 1ULL<<50 counts
      // as 1ULL<<40.
      return w < 1 ? 0 : ((ub8)w > kMaxWeight ? kMaxWeight : (ub8)w);
    };
    ub8 total = 0;
    for (ub4 i = 0; i < n; ++i)
      total += weight(i);
    if (total == 0) {
      index = (ub4)(DVCILoadBalanceRandom(lb) % n);
    } else {
      // r falls in 1..total and selects the candidate whose running sum of weights first reaches
      // it. With weights 2, 0 and 3 (total 5), r of 1 or 2 picks index 0 and r of 3 to 5 picks
      // index 2. A weight of 0 is never chosen, since r is at least 1.
      ub8 r = DVCILoadBalanceRandom(lb) % total + 1;
      DVCI_LOG(LOG_LEVEL_DEBUG, "DVCIServerAffinityStrategyForAddress get rand number:%ld",
               (long)r);
      for (ub4 i = 0; i < n; ++i) {
        ub8 w = weight(i);
        if (r <= w) {
          index = i;
          break;
        }
        r -= w;
      }
    }
  }
  pick(lb, index, params);
  return 0;
}

int DVCIRotationStrategy(DVCILoadBalance *lb, DVCIAddressList *address_list,
                         DVCIStrategyParams *params)
{
  if (lb == nullptr || address_list == nullptr || params == nullptr)
    return -2;
  // params->address carries the position between rounds, so the caller must keep params between
  // calls. The choice is cleared before the search.
  DVCIAddress *first = address_list->address;
  DVCIAddress *prev = params->address;
  params->find_address = 0;
  params->address = nullptr;
  if (first == nullptr)
    return 0;
  list_entry_t *le = &first->le;
  // The walk continues after the address chosen last time. When that address was last on the ring,
  // or nothing was chosen yet, it starts at the first address.
  if (prev != nullptr && prev->le.next != &first->le)
    le = prev->le.next;
  // Bounded by the count as well, in case the ring does not close.
  for (ub4 steps = 0; steps <= address_list->address_count; ++steps) {
    // A walk that started mid-ring ends on reaching the first address. With A, B and C, and B
    // chosen last, only C is examined before the walk returns with no address.
    if (steps > 0 && le == &first->le)
      return 0;
    DVCIAddress *address = address_of(le);
    if (offered(lb, address)) {
      params->address = address;
      params->find_address = 1;
      return 0;
    }
    le = le->next;
  }
  return 0;
}

/* ---- set-up ---- */

int DVCILoadBalanceSetBlacklistConf(DVCILoadBalance *lb, DVCIBlacklistConf *conf)
{
  if (lb == nullptr || conf == nullptr)
    return -2;
  // The conf pointer is stored, not copied. DVCILoadBalanceInit points it into the description,
  // which must outlive lb.
  lb->dvci_black_list_conf = conf;
  // Only the timeout remove strategy is known; any other value fails set-up with -1.
  if (conf->remove_strategy != LB_OPTION_TIMEOUT) {
    DVCI_LOG(LOG_LEVEL_ERROR, "remove strategy unrecognize, %d", (int)conf->remove_strategy);
    return -1;
  }
  lb->dvci_load_balance_funcs.remove_func = DVCIRemoveStrategyTimeout;
  // The append strategy decides what a failed connect does to a white address.
  switch (conf->append_strategy) {
  case LB_OPTION_NORMAL:
    lb->dvci_load_balance_funcs.append_func = DVCIAppendStrategyNormal;
    return 0;
  case LB_OPTION_RETRY_DERUATION:
    lb->dvci_load_balance_funcs.append_func = DVCIAppendStrategyRetryDuration;
    return 0;
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "append strategy unrecognize, %d", (int)conf->append_strategy);
    return -1;
  }
}

int DVCILoadBalanceSetGroupStrategy(DVCILoadBalance *lb, DVCILBOption option)
{
  if (lb == nullptr)
    return -2;
  // An unknown option is only logged and 0 is returned. group_func then stays NULL from the memset
  // in DVCILoadBalanceInit, and DVCILoadBalanceRun checks for that before its loop.
  if (option == LB_OPTION_GROUP_ROTATION)
    lb->dvci_load_balance_funcs.group_func = DVCIRotationGroupStrategy;
  else
    DVCI_LOG(LOG_LEVEL_ERROR, "group strategy unrecognize, %d", (int)option);
  return 0;
}

int DVCILoadBalanceSetStrategy(DVCILoadBalance *lb, DVCILBOption option)
{
  if (lb == nullptr)
    return -2;
  // This is called once per address list, so each list may use its own strategy. An unknown
  // strategy fails that list with -1, which ends the run.
  switch (option) {
  case LB_OPTION_RANDOM:
    lb->dvci_load_balance_funcs.strategy_func = DVCIRandomStrategy;
    return 0;
  case LB_OPTION_SERVERAFFINITY:
    lb->dvci_load_balance_funcs.strategy_func = DVCIServerAffinityStrategy;
    return 0;
  case LB_OPTION_ROTATION:
    lb->dvci_load_balance_funcs.strategy_func = DVCIRotationStrategy;
    return 0;
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "strategy unrecognize");
    return -1;
  }
}

int DVCILoadBalanceInit(DVCILoadBalance *lb, DVCIDescription *description,
                        DVCIBlacklist *blacklist)
{
  if (lb == nullptr || description == nullptr)
    return -2;
  // Zeroes lb first, so the array, counts, hook context, error record and function pointers all
  // start empty, even when the check below fails.
  memset(lb, 0, sizeof *lb);
  if (description->connect_data == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "connect_data is NULL");
    return -1;
  }
  lb->connect_data = description->connect_data;
  // The blacklist belongs to the caller, typically the environment, and is shared with other runs.
  lb->dvci_blacklist = blacklist;
  int rc = DVCILoadBalanceSetBlacklistConf(lb, &description->black_list_conf);
  if (rc != 0)
    return rc;
  DVCILoadBalanceSetGroupStrategy(lb, description->dvlb_group_strategy);
  lb->connect_timeout = DVCIDescriptionConnectTimeout(description);
  lb->read_timeout = description->read_timout;
  lb->write_timeout = description->write_timout;
  // The default hooks make a real connection and read the wall clock; DVCILoadBalanceRun may
  // replace them. end_time, retry_all_downs and random_state stay 0 for the run to set.
  lb->hooks.connect = DVCILoadBalanceConnect;
  lb->hooks.now_us = wall_clock_us;
  return 0;
}

void DVCILoadBalanceClear(DVCILoadBalance *lb)
{
  if (lb == nullptr)
    return;
  // Frees only the candidate array; the other pointers in lb are not freed here.
  dvci_free(lb->address_array);
  lb->address_array = nullptr;
  lb->address_array_size = 0;
  lb->address_count = 0;
}

/* ---- connecting ---- */

int DVCILoadBalanceConnect(void *ctx, const DVCILBConnectRequest *req, DVCILBConnectResult *res)
{
  // The result fields are cleared first so they are defined on every return. The function returns
  // -1 for a local set-up failure, 1 when the connect itself failed, and 0 with res->mysql set on
  // success.
  res->mysql = nullptr;
  res->errnum = 0;
  res->errtext[0] = '\0';
  MYSQL *mysql = mysql_init(nullptr);
  if (mysql == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to call mysql_init");
    snprintf(res->errtext, sizeof res->errtext, "fail to call mysql_init");
    return -1;
  }
  int status = 0;
  struct {
    sb8 value;
    enum mysql_option option;
    const char *what;
  } timeouts[] = {{req->read_timeout, MYSQL_OPT_READ_TIMEOUT, "read"},
                  {req->write_timeout, MYSQL_OPT_WRITE_TIMEOUT, "write"}};
  for (const auto &t : timeouts) {
    // Non-positive timeouts leave the engine default. Positive values are handed to the option as
    // whole seconds.
    if (t.value <= 0)
      continue;
    unsigned int seconds = clamp_timeout(t.value);
    status = mysql_options(mysql, t.option, &seconds);
    if (status != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call mysql_options, %s timeout:%d", t.what, (int)seconds);
      // errtext keeps the message of the failing option for the error record.
      snprintf(res->errtext, sizeof res->errtext, "fail to call mysql_options, %s timeout:%u",
               t.what, seconds);
    }
  }
  if (req->proxy_user[0] != '\0') {
    status = mysql_options(mysql, DV_OPT_PROXY_USER, req->proxy_user);
    if (status != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call mysql_options, proxy user:%s", req->proxy_user);
      snprintf(res->errtext, sizeof res->errtext, "mysql_options DV_OPT_PROXY_USER fail, %s",
               req->proxy_user);
    }
  }
  // An option failure closes the handle and returns -1. DVCISessionBeginWithAddress passes that
  // on, and the whole run ends rather than trying another address.
  if (status != 0) {
    mysql_close(mysql);
    return -1;
  }
  // errtext is reset, so a failed connect reports only the engine's message.
  res->errtext[0] = '\0';
  int timed_out = 0;
  if (DVCIConnectBounded(mysql, req->host, req->user, req->passwd, req->db, req->port,
                         req->connect_timeout, &timed_out) == nullptr) {
    // A timeout is reported as DVCI_CONNECT_TIMED_OUT rather than the engine number, so
    // record_failure raises the timeout error.
    res->errnum = timed_out ? DVCI_CONNECT_TIMED_OUT : mysql_errno(mysql);
    snprintf(res->errtext, sizeof res->errtext, "%s", mysql_error(mysql));
    mysql_close(mysql);
    return 1;
  }
  // The caller takes the open handle; on every failure path it has already been closed here.
  res->mysql = mysql;
  return 0;
}

MYSQL *DVCIConnectBounded(MYSQL *mysql, const char *host, const char *user, const char *passwd,
                          const char *db, unsigned int port, sb8 connect_timeout, int *timed_out)
{
  // timed_out may be NULL when the caller does not need it.
  if (timed_out != nullptr)
    *timed_out = 0;
  if (connect_timeout > 0) {
    unsigned int seconds = clamp_timeout(connect_timeout);
    if (mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &seconds) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call mysql_options, connect timeout:%u", seconds);
      return nullptr;
    }
  }
  // The clock is read around the connect, to tell a connect stopped by the timeout from one
  // refused at once.
  const sb8 t0 = dvci_get_current_time_us();
  if (mysql_real_connect(mysql, host, user, passwd, db, port, nullptr, kClientFlags) != nullptr)
    return mysql;
  const sb8 elapsed_us = dvci_get_current_time_us() - t0;
  const unsigned int code = mysql_errno(mysql);
  // The engine reports a connect its timeout stopped as a failed or lost
  // connection; only the time it took tells it from one refused at once.
  const bool connection_failure = code == CR_CONNECTION_ERROR || code == CR_CONN_HOST_ERROR ||
                                  code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST;
  // For example, with a 5 s timeout, CR_CONN_HOST_ERROR after 4.97 s counts as a timeout, while
  // the same error after 0.2 s does not. Only the flag is set; the result is NULL either way.
  if (connect_timeout > 0 && connection_failure &&
      elapsed_us + kTimeoutSlackUs >= (sb8)clamp_timeout(connect_timeout) * 1000000) {
    DVCI_LOG(LOG_LEVEL_ERROR, "connect to %s:%u timed out after %ld ms (timeout %ld s)",
             host ? host : "", port, (long)(elapsed_us / 1000), (long)connect_timeout);
    if (timed_out != nullptr)
      *timed_out = 1;
  }
  return nullptr;
}

sword DVCIConnectTimeoutError(OCIError *errhp)
{
  // record_failure calls this when the last failure of a run was a timeout.
  return dvci_error_ora(errhp, DVCI_CONNECT_TIMED_OUT, "TNS:Connect timeout occurred");
}

int DVCISessionBeginWithAddress(OCISvcCtx *svchp, DVCIAddress *address, const char *usrname,
                                const char *passwd, const char *proxyuser, DVCILoadBalance *lb)
{
  if (svchp == nullptr || address == nullptr || usrname == nullptr || passwd == nullptr ||
      proxyuser == nullptr || lb == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "invalid handle, svchp:%p, address_list:%p, usrname:%p, passwd:%p, proxyuser:%p, "
             "dvci_load_balance:%p",
             (void *)svchp, (void *)address, (const void *)usrname, (const void *)passwd,
             (const void *)proxyuser, (void *)lb);
    return -2;
  }
  sb8 now = lb_now(lb);
  // Each attempt spends one of retry_all_downs and must start before end_time. Running out of
  // either returns -1, which ends the whole run, including the final pass over blacklisted
  // addresses. For example, a retry_all_downs of 3 allows three attempts in total.
  if (now >= lb->end_time || lb->retry_all_downs <= 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "lb timeout current_time:%ld, end_time:%ld, retry_all_downs:%ld",
             (long)now, (long)lb->end_time, (long)lb->retry_all_downs);
    return -1;
  }
  lb->retry_all_downs--;
  // connect_success is reset for each attempt. Callers read it after a 0 return to tell a success
  // from a failure that was absorbed.
  lb->connect_success = 0;

  char host[DVCI_TNS_HOST_SIZE + 1];
  // The address texts are not terminated, so they are copied into buffers one byte larger than
  // their fields.
  copy_text(host, sizeof host, address->host, address->host_len);
  unsigned int port = 0;
  if (!parse_port(address->port, address->port_len, &port)) {
    // A bad port fails this address only; the others are still tried.
    char port_text[DVCI_TNS_PORT_SIZE + 1];
    copy_text(port_text, sizeof port_text, address->port, address->port_len);
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert to int, src value:%s", port_text);
    char text[DVCI_LB_ERROR_SIZE];
    snprintf(text, sizeof text, "invalid port \"%s\" for host %s", port_text, host);
    // Remembered with errnum 0, so if this is the last failure it is reported as internal text.
    remember_error(lb, 0, text);
    DVCIBlacklistAddAddress(lb, address, now);
    return 0;
  }

  // An empty db means no default database. It stays empty when connect_data asks for the default
  // SID.
  char db[DVCI_TNS_SERVICE_NAME_SIZE + 1] = "";
  const DVCIConnectData *cd = lb->connect_data;
  if (cd != nullptr && cd->use_default_sid == 0)
    copy_text(db, sizeof db, cd->service_name, cd->service_name_len);
  DVCI_LOG(LOG_LEVEL_DEBUG, "host:%s, username:%s, service_name:%s, port:%u, proxyuser:%s", host,
           usrname, db, port, proxyuser);

  DVCILBConnectRequest req = {host, port, usrname, passwd, db, proxyuser,
                              lb->connect_timeout, lb->read_timeout, lb->write_timeout};
  DVCILBConnectResult res;
  // The connect goes through the hook, which is DVCILoadBalanceConnect unless the run was given
  // another.
  int rc = lb->hooks.connect(lb->hooks.ctx, &req, &res);
  // A negative result means the attempt could not even be made; that error ends the run without
  // blacklisting the address.
  if (rc < 0) {
    remember_error(lb, 0, res.errtext);
    return rc;
  }
  if (rc == 0) {
    // A connection the service context already holds is closed before the new one replaces it.
    if (svchp->mysql != nullptr)
      mysql_close(svchp->mysql);
    svchp->mysql = res.mysql;
    lb->connect_success = 1;
    DVCI_LOG(LOG_LEVEL_DEBUG, "succ to connect");
    DVCI_LOG(LOG_LEVEL_DEBUG, "Connection id: %lu", mysql_thread_id(res.mysql));
    // A success sets the address back to white, which also ends a gray state.
    if (DVCIBlacklistRemoveAddress(lb->dvci_blacklist, address) != 0)
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCIBlacklistRemoveAddress");
    return 0;
  }
  DVCI_LOG(LOG_LEVEL_ERROR, "fail to connect");
  remember_error(lb, res.errnum, res.errtext);
  // Wrong credentials would fail on every address, so the run stops with -1 instead of trying the
  // others.
  if (res.errnum == kAccessDenied) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid username/password; logon denied");
    return -1;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "mysql_real_connect error with errno:%d, attemp to connect other address",
           (int)res.errnum);
  // Any other failure goes to the blacklist through the append strategy, and 0 is returned so the
  // caller picks another address.
  DVCIBlacklistAddAddress(lb, address, now);
  return 0;
}

int DVCISessionBeginWithAddressList(OCISvcCtx *svchp, DVCIAddressList *address_list,
                                    const char *usrname, const char *passwd,
                                    const char *proxyuser, DVCILoadBalance *lb)
{
  if (svchp == nullptr || address_list == nullptr || lb == nullptr)
    return -2;
  // An empty list is an error here, which stops the run before later lists are tried.
  if (address_list->address == nullptr || address_list->address_count == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "address is NULL, count:%u, address:%p",
             address_list->address_count, (void *)address_list->address);
    return -1;
  }
  int rc = DVCILoadBalanceSetStrategy(lb, address_list->dvlb_strategy);
  if (rc != 0)
    return rc;
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call DVCISessionBeginWithAddressList, svchp:%p, address_list:%p, usrname:%s, "
           "proxyuser:%s",
           (void *)svchp, (void *)address_list, usrname, proxyuser);
  // params lives across rounds, so rotation can continue after the last chosen address.
  DVCIStrategyParams params = {0, nullptr};
  lb->connect_success = 0;
  // Each round first lets black entries past their timeout turn gray, then asks the strategy for
  // one candidate. Under the retry-duration strategy a failing address may stay white and be
  // picked again; retry_all_downs and end_time then bound the loop.
  while (!lb->connect_success) {
    DVCIRemoveParams remove = {lb_now(lb)};
    rc = lb->dvci_load_balance_funcs.remove_func(lb, lb->dvci_blacklist, &remove);
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCIBlacklistRemoveStrategyFunc, status:%d", rc);
      return rc;
    }
    rc = lb->dvci_load_balance_funcs.strategy_func(lb, address_list, &params);
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCIStrategyFunc, status:%d", rc);
      return rc;
    }
    // Returns 0 without a success, so DVCILoadBalanceRun moves on to the next list.
    if (!params.find_address) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "all address in address_list is in blacklist");
      return 0;
    }
    rc = DVCISessionBeginWithAddress(svchp, params.address, usrname, passwd, proxyuser, lb);
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCISessionBeginWithAddress, status:%d", rc);
      return rc;
    }
  }
  return 0;
}

int DVCISessionBeginWithAllInBlacklist(OCISvcCtx *svchp, DVCIDescription *description,
                                       const char *usrname, const char *passwd,
                                       const char *proxyuser, DVCILoadBalance *lb)
{
  if (svchp == nullptr || description == nullptr || lb == nullptr)
    return -2;
  lb->connect_success = 0;
  DVCIAddressList *first_list = description->address_list;
  DVCIAddressList *list = first_list;
  // Every address of every list is tried once in ring order, ignoring the blacklist. Each walk is
  // bounded both by the counts and by the ring closing. Failures still go through
  // DVCISessionBeginWithAddress, so they use up retry_all_downs and update the blacklist.
  for (ub4 i = 0; list != nullptr && i < description->address_list_count; ++i) {
    DVCIAddress *first = list->address;
    DVCIAddress *address = first;
    for (ub4 j = 0; address != nullptr && j < list->address_count; ++j) {
      int rc = DVCISessionBeginWithAddress(svchp, address, usrname, passwd, proxyuser, lb);
      if (rc != 0) {
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCISessionBeginWithAddress, status:%d", rc);
        return rc;
      }
      if (lb->connect_success)
        return 0;
      address = address_of(address->le.next);
      if (address == first)
        break;
    }
    list = address_list_of(list->le.next);
    if (list == first_list)
      break;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "all address test failed");
  // Returns 0 with connect_success clear when nothing connected; DVCILoadBalanceRun turns that
  // into -1.
  return 0;
}

int DVCILoadBalanceRun(OCISvcCtx *svchp, OCIError *errhp, DVCIDescription *description,
                       DVCIBlacklist *blacklist, const char *usrname, const char *passwd,
                       const char *proxyuser, const DVCILBHooks *hooks)
{
  if (svchp == nullptr || description == nullptr || usrname == nullptr || passwd == nullptr ||
      proxyuser == nullptr)
    return -2;
  // lb lives on the stack for one run, and its candidate array is freed at the end by
  // DVCILoadBalanceClear.
  DVCILoadBalance lb;
  int rc = DVCILoadBalanceInit(&lb, description, blacklist);
  if (rc != 0) {
    dvci_error_internal(errhp, "fail to init load balance, status:%d", rc);
    return rc;
  }
  // Only non-NULL hooks replace the defaults. ctx is always taken from hooks, even when it is
  // NULL.
  if (hooks != nullptr) {
    if (hooks->connect != nullptr)
      lb.hooks.connect = hooks->connect;
    if (hooks->now_us != nullptr)
      lb.hooks.now_us = hooks->now_us;
    lb.hooks.ctx = hooks->ctx;
  }
  sb8 seed = lb_now(&lb);
  // retry_timeout is in milliseconds; for example, 10000 puts end_time 10 s after the start. The
  // same start time seeds the random strategies.
  lb.end_time = seed + (sb8)description->retry_timeout * 1000;
  lb.retry_all_downs = description->retry_all_downs;
  lb.random_state = (ub8)seed;
  DVCI_LOG(LOG_LEVEL_DEBUG, "call DVCISessionBeginWithLB, svchp:%p, errhp:%p, usrname:%s, proxyuser:%s",
           (void *)svchp, (void *)errhp, usrname, proxyuser);

  rc = 0;
  bool done = false;
  // A NULL group_func comes from an unknown group strategy. The run then fails with that
  // remembered text and tries no address.
  if (lb.dvci_load_balance_funcs.group_func == nullptr) {
    remember_error(&lb, 0, "group strategy unrecognize");
    rc = -1;
    done = true;
  }
  DVCIGroupStrategyParams group = {0, nullptr};
  // Lists are taken in group order. A list that runs out of candidates without success or error
  // passes on to the next one.
  while (!done) {
    lb.dvci_load_balance_funcs.group_func(&lb, description, &group);
    if (!group.find_address_list)
      break;
    rc = DVCISessionBeginWithAddressList(svchp, group.address_list, usrname, passwd, proxyuser,
                                         &lb);
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCISessionBeginWithAddressList, status:%d", rc);
      done = true;
    } else if (lb.connect_success) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "succ to connect, address_list:%u",
               description->address_list_count);
      done = true;
    } else {
      DVCI_LOG(LOG_LEVEL_DEBUG, "fail to connect, address_list:%u",
               description->address_list_count);
    }
  }
  // This is reached only when every list ran out of candidates without success or error. One last
  // pass then tries each address regardless of the blacklist, for example when all addresses are
  // black after an outage.
  if (!done) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "all address_list in blacklist");
    DVCI_LOG(LOG_LEVEL_ERROR, "all address_list are in blacklist, test all address once");
    rc = DVCISessionBeginWithAllInBlacklist(svchp, description, usrname, passwd, proxyuser, &lb);
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to call DVCISessionBeginWithAllInBlacklist, status:%d", rc);
    } else if (!lb.connect_success) {
      DVCI_LOG(LOG_LEVEL_ERROR, "DVCISessionBeginWithLB can not connect to proxy");
      rc = -1;
    }
  }
  // The error handle is filled only on failure, from the last remembered error; a success leaves
  // it untouched.
  if (rc != 0)
    record_failure(&lb, errhp);
  DVCILoadBalanceClear(&lb);
  return rc;
}

int DVCISessionBeginWithLB(OCISvcCtx *svchp, OCIError *errhp, const char *usrname,
                           const char *passwd, const char *proxyuser)
{
  if (svchp == nullptr || errhp == nullptr || usrname == nullptr || passwd == nullptr ||
      proxyuser == nullptr || svchp->p_env == nullptr || svchp->p_server == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid handle, svchp:%p, errhp:%p, usrname:%p, passwd:%p",
             (void *)svchp, (void *)errhp, (const void *)usrname, (const void *)passwd);
    return -2;
  }
  OCIServer *server = svchp->p_server;
  // Missing configuration is refused with an error on errhp before any connection is tried.
  if (server->tns == nullptr || server->tns->tns_service == nullptr)
    return refuse(errhp, "tns or tns_service is NULL");
  DVCITnsService *service = server->tns->tns_service;
  // Only the description that the service points to is load balanced.
  DVCIDescription *description = service->description;
  if (description == nullptr)
    return refuse(errhp, "description is NULL, count:%u", service->description_count);
  if (!description->dvlb)
    return refuse(errhp, "call DVCISessionBeginWithLB, but dvlb is FALSE");
  if (description->address_list == nullptr)
    return refuse(errhp, "address_list is NULL, count:%u", description->address_list_count);
  // The environment's blacklist is shared by every session started from it. With no hooks, the run
  // uses the real connect and the wall clock.
  return DVCILoadBalanceRun(svchp, errhp, description, &svchp->p_env->blacklist, usrname, passwd,
                            proxyuser, nullptr);
}

}  // extern "C"
