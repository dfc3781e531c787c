// Column conversions: one fetched column value (its wire type, the client
// library's enum_field_types) into the external type of its define (an
// SQLT_ code), written into the application's buffer for one array row
// with its indicator, returned length and column return code.
//
// Shape:
//   - A converter is a table entry keyed by (kind of wire type, external
//     type).  Its leaf is a pure function `source_to_target` on plain values
//     (Wire in; Dest to write; Outcome out) that touches no handle.
//   - OCIHandleColumnResult resolves the entry once per define (cached in
//     OCIDefine::conv under conv_key, resolved again when the key changes)
//     and calls the leaf through its pointer; there is no switch on types
//     in the row loop.
//   - A pair without a leaf resolves to the one mismatch entry, whose
//     outcome is reported in one place (00932).
//   - Faults come back as a Fault value; record_fault turns them into the
//     error record (numbered texts with the server-style prefix, 602 as a
//     plain text).
//
// Column return codes: 0 (whole value), 1405 (NULL), 1406 (truncated).
// Indicators: -1 NULL, 0 whole value, the full length when truncated (-2
// when that length is above 32767).
#ifndef OCI_CONVERT_H
#define OCI_CONVERT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <new>

#include "mysql.h"
#include "core/oci_handle.h"

namespace dvoci {
namespace convert {

// Kinds of wire types; each maps to one converter family.
enum class WireKind : ub1 {
  unknown = 0,   // no converter: 00932 "the filed type is not support"
  number,        // 0, 206, 246: decimal text
  integer,       // 1, 2, 3, 8, 9: machine integer of the column's width
  binary_float,  // 4 float, 5 double
  text,          // 207, 208, 253, 254
  raw,           // 203: bytes
  rowid,         // 209: rowid text
  datetime,      // 12: MYSQL_TIME
  timestamp,     // 200, 201, 202: ORACLE_TIME and zone texts
  interval,      // 204, 205: ORACLE_INTERVAL
  lob,           // 210, 211: locator bytes
  cursor,        // 163: cursor id
  object,        // 160
};

WireKind wire_kind(int wire_type) noexcept;

// Column return codes.
constexpr ub2 kRcodeOk = 0;
constexpr ub2 kRcodeNull = 1405;
constexpr ub2 kRcodeTruncated = 1406;

// Why a conversion failed.  record_fault holds the number and text of each.
// Four bytes wide: with it an Outcome comes back in two registers, built
// without a round trip through memory.
enum class Fault : ub4 {
  none = 0,
  inconsistent_types,  // 00932 "inconsistent datatypes: expected %s got %s"
  int_overflow,        // 01455 "converting column overflows integer datatype"
  invalid_number,      // 01722 "invalid number"
  numeric_overflow,    // 01426 "numeric overflow"
  unsupported_width,   // 03115 "unsupported network datatype or representation"
  invalid_hex,         // 01465 "invalid hex number"
  invalid_length,      // 01459 "invalid length for variable character string"
  null_buffer,         // 602 "input buffer is null, row:%d"
  buffer_alloc,        // 602 "fail to check buffer"
  date_text,           // 602 "fail date to text, ret:%d"
  datetime_text,       // 01877 "string is too long for internal buffer"
  lob_null,            // 602 "dv_lob is null, row:%d"
  bad_value,           // 602 "invalid column value, row:%d"
  lob_v2,              // 602 "stmt_get_data_from_lobv2 is error, row:%d"
  recorded,            // the failure is already recorded on the error handle
  count
};

// One column value as the client library placed it.
struct Wire {
  const char *data = nullptr;  // text or bytes, or the machine value
  size_t length = 0;           // byte length of data
  int type = 0;                // enum_field_types
  bool is_unsigned = false;    // the column's unsigned flag
};

// The define's buffer for one array row.
// Precondition of every leaf: buf is NULL only when size is 0 or less
// (the dispatch reports a missing buffer before any leaf runs).
struct Dest {
  void *buf = nullptr;
  sb4 size = 0;              // value_sz: the room of one row
  ub2 dty = 0;               // external type
  bool blank_pad = false;    // CHR without a length array: blank the whole buffer first
  bool whole = false;        // dynamic fetch: the buffer was sized for the whole value
  bool buf_is_desc = false;  // descriptor targets: buf is the descriptor itself,
                             // not a pointer to it
  const DV_MYSQL_EXTENSION *nls = nullptr;  // session format masks; NULL: none set
  OCIStmt *from = nullptr;    // the fetching statement (REF cursor targets)
  OCIError *errhp = nullptr;  // where a leaf that calls the server records its failure
  OCIDefine *defn = nullptr;  // the define (named-type targets: its object information)
  ub4 row = 0;                // the array row of buf
};

// What a leaf did.  actual_length: length of the whole value in the target
// form; copy_length: bytes placed (copy_length < actual_length means
// truncated).  Both stay 0 for descriptor targets.
struct Outcome {
  ub4 actual_length = 0;
  ub4 copy_length = 0;
  Fault fault = Fault::none;
};

using Leaf = Outcome (*)(const Wire &, const Dest &);

// The outcome of a leaf that placed copy_length bytes of a value of
// actual_length.  Assembled as one 8-byte word: the compiler otherwise
// builds it in memory and reads it back on every cell.
inline Outcome done(ub4 actual_length, ub4 copy_length) noexcept
{
  static_assert(offsetof(Outcome, actual_length) == 0 && offsetof(Outcome, copy_length) == 4,
                "done() packs the two lengths as one word");
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "done() packs little-endian");
  const uint64_t word = static_cast<uint64_t>(copy_length) << 32 | actual_length;
  Outcome o;
  memcpy(static_cast<void *>(&o), &word, sizeof word);
  return o;
}

// The outcome of a leaf that failed with f.
inline Outcome fail(Fault f) noexcept
{
  Outcome o;
  o.fault = f;
  return o;
}

// Machine values on the wire: the integer of a TINY, SHORT, LONG, INT24
// or LONGLONG value (the column's unsigned flag honoured), the double of a
// FLOAT or DOUBLE value; 0 without data.
long long wire_int(const Wire &w) noexcept;
double wire_double(const Wire &w) noexcept;
// The bytes of the real a float value is (4 for FLOAT, else 8), as
// OCINumberFromReal takes its length.
uword wire_real_length(const Wire &w) noexcept;
// The OCIDate of calendar fields (no range check).
OCIDate ocidate_of(long long year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                   unsigned second) noexcept;

// The bytes a leaf may write into d.buf: 0 without a buffer.
inline size_t room_of(const Dest &d) noexcept
{
  return d.buf != nullptr && d.size > 0 ? static_cast<size_t>(d.size) : 0;
}

// The wire record of type T, or NULL when the value is too short for it.
template <class T>
const T *record_of(const Wire &w) noexcept
{
  return w.length >= sizeof(T) ? reinterpret_cast<const T *>(w.data) : nullptr;
}

// The descriptor named by a descriptor target's buffer: the buffer itself
// (dynamic defines) or the pointer it holds.  NULL when missing or not of
// a type in [lo, hi].
template <class T>
T *descriptor_of(const Dest &d, ub1 lo, ub1 hi) noexcept
{
  if (d.buf == nullptr)
    return nullptr;
  T *p = d.buf_is_desc ? static_cast<T *>(d.buf) : *static_cast<T **>(d.buf);
  if (p == nullptr)
    return nullptr;
  const ub1 type = live_descriptor_type(p);  // looked up before it is read
  return type >= lo && type <= hi ? p : nullptr;
}

}  // namespace convert
}  // namespace dvoci

