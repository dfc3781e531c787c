// Allocation and free of connection-pool (type 26) and session-pool
// (type 27) handles.  Pools always have their own mutex.
#include "core/oci_pool_handle.h"

#include "core/oci_handle.h"
#include "base/oci_malloc.h"

namespace dvoci {

namespace {

// Maps of a new pool; false (nothing left allocated) when one cannot be made.
template <class P>
bool pool_maps(P *p) noexcept
{
  // Both maps are requested before either is checked. On failure, whichever was made is cleared
  // and both pointers are set to NULL.
  p->active_session_map = createHashMap(nullptr, nullptr, nullptr, nullptr);
  p->idle_session_map = createHashMap(nullptr, nullptr, nullptr, nullptr);
  if (p->active_session_map && p->idle_session_map)
    return true;
  if (p->active_session_map)
    p->active_session_map->clear(p->active_session_map);
  if (p->idle_session_map)
    p->idle_session_map->clear(p->idle_session_map);
  // With both pointers NULL, a later pool_clear_maps on the same pool does nothing.
  p->active_session_map = p->idle_session_map = nullptr;
  return false;
}

// Returns a zeroed connection record with its list entry initialised, used as the head of a pool's
// free or active list. Returns NULL when the allocation fails.
DvOCIConnection *new_connection_sentinel() noexcept
{
  auto *c = static_cast<DvOCIConnection *>(
      dvci_calloc(1, sizeof(DvOCIConnection), "DvOCIConnection"));
  if (c)
    le_init(&c->list, 0);
  return c;
}

// Same release as the failure path of pool_maps. The free calls and the session-pool allocation
// failure go through it.
template <class P>
void pool_clear_maps(P *p) noexcept
{
  if (p->active_session_map)
    p->active_session_map->clear(p->active_session_map);
  if (p->idle_session_map)
    p->idle_session_map->clear(p->idle_session_map);
  p->active_session_map = p->idle_session_map = nullptr;
}

}  // namespace

}  // namespace dvoci

using namespace dvoci;

extern "C" sword OCICPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                     void **usrmempp)
{
  // The lambda runs on the new record and returns false when the pool's maps cannot be made.
  return alloc_handle<OCICPool>(parenth, hndlpp, OCI_HTYPE_CPOOL, "OCIDefineHandleAlloc", true,
                                ExtraMem(xtramem_sz, usrmempp), [](OCICPool *p) {
                                  if (!pool_maps(p))
                                    return false;
                                  // The mutexes are initialised only after the maps exist, so a
                                  // failed allocation leaves no mutex to destroy.
                                  dv_mutex_init(&p->pool_mtx, nullptr);
                                  dv_mutex_init(&p->free_list_mtx, nullptr);
                                  return true;
                                });
}

extern "C" sword OCISPoolHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                     void **usrmempp)
{
  return alloc_handle<OCISPool>(parenth, hndlpp, OCI_HTYPE_SPOOL, "OCIDefineHandleAlloc", true,
                                ExtraMem(xtramem_sz, usrmempp), [](OCISPool *p) {
                                  if (!pool_maps(p))
                                    return false;
                                  p->dvci_free_list = new_connection_sentinel();
                                  p->dvci_active_list = new_connection_sentinel();
                                  // If either list head is missing, both heads and the maps are
                                  // released before failing. The mutexes and condition are not yet
                                  // initialised at that point, so nothing else needs undoing.
                                  if (!p->dvci_free_list || !p->dvci_active_list) {
                                    dvci_free(p->dvci_free_list);
                                    dvci_free(p->dvci_active_list);
                                    pool_clear_maps(p);
                                    return false;
                                  }
                                  dv_mutex_init(&p->pool_mtx, nullptr);
                                  dv_mutex_init(&p->free_list_mtx, nullptr);
                                  dv_cond_init(&p->free_list_cond);
                                  // 3000 ms is the starting value; nothing else in this file sets
                                  // it.
                                  p->con_wait_timeout_ms = 3000;
                                  return true;
                                });
}

extern "C" sword OCICPoolHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_CPOOL))
    return OCI_INVALID_HANDLE;
  OCICPool *p = static_cast<OCICPool *>(hndlp);
  family().cpool_forget(p);  // out of the registry before the record goes
  begin_free(p, false);  // pools take only the list mutex
  free_dvci(p->username);
  // The password text is wiped before its block is freed, so it does not stay readable in released
  // memory.
  wipe_text(p->password);
  free_dvci(p->password);
  free_dvci(p->dblink);
  // Order here: the maps are released while the record's mutexes still exist, and the mutexes are
  // destroyed last, just before end_free.
  pool_clear_maps(p);
  dv_mutex_destroy(&p->pool_mtx);
  dv_mutex_destroy(&p->free_list_mtx);
  return end_free(p, false, true);
}

extern "C" sword OCISPoolHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_SPOOL))
    return OCI_INVALID_HANDLE;
  OCISPool *p = static_cast<OCISPool *>(hndlp);
  family().spool_forget(p);  // out of the registry before the record goes
  begin_free(p, false);
  free_dvci(p->username);
  wipe_text(p->password);
  free_dvci(p->password);
  free_dvci(p->dblink);
  free_dvci(p->dvci_free_list);
  free_dvci(p->dvci_active_list);
  pool_clear_maps(p);
  dv_mutex_destroy(&p->pool_mtx);
  dv_mutex_destroy(&p->free_list_mtx);
  dv_cond_destroy(&p->free_list_cond);
  return end_free(p, false, true);
}

namespace {

// Each registration carries the type number, name, record size, parent type (environment), and the
// alloc and free calls. These static objects are built when the library loads.
const dvoci::KindRegistration kOCICPool({OCI_HTYPE_CPOOL, "OCICPool", sizeof(OCICPool),
                                         OCI_HTYPE_ENV, OCICPoolHandleAlloc, OCICPoolHandleFree});
const dvoci::KindRegistration kOCISPool({OCI_HTYPE_SPOOL, "OCISPool", sizeof(OCISPool),
                                         OCI_HTYPE_ENV, OCISPoolHandleAlloc, OCISPoolHandleFree});

}  // namespace
