// The decimal calculator: a fixed-point work number of 160 integer and 160
// fraction digits, its conversions from and to OCINumber, its arithmetic,
// and the mathematical functions built on it.
//
// A DVCICalcNumber holds 40 base-10^8 limbs, most significant first; limb i
// has the weight 10^(8 x (19 - i)), so limbs 0..19 are the integer part
// (limb 19 the units group) and limbs 20..39 the fraction (limb 20 the first
// eight decimals).  Results are exact, or rounded half up at the 160th
// fraction digit where a product or quotient needs more; a result too large
// for 160 integer digits becomes an infinity of its sign.  Overflow is never
// an error.
//
// Every routine is stateless and reentrant; work numbers are plain values
// on the caller's stack.  Routines that return a status return 0 on
// success, -2 when a required pointer is NULL and -1 for a bad value
// (division by zero, a malformed number, an argument outside the domain).
// A result is written only on success and may be the same object as an
// input.
#ifndef OCI_CALC_NUMBER_H
#define OCI_CALC_NUMBER_H

#include <stddef.h>

#include "orl.h"

#define DVCI_CALC_LIMBS 40
#define DVCI_CALC_UNITS_LIMB 19
#define DVCI_CALC_LIMB_BASE 100000000u

typedef struct DVCICalcNumber {
  ub4 data_part[DVCI_CALC_LIMBS];  // limbs, each 0..99999999
  sb1 num_signed;                  // +1 or -1; 0 in a zero from DVCICalcNumToZero
  sb1 num_infinity;                // 1 for plus or minus infinity (limbs all zero)
  sb1 start_pos;                   // first non-zero limb, -1 when none
  sb1 end_pos;                     // last non-zero limb, -1 when none
  sb1 is_zero;                     // 1 for a finite all-zero number
} DVCICalcNumber;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- conversions and state ---------------------------------------------- */

// DVCICalcNumFromNumber()
//   Decodes an OCINumber.  {2, 255, 101} is plus infinity, {1, 0} minus
//   infinity, any exponent byte 128 zero.  Digits below 10^-160 are dropped.
//   Returns: 0; -2 for NULL; -1 for a length byte of 0 or above 21 or a
//   digit byte outside the digit range.
sb4 DVCICalcNumFromNumber(DVCICalcNumber *calc, const OCINumber *number);

// DVCICalcNumToNumber()
//   Encodes into canonical OCINumber bytes, rounding half up to 20 base-100
//   digits.  Base-100 exponents above 62 give the infinity of the sign;
//   positive values below 10^-128 and negative ones below 10^-130 give zero.
//   Returns: 0; -2 for a NULL pointer.
sb4 DVCICalcNumToNumber(const DVCICalcNumber *calc, OCINumber *number);

// Recomputes start_pos, end_pos and is_zero from the limbs; clears the limbs
// of an infinite number; any sign other than -1 becomes +1.
void DVCICalcNumInit(DVCICalcNumber *calc);

// Copies every field of src to dst.  Returns 0, or -2 for NULL.
sb4 DVCICalcNumAssign(const DVCICalcNumber *src, DVCICalcNumber *dst);

// Negates the sign in place (a sign of 0 stays 0).
void DVCICalcNumNeg(DVCICalcNumber *calc);

// Makes zero: limbs cleared, positions -1, is_zero 1, num_infinity 0,
// num_signed 0.
void DVCICalcNumToZero(DVCICalcNumber *calc);

// Makes the infinity of sign (negative = minus, otherwise plus).
void DVCICalcNumToInfinity(DVCICalcNumber *calc, int sign);

// Truncates toward zero: clears the fraction limbs and renormalises (a
// negative fraction becomes a zero with sign -1).
void DVCICalcNumToRound(DVCICalcNumber *calc);

// Zero with sign +1.
void initNullValue(DVCICalcNumber *calc);

// The value of an integer: its magnitude in limbs 19, 18, 17 and its sign.
void initCalcNumberFromInt(DVCICalcNumber *calc, sb8 value);

