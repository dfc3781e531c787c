// The column arrays of an array execution and the per-iteration records
// of its result (see oci_array_bind.h).
#include "statements/oci_array_bind.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "mysql.h"
#include "statements/oci_bind.h"
#include "core/oci_bind_handle.h"
#include "statements/oci_bind_table.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "base/oci_log.h"
#include "statements/oci_stmt.h"
#include "statements/oci_utf16_data.h"

namespace dvoci {
namespace arraybind {
namespace {

constexpr size_t kMaxLoggedText = 1024;

/* ---- per-iteration cache ----------------------------------------------------------- */

}  // namespace

sword define_inter_fields(OCIStmt &s, OCIError *errhp, ub4 rowoff)
{
  if (s.stmt == nullptr || !s.stmt->has_added_user_fields)
    return OCI_SUCCESS;
  DVOCIFreeErrorMsg(s.cached_err_msg);
  s.cached_err_msg = DVOCIInitErrorMsg(s.max_cached_len);
  if (s.cached_err_msg == nullptr) {
    long size = static_cast<long>(s.max_cached_len) * static_cast<long>(sizeof(DVOCIErrorMsg));
    DVCI_LOG(LOG_LEVEL_ERROR, "handle memory malloc failed, size:%ld", size);
    return dvci_error_internal(errhp, "handle memory malloc failed, size:%ld", size);
  }
  if (rowoff >= s.max_cached_len)
    return OCI_SUCCESS;
  DVOCIErrorMsg *c = s.cached_err_msg + rowoff;
  const ub4 skip = sizeof(DVOCIErrorMsg);
  const ub4 last = mysql_stmt_field_count(s.stmt);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "handle sql_no and err msg define, count:%ld, sql_no:%p, err_code:%p, err_msg:%p",
           (long)s.max_cached_len, (void *)&c->sql_no, (void *)&c->error_code,
           (void *)c->error_msg);
  // One column into one member of every row's record.
  auto define_member = [&](ub4 pos, void *value, sb4 size, ub2 dty, sb2 *ind, ub4 indskip) {
    OCIDefine *d = nullptr;
    if (bind::define_locked(s, errhp, pos,
                            bind::define_args(value, size, dty, ind, nullptr, 2, nullptr,
                                              OCI_DEFAULT),
                            &d) != OCI_SUCCESS)
      return false;
    HandleLock lock(d);
    bind::define_array_of_struct(*d, skip, indskip, 0, 0);
    return true;
  };
  if (!define_member(1, &c->sql_no, sizeof c->sql_no, SQLT_INT, nullptr, 0))
    return dvci_error_internal(errhp, "handle sql_no param error in OCIDefineByPos, pos:1");
  if (!define_member(2, &c->error_code, sizeof c->error_code, SQLT_INT, nullptr, 0))
    return dvci_error_internal(errhp, "handle error_code param error in OCIDefineByPos, pos:2");
  if (last < 3 ||
      !define_member(last, c->error_msg, sizeof c->error_msg, SQLT_STR, &c->ind_flag, skip))
    return dvci_error_internal(errhp, "handle error_msg param error in OCIDefineByPos, pos:%ld",
                               (long)last);
  return OCI_SUCCESS;
}

namespace {

/* ---- column arrays ------------------------------------------------------------------- */

// Length of element i of a bind: its actual length, or the value size.
ub4 element_length(const OCIBind &b, ub4 i)
{
  if (b.var_info.alenp != nullptr)
    return bind::bind_alen(b, i);
  return b.var_info.value_sz < 0 ? 0 : static_cast<ub4>(b.var_info.value_sz);
}

// Every element of the bind is NULL whatever its indicator says: no value
// buffer, or a RETURNING INTO bind (whose buffers are not read).  An OUT
// value goes as an IN value would (see the single row's marshalling).
bool all_null(const OCIStmt &s, const OCIBind &b)
{
  const OCIBindVarInfo &vi = b.var_info;
  return (vi.valuep == nullptr && vi.iovp == nullptr) ||
         stmt::is_returning_into(s, vi.position - 1);
}

// Element i's indicator is -1.
bool indicated_null(const OCIBind &b, ub4 i)
{
  const OCIBindVarInfo &vi = b.var_info;
  if (vi.indp == nullptr)
    return false;
  sb2 ind;
  memcpy(&ind, static_cast<const ub1 *>(vi.indp) + static_cast<size_t>(i) * b.indskip, sizeof ind);
  return ind == -1;
}

}  // namespace

size_t conversion_slot(ub2 dty)
{
  const DVCIBindType *t = bindtab::find(dty);
  return t != nullptr ? t->element_room : 0;
}

namespace {

// Field type of a value of type dty and length.  VCS and LVC text have no
// entry in the bind type map (they would travel as NULL); they go as text,
// as a single value does.
enum enum_field_types field_type(ub2 dty, sb4 length)
{
  if (dty == SQLT_VCS || dty == SQLT_LVC)
    return MYSQL_TYPE_VAR_STRING;
  return covert_oracle_type_to_mysql(dty, length);
}

// Field type of element i.
enum enum_field_types element_type(const OCIBind &b, ub4 i)
{
  return field_type(b.var_info.dty, static_cast<sb4>(element_length(b, i)));
}

// What the element records of one bind share: the field type and record
// size of every element, found once.  Integers and floats with actual
// lengths take theirs from each element's length (per_element).
struct Shape {
  enum enum_field_types type = MYSQL_TYPE_NULL;
  size_t rec = 0;
  bool per_element = false;
};

Shape shape_of(const OCIBind &b)
{
  Shape sh;
  const ub2 dty = b.var_info.dty;
  const DVCIBindType *t = bindtab::find(dty);
  sh.per_element = b.var_info.alenp != nullptr && t != nullptr && t->sizing != DVCIBindSizing::fixed;
  if (!sh.per_element) {
    const sb4 size = b.var_info.value_sz < 0 ? 0 : b.var_info.value_sz;
    sh.type = field_type(dty, size);
    sh.rec = convert_type_to_complex(sh.type);
  }
  return sh;
}

// Sizes of the element records and of the conversion area.
struct Layout {
  size_t head = 0, records = 0, extra = 0;
  size_t total() const { return head + records + extra; }
};

Layout layout_of(const OCIStmt &s, const OCIBind &b, ub4 iters, ub4 rowoff, bool pl)
{
  Layout l;
  l.head = pl ? sizeof(st_mysql_complex_bind_plarray) : sizeof(st_mysql_complex_bind_object);
  const size_t n = iters > rowoff ? iters - rowoff : 0;
  const Shape sh = shape_of(b);
  if (sh.per_element) {
    for (ub4 i = rowoff; i < iters; ++i)
      l.records += convert_type_to_complex(element_type(b, i));
  } else {
    l.records = n * sh.rec;
  }
  // A UTF-16 text goes as its UTF-8 text, made in the area.
  const size_t slot = utf16data::carries(b)
                          ? bindtab::align8(utf16data::max_utf8(b.var_info.value_sz))
                          : conversion_slot(b.var_info.dty);
  if (slot != 0 && !all_null(s, b)) {
    size_t values = n;
    if (b.var_info.indp != nullptr)
      for (ub4 i = rowoff; i < iters; ++i)
        values -= indicated_null(b, i) ? 1 : 0;
    l.extra = values * slot;
  }
  return l;
}

// Writes the DEBUG line of one stored element (text-like records only).
void log_element(const OCIStmt &s, ub2 dty, const void *record)
{
  auto *h = static_cast<const st_mysql_complex_bind_header *>(record);
  if (h->buffer == nullptr ||
      convert_type_to_complex(h->buffer_type) != sizeof(st_mysql_complex_bind_string))
    return;
  auto *str = static_cast<const st_mysql_complex_bind_string *>(record);
  std::string shown = exec::loggable_value(s, static_cast<const char *>(h->buffer),
                                           std::min<size_t>(str->length, kMaxLoggedText));
  DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_into_bind_array get %s value is %.*s",
           getOracleTypeCodeName(dty), (int)shown.size(), shown.c_str());
}

// element_slot()
//   The array road's slot for the values of bind b read as type dty; the
//   caller's put_element() names each value and its record.  With pack, a
//   number text takes only its own bytes of the conversion area instead of
//   a whole slot.
bindtab::Slot element_slot(OCIStmt &s, OCIError *errhp, OCIBind &b, ub2 dty, char **extra,
                           bool pack)
{
  bindtab::Slot slot{bindtab::kArrayRoad, s, b, errhp, dty, nullptr, 0, b.var_info.alenp != nullptr};
  slot.extra = extra;
  slot.pack = pack;
  return slot;
}

// put_element()
//   One element record from the value at v of length len through the array
//   road's leaf of the slot's type (resolved once per column); has_length
//   tells whether the record carries a length.  A type the array road does
//   not send (no leaf) is refused.
inline sword put_element(bindtab::Put put, bindtab::Slot &slot, void *record, const ub1 *v,
                         ub4 len, bool has_length)
{
  if (put == nullptr)
    return bindtab::refuse_type(bindtab::kArrayRoad, slot.errhp, slot.dty);
  slot.value = v;
  slot.len = len;
  slot.record = record;
  slot.record_has_length = has_length;
  return put(slot);
}

// store_element()
//   Fills one record from the value at v of length len, read as data type
//   dty; numbers and dates are converted into the area at *extra, which
//   moves on.
//   Returns: 0, or -1 (recorded: 01458, 01460, 01480 or 602).
sword store_element(OCIStmt &s, OCIError *errhp, OCIBind &b, ub2 dty, void *record, const ub1 *v,
                    ub4 len, char **extra)
{
  const bool has_length =
      convert_type_to_complex(static_cast<st_mysql_complex_bind_header *>(record)->buffer_type) ==
      sizeof(st_mysql_complex_bind_string);
  bindtab::Slot slot = element_slot(s, errhp, b, dty, extra, false);
  return put_element(bindtab::leaf(bindtab::find(dty), bindtab::kArrayRoad), slot, record, v, len,
                     has_length);
}

}  // namespace

