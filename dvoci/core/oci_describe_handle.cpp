// Allocation and free of describe handles (type 7).
#include "core/oci_describe_handle.h"

#include "core/oci_handle.h"

using namespace dvoci;

extern "C" sword OCIDescribeHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz,
                                        void **usrmempp)
{
  // The init step accepts the new record as it is, so a describe handle starts with only what
  // alloc_handle sets.
  return alloc_handle<OCIDescribe>(parenth, hndlpp, OCI_HTYPE_DESCRIBE, "OCIDescribeHandleAlloc",
                                   false, ExtraMem(xtramem_sz, usrmempp),
                                   [](OCIDescribe *) { return true; });
}

extern "C" sword OCIDescribeHandleFree(void *hndlp)
{
  live::Section section;  // also when called directly, outside a guard
  if (!handle_is(hndlp, OCI_HTYPE_DESCRIBE))
    return OCI_INVALID_HANDLE;
  OCIDescribe *d = static_cast<OCIDescribe *>(hndlp);
  // A describe handle releases no members of its own here, so nothing happens between begin_free
  // taking the mutex and end_free.
  bool locked = begin_free(d, true);
  return end_free(d, locked, threaded(d));
}

namespace {

// Registered at load so the handle core knows type 7, its record size, its allocator and its free.
const dvoci::KindRegistration kOCIDescribe({OCI_HTYPE_DESCRIBE, "OCIDescribe", sizeof(OCIDescribe),
                                            OCI_HTYPE_ENV, OCIDescribeHandleAlloc,
                                            OCIDescribeHandleFree});

}  // namespace
