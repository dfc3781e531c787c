// Bind values: the table of external types and its leaves.  See
// oci_bind_table.h for the roads.
#include "oci_bind_table.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "mysql.h"
#include "oci_attr.h"
#include "oci_bind_handle.h"
#include "oci_error.h"
#include "oci_handle.h"
#include "oci_interval_handle.h"
#include "oci_lob_handle.h"
#include "oci_log.h"
#include "oci_number.h"
#include "oci_sqlscan.h"
#include "oci_stmt.h"
#include "oci_utils.h"

namespace dvoci {
namespace bindtab {

const Road kRowRoad = {kRow, "store_value_in_mysql_bind", true, true, true};
const Road kArrayRoad = {kArray, "store_value_into_bind_array", false, false, false};
const Road kAttributeRoad = {kAttribute, "store_value_into_bind_object", false, false, false};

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

// The row road logs every value it sends; the element roads log their
// records after the leaf (oci_dml.cpp).
bool on_row(const Slot &s) noexcept { return s.road.bit == kRow; }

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

// Where a converted value goes: on the row road the bind's scratch buffer
// of row_size bytes, zeroed (NULL, recorded, when it cannot be made); on
// the element roads the conversion area at *extra, which the leaf moves on
// with move_on().
void *conversion(Slot &s, ub4 row_size)
{
  return s.mb != nullptr ? scratch(s, row_size) : *s.extra;
}

void move_on(Slot &s, size_t n)
{
  if (s.mb == nullptr)
    *s.extra += n;
}

void point_at(MYSQL_BIND &mb, enum enum_field_types type, const void *buf, unsigned long len)
{
  mb.buffer_type = type;
  mb.buffer = const_cast<void *>(buf);
  mb.buffer_length = len;
}

// land()
//   The value is the n bytes at buf: the row record points at them with
//   type; an element record (whose type is set) takes the buffer, and n
//   when it carries a length.
void land(Slot &s, enum enum_field_types type, const void *buf, unsigned long n)
{
  if (s.mb != nullptr) {
    point_at(*s.mb, type, buf, n);
    return;
  }
  static_cast<st_mysql_complex_bind_header *>(s.record)->buffer = const_cast<void *>(buf);
  if (s.record_has_length)
    static_cast<st_mysql_complex_bind_string *>(s.record)->length = n;
}

// land_null()
//   The value goes as NULL: the row record is marked so; an element record
//   keeps no buffer (its type from the type map is NULL already).
void land_null(Slot &s)
{
  if (s.mb == nullptr)
    return;
  s.mb->is_null_value = 1;
  s.mb->buffer_type = MYSQL_TYPE_NULL;
}

sword refuse_conversion(OCIError *errhp)
{
  return dvci_error_ora(errhp, 1460, "unimplemented or unreasonable conversion requested");
}

/* ---- leaves: one per family of external types ---------------------------- */

// text_in_place()
//   CHR / AFC: the bytes in place.  CHR without an exact length (an actual
//   length) loses its trailing blanks; AFC keeps them.
sword text_in_place(Slot &s)
{
  ub4 n = s.len;
  const bool chr = s.dty == SQLT_CHR;
  if (chr && !s.exact_len)
    while (n > 0 && s.value[n - 1] == ' ')
      --n;
  land(s, chr ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_STRING, s.value, n);
  if (on_row(s))
    log_text(s, reinterpret_cast<const char *>(s.value), n);
  return OCI_SUCCESS;
}

// text_terminated()
//   STR / AVC: the text up to its NUL, which must lie within the value
//   length (01480 otherwise).  A value length of 1 is a NULL value or empty
//   text, as the road says.
sword text_terminated(Slot &s)
{
  const enum enum_field_types type =
      s.dty == SQLT_STR ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_STRING;
  if (s.len == 1) {
    if (!s.road.one_byte_str_is_null) {
      land(s, type, s.value, 0);
      return OCI_SUCCESS;
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind SQLT_STR value_sz=1, bind null");
    land_null(s);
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
  land(s, type, s.value, n);
  if (on_row(s))
    log_text(s, reinterpret_cast<const char *>(s.value), n);
  return OCI_SUCCESS;
}

// number_text()
//   NUM (bytes without the length byte, at most 21) and VNU (a 22-byte
//   number with its length byte) into decimal text; zero in any encoding is
//   "0".  A malformed number gives 01458.  On the row road the record points
//   at the whole scratch buffer with the text's length in var_info.length;
//   an element record takes the text and its length.
sword number_text(Slot &s)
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
  const bool row = on_row(s);
  char *buf = static_cast<char *>(conversion(s, DVCI_BIND_NUMBER_SCRATCH));
  if (buf == nullptr)
    return OCI_ERROR;
  ub2 size = static_cast<ub2>((row ? DVCI_BIND_NUMBER_SCRATCH : kNumberSlot) - 1);
  if (ok && (work.OCINumberPart[0] == 0 || number::is_zero(work))) {
    buf[0] = '0';
    size = 1;
  } else if (!ok || getStrFromNumber(&work, buf, &size) != 0) {
    if (!row)
      DVCI_LOG(LOG_LEVEL_ERROR, "get str from number faild, ret:%d", -1);
    return dvci_error_ora(s.errhp, 1458, "invalid length inside variable character string");
  }
  if (!row) {
    land(s, MYSQL_TYPE_NEWDECIMAL, buf, size);
    move_on(s, s.pack ? size : kNumberSlot);
    return OCI_SUCCESS;
  }
  s.bind.var_info.length = size;
  land(s, MYSQL_TYPE_NEWDECIMAL, buf, DVCI_BIND_NUMBER_SCRATCH);
  s.mb->length = &s.bind.var_info.length;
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

long long integer_value(const ub1 *p, ub4 len) noexcept
{
  switch (len) {
  case 1: return read_at<sb1>(p, 0);
  case 2: return read_at<sb2>(p, 0);
  case 4: return read_at<sb4>(p, 0);
  case 8: return read_at<long long>(p, 0);
  default: return 0;
  }
}

// integer_in_place()
//   INT / UIN / BOL of 1, 2, 4 or 8 bytes in place (UIN unsigned: the row
//   record says so; an array parameter says it for the whole column); any
//   other length gives 01460.
sword integer_in_place(Slot &s)
{
  enum enum_field_types t = integer_type(s.len);
  if (t == MYSQL_TYPE_NULL) {
    if (!on_row(s))
      DVCI_LOG(LOG_LEVEL_ERROR,
               "OCIStmtExecuteForBindArray unimplemented or unreasonable conversion requested for "
               "SQLT_INT, %d",
               (int)s.len);
    return refuse_conversion(s.errhp);
  }
  land(s, t, s.value, s.len);
  if (!on_row(s))
    return OCI_SUCCESS;
  s.mb->is_unsigned = s.dty == SQLT_UIN;
  DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get SQLT_INT value is %s or is_null:%d",
           exec::loggable_value(s.stmt, std::to_string(integer_value(s.value, s.len)).c_str(),
                                std::string::npos)
               .c_str(),
           0);
  return OCI_SUCCESS;
}

// float_in_place()
//   FLT (8 bytes a double, else a float), BFLOAT, BDOUBLE in place.
sword float_in_place(Slot &s)
{
  const ub2 dty = s.dty;
  bool dbl = dty == SQLT_BDOUBLE || (dty == SQLT_FLT && s.len == 8);
  land(s, dbl ? MYSQL_TYPE_DOUBLE : MYSQL_TYPE_FLOAT, s.value, dbl ? 8 : 4);
  if (on_row(s) && DVCI_LOG_ON(LOG_LEVEL_DEBUG)) {
    double v = dbl ? read_at<double>(s.value, 0) : read_at<float>(s.value, 0);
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
//   VCS / VBI (2-byte length prefix) and LVB (4-byte prefix): the bytes
//   after the prefix, as many as it says.
sword prefixed_bytes(Slot &s)
{
  const ub2 dty = s.dty;
  ub4 prefix = dty == SQLT_LVB ? 4 : 2;
  unsigned long n = prefix == 4 ? read_at<ub4>(s.value, 0) : read_at<ub2>(s.value, 0);
  land(s, dty == SQLT_VCS ? MYSQL_TYPE_VAR_STRING : MYSQL_TYPE_DV_RAW, s.value + prefix, n);
  if (on_row(s) && dty == SQLT_VCS && DVCI_LOG_ON(LOG_LEVEL_DEBUG)) {
    std::string shown =
        exec::loggable_value(s.stmt, reinterpret_cast<const char *>(s.value + prefix),
                             std::min<size_t>(n, kMaxLoggedText));
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get %s value is %.*s", "SQLT_VCS",
             (int)shown.size(), shown.c_str());
  }
  return OCI_SUCCESS;
}

// bytes_in_place()
//   BIN / LBI: the bytes in place as raw.
sword bytes_in_place(Slot &s)
{
  land(s, MYSQL_TYPE_DV_RAW, s.value, s.len);
  if (on_row(s))
    DVCI_LOG(LOG_LEVEL_DEBUG, "store_value_in_mysql_bind get %s, len is %ld",
             getOracleTypeCodeName(s.dty), (long)s.len);
  return OCI_SUCCESS;
}

// A zeroed MYSQL_TIME for a date, NULL (recorded) when the row road's
// scratch buffer cannot be made.
MYSQL_TIME *time_record(Slot &s)
{
  auto *t = static_cast<MYSQL_TIME *>(conversion(s, DVCI_BIND_TIME_SCRATCH));
  if (t != nullptr)
    memset(t, 0, sizeof *t);
  return t;
}

void land_time(Slot &s, MYSQL_TIME *t)
{
  t->second_part = 0;
  t->time_type = 1;  // a date with a time of day
  land(s, MYSQL_TYPE_DATETIME, t, sizeof *t);
  move_on(s, kTimeSlot);
}

// date7_to_time()
//   DAT: the 7-byte date (century and year excess 100, month, day, hour,
//   minute and second plus 1) as a MYSQL_TIME.
sword date7_to_time(Slot &s)
{
  MYSQL_TIME *t = time_record(s);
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
  land_time(s, t);
  if (on_row(s))
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "store_value_in_mysql_bind get SQLT_DAT year is %u month is %u day is %u hour is %u "
             "minute is %u second is %u",
             t->year, t->month, t->day, t->hour, t->minute, t->second);
  return OCI_SUCCESS;
}

// ocidate_to_time()
//   ODT: an OCIDate (exactly 8 bytes, else 01460) as a MYSQL_TIME.
sword ocidate_to_time(Slot &s)
{
  if (s.len != sizeof(OCIDate)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s SQLT_ODT value_sz=%u, expected %u", s.road.name,
             (unsigned)s.len, (unsigned)sizeof(OCIDate));
    return refuse_conversion(s.errhp);
  }
  MYSQL_TIME *t = time_record(s);
  if (t == nullptr)
    return OCI_ERROR;
  OCIDate d = read_at<OCIDate>(s.value, 0);
  t->year = static_cast<unsigned int>(static_cast<int>(d.OCIDateYYYY));
  t->month = d.OCIDateMM;
  t->day = d.OCIDateDD;
  t->hour = d.OCIDateTime.OCITimeHH;
  t->minute = d.OCIDateTime.OCITimeMI;
  t->second = d.OCIDateTime.OCITimeSS;
  land_time(s, t);
  return OCI_SUCCESS;
}

sword descriptor_missing(Slot &s, const char *text)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s", text);
  return dvci_error_internal(s.errhp, "%s", text);
}

// rowid_bytes()
//   RDD: an OCIRowid*, its value bytes sent as urowid.
sword rowid_bytes(Slot &s)
{
  OCIRowid *r = read_ptr<OCIRowid>(s.value);
  if (r == nullptr || r->buffer == nullptr ||
      (s.road.descriptor_bytes_checked && r->data_length == 0))
    return descriptor_missing(s, "OCIRowid data is NULL");
  land(s, MYSQL_TYPE_DV_UROWID, r->buffer, r->data_length);
  return OCI_SUCCESS;
}

// lob_bytes()
//   CLOB / BLOB: an OCILobLocator*, its locator bytes.  Where the road
//   checks the bytes, a locator without them is made an empty LOB first;
//   elsewhere a locator without a buffer is refused.
sword lob_bytes(Slot &s)
{
  OCILobLocator *l = read_ptr<OCILobLocator>(s.value);
  if (l == nullptr)
    return descriptor_missing(s, "OCILobLocator data is NULL");
  if (!s.road.descriptor_bytes_checked) {
    if (l->buffer == nullptr)
      return descriptor_missing(s, "OCILobLocator data is NULL");
  } else if (l->buffer == nullptr || l->data_length == 0) {
    sword rc = OCISetLobAttr(l, nullptr, 0, kAttrEmptyLob, s.errhp);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCILobLocator data is NULL, build empty lob failed");
      return rc;
    }
  }
  land(s, s.dty == SQLT_CLOB ? MYSQL_TYPE_ORA_CLOB : MYSQL_TYPE_ORA_BLOB, l->buffer,
       l->data_length);
  return OCI_SUCCESS;
}

