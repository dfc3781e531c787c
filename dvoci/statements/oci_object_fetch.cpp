// Object and collection columns (see oci_object_fetch.h): the converter
// of wire type 160, conver_object, the column step that replaces the
// scalar row-slot handling for such columns, and the collection-element
// leaves of the number, binary-float, text and raw converters.
#include "statements/oci_object_fetch.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "mysql.h"
#include "core/oci_api.h"
#include "statements/oci_convert.h"
#include "core/oci_define_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "core/oci_memory.h"
#include "values/oci_number.h"
#include "objects/oci_object.h"
#include "statements/oci_sqlscan.h"
#include "values/oci_string.h"
#include "values/oci_time.h"
#include "base/oci_utils.h"

using dvoci::object::is_number_kind;
using dvoci::object::is_string_kind;
using dvoci::object::is_timestamp_kind;
using dvoci::object::store_ptr;

namespace dvoci {
namespace objfetch {
namespace {

constexpr size_t kStringRecord = sizeof(st_mysql_complex_bind_string);
constexpr size_t kHeaderRecord = sizeof(st_mysql_complex_bind_header);
constexpr ub4 kDynamicFetch = 0x2;
constexpr sb2 kIndNull = -1;

const st_mysql_complex_bind_header *header_at(const unsigned char *rec) noexcept
{
  return reinterpret_cast<const st_mysql_complex_bind_header *>(rec);
}

size_t record_size(const unsigned char *rec) noexcept
{
  return convert_type_to_complex(header_at(rec)->buffer_type);
}

// The length a string record carries (0 for other records).
unsigned long record_length(const unsigned char *rec) noexcept
{
  if (record_size(rec) != kStringRecord)
    return 0;
  return reinterpret_cast<const st_mysql_complex_bind_string *>(rec)->length;
}

// The byte length of a machine value (0 for types that carry a length or
// are read through their record).
unsigned long fixed_size(int type) noexcept
{
  switch (type) {
  case MYSQL_TYPE_TINY: return 1;
  case MYSQL_TYPE_SHORT: return 2;
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_INT24:
  case MYSQL_TYPE_FLOAT: return 4;
  case MYSQL_TYPE_LONGLONG:
  case MYSQL_TYPE_DOUBLE: return 8;
  case MYSQL_TYPE_DATETIME: return sizeof(MYSQL_TIME);
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_NANO: return sizeof(ORACLE_TIME);
  default: return 0;
  }
}

// A result bind made from one record, as the element converters read it.
// An object record stands for itself (its converter reads the record);
// every other record gives its value buffer.
struct TempBind {
  MYSQL_BIND b;
  unsigned long length;
  my_bool is_null;

  explicit TempBind(const unsigned char *rec) noexcept : b(), length(0), is_null(0)
  {
    const st_mysql_complex_bind_header *h = header_at(rec);
    b.buffer_type = h->buffer_type;
    b.buffer = h->buffer_type == MYSQL_TYPE_OBJECT ? const_cast<unsigned char *>(rec) : h->buffer;
    length = record_size(rec) == kStringRecord ? record_length(rec)
             : h->buffer != nullptr            ? fixed_size(h->buffer_type)
                                               : 0;
    is_null = h->is_null;
    b.length = &length;
    b.is_null = &is_null;
  }
  TempBind(const TempBind &) = delete;
  TempBind &operator=(const TempBind &) = delete;
};

bool is_int_wire(int t) noexcept
{
  return t == MYSQL_TYPE_TINY || t == MYSQL_TYPE_SHORT || t == MYSQL_TYPE_LONG ||
         t == MYSQL_TYPE_LONGLONG || t == MYSQL_TYPE_INT24;
}

// A machine value of a record as the scalar converters read it.
convert::Wire wire_of(int type, const char *data, unsigned long length) noexcept
{
  convert::Wire w;
  w.data = data;
  w.length = length;
  w.type = type;
  return w;
}

/* ---- the null-indicator structure of an instance ---- */

// The null structure of one row's instance: for an object type the
// instance's own indicator, then one per attribute (OCIInd each); for a
// collection type one indicator.
struct NullInds {
  ub1 *base = nullptr;
  size_t slots = 0;