// One table entry: the leaf for (kind, dty).  Stored by pointer in the
// define (OCIDefine::conv).
struct DVCIConverter {
  dvoci::convert::WireKind kind;
  ub2 dty;
  dvoci::convert::Leaf leaf;
  const char *name;  // the leaf's name, for the log
};

namespace dvoci {
namespace convert {

// resolve()
//   The entry for (kind, dty); the mismatch entry (its leaf reports
//   Fault::inconsistent_types) when the pair has none.  Never NULL.
const DVCIConverter *resolve(WireKind kind, ub2 dty) noexcept;
bool is_mismatch(const DVCIConverter *c) noexcept;

// converter_for()
//   The define's cached entry for this wire type, resolved and stored when
//   the define has none yet or its key (wire type, dty) changed.
const DVCIConverter *converter_for(OCIDefine &defn, int wire_type) noexcept;

// record_fault()
//   Records the fault on errhp (when it is a live error handle) and logs it.
//   Returns: OCI_ERROR.
sword record_fault(OCIError *errhp, Fault f, WireKind kind, int wire_type, ub2 dty,
                   ub4 row) noexcept;

// run()
//   The converter contract over a define record: builds Wire and Dest for
//   array row `row`, runs the entry's leaf and records its fault.
//   Returns: 0 with *actual_length / *copy_length set, or OCI_ERROR.
sword run(const DVCIConverter *c, OCIError *errhp, const MYSQL_BIND &col, OCIDefine &defn, ub4 row,
          ub4 *actual_length, ub4 *copy_length) noexcept;

// run_converter()
//   The body of a converter by wire type (DVCI_CONVERTER below): logs the
//   call under `name`, refuses missing arguments (602) and runs the
//   define's entry for `kind`.
sword run_converter(const char *name, WireKind kind, OCIStmt *stmtp, OCIError *errhp,
                    MYSQL_BIND *col, OCIDefine *defnp, ub4 row, ub4 *actual_length,
                    ub4 *copy_length) noexcept;

// Records
//   Storage of a fetch call's per-column records: kInline of them in place
//   (no allocation for the usual rows), more allocated by reserve().
template <class T, ub4 kInline = 32>
class Records
{
public:
  Records() noexcept = default;
  Records(const Records &) = delete;
  Records &operator=(const Records &) = delete;

