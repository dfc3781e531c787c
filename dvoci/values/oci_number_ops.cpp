// OCINumber operations: the calculator-backed arithmetic and mathematical
// calls (through two dispatch tables and two drivers), and the calls that
// work on the 22-byte format directly: assignment, zero and pi, comparison,
// sign and integer tests, absolute value, negation, increment, decrement,
// rounding, truncation, precision and decimal shift.
//
// Every call takes the error handle first.  A NULL error handle gives -2
// (its type byte is not examined; records go only to live error handles).
// Number arguments are checked in argument order: NULL is 21560, a length
// byte of 0 or above 21 is 22060; a NULL result is 21560.  Results are
// computed into locals and written only on success, so a result may be the
// same object as an operand.  Overflow is not an error: results saturate
// to the infinities or to zero.
#include <climits>
#include <cstdio>
#include <cstring>

#include <initializer_list>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "values/oci_number.h"
#include "values/oci_number_steps.h"
#include "base/oci_utils.h"

using dvoci::ApiCall;
using dvoci::ErrHp;
using dvoci::Lock;

/* ---- dispatch tables ------------------------------------------------------------ */

extern "C" {

const DVCITwoParamCalcFunc two_param_calls[OCINumberTwoParamIndexMax] = {
    DVCICalcNumAdd, DVCICalcNumDiv, DVCICalcNumMul,  DVCICalcNumPower,
    DVCICalcNumSub, DVCICalcNumMod, DVCICalcNumAtan2,
};

const char *const two_param_calcfunc_name[OCINumberTwoParamIndexMax] = {
    "OCINumberAdd", "OCINumberDiv", "OCINumberMul",     "OCINumberPower",
    "OCINumberSub", "OCINumberMod", "OCINumberArcTan2",
};

const DVCIOneParamCalcFunc one_param_calls[OCINumberOneParamIndexMax] = {
    DVCICalcNumSinWithRound, DVCICalcNumCosWithRound, DVCICalcNumTanWithRound, DVCICalcNumAsin,
    DVCICalcNumAcos,         DVCICalcNumAtan,         DVCICalcNumSinh,         DVCICalcNumCosh,
    DVCICalcNumTanh,         DVCICalcNumCeil,         DVCICalcNumExp,          DVCICalcNumFloor,
    DVCICalcNumLn,           DVCICalcNumSqrt,
};

const char *const one_param_calcfunc_name[OCINumberOneParamIndexMax] = {
    "OCINumberSin",    "OCINumberCos",    "OCINumberTan",    "OCINumberArcSin", "OCINumberArcCos",
    "OCINumberArcTan", "OCINumberHypSin", "OCINumberHypCos", "OCINumberHypTan", "OCINumberCeil",
    "OCINumberExp",    "OCINumberFloor",  "OCINumberLn",     "OCINumberSqrt",
};

}  // extern "C"

/* ---- decimal digits of a number ------------------------------------------------- */

