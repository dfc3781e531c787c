// Memory and context values recorded on an environment or a session: the
// two record lists and the OCI memory and context calls over them.
#include "core/oci_memory.h"

#include <string.h>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_session_handle.h"

namespace {

// Each record embeds its list entry as member le; these helpers get back from an entry to the
// record holding it. A record is found by walking the ring through le.next and then calling mem_of
// or kv_of.
inline DVCIMemory *mem_of(list_entry_t *le) { return le_owner(le, DVCIMemory, le); }
inline DVCIKeyValue *kv_of(list_entry_t *le) { return le_owner(le, DVCIKeyValue, le); }

// The first record of the ring starting at first that match accepts; NULL
// when none does.
template <class T, class P>
T *find_in_ring(T *first, P match)
{
  // An empty list is a NULL head pointer, not an empty ring, so there is nothing to visit.
  if (first == nullptr)
    return nullptr;
  T *rec = first;
  // The do-while checks the first record before it advances. The loop stops when the walk comes
  // back to first, so each record is tested once, in ring order from the head. A ring of one
  // record is tested once.
  do {
    if (match(*rec))
      return rec;
    rec = le_owner(rec->le.next, T, le);
  } while (rec != first);
  return nullptr;
}

// Links a new record at the tail of the ring starting at *first (before
// the first record), or makes it the first.
template <class T>
void append_to_ring(T **first, T *rec)
{
  // The entry is reset before it is linked, so a recycled or calloc'ed record never carries stale
  // links into the ring. Linking before the head's entry puts the record last in a circular list,
  // so find_in_ring meets records in the order they were added.
  le_init(&rec->le, 0);
  if (*first == nullptr)
    *first = rec;
  else
    le_add_before(&(*first)->le, &rec->le);
}

// The record holding value; NULL when none does.
DVCIMemory *find_memory(DVCIMemory *first, const void *value)
{
  // The match is on pointer identity, not on the bytes pointed to. If one value was recorded
  // twice, the record nearer the head wins.
  return find_in_ring(first, [value](const DVCIMemory &m) { return m.value == value; });
}

// The pair under the key (same length and bytes); NULL when none is.
DVCIKeyValue *find_key(DVCIKeyValue *first, const void *key, ub1 keylen)
{
  // A NULL key matches nothing, even when keylen is 0.
  if (key == nullptr)
    return nullptr;
  return find_in_ring(first, [key, keylen](const DVCIKeyValue &kv) {
    // The length is compared first, so memcmp never reads past the shorter key. Keys "ab" (2) and
    // "abc" (3) stay distinct even though one is a prefix of the other.
    return kv.keylen == keylen && memcmp(kv.key, key, keylen) == 0;
  });
}

// Releases a record's value through its release function, when both are set.
void release_value(const DVCIMemory *m)
{
  // A record whose value was already released and set to NULL is skipped, so a value is never
  // released twice by this helper.
  if (m->value != nullptr && m->free_func != nullptr)
    m->free_func(m->value);
}

}  // namespace

