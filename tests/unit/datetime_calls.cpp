// OCIDateTime calls: construct, getters, zones, assign, convert, check,
// compare, text, the fetch writer, and the machine's local offset under
// several time zones (each in its own process).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "handle_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error_handle.h"
#include "values/oci_time.h"

namespace {

// Casts a C string to OraText; null stays null, which the calls below read as no zone, format or
// language.
const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

// A record as the fetch code hands it over: the date of century * 100 +
// year, everything else zero.
ORACLE_TIME record(int century, int year, unsigned month, unsigned day)
{
  // The memset leaves the zone pointers null and the offsets, time and fraction zero unless a test
  // sets them.
  ORACLE_TIME rec;
  memset(&rec, 0, sizeof(rec));
  rec.century = century;
  rec.year = year;
  rec.month = month;
  rec.day = day;
  return rec;
}

class DateTimeCalls : public ::testing::Test {
 protected:
  handle_test::EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);

  // Allocates a descriptor of the given kind from the fixture's environment. A failed allocation
  // is reported without stopping the test.
  OCIDateTime *desc(ub4 kind)
  {
    void *d = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(fx.env, &d, kind, 0, nullptr), OCI_SUCCESS);
    return static_cast<OCIDateTime *>(d);
  }
  // Constructs a value and expects success. A null tz passes length 0.
  OCIDateTime *make(ub4 kind, sb2 y, ub1 m, ub1 d, ub1 hh, ub1 mi, ub1 ss, ub4 ns, const char *tz)
  {
    OCIDateTime *dt = desc(kind);
    EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, dt, y, m, d, hh, mi, ss, ns, T(tz), tz ? strlen(tz) : 0),
              OCI_SUCCESS);
    return dt;
  }
  // Formats with the given model and fractional precision (all nine digits by default) and returns
  // exactly size bytes, the length the call writes back. A failure returns "<error N>" with the
  // code, so no expected text can match by chance and the code shows in the failure message.
  std::string text(const OCIDateTime *dt, const char *fmt = "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM", ub1 fsprec = 9)
  {
    OraText buf[128];
    ub4 size = sizeof(buf);
    if (OCIDateTimeToText(fx.env, err, dt, T(fmt), static_cast<ub1>(strlen(fmt)), fsprec, nullptr, 0, &size, buf) !=
        OCI_SUCCESS)
      return "<error " + std::to_string(err->err_code) + ">";
    return std::string(reinterpret_cast<char *>(buf), size);
  }
  // Both outputs start at 99, so a field the call did not write shows up in the comparison.
  std::pair<int, int> offset(const OCIDateTime *dt)
  {
    sb1 h = 99, m = 99;
    EXPECT_EQ(OCIDateTimeGetTimeZoneOffset(fx.env, err, dt, &h, &m), OCI_SUCCESS);
    return {h, m};
  }
  // Returns "text|len|next byte". The buffer is filled with '#', so the byte after the copied text
  // is '#' when no terminator was written and '\0' when one was. room is the space the call is
  // told it has.
  std::string zone_name(const OCIDateTime *dt, ub4 room)
  {
    ub1 buf[80];
    memset(buf, '#', sizeof(buf));
    ub4 len = room;
    EXPECT_EQ(OCIDateTimeGetTimeZoneName(fx.env, err, dt, buf, &len), OCI_SUCCESS);
    return std::string(reinterpret_cast<char *>(buf), len) + "|" + std::to_string(len) + "|" +
           std::string(reinterpret_cast<char *>(buf) + len, 1);
  }
  std::string last_error() const { return std::string(err->err_message); }
  // Reads the descriptor's buffer as the stored record, so tests can reach fields the getters do
  // not return: century, scale, the zone pointers.
  const ORACLE_TIME &raw(const OCIDateTime *dt) const
  {
    return *reinterpret_cast<const ORACLE_TIME *>(dt->buffer);
  }
};

/* ---- construct and getters ----------------------------------------------------------------- */

TEST_F(DateTimeCalls, ConstructStoresFieldsAndZoneText)
{
  // The negative year stays whole, stored as century 0 and year -44. data_length stays 0 after
  // Construct.
  OCIDateTime *dt = make(OCI_DTYPE_TIMESTAMP_TZ, -44, 3, 15, 10, 20, 30, 123456789, "+05:30");
  sb2 y = 0;
  ub1 m = 0, d = 0, hh = 0, mi = 0, ss = 0;
  ub4 ns = 0;
  ASSERT_EQ(OCIDateTimeGetDate(fx.env, err, dt, &y, &m, &d), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeGetTime(fx.env, err, dt, &hh, &mi, &ss, &ns), OCI_SUCCESS);
  EXPECT_EQ(y, -44);
  EXPECT_EQ(raw(dt).century, 0);
  EXPECT_EQ(raw(dt).year, -44);
  EXPECT_EQ((std::vector<int>{m, d, hh, mi, ss}), (std::vector<int>{3, 15, 10, 20, 30}));
  EXPECT_EQ(ns, 123456789u);
  EXPECT_EQ(dt->data_length, 0u);

  // The sign sits on the hour, and on the minute only when the hour is 0. "-03:30" reads as -3 and
  // 30, while "-00:30" reads as 0 and -30. "-08" has no minutes and reads as -8 and 0.
  struct {
    const char *tz;
    int h, m;
  } zones[] = {{"+05:30", 5, 30}, {"-03:30", -3, 30}, {"-00:30", 0, -30}, {"+00:45", 0, 45}, {"-08", -8, 0},
               {"+14:00", 14, 0}};
  for (const auto &z : zones) {
    OCIDateTime *v = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 3, 5, 0, 0, 0, 0, z.tz);
    EXPECT_EQ(offset(v), std::make_pair(z.h, z.m)) << z.tz;
  }

  // A timestamp without a zone keeps offset 0 and has no zone fields to read.
  OCIDateTime *plain = make(OCI_DTYPE_TIMESTAMP, 2024, 3, 5, 0, 0, 0, 0, "+05:30");
  EXPECT_EQ(raw(plain).offset_hour, 0);
  sb1 h = 0, mm = 0;
  EXPECT_EQ(OCIDateTimeGetTimeZoneOffset(fx.env, err, plain, &h, &mm), OCI_ERROR);
  EXPECT_EQ(last_error(), "DVE-01878: specified field not found in datetime or interval");
}

