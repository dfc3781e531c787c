// Bind values: the table of external types and its leaves.  See
// oci_bind_table.h for the roads.
#include "statements/oci_bind_table.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "mysql.h"
#include "core/oci_lob_handle.h"
#include "core/oci_bind_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "core/oci_handle.h"
#include "core/oci_interval_handle.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "values/oci_number.h"
#include "statements/oci_sqlscan.h"
#include "statements/oci_stmt.h"
#include "core/oci_utf16.h"
#include "statements/oci_utf16_data.h"
#include "base/oci_utils.h"

namespace dvoci {
namespace bindtab {

namespace {

constexpr ub4 kAttrEmptyLob = OCI_ATTR_LOBEMPTY;
constexpr size_t kMaxLoggedText = 1024;
// Longest number without its length byte.
constexpr ub4 kNumberBytes = 21;
static_assert(DVCI_BIND_TIME_SCRATCH == sizeof(MYSQL_TIME), "a date travels as one MYSQL_TIME");

// Magnitude of a signed field, saturated at INT_MAX.
int magnitude(sb4 v) noexcept
{
  long long m = llabs(static_cast<long long>(v));
  return static_cast<int>(std::min<long long>(m, INT_MAX));
}

void log_text(const Slot &s, const char *data, size_t len)
{
  if (!DVCI_LOG_ON(LOG_LEVEL_DEBUG))
    return;
  DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get %s, len is %ld",
           getOracleTypeCodeName(s.dty), (long)len);
  std::string shown = exec::loggable_value(s.stmt, data, std::min(len, kMaxLoggedText));
  DVCI_LOG(LOG_LEVEL_DEBUG, "value is %.*s", (int)shown.size(), shown.c_str());
}

// The bind's scratch buffer, at least size bytes and zeroed.
void *scratch(Slot &s, ub4 size)
{
  int rc = OCIBindHandleBufferCheck(&s.bind, size);
  if (rc != 0 || s.bind.var_info.tmp_valuep == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to malloc buffer, ret:%d", rc);
    dvci_error_internal(s.errhp, "fail to malloc buffer, ret:%d", rc);
    return nullptr;
  }
  return s.bind.var_info.tmp_valuep;
}

void point_at(MYSQL_BIND &mb, enum enum_field_types type, const void *buf, unsigned long len)
{
  mb.buffer_type = type;
  mb.buffer = const_cast<void *>(buf);
  mb.buffer_length = len;
}

/* ---- the row road: one MYSQL_BIND per position ----------------------------- */

// The record points at the value with type.
void row_land(Slot &s, enum enum_field_types type, const void *buf, unsigned long n)
{
  point_at(*s.mb, type, buf, n);
}

void row_land_null(Slot &s)
{
  s.mb->is_null_value = 1;
  s.mb->buffer_type = MYSQL_TYPE_NULL;
}

// Conversions go to the bind's scratch buffer of row_size bytes.
void *row_conversion(Slot &s, ub4 row_size) { return scratch(s, row_size); }

void row_move_on(Slot &, size_t) {}

// The record points at the whole scratch buffer, the text's length kept in
// the bind.
void row_land_number(Slot &s, char *buf, ub2 size)
{
  s.bind.var_info.length = size;
  point_at(*s.mb, MYSQL_TYPE_NEWDECIMAL, buf, DVCI_BIND_NUMBER_SCRATCH);
  s.mb->length = &s.bind.var_info.length;
}

void row_mark_unsigned(Slot &s, bool is_unsigned) { s.mb->is_unsigned = is_unsigned; }

/* ---- the element roads: one record per element or attribute ---------------- */

// The record (whose type is set) takes the buffer, and n when it carries a
// length.
void element_land(Slot &s, enum enum_field_types, const void *buf, unsigned long n)
{
  static_cast<st_mysql_complex_bind_header *>(s.record)->buffer = const_cast<void *>(buf);
  if (s.record_has_length)
    static_cast<st_mysql_complex_bind_string *>(s.record)->length = n;
}

// The record keeps no buffer and is marked NULL.
void element_land_null(Slot &s)
{
  auto *h = static_cast<st_mysql_complex_bind_header *>(s.record);
  h->buffer = nullptr;
  h->is_null = 1;
  if (s.record_has_length)
    static_cast<st_mysql_complex_bind_string *>(s.record)->length = 0;
}

// Conversions go to the conversion area at *extra, moved on by the leaf.
void *element_conversion(Slot &s, ub4) { return *s.extra; }

void element_move_on(Slot &s, size_t n) { *s.extra += n; }

// The record takes the text; the area moves on by the text (packed) or a
// whole slot.
void element_land_number(Slot &s, char *buf, ub2 size)
{
  element_land(s, MYSQL_TYPE_NEWDECIMAL, buf, size);
  element_move_on(s, s.pack ? size : kNumberSlot);
}

// An array parameter says it for the whole column.
void element_mark_unsigned(Slot &, bool) {}

}  // namespace

// Fields: leaf, name; descriptor_bytes_checked, ref_cursor_inout,
// logs_values, logs_refusals; number_room; where values land and
// conversions go.
constexpr Road kRowRoad = {kRowLeaf, "store_value_in_mysql_bind",
                           true, true, true, false,
                           DVCI_BIND_NUMBER_SCRATCH,
                           row_land, row_land_null, row_conversion, row_move_on, row_land_number,
                           row_mark_unsigned};

constexpr Road kArrayRoad = {kArrayLeaf, "store_value_into_bind_array",
                             false, false, false, true,
                             kNumberSlot,
                             element_land, element_land_null, element_conversion,
                             element_move_on, element_land_number, element_mark_unsigned};

constexpr Road kAttributeRoad = {kAttributeLeaf, "store_value_into_bind_object",
                                 false, false, false, true,
                                 kNumberSlot,
                                 element_land, element_land_null, element_conversion,
                                 element_move_on, element_land_number, element_mark_unsigned};

namespace {

sword refuse_conversion(OCIError *errhp)
{
  return dvci_error_ora(errhp, 1460, "unimplemented or unreasonable conversion requested");
}

/* ---- leaves: one per family of external types ----------------------------
 *
 * Each leaf is made for every road that sends its types, from the road's
 * record R (see the table).  */

// empty_text_is_null()
//   A character value of no characters (CHR, AFC, STR, AVC, VCS, LVC, LNG) goes
//   as NULL on every road: a VARCHAR2 holds no empty string, so an empty
//   text bound is the NULL value.  n is the count of characters the value
//   would send.  Returns: true when the value went as NULL.
template <const Road &R> bool empty_text_is_null(Slot &s, size_t n)
{
  if (n != 0)
    return false;
  if (R.logs_values)
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind %s of no characters, bind null",
             getOracleTypeCodeName(s.dty));
  R.land_null(s);
  return true;
}

// text_in_place()
//   CHR / AFC / LNG: the bytes in place, as many as the value length says
//   (no terminator).  CHR without an exact length (an actual length) loses
//   its trailing blanks; AFC and LNG keep them.
template <const Road &R> sword text_in_place(Slot &s)
{
  ub4 n = s.len;
  const bool chr = s.dty == SQLT_CHR;
  if (chr && !s.exact_len)
    while (n > 0 && s.value[n - 1] == ' ')
      --n;
  if (empty_text_is_null<R>(s, n))
    return OCI_SUCCESS;
  R.land(s, s.dty == SQLT_AFC ? MYSQL_TYPE_STRING : MYSQL_TYPE_VAR_STRING, s.value, n);
  if (R.logs_values)
    log_text(s, reinterpret_cast<const char *>(s.value), n);
  return OCI_SUCCESS;
}

// text_terminated()
//   STR / AVC: the text up to its NUL, which must lie within the value
//   length (01480 otherwise).  A value length of 0 or 1 has room for no
//   character: NULL, whatever the byte holds.
template <const Road &R> sword text_terminated(Slot &s)
{
  const enum enum_field_types type =
      s.dty == SQLT_STR ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_STRING;
  if (s.len <= 1) {
    if (R.logs_values && s.len == 1)
      DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind SQLT_STR value_sz=1, bind null");
    R.land_null(s);
    return OCI_SUCCESS;
  }
  const void *nul = memchr(s.value, '\0', s.len);
  if (nul == nullptr) {
    if (DVCI_LOG_ON(LOG_LEVEL_ERROR)) {
      std::string shown = exec::loggable_value(s.stmt, reinterpret_cast<const char *>(s.value),
                                               std::min<size_t>(s.len, kMaxLoggedText));
      DVCI_LOG(LOG_LEVEL_ERROR,
               "01480: trailing null missing from STR bind value, length:%d, value:%.*s",
               (int)s.len, (int)shown.size(), shown.c_str());
    }
    return dvci_error_ora(s.errhp, 1480, "trailing null missing from STR bind value");
  }
  size_t n = static_cast<const ub1 *>(nul) - s.value;
  if (empty_text_is_null<R>(s, n))
    return OCI_SUCCESS;
  R.land(s, type, s.value, n);
  if (R.logs_values)
    log_text(s, reinterpret_cast<const char *>(s.value), n);
  return OCI_SUCCESS;
}

// text_utf16()
//   CHR / AFC / STR / AVC / VCS / LVC / LNG of a bind that carries
//   UTF-16: the value read as its type lays it out (oci_utf16_data.h; LNG
//   as CHR of an exact length, blanks kept), sent as its UTF-8 text from
//   the road's conversion room.  Not UTF-16: 29275; STR
//   without its 2-byte NUL: 01480; no characters: NULL.
template <const Road &R> sword text_utf16(Slot &s)
{
  std::string &u8 = utf16data::scratch();
  switch (utf16data::read_value(s.dty, s.value, s.len, s.exact_len, u8,
                                utf16data::swapped(s.bind))) {
  case utf16data::In::bad:
    if (R.logs_refusals || R.logs_values)
      DVCI_LOG(LOG_LEVEL_ERROR, "%s: %s value is not UTF-16", R.name,
               getOracleTypeCodeName(s.dty));
    return refuse_utf16(s.errhp);
  case utf16data::In::no_nul:
    DVCI_LOG(LOG_LEVEL_ERROR, "01480: trailing null missing from STR bind value, length:%d",
             (int)s.len);
    return dvci_error_ora(s.errhp, 1480, "trailing null missing from STR bind value");
  case utf16data::In::empty:
    empty_text_is_null<R>(s, 0);
    return OCI_SUCCESS;
  case utf16data::In::text: break;
  }
  char *buf = static_cast<char *>(R.conversion(s, static_cast<ub4>(u8.size() + 1)));
  if (buf == nullptr)
    return OCI_ERROR;
  memcpy(buf, u8.data(), u8.size());
  const bool fixed = s.dty == SQLT_AFC || s.dty == SQLT_AVC;
  R.land(s, fixed ? MYSQL_TYPE_STRING : MYSQL_TYPE_VAR_STRING, buf, u8.size());
  R.move_on(s, u8.size());
  if (R.logs_values)
    log_text(s, buf, u8.size());
  return OCI_SUCCESS;
}

// number_text()
//   NUM (bytes without the length byte, at most 21) and VNU (a 22-byte
//   number with its length byte) into decimal text in the road's room; zero
//   in any encoding is "0".  A malformed number gives 01458.
template <const Road &R> sword number_text(Slot &s)
{
  OCINumber work;
  memset(&work, 0, sizeof work);
  const bool vnu = s.dty == SQLT_VNU;
  bool ok;
  if (vnu) {
    memcpy(work.OCINumberPart, s.value, std::min<size_t>(s.len, sizeof work));
    ok = s.len >= 1 && (s.len >= sizeof work || work.OCINumberPart[0] < s.len);
  } else {
    ok = s.len <= kNumberBytes;
    if (ok) {
      work.OCINumberPart[0] = static_cast<ub1>(s.len);
      memcpy(work.OCINumberPart + 1, s.value, s.len);
    }
  }
  char *buf = static_cast<char *>(R.conversion(s, DVCI_BIND_NUMBER_SCRATCH));
  if (buf == nullptr)
    return OCI_ERROR;
  ub2 size = static_cast<ub2>(R.number_room - 1);
  if (ok && (work.OCINumberPart[0] == 0 || number::is_zero(work))) {
    buf[0] = '0';
    size = 1;
  } else if (!ok || getStrFromNumber(&work, buf, &size) != 0) {
    if (R.logs_refusals)
      DVCI_LOG(LOG_LEVEL_ERROR, "get str from number faild, ret:%d", -1);
    return dvci_error_ora(s.errhp, 1458, "invalid length inside variable character string");
  }
  R.land_number(s, buf, size);
  if (R.logs_values)
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get %s value is %s length is  %ld",
             vnu ? "SQLT_VNU" : "SQLT_NUM", exec::loggable_value(s.stmt, buf, size).c_str(),
             (long)size);
  return OCI_SUCCESS;
}