extern "C" {

/* ---- memory lists ---- */

int DVCIAddMemoryWithTag(DVCIMemory **first, void *value, FREE_MEM free_func, const char *tag)
{
  // Returns -1 for a missing list or when the record cannot be allocated; on -1 nothing is linked
  // and value is not released.
  if (first == nullptr)
    return -1;
  auto *m = static_cast<DVCIMemory *>(dvci_calloc(1, sizeof(DVCIMemory), "DVCIMemory"));
  if (m == nullptr)
    return -1;
  m->value = value;
  m->free_func = free_func;
  if (tag != nullptr)
    strncpy(m->tag, tag, DVCI_MEMORY_TAG_MAX);  // calloc left the terminator
  append_to_ring(first, m);
  return 0;
}

int DVCIAddMemory(DVCIMemory **first, void *value, FREE_MEM free_func)
{
  return DVCIAddMemoryWithTag(first, value, free_func, nullptr);
}

void *DVCIGetMemoryWithTag(DVCIMemory *first, const char *tag)
{
  if (tag == nullptr)
    return nullptr;
  // Tags are compared as terminated text, so only the first record whose full tag equals tag is
  // returned.
  DVCIMemory *m =
      find_in_ring(first, [tag](const DVCIMemory &r) { return strcmp(r.tag, tag) == 0; });
  return m ? m->value : nullptr;
}

int DVCIDelMemory(DVCIMemory *first, void *value)
{
  // Returns 100 when no record holds value; the value is then left alone.
  DVCIMemory *m = find_memory(first, value);
  if (m == nullptr)
    return 100;
  release_value(m);
  m->value = nullptr;
  // The head record is never unlinked or freed here, because the caller's head pointer refers to
  // it. Only its value is released and set to NULL, and it stays in the ring until DVCIFreeMemory.
  if (m != first) {
    le_del(&m->le);
    dvci_free(m);
  }
  return 0;
}

int DVCIMoveMemory(DVCIMemory *first, void *old_value, void *new_value)
{
  // Only the record is changed; the blocks are not touched. resize calls this with old as both
  // arguments to test whether a block is recorded without changing anything.
  DVCIMemory *m = find_memory(first, old_value);
  if (m == nullptr)
    return 100;
  m->value = new_value;
  return 0;
}

void DVCIFreeMemory(DVCIMemory *first)
{
  if (first == nullptr)
    return;
  // Records after the head are unlinked, released and freed one at a time until the head's entry
  // points to itself. The head goes last, because le_empty is asked of its entry.
  while (!le_empty(&first->le)) {
    DVCIMemory *m = mem_of(first->le.next);
    le_del(&m->le);
    release_value(m);
    dvci_free(m);
  }
  release_value(first);
  dvci_free(first);
}

/* ---- key-value lists ---- */

int DVCISetKeyValue(DVCIKeyValue **first, const void *key, ub1 keylen, void *value)
{
  if (first == nullptr || key == nullptr)
    return -1;
  // An existing key keeps its record and only gets the new value, so a key never has two records.
  if (DVCIKeyValue *kv = find_key(*first, key, keylen)) {
    kv->value = value;
    return 0;
  }
  auto *kv = static_cast<DVCIKeyValue *>(dvci_calloc(1, sizeof(DVCIKeyValue), "DVCISetKeyValue"));
  if (kv == nullptr)
    return -1;
  memcpy(kv->key, key, keylen);  // keylen is at most 255
  kv->keylen = keylen;
  kv->value = value;
  append_to_ring(first, kv);
  return 0;
}

int DVCIGetKeyValue(DVCIKeyValue *first, const void *key, ub1 keylen, void **value)
{
  DVCIKeyValue *kv = find_key(first, key, keylen);
  // The status is always 0. A missing key, or a key cleared by DVCIClearKeyValue, gives *value
  // NULL, so callers cannot tell the two apart.
  if (value != nullptr)
    *value = kv ? kv->value : nullptr;
  return 0;
}

int DVCIClearKeyValue(DVCIKeyValue *first, const void *key, ub1 keylen)
{
  DVCIKeyValue *kv = find_key(first, key, keylen);
  if (kv == nullptr)
    return 100;
  // The record stays in the ring with a NULL value. A second clear of the same key therefore
  // returns 0, not 100.
  kv->value = nullptr;
  return 0;
}

void DVCIFreeKeyValue(DVCIKeyValue *first)
{
  if (first == nullptr)
    return;
  // Only the records are freed here; the stored values belong to the caller and are not released.
  while (!le_empty(&first->le)) {
    list_entry_t *le = first->le.next;
    le_del(le);
    dvci_free(kv_of(le));
  }
  dvci_free(first);
}

}  // extern "C"

/* ---- OCI memory and context calls ---- */