  // Room for `count` records; false when memory is short.
  bool reserve(ub4 count) noexcept
  {
    if (count <= kInline) {
      p_ = inline_;
      return true;
    }
    heap_.reset(new (std::nothrow) T[count]);
    p_ = heap_ ? heap_.get() : inline_;
    return heap_ != nullptr;
  }
  T *data() noexcept { return p_; }
  const T *data() const noexcept { return p_; }
  T &operator[](ub4 i) noexcept { return p_[i]; }
  const T &operator[](ub4 i) const noexcept { return p_[i]; }

private:
  T inline_[kInline];
  std::unique_ptr<T[]> heap_;
  T *p_ = inline_;
};

// RowPlan
//   The one dispatch from a fetched row to the defines, made once per fetch
//   call (and per OCIHandleResult call): for every defined result column in
//   column order one entry.  A plain column (the defines most fetches
//   have) keeps its define, result bind, converter and the fixed part of
//   its Dest, and is settled inline row after row; a special one (object
//   and collection columns, REF cursors, dynamic fetch, I/O vectors, the
//   implicit ROWID column) is handed to the column driver, which looks at
//   its kind for each row.  Any number of columns: past kInline the
//   entries are allocated.  The log level plays no part in the plan.
struct RowPlan {
  static constexpr ub4 kInline = 32;
  struct Col {
    ub4 position;
    bool special;  // converted by the column driver (OCIHandleColumnResult's work)
    OCIDefine *defn;
    MYSQL_BIND *bind;
    const DVCIConverter *conv;
    char *base;  // array row 0 of the define's buffer
    ub4 skip;
    Dest dest;  // buf, row and errhp set for each row
  };
  ub4 n = 0;
  bool all_plain = false;  // every result column has a plain entry, in column order
  const DV_MYSQL_EXTENSION *nls = nullptr;  // the statement's format masks
  Records<Col, kInline> col;
};
// plan_row()
//   Fills plan for the statement's current result and result binds (after
//   OCIHandleDefineInfo, for the rest of the fetch call).
//   Returns: 0; -1 when memory for a wide row is short (recorded on errhp).
//   Lock: caller holds the statement's mutex.
sword plan_row(OCIStmt &s, OCIError *errhp, RowPlan &plan) noexcept;
// convert_row()
//   Converts the statement's current row into array row `row` of the
//   defines over the plan.  The first failing column ends the row (its
//   error is recorded, later columns untouched).  After the last column a
//   truncated column records 01406 and a NULL without indicator array
//   01405; both return -1.
sword convert_row(OCIStmt &s, OCIError *errhp, ub4 row, RowPlan &plan) noexcept;
// The converter of a plan column as the client library's array fetch calls
// it (DVCLNT_ARRAY_PUT): a decimal's NUMBER text into array row `row`.
// fault_row: the row whose failure was recorded last, shared by the
// call's columns (a row records its first failure only).
struct ArrayPut {
  RowPlan::Col *col = nullptr;  // its dest is pointed at each row in turn
  OCIError *errhp = nullptr;
  long long *fault_row = nullptr;
  bool vnu = false;  // a whole SQLT_VNU by text_to_number: the number's bytes go in directly
};
int array_put(void *ctx, unsigned long row, const char *value, unsigned long length,
              unsigned long *actual, unsigned long *placed) noexcept;
// Whether converter c gives the same value for any text of a decimal (the
// server's "1.50", NUMBER text "1.5"): it may take the server's text.
bool reads_any_decimal(const DVCIConverter *c) noexcept;
// The outcome of the row an array fetch stopped after (the marks of its
// columns, see mysql_stmt_fetch_array), as convert_row gives it.
sword stopped_row(OCIError *errhp, const DVCLNT_ARRAY_COLUMN *cols, ub4 n,
                  const RowPlan &plan) noexcept;

/* ---- primitives: pure stores shared by the leaves ---- */

// Text copy.  CHR with blank_pad blanks the whole buffer first; whole
// copies everything; STR and AVC place at most size - 1 bytes and a NUL
// (a value as long as the buffer loses its last byte); other types place
// min(size, length) bytes.  actual_length = length.
Outcome text_copy(const char *data, size_t length, const Dest &d) noexcept;
// text_copy's result for a value of `length` characters whose first
// min(length, d.size) characters are already in d.buf (fetched there):
// the NUL of STR and AVC, the blanks of a padded CHR.  Not for d.whole.
Outcome text_in_place(size_t length, const Dest &d) noexcept;
// Signed store into a buffer of width d.size (0, 1, 2, 4 or 8).  With
// is_unsigned the value is read as unsigned and must not exceed the
// width's signed maximum.  Width 0 stores nothing (actual 1, copy 0).
Outcome store_int(long long value, bool is_unsigned, const Dest &d) noexcept;
// Unsigned store; a negative value (not_negative false) is an overflow.
Outcome store_uint(unsigned long long value, bool not_negative, const Dest &d) noexcept;
// Float store: width 8 a double, width 4 a float (a finite non-zero value
// outside the float range is a numeric overflow), other widths 03115.
Outcome store_float(double value, const Dest &d) noexcept;
// FLT store of NaN and infinities: NaN is an invalid number; an infinity
// is stored as itself into 8 bytes and overflows 4 bytes.
Outcome store_float_nan_inf(double value, const Dest &d) noexcept;
// NUM (digits after the length byte) or VNU (the length byte and digits)
// from decimal text.  Lengths count the bytes after the length byte, so a
// VNU buffer one byte short of the whole number reports truncation.
Outcome store_number(const char *text, size_t length, const Dest &d) noexcept;
// Byte copy of min(size, length); actual_length = length.
Outcome store_raw(const char *data, size_t length, const Dest &d) noexcept;

// The OCINumber of a real of `length` bytes (4: a float, 8: a double), the
// same bytes OCINumberFromReal gives for it (dvoci::number::from_real): 6
// or 15 significant digits, the infinities as their OCINumber forms,
// magnitudes beyond the NUMBER range saturated to infinity or zero.  0, or
// invalid number for NaN.
Fault number_from_real(double v, uword length, OCINumber *out) noexcept;
inline Fault number_from_double(double v, OCINumber *out) noexcept
{
  return number_from_real(v, 8, out);
}

// Decodes hex text into at most `room` bytes: an odd-length text gives its
// first character alone as the first byte, then each pair one byte.
// Returns the bytes written.  The text must pass check_input_raw_safe.
size_t hex_decode(const char *text, size_t length, unsigned char *out, size_t room) noexcept;

// Leaves of the structured wire types (oci_convert_time.cpp).
Outcome datetime_to_dat(const Wire &w, const Dest &d) noexcept;
Outcome datetime_to_text(const Wire &w, const Dest &d) noexcept;
Outcome datetime_to_odt(const Wire &w, const Dest &d) noexcept;
Outcome datetime_to_descriptor(const Wire &w, const Dest &d) noexcept;
Outcome timestamp_to_dat(const Wire &w, const Dest &d) noexcept;
Outcome timestamp_to_text(const Wire &w, const Dest &d) noexcept;
Outcome timestamp_to_odt(const Wire &w, const Dest &d) noexcept;
Outcome timestamp_to_descriptor(const Wire &w, const Dest &d) noexcept;
Outcome interval_to_text(const Wire &w, const Dest &d) noexcept;
Outcome interval_to_ym(const Wire &w, const Dest &d) noexcept;
Outcome interval_to_ds(const Wire &w, const Dest &d) noexcept;
Outcome lob_to_locator(const Wire &w, const Dest &d) noexcept;
Outcome lob_to_bin(const Wire &w, const Dest &d) noexcept;
Outcome lob_to_str(const Wire &w, const Dest &d) noexcept;
Outcome lob_to_chr(const Wire &w, const Dest &d) noexcept;
Outcome lob_to_vbi(const Wire &w, const Dest &d) noexcept;
Outcome lob_to_lvb(const Wire &w, const Dest &d) noexcept;
Outcome cursor_to_stmt(const Wire &w, const Dest &d) noexcept;
// Date and timestamp elements (oci_convert_time.cpp).
Outcome datetime_to_element(const Wire &w, const Dest &d) noexcept;
Outcome timestamp_to_element(const Wire &w, const Dest &d) noexcept;

// Collection elements of SQLT_NTY defines and object columns
// (oci_object_fetch.cpp).
Outcome number_to_element(const Wire &w, const Dest &d) noexcept;
Outcome float_to_element(const Wire &w, const Dest &d) noexcept;
Outcome text_to_element(const Wire &w, const Dest &d) noexcept;
Outcome raw_to_element(const Wire &w, const Dest &d) noexcept;
Outcome object_to_define(const Wire &w, const Dest &d) noexcept;
// The collection of a SQLT_NTY define that elements go to; NULL with 602
// recorded when the define has no object information or its type is no
// collection (`converter` names the caller in that text).
OCIColl *element_target(const Dest &d, const char *converter) noexcept;
// Appends value (the address of a by-value element, or an owned pointer)
// to the collection; on failure an owned pointer is released and the
// fault recorded.
Outcome append_element(const Dest &d, OCIColl *coll, void *value, bool owned) noexcept;

// Fraction digits of a timestamp text under `mask`: the digit 1..9 right
// after the first "FF" (any case), else 6.
ub1 fraction_precision(const char *mask, size_t length) noexcept;

// Every leaf of the table, by name (source_to_target), for tests.
const DVCIConverter *find_leaf(const char *name) noexcept;

}  // namespace convert

// The UTF-16 defines' side of the converter family (oci_convert_utf16.cpp;
// which defines carry UTF-16: oci_utf16_data.h).
namespace utf16data {

using convert::Dest;
using convert::Outcome;
using convert::WireKind;

// put_text()
//   Writes the UTF-8 text s (n bytes) as UTF-16 into d as d.dty lays it
//   out: CHR / AFC / LNG the characters that fit (a CHR without length
//   array blank-padded with UTF-16 blanks), STR / AVC followed by a 2-byte
//   NUL within the buffer, VCS / LVC after their 2- or 4-byte length.
//   Whole characters only; a piece of a dynamic fetch (d.whole) is the
//   characters alone, whatever the type.  actual_length: the bytes the
//   whole value takes; copy_length: the bytes placed (the prefixes counted
//   for VCS, as the text leaves count them).
Outcome put_text(const char *s, size_t n, const Dest &d) noexcept;

// converter()
//   The UTF-16 converter for values of wire kind `kind` into the character
//   type of a UTF-16 define (its text made as the UTF-8 converter makes
//   it, then written by put_text).  NULL for a kind that has no text.
const DVCIConverter *converter(WireKind kind) noexcept;

// null_value()
//   The buffer of a NULL value of a UTF-16 define: CHR all UTF-16 blanks,
//   STR an empty text (a 2-byte NUL).
void null_value(const OCIDefine &d, void *buf) noexcept;

}  // namespace utf16data

namespace objfetch {

// object_column()
//   Column step of an object or collection column (called by
//   OCIHandleColumnResult in place of its own row-slot handling): sets the
//   row's indicator, length and return code, applies the NULL rules and
//   runs OCIHandleObjectConversion.  A collection spread over a scalar
//   define leaves the row slots to its elements (the return code of the
//   row takes the element count).
//   Returns: 0 or the converter's failure.
sword object_column(OCIStmt &s, OCIError *errhp, OCIDefine &defn, MYSQL_BIND &col, ub4 row,
                    sb4 *is_data_truncated, sb4 *is_column_null) noexcept;

}  // namespace objfetch
}  // namespace dvoci