  void set(size_t i, sb2 v) const noexcept
  {
    if (base != nullptr && i < slots)
      memcpy(base + i * sizeof(sb2), &v, sizeof v);
  }
};

// The null structure of array row `row` (indpp[row]), when the
// application passed indpp; *indszp, when given, bounds it.
NullInds null_inds_of(const DVCIObjectInfo *info, ub4 row) noexcept
{
  NullInds n;
  if (info == nullptr || info->indpp == nullptr || info->indpp[row] == nullptr ||
      info->tdo == nullptr)
    return n;
  const DVCI_COMPLEX_TYPE_OBJECT *node = object::object_node(info->tdo);
  n.base = static_cast<ub1 *>(info->indpp[row]);
  n.slots = node != nullptr ? node->attr_no + 1 : 1;
  if (info->indszp != nullptr && *info->indszp != 0 && *info->indszp / sizeof(sb2) < n.slots)
    n.slots = *info->indszp / sizeof(sb2);
  return n;
}

/* ---- attributes ---- */

// One attribute value from its record into the slot.  0; -1 (602 recorded
// for descriptor failures) or the number parser's code.
sword attribute_value(OCIEnv *env, OCIError *errhp, const DVCI_CHILD_TYPE &c, const unsigned char *rec,
                      ub1 *slot, bool *left_null)
{
  const st_mysql_complex_bind_header *h = header_at(rec);
  const int wire = h->buffer_type;
  const char *data = static_cast<const char *>(h->buffer);
  unsigned long len = record_length(rec);
  *left_null = false;
  if (data == nullptr) {
    if (len != 0 || (!is_string_kind(c.type) && c.type != DVCI_TYPE_RAW))
      return OCI_ERROR;
    data = "";
  }
  if (is_number_kind(c.type)) {
    char text[24];
    if (is_int_wire(wire)) {
      char *end = longlong10_to_str(convert::wire_int(wire_of(wire, data, fixed_size(wire))), text,
                                    -10);
      data = text;
      len = static_cast<unsigned long>(end - text);
    } else if (record_size(rec) != kStringRecord) {
      return OCI_ERROR;
    }
    OCINumber num;
    int rc = getNumberFromStr(&num, data, static_cast<ub4>(len));
    if (rc != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail call getNumberFromStr, src value:%.*s", (int)len, data);
      return rc;
    }
    memcpy(slot, &num, sizeof num);
    return OCI_SUCCESS;
  }
  if (is_string_kind(c.type)) {
    OCIString *s = nullptr;
    if (varlen::string_assign_text(env, errhp, reinterpret_cast<const OraText *>(data),
                                   static_cast<ub4>(len), &s) != OCI_SUCCESS) {
      string_free_memory(env, errhp, s);
      return OCI_ERROR;
    }
    store_ptr(slot, s);
    *left_null = s == nullptr;
    return OCI_SUCCESS;
  }
  if (c.type == DVCI_TYPE_RAW) {
    OCIRaw *r = nullptr;
    if (varlen::raw_assign_bytes(env, errhp, reinterpret_cast<const ub1 *>(data),
                                 static_cast<ub4>(len), &r) != OCI_SUCCESS) {
      raw_free_memory(env, errhp, r);
      return OCI_ERROR;
    }
    store_ptr(slot, r);
    *left_null = r == nullptr;
    return OCI_SUCCESS;
  }
  if (c.type == DVCI_TYPE_DATE) {
    if (wire != MYSQL_TYPE_DATETIME)
      return OCI_ERROR;
    MYSQL_TIME t;
    memcpy(&t, data, sizeof t);
    const OCIDate d = convert::ocidate_of(t.year, t.month, t.day, t.hour, t.minute, t.second);
    memcpy(slot, &d, sizeof d);
    return OCI_SUCCESS;
  }
  if (c.type == DVCI_TYPE_FLOAT || c.type == DVCI_TYPE_DOUBLE) {
    if (wire != MYSQL_TYPE_FLOAT && wire != MYSQL_TYPE_DOUBLE)
      return OCI_ERROR;
    double v = convert::wire_double(wire_of(wire, data, fixed_size(wire)));
    if (c.type == DVCI_TYPE_FLOAT) {
      float f = static_cast<float>(v);
      memcpy(slot, &f, sizeof f);
    } else {
      memcpy(slot, &v, sizeof v);
    }
    return OCI_SUCCESS;
  }
  if (is_timestamp_kind(c.type)) {
    void *ts = nullptr;
    if (descriptor_new(env, &ts, OCI_DTYPE_TIMESTAMP) != OCI_SUCCESS ||
        ts == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorAlloc is error");
      return dvci_error_internal(errhp, "OCIDescriptorAlloc is error");
    }
    store_ptr(slot, ts);  // owned by the instance from here on
    ORACLE_TIME t;
    memcpy(&t, data, sizeof t);
    if (OracleTimeToOCIDateTime(&t, static_cast<OCIDateTime *>(ts)) != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OracleTimeToOCIDateTime is error");
      return dvci_error_internal(errhp, "OracleTimeToOCIDateTime is error");
    }
    return OCI_SUCCESS;
  }
  return OCI_ERROR;  // nested object, collection, interval, XMLTYPE
}

// fill_object()
//   conver_object's work; also marks each attribute in the instance's
//   null-indicator structure (when there is one).
sword fill_object(OCIEnv *env, OCIError *errhp, const DVCI_COMPLEX_TYPE *tree,
                  const unsigned char *first, unsigned long length, void *instance,
                  const NullInds &inds)
{
  if (instance == nullptr || tree == nullptr || tree->type != DVCI_TYPE_OBJECT)
    return OCI_ERROR;
  const auto *node = reinterpret_cast<const DVCI_COMPLEX_TYPE_OBJECT *>(tree);
  // Count the records: each must lie wholly inside the given bytes.
  unsigned int n = 0;
  if (length != 0) {
    if (first == nullptr)
      return OCI_ERROR;
    const unsigned char *end = first + length;
    unsigned char *cur = const_cast<unsigned char *>(first);
    while (cur < end) {
      if (static_cast<size_t>(end - cur) < kHeaderRecord ||
          static_cast<size_t>(end - cur) < record_size(cur))
        return OCI_ERROR;
      skip_param_complex(&cur);
      ++n;
    }
  }
  if (n != node->attr_no) {
    DVCI_LOG(LOG_LEVEL_ERROR, "object attribute records:%u, type attributes:%u", n, node->attr_no);
    return OCI_ERROR;
  }
  if (n == 0)
    return OCI_SUCCESS;
  inds.set(0, 0);
  unsigned char *cur = const_cast<unsigned char *>(first);
  for (unsigned int i = 0; i < node->attr_no; ++i, skip_param_complex(&cur)) {
    const DVCI_CHILD_TYPE &c = node->child[i];
    const st_mysql_complex_bind_header *h = header_at(cur);
    DVCI_LOG(LOG_LEVEL_DEBUG, "complex_type(%d), buffer_type(%d)", c.type, (int)h->buffer_type);
    if (c.type == DVCI_TYPE_OBJECT || c.type == DVCI_TYPE_COLLECTION || c.type > 17)
      return OCI_ERROR;
    if (h->is_null) {
      inds.set(i + 1, kIndNull);  // the slot stays as the cleared instance left it
      continue;
    }
    bool left_null = false;
    sword rc = attribute_value(env, errhp, c, cur, static_cast<ub1 *>(instance) + c.mem_position,
                               &left_null);
    if (rc != OCI_SUCCESS)
      return rc;
    inds.set(i + 1, left_null ? kIndNull : 0);
  }
  return OCI_SUCCESS;
}

/* ---- array rows of a scalar define ---- */

void put_indicator(const OCIDefineVarInfo &vi, ub4 r, sb2 v) noexcept
{
  if (vi.indp != nullptr)
    memcpy(static_cast<ub1 *>(vi.indp) + static_cast<size_t>(r) * vi.indskip, &v, sizeof v);
}

void put_length(const OCIDefineVarInfo &vi, ub4 r, ub4 v) noexcept
{
  if (vi.rlenp == nullptr)
    return;
  ub1 *at = reinterpret_cast<ub1 *>(vi.rlenp) + static_cast<size_t>(r) * vi.rlskip;
  if (vi.rlen_size == 4) {
    memcpy(at, &v, sizeof v);
  } else {
    ub2 n = static_cast<ub2>(v);
    memcpy(at, &n, sizeof n);
  }
}

void put_rcode(const OCIDefineVarInfo &vi, ub4 r, ub2 v) noexcept
{
  if (vi.rcodep != nullptr)
    memcpy(reinterpret_cast<ub1 *>(vi.rcodep) + static_cast<size_t>(r) * vi.rcskip, &v, sizeof v);
}

// The define made for a PL/SQL table OUT bind (its return code is the
// bind's ub4 current-element count).
bool is_plarray_define(const OCIDefine &d) noexcept
{
  return d.plarray_curelep != nullptr &&
         static_cast<void *>(d.var_info.rcodep) == static_cast<void *>(d.plarray_curelep);
}

// The element count through the define's return-code pointer: 32 bits for
// a PL/SQL table define, else 16 bits (65535 for larger counts).
void store_count(const OCIDefine &d, ub4 row, unsigned long count) noexcept
{
  if (is_plarray_define(d)) {
    ub4 n = static_cast<ub4>(count);
    memcpy(d.plarray_curelep, &n, sizeof n);
    return;
  }
  put_rcode(d.var_info, row, static_cast<ub2>(count > 65535 ? 65535 : count));
}

// Array rows the define's buffers hold.
unsigned long long array_rows(const OCIDefine &d, const OCIStmt *s) noexcept
{
  if (is_plarray_define(d))
    return d.plarray_max;
  return s != nullptr ? s->fetch_nrows : 0;
}

/* ---- elements ---- */

sword unknown_element(OCIError *errhp, const OCIDefine &d, int wire, ub4 row, unsigned long pos)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "OCIHandleObjectConversion get UNKNOW type %u in row %u position %lu",
           (unsigned)wire, (unsigned)row, pos);
  return dvci_error_ora(errhp, 932, "inconsistent datatypes: expected %s got %s",
                        getOracleTypeName(d.var_info.dty), getOracleTypeNameByMysqlType(wire));
}

// Converts one non-NULL element into array row r (or into the define's
// collection) through the converter of its field type.
sword convert_element(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND &b, OCIDefine &d, ub4 r,
                      ub4 row, unsigned long pos, ub4 *a, ub4 *c)
{
  const int t = b.buffer_type;
  const char *what;
  sword (*conv)(OCIStmt *, OCIError *, MYSQL_BIND *, OCIDefine *, ub4, ub4 *, ub4 *);
  switch (t) {
  case MYSQL_TYPE_DECIMAL:
  case MYSQL_TYPE_NEWDECIMAL:
  case MYSQL_TYPE_DV_NUMBER_FLOAT: what = "NUMBER", conv = OCIHandleNumberConversion; break;
  case MYSQL_TYPE_TINY:
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_LONGLONG:
  case MYSQL_TYPE_INT24: what = "INT", conv = OCIHandleIntConversion; break;
  case MYSQL_TYPE_FLOAT:
  case MYSQL_TYPE_DOUBLE: what = "BINARY FLOAT", conv = OCIHandleBFltConversion; break;
  case MYSQL_TYPE_DATETIME: what = "DATE", conv = OCIHandleDatetimeConversion; break;
  case MYSQL_TYPE_VARCHAR:
  case MYSQL_TYPE_DV_NVARCHAR2:
  case MYSQL_TYPE_DV_NCHAR:
  case MYSQL_TYPE_VAR_STRING:
  case MYSQL_TYPE_STRING: what = "STRING", conv = OCIHandleStrConversion; break;
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
  case MYSQL_TYPE_DV_TIMESTAMP_NANO: what = "TIMESTAMP", conv = OCIHandleTimestampConversion; break;
  case MYSQL_TYPE_DV_RAW: what = "RAW", conv = OCIHandleRawConversion; break;
  case MYSQL_TYPE_DV_UROWID: what = "ROWID", conv = OCIHandleRowIdConversion; break;
  case MYSQL_TYPE_ORA_BLOB:
  case MYSQL_TYPE_ORA_CLOB:
    what = "LOB";
    conv = (d.var_info.mode & kDynamicFetch) ? OCIHandleDynamicLobConversion
                                             : OCIHandleLobConversion;
    break;
  case MYSQL_TYPE_OBJECT: what = "OBJECT", conv = OCIHandleObjectConversion; break;
  case MYSQL_TYPE_CURSOR: what = "CURSOR", conv = OCIHandleCursorConversion; break;
  default: return unknown_element(errhp, d, t, row, pos);
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIHandleObjectConversion get %s in row %u position %lu", what,
           (unsigned)row, pos);
  return conv(stmtp, errhp, &b, &d, r, a, c);
}

// The define's object information for a SQLT_NTY target, checked.
DVCIObjectInfo *nty_info(const OCIDefine &d) noexcept
{
  DVCIObjectInfo *info = d.object_info;
  if (info == nullptr || info->tdo == nullptr || info->pgvpp == nullptr)
    return nullptr;
  return info;
}

// row_instance()
//   The instance of array row `row` of a SQLT_NTY define: pgvpp, and
//   indpp when given, are arrays of pointers, one entry per row.  A NULL
//   instance entry gets a new instance of the define's type (the
//   application owns it, as the one OCIDefineObject made); a NULL
//   null-structure entry gets the null structure of the row's instance.
//   Returns: the instance; NULL with 602 recorded when none can be made.
void *row_instance(const DVCIObjectInfo &info, OCIDefine &d, ub4 row, OCIError *errhp) noexcept
{
  void *&inst = info.pgvpp[row];
  if (inst == nullptr) {
    inst = new_object_info(d.p_env, errhp, info.tdo);
    if (inst == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call new_object_info fail, row:%u", (unsigned)row);
      dvci_error_internal(errhp, "call new_object_info fail");
      return nullptr;
    }
  }
  if (info.indpp != nullptr && info.indpp[row] == nullptr) {
    size_t n = 0;
    info.indpp[row] = object::null_struct(inst, &n);
  }
  return inst;
}

// element_type()
//   The element type of a collection of objects, from the environment's
//   type cache, where the application's OCITypeByName put it.
//   Returns: the descriptor; NULL with 602 recorded when the elements are
//   no objects or their type was never looked up.
OCIType *element_type(OCIError *errhp, OCIEnv *env, const OCIType *coll_tdo) noexcept
{
  const DVCI_COMPLEX_TYPE_COLLECTION *node = object::collection_node(coll_tdo);
  const DVCI_COMPLEX_TYPE *elem = node != nullptr ? node->child.object : nullptr;
  OCIType *tdo = nullptr;
  if (node != nullptr && node->child.type == DVCI_TYPE_OBJECT && elem != nullptr) {
    tdo = object::find_type(env, elem->owner_name, elem->type_name);
    if (tdo == nullptr)
      DVCI_LOG(LOG_LEVEL_ERROR, "element type %s.%s was not looked up", elem->owner_name,
               elem->type_name);
  }
  if (tdo == nullptr || tdo->type != DVCI_TYPE_OBJECT) {
    DVCI_LOG(LOG_LEVEL_ERROR, "collection child type is not object");
    dvci_error_internal(errhp, "collection child type is not object");
    return nullptr;
  }
  return tdo;
}

// One object of a collection of objects: a new instance of the element
// type, filled and appended to the collection.
sword object_element(OCIError *errhp, OCIEnv *env, const st_mysql_complex_bind_object &rec,
                     OCIType *tdo, OCIColl *coll)
{
  void *inst = new_object_info(env, errhp, tdo);
  if (inst == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call new_object_info fail");
    return dvci_error_internal(errhp, "call new_object_info fail");
  }
  if (fill_object(env, errhp, tdo->complex_type, static_cast<unsigned char *>(rec.header.buffer),
                  rec.length, inst, NullInds{}) != OCI_SUCCESS) {
    free_object_info(env, errhp, inst);
    DVCI_LOG(LOG_LEVEL_ERROR, "call conver_object fail");
    return dvci_error_internal(errhp, "call conver_object fail");
  }
  if (coll_append_elem(env, errhp, coll, inst, nullptr) != OCI_SUCCESS) {
    free_object_info(env, errhp, inst);
    DVCI_LOG(LOG_LEVEL_ERROR, "call OCICollAppend fail");
    return dvci_error_internal(errhp, "call OCICollAppend fail");
  }
  return OCI_SUCCESS;
}

/* ---- top records ---- */

// A collection: refills the define's collection or spreads the elements
// over the array rows of a scalar define.
sword collection_top(OCIStmt *stmtp, OCIError *errhp, const st_mysql_complex_bind_object &top,
                     OCIDefine &d, ub4 row, ub4 *actual_length, ub4 *copy_length)
{
  const unsigned long count = top.length;
  const bool nty = d.var_info.dty == SQLT_NTY;
  unsigned long long base = 0;
  OCIEnv *env = d.p_env;
  DVCIObjectInfo *info = nullptr;
  OCIColl *coll = nullptr;
  if (nty) {
    info = nty_info(d);
    if (info == nullptr || info->tdo->type != DVCI_TYPE_COLLECTION) {
      DVCI_LOG(LOG_LEVEL_ERROR, "object_info is null");
      return dvci_error_internal(errhp, "object_info is null");
    }
    coll = static_cast<OCIColl *>(row_instance(*info, d, row, errhp));
    if (coll == nullptr)
      return OCI_ERROR;
  } else {
    // Row r's elements follow row r - 1's within one fetch call, whatever
    // their counts; a row converted on its own starts at row x count.
    base = row != 0 && d.spread_next_row == row ? d.spread_end
                                                : static_cast<unsigned long long>(row) * count;
    const unsigned long long rows = array_rows(d, stmtp);
    const unsigned long long need = base + count;
    if (need > rows) {
      DVCI_LOG(LOG_LEVEL_ERROR,
               "collection of %lu elements in row %u does not fit the define's %llu array rows",
               count, (unsigned)row, rows);
      return dvci_error_ora(errhp, 6513,
                            "PL/SQL: index for PL/SQL table out of range for host language array");
    }
  }
  if (count != 0 && top.header.buffer == nullptr)
    return dvci_error_internal(errhp, "input buffer is null, row:%d", (int)row);
  store_count(d, row, count);
  if (nty) {
    if (coll_free_memory(env, errhp, coll) != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call coll_free_memory fail");
      return dvci_error_internal(errhp, "call coll_free_memory fail");
    }
    null_inds_of(info, row).set(0, 0);
  } else {
    d.spread_next_row = row + 1;
    d.spread_end = base + count;
  }
  OCIType *elem_tdo = nullptr;  // objects: looked up at the first one
  unsigned char *cur = static_cast<unsigned char *>(top.header.buffer);
  for (unsigned long i = 0; i < count; ++i, skip_param_complex(&cur)) {
    const ub4 r = nty ? row : static_cast<ub4>(base + i);
    TempBind t(cur);
    ub4 a = 0, c = 0;
    if (t.is_null) {
      if (t.b.buffer_type == MYSQL_TYPE_CURSOR) {
        sword rc = OCIHandleNullCursorConversion(stmtp, errhp, &t.b, &d, r, nullptr, nullptr);
        if (rc != OCI_SUCCESS)
          return rc;
      } else if (nty) {
        ub2 ind = DVCI_IND_NULL;
        if (coll_append_elem(env, errhp, coll, nullptr, &ind) != OCI_SUCCESS) {
          DVCI_LOG(LOG_LEVEL_ERROR, "fail call OCICollAppend OCINumber.");
          return dvci_error_internal(errhp, "call OCICollAppend fail");
        }
        continue;
      }
      if (!nty) {
        put_indicator(d.var_info, r, kIndNull);
        put_length(d.var_info, r, 0);
        OCIHandleNULLValue(&d, r);
      }
      continue;
    }
    sword rc;
    if (nty && t.b.buffer_type == MYSQL_TYPE_OBJECT) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "OCIHandleObjectConversion get OBJECT in row %u position %lu",
               (unsigned)row, i);
      if (elem_tdo == nullptr && (elem_tdo = element_type(errhp, env, info->tdo)) == nullptr)
        return OCI_ERROR;
      rc = object_element(errhp, env, *reinterpret_cast<const st_mysql_complex_bind_object *>(cur),
                          elem_tdo, coll);
    } else {
      rc = convert_element(stmtp, errhp, t.b, d, r, row, i, &a, &c);
    }
    if (rc != OCI_SUCCESS)
      return rc;
    if (!nty) {
      sb2 ind = 0;
      if (c < a)
        ind = a <= 32767 ? static_cast<sb2>(a) : static_cast<sb2>(-2);
      put_indicator(d.var_info, r, ind);
      put_length(d.var_info, r, c);
    }
    *actual_length += a;
    *copy_length += c;
  }
  return OCI_SUCCESS;
}