namespace dvoci::number {
namespace {

// Removes leading and trailing zero digits.
void trim(Decimal &d) noexcept
{
  int lead = 0;
  while (lead < d.count && d.digit[lead] == 0)
    lead++;
  if (lead > 0) {
    memmove(d.digit, d.digit + lead, static_cast<size_t>(d.count - lead));
    d.count -= lead;
    d.top -= lead;
  }
  while (d.count > 0 && d.digit[d.count - 1] == 0)
    d.count--;
}

// Adds one at the last digit; a carry out of the first digit puts a 1 in
// front.  The caller leaves room for that digit.
void bump_last(Decimal &d) noexcept
{
  int i = d.count - 1;
  while (i >= 0 && d.digit[i] == 9)
    d.digit[i--] = 0;
  if (i >= 0) {
    d.digit[i]++;
    return;
  }
  memmove(d.digit + 1, d.digit, static_cast<size_t>(d.count));
  d.digit[0] = 1;
  d.count++;
  d.top++;
}

inline int floor_half(int v) noexcept
{
  return v >= 0 ? v / 2 : -((1 - v) / 2);
}

}  // namespace

bool decode(const OCINumber &n, Decimal &out) noexcept
{
  const ub1 *b = n.OCINumberPart;
  int len = b[0];
  if (len < 1 || len > kMaxLength)
    return false;
  Decimal d;
  ub1 x = b[1];
  if (x == kZeroExponent) {
    out = d;
    return true;
  }
  d.negative = x < kZeroExponent;
  int e = d.negative ? 62 - x : x - 193;
  int last = len;
  if (d.negative && last >= 2 && b[last] == kNegTerminator)
    last--;
  for (int k = 2; k <= last; k++) {
    int v = d.negative ? 101 - b[k] : b[k] - 1;
    if (v < 0 || v > 99)
      return false;
    d.digit[d.count++] = static_cast<ub1>(v / 10);
    d.digit[d.count++] = static_cast<ub1>(v % 10);
  }
  d.top = 2 * e + 1;
  trim(d);
  out = d;
  return true;
}

void encode(const Decimal &src, Fit fit, OCINumber &out) noexcept
{
  Decimal d = src;
  trim(d);
  if (d.count == 0) {
    set_zero(out);
    return;
  }
  int e = floor_half(d.top);
  int lead = d.top == 2 * e ? 1 : 0;  // the first base-100 digit has one decimal digit
  int ndec = lead + d.count;
  int n = (ndec + 1) / 2;
  int digits[kMaxDigits + 1] = {};
  auto dec = [&](int j) { return j < lead || j - lead >= d.count ? 0 : d.digit[j - lead]; };
  int keep = n > kMaxDigits + 1 ? kMaxDigits + 1 : n;
  for (int k = 0; k < keep; k++)
    digits[k] = 10 * dec(2 * k) + dec(2 * k + 1);
  if (n > kMaxDigits) {
    n = kMaxDigits;
    if (fit == Fit::RoundHalfUp && digits[kMaxDigits] >= 50) {
      int k = kMaxDigits - 1;
      while (k >= 0 && digits[k] == 99)
        digits[k--] = 0;
      if (k >= 0) {
        digits[k]++;
      } else {
        digits[0] = 1;
        n = 1;
        e++;
      }
    }
  }
  while (n > 0 && digits[n - 1] == 0)
    n--;
  if (e > kMaxExponent) {
    if (d.negative) {
      out.OCINumberPart[0] = 1;
      out.OCINumberPart[1] = 0;
    } else {
      out.OCINumberPart[0] = 2;
      out.OCINumberPart[1] = 255;
      out.OCINumberPart[2] = 101;
    }
    return;
  }
  if (e < kMinExponent) {
    set_zero(out);
    return;
  }
  ub1 *b = out.OCINumberPart;
  b[1] = static_cast<ub1>(d.negative ? 62 - e : 193 + e);
  int pos = 2;
  for (int k = 0; k < n; k++)
    b[pos++] = static_cast<ub1>(d.negative ? 101 - digits[k] : digits[k] + 1);
  if (d.negative && n < kMaxDigits)
    b[pos++] = kNegTerminator;
  b[0] = static_cast<ub1>(pos - 1);
}

void round_at(Decimal &d, long long pos, bool round_half_up) noexcept
{
  long long keep = static_cast<long long>(d.top) - pos + 1;
  if (keep >= d.count)
    return;
  if (keep < 0) {
    d.count = 0;
    return;
  }
  bool up = round_half_up && d.digit[keep] >= 5;
  d.count = static_cast<int>(keep);
  if (up) {
    if (d.count == 0) {
      d.digit[0] = 1;
      d.count = 1;
      d.top = static_cast<int>(pos);
    } else {
      bump_last(d);
    }
  }
  trim(d);
}

bool shift_value(const OCINumber &n, long long places, OCINumber &out) noexcept
{
  if (is_infinity(n) || n.OCINumberPart[1] == kZeroExponent) {
    out = n;
    return true;
  }
  Decimal d;
  if (!decode(n, d))
    return false;
  // Far beyond the range the exponent alone decides; keep top within int.
  long long top = static_cast<long long>(d.top) + places;
  if (top > 1000)
    top = 1000;
  else if (top < -1000)
    top = -1000;
  d.top = static_cast<int>(top);
  encode(d, Fit::Truncate, out);
  return true;
}

}  // namespace dvoci::number

/* ---- argument checks and error records -------------------------------------------- */

namespace {

using dvoci::number::Decimal;

constexpr sb4 kErrNullArg = 21560;
constexpr sb4 kErrBadNumber = 22060;
constexpr sb4 kErrDivZero = 22056;

// pi rounded half up to 20 base-100 digits.
constexpr ub1 kPi[] = {21, 193, 4,  15, 16, 93, 66, 36, 90, 80, 33,
                       39, 47,  27, 44, 39, 33, 80, 51, 29, 85, 21};
constexpr OCINumber kOne = {{2, 193, 2}};
constexpr OCINumber kMinusOne = {{3, 62, 100, 102}};

// Opens a call: the entry line; -2 for a NULL error handle.
bool enter(ApiCall &call, const char *fn, OCIError *err)
{
  if (err == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s get a invalid handle", fn);
    return false;
  }
  return call.enter(nullptr, 0, nullptr, ErrHp::Optional, Lock::None);
}

sword null_arg(OCIError *err, unsigned argno)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "argument %u is null, invalid, or out of range", argno);
  return dvci_error_oci(err, kErrNullArg, "argument %u is null, invalid, or out of range\n", argno);
}

sword bad_number(OCIError *err, unsigned argno)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "argument [%u] is an invalid or uninitialized number", argno);
  return dvci_error_oci(err, kErrBadNumber, "argument [%u] is an invalid or uninitialized number\n",
                        argno);
}

// A length byte the 22 bytes can hold.
inline bool usable(const OCINumber &n) noexcept
{
  return n.OCINumberPart[0] >= 1 && n.OCINumberPart[0] <= dvoci::number::kMaxLength;
}

// A number argument (input, or the result when out is set) and its number
// in the call's signature.
struct Arg {
  const OCINumber *n;
  unsigned argno;
  bool out = false;
};

