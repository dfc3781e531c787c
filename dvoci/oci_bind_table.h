// Bind values: the one table of the external types a bind value can have,
// used by every road that hands bind values to the client library.
//
// Shape:
//   - One entry per external type (DVCIBindType): the client-library type
//     the type map gives it (covert_oracle_type_to_mysql), the roads that
//     send it, how an attribute of a named type holds it, and its leaf: the
//     function that puts one value in place.
//   - Roads:
//       row        one row of a bind into its MYSQL_BIND record
//                  (store_value_in_mysql_bind, oci_marshal.cpp);
//       array      one element record of an array parameter (array DML and
//                  PL/SQL tables, oci_dml.cpp);
//       attribute  one attribute or element record of a named type
//                  (oci_complex_bind.cpp).
//     Where a value lands, where its conversion goes and the few rules that
//     differ between roads are the Road record's; the leaves hold the
//     rules of each type once.
//   - The row and array roads resolve a bind's entry once (entry_for, kept
//     in OCIBind::bind_type and resolved again when the bind's type
//     changes); values of another type (attributes) look theirs up with
//     find.  A type without an entry, or whose entry is not for the road,
//     is refused by the road (its own error text).
//
// Application memory is read at byte offsets that need not be aligned:
// every read goes through memcpy.
//
// Lock: every function here runs under the service context's mutex, held
// by OCIStmtExecute.
#ifndef OCI_BIND_TABLE_H
#define OCI_BIND_TABLE_H

#include <stddef.h>
#include <string.h>

#include "mysql.h"
#include "oci_handle.h"
#include "oci_number.h"

// Scratch sizes of the parameter conversions.  A number's decimal text can
// run to 170 characters (a magnitude of 1E+125 or 1E-130 written out), so
// its scratch holds the longest text and a terminator.
#define DVCI_BIND_NUMBER_SCRATCH 172
#define DVCI_BIND_TIME_SCRATCH 40
#define DVCI_BIND_INTERVAL_SCRATCH 32

extern "C" {

// The client-library type a value of OCI external type dty and value size
// value_sz travels as (MYSQL_TYPE_NULL for types without a mapping).
enum enum_field_types covert_oracle_type_to_mysql(ub2 dty, sb4 value_sz);

}  // extern "C"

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

// Conversion area of the element roads, per value: a number's decimal text
// (and a spare byte), a MYSQL_TIME; each slot keeps the next one 8-byte
// aligned.
constexpr size_t align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }
constexpr size_t kNumberSlot = align8(DVOCI_NUMBER_MAX_TEXT + 1);
constexpr size_t kTimeSlot = align8(sizeof(MYSQL_TIME));

// Roads, as bits of DVCIBindType::roads.
enum RoadBit : ub1 { kRow = 1, kArray = 2, kAttribute = 4 };

// How an attribute of a named type holds a value of the type (the
// attribute road reads it into a plain value before the leaf runs).
enum class AttrForm : ub1 {
  none,        // not sent as an attribute
  string,      // an OCIString pointer
  raw,         // an OCIRaw pointer
  number,      // an OCINumber in place
  date,        // an OCIDate in place (another size: a NULL value)
  scalar,      // a float or double, copied aligned into the conversion area
  descriptor,  // an OCIDateTime pointer (NULL pointer: a NULL value)
};

// The rules that differ between roads.
struct Road {
  RoadBit bit;
  const char *name;  // for the log and the error texts
  // STR / AVC of value length 1: a NULL value (row), else empty text.
  bool one_byte_str_is_null;
  // A rowid without bytes is refused and a LOB locator without bytes is
  // made an empty LOB (row); else only a descriptor without a buffer is
  // refused and an empty one is sent empty.
  bool descriptor_bytes_checked;
  // REF CURSOR on the classic protocol: OUT and IN OUT (row), else OUT only.
  bool ref_cursor_inout;
};

extern const Road kRowRoad;
extern const Road kArrayRoad;
extern const Road kAttributeRoad;

// One value on its way: where it is, how long, and where it lands.
struct Slot {
  const Road &road;
  OCIStmt &stmt;
  OCIBind &bind;
  OCIError *errhp;
  ub2 dty;           // the value's type (an attribute's may differ from the bind's)
  const ub1 *value;  // never NULL once a leaf runs
  ub4 len;           // value length: value_sz, or the actual length
  bool exact_len;    // len is exact (an actual length, or the value's own): no blank trimming
  // Row road: the position's record.
  MYSQL_BIND *mb = nullptr;
  // Element roads: the record (buffer_type already set) and whether it
  // carries a length; conversions go to *extra, which moves on (by the text
  // only, for a packed number).
  void *record = nullptr;
  bool record_has_length = false;
  char **extra = nullptr;
  bool pack = false;
};

using Put = sword (*)(Slot &);

}  // namespace bindtab
}  // namespace dvoci

// How the type map sizes a type.
enum class DVCIBindSizing : ub1 {
  fixed,    // the entry's type
  integer,  // 1, 2, 4, 8 bytes: TINY, SHORT, LONG, LONGLONG; other sizes STRING
  real,     // 8 bytes: DOUBLE, else FLOAT
};

struct DVCIBindType {
  ub2 dty;
  enum enum_field_types type;  // the type map's type (sizing: see sizing)
  DVCIBindSizing sizing;
  ub1 roads;                   // RoadBit set
  dvoci::bindtab::AttrForm attr;
  dvoci::bindtab::Put put;     // NULL: no road sends the type
};

namespace dvoci {
namespace bindtab {

// find()
//   The entry of external type dty, or NULL.
const DVCIBindType *find(ub2 dty) noexcept;

// entry_for()
//   The entry of the bind's type, resolved once and kept in the bind
//   (again when its type changes); NULL for a type without one.
const DVCIBindType *entry_for(OCIBind &b) noexcept;

// is_streamed_type()
//   Types whose data at execute is always sent in pieces, callbacks or not.
bool is_streamed_type(ub2 dty) noexcept;

// refuse_type()
//   Records "<road> error with type is not supported, type:%d" (602).
sword refuse_type(const Road &road, OCIError *errhp, ub2 dty);

}  // namespace bindtab
}  // namespace dvoci

#endif
