// Complex parameters of PL/SQL index-by tables and named types (object and
// collection instances bound with OCIBindObject).  See oci_complex_bind.h
// for the layouts and the null rules.
#include "statements/oci_complex_bind.h"

#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "mysql.h"
#include "statements/oci_array_bind.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_bind_table.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "statements/oci_stmt.h"
#include "values/oci_string.h"

using dvoci::object::load_ptr;

namespace dvoci {
namespace cbind {
namespace {

// Marks a record whose value is absent: no value bytes, no instance, an indicator of -1, or no
// string, raw or descriptor pointer. The date-size path and the classic OUT paths below set
// is_null to 1 instead.
constexpr my_bool kNullValue = static_cast<my_bool>(255);  // a NULL record
constexpr size_t kHeadPl = sizeof(st_mysql_complex_bind_plarray);
// An ARRAY head is laid out as an object record, so its size is the object record's. A PLARRAY
// head also carries the element type and the maximum length.
constexpr size_t kHeadArray = sizeof(st_mysql_complex_bind_object);
constexpr size_t kObjectRecord = sizeof(st_mysql_complex_bind_object);
// store_value tells a record that carries a length from one that does not by comparing its size
// with this one.
constexpr size_t kStringRecord = sizeof(st_mysql_complex_bind_string);
constexpr size_t kScalarSlot = 8;  // floats, doubles and integers, kept 8-byte aligned
// An indicator of -1 in a null structure marks as NULL either the whole instance (index 0) or
// attribute i (index i + 1).
constexpr sb2 kIndNull = -1;

const char kNotSupported[] = "store_value_into_bind_struct with complex_type is not support";

// An OUT parameter outside the prepare-execute protocol sends no value: build_objects and
// build_collection only type its records and mark them NULL.
bool classic_out(const OCIStmt &s, const OCIBind &b)
{
  return b.var_info.param_mode == OCI_TYPEPARAM_OUT && !get_use_prepare_execute(s.mysql);
}

// Data at execute without callbacks: the value follows in pieces.
bool in_pieces(const OCIBind &b)
{
  // In this mode build_objects and build_collection type the records and set piece_data_used,
  // leaving every value out.
  return (b.var_info.mode & OCI_DATA_AT_EXEC) && b.dynamic_info == nullptr;
}

bool is_integer_kind(int k)
{
  return k == DVCI_TYPE_LONG || k == DVCI_TYPE_LONGLONG || k == DVCI_TYPE_TINY ||
         k == DVCI_TYPE_SHORT;
}

// A kind that an attribute sent with its object can have.
bool is_sendable_kind(int k)
{
  // The two ranges rely on the numeric order of the DVCI_TYPE_ values. IsSupportObject refuses an
  // object if any one of its attributes falls outside them.
  return (k >= DVCI_TYPE_NUMBER && k <= DVCI_TYPE_DATE) ||
         (k >= DVCI_TYPE_RAW && k <= DVCI_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE);
}

// Field type of an attribute of kind k (0 for kinds without one).
enum enum_field_types field_type_of(int k)
{
  // Kinds not listed map to MYSQL_TYPE_DECIMAL, the enum's zero. FillComplexType puts the result
  // into each attribute's header, and attribute_bytes sizes the attribute's record from it.
  switch (k) {
  case DVCI_TYPE_NUMBER: return MYSQL_TYPE_NEWDECIMAL;
  case DVCI_TYPE_VARCHAR2:
  case DVCI_TYPE_CHAR: return MYSQL_TYPE_VARCHAR;
  case DVCI_TYPE_DATE: return MYSQL_TYPE_DATETIME;
  case DVCI_TYPE_OBJECT: return MYSQL_TYPE_OBJECT;
  case DVCI_TYPE_COLLECTION: return MYSQL_TYPE_ARRAY;
  case DVCI_TYPE_RAW: return MYSQL_TYPE_DV_RAW;
  case DVCI_TYPE_LONG: return MYSQL_TYPE_LONG;
  case DVCI_TYPE_LONGLONG: return MYSQL_TYPE_LONGLONG;
  case DVCI_TYPE_TINY: return MYSQL_TYPE_TINY;
  case DVCI_TYPE_SHORT: return MYSQL_TYPE_SHORT;
  case DVCI_TYPE_FLOAT: return MYSQL_TYPE_FLOAT;
  case DVCI_TYPE_DOUBLE: return MYSQL_TYPE_DOUBLE;
  case DVCI_TYPE_NVARCHAR2: return MYSQL_TYPE_DV_NVARCHAR2;
  case DVCI_TYPE_DV_NUMBER_FLOAT: return MYSQL_TYPE_DV_NUMBER_FLOAT;
  case DVCI_TYPE_DV_TIMESTAMP_NANO: return MYSQL_TYPE_DV_TIMESTAMP_NANO;
  case DVCI_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE: return MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE;
  case DVCI_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
    return MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE;
  case DVCI_TYPE_DV_INTERVAL_YM: return MYSQL_TYPE_DV_INTERVAL_YM;
  case DVCI_TYPE_DV_INTERVAL_DS: return MYSQL_TYPE_DV_INTERVAL_DS;
  default: return MYSQL_TYPE_DECIMAL;
  }
}

// Conversion bytes one value of kind k takes: number text (integer kinds
// keep their machine value in that slot once converted), a MYSQL_TIME, or
// an aligned copy of a float or double.
size_t extra_of_kind(int k)
{
  // Integer kinds take a number slot because the number leaf first writes their value there as
  // decimal text. text_to_integer then overwrites that text in place.
  if (k == DVCI_TYPE_NUMBER || k == DVCI_TYPE_DV_NUMBER_FLOAT || is_integer_kind(k))
    return arraybind::conversion_slot(SQLT_VNU);
  if (k == DVCI_TYPE_DATE)
    return arraybind::conversion_slot(SQLT_ODT);
  if (k == DVCI_TYPE_FLOAT || k == DVCI_TYPE_DOUBLE)
    return kScalarSlot;
  return 0;
}

size_t extra_of_dty(ub2 dty)
{
  // Collection elements are sized by data type, not by kind. A scalar-form type (float or double)
  // takes one aligned 8-byte slot; any other type takes what the array road gives it.
  const DVCIBindType *t = bindtab::find(dty);
  if (t != nullptr && t->attr == bindtab::AttrForm::scalar)
    return kScalarSlot;
  return arraybind::conversion_slot(dty);
}

const DVCI_COMPLEX_TYPE_OBJECT *as_object(const DVCI_COMPLEX_TYPE *node)
{
  return node != nullptr && node->type == DVCI_TYPE_OBJECT
             ? reinterpret_cast<const DVCI_COMPLEX_TYPE_OBJECT *>(node)
             : nullptr;
}

// Record and conversion bytes of the attributes of one object.
struct Bytes {
  size_t records = 0, extra = 0;
};

// Sums, over the object's attributes in order, the record each attribute's field type needs and
// its conversion bytes, adding to what b already holds. Returns false, leaving b untouched, for a
// node that is not an object.
bool attribute_bytes(const DVCI_COMPLEX_TYPE *node, Bytes &b)
{
  const DVCI_COMPLEX_TYPE_OBJECT *o = as_object(node);
  if (o == nullptr)
    return false;
  for (unsigned int i = 0; i < o->attr_no; ++i) {
    const int k = o->child[i].type;
    b.records += convert_type_to_complex(field_type_of(k));
    b.extra += extra_of_kind(k);
  }
  return true;
}

// The buffer of a named-type bind.
enum class Head { None, Array, Pl };

// The bind's buffer holds, in order: the head, n element records, n blocks of attribute records,
// then n blocks of conversion bytes. For example, an ARRAY head over 3 objects whose attributes
// take R record bytes and E conversion bytes totals kHeadArray + 3 * (kObjectRecord + R + E).
struct Layout {
  Head head = Head::None;
  size_t n = 0;       // elements (rows or collection elements)
  size_t record = 0;  // one element record
  Bytes attrs;        // attribute records and conversion bytes of one object element
  // Only a collection of scalars sets extra. Object collections and object rows use attrs.extra
  // instead, so total() adds both.
  size_t extra = 0;   // conversion bytes of one scalar element