// The common checks, in argument order.  OCI_SUCCESS when all pass.
sword check_args(OCIError *err, std::initializer_list<Arg> args)
{
  for (const Arg &a : args) {
    if (a.n == nullptr)
      return null_arg(err, a.argno);
    if (!a.out && !usable(*a.n))
      return bad_number(err, a.argno);
  }
  return OCI_SUCCESS;
}

// 602 for a failed calculator step of the call fn.
sword step_failed(OCIError *err, const char *fn, const char *step, sb4 status)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s call %s error, status %d", fn, step, static_cast<int>(status));
  dvci_error_internal(err, "%s call %s error", fn, step);
  return status != 0 ? status : OCI_ERROR;
}

inline bool negative(const OCINumber &n) noexcept
{
  return n.OCINumberPart[1] < dvoci::number::kZeroExponent;
}

// Byte order of two numbers: the sign of the first differing byte from the
// exponent byte on, else the longer number is the greater.
int compare_bytes(const OCINumber &a, const OCINumber &b) noexcept
{
  int la = a.OCINumberPart[0], lb = b.OCINumberPart[0];
  int n = la < lb ? la : lb;
  for (int i = 1; i <= n; i++)
    if (a.OCINumberPart[i] != b.OCINumberPart[i])
      return a.OCINumberPart[i] < b.OCINumberPart[i] ? -1 : 1;
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

// The negation by bytes: infinities swap, an exponent byte of 128 becomes
// zero, otherwise digits and exponent are mirrored and the terminator is
// added or removed.
void negate(const OCINumber &in, OCINumber &out) noexcept
{
  using namespace dvoci::number;
  if (is_plus_infinity(in)) {
    out = OCINumber{{1, 0}};
    return;
  }
  if (is_minus_infinity(in)) {
    out = OCINumber{{2, 255, 101}};
    return;
  }
  if (in.OCINumberPart[1] == kZeroExponent) {
    set_zero(out);
    return;
  }
  const ub1 *b = in.OCINumberPart;
  OCINumber r;
  memset(&r, 0, sizeof r);
  int last = b[0];
  bool to_positive = negative(in);
  if (to_positive && last >= 2 && b[last] == kNegTerminator)
    last--;
  r.OCINumberPart[1] = static_cast<ub1>(255 - b[1]);
  int pos = 2;
  for (int k = 2; k <= last; k++)
    r.OCINumberPart[pos++] = static_cast<ub1>(102 - b[k]);
  if (!to_positive && pos - 2 < kMaxDigits)
    r.OCINumberPart[pos++] = kNegTerminator;
  r.OCINumberPart[0] = static_cast<ub1>(pos - 1);
  out = r;
}

// Increment (delta 1) or decrement (delta -1) of a value of at least 1 and
// below 10^40 at its units digit.
void step_units(const OCINumber &in, int delta, OCINumber &out) noexcept
{
  using namespace dvoci::number;
  Decimal d;
  decode(in, d);
  while (d.top - d.count + 1 > 0)  // extend the digits down to the units
    d.digit[d.count++] = 0;
  int i = d.top;
  if (delta > 0) {
    while (i >= 0 && d.digit[i] == 9)
      d.digit[i--] = 0;
    if (i >= 0) {
      d.digit[i]++;
    } else {
      memmove(d.digit + 1, d.digit, static_cast<size_t>(d.count));
      d.digit[0] = 1;
      d.count++;
      d.top++;
    }
  } else {
    while (d.digit[i] == 0)  // the value is at least 1: a borrow always ends
      d.digit[i--] = 9;
    d.digit[i]--;
  }
  encode(d, Fit::RoundHalfUp, out);
}

// Inc and Dec work on positive numbers whose first digit has a base-100
// exponent of 0 to 19, with well-formed digits.
bool in_step_domain(const OCINumber &n) noexcept
{
  ub1 x = n.OCINumberPart[1];
  Decimal d;
  return x >= 193 && x <= 193 + 19 && !dvoci::number::is_infinity(n) &&
         dvoci::number::decode(n, d) && d.count > 0;
}

// Common shape of Round, Trunc and Prec: zero (exponent byte 128) and the
// infinities are copied; other values are rounded by place().
template <class Place>
sword reshape(OCIError *err, const OCINumber *number, OCINumber *result, Place place)
{
  if (sword rc = check_args(err, {{number, 2}, {result, 4, true}}))
    return rc;
  if (dvoci::number::is_infinity(*number) ||
      number->OCINumberPart[1] == dvoci::number::kZeroExponent) {
    *result = *number;
    return OCI_SUCCESS;
  }
  Decimal d;
  if (!dvoci::number::decode(*number, d))
    return bad_number(err, 2);
  place(d);
  OCINumber r;
  dvoci::number::encode(d, dvoci::number::Fit::RoundHalfUp, r);
  *result = r;
  return OCI_SUCCESS;
}

// log(base, number) = ln(number) / ln(base); both must be positive.
sword log_base(OCIError *err, const OCINumber *base, const OCINumber *number, OCINumber *result)
{
  const OCINumber *args[] = {base, number};
  for (unsigned i = 0; i < 2; i++) {
    if (args[i] == nullptr)
      return null_arg(err, i + 2);
    if (!usable(*args[i]) || args[i]->OCINumberPart[1] < 129)
      return bad_number(err, i + 2);
  }
  if (result == nullptr)
    return null_arg(err, 4);
  DVCICalcNumber b, n, lb, ln, q;
  sb4 st = DVCICalcNumFromNumber(&b, base);
  if (st == 0)
    st = DVCICalcNumFromNumber(&n, number);
  if (st != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberLn failed to convert number to calcnumber");
    dvci_error_internal(err, "OCINumberLn failed to convert number to calcnumber");
    return st;
  }
  st = DVCICalcNumLn(&n, &ln);
  if (st == 0)
    st = DVCICalcNumLn(&b, &lb);
  if (st != 0)
    return step_failed(err, "OCINumberLn", "DVCICalcNumLn", st);
  if (ln.num_infinity) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "number is infinity , set result to infinity");
    q = ln;
  } else if ((st = DVCICalcNumDiv(&ln, &lb, &q)) != 0) {
    return step_failed(err, "OCINumberLn", "DVCICalcNumDiv", st);
  }
  OCINumber out;
  if ((st = DVCICalcNumToNumber(&q, &out)) != 0)
    return step_failed(err, "OCINumberLn", "DVCICalcNumToNumber", st);
  *result = out;
  return OCI_SUCCESS;
}

