// The describe record (handle type 7).
#ifndef OCI_DESCRIBE_HANDLE_H
#define OCI_DESCRIBE_HANDLE_H

#include "oci_handle.h"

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

#endif
