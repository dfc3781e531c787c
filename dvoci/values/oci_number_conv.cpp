// OCINumber conversions from and to C integers, C floating-point values and
// formatted text.
//
// Every conversion goes through decimal text: numbers are printed with
// getStrFromNumber and read with getNumberFromStr (oci_number.cpp), C
// values are printed or read with the C library and the text helpers.
// Nothing reads NLS settings: the decimal point is always '.', and NLS
// parameters are refused.  Numbered errors carry the client-side prefix,
// except 01458 of OCINumberToInt; a failing call leaves its result alone
// (OCINumberToRealArray keeps the elements converted before a failure).
//
// Number format models (text conversions), letters in any case:
//   TM, TM9    the plain text, unrounded (number to text only)
//   [FM]model  1 to 63 characters of '0', '9' and at most one '.'; P model
//              characters before the point, S after it.  FM drops the
//              leading blanks and the padding zeros that trailing 9s allow.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dv_thread.h"
#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "values/oci_number.h"
#include "values/oci_number_steps.h"
#include "core/oci_utf16.h"
#include "base/oci_utils.h"

using dvoci::ApiCall;
using dvoci::ErrHp;
using dvoci::Lock;

namespace {

constexpr sb4 kErrNullArg = 21560;
constexpr sb4 kErrOverflow = 22053;
constexpr sb4 kErrUnderflow = 22054;
constexpr sb4 kErrIntLength = 22057;
constexpr sb4 kErrBufferSize = 22059;
constexpr sb4 kErrFormat = 22061;
constexpr sb4 kErrInput = 22062;
constexpr sb4 kErrTextOverflow = 22065;
constexpr sb4 kErrLength = 1458;

constexpr ub4 kUnsigned = 0;  // OCI_NUMBER_UNSIGNED
constexpr ub4 kSigned = 2;    // OCI_NUMBER_SIGNED
constexpr int kMaxModel = 63;
constexpr ub4 kProcessBuffer = 128;

// Opens a call: the entry line; -2 for a NULL error handle (whose type byte
// is not examined).
bool enter(ApiCall &call, const char *fn, OCIError *err)
{
  if (err == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call %s with invalid handle", fn);
    return false;
  }
  return call.enter(nullptr, 0, nullptr, ErrHp::Optional, Lock::None);
}

sword null_arg(OCIError *err, unsigned argno)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "argument %u is null, invalid, or out of range", argno);
  return dvci_error_oci(err, kErrNullArg, "argument %u is null, invalid, or out of range\n", argno);
}

sword bad_int_length(OCIError *err, uword length)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "bad integer length [%u]", static_cast<unsigned>(length));
  return dvci_error_oci(err, kErrIntLength, "bad integer length [%u]\n", static_cast<unsigned>(length));
}

inline bool is_digit(char c) noexcept
{
  return c >= '0' && c <= '9';
}

inline char upper(OraText c) noexcept
{
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

inline int text_len(size_t n) noexcept
{
  return n > 4096 ? 4096 : static_cast<int>(n);
}

/* ---- integers ---------------------------------------------------------------------- */

// The decimal digits of an integer as a number.
void integer_to_number(bool negative, ub8 magnitude, OCINumber &out) noexcept
{
  dvoci::number::Decimal d;
  d.negative = negative;
  char digits[24];
  int n = snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude));
  for (int i = 0; i < n; i++)
    d.digit[d.count++] = static_cast<ub1>(digits[i] - '0');
  d.top = n - 1;
  dvoci::number::encode(d, dvoci::number::Fit::Truncate, out);
}

// The decimal text of the integer of type U at inum, read as S when signed.
template <class U, class S>
void int_text(const void *inum, bool sign, char *text, size_t size) noexcept
{
  static_assert(sizeof(U) == sizeof(S), "one width, two signs");
  U v;
  memcpy(&v, inum, sizeof v);
  if (sign)
    snprintf(text, size, "%lld", static_cast<long long>(static_cast<S>(v)));
  else
    snprintf(text, size, "%llu", static_cast<unsigned long long>(v));
}

sword from_int(OCIError *err, const void *inum, uword length, uword flag, OCINumber *number)
{
  if (inum == nullptr)
    return null_arg(err, 2);
  if (length == 0)
    return null_arg(err, 3);
  if (flag != kUnsigned && flag != kSigned)
    return null_arg(err, 4);
  if (number == nullptr)
    return null_arg(err, 5);
  // The value through the C library's decimal printing, as given.
  char text[32];
  bool sign = flag == kSigned;
  switch (length) {
  case 1:
    int_text<unsigned char, signed char>(inum, sign, text, sizeof text);
    break;
  case 2:
    int_text<unsigned short, short>(inum, sign, text, sizeof text);
    break;
  case 4:
    int_text<unsigned int, int>(inum, sign, text, sizeof text);
    break;
  case 8:
    int_text<unsigned long, long>(inum, sign, text, sizeof text);
    break;
  default:
    return bad_int_length(err, length);
  }
  bool negative = text[0] == '-';
  ub8 magnitude = strtoull(text + (negative ? 1 : 0), nullptr, 10);
  integer_to_number(negative, magnitude, *number);
  return OCI_SUCCESS;
}