sword int_power(OCIError *err, const OCINumber *base, sword exp, OCINumber *result)
{
  if (sword rc = check_args(err, {{base, 2}, {result, 4, true}}))
    return rc;
  DVCICalcNumber b, r;
  sb4 st = DVCICalcNumFromNumber(&b, base);
  if (st != 0)
    return step_failed(err, "OCINumberIntPower", "DVCICalcNumFromNumber", st);
  if ((st = DVCICalcNumIntPower(&b, exp, &r)) != 0)
    return step_failed(err, "OCINumberIntPower", "DVCICalcFunc", st);
  OCINumber out;
  if ((st = DVCICalcNumToNumber(&r, &out)) != 0)
    return step_failed(err, "OCINumberIntPower", "DVCICalcNumToNumber", st);
  *result = out;
  return OCI_SUCCESS;
}


sword shift(OCIError *err, const OCINumber *number, sword n, OCINumber *result)
{
  using namespace dvoci::number;
  if (sword rc = check_args(err, {{number, 2}, {result, 4, true}}))
    return rc;
  OCINumber r;
  if (!shift_value(*number, n, r))
    return bad_number(err, 2);
  *result = r;
  return OCI_SUCCESS;
}


sword precision(OCIError *err, const OCINumber *number, eword digits, OCINumber *result)
{
  if (digits < 1) {
    if (sword rc = check_args(err, {{number, 2}, {result, 4, true}}))
      return rc;
    dvoci::number::set_zero(*result);
    return OCI_SUCCESS;
  }
  return reshape(err, number, result, [&](Decimal &d) {
    dvoci::number::round_at(d, static_cast<long long>(d.top) - digits + 1, true);
  });
}

sword places(OCIError *err, const OCINumber *number, sword decplace, OCINumber *result,
             bool round_half_up)
{
  return reshape(err, number, result, [&](Decimal &d) {
    dvoci::number::round_at(d, -static_cast<long long>(decplace), round_half_up);
  });
}

// Inc (delta 1) and Dec (delta -1): numbers outside the step domain become
// 1 for Inc and 0 for Dec.
sword step_one(OCIError *err, OCINumber *number, int delta)
{
  if (sword rc = check_args(err, {{number, 2}}))
    return rc;
  if (in_step_domain(*number))
    step_units(*number, delta, *number);
  else if (delta > 0)
    *number = kOne;
  else
    dvoci::number::set_zero(*number);
  return OCI_SUCCESS;
}

// *result = value(*number) for a well-formed number.
template <class T, class Value>
sword query(OCIError *err, const OCINumber *number, T *result, Value value)
{
  if (sword rc = check_args(err, {{number, 2}}))
    return rc;
  if (result == nullptr)
    return null_arg(err, 3);
  *result = value(*number);
  return OCI_SUCCESS;
}

// Ends a math call: st is the calculation's status, r its value for *result.
sword calc_result(OCIError *err, const char *fn, sb4 st, const DVCICalcNumber &r, OCINumber *result)
{
  if (st != 0)
    return step_failed(err, fn, "DVCICalcFunc", st);
  OCINumber out;
  if ((st = DVCICalcNumToNumber(&r, &out)) != 0)
    return step_failed(err, fn, "DVCICalcNumToNumber", st);
  *result = out;
  return OCI_SUCCESS;
}

// *result = 1 when the number has no digit below the units.
sword integer_test(OCIError *err, const OCINumber *number, boolean *result)
{
  if (sword rc = check_args(err, {{number, 2}}))
    return rc;
  if (result == nullptr)
    return null_arg(err, 3);
  const ub1 *b = number->OCINumberPart;
  if (b[0] == 1) {
    if (b[1] != 0 && b[1] != dvoci::number::kZeroExponent) {
      DVCI_LOG(LOG_LEVEL_ERROR,
               "number length is 1, bug OCINumberPart[1] is not 128, OCINumberPart[1]:%d", b[1]);
      return OCI_ERROR;
    }
    *result = b[1] == dvoci::number::kZeroExponent ? 1 : 0;
    return OCI_SUCCESS;
  }
  if (dvoci::number::is_plus_infinity(*number)) {
    *result = 0;
    return OCI_SUCCESS;
  }
  int e = negative(*number) ? 62 - b[1] : b[1] - 193;
  int last = b[0] - (b[b[0]] == dvoci::number::kNegTerminator ? 1 : 0);
  *result = last <= e + 2 ? 1 : 0;
  return OCI_SUCCESS;
}

