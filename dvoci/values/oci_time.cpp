// OCIDateTime values: the value of a datetime descriptor and the calls on
// it (construct, system timestamp, getters, assign, convert, check, compare,
// text) and the writer used by the fetch code.
//
// The value buffer holds an ORACLE_TIME record (72 bytes), then the zone
// name and its terminator at byte 72, then the abbreviation and its
// terminator.  The record's tz_name / tz_abbr pointers point into the
// buffer itself, so every copy re-points them; strings are always read
// from their offsets inside the buffer, bounded by its length.
//
// Numbered errors carry the server-style prefix; failures of the library
// itself are 602 with a plain text.
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "core/oci_api.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "values/oci_time.h"
#include "base/oci_time_utils.h"
#include "core/oci_utf16.h"
#include "base/oci_utils.h"

// The zone strings start at byte DVCI_DATETIME_BUFFER_SIZE, so the record type must fill exactly
// that many bytes.
static_assert(sizeof(ORACLE_TIME) == DVCI_DATETIME_BUFFER_SIZE, "datetime value record");

namespace {

constexpr ub4 k_record_size = DVCI_DATETIME_BUFFER_SIZE;  // 72
constexpr size_t k_name_offset = k_record_size;
// Size of the stack buffer that format_text writes the formatted text into before copying it out.
constexpr size_t k_text_work_size = 100;

constexpr sb4 k_err_types = 932;
constexpr sb4 k_err_trailing = 1830;
constexpr sb4 k_err_short = 1840;
constexpr sb4 k_err_year = 1841;
constexpr sb4 k_err_month = 1843;
constexpr sb4 k_err_day = 1847;
constexpr sb4 k_err_hour = 1850;
constexpr sb4 k_err_minute = 1851;
constexpr sb4 k_err_second = 1852;
constexpr sb4 k_err_compare = 1870;
constexpr sb4 k_err_too_long = 1877;
constexpr sb4 k_err_field = 1878;
constexpr sb4 k_err_fraction = 1880;

// Base layout of to_text; to_text appends ".FF" for a fraction and " TZR" for a timestamp with
// time zone.
const char k_default_format[] = "YYYY-MM-DD HH24:MI:SS";

}  // namespace

namespace dvoci {
namespace date {

// Local zone offset at instant t in minutes, taken from tm_gmtoff (for example 3600 seconds gives
// 60); 0 when localtime_r fails.
long long local_offset_minutes(time_t t) noexcept
{
  struct tm tmv;
  if (localtime_r(&t, &tmv) == nullptr)
    return 0;
  return static_cast<long long>(tmv.tm_gmtoff) / 60;
}

// The sign goes on the hour unless the hour is 0, in which case the minute carries it: -90 gives
// -1 and 30, -30 gives 0 and -30, and 90 gives 1 and 30.
void split_offset(long long minutes, int *hour, int *minute) noexcept
{
  long long a = minutes < 0 ? -minutes : minutes;
  long long h = a / 60, m = a % 60;
  if (minutes < 0) {
    if (h != 0)
      h = -h;
    else
      m = -m;
  }
  *hour = static_cast<int>(h);
  *minute = static_cast<int>(m);
}

// Inverse of split_offset: a non-zero hour gives the sign and the minute's magnitude is added away
// from zero, so (-1, 30) and (-1, -30) both give -90; with hour 0 the minute is taken as signed,
// so (0, -30) gives -30.
long long join_offset(long long hour, long long minute) noexcept
{
  long long am = minute < 0 ? -minute : minute;
  if (hour < 0)
    return hour * 60 - am;
  if (hour > 0)
    return hour * 60 + am;
  return minute;
}

// The fraction, the zone minutes and the zone names stay zero; DV_TIME_JDAY is derived from the
// given fields by dv_time_to_date, and time_zone_id_ -1 marks no zone.
DvTime oracle_dv_time(long long year, long long month, long long day, long long hour,
                      long long minute, long long second) noexcept
{
  DvTime t;
  memset(&t, 0, sizeof(t));
  t.mode_ = DV_TIME_MODE_ORACLE;
  t.parts_[DV_TIME_YEAR] = year;
  t.parts_[DV_TIME_MONTH] = month;
  t.parts_[DV_TIME_DAY] = day;
  t.parts_[DV_TIME_HOUR] = hour;
  t.parts_[DV_TIME_MINUTE] = minute;
  t.parts_[DV_TIME_SECOND] = second;
  t.parts_[DV_TIME_JDAY] = dv_time_to_date(&t);
  t.time_zone_id_ = -1;
  return t;
}

// Counts up to and including the first zero byte within length, else the whole length: "AB\0C"
// with length 4 gives 3, and "ABCD" gives 4.
size_t text_extent(const OraText *text, size_t length) noexcept
{
  size_t n = strnlen(reinterpret_cast<const char *>(text), length);
  return n < length ? n + 1 : length;
}

// *buf_size is the room in buf on entry and the text length on return; the default model is used
// when fmt is NULL or fmt_length is 0.
sword format_text(OCIError *err, const DvTime &t, const char *default_model, const OraText *fmt,
                  ub1 fmt_length, ub4 *buf_size, OraText *buf)
{
  const char *model = default_model;
  int model_len = static_cast<int>(strlen(default_model));
  if (fmt != nullptr && fmt_length != 0) {
    model = reinterpret_cast<const char *>(fmt);
    model_len = static_cast<int>(text_extent(fmt, fmt_length));
  }
  char work[k_text_work_size];
  size_t len = 0;
  int rc = dv_time_to_str_oracle_dfm(&t, model, static_cast<size_t>(model_len), t.nano_scale_, work,
                                     sizeof(work), &len);
  // Any formatter failure is logged with its own code and recorded as 1877.
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert dv time to str, fmt:%.*s, fmt_length:%d", model_len,
             model, model_len);
    DVCI_LOG(LOG_LEVEL_ERROR, "format model error %d: %s", rc, dv_dfm_strerror(rc));
    return dvci_error_ora(err, k_err_too_long, "string is too long for internal buffer");
  }
  // A result longer than the caller's buffer is refused with 1877 and buf is left unwritten.
  if (len > *buf_size) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "convert result is longer than buffer, fmt:%.*s, fmt_length:%d, pos:%ld, buf_size:%d",
             model_len, model, model_len, static_cast<long>(len), static_cast<int>(*buf_size));
    return dvci_error_ora(err, k_err_too_long, "string is too long for internal buffer");
  }
  memcpy(buf, work, len);
  // A zero byte is added only when room is left, so a result that exactly fills buf has no
  // terminator.
  if (len < *buf_size)
    buf[len] = '\0';
  *buf_size = static_cast<ub4>(len);
  return OCI_SUCCESS;
}