extern "C" {

// Converts every column of the stmt's current row into array row `row`:
// convert_row over a plan made for this call alone.
sword OCIHandleResult(OCIStmt *stmtp, OCIError *errhp, ub4 row);

// Converts column `position` (0-based) into array row `row`: finds the
// define, sets indicator, length and return code, applies the NULL rules
// and runs the converter.  The two row flags are the caller's.
// Returns 0 (also for a column without define) or -1.
sword OCIHandleColumnResult(OCIStmt *stmtp, OCIError *errhp, ub4 position, ub4 row,
                            sb4 *is_data_truncated, sb4 *is_column_null);

// Converters by wire type (the converter contract).  Each runs the table
// entry of its kind for the define's external type.
sword OCIHandleNumberConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleIntConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                             OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleBFltConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                              OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleStrConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                             OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleRawConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                             OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleRowIdConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                               OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);

// Converters of the structured wire types (same contract; oci_convert_time.cpp,
// oci_convert_interval.cpp, oci_convert_lob.cpp, oci_cursor.cpp).
// OCIHandleLobConversionV2 and OCIHandleDynamicLobConversion run the same
// entry: the leaf tells the locator version and the dynamic-fetch mode.
sword OCIHandleDatetimeConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                  OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleTimestampConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                   OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                   ub4 *copy_length);
sword OCIHandleIntervalConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                  OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleLobConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                             OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleLobConversionV2(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                               OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleDynamicLobConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                    OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                    ub4 *copy_length);
sword OCIHandleCursorConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);
// A NULL REF cursor column or OUT value (the lengths are not written).
sword OCIHandleNullCursorConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                    OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                    ub4 *copy_length);