TEST_F(DateTimeCalls, ConstructRefusesInvalidFields)
{
  // Rows with a message check its full text, "DVE-0", the code, then the text. YearFirstThenMonth
  // has year 0, month 13 and day 0 and gets 1841, so the year is checked before the month and day.
  // The missing 1582 day counts as a day out of its month (1847).
  struct {
    const char *name;
    sb2 y;
    ub1 m, d, hh, mi, ss;
    sb4 code;
    const char *text;
  } rows[] = {
      {"NotLeap", 2023, 2, 29, 0, 0, 0, 1847, "day of month must be between 1 and last day of month"},
      {"MissingDay1582", 1582, 10, 10, 0, 0, 0, 1847, nullptr},
      {"DayZero", 2024, 1, 0, 0, 0, 0, 1847, nullptr},
      {"YearZero", 0, 1, 1, 0, 0, 0, 1841, "(full) year must be between -4713 and +9999, and not be 0"},
      {"YearBelow", -4713, 1, 1, 0, 0, 0, 1841, nullptr},
      {"Month13", 2024, 13, 1, 0, 0, 0, 1843, "not a valid month"},
      {"Hour24", 2024, 1, 1, 24, 0, 0, 1850, "hour must be between 0 and 23"},
      {"Minute60", 2024, 1, 1, 0, 60, 0, 1851, "minutes must be between 0 and 59"},
      {"Second60", 2024, 1, 1, 0, 0, 60, 1852, "seconds must be between 0 and 59"},
      {"YearFirstThenMonth", 0, 13, 0, 0, 0, 0, 1841, nullptr},
  };
  for (const auto &r : rows) {
    OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP);
    EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, dt, r.y, r.m, r.d, r.hh, r.mi, r.ss, 0, nullptr, 0), OCI_ERROR)
        << r.name;
    EXPECT_EQ(err->err_code, r.code) << r.name;
    if (r.text != nullptr) {
      EXPECT_EQ(last_error(), std::string("DVE-0") + std::to_string(r.code) + ": " + r.text + "\n") << r.name;
    }
    // Even a refused value keeps its fields in the buffer. The Check and Convert tests below rely
    // on this.
    EXPECT_EQ(raw(dt).month, r.m) << r.name << ": the buffer holds the fields";
  }

  OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP);
  // A null descriptor returns invalid handle and still leaves a 602 record naming the call. A null
  // error handle or environment also returns invalid handle.
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, nullptr, 2024, 1, 1, 0, 0, 0, 0, nullptr, 0), OCI_INVALID_HANDLE);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_EQ(last_error(), "invalid param in OCIDateTimeConstruct");
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, nullptr, dt, 2024, 1, 1, 0, 0, 0, 0, nullptr, 0), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateTimeConstruct(nullptr, err, dt, 2024, 1, 1, 0, 0, 0, 0, nullptr, 0), OCI_INVALID_HANDLE);
  // An error handle where a descriptor belongs.
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, reinterpret_cast<OCIDateTime *>(err), 2024, 1, 1, 0, 0, 0, 0,
                                 nullptr, 0),
            OCI_INVALID_HANDLE);
}

// The zone text of Construct is an offset within -15:59..+15:59 or a region
// of the zone database; everything else is refused, the given length is
// all that is read, and no offset text overflows.
TEST_F(DateTimeCalls, ConstructReadsOnlyOffsetsAndRegions)
{
  // Accepted rows print TZR and TZH:TZM for 2024-07-01 12:00. A region shows its July offset, New
  // York -04:00 and Berlin +02:00; a lower-case region prints its canonical name; and an offset
  // prints as itself in both places. The refusals are 1874 for an hour out of range, even one too
  // large for 32 or 64 bits, 1875 for the minute, 1857 for malformed offsets (a counted terminator
  // or trailing blank included), and 1882 for any text that is not a known region.
  struct {
    const char *name;
    std::string zone;
    sb4 code;           // 0: accepted
    const char *shown;  // "TZR TZH:TZM" of 2024-07-01 12:00
  } rows[] = {
      {"Offset", "+05:30", 0, "+05:30 +05:30"},
      {"HighestOffset", "+15:59", 0, "+15:59 +15:59"},
      {"LowestOffset", "-15:59", 0, "-15:59 -15:59"},
      {"MinusUnderAnHour", "-00:30", 0, "-00:30 -00:30"},
      {"HourOnly", "-08", 0, "-08:00 -08:00"},
      {"Region", "America/New_York", 0, "America/New_York -04:00"},
      {"RegionAnyCase", "europe/berlin", 0, "Europe/Berlin +02:00"},
      {"Utc", "UTC", 0, "UTC +00:00"},
      {"HourPastRange", "+16:00", 1874, nullptr},
      {"NegativeHourPastRange", "-16:00", 1874, nullptr},
      {"MinutePastRange", "+15:60", 1875, nullptr},
      {"BothPastRange", "+99:99", 1874, nullptr},
      {"HourOver32Bits", "+2147483648:00", 1874, nullptr},
      {"HourOver64Bits", "+99999999999999999999:00", 1874, nullptr},
      {"MinuteOver64Bits", "+01:99999999999999999999", 1875, nullptr},
      {"SignOnly", "+", 1857, nullptr},
      {"SignAndColon", "+:", 1857, nullptr},
      {"TwoSigns", "+-1:00", 1857, nullptr},
      {"OneMinuteDigit", "+05:3", 1857, nullptr},
      {"NoMinutes", "+05:", 1857, nullptr},
      {"TrailingBlank", "+05:30 ", 1857, nullptr},
      {"TerminatorCounted", std::string("+05:30\0", 7), 1857, nullptr},
      {"UnknownRegion", "Mars/Base", 1882, nullptr},
      {"Path", "../../etc/passwd", 1882, nullptr},
      {"AbsolutePath", "/etc/localtime", 1882, nullptr},
      {"FormatDirectives", "%s%n", 1882, nullptr},
      {"InvalidBytes", "\xff\xfe\xfd", 1882, nullptr},
      {"RegionAndJunk", "UTC junk", 1882, nullptr},
      {"RegionTerminatorCounted", std::string("UTC\0", 4), 1882, nullptr},
      {"OverLongName", std::string(100, 'A'), 1882, nullptr},
  };
  for (const auto &r : rows) {
    OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
    // The code is reset each time, so every refusal must set its own.
    err->err_code = 0;
    sword rc = OCIDateTimeConstruct(fx.env, err, dt, 2024, 7, 1, 12, 0, 0, 0, T(r.zone.c_str()), r.zone.size());
    if (r.code == 0) {
      EXPECT_EQ(rc, OCI_SUCCESS) << r.name << ": " << last_error();
      EXPECT_EQ(text(dt, "TZR TZH:TZM"), r.shown) << r.name;
    } else {
      EXPECT_EQ(rc, OCI_ERROR) << r.name;
      EXPECT_EQ(err->err_code, r.code) << r.name;
    }
  }
  OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
  // The full message for a malformed offset.
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, dt, 2024, 7, 1, 12, 0, 0, 0, T("+-1:00"), 6), OCI_ERROR);
  EXPECT_EQ(last_error(), "DVE-01857: not a valid time zone\n");

  // Only the given length is read: a prefix of a region name is no region,
  // and a long unterminated name (ASan sees a read past its end) is refused.
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, dt, 2024, 7, 1, 12, 0, 0, 0, T("America/New_York"), 8), OCI_ERROR);
  // "America/New_York" read with length 8 is "America/", which is no region, so it gives 1882. The
  // following call passes 1 MiB of 'A' with no terminator.
  EXPECT_EQ(err->err_code, 1882);
  std::vector<char> huge(1 << 20, 'A');
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, dt, 2024, 7, 1, 12, 0, 0, 0, reinterpret_cast<const OraText *>(huge.data()),
                                 huge.size()),
            OCI_ERROR);
  EXPECT_EQ(err->err_code, 1882);
  // The descriptor still accepts a valid zone after all these refusals.
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, dt, 2024, 7, 1, 12, 0, 0, 0, T("UTC"), 3), OCI_SUCCESS);
}

// A region keeps its name and takes the offset it has at the value's date
// and time; a time its clock skips does not exist.
TEST_F(DateTimeCalls, ConstructWithARegion)
{
  // A 2024 January noon in New York takes -05:00 and prints EST. The 19 characters checked are the
  // 16-letter name, "|" and its length 16.
  OCIDateTime *winter = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 1, 15, 12, 0, 0, 0, "America/New_York");
  EXPECT_EQ(offset(winter), std::make_pair(-5, 0));
  EXPECT_EQ(zone_name(winter, 40).substr(0, 19), "America/New_York|16");
  EXPECT_EQ(text(winter, "TZR TZD"), "America/New_York EST");
  // The local-time-zone kind also takes the region's offset for its own date: -04:00, EDT, in
  // July.
  OCIDateTime *summer = make(OCI_DTYPE_TIMESTAMP_LTZ, 2024, 7, 15, 12, 0, 0, 0, "America/New_York");
  EXPECT_EQ(offset(summer), std::make_pair(-4, 0));
  EXPECT_EQ(text(summer, "TZR TZD"), "America/New_York EDT");

  OCIDateTime *copy = desc(OCI_DTYPE_TIMESTAMP_TZ);
  // The copy keeps the region name, not just the offset.
  ASSERT_EQ(OCIDateTimeAssign(fx.env, err, winter, copy), OCI_SUCCESS);
  EXPECT_EQ(text(copy, "YYYY-MM-DD HH24:MI TZR"), "2024-01-15 12:00 America/New_York");

  OCIDateTime *skipped = desc(OCI_DTYPE_TIMESTAMP_TZ);
  // 02:30 on 10 March 2024 does not exist in New York, where the clock jumps from 02:00 to 03:00,
  // so the call is refused with 1878.
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, skipped, 2024, 3, 10, 2, 30, 0, 0, T("America/New_York"), 16), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1878);

  // A kind without a zone does not read the text.
  OCIDateTime *plain = desc(OCI_DTYPE_TIMESTAMP);
  // For a zoned kind this text would be refused as no region (1882); a plain timestamp accepts it
  // because it never reads it.
  EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, plain, 2024, 7, 1, 12, 0, 0, 0, T("../../etc/passwd"), 16), OCI_SUCCESS);
}