// timestamp_bytes()
//   TIMESTAMP / _TZ / _LTZ: an OCIDateTime*, its value buffer (the Oracle
//   time record and the zone texts).  A NULL pointer or a descriptor
//   without a value is an error, not a NULL value.
sword timestamp_bytes(Slot &s)
{
  OCIDateTime *dt = read_ptr<OCIDateTime>(s.value);
  if (dt == nullptr || dt->buffer == nullptr)
    return descriptor_missing(s, "OCIDateTime data is NULL");
  const ub2 dty = s.dty;
  enum enum_field_types t = dty == SQLT_TIMESTAMP ? MYSQL_TYPE_DV_TIMESTAMP_NANO
                            : dty == SQLT_TIMESTAMP_TZ
                                ? MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE
                                : MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE;
  land(s, t, dt->buffer, dt->data_length);
  return OCI_SUCCESS;
}

// interval_record()
//   INTERVAL YM / DS: an OCIInterval* as an ORACLE_INTERVAL of magnitudes
//   and one sign in the row road's scratch buffer.  A year-month value with
//   a negative field also gets the descriptor's own sign set negative.
sword interval_record(Slot &s)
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
  ORACLE_INTERVAL *r = static_cast<ORACLE_INTERVAL *>(scratch(s, DVCI_BIND_INTERVAL_SCRATCH));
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
  land(s, s.dty == SQLT_INTERVAL_YM ? MYSQL_TYPE_DV_INTERVAL_YM : MYSQL_TYPE_DV_INTERVAL_DS, r,
       DVCI_BIND_INTERVAL_SCRATCH);
  return OCI_SUCCESS;
}

