// The number, date, datetime and interval text calls in a UTF-16
// environment (made with mode OCI_UTF16, and with character set id 1000):
// formats, texts and names are read as UTF-16, results written as UTF-16
// with sizes in bytes, a buffer too small refused as before, bad UTF-16
// refused with 29275.
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_error_handle.h"

namespace {

// Selects how the UTF-16 environment is made: by the OCI_UTF16 mode bit, or by giving OCI_UTF16ID
// as both character set ids.
enum class EnvKind { ModeBit, CharsetId };

// Passes a UTF-16 text as the OraText pointer the calls take; the overload for char strings serves
// the UTF-8 environment.
const OraText *T(const std::u16string &s) { return reinterpret_cast<const OraText *>(s.data()); }
const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }
// Lengths in a UTF-16 environment count bytes, so each unit counts 2: u"123.45" gives 12.
ub4 B(const std::u16string &s) { return static_cast<ub4>(s.size() * 2); }
// Turns each byte into one UTF-16 unit, which is correct only for ASCII text; the tables keep
// their expected texts ASCII wherever they pass through here.
std::u16string widen(const std::string &ascii)
{
  return std::u16string(ascii.begin(), ascii.end());
}

// A UTF-16 environment of the kind asked for and a UTF-8 one beside it
// (the same call there gives the text every case compares with).
class Utf16Text : public ::testing::TestWithParam<EnvKind>
{
protected:
  // GetParam picks the environment kind. env8 is a plain environment, and its results are the
  // reference that several cases compare the UTF-16 results against.
  Utf16Text()
  {
    if (GetParam() == EnvKind::ModeBit)
      EXPECT_EQ(OCIEnvCreate(&env, OCI_UTF16 | OCI_THREADED | OCI_OBJECT, nullptr, nullptr, nullptr,
                             nullptr, 0, nullptr),
                OCI_SUCCESS);
    else
      EXPECT_EQ(OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                OCI_UTF16ID, OCI_UTF16ID),
                OCI_SUCCESS);
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIEnvCreate(&env8, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIHandleAlloc(env8, reinterpret_cast<void **>(&err8), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
  }
  // Descriptors are freed first, while the environments they came from are still alive.
  ~Utf16Text() override
  {
    for (auto &d : descs)
      OCIDescriptorFree(d.first, d.second);
    OCIHandleFree(env, OCI_HTYPE_ENV);
    OCIHandleFree(env8, OCI_HTYPE_ENV);
  }

  // Records each descriptor with its type, so the destructor can free it whatever path the test
  // took.
  template <class D>
  D *desc(OCIEnv *e, ub4 type)
  {
    void *d = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(e, &d, type, 0, nullptr), OCI_SUCCESS);
    descs.emplace_back(d, type);
    return static_cast<D *>(d);
  }

  // Reads the error code straight from the error handle's struct, which core/oci_error_handle.h
  // exposes.
  sb4 code() const { return err->err_code; }

  OCIEnv *env = nullptr, *env8 = nullptr;
  OCIError *err = nullptr, *err8 = nullptr;
  std::vector<std::pair<void *, ub4>> descs;
};

TEST_P(Utf16Text, NumberFormatsTable)
{
  struct Case {
    const char *text, *in_fmt, *out_fmt;
    std::u16string want;
  } cases[] = {
      {"12345", "99999", "TM9", u"12345"}, {"123.45", "999.99", "FM9990.000", u"123.450"},
      {"-7.5", "9.9", "99.99", u" -7.50"}, {"42", "99", "0999", u" 0042"},
      {"0.125", "9.999", "TM", u".125"},
  };
  // Each text is parsed in both environments and the two OCINumber values must be byte-identical,
  // so the encoding of the input cannot change the parsed value.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    OCINumber n, n8;
    const std::u16string text = widen(c.text), in = widen(c.in_fmt), out = widen(c.out_fmt);
    ASSERT_EQ(OCINumberFromText(err, T(text), B(text), T(in), B(in), nullptr, 0, &n), OCI_SUCCESS)
        << err->err_message;
    ASSERT_EQ(OCINumberFromText(err8, T(c.text), strlen(c.text), T(c.in_fmt), strlen(c.in_fmt),
                                nullptr, 0, &n8),
              OCI_SUCCESS);
    EXPECT_EQ(memcmp(&n, &n8, sizeof n), 0);
    char16_t buf[64];
    ub4 size = sizeof buf;
    // size goes in as the buffer's 128 bytes and comes back as the bytes written, so the expected
    // length is twice the expected units.
    ASSERT_EQ(OCINumberToText(err, &n, T(out), B(out), nullptr, 0, &size,
                              reinterpret_cast<OraText *>(buf)),
              OCI_SUCCESS)
        << err->err_message;
    EXPECT_EQ(std::u16string(buf, size / 2), c.want);
    EXPECT_EQ(size, B(c.want));
    // A NUL is written after the text only when the buffer has room for it.
    EXPECT_EQ(buf[size / 2], u'\0');  // a NUL after it: there was room
  }
}