TEST_F(DateTimeCalls, ConstructRefusesAFractionOfASecondOrMore)
{
  // 999999999 is the largest fraction accepted. One billion and the ub4 maximum both give 1880.
  OCIDateTime *last = make(OCI_DTYPE_TIMESTAMP, 2024, 7, 1, 12, 0, 0, 999999999, nullptr);
  EXPECT_EQ(text(last, "HH24:MI:SS.FF"), "12:00:00.999999999");
  for (ub4 fsec : {1000000000u, 4294967295u}) {
    OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
    EXPECT_EQ(OCIDateTimeConstruct(fx.env, err, dt, 2024, 7, 1, 12, 0, 0, fsec, T("+05:30"), 6), OCI_ERROR) << fsec;
    EXPECT_EQ(last_error(), "DVE-01880: the fractional seconds must be between 0 and 999999999\n") << fsec;
  }
}

TEST_F(DateTimeCalls, GettersOfADescriptorWithoutValue)
{
  OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
  // With its buffer freed, the descriptor holds no value. Every getter still succeeds and writes
  // zero into each output; all nine start at 1, so a skipped write leaves the sum non-zero.
  OCIDataHandleFreeBuffer(dt);
  sb2 y = 1;
  ub1 m = 1, d = 1, hh = 1, mi = 1, ss = 1;
  ub4 ns = 1;
  sb1 oh = 1, om = 1;
  ASSERT_EQ(OCIDateTimeGetDate(fx.env, err, dt, &y, &m, &d), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeGetTime(fx.env, err, dt, &hh, &mi, &ss, &ns), OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeGetTimeZoneOffset(fx.env, err, dt, &oh, &om), OCI_SUCCESS);
  EXPECT_EQ(y + m + d + hh + mi + ss + ns + oh + om, 0);
  // A null descriptor, environment or error handle, or an error handle passed as the value,
  // returns invalid handle.
  EXPECT_EQ(OCIDateTimeGetDate(fx.env, err, nullptr, &y, &m, &d), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateTimeGetDate(nullptr, err, dt, &y, &m, &d), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateTimeGetTime(fx.env, nullptr, dt, &hh, &mi, &ss, &ns), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateTimeGetTime(fx.env, err, reinterpret_cast<OCIDateTime *>(err), &hh, &mi, &ss, &ns),
            OCI_INVALID_HANDLE);
  // A value without a buffer formats as nothing.
  OraText buf[40];
  ub4 size = sizeof(buf);
  EXPECT_EQ(OCIDateTimeToText(fx.env, err, dt, nullptr, 0, 0, nullptr, 0, &size, buf), OCI_ERROR);
}

/* ---- zone names --------------------------------------------------------------------------------- */

TEST_F(DateTimeCalls, ZoneNameWithoutANameIsTheOffset)
{
  // The offset text needs room for its terminator. With room 7 the call writes "-03:30" and '\0'
  // and sets len 6. With room 6 nothing is written and len still reads 6.
  OCIDateTime *dt = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 3, 5, 0, 0, 0, 0, "-03:30");
  EXPECT_EQ(zone_name(dt, 7), std::string("-03:30|6|") + '\0');
  EXPECT_EQ(zone_name(dt, 6), "######|6|#") << "no room for the text and its terminator: nothing written";
  // "-00:30" keeps its minus sign in the name even though its hour is 0.
  OCIDateTime *small = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 3, 5, 0, 0, 0, 0, "-00:30");
  EXPECT_EQ(zone_name(small, 20).substr(0, 8), "-00:30|6");
}

TEST_F(DateTimeCalls, ZoneNameIsCopiedWithoutTerminator)
{
  // The record is 2024-07-01 with a region name and abbreviation, as the fetch path passes them.
  // Unlike the offset text above, a region name fits exactly without its terminator: room 13 takes
  // all 13 characters with no '\0' after them. Room 12 writes nothing and leaves len at 12.
  ORACLE_TIME rec = record(20, 24, 7, 1);
  rec.offset_hour = 2;
  char name[] = "Europe/Berlin", abbr[] = "CEST";
  rec.tz_name = name;
  rec.tz_abbr = abbr;
  OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
  ASSERT_EQ(OracleTimeToOCIDateTime(&rec, dt), OCI_SUCCESS);
  EXPECT_EQ(zone_name(dt, 13), "Europe/Berlin|13|#");
  EXPECT_EQ(zone_name(dt, 12), "############|12|#") << "too long: nothing written, length kept";
  // Formatting reads both strings from the descriptor's own copies.
  EXPECT_EQ(text(dt, "TZR TZD"), "Europe/Berlin CEST");
}

/* ---- the value layout ------------------------------------------------------------------------------ */

TEST_F(DateTimeCalls, FetchWriterLaysOutZoneStrings)
{
  // The record is 1999-12-31 23:00 with a three-digit fraction and offset -5.
  ORACLE_TIME rec = record(19, 99, 12, 31);
  rec.hour = 23;
  rec.second_part = 999000000;
  rec.scale = 3;
  rec.offset_hour = -5;
  char name[] = "America/New_York", abbr[] = "EST";

  // The strings follow the 72-byte record, each with its terminator. With both present, the size
  // is 72 + 17 ("America/New_York" and '\0') + 4 ("EST" and '\0'), and the abbreviation starts at
  // 72 + 17 = 89. Without a name, one byte still comes first, so the abbreviation starts at 73 and
  // the size counts that byte.
  struct {
    const char *label;
    char *name;
    char *abbr;
    ub4 size;
    long abbr_at;
  } rows[] = {
      {"NameAndAbbreviation", name, abbr, 72 + 17 + 4, 89},
      {"NameOnly", name, nullptr, 72 + 17, -1},
      {"AbbreviationOnly", nullptr, abbr, 72 + 4 + 1, 73},
      {"Neither", nullptr, nullptr, 72, -1},
  };
  for (const auto &r : rows) {
    rec.tz_name = r.name;
    rec.tz_abbr = r.abbr;
    OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
    // The buffer is freed first, so the writer has to allocate one of the right size itself.
    OCIDataHandleFreeBuffer(dt);
    ASSERT_EQ(OracleTimeToOCIDateTime(&rec, dt), OCI_SUCCESS) << r.label;
    EXPECT_EQ(dt->buffer_length, r.size) << r.label;
    const ORACLE_TIME &v = raw(dt);
    EXPECT_EQ(v.second_part, 999000000u);
    EXPECT_EQ(v.scale, 3u);
    if (r.name != nullptr) {
      EXPECT_EQ(v.tz_name, dt->buffer + 72) << r.label;
      EXPECT_STREQ(v.tz_name, name);
    } else {
      EXPECT_EQ(v.tz_name, nullptr) << r.label;
    }
    if (r.abbr != nullptr) {
      EXPECT_EQ(v.tz_abbr, dt->buffer + r.abbr_at) << r.label;
      EXPECT_STREQ(v.tz_abbr, "EST");
    } else {
      EXPECT_EQ(v.tz_abbr, nullptr) << r.label;
    }
  }
  // A wrong handle type as target, or a null record, gives OCI_ERROR rather than invalid handle.
  EXPECT_EQ(OracleTimeToOCIDateTime(&rec, reinterpret_cast<OCIDateTime *>(err)), OCI_ERROR);
  EXPECT_EQ(OracleTimeToOCIDateTime(nullptr, desc(OCI_DTYPE_TIMESTAMP)), OCI_ERROR);
}