enum enum_field_types integer_type(ub4 len) noexcept
{
  switch (len) {
  case 1: return MYSQL_TYPE_TINY;
  case 2: return MYSQL_TYPE_SHORT;
  case 4: return MYSQL_TYPE_LONG;
  case 8: return MYSQL_TYPE_LONGLONG;
  default: return MYSQL_TYPE_NULL;
  }
}

// A signed integer of len bytes at p (0 for another length).
long long integer_value(const void *p, size_t len) noexcept
{
  switch (len) {
  case 1: return read_at<sb1>(p, 0);
  case 2: return read_at<sb2>(p, 0);
  case 4: return read_at<sb4>(p, 0);
  case 8: return read_at<long long>(p, 0);
  default: return 0;
  }
}

// A float value is a double when 8 bytes long (FLT) or BDOUBLE.
bool is_double(ub2 dty, size_t len) noexcept
{
  return dty == SQLT_BDOUBLE || (dty == SQLT_FLT && len == 8);
}

double real_value(ub2 dty, const void *p, size_t len) noexcept
{
  return is_double(dty, len) ? read_at<double>(p, 0) : read_at<float>(p, 0);
}

// integer_in_place()
//   INT / UIN / BOL of 1, 2, 4 or 8 bytes in place (UIN unsigned: the road
//   marks it); any other length gives 01460.
template <const Road &R> sword integer_in_place(Slot &s)
{
  enum enum_field_types t = integer_type(s.len);
  if (t == MYSQL_TYPE_NULL) {
    if (R.logs_refusals)
      DVCI_LOG(LOG_LEVEL_ERROR,
               "OCIStmtExecuteForBindArray unimplemented or unreasonable conversion requested for "
               "SQLT_INT, %d",
               (int)s.len);
    return refuse_conversion(s.errhp);
  }
  R.land(s, t, s.value, s.len);
  R.mark_unsigned(s, s.dty == SQLT_UIN);
  if (R.logs_values)
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get SQLT_INT value is %s or is_null:%d",
             exec::loggable_value(s.stmt, std::to_string(integer_value(s.value, s.len)).c_str(),
                                  std::string::npos)
                 .c_str(),
             0);
  return OCI_SUCCESS;
}