/* ---- add, subtract and multiply on base-100 digits ------------------------------------ */

// The calculator holds 160 fraction digits: a digit of power 100^-80 is its
// last one.  Operands and products inside that range are exact there and
// here, and the result is written by the same encoder, so both give the
// same bytes; anything else (infinities, malformed bytes, digits further
// down) goes the calculator's way.
constexpr int kLowestPower = -80;
constexpr int kMaxAddWidth = dvoci::number::kMaxExponent + 1 - kLowestPower + 1;

// A finite number as the calculator reads it: digit k has the power e - k.
struct Pairs {
  bool negative = false;
  int e = 0;
  int n = 0;  // 0 for zero
  ub1 d[dvoci::number::kMaxDigits];
};

// read_pairs()
//   The digits of n (usable length byte), read as DVCICalcNumFromNumber
//   reads them: exponent byte 128 is zero at any length, the last byte of
//   a negative number is its terminator unless it is a 20-digit one.
//   Returns: false for an infinity, a digit byte outside the digit range or
//   a digit below 100^-80.
bool read_pairs(const OCINumber &x, Pairs &p) noexcept
{
  const ub1 *b = x.OCINumberPart;
  const int len = b[0];
  if (b[1] == dvoci::number::kZeroExponent) {
    p.n = 0;
    return true;
  }
  if (dvoci::number::is_infinity(x))
    return false;
  p.negative = b[1] < dvoci::number::kZeroExponent;
  p.e = p.negative ? 62 - b[1] : b[1] - 193;
  int n = len - 1;
  if (p.negative && n > 0 && !(len == dvoci::number::kMaxLength && b[len] != dvoci::number::kNegTerminator))
    n--;
  for (int k = 0; k < n; k++) {
    const int v = p.negative ? 101 - b[2 + k] : b[2 + k] - 1;
    if (v < 0 || v > 99)
      return false;
    p.d[k] = static_cast<ub1>(v);
  }
  p.n = n;
  return n == 0 || p.e - (n - 1) >= kLowestPower;
}

// The digit of p at slot s when p's first digit sits at slot off; 0
// outside p's digits.
inline unsigned digit_at(const Pairs &p, int off, int s) noexcept
{
  const unsigned i = static_cast<unsigned>(s - off);
  return i < static_cast<unsigned>(p.n) ? p.d[i] : 0;
}

// a + b, or a - b with subtract set.
void add_pairs(const Pairs &a, const Pairs &b, bool subtract, OCINumber &out) noexcept
{
  const bool b_negative = b.negative != subtract;
  if (a.n == 0 || b.n == 0) {
    const Pairs &x = a.n == 0 ? b : a;
    dvoci::number::encode_pairs(a.n == 0 ? b_negative : a.negative, x.e, x.d, x.n, out);
    return;
  }
  // Slot s holds the power top - s; slot 0 is room for a carry.
  const int top = (a.e > b.e ? a.e : b.e) + 1;
  const int la = a.e - (a.n - 1), lb = b.e - (b.n - 1);
  const int width = top - (la < lb ? la : lb) + 1;
  const int oa = top - a.e, ob = top - b.e;
  ub1 digit[kMaxAddWidth];
  bool negative = a.negative;
  if (b_negative == a.negative) {
    unsigned carry = 0;
    for (int s = width - 1; s >= 0; s--) {
      const unsigned v = digit_at(a, oa, s) + digit_at(b, ob, s) + carry;
      carry = v >= 100 ? 1 : 0;
      digit[s] = static_cast<ub1>(v - 100 * carry);
    }
  } else {
    // The larger magnitude less the smaller; the result has the sign of
    // the larger.
    int s = 0;
    while (s < width && digit_at(a, oa, s) == digit_at(b, ob, s))
      s++;
    if (s == width) {
      dvoci::number::encode_pairs(false, 0, nullptr, 0, out);
      return;
    }
    const bool a_larger = digit_at(a, oa, s) > digit_at(b, ob, s);
    const Pairs &big = a_larger ? a : b, &small = a_larger ? b : a;
    const int obig = a_larger ? oa : ob, osmall = a_larger ? ob : oa;
    negative = a_larger ? a.negative : b_negative;
    unsigned borrow = 0;
    for (int k = width - 1; k >= 0; k--) {
      const unsigned need = digit_at(small, osmall, k) + borrow;
      const unsigned have = digit_at(big, obig, k);
      borrow = have < need ? 1 : 0;
      digit[k] = static_cast<ub1>(have + 100 * borrow - need);
    }
  }
  dvoci::number::encode_pairs(negative, top, digit, width, out);
}