// The UTF-16 path converts the format to the byte text the formatter reads, formats into a byte
// buffer sized by utf8_room(*buf_size), and then writes back through text_result, which reports
// the byte size needed.
sword format_text_utf16(OCIError *err, const DvTime &t, const char *default_model,
                        const OraText *fmt, ub1 fmt_length, ub4 *buf_size, OraText *buf)
{
  TextIn f;
  if (!f.read(err->p_env, fmt, fmt_length))
    return refuse_utf16(err);
  // The converted format must still fit the ub1 length that format_text takes.
  if (f.size() > UINT8_MAX) {
    DVCI_LOG(LOG_LEVEL_ERROR, "format model of %zu bytes is too long", f.size());
    return dvci_error_ora(err, k_err_too_long, "string is too long for internal buffer");
  }
  std::string out(utf8_room(*buf_size), '\0');
  ub4 n = static_cast<ub4>(out.size());
  sword rc = format_text(err, t, default_model, f.ptr(), static_cast<ub1>(f.size()), &n,
                         reinterpret_cast<OraText *>(&out[0]));
  if (rc != OCI_SUCCESS)
    return rc;
  size_t need = 0;
  if (!text_result(buf, *buf_size, out.data(), n, &need)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "convert result is longer than buffer, needs %zu bytes, buf_size:%u",
             need, static_cast<unsigned>(*buf_size));
    return dvci_error_ora(err, k_err_too_long, "string is too long for internal buffer");
  }
  *buf_size = static_cast<ub4>(need);
  return OCI_SUCCESS;
}

}  // namespace date
}  // namespace dvoci

namespace {

using dvoci::ApiCall;
using dvoci::ErrHp;
using dvoci::Lock;

// The five datetime descriptor types that is_datetime accepts.
DVCI_HOT bool is_datetime_kind(ub1 type)
{
  return type == OCI_DTYPE_DATE || type == OCI_DTYPE_TIME || type == OCI_DTYPE_TIMESTAMP ||
         type == OCI_DTYPE_TIMESTAMP_TZ || type == OCI_DTYPE_TIMESTAMP_LTZ;
}

// The three timestamp types; convert and check accept only these, and only these get the ".FF"
// element in to_text.
bool is_timestamp_kind(ub1 type)
{
  return type == OCI_DTYPE_TIMESTAMP || type == OCI_DTYPE_TIMESTAMP_TZ ||
         type == OCI_DTYPE_TIMESTAMP_LTZ;
}

// Only these types hold a zone offset that compare, the offset getter and convert use.
bool is_zoned_kind(ub1 type) { return type == OCI_DTYPE_TIMESTAMP_TZ || type == OCI_DTYPE_TIMESTAMP_LTZ; }

// A live date/time descriptor: looked up before its memory is read.
DVCI_HOT bool is_datetime(const void *p) { return is_datetime_kind(dvoci::live_descriptor_type(p)); }

// Type names used in the text of error 932.
const char *kind_name(ub1 type)
{
  switch (type) {
  case OCI_DTYPE_DATE: return "DATE";
  case OCI_DTYPE_TIME: return "TIME";
  case OCI_DTYPE_TIMESTAMP: return "TIMESTAMP";
  case OCI_DTYPE_TIMESTAMP_TZ: return "TIMESTAMP WITH TIME ZONE";
  case OCI_DTYPE_TIMESTAMP_LTZ: return "TIMESTAMP WITH LOCAL TIME ZONE";
  default: return "UNKNOWN";
  }
}

// The value of a descriptor; NULL when it holds none.
ORACLE_TIME *value_of(const OCIDateTime *dt)
{
  // A descriptor holds a value only when its buffer exists and has at least the record's 72 bytes.
  if (dt->buffer == nullptr || dt->buffer_length < k_record_size)
    return nullptr;
  return reinterpret_cast<ORACLE_TIME *>(dt->buffer);
}

// The value in place, or a zeroed record for a descriptor without one.
const ORACLE_TIME &value_ref(const OCIDateTime *dt)
{
  // A shared zeroed record for descriptors without a value; callers only read it.
  static const ORACLE_TIME kZero{};
  const ORACLE_TIME *p = value_of(dt);
  return p != nullptr ? *p : kZero;
}

// A copy of value_ref().
ORACLE_TIME value_or_zero(const OCIDateTime *dt) { return value_ref(dt); }

// The zone strings of a value, read from their places in the buffer.
struct ZoneText {
  std::string name, abbr;
  bool has_name = false, has_abbr = false;
};

// Reads from the fixed offset up to the first zero byte or the end of the buffer; an offset at or
// past the end gives an empty string.
std::string text_at(const OCIDateTime *dt, size_t offset)
{
  if (offset >= dt->buffer_length)
    return std::string();
  const char *p = dt->buffer + offset;
  const void *end = memchr(p, '\0', dt->buffer_length - offset);
  size_t n = end ? static_cast<size_t>(static_cast<const char *>(end) - p) : dt->buffer_length - offset;
  return std::string(p, n);
}

// The record's tz_name and tz_abbr pointers only tell whether each string exists; the text is read
// from fixed places instead: the name at byte 72 and the abbreviation just after the name's
// terminator.
ZoneText zone_text(const OCIDateTime *dt)
{
  ZoneText z;
  const ORACLE_TIME *v = value_of(dt);
  if (v == nullptr)
    return z;
  if (v->tz_name != nullptr) {
    z.has_name = true;
    z.name = text_at(dt, k_name_offset);
  }
  if (v->tz_abbr != nullptr) {
    z.has_abbr = true;
    z.abbr = text_at(dt, k_name_offset + 1 + z.name.size());
  }
  return z;
}

// The bytes place_zone writes: the name plus its zero byte, and the abbreviation plus its zero
// byte, plus one more for an empty name when there is none. Name "UTC" with abbreviation "UTC"
// gives 8, and abbreviation "X" alone gives 3.
size_t zone_bytes(const ZoneText &z)
{
  size_t n = 0;
  if (z.has_name)
    n += z.name.size() + 1;
  if (z.has_abbr)
    n += z.abbr.size() + 1 + (z.has_name ? 0 : 1);
  return n;
}

// Writes the zone strings after the record and points the record at them.
// The buffer must hold k_record_size + zone_bytes(z).
void place_zone(OCIDateTime *dt, const ZoneText &z)
{
  // Both pointers are reset first, so a value without zone strings ends with both NULL.
  ORACLE_TIME *v = reinterpret_cast<ORACLE_TIME *>(dt->buffer);
  v->tz_name = nullptr;
  v->tz_abbr = nullptr;
  char *name = dt->buffer + k_name_offset;
  // With an abbreviation but no name, an empty name at byte 72 keeps the abbreviation at byte 73,
  // where zone_text looks for it.
  if (z.has_name || z.has_abbr)
    name[0] = '\0';
  if (z.has_name) {
    memcpy(name, z.name.c_str(), z.name.size() + 1);
    v->tz_name = name;
  }
  if (z.has_abbr) {
    // The abbreviation follows the name's terminator: with the name "UTC" it starts at byte 76.
    char *abbr = name + (z.has_name ? z.name.size() : 0) + 1;
    memcpy(abbr, z.abbr.c_str(), z.abbr.size() + 1);
    v->tz_abbr = abbr;
  }
}

// C division truncates toward zero, so set_full_year stores -4712 as century -47 and year -12, and
// full_year gives back -4712.
long long full_year(const ORACLE_TIME &v) { return static_cast<long long>(v.century) * 100 + v.year; }

void set_full_year(ORACLE_TIME *v, long long year)
{
  v->century = static_cast<int>(year / 100);
  v->year = static_cast<int>(year % 100);
}

// Sets the date and time fields (not the fraction) of a value.
void set_fields(ORACLE_TIME *v, long long year, long long month, long long day, long long hour,
                long long minute, long long second)
{
  set_full_year(v, year);
  // The casts apply no range check; construct validates the fields only after they are written.
  v->month = static_cast<unsigned>(month);
  v->day = static_cast<unsigned>(day);
  v->hour = static_cast<unsigned>(hour);
  v->minute = static_cast<unsigned>(minute);
  v->second = static_cast<unsigned>(second);
}

// Stores a zone offset of signed minutes as hour and minute.
void set_offset(ORACLE_TIME *v, long long minutes)
{
  int h = 0, m = 0;
  dvoci::date::split_offset(minutes, &h, &m);
  v->offset_hour = h;
  v->offset_minute = m;
}

// Day count of the value's date, for ordering.
long long day_count(const ORACLE_TIME &v)
{
  // Julian day of the date at midnight, so values on different days order by calendar date.
  return dvoci::date::oracle_dv_time(full_year(v), v.month, v.day, 0, 0, 0).parts_[DV_TIME_JDAY];
}

sword record_error(OCIError *err, sb4 code, const char *message)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s", message);
  return dvci_error_ora(err, code, "%s\n", message);
}

