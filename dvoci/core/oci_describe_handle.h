// The describe record (handle type 7).
#ifndef OCI_DESCRIBE_HANDLE_H
#define OCI_DESCRIBE_HANDLE_H

#include "core/oci_handle.h"

/* ---- describe (type 7) ------------------------------------------------------------------ */

struct OCIDescribe : OCIHandle {
  void *objptr;
  ub1 objptr_type;
  ub4 objptr_len;
  ub1 info_level;
  ub1 objtype;
  OCIParam *p_param;  // root parameter; a descriptor of the environment's list
  char schema_name[51];
  char object_name[128];
  ub1 is_public;
};

extern "C" {

// Allocator (parent: an environment, or any handle, whose environment is
// then used): 0, -1 (allocation failed, logged), -2.
sword OCIDescribeHandleAlloc(const void *parenth, void **hndlpp, size_t xtramem_sz, void **usrmempp);

// Free: -2 when the type byte is not theirs (nothing changed).
sword OCIDescribeHandleFree(void *hndlp);

}  // extern "C"

#endif
