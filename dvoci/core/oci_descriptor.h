// Descriptors: allocation and freeing of LOB locators, parameters, ROWIDs,
// intervals and date/time descriptors, their value buffers, and
// OCIParamGet.  The calls themselves are declared in ociap.h.
#ifndef OCI_DESCRIPTOR_H
#define OCI_DESCRIPTOR_H

#include "core/oci_data_handle.h"
#include "core/oci_handle.h"

extern "C" {

// Makes sure the value buffer holds at least size bytes, all zeroed, with
// data_length 0 (a larger buffer is kept, zeroed over its full length).
// 0, or -1 when memory is short (the descriptor then has no buffer).
int OCIDataHandleBufferCheck(OCIDataHandle *datahp, ub4 size);

// Frees the value buffer and zeroes both lengths.
void OCIDataHandleFreeBuffer(OCIDataHandle *datahp);

}  // extern "C"

namespace dvoci {

// True for the descriptor kinds this library allocates.
bool descriptor_supported(ub4 type) noexcept;

// descriptor_new()
//   OCIDescriptorAlloc's work for a descriptor the library makes itself
//   (env live, no extra memory).
//   Returns: 0; -1 (nothing recorded) for a kind the library does not
//   allocate or a failed allocation.
sword descriptor_new(OCIEnv *env, void **descpp, ub4 type) noexcept;

// descriptor_release()
//   OCIDescriptorFree's work for a descriptor the library made itself: a
//   live descriptor of a supported kind is freed by its own type byte.
//   Returns: 0; -2 when descp is no live descriptor of this library.
sword descriptor_release(void *descp) noexcept;

// Size of the record of a supported kind.
size_t descriptor_size(ub4 type) noexcept;

// Date/time and interval descriptors carry a trailing element count after
// their record: the array size for OCIArrayDescriptorAlloc, 0 for
// OCIDescriptorAlloc.
bool descriptor_has_count(ub4 type) noexcept;
ub4 *descriptor_count(OCIHandle *desc) noexcept;

// The (1-based; 0 also means the first) element of a parameter list, or
// NULL when the list has no such element.
OCIParam *param_list_at(OCIParam *list, ub4 pos) noexcept;

// Appends a parameter to a parameter list (ring tag 11) and counts it.
void param_list_append(OCIParam *list, OCIParam *elem) noexcept;


}  // namespace dvoci

#endif