TEST_F(DateTimeCalls, AssignCopiesIntoTheTargetsOwnBuffer)
{
  // "UTC" and "GMT" take 4 bytes each with terminators, so in the copy the name sits at 72 and the
  // abbreviation at 72 + 4 = 76.
  ORACLE_TIME rec = record(20, 24, 1, 2);
  char name[] = "UTC", abbr[] = "GMT";
  rec.tz_name = name;
  rec.tz_abbr = abbr;
  OCIDateTime *from = desc(OCI_DTYPE_TIMESTAMP_TZ);
  ASSERT_EQ(OracleTimeToOCIDateTime(&rec, from), OCI_SUCCESS);
  // data_length is set by hand, so the check below shows that Assign copies it as well.
  from->data_length = 72;

  OCIDateTime *to = desc(OCI_DTYPE_TIMESTAMP_TZ);
  ASSERT_EQ(OCIDateTimeAssign(fx.env, err, from, to), OCI_SUCCESS);
  EXPECT_EQ(raw(to).tz_name, to->buffer + 72);
  EXPECT_EQ(raw(to).tz_abbr, to->buffer + 76);
  EXPECT_EQ(to->data_length, 72u);
  // The copy no longer depends on the source.
  memset(from->buffer, 0, from->buffer_length);
  OCIDescriptorFree(from, OCI_DTYPE_TIMESTAMP_TZ);
  EXPECT_EQ(text(to, "YYYY-MM-DD TZR TZD"), "2024-01-02 UTC GMT");

  // Assign does not convert between kinds: it refuses with 932 and names both kinds.
  OCIDateTime *other = desc(OCI_DTYPE_TIMESTAMP);
  EXPECT_EQ(OCIDateTimeAssign(fx.env, err, to, other), OCI_ERROR);
  EXPECT_EQ(err->err_code, 932);
  EXPECT_EQ(last_error(), "DVE-00932: inconsistent datatypes: expected TIMESTAMP got TIMESTAMP WITH TIME ZONE\n");
  // A null source returns invalid handle.
  EXPECT_EQ(OCIDateTimeAssign(fx.env, err, nullptr, other), OCI_INVALID_HANDLE);
}

TEST_F(DateTimeCalls, ConvertBetweenKinds)
{
  // Into a plain timestamp, the clock fields are kept as they are and the value shows +00:00. Into
  // a zoned kind, the source's zone comes along. From a plain timestamp into a zoned target, the
  // target keeps the zone it already held, -08:00 here.
  OCIDateTime *tz = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 3, 5, 10, 20, 30, 500, "+05:30");
  OCIDateTime *ts = desc(OCI_DTYPE_TIMESTAMP);
  ASSERT_EQ(OCIDateTimeConvert(fx.env, err, tz, ts), OCI_SUCCESS);
  EXPECT_EQ(text(ts, "YYYY-MM-DD HH24:MI:SS.FF9 TZH:TZM"), "2024-03-05 10:20:30.000000500 +00:00")
      << "clock time unchanged, the target keeps its own zone";

  OCIDateTime *ltz = make(OCI_DTYPE_TIMESTAMP_LTZ, 2000, 1, 1, 0, 0, 0, 0, "-08:00");
  ASSERT_EQ(OCIDateTimeConvert(fx.env, err, tz, ltz), OCI_SUCCESS);
  EXPECT_EQ(text(ltz, "YYYY-MM-DD HH24:MI TZH:TZM"), "2024-03-05 10:20 +05:30") << "zoned kinds take the zone";

  OCIDateTime *back = make(OCI_DTYPE_TIMESTAMP_TZ, 2000, 1, 1, 0, 0, 0, 0, "-08:00");
  ASSERT_EQ(OCIDateTimeConvert(fx.env, err, ts, back), OCI_SUCCESS);
  EXPECT_EQ(text(back, "YYYY-MM-DD HH24:MI TZH:TZM"), "2024-03-05 10:20 -08:00");

  // Converting into a fresh descriptor of the same kind gives the same text, fraction and zone
  // included.
  OCIDateTime *same = desc(OCI_DTYPE_TIMESTAMP_TZ);
  ASSERT_EQ(OCIDateTimeConvert(fx.env, err, tz, same), OCI_SUCCESS);
  EXPECT_EQ(text(same), text(tz));

  // A DATE descriptor is no target for this call: 602, "datetime type is error".
  OCIDateTime *date = desc(OCI_DTYPE_DATE);
  EXPECT_EQ(OCIDateTimeConvert(fx.env, err, tz, date), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_EQ(last_error(), "datetime type is error");
}

// A conversion never hands out a value outside the datetime range: a
// source without a value, or one a refused Construct left behind, is
// refused and the target keeps what it held.
TEST_F(DateTimeCalls, ConvertRefusesAResultOutsideTheRange)
{
  // The refused Construct still stored 2023-02-29, so converting it gives 1847, even into its own
  // kind.
  OCIDateTime *refused = desc(OCI_DTYPE_TIMESTAMP_TZ);
  ASSERT_EQ(OCIDateTimeConstruct(fx.env, err, refused, 2023, 2, 29, 0, 0, 0, 0, T("+05:30"), 6), OCI_ERROR);
  OCIDateTime *empty = desc(OCI_DTYPE_TIMESTAMP);
  OCIDataHandleFreeBuffer(empty);
  // Valid fields whose instant at their zone lies past 9999-12-31 or
  // before -4712-01-01 (UTC).
  OCIDateTime *last = make(OCI_DTYPE_TIMESTAMP_TZ, 9999, 12, 31, 23, 59, 59, 999999999, "-12:00");
  OCIDateTime *first = make(OCI_DTYPE_TIMESTAMP_TZ, -4712, 1, 1, 0, 0, 0, 0, "+05:00");
  OCIDateTime *late_clock = make(OCI_DTYPE_TIMESTAMP, 9999, 12, 31, 20, 0, 0, 0, nullptr);
  struct {
    const char *name;
    OCIDateTime *from;
    ub4 to_kind;
    sb4 code;
  } rows[] = {
      {"RefusedToTimestamp", refused, OCI_DTYPE_TIMESTAMP, 1847},
      {"RefusedToSameKind", refused, OCI_DTYPE_TIMESTAMP_TZ, 1847},
      {"NoValueToZoned", empty, OCI_DTYPE_TIMESTAMP_LTZ, 1841},
      {"PastTheLastDayToLocalZone", last, OCI_DTYPE_TIMESTAMP_LTZ, 1841},
      {"BeforeTheFirstDayToLocalZone", first, OCI_DTYPE_TIMESTAMP_LTZ, 1841},
      // the target's own zone (-08:00) puts 20:00 past the last day
      {"PlainClockAtTheTargetsZone", late_clock, OCI_DTYPE_TIMESTAMP_TZ, 1841},
  };
  for (const auto &r : rows) {
    // Each target is built fresh at 2000-01-01 -08:00, so the unchanged text shows that nothing
    // was written on failure.
    OCIDateTime *to = make(r.to_kind, 2000, 1, 1, 0, 0, 0, 0, "-08:00");
    EXPECT_EQ(OCIDateTimeConvert(fx.env, err, r.from, to), OCI_ERROR) << r.name;
    EXPECT_EQ(err->err_code, r.code) << r.name;
    EXPECT_EQ(text(to, "YYYY-MM-DD HH24:MI"), "2000-01-01 00:00") << r.name;
  }
  // The message compared is the one left by the last row.
  EXPECT_EQ(last_error(), "DVE-01841: (full) year must be between -4713 and +9999, and not be 0\n");
  // The same clock times stay valid where no zone moves them.
  OCIDateTime *plain = desc(OCI_DTYPE_TIMESTAMP);
  // Into a plain timestamp no zone is applied, so the same last value converts.
  ASSERT_EQ(OCIDateTimeConvert(fx.env, err, last, plain), OCI_SUCCESS) << last_error();
  EXPECT_EQ(text(plain, "YYYY-MM-DD HH24:MI:SS.FF9"), "9999-12-31 23:59:59.999999999");
  OCIDateTime *inside = make(OCI_DTYPE_TIMESTAMP_LTZ, 2000, 1, 1, 0, 0, 0, 0, "+00:00");
  OCIDateTime *edge = make(OCI_DTYPE_TIMESTAMP_TZ, 9999, 12, 31, 23, 59, 59, 0, "+00:00");
  // At +00:00 the last second of 9999 stays in range, even into the local-time-zone kind.
  ASSERT_EQ(OCIDateTimeConvert(fx.env, err, edge, inside), OCI_SUCCESS) << last_error();
  EXPECT_EQ(text(inside, "YYYY-MM-DD HH24:MI:SS TZH:TZM"), "9999-12-31 23:59:59 +00:00");
}