// float_in_place()
//   FLT (8 bytes a double, else a float), BFLOAT, BDOUBLE in place.
template <const Road &R> sword float_in_place(Slot &s)
{
  const ub2 dty = s.dty;
  bool dbl = is_double(dty, s.len);
  R.land(s, dbl ? MYSQL_TYPE_DOUBLE : MYSQL_TYPE_FLOAT, s.value, dbl ? 8 : 4);
  if (R.logs_values && DVCI_LOG_ON(LOG_LEVEL_DEBUG)) {
    double v = real_value(dty, s.value, s.len);
    std::string shown = exec::loggable_value(s.stmt, std::to_string(v).c_str(), std::string::npos);
    if (dty == SQLT_FLT)
      DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get SQLT_FLT value is %s or is_null:%d",
               shown.c_str(), 0);
    else if (dty == SQLT_BFLOAT)
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "store_value_in_mysql_bind get SQLT_BFLOAT value is %s or is null:%d", shown.c_str(),
               0);
    else
      DVCI_LOG(LOG_LEVEL_DEBUG,
               "store_value_in_mysql_bind get SQLT_BDOUBLE value is %s or is_null:%d",
               shown.c_str(), 0);
  }
  return OCI_SUCCESS;
}

// prefixed_bytes()
//   VCS / VBI (2-byte length prefix) and LVC / LVB (4-byte prefix): the
//   bytes after the prefix, as many as it says; VCS and LVC as text.
template <const Road &R> sword prefixed_bytes(Slot &s)
{
  const ub2 dty = s.dty;
  const bool text = dty == SQLT_VCS || dty == SQLT_LVC;
  const Prefixed v = read_prefixed(s.value, dty == SQLT_LVB || dty == SQLT_LVC ? 4 : 2);
  const unsigned long n = v.count;
  if (text && empty_text_is_null<R>(s, n))
    return OCI_SUCCESS;
  R.land(s, text ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_DV_RAW, v.bytes, n);
  if (R.logs_values && text && DVCI_LOG_ON(LOG_LEVEL_DEBUG)) {
    std::string shown =
        exec::loggable_value(s.stmt, reinterpret_cast<const char *>(v.bytes),
                             std::min<size_t>(n, kMaxLoggedText));
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get %s value is %.*s",
             getOracleTypeCodeName(dty), (int)shown.size(), shown.c_str());
  }
  return OCI_SUCCESS;
}