  size_t head_size() const
  {
    return head == Head::Pl ? kHeadPl : head == Head::Array ? kHeadArray : 0;
  }
  size_t records_end() const { return head_size() + n * record; }
  size_t attrs_end() const { return records_end() + n * attrs.records; }
  size_t total() const { return attrs_end() + n * (attrs.extra + extra); }
};

DVCIObjectInfo *info_of(const OCIBind &b) { return b.object_info; }

// The instance of row i (pgvpp[i]) and its null structure (indpp[i]).
void *instance_of(const DVCIObjectInfo &info, ub4 i)
{
  // pgvpp holds one instance pointer per row. A bind without the array yields NULL, which the
  // builders send as a NULL value.
  return info.pgvpp != nullptr ? info.pgvpp[i] : nullptr;
}

const void *null_struct_of(const DVCIObjectInfo &info, ub4 i)
{
  return info.indpp != nullptr ? info.indpp[i] : nullptr;
}

// Reads entry index of the sb2 array at null_struct through memcpy, so the structure need not be
// aligned.
sb2 indicator_at(const void *null_struct, unsigned int index)
{
  sb2 v;
  memcpy(&v, static_cast<const ub1 *>(null_struct) + index * sizeof(sb2), sizeof v);
  return v;
}

const DVCI_COMPLEX_TYPE_COLLECTION *collection_of(const OCIType *tdo)
{
  // Yields a collection node only for an initialised descriptor whose kind is collection;
  // object::collection_node is not reached otherwise.
  return tdo != nullptr && tdo->is_init && tdo->type == DVCI_TYPE_COLLECTION
             ? object::collection_node(tdo)
             : nullptr;
}

// Element data type and field type of a collection node.
ub2 element_dty(const DVCI_COMPLEX_TYPE_COLLECTION &c) { return get_dvcitype_dty(c.child.type); }

enum enum_field_types element_field_type(const DVCI_COMPLEX_TYPE_COLLECTION &c)
{
  // The type map is given the element's data type and, as the value size, get_dvcitype_offset of
  // the child's kind.
  return covert_oracle_type_to_mysql(element_dty(c), get_dvcitype_offset(c.child.type));
}

// layout_of()
//   The layout of rows rowoff .. iters - 1 of the bind.  false when the
//   descriptor is not one that can be sent.
bool layout_of(const OCIBind &b, ub4 iters, ub4 rowoff, bool pl, Layout &l)
{
  // A collection goes only as a PL/SQL table (pl), built from the one instance at rowoff; iters is
  // not used. Its n is the instance's size, with a negative size clamped to 0 and no instance
  // giving 0. Object rows take iters - rowoff rows, or 0 when rowoff is not below iters: iters 5
  // and rowoff 2 give 3 rows under an ARRAY head. In pl mode at most one object row goes, with no
  // head.
  const DVCIObjectInfo *info = info_of(b);
  const OCIType *tdo = info != nullptr ? info->tdo : nullptr;
  if (tdo == nullptr || !tdo->is_init || tdo->complex_type == nullptr)
    return false;
  if (tdo->type == DVCI_TYPE_COLLECTION) {
    const DVCI_COMPLEX_TYPE_COLLECTION *c = collection_of(tdo);
    void *inst = instance_of(*info, rowoff);
    if (c == nullptr || !pl)
      return false;
    l.head = Head::Pl;
    l.n = inst != nullptr ? static_cast<size_t>(std::max(
                                static_cast<const OCIColl *>(inst)->size, 0))
                          : 0;
    // Object elements reserve their attribute records and conversion bytes per element. Scalar
    // elements take the record their field type needs and the conversion slot of their data type.
    if (c->child.type == DVCI_TYPE_OBJECT) {
      l.record = kObjectRecord;
      attribute_bytes(c->child.object, l.attrs);
    } else {
      l.record = convert_type_to_complex(element_field_type(*c));
      l.extra = extra_of_dty(element_dty(*c));
    }
    return true;
  }
  if (tdo->type != DVCI_TYPE_OBJECT)
    return false;
  l.head = pl ? Head::None : Head::Array;
  l.n = iters > rowoff ? iters - rowoff : 0;
  if (pl)
    l.n = std::min<size_t>(l.n, 1);
  l.record = kObjectRecord;
  return attribute_bytes(tdo->complex_type, l.attrs);
}

void describe(MYSQL_BIND &mb, char *buf, size_t total)
{
  // mb is zeroed first, so every field not set here is 0. is_null points into mb itself, so the
  // flag travels with the record.
  memset(&mb, 0, sizeof mb);
  mb.buffer = buf;
  mb.buffer_length = static_cast<unsigned long>(total);
  mb.buffer_type = MYSQL_TYPE_OBJECT;
  mb.is_null = &mb.is_null_value;
}

sword short_buffer(OCIError *errhp, const OCIBind &b, size_t need)
{
  return dvci_error_internal(errhp, "fail to build data, buffer of %u bytes for %zu",
                             b.var_info.tmp_value_len, need);
}

// The bind's scratch buffer, zeroed and described by mb for total bytes;
// NULL when it is missing or shorter.
char *start_buffer(OCIBind &b, MYSQL_BIND &mb, size_t total)
{
  // size_and_grow grows tmp_valuep before any builder runs; a buffer shorter than total is refused
  // here and reported by short_buffer. Zeroing leaves every record that is not written with all
  // its fields 0 and every unused conversion byte 0.
  char *buf = static_cast<char *>(b.var_info.tmp_valuep);
  if (buf == nullptr || b.var_info.tmp_value_len < total)
    return nullptr;
  memset(buf, 0, total);
  describe(mb, buf, total);
  return buf;
}

// Integer attributes travel as their machine value: the number text just
// written at text (len bytes) becomes an integer of the record's width in
// the same slot.
sword text_to_integer(OCIError *errhp, st_mysql_complex_bind_header &h, char *text,
                      unsigned long len)
{
  // The text is copied into a terminated local buffer, cut to 63 characters, so strtoll never
  // reads past the slot.
  char digits[64];
  if (len >= sizeof digits)
    len = sizeof digits - 1;
  memcpy(digits, text, len);
  digits[len] = '\0';
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(digits, &end, 10);
  bool ok = errno == 0 && end != digits;
  // Only the first fractional digit decides the rounding: 12.5 gives 13, -12.5 gives -13 and 12.49
  // gives 12. Any other trailing character, no digits at all, or a value strtoll cannot hold
  // (errno set) is refused.
  if (ok && *end == '.') {  // rounded half away from zero, as a number column would store it
    if (end[1] >= '5' && end[1] <= '9')
      v += digits[0] == '-' ? -1 : 1;
  } else if (ok && *end != '\0') {
    ok = false;
  }
  // Range and width follow the record's buffer type: TINY is -128..127 in 1 byte, SHORT takes 2
  // bytes and LONG 4, and anything else (LONGLONG) the full 64-bit range in 8 bytes. For example,
  // 300 in a TINY record fails with ORA-01455.
  long long lo = INT64_MIN, hi = INT64_MAX;
  size_t width = 8;
  switch (h.buffer_type) {
  case MYSQL_TYPE_TINY: lo = INT8_MIN, hi = INT8_MAX, width = 1; break;
  case MYSQL_TYPE_SHORT: lo = INT16_MIN, hi = INT16_MAX, width = 2; break;
  case MYSQL_TYPE_LONG: lo = INT32_MIN, hi = INT32_MAX, width = 4; break;
  default: break;
  }
  if (!ok || v < lo || v > hi) {
    DVCI_LOG(LOG_LEVEL_ERROR, "integer attribute out of range, value:%s", digits);
    return dvci_error_ora(errhp, 1455, "converting column overflows integer datatype");
  }
  // The machine value overwrites the start of the same slot after its first 8 bytes are cleared,
  // and the header's buffer points at it, so no further conversion area is used.
  memset(text, 0, kScalarSlot);
  switch (width) {
  case 1: { const int8_t x = static_cast<int8_t>(v); memcpy(text, &x, 1); break; }
  case 2: { const int16_t x = static_cast<int16_t>(v); memcpy(text, &x, 2); break; }
  case 4: { const int32_t x = static_cast<int32_t>(v); memcpy(text, &x, 4); break; }
  default: memcpy(text, &v, 8); break;
  }
  h.buffer = text;
  return OCI_SUCCESS;
}

// store_value()
//   One attribute or element record from the value at `value`, held as an
//   attribute of a named type holds it: the attribute road of the bind
//   table reads that form into a plain value, and the type's leaf puts it.
sword store_value(OCIStmt &s, OCIError *errhp, OCIBind &b, ub2 dty, void *record,
                  const void *value, ub4 value_sz, char **extra)
{
  auto *h = static_cast<st_mysql_complex_bind_header *>(record);
  // With no bytes at all the record is NULL and the type is not looked up.
  if (value == nullptr || value_sz == 0) {
    h->is_null = kNullValue;
    return OCI_SUCCESS;
  }
  const DVCIBindType *t = bindtab::find(dty);
  const bindtab::Put put = bindtab::leaf(t, bindtab::kAttributeRoad);
  // A type without an attribute leaf fails with OCI_ERROR after a log line; no error is recorded
  // on errhp here.
  if (put == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "store_value_into_bind_object error with type is not supported, type:%d",
             (int)dty);
    return OCI_ERROR;
  }
  const ub1 *v = static_cast<const ub1 *>(value);
  ub4 len = value_sz;
  // Each form is first read into a plain value. Strings and raws are read through their pointer's
  // bytes and data length, numbers and descriptors in place, and dates only when the size is
  // exactly an OCIDate.
  switch (t->attr) {
  case bindtab::AttrForm::string: {
    auto *str = static_cast<const OCIString *>(load_ptr(value));
    if (str == nullptr) {
      h->is_null = kNullValue;  // no string: no value
      return OCI_SUCCESS;
    }
    v = str->ptr;
    len = str->data_length;
    break;
  }
  case bindtab::AttrForm::raw: {
    auto *raw = static_cast<const OCIRaw *>(load_ptr(value));
    if (raw == nullptr) {
      h->is_null = kNullValue;
      return OCI_SUCCESS;
    }
    v = raw->ptr;
    len = raw->data_length;
    break;
  }
  case bindtab::AttrForm::number:
    len = sizeof(OCINumber);
    break;
  case bindtab::AttrForm::date:
    if (value_sz != sizeof(OCIDate)) {
      h->is_null = 1;
      return OCI_SUCCESS;
    }
    break;
  // Floats and doubles are copied into an 8-byte slot of the conversion area so the leaf reads
  // them aligned. A value_sz larger than the type is cut; a smaller one leaves the rest 0. The
  // area moves on before the leaf runs, so the leaf's own conversions follow the copy.
  case bindtab::AttrForm::scalar: {
    const size_t size = dty == SQLT_BFLOAT ? sizeof(float) : sizeof(double);
    char *copy = *extra;
    memset(copy, 0, kScalarSlot);
    memcpy(copy, value, std::min<size_t>(value_sz, size));
    *extra += kScalarSlot;
    v = reinterpret_cast<const ub1 *>(copy);
    len = static_cast<ub4>(size);
    break;
  }
  case bindtab::AttrForm::descriptor:
    if (load_ptr(value) == nullptr) {
      h->is_null = kNullValue;
      return OCI_SUCCESS;
    }
    break;
  case bindtab::AttrForm::none:
    break;
  }
  // This is the conversion area's position before the leaf runs; for a number it is where the
  // decimal text lands.
  char *text = *extra;
  // exact_len is true because an attribute's length is its own, so no blank trimming applies.
  bindtab::Slot slot{bindtab::kAttributeRoad, s, b, errhp, dty, v, len, true};
  slot.record = record;
  // Only a record of the string record's size carries a length for the leaf to fill.
  slot.record_has_length = convert_type_to_complex(h->buffer_type) == kStringRecord;
  slot.extra = extra;
  sword rc = put(slot);
  if (rc != OCI_SUCCESS || t->attr != bindtab::AttrForm::number)
    return rc;
  // An integer attribute's value is an OCINumber, whose leaf writes decimal text. The text between
  // the old and new area positions is turned into the machine integer that the record's type
  // names.
  if (h->buffer_type == MYSQL_TYPE_TINY || h->buffer_type == MYSQL_TYPE_SHORT ||
      h->buffer_type == MYSQL_TYPE_LONG || h->buffer_type == MYSQL_TYPE_LONGLONG) {
    // A 24-byte record has no length: the text ends at its first NUL or
    // at the slot's end.
    const size_t slot_bytes = static_cast<size_t>(*extra - text);
    return text_to_integer(errhp, *h, text, static_cast<unsigned long>(strnlen(text, slot_bytes)));
  }
  return OCI_SUCCESS;
}

// store_object()
//   One object record and its attribute records.
sword store_object(OCIStmt &s, OCIError *errhp, OCIBind &b, const DVCI_COMPLEX_TYPE *node,
                   void *record, void *instance, ub4 value_sz, const void *null_struct,
                   char **attr_cursor, char **extra)
{
  // Objects with no attributes, or with an attribute kind that cannot be sent, are refused before
  // any record is written.
  if (!IsSupportObject(node)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s", kNotSupported);
    return dvci_error_internal(errhp, "%s", kNotSupported);
  }
  const auto *o = as_object(node);
  auto *rec = static_cast<st_mysql_complex_bind_object *>(record);
  // The record's type and names are set even for a NULL object, so the receiver can still tell its
  // type.
  rec->header.buffer_type = MYSQL_TYPE_OBJECT;
  rec->type_name = const_cast<char *>(node->type_name);
  rec->owner_name = const_cast<char *>(node->owner_name);
  rec->length = 0;
  Bytes bytes;
  attribute_bytes(node, bytes);
  // This object's attribute records are reserved in full before the NULL checks, so each later
  // object's attribute block stays at its fixed place whether or not this one is NULL. The
  // conversion area moves only as values use it.
  char *first = *attr_cursor;
  *attr_cursor += bytes.records;
  // A NULL object has no instance, a zero size, or an instance indicator of -1. Its attribute
  // block stays zero.
  if (instance == nullptr || value_sz == 0 ||
      (null_struct != nullptr && indicator_at(null_struct, 0) == kIndNull)) {
    rec->header.buffer = nullptr;
    rec->header.is_null = kNullValue;
    return OCI_SUCCESS;
  }
  rec->header.buffer = first;
  char *at = first;
  // Attributes are written in declaration order. Each header gets its field type from
  // FillComplexType, then its value from the member at mem_position of the instance, or NULL when
  // its indicator at index i + 1 is -1.
  for (unsigned int i = 0; i < o->attr_no; ++i) {
    const DVCI_CHILD_TYPE &c = o->child[i];
    auto *h = reinterpret_cast<st_mysql_complex_bind_header *>(at);
    FillComplexType(h, &c);
    const bool null = null_struct != nullptr && indicator_at(null_struct, i + 1) == kIndNull;
    const void *slot = null ? nullptr : static_cast<const ub1 *>(instance) + c.mem_position;
    sword rc = store_value(s, errhp, b, get_dvcitype_dty(c.type), h, slot,
                           static_cast<ub4>(c.mem_size), extra);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call function store_value_into_bind_object is fail(%d)", rc);
      return rc;
    }
    // The next header follows this record, whose size its field type decides; this matches how
    // attribute_bytes reserved the block.
    at += convert_type_to_complex(h->buffer_type);
  }
  // The object's length is the number of attribute-record bytes written, e.g. two string records
  // give 2 * kStringRecord.
  rec->length = static_cast<unsigned long>(at - first);
  return OCI_SUCCESS;
}

// build_objects()
//   Object rows: one object record on top (Head::None) or rows rowoff ..
//   under an ARRAY head.
sword build_objects(OCIStmt &s, OCIError *errhp, OCIBind &b, MYSQL_BIND &mb, ub4 iters,
                    ub4 rowoff, bool pl)
{
  Layout l;
  DVCIObjectInfo *info = info_of(b);
  // Only an object descriptor is built here; collections go to build_collection. Sizing must
  // already have grown the scratch buffer to l.total().
  if (!layout_of(b, iters, rowoff, pl, l) || info->tdo->type != DVCI_TYPE_OBJECT) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteForBuildObjectData with a descriptor that is no object");
    return OCI_ERROR;
  }
  char *buf = start_buffer(b, mb, l.total());
  if (buf == nullptr)
    return short_buffer(errhp, b, l.total());
  char *rec = buf + l.head_size();
  // The ARRAY head counts the rows and points at the first row's record; with no rows its buffer
  // is NULL.
  if (l.head == Head::Array) {
    auto *head = reinterpret_cast<st_mysql_complex_bind_object *>(buf);
    head->header.buffer_type = MYSQL_TYPE_ARRAY;
    head->header.buffer = l.n ? rec : nullptr;
    head->length = l.n;
  }
  const DVCI_COMPLEX_TYPE *node = info->tdo->complex_type;
  // In pieces mode only the record types are set and the client library is told that data follows
  // in pieces. Attributes and conversion bytes stay zero.
  if (in_pieces(b)) {
    mb.piece_data_used = 1;
    for (size_t i = 0; i < l.n; ++i)
      reinterpret_cast<st_mysql_complex_bind_header *>(rec + i * kObjectRecord)->buffer_type =
          MYSQL_TYPE_OBJECT;
    return OCI_SUCCESS;
  }
  char *attrs = buf + l.records_end();
  char *extra = buf + l.attrs_end();
  const bool out_only = classic_out(s, b);
  for (size_t i = 0; i < l.n; ++i, rec += kObjectRecord) {
    const ub4 row = rowoff + static_cast<ub4>(i);
    // For a classic OUT parameter no value is read. The row becomes a typed NULL record and its
    // attribute block is skipped, so later rows stay in place.
    if (out_only) {
      auto *o = reinterpret_cast<st_mysql_complex_bind_object *>(rec);
      o->header.buffer_type = MYSQL_TYPE_OBJECT;
      o->header.is_null = 1;
      o->type_name = const_cast<char *>(node->type_name);
      o->owner_name = const_cast<char *>(node->owner_name);
      attrs += l.attrs.records;
      continue;
    }
    void *inst = instance_of(*info, row);
    // sizeof(void *) serves only as a non-zero size that tells store_object an instance is there.
    sword rc = store_object(s, errhp, b, node, rec, inst, inst ? sizeof(void *) : 0,
                            null_struct_of(*info, row), &attrs, &extra);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to store value into bind array struct, ret:%d", rc);
      return rc;
    }
  }
  return OCI_SUCCESS;
}

