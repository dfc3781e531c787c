// Allocation and free of bind (type 5) and define (type 6) handles, and the
// release of the callback record of a dynamic bind or define.
#include "core/oci_bind_handle.h"

#include "core/oci_define_handle.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"

using namespace dvoci;

// The init step gives a new bind charset_form 1 and isComplex 0, then returns true so the
// allocation goes on.
extern "C" sword OCIBindHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                    void **usrmempp)
{
  // The bind allocator logs under the define allocator's name.
  return alloc_handle<OCIBind>(parenth, hndlpp, OCI_HTYPE_BIND, "OCIDefineHandleAlloc", false,
                               ExtraMem(xtramem_sz, usrmempp), [](OCIBind *b) {
                                 b->charset_form = 1;
                                 b->isComplex = 0;
                                 return true;
                               });
}

// Finds the dynamic_info slot of a bind or define by type, frees the four scratch buffers and then
// the record, and clears the slot, so a second call on the same handle finds NULL and returns.
extern "C" void DVCIDynamicInfoRelease(void *hndlp, ub4 type)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call DVCIDynamicInfoRelease handle=%p,type=%d", hndlp, (int)type);
  DVCIDynamicInfo **slot = nullptr;
  if (type == OCI_HTYPE_BIND && hndlp != nullptr)
    slot = &static_cast<OCIBind *>(hndlp)->dynamic_info;
  else if (type == OCI_HTYPE_DEFINE && hndlp != nullptr)
    slot = &static_cast<OCIDefine *>(hndlp)->dynamic_info;
  // Nothing to do for another type, a NULL handle, or a bind or define that was never made dynamic
  // or was already released.
  if (slot == nullptr || *slot == nullptr)
    return;
  DVCIDynamicInfo *d = *slot;
  free_dvci(d->sendbuf);
  free_dvci(d->indpbuf);
  free_dvci(d->alenbuf);
  free_dvci(d->recvbuf);
  dvci_free(d);
  *slot = nullptr;
}

extern "C" sword OCIBindHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_BIND))
    return OCI_INVALID_HANDLE;
  OCIBind *b = static_cast<OCIBind *>(hndlp);
  // begin_free is asked (true) to take the handle's mutex and its result says whether it was
  // taken; end_free releases it once the members below are gone.
  bool locked = begin_free(b, true);
  free_dvci(b->var_info.tmp_valuep);
  // Reset together with the scratch free so no length outlives its buffer.
  b->var_info.tmp_value_len = 0;
  free_dvci(b->object_info);
  DVCIDynamicInfoRelease(b, OCI_HTYPE_BIND);
  return end_free(b, locked, threaded(b));
}

extern "C" sword OCIDefineHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                      void **usrmempp)
{
  return alloc_handle<OCIDefine>(parenth, hndlpp, OCI_HTYPE_DEFINE, "OCIDefineHandleAlloc", false,
                                 ExtraMem(xtramem_sz, usrmempp), [](OCIDefine *) { return true; });
}

extern "C" sword OCIDefineHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_DEFINE))
    return OCI_INVALID_HANDLE;
  OCIDefine *d = static_cast<OCIDefine *>(hndlp);
  bool th = threaded(d);
  // The define releases its members first, under its own mutex, then unlinks.
  if (th)
    dv_mutex_lock(&d->mtx);
  free_dvci(d->var_info.tmp_valuep);
  d->var_info.tmp_value_len = 0;
  free_dvci(d->kept_rows);
  free_dvci(d->object_info);
  DVCIDynamicInfoRelease(d, OCI_HTYPE_DEFINE);
  // Passed false because the mutex, when threaded, is already taken above; th then serves end_free
  // as both the held-lock flag and the thread mode.
  begin_free(d, false);
  return end_free(d, th, th);
}

namespace {

// Registered when the module loads: type byte, name, record size, parent type, and the allocator
// and free the handle core calls for this kind.
const dvoci::KindRegistration kOCIBind({OCI_HTYPE_BIND, "OCIBind", sizeof(OCIBind),
                                        OCI_HTYPE_ENV, OCIBindHandleAlloc, OCIBindHandleFree});

const dvoci::KindRegistration kOCIDefine({OCI_HTYPE_DEFINE, "OCIDefine", sizeof(OCIDefine),
                                          OCI_HTYPE_ENV, OCIDefineHandleAlloc,
                                          OCIDefineHandleFree});

}  // namespace