sword object_top(OCIStmt *stmtp, OCIError *errhp, const st_mysql_complex_bind_object &top,
                 OCIDefine &d, ub4 row, ub4 *actual_length, ub4 *copy_length)
{
  if (top.type_name != nullptr && strlen(top.type_name) == 7 &&
      strncasecmp(top.type_name, "XMLTYPE", 7) == 0) {
    if (top.header.buffer == nullptr)
      return dvci_error_internal(errhp, "input buffer is null, row:%d", (int)row);
    DVCI_LOG(LOG_LEVEL_DEBUG, "OCIHandleObjectConversion get STR in XMLTYPE");
    TempBind t(static_cast<const unsigned char *>(top.header.buffer));
    ub4 a = 0, c = 0;
    sword rc = OCIHandleStrConversion(stmtp, errhp, &t.b, &d, row, &a, &c);
    *actual_length += a;
    *copy_length += c;
    return rc;
  }
  if (d.var_info.dty != SQLT_NTY) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIHandleObjectConversion is not support");
    return dvci_error_internal(errhp, "OCIHandleObjectConversion is not support");
  }
  DVCIObjectInfo *info = nty_info(d);
  if (info == nullptr ||
      (info->tdo->type != DVCI_TYPE_OBJECT && info->tdo->type != DVCI_TYPE_COLLECTION)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "object_info/pgvpp is null or type is error");
    return dvci_error_internal(errhp, "object_info/pgvpp is null or type is error");
  }
  OCIEnv *env = d.p_env;
  void *inst = row_instance(*info, d, row, errhp);
  if (inst == nullptr)
    return OCI_ERROR;
  if (info->tdo->type == DVCI_TYPE_COLLECTION) {
    OCIType *elem_tdo = element_type(errhp, env, info->tdo);
    if (elem_tdo == nullptr)
      return OCI_ERROR;
    return object_element(errhp, env, top, elem_tdo, static_cast<OCIColl *>(inst));
  }
  if (object_free_memory(env, errhp, inst) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call coll_free_memory fail");
    return dvci_error_internal(errhp, "call coll_free_memory fail");
  }
  if (fill_object(env, errhp, info->tdo->complex_type,
                  static_cast<const unsigned char *>(top.header.buffer), top.length, inst,
                  null_inds_of(info, row)) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call conver_object fail");
    return dvci_error_internal(errhp, "call conver_object fail");
  }
  return OCI_SUCCESS;
}

}  // namespace