// build_collection()
//   The collection of row rowoff under a PLARRAY head.
sword build_collection(OCIStmt &s, OCIError *errhp, OCIBind &b, MYSQL_BIND &mb, ub4 rowoff)
{
  Layout l;
  DVCIObjectInfo *info = info_of(b);
  const DVCI_COMPLEX_TYPE_COLLECTION *c =
      info != nullptr ? collection_of(info->tdo) : nullptr;
  // The layout is asked for exactly one row, rowoff, as a PL/SQL table.
  if (c == nullptr || !layout_of(b, rowoff + 1, rowoff, true, l)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteForBuildCollData with a descriptor that is no collection");
    return OCI_ERROR;
  }
  char *buf = start_buffer(b, mb, l.total());
  if (buf == nullptr)
    return short_buffer(errhp, b, l.total());
  auto *head = reinterpret_cast<st_mysql_complex_bind_plarray *>(buf);
  char *rec = buf + l.head_size();
  const bool objects = c->child.type == DVCI_TYPE_OBJECT;
  // Object elements travel as object records; scalar elements travel as the type map's type for
  // the element's data type.
  const enum enum_field_types ft = objects ? MYSQL_TYPE_OBJECT : element_field_type(*c);
  // The head is filled before the NULL check, so a NULL collection still names its type, element
  // type and length.
  head->object.header.buffer_type = MYSQL_TYPE_PLARRAY;
  head->object.header.buffer = l.n ? rec : nullptr;
  head->object.type_name = const_cast<char *>(c->head.type_name);
  head->object.owner_name = const_cast<char *>(c->head.owner_name);
  head->object.length = l.n;
  head->maxrarr_len = l.n;
  head->elem_type = ft;
  const void *null_struct = null_struct_of(*info, rowoff);
  void *inst = instance_of(*info, rowoff);
  // A missing instance, or an instance indicator of -1, makes the whole table NULL; its records
  // stay zero.
  if (inst == nullptr || (null_struct != nullptr && indicator_at(null_struct, 0) == kIndNull)) {
    head->object.header.is_null = kNullValue;
    return OCI_SUCCESS;
  }
  const auto *coll = static_cast<const OCIColl *>(inst);
  const bool pieces = in_pieces(b);
  if (pieces)
    mb.piece_data_used = 1;
  char *attrs = buf + l.records_end();
  char *extra = buf + l.attrs_end();
  const ub2 dty = element_dty(*c);
  const bool out_only = classic_out(s, b);
  // Each element record gets its type first. In pieces mode that is all; for classic OUT the
  // record becomes a typed NULL.
  for (size_t i = 0; i < l.n; ++i, rec += l.record) {
    auto *h = reinterpret_cast<st_mysql_complex_bind_header *>(rec);
    h->buffer_type = ft;
    if (pieces)
      continue;
    if (out_only) {
      h->is_null = 1;
      continue;
    }
    int present = 0, length = 0;
    void *value = nullptr;
    // An element that cannot be read or is not present fails the whole build with OCI_ERROR, and
    // no error is recorded on errhp. An element of length 0 goes as NULL.
    if (coll_get_buffer(b.p_env, errhp, coll, static_cast<int>(i), &present, &value, &length,
                        nullptr) != 0 ||
        !present) {
      DVCI_LOG(LOG_LEVEL_ERROR, "collection element %zu is missing", i);
      return OCI_ERROR;
    }
    sword rc;
    if (objects) {
      // Object elements pass no null structure, so their attribute indicators are not consulted.
      rc = store_object(s, errhp, b, c->child.object, rec, length ? value : nullptr,
                        static_cast<ub4>(length), nullptr, &attrs, &extra);
      if (rc != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to store value into bind array struct, ret:%d", rc);
    } else {
      rc = store_value(s, errhp, b, dty, rec, length ? value : nullptr, static_cast<ub4>(length),
                       &extra);
      if (rc != OCI_SUCCESS)
        DVCI_LOG(LOG_LEVEL_ERROR, "fail to store value into bind array object, ret:%d", rc);
    }
    if (rc != OCI_SUCCESS)
      return rc;
  }
  return OCI_SUCCESS;
}

using CalcBufLen = sword (*)(OCIStmt *, OCIBind *, ub4, ub4, ub4 *, ub4 *, ub4);

// size_and_grow()
//   Sizes the bind's buffer with calc and grows its scratch buffer.
sword size_and_grow(OCIStmt &s, OCIBind &b, OCIError *errhp, ub4 iters, ub4 rowoff, bool pl,
                    const char *fn, ub4 *elem, CalcBufLen calc = calc_object_buf_len)
{
  // calc, by default calc_object_buf_len, gives the buffer size; OCIBindHandleBufferCheck then
  // grows the bind's scratch buffer to it, and a non-zero result is refused. This must run before
  // a builder, because start_buffer refuses a shorter buffer.
  ub4 total = 0;
  sword rc = calc(&s, &b, iters, rowoff, elem, &total, pl ? 1 : 0);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s fail to calculate buf len, ret:%d", fn, rc);
    return dvci_error_internal(errhp, "%s fail to calculate buf len, ret:%d", fn, rc);
  }
  int mrc = OCIBindHandleBufferCheck(&b, total);
  if (mrc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s fail to malloc buffer, ret:%d, buffer_len:%d", fn, mrc,
             (int)total);
    return dvci_error_internal(errhp, "%s fail to malloc buffer, ret:%d, buffer_len:%d", fn, mrc,
                               (int)total);
  }
  return OCI_SUCCESS;
}

