// Text calls given a length that runs past the text's NUL: each reads no
// byte after the NUL (every text sits in a heap block that ends with its
// NUL, so AddressSanitizer reports any read past it) and then fails as a
// malformed text does, or succeeds as the NUL-terminated text does where
// that is the call's rule for a NUL inside the length.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>

#include "handle_support.h"
#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_interval_handle.h"

namespace {

// A NUL-terminated copy of s in a heap block that ends with the NUL.
class Text
{
public:
  explicit Text(const char *s) : n(strlen(s)), block(new OraText[n + 1])
  {
    memcpy(block.get(), s, n + 1);
  }
  const OraText *get() const { return block.get(); }

private:
  size_t n;
  std::unique_ptr<OraText[]> block;
};

constexpr size_t kSizeMax = SIZE_MAX;
constexpr ub4 kUb4Max = UINT32_MAX;
constexpr ub1 kUb1Max = UINT8_MAX;

class TextPastEnd
{
public:
  handle_test::EnvFixture fx;
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);

  template <class T>
  T *desc(ub4 type)
  {
    return fx.alloc_descriptor<T>(type);
  }
};

struct Case {
  const char *name;
  // Runs the call; a check of its result (when it succeeds) may add
  // failures of its own.
  std::function<sword(TextPastEnd &, OCIError *)> call;
  sword rc;
  sb4 code;  // error recorded when rc is OCI_ERROR
};

std::ostream &operator<<(std::ostream &os, const Case &c) { return os << c.name; }

OCIDate leap_date()
{
  OCIDate d;
  memset(&d, 0, sizeof d);
  OCIDateSetDate(&d, 2024, 2, 29);
  return d;
}