sword build_array_data(OCIStmt &s, OCIError *errhp, OCIBind &b, MYSQL_BIND &mb, ub4 iters,
                       ub4 rowoff, bool pl)
{
  const OCIBindVarInfo &vi = b.var_info;
  const ub4 n = iters > rowoff ? iters - rowoff : 0;
  const Layout l = layout_of(s, b, iters, rowoff, pl);
  char *buf = static_cast<char *>(vi.tmp_valuep);
  if (buf == nullptr || vi.tmp_value_len < l.total())
    return dvci_error_internal(errhp, "fail to build data, buffer of %u bytes for %zu",
                               vi.tmp_value_len, l.total());
  memset(&mb, 0, sizeof mb);
  mb.buffer = buf;
  mb.buffer_length = static_cast<unsigned long>(l.total());
  mb.buffer_type = MYSQL_TYPE_OBJECT;
  mb.is_null = &mb.is_null_value;
  // Unsigned integers stay unsigned in every element.
  mb.is_unsigned = vi.dty == SQLT_UIN;

  // Every byte the client library reads is written here: the buffer is not
  // cleared beforehand.
  char *first = buf + l.head;
  memset(buf, 0, l.head);
  if (pl) {
    auto *head = reinterpret_cast<st_mysql_complex_bind_plarray *>(buf);
    head->object.header.buffer_type = MYSQL_TYPE_PLARRAY;
    head->object.header.buffer = n ? first : nullptr;
    head->object.length = n;
    head->maxrarr_len = vi.maxarr_len;
    head->elem_type = element_type(b, rowoff);
  } else {
    auto *head = reinterpret_cast<st_mysql_complex_bind_object *>(buf);
    head->header.buffer_type = MYSQL_TYPE_ARRAY;
    head->header.buffer = n ? first : nullptr;
    head->length = n;
  }

  char *rec = first;
  char *extra = first + l.records;
  const bool pieces = piece::travels_in_pieces(b);
  if (pieces)
    mb.piece_data_used = 1;
  // Found once for the whole column: element types and record sizes, the
  // NULLs that do not depend on indicators, whether a value's length needs
  // a check against the buffer (bind::value_fits passes every other one).
  const Shape sh = shape_of(b);
  const bool none = all_null(s, b);
  const ub2 dty = vi.dty;
  const DVCIBindType *entry = bindtab::entry_for(b);
  const bool prefixed = entry != nullptr && (entry->fit == bindtab::FitRule::prefix2 ||
                                             entry->fit == bindtab::FitRule::prefix4);
  const bool check_fit = vi.alenp != nullptr || prefixed;
  const bindtab::Put put = bindtab::leaf(entry, bindtab::kArrayRoad);
  bindtab::Slot slot = element_slot(s, errhp, b, dty, &extra, true);
  const bool iov = (vi.mode & OCI_IOV) != 0;
  const bool log = DVCI_LOG_ON(LOG_LEVEL_DEBUG);
  bind::OutInput out(s, b, errhp);  // an OUT-only element refused goes as NULL
  for (ub4 i = rowoff; i < iters; ++i) {
    auto *h = reinterpret_cast<st_mysql_complex_bind_header *>(rec);
    const enum enum_field_types type = sh.per_element ? element_type(b, i) : sh.type;
    const size_t rec_size = sh.per_element ? convert_type_to_complex(type) : sh.rec;
    if (rec_size == sizeof(st_mysql_complex_bind_string)) {
      h->buffer = nullptr;
      h->is_null = 0;
      reinterpret_cast<st_mysql_complex_bind_string *>(rec)->length = 0;
    } else if (rec_size == sizeof(st_mysql_complex_bind_header)) {
      h->buffer = nullptr;
      h->is_null = 0;
    } else {
      memset(rec, 0, rec_size);
    }
    h->buffer_type = type;
    if (!pieces) {
      if (none || indicated_null(b, i)) {
        h->is_null = 1;
      } else {
        const ub1 *value =
            iov ? static_cast<const ub1 *>(GetBufByOCIIov(vi.iovp, i, b.pvskip, OCI_HTYPE_BIND))
                : static_cast<const ub1 *>(vi.valuep) + static_cast<size_t>(i) * b.pvskip;
        const ub4 len = element_length(b, i);
        sword rc = OCI_SUCCESS;
        if (value == nullptr) {
          h->is_null = 1;
        } else if (check_fit && !bind::value_fits(b, value, len, vi.alenp != nullptr, errhp)) {
          rc = OCI_ERROR;
        } else {
          rc = put_element(put, slot, rec, value, len,
                           rec_size == sizeof(st_mysql_complex_bind_string));
          if (rc == OCI_SUCCESS && log)
            log_element(s, dty, rec);
        }
        if (rc != OCI_SUCCESS) {
          if (!out.forgive()) {
            DVCI_LOG(LOG_LEVEL_ERROR, "fail to store value into bind array, ret:%d", rc);
            return rc;
          }
          h->is_null = 1;
        }
      }
    }
    rec += rec_size;
  }
  return OCI_SUCCESS;
}
}  // namespace arraybind
}  // namespace dvoci