/* ---- PL/SQL tables ---------------------------------------------------------------------- */

sword check_pl_array(OCIBind &b, OCIError *errhp, ub4 rowoff)
{
  // A PL/SQL table is built only from row 0; any other rowoff is refused.
  if (rowoff != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "PlArray cannot receive parameter rowoff as 0");
    return dvci_error_internal(errhp, "PlArray cannot receive parameter rowoff as 0");
  }
  // The current element count, when given, may not exceed the maximum length given at bind time
  // (ORA-01485).
  if (b.var_info.curelep != nullptr && *b.var_info.curelep > b.var_info.maxarr_len) {
    DVCI_LOG(LOG_LEVEL_ERROR, "PlArray curelep is greater than maxarr_len");
    return dvci_error_ora(errhp, 1485, "compile bind length different from execute bind length\n");
  }
  return OCI_SUCCESS;
}

}  // namespace

sword build_pl_array(OCIStmt &s, OCIBind &b, OCIError *errhp, ub4 rowoff, ub4 position)
{
  if (check_pl_array(b, errhp, rowoff) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteForBuildPlArray fail to check params");
    return OCI_ERROR;
  }
  // The table's rows are its current elements, read through curelep after the check. The array
  // road sizes and builds them with rowoff 0 in PL/SQL mode.
  const ub4 n = *b.var_info.curelep;
  ub4 elem = 0;
  sword rc = size_and_grow(s, b, errhp, n, 0, true, "OCIStmtExecuteForBuildPlArray", &elem,
                           arraybind::calc_array_buf_len);
  if (rc != OCI_SUCCESS)
    return rc;
  rc = arraybind::build_array_data(s, errhp, b, s.mysql_bind[position], n, 0, true);
  if (rc != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteForBuildPlArray fail to build data, ret:%d", rc);
  return rc;
}

/* ---- named types ------------------------------------------------------------------------ */

sword build_named(OCIStmt &s, OCIBind &b, OCIError *errhp, ub4 rowoff, ub4 position)
{
  const OCIType *tdo = b.object_info != nullptr ? b.object_info->tdo : nullptr;
  // A missing or uninitialised descriptor gives kind -1.
  const int kind = tdo != nullptr && tdo->is_init ? tdo->type : -1;
  static const char kFn[] = "OCIStmtExecuteForBuildObject";
  if (kind == DVCI_TYPE_XMLTYPE) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteForBuildObject is not support for XMLTYPE");
    return dvci_error_internal(errhp, "OCIStmtExecuteForBuildObject is not support for XMLTYPE");
  }
  // Kinds other than object and collection, including kind -1, build nothing and succeed.
  if (kind != DVCI_TYPE_OBJECT && kind != DVCI_TYPE_COLLECTION)
    return OCI_SUCCESS;
  ub4 elem = 0;
  // One row, rowoff, is sized and built: a collection as a PL/SQL table, an object as a single
  // record with no head.
  sword rc = size_and_grow(s, b, errhp, rowoff + 1, rowoff, true, kFn, &elem);
  if (rc != OCI_SUCCESS)
    return rc;
  MYSQL_BIND *mb = &s.mysql_bind[position];
  if (kind == DVCI_TYPE_COLLECTION) {
    rc = build_collection(s, errhp, b, *mb, rowoff);
    if (rc != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteForBuildCollData fail to build data, ret:%d", rc);
  } else {
    rc = build_objects(s, errhp, b, *mb, rowoff + 1, rowoff, true);
    if (rc != OCI_SUCCESS)
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteForBuildObjectData fail to build data, ret:%d", rc);
  }
  return rc;
}

sword build_named_rows(OCIStmt &s, OCIBind &b, OCIError *errhp, ub4 iters, ub4 rowoff,
                       ub4 position)
{
  const OCIType *tdo = b.object_info != nullptr ? b.object_info->tdo : nullptr;
  // Array execution sends object rows only, under an ARRAY head (pl false).
  if (tdo == nullptr || !tdo->is_init || tdo->type != DVCI_TYPE_OBJECT) {
    DVCI_LOG(LOG_LEVEL_ERROR, "array execution of a named type other than an object");
    return dvci_error_internal(errhp,
                               "an array execution can carry object binds only, position=%d",
                               (int)position);
  }
  ub4 elem = 0;
  // All rows rowoff .. iters - 1 are sized first and then built into one buffer.
  sword rc = size_and_grow(s, b, errhp, iters, rowoff, false, "OCIStmtExecuteForBuildObject", &elem);
  if (rc != OCI_SUCCESS)
    return rc;
  rc = build_objects(s, errhp, b, s.mysql_bind[position], iters, rowoff, false);
  if (rc != OCI_SUCCESS)
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIStmtExecuteForBuildObjectData fail to build data, ret:%d", rc);
  return rc;
}

namespace {

sword calc(const OCIBind &b, ub4 iters, ub4 rowoff, bool pl, ub4 *elem, ub4 *total)
{
  Layout l;
  if (!layout_of(b, iters, rowoff, pl, l))
    return OCI_ERROR;
  // The element size is one element record plus its attribute records; conversion bytes count only
  // in the total. A size past 32 bits returns OCI_ERROR with nothing written to elem or total.
  const size_t one = l.record + l.attrs.records;
  if (l.total() > 0xFFFFFFFFu || one > 0xFFFFFFFFu)
    return OCI_ERROR;
  *elem = static_cast<ub4>(one);
  *total = static_cast<ub4>(l.total());
  return OCI_SUCCESS;
}

}  // namespace
}  // namespace cbind
}  // namespace dvoci