// bytes_in_place()
//   BIN / LBI: the bytes in place as raw.
template <const Road &R> sword bytes_in_place(Slot &s)
{
  R.land(s, MYSQL_TYPE_DV_RAW, s.value, s.len);
  if (R.logs_values)
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get %s, len is %ld",
             getOracleTypeCodeName(s.dty), (long)s.len);
  return OCI_SUCCESS;
}

// A zeroed MYSQL_TIME for a date, NULL (recorded) when the row road's
// scratch buffer cannot be made.
template <const Road &R> MYSQL_TIME *time_record(Slot &s)
{
  auto *t = static_cast<MYSQL_TIME *>(R.conversion(s, DVCI_BIND_TIME_SCRATCH));
  if (t != nullptr)
    memset(t, 0, sizeof *t);
  return t;
}

template <const Road &R> void land_time(Slot &s, MYSQL_TIME *t)
{
  t->second_part = 0;
  t->time_type = 1;  // a date with a time of day
  R.land(s, MYSQL_TYPE_DATETIME, t, sizeof *t);
  R.move_on(s, kTimeSlot);
}

// date7_to_time()
//   DAT: the 7-byte date (century and year excess 100, month, day, hour,
//   minute and second plus 1) as a MYSQL_TIME.
template <const Road &R> sword date7_to_time(Slot &s)
{
  MYSQL_TIME *t = time_record<R>(s);
  if (t == nullptr)
    return OCI_ERROR;
  const ub1 *d = s.value;
  int year = d[0] * 100 + d[1] - 10100;
  t->year = static_cast<unsigned int>(year);
  t->month = d[2];
  t->day = d[3];
  t->hour = d[4] - 1u;
  t->minute = d[5] - 1u;
  t->second = d[6] - 1u;
  land_time<R>(s, t);
  if (R.logs_values)
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "store_value_in_mysql_bind get SQLT_DAT year is %u month is %u day is %u hour is %u "
             "minute is %u second is %u",
             t->year, t->month, t->day, t->hour, t->minute, t->second);
  return OCI_SUCCESS;
}

// ocidate_to_time()
//   ODT: an OCIDate (exactly 8 bytes, else 01460) as a MYSQL_TIME.
template <const Road &R> sword ocidate_to_time(Slot &s)
{
  if (s.len != sizeof(OCIDate)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s SQLT_ODT value_sz=%u, expected %u", R.name, (unsigned)s.len,
             (unsigned)sizeof(OCIDate));
    return refuse_conversion(s.errhp);
  }
  MYSQL_TIME *t = time_record<R>(s);
  if (t == nullptr)
    return OCI_ERROR;
  OCIDate d = read_at<OCIDate>(s.value, 0);
  t->year = static_cast<unsigned int>(static_cast<int>(d.OCIDateYYYY));
  t->month = d.OCIDateMM;
  t->day = d.OCIDateDD;
  t->hour = d.OCIDateTime.OCITimeHH;
  t->minute = d.OCIDateTime.OCITimeMI;
  t->second = d.OCIDateTime.OCITimeSS;
  land_time<R>(s, t);
  return OCI_SUCCESS;
}

sword descriptor_missing(Slot &s, const char *text)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s", text);
  return dvci_error_internal(s.errhp, "%s", text);
}

// rowid_bytes()
//   RDD: an OCIRowid*, its value bytes sent as urowid.
template <const Road &R> sword rowid_bytes(Slot &s)
{
  OCIRowid *r = read_ptr<OCIRowid>(s.value);
  if (r == nullptr || r->buffer == nullptr || (R.descriptor_bytes_checked && r->data_length == 0))
    return descriptor_missing(s, "OCIRowid data is NULL");
  R.land(s, MYSQL_TYPE_DV_UROWID, r->buffer, r->data_length);
  return OCI_SUCCESS;
}