sword to_int(OCIError *err, const OCINumber *number, uword length, uword flag, void *rsl)
{
  if (err == nullptr || number == nullptr || rsl == nullptr ||
      (flag != kUnsigned && flag != kSigned)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid param, err:%p, number:%p, rsl:%p, rsl_flag:%d",
             static_cast<void *>(err), static_cast<const void *>(number), rsl,
             static_cast<int>(flag));
    if (err != nullptr)
      dvci_error_internal(err, "invalid param, err:%p, number:%p, rsl:%p, rsl_flag:%d",
                          static_cast<void *>(err), static_cast<const void *>(number), rsl,
                          static_cast<int>(flag));
    return OCI_ERROR;
  }
  if (dvoci::number::is_infinity(*number)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "overflow error");
    return dvci_error_oci(err, kErrOverflow, "overflow error");
  }
  char text[44];
  ub2 size = sizeof text;
  if (getStrFromNumber(number, text, &size) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid length inside variable character string");
    return dvci_error_ora(err, kErrLength, "invalid length inside variable character string");
  }
  if (text[0] == '-' && flag == kUnsigned) {
    DVCI_LOG(LOG_LEVEL_ERROR, "number is negative, but rsl_flag is OCI_NUMBER_UNSIGNED");
    return dvci_error_internal(err, "number is negative, but rsl_flag is OCI_NUMBER_UNSIGNED");
  }
  char *end = text + size;
  int error = 0;
  long long value = my_strtoll10(text, &end, &error);
  if (error == EDOM) {
    DVCI_LOG(LOG_LEVEL_ERROR, "underflow error");
    return dvci_error_oci(err, kErrUnderflow, "underflow error");
  }
  if (error == ERANGE) {
    DVCI_LOG(LOG_LEVEL_ERROR, "overflow error");
    return dvci_error_oci(err, kErrOverflow, "overflow error");
  }
  const bool negative = error == -1;
  const ub8 bits = static_cast<ub8>(value);
  auto fits = [&](ub8 umax, long long smin, long long smax) {
    if (flag == kUnsigned)
      return bits <= umax;
    return negative ? value >= smin : bits <= static_cast<ub8>(smax);
  };
  auto small_overflow = [&]() {
    DVCI_LOG(LOG_LEVEL_ERROR, "the value is overflow, value:%ld, rsl_length:%d",
             static_cast<long>(value), static_cast<int>(length));
    return dvci_error_internal(err, "the value is overflow, value:%ld, rsl_length:%d",
                               static_cast<long>(value), static_cast<int>(length));
  };
  // Stores the value as the unsigned type of `zero` (its bits for a signed one).
  auto store = [&](auto zero, ub8 umax, long long smin, long long smax) -> sword {
    if (!fits(umax, smin, smax))
      return small_overflow();
    auto v = static_cast<decltype(zero)>(bits);
    memcpy(rsl, &v, sizeof v);
    return OCI_SUCCESS;
  };
  switch (length) {
  case 1:
    return store(ub1{}, UINT8_MAX, INT8_MIN, INT8_MAX);
  case 2:
    return store(ub2{}, UINT16_MAX, INT16_MIN, INT16_MAX);
  case 4:
    return store(ub4{}, UINT32_MAX, INT32_MIN, INT32_MAX);
  case 8: {
    if (!fits(UINT64_MAX, INT64_MIN, INT64_MAX)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "overflow error");
      return dvci_error_oci(err, kErrOverflow, "overflow error");
    }
    memcpy(rsl, &bits, sizeof bits);
    return OCI_SUCCESS;
  }
  default:
    return bad_int_length(err, length);
  }
}

/* ---- reals ------------------------------------------------------------------------- */

struct RealKind {
  uword length;
  int digits;       // significant digits kept from a real / fraction digits kept for one
  const char *tag;  // allocation tag
};

const RealKind *real_kind(uword length) noexcept
{
  static const RealKind kinds[] = {
      {4, 6, "OCINumberFromReal 4"},
      {8, 15, "OCINumberFromReal 8"},
      {16, 18, "OCINumberFromReal 16"},
  };
  for (const RealKind &k : kinds)
    if (k.length == length)
      return &k;
  return nullptr;
}

// A double in exponent form with 17 significant digits, as snprintf.
int print_double(double d, char *buf, size_t size) noexcept
{
  return snprintf(buf, size, "%.16e", d);
}

// Prints the real in exponent form into a buffer from dvci_malloc of the
// printed length plus one (nullptr when memory is short); *n the length.
char *print_real(const void *rnum, const RealKind &kind, int *n)
{
  float f;
  double d;
  long double ld;
  int len;
  switch (kind.length) {
  case 4:
    memcpy(&f, rnum, sizeof f);
    len = snprintf(nullptr, 0, "%.7e", static_cast<double>(f));
    break;
  case 8:
    memcpy(&d, rnum, sizeof d);
    len = print_double(d, nullptr, 0);
    break;
  default:
    memcpy(&ld, rnum, sizeof ld);
    len = snprintf(nullptr, 0, "%.19Le", ld);
    break;
  }
  if (len < 0)
    return nullptr;
  char *buf = static_cast<char *>(dvci_malloc(static_cast<size_t>(len) + 1, kind.tag));
  if (buf == nullptr)
    return nullptr;
  size_t size = static_cast<size_t>(len) + 1;
  if (kind.length == 4)
    snprintf(buf, size, "%.7e", static_cast<double>(f));
  else if (kind.length == 8)
    print_double(d, buf, size);
  else
    snprintf(buf, size, "%.19Le", ld);
  *n = len;
  return buf;
}

bool real_is_nan(const void *rnum, uword length) noexcept
{
  if (length == 4) {
    float f;
    memcpy(&f, rnum, sizeof f);
    return std::isnan(f);
  }
  if (length == 8) {
    double d;
    memcpy(&d, rnum, sizeof d);
    return std::isnan(d);
  }
  long double ld;
  memcpy(&ld, rnum, sizeof ld);
  return std::isnan(ld);
}