/* ---- check and compare ---------------------------------------------------------------------------- */

TEST_F(DateTimeCalls, Check)
{
  // The return of Construct is ignored here: the invalid rows fail Construct but keep their
  // fields, which Check then flags. A non-zero mask returns OCI_ERROR with a 1878 record. A valid
  // value returns OCI_SUCCESS and leaves the reset code at 0.
  struct {
    const char *name;
    sb2 y;
    ub1 m, d, hh;
    ub4 bits;
  } rows[] = {
      {"Valid", 2000, 2, 29, 0, 0},
      {"NotLeap1900", 1900, 2, 29, 0, 0x0001},
      {"MissingDay1582", 1582, 10, 10, 0, 0x1000},
      {"Hour24", 2024, 1, 1, 24, 0x0040},
      {"YearZero", 0, 1, 1, 0, 0x2000},
  };
  for (const auto &r : rows) {
    OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
    OCIDateTimeConstruct(fx.env, err, dt, r.y, r.m, r.d, r.hh, 0, 0, 0, T("+00:00"), 6);
    // valid starts at 12345, so the expected 0 proves the call wrote it.
    ub4 valid = 12345;
    err->err_code = 0;
    EXPECT_EQ(OCIDateTimeCheck(fx.env, err, dt, &valid), r.bits ? OCI_ERROR : OCI_SUCCESS) << r.name;
    EXPECT_EQ(valid, r.bits) << r.name;
    EXPECT_EQ(err->err_code, r.bits ? 1878 : 0) << r.name;
  }
  // A DATE descriptor is not a kind Check handles: OCI_ERROR, with valid left at 777.
  OCIDateTime *date = desc(OCI_DTYPE_DATE);
  ub4 valid = 777;
  EXPECT_EQ(OCIDateTimeCheck(fx.env, err, date, &valid), OCI_ERROR);
  EXPECT_EQ(valid, 777u) << "not written for a kind that cannot be checked";
}

TEST_F(DateTimeCalls, CompareNormalisesZones)
{
  struct Side {
    sb2 y;
    ub1 m, d, hh, mi;
    const char *zone;
  };
  // Zoned values compare as instants. 10:00 +08:00 equals 02:00 +00:00; 10:00 -03:30 is 13:30 UTC,
  // so it equals 13:30 and is after 13:00; 00:00 -00:30 is 00:30 UTC. 0001-01-01 01:00 +02:00 is
  // -1-12-31 23:00 UTC, with year 0 skipped, and 1582-10-15 00:00 +01:00 is 1582-10-04 23:00, with
  // the gap skipped. A plain timestamp compares clock fields only: 10:00 is after 02:00.
  struct {
    const char *name;
    ub4 kind;
    Side a, b;
    sword result;
  } rows[] = {
      {"EightHoursApart", OCI_DTYPE_TIMESTAMP_TZ, {2024, 3, 5, 10, 0, "+08:00"}, {2024, 3, 5, 2, 0, "+00:00"}, 0},
      {"NegativeHalfHour", OCI_DTYPE_TIMESTAMP_TZ, {2024, 3, 5, 10, 0, "-03:30"}, {2024, 3, 5, 13, 30, "+00:00"}, 0},
      {"NegativeHalfHourOrder", OCI_DTYPE_TIMESTAMP_TZ, {2024, 3, 5, 10, 0, "-03:30"}, {2024, 3, 5, 13, 0, "+00:00"},
       1},
      {"MinusHalfHourOnly", OCI_DTYPE_TIMESTAMP_TZ, {2024, 3, 5, 0, 0, "-00:30"}, {2024, 3, 5, 0, 30, "+00:00"}, 0},
      {"AcrossMidnight", OCI_DTYPE_TIMESTAMP_LTZ, {2024, 3, 5, 1, 0, "+05:00"}, {2024, 3, 4, 20, 0, "+00:00"}, 0},
      {"AcrossYearZero", OCI_DTYPE_TIMESTAMP_TZ, {1, 1, 1, 1, 0, "+02:00"}, {-1, 12, 31, 23, 0, "+00:00"}, 0},
      {"AcrossMissingDays", OCI_DTYPE_TIMESTAMP_TZ, {1582, 10, 15, 0, 0, "+01:00"}, {1582, 10, 4, 23, 0, "+00:00"}, 0},
      {"PlainTimestampIgnoresZones", OCI_DTYPE_TIMESTAMP, {2024, 3, 5, 10, 0, "+08:00"}, {2024, 3, 5, 2, 0, "+00:00"},
       1},
  };
  for (const auto &r : rows) {
    OCIDateTime *a = make(r.kind, r.a.y, r.a.m, r.a.d, r.a.hh, r.a.mi, 0, 0, r.a.zone);
    OCIDateTime *b = make(r.kind, r.b.y, r.b.m, r.b.d, r.b.hh, r.b.mi, 0, 0, r.b.zone);
    // The texts before and after show that Compare leaves both operands unchanged while it
    // normalises them.
    std::string before_a = text(a), before_b = text(b);
    sword result = 99;
    ASSERT_EQ(OCIDateTimeCompare(fx.env, err, a, b, &result), OCI_SUCCESS) << r.name;
    EXPECT_EQ(result, r.result) << r.name;
    // Swapping the operands must negate the result.
    ASSERT_EQ(OCIDateTimeCompare(fx.env, err, b, a, &result), OCI_SUCCESS) << r.name;
    EXPECT_EQ(result, -r.result) << r.name;
    EXPECT_EQ(text(a), before_a) << r.name << ": operands unchanged";
    EXPECT_EQ(text(b), before_b) << r.name;
  }
  // Equal to the second, the values differ only by 1 and 2 nanoseconds.
  OCIDateTime *x = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 1, 1, 0, 0, 0, 1, "+00:00");
  OCIDateTime *y = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 1, 1, 0, 0, 0, 2, "+00:00");
  sword result = 0;
  ASSERT_EQ(OCIDateTimeCompare(fx.env, err, x, y, &result), OCI_SUCCESS);
  EXPECT_EQ(result, -1) << "fractions decide last";
  OCIDateTime *ts = desc(OCI_DTYPE_TIMESTAMP);
  // A timestamp with time zone and a plain timestamp cannot be compared: 1870.
  EXPECT_EQ(OCIDateTimeCompare(fx.env, err, x, ts, &result), OCI_ERROR);
  EXPECT_EQ(last_error(), "DVE-01870: the intervals or datetimes are not mutually comparable\n");
}