// lob_bytes()
//   CLOB / BLOB: an OCILobLocator*, its locator bytes.  Where the road
//   checks the bytes, a locator without them is made an empty LOB first;
//   elsewhere a locator without a buffer is refused.  A pointer that is not
//   a live locator (freed, or never one) is refused before it is read:
//   22275, -2.
template <const Road &R> sword lob_bytes(Slot &s)
{
  OCILobLocator *l = read_ptr<OCILobLocator>(s.value);
  if (l == nullptr)
    return descriptor_missing(s, "OCILobLocator data is NULL");
  const ub1 kind = live_descriptor_type(l);
  if (kind != OCI_DTYPE_LOB && kind != OCI_DTYPE_FILE) {
    DVCI_LOG(LOG_LEVEL_ERROR, "bound LOB locator %p is not a live locator", (void *)l);
    dvci_error_ora(s.errhp, 22275, "invalid LOB locator specified\n");
    return OCI_INVALID_HANDLE;
  }
  if (!R.descriptor_bytes_checked) {
    if (l->buffer == nullptr)
      return descriptor_missing(s, "OCILobLocator data is NULL");
  } else if (l->buffer == nullptr || l->data_length == 0) {
    sword rc = OCISetLobAttr(l, nullptr, 0, kAttrEmptyLob, s.errhp);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobLocator data is NULL, build empty lob failed");
      return rc;
    }
  }
  R.land(s, s.dty == SQLT_CLOB ? MYSQL_TYPE_ORA_CLOB : MYSQL_TYPE_ORA_BLOB, l->buffer,
         l->data_length);
  return OCI_SUCCESS;
}

// timestamp_bytes()
//   DATE / TIMESTAMP / _TZ / _LTZ: an OCIDateTime*, its value buffer (the
//   Oracle time record and the zone texts; a DATE descriptor's goes as a
//   timestamp without zone).  A NULL pointer or a descriptor
//   without a value is an error, not a NULL value.
template <const Road &R> sword timestamp_bytes(Slot &s)
{
  OCIDateTime *dt = read_ptr<OCIDateTime>(s.value);
  if (dt == nullptr || dt->buffer == nullptr)
    return descriptor_missing(s, "OCIDateTime data is NULL");
  const ub2 dty = s.dty;
  enum enum_field_types t = dty == SQLT_TIMESTAMP || dty == SQLT_DATE
                                ? MYSQL_TYPE_DV_TIMESTAMP_NANO
                            : dty == SQLT_TIMESTAMP_TZ
                                ? MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE
                                : MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE;
  R.land(s, t, dt->buffer, dt->data_length);
  return OCI_SUCCESS;
}

// interval_record()
//   INTERVAL YM / DS: an OCIInterval* as an ORACLE_INTERVAL of magnitudes
//   and one sign in the road's conversion room.  A year-month value with a
//   negative field also gets the descriptor's own sign set negative.
template <const Road &R> sword interval_record(Slot &s)
{
  OCIInterval *iv = read_ptr<OCIInterval>(s.value);
  if (iv == nullptr)
    return descriptor_missing(s, "OCIInterval data is NULL");
  if (iv->oci_interval_type != DVCI_INTERVAL_YM && iv->oci_interval_type != DVCI_INTERVAL_DS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "ORACLE_INTERVAL oci_interval_type is error,%d",
             (int)iv->oci_interval_type);
    return dvci_error_internal(s.errhp, "ORACLE_INTERVAL oci_interval_type is error,%d",
                               (int)iv->oci_interval_type);
  }
  auto *r = static_cast<ORACLE_INTERVAL *>(R.conversion(s, DVCI_BIND_INTERVAL_SCRATCH));
  if (r == nullptr)
    return OCI_ERROR;
  if (iv->oci_interval_type == DVCI_INTERVAL_DS) {
    const DVOCIDsObject &ds = iv->data_object.ds;
    bool neg = iv->data_symbol < 0 || ds.interval_ds_day < 0 || ds.interval_ds_hour < 0 ||
               ds.interval_ds_minute < 0 || ds.interval_ds_second < 0 ||
               ds.interval_ds_frac_second < 0;
    r->mysql_type = MYSQL_TYPE_DV_INTERVAL_DS;
    r->data_symbol = neg ? -1 : 1;
    r->u.ds.ds_day = magnitude(ds.interval_ds_day);
    r->u.ds.ds_hour = magnitude(ds.interval_ds_hour);
    r->u.ds.ds_minute = magnitude(ds.interval_ds_minute);
    r->u.ds.ds_second = magnitude(ds.interval_ds_second);
    r->u.ds.ds_frac_second = magnitude(ds.interval_ds_frac_second);
    r->u.ds.ds_day_scale = 0;
    r->u.ds.ds_frac_second_scale = 0;
  } else {
    const DVOCIYmObject &ym = iv->data_object.ym;
    r->mysql_type = MYSQL_TYPE_DV_INTERVAL_YM;
    r->data_symbol = iv->data_symbol < 0 ? -1 : 1;
    if (ym.interval_ym_year < 0 || ym.interval_ym_month < 0) {
      r->data_symbol = -1;
      iv->data_symbol = -1;
    }
    r->u.ym.ym_year = magnitude(ym.interval_ym_year);
    r->u.ym.ym_month = magnitude(ym.interval_ym_month);
    r->u.ym.ym_scale = 0;
  }
  R.land(s, s.dty == SQLT_INTERVAL_YM ? MYSQL_TYPE_DV_INTERVAL_YM : MYSQL_TYPE_DV_INTERVAL_DS, r,
         DVCI_BIND_INTERVAL_SCRATCH);
  return OCI_SUCCESS;
}

