// The decimal calculator (see oci_calc_number.h for the work number).
//
// The work is done by the functions of namespace dvoci::calc on references;
// they build every result in a local work number and assign it at the end,
// so an output may alias an input.  The exported functions at the bottom
// check their pointers, write the DEBUG entry and exit lines and call them.
// Nothing here allocates: work numbers and division arrays live on the stack.
#include "values/oci_calc_number.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/oci_log.h"
#include "values/oci_number.h"

namespace dvoci::calc {
namespace {

using Num = DVCICalcNumber;

// A limb holds a value below kBase; by make_fraction's example (0.5 is 50000000) and mul's "power
// of 10^8", a limb carries eight decimal digits, so carries and borrows move in steps of 10^8.
constexpr ub4 kBase = DVCI_CALC_LIMB_BASE;
// Half a limb: the rounding threshold that mul, divide_finite and sqrt's factor of one half use.
constexpr ub4 kHalf = kBase / 2;
constexpr int kLimbs = DVCI_CALC_LIMBS;
// Index of the units limb: limbs 0..kUnits hold the integer part, most significant first, and each
// limb is worth 10^8 times the one after it.
constexpr int kUnits = DVCI_CALC_UNITS_LIMB;
// First fraction limb: a number whose end_pos reaches it has a fraction (has_fraction), and
// make_fraction writes its one limb here.
constexpr int kFirstFrac = kUnits + 1;
// Least significant limb, worth 10^-160 as divide_finite counts it; anything below it is dropped
// or folded in by rounding.
constexpr int kLastLimb = kLimbs - 1;

// Longest limb array of a division: a 40-limb dividend shifted up by 21
// limbs, plus the slot normalisation adds.
constexpr int kDivLimbs = 2 * kLimbs + 8;

// Series and Newton loops end on an exact fixed point; this bound only
// guards against a value that never settles.
constexpr int kMaxIterations = 4000;

// Twenty fraction limbs that set_pi places after a units limb of 3; the two tables after it do the
// same for set_pi_double (units 6) and set_pi_half (units 1).
constexpr ub4 kPiFrac[20] = {14159265, 35897932, 38462643, 38327950, 28841971, 69399375, 10582097,
                             49445923, 7816406,  28620899, 86280348, 25342117, 6798214,  80865132,
                             82306647, 9384460,  95505822, 31725359, 40812848, 11174502};
constexpr ub4 kPiDoubleFrac[20] = {28318530, 71795864, 76925286, 76655900, 57683943, 38798750, 21164194,
                                   98891846, 15632812, 57241799, 72560696, 50684234, 13596429, 61730265,
                                   64613294, 18768921, 91011644, 63450718, 81625696, 22349004};
constexpr ub4 kPiHalfFrac[20] = {57079632, 67948966, 19231321, 69163975, 14420985, 84699687, 55291048,
                                 74722961, 53908203, 14310449, 93140174, 12671058, 53399107, 40432566,
                                 41153323, 54692230, 47752911, 15862679, 70406424, 5587251};

inline bool is_inf(const Num &n) noexcept
{
  // An infinity is marked by num_infinity alone; set_inf and init clear its limbs and set both
  // positions to -1.
  return n.num_infinity != 0;
}

inline bool is_zero(const Num &n) noexcept
{
  // is_zero is read only when num_infinity is clear, so an infinity is not a zero here even if its
  // zero flag were left set.
  return n.num_infinity == 0 && n.is_zero != 0;
}

// The sign of a non-zero number; a zero has none.
inline int sign_of(const Num &n) noexcept
{
  // Any num_signed below zero is negative; the 0 that set_zero stores and 1 both read as positive,
  // so callers test is_zero first.
  return n.num_signed < 0 ? -1 : 1;
}

inline bool is_negative(const Num &n) noexcept
{
  return !is_zero(n) && n.num_signed < 0;
}

bool has_fraction(const Num &n) noexcept
{
  // end_pos is the last non-zero limb (init), so there is a fraction exactly when that limb is
  // kFirstFrac or later: 2.5 has end_pos kFirstFrac, 2 has end_pos kUnits.
  return !is_inf(n) && !is_zero(n) && n.end_pos >= kFirstFrac;
}

}  // namespace

// ---- state -----------------------------------------------------------------

void init(Num &n) noexcept
{
  // The sign is normalised to -1 or 1 before anything else, so a zero's sign of 0 becomes 1.
  n.num_signed = n.num_signed == -1 ? -1 : 1;
  // An infinity keeps only its sign: its limbs are cleared, both positions are -1 and it is not a
  // zero.
  if (n.num_infinity != 0) {
    n.num_infinity = 1;
    std::memset(n.data_part, 0, sizeof n.data_part);
    n.start_pos = n.end_pos = -1;
    n.is_zero = 0;
    return;
  }
  // start_pos and end_pos become the first and last non-zero limbs; both stay -1 when every limb
  // is zero, which sets is_zero. Example: 12.5 gets start_pos kUnits and end_pos kFirstFrac.
  n.start_pos = n.end_pos = -1;
  for (int i = 0; i < kLimbs; i++) {
    if (n.data_part[i] != 0) {
      if (n.start_pos < 0)
        n.start_pos = static_cast<sb1>(i);
      n.end_pos = static_cast<sb1>(i);
    }
  }
  n.is_zero = n.start_pos < 0 ? 1 : 0;
}

void set_zero(Num &n) noexcept
{
  std::memset(n.data_part, 0, sizeof n.data_part);
  // A zero is stored with sign 0; the arithmetic recognises it through is_zero, not through the
  // sign.
  n.num_signed = 0;
  n.num_infinity = 0;
  n.start_pos = n.end_pos = -1;
  n.is_zero = 1;
}

void set_inf(Num &n, int sign) noexcept
{
  std::memset(n.data_part, 0, sizeof n.data_part);
  n.num_signed = sign < 0 ? -1 : 1;
  n.num_infinity = 1;
  n.start_pos = n.end_pos = -1;
  n.is_zero = 0;
}

void set_int(Num &n, sb8 value) noexcept
{
  std::memset(n.data_part, 0, sizeof n.data_part);
  // The magnitude is formed in unsigned arithmetic, so the most negative sb8 does not overflow
  // when it is negated.
  ub8 mag = value < 0 ? 0 - static_cast<ub8>(value) : static_cast<ub8>(value);
  // Limbs are filled from the units limb toward the more significant ones until the magnitude runs
  // out. Example: 1234567890 gives 34567890 in limb kUnits and 12 in limb kUnits-1.
  for (int i = kUnits; i >= 0 && mag != 0; i--) {
    n.data_part[i] = static_cast<ub4>(mag % kBase);
    mag /= kBase;
  }
  n.num_signed = value < 0 ? -1 : 1;
  n.num_infinity = 0;
  // init recomputes the positions and the zero flag; for the value 0 the sign stays 1 and is_zero
  // is set.
  init(n);
}

// A value below one given by its first fraction limb (0.5 is 50000000).
Num make_fraction(ub4 limb20) noexcept
{
  Num n;
  // set_int(0) clears the limbs, so the single fraction limb written next is the only non-zero
  // one.
  set_int(n, 0);
  n.data_part[kFirstFrac] = limb20;
  init(n);
  return n;
}

Num make_int(sb8 value) noexcept
{
  Num n;
  set_int(n, value);
  return n;
}

// Builds a positive constant from a units limb and twenty fraction limbs copied in order from
// kFirstFrac on.
void set_constant(Num &n, ub4 units, const ub4 (&frac)[20]) noexcept
{
  std::memset(n.data_part, 0, sizeof n.data_part);
  n.data_part[kUnits] = units;
  std::memcpy(n.data_part + kFirstFrac, frac, sizeof frac);
  n.num_signed = 1;
  n.num_infinity = 0;
  init(n);
}

void set_pi(Num &n) noexcept
{
  set_constant(n, 3, kPiFrac);
}
void set_pi_double(Num &n) noexcept
{
  set_constant(n, 6, kPiDoubleFrac);
}
void set_pi_half(Num &n) noexcept
{
  set_constant(n, 1, kPiHalfFrac);
}

// Clears the fraction: truncation toward zero.
void truncate(Num &n) noexcept
{
  // An infinity is left as it is; a finite value loses every limb from kFirstFrac on, so -2.7
  // becomes -2 and 0.4 becomes a zero through init.
  if (is_inf(n))
    return;
  std::memset(n.data_part + kFirstFrac, 0, sizeof(ub4) * (kLimbs - kFirstFrac));
  init(n);
}

// ---- OCINumber bytes -------------------------------------------------------

int from_number(Num &out, const OCINumber &number) noexcept
{
  // b[0] counts the bytes that follow it: the exponent byte, then the base-100 digit bytes.
  const ub1 *b = number.OCINumberPart;
  const int len = b[0];
  // A length of zero, or one that would run past the buffer, is refused with -1 and out is left as
  // it was.
  if (len == 0 || len > OCI_NUMBER_SIZE - 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumFromNumber get a invalid number");
    return -1;
  }
  Num n;
  // The two-byte form 255,101 reads as positive infinity and the single byte 0 as negative
  // infinity; an exponent byte of exactly 128 is zero.
  if (len == 2 && b[1] == 255 && b[2] == 101) {
    set_inf(n, 1);
  } else if (len == 1 && b[1] == 0) {
    set_inf(n, -1);
  } else if (b[1] == 128) {
    set_zero(n);
  } else {
    // An exponent byte above 128 marks a positive value; e becomes the base-100 power of the first
    // digit, measured from 193 for positive values and mirrored around 62 for negative ones.
    const bool positive = b[1] > 128;
    const int e = positive ? b[1] - 193 : 62 - b[1];
    int ndigits = len - 1;
    // A negative value ends with a byte that is not a digit; it is dropped unless the value fills
    // the whole buffer and its last byte differs from 102.
    if (!positive && ndigits > 0 && !(len == OCI_NUMBER_SIZE - 1 && b[len] != 102))
      ndigits--;  // the terminator
    std::memset(n.data_part, 0, sizeof n.data_part);
    // Weight of a base-100 digit inside its limb: four digits share a limb, so power q goes to
    // limb kUnits - floor(q/4) with weight 100^(q mod 4).
    static constexpr ub4 kPairWeight[4] = {1, 100, 10000, 1000000};
    for (int k = 0; k < ndigits; k++) {
      // A positive digit is stored as digit plus one, a negative one as 101 minus the digit; a
      // decoded value outside 0..99 fails with -1 and out untouched.
      const int d = positive ? b[2 + k] - 1 : 101 - b[2 + k];
      if (d < 0 || d > 99) {
        DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumFromNumber get a invalid number");
        return -1;
      }
      const int q = e - k;  // base-100 power of this digit
      // floor(q / 4) that also holds for negative q. Example: q = -1 gives group -1, limb kUnits+1
      // and weight 100^3, so 0.01 becomes 1000000 in the first fraction limb; q = 5 gives limb
      // kUnits-1 with weight 100.
      const int group = q >= 0 ? q / 4 : -((-q + 3) / 4);
      const int limb = kUnits - group;
      // Digits below the last limb are dropped without rounding.
      if (limb > kLastLimb)
        continue;  // below 10^-160
      n.data_part[limb] += static_cast<ub4>(d) * kPairWeight[q - 4 * group];
    }
    n.num_infinity = 0;
    n.num_signed = positive ? 1 : -1;
    init(n);
  }
  // out is written once, after the whole value is read, so a failure leaves it unchanged.
  out = n;
  return 0;
}

int to_number(const Num &calc, OCINumber &out) noexcept
{
  const bool negative = calc.num_signed < 0;
  // An infinity is encoded by number::set_infinity with the sign taken from num_signed.
  if (is_inf(calc)) {
    dvoci::number::set_infinity(negative, out);
    return 0;
  }
  // first and last are found from the limbs themselves rather than from start_pos and end_pos;
  // with all limbs zero nd and e stay 0.
  int first = -1, last = -1;
  for (int i = 0; i < kLimbs; i++) {
    if (calc.data_part[i] != 0) {
      if (first < 0)
        first = i;
      last = i;
    }
  }
  // Base-100 digits from the first limb on; digit 0 has the power e.
  ub1 digits[4 * kLimbs];
  int nd = 0, e = 0;
  if (first >= 0) {
    // A limb splits into four base-100 digits, so the leading digit of limb first has power
    // 4·(kUnits-first)+3. Example: 12 in the units limb gives digits 0,0,0,12 with e = 3; leading
    // and trailing zero pairs go to encode_pairs as they are.
    e = 4 * (kUnits - first) + 3;
    for (int i = first; i <= last; i++) {
      const ub4 v = calc.data_part[i];
      digits[nd++] = static_cast<ub1>(v / 1000000);
      digits[nd++] = static_cast<ub1>(v / 10000 % 100);
      digits[nd++] = static_cast<ub1>(v / 100 % 100);
      digits[nd++] = static_cast<ub1>(v % 100);
    }
  }
  dvoci::number::encode_pairs(negative, e, digits, nd, out);
  return 0;
}

// ---- comparison ------------------------------------------------------------

namespace {

// Magnitudes of two finite numbers: -1, 0 or 1.
int limb_compare(const Num &a, const Num &b) noexcept
{
  // Limbs are compared from the most significant; signs and the zero and infinity flags are
  // ignored, so callers settle those first.
  for (int i = 0; i < kLimbs; i++) {
    if (a.data_part[i] != b.data_part[i])
      return a.data_part[i] < b.data_part[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace

int abs_compare(const Num &a, const Num &b) noexcept
{
  // An infinity is larger than any finite value and two infinities are equal, whatever their
  // signs.
  if (is_inf(a) || is_inf(b))
    return is_inf(a) == is_inf(b) ? 0 : is_inf(a) ? 1 : -1;
  // A zero is smaller than any non-zero finite value and equal to another zero.
  if (is_zero(a) || is_zero(b))
    return is_zero(a) == is_zero(b) ? 0 : is_zero(a) ? -1 : 1;
  return limb_compare(a, b);
}

int compare(const Num &a, const Num &b) noexcept
{
  // A zero against a non-zero value answers with the opposite of that value's sign; below this a
  // is non-zero.
  if (is_zero(a))
    return is_zero(b) ? 0 : -sign_of(b);
  // With b zero or the signs different, a's sign alone decides, even when either side is infinite.
  if (is_zero(b) || sign_of(a) != sign_of(b))
    return sign_of(a);
  if (is_inf(a) && is_inf(b))
    return 0;
  if (is_inf(a))
    return sign_of(a);
  if (is_inf(b))
    return -sign_of(a);
  // Same sign, both finite: the magnitude order, reversed for negatives. Example: -3 against -5
  // gives -1 × -1 = 1.
  return limb_compare(a, b) * sign_of(a);
}

// ---- addition and subtraction ----------------------------------------------

namespace {

inline bool bad_sign(const Num &n) noexcept
{
  return n.num_signed != 1 && n.num_signed != -1;
}

// Flips the sign byte only; limbs and flags are untouched, so an infinity stays an infinity.
Num negated(const Num &n) noexcept
{
  Num r = n;
  r.num_signed = static_cast<sb1>(-r.num_signed);
  return r;
}

}  // namespace

// Declared ahead because add and sub hand mixed-sign operands to each other.
int sub(const Num &minuend, const Num &subtrahend, Num &difference);

int add(const Num &augend, const Num &addend, Num &sum)
{
  // A zero operand returns the other one as it is, before the sign check runs.
  if (is_zero(augend)) {
    sum = addend;
    return 0;
  }
  if (is_zero(addend)) {
    sum = augend;
    return 0;
  }
  // Only 1 and -1 are accepted as the sign of a non-zero operand; anything else returns -1 with
  // sum untouched.
  if (bad_sign(augend) || bad_sign(addend)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumAdd get a error format");
    return -1;
  }
  // Mixed signs become a subtraction: a + b = a - (-b), and sub then works on equal signs.
  if (augend.num_signed != addend.num_signed)
    return sub(augend, negated(addend), sum);
  // The result is built in a local and assigned at the end, so sum may be the same object as an
  // operand.
  Num r;
  // Equal signs with an infinity on either side give an infinity of that sign.
  if (is_inf(augend) || is_inf(addend)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "augend:%p + addend:%p meet infinity", static_cast<const void *>(&augend),
             static_cast<const void *>(&addend));
    set_inf(r, augend.num_signed);
    sum = r;
    return 0;
  }
  // Limb-wise addition from the least significant limb; a limb sum stays below 2·10^8 and fits a
  // ub4. Example: 99999999 + 1 leaves 0 and carries 1.
  ub4 carry = 0;
  for (int i = kLastLimb; i >= 0; i--) {
    const ub4 s = augend.data_part[i] + addend.data_part[i] + carry;
    carry = s >= kBase ? 1 : 0;
    r.data_part[i] = s - carry * kBase;
  }
  // A carry out of limb 0 means the value no longer fits the integer limbs, so the result becomes
  // an infinity with the operands' sign.
  if (carry != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "augend:%p + addend:%p has overflow:%ld", static_cast<const void *>(&augend),
             static_cast<const void *>(&addend), static_cast<long>(carry));
    std::puts("add set infinity to one with carry");
    set_inf(r, augend.num_signed);
  } else {
    r.num_signed = augend.num_signed;
    r.num_infinity = 0;
    init(r);
  }
  sum = r;
  return 0;
}

int sub(const Num &minuend, const Num &subtrahend, Num &difference)
{
  // 0 - b is b with its sign flipped, which also holds when b is an infinity.
  if (is_zero(minuend)) {
    difference = negated(subtrahend);
    return 0;
  }
  if (is_zero(subtrahend)) {
    difference = minuend;
    return 0;
  }
  if (bad_sign(minuend) || bad_sign(subtrahend)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumSub get a error format");
    return -1;
  }
  // Mixed signs become an addition: a - b = a + (-b); from here both signs are equal.
  if (minuend.num_signed != subtrahend.num_signed)
    return add(minuend, negated(subtrahend), difference);
  Num r;
  if (is_inf(minuend) || is_inf(subtrahend)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "minuend:%p - subtrahend:%p meet infinity", static_cast<const void *>(&minuend),
             static_cast<const void *>(&subtrahend));
    // A finite minuend minus an infinity gives that infinity with its sign flipped; an infinite
    // minuend minus a finite value stays as it is.
    if (!is_inf(minuend)) {
      set_inf(r, -subtrahend.num_signed);
    } else if (!is_inf(subtrahend)) {
      r = minuend;
    } else {
      DVCI_LOG(LOG_LEVEL_ERROR, "minuend:%p - (-addend):%p all are infinity numbers",
               static_cast<const void *>(&minuend), static_cast<const void *>(&subtrahend));
      if (minuend.num_signed > 0)
        set_zero(r);
      else
        set_inf(r, -1);
    }
    difference = r;
    return 0;
  }
  // Equal magnitudes give zero; otherwise the smaller magnitude is taken from the larger one, so
  // no borrow leaves limb 0.
  const int c = limb_compare(minuend, subtrahend);
  if (c == 0) {
    set_zero(r);
    difference = r;
    return 0;
  }
  const Num &big = c > 0 ? minuend : subtrahend;
  const Num &small = c > 0 ? subtrahend : minuend;
  ub4 borrow = 0;
  for (int i = kLastLimb; i >= 0; i--) {
    const ub4 need = small.data_part[i] + borrow;
    if (big.data_part[i] >= need) {
      r.data_part[i] = big.data_part[i] - need;
      borrow = 0;
    } else {
      r.data_part[i] = big.data_part[i] + kBase - need;
      borrow = 1;
    }
  }
  // The sign is the minuend's when it is the larger in magnitude, else the flipped one. Example: 3
  // - 5 subtracts 3 from 5 and gives -2.
  r.num_signed = static_cast<sb1>(c > 0 ? minuend.num_signed : -minuend.num_signed);
  r.num_infinity = 0;
  init(r);
  difference = r;
  return 0;
}

// ---- multiplication --------------------------------------------------------

namespace {

// Adds one unit to limb `from` and carries upward; false when the carry
// passes limb 0.
bool carry_up(Num &r, int from) noexcept
{
  // Adds one unit to limb from, turning 99999999 limbs into 0 as the carry moves on; mul,
  // divide_finite and round38 call it once they decide to round up.
  for (int i = from; i >= 0; i--) {
    if (++r.data_part[i] < kBase)
      return true;
    r.data_part[i] = 0;
  }
  return false;
}

}  // namespace

int mul(const Num &a, const Num &b, Num &product)
{
  Num r;
  // A zero factor wins over an infinity: 0 × inf gives 0.
  if (is_zero(a) || is_zero(b)) {
    set_zero(r);
    product = r;
    return 0;
  }
  // sign_of reads every non-negative sign as 1, so the product is negative exactly when one factor
  // is negative.
  const int sign = sign_of(a) * sign_of(b);
  if (is_inf(a) || is_inf(b)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "multiplicand:%p + multiplier:%p meet infinity", static_cast<const void *>(&a),
             static_cast<const void *>(&b));
    set_inf(r, sign);
    product = r;
    return 0;
  }
  // Schoolbook product, least significant limb first.
  const int na = a.end_pos - a.start_pos + 1, nb = b.end_pos - b.start_pos + 1;
  // p holds the full product, least significant limb first, with na+nb limbs at most; p[i+j] plus
  // a limb product below 10^16 plus the carry fits a ub8.
  ub4 p[2 * kLimbs] = {};
  for (int i = 0; i < na; i++) {
    // Both operands are walked from end_pos toward start_pos, so index 0 is each one's least
    // significant non-zero limb.
    const ub8 ai = a.data_part[a.end_pos - i];
    ub8 carry = 0;
    for (int j = 0; j < nb; j++) {
      const ub8 t = p[i + j] + ai * b.data_part[b.end_pos - j] + carry;
      p[i + j] = static_cast<ub4>(t % kBase);
      carry = t / kBase;
    }
    p[i + nb] = static_cast<ub4>(carry);
  }
  const int s = (kUnits - a.end_pos) + (kUnits - b.end_pos);  // power of 10^8 of p[0]
  // The top limb of p may be zero; len counts up to the highest limb that can be non-zero.
  const int len = na + nb - (p[na + nb - 1] == 0 ? 1 : 0);
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVCICalcNumMul new_len:%d exp_sum: %d", len, s);
  // The top limb of p has power s+len-1; above kUnits it would land before limb 0, so the product
  // becomes an infinity of the product's sign.
  if (s + len > kFirstFrac) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "exceed max precision to calc in DVCICalcNumMul :need %d + %d < %d, set to infinity number",
             s, len, kFirstFrac + 1);
    set_inf(r, sign);
    product = r;
    return 0;
  }
  std::memset(r.data_part, 0, sizeof r.data_part);
  bool round_up = false;
  // When p[0] lies below limb kLastLimb, the lower limbs are cut and the highest cut limb rounds
  // the result half up.
  if (-s > kLimbs - kFirstFrac) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "exceed min precision to calc in DVCICalcNumMul :need %d * -1 <= %d", s,
             kLimbs - kFirstFrac);
    const int highest_dropped = -(kLimbs - kFirstFrac) - 1 - s;
    round_up = highest_dropped < na + nb && p[highest_dropped] >= kHalf;
  }
  // p[t] has power s+t and lands in limb kUnits-s-t. Example: 0.5 × 0.5 has s = -2 and p = {0,
  // 25000000}, so limb kFirstFrac gets 25000000, which is 0.25.
  for (int t = 0; t < len; t++) {
    const int idx = kUnits - s - t;
    if (idx <= kLastLimb)
      r.data_part[idx] = p[t];
  }
  // A round-up that carries past limb 0 gives an infinity.
  if (round_up && !carry_up(r, kLastLimb)) {
    set_inf(r, sign);
    product = r;
    return 0;
  }
  r.num_signed = static_cast<sb1>(sign);
  r.num_infinity = 0;
  init(r);
  product = r;
  return 0;
}

