// Test helpers for the decimal calculator: work numbers from and to exact
// decimal text, built here from the limb layout alone (not through the
// calculator), and a check of the normalisation invariants.
#ifndef CALC_SUPPORT_H
#define CALC_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "values/oci_calc_number.h"

namespace calc_test {

using Bytes = std::vector<int>;

// "inf", "-inf", or [-]digits[.digits] with at most 160 digits on each side.
inline DVCICalcNumber num(const std::string &text)
{
  // Zeroing the whole struct leaves every limb and flag at 0; positions of -1 mean no nonzero limb
  // has been seen yet.
  DVCICalcNumber n;
  std::memset(&n, 0, sizeof n);
  n.start_pos = n.end_pos = -1;
  // An infinity carries no limbs and keeps both positions at -1, which is the shape well_formed
  // demands of it.
  if (text == "inf" || text == "-inf") {
    n.num_infinity = 1;
    n.num_signed = text[0] == '-' ? -1 : 1;
    return n;
  }
  std::string t = text;
  n.num_signed = 1;
  // Only one leading '-' is taken as the sign, so "-0" gives sign -1 with is_zero set; well_formed
  // checks the sign of nonzero values only.
  if (!t.empty() && t[0] == '-') {
    n.num_signed = -1;
    t.erase(0, 1);
  }
  // With no dot, substr(0, npos) keeps the whole text as the integer part and the fraction stays
  // empty.
  const size_t dot = t.find('.');
  std::string ip = t.substr(0, dot), fp = dot == std::string::npos ? "" : t.substr(dot + 1);
  // ADD_FAILURE records the failure but does not return, so the code below still runs.
  if (ip.size() > 160 || fp.size() > 160)
    ADD_FAILURE() << "test value out of range: " << text;
  // The integer part is right-aligned into the first 160 digits and the fraction left-aligned into
  // the last 160, eight digits per limb, most significant first. For "12.5", limb 19 reads
  // "00000012" = 12 and limb 20 reads "50000000", so start_pos is 19 and end_pos is 20.
  const std::string digits = std::string(160 - ip.size(), '0') + ip + fp + std::string(160 - fp.size(), '0');
  for (int i = 0; i < DVCI_CALC_LIMBS; i++) {
    n.data_part[i] = static_cast<ub4>(std::stoul(digits.substr(static_cast<size_t>(i) * 8, 8)));
    if (n.data_part[i] != 0) {
      if (n.start_pos < 0)
        n.start_pos = static_cast<sb1>(i);
      n.end_pos = static_cast<sb1>(i);
    }
  }
  // Zero is read from the limbs alone: no nonzero limb means is_zero is 1.
  n.is_zero = n.start_pos < 0 ? 1 : 0;
  return n;
}

// Exact canonical text: no trailing fraction zeros, "0" for any zero.
inline std::string txt(const DVCICalcNumber &n)
{
  if (n.num_infinity)
    return n.num_signed < 0 ? "-inf" : "inf";
  std::string digits;
  char buf[16];
  for (int i = 0; i < DVCI_CALC_LIMBS; i++) {
    // %08u puts back the leading zeros a limb's value drops, so every limb gives exactly eight
    // digits, in the same layout num builds.
    std::snprintf(buf, sizeof buf, "%08u", n.data_part[i]);
    digits += buf;
  }
  std::string ip = digits.substr(0, 160), fp = digits.substr(160);
  // An all-zero part makes find_first_not_of return npos, and erase(0, npos) empties it; on the
  // fraction, npos + 1 wraps to 0 and erases everything.
  ip.erase(0, ip.find_first_not_of('0'));
  fp.erase(fp.find_last_not_of('0') + 1);
  // A zero prints "0" whatever its sign flag holds.
  if (ip.empty() && fp.empty())
    return "0";
  return (n.num_signed < 0 ? "-" : "") + (ip.empty() ? "0" : ip) + (fp.empty() ? "" : "." + fp);
}

// The invariants every result must keep.
inline ::testing::AssertionResult well_formed(const DVCICalcNumber &n)
{
  int first = -1, last = -1;
  for (int i = 0; i < DVCI_CALC_LIMBS; i++) {
    // Each limb must lie below DVCI_CALC_LIMB_BASE, even in an infinity.
    if (n.data_part[i] >= DVCI_CALC_LIMB_BASE)
      return ::testing::AssertionFailure() << "limb " << i << " out of range: " << n.data_part[i];
    if (n.data_part[i] != 0) {
      if (first < 0)
        first = i;
      last = i;
    }
  }
  if (n.num_infinity) {
    if (first >= 0 || n.start_pos != -1 || n.end_pos != -1 || n.is_zero != 0 ||
        (n.num_signed != 1 && n.num_signed != -1))
      return ::testing::AssertionFailure() << "malformed infinity";
    return ::testing::AssertionSuccess();
  }
  // Both positions must name exactly the first and last nonzero limbs, and both must be -1 when
  // there is none.
  if (n.start_pos != first || n.end_pos != last)
    return ::testing::AssertionFailure() << "positions " << int(n.start_pos) << "," << int(n.end_pos) << " limbs "
                                         << first << "," << last;
  if (n.is_zero != (first < 0 ? 1 : 0))
    return ::testing::AssertionFailure() << "is_zero " << int(n.is_zero);
  if (first >= 0 && n.num_signed != 1 && n.num_signed != -1)
    return ::testing::AssertionFailure() << "sign " << int(n.num_signed);
  return ::testing::AssertionSuccess();
}

inline OCINumber make_number(const Bytes &b)
{
  OCINumber n;
  std::memset(&n, 0, sizeof n);
  // At most OCI_NUMBER_SIZE entries are copied and the rest stay zero; each int is cast to ub1, so
  // 256 becomes 0.
  for (size_t i = 0; i < b.size() && i < OCI_NUMBER_SIZE; i++)
    n.OCINumberPart[i] = static_cast<ub1>(b[i]);
  return n;
}

// The used bytes: the length byte and the bytes it counts.
inline Bytes used(const OCINumber &n)
{
  int len = n.OCINumberPart[0];
  // The length byte is clamped so the copy never reads past the array; the result holds len + 1
  // bytes, so a length of 0 gives just the length byte.
  if (len > OCI_NUMBER_SIZE - 1)
    len = OCI_NUMBER_SIZE - 1;
  return Bytes(n.OCINumberPart, n.OCINumberPart + len + 1);
}

// |a - b| <= 10^exp (exp between -160 and 159); infinities must match.
inline ::testing::AssertionResult near(const DVCICalcNumber &a, const DVCICalcNumber &b, int exp)
{
  // If either side is infinite, their canonical texts must match, so a finite value never matches
  // an infinity.
  if (a.num_infinity || b.num_infinity) {
    if (txt(a) == txt(b))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << txt(a) << " vs " << txt(b);
  }
  DVCICalcNumber diff, tol;
  if (DVCICalcNumSub(&a, &b, &diff) != 0)
    return ::testing::AssertionFailure() << "subtraction failed";
  // The tolerance is built as text: exp 2 gives "100" and exp -3 gives "0.001". The range
  // -160..159 keeps both forms within num's 160 digits per side.
  tol = exp >= 0 ? num("1" + std::string(static_cast<size_t>(exp), '0'))
                 : num("0." + std::string(static_cast<size_t>(-exp - 1), '0') + "1");
  if (DVCICalcNumCompareAbs(&diff, &tol) <= 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "off by " << txt(diff) << " (allowed 1e" << exp << ")\n  got  "
                                       << txt(a) << "\n  want " << txt(b);
}

// Seed of the random cross-checks: DVCI_TEST_SEED or a fixed default.
inline unsigned test_seed()
{
  const char *env = std::getenv("DVCI_TEST_SEED");
  // strtoul reads base 10, and text that is not a number gives 0.
  return env != nullptr ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : 20240611u;
}

}  // namespace calc_test

#endif