// a x b, in base-10^4 limbs of two digits each.
void mul_pairs(const Pairs &a, const Pairs &b, OCINumber &out) noexcept
{
  if (a.n == 0 || b.n == 0) {
    dvoci::number::encode_pairs(false, 0, nullptr, 0, out);
    return;
  }
  constexpr int kLimbs = dvoci::number::kMaxDigits / 2;
  ub4 la[kLimbs], lb[kLimbs];
  const int na = (a.n + 1) / 2, nb = (b.n + 1) / 2;
  for (int i = 0; i < na; i++)
    la[i] = a.d[2 * i] * 100u + (2 * i + 1 < a.n ? a.d[2 * i + 1] : 0u);
  for (int i = 0; i < nb; i++)
    lb[i] = b.d[2 * i] * 100u + (2 * i + 1 < b.n ? b.d[2 * i + 1] : 0u);
  // Column k (slot k + 1) is the sum of la[i] x lb[k - i]: at most ten
  // products below 10^8 each, so it fits 32 bits with the carry.
  const int width = na + nb;
  ub4 col[2 * kLimbs];
  col[0] = 0;
  for (int k = 0; k < width - 1; k++) {
    const int from = k - (nb - 1) > 0 ? k - (nb - 1) : 0;
    const int to = k < na - 1 ? k : na - 1;
    ub4 sum = 0;
    for (int i = from; i <= to; i++)
      sum += la[i] * lb[k - i];
    col[k + 1] = sum;
  }
  ub4 carry = 0;
  for (int k = width - 1; k >= 0; k--) {
    const ub4 v = col[k] + carry;
    carry = v / 10000;
    col[k] = v - carry * 10000;
  }
  ub1 digit[4 * kLimbs];
  for (int k = 0; k < width; k++) {
    digit[2 * k] = static_cast<ub1>(col[k] / 100);
    digit[2 * k + 1] = static_cast<ub1>(col[k] % 100);
  }
  dvoci::number::encode_pairs(a.negative != b.negative, a.e + b.e + 1, digit, 2 * width, out);
}

// fast_two()
//   Add, subtract and multiply without the calculator where both give the
//   same bytes (see kLowestPower).  Returns: false when the calculator is
//   to do it (out untouched).
bool fast_two(ub4 index, const OCINumber &x, const OCINumber &y, OCINumber &out) noexcept
{
  Pairs a, b;
  if (!read_pairs(x, a) || !read_pairs(y, b))
    return false;
  switch (index) {
  case OCINumberAddIndex:
  case OCINumberSubIndex:
    add_pairs(a, b, index == OCINumberSubIndex, out);
    return true;
  case OCINumberMulIndex:
    if (a.n != 0 && b.n != 0 && (a.e - (a.n - 1)) + (b.e - (b.n - 1)) < kLowestPower)
      return false;
    mul_pairs(a, b, out);
    return true;
  default:
    return false;
  }
}

}  // namespace

namespace dvoci::number {

sword compare(OCIError *err, const OCINumber *number1, const OCINumber *number2, sword *result)
{
  if (sword rc = check_args(err, {{number1, 2}, {number2, 3}}))
    return rc;
  if (result == nullptr)
    return null_arg(err, 4);
  *result = compare_bytes(*number1, *number2);
  return OCI_SUCCESS;
}

sword sign(OCIError *err, const OCINumber *number, sword *result)
{
  return query(err, number, result, [](const OCINumber &n) -> sword {
    return is_zero(n) ? 0 : (negative(n) ? -1 : 1);
  });
}

sword zero(OCIError *err, const OCINumber *number, boolean *result)
{
  return query(err, number, result,
               [](const OCINumber &n) -> boolean { return is_zero(n) ? 1 : 0; });
}

sword absolute(OCIError *err, const OCINumber *number, OCINumber *result)
{
  if (sword rc = check_args(err, {{number, 2}, {result, 3, true}}))
    return rc;
  if (negative(*number))
    negate(*number, *result);
  else
    *result = *number;
  return OCI_SUCCESS;
}

sword round(OCIError *err, const OCINumber *number, sword decplace, OCINumber *result)
{
  return places(err, number, decplace, result, true);
}

}  // namespace dvoci::number

/* ---- drivers ------------------------------------------------------------------------ */