// Fields of a value that Construct refuses, checked in order.
sword validate_fields(OCIError *err, const ORACLE_TIME &v)
{
  // Year 0 and any year outside -4712..9999 are refused.
  long long year = full_year(v);
  if (year < -4712 || year > 9999 || year == 0)
    return record_error(err, k_err_year, "(full) year must be between -4713 and +9999, and not be 0");
  if (v.month < 1 || v.month > 12)
    return record_error(err, k_err_month, "not a valid month");
  // The day must lie between 1 and the month's last day, and 1582-10-05 through 1582-10-14 are
  // refused.
  if (v.day == 0 || static_cast<int>(v.day) > get_days(static_cast<int>(year), static_cast<int>(v.month)) ||
      (year == 1582 && v.month == 10 && v.day >= 5 && v.day <= 14))
    return record_error(err, k_err_day, "day of month must be between 1 and last day of month");
  if (v.hour > 23)
    return record_error(err, k_err_hour, "hour must be between 0 and 23");
  if (v.minute > 59)
    return record_error(err, k_err_minute, "minutes must be between 0 and 59");
  if (v.second > 59)
    return record_error(err, k_err_second, "seconds must be between 0 and 59");
  // second_part holds nanoseconds.
  if (v.second_part > 999999999)
    return record_error(err, k_err_fraction, "the fractional seconds must be between 0 and 999999999");
  return OCI_SUCCESS;
}

// A zoned value stands for the instant its clock time gives at its offset:
// one whose instant lies before -4712-01-01 00:00 UTC or after 9999-12-31
// 23:59:59.999999999 UTC is outside the datetime range (1841), however
// valid its fields are.
sword validate_instant(OCIError *err, const ORACLE_TIME &v)
{
  OCIDate d;
  memset(&d, 0, sizeof d);
  d.OCIDateYYYY = static_cast<sb2>(full_year(v));
  d.OCIDateMM = static_cast<ub1>(v.month);
  d.OCIDateDD = static_cast<ub1>(v.day);
  // The UTC clock minutes of the day are the local minutes minus the offset; below 0 the UTC date
  // is one day earlier, and 1440 or more one day later. For example, 9999-12-31 23:30 at -01:00
  // gives 1410 + 60 = 1470, so the day moves past k_last_jday and 1841 is recorded.
  const long long minutes = static_cast<long long>(v.hour) * 60 + v.minute -
                            dvoci::date::join_offset(v.offset_hour, v.offset_minute);
  const long long day = dvoci::date::jday(d) + (minutes < 0 ? -1 : minutes >= 1440 ? 1 : 0);
  if (day < dvoci::date::k_first_jday || day > dvoci::date::k_last_jday) {
    DVCI_LOG(LOG_LEVEL_ERROR, "the instant of the value lies outside the datetime range, offset:%d:%d",
             v.offset_hour, v.offset_minute);
    return record_error(err, k_err_year, "(full) year must be between -4713 and +9999, and not be 0");
  }
  return OCI_SUCCESS;
}

/* ---- the work of each call ------------------------------------------------------------ */