int mul_int(const Num &a, ub4 n, Num &product)
{
  Num r;
  if (n == 0 || is_zero(a)) {
    set_zero(r);
    product = r;
    return 0;
  }
  if (is_inf(a)) {
    set_inf(r, sign_of(a));
    product = r;
    return 0;
  }
  r = a;
  ub8 carry = 0;
  // Limbs from end_pos up through start_pos are multiplied, and the loop goes on above start_pos
  // while a carry remains; a limb × n (n below 2^32) plus the carry fits a ub8.
  for (int i = a.end_pos; i >= 0 && (i >= a.start_pos || carry != 0); i--) {
    const ub8 t = static_cast<ub8>(a.data_part[i]) * n + carry;
    r.data_part[i] = static_cast<ub4>(t % kBase);
    carry = t / kBase;
  }
  // A carry left after limb 0 overflows into an infinity with a's sign.
  if (carry != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "exceed max precision to calc in DVCICalcNumMulWithInterge");
    set_inf(r, sign_of(a));
  } else {
    r.num_signed = static_cast<sb1>(sign_of(a));
    init(r);
  }
  product = r;
  return 0;
}

// ---- long division ---------------------------------------------------------

// knuth_delta()
//   Quotient-digit estimate for position j of the normalised u (u[j+n]
//   present) over the normalised v of n limbs: at most one above the true
//   digit.
ub4 knuth_delta(int j, int n, const ub4 *u, const ub4 *v) noexcept
{
  // num is the top two limbs of the current window read as one number; dividing it by v's top limb
  // gives a first estimate of the digit.
  const ub8 num = static_cast<ub8>(u[j + n]) * kBase + u[j + n - 1];
  ub8 q, rem;
  // When the window's top limb already reaches v's top limb, the digit is capped at 10^8 - 1.
  if (u[j + n] >= v[n - 1]) {
    q = kBase - 1;
    rem = num - q * v[n - 1];
  } else {
    q = num / v[n - 1];
    rem = num % v[n - 1];
  }
  if (n >= 2) {
    // v's second limb refines the estimate: q drops by one while q × v[n-2] exceeds the remainder
    // extended by u's next limb and rem still fits a single limb.
    while (rem < kBase && q * v[n - 2] > rem * kBase + u[j + n - 2]) {
      q--;
      rem += v[n - 1];
    }
  }
  return static_cast<ub4>(q);
}