// Reads "[-]d.ddd...e[+-]xx", keeps kind.digits significant digits rounded
// half up and writes "[-]d.ddd" into mantissa; *exp the decimal exponent.
void cut_mantissa(const char *text, int len, int keep, char *mantissa, long *exp)
{
  int i = 0;
  bool negative = text[0] == '-';
  if (negative)
    i++;
  char digits[64];
  int n = 0;
  for (; i < len && text[i] != 'e' && text[i] != 'E'; i++)
    if (is_digit(text[i]) && n < static_cast<int>(sizeof digits))
      digits[n++] = text[i];
  *exp = i < len ? strtol(text + i + 1, nullptr, 10) : 0;
  DVCI_LOG(LOG_LEVEL_DEBUG, "covert real to string: %.*s buffer_size:%lu number_exp:%d", len, text,
           static_cast<unsigned long>(len) + 1, static_cast<int>(*exp));
  if (n > keep) {
    if (digits[0] != '0' && digits[keep] >= '5') {
      int k = keep - 1;
      while (k >= 0 && digits[k] == '9')
        digits[k--] = '0';
      if (k >= 0) {
        digits[k]++;
      } else {
        digits[0] = '1';
        ++*exp;
      }
    }
    n = keep;
  }
  int o = 0;
  if (negative)
    mantissa[o++] = '-';
  mantissa[o++] = digits[0];
  if (n > 1) {
    mantissa[o++] = '.';
    for (int k = 1; k < n; k++)
      mantissa[o++] = digits[k];
  }
  mantissa[o] = '\0';
  DVCI_LOG(LOG_LEVEL_DEBUG, "after carry, covert real to string: %.*s buffer_size:%lu number_exp:%d",
           o, mantissa, static_cast<unsigned long>(o), static_cast<int>(*exp));
}

// The number of a real's exponent text (see print_real): "inf" and "-inf"
// give the infinities; otherwise the mantissa is cut to `keep`
// significant digits and placed by the exponent.  False for a text that
// is no number (NaN).
bool real_text_to_number(const char *text, int len, int keep, OCINumber *number) noexcept
{
  if (strcmp(text, "inf") == 0) {
    *number = OCINumber{{2, 255, 101}};
    return true;
  }
  if (strcmp(text, "-inf") == 0) {
    *number = OCINumber{{1, 0}};
    return true;
  }
  char mantissa[72];
  long exp = 0;
  cut_mantissa(text, len, keep, mantissa, &exp);
  OCINumber m;
  if (getNumberFromStr(&m, mantissa, static_cast<ub4>(strlen(mantissa))) != 0)
    return false;
  return dvoci::number::shift_value(m, exp, *number);
}

sword from_real(OCIError *err, const void *rnum, uword length, OCINumber *number)
{
  if (rnum == nullptr)
    return null_arg(err, 2);
  if (number == nullptr)
    return null_arg(err, 4);
  const RealKind *kind = real_kind(length);
  if (kind == nullptr)
    return null_arg(err, 3);
  // A NaN has no number: the value argument is out of range.
  if (real_is_nan(rnum, length)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberFromReal get a value that is not a number");
    return null_arg(err, 2);
  }
  int len = 0;
  char *text = print_real(rnum, *kind, &len);
  if (text == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "malloc error in OCINumberFromReal");
    return dvci_error_internal(err, "malloc error in OCINumberFromReal");
  }
  OCINumber result;
  bool ok = real_text_to_number(text, len, kind->digits, &result);
  dvci_free(text);
  if (!ok)
    return OCI_ERROR;
  *number = result;
  return OCI_SUCCESS;
}

sword to_real(OCIError *err, const OCINumber *number, uword length, void *rsl)
{
  if (number == nullptr)
    return null_arg(err, 2);
  if (rsl == nullptr)
    return null_arg(err, 4);
  const RealKind *kind = real_kind(length);
  if (kind == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid param, rsl_length:%d", static_cast<int>(length));
    return null_arg(err, 3);
  }
  long double v;
  if (dvoci::number::is_infinity(*number)) {
    bool plus = dvoci::number::is_plus_infinity(*number);
    // The largest values: FLT_MAX for a float, the nearest double and the
    // nearest long double to 10^126 otherwise.
    v = length == 4 ? static_cast<long double>(FLT_MAX)
                    : (length == 8 ? static_cast<long double>(1e126) : 1e126L);
    if (!plus)
      v = -v;
  } else {
    // Room for the longest plain text: a magnitude far below the kept
    // places reads as zero instead of failing.
    char buf[DVOCI_NUMBER_MAX_TEXT + 2];
    char *text = buf;
    ub4 size = sizeof buf;
    int st = OCINumberProcessValue(number, &text, &size, static_cast<ub4>(kind->digits), 0);
    if (st != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to get str from number");
      return st;
    }
    int error = 0;
    v = dv_atold(text, text + size, &error);
    if (error != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to convert str to double");
      return dvci_error_internal(err, "fail to convert str to double");
    }
    long double mag = v < 0 ? -v : v;
    if (length == 4 && mag != 0 && (mag > FLT_MAX || mag < FLT_MIN)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "float value is overflow");
      return dvci_error_internal(err, "float value is overflow");
    }
    if (length == 8 && mag != 0 && (mag > DBL_MAX || mag < DBL_MIN)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "double value is overflow");
      return dvci_error_internal(err, "double value is overflow");
    }
  }
  if (length == 4) {
    float f = static_cast<float>(v);
    memcpy(rsl, &f, sizeof f);
  } else if (length == 8) {
    double d = static_cast<double>(v);
    memcpy(rsl, &d, sizeof d);
  } else {
    memcpy(rsl, &v, sizeof v);
  }
  return OCI_SUCCESS;
}