// ref_cursor_null()
//   RSET: a REF CURSOR is only an output and goes as NULL; with the classic
//   protocol an ordinary bind must be OUT (or IN OUT, where the road allows
//   it), while a handle an in-callback hands out goes as NULL on both.
template <const Road &R> sword ref_cursor_null(Slot &s)
{
  OCITypeParamMode pm = s.bind.var_info.param_mode;
  const bool out = pm == OCI_TYPEPARAM_OUT || (R.ref_cursor_inout && pm == OCI_TYPEPARAM_INOUT);
  const bool fed = (s.bind.var_info.mode & OCI_DATA_AT_EXEC) != 0;
  if (!get_use_prepare_execute(s.stmt.mysql) && !out && !fed) {
    if (R.logs_refusals)
      DVCI_LOG(LOG_LEVEL_ERROR, "%s", "SQLT_RSET allow bind, but should be out param");
    return dvci_error_internal(s.errhp, "SQLT_RSET allow bind, but should be out param");
  }
  R.land_null(s);
  return OCI_SUCCESS;
}

/* ---- the table ------------------------------------------------------------ */

using F = DVCIBindSizing;
using A = AttrForm;
using Fit = FitRule;
using D = DumpForm;

// A leaf made for the roads that send the type: the row road only, the
// row and array roads, or all three; none for a type no road sends.
#define ROW(leaf) {leaf<kRowRoad>, nullptr, nullptr}
#define ROW_ARRAY(leaf) {leaf<kRowRoad>, leaf<kArrayRoad>, nullptr}
#define ALL(leaf) {leaf<kRowRoad>, leaf<kArrayRoad>, leaf<kAttributeRoad>}
#define NONE {nullptr, nullptr, nullptr}

constexpr ub1 kPtr = sizeof(void *);  // a descriptor pointer
constexpr ub1 kDate = sizeof(OCIDate);
constexpr ub2 kNum = kNumberSlot;
constexpr ub2 kTime = kTimeSlot;
static_assert(kNumberSlot <= 0xFFFF && kTimeSlot <= 0xFFFF, "element rooms fit a ub2");