// Primitive converters; 0, or -1 with the error recorded on errhp.
sword OCIHandleConversionToString(OCIError *errhp, void *buffer, OCIDefine *defnp,
                                  sb4 buffer_length, const char *data, ub4 data_length, ub2 dty,
                                  ub4 *actual_length, ub4 *copy_length);
sword OCIHandleConversionToInt(OCIError *errhp, void *buffer, sb4 buffer_length, sb8 data,
                               boolean is_unsigned, ub4 *actual_length, ub4 *copy_length);
// is_unsigned: the value is not negative.
sword OCIHandleConversionToUInt(OCIError *errhp, void *buffer, sb4 buffer_length, ub8 data,
                                boolean is_unsigned, ub4 *actual_length, ub4 *copy_length);
sword OCIHandleConversionToFlt(OCIError *errhp, void *buffer, sb4 buffer_length, double data,
                               ub4 *actual_length, ub4 *copy_length);
sword OCIHandleConversionToFltNanInf(OCIError *errhp, void *buffer, sb4 buffer_length, double data,
                                     ub4 *actual_length, ub4 *copy_length);
sword OCIHandleConversionToNumber(OCIError *errhp, void *buffer, sb4 buffer_length,
                                  const char *data, ub4 data_length, ub2 dty, ub4 *actual_length,
                                  ub4 *copy_length);