// Reads the zone text of Construct for the value *v (valid fields):
// an offset "+hh:mm" within -15:59..+15:59 or a region of the zone
// database, read by the client library as the TZR element reads it; the
// region's offset is the one it has at that date and time.  Nothing else
// is a zone: 1857, 1874, 1875, 1882 or 1878 (a time the region skips).
sword read_zone(OCIError *err, const ORACLE_TIME &v, const OraText *text, size_t length, long long *minutes,
                ZoneText *z)
{
  // The zone reader gets the full valid date and time, so a region's offset is resolved for that
  // moment.
  DvTime t = dvoci::date::oracle_dv_time(full_year(v), v.month, v.day, v.hour, v.minute, v.second);
  t.parts_[DV_TIME_NANO] = static_cast<long long>(v.second_part);
  // The zone reader's own error code is recorded with its text.
  int rc = dv_time_set_zone_oracle(&t, reinterpret_cast<const char *>(text), length);
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid time zone text, length:%zu", length);
    return record_error(err, rc, dv_dfm_strerror(rc));
  }
  *minutes = t.parts_[DV_TIME_TZ_MINUTES];
  // A time_zone_id_ of 0 after reading is taken as a named region, and its name is kept for the
  // buffer; an offset text leaves no name.
  if (t.time_zone_id_ == 0) {
    z->has_name = true;
    z->name.assign(t.tz_name_, strnlen(t.tz_name_, sizeof(t.tz_name_)));
  }
  return OCI_SUCCESS;
}

sword construct(OCIError *err, OCIDateTime *dt, sb2 yr, ub1 mnth, ub1 dy, ub1 hr, ub1 mm, ub1 ss,
                ub4 fsec, const OraText *timezone, size_t timezone_length)
{
  // Makes sure the descriptor has at least a 72-byte buffer; failing that, 602 is recorded.
  if (OCIDataHandleBufferCheck(dt, k_record_size) != 0)
    return dvci_error_internal(err, "fail to check buffer in OCIDateTimeConstruct");
  ORACLE_TIME *v = value_of(dt);
  set_fields(v, yr, mnth, dy, hr, mm, ss);
  v->second_part = fsec;
  // The fields are already written when validation refuses them, so a refused Construct leaves
  // them in the buffer.
  if (sword rc = validate_fields(err, *v))
    return rc;
  // Types without a zone ignore the timezone argument.
  if (!is_zoned_kind(dt->type))
    return OCI_SUCCESS;
  if (timezone == nullptr || timezone_length == 0) {
    // Without zone text, the machine's local offset at the current moment is used, not the offset
    // at the value's date.
    set_offset(v, dvoci::date::local_offset_minutes(time(nullptr)));
    return OCI_SUCCESS;
  }
  long long minutes = 0;
  ZoneText z;
  if (sword rc = read_zone(err, *v, timezone, timezone_length, &minutes, &z))
    return rc;
  if (z.has_name) {
    // A region keeps its name after the record; the buffer check zeroes it.
    ORACLE_TIME fields = *v;
    if (OCIDataHandleBufferCheck(dt, static_cast<ub4>(k_record_size + zone_bytes(z))) != 0)
      return dvci_error_internal(err, "fail to check buffer in OCIDateTimeConstruct");
    // The buffer check may have replaced the buffer, so the record pointer is fetched again before
    // the saved fields are put back.
    v = value_of(dt);
    *v = fields;
    place_zone(dt, z);
  }
  set_offset(v, minutes);
  return OCI_SUCCESS;
}

sword sys_timestamp(OCIError *err, OCIDateTime *dt)
{
  if (OCIDataHandleBufferCheck(dt, k_record_size) != 0)
    return dvci_error_internal(err, "fail to check buffer in OCIDateTimeSysTimeStamp");
  struct timeval tv;
  dvci_gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm tmv;
  if (localtime_r(&now, &tmv) == nullptr)
    return dvci_error_internal(err, "fail to get local time in OCIDateTimeSysTimeStamp");
  ORACLE_TIME *v = value_of(dt);
  // A leap second (tm_sec 60) is clamped to 59 so that the value stays within the seconds range.
  set_fields(v, tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
             tmv.tm_sec > 59 ? 59 : tmv.tm_sec);
  // Microseconds become nanoseconds: 123456 becomes 123456000.
  v->second_part = static_cast<unsigned long long>(tv.tv_usec) * 1000;
  v->scale = 0;
  set_offset(v, static_cast<long long>(tmv.tm_gmtoff) / 60);
  return OCI_SUCCESS;
}

sword zone_name(const OCIDateTime *dt, ub1 *buf, ub4 *buflen)
{
  ZoneText z = zone_text(dt);
  // A name that fits is copied without a zero byte and *buflen is set to its length; one that does
  // not fit returns success with buf and *buflen unchanged.
  if (z.has_name) {
    if (z.name.size() <= *buflen) {
      memcpy(buf, z.name.data(), z.name.size());
      *buflen = static_cast<ub4>(z.name.size());
    }
    return OCI_SUCCESS;
  }
  // No name: the value's own offset, or for a kind without a zone the
  // machine's current one.
  long long minutes = 0;
  ORACLE_TIME v = value_or_zero(dt);
  if (is_zoned_kind(dt->type))
    minutes = dvoci::date::join_offset(v.offset_hour, v.offset_minute);
  else
    minutes = dvoci::date::local_offset_minutes(time(nullptr));
  long long a = minutes < 0 ? -minutes : minutes;
  char text[16];
  // The offset text is "+hh:mm" or "-hh:mm" (-330 minutes gives "-05:30") and is written, with its
  // zero byte, only when *buflen is above 6.
  int n = snprintf(text, sizeof(text), "%c%02lld:%02lld", minutes < 0 ? '-' : '+', a / 60, a % 60);
  if (n == 6 && *buflen > 6) {
    memcpy(buf, text, 7);
    *buflen = 6;
  }
  return OCI_SUCCESS;
}