// knuth_probe()
//   u[j..j+n] -= q x v; when that goes negative, q is lowered by one and v
//   added back.
void knuth_probe(int j, int n, ub4 *u, const ub4 *v, ub4 &q) noexcept
{
  // v × q is formed and subtracted from the window u[j..j+n] in one pass, with the product's high
  // part and the borrow carried separately.
  ub8 carry = 0;
  sb8 borrow = 0;
  for (int i = 0; i < n; i++) {
    const ub8 p = static_cast<ub8>(q) * v[i] + carry;
    carry = p / kBase;
    sb8 t = static_cast<sb8>(u[i + j]) - static_cast<sb8>(p % kBase) - borrow;
    borrow = t < 0 ? 1 : 0;
    u[i + j] = static_cast<ub4>(t + borrow * kBase);
  }
  // A negative top limb means q was one too large: the window is repaired by adding v back once,
  // and q drops by one.
  sb8 t = static_cast<sb8>(u[j + n]) - static_cast<sb8>(carry) - borrow;
  if (t >= 0) {
    u[j + n] = static_cast<ub4>(t);
    return;
  }
  u[j + n] = static_cast<ub4>(t + kBase);
  q--;
  ub4 c = 0;
  for (int i = 0; i < n; i++) {
    const ub4 s = u[i + j] + v[i] + c;
    c = s >= kBase ? 1 : 0;
    u[i + j] = s - c * kBase;
  }
  u[j + n] = (u[j + n] + c) % kBase;  // the carry out cancels the borrow
}

// long_divide()
//   q (ulen - n + 1 limbs) and r (n limbs) of u (ulen limbs) over v (n
//   limbs, v[n-1] non-zero, n <= ulen <= kDivLimbs - 1); all arrays least
//   significant first.
void long_divide(const ub4 *u, int ulen, const ub4 *v, int n, ub4 *q, ub4 *r) noexcept
{
  // A one-limb divisor takes a short division from the most significant limb, with no scaling.
  if (n == 1) {
    ub8 rem = 0;
    for (int i = ulen - 1; i >= 0; i--) {
      const ub8 cur = rem * kBase + u[i];
      q[i] = static_cast<ub4>(cur / v[0]);
      rem = cur % v[0];
    }
    r[0] = static_cast<ub4>(rem);
    return;
  }
  // Scaling u and v by d raises v's top limb to at least half a limb, which the digit estimate
  // needs. Example: a top limb of 3 gives d = 25000000 and a scaled top of at least 75000000.
  const ub4 d = kBase / (v[n - 1] + 1);
  ub4 un[kDivLimbs + 1], vn[kDivLimbs];
  ub8 carry = 0;
  for (int i = 0; i < ulen; i++) {
    const ub8 t = static_cast<ub8>(u[i]) * d + carry;
    un[i] = static_cast<ub4>(t % kBase);
    carry = t / kBase;
  }
  // un gets one limb more than u for the scaling's carry; vn needs none, because v's top limb
  // times d plus the carry stays below 10^8.
  un[ulen] = static_cast<ub4>(carry);
  carry = 0;
  for (int i = 0; i < n; i++) {
    const ub8 t = static_cast<ub8>(v[i]) * d + carry;
    vn[i] = static_cast<ub4>(t % kBase);
    carry = t / kBase;
  }
  // One quotient digit per window position, most significant first; each probe leaves the running
  // remainder in un.
  for (int j = ulen - n; j >= 0; j--) {
    ub4 qj = knuth_delta(j, n, un, vn);
    knuth_probe(j, n, un, vn, qj);
    q[j] = qj;
  }
  // The remainder is the low n limbs of un divided back by d.
  ub8 rem = 0;
  for (int i = n - 1; i >= 0; i--) {
    const ub8 cur = rem * kBase + un[i];
    r[i] = static_cast<ub4>(cur / d);
    rem = cur % d;
  }
}