sword object_column(OCIStmt &s, OCIError *errhp, OCIDefine &defn, MYSQL_BIND &col, ub4 row,
                    sb4 *is_data_truncated, sb4 *is_column_null) noexcept
{
  OCIDefineVarInfo &vi = defn.var_info;
  const bool is_null = (col.is_null != nullptr ? *col.is_null : col.is_null_value) != 0;
  const auto *top = static_cast<const st_mysql_complex_bind_object *>(col.buffer);
  const bool spread =
      vi.dty != SQLT_NTY &&
      (is_null ? is_plarray_define(defn)
               : top != nullptr && (top->header.buffer_type == MYSQL_TYPE_ARRAY ||
                                    top->header.buffer_type == MYSQL_TYPE_PLARRAY));
  if (spread) {
    // The row slots belong to the elements; the return code takes the count.
    if (is_null) {
      store_count(defn, row, 0);
      return OCI_SUCCESS;
    }
    ub4 actual = 0, copied = 0;
    sword rc = OCIHandleObjectConversion(&s, errhp, &col, &defn, row, &actual, &copied);
    if (rc == OCI_SUCCESS && copied < actual && is_data_truncated != nullptr)
      *is_data_truncated = 1;
    return rc;
  }
  put_rcode(vi, row, is_null ? convert::kRcodeNull : convert::kRcodeOk);
  put_length(vi, row, 0);
  if (is_null) {
    if (vi.indp != nullptr)
      put_indicator(vi, row, kIndNull);
    else if (is_column_null != nullptr)
      *is_column_null = 1;
    if (vi.dty == SQLT_NTY) {
      // The row's instance stays as it was; its null structure says NULL.
      DVCIObjectInfo *info = nty_info(defn);
      if (info != nullptr &&
          (info->tdo->type == DVCI_TYPE_OBJECT || info->tdo->type == DVCI_TYPE_COLLECTION)) {
        if (row_instance(*info, defn, row, errhp) == nullptr)
          return OCI_ERROR;
        null_inds_of(info, row).set(0, kIndNull);
      }
    } else {
      OCIHandleNULLValue(&defn, row);
    }
    return OCI_SUCCESS;
  }
  put_indicator(vi, row, 0);
  ub4 actual = 0, copied = 0;
  sword rc = OCIHandleObjectConversion(&s, errhp, &col, &defn, row, &actual, &copied);
  if (rc != OCI_SUCCESS)
    return rc;
  put_length(vi, row, copied);
  if (copied < actual) {
    DVCI_LOG(LOG_LEVEL_WARN,
             "fetched column value was truncated, position:%d, actual data_len:%d, copy "
             "data_len:%d, buffer len:%d",
             (int)vi.position, (int)actual, (int)copied, (int)vi.value_sz);
    put_indicator(vi, row, actual <= 32767 ? static_cast<sb2>(actual) : static_cast<sb2>(-2));
    if (is_data_truncated != nullptr)
      *is_data_truncated = 1;
    put_rcode(vi, row, convert::kRcodeTruncated);
  }
  return OCI_SUCCESS;
}

}  // namespace objfetch