/* ---- exported helpers ------------------------------------------------------------------- */

using namespace dvoci::cbind;

extern "C" sword CheckPlArrayParams(OCIBind *bindp, OCIError *errhp, ub4 rowoff)
{
  return check_pl_array(*bindp, errhp, rowoff);
}

extern "C" sword OCIStmtExecuteForBuildPlArray(OCIStmt *stmtp, OCIBind *bindp, OCIError *errhp,
                                               ub4 rowoff, ub4 position)
{
  return build_pl_array(*stmtp, *bindp, errhp, rowoff, position);
}

extern "C" sword OCIStmtExecuteForBuildObject(OCIStmt *stmtp, OCIBind *bindp, OCIError *errhp,
                                              ub4 rowoff, ub4 position)
{
  return build_named(*stmtp, *bindp, errhp, rowoff, position);
}

extern "C" sword OCIStmtExecuteForBuildObjectArray(OCIStmt *stmtp, OCIBind *bindp, OCIError *errhp,
                                                   ub4 iters, ub4 rowoff, ub4 position)
{
  return build_named_rows(*stmtp, *bindp, errhp, iters, rowoff, position);
}

sword dvoci::cbind::calc_object_buf_len(OCIStmt *stmtp, OCIBind *bindp, ub4 iters, ub4 rowoff,
                                        ub4 *elem_size, ub4 *total, ub4 is_pl_array)
{
  (void)stmtp;
  // stmtp is not used, because the layout depends on the bind alone.
  return calc(*bindp, iters, rowoff, is_pl_array != 0, elem_size, total);
}