extern "C" sword OCINumberTwoParamMathCall(OCIError *err, const OCINumber *number1,
                                           const OCINumber *number2, OCINumber *result, ub4 index,
                                           int division)
{
  if (index >= OCINumberTwoParamIndexMax) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberTwoParamMathCall get a invalid index %u", index);
    return OCI_ERROR;
  }
  const char *fn = two_param_calcfunc_name[index];
  DVCI_LOG(LOG_LEVEL_DEBUG, "call %s with params [err:%p] [number1:%p] [number2:%p] [result:%p]", fn,
           static_cast<void *>(err), static_cast<const void *>(number1),
           static_cast<const void *>(number2), static_cast<void *>(result));
  if (sword rc = check_args(err, {{number1, 2}, {number2, 3}, {result, 4, true}}))
    return rc;
  if (division && dvoci::number::is_zero(*number2)) {
    char text[DVOCI_NUMBER_MAX_TEXT];
    ub2 size = sizeof text;
    int len = getStrFromNumber(number1, text, &size) == 0 ? (size > 100 ? 100 : size) : 0;
    DVCI_LOG(LOG_LEVEL_ERROR, "value [%.*s] is divided by zero", len, text);
    return dvci_error_oci(err, kErrDivZero, "value [%.*s] is divided by zero\n", len, text);
  }
  if (index == OCINumberArcTan2Index && dvoci::number::is_zero(*number2))
    return bad_number(err, 3);

  if (fast_two(index, *number1, *number2, *result))
    return OCI_SUCCESS;
  DVCICalcNumber a, b, r;
  sb4 st = DVCICalcNumFromNumber(&a, number1);
  if (st == 0)
    st = DVCICalcNumFromNumber(&b, number2);
  if (st != 0)
    return step_failed(err, fn, "DVCICalcNumFromNumber", st);
  return calc_result(err, fn, two_param_calls[index](&a, &b, &r), r, result);
}

extern "C" sword OCINumberOneParamMathCall(OCIError *err, const OCINumber *number,
                                           OCINumber *result, ub4 index)
{
  if (index >= OCINumberOneParamIndexMax) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberOneParamMathCall get a invalid index %u", index);
    return OCI_ERROR;
  }
  const char *fn = one_param_calcfunc_name[index];
  DVCI_LOG(LOG_LEVEL_DEBUG, "call %s with params [err:%p] [number:%p] [result:%p]", fn,
           static_cast<void *>(err), static_cast<const void *>(number), static_cast<void *>(result));
  if (sword rc = check_args(err, {{number, 2}, {result, 3, true}}))
    return rc;
  bool outside = false;
  switch (index) {
  case OCINumberSqrtIndex:
    outside = negative(*number);
    break;
  case OCINumberLnIndex:
    outside = number->OCINumberPart[1] == dvoci::number::kZeroExponent;
    break;
  case OCINumberArcSinIndex:
  case OCINumberArcCosIndex:
    outside = compare_bytes(*number, kOne) > 0 || compare_bytes(*number, kMinusOne) < 0;
    break;
  default:
    break;
  }
  if (outside)
    return bad_number(err, 2);

  DVCICalcNumber a, r;
  sb4 st = DVCICalcNumFromNumber(&a, number);
  if (st != 0)
    return step_failed(err, fn, "DVCICalcNumFromNumber", st);
  return calc_result(err, fn, one_param_calls[index](&a, &r), r, result);
}

/* ---- debugging printers ---------------------------------------------------------------- */

extern "C" void print_number(const OCINumber *number)
{
  if (number == nullptr)
    return;
  unsigned len = number->OCINumberPart[0];
  if (len > OCI_NUMBER_SIZE - 1)
    len = OCI_NUMBER_SIZE - 1;
  printf("Len=%u: ", len);
  for (unsigned i = 0; i <= len; i++)
    printf(i == 0 ? "%u" : ", %u", static_cast<unsigned>(number->OCINumberPart[i]));
  printf("\n");
}

extern "C" void print_calc_number(const DVCICalcNumber *calc)
{
  char buf[DVCI_CALC_LIMBS * 9 + 8];
  if (DVCICalcNumToStr(calc, buf, sizeof buf) == 0)
    printf("buffer is %s\n", buf);
}

// NUMBER_CALL(call, fn, err): the guard of a number call, with its entry line.
#define NUMBER_CALL(call, fn, err)                                                               \
  DVCI_API_CALL(call, fn, dvoci::Check::none(), "%s with errhp %p", fn,           \
                static_cast<void *>(err))

/* ---- exported calls: calculator-backed -------------------------------------------------- */