sword assign(OCIError *err, const OCIDateTime *from, OCIDateTime *to)
{
  // Assign needs the same descriptor type on both sides; otherwise 932 is recorded and neither
  // side changes.
  if (from->type != to->type) {
    DVCI_LOG(LOG_LEVEL_ERROR, "types are not mutually assign");
    return dvci_error_ora(err, k_err_types, "inconsistent datatypes: expected %s got %s\n",
                          kind_name(to->type), kind_name(from->type));
  }
  if (from == to)
    return OCI_SUCCESS;
  if (value_of(from) == nullptr) {
    // No value: the target holds a zeroed value.
    if (OCIDataHandleBufferCheck(to, k_record_size) != 0)
      return dvci_error_internal(err, "fail to check buffer in OCIDateTimeAssign");
    return OCI_SUCCESS;
  }
  ZoneText z = zone_text(from);
  // The target gets at least the source's buffer length and room for the zone strings.
  ub4 size = std::max<ub4>(from->buffer_length, static_cast<ub4>(k_record_size + zone_bytes(z)));
  if (OCIDataHandleBufferCheck(to, size) != 0)
    return dvci_error_internal(err, "fail to check buffer in OCIDateTimeAssign");
  // The whole source buffer is copied, and place_zone then rewrites the strings and points the
  // record into the target's own buffer.
  memcpy(to->buffer, from->buffer, from->buffer_length);
  place_zone(to, z);
  // The target never shrinks: it keeps the larger of the two lengths.
  to->buffer_length = std::max(to->buffer_length, from->buffer_length);
  to->data_length = from->data_length;
  return OCI_SUCCESS;
}

sword convert(OCIError *err, OCIDateTime *in, OCIDateTime *out)
{
  // Only the three timestamp types convert; any other type records 602.
  if (!is_timestamp_kind(in->type) || !is_timestamp_kind(out->type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "datetime type is error, indate type:%d outdate type %d", in->type, out->type);
    return dvci_error_internal(err, "datetime type is error");
  }
  // The result holds the source's date and time: one outside the datetime
  // range (a descriptor without a value, or left by a refused Construct)
  // is refused with its field's error and the target is left as it was.
  ORACLE_TIME src = value_or_zero(in);
  if (sword rc = validate_fields(err, src))
    return rc;
  if (in->type == out->type) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "datetime type is same, just assign, type:%d", in->type);
    // When assign fails, an extra 602 text is recorded and assign's status is returned.
    sword rc = assign(err, in, out);
    if (rc != OCI_SUCCESS)
      dvci_error_internal(err, "OCIDateTimeConvert call OCIDateTimeAssign error");
    return rc;
  }
  // The target's own record is the base, so its offset stays unless both types carry a zone; a
  // timestamp converted to one with a zone keeps the target's offset.
  ORACLE_TIME own = value_or_zero(out);
  bool both_zoned = is_zoned_kind(in->type) && is_zoned_kind(out->type);
  ORACLE_TIME r = own;
  r.century = src.century;
  r.year = src.year;
  r.month = src.month;
  r.day = src.day;
  r.hour = src.hour;
  r.minute = src.minute;
  r.second = src.second;
  r.second_part = src.second_part;
  r.scale = src.scale;
  if (both_zoned) {
    r.offset_hour = src.offset_hour;
    r.offset_minute = src.offset_minute;
  }
  // A zoned result is checked before the target changes: at its zone the
  // clock time may stand for an instant outside the range.
  if (is_zoned_kind(out->type))
    if (sword rc = validate_instant(err, r))
      return rc;
  // The zone strings come from the source when both types are zoned, and are otherwise the
  // target's own.
  ZoneText z = both_zoned ? zone_text(in) : zone_text(out);
  ub4 need = std::max<ub4>(in->buffer_length, static_cast<ub4>(k_record_size + zone_bytes(z)));
  // The buffer is replaced only when it is missing or too short for the record and strings.
  if (out->buffer_length < need || out->buffer == nullptr) {
    if (OCIDataHandleBufferCheck(out, need) != 0)
      return dvci_error_internal(err, "fail to check buffer in OCIDateTimeConvert");
  }
  ORACLE_TIME *v = value_of(out);
  // The whole record is written, and place_zone then re-points the zone pointers into this buffer.
  memcpy(v, &r, sizeof(r));
  place_zone(out, z);
  return OCI_SUCCESS;
}

sword check(OCIError *err, const OCIDateTime *dt, ub4 *valid)
{
  if (!is_timestamp_kind(dt->type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "datetime type is invalid, type:%d", dt->type);
    return dvci_error_ora(err, k_err_field, "specified field not found in datetime or interval");
  }
  ORACLE_TIME v = value_or_zero(dt);
  // check_bits returns the bits of the invalid date and time fields; the fraction and the offset
  // are not checked. Non-zero bits are stored in *valid and recorded as 1878.
  ub4 bits = dvoci::date::check_bits(full_year(v), v.month, v.day, v.hour, v.minute, v.second);
  *valid = bits;
  if (bits == 0)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_ERROR, "datetime is invalid");
  return dvci_error_ora(err, k_err_field, "specified field not found in datetime or interval");
}

sword compare(OCIError *err, const OCIDateTime *a, const OCIDateTime *b, sword *result)
{
  // Only descriptors of the same type compare; otherwise 1870.
  if (a->type != b->type) {
    DVCI_LOG(LOG_LEVEL_ERROR, "types are not mutually comparable");
    return dvci_error_ora(err, k_err_compare, "the intervals or datetimes are not mutually comparable\n");
  }
  bool zoned = is_zoned_kind(a->type);
  // The key is minutes from day zero, less the offset for zoned types, so 10:00 at +02:00 and
  // 08:00 at +00:00 get equal keys.
  auto key = [zoned](const ORACLE_TIME &v) {
    long long minutes = day_count(v) * 1440 + static_cast<long long>(v.hour) * 60 + v.minute;
    if (zoned)
      minutes -= dvoci::date::join_offset(v.offset_hour, v.offset_minute);
    return minutes;
  };
  ORACLE_TIME va = value_or_zero(a), vb = value_or_zero(b);
  // Equal keys are ordered by second and then by fraction; *result is -1, 0 or 1.
  long long ka[] = {key(va), va.second, static_cast<long long>(va.second_part)};
  long long kb[] = {key(vb), vb.second, static_cast<long long>(vb.second_part)};
  *result = 0;
  for (int i = 0; i < 3 && *result == 0; ++i)
    if (ka[i] != kb[i])
      *result = ka[i] < kb[i] ? -1 : 1;
  return OCI_SUCCESS;
}