/* ---- collection-element leaves (SQLT_NTY defines) ---- */

namespace convert {

// The collection the element goes to, or NULL with 602 recorded.
OCIColl *element_target(const Dest &d, const char *converter) noexcept
{
  const DVCIObjectInfo *info = d.defn != nullptr ? d.defn->object_info : nullptr;
  if (info == nullptr || info->tdo == nullptr || info->pgvpp == nullptr ||
      info->pgvpp[d.row] == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call OCIHandleStrConversion defnp object_info is NULL");
    dvci_error_internal(d.errhp, "call OCIHandleStrConversion defnp object_info is NULL");
    return nullptr;
  }
  if (info->tdo->type != DVCI_TYPE_COLLECTION) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call %s(SQLT_NTY) fail, object type is not supprt(%d)", converter,
             info->tdo->type);
    dvci_error_internal(d.errhp, "call %s(SQLT_NTY) fail, object type is not supprt(%d)",
                        converter, info->tdo->type);
    return nullptr;
  }
  return static_cast<OCIColl *>(info->pgvpp[d.row]);
}

Outcome append_element(const Dest &d, OCIColl *coll, void *value, bool owned) noexcept
{
  OCIEnv *env = d.defn->p_env;
  if (coll_append_elem(env, d.errhp, coll, value, nullptr) != OCI_SUCCESS) {
    if (owned)
      object::release_value(env, d.errhp, coll->type, &value, false);
    DVCI_LOG(LOG_LEVEL_ERROR, "fail call OCICollAppend.");
    dvci_error_internal(d.errhp, "call OCICollAppend fail");
    return fail(Fault::recorded);
  }
  return Outcome{};
}