// ---- division and remainder ------------------------------------------------

namespace {

// Shared checks of the two divisions: 1 when the result is settled in r.
int division_special(const Num &a, const Num &b, Num &r, int &rc)
{
  rc = 0;
  // A zero divisor returns -1 with the output untouched.
  if (is_zero(b)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumDiv: the divisor is zeor");
    rc = -1;
    return 1;
  }
  if (is_zero(a)) {
    set_zero(r);
    return 1;
  }
  // An infinite dividend gives an infinity with the product of the signs; a finite dividend over
  // an infinity gives zero.
  if (is_inf(a) || is_inf(b)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "dividend:%p / divisor:%p meet infinity", static_cast<const void *>(&a),
             static_cast<const void *>(&b));
    if (is_inf(a)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "dividend:%p / divisor:%p all are infinity numbers", static_cast<const void *>(&a),
               static_cast<const void *>(&b));
      set_inf(r, sign_of(a) * sign_of(b));
    } else {
      set_zero(r);
    }
    return 1;
  }
  return 0;
}

// divide_finite()
//   |a| / |b| for finite non-zero operands.  The quotient is formed in
//   units of 10^-168: one limb below limb 39 decides the rounding, half up
//   (half_up) or, for exactly one half, down.
void divide_finite(const Num &a, const Num &b, bool half_up, Num &r)
{
  const int sign = sign_of(a) * sign_of(b);
  // v holds b's significant limbs, least significant first, so v[n-1] is non-zero as long_divide
  // needs.
  const int n = b.end_pos - b.start_pos + 1;
  ub4 v[kLimbs] = {};
  for (int i = 0; i < n; i++)
    v[i] = b.data_part[b.end_pos - i];

  // u = |a| x 10^-160 shifted so that u / v is the quotient in 10^-168.
  const int shift = b.end_pos - (kUnits - 1);
  // Placing a's limb 39 at index shift scales u / v so that q[0] is worth one limb below limb 39.
  // Example: for b = 2 (end_pos kUnits) shift is 1, so a's last limb goes to u[1].
  ub4 u[kDivLimbs] = {};
  bool sticky = false;  // a dropped dividend limb or the remainder is non-zero
  int ulen = 0;
  for (int i = 0; i < kLimbs; i++) {
    const ub4 limb = a.data_part[kLastLimb - i];
    const int at = i + shift;
    // A negative index occurs when b's last non-zero limb lies two or more limbs above the units
    // limb; those low dividend limbs are dropped and count only toward sticky.
    if (at < 0) {
      sticky |= limb != 0;
      continue;
    }
    u[at] = limb;
    if (limb != 0)
      ulen = at + 1;
  }
  ub4 q[kDivLimbs] = {};
  int qlen = 0;
  // A dividend with fewer limbs than v gives a zero quotient; sticky then only records that it was
  // not zero.
  if (ulen >= n) {
    ub4 rem[kLimbs];
    DVCI_LOG(LOG_LEVEL_DEBUG, "Donald Knuth Algo D. start: dividend:%p divisor:%p, m:%d, n:%d",
             static_cast<const void *>(&a), static_cast<const void *>(&b), ulen - n, n);
    long_divide(u, ulen, v, n, q, rem);
    qlen = ulen - n + 1;
    for (int i = 0; i < n; i++)
      sticky |= rem[i] != 0;
  } else {
    sticky |= ulen > 0;
  }
  // q[0] is the rounding limb, q[1..40] become limbs 39..0.
  for (int t = kLimbs + 1; t < qlen; t++) {
    // Quotient limbs past q[kLimbs] would lie above limb 0, so a non-zero one makes the result an
    // infinity.
    if (q[t] != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "dividend:%p / divisor:%p DVCICalcNumDiv exceed set to num_infinity:%d",
               static_cast<const void *>(&a), static_cast<const void *>(&b), sign);
      set_inf(r, sign);
      return;
    }
  }
  std::memset(r.data_part, 0, sizeof r.data_part);
  for (int t = 1; t <= kLimbs && t < qlen; t++)
    r.data_part[kLimbs - t] = q[t];
  // div rounds half up; div_one keeps an exact half and rounds up a half only when sticky is set.
  // Example: 1 / 3 leaves q[0] = 33333333, below half, so limb 39 stays 33333333.
  const bool up = half_up ? q[0] >= kHalf : q[0] > kHalf || (q[0] == kHalf && sticky);
  DVCI_LOG(LOG_LEVEL_DEBUG, "DVCICalcNumDiv k:%d, and quotient[k]:%d, i:%d", 0, static_cast<int>(q[0]), kLastLimb);
  if (up && !carry_up(r, kLastLimb)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumDiv result exceed precision, set to infinity number");
    set_inf(r, sign);
    return;
  }
  r.num_signed = static_cast<sb1>(sign);
  r.num_infinity = 0;
  init(r);
}

// The special cases of a division or remainder: true when special()
// settles them, rc then the status and out the result when rc is 0.
bool settled(int (*special)(const Num &, const Num &, Num &, int &), const Num &a,
             const Num &b, Num &out, int &rc)
{
  Num r;
  if (!special(a, b, r, rc))
    return false;
  // On a -1 status out is left as it was.
  if (rc == 0)
    out = r;
  return true;
}

}  // namespace

int div_one(const Num &a, const Num &b, Num &quotient)
{
  int rc;
  if (settled(division_special, a, b, quotient, rc))
    return rc;
  Num r;
  // Only a divisor with a single non-zero limb is accepted; anything else returns -1 with quotient
  // untouched.
  if (b.start_pos != b.end_pos) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICaclNumDivOneDivisor: the divisor has more than one limb");
    return -1;
  }
  divide_finite(a, b, false, r);
  if (is_inf(r))
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCICaclNumDivOneDivisor exceed max precesion");
  quotient = r;
  return 0;
}

int div(const Num &a, const Num &b, Num &quotient)
{
  int rc;
  if (settled(division_special, a, b, quotient, rc))
    return rc;
  // A divisor with one significant limb, such as 2 or 0.5, goes to div_one and gets its half-down
  // rounding.
  if (b.start_pos == b.end_pos)
    return div_one(a, b, quotient);
  Num r;
  divide_finite(a, b, true, r);
  quotient = r;
  return 0;
}

namespace {

// Shared checks of the two remainders: 1 when the result is settled in r.
int remainder_special(const Num &a, const Num &b, Num &r, int &rc)
{
  rc = 0;
  if (is_zero(b)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumMod: the divisor is zeor");
    rc = -1;
    return 1;
  }
  if (is_zero(a)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCICalcNumMod dividend is zero");
    set_zero(r);
    return 1;
  }
  // An infinite dividend gives zero; an infinite divisor leaves the dividend as the remainder.
  if (is_inf(a)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCICalcNumMod modend is infinity");
    set_zero(r);
    return 1;
  }
  if (is_inf(b)) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCICalcNumMod modor is infinity");
    r = a;
    return 1;
  }
  // |a| equal to |b| gives zero and |a| below |b| gives a, so only |a| > |b| reaches
  // remainder_finite.
  const int c = abs_compare(a, b);
  if (c == 0) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCICalcNumMod modor is equal to modend");
    set_zero(r);
    return 1;
  }
  if (c < 0) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "DVCICalcNumMod modor big than modend");
    r = a;
    return 1;
  }
  return 0;
}

// remainder_finite()
//   a - trunc(a / b) x b for finite operands with |a| > |b|: the limbs of a
//   down to b's last limb are reduced modulo b's limbs, the lower limbs of
//   a stay as they are.  The sign is a's.
void remainder_finite(const Num &a, const Num &b, Num &r)
{
  const int n = b.end_pos - b.start_pos + 1;
  const int ulen = b.end_pos - a.start_pos + 1;  // >= n since |a| > |b|
  ub4 u[kLimbs] = {}, v[kLimbs] = {}, q[kLimbs] = {}, rem[kLimbs] = {};
  // u takes a's limbs from b's last limb up to a's first, least significant first; a's limbs below
  // b's last are smaller than b's unit and are left out of the division.
  for (int i = 0; i < ulen; i++)
    u[i] = a.data_part[b.end_pos - i];
  for (int i = 0; i < n; i++)
    v[i] = b.data_part[b.end_pos - i];
  long_divide(u, ulen, v, n, q, rem);
  r = a;
  // Limbs up to b's last are replaced by the remainder, aligned under b. Example: 7.5 mod 2
  // divides 7 by 2, puts 1 in the units limb and keeps .5, giving 1.5.
  for (int i = 0; i <= b.end_pos; i++)
    r.data_part[i] = 0;
  for (int i = 0; i < n; i++)
    r.data_part[b.end_pos - i] = rem[i];
  r.num_signed = static_cast<sb1>(sign_of(a));
  init(r);
  // A zero remainder goes through set_zero, so its sign becomes 0 like that of other zeros.
  if (r.is_zero)
    set_zero(r);
}

}  // namespace

int mod_one(const Num &a, const Num &b, Num &remainder)
{
  int rc;
  if (settled(remainder_special, a, b, remainder, rc))
    return rc;
  Num r;
  if (b.start_pos != b.end_pos) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICaclNumModOneDivsor: the divisor has more than one limb");
    return -1;
  }
  remainder_finite(a, b, r);
  remainder = r;
  return 0;
}

int mod(const Num &a, const Num &b, Num &remainder)
{
  int rc;
  if (settled(remainder_special, a, b, remainder, rc))
    return rc;
  Num r;
  remainder_finite(a, b, r);
  remainder = r;
  return 0;
}