const Case kCases[] = {
    // OCIDateTimeFromText: a NUL is a stray byte after the last element
    {"datetime_from_text_size_max",
     [](TextPastEnd &t, OCIError *e) {
       Text s("2020"), f("YYYY");
       auto *dt = t.desc<OCIDateTime>(OCI_DTYPE_TIMESTAMP);
       return OCIDateTimeFromText(t.fx.env, e, s.get(), kSizeMax, f.get(), 4, nullptr, 0, dt);
     },
     OCI_ERROR, 1877},
    {"datetime_from_text_blank_before_nul",
     [](TextPastEnd &t, OCIError *e) {
       Text s("2020-01-01 10:00:00 "), f("YYYY-MM-DD HH24:MI:SS");
       auto *dt = t.desc<OCIDateTime>(OCI_DTYPE_TIMESTAMP);
       // one byte past the NUL: the walk back over the blanks starts there
       return OCIDateTimeFromText(t.fx.env, e, s.get(), 22, f.get(), 21, nullptr, 0, dt);
     },
     OCI_ERROR, 1877},
    // a model's NUL is a literal, as it always was: the model ends there
    {"datetime_from_text_model_past_nul",
     [](TextPastEnd &t, OCIError *e) {
       Text s("2020-03-04"), f("YYYY-MM-DD");
       auto *dt = t.desc<OCIDateTime>(OCI_DTYPE_TIMESTAMP);
       sword rc = OCIDateTimeFromText(t.fx.env, e, s.get(), 10, f.get(), kUb1Max, nullptr, 0, dt);
       sb2 y = 0;
       ub1 m = 0, d = 0;
       OCIDateTimeGetDate(t.fx.env, e, dt, &y, &m, &d);
       EXPECT_EQ(y * 10000 + m * 100 + d, 20200304);
       return rc;
     },
     OCI_SUCCESS, 0},
    {"datetime_to_text_model_past_nul",
     [](TextPastEnd &t, OCIError *e) {
       Text f("YYYY-MM-DD");
       auto *dt = t.desc<OCIDateTime>(OCI_DTYPE_TIMESTAMP);
       EXPECT_EQ(OCIDateTimeConstruct(t.fx.env, e, dt, 2024, 2, 29, 0, 0, 0, 0, nullptr, 0),
                 OCI_SUCCESS);
       OraText buf[64];
       ub4 size = sizeof buf;
       sword rc = OCIDateTimeToText(t.fx.env, e, dt, f.get(), kUb1Max, 0, nullptr, 0, &size, buf);
       EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), std::string("2024-02-29\0", 11));
       return rc;
     },
     OCI_SUCCESS, 0},
    {"datetime_construct_zone_past_nul",
     [](TextPastEnd &t, OCIError *e) {
       Text z("+05:30");
       auto *dt = t.desc<OCIDateTime>(OCI_DTYPE_TIMESTAMP_TZ);
       return OCIDateTimeConstruct(t.fx.env, e, dt, 2024, 2, 29, 0, 0, 0, 0, z.get(), kSizeMax);
     },
     OCI_ERROR, 1857},
    // OCIDate text
    {"date_from_text_past_nul",
     [](TextPastEnd &, OCIError *e) {
       Text s("05-MAR-24");
       OCIDate d = leap_date();
       return OCIDateFromText(e, s.get(), kUb4Max, nullptr, 0, nullptr, 0, &d);
     },
     OCI_ERROR, 1830},
    {"date_to_text_model_past_nul",
     [](TextPastEnd &, OCIError *e) {
       Text f("YYYY-MM-DD");
       OCIDate d = leap_date();
       OraText buf[64];
       ub4 size = sizeof buf;
       sword rc = OCIDateToText(e, &d, f.get(), kUb1Max, nullptr, 0, &size, buf);
       EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), size), std::string("2024-02-29\0", 11));
       return rc;
     },
     OCI_SUCCESS, 0},
    // intervals
    {"interval_ym_past_nul",
     [](TextPastEnd &t, OCIError *e) {
       Text s("+01-02");
       auto *iv = t.desc<OCIInterval>(OCI_DTYPE_INTERVAL_YM);
       return OCIIntervalFromText(t.fx.env, e, s.get(), kSizeMax, iv);
     },
     OCI_ERROR, 1867},
    {"interval_ds_past_nul",
     [](TextPastEnd &t, OCIError *e) {
       Text s("+1 02:03:04.5");
       auto *iv = t.desc<OCIInterval>(OCI_DTYPE_INTERVAL_DS);
       return OCIIntervalFromText(t.fx.env, e, s.get(), kSizeMax, iv);
     },
     OCI_ERROR, 1867},
    // the offset ends at its NUL, as it always did
    {"interval_tz_past_nul",
     [](TextPastEnd &t, OCIError *e) {
       Text s("+05:30");
       auto *iv = t.desc<OCIInterval>(OCI_DTYPE_INTERVAL_DS);
       sword rc = OCIIntervalFromTZ(t.fx.env, e, s.get(), kSizeMax, iv);
       sb4 dd = 9, hh = 9, mi = 9, ss = 9, fs = 9;
       EXPECT_EQ(OCIIntervalGetDaySecond(t.fx.env, e, &dd, &hh, &mi, &ss, &fs, iv), OCI_SUCCESS);
       EXPECT_EQ(hh * 100 + mi, 530);
       return rc;
     },
     OCI_SUCCESS, 0},
    // numbers
    {"number_from_text_past_nul",
     [](TextPastEnd &, OCIError *e) {
       Text s("12.5"), f("99.9");
       OCINumber n;
       return OCINumberFromText(e, s.get(), kUb4Max, f.get(), 4, nullptr, 0, &n);
     },
     OCI_ERROR, 22062},
    {"number_from_text_model_past_nul",
     [](TextPastEnd &, OCIError *e) {
       Text s("12.5"), f("99.9");
       OCINumber n;
       return OCINumberFromText(e, s.get(), 4, f.get(), kUb4Max, nullptr, 0, &n);
     },
     OCI_ERROR, 22061},
    {"number_to_text_model_past_nul",
     [](TextPastEnd &, OCIError *e) {
       Text f("99.9");
       OCINumber n;
       int v = 12;
       EXPECT_EQ(OCINumberFromInt(e, &v, sizeof v, OCI_NUMBER_SIGNED, &n), OCI_SUCCESS);
       OraText buf[64];
       ub4 size = sizeof buf;
       return OCINumberToText(e, &n, f.get(), 64, nullptr, 0, &size, buf);
     },
     OCI_ERROR, 22061},
};

class ReadsNoByteAfterTheNul : public ::testing::TestWithParam<Case>
{};

TEST_P(ReadsNoByteAfterTheNul, FailsOrSucceedsAsItsRuleSays)
{
  const Case &c = GetParam();
  TextPastEnd t;
  t.err->err_code = 0;
  EXPECT_EQ(c.call(t, t.err), c.rc) << t.err->err_message;
  EXPECT_EQ(t.err->err_code, c.code) << t.err->err_message;
}

INSTANTIATE_TEST_SUITE_P(Calls, ReadsNoByteAfterTheNul, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