namespace {

// Appends v as the element's kind holds it: a float, a double, or the
// number OCINumberFromReal makes of a real of `length` bytes.
Outcome append_real(const Dest &d, OCIColl *coll, double v, uword length) noexcept
{
  if (coll->type == DVCI_TYPE_FLOAT) {
    float f = static_cast<float>(v);
    return append_element(d, coll, &f, false);
  }
  if (coll->type == DVCI_TYPE_DOUBLE)
    return append_element(d, coll, &v, false);
  OCINumber num;
  if (number_from_real(v, length, &num) != Fault::none)
    return fail(Fault::invalid_number);
  return append_element(d, coll, &num, false);
}

}  // namespace

// number_to_element
//   NULL: not reached (the collection step appends a null element).
//   The decimal text as an OCINumber (a float or double element as that
//   value); text that is no number: 01722.  Lengths stay 0.
Outcome number_to_element(const Wire &w, const Dest &d) noexcept
{
  OCIColl *coll = element_target(d, "OCIHandleNumberConversion");
  if (coll == nullptr)
    return fail(Fault::recorded);
  if (coll->type == DVCI_TYPE_FLOAT || coll->type == DVCI_TYPE_DOUBLE) {
    int err = 0;
    double v = dv_atod(w.data, w.data + w.length, &err);
    if (err != 0)
      return fail(Fault::invalid_number);
    return append_real(d, coll, v, 8);
  }
  if (!object::is_number_kind(coll->type))
    return fail(Fault::inconsistent_types);
  OCINumber num;
  if (getNumberFromStr(&num, w.data, static_cast<ub4>(w.length)) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail call getNumberFromStr, src value:%.*s", (int)w.length, w.data);
    return fail(Fault::invalid_number);
  }
  return append_element(d, coll, &num, false);
}