/* ---- text -------------------------------------------------------------------------- */

// A digit model: its characters, P positions before the point, S after.
struct Model {
  const OraText *chars = nullptr;
  int len = 0;
  int p = 0;
  int s = 0;
  bool point = false;
  bool fm = false;
  bool tm = false;
};

// Validates model characters; false at a character other than '0', '9' and
// one '.'.
bool read_digits(const OraText *chars, int len, Model &m)
{
  m.chars = chars;
  m.len = len;
  m.p = len;
  for (int i = 0; i < len; i++) {
    char c = static_cast<char>(chars[i]);
    if (c == '.') {
      if (m.point) {
        DVCI_LOG(LOG_LEVEL_ERROR,
                 "period apperas twice in the format string, fmt:%.*s, index:%d, ret:%d", len,
                 reinterpret_cast<const char *>(chars), i, -1);
        return false;
      }
      m.point = true;
      m.p = i;
      continue;
    }
    if (c != '0' && c != '9') {
      DVCI_LOG(LOG_LEVEL_ERROR,
               "find invalid character in the format string, fmt:%.*s, index:%d, ret:%d", len,
               reinterpret_cast<const char *>(chars), i, -1);
      return false;
    }
  }
  m.s = m.point ? len - m.p - 1 : 0;
  return true;
}

enum class ModelRead { Ok, Invalid, Empty };

// The format of OCINumberToText: TM / TM9, or [FM] and 1 to 63 model
// characters.
ModelRead read_to_text_model(const OraText *fmt, ub4 len, Model &m)
{
  if (len >= 2 && upper(fmt[0]) == 'T' && upper(fmt[1]) == 'M') {
    if (len == 2 || (len == 3 && fmt[2] == '9')) {
      m.tm = true;
      return ModelRead::Ok;
    }
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid format string, fmt_raw_length:%d, ret:%d",
             static_cast<int>(len), -1);
    return ModelRead::Invalid;
  }
  ub4 start = 0;
  if (len >= 2 && upper(fmt[0]) == 'F' && upper(fmt[1]) == 'M') {
    m.fm = true;
    start = 2;
  }
  ub4 n = len - start;
  if (n > static_cast<ub4>(kMaxModel)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid format string, fmt_raw_length:%d, ret:%d",
             static_cast<int>(len), -1);
    return ModelRead::Invalid;
  }
  if (!read_digits(fmt + start, static_cast<int>(n), m))
    return ModelRead::Invalid;
  return n == 0 ? ModelRead::Empty : ModelRead::Ok;
}

// Lays the rounded text r out on the digit model (see the file comment).
// Returns: the length written into out (room for model length + 1), or -1
// when the integer digits do not fit.
int render_model(const char *r, int rlen, const Model &m, char *out)
{
  bool neg = rlen > 0 && r[0] == '-';
  const char *body = r + (neg ? 1 : 0);
  int blen = rlen - (neg ? 1 : 0);
  const char *dot = static_cast<const char *>(memchr(body, '.', static_cast<size_t>(blen)));
  int ilen = dot ? static_cast<int>(dot - body) : blen;
  const char *frac = dot ? dot + 1 : body + blen;
  int flen = dot ? blen - ilen - 1 : 0;
  // A zero integer part has no digit to show where the model has no
  // integer position.
  if (m.p == 0 && ilen == 1 && body[0] == '0')
    ilen = 0;
  if (ilen > m.p)
    return -1;

  int total = m.len + 1;
  memset(out, ' ', static_cast<size_t>(total));
  if (m.point)
    out[m.p + 1] = '.';
  int zeros_added = 0;
  for (int k = 0; k < m.s; k++) {
    if (k < flen) {
      out[m.p + 2 + k] = frac[k];
    } else {
      out[m.p + 2 + k] = '0';
      zeros_added++;
    }
  }
  int int_start = m.p - ilen + 1;
  memcpy(out + int_start, body, static_cast<size_t>(ilen));
  if (ilen == 0 && m.s == 0) {
    out[m.p] = '0';
    int_start = m.p;
  }
  int stop = int_start;
  for (int pos = 1; pos < int_start; pos++)
    if (m.chars[pos - 1] == '0') {
      stop = pos;
      break;
    }
  int sign_pos = stop - 1;
  out[sign_pos] = neg ? '-' : ' ';
  for (int pos = sign_pos + 1; pos < int_start; pos++)
    out[pos] = '0';

  if (!m.fm)
    return total;
  int trailing9 = 0;
  for (int k = m.len - 1; k >= 0 && m.chars[k] == '9'; k--)
    trailing9++;
  int drop = zeros_added < trailing9 ? zeros_added : trailing9;
  int lead = 0;
  while (lead < total - drop && out[lead] == ' ')
    lead++;
  int n = total - drop - lead;
  memmove(out, out + lead, static_cast<size_t>(n));
  return n;
}