// ---- debugging text --------------------------------------------------------

int to_str(const Num &calc, char *buf, size_t buf_len)
{
  const size_t limbs = calc.start_pos >= 0 && !is_inf(calc) && !is_zero(calc)
                           ? static_cast<size_t>(calc.end_pos - calc.start_pos + 1)
                           : 0;
  // This first check asks for just one byte per significant limb plus the NUL and returns -2; the
  // exact length is checked once the text is built.
  if (buf_len < limbs + 1)
    return -2;
  // Room for a sign, a point, every limb as eight digits and a comma, and the NUL.
  char text[2 + 9 * kLimbs + 4];
  size_t len = 0;
  auto put = [&](const char *fmt, unsigned v) {
    len += static_cast<size_t>(std::snprintf(text + len, sizeof text - len, fmt, v));
  };
  if (is_inf(calc)) {
    len = static_cast<size_t>(std::snprintf(text, sizeof text, "%s", calc.num_signed < 0 ? "-inf" : "inf"));
  } else if (is_zero(calc) || calc.start_pos < 0) {
    text[len++] = '0';
  } else {
    if (calc.num_signed < 0)
      text[len++] = '-';
    // Integer limbs print with a comma after each, the first without padding: 1.5 prints as
    // "1,.50000000," and 0.25 as "0.25000000,".
    if (calc.start_pos <= kUnits) {
      for (int i = calc.start_pos; i <= kUnits; i++)
        put(i == calc.start_pos ? "%u," : "%08u,", calc.data_part[i]);
      text[len++] = '.';
    } else {
      text[len++] = '0';
      text[len++] = '.';
    }
    for (int i = kFirstFrac; i <= calc.end_pos; i++)
      put("%08u,", calc.data_part[i]);
  }
  text[len] = '\0';
  // A buffer too short for the text returns -1 and buf is not written.
  if (buf_len < len + 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "buf_len is not enough len:%d, and buf_len:%ld", static_cast<int>(len + 1),
             static_cast<long>(buf_len));
    return -1;
  }
  std::memcpy(buf, text, len + 1);
  DVCI_LOG(LOG_LEVEL_DEBUG, "num:%p to_str is:%s", static_cast<const void *>(&calc), buf);
  return 0;
}

// ---- mathematical functions ------------------------------------------------

// A failing inner step ends the function with its status.
#define CALC_STEP(call, what)                                                                         \
  do {                                                                                                \
    const int step_rc_ = (call);                                                                      \
    if (step_rc_ != 0) {                                                                              \
      DVCI_LOG(LOG_LEVEL_ERROR, "%s", what);                                                          \
      return step_rc_;                                                                                \
    }                                                                                                 \
  } while (0)

namespace {

Num abs_of(const Num &n) noexcept
{
  Num r = n;
  if (!is_zero(r))
    r.num_signed = 1;
  return r;
}

void with_sign(Num &n, int sign) noexcept
{
  // A zero keeps the sign set_zero gave it; only non-zero values get the new sign.
  if (!is_zero(n))
    n.num_signed = static_cast<sb1>(sign < 0 ? -1 : 1);
}

// Rounds to 38 decimals, half up on the magnitude; a carry out of limb 0
// gives infinity.
void round38(Num &n) noexcept
{
  if (is_zero(n) || is_inf(n))
    return;
  constexpr int kLimb = kFirstFrac + 4;  // decimals 33..40; keep 33..38
  // The tens digit of that limb is decimal 39 and decides the rounding, after which its last two
  // digits are cleared. Example: 12345678 has digit 7, so it becomes 12345600 and then 12345700.
  const bool up = n.data_part[kLimb] / 10 % 10 >= 5;
  n.data_part[kLimb] -= n.data_part[kLimb] % 100;
  for (int i = kLimb + 1; i < kLimbs; i++)
    n.data_part[i] = 0;
  if (up) {
    n.data_part[kLimb] += 100;
    // A limb that reaches 10^8 wraps and the carry moves on through carry_up from limb kLimb-1.
    if (n.data_part[kLimb] >= kBase) {
      n.data_part[kLimb] -= kBase;
      if (!carry_up(n, kLimb - 1)) {
        set_inf(n, n.num_signed);
        return;
      }
    }
  }
  init(n);
}

}  // namespace

int sqrt(const Num &x, Num &result)
{
  Num r;
  // Zero and negative arguments give zero rather than an error; an infinity is its own root.
  if (is_zero(x) || is_negative(x)) {
    set_zero(r);
    result = r;
    return 0;
  }
  if (is_inf(x)) {
    result = x;
    return 0;
  }
  // First guess: the root of the leading limb at half the limb power.
  const int p = kUnits - x.start_pos;  // x ~ v x 10^(8p)
  // v is the leading limb, so x is about v × 10^(8p), with p that limb's power in 10^8.
  const long double v = x.data_part[x.start_pos];
  Num g;
  set_int(g, 0);
  const int half = p >= 0 ? p / 2 : -((-p + 1) / 2);  // floor(p / 2)
  // An odd p leaves one factor 10^8 under the root, taken as 10^4 in the guess. Examples: 5×10^8
  // (p = 1) gives 22361 in the units limb; 0.25 (p = -1, half = -1) gives 5000 × 10^4 in limb
  // kUnits+1, which is 0.5.
  long double root = p - 2 * half == 0 ? std::sqrt(v) : std::sqrt(v) * 10000.0L;
  ub4 lead = static_cast<ub4>(std::lround(root));
  // The guess is clamped to one limb and kept non-zero, so the first division is not by zero.
  if (lead >= kBase)
    lead = kBase - 1;
  if (lead == 0)
    lead = 1;
  g.data_part[kUnits - half] = lead;
  init(g);

  // Newton's step g' = (x/g + g) × 0.5, multiplying by one half rather than dividing by two.
  const Num kOneHalf = make_fraction(kHalf);
  Num prev = g;
  for (int i = 0; i < kMaxIterations; i++) {
    Num next;
    CALC_STEP(div(x, g, next), "DVCICalcNumSqrt error in Div");
    CALC_STEP(add(next, g, next), "DVCICalcNumSqrt error in Add");
    CALC_STEP(mul(next, kOneHalf, next), "DVCICalcNumSqrt error in Mul");
    // A step that leaves g unchanged ends the loop with an exact fixed point.
    if (compare(next, g) == 0) {
      result = g;
      return 0;
    }
    if (i > 0 && compare(next, prev) == 0) {  // alternating between two neighbours
      result = compare(g, next) < 0 ? g : next;
      return 0;
    }
    prev = g;
    g = next;
  }
  // If the iteration bound is reached, the smaller of the last two guesses is returned.
  result = compare(g, prev) < 0 ? g : prev;
  return 0;
}

int ceil_floor(const Num &x, bool ceiling, Num &result)
{
  // An infinity is returned as it is.
  if (is_inf(x)) {
    result = x;
    return 0;
  }
  Num t = x;
  truncate(t);
  // Truncation moves toward zero, so only a positive value with a fraction needs +1 for a ceiling
  // and only a negative one needs -1 for a floor. Example: ceil(-2.5) is the truncated -2,
  // floor(-2.5) is -3.
  if (has_fraction(x) && (ceiling ? !is_negative(x) : is_negative(x))) {
    const Num one = make_int(1);
    if (ceiling)
      CALC_STEP(add(t, one, t), "DVCICalcNumCeil error in Add");
    else
      CALC_STEP(sub(t, one, t), "DVCICalcNumFloor error in Sub");
  }
  result = t;
  return 0;
}

int sin(const Num &x, Num &result)
{
  Num r;
  // An infinite argument gives zero, like a zero argument.
  if (is_zero(x) || is_inf(x)) {
    set_zero(r);
    result = r;
    return 0;
  }
  Num pi, pi2;
  set_pi(pi);
  set_pi_double(pi2);
  // mod keeps x's sign, so r lies strictly between -2π and 2π.
  CALC_STEP(mod(x, pi2, r), "DVCICalcNumSin error in Mod");
  int s;
  // r is folded into [0, π]: taking π off flips the sine's sign, and a negative r uses sin(-r) =
  // -sin(r).
  if (!is_negative(r)) {
    s = 1;
    if (compare(r, pi) > 0) {
      CALC_STEP(sub(r, pi, r), "DVCICalcNumSin error in Sub");
      s = -1;
    }
  } else {
    r = abs_of(r);
    s = -1;
    if (compare(r, pi) > 0) {
      CALC_STEP(sub(r, pi, r), "DVCICalcNumSin error in Sub");
      s = 1;
    }
  }
  // Taylor series: the next term is the previous one times r² / (2n(2n+1)), with its sign set
  // alternately; the loop stops once a term rounds to zero at limb 39.
  Num sum = r, term = r, sq;
  CALC_STEP(mul(r, r, sq), "DVCICalcNumSin error in Mul");
  for (int n = 1; n < kMaxIterations; n++) {
    CALC_STEP(mul(term, sq, term), "DVCICalcNumSin error in Mul");
    const Num divisor = make_int(static_cast<sb8>(2 * n) * (2 * n + 1));
    CALC_STEP(div(term, divisor, term), "DVCICalcNumSin error in Div");
    if (is_zero(term))
      break;
    with_sign(term, n % 2 == 1 ? -1 : 1);
    CALC_STEP(add(sum, term, sum), "DVCICalcNumSin error in Add");
  }
  // A zero sum is normalised with set_zero; otherwise the sum takes the sign s from the folding.
  if (is_zero(sum))
    set_zero(sum);
  else
    with_sign(sum, s);
  result = sum;
  return 0;
}

int cos(const Num &x, Num &result)
{
  // A zero or infinite argument gives one.
  if (is_zero(x) || is_inf(x)) {
    result = make_int(1);
    return 0;
  }
  Num half_pi, t;
  set_pi_half(half_pi);
  // Computed as sin(x + π/2), with π/2 from set_pi_half.
  CALC_STEP(add(x, half_pi, t), "DVCICalcNumCos error in Add");
  CALC_STEP(sin(t, t), "DVCICalcNumCos error in Sin");
  result = t;
  return 0;
}