// Columns: type, names (SQL, code), type map and sizing; sizes (default,
// least, exact, unsized define stride); fit rule, element room, streamed,
// dump form, attribute form; leaves.
constexpr DVCIBindType kTable[] = {
    {SQLT_CHR, "VARCHAR2", "SQLT_CHR", MYSQL_TYPE_VAR_STRING, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::text, A::string, ALL(text_in_place)},
    {SQLT_AFC, "CHAR", "SQLT_AFC", MYSQL_TYPE_STRING, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::address, A::string, ALL(text_in_place)},
    {SQLT_STR, "STRING", "SQLT_STR", MYSQL_TYPE_VAR_STRING, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::text, A::none, ROW_ARRAY(text_terminated)},
    {SQLT_AVC, "CHARZ", "SQLT_AVC", MYSQL_TYPE_STRING, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::address, A::none, ROW_ARRAY(text_terminated)},
    {SQLT_VST, "STRING", "SQLT_VST", MYSQL_TYPE_NULL, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::address, A::none, NONE},
    {SQLT_VCS, "VARCHAR", "SQLT_VCS", MYSQL_TYPE_NULL, F::fixed,
     0, 2, 0, 0, Fit::prefix2, 0, true, D::address, A::none, ROW_ARRAY(prefixed_bytes)},
    {SQLT_LNG, "LONG", "SQLT_LNG", MYSQL_TYPE_VAR_STRING, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::text, A::none, ROW_ARRAY(text_in_place)},
    {SQLT_LVC, "LONG VARCHAR", "SQLT_LVC", MYSQL_TYPE_NULL, F::fixed,
     0, 4, 0, 0, Fit::prefix4, 0, true, D::address, A::none, ROW_ARRAY(prefixed_bytes)},
    {SQLT_NUM, "NUMBER", "SQLT_NUM", MYSQL_TYPE_NEWDECIMAL, F::fixed,
     0, 0, 0, 0, Fit::length, kNum, false, D::address, A::none, ROW_ARRAY(number_text)},
    {SQLT_VNU, "VARNUM", "SQLT_VNU", MYSQL_TYPE_NEWDECIMAL, F::fixed,
     22, 0, 0, 22, Fit::length, kNum, false, D::address, A::number, ALL(number_text)},
    {SQLT_INT, "INTEGER", "SQLT_INT", MYSQL_TYPE_NULL, F::integer,
     4, 0, 0, 0, Fit::length, 0, false, D::integer, A::none, ROW_ARRAY(integer_in_place)},
    {SQLT_UIN, "UNSIGNED INT", "SQLT_UIN", MYSQL_TYPE_NULL, F::integer,
     0, 0, 0, 0, Fit::length, 0, false, D::address, A::none, ROW_ARRAY(integer_in_place)},
    {SQLT_BOL, nullptr, nullptr, MYSQL_TYPE_NULL, F::fixed,
     0, 0, 0, 0, Fit::length, 0, false, D::address, A::none, ROW(integer_in_place)},
    {SQLT_FLT, "FLOAT", "SQLT_FLT", MYSQL_TYPE_NULL, F::real,
     8, 4, 0, 0, Fit::length, 0, false, D::real, A::none, ROW_ARRAY(float_in_place)},
    {SQLT_BFLOAT, "BINARY FLOAT", "SQLT_BFLOAT", MYSQL_TYPE_FLOAT, F::fixed,
     0, 0, 4, 0, Fit::length, 0, false, D::real, A::scalar, ALL(float_in_place)},
    {SQLT_BDOUBLE, "BINARY DOUBLE", "SQLT_BDOUBLE", MYSQL_TYPE_DOUBLE, F::fixed,
     0, 0, 8, 0, Fit::length, 0, false, D::real, A::scalar, ALL(float_in_place)},
    {SQLT_VBI, "VARRAW", "SQLT_VBI", MYSQL_TYPE_DV_RAW, F::fixed,
     0, 2, 0, 0, Fit::prefix2, 0, false, D::address, A::none, ROW(prefixed_bytes)},
    {SQLT_LVB, "LONG VARRAW", "SQLT_LVB", MYSQL_TYPE_DV_RAW, F::fixed,
     0, 4, 0, 0, Fit::prefix4, 0, true, D::address, A::none, ROW(prefixed_bytes)},
    {SQLT_BIN, "RAW", "SQLT_BIN", MYSQL_TYPE_DV_RAW, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::address, A::raw, ALL(bytes_in_place)},
    {SQLT_LBI, "LONG RAW", "SQLT_LBI", MYSQL_TYPE_DV_RAW, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::address, A::none, ROW(bytes_in_place)},
    {SQLT_DAT, "DATE", "SQLT_DAT", MYSQL_TYPE_DATETIME, F::fixed,
     7, 7, 0, 0, Fit::length, kTime, false, D::address, A::none, ROW_ARRAY(date7_to_time)},
    {SQLT_ODT, "DATE", "SQLT_ODT", MYSQL_TYPE_DATETIME, F::fixed,
     0, kDate, 0, 0, Fit::length, kTime, false, D::address, A::date, ALL(ocidate_to_time)},
    {SQLT_DATE, "DATE", "SQLT_DATE", MYSQL_TYPE_DV_TIMESTAMP_NANO, F::fixed,
     0, kPtr, 0, kPtr, Fit::unchecked, 0, false, D::address, A::none,
     ROW_ARRAY(timestamp_bytes)},
    {SQLT_RDD, "DTYRID", "SQLT_RDD", MYSQL_TYPE_DV_UROWID, F::fixed,
     120, kPtr, 0, kPtr, Fit::unchecked, 0, false, D::address, A::none, ROW_ARRAY(rowid_bytes)},
    {SQLT_CLOB, "CLOB", "SQLT_CLOB", MYSQL_TYPE_ORA_CLOB, F::fixed,
     0, kPtr, 0, kPtr, Fit::unchecked, 0, true, D::address, A::none, ROW_ARRAY(lob_bytes)},
    {SQLT_BLOB, "BLOB", "SQLT_BLOB", MYSQL_TYPE_ORA_BLOB, F::fixed,
     0, kPtr, 0, kPtr, Fit::unchecked, 0, true, D::address, A::none, ROW_ARRAY(lob_bytes)},
    {SQLT_BFILEE, nullptr, nullptr, MYSQL_TYPE_NULL, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::address, A::none, NONE},
    {SQLT_CFILEE, nullptr, nullptr, MYSQL_TYPE_NULL, F::fixed,
     0, 0, 0, 0, Fit::length, 0, true, D::address, A::none, NONE},
    {SQLT_TIMESTAMP, "TIMESTAMP", "SQLT_TIMESTAMP", MYSQL_TYPE_DV_TIMESTAMP_NANO, F::fixed,
     120, kPtr, 0, 0, Fit::unchecked, 0, false, D::address, A::descriptor,
     ALL(timestamp_bytes)},
    {SQLT_TIMESTAMP_TZ, "TIMESTAMP WITH TIME ZONE", "SQLT_TIMESTAMP_TZ",
     MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE, F::fixed,
     120, kPtr, 0, kPtr, Fit::unchecked, 0, false, D::address, A::descriptor,
     ALL(timestamp_bytes)},
    {SQLT_TIMESTAMP_LTZ, "TIMESTAMP WITH LOCAL TIME ZONE", "SQLT_TIMESTAMP_LTZ",
     MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE, F::fixed,
     120, kPtr, 0, 0, Fit::unchecked, 0, false, D::address, A::descriptor,
     ALL(timestamp_bytes)},
    {SQLT_INTERVAL_YM, "INTERVAL YEAR TO MONTH", "SQLT_INTERVAL_YM", MYSQL_TYPE_NULL, F::fixed,
     0, kPtr, 0, 0, Fit::unchecked, 0, false, D::address, A::none, ROW(interval_record)},
    {SQLT_INTERVAL_DS, "INTERVAL DAY TO SECOND", "SQLT_INTERVAL_DS", MYSQL_TYPE_NULL, F::fixed,
     0, kPtr, 0, 0, Fit::unchecked, 0, false, D::address, A::none, ROW(interval_record)},
    {SQLT_RSET, "REF CURSOR", "SQLT_RSET", MYSQL_TYPE_NULL, F::fixed,
     0, kPtr, 0, 0, Fit::unchecked, 0, false, D::address, A::none, ROW_ARRAY(ref_cursor_null)},
    // Named types are built whole by oci_complex_bind.cpp; the type map
    // still names them.
    {SQLT_NTY, nullptr, nullptr, MYSQL_TYPE_OBJECT, F::fixed,
     0, 0, 0, 0, Fit::unchecked, 0, false, D::address, A::none, NONE},
};

#undef ROW
#undef ROW_ARRAY
#undef ALL
#undef NONE

constexpr ub1 kNone = 0xFF;

// Position in kTable of every external type (kNone: no row).
struct Index {
  ub1 at[256];
};

constexpr bool codes_fit_index()
{
  for (const DVCIBindType &t : kTable)
    if (t.dty >= std::size(Index{}.at))
      return false;
  return true;
}