sword to_text(OCIError *err, const OCINumber *number, const OraText *fmt, ub4 fmt_length,
              const OraText *nls_params, ub4 nls_p_length, ub4 *buf_size, OraText *buf)
{
  auto null_arg_text = [&](int argno) {
    DVCI_LOG(LOG_LEVEL_ERROR, "argument %d is null, invalid, or out of range", argno);
    return dvci_error_oci(err, kErrNullArg, "argument %d is null, invalid, or out of range", argno);
  };
  if (buf_size == nullptr || *buf_size == 0)
    return null_arg_text(7);
  if (buf == nullptr)
    return null_arg_text(8);
  if (number == nullptr)
    return null_arg_text(2);
  auto overflow = [&]() {
    DVCI_LOG(LOG_LEVEL_ERROR, "number to text translation for the given format causes overflow");
    return dvci_error_oci(err, kErrTextOverflow,
                          "number to text translation for the given format causes overflow");
  };
  if (fmt == nullptr || fmt_length == 0)
    return overflow();
  if (nls_params != nullptr || nls_p_length != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "nls_param is not support, nls_params:%p, nls_p_length:%d",
             static_cast<const void *>(nls_params), static_cast<int>(nls_p_length));
    return dvci_error_internal(err, "nls_param is not support, nls_params:%p, nls_p_length:%d",
                               static_cast<const void *>(nls_params), static_cast<int>(nls_p_length));
  }
  if (dvoci::number::is_infinity(*number) ||
      (number->OCINumberPart[0] >= 2 && number->OCINumberPart[2] < 2)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberToText get infinity number");
    return overflow();
  }
  Model m;
  switch (read_to_text_model(fmt, fmt_length, m)) {
  case ModelRead::Invalid:
    DVCI_LOG(LOG_LEVEL_ERROR, "invalid format text [%.*s]", text_len(fmt_length),
             reinterpret_cast<const char *>(fmt));
    return dvci_error_oci(err, kErrFormat, "invalid format text [%.*s]", text_len(fmt_length),
                          reinterpret_cast<const char *>(fmt));
  case ModelRead::Empty:
    return overflow();
  case ModelRead::Ok:
    break;
  }

  if (m.tm && *buf_size >= kProcessBuffer) {
    // The plain text is the result: written straight into buf, at most
    // kProcessBuffer characters as through the rounding step.
    ub2 size = kProcessBuffer;
    if (getStrFromNumber(number, reinterpret_cast<char *>(buf), &size) != 0) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "fail to get str from number number:%p", static_cast<const void *>(number));
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to proccess Value, number:%p", static_cast<const void *>(number));
      return dvci_error_internal(err, "fail to proccess Value, number:%p",
                                 static_cast<const void *>(number));
    }
    if (*buf_size > size)
      buf[size] = '\0';
    *buf_size = size;
    return OCI_SUCCESS;
  }
  char rounded[kProcessBuffer];
  char *r = rounded;
  ub4 rlen = sizeof rounded;
  if (OCINumberProcessValue(number, &r, &rlen, m.tm ? 0 : static_cast<ub4>(m.s), m.tm) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to proccess Value, number:%p", static_cast<const void *>(number));
    return dvci_error_internal(err, "fail to proccess Value, number:%p",
                               static_cast<const void *>(number));
  }
  char laid[kMaxModel + 4];
  const char *result = r;
  long n = static_cast<long>(rlen);
  if (!m.tm) {
    int w = render_model(r, static_cast<int>(rlen), m, laid);
    if (w < 0)
      return overflow();
    result = laid;
    n = w;
  }
  if (static_cast<long>(*buf_size) < n) {
    DVCI_LOG(LOG_LEVEL_ERROR, "22059: buffer size [%d] is too small - [%ld] is needed",
             static_cast<int>(*buf_size), n);
    return dvci_error_oci(err, kErrBufferSize, "buffer size [%u] is too small - [%ld] is needed",
                          *buf_size, n);
  }
  memcpy(buf, result, static_cast<size_t>(n));
  if (static_cast<long>(*buf_size) > n)
    buf[n] = '\0';
  *buf_size = static_cast<ub4>(n);
  return OCI_SUCCESS;
}

sword bad_input(OCIError *err, const OraText *str, ub4 len)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "invalid input string [%.*s]", text_len(len),
           reinterpret_cast<const char *>(str));
  return dvci_error_oci(err, kErrInput, "invalid input string [%.*s]\n", text_len(len),
                        reinterpret_cast<const char *>(str));
}