sword OCIHandleConversionToRaw(OCIError *errhp, void *buffer, sb4 buffer_length, const char *data,
                               ub4 data_length, ub4 *actual_length, ub4 *copy_length);

// Fills the buffer of a NULL value: CHR all blanks, STR an empty string,
// other types untouched.
void OCIHandleNULLValue(OCIDefine *defnp, ub4 row);

// Validators over [start, end); 1 when acceptable, 0 otherwise.  An empty
// range is acceptable and nothing is read from it.
//   int:   [spaces][sign or digit][digits][spaces]
//   float: [spaces][sign][digits][.digits][(e|E)[sign][digits]][spaces];
//          a part may be empty, the range may end inside any part, and
//          nothing but spaces may follow
//   raw:   hex digits of either case only
int check_input_int_safe(const char *start, const char *end);
int check_input_float_safe(const char *start, const char *end);
int check_input_raw_safe(const char *start, const char *end);

}  // extern "C"

// Defines the converter `fn` of the wire kind `kind` (oci_convert_time.cpp,
// oci_convert_interval.cpp, oci_convert_lob.cpp, oci_cursor.cpp).
#define DVCI_CONVERTER(fn, kind)                                                                   \
  extern "C" sword fn(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res, OCIDefine *defnp,   \
                      ub4 row, ub4 *actual_length, ub4 *copy_length)                               \
  {                                                                                                \
    return dvoci::convert::run_converter(#fn, dvoci::convert::WireKind::kind, stmtp, errhp,       \
                                         mysql_res, defnp, row, actual_length, copy_length);      \
  }

#endif