TEST_P(Utf16Text, DateAndDatetimeTextsTable)
{
  OCIDate d;
  const std::u16string in = u"2026-12-16 13:05:09", in_fmt = u"YYYY-MM-DD HH24:MI:SS";
  // Date format lengths are ub1, so a UTF-16 format must stay within 255 bytes, about 127 units;
  // this one is 21 units, or 42 bytes.
  ASSERT_EQ(
      OCIDateFromText(err, T(in), B(in), T(in_fmt), static_cast<ub1>(B(in_fmt)), nullptr, 0, &d),
      OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(d.OCIDateYYYY, 2026);
  EXPECT_EQ(d.OCIDateMM, 12);
  EXPECT_EQ(d.OCIDateDD, 16);
  EXPECT_EQ(d.OCIDateTime.OCITimeSS, 9);

  OCIDateTime *ts = desc<OCIDateTime>(env, OCI_DTYPE_TIMESTAMP_TZ);
  const std::u16string zone = u"+05:30";
  // 250000000 nanoseconds is the fraction that FF3 later prints as .250.
  ASSERT_EQ(OCIDateTimeConstruct(env, err, ts, 2026, 12, 16, 13, 5, 9, 250000000, T(zone), B(zone)),
            OCI_SUCCESS)
      << err->err_message;

  // The month row shows MONTH padding DECEMBER with one blank to nine characters. The CJK row
  // shows quoted literals passing through as one UTF-16 unit per character.
  struct Case {
    const char *name;
    std::u16string fmt, want;
    bool datetime;
  } cases[] = {
      {"date", u"YYYY-MM-DD HH24:MI:SS", u"2026-12-16 13:05:09", false},
      {"month name", u"DD MONTH YYYY", u"16 DECEMBER  2026", false},
      {"CJK literals", u"YYYY\"\u5e74\"MM\"\u6708\"DD\"\u65e5\"", u"2026\u5e7412\u670816\u65e5",
       false},
      {"datetime", u"YYYY-MM-DD HH24:MI:SS.FF3 TZH:TZM", u"2026-12-16 13:05:09.250 +05:30", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buf[64];
    ub4 size = sizeof buf;
    // The datetime call takes an extra fraction precision, 3 here; both calls report the written
    // size in bytes.
    const sword rc = c.datetime
                         ? OCIDateTimeToText(env, err, ts, T(c.fmt), static_cast<ub1>(B(c.fmt)), 3,
                                             nullptr, 0, &size, reinterpret_cast<OraText *>(buf))
                         : OCIDateToText(err, &d, T(c.fmt), static_cast<ub1>(B(c.fmt)), nullptr, 0,
                                         &size, reinterpret_cast<OraText *>(buf));
    ASSERT_EQ(rc, OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(std::u16string(buf, size / 2), c.want);
    EXPECT_EQ(size, B(c.want));
  }

  // The datetime text read back, and the zone name.
  OCIDateTime *back = desc<OCIDateTime>(env, OCI_DTYPE_TIMESTAMP_TZ);
  const std::u16string text = u"2026-12-16 13:05:09.250 +05:30",
                       fmt = u"YYYY-MM-DD HH24:MI:SS.FF3 TZH:TZM";
  ASSERT_EQ(OCIDateTimeFromText(env, err, T(text), B(text), T(fmt), static_cast<ub1>(B(fmt)),
                                nullptr, 0, back),
            OCI_SUCCESS)
      << err->err_message;
  // cmp starts at 1, so the expected 0 can only come from the compare call.
  sword cmp = 1;
  ASSERT_EQ(OCIDateTimeCompare(env, err, ts, back, &cmp), OCI_SUCCESS);
  EXPECT_EQ(cmp, 0);
  char16_t name[16];
  ub4 name_len = sizeof name;
  ASSERT_EQ(OCIDateTimeGetTimeZoneName(env, err, back, reinterpret_cast<ub1 *>(name), &name_len),
            OCI_SUCCESS);
  // The zone name also comes back in UTF-16, with its length in bytes.
  EXPECT_EQ(std::u16string(name, name_len / 2), zone);

  // Day and zone names.
  OCIDate next, moved;
  const std::u16string monday = u"MONDAY", est = u"EST", gmt = u"GMT";
  // MONDAY must be read as a UTF-16 day name; the expected next Monday after the 16th is the 21st.
  ASSERT_EQ(OCIDateNextDay(err, &d, T(monday), B(monday), &next), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(next.OCIDateDD, 21);
  // Moving 13:05 from EST to GMT adds five hours, which gives 18.
  ASSERT_EQ(OCIDateZoneToZone(err, &d, T(est), B(est), T(gmt), B(gmt), &moved), OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(moved.OCIDateTime.OCITimeHH, 18);
}

TEST_P(Utf16Text, IntervalTexts)
{
  OCIInterval *ds = desc<OCIInterval>(env, OCI_DTYPE_INTERVAL_DS);
  OCIInterval *ds8 = desc<OCIInterval>(env8, OCI_DTYPE_INTERVAL_DS);
  const std::u16string text = u"-3 04:05:06.5";
  ASSERT_EQ(OCIIntervalFromText(env, err, T(text), B(text), ds), OCI_SUCCESS) << err->err_message;
  // The same interval text is parsed in the UTF-8 environment, and its printed text becomes the
  // expected result.
  ASSERT_EQ(OCIIntervalFromText(env8, err8, T("-3 04:05:06.5"), 13, ds8), OCI_SUCCESS);
  char want[64];
  size_t want_len = 0;
  // Lead precision 2 and fraction precision 3 are used on both sides, so the only difference left
  // is the encoding.
  ASSERT_EQ(OCIIntervalToText(env8, err8, ds8, 2, 3, reinterpret_cast<OraText *>(want), sizeof want,
                              &want_len),
            OCI_SUCCESS);
  char16_t buf[64];
  size_t len = 0;
  ASSERT_EQ(
      OCIIntervalToText(env, err, ds, 2, 3, reinterpret_cast<OraText *>(buf), sizeof buf, &len),
      OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(std::u16string(buf, len / 2), widen(std::string(want, want_len)));
  // Interval lengths are size_t byte counts: the UTF-16 result is exactly twice the UTF-8 one.
  EXPECT_EQ(len, want_len * 2);

  OCIInterval *tz = desc<OCIInterval>(env, OCI_DTYPE_INTERVAL_DS);
  const std::u16string zone = u"-05:30";
  // Both the hour and the minute part of the zone offset carry the minus sign.
  ASSERT_EQ(OCIIntervalFromTZ(env, err, T(zone), B(zone), tz), OCI_SUCCESS) << err->err_message;
  sb4 dd, hh, mm, ss, fs;
  ASSERT_EQ(OCIIntervalGetDaySecond(env, err, &dd, &hh, &mm, &ss, &fs, tz), OCI_SUCCESS);
  EXPECT_EQ(hh, -5);
  EXPECT_EQ(mm, -30);
}

// Sizes count bytes: a buffer one byte short of the UTF-16 text is refused
// as a short buffer always was; one of exactly its size takes it without
// a NUL.
TEST_P(Utf16Text, BufferSizesCountBytes)
{
  OCINumber n;
  const std::u16string text = u"123.45", fmt = u"999.99";
  ASSERT_EQ(OCINumberFromText(err, T(text), B(text), T(fmt), B(fmt), nullptr, 0, &n), OCI_SUCCESS);
  OCIDate d;
  // Only the date and time fields are set; dfmt prints seven units, or 14 bytes.
  d.OCIDateYYYY = 2026, d.OCIDateMM = 12, d.OCIDateDD = 16;
  d.OCIDateTime.OCITimeHH = d.OCIDateTime.OCITimeMI = d.OCIDateTime.OCITimeSS = 0;
  const std::u16string dfmt = u"YYYY\"\u5e74\"MM";  // "2026年12": 7 units
  OCIInterval *iv = desc<OCIInterval>(env, OCI_DTYPE_INTERVAL_YM);
  const std::u16string ym = u"+02-03";
  ASSERT_EQ(OCIIntervalFromText(env, err, T(ym), B(ym), iv), OCI_SUCCESS);

  // need is the exact byte size of each result: 16 for the number's 8 units, 14 for the date's 7,
  // and 12 for "+02-03".
  struct Case {
    const char *name;
    ub4 need;  // bytes of the text
    sb4 short_code;
    // Adapts each call to one in/out size and buffer, so the loop can run the same checks on all
    // three.
    std::function<sword(ub4 *, char16_t *)> call;
  } cases[] = {
      {"number", 16, 22059,
       [&](ub4 *size, char16_t *buf) {
         // The format "9999.99" is 7 units, passed as 14 bytes.
         return OCINumberToText(err, &n, T(u"9999.99"), 14, nullptr, 0, size,
                                reinterpret_cast<OraText *>(buf));
       }},
      {"date", 14, 1877,
       [&](ub4 *size, char16_t *buf) {
         return OCIDateToText(err, &d, T(dfmt), static_cast<ub1>(B(dfmt)), nullptr, 0, size,
                              reinterpret_cast<OraText *>(buf));
       }},
      {"interval", 12, 1877,
       [&](ub4 *size, char16_t *buf) {
         // The interval call takes the capacity by value and returns the length separately; here
         // that length is copied back into *size to fit the common shape.
         size_t len = 0;
         sword rc =
             OCIIntervalToText(env, err, iv, 2, 0, reinterpret_cast<OraText *>(buf), *size, &len);
         *size = static_cast<ub4>(len);
         return rc;
       }},
  };
  // One byte short must fail with the call's usual short-buffer code, where the number differs
  // from date and interval. Exactly need must succeed, fill the last unit, and leave the unit
  // after it untouched, since there is no room for a NUL.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buf[32];
    // The '#' fill makes any unit the call writes show up.
    std::fill(std::begin(buf), std::end(buf), u'#');
    ub4 size = c.need - 1;
    EXPECT_EQ(c.call(&size, buf), OCI_ERROR);
    EXPECT_EQ(code(), c.short_code) << err->err_message;
    size = c.need;
    ASSERT_EQ(c.call(&size, buf), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(size, c.need);
    EXPECT_NE(buf[c.need / 2 - 1], u'#');
    EXPECT_EQ(buf[c.need / 2], u'#');  // no room for a NUL: none written
  }
  // The number's message gives the bytes needed.
  char16_t buf[8];
  // Both sizes quoted in the message are bytes: 13 offered against 16 needed.
  ub4 size = 13;
  EXPECT_EQ(OCINumberToText(err, &n, T(u"9999.99"), 14, nullptr, 0, &size,
                            reinterpret_cast<OraText *>(buf)),
            OCI_ERROR);
  EXPECT_NE(std::string(err->err_message).find("[13] is too small - [16] is needed"),
            std::string::npos)
      << err->err_message;
}

TEST_P(Utf16Text, BadUtf16IsRefused)
{
  // u"12" followed by a high surrogate with nothing after it is 3 units, or 6 bytes, and is not
  // valid UTF-16.
  const std::u16string lone = std::u16string(u"12") + char16_t(0xD800);
  OCINumber n;
  OCIDate d = {};
  d.OCIDateYYYY = 2026, d.OCIDateMM = 1, d.OCIDateDD = 1;
  OCIDate out;
  OCIDateTime *ts = desc<OCIDateTime>(env, OCI_DTYPE_TIMESTAMP_TZ);
  OCIInterval *iv = desc<OCIInterval>(env, OCI_DTYPE_INTERVAL_DS);
  const std::u16string fmt = u"99", good = u"12", dfmt = u"YYYY", zone = u"EST";
  char16_t buf[32];
  // Shared by the ToText lambdas, which reset it before each call because every call writes its
  // result length into it.
  ub4 size = sizeof buf;
  // Each text argument once with an unpaired surrogate (6 bytes) and once
  // with an odd byte count (3 bytes of a good text).
  struct Case {
    const char *name;
    // Each lambda puts the text under test into one argument and keeps every other argument valid,
    // so a refusal can only come from that argument.
    std::function<sword(const OraText *, ub4)> call;
  } cases[] = {
      {"OCINumberFromText text",
       [&](const OraText *t, ub4 l) {
         return OCINumberFromText(err, t, l, T(fmt), B(fmt), nullptr, 0, &n);
       }},
      {"OCINumberFromText format",
       [&](const OraText *t, ub4 l) {
         return OCINumberFromText(err, T(good), B(good), t, l, nullptr, 0, &n);
       }},
      {"OCINumberToText format",
       [&](const OraText *t, ub4 l) {
         size = sizeof buf;
         return OCINumberToText(err, &n, t, l, nullptr, 0, &size, reinterpret_cast<OraText *>(buf));
       }},
      {"OCIDateFromText text",
       [&](const OraText *t, ub4 l) {
         return OCIDateFromText(err, t, l, T(dfmt), static_cast<ub1>(B(dfmt)), nullptr, 0, &out);
       }},
      {"OCIDateToText format",
       [&](const OraText *t, ub4 l) {
         size = sizeof buf;
         return OCIDateToText(err, &d, t, static_cast<ub1>(l), nullptr, 0, &size,
                              reinterpret_cast<OraText *>(buf));
       }},
      {"OCIDateNextDay",
       [&](const OraText *t, ub4 l) { return OCIDateNextDay(err, &d, t, l, &out); }},
      {"OCIDateZoneToZone",
       [&](const OraText *t, ub4 l) {
         return OCIDateZoneToZone(err, &d, T(zone), B(zone), t, l, &out);
       }},
      {"OCIDateTimeConstruct zone",
       [&](const OraText *t, ub4 l) {
         return OCIDateTimeConstruct(env, err, ts, 2026, 1, 1, 0, 0, 0, 0, t, l);
       }},
      {"OCIDateTimeFromText text",
       [&](const OraText *t, ub4 l) {
         return OCIDateTimeFromText(env, err, t, l, T(dfmt), static_cast<ub1>(B(dfmt)), nullptr, 0,
                                    ts);
       }},
      {"OCIDateTimeToText format",
       [&](const OraText *t, ub4 l) {
         size = sizeof buf;
         return OCIDateTimeToText(env, err, ts, t, static_cast<ub1>(l), 0, nullptr, 0, &size,
                                  reinterpret_cast<OraText *>(buf));
       }},
      {"OCIIntervalFromText",
       [&](const OraText *t, ub4 l) { return OCIIntervalFromText(env, err, t, l, iv); }},
      {"OCIIntervalFromTZ",
       [&](const OraText *t, ub4 l) { return OCIIntervalFromTZ(env, err, t, l, iv); }},
  };
  // ts and n must hold valid values before the loop: the lambdas capture them by reference, and
  // the ToText cases format them.
  ASSERT_EQ(OCIDateTimeConstruct(env, err, ts, 2026, 1, 1, 0, 0, 0, 0, nullptr, 0), OCI_SUCCESS);
  ASSERT_EQ(OCINumberFromText(err, T(good), B(good), T(fmt), B(fmt), nullptr, 0, &n), OCI_SUCCESS);
  // err_code is cleared before each call, so the code 29275 seen afterwards comes from that call.
  // The second call gives 3 bytes of a good text, an odd byte count.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    err->err_code = 0;
    EXPECT_EQ(c.call(T(lone), B(lone)), OCI_ERROR);
    EXPECT_EQ(code(), 29275) << err->err_message;
    err->err_code = 0;
    EXPECT_EQ(c.call(T(good), 3), OCI_ERROR);
    EXPECT_EQ(code(), 29275) << err->err_message;
  }
}

// Each TEST_P runs once per environment kind, and the test names show which kind ran.
INSTANTIATE_TEST_SUITE_P(Envs, Utf16Text, ::testing::Values(EnvKind::ModeBit, EnvKind::CharsetId),
                         [](const ::testing::TestParamInfo<EnvKind> &i) {
                           return i.param == EnvKind::ModeBit ? "ModeBit" : "CharsetId";
                         });

}  // namespace