extern "C" sword OCIStmtExecuteForCalcObjectBufLen(OCIStmt *stmtp, OCIBind *bindp, ub4 iters,
                                                   ub4 rowoff, ub4 *elem_size, ub4 *total,
                                                   ub4 is_pl_array)
{
  return dvoci::cbind::calc_object_buf_len(stmtp, bindp, iters, rowoff, elem_size, total,
                                           is_pl_array);
}

// Adds the object's attribute record bytes and conversion bytes to the caller's counters, which
// are not reset. Returns -1 for a node that is not an object, leaving the counters unchanged.
extern "C" int CalcObjectBufLenByDvciComplexType(const DVCI_COMPLEX_TYPE *node, ub4 *records,
                                                 ub4 *extra)
{
  Bytes b;
  if (!attribute_bytes(node, b))
    return -1;
  *records += static_cast<ub4>(b.records);
  *extra += static_cast<ub4>(b.extra);
  return 0;
}

extern "C" int IsSupportObject(const DVCI_COMPLEX_TYPE *node)
{
  // Supported means an object node with at least one attribute, every attribute being of a
  // sendable kind.
  const DVCI_COMPLEX_TYPE_OBJECT *o = as_object(node);
  if (o == nullptr || o->attr_no == 0 || o->child == nullptr)
    return 0;
  for (unsigned int i = 0; i < o->attr_no; ++i)
    if (!is_sendable_kind(o->child[i].type))
      return 0;
  return 1;
}