// float_to_element
//   NULL: not reached.  Wire types 4 and 5 only (else 602); the value as
//   the element's kind holds it (float, double or OCINumber).
Outcome float_to_element(const Wire &w, const Dest &d) noexcept
{
  OCIColl *coll = element_target(d, "OCIHandleNumberConversion");
  if (coll == nullptr)
    return fail(Fault::recorded);
  if ((w.type != MYSQL_TYPE_FLOAT && w.type != MYSQL_TYPE_DOUBLE) ||
      w.length < (w.type == MYSQL_TYPE_FLOAT ? 4u : 8u)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "mysql_res buffer_type is not support");
    dvci_error_internal(d.errhp, "mysql_res buffer_type is not support");
    return fail(Fault::recorded);
  }
  if (coll->type != DVCI_TYPE_FLOAT && coll->type != DVCI_TYPE_DOUBLE &&
      !object::is_number_kind(coll->type))
    return fail(Fault::inconsistent_types);
  return append_real(d, coll, wire_double(w), wire_real_length(w));
}

// text_to_element
//   NULL: not reached.  A new OCIString of the text (an empty text gives a
//   null element).
Outcome text_to_element(const Wire &w, const Dest &d) noexcept
{
  OCIColl *coll = element_target(d, "OCIHandleStrConversion");
  if (coll == nullptr)
    return fail(Fault::recorded);
  if (!object::is_string_kind(coll->type))
    return fail(Fault::inconsistent_types);
  OCIString *s = nullptr;
  OCIEnv *env = d.defn->p_env;
  if (varlen::string_assign_text(env, d.errhp, reinterpret_cast<const OraText *>(w.data),
                                 static_cast<ub4>(w.length), &s) != OCI_SUCCESS) {
    string_free_memory(env, d.errhp, s);
    DVCI_LOG(LOG_LEVEL_ERROR, "fail call getNumberFromStr, src value:%.*s", (int)w.length, w.data);
    return fail(Fault::recorded);
  }
  return append_element(d, coll, s, true);
}