// pi, 2 pi and pi/2, exact to 160 decimals.
void DVCICalcNumSetPi(DVCICalcNumber *calc);
void DVCICalcNumSetPiDouble(DVCICalcNumber *calc);
void DVCICalcNumSetPiHalf(DVCICalcNumber *calc);

// DVCICalcNumToStr()
//   Debugging text: "inf", "-inf", "0", or an optional '-', the integer
//   limbs ("%d," then "%08d,"), '.' ("0." without integer limbs) and the
//   fraction limbs up to end_pos ("%08d,"); 123.456 gives "123,.45600000,".
//   The text is NUL-terminated.
//   Returns: 0; -2 for NULL or a buffer shorter than the limb count plus
//   one; -1 when the text does not fit.
sb4 DVCICalcNumToStr(const DVCICalcNumber *calc, char *buf, size_t buf_len);

/* ---- comparison --------------------------------------------------------- */

// -1, 0 or 1 as a is below, equal to or above b (infinities beyond every
// finite value, two infinities of one sign equal); 0 when a pointer is NULL.
sb4 DVCICalcNumCompare(const DVCICalcNumber *a, const DVCICalcNumber *b);

// -1, 0 or 1 by magnitude (infinity above every finite value); the two
// names give the same answers; 0 when a pointer is NULL.
sb4 DVCICalcNumCompareAbs(const DVCICalcNumber *a, const DVCICalcNumber *b);
sb4 DVCICalcNumAbsCompare(const DVCICalcNumber *a, const DVCICalcNumber *b);

/* ---- arithmetic --------------------------------------------------------- */

// sum = augend + addend.  -1 for a non-zero operand whose sign is not +1/-1.
sb4 DVCICalcNumAdd(const DVCICalcNumber *augend, const DVCICalcNumber *addend, DVCICalcNumber *sum);

// difference = minuend - subtrahend.  Plus infinity minus plus infinity
// gives zero, minus infinity minus minus infinity gives minus infinity.
sb4 DVCICalcNumSub(const DVCICalcNumber *minuend, const DVCICalcNumber *subtrahend,
                   DVCICalcNumber *difference);

// product = multiplicand x multiplier, rounded half up at the 160th
// fraction digit.  A zero operand gives zero, also against an infinity.
sb4 DVCICalcNumMul(const DVCICalcNumber *multiplicand, const DVCICalcNumber *multiplier,
                   DVCICalcNumber *product);

// product = multiplicand x n (exact; an infinite multiplicand gives the
// infinity of its sign unless n is 0).
sb4 DVCICalcNumMulWhitInterge(const DVCICalcNumber *multiplicand, ub4 n, DVCICalcNumber *product);

// quotient = dividend / divisor, rounded half up at the 160th fraction
// digit.  -1 for a zero divisor.  An infinite dividend gives infinity, an
// infinite divisor zero.
sb4 DVCICalcNumDiv(const DVCICalcNumber *dividend, const DVCICalcNumber *divisor, DVCICalcNumber *quotient);

// The division for a divisor with one non-zero limb: as DVCICalcNumDiv, but
// a dropped part of exactly one half is not rounded up.  -1 for a divisor
// with more than one non-zero limb.
sb4 DVCICaclNumDivOneDivisor(const DVCICalcNumber *dividend, const DVCICalcNumber *divisor,
                             DVCICalcNumber *quotient);

// remainder = modend - trunc(modend / modor) x modor (the sign of modend).
// -1 for a zero divisor; an infinite modend gives zero, an infinite modor a
// copy of modend.
sb4 DVCICalcNumMod(const DVCICalcNumber *modend, const DVCICalcNumber *modor, DVCICalcNumber *remainder);

// The remainder for a divisor with one non-zero limb (-1 for a divisor with
// more than one).
sb4 DVCICaclNumModOneDivsor(const DVCICalcNumber *modend, const DVCICalcNumber *modor,
                            DVCICalcNumber *remainder);

/* ---- generic base-10^8 limb routines (arrays least significant first) --- */