namespace {

int tan_of(const Num &s, const Num &c, Num &result)
{
  Num r;
  // A zero cosine gives an infinity with the sine's sign, positive when the sine is zero too.
  if (is_zero(c)) {
    set_inf(r, is_zero(s) ? 1 : sign_of(s));
  } else {
    CALC_STEP(div(s, c, r), "DVCICalcNumTan error in Div");
  }
  result = r;
  return 0;
}

}  // namespace

int tan(const Num &x, Num &result)
{
  Num s, c;
  CALC_STEP(sin(x, s), "DVCICalcNumTan error in Sin");
  CALC_STEP(cos(x, c), "DVCICalcNumTan error in Cos");
  return tan_of(s, c, result);
}

int sin_round(const Num &x, Num &result)
{
  Num s;
  CALC_STEP(sin(x, s), "DVCICalcNumSinWithRound error in Sin");
  round38(s);
  result = s;
  return 0;
}

int cos_round(const Num &x, Num &result)
{
  Num c;
  CALC_STEP(cos(x, c), "DVCICalcNumCosWithRound error in Cos");
  round38(c);
  result = c;
  return 0;
}

int tan_round(const Num &x, Num &result)
{
  Num s, c;
  // Both parts are rounded to 38 decimals first, so a cosine that rounds to zero gives an infinity
  // instead of a huge quotient.
  CALC_STEP(sin_round(x, s), "DVCICalcNumTanWithRound error in Sin");
  CALC_STEP(cos_round(x, c), "DVCICalcNumTanWithRound error in Cos");
  return tan_of(s, c, result);
}

int atan(const Num &x, Num &result)
{
  const Num one = make_int(1), half = make_fraction(kHalf);
  Num y = x;
  int k = 0;
  // Half-angle reduction: y becomes y / (1 + sqrt(1 + y²)), halving the angle, until |y| is at
  // most 0.5; k counts the halvings. Example: x = 1 becomes about 0.4142 with k = 1.
  while (abs_compare(y, half) > 0) {
    Num t;
    CALC_STEP(mul(y, y, t), "DVCICalcNumAtan error in Mul");
    if (is_inf(t)) {  // |x| above 10^80: pi/2 to far beyond 40 digits
      Num r;
      set_pi_half(r);
      with_sign(r, sign_of(x));
      result = r;
      return 0;
    }
    CALC_STEP(add(t, one, t), "DVCICalcNumAtan error in Add");
    CALC_STEP(sqrt(t, t), "DVCICalcNumAtan error in Sqrt");
    CALC_STEP(add(t, one, t), "DVCICalcNumAtan error in Add");
    CALC_STEP(div(y, t, y), "DVCICalcNumAtan error in Div");
    k++;
  }
  // Series y - y³/3 + y⁵/5 - ...: p carries y to the odd powers, term i divides it by 2i-1 and is
  // negated for even i.
  Num sum = y, p = y, sq;
  CALC_STEP(mul(y, y, sq), "DVCICalcNumAtan error in Mul");
  for (int i = 2; i < kMaxIterations && !is_zero(p); i++) {
    CALC_STEP(mul(p, sq, p), "DVCICalcNumAtan error in Mul");
    Num term;
    CALC_STEP(div(p, make_int(2 * i - 1), term), "DVCICalcNumAtan error in Div");
    if (is_zero(term))
      break;
    if (i % 2 == 0)
      term.num_signed = static_cast<sb1>(-term.num_signed);
    CALC_STEP(add(sum, term, sum), "DVCICalcNumAtan error in Add");
  }
  // Each halving is undone by a factor 2, so the sum is multiplied by 2^k.
  CALC_STEP(mul_int(sum, 1u << k, sum), "DVCICalcNumAtan error in MulWithInterge");
  result = sum;
  return 0;
}

int asin(const Num &x, Num &result)
{
  const Num one = make_int(1);
  const int c = abs_compare(x, one);
  // |x| above one returns -1 with result untouched; exactly one gives π/2 with x's sign.
  if (c > 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "input number is too large");
    return -1;
  }
  Num r;
  if (c == 0) {
    set_pi_half(r);
    with_sign(r, sign_of(x));
  } else {
    Num t;
    // asin x = atan(x / sqrt(1 - x²)).
    CALC_STEP(mul(x, x, t), "DVCICalcNumAsin error in Mul");
    CALC_STEP(sub(one, t, t), "DVCICalcNumAsin error in Sub");
    CALC_STEP(sqrt(t, t), "DVCICalcNumAsin error in Sqrt");
    CALC_STEP(div(x, t, t), "DVCICalcNumAsin error in Div");
    CALC_STEP(atan(t, r), "DVCICalcNumAsin error in Atan");
  }
  result = r;
  return 0;
}

int acos(const Num &x, Num &result)
{
  Num a, half_pi;
  // acos x = π/2 - asin x; asin's -1 for |x| above one passes through.
  CALC_STEP(asin(x, a), "DVCICalcNumAcos error in Asin");
  set_pi_half(half_pi);
  CALC_STEP(sub(half_pi, a, a), "DVCICalcNumAcos error in Sub");
  result = a;
  return 0;
}

int atan2(const Num &y, const Num &x, Num &result)
{
  Num r;
  if (!is_zero(x)) {
    CALC_STEP(div(y, x, r), "DVCICalcNumAtan2 error in Div");
    CALC_STEP(atan(r, r), "DVCICalcNumAtan2 error in Atan");
    // atan(y/x) lies in (-π/2, π/2); for a negative x the angle is moved by π toward y's side.
    if (is_negative(x)) {
      Num pi;
      set_pi(pi);
      if (is_negative(y))
        CALC_STEP(sub(r, pi, r), "DVCICalcNumAtan2 error in Sub");
      else
        CALC_STEP(add(r, pi, r), "DVCICalcNumAtan2 error in Add");
    }
  } else if (!is_zero(y)) {
    // x zero: π/2 with y's sign; both zero is logged and gives zero.
    set_pi_half(r);
    with_sign(r, sign_of(y));
  } else {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumAtan2 error with number1 is zero and number2 is zero");
    set_zero(r);
  }
  result = r;
  return 0;
}

int exp(const Num &x, Num &result)
{
  Num r;
  // An infinite argument, one of at least 10^8 in magnitude, or one whose units limb reaches 369
  // saturates: zero for a negative x, positive infinity otherwise.
  if (is_inf(x) || (!is_zero(x) && (x.start_pos < kUnits || x.data_part[kUnits] >= 369))) {
    if (is_negative(x))
      set_zero(r);
    else
      set_inf(r, 1);
    result = r;
    return 0;
  }
  const Num tenth = make_fraction(kBase / 10), two = make_int(2);
  Num y = x;
  int k = 0;
  // y is halved until |y| < 0.1 so the series converges quickly; k counts the halvings. Example: x
  // = 1 halves four times to 0.0625.
  while (abs_compare(y, tenth) >= 0) {
    CALC_STEP(div(y, two, y), "DVCICalcNumExp error in Div");
    k++;
  }
  // Taylor series: term n is the previous term × y / n, ending once a term rounds to zero.
  Num sum = make_int(1), term = sum;
  for (int n = 1; n < kMaxIterations; n++) {
    CALC_STEP(mul(term, y, term), "DVCICalcNumExp error in Mul");
    CALC_STEP(div(term, make_int(n), term), "DVCICalcNumExp error in Div");
    if (is_zero(term))
      break;
    CALC_STEP(add(sum, term, sum), "DVCICalcNumExp error in Add");
  }
  // exp(x) = exp(y)^(2^k), so the sum is squared k times, stopping early at zero or infinity.
  // Example: x = 1 squares exp(0.0625) four times.
  for (int i = 0; i < k && !is_zero(sum) && !is_inf(sum); i++)
    CALC_STEP(mul(sum, sum, sum), "DVCICalcNumExp error in Mul");
  result = sum;
  return 0;
}

namespace {

// e = exp(|x|) (at least 1, or infinity) and 1 / e.  The hyperbolic
// functions are computed on |x| and given their symmetry, so a negative
// argument keeps the precision of the positive one.
int exp_pair(const Num &x, const char *who, Num &e, Num &inv)
{
  // exp of |x| is at least one, so 1/e lies in (0, 1]; an infinite e gives inv zero through
  // division_special.
  CALC_STEP(exp(abs_of(x), e), who);
  CALC_STEP(div(make_int(1), e, inv), who);
  return 0;
}

}  // namespace

int sinh(const Num &x, Num &result)
{
  Num e, inv, r;
  CALC_STEP(exp_pair(x, "DVCICalcNumSinh error in Exp", e, inv), "DVCICalcNumSinh error in Exp");
  CALC_STEP(sub(e, inv, r), "DVCICalcNumSinh error in Sub");
  CALC_STEP(mul(r, make_fraction(kHalf), r), "DVCICalcNumSinh error in Mul");
  // sinh is odd, so the value from |x| has its sign flipped for a negative x.
  if (is_negative(x))
    with_sign(r, -sign_of(r));
  result = r;
  return 0;
}

int cosh(const Num &x, Num &result)
{
  Num e, inv, r;
  CALC_STEP(exp_pair(x, "DVCICalcNumCosh error in Exp", e, inv), "DVCICalcNumCosh error in Exp");
  // cosh is even, so |x| alone decides it.
  CALC_STEP(add(e, inv, r), "DVCICalcNumCosh error in Add");
  CALC_STEP(mul(r, make_fraction(kHalf), r), "DVCICalcNumCosh error in Mul");
  result = r;
  return 0;
}

