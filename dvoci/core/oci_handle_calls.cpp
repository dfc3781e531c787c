// The generic handle calls OCIHandleAlloc and OCIHandleFree: argument
// checks and the call guard around the handle core's dispatch by type.
#include "core/oci_api.h"

#include "core/oci_env_handle.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"

using namespace dvoci;

// OCIHandleAlloc()
//   Allocates a handle of `type` under the parent's environment, holding
//   the parent's mutex (threaded).  Environments come only from the
//   environment calls.  A non-zero xtramem_sz with a usrmempp gives the
//   handle that many bytes of the application's own, their address in
//   *usrmempp, freed with the handle.
//   Returns: 0; -1 for an unknown type or short memory; -2 for a NULL or
//   invalid parent, a NULL result pointer or type 0.
extern "C" sword OCIHandleAlloc(const void *parenth, void **hndlpp, const ub4 type,
                                const size_t xtramem_sz, void **usrmempp)
{
  DVCI_API_CALL(call, __func__,
                Check(parenth, kAnyLiveHandle, nullptr, ErrHp::Optional, Lock::Handle),
                "OCIHandleAlloc with param parenth %p hndlpp %p type %u xtramem_sz %zu",
                parenth, (void *)hndlpp, type, xtramem_sz);
  if (parenth == nullptr || hndlpp == nullptr || type < 1 || env_of(parenth) == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIHandleAlloc error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return handle_alloc(parenth, hndlpp, type, xtramem_sz, usrmempp); });
}

// OCIHandleFree()
//   Frees the handle as `type` (not as its own type byte), children first;
//   a handle of another type is refused and left as it was.
//   Returns: 0, -2 (NULL, wrong type byte, unknown type), or the server
//   free's TNS status.
extern "C" sword OCIHandleFree(void *hndlp, const ub4 type)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIHandleFree with param hndlp %p type %u", hndlp,
                type);
  if (hndlp == nullptr || type < 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "hndlp is NULL");
    return call.finish(OCI_INVALID_HANDLE);
  }
  // The free takes (and destroys) the handle's mutex itself.
  call.enter(hndlp, 0, nullptr, ErrHp::Optional, Lock::None);
  if (type == OCI_HTYPE_ENV)  // waits for the deferred releases: knows its own guard
    return call.run([&] { return env_handle_free(hndlp, !call.outermost()); });
  return call.run([&] { return handle_free(hndlp, type); });
}