// ref_cursor_null()
//   RSET: a REF CURSOR is only an output and goes as NULL; with the classic
//   protocol it must be bound as OUT (or IN OUT, where the road allows it).
sword ref_cursor_null(Slot &s)
{
  OCITypeParamMode pm = s.bind.var_info.param_mode;
  const bool out = pm == OCI_TYPEPARAM_OUT || (s.road.ref_cursor_inout && pm == OCI_TYPEPARAM_INOUT);
  if (!get_use_prepare_execute(s.stmt.mysql) && !out) {
    if (!on_row(s))
      DVCI_LOG(LOG_LEVEL_ERROR, "%s", "SQLT_RSET allow bind, but should be out param");
    return dvci_error_internal(s.errhp, "SQLT_RSET allow bind, but should be out param");
  }
  land_null(s);
  return OCI_SUCCESS;
}

/* ---- the table ------------------------------------------------------------ */

using F = DVCIBindSizing;
using A = AttrForm;
constexpr ub1 kRowArray = kRow | kArray;
constexpr ub1 kAll = kRow | kArray | kAttribute;

constexpr DVCIBindType kTable[] = {
    {SQLT_CHR, MYSQL_TYPE_VAR_STRING, F::fixed, kAll, A::string, text_in_place},
    {SQLT_AFC, MYSQL_TYPE_STRING, F::fixed, kAll, A::string, text_in_place},
    {SQLT_STR, MYSQL_TYPE_VAR_STRING, F::fixed, kRowArray, A::none, text_terminated},
    {SQLT_AVC, MYSQL_TYPE_STRING, F::fixed, kRowArray, A::none, text_terminated},
    {SQLT_VCS, MYSQL_TYPE_NULL, F::fixed, kRowArray, A::none, prefixed_bytes},
    {SQLT_NUM, MYSQL_TYPE_NEWDECIMAL, F::fixed, kRowArray, A::none, number_text},
    {SQLT_VNU, MYSQL_TYPE_NEWDECIMAL, F::fixed, kAll, A::number, number_text},
    {SQLT_INT, MYSQL_TYPE_NULL, F::integer, kRowArray, A::none, integer_in_place},
    {SQLT_UIN, MYSQL_TYPE_NULL, F::integer, kRowArray, A::none, integer_in_place},
    {SQLT_BOL, MYSQL_TYPE_NULL, F::fixed, kRow, A::none, integer_in_place},
    {SQLT_FLT, MYSQL_TYPE_NULL, F::real, kRowArray, A::none, float_in_place},
    {SQLT_BFLOAT, MYSQL_TYPE_FLOAT, F::fixed, kAll, A::scalar, float_in_place},
    {SQLT_BDOUBLE, MYSQL_TYPE_DOUBLE, F::fixed, kAll, A::scalar, float_in_place},
    {SQLT_VBI, MYSQL_TYPE_DV_RAW, F::fixed, kRow, A::none, prefixed_bytes},
    {SQLT_LVB, MYSQL_TYPE_DV_RAW, F::fixed, kRow, A::none, prefixed_bytes},
    {SQLT_BIN, MYSQL_TYPE_DV_RAW, F::fixed, kAll, A::raw, bytes_in_place},
    {SQLT_LBI, MYSQL_TYPE_DV_RAW, F::fixed, kRow, A::none, bytes_in_place},
    {SQLT_DAT, MYSQL_TYPE_DATETIME, F::fixed, kRowArray, A::none, date7_to_time},
    {SQLT_ODT, MYSQL_TYPE_DATETIME, F::fixed, kAll, A::date, ocidate_to_time},
    {SQLT_RDD, MYSQL_TYPE_DV_UROWID, F::fixed, kRowArray, A::none, rowid_bytes},
    {SQLT_CLOB, MYSQL_TYPE_ORA_CLOB, F::fixed, kRowArray, A::none, lob_bytes},
    {SQLT_BLOB, MYSQL_TYPE_ORA_BLOB, F::fixed, kRowArray, A::none, lob_bytes},
    {SQLT_TIMESTAMP, MYSQL_TYPE_DV_TIMESTAMP_NANO, F::fixed, kAll, A::descriptor, timestamp_bytes},
    {SQLT_TIMESTAMP_TZ, MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE, F::fixed, kAll, A::descriptor,
     timestamp_bytes},
    {SQLT_TIMESTAMP_LTZ, MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE, F::fixed, kAll,
     A::descriptor, timestamp_bytes},
    {SQLT_INTERVAL_YM, MYSQL_TYPE_NULL, F::fixed, kRow, A::none, interval_record},
    {SQLT_INTERVAL_DS, MYSQL_TYPE_NULL, F::fixed, kRow, A::none, interval_record},
    {SQLT_RSET, MYSQL_TYPE_NULL, F::fixed, kRowArray, A::none, ref_cursor_null},
    // Named types are built whole by oci_complex_bind.cpp; the type map
    // still names them.
    {SQLT_NTY, MYSQL_TYPE_OBJECT, F::fixed, 0, A::none, nullptr},
};