// out = a + b over the longer length; a final carry is dropped.
sb4 calc_add(const ub4 *a, sb1 alen, const ub4 *b, sb1 blen, ub4 *out);

// out = a - b over the longer length; *borrow gets the final borrow (0/1).
sb4 calc_sub(const ub4 *a, sb1 alen, const ub4 *b, sb1 blen, ub4 *borrow, ub4 *out);

// a x= m in place over len limbs; the final carry is stored at a[len].
sb4 calc_mul(ub4 *a, sb1 len, ub4 m);

// a /= d in place from the top limb down; *remainder gets the remainder.
// -1 for d = 0.
sb4 calc_div(ub4 *a, sb1 len, ub4 d, ub4 *remainder);

// The quotient-digit estimate for position j of a long division of the
// normalised u by the normalised v of n limbs (v[n-1] >= 10^8 / 2).
ub4 knuth_calc_delta(sb1 j, sb1 n, const ub4 *u, const ub4 *v);

// Subtracts *q x v from u[j..j+n]; when that goes negative, lowers *q by
// one and adds v back.
sb4 knuth_probe_quotient(sb1 j, sb1 n, ub4 *u, const ub4 *v, ub4 *q);

// Long division of u (m + n limbs) by v (n limbs, top limb non-zero):
// quotient gets m + 1 limbs, remainder n limbs.  u and v are not changed.
// -1 for a bad length or a zero top divisor limb.
sb4 dvci_knuth_div(const ub4 *u, const ub4 *v, sb1 m, sb1 n, ub4 *quotient, ub4 *remainder);

/* ---- mathematical functions -------------------------------------------- */

// Square root (zero and negative arguments give zero, plus infinity itself).
sb4 DVCICalcNumSqrt(const DVCICalcNumber *x, DVCICalcNumber *result);
// Ceiling and floor (infinities unchanged).
sb4 DVCICalcNumCeil(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumFloor(const DVCICalcNumber *x, DVCICalcNumber *result);
// Sine, cosine and tangent at full precision (an infinite argument gives
// sine 0 and cosine 1; a zero cosine gives an infinite tangent).
sb4 DVCICalcNumSin(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumCos(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumTan(const DVCICalcNumber *x, DVCICalcNumber *result);
// The same rounded half up (away from zero) to 38 decimals; the tangent is
// the rounded sine over the rounded cosine.
sb4 DVCICalcNumSinWithRound(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumCosWithRound(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumTanWithRound(const DVCICalcNumber *x, DVCICalcNumber *result);
// Arc tangent, arc sine and arc cosine (-1 for |x| > 1).
sb4 DVCICalcNumAtan(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumAsin(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumAcos(const DVCICalcNumber *x, DVCICalcNumber *result);
// Arc tangent of y / x by quadrant; (0, 0) gives 0.
sb4 DVCICalcNumAtan2(const DVCICalcNumber *y, const DVCICalcNumber *x, DVCICalcNumber *result);
// e to the x: plus infinity for x >= 369, zero for x <= -369.
sb4 DVCICalcNumExp(const DVCICalcNumber *x, DVCICalcNumber *result);
// Hyperbolic sine, cosine and tangent.
sb4 DVCICalcNumSinh(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumCosh(const DVCICalcNumber *x, DVCICalcNumber *result);
sb4 DVCICalcNumTanh(const DVCICalcNumber *x, DVCICalcNumber *result);
// Natural logarithm: -1 for a negative argument, minus infinity for zero.
sb4 DVCICalcNumLn(const DVCICalcNumber *x, DVCICalcNumber *result);
// base to the power n (-1 for a zero base with a negative n).
sb4 DVCICalcNumIntPower(const DVCICalcNumber *base, sb4 n, DVCICalcNumber *result);
// x to the y; -1 for a negative x with a fractional y.
sb4 DVCICalcNumPower(const DVCICalcNumber *x, const DVCICalcNumber *y, DVCICalcNumber *result);

#ifdef __cplusplus
}
#endif

#endif