/* ---- exported helpers ------------------------------------------------------------------ */

extern "C" sword OCIStmtDefineBufOfInterField(OCIStmt *stmtp, OCIError *errhp, ub4 rowoff)
{
  return dvoci::arraybind::define_inter_fields(*stmtp, errhp, rowoff);
}

sword dvoci::arraybind::calc_array_buf_len(OCIStmt *stmtp, OCIBind *bindp, ub4 iters, ub4 rowoff,
                                           ub4 *elem_size, ub4 *total, ub4 is_pl_array)
{
  const dvoci::arraybind::Layout l =
      dvoci::arraybind::layout_of(*stmtp, *bindp, iters, rowoff, is_pl_array != 0);
  if (l.total() > 0xFFFFFFFFu)
    return OCI_ERROR;
  *elem_size = convert_type_to_complex(dvoci::arraybind::element_type(*bindp, rowoff));
  *total = static_cast<ub4>(l.total());
  return OCI_SUCCESS;
}

extern "C" sword OCIStmtExecuteForCalcArrayBufLen(OCIStmt *stmtp, OCIBind *bindp, ub4 iters,
                                                  ub4 rowoff, ub4 *elem_size, ub4 *total,
                                                  ub4 is_pl_array)
{
  return dvoci::arraybind::calc_array_buf_len(stmtp, bindp, iters, rowoff, elem_size, total,
                                              is_pl_array);
}

extern "C" sword OCIStmtExecuteForBuildArrayData(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                                 MYSQL_BIND *mb, ub4 iters, ub4 rowoff,
                                                 ub4 elem_size, ub4 is_pl_array)
{
  (void)elem_size;  // every element's record takes the size of its own type
  return dvoci::arraybind::build_array_data(*stmtp, errhp, *bindp, *mb, iters, rowoff, is_pl_array != 0);
}

extern "C" sword store_value_into_bind_array(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                             void *record, const void *value, ub4 len, char **extra)
{
  if (value == nullptr)
    return OCI_SUCCESS;
  return dvoci::arraybind::store_element(*stmtp, errhp, *bindp, bindp->var_info.dty, record,
                                   static_cast<const ub1 *>(value),
                                   len, extra);
}