sword from_text(OCIError *err, const OraText *str, ub4 str_length, const OraText *fmt,
                ub4 fmt_length, const OraText *nls_params, ub4 nls_p_length, OCINumber *number)
{
  if (str == nullptr)
    return null_arg(err, 2);
  if (str_length == 0)
    return null_arg(err, 3);
  if (number == nullptr)
    return null_arg(err, 8);
  if (fmt == nullptr)
    return bad_input(err, str, str_length);
  Model m;
  if (fmt_length > static_cast<ub4>(INT16_MAX) ||
      !read_digits(fmt, static_cast<int>(fmt_length), m)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call OCINNumberFromText with invalid fmt [%.*s]",
             text_len(fmt_length), reinterpret_cast<const char *>(fmt));
    return dvci_error_oci(err, kErrFormat, "invalid format text [%.*s]", text_len(fmt_length),
                          reinterpret_cast<const char *>(fmt));
  }
  if (nls_params != nullptr || nls_p_length != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call OCINumberFromText with nls_params which is not supported");
    return dvci_error_internal(err, "call OCINumberFromText with nls_params which is not supported");
  }
  if (fmt_length == 0)
    return bad_input(err, str, str_length);

  const char *s = reinterpret_cast<const char *>(str);
  // Blanks, an optional '-', digits and at most one point: one scan gives
  // both the fit check and the number.
  dvoci::number::TextShape t;
  dvoci::number::scan_text(s, str_length, t);
  if (t.stop < str_length) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberFromText get a error character");
    return bad_input(err, str, str_length);
  }
  // Blanks, a sign and a point without a digit ("-", ".", "-.") are no
  // number: the scan reads them whole but there is nothing to convert.
  const ub4 scanned_digits = t.stop - t.start - (t.dot == dvoci::number::kNoPos ? 0 : 1);
  if (scanned_digits == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberFromText get no digit");
    return bad_input(err, str, str_length);
  }
  const long int_digits = static_cast<long>((t.dot == dvoci::number::kNoPos ? str_length : t.dot) - t.start);
  const long frac_digits = t.last_frac == dvoci::number::kNoPos ? 0 : static_cast<long>(t.last_frac - t.dot);
  bool fits = int_digits <= m.p && frac_digits <= m.s;
  for (long k = 0; fits && k < m.p - int_digits; k++)
    fits = m.chars[k] == '9';
  // scanned_to_number leaves *number alone when it fails.
  if (!fits || dvoci::number::scanned_to_number(t, s, str_length, *number) != 0)
    return bad_input(err, str, str_length);
  DVCI_LOG(LOG_LEVEL_DEBUG, "call OCINumberFromText success with params [str:%.*s] [fmt:%.*s]",
           text_len(str_length), s, text_len(fmt_length), reinterpret_cast<const char *>(fmt));
  return OCI_SUCCESS;
}

}  // namespace


namespace dvoci::number {

sword from_integer(OCIError *err, const void *inum, uword length, uword flag, OCINumber *number)
{
  return from_int(err, inum, length, flag, number);
}


sword to_integer(OCIError *err, const OCINumber *number, uword length, uword flag, void *rsl)
{
  return to_int(err, number, length, flag, rsl);
}

}  // namespace dvoci::number

namespace {

using dvoci::number::Decimal;

// The significant digits OCINumberFromReal keeps of a finite real of
// `length` bytes (4 or 8) holding v: printed in exponent form as it prints
// them, cut to 6 or 15 digits rounded half up, trailing zero digits
// dropped; d.top is the decimal exponent of the first digit.  Zero (of
// either sign) gives no digits.  False for a real that does not print.
bool real_digits(double v, uword length, Decimal &d) noexcept
{
  const RealKind &kind = *real_kind(length);
  char text[40];
  int len = kind.length == 4
                ? snprintf(text, sizeof text, "%.7e", static_cast<double>(static_cast<float>(v)))
                : print_double(v, text, sizeof text);
  if (len <= 0 || static_cast<size_t>(len) >= sizeof text)
    return false;
  char mantissa[72];
  long exp = 0;
  cut_mantissa(text, len, kind.digits, mantissa, &exp);
  d = Decimal{};
  d.negative = mantissa[0] == '-';
  for (const char *c = mantissa; *c != '\0'; ++c)
    if (is_digit(*c))
      d.digit[d.count++] = static_cast<ub1>(*c - '0');
  while (d.count > 0 && d.digit[d.count - 1] == 0)
    --d.count;
  d.top = static_cast<int>(exp);  // the first digit's weight: 10^exp
  return true;
}

// Characters of the plain text getStrFromNumber writes for d: a sign, the
// integer digits (none below 1), a point and the fraction digits.
long plain_length(const Decimal &d) noexcept
{
  long n = d.negative ? 1 : 0;
  if (d.top >= 0)
    return n + d.top + 1 + (d.count - 1 > d.top ? 1 + (d.count - 1 - d.top) : 0);
  return n + 1 + (-d.top - 1) + d.count;
}

// "[-]d[.ddd]E(+|-)xx": the digits of d with at least two exponent digits.
int exponent_text(const Decimal &d, char *out) noexcept
{
  int o = 0;
  if (d.negative)
    out[o++] = '-';
  out[o++] = static_cast<char>('0' + d.digit[0]);
  if (d.count > 1) {
    out[o++] = '.';
    for (int k = 1; k < d.count; ++k)
      out[o++] = static_cast<char>('0' + d.digit[k]);
  }
  out[o++] = 'E';
  out[o++] = d.top < 0 ? '-' : '+';
  const int e = d.top < 0 ? -d.top : d.top;
  if (e >= 100)
    out[o++] = static_cast<char>('0' + e / 100);
  out[o++] = static_cast<char>('0' + e / 10 % 10);
  out[o++] = static_cast<char>('0' + e % 10);
  return o;
}

}  // namespace

// The mantissa is cut as OCINumberFromReal cuts it and its digits placed by
// the exponent straight away: the number is encoded once, where parsing the
// mantissa and shifting it would encode it twice to the same bytes.
bool dvoci::number::from_real(double v, uword length, OCINumber &out) noexcept
{
  if (std::isnan(v) || real_kind(length) == nullptr || length == 16)
    return false;
  if (std::isinf(v)) {
    set_infinity(v < 0, out);
    return true;
  }
  Decimal d;
  if (!real_digits(v, length, d))
    return false;
  if (d.count == 0) {
    // Zero, of either sign, as the text parser writes it.
    memset(&out, 0, sizeof out);
    set_zero(out);
    return true;
  }
  encode(d, Fit::Truncate, out);
  return true;
}

