// Bind values: the one table of the external types (SQLT_* codes), with
// every fact about a type that a bind, a define or a road needs, and the
// leaves that put a value of each type in place.
//
// Shape:
//   - One row per external type (DVCIBindType): its names, the client-
//     library type the type map gives it (covert_oracle_type_to_mysql), the
//     sizes the bind and define calls check and assume, how a value's
//     length is checked against its buffer, the conversion area it takes on
//     the element roads, whether data at execute streams it, how the debug
//     dump shows it, how an attribute of a named type holds it, and its
//     leaf on each road that sends it.  Types no road sends (LONG, the
//     file types, DATE descriptors, named types) have rows too: their
//     names, sizes and streaming are still facts a caller asks for.  A
//     second row for one type does not compile.
//   - Roads (Road records, one per road):
//       row        one row of a bind into its MYSQL_BIND record
//                  (store_value_in_mysql_bind, oci_marshal.cpp);
//       array      one element record of an array parameter (array DML and
//                  PL/SQL tables, oci_dml.cpp);
//       attribute  one attribute or element record of a named type
//                  (oci_complex_bind.cpp).
//     Where a value lands, where its conversion goes, what is logged and
//     the few rules that differ between roads are the Road record's; a leaf
//     is written once per family of types and made for each road from its
//     record at compile time, so a leaf never asks which road it is on.
//   - The row and array roads resolve a bind's row once (entry_for, kept
//     in OCIBind::bind_type and resolved again when the bind's type
//     changes) and the array road its leaf once per column; values of
//     another type (attributes) look theirs up with find.  A type without a
//     row, or without a leaf for the road, is refused by the road (its own
//     error text).
//   - Adding an external type: one row, and a leaf if no family's fits.
//
// Not here: the wire (client-library) types a fetched value arrives as and
// their scratch sizes (oci_resultbuf.h), the conversions of fetched values
// (oci_convert.h).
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

#include <string>

#include "mysql.h"
#include "core/oci_handle.h"
#include "values/oci_number.h"
#include "base/oci_utils.h"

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

using dvoci::read_at;  // oci_utils.h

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

// The roads, as the position of each road's leaf in DVCIBindType::put.
enum RoadIndex : ub1 { kRowLeaf, kArrayLeaf, kAttributeLeaf, kRoadCount };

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

// How a value's length is checked against the bind's value size
// (bind::value_fits).
enum class FitRule : ub1 {
  length,     // an actual length must not pass the value size
  prefix2,    // the 2-byte length prefix plus the bytes it counts must fit
  prefix4,    // the same with a 4-byte prefix
  unchecked,  // a descriptor pointer or a named type: nothing to check
};

// How the execute's debug dump shows a value (row 0).
enum class DumpForm : ub1 {
  address,  // the value's address
  text,     // the text up to its NUL or the value size
  integer,  // a signed integer of 1, 2, 4 or 8 bytes (else 0)
  real,     // a double (8 bytes, or BDOUBLE), else a float
};

struct Slot;

// The rules that differ between roads.  The leaves are made for each road
// from its record at compile time (see oci_bind_table.cpp): these fields
// are read once, by the compiler.
struct Road {
  RoadIndex leaf;    // which of a row's leaves serves the road
  const char *name;  // for the log and the error texts
  // A rowid without bytes is refused and a LOB locator without bytes is
  // made an empty LOB (row); else only a descriptor without a buffer is
  // refused and an empty one is sent empty.
  bool descriptor_bytes_checked;
  // REF CURSOR on the classic protocol: OUT and IN OUT (row), else OUT only.
  bool ref_cursor_inout;
  // Every value sent is logged by its leaf (row); the element roads log
  // their records after the leaf (oci_dml.cpp).
  bool logs_values;
  // A value the leaf refuses is logged by the leaf (element roads); the
  // row road's caller logs it.
  bool logs_refusals;
  // Bytes of the room a number's decimal text is written into.
  size_t number_room;
  // Where a value lands: the n bytes at buf are the value.
  void (*land)(Slot &s, enum enum_field_types type, const void *buf, unsigned long n);
  // The value goes as NULL (also a character value of no characters, see
  // the leaves).
  void (*land_null)(Slot &s);
  // Where a converted value of at most row_size bytes is made (zeroed on
  // the row road); NULL, recorded, when it cannot be.
  void *(*conversion)(Slot &s, ub4 row_size);
  // The conversion area moves on past n bytes of a converted value.
  void (*move_on)(Slot &s, size_t n);
  // A number's decimal text of size bytes at buf is the value.
  void (*land_number)(Slot &s, char *buf, ub2 size);
  // An integer value is unsigned (or not).
  void (*mark_unsigned)(Slot &s, bool is_unsigned);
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
  const char *name;       // SQL name for the log and error texts (NULL: "UNKNOWN TYPE")
  const char *code_name;  // "SQLT_..." (NULL: "UNKNOWN TYPE")
  enum enum_field_types type;  // the type map's type (sizing: see sizing)
  DVCIBindSizing sizing;
  // Sizes: the value size a bind without one assumes as its stride
  // (typeMapSize); the least value size a bind or define may give (a size
  // the type reads on its own: 0 for none); the only size other than 0 it
  // may give (0: any); the stride of a define given -1 (0: none).
  ub1 default_size;
  ub1 least_size;
  ub1 exact_size;
  ub1 unsized_define_skip;
  dvoci::bindtab::FitRule fit;
  ub2 element_room;       // conversion area per value on the element roads (0: in place)
  bool streamed;          // data at execute always goes in pieces
  dvoci::bindtab::DumpForm dump;
  dvoci::bindtab::AttrForm attr;
  // The leaf of each road that sends the type (RoadIndex), else NULL.
  dvoci::bindtab::Put put[dvoci::bindtab::kRoadCount];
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
//   Types whose data at execute is always sent in pieces, callbacks or not
//   (the streamed column; false for a type without a row).
bool is_streamed_type(ub2 dty) noexcept;

// Prefixed and read_prefixed(): a value led by its length word (oci_utils.h).
using dvoci::Prefixed;
using dvoci::read_prefixed;

// length_word_size()
//   The size of the length word that leads a value of type dty: 2, 4, or 0
//   for a type whose values have none.
ub4 length_word_size(ub2 dty) noexcept;

// leaf()
//   The leaf of row t on road r, NULL when t is NULL or the road does not
//   send the type.  Resolved once per bind or column, not per value.
inline Put leaf(const DVCIBindType *t, const Road &r) noexcept
{
  return t != nullptr ? t->put[r.leaf] : nullptr;
}

// dump_value()
//   The debug dump's text of the value of type dty at v of value size sz,
//   as its row's DumpForm says; false for the types shown by address.
bool dump_value(const OCIStmt &s, ub2 dty, const void *v, size_t sz, std::string &out);

// refuse_type()
//   Records "<road> error with type is not supported, type:%d" (602).
sword refuse_type(const Road &road, OCIError *errhp, ub2 dty);

}  // namespace bindtab
}  // namespace dvoci

#endif