#define DVCI_TWO_PARAM_CALL(name, slot, division)                                              \
  extern "C" sword name(OCIError *err, const OCINumber *number1, const OCINumber *number2,     \
                        OCINumber *result)                                                     \
  {                                                                                            \
    NUMBER_CALL(call, #name, err);                                                             \
    if (!enter(call, #name, err))                                                              \
      return call.rc();                                                                        \
    return call.finish(OCINumberTwoParamMathCall(err, number1, number2, result, slot, division)); \
  }

DVCI_TWO_PARAM_CALL(OCINumberAdd, OCINumberAddIndex, 0)
DVCI_TWO_PARAM_CALL(OCINumberSub, OCINumberSubIndex, 0)
DVCI_TWO_PARAM_CALL(OCINumberMul, OCINumberMulIndex, 0)
DVCI_TWO_PARAM_CALL(OCINumberDiv, OCINumberDivIndex, 1)
DVCI_TWO_PARAM_CALL(OCINumberMod, OCINumberModIndex, 1)
DVCI_TWO_PARAM_CALL(OCINumberPower, OCINumberPowerIndex, 0)
DVCI_TWO_PARAM_CALL(OCINumberArcTan2, OCINumberArcTan2Index, 0)

#define DVCI_ONE_PARAM_CALL(name, slot)                                                        \
  extern "C" sword name(OCIError *err, const OCINumber *number, OCINumber *result)             \
  {                                                                                            \
    NUMBER_CALL(call, #name, err);                                                             \
    if (!enter(call, #name, err))                                                              \
      return call.rc();                                                                        \
    return call.finish(OCINumberOneParamMathCall(err, number, result, slot));                  \
  }

DVCI_ONE_PARAM_CALL(OCINumberSin, OCINumberSinIndex)
DVCI_ONE_PARAM_CALL(OCINumberCos, OCINumberCosIndex)
DVCI_ONE_PARAM_CALL(OCINumberTan, OCINumberTanIndex)
DVCI_ONE_PARAM_CALL(OCINumberArcSin, OCINumberArcSinIndex)
DVCI_ONE_PARAM_CALL(OCINumberArcCos, OCINumberArcCosIndex)
DVCI_ONE_PARAM_CALL(OCINumberArcTan, OCINumberArcTanIndex)
DVCI_ONE_PARAM_CALL(OCINumberHypSin, OCINumberHypSinIndex)
DVCI_ONE_PARAM_CALL(OCINumberHypCos, OCINumberHypCosIndex)
DVCI_ONE_PARAM_CALL(OCINumberHypTan, OCINumberHypTanIndex)
DVCI_ONE_PARAM_CALL(OCINumberCeil, OCINumberCeilIndex)
DVCI_ONE_PARAM_CALL(OCINumberExp, OCINumberExpIndex)
DVCI_ONE_PARAM_CALL(OCINumberFloor, OCINumberFloorIndex)
DVCI_ONE_PARAM_CALL(OCINumberLn, OCINumberLnIndex)
DVCI_ONE_PARAM_CALL(OCINumberSqrt, OCINumberSqrtIndex)


extern "C" sword OCINumberLog(OCIError *err, const OCINumber *base, const OCINumber *number,
                              OCINumber *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(log_base(err, base, number, result));
}

extern "C" sword OCINumberIntPower(OCIError *err, const OCINumber *base, const sword exp,
                                   OCINumber *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(int_power(err, base, exp, result));
}

/* ---- exported calls: on the bytes ----------------------------------------------------- */

extern "C" sword OCINumberAssign(OCIError *err, const OCINumber *from, OCINumber *to)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  if (sword rc = check_args(err, {{from, 2}, {to, 3, true}}))
    return call.finish(rc);
  memmove(to, from, sizeof(OCINumber));
  return call.finish(OCI_SUCCESS);
}

extern "C" void OCINumberSetZero(OCIError *err, OCINumber *num)
{
  NUMBER_CALL(call, __func__, err);
  if (err == nullptr && num == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberSetZero null number and null errhp");
    return;
  }
  if (!enter(call, __func__, err) && num != nullptr) {
    dvoci::number::set_zero(*num);
    return;
  }
  if (num == nullptr) {
    call.finish(null_arg(err, 2));
    return;
  }
  dvoci::number::set_zero(*num);
  call.finish(OCI_SUCCESS);
}

extern "C" void OCINumberSetPi(OCIError *err, OCINumber *num)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err) && num != nullptr) {
    memcpy(num->OCINumberPart, kPi, sizeof kPi);
    return;
  }
  if (num == nullptr) {
    call.finish(null_arg(err, 2));
    return;
  }
  memcpy(num->OCINumberPart, kPi, sizeof kPi);
  call.finish(OCI_SUCCESS);
}

extern "C" sword OCINumberCmp(OCIError *err, const OCINumber *number1, const OCINumber *number2,
                              sword *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(dvoci::number::compare(err, number1, number2, result));
}

extern "C" sword OCINumberSign(OCIError *err, const OCINumber *number, sword *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(dvoci::number::sign(err, number, result));
}

extern "C" sword OCINumberIsZero(OCIError *err, const OCINumber *number, boolean *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(dvoci::number::zero(err, number, result));
}

extern "C" sword OCINumberIsInt(OCIError *err, const OCINumber *number, boolean *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(integer_test(err, number, result));
}

extern "C" sword OCINumberAbs(OCIError *err, const OCINumber *number, OCINumber *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(dvoci::number::absolute(err, number, result));
}

extern "C" sword OCINumberNeg(OCIError *err, const OCINumber *number, OCINumber *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  if (sword rc = check_args(err, {{number, 2}, {result, 3, true}}))
    return call.finish(rc);
  negate(*number, *result);
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCINumberInc(OCIError *err, OCINumber *number)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(step_one(err, number, 1));
}

extern "C" sword OCINumberDec(OCIError *err, OCINumber *number)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(step_one(err, number, -1));
}

extern "C" sword OCINumberRound(OCIError *err, const OCINumber *number, sword decplace,
                                OCINumber *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(dvoci::number::round(err, number, decplace, result));
}

extern "C" sword OCINumberTrunc(OCIError *err, const OCINumber *number, sword decplace,
                                OCINumber *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(places(err, number, decplace, result, false));
}

extern "C" sword OCINumberPrec(OCIError *err, const OCINumber *number, eword nDigs,
                               OCINumber *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(precision(err, number, nDigs, result));
}

extern "C" sword OCINumberShift(OCIError *err, const OCINumber *number, const sword nDig,
                                OCINumber *result)
{
  NUMBER_CALL(call, __func__, err);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(shift(err, number, nDig, result));
}