extern "C" void FillComplexType(void *record, const DVCI_CHILD_TYPE *child)
{
  auto *h = static_cast<st_mysql_complex_bind_header *>(record);
  // Kinds from XMLTYPE on leave the record untouched; this relies on the numeric order of the
  // DVCI_TYPE_ values.
  if (child->type >= DVCI_TYPE_XMLTYPE)
    return;
  h->buffer_type = field_type_of(child->type);
  // A nested object or collection record also carries its node's type and owner names.
  if ((child->type == DVCI_TYPE_OBJECT || child->type == DVCI_TYPE_COLLECTION) &&
      child->object != nullptr) {
    auto *o = static_cast<st_mysql_complex_bind_object *>(record);
    o->type_name = child->object->type_name;
    o->owner_name = child->object->owner_name;
  }
}

extern "C" sword OCIStmtExecuteForBuildObjectData(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                                  MYSQL_BIND *mb, ub4 iters, ub4 rowoff,
                                                  ub4 elem_size, ub4 is_pl_array)
{
  (void)elem_size;
  // elem_size is not used; the layout is computed again from the bind.
  return build_objects(*stmtp, errhp, *bindp, *mb, iters, rowoff, is_pl_array != 0);
}

extern "C" sword OCIStmtExecuteForBuildCollData(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                                MYSQL_BIND *mb, ub4 iters, ub4 rowoff,
                                                ub4 elem_size, ub4 is_pl_array)
{
  (void)iters;
  (void)elem_size;
  (void)is_pl_array;
  // Only row rowoff's collection is built; iters, elem_size and is_pl_array are not used.
  return build_collection(*stmtp, errhp, *bindp, *mb, rowoff);
}

extern "C" sword store_value_into_bind_struct(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                              const DVCI_COMPLEX_TYPE *node, void *record,
                                              void *instance, ub4 value_sz,
                                              const void *null_struct, char **attr_cursor,
                                              char **extra)
{
  return store_object(*stmtp, errhp, *bindp, node, record, instance, value_sz, null_struct,
                      attr_cursor, extra);
}

extern "C" sword store_value_into_bind_object(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                              ub2 dty, void *record, const void *value,
                                              ub4 value_sz, char **extra)
{
  // dty is the attribute's or element's own type, which may differ from the bind's.
  return store_value(*stmtp, errhp, *bindp, dty, record, value, value_sz, extra);
}