// utf16: the format and the text are UTF-16 (a UTF-16 environment).
sword to_text(OCIError *err, const OCIDateTime *dt, const OraText *fmt, ub1 fmt_length, ub1 fsprec,
              ub4 *buf_size, OraText *buf, bool utf16)
{
  // Requires a value; OCIDateTimeToText refuses a descriptor without one before calling this.
  const ORACLE_TIME &v = *value_of(dt);
  DvTime t = dvoci::date::oracle_dv_time(full_year(v), v.month, v.day, v.hour, v.minute, v.second);
  // The fraction precision is capped at 9 digits.
  t.nano_scale_ = fsprec > 9 ? 9 : fsprec;
  t.parts_[DV_TIME_NANO] = static_cast<long long>(v.second_part);
  t.parts_[DV_TIME_TZ_MINUTES] = dvoci::date::join_offset(v.offset_hour, v.offset_minute);

  ZoneText z = zone_text(dt);
  if (z.has_name) {
    t.time_zone_id_ = 0;
    // Zone strings longer than the DvTime fields can hold are refused with 1877.
    if (z.name.size() >= sizeof(t.tz_name_) || z.abbr.size() >= sizeof(t.tzd_abbr_)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "zone name or abbreviation too long, name length:%zu", z.name.size());
      return dvci_error_ora(err, k_err_too_long, "string is too long for internal buffer");
    }
    memcpy(t.tz_name_, z.name.c_str(), z.name.size() + 1);
    if (z.has_abbr)
      memcpy(t.tzd_abbr_, z.abbr.c_str(), z.abbr.size() + 1);
  }
  // Without a format the layout is YYYY-MM-DD HH24:MI:SS, followed by
  // the fraction in fsprec digits when fsprec asks for any, and by the
  // zone (its region name, else its offset) for a timestamp with time
  // zone; a timestamp with local time zone reads as local time.
  std::string model = k_default_format;
  if (t.nano_scale_ > 0 && is_timestamp_kind(dt->type))
    model += ".FF";
  if (dt->type == OCI_DTYPE_TIMESTAMP_TZ)
    model += " TZR";
  if (utf16)
    return dvoci::date::format_text_utf16(err, t, model.c_str(), fmt, fmt_length, buf_size, buf);
  return dvoci::date::format_text(err, t, model.c_str(), fmt, fmt_length, buf_size, buf);
}

// Blanks may follow the last element of a text; a line end, a tab or
// another control byte there (alone or among trailing blanks) is a stray
// byte like any other: "...Europe/Lisbon\n" is no timestamp.
bool stray_line_end(const OraText *text, size_t length)
{
  // Trailing blanks are skipped first, so "Lisbon\n  " still counts as having a stray byte.
  while (length > 0 && text[length - 1] == ' ')
    --length;
  return length > 0 && text[length - 1] < 0x20;
}

sword from_text(OCIError *err, const OraText *date_str, size_t dstr_length, const OraText *fmt,
                ub1 fmt_length, OCIDateTime *dt)
{
  // An empty input gives 1840, and an empty format gives 1830.
  if (dstr_length == 0)
    return dvci_error_ora(err, k_err_short, "input value not long enough for date format\n");
  if (fmt_length == 0)
    return dvci_error_ora(err, k_err_trailing,
                          "date format picture ends before converting entire input string\n");
  dstr_length = dvoci::date::text_extent(date_str, dstr_length);
  fmt_length = static_cast<ub1>(dvoci::date::text_extent(fmt, fmt_length));
  DvTime t;
  int rc = stray_line_end(date_str, dstr_length)
               ? k_err_trailing
               : str_to_dv_time_oracle_dfm(reinterpret_cast<const char *>(date_str), dstr_length,
                                           reinterpret_cast<const char *>(fmt), fmt_length, &t, 6);
  // Every parser failure is logged with the parser's code and recorded as 1877.
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert dv time to str, fmt:%.*s, fmt_length:%d",
             static_cast<int>(fmt_length), reinterpret_cast<const char *>(fmt), static_cast<int>(fmt_length));
    DVCI_LOG(LOG_LEVEL_ERROR, "format model error %d: %s", rc, dv_dfm_strerror(rc));
    return dvci_error_ora(err, k_err_too_long, "string is too long for internal buffer");
  }
  ZoneText z;
  // Zone strings are kept only when the parser reports a valid name; an empty name or abbreviation
  // counts as absent.
  if (t.is_tz_name_valid_) {
    z.name.assign(t.tz_name_, strnlen(t.tz_name_, sizeof(t.tz_name_)));
    z.abbr.assign(t.tzd_abbr_, strnlen(t.tzd_abbr_, sizeof(t.tzd_abbr_)));
    z.has_name = !z.name.empty();
    z.has_abbr = !z.abbr.empty();
  }
  // Room for the record, both strings and their two zero bytes.
  ub4 size = static_cast<ub4>(k_record_size + 2 + z.name.size() + z.abbr.size());
  if (OCIDataHandleBufferCheck(dt, size) != 0)
    return dvci_error_internal(err, "fail to check buffer in OCIDateTimeFromText");
  ORACLE_TIME *v = value_of(dt);
  set_fields(v, t.parts_[DV_TIME_YEAR], t.parts_[DV_TIME_MONTH], t.parts_[DV_TIME_DAY],
             t.parts_[DV_TIME_HOUR], t.parts_[DV_TIME_MINUTE], t.parts_[DV_TIME_SECOND]);
  v->second_part = static_cast<unsigned long long>(t.parts_[DV_TIME_NANO]);
  v->scale = t.nano_scale_;
  set_offset(v, t.parts_[DV_TIME_TZ_MINUTES]);
  place_zone(dt, z);
  return OCI_SUCCESS;
}

// Unlike zone_text, this reads src's zone pointers as zero-terminated strings, because src is not
// inside a descriptor buffer.
sword oracle_time_to_datetime(const ORACLE_TIME *src, OCIDateTime *datetime)
{
  ZoneText z;
  if (src->tz_name != nullptr) {
    z.has_name = true;
    z.name = src->tz_name;
  }
  if (src->tz_abbr != nullptr) {
    z.has_abbr = true;
    z.abbr = src->tz_abbr;
  }
  if (OCIDataHandleBufferCheck(datetime, static_cast<ub4>(k_record_size + zone_bytes(z))) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDataHandleBufferCheck is error");
    return OCI_ERROR;
  }
  // The first 72 bytes are copied, and place_zone then re-points the zone pointers into the
  // descriptor's buffer.
  memcpy(datetime->buffer, src, k_record_size);
  place_zone(datetime, z);
  return OCI_SUCCESS;
}