int dvoci::number::real_text(double v, uword length, char *out) noexcept
{
  if (std::isnan(v)) {
    memcpy(out, "Nan", 3);
    return 3;
  }
  if (std::isinf(v)) {
    memcpy(out, v < 0 ? "-Inf" : "Inf", v < 0 ? 4 : 3);
    return v < 0 ? 4 : 3;
  }
  Decimal d;
  if (!real_digits(v, length == 4 ? 4 : 8, d) || d.count == 0) {
    out[0] = '0';
    return 1;
  }
  if (plain_length(d) <= kRealPlainMax) {
    // Within 40 characters the value lies well inside the NUMBER range:
    // the number's own text.
    OCINumber num;
    encode(d, Fit::Truncate, num);
    ub2 size = static_cast<ub2>(kRealTextMax);
    if (getStrFromNumber(&num, out, &size) == 0)
      return size;
  }
  return exponent_text(d, out);
}

/* ---- the rounding step ---------------------------------------------------------------- */

extern "C" int OCINumberProcessValue(const OCINumber *number, char **text, ub4 *length, ub4 scale,
                                     int tm)
{
  if (text == nullptr || *text == nullptr || length == nullptr)
    return -1;
  char plain[DVOCI_NUMBER_MAX_TEXT + 2];
  ub2 size = static_cast<ub2>(*length > 65535 ? 65535 : *length);
  if (size > DVOCI_NUMBER_MAX_TEXT)
    size = DVOCI_NUMBER_MAX_TEXT;
  int st = getStrFromNumber(number, plain, &size);
  if (st != 0) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "fail to get str from number number:%p", static_cast<const void *>(number));
    return st;
  }
  bool neg = plain[0] == '-';
  char *body = plain + (neg ? 1 : 0);
  int blen = size - (neg ? 1 : 0);
  char *dot = static_cast<char *>(memchr(body, '.', static_cast<size_t>(blen)));
  int ilen = dot ? static_cast<int>(dot - body) : blen;
  int flen = dot ? blen - ilen - 1 : 0;

  // digits: the integer digits and the kept fraction digits, with one slot
  // in front for a carry out of the first digit.
  char out[DVOCI_NUMBER_MAX_TEXT + 4];
  int o = 0;
  if (tm || flen <= static_cast<long long>(scale)) {
    memcpy(out, plain, size);
    o = size;
  } else {
    int s = static_cast<int>(scale);
    char digits[DVOCI_NUMBER_MAX_TEXT + 2];
    digits[0] = '0';
    memcpy(digits + 1, body, static_cast<size_t>(ilen));
    memcpy(digits + 1 + ilen, dot + 1, static_cast<size_t>(s));
    int n = 1 + ilen + s;  // digits[0] is the carry slot
    int int_end = 1 + ilen;
    int carried = 0;       // trailing digits a carry turned from 9 into 0
    if (dot[1 + s] >= '5') {
      int k = n - 1;
      while (k >= 1 && digits[k] == '9') {
        digits[k--] = '0';
        carried++;
      }
      digits[k]++;
    }
    int first = digits[0] == '0' ? 1 : 0;
    int keep_frac = s - (carried < s ? carried : s);
    if (neg)
      out[o++] = '-';
    memcpy(out + o, digits + first, static_cast<size_t>(int_end - first));
    o += int_end - first;
    if (keep_frac > 0) {
      out[o++] = '.';
      memcpy(out + o, digits + int_end, static_cast<size_t>(keep_frac));
      o += keep_frac;
    }
  }
  // A text without a digit is "0" after its sign; a leading '0' before
  // further characters goes.
  int start = 0;
  bool any_digit = false;
  for (int k = 0; k < o; k++)
    any_digit = any_digit || is_digit(out[k]);
  if (!any_digit) {
    out[o++] = '0';
  } else if (o > 1 && out[0] == '0') {
    start = 1;
  } else if (o > 2 && out[0] == '-' && out[1] == '0') {
    out[1] = '-';
    start = 1;
  }
  int n = o - start;
  if (static_cast<ub4>(n) > *length)
    return -1;
  memcpy(*text, out + start, static_cast<size_t>(n));
  *length = static_cast<ub4>(n);
  return 0;
}

/* ---- exported calls ---------------------------------------------------------------------- */

extern "C" sword OCINumberFromInt(OCIError *err, const void *inum, uword inum_length,
                                  uword inum_s_flag, OCINumber *number)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCINumberFromInt with params [err:%p] [inum:%p] [length:%u] [flag:%u] [number:%p]",
                static_cast<void *>(err), inum, static_cast<unsigned>(inum_length),
                static_cast<unsigned>(inum_s_flag), static_cast<void *>(number));
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(from_int(err, inum, inum_length, inum_s_flag, number));
}

extern "C" sword OCINumberToInt(OCIError *err, const OCINumber *number, uword rsl_length,
                                uword rsl_flag, void *rsl)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check(nullptr, 0, nullptr, ErrHp::Optional, Lock::None),
                "[thread:%lu] call OCINumberToInt with params [err:%p] [number:%p] [length:%u] [flag:%u] [rsl:%p]",
                dv_thread_self(), static_cast<void *>(err), static_cast<const void *>(number),
                static_cast<unsigned>(rsl_length), static_cast<unsigned>(rsl_flag), rsl);
  return call.finish(dvoci::number::to_integer(err, number, rsl_length, rsl_flag, rsl));
}

extern "C" sword OCINumberFromReal(OCIError *err, const void *rnum, uword rnum_length,
                                   OCINumber *number)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCINumberFromReal with params [err:%p] [rnum:%p] [length:%u] [number:%p]",
                static_cast<void *>(err), rnum, static_cast<unsigned>(rnum_length),
                static_cast<void *>(number));
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(from_real(err, rnum, rnum_length, number));
}

