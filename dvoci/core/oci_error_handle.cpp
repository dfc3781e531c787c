// Allocation and free of error handles (type 2).
#include "core/oci_error_handle.h"

#include "core/oci_handle.h"

using namespace dvoci;

// The setup only returns true, so a new record stays zeroed: err_code 0 reads as nothing recorded.
extern "C" sword OCIErrorHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                     void **usrmempp)
{
  return alloc_handle<OCIError>(parenth, hndlpp, OCI_HTYPE_ERROR, "OCIErrorHandleAlloc", false,
                                ExtraMem(xtramem_sz, usrmempp), [](OCIError *) { return true; });
}

extern "C" sword OCIErrorHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  // The live records are checked, not the memory, so a freed or foreign pointer gets -2 unread.
  if (!handle_is(hndlp, OCI_HTYPE_ERROR))
    return OCI_INVALID_HANDLE;
  OCIError *e = static_cast<OCIError *>(hndlp);
  // Child handles, batch error records included, are freed first; under the own mutex, end_free
  // then marks the record gone and takes it out of the live records.
  bool locked = begin_free(e, true);
  return end_free(e, locked, threaded(e));
}

namespace {

const dvoci::KindRegistration kOCIError({OCI_HTYPE_ERROR, "OCIError", sizeof(OCIError),
                                         OCI_HTYPE_ENV, OCIErrorHandleAlloc, OCIErrorHandleFree});

}  // namespace