// Opens a call on a datetime descriptor: hndl, err (a live error handle)
// and the descriptors must be present, else -2 and null_line (when given).
DVCI_HOT bool enter_datetime(ApiCall &call, const char *fn, const void *hndl, OCIError *err,
                             std::initializer_list<const void *> descriptors, const char *null_line,
                             ErrHp need = ErrHp::Required)
{
  // One window for the descriptors' lookups and the guard's check of the
  // error handle (theirs nest in it); nothing here waits.
  const bool window = dvoci::live::enter();
  // hndl must be non-NULL, every listed descriptor must be a live datetime descriptor, and only
  // then does call.enter check the error handle; the first failure stops the rest.
  bool ok = hndl != nullptr;
  for (const void *d : descriptors)
    ok = ok && is_datetime(d);
  ok = ok && call.enter(nullptr, 0, err, need, Lock::None);
  // Closes the window opened by live::enter, passing back what enter returned.
  dvoci::live::leave(window);
  if (ok)
    return true;
  if (null_line != nullptr)
    DVCI_LOG(LOG_LEVEL_ERROR, "%s", null_line);
  return false;
}

}  // namespace

// DATETIME_CALL(call, fn, hndl, err): the guard of a datetime call, with its entry line.
#define DATETIME_CALL(call, fn, hndl, err)                                                       \
  DVCI_API_CALL(call, fn, dvoci::Check::none(), "%s with hndl %p errhp %p", fn,   \
                static_cast<const void *>(hndl), static_cast<void *>(err))

/* ---- exported calls ------------------------------------------------------------------------ */

extern "C" sword OCIDateTimeConstruct(void *hndl, OCIError *err, OCIDateTime *datetime, sb2 yr, ub1 mnth,
                                      ub1 dy, ub1 hr, ub1 mm, ub1 ss, ub4 fsec, const OraText *timezone,
                                      size_t timezone_length)
{
  DATETIME_CALL(call, __func__, hndl, err);
  // Construct checks its descriptor after entering, so an invalid descriptor records 602 on err
  // and returns -2.
  if (!enter_datetime(call, __func__, hndl, err, {}, nullptr))
    return call.rc();
  if (!is_datetime(datetime)) {
    dvci_error_internal(err, "invalid param in OCIDateTimeConstruct");
    return call.finish(OCI_INVALID_HANDLE);
  }
  // In a UTF-16 environment the zone text is converted first, and a conversion failure goes to
  // refuse_utf16.
  if (dvoci::utf16_of(err))
    return call.run([&] {
      dvoci::TextIn zone;
      if (!zone.read(err->p_env, timezone, timezone_length))
        return dvoci::refuse_utf16(err);
      return construct(err, datetime, yr, mnth, dy, hr, mm, ss, fsec, zone.ptr(), zone.size());
    });
  return call.run([&] { return construct(err, datetime, yr, mnth, dy, hr, mm, ss, fsec, timezone, timezone_length); });
}

extern "C" sword OCIDateTimeSysTimeStamp(void *hndl, OCIError *err, OCIDateTime *sys_date)
{
  DATETIME_CALL(call, __func__, hndl, err);
  if (!enter_datetime(call, __func__, hndl, err, {sys_date}, "handle is NULL"))
    return call.rc();
  return call.run([&] { return sys_timestamp(err, sys_date); });
}