constexpr ub1 kNone = 0xFF;

// Position in kTable of every external type (kNone: no entry).
struct Index {
  ub1 at[256];
};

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
static_assert(std::size(kTable) < kNone, "the index holds a table position in one byte");

}  // namespace

bool is_streamed_type(ub2 dty) noexcept
{
  switch (dty) {
  case SQLT_CHR:
  case SQLT_STR:
  case SQLT_LNG:
  case SQLT_VCS:
  case SQLT_BIN:
  case SQLT_LBI:
  case SQLT_LVC:
  case SQLT_LVB:
  case SQLT_AFC:
  case SQLT_AVC:
  case SQLT_CLOB:
  case SQLT_BLOB:
  case SQLT_BFILEE:
  case SQLT_CFILEE:
  case SQLT_VST: return true;
  default: return false;
  }
}

const DVCIBindType *find(ub2 dty) noexcept
{
  if (dty >= std::size(kIndex.at) || kIndex.at[dty] == kNone)
    return nullptr;
  return &kTable[kIndex.at[dty]];
}

const DVCIBindType *entry_for(OCIBind &b) noexcept
{
  const DVCIBindType *t = b.bind_type;
  if (t == nullptr || t->dty != b.var_info.dty) {
    t = find(b.var_info.dty);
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