int tanh(const Num &x, Num &result)
{
  Num r;
  if (is_inf(x)) {
    r = make_int(1);
  } else {
    Num e, inv, num, den;
    CALC_STEP(exp_pair(x, "DVCICalcNumTanh error in Exp", e, inv), "DVCICalcNumTanh error in Exp");
    // An infinite exp gives 1 directly instead of dividing one infinity by another.
    if (is_inf(e)) {
      r = make_int(1);
    } else {
      CALC_STEP(sub(e, inv, num), "DVCICalcNumTanh error in Sub");
      CALC_STEP(add(e, inv, den), "DVCICalcNumTanh error in Add");
      CALC_STEP(div(num, den, r), "DVCICalcNumTanh error in Div");
    }
  }
  if (is_negative(x))
    with_sign(r, -sign_of(r));
  result = r;
  return 0;
}

int ln(const Num &x, Num &result)
{
  Num r;
  // A negative argument returns -1; zero gives negative infinity and infinity gives positive
  // infinity.
  if (is_negative(x)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumLn with error number:%p, negitive", static_cast<const void *>(&x));
    return -1;
  }
  if (is_zero(x) || is_inf(x)) {
    set_inf(r, is_zero(x) ? -1 : 1);
    result = r;
    return 0;
  }
  // y is brought into (0.9, 1.1) by square roots, each doubling m; m starts at 2 because the
  // series below sums atanh((y-1)/(y+1)), which is ln(y) / 2.
  const Num one = make_int(1), low = make_fraction(90000000), high = [] {
    Num h = make_int(1);
    h.data_part[kFirstFrac] = 10000000;
    init(h);
    return h;
  }();
  Num y = x;
  ub4 m = 2;
  while (compare(y, low) <= 0) {
    CALC_STEP(sqrt(y, y), "DVCICalcNumLn error in Sqrt");
    m *= 2;
  }
  while (compare(y, high) >= 0) {
    CALC_STEP(sqrt(y, y), "DVCICalcNumLn error in Sqrt");
    m *= 2;
  }
  Num z, den, z2;
  // z = (y-1)/(y+1), and ln y = 2(z + z³/3 + z⁵/5 + ...).
  CALC_STEP(sub(y, one, z), "DVCICalcNumLn error in Sub");
  CALC_STEP(add(y, one, den), "DVCICalcNumLn error in Add");
  CALC_STEP(div(z, den, z), "DVCICalcNumLn error in Div");
  CALC_STEP(mul(z, z, z2), "DVCICalcNumLn error in Mul");
  Num sum = z, p = z;
  for (int n = 2; n < kMaxIterations && !is_zero(p); n++) {
    CALC_STEP(mul(p, z2, p), "DVCICalcNumLn error in Mul");
    Num term;
    CALC_STEP(div(p, make_int(2 * n - 1), term), "DVCICalcNumLn error in Div");
    if (is_zero(term))
      break;
    CALC_STEP(add(sum, term, sum), "DVCICalcNumLn error in Add");
  }
  // ln x = m × the series. Example: x = 2 takes three roots to about 1.0905, so m is 16.
  CALC_STEP(mul_int(sum, m, r), "DVCICalcNumLn error in MulWithInterge");
  result = r;
  return 0;
}

int int_power(const Num &base, sb4 n, Num &result)
{
  const Num one = make_int(1);
  // n = 0 gives one, for a zero base as well.
  if (n == 0) {
    result = one;
    return 0;
  }
  // |n| is formed in 64 bits, so the most negative sb4 can be negated.
  ub8 e = n < 0 ? 0 - static_cast<ub8>(static_cast<sb8>(n)) : static_cast<ub8>(n);
  Num b = base;
  bool invert = n < 0;
  // A negative power of a base below one is the power of its reciprocal:
  // the result then grows and keeps every digit.
  if (invert && !is_zero(base) && abs_compare(base, one) < 0) {
    CALC_STEP(div(one, base, b), "DVCICalcNumIntPower error in Div");
    invert = false;
  }
  Num r = one;
  // Square-and-multiply over the bits of |n|, lowest first. Example: n = 5 (binary 101) multiplies
  // r by b and then by b⁴, squaring b twice.
  while (e != 0) {
    if (e & 1)
      CALC_STEP(mul(r, b, r), "DVCICalcNumIntPower error in Mul");
    e >>= 1;
    if (e != 0)
      CALC_STEP(mul(b, b, b), "DVCICalcNumIntPower error in Mul");
  }
  // In the other negative cases, one reciprocal of the whole power ends the work.
  if (invert)
    CALC_STEP(div(one, r, r), "DVCICalcNumIntPower error in Div");
  result = r;
  return 0;
}

int power(const Num &x, const Num &y, Num &result)
{
  Num r;
  // 0^0 is one, zero to a negative power is positive infinity, zero to a positive power is zero; a
  // zero y otherwise gives one.
  if (is_zero(x)) {
    if (is_zero(y))
      r = make_int(1);
    else if (is_negative(y))
      set_inf(r, 1);
    else
      set_zero(r);
  } else if (is_zero(y)) {
    r = make_int(1);
  } else if (!is_inf(x) && !is_inf(y)) {
    int s = 1;
    if (is_negative(x)) {
      // A negative base needs an integer exponent; the result's sign follows the parity of the
      // units limb, which with an even limb base is the parity of the whole integer.
      if (has_fraction(y)) {
        DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumPower error in (-x)^t.001 is error");
        return -1;
      }
      s = y.data_part[kUnits] % 2 == 1 ? -1 : 1;
    }
    // x^y = exp(y × ln|x|).
    CALC_STEP(ln(abs_of(x), r), "DVCICalcNumPower error in Ln");
    CALC_STEP(mul(y, r, r), "DVCICalcNumPower error in Mul");
    CALC_STEP(exp(r, r), "DVCICalcNumPower error in Exp");
    with_sign(r, s);
  } else if (!is_inf(x)) {  // y infinite
    if (is_negative(x)) {
      set_inf(r, -1);
    } else {
      // Positive finite x with infinite y: 1 stays 1; x above 1 with positive y, or below 1 with
      // negative y, gives +inf; the rest gives zero.
      const int c = compare(x, make_int(1));
      if (c == 0)
        r = make_int(1);
      else if ((c > 0) == (sign_of(y) > 0))
        set_inf(r, 1);
      else
        set_zero(r);
    }
  } else if (!is_inf(y)) {  // x infinite
    // Infinite x with finite y: a negative y gives zero; a positive base or an even integer y
    // gives +inf, the other cases -inf.
    if (is_negative(y))
      set_zero(r);
    else if (sign_of(x) > 0 || (!has_fraction(y) && y.data_part[kUnits] % 2 == 0))
      set_inf(r, 1);
    else
      set_inf(r, -1);
  } else {  // both infinite
    // Both infinite: a negative base returns -1; otherwise +inf or zero by y's sign.
    if (sign_of(x) < 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "DVCICalcNumPower meet error infinity number");
      return -1;
    }
    if (sign_of(y) > 0)
      set_inf(r, 1);
    else
      set_zero(r);
  }
  result = r;
  return 0;
}

#undef CALC_STEP

}  // namespace dvoci::calc

// ---- exported interface ----------------------------------------------------

namespace {

namespace calc = dvoci::calc;

// traced()
//   Entry and exit lines at DEBUG around one calculator routine.
template <class F>
sb4 traced(const char *name, F &&work)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "%s start", name);
  // The routine's int status is passed on unchanged as an sb4.
  const sb4 rc = static_cast<sb4>(work());
  DVCI_LOG(LOG_LEVEL_DEBUG, "%s end, ret:%d", name, rc);
  return rc;
}

sb4 null_argument(const char *name)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s get a null pointer", name);
  // Returns -2 after logging the caller's name; the checked routines below use it for a NULL
  // pointer.
  return -2;
}

}  // namespace