/* ---- text ---------------------------------------------------------------------------------------- */

TEST_F(DateTimeCalls, ToText)
{
  OCIDateTime *dt = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 3, 5, 10, 20, 30, 123456789, "-03:30");
  // A precision above 9 prints nine digits; 3 prints the first three.
  EXPECT_EQ(text(dt, "HH24:MI:SS.FF", 12), "10:20:30.123456789") << "precision above 9 formats with 9";
  EXPECT_EQ(text(dt, "HH24:MI:SS.FF", 3), "10:20:30.123");
  OraText buf[64];
  ub4 size = sizeof(buf);
  // A non-null format of length 0 selects the default layout. fsprec 0 prints no fraction, and the
  // zone follows for this kind.
  ASSERT_EQ(OCIDateTimeToText(fx.env, err, dt, T("ignored"), 0, 0, nullptr, 0, &size, buf), OCI_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf)), "2024-03-05 10:20:30 -03:30") << "empty format: the default";

  // The default text "2024-03-05 10:20:30 -03:30" is 26 characters, so room 18 fails with 1877.
  // The call with the "ZZ" format and the same size fails with 1877 too.
  size = 18;
  EXPECT_EQ(OCIDateTimeToText(fx.env, err, dt, nullptr, 0, 0, nullptr, 0, &size, buf), OCI_ERROR);
  EXPECT_EQ(last_error(), "DVE-01877: string is too long for internal buffer");
  EXPECT_EQ(OCIDateTimeToText(fx.env, err, dt, T("YYYY-MM-DD ZZ"), 13, 0, nullptr, 0, &size, buf), OCI_ERROR);
  EXPECT_EQ(err->err_code, 1877);

  // The code is reset first: a language, or a null size pointer, is refused without writing a
  // record.
  err->err_code = 0;
  size = sizeof(buf);
  EXPECT_EQ(OCIDateTimeToText(fx.env, err, dt, nullptr, 0, 0, T("AMERICAN"), 8, &size, buf), OCI_ERROR);
  EXPECT_EQ(OCIDateTimeToText(fx.env, err, dt, nullptr, 0, 0, nullptr, 0, nullptr, buf), OCI_ERROR);
  EXPECT_EQ(err->err_code, 0) << "refused without an error record";
  // A null error handle returns invalid handle.
  EXPECT_EQ(OCIDateTimeToText(fx.env, nullptr, dt, nullptr, 0, 0, nullptr, 0, &size, buf), OCI_INVALID_HANDLE);
}

// Without a format: the default layout, the fraction in fsprec digits
// (none for 0) and, for a timestamp with time zone, its zone; a timestamp
// with local time zone reads as local time.
TEST_F(DateTimeCalls, ToTextWithoutFormatKeepsFractionAndZone)
{
  struct {
    const char *name;
    ub4 kind;
    const char *tz;
    const char *zone_text;
  } kinds[] = {{"TIMESTAMP", OCI_DTYPE_TIMESTAMP, nullptr, ""},
               {"TZ", OCI_DTYPE_TIMESTAMP_TZ, "+05:30", " +05:30"},
               {"TZWest", OCI_DTYPE_TIMESTAMP_TZ, "-03:30", " -03:30"},
               {"LTZ", OCI_DTYPE_TIMESTAMP_LTZ, "+05:30", ""}};
  struct {
    ub1 fsprec;
    const char *fraction;
  } precs[] = {{0, ""}, {3, ".123"}, {6, ".123456"}, {9, ".123456000"}, {12, ".123456000"}};
  for (const auto &k : kinds) {
    // The fraction 123456000 shows zero padding at precision 9 and the cap at 12. The
    // local-time-zone kind prints no zone, and the plain kind ignores the zone text.
    OCIDateTime *dt = make(k.kind, 2024, 2, 3, 4, 5, 6, 123456000, k.tz);
    for (const auto &p : precs) {
      SCOPED_TRACE(std::string(k.name) + " fsprec " + std::to_string(p.fsprec));
      const std::string want = std::string("2024-02-03 04:05:06") + p.fraction + k.zone_text;
      // A null format and a non-null format of length 0 must print the same.
      for (const char *fmt : {static_cast<const char *>(nullptr), "ignored"}) {
        OraText buf[64];
        ub4 size = sizeof(buf);
        ASSERT_EQ(OCIDateTimeToText(fx.env, err, dt, T(fmt), 0, p.fsprec, nullptr, 0, &size, buf),
                  OCI_SUCCESS)
            << last_error();
        EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), want);
        // A terminator follows the size characters written.
        EXPECT_EQ(buf[size], '\0');
      }
    }
  }
  // A zone region keeps its name.
  OCIDateTime *named = desc(OCI_DTYPE_TIMESTAMP_TZ);
  // With a parsed region, the default layout prints the name rather than an offset, and fsprec 1
  // prints ".5".
  const char *in = "2024-02-03 04:05:06.5 Europe/Lisbon";
  const char *model = "YYYY-MM-DD HH24:MI:SS.FF TZR";
  ASSERT_EQ(OCIDateTimeFromText(fx.env, err, T(in), strlen(in), T(model), static_cast<ub1>(strlen(model)),
                                nullptr, 0, named),
            OCI_SUCCESS)
      << last_error();
  OraText buf[64];
  ub4 size = sizeof(buf);
  ASSERT_EQ(OCIDateTimeToText(fx.env, err, named, nullptr, 0, 1, nullptr, 0, &size, buf), OCI_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), "2024-02-03 04:05:06.5 Europe/Lisbon");
}

