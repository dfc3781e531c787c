// Column conversions of the date and time wire types: DATETIME
// (MYSQL_TIME) and the timestamps (ORACLE_TIME and its zone texts) into
// dates, texts, OCIDate, datetime descriptors and collection elements.
// The leaves are entries of the table in oci_convert.cpp; the converters
// at the bottom run that table.  The interval leaves are in
// oci_convert_interval.cpp, the LOB leaves in oci_convert_lob.cpp and the
// REF cursor leaf in oci_cursor.cpp.
#include <string.h>

#include "mysql.h"
#include "statements/oci_convert.h"
#include "core/oci_define_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "statements/oci_fetch.h"
#include "base/oci_log.h"
#include "objects/oci_object.h"
#include "statements/oci_object_fetch.h"
#include "values/oci_time.h"

namespace dvoci {
namespace convert {
namespace {

// The models OCIDateToText and OCIDateTimeToText use for an empty mask.
constexpr char kDefaultDateModel[] = "DD-MON-YY";
constexpr char kDefaultTimestampModel[] = "YYYY-MM-DD HH24:MI:SS";
constexpr ub4 kTextRoom = 128;  // room of a formatted date or timestamp text
constexpr size_t kTimeRecord = sizeof(ORACLE_TIME);
static_assert(sizeof(ORACLE_TIME) == DVCI_DATETIME_BUFFER_SIZE, "ORACLE_TIME is the value record");

// Every date the server holds reaches a date target as its fields: the
// zero date 0000-00-00 and dates with a zero year, month or day too, which
// the library itself writes from an OCIDate or a 7-byte date holding them.
// OCIDateCheck and OCIDateTimeCheck report such a value as no valid date.
// The 7-byte date of 0000-00-00 00:00:00 is 100 100 0 0 1 1 1, which a
// bind reads back as the same value.
void put_dat(const Dest &d, long long year, unsigned month, unsigned day, unsigned hour,
             unsigned minute, unsigned second) noexcept
{
  ub1 *b = static_cast<ub1 *>(d.buf);
  b[0] = static_cast<ub1>(year / 100 + 100);
  b[1] = static_cast<ub1>(year % 100 + 100);
  b[2] = static_cast<ub1>(month);
  b[3] = static_cast<ub1>(day);
  b[4] = static_cast<ub1>(hour + 1);
  b[5] = static_cast<ub1>(minute + 1);
  b[6] = static_cast<ub1>(second + 1);
}

}  // namespace

OCIDate ocidate_of(long long year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                   unsigned second) noexcept
{
  OCIDate v;
  memset(&v, 0, sizeof v);
  v.OCIDateYYYY = static_cast<sb2>(year);
  v.OCIDateMM = static_cast<ub1>(month);
  v.OCIDateDD = static_cast<ub1>(day);
  v.OCIDateTime.OCITimeHH = static_cast<ub1>(hour);
  v.OCIDateTime.OCITimeMI = static_cast<ub1>(minute);
  v.OCIDateTime.OCITimeSS = static_cast<ub1>(second);
  return v;
}

namespace {

// Fixed-size stores (DAT 7 bytes, ODT 8): a smaller buffer is refused.
Outcome store_fixed(const Dest &d, size_t width, const void *value) noexcept
{
  if (d.buf == nullptr)
    return fail(Fault::null_buffer);
  if (room_of(d) < width)
    return fail(Fault::invalid_length);
  memcpy(d.buf, value, width);
  Outcome o;
  o.actual_length = o.copy_length = static_cast<ub4>(width);
  return o;
}

const char *mask_or_empty(const char *mask) noexcept { return mask != nullptr ? mask : ""; }

long long full_year(const ORACLE_TIME &t) noexcept
{
  return static_cast<long long>(t.century) * 100 + t.year;
}

// Text of a formatted value through the text copy of the define type.
Outcome formatted_copy(const DvTime &t, const char *model_default, const char *mask,
                       const Dest &d, Fault on_error) noexcept
{
  size_t mask_len = strlen(mask) % 256;
  OraText text[kTextRoom];
  ub4 len = kTextRoom;
  if (dvoci::date::format_text(nullptr, t, model_default, reinterpret_cast<const OraText *>(mask),
                               static_cast<ub1>(mask_len), &len, text) != OCI_SUCCESS)
    return fail(on_error);
  return text_copy(reinterpret_cast<const char *>(text), len, d);
}

}  // namespace

ub1 fraction_precision(const char *mask, size_t length) noexcept
{
  char upper[128];
  size_t n = length < sizeof upper ? length : sizeof upper;
  for (size_t i = 0; i < n; i++)
    upper[i] = (mask[i] >= 'a' && mask[i] <= 'z') ? static_cast<char>(mask[i] - 'a' + 'A')
                                                  : mask[i];
  for (size_t i = 0; i + 1 < n; i++) {
    if (upper[i] == 'F' && upper[i + 1] == 'F') {
      if (i + 2 < n && upper[i + 2] >= '1' && upper[i + 2] <= '9')
        return static_cast<ub1>(upper[i + 2] - '0');
      return 6;
    }
  }
  return 6;
}

/* ---- DATETIME (MYSQL_TIME) ---- */

// datetime_to_dat
//   NULL: not reached.  The 7-byte date; second_part dropped.
//   Truncation: none (a buffer below 7 bytes: 01459).
Outcome datetime_to_dat(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  ub1 b[7];
  Dest tmp = d;
  tmp.buf = b;
  put_dat(tmp, t->year, t->month, t->day, t->hour, t->minute, t->second);
  return store_fixed(d, sizeof b, b);
}

// datetime_to_text (CHR, STR, AFC)
//   NULL: not reached.  The session date mask (empty: "DD-MON-YY");
//   a refused mask: 602 "fail date to text".  Truncation: as text_copy.
Outcome datetime_to_text(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  DvTime v = dvoci::date::oracle_dv_time(t->year, t->month, t->day, t->hour, t->minute, t->second);
  const char *mask = mask_or_empty(d.nls != nullptr ? d.nls->nls_date_format : nullptr);
  return formatted_copy(v, kDefaultDateModel, mask, d, Fault::date_text);
}

// datetime_to_odt
//   NULL: not reached.  The OCIDate of the fields.  Truncation: none.
Outcome datetime_to_odt(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  OCIDate v = ocidate_of(t->year, t->month, t->day, t->hour, t->minute, t->second);
  return store_fixed(d, sizeof v, &v);
}

namespace {

// Writes the ORACLE_TIME of a DATETIME value into v: its fields and its
// microseconds as nanoseconds (scale 6 when it has a fraction); no offset
// or zone.  Written in place: a record built aside and copied is read back
// with wide loads over its narrow stores, which stalls.
void put_oracle_time(ORACLE_TIME &v, const MYSQL_TIME &t) noexcept
{
  memset(&v, 0, sizeof v);
  v.century = static_cast<int>(t.year / 100);
  v.year = static_cast<int>(t.year % 100);
  v.month = t.month;
  v.day = t.day;
  v.hour = t.hour;
  v.minute = t.minute;
  v.second = t.second;
  v.second_part = static_cast<unsigned long long>(t.second_part) * 1000ULL;
  v.scale = t.second_part != 0 ? 6 : 0;
}

bool is_timestamp_collection(const OCIColl &coll) noexcept
{
  return coll.type >= DVCI_TYPE_DV_TIMESTAMP_NANO &&
         coll.type <= DVCI_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE;
}

// A timestamp descriptor made from v, handed to coll, which owns it from
// then on (freed here only when it could not be made).
Outcome append_timestamp(const Dest &d, OCIColl *coll, const ORACLE_TIME &v) noexcept
{
  void *ts = nullptr;
  if (descriptor_new(d.defn->p_env, &ts, OCI_DTYPE_TIMESTAMP) != OCI_SUCCESS ||
      ts == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorAlloc is error");
    dvci_error_internal(d.errhp, "OCIDescriptorAlloc is error");
    return fail(Fault::recorded);
  }
  ORACLE_TIME copy = v;
  if (OracleTimeToOCIDateTime(&copy, static_cast<OCIDateTime *>(ts)) != OCI_SUCCESS) {
    descriptor_release(ts);
    DVCI_LOG(LOG_LEVEL_ERROR, "OracleTimeToOCIDateTime is error");
    dvci_error_internal(d.errhp, "OracleTimeToOCIDateTime is error");
    return fail(Fault::recorded);
  }
  // The collection takes the descriptor itself: one allocation per element.
  return append_element(d, coll, ts, true);
}

}  // namespace

// datetime_to_descriptor (DATE, TIMESTAMP, TIMESTAMP_TZ, TIMESTAMP_LTZ)
//   NULL: not reached.  No datetime descriptor in the buffer: 602 "input
//   buffer is null"; value buffer not allocated: 602.  The descriptor gets
//   an ORACLE_TIME with the value's fraction, without offset or zone.
//   Lengths stay 0.
Outcome datetime_to_descriptor(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  OCIDateTime *dt = descriptor_of<OCIDateTime>(d, OCI_DTYPE_DATE, OCI_DTYPE_TIMESTAMP_LTZ);
  if (dt == nullptr)
    return fail(Fault::null_buffer);
  // The whole record is written: a value buffer of the size is kept as it is.
  if ((dt->buffer == nullptr || dt->buffer_length < DVCI_DATETIME_BUFFER_SIZE) &&
      OCIDataHandleBufferCheck(dt, DVCI_DATETIME_BUFFER_SIZE) != 0)
    return fail(Fault::buffer_alloc);
  put_oracle_time(*reinterpret_cast<ORACLE_TIME *>(dt->buffer), *t);
  dt->data_length = DVCI_DATETIME_BUFFER_SIZE;
  return Outcome{};
}

// datetime_to_element (NTY)
//   NULL: not reached (the collection step appends a null element).  The
//   OCIDate of the fields appended to the define's collection; a define
//   whose type is no collection: 602; a collection of another kind: 00932.
Outcome datetime_to_element(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  OCIColl *coll = element_target(d, "OCIHandleStrConversion");
  if (coll == nullptr)
    return fail(Fault::recorded);
  if (coll->type != DVCI_TYPE_DATE)
    return fail(Fault::inconsistent_types);
  OCIDate v = ocidate_of(t->year, t->month, t->day, t->hour, t->minute, t->second);
  return append_element(d, coll, &v, false);
}

/* ---- timestamps (ORACLE_TIME) ---- */

namespace {

// Aims the zone pointers of v at the texts stored after the record in
// [name, end): the name, then the abbreviation, each NUL-terminated.  A
// pointer whose text does not lie wholly inside becomes NULL; a NULL
// pointer stays NULL.
void aim_zone_texts(ORACLE_TIME &v, char *name, const char *end) noexcept
{
  size_t name_len = strnlen(name, static_cast<size_t>(end - name));
  char *abbr = name + name_len + 1;
  bool name_ok = name + name_len < end;
  bool abbr_ok = name_ok && abbr < end && strnlen(abbr, static_cast<size_t>(end - abbr)) <
                                              static_cast<size_t>(end - abbr);
  if (v.tz_name != nullptr)
    v.tz_name = name_ok ? name : nullptr;
  if (v.tz_abbr != nullptr)
    v.tz_abbr = abbr_ok ? abbr : nullptr;
}

}  // namespace

// timestamp_to_dat
//   NULL: not reached.  The 7-byte date; fraction and zone dropped.
//   Truncation: none (a buffer below 7 bytes: 01459).
Outcome timestamp_to_dat(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_TIME *t = record_of<ORACLE_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  ub1 b[7];
  b[0] = static_cast<ub1>(t->century + 100);
  b[1] = static_cast<ub1>(t->year + 100);
  b[2] = static_cast<ub1>(t->month);
  b[3] = static_cast<ub1>(t->day);
  b[4] = static_cast<ub1>(t->hour + 1);
  b[5] = static_cast<ub1>(t->minute + 1);
  b[6] = static_cast<ub1>(t->second + 1);
  return store_fixed(d, sizeof b, b);
}

// timestamp_to_text (CHR, STR, AFC)
//   NULL: not reached.  The session timestamp mask (with zone for type 200;
//   empty: "YYYY-MM-DD HH24:MI:SS") with the fraction digits of its FF;
//   a refused mask: 01877.  Truncation: as text_copy.
Outcome timestamp_to_text(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_TIME *t = record_of<ORACLE_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  const char *mask = "";
  if (d.nls != nullptr)
    mask = mask_or_empty(w.type == MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE
                             ? d.nls->nls_timestamp_tz_format
                             : d.nls->nls_timestamp_format);
  DvTime v = dvoci::date::oracle_dv_time(full_year(*t), t->month, t->day, t->hour, t->minute,
                                         t->second);
  v.nano_scale_ = fraction_precision(mask, strlen(mask) % 256);
  v.parts_[DV_TIME_NANO] = static_cast<long long>(t->second_part);
  v.parts_[DV_TIME_TZ_MINUTES] = dvoci::date::join_offset(t->offset_hour, t->offset_minute);
  // Zone texts lie after the record inside the wire value.
  const char *end = w.data + w.length;
  const char *name = w.data + kTimeRecord;
  size_t name_len = t->tz_name != nullptr ? strnlen(name, static_cast<size_t>(end - name)) : 0;
  if (t->tz_name != nullptr && name + name_len < end) {
    if (name_len >= sizeof v.tz_name_)
      return fail(Fault::datetime_text);
    v.time_zone_id_ = 0;
    memcpy(v.tz_name_, name, name_len + 1);
    const char *abbr = name + name_len + 1;
    size_t abbr_len = abbr < end ? strnlen(abbr, static_cast<size_t>(end - abbr)) : 0;
    if (t->tz_abbr != nullptr && abbr + abbr_len < end && abbr_len < sizeof v.tzd_abbr_)
      memcpy(v.tzd_abbr_, abbr, abbr_len + 1);
  }
  return formatted_copy(v, kDefaultTimestampModel, mask, d, Fault::datetime_text);
}

// timestamp_to_odt
//   NULL: not reached.  The OCIDate of the fields.  Truncation: none.
Outcome timestamp_to_odt(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_TIME *t = record_of<ORACLE_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  OCIDate v = ocidate_of(full_year(*t), t->month, t->day, t->hour, t->minute, t->second);
  return store_fixed(d, sizeof v, &v);
}

// timestamp_to_descriptor (DATE, TIMESTAMP, TIMESTAMP_TZ, TIMESTAMP_LTZ)
//   NULL: not reached.  No datetime descriptor: 602 "input buffer is
//   null"; value buffer not allocated: 602.  The wire value is copied whole
//   and its zone pointers re-aimed into the copy (a pointer whose text is
//   not inside the value becomes NULL).  Lengths stay 0.
Outcome timestamp_to_descriptor(const Wire &w, const Dest &d) noexcept
{
  if (record_of<ORACLE_TIME>(w) == nullptr)
    return fail(Fault::bad_value);
  OCIDateTime *dt = descriptor_of<OCIDateTime>(d, OCI_DTYPE_DATE, OCI_DTYPE_TIMESTAMP_LTZ);
  if (dt == nullptr)
    return fail(Fault::null_buffer);
  if (OCIDataHandleBufferCheck(dt, static_cast<ub4>(w.length)) != 0)
    return fail(Fault::buffer_alloc);
  memcpy(dt->buffer, w.data, w.length);
  ORACLE_TIME v;
  memcpy(&v, dt->buffer, sizeof v);
  aim_zone_texts(v, dt->buffer + kTimeRecord, dt->buffer + w.length);
  memcpy(dt->buffer, &v, sizeof v);
  dt->data_length = static_cast<ub4>(w.length);
  return Outcome{};
}

// timestamp_to_element (NTY)
//   NULL: not reached.  A timestamp descriptor filled from the record and
//   handed to the define's collection, which owns it from then on; freed
//   here only when it could not be appended.  Zone texts: those after the record
//   when the value carries them, else where the record points (an element
//   of a record tree).  A define whose type is no collection: 602; a
//   collection of another kind: 00932.
Outcome timestamp_to_element(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_TIME *rec = record_of<ORACLE_TIME>(w);
  if (rec == nullptr)
    return fail(Fault::bad_value);
  OCIColl *coll = element_target(d, "OCIHandleNumberConversion");
  if (coll == nullptr)
    return fail(Fault::recorded);
  if (!is_timestamp_collection(*coll))
    return fail(Fault::inconsistent_types);
  ORACLE_TIME v;
  memcpy(&v, rec, sizeof v);
  if (w.length > kTimeRecord)
    aim_zone_texts(v, const_cast<char *>(w.data) + kTimeRecord, w.data + w.length);
  return append_timestamp(d, coll, v);
}

}  // namespace convert
}  // namespace dvoci

/* ---- converters by wire type ---- */

DVCI_CONVERTER(OCIHandleDatetimeConversion, datetime)
DVCI_CONVERTER(OCIHandleTimestampConversion, timestamp)
