// Column conversions of the structured wire types: DATETIME (MYSQL_TIME),
// the timestamps (ORACLE_TIME and its zone texts), the intervals
// (ORACLE_INTERVAL), the LOB columns (locator bytes, or plain data in
// dynamic fetch) and REF cursor ids.  The leaves are entries of the table
// in oci_convert.cpp; the named converters at the bottom run that table.
// Only the DATETIME and timestamp leaves are about time: the interval, LOB
// and cursor leaves sit here until they get modules of their own.
#include <string.h>

#include "mysql.h"
#include "oci_convert.h"
#include "oci_define_handle.h"
#include "oci_descriptor.h"
#include "oci_error.h"
#include "oci_fetch.h"
#include "oci_interval.h"
#include "oci_lob_handle.h"
#include "oci_log.h"
#include "oci_object.h"
#include "oci_object_fetch.h"
#include "oci_stmt.h"
#include "oci_time.h"

namespace dvoci {
namespace convert {
namespace {

// The models OCIDateToText and OCIDateTimeToText use for an empty mask.
constexpr char kDefaultDateModel[] = "DD-MON-YY";
constexpr char kDefaultTimestampModel[] = "YYYY-MM-DD HH24:MI:SS";
constexpr ub4 kTextRoom = 128;  // room of a formatted date or timestamp text
constexpr size_t kTimeRecord = sizeof(ORACLE_TIME);
static_assert(sizeof(ORACLE_TIME) == DVCI_DATETIME_BUFFER_SIZE, "ORACLE_TIME is the value record");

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
  ub1 type = static_cast<const OCIHandle *>(p)->type;
  return type >= lo && type <= hi && handle_is(p, type) ? p : nullptr;
}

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

// The server's zero date 0000-00-00, and a date with a zero month or day
// (which the server keeps when its mode allows them), is no date of the
// calendar: a date target refuses it per value (01841) rather than hold a
// value that OCIDateCheck flags and no date call reads.
bool zero_date(long long year, unsigned month, unsigned day) noexcept
{
  return year == 0 || month == 0 || day == 0;
}

Outcome refuse_zero_date(long long year, unsigned month, unsigned day) noexcept
{
  DVCI_LOG(LOG_LEVEL_ERROR, "a zero date is outside the date range, date:%04lld-%02u-%02u", year,
           month, day);
  return fail(Fault::date_range);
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

/* ---- LOB locator payload ---- */

constexpr ub2 kClobDty = SQLT_CLOB;
constexpr ub2 kBlobDty = SQLT_BLOB;

ub4 le32(const char *p) noexcept
{
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  return static_cast<ub4>(u[0]) | static_cast<ub4>(u[1]) << 8 | static_cast<ub4>(u[2]) << 16 |
         static_cast<ub4>(u[3]) << 24;
}

// The in-line data of a version-1 locator; false when the bytes are not
// one or its payload lies outside them (version 2: lob_v2_copy).
bool lob_payload(const Wire &w, const char **data, size_t *size) noexcept
{
  if (get_dv_lob_locator_version(w.data, static_cast<unsigned long>(w.length)) != 1)
    return false;
  size_t offset = le32(w.data + 32);
  size_t n = le32(w.data + 36);
  if (offset > w.length - DV_LOB_LOCATOR_HEADER ||
      n > w.length - DV_LOB_LOCATOR_HEADER - offset)
    return false;
  *data = w.data + DV_LOB_LOCATOR_HEADER + offset;
  *size = n;
  return true;
}

// The source bytes of a copy target: the locator's payload, or the wire
// value itself in dynamic fetch.  An empty wire value gives no bytes.
// Fault::inconsistent_types when the column is of the other LOB kind.
Fault lob_source(const Wire &w, const Dest &d, int want_type, const char **data,
                 size_t *size) noexcept
{
  if (w.type != want_type)
    return Fault::inconsistent_types;  // logged and recorded by record_fault
  if (d.whole || w.length == 0) {
    *data = w.data;
    *size = w.length;
    return Fault::none;
  }
  return lob_payload(w, data, size) ? Fault::none : Fault::bad_value;
}

bool is_v2(const Wire &w, const Dest &d) noexcept
{
  return !d.whole && w.length != 0 &&
         get_dv_lob_locator_version(w.data, static_cast<unsigned long>(w.length)) == 2;
}

// The copy targets of a version-2 locator, whose value only the client
// library reads out: it copies the value into the buffer (after the 2- or
// 4-byte length of VBI / LVB); STR ends with a NUL inside the buffer.
// The actual length is the value's full length.
Outcome lob_v2_copy(const Wire &w, const Dest &d, size_t prefix, bool nul) noexcept
{
  if (d.size <= static_cast<sb4>(prefix) && prefix != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "01459: invalid length for variable character string");
    return fail(Fault::invalid_length);
  }
  const unsigned long room = d.size > 0 ? static_cast<unsigned long>(d.size) - prefix : 0;
  char *out = static_cast<char *>(d.buf);
  unsigned long placed = 0;
  unsigned long long total = 0;
  if (stmt_get_data_from_lobv2(d.from != nullptr ? d.from->mysql : nullptr, w.data,
                               static_cast<unsigned long>(w.length),
                               static_cast<enum enum_field_types>(w.type), 0 + 1, 0,
                               out ? out + prefix : nullptr, room, &placed, &total) != 0)
    return fail(Fault::lob_v2);
  unsigned long copied = placed < room ? placed : room;
  if (nul && room > 0) {
    if (copied >= room)
      copied = room - 1;
    out[copied] = '\0';
  }
  if (prefix == 2) {
    ub2 c = static_cast<ub2>(copied);
    memcpy(out, &c, sizeof c);
  } else if (prefix == 4) {
    ub4 c = static_cast<ub4>(copied);
    memcpy(out, &c, sizeof c);
  }
  Outcome o;
  o.actual_length = static_cast<ub4>(total);
  o.copy_length = static_cast<ub4>(copied);
  return o;
}

// Bytes after a 2- or 4-byte length holding the count placed.
Outcome lob_prefixed(const Wire &w, const Dest &d, size_t prefix) noexcept
{
  if (w.type != MYSQL_TYPE_ORA_BLOB)
    return fail(Fault::inconsistent_types);  // logged and recorded by record_fault
  if (is_v2(w, d))
    return lob_v2_copy(w, d, prefix, false);
  if (w.length == 0)
    return fail(Fault::lob_null);
  if (d.size <= static_cast<sb4>(prefix)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "01459: invalid length for variable character string");
    return fail(Fault::invalid_length);
  }
  const char *data = w.data;
  size_t size = w.length;
  if (!d.whole && !lob_payload(w, &data, &size))
    return fail(Fault::bad_value);
  size_t room = static_cast<size_t>(d.size) - prefix;
  size_t n = size < room ? size : room;
  char *out = static_cast<char *>(d.buf);
  if (n != 0)
    memcpy(out + prefix, data, n);
  if (prefix == 2) {
    ub2 c = static_cast<ub2>(n);
    memcpy(out, &c, sizeof c);
  } else {
    ub4 c = static_cast<ub4>(n);
    memcpy(out, &c, sizeof c);
  }
  Outcome o;
  o.actual_length = static_cast<ub4>(size);
  o.copy_length = static_cast<ub4>(n);
  return o;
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
//   NULL: not reached.  A zero date: 01841.  The 7-byte date; second_part dropped.
//   Truncation: none (a buffer below 7 bytes: 01459).
Outcome datetime_to_dat(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  if (zero_date(t->year, t->month, t->day))
    return refuse_zero_date(t->year, t->month, t->day);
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
//   NULL: not reached.  A zero date: 01841.  The OCIDate of the fields.  Truncation: none.
Outcome datetime_to_odt(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  if (zero_date(t->year, t->month, t->day))
    return refuse_zero_date(t->year, t->month, t->day);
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
  if (OCIDescriptorAlloc(d.defn->p_env, &ts, OCI_DTYPE_TIMESTAMP, 0, nullptr) != OCI_SUCCESS ||
      ts == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorAlloc is error");
    dvci_error_internal(d.errhp, "OCIDescriptorAlloc is error");
    return fail(Fault::recorded);
  }
  ORACLE_TIME copy = v;
  if (OracleTimeToOCIDateTime(&copy, static_cast<OCIDateTime *>(ts)) != OCI_SUCCESS) {
    OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
    DVCI_LOG(LOG_LEVEL_ERROR, "OracleTimeToOCIDateTime is error");
    dvci_error_internal(d.errhp, "OracleTimeToOCIDateTime is error");
    return fail(Fault::recorded);
  }
  // The collection takes the descriptor itself: one allocation per element.
  return append_element(d, coll, ts, true);
}

}  // namespace

// datetime_to_descriptor (DATE, TIMESTAMP, TIMESTAMP_TZ, TIMESTAMP_LTZ)
//   NULL: not reached.  A zero date: 01841.  No datetime descriptor in the buffer: 602 "input
//   buffer is null"; value buffer not allocated: 602.  The descriptor gets
//   an ORACLE_TIME with the value's fraction, without offset or zone.
//   Lengths stay 0.
Outcome datetime_to_descriptor(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  if (zero_date(t->year, t->month, t->day))
    return refuse_zero_date(t->year, t->month, t->day);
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
//   NULL: not reached (the collection step appends a null element).  A zero date: 01841.  The
//   OCIDate of the fields appended to the define's collection; a define
//   whose type is no collection: 602; a collection of another kind: 00932.
Outcome datetime_to_element(const Wire &w, const Dest &d) noexcept
{
  const MYSQL_TIME *t = record_of<MYSQL_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  if (zero_date(t->year, t->month, t->day))
    return refuse_zero_date(t->year, t->month, t->day);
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
//   NULL: not reached.  A zero date: 01841.  The 7-byte date; fraction and zone dropped.
//   Truncation: none (a buffer below 7 bytes: 01459).
Outcome timestamp_to_dat(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_TIME *t = record_of<ORACLE_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  if (zero_date(full_year(*t), t->month, t->day))
    return refuse_zero_date(full_year(*t), t->month, t->day);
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
//   NULL: not reached.  A zero date: 01841.  The OCIDate of the fields.  Truncation: none.
Outcome timestamp_to_odt(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_TIME *t = record_of<ORACLE_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  if (zero_date(full_year(*t), t->month, t->day))
    return refuse_zero_date(full_year(*t), t->month, t->day);
  OCIDate v = ocidate_of(full_year(*t), t->month, t->day, t->hour, t->minute, t->second);
  return store_fixed(d, sizeof v, &v);
}

// timestamp_to_descriptor (DATE, TIMESTAMP, TIMESTAMP_TZ, TIMESTAMP_LTZ)
//   NULL: not reached.  A zero date: 01841.  No datetime descriptor: 602 "input buffer is
//   null"; value buffer not allocated: 602.  The wire value is copied whole
//   and its zone pointers re-aimed into the copy (a pointer whose text is
//   not inside the value becomes NULL).  Lengths stay 0.
Outcome timestamp_to_descriptor(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_TIME *t = record_of<ORACLE_TIME>(w);
  if (t == nullptr)
    return fail(Fault::bad_value);
  if (zero_date(full_year(*t), t->month, t->day))
    return refuse_zero_date(full_year(*t), t->month, t->day);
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
//   NULL: not reached.  A zero date: 01841.  A timestamp descriptor filled from the record and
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
  if (zero_date(full_year(*rec), rec->month, rec->day))
    return refuse_zero_date(full_year(*rec), rec->month, rec->day);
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

/* ---- intervals (ORACLE_INTERVAL) ---- */

namespace {

// The signed interval value of the wire record, of the wire's own kind.
OCIInterval interval_of(const ORACLE_INTERVAL &r, ub2 kind) noexcept
{
  OCIInterval iv;
  memset(&iv, 0, sizeof iv);
  iv.oci_interval_type = kind;
  iv.data_symbol = r.data_symbol;
  int sign = r.data_symbol < 0 ? -1 : 1;
  if (kind == SQLT_INTERVAL_YM) {
    iv.data_object.ym.interval_ym_year = sign * r.u.ym.ym_year;
    iv.data_object.ym.interval_ym_month = sign * r.u.ym.ym_month;
  } else {
    iv.data_object.ds.interval_ds_day = sign * r.u.ds.ds_day;
    iv.data_object.ds.interval_ds_hour = sign * r.u.ds.ds_hour;
    iv.data_object.ds.interval_ds_minute = sign * r.u.ds.ds_minute;
    iv.data_object.ds.interval_ds_second = sign * r.u.ds.ds_second;
    iv.data_object.ds.interval_ds_frac_second = sign * r.u.ds.ds_frac_second;
  }
  return iv;
}

// Stores the value into the interval descriptor of the buffer.
Outcome interval_into(const Wire &w, const Dest &d, ub2 kind, ub1 dtype) noexcept
{
  const ORACLE_INTERVAL *r = record_of<ORACLE_INTERVAL>(w);
  if (r == nullptr)
    return fail(Fault::bad_value);
  OCIInterval *iv = descriptor_of<OCIInterval>(d, dtype, dtype);
  if (iv == nullptr)
    return fail(Fault::null_buffer);
  OCIInterval v = interval_of(*r, kind);
  iv->oci_interval_type = v.oci_interval_type;
  iv->data_symbol = v.data_symbol;
  iv->data_object = v.data_object;
  return Outcome{};
}

}  // namespace

// interval_to_text (CHR, STR, AFC)
//   NULL: not reached.  [+-]Y-MM or [+-]D HH:MI:SS.F with the column's
//   leading and fraction precisions.  A text longer than the buffer: 01877
//   (no truncation).  A terminator follows when there is room.
Outcome interval_to_text(const Wire &w, const Dest &d) noexcept
{
  const ORACLE_INTERVAL *r = record_of<ORACLE_INTERVAL>(w);
  if (r == nullptr || d.buf == nullptr)
    return fail(Fault::null_buffer);
  bool ds = w.type == MYSQL_TYPE_DV_INTERVAL_DS;
  OCIInterval iv = interval_of(*r, ds ? SQLT_INTERVAL_DS : SQLT_INTERVAL_YM);
  ub1 lead = static_cast<ub1>(ds ? r->u.ds.ds_day_scale : r->u.ym.ym_scale);
  ub1 frac = static_cast<ub1>(ds ? r->u.ds.ds_frac_second_scale : 0);
  char text[dvoci::interval::kMaxText];
  size_t len = dvoci::interval::format(iv, lead, frac, text);
  size_t room = room_of(d);
  if (len > room) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIHandleIntervalConversion error in OCIIntervalToText");
    return fail(Fault::datetime_text);
  }
  memset(d.buf, 0, room);
  memcpy(d.buf, text, len);
  Outcome o;
  o.actual_length = o.copy_length = static_cast<ub4>(len);
  return o;
}

// interval_to_ym, interval_to_ds
//   NULL: not reached.  No interval descriptor of the type: 602 "input
//   buffer is null".  Fields signed by data_symbol; the wire's kind is
//   not compared.  Lengths stay 0.
Outcome interval_to_ym(const Wire &w, const Dest &d) noexcept
{
  return interval_into(w, d, SQLT_INTERVAL_YM, OCI_DTYPE_INTERVAL_YM);
}

Outcome interval_to_ds(const Wire &w, const Dest &d) noexcept
{
  return interval_into(w, d, SQLT_INTERVAL_DS, OCI_DTYPE_INTERVAL_DS);
}

/* ---- LOB columns ---- */

// lob_to_locator (CLOB, BLOB)
//   NULL: not reached.  No live LOB locator in the buffer (none, a freed
//   one, anything else): 602 "input buffer is null"; value buffer not
//   allocated: 602.  The whole locator is copied;
//   dty follows the column (112 CLOB, 113 BLOB).  Lengths stay 0.
Outcome lob_to_locator(const Wire &w, const Dest &d) noexcept
{
  // The locator is looked up before it is read: one freed since the
  // define (or never made here) counts as missing.
  void *named = d.buf == nullptr ? nullptr : d.buf_is_desc ? d.buf : *static_cast<void **>(d.buf);
  if (!descriptor_is_live(named, OCI_DTYPE_LOB))
    return fail(Fault::null_buffer);
  OCILobLocator *loc = descriptor_of<OCILobLocator>(d, OCI_DTYPE_LOB, OCI_DTYPE_LOB);
  if (loc == nullptr)
    return fail(Fault::null_buffer);
  if (OCIDataHandleBufferCheck(loc, static_cast<ub4>(w.length)) != 0)
    return fail(Fault::buffer_alloc);
  if (w.length != 0)
    memcpy(loc->buffer, w.data, w.length);
  loc->dty = w.type == MYSQL_TYPE_ORA_CLOB ? kClobDty : kBlobDty;
  loc->isInit = 1;
  loc->is_temporary = 0;
  loc->data_length = static_cast<ub4>(w.length);
  return Outcome{};
}

// lob_to_bin (BIN, LBI; BLOB columns only, else 00932)
//   NULL: not reached.  Bytes that are not a locator: 602.
//   Truncation: at size bytes; actual length is the payload size.
Outcome lob_to_bin(const Wire &w, const Dest &d) noexcept
{
  if (w.type == MYSQL_TYPE_ORA_BLOB && is_v2(w, d))
    return lob_v2_copy(w, d, 0, false);
  const char *data = nullptr;
  size_t size = 0;
  Fault f = lob_source(w, d, MYSQL_TYPE_ORA_BLOB, &data, &size);
  if (f != Fault::none)
    return fail(f);
  Outcome o = d.whole ? text_copy(data, size, d) : store_raw(data, size, d);
  DVCI_LOG(LOG_LEVEL_DEBUG, "lob to string succ: %s, tmp_copy_length:%u, data_len:%u", "bin",
           (unsigned)o.copy_length, (unsigned)o.actual_length);
  return o;
}

namespace {

// Copies the text of a CLOB column into d as text_copy does, the outcome in
// o; the fault of lob_source when the column gives no text.
Fault clob_copy(const Wire &w, const Dest &d, Outcome &o) noexcept
{
  const char *data = nullptr;
  size_t size = 0;
  Fault f = lob_source(w, d, MYSQL_TYPE_ORA_CLOB, &data, &size);
  if (f == Fault::none)
    o = text_copy(data, size, d);
  return f;
}

}  // namespace

// lob_to_str (CLOB columns only, else 00932)
//   NULL: not reached.  Bytes that are not a locator: 602.
//   Truncation: at size - 1 bytes and a NUL; a buffer of 0 gets nothing.
Outcome lob_to_str(const Wire &w, const Dest &d) noexcept
{
  if (w.type == MYSQL_TYPE_ORA_CLOB && is_v2(w, d))
    return lob_v2_copy(w, d, 0, true);
  Outcome o;
  if (Fault f = clob_copy(w, d, o); f != Fault::none)
    return fail(f);
  DVCI_LOG(LOG_LEVEL_DEBUG, "lob to string succ: %s, tmp_copy_length:%u, data_len:%u", "str",
           (unsigned)o.copy_length, (unsigned)o.actual_length);
  return o;
}

// lob_to_chr (CLOB columns only, else 00932)
//   NULL: not reached.  Without a length array the buffer is blanked
//   first.  Truncation: at size bytes.
Outcome lob_to_chr(const Wire &w, const Dest &d) noexcept
{
  if (w.type == MYSQL_TYPE_ORA_CLOB && is_v2(w, d)) {
    if (d.blank_pad && d.buf != nullptr && d.size > 0)
      memset(d.buf, ' ', static_cast<size_t>(d.size));
    return lob_v2_copy(w, d, 0, false);
  }
  Outcome o;
  if (Fault f = clob_copy(w, d, o); f != Fault::none)
    return fail(f);
  DVCI_LOG(LOG_LEVEL_DEBUG, "lob to chr succ: tmp_copy_length:%u, data_len:%u",
           (unsigned)o.copy_length, (unsigned)o.actual_length);
  return o;
}

// lob_to_vbi, lob_to_lvb (BLOB columns only, else 00932)
//   NULL or empty value: 602 "dv_lob is null".  A buffer of 2 (VBI) or 4
//   (LVB) bytes or less: 01459.  Truncation: at size - 2 or size - 4 bytes;
//   the length prefix holds the count placed.
Outcome lob_to_vbi(const Wire &w, const Dest &d) noexcept { return lob_prefixed(w, d, 2); }

Outcome lob_to_lvb(const Wire &w, const Dest &d) noexcept { return lob_prefixed(w, d, 4); }

/* ---- REF cursors ---- */

// cursor_to_stmt (RSET)
//   NULL: not reached (OCIHandleNullCursorConversion empties the target).
//   The statement named in the buffer becomes the cursor whose id is the
//   value, on the fetching statement's connection, and is opened at once;
//   a failure to open is recorded (the first fetch on it tries again).
Outcome cursor_to_stmt(const Wire &w, const Dest &d) noexcept
{
  OCIStmt *target = d.buf != nullptr ? *static_cast<OCIStmt **>(d.buf) : nullptr;
  if (target == nullptr || !handle_is(target, OCI_HTYPE_STMT))
    return fail(Fault::null_buffer);
  ub4 id = 0;
  if (w.length != sizeof id)
    return fail(Fault::bad_value);
  memcpy(&id, w.data, sizeof id);
  DVOCIStmtRetargetCursor(target, d.from != nullptr ? d.from->mysql : nullptr, id);
  sword rc = GetCursorMetadata(target, d.errhp, 0);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call GetCursorMetadata error. status=%d", (int)rc);
    return fail(Fault::recorded);
  }
  return Outcome{};
}

}  // namespace convert
}  // namespace dvoci

/* ---- converters by wire type ---- */

namespace {

sword run_kind(const char *name, dvoci::convert::WireKind kind, OCIStmt *stmtp, OCIError *errhp,
               MYSQL_BIND *col, OCIDefine *defnp, ub4 row, ub4 *actual_length,
               ub4 *copy_length) noexcept
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function %s  with param stmtp %p, errhp %p, mysql_res %p, defnp %p, row %d", name,
           (void *)stmtp, (void *)errhp, (void *)col, (void *)defnp, (int)row);
  if (col == nullptr || defnp == nullptr || actual_length == nullptr || copy_length == nullptr)
    return dvci_error_internal(errhp, "conversion with invalid param, row:%d", (int)row);
  using namespace dvoci::convert;
  return run(resolve(kind, defnp->var_info.dty), errhp, *col, *defnp, row, actual_length,
             copy_length);
}

}  // namespace