TEST_F(DateTimeCalls, FromText)
{
  // scale is 3 after FF3 and 6 where the format gives no digit count. TZR also accepts offset text
  // and then stores no name, which leaves tz_name null. "HH.MI.SS AM" with PM reads 01 as 13. A
  // plain timestamp prints +00:00.
  struct {
    const char *name;
    ub4 kind;
    const char *text, *fmt;
    const char *shown;
    int oh, om;
    unsigned scale;
  } rows[] = {
      {"OffsetAndFraction", OCI_DTYPE_TIMESTAMP_TZ, "2024-03-05 10:20:30.123 +05:30",
       "YYYY-MM-DD HH24:MI:SS.FF3 TZH:TZM", "2024-03-05 10:20:30.123000000 +05:30", 5, 30, 3},
      {"NegativeHalfHour", OCI_DTYPE_TIMESTAMP_TZ, "2024-03-05 10:20:30 -03:30", "YYYY-MM-DD HH24:MI:SS TZR",
       "2024-03-05 10:20:30.000000000 -03:30", -3, 30, 6},
      {"MinusHalfHourOnly", OCI_DTYPE_TIMESTAMP_TZ, "2024-03-05 -00:30", "YYYY-MM-DD TZH:TZM",
       "2024-03-05 00:00:00.000000000 -00:30", 0, -30, 6},
      {"MonthName", OCI_DTYPE_TIMESTAMP, "05-Mar-2024 01.02.03 PM", "DD-MON-YYYY HH.MI.SS AM",
       "2024-03-05 13:02:03.000000000 +00:00", 0, 0, 6},
  };
  for (const auto &r : rows) {
    OCIDateTime *dt = desc(r.kind);
    ASSERT_EQ(OCIDateTimeFromText(fx.env, err, T(r.text), strlen(r.text), T(r.fmt), static_cast<ub1>(strlen(r.fmt)),
                                  nullptr, 0, dt),
              OCI_SUCCESS)
        << r.name << ": " << last_error();
    EXPECT_EQ(text(dt), r.shown) << r.name;
    EXPECT_EQ(raw(dt).offset_hour, r.oh) << r.name;
    EXPECT_EQ(raw(dt).offset_minute, r.om) << r.name;
    EXPECT_EQ(raw(dt).scale, r.scale) << r.name;
    EXPECT_EQ(raw(dt).tz_name, nullptr) << r.name;
  }

  OCIDateTime *named = desc(OCI_DTYPE_TIMESTAMP_TZ);
  const char *s = "2024-07-01 09:00 UTC";
  ASSERT_EQ(OCIDateTimeFromText(fx.env, err, T(s), strlen(s), T("YYYY-MM-DD HH24:MI TZR"), 22, nullptr, 0, named),
            OCI_SUCCESS);
  // A parsed region name is stored after the record at 72. buffer_length 77 is 72 + 4 ("UTC" and
  // its terminator) + 1.
  EXPECT_EQ(raw(named).tz_name, named->buffer + 72);
  EXPECT_STREQ(raw(named).tz_name, "UTC");
  EXPECT_EQ(named->buffer_length, 77u);
  EXPECT_EQ(zone_name(named, 10).substr(0, 5), "UTC|3");

  // Empty text gives 1840 and an empty format 1830. Every other failure here reports 1877,
  // including text left after the last element, a stray line end or tab, and a zone that is
  // neither an offset nor a region.
  struct {
    const char *name, *text, *fmt;
    sb4 code;
  } bad[] = {
      {"EmptyText", "", "YYYY", 1840},
      {"EmptyFormat", "2024", "", 1830},
      {"NoSuchMonth", "2024-13-01", "YYYY-MM-DD", 1877},
      {"TrailingText", "2024-01-01 junk", "YYYY-MM-DD", 1877},
      // A zone is never made up from what is not one.
      {"ZoneSignAndColon", "2024-03-05 10:20:30 +:", "YYYY-MM-DD HH24:MI:SS TZR", 1877},
      {"ZoneTwoSigns", "2024-03-05 10:20:30 +-1:00", "YYYY-MM-DD HH24:MI:SS TZR", 1877},
      {"ZoneHourTwoSigns", "2024-03-05 10:20:30 +-1:00", "YYYY-MM-DD HH24:MI:SS TZH:TZM", 1877},
      {"ZoneStrayBytes", "2024-03-05 10:20:30 \xff\xfe", "YYYY-MM-DD HH24:MI:SS TZR", 1877},
      // a stray line end or tab after the last element, a region included
      {"RegionNewline", "2020-01-01 00:00:00 Europe/Lisbon\n", "YYYY-MM-DD HH24:MI:SS TZR", 1877},
      {"RegionTab", "2020-01-01 00:00:00 Europe/Lisbon\t", "YYYY-MM-DD HH24:MI:SS TZR", 1877},
      {"OffsetNewline", "2020-01-01 00:00:00 +01:00\n", "YYYY-MM-DD HH24:MI:SS TZR", 1877},
      {"SecondsNewline", "2020-01-01 00:00:00\n", "YYYY-MM-DD HH24:MI:SS", 1877},
  };
  for (const auto &r : bad) {
    OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP);
    EXPECT_EQ(OCIDateTimeFromText(fx.env, err, T(r.text), strlen(r.text), T(r.fmt), static_cast<ub1>(strlen(r.fmt)),
                                  nullptr, 0, dt),
              OCI_ERROR)
        << r.name;
    EXPECT_EQ(err->err_code, r.code) << r.name;
  }
  // The message compared is the one left by the last row.
  EXPECT_EQ(last_error(), "DVE-01877: string is too long for internal buffer");

  OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP);
  // The code is reset first: null text and a language are refused with no record. A null
  // descriptor or environment returns invalid handle.
  err->err_code = 0;
  EXPECT_EQ(OCIDateTimeFromText(fx.env, err, nullptr, 4, T("YYYY"), 4, nullptr, 0, dt), OCI_ERROR);
  EXPECT_EQ(OCIDateTimeFromText(fx.env, err, T("2024"), 4, T("YYYY"), 4, T("x"), 1, dt), OCI_ERROR);
  EXPECT_EQ(err->err_code, 0);
  EXPECT_EQ(OCIDateTimeFromText(fx.env, err, T("2024"), 4, T("YYYY"), 4, nullptr, 0, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIDateTimeFromText(nullptr, err, T("2024"), 4, T("YYYY"), 4, nullptr, 0, dt), OCI_INVALID_HANDLE);
}

// Regions of the system's zone database: the offset follows the region's
// rules for the date, TZD chooses between the two readings of a repeated
// hour, and printing shows the name and the abbreviation in force.
TEST_F(DateTimeCalls, FromTextWithARegion)
{
  // At 01:30 on 3 November 2024, New York clocks fall back and the hour repeats; TZD picks the
  // reading: EDT gives -04:00, EST -05:00. "asia/kolkata" prints as "Asia/Kolkata".
  const char *fmt = "YYYY-MM-DD HH24:MI TZR TZD";
  struct {
    const char *text;
    int oh, om;
    const char *shown;  // "TZR TZD TZH:TZM"
  } rows[] = {
      {"2024-11-03 01:30 America/New_York EDT", -4, 0, "America/New_York EDT -04:00"},
      {"2024-11-03 01:30 America/New_York EST", -5, 0, "America/New_York EST -05:00"},
      {"2024-07-01 12:00 asia/kolkata IST", 5, 30, "Asia/Kolkata IST +05:30"},
  };
  for (const auto &r : rows) {
    OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
    ASSERT_EQ(OCIDateTimeFromText(fx.env, err, T(r.text), strlen(r.text), T(fmt), static_cast<ub1>(strlen(fmt)),
                                  nullptr, 0, dt),
              OCI_SUCCESS)
        << r.text << ": " << last_error();
    EXPECT_EQ(offset(dt), std::make_pair(r.oh, r.om)) << r.text;
    EXPECT_EQ(text(dt, "TZR TZD TZH:TZM"), r.shown) << r.text;
  }

  // Without TZD the abbreviation printed is the one in force.
  OCIDateTime *summer = desc(OCI_DTYPE_TIMESTAMP_TZ);
  const char *s = "2024-07-01 12:00 US/Pacific";
  ASSERT_EQ(OCIDateTimeFromText(fx.env, err, T(s), strlen(s), T("YYYY-MM-DD HH24:MI TZR"), 22, nullptr, 0, summer),
            OCI_SUCCESS);
  EXPECT_EQ(zone_name(summer, 20).substr(0, 13), "US/Pacific|10");
  EXPECT_EQ(text(summer, "HH24:MI TZR TZD TZH:TZM"), "12:00 US/Pacific PDT -07:00");
  // 12:00 PDT at -07:00 is 19:00 UTC, so it must compare equal to 19:00 +00:00.
  OCIDateTime *utc = make(OCI_DTYPE_TIMESTAMP_TZ, 2024, 7, 1, 19, 0, 0, 0, "+00:00");
  sword cmp = 9;
  ASSERT_EQ(OCIDateTimeCompare(fx.env, err, summer, utc, &cmp), OCI_SUCCESS);
  EXPECT_EQ(cmp, 0);

  // A region the database lacks, an abbreviation of another region and an
  // hour the clock skips are refused like every text that does not parse.
  for (const char *bad : {"2024-07-01 12:00 Europe/Atlantis XYZ", "2024-07-01 12:00 America/New_York PDT",
                          "2024-03-10 02:30 America/New_York EST"}) {
    // The code is reset so each refusal must set 1877 itself.
    OCIDateTime *dt = desc(OCI_DTYPE_TIMESTAMP_TZ);
    err->err_code = 0;
    EXPECT_EQ(OCIDateTimeFromText(fx.env, err, T(bad), strlen(bad), T(fmt), static_cast<ub1>(strlen(fmt)), nullptr,
                                  0, dt),
              OCI_ERROR)
        << bad;
    EXPECT_EQ(err->err_code, 1877) << bad;
  }
}

/* ---- the machine's local zone ----------------------------------------------------------------- */

