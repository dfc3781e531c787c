// Bind value marshalling leaves: one value of a bind into its parameter
// record, per family of external types (moved from oci_marshal.cpp).
#ifndef OCI_BIND_TABLE_H
#define OCI_BIND_TABLE_H

#include <string.h>

#include "mysql.h"
#include "oci_handle.h"

namespace dvoci {
namespace bindtab {

template <class T> T read_at(const void *base, size_t offset) noexcept
{
  T v;
  memcpy(&v, static_cast<const ub1 *>(base) + offset, sizeof v);
  return v;
}

template <class T> T *read_ptr(const ub1 *value) noexcept
{
  T *p;
  memcpy(&p, value, sizeof p);
  return p;
}

// One value of one bind position: where it is and how long it is.
struct Slot {
  OCIStmt &stmt;
  OCIBind &bind;
  MYSQL_BIND &mb;
  OCIError *errhp;
  const ub1 *value;  // never NULL once a leaf runs
  ub4 len;           // value length: value_sz, or the actual length
  bool has_alen;     // len came from the actual-length array
};

// The one dispatch from external type to leaf; NULL for types not sent.
sword (*leaf_for(ub2 dty))(Slot &);

}  // namespace bindtab
}  // namespace dvoci

#endif