namespace dvoci {
namespace memory {

const ub4 kMemoryCleared = 1;     // OCI_MEMORY_CLEARED
const OCIDuration kDurationProcess = 5;  // OCI_DURATION_PROCESS

// The lists of an environment or session context handle.
struct Owner {
  // is_env decides the duration rule in alloc and the duration resize passes when it allocates
  // anew.
  bool is_env;
  DVCIMemory **mem_list;
  DVCIKeyValue **map_kv;
  const OCIEnv *env;
  const char *name;  // "OCIEnv" / "OCISession", for texts
};

Owner owner_of(void *hndl)
{
  // Every handle that is not an environment is taken as a session, so callers must first pass
  // memory::enter, which admits only those two types.
  if (handle_type(hndl) == OCI_HTYPE_ENV) {
    auto *e = static_cast<OCIEnv *>(hndl);
    return {true, &e->mem_list, &e->map_kv, e, "OCIEnv"};
  }
  auto *s = static_cast<OCISession *>(hndl);
  return {false, &s->mem_list, &s->map_kv, s->p_env, "OCISession"};
}

// Opens a memory or context call: the context handle must be a live
// environment or session, the error handle a live error handle.  Takes the
// context handle's mutex in threaded environments.
bool enter(ApiCall &call, void *hndl, OCIError *errhp)
{
  ub1 t = handle_type(hndl);
  if (t != OCI_HTYPE_ENV && t != OCI_HTYPE_SESSION)
    return false;
  // In threaded environments the handle's mutex is held for the rest of the call, so every list
  // change below runs under it.
  return call.enter(hndl, t, errhp, ErrHp::Required, Lock::Handle);
}

sword alloc(void *hndl, OCIError *errhp, void **mem, OCIDuration dur, ub4 size, ub4 flags)
{
  Owner o = owner_of(hndl);
  // Only OCI_MEMORY_CLEARED is accepted. Every block comes from dvci_calloc zeroed, whatever is
  // asked.
  if (flags != kMemoryCleared) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIMemoryAlloc with flags is error");
    return OCI_ERROR;
  }
  // An environment takes only the process duration. A session takes any other duration: a session
  // with dur 5 is refused, and one with dur 0 is accepted.
  if (o.is_env ? dur != kDurationProcess : dur == kDurationProcess) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIMemoryAlloc with dur is error");
    return OCI_ERROR;
  }
  void *block = dvci_calloc(1, size, "OCIMemoryAlloc");
  if (block == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s OCIMemoryAlloc dvci_calloc error", o.name);
    return OCI_ERROR;
  }
  // The block is recorded with dvci_free as its release function, so freeing the owner's list
  // frees it too. If recording fails, the block is freed at once and *mem stays unset.
  if (DVCIAddMemory(o.mem_list, block, dvci_free) != 0) {
    dvci_free(block);
    return dvci_error_internal(errhp, "%s DVCIAddMemory add mem fail.", o.name);
  }
  *mem = block;
  return OCI_SUCCESS;
}

// A failed resize leaves the caller's pointer and block as they were.
sword resize(void *hndl, OCIError *errhp, void **mem, ub4 newsize, ub4 flags)
{
  Owner o = owner_of(hndl);
  if (flags != kMemoryCleared) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIMemoryResize with flags is error");
    return OCI_ERROR;
  }
  void *old = *mem;
  // A NULL block is allocated anew. The duration is chosen to pass alloc's check: process for an
  // environment, 0 for a session.
  if (old == nullptr)
    return alloc(hndl, errhp, mem, o.is_env ? kDurationProcess : 0, newsize, flags);
  // Only a block recorded here may be handed to the allocator.
  if (DVCIMoveMemory(*o.mem_list, old, old) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIMemoryResize of a block not allocated on %s", o.name);
    return OCI_ERROR;
  }
  // If the reallocation fails, the old block stays valid and recorded, and *mem is unchanged.
  void *block = dvci_realloc(old, newsize, "OCIMemoryResize");
  if (block == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCISession OCIMemoryResize dvci_realloc error");
    return OCI_ERROR;
  }
  // When the block moved, the record is pointed at the new address, so later resize and free calls
  // still find it.
  if (block != old)
    DVCIMoveMemory(*o.mem_list, old, block);
  *mem = block;
  return OCI_SUCCESS;
}

sword free_block(void *hndl, void *mem)
{
  Owner o = owner_of(hndl);
  // A NULL pointer, or a block this handle never recorded, is ignored and the call still succeeds.
  if (mem != nullptr && DVCIDelMemory(*o.mem_list, mem) == 0)
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCIDelMemory is success");
  return OCI_SUCCESS;
}

// The checks shared by the three context-value calls.
sword check_key(const Owner &o, OCIError *errhp, const ub1 *key, ub1 keylen)
{
  // The key is checked before object mode, so a bad key reports 21611 even in an environment
  // without OCI_OBJECT.
  if (key == nullptr || keylen == 0)
    return dvci_error_ora(errhp, 21611, "key length [5] is invalid");
  // A session's mode is read from its environment, so a session without an environment is refused
  // with 21301.
  if (o.env == nullptr || (o.env->mode & OCI_OBJECT) == 0)
    return dvci_error_ora(errhp, 21301, "not initialized in object mode");
  return OCI_SUCCESS;
}

sword set_value(void *hndl, OCIError *errhp, const ub1 *key, ub1 keylen, void *value)
{
  Owner o = owner_of(hndl);
  if (sword rc = check_key(o, errhp, key, keylen))
    return rc;
  if (DVCISetKeyValue(o.map_kv, key, keylen, value) != 0)
    return dvci_error_internal(errhp, "%s DVCISetValue set kv fail.", o.name);
  return OCI_SUCCESS;
}