// raw_to_element
//   NULL: not reached.  A new OCIRaw of the bytes (no bytes: a null
//   element).
Outcome raw_to_element(const Wire &w, const Dest &d) noexcept
{
  OCIColl *coll = element_target(d, "OCIHandleStrConversion");
  if (coll == nullptr)
    return fail(Fault::recorded);
  if (coll->type != DVCI_TYPE_RAW)
    return fail(Fault::inconsistent_types);
  OCIRaw *r = nullptr;
  OCIEnv *env = d.defn->p_env;
  if (varlen::raw_assign_bytes(env, d.errhp, reinterpret_cast<const ub1 *>(w.data),
                               static_cast<ub4>(w.length), &r) != OCI_SUCCESS) {
    raw_free_memory(env, d.errhp, r);
    return fail(Fault::recorded);
  }
  return append_element(d, coll, r, true);
}

// object_to_define
//   The table's entry for wire type 160 (every define type): runs
//   OCIHandleObjectConversion on the record tree.  NULL: not reached.
Outcome object_to_define(const Wire &w, const Dest &d) noexcept
{
  if (d.defn == nullptr || w.length < sizeof(st_mysql_complex_bind_object))
    return fail(Fault::null_buffer);
  MYSQL_BIND b{};
  unsigned long len = w.length;
  b.buffer = const_cast<char *>(w.data);
  b.buffer_type = static_cast<enum_field_types>(w.type);
  b.length = &len;
  ub4 a = 0, c = 0;
  if (OCIHandleObjectConversion(d.from, d.errhp, &b, d.defn, d.row, &a, &c) != OCI_SUCCESS)
    return fail(Fault::recorded);
  Outcome o;
  o.actual_length = a;
  o.copy_length = c;
  return o;
}

}  // namespace convert
}  // namespace dvoci

using namespace dvoci::objfetch;

extern "C" sword OCIHandleObjectConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                           OCIDefine *defnp, ub4 row, ub4 *actual_length,
                                           ub4 *copy_length)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIHandleObjectConversion with param stmtp %p errhp %p defnp %p row %u",
           (void *)stmtp, (void *)errhp, (void *)defnp, (unsigned)row);
  if (defnp == nullptr || mysql_res == nullptr || actual_length == nullptr ||
      copy_length == nullptr)
    return dvci_error_internal(errhp, "conversion with invalid param, row:%d", (int)row);
  if (mysql_res->buffer == nullptr)
    return dvci_error_internal(errhp, "input buffer is null, row:%d", (int)row);
  if (stmtp == nullptr)
    stmtp = defnp->stmtp;
  const auto &top = *static_cast<const st_mysql_complex_bind_object *>(mysql_res->buffer);
  switch (static_cast<int>(top.header.buffer_type)) {
  case MYSQL_TYPE_OBJECT:
    return object_top(stmtp, errhp, top, *defnp, row, actual_length, copy_length);
  case MYSQL_TYPE_ARRAY:
  case MYSQL_TYPE_PLARRAY:
    return collection_top(stmtp, errhp, top, *defnp, row, actual_length, copy_length);
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "object type is not array");
    return dvci_error_internal(errhp, "object type is not array");
  }
}

extern "C" sword conver_object(OCIEnv *env, OCIError *errhp, DVCI_COMPLEX_TYPE **tree,
                               unsigned char **first, unsigned long *length, void *instance)
{
  if (tree == nullptr || first == nullptr || length == nullptr)
    return OCI_ERROR;
  return fill_object(env, errhp, *tree, *first, *length, instance, NullInds{});
}