// Local offset of 15 January and 15 July 2024 at noon UTC, and what the
// calls store for "now", checked in a child process that runs under TZ.
void check_local_zone(const char *tz, int jan_minutes, int jul_minutes)
{
  // TZ is set and tzset called before anything reads the local zone. This runs in the EXPECT_EXIT
  // child, so the change never reaches the parent process or other tests.
  setenv("TZ", tz, 1);
  tzset();
  const time_t jan = 1705320000, jul = 1721044800;
  // The two fixed instants check the winter and summer offsets of the zone.
  bool ok = dvoci::date::local_offset_minutes(jan) == jan_minutes &&
            dvoci::date::local_offset_minutes(jul) == jul_minutes;

  handle_test::EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  // sys and plain come from SysTimeStamp as a zoned and a plain value; built is a local-time-zone
  // value constructed with no zone text.
  void *d1 = nullptr, *d2 = nullptr, *d3 = nullptr;
  OCIDescriptorAlloc(fx.env, &d1, OCI_DTYPE_TIMESTAMP_TZ, 0, nullptr);
  OCIDescriptorAlloc(fx.env, &d2, OCI_DTYPE_TIMESTAMP_LTZ, 0, nullptr);
  OCIDescriptorAlloc(fx.env, &d3, OCI_DTYPE_TIMESTAMP, 0, nullptr);
  auto *sys = static_cast<OCIDateTime *>(d1);
  auto *built = static_cast<OCIDateTime *>(d2);
  auto *plain = static_cast<OCIDateTime *>(d3);
  ok = ok && OCIDateTimeSysTimeStamp(fx.env, err, sys) == OCI_SUCCESS;
  ok = ok && OCIDateTimeConstruct(fx.env, err, built, 2024, 1, 15, 12, 0, 0, 0, nullptr, 0) == OCI_SUCCESS;
  ok = ok && OCIDateTimeSysTimeStamp(fx.env, err, plain) == OCI_SUCCESS;
  // now_minutes is the offset in force now, split by the sign rules tested below. Both sys and
  // built must carry it, built included though its date is in January.
  int now_minutes = static_cast<int>(dvoci::date::local_offset_minutes(time(nullptr)));
  int h = 0, m = 0;
  dvoci::date::split_offset(now_minutes, &h, &m);
  for (OCIDateTime *dt : {sys, built}) {
    const ORACLE_TIME *v = reinterpret_cast<const ORACLE_TIME *>(dt->buffer);
    ok = ok && v->offset_hour == h && v->offset_minute == m;
  }
  // A value without a zone of its own names the local one.
  char want[32];
  // want takes the form "+05:30". The memcmp over 7 bytes also checks the terminator, and len must
  // be 6.
  snprintf(want, sizeof(want), "%c%02d:%02d", now_minutes < 0 ? '-' : '+', abs(now_minutes) / 60,
           abs(now_minutes) % 60);
  ub1 buf[16] = {0};
  ub4 len = sizeof(buf);
  ok = ok && OCIDateTimeGetTimeZoneName(fx.env, err, plain, buf, &len) == OCI_SUCCESS && len == 6 &&
       memcmp(buf, want, 7) == 0;
  // The system timestamp is the local wall clock.
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  const ORACLE_TIME *v = reinterpret_cast<const ORACLE_TIME *>(sys->buffer);
  // The year, rebuilt as century * 100 + year, and the month must match the local calendar now.
  ok = ok && v->century * 100 + v->year == tmv.tm_year + 1900 && static_cast<int>(v->month) == tmv.tm_mon + 1;
  // A failure prints both offsets and the stored hour and minute to stderr, where the death-test
  // output shows them.
  if (!ok)
    fprintf(stderr, "local zone %s: offsets %lld/%lld, stored now %d/%d\n", tz,
            dvoci::date::local_offset_minutes(jan), dvoci::date::local_offset_minutes(jul), h, m);
  // The exit status carries the verdict; the parent expects 0.
  exit(ok ? 0 : 1);
}

TEST(DateTimeLocalZone, FollowsTheMachinesZoneAndSummerTime)
{
  // Offsets are in minutes east: St John's is -210 (-3:30) in January and -150 in summer; Berlin
  // is 60 and 120.
  struct {
    const char *tz;
    int jan, jul;
  } rows[] = {
      {"UTC", 0, 0},
      {"Asia/Kolkata", 330, 330},
      {"America/St_Johns", -210, -150},
      {"Europe/Berlin", 60, 120},
  };
  // Each zone runs in its own child process.
  for (const auto &r : rows)
    EXPECT_EXIT(check_local_zone(r.tz, r.jan, r.jul), ::testing::ExitedWithCode(0), "") << r.tz;
}

// A text parsed without TZH, TZM or TZR takes the client's zone at the
// date it names, checked in a child process that runs under TZ.
void check_text_zone(const char *tz, int jan_minutes, int jul_minutes)
{
  // As above, TZ is changed only inside the EXPECT_EXIT child.
  setenv("TZ", tz, 1);
  tzset();
  handle_test::EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  bool ok = true;
  // The offset must follow the date parsed, not the date now: Sydney is 660 in January, its
  // summer, and 600 in July.
  for (const auto &row : {std::make_pair("2024-01-15 12:00", jan_minutes), std::make_pair("2024-07-15 12:00", jul_minutes)}) {
    void *d = nullptr;
    OCIDescriptorAlloc(fx.env, &d, OCI_DTYPE_TIMESTAMP_TZ, 0, nullptr);
    auto *dt = static_cast<OCIDateTime *>(d);
    // 16 and 18 are the lengths of the text and the format.
    ok = ok && OCIDateTimeFromText(fx.env, err, T(row.first), 16, T("YYYY-MM-DD HH24:MI"), 18, nullptr, 0, dt) ==
                   OCI_SUCCESS;
    sb1 h = 0, m = 0;
    ok = ok && OCIDateTimeGetTimeZoneOffset(fx.env, err, dt, &h, &m) == OCI_SUCCESS;
    int hw = 0, mw = 0;
    dvoci::date::split_offset(row.second, &hw, &mw);
    // A mismatch prints the zone, the text, and the offset got and wanted.
    if (h != hw || m != mw) {
      fprintf(stderr, "zone %s, %s: offset %d:%d, want %d:%d\n", tz, row.first, h, m, hw, mw);
      ok = false;
    }
  }
  exit(ok ? 0 : 1);
}

TEST(DateTimeLocalZone, TextWithoutAZoneTakesTheClientsZone)
{
  struct {
    const char *tz;
    int jan, jul;
  } rows[] = {
      {"UTC", 0, 0},
      {"America/New_York", -300, -240},
      {"Australia/Sydney", 660, 600},
      {"Asia/Kolkata", 330, 330},
  };
  for (const auto &r : rows)
    EXPECT_EXIT(check_text_zone(r.tz, r.jan, r.jul), ::testing::ExitedWithCode(0), "") << r.tz;
}

TEST(DateTimeLocalZone, OffsetsCarryTheirSignOnTheHour)
{
  struct {
    long long minutes;
    int h, m;
  } rows[] = {{330, 5, 30}, {-210, -3, 30}, {-30, 0, -30}, {45, 0, 45}, {0, 0, 0}, {-600, -10, 0}};
  // The sign sits on the hour, and on the minute only when the hour is 0: -210 splits to -3 and
  // 30, -30 to 0 and -30, -600 to -10 and 0. join_offset must give the minutes back.
  for (const auto &r : rows) {
    int h = 99, m = 99;
    dvoci::date::split_offset(r.minutes, &h, &m);
    EXPECT_EQ(std::make_pair(h, m), std::make_pair(r.h, r.m)) << r.minutes;
    EXPECT_EQ(dvoci::date::join_offset(h, m), r.minutes);
  }
  // The minute may also carry the hour's sign: -3 and -30 join to -210, the same as -3 and 30.
  EXPECT_EQ(dvoci::date::join_offset(-3, -30), -210) << "a minute with the hour's sign reads the same";
}

}  // namespace