sword get_value(void *hndl, OCIError *errhp, const ub1 *key, ub1 keylen, void **value)
{
  Owner o = owner_of(hndl);
  if (sword rc = check_key(o, errhp, key, keylen))
    return rc;
  // A key that was never set is not an error: *value becomes NULL and the call succeeds.
  DVCIGetKeyValue(*o.map_kv, key, keylen, value);
  return OCI_SUCCESS;
}

sword clear_value(void *hndl, OCIError *errhp, const ub1 *key, ub1 keylen)
{
  Owner o = owner_of(hndl);
  if (sword rc = check_key(o, errhp, key, keylen))
    return rc;
  // Only a key never set gives 21613. A key that was cleared before still has its record, so
  // clearing it again succeeds.
  if (DVCIClearKeyValue(*o.map_kv, key, keylen) != 0)
    return dvci_error_ora(errhp, 21613, "key does not exist");
  return OCI_SUCCESS;
}

}  // namespace memory
}  // namespace dvoci

using namespace dvoci;

extern "C" sword OCIMemoryAlloc(void *hdl, OCIError *err, void **mem, OCIDuration dur, ub4 size,
                                ub4 flags)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIMemoryAlloc with param hdl %p err %p mem %p dur %d size %u flags %u",
                hdl, (void *)err, (void *)mem, (int)dur, size, flags);
  // A NULL mem is reported as an invalid handle before any allocation, because alloc writes
  // through it.
  if (!memory::enter(call, hdl, err) || mem == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return memory::alloc(hdl, err, mem, dur, size, flags); });
}

extern "C" sword OCIMemoryResize(void *hdl, OCIError *err, void **mem, ub4 newsize, ub4 flags)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIMemoryResize with param hdl %p err %p mem %p newsize %u flags %u", hdl,
                (void *)err, (void *)mem, newsize, flags);
  if (!memory::enter(call, hdl, err) || mem == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return memory::resize(hdl, err, mem, newsize, flags); });
}

extern "C" sword OCIMemoryFree(void *hdl, OCIError *err, void *mem)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIMemoryFree with param hdl %p err %p mem %p", hdl,
                (void *)err, mem);
  if (!memory::enter(call, hdl, err))
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return memory::free_block(hdl, mem); });
}

extern "C" sword OCIContextSetValue(void *hdl, OCIError *err, OCIDuration duration, ub1 *key,
                                    ub1 keylen, void *ctx_value)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIContextSetValue with param hdl %p err %p duration %d key %p keylen %d "
                "ctx_value %p",
                hdl, (void *)err, (int)duration, (void *)key, (int)keylen, ctx_value);
  if (!memory::enter(call, hdl, err))
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return memory::set_value(hdl, err, key, keylen, ctx_value); });
}

extern "C" sword OCIContextGetValue(void *hdl, OCIError *err, ub1 *key, ub1 keylen,
                                    void **ctx_value)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIContextGetValue with param hdl %p err %p key %p keylen %d ctx_value %p",
                hdl, (void *)err, (void *)key, (int)keylen, (void *)ctx_value);
  // A NULL ctx_value is refused here; DVCIGetKeyValue would otherwise return without reporting
  // anything.
  if (!memory::enter(call, hdl, err) || ctx_value == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return memory::get_value(hdl, err, key, keylen, ctx_value); });
}

extern "C" sword OCIContextClearValue(void *hdl, OCIError *err, ub1 *key, ub1 keylen)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIContextClearValue with param hdl %p err %p key %p keylen %d", hdl,
                (void *)err, (void *)key, (int)keylen);
  if (!memory::enter(call, hdl, err))
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return memory::clear_value(hdl, err, key, keylen); });
}

extern "C" sword OCIContextGenerateKey(void *hdl, OCIError *err, ub4 *key)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIContextGenerateKey with param hdl %p err %p key %p",
                hdl, (void *)err, (void *)key);
  if (!memory::enter(call, hdl, err))
    return call.finish(OCI_INVALID_HANDLE);
  DVCI_LOG(LOG_LEVEL_WARN, "OCIContextGenerateKey is Empty");
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIMemorySetCurrentIDs(void *hdl, OCIError *err, ub4 curr_session_id,
                                        ub4 curr_trans_id, ub4 curr_stmt_id)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIMemorySetCurrentIDs with param hdl %p err %p session %u trans %u "
                "stmt %u",
                hdl, (void *)err, curr_session_id, curr_trans_id, curr_stmt_id);
  if (!memory::enter(call, hdl, err))
    return call.finish(OCI_INVALID_HANDLE);
  DVCI_LOG(LOG_LEVEL_WARN, "OCIMemorySetCurrentIDs is Empty");
  return call.finish(OCI_SUCCESS);
}
