// Allocation and free of transaction handles (type 10).
#include "core/oci_trans_handle.h"

#include "core/oci_handle.h"

using namespace dvoci;

extern "C" sword OCITransHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                     void **usrmempp)
{
  return alloc_handle<OCITrans>(parenth, hndlpp, OCI_HTYPE_TRANS, "OCIDefineHandleAlloc", false,
                                ExtraMem(xtramem_sz, usrmempp), [](OCITrans *) { return true; });
}

extern "C" sword OCITransHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  // A handle whose type byte is not a transaction's gives -2 and nothing is freed.
  if (!handle_is(hndlp, OCI_HTYPE_TRANS))
    return OCI_INVALID_HANDLE;
  OCITrans *t = static_cast<OCITrans *>(hndlp);
  bool locked = begin_free(t, true);
  // The transaction id is released while the handle is still live, before end_free finishes
  // freeing the handle itself.
  free_dvci(t->trans_id);
  return end_free(t, locked, threaded(t));
}

namespace {

// Registers type 10 with its name, size, the environment handle type and the two calls above.
const dvoci::KindRegistration kOCITrans({OCI_HTYPE_TRANS, "OCITrans", sizeof(OCITrans),
                                         OCI_HTYPE_ENV, OCITransHandleAlloc, OCITransHandleFree});

}  // namespace