extern "C" sword OCINumberToReal(OCIError *err, const OCINumber *number, uword rsl_length,
                                 void *rsl)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "[thread:%lu] call OCINumberToReal with params [err:%p] [number:%p] [length:%u] [rsl:%p]",
                dv_thread_self(), static_cast<void *>(err), static_cast<const void *>(number),
                static_cast<unsigned>(rsl_length), rsl);
  if (!enter(call, __func__, err))
    return call.rc();
  return call.finish(to_real(err, number, rsl_length, rsl));
}

extern "C" sword OCINumberToRealArray(OCIError *err, const OCINumber **number, uword elems,
                                      uword rsl_length, void *rsl)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCINumberToRealArray with params [err:%p] [number:%p] [elems:%u] [length:%u] [rsl:%p]",
                static_cast<void *>(err), static_cast<const void *>(number), static_cast<unsigned>(elems),
                static_cast<unsigned>(rsl_length), rsl);
  if (!enter(call, __func__, err))
    return call.rc();
  if (number == nullptr)
    return call.finish(null_arg(err, 2));
  if (elems == 0)
    return call.finish(null_arg(err, 3));
  if (rsl_length == 0)
    return call.finish(null_arg(err, 4));
  if (rsl == nullptr)
    return call.finish(null_arg(err, 5));
  for (uword i = 0; i < elems; i++) {
    sword rc = to_real(err, number[i], rsl_length, static_cast<ub1 *>(rsl) + size_t(i) * rsl_length);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCINumberToRealArray error in index %u", static_cast<unsigned>(i));
      return call.finish(rc);
    }
  }
  return call.finish(OCI_SUCCESS);
}

namespace {

// to_text_utf16()
//   to_text() for a UTF-16 environment: the format and nls texts are read
//   as UTF-16, the result goes out as UTF-16, and the buffer size counts
//   its bytes (too small: 22059 with the bytes needed).
sword to_text_utf16(OCIError *err, const OCINumber *number, const OraText *fmt, ub4 fmt_length,
                    const OraText *nls_params, ub4 nls_p_length, ub4 *buf_size, OraText *buf)
{
  if (buf_size == nullptr || *buf_size == 0 || buf == nullptr)
    return to_text(err, number, fmt, fmt_length, nls_params, nls_p_length, buf_size, buf);
  dvoci::TextIn f, nls;
  if (!f.read(err->p_env, fmt, fmt_length) || !nls.read(err->p_env, nls_params, nls_p_length))
    return dvoci::refuse_utf16(err);
  std::string out(dvoci::utf8_room(*buf_size), '\0');
  ub4 n = static_cast<ub4>(out.size());
  sword rc = to_text(err, number, f.ptr(), f.len(), nls.ptr(), nls.len(), &n,
                     reinterpret_cast<OraText *>(&out[0]));
  if (rc != OCI_SUCCESS)
    return rc;
  size_t need = 0;
  if (!dvoci::text_result(buf, *buf_size, out.data(), n, &need)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "22059: buffer size [%u] is too small - [%zu] is needed", *buf_size,
             need);
    return dvci_error_oci(err, kErrBufferSize, "buffer size [%u] is too small - [%ld] is needed",
                          *buf_size, static_cast<long>(need));
  }
  *buf_size = static_cast<ub4>(need);
  return OCI_SUCCESS;
}

}  // namespace

extern "C" sword OCINumberToText(OCIError *err, const OCINumber *number, const OraText *fmt,
                                 ub4 fmt_length, const OraText *nls_params, ub4 nls_p_length,
                                 ub4 *buf_size, OraText *buf)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "[thread:%lu] call OCINumberToText with params [err:%p] [number:%p] [fmt:%.*s] [buf_size:%p] [buf:%p]",
                dv_thread_self(), static_cast<void *>(err), static_cast<const void *>(number),
                fmt ? text_len(fmt_length) : 0, fmt ? reinterpret_cast<const char *>(fmt) : "",
                static_cast<void *>(buf_size), static_cast<void *>(buf));
  if (!enter(call, __func__, err))
    return call.rc();
  if (dvoci::utf16_of_err(err))
    return call.run([&] {
      return to_text_utf16(err, number, fmt, fmt_length, nls_params, nls_p_length, buf_size, buf);
    });
  return call.finish(
      to_text(err, number, fmt, fmt_length, nls_params, nls_p_length, buf_size, buf));
}

extern "C" sword OCINumberFromText(OCIError *err, const OraText *str, ub4 str_length,
                                   const OraText *fmt, ub4 fmt_length, const OraText *nls_params,
                                   ub4 nls_p_length, OCINumber *number)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCINumberFromText with params [err:%p] [str:%p] [str_length:%u] [fmt:%p] [fmt_length:%u] [number:%p]",
                static_cast<void *>(err), static_cast<const void *>(str), str_length,
                static_cast<const void *>(fmt), fmt_length, static_cast<void *>(number));
  if (!enter(call, __func__, err))
    return call.rc();
  if (dvoci::utf16_of_err(err))
    return call.run([&] {
      dvoci::TextIn s, f, nls;
      if (!s.read(err->p_env, str, str_length) || !f.read(err->p_env, fmt, fmt_length) ||
          !nls.read(err->p_env, nls_params, nls_p_length))
        return dvoci::refuse_utf16(err);
      return from_text(err, s.ptr(), s.len(), f.ptr(), f.len(), nls.ptr(), nls.len(), number);
    });
  return call.finish(
      from_text(err, str, str_length, fmt, fmt_length, nls_params, nls_p_length, number));
}