extern "C" sword OCIDateTimeGetDate(void *hndl, OCIError *err, const OCIDateTime *date, sb2 *yr, ub1 *mnth,
                                    ub1 *dy)
{
  DATETIME_CALL(call, __func__, hndl, err);
  // Nothing is recorded on err by the getters.
  if (!enter_datetime(call, __func__, hndl, err, {date}, nullptr, ErrHp::Unwritten) || !yr ||
      !mnth || !dy)
    return call.finish(OCI_INVALID_HANDLE);
  // A descriptor without a value reports zeros; the year is the full year.
  const ORACLE_TIME &v = value_ref(date);
  *yr = static_cast<sb2>(full_year(v));
  *mnth = static_cast<ub1>(v.month);
  *dy = static_cast<ub1>(v.day);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateTimeGetTime(void *hndl, OCIError *err, OCIDateTime *datetime, ub1 *hr, ub1 *mm,
                                    ub1 *ss, ub4 *fsec)
{
  DATETIME_CALL(call, __func__, hndl, err);
  if (!enter_datetime(call, __func__, hndl, err, {datetime}, nullptr, ErrHp::Unwritten) || !hr ||
      !mm || !ss || !fsec)
    return call.finish(OCI_INVALID_HANDLE);
  const ORACLE_TIME &v = value_ref(datetime);
  *hr = static_cast<ub1>(v.hour);
  *mm = static_cast<ub1>(v.minute);
  *ss = static_cast<ub1>(v.second);
  *fsec = static_cast<ub4>(v.second_part);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateTimeGetTimeZoneOffset(void *hndl, OCIError *err, const OCIDateTime *datetime, sb1 *hr,
                                              sb1 *mm)
{
  DATETIME_CALL(call, __func__, hndl, err);
  if (!enter_datetime(call, __func__, hndl, err, {datetime}, nullptr) || !hr || !mm)
    return call.finish(OCI_INVALID_HANDLE);
  // The offset exists only for zoned types; any other type records 1878.
  if (!is_zoned_kind(datetime->type))
    return call.finish(dvci_error_ora(err, k_err_field, "specified field not found in datetime or interval"));
  ORACLE_TIME v = value_or_zero(datetime);
  *hr = static_cast<sb1>(v.offset_hour);
  *mm = static_cast<sb1>(v.offset_minute);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCIDateTimeGetTimeZoneName(void *hndl, OCIError *err, const OCIDateTime *datetime, ub1 *buf,
                                            ub4 *buflen)
{
  DATETIME_CALL(call, __func__, hndl, err);
  if (!enter_datetime(call, __func__, hndl, err, {datetime}, "params is INVALID") || !buf || !buflen)
    return call.finish(OCI_INVALID_HANDLE);
  if (dvoci::utf16_of(err))
    return call.run([&] {
      // The name as UTF-16 when it fits the buffer (bytes), else nothing.
      ub1 name[256];
      // The name is formed into a 256-byte local buffer and is passed to text_result only when
      // zone_name wrote something.
      ub4 n = sizeof name - 1;
      if (sword rc = zone_name(datetime, name, &n))
        return rc;
      // zone_name leaves n at 255 when nothing fit, so only a smaller n means that text was
      // written.
      if (n < sizeof name - 1) {
        size_t need = 0;
        if (dvoci::text_result(buf, *buflen, reinterpret_cast<const char *>(name), n, &need))
          *buflen = static_cast<ub4>(need);
      }
      return OCI_SUCCESS;
    });
  return call.run([&] { return zone_name(datetime, buf, buflen); });
}

// Gives other code the assign work without the call guard or the descriptor checks.
sword dvoci::datetime::assign(OCIError *err, const OCIDateTime *from, OCIDateTime *to)
{
  return ::assign(err, from, to);
}

extern "C" sword OCIDateTimeAssign(void *hndl, OCIError *err, const OCIDateTime *from, OCIDateTime *to)
{
  DATETIME_CALL(call, __func__, hndl, err);
  if (!enter_datetime(call, __func__, hndl, err, {from, to}, "handle is NULL"))
    return call.rc();
  return call.run([&] { return assign(err, from, to); });
}

extern "C" sword OCIDateTimeConvert(void *hndl, OCIError *err, OCIDateTime *indate, OCIDateTime *outdate)
{
  DATETIME_CALL(call, __func__, hndl, err);
  if (!enter_datetime(call, __func__, hndl, err, {indate, outdate}, nullptr))
    return call.rc();
  return call.run([&] { return convert(err, indate, outdate); });
}

extern "C" sword OCIDateTimeCheck(void *hndl, OCIError *err, const OCIDateTime *date, ub4 *valid)
{
  DATETIME_CALL(call, __func__, hndl, err);
  if (!enter_datetime(call, __func__, hndl, err, {date}, "handle is NULL") || valid == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return check(err, date, valid); });
}

extern "C" sword OCIDateTimeCompare(void *hndl, OCIError *err, const OCIDateTime *date1,
                                    const OCIDateTime *date2, sword *result)
{
  DATETIME_CALL(call, __func__, hndl, err);
  if (!enter_datetime(call, __func__, hndl, err, {date1, date2}, "handle is NULL") || result == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return compare(err, date1, date2, result); });
}

extern "C" sword OCIDateTimeToText(void *hndl, OCIError *err, const OCIDateTime *date, const OraText *fmt,
                                   ub1 fmt_length, ub1 fsprec, const OraText *lang_name, size_t lang_length,
                                   ub4 *buf_size, OraText *buf)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "%s with errhp %p", __func__, static_cast<void *>(err));
  // Without an error handle the call returns at once, without entering.
  if (err == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "err handle is NULL");
    return call.rc();
  }
  call.enter(nullptr, 0, nullptr, ErrHp::Optional, Lock::None);
  // to_text dereferences the value, so a descriptor without one is refused here with OCI_ERROR.
  if (!is_datetime(date) || value_of(date) == nullptr || buf == nullptr || buf_size == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "param is valid, date:%p, time:%p, buf:%p, buf_size:%p",
             static_cast<const void *>(date), date ? static_cast<void *>(date->buffer) : nullptr,
             static_cast<void *>(buf), static_cast<void *>(buf_size));
    return call.finish(OCI_ERROR);
  }
  // Any non-empty language name is refused.
  if (lang_name != nullptr && lang_length != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "lang name not null is not support");
    return call.finish(OCI_ERROR);
  }
  const bool utf16 = dvoci::utf16_of_err(err);
  return call.run([&] { return to_text(err, date, fmt, fmt_length, fsprec, buf_size, buf, utf16); });
}

extern "C" sword OCIDateTimeFromText(void *hndl, OCIError *err, const OraText *date_str, size_t dstr_length,
                                     const OraText *fmt, ub1 fmt_length, const OraText *lang_name,
                                     size_t lang_length, OCIDateTime *datetime)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "%s with errhp %p", __func__, static_cast<void *>(err));
  // FromText needs err, hndl and a live datetime descriptor before it enters.
  if (err == nullptr || hndl == nullptr || !is_datetime(datetime)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDateTimeFromText get a invalid handle");
    return call.rc();
  }
  call.enter(nullptr, 0, nullptr, ErrHp::Optional, Lock::None);
  if (date_str == nullptr || fmt == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "param is valid, date:%p, date_str:%p, fmt:%p", static_cast<void *>(datetime),
             static_cast<const void *>(date_str), static_cast<const void *>(fmt));
    return call.finish(OCI_ERROR);
  }
  if (lang_name != nullptr && lang_length != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "lang name not null is not support");
    return call.finish(OCI_ERROR);
  }
  if (dvoci::utf16_of_err(err))
    return call.run([&] {
      dvoci::TextIn d, f;
      if (!d.read(err->p_env, date_str, dstr_length) || !f.read(err->p_env, fmt, fmt_length))
        return dvoci::refuse_utf16(err);
      // The converted format must fit the ub1 length that from_text takes.
      if (f.size() > UINT8_MAX) {
        DVCI_LOG(LOG_LEVEL_ERROR, "format model of %zu bytes is too long", f.size());
        return dvci_error_ora(err, k_err_too_long, "string is too long for internal buffer");
      }
      return from_text(err, d.ptr(), d.size(), f.ptr(), static_cast<ub1>(f.size()), datetime);
    });
  return call.run([&] { return from_text(err, date_str, dstr_length, fmt, fmt_length, datetime); });
}

extern "C" sword OracleTimeToOCIDateTime(const ORACLE_TIME *src, OCIDateTime *datetime)
{
  if (src == nullptr || !is_datetime(datetime)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OracleTimeToOCIDateTime get a invalid param");
    return OCI_ERROR;
  }
  // Runs without the call guard; an exception from building the zone strings returns OCI_ERROR.
  try {
    return oracle_time_to_datetime(src, datetime);
  } catch (...) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OracleTimeToOCIDateTime failed: out of memory");
    return OCI_ERROR;
  }
}