constexpr bool one_row_per_type()
{
  for (size_t i = 0; i < std::size(kTable); ++i)
    for (size_t j = i + 1; j < std::size(kTable); ++j)
      if (kTable[i].dty == kTable[j].dty)
        return false;
  return true;
}

static_assert(codes_fit_index(), "every external type code indexes the 256-entry index");
static_assert(one_row_per_type(), "two rows of the bind table for one external type");
static_assert(std::size(kTable) < kNone, "the index holds a table position in one byte");

constexpr Index make_index()
{
  Index x{};
  for (ub1 &i : x.at)
    i = kNone;
  for (size_t k = 0; k < std::size(kTable); ++k)
    x.at[kTable[k].dty] = static_cast<ub1>(k);
  return x;
}

constexpr Index kIndex = make_index();

// The rows of the character types for a bind that carries UTF-16: the
// same facts, with the UTF-16 leaf on the row and array roads.
constexpr DVCIBindType as_utf16(ub2 dty)
{
  DVCIBindType t = kTable[kIndex.at[dty]];
  t.put[kRowLeaf] = text_utf16<kRowRoad>;
  t.put[kArrayLeaf] = text_utf16<kArrayRoad>;
  t.put[kAttributeLeaf] = nullptr;
  return t;
}

constexpr DVCIBindType kUtf16Table[] = {
    as_utf16(SQLT_CHR), as_utf16(SQLT_AFC), as_utf16(SQLT_STR),
    as_utf16(SQLT_AVC), as_utf16(SQLT_VCS), as_utf16(SQLT_LVC),
    as_utf16(SQLT_LNG),
};

// The row of a UTF-16 bind's type: its UTF-16 row, else its own.
const DVCIBindType *find_utf16(ub2 dty) noexcept
{
  for (const DVCIBindType &t : kUtf16Table)
    if (t.dty == dty)
      return &t;
  return find(dty);
}

}  // namespace

const DVCIBindType *find(ub2 dty) noexcept
{
  if (dty >= std::size(kIndex.at) || kIndex.at[dty] == kNone)
    return nullptr;
  return &kTable[kIndex.at[dty]];
}

bool is_streamed_type(ub2 dty) noexcept
{
  const DVCIBindType *t = find(dty);
  return t != nullptr && t->streamed;
}

ub4 length_word_size(ub2 dty) noexcept
{
  const DVCIBindType *t = find(dty);
  if (t == nullptr)
    return 0;
  return t->fit == FitRule::prefix4 ? 4 : t->fit == FitRule::prefix2 ? 2 : 0;
}

const DVCIBindType *entry_for(OCIBind &b) noexcept
{
  const DVCIBindType *t = b.bind_type;
  if (t == nullptr || t->dty != b.var_info.dty) {
    t = b.utf16 != 0 ? find_utf16(b.var_info.dty) : find(b.var_info.dty);
    b.bind_type = t;
  }
  return t;
}

sword refuse_type(const Road &road, OCIError *errhp, ub2 dty)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s error with type is not supported, type:%d", road.name, (int)dty);
  return dvci_error_internal(errhp, "%s error with type is not supported, type:%d", road.name,
                             (int)dty);
}

bool dump_value(const OCIStmt &s, ub2 dty, const void *v, size_t sz, std::string &out)
{
  const DVCIBindType *t = find(dty);
  switch (t != nullptr ? t->dump : DumpForm::address) {
  case DumpForm::text: {
    const char *text = static_cast<const char *>(v);
    out = exec::loggable_value(s, text, strnlen(text, sz));
    return true;
  }
  case DumpForm::integer:
    out = exec::loggable_value(s, std::to_string(integer_value(v, sz)).c_str(), std::string::npos);
    return true;
  case DumpForm::real:
    out = exec::loggable_value(s, std::to_string(real_value(dty, v, sz)).c_str(),
                               std::string::npos);
    return true;
  case DumpForm::address: break;
  }
  return false;
}

}  // namespace bindtab
}  // namespace dvoci

extern "C" enum enum_field_types covert_oracle_type_to_mysql(ub2 dty, sb4 value_sz)
{
  const DVCIBindType *t = dvoci::bindtab::find(dty);
  if (t == nullptr)
    return MYSQL_TYPE_NULL;
  switch (t->sizing) {
  case DVCIBindSizing::integer: {
    enum enum_field_types it =
        value_sz < 0 ? MYSQL_TYPE_NULL : dvoci::bindtab::integer_type(static_cast<ub4>(value_sz));
    return it == MYSQL_TYPE_NULL ? MYSQL_TYPE_STRING : it;
  }
  case DVCIBindSizing::real: return value_sz == 8 ? MYSQL_TYPE_DOUBLE : MYSQL_TYPE_FLOAT;
  case DVCIBindSizing::fixed: break;
  }
  return t->type;
}

/* ---- names and sizes asked for by type code ------------------------------- */

namespace {

const char *or_unknown(const char *name) { return name != nullptr ? name : "UNKNOWN TYPE"; }

}  // namespace

extern "C" const char *getOracleTypeName(ub2 dty)
{
  const DVCIBindType *t = dvoci::bindtab::find(dty);
  return or_unknown(t != nullptr ? t->name : nullptr);
}

extern "C" const char *getOracleTypeCodeName(ub2 dty)
{
  const DVCIBindType *t = dvoci::bindtab::find(dty);
  return or_unknown(t != nullptr ? t->code_name : nullptr);
}

extern "C" ub4 typeMapSize(ub2 type)
{
  const DVCIBindType *t = dvoci::bindtab::find(type);
  return t != nullptr ? t->default_size : 0;
}