#define DVCI_CONVERTER(fn, kind)                                                                   \
  extern "C" sword fn(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res, OCIDefine *defnp,   \
                      ub4 row, ub4 *actual_length, ub4 *copy_length)                               \
  {                                                                                                \
    return run_kind(#fn, dvoci::convert::WireKind::kind, stmtp, errhp, mysql_res, defnp, row,     \
                    actual_length, copy_length);                                                   \
  }

DVCI_CONVERTER(OCIHandleDatetimeConversion, datetime)
DVCI_CONVERTER(OCIHandleTimestampConversion, timestamp)
DVCI_CONVERTER(OCIHandleIntervalConversion, interval)
DVCI_CONVERTER(OCIHandleLobConversion, lob)
DVCI_CONVERTER(OCIHandleLobConversionV2, lob)
DVCI_CONVERTER(OCIHandleDynamicLobConversion, lob)
DVCI_CONVERTER(OCIHandleCursorConversion, cursor)

// A NULL REF cursor: the statement named in the define's buffer becomes an
// empty cursor (its fetch gives 24338).
extern "C" sword OCIHandleNullCursorConversion(OCIStmt *stmtp, OCIError *errhp,
                                               MYSQL_BIND *mysql_res, OCIDefine *defnp, ub4 row,
                                               ub4 *, ub4 *)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call function OCIHandleNullCursorConversion  with param stmtp %p, errhp %p, "
           "mysql_res %p, defnp %p, row %d",
           (void *)stmtp, (void *)errhp, (void *)mysql_res, (void *)defnp, (int)row);
  if (defnp == nullptr)
    return dvci_error_internal(errhp, "input buffer is null, row:%d", (int)row);
  if (defnp->var_info.dty != SQLT_RSET)
    return dvoci::convert::record_fault(errhp, dvoci::convert::Fault::inconsistent_types,
                                        dvoci::convert::WireKind::cursor, MYSQL_TYPE_CURSOR,
                                        defnp->var_info.dty, row);
  void *buf = DVCIGetDefineBuf(defnp, row);
  OCIStmt *target = buf != nullptr ? *static_cast<OCIStmt **>(buf) : nullptr;
  if (target == nullptr || !dvoci::handle_is(target, OCI_HTYPE_STMT))
    return dvci_error_internal(errhp, "input buffer is null, row:%d", (int)row);
  DVOCIStmtRetargetCursor(target, stmtp != nullptr ? stmtp->mysql : nullptr, 0);
  return OCI_SUCCESS;
}