extern "C" {

sb4 DVCICalcNumFromNumber(DVCICalcNumber *calc, const OCINumber *number)
{
  if (calc == nullptr || number == nullptr)
    return null_argument(__func__);
  return traced(__func__, [&] { return calc::from_number(*calc, *number); });
}

sb4 DVCICalcNumToNumber(const DVCICalcNumber *calc, OCINumber *number)
{
  if (calc == nullptr || number == nullptr)
    return null_argument(__func__);
  return traced(__func__, [&] { return calc::to_number(*calc, *number); });
}

void DVCICalcNumInit(DVCICalcNumber *calc)
{
  if (calc != nullptr)
    calc::init(*calc);
}

// A plain struct copy; src and dst may be the same object.
sb4 DVCICalcNumAssign(const DVCICalcNumber *src, DVCICalcNumber *dst)
{
  if (src == nullptr || dst == nullptr)
    return null_argument(__func__);
  *dst = *src;
  return 0;
}

void DVCICalcNumNeg(DVCICalcNumber *calc)
{
  // Flips the sign byte only, so a zero's sign of 0 stays 0.
  if (calc != nullptr)
    calc->num_signed = static_cast<sb1>(-calc->num_signed);
}

void DVCICalcNumToZero(DVCICalcNumber *calc)
{
  if (calc != nullptr)
    calc::set_zero(*calc);
}

void DVCICalcNumToInfinity(DVCICalcNumber *calc, int sign)
{
  // A negative sign gives negative infinity, any other value positive infinity.
  if (calc != nullptr)
    calc::set_inf(*calc, sign);
}

void DVCICalcNumToRound(DVCICalcNumber *calc)
{
  // Clears the fraction through calc::truncate: 2.7 becomes 2 and -2.7 becomes -2.
  if (calc != nullptr)
    calc::truncate(*calc);
}

void initNullValue(DVCICalcNumber *calc)
{
  // The same zero as initCalcNumberFromInt with 0: sign 1 and is_zero set.
  if (calc != nullptr)
    calc::set_int(*calc, 0);
}

void initCalcNumberFromInt(DVCICalcNumber *calc, sb8 value)
{
  if (calc != nullptr)
    calc::set_int(*calc, value);
}

void DVCICalcNumSetPi(DVCICalcNumber *calc)
{
  if (calc != nullptr)
    calc::set_pi(*calc);
}

void DVCICalcNumSetPiDouble(DVCICalcNumber *calc)
{
  if (calc != nullptr)
    calc::set_pi_double(*calc);
}

void DVCICalcNumSetPiHalf(DVCICalcNumber *calc)
{
  if (calc != nullptr)
    calc::set_pi_half(*calc);
}

sb4 DVCICalcNumToStr(const DVCICalcNumber *calc, char *buf, size_t buf_len)
{
  if (calc == nullptr || buf == nullptr)
    return null_argument(__func__);
  return traced(__func__, [&] { return calc::to_str(*calc, buf, buf_len); });
}

sb4 DVCICalcNumCompare(const DVCICalcNumber *a, const DVCICalcNumber *b)
{
  // A NULL argument compares as equal (0).
  return a == nullptr || b == nullptr ? 0 : calc::compare(*a, *b);
}

sb4 DVCICalcNumCompareAbs(const DVCICalcNumber *a, const DVCICalcNumber *b)
{
  return a == nullptr || b == nullptr ? 0 : calc::abs_compare(*a, *b);
}

// Same result as DVCICalcNumCompareAbs.
sb4 DVCICalcNumAbsCompare(const DVCICalcNumber *a, const DVCICalcNumber *b)
{
  return a == nullptr || b == nullptr ? 0 : calc::abs_compare(*a, *b);
}

// Two operands and a result: NULL check, trace, work.
#define DVCI_CALC_BINARY(fn, work)                                                                   \
  sb4 fn(const DVCICalcNumber *a, const DVCICalcNumber *b, DVCICalcNumber *out)                      \
  {                                                                                                  \
    if (a == nullptr || b == nullptr || out == nullptr)                                              \
      return null_argument(__func__);                                                                \
    return traced(__func__, [&] { return work(*a, *b, *out); });                                     \
  }

// One operand and a result.
#define DVCI_CALC_UNARY(fn, work)                                                                    \
  sb4 fn(const DVCICalcNumber *x, DVCICalcNumber *out)                                               \
  {                                                                                                  \
    if (x == nullptr || out == nullptr)                                                              \
      return null_argument(__func__);                                                                \
    return traced(__func__, [&] { return work(*x, *out); });                                         \
  }

// A binary routine checks its three pointers, logs entry and exit and returns the calc status; the
// output may be one of the inputs, since results are built in a local first.
DVCI_CALC_BINARY(DVCICalcNumAdd, calc::add)
DVCI_CALC_BINARY(DVCICalcNumSub, calc::sub)
DVCI_CALC_BINARY(DVCICalcNumMul, calc::mul)
DVCI_CALC_BINARY(DVCICalcNumDiv, calc::div)
DVCI_CALC_BINARY(DVCICaclNumDivOneDivisor, calc::div_one)
DVCI_CALC_BINARY(DVCICalcNumMod, calc::mod)
DVCI_CALC_BINARY(DVCICaclNumModOneDivsor, calc::mod_one)
DVCI_CALC_BINARY(DVCICalcNumAtan2, calc::atan2)
DVCI_CALC_BINARY(DVCICalcNumPower, calc::power)

sb4 DVCICalcNumMulWhitInterge(const DVCICalcNumber *multiplicand, ub4 n, DVCICalcNumber *product)
{
  if (multiplicand == nullptr || product == nullptr)
    return null_argument(__func__);
  return traced(__func__, [&] { return calc::mul_int(*multiplicand, n, *product); });
}

// Unary routines follow the same pattern with one operand and a result.
DVCI_CALC_UNARY(DVCICalcNumSqrt, calc::sqrt)
DVCI_CALC_UNARY(DVCICalcNumSin, calc::sin)
DVCI_CALC_UNARY(DVCICalcNumCos, calc::cos)
DVCI_CALC_UNARY(DVCICalcNumTan, calc::tan)
DVCI_CALC_UNARY(DVCICalcNumSinWithRound, calc::sin_round)
DVCI_CALC_UNARY(DVCICalcNumCosWithRound, calc::cos_round)
DVCI_CALC_UNARY(DVCICalcNumTanWithRound, calc::tan_round)
DVCI_CALC_UNARY(DVCICalcNumAtan, calc::atan)
DVCI_CALC_UNARY(DVCICalcNumAsin, calc::asin)
DVCI_CALC_UNARY(DVCICalcNumAcos, calc::acos)
DVCI_CALC_UNARY(DVCICalcNumExp, calc::exp)
DVCI_CALC_UNARY(DVCICalcNumSinh, calc::sinh)
DVCI_CALC_UNARY(DVCICalcNumCosh, calc::cosh)
DVCI_CALC_UNARY(DVCICalcNumTanh, calc::tanh)
DVCI_CALC_UNARY(DVCICalcNumLn, calc::ln)

sb4 DVCICalcNumCeil(const DVCICalcNumber *x, DVCICalcNumber *result)
{
  if (x == nullptr || result == nullptr)
    return null_argument(__func__);
  // Ceil and floor share ceil_floor and differ only in the direction flag.
  return traced(__func__, [&] { return calc::ceil_floor(*x, true, *result); });
}

sb4 DVCICalcNumFloor(const DVCICalcNumber *x, DVCICalcNumber *result)
{
  if (x == nullptr || result == nullptr)
    return null_argument(__func__);
  return traced(__func__, [&] { return calc::ceil_floor(*x, false, *result); });
}

sb4 DVCICalcNumIntPower(const DVCICalcNumber *base, sb4 n, DVCICalcNumber *result)
{
  if (base == nullptr || result == nullptr)
    return null_argument(__func__);
  return traced(__func__, [&] { return calc::int_power(*base, n, *result); });
}

#undef DVCI_CALC_BINARY
#undef DVCI_CALC_UNARY

// ---- generic limb routines -------------------------------------------------

sb4 calc_add(const ub4 *a, sb1 alen, const ub4 *b, sb1 blen, ub4 *out)
{
  // These arrays are least significant first, with lengths in limbs; the longer length is used and
  // a missing limb reads as zero.
  if (a == nullptr || b == nullptr || out == nullptr)
    return null_argument(__func__);
  if (alen < 0 || blen < 0)
    return -1;
  const int len = alen > blen ? alen : blen;
  ub4 carry = 0;
  for (int i = 0; i < len; i++) {
    const ub4 s = (i < alen ? a[i] : 0) + (i < blen ? b[i] : 0) + carry;
    carry = s >= calc::kBase ? 1 : 0;
    // out receives max(alen, blen) limbs; the final carry is not returned.
    out[i] = s - carry * calc::kBase;
  }
  return 0;
}

sb4 calc_sub(const ub4 *a, sb1 alen, const ub4 *b, sb1 blen, ub4 *borrow, ub4 *out)
{
  if (a == nullptr || b == nullptr || borrow == nullptr || out == nullptr)
    return null_argument(__func__);
  if (alen < 0 || blen < 0)
    return -1;
  const int len = alen > blen ? alen : blen;
  ub4 br = 0;
  for (int i = 0; i < len; i++) {
    const ub4 x = i < alen ? a[i] : 0, need = (i < blen ? b[i] : 0) + br;
    br = x < need ? 1 : 0;
    // With b larger than a, *borrow ends as 1 and out holds a - b + 10^(8·len).
    out[i] = x + br * calc::kBase - need;
  }
  *borrow = br;
  return 0;
}

sb4 calc_mul(ub4 *a, sb1 len, ub4 m)
{
  if (a == nullptr)
    return null_argument(__func__);
  if (len < 0)
    return -1;
  ub8 carry = 0;
  for (int i = 0; i < len; i++) {
    const ub8 t = static_cast<ub8>(a[i]) * m + carry;
    a[i] = static_cast<ub4>(t % calc::kBase);
    carry = t / calc::kBase;
  }
  // a needs len + 1 limbs: the carry out of the top limb is stored at a[len].
  a[len] = static_cast<ub4>(carry);
  return 0;
}

sb4 calc_div(ub4 *a, sb1 len, ub4 d, ub4 *remainder)
{
  if (a == nullptr || remainder == nullptr)
    return null_argument(__func__);
  if (len < 0 || d == 0)
    return -1;
  // Short division from the most significant limb; a becomes the quotient in place and the last
  // remainder goes out.
  ub8 rem = 0;
  for (int i = len - 1; i >= 0; i--) {
    const ub8 cur = rem * calc::kBase + a[i];
    a[i] = static_cast<ub4>(cur / d);
    rem = cur % d;
  }
  *remainder = static_cast<ub4>(rem);
  return 0;
}

ub4 knuth_calc_delta(sb1 j, sb1 n, const ub4 *u, const ub4 *v)
{
  // Invalid arguments give 0 as the estimate rather than an error status.
  if (u == nullptr || v == nullptr || j < 0 || n < 1 || v[n - 1] == 0)
    return 0;
  return calc::knuth_delta(j, n, u, v);
}

sb4 knuth_probe_quotient(sb1 j, sb1 n, ub4 *u, const ub4 *v, ub4 *q)
{
  if (u == nullptr || v == nullptr || q == nullptr)
    return null_argument(__func__);
  if (j < 0 || n < 1)
    return -1;
  calc::knuth_probe(j, n, u, v, *q);
  return 0;
}

sb4 dvci_knuth_div(const ub4 *u, const ub4 *v, sb1 m, sb1 n, ub4 *quotient, ub4 *remainder)
{
  if (u == nullptr || v == nullptr || quotient == nullptr || remainder == nullptr)
    return null_argument(__func__);
  // u has m + n limbs and must fit long_divide's work arrays; quotient gets m + 1 limbs and
  // remainder n limbs.
  if (m < 0 || n < 1 || m + n > calc::kDivLimbs - 1 || v[n - 1] == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "dvci_knuth_div get a invalid length, m:%d, n:%d", m, n);
    return -1;
  }
  calc::long_divide(u, m + n, v, n, quotient, remainder);
  return 0;
}

}  // extern "C"
