/* libdvci: the OCI value types (NUMBER, DATE, TIMESTAMP, INTERVAL,
 * strings and raws) and their calls. */
#ifndef ORL_ORACLE
#define ORL_ORACLE

#include "oratypes.h"
#include "ocidfn.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- OCIDate ------------------------------------------------------------ */
typedef struct OCITime {
  /* Each field is a ub1, so it holds 0 to 255; nothing in the type limits an hour to 23 or a
     minute to 59. */
  ub1 OCITimeHH;
  ub1 OCITimeMI;
  ub1 OCITimeSS;
} OCITime;

/* 8 bytes: signed year, month, day, hour, minute, second. */
typedef struct OCIDate {
  /* Signed sb2, so years from -32768 to 32767 fit, negative ones included. */
  sb2 OCIDateYYYY;
  ub1 OCIDateMM;
  ub1 OCIDateDD;
  /* This member shares its name with the opaque type OCIDateTime. That is allowed because struct
     members live in their own namespace, and the macros below reach it as (date)->OCIDateTime. */
  OCITime OCIDateTime;
} OCIDate;

/* ---- OCINumber ---------------------------------------------------------- */
#define OCI_NUMBER_SIZE 22

/* 22 bytes: length byte, exponent byte, up to 20 base-100 digits and, for
 * negative numbers with fewer than 20 digits, the terminator byte 102. */
typedef struct OCINumber {
  /* 22 bytes are 1 length byte, 1 exponent byte and 20 digit bytes. A number that uses all 20
     digits leaves no byte for the 102 terminator, which is why the terminator only appears with
     fewer digits. Struct assignment copies all 22 bytes, unused tail included. */
  ub1 OCINumberPart[OCI_NUMBER_SIZE];
} OCINumber;

/* ---- OCIString and OCIRaw ------------------------------------------------ */
/* Variable-length values allocated through the environment's allocation
 * callbacks.  A NULL pointer is a NULL value. */
typedef struct OCIString OCIString;
/* Opaque like OCIString, so its bytes and length are reached only through OCIRawPtr and
   OCIRawSize. */
typedef struct OCIRaw OCIRaw;

#ifndef OCI_NLS_UPPERCASE
/* Only OCI_NLS_UPPERCASE is tested, so OCI_NLS_LOWERCASE is defined here only when UPPERCASE was
   not already defined. */
#define OCI_NLS_UPPERCASE 0x20
#define OCI_NLS_LOWERCASE 0x40
#endif

/* lhs is an OCIString **, which lets the call store a different string pointer in the caller's
   variable. */
sword OCIStringAssign(struct OCIEnv *env, struct OCIError *err, const OCIString *rhs,
                      OCIString **lhs);
sword OCIStringAssignText(struct OCIEnv *env, struct OCIError *err, const OraText *rhs,
                          ub4 rhs_len, OCIString **lhs);
/* new_size is a ub4 byte count, and str is passed by address like lhs in the assign calls. */
sword OCIStringResize(struct OCIEnv *env, struct OCIError *err, ub4 new_size, OCIString **str);
/* Returns the ub4 length directly and takes no error handle, so no failure status comes back from
   it. */
ub4 OCIStringSize(struct OCIEnv *env, const OCIString *vs);
/* Returns a writable OraText * even though the string argument is const. */
OraText *OCIStringPtr(struct OCIEnv *env, const OCIString *vs);
/* Reports the allocated size through allocsize, which can differ from the length OCIStringSize
   returns. */
sword OCIStringAllocSize(struct OCIEnv *env, struct OCIError *err, const OCIString *vs,
                         ub4 *allocsize);

/* The OCIRaw calls mirror the OCIString ones above, with byte arrays in place of text. */
sword OCIRawAssignRaw(struct OCIEnv *env, struct OCIError *err, const OCIRaw *rhs,
                      OCIRaw **lhs);
sword OCIRawAssignBytes(struct OCIEnv *env, struct OCIError *err, const ub1 *rhs, ub4 rhs_len,
                        OCIRaw **lhs);
/* new_size is a ub4 byte count, and raw is passed by address so its pointer can be replaced. */
sword OCIRawResize(struct OCIEnv *env, struct OCIError *err, ub4 new_size, OCIRaw **raw);
ub4 OCIRawSize(struct OCIEnv *env, const OCIRaw *raw);
/* Returns a writable ub1 * to the bytes, whose count OCIRawSize gives. */
ub1 *OCIRawPtr(struct OCIEnv *env, const OCIRaw *raw);
sword OCIRawAllocSize(struct OCIEnv *env, struct OCIError *err, const OCIRaw *raw,
                      ub4 *allocsize);

/* Copies srcstr with its ASCII letters changed to upper case
 * (OCI_NLS_UPPERCASE) or lower case (OCI_NLS_LOWERCASE); returns the
 * number of bytes written before the terminating zero byte. */
size_t OCIMultiByteStrCaseConversion(void *hndl, OraText *dststr, const OraText *srcstr,
                                     ub4 flag);

/* ---- OCIDate and OCIDateTime calls --------------------------------------- */
struct OCIError;
struct OCIDateTime;

/* Expands to a bare brace block, so in an if/else put it inside its own braces; a semicolon after
   the block would end the if. date is evaluated three times. */
#define OCIDateGetTime(date, hour, min, sec)                                    \
  {                                                                             \
    *(hour) = (date)->OCIDateTime.OCITimeHH;                                    \
    *(min) = (date)->OCIDateTime.OCITimeMI;                                     \
    *(sec) = (date)->OCIDateTime.OCITimeSS;                                     \
  }
/* year receives an sb2, so its target must hold negative values. */
#define OCIDateGetDate(date, year, month, day)                                  \
  {                                                                             \
    *(year) = (date)->OCIDateYYYY;                                              \
    *(month) = (date)->OCIDateMM;                                               \
    *(day) = (date)->OCIDateDD;                                                 \
  }
/* Each value is cast to ub1 without a range check, so it wraps modulo 256. For example, an hour of
   300 is stored as 44. */
#define OCIDateSetTime(date, hour, min, sec)                                    \
  {                                                                             \
    (date)->OCIDateTime.OCITimeHH = (ub1)(hour);                                \
    (date)->OCIDateTime.OCITimeMI = (ub1)(min);                                 \
    (date)->OCIDateTime.OCITimeSS = (ub1)(sec);                                 \
  }
/* year is cast to sb2, so on the usual two's-complement targets 40000 is stored as 40000 - 65536 =
   -25536; month and day wrap modulo 256. */
#define OCIDateSetDate(date, year, month, day)                                  \
  {                                                                             \
    (date)->OCIDateYYYY = (sb2)(year);                                          \
    (date)->OCIDateMM = (ub1)(month);                                           \
    (date)->OCIDateDD = (ub1)(day);                                             \
  }

/* Validity bits of OCIDateCheck. */
#define OCI_DATE_INVALID_DAY 0x1
#define OCI_DATE_DAY_BELOW_VALID 0x2
#define OCI_DATE_INVALID_MONTH 0x4
#define OCI_DATE_MONTH_BELOW_VALID 0x8
#define OCI_DATE_INVALID_YEAR 0x10
#define OCI_DATE_YEAR_BELOW_VALID 0x20
#define OCI_DATE_INVALID_HOUR 0x40
#define OCI_DATE_HOUR_BELOW_VALID 0x80
#define OCI_DATE_INVALID_MINUTE 0x100
#define OCI_DATE_MINUTE_BELOW_VALID 0x200
#define OCI_DATE_INVALID_SECOND 0x400
#define OCI_DATE_SECOND_BELOW_VALID 0x800
#define OCI_DATE_DAY_MISSING_FROM_1582 0x1000
#define OCI_DATE_YEAR_ZERO 0x2000
/* Each flag is its own bit, so valid can report several at once; for example, 0x5 is INVALID_DAY
   with INVALID_MONTH. 0x4000 is unused in this set. */
#define OCI_DATE_INVALID_FORMAT 0x8000

/* Validity bits of OCIDateTimeCheck. */
#define OCI_DT_INVALID_DAY 0x1
/* Each name shared with the OCI_DATE_* set has the same value, so a mask built from one set tests
   the other's matching bits. */
#define OCI_DT_DAY_BELOW_VALID 0x2
#define OCI_DT_INVALID_MONTH 0x4
#define OCI_DT_MONTH_BELOW_VALID 0x8
#define OCI_DT_INVALID_YEAR 0x10
#define OCI_DT_YEAR_BELOW_VALID 0x20
#define OCI_DT_INVALID_HOUR 0x40
#define OCI_DT_HOUR_BELOW_VALID 0x80
#define OCI_DT_INVALID_MINUTE 0x100
#define OCI_DT_MINUTE_BELOW_VALID 0x200
#define OCI_DT_INVALID_SECOND 0x400
#define OCI_DT_SECOND_BELOW_VALID 0x800
#define OCI_DT_DAY_MISSING_FROM_1582 0x1000
#define OCI_DT_YEAR_ZERO 0x2000
/* The one bit this set adds to the OCIDateCheck bits, filling 0x4000, which that set leaves
   unused. */
#define OCI_DT_INVALID_TIMEZONE 0x4000
#define OCI_DT_INVALID_FORMAT 0x8000

sword OCIDateAssign(struct OCIError *err, const OCIDate *from, OCIDate *to);
/* valid is a uword pointer here but a ub4 pointer in OCIDateTimeCheck; both are unsigned int under
   oratypes.h. */
sword OCIDateCheck(struct OCIError *err, const OCIDate *date, uword *valid);
sword OCIDateCompare(struct OCIError *err, const OCIDate *date1, const OCIDate *date2,
                     sword *result);
/* num_days is a signed sb4, so a negative count can be passed. */
sword OCIDateAddDays(struct OCIError *err, const OCIDate *date, sb4 num_days, OCIDate *result);
sword OCIDateAddMonths(struct OCIError *err, const OCIDate *date, sb4 num_months,
                       OCIDate *result);
sword OCIDateDaysBetween(struct OCIError *err, const OCIDate *date1, const OCIDate *date2,
                         sb4 *num_days);
sword OCIDateLastDay(struct OCIError *err, const OCIDate *date, OCIDate *last_day);
sword OCIDateNextDay(struct OCIError *err, const OCIDate *date, const OraText *day_p,
                     ub4 day_length, OCIDate *next_day);
/* Each zone name comes with its own ub4 length, and the converted date goes into a separate
   OCIDate. */
sword OCIDateZoneToZone(struct OCIError *err, const OCIDate *date1, const OraText *zon1,
                        ub4 zon1_length, const OraText *zon2, ub4 zon2_length, OCIDate *date2);
sword OCIDateSysDate(struct OCIError *err, OCIDate *sys_date);
/* fmt_length is a ub1, so a format longer than 255 bytes cannot be described. buf_size is passed
   as a pointer, beside the output buffer. */
sword OCIDateToText(struct OCIError *err, const OCIDate *date, const OraText *fmt, ub1 fmt_length,
                    const OraText *lang_name, ub4 lang_length, ub4 *buf_size, OraText *buf);
/* The format length here is also a ub1, while the date text and language name lengths are ub4. */
sword OCIDateFromText(struct OCIError *err, const OraText *date_str, ub4 d_str_length,
                      const OraText *fmt, ub1 fmt_length, const OraText *lang_name,
                      ub4 lang_length, OCIDate *date);
/* Minutes east of Greenwich of one of the eighteen three-letter zones
 * (GMT, ADT, NST, AST, EDT, EST, CDT, CST, MDT, MST, PDT, PST, YDT, YST,
 * HDT, HST, BDT, BST; upper case).  length is 3, or 0 for a zero-ended
 * text.  0 and the offset, or -1 and 0. */
sword OCIDateGetZoneOffsetMinute(const OraText *zone, ub4 length, sb4 *offset);

/* datetime is a pointer to an opaque type, so the caller supplies a descriptor obtained elsewhere.
   The fraction fsec is a ub4, and the time zone text has a size_t length. */
sword OCIDateTimeConstruct(void *hndl, struct OCIError *err, struct OCIDateTime *datetime, sb2 yr,
                           ub1 mnth, ub1 dy, ub1 hr, ub1 mm, ub1 ss, ub4 fsec,
                           const OraText *timezone, size_t timezone_length);
sword OCIDateTimeSysTimeStamp(void *hndl, struct OCIError *err, struct OCIDateTime *sys_date);
sword OCIDateTimeGetDate(void *hndl, struct OCIError *err, const struct OCIDateTime *date, sb2 *yr,
                         ub1 *mnth, ub1 *dy);
/* Takes a non-const datetime, while OCIDateTimeGetDate above takes a const one. */
sword OCIDateTimeGetTime(void *hndl, struct OCIError *err, struct OCIDateTime *datetime, ub1 *hr,
                         ub1 *mm, ub1 *ss, ub4 *fsec);
/* hr and mm are sb1, so offsets west of Greenwich come back as negative values. */
sword OCIDateTimeGetTimeZoneOffset(void *hndl, struct OCIError *err,
                                   const struct OCIDateTime *datetime, sb1 *hr, sb1 *mm);
sword OCIDateTimeGetTimeZoneName(void *hndl, struct OCIError *err,
                                 const struct OCIDateTime *datetime, ub1 *buf, ub4 *buflen);
sword OCIDateTimeAssign(void *hndl, struct OCIError *err, const struct OCIDateTime *from,
                        struct OCIDateTime *to);
sword OCIDateTimeConvert(void *hndl, struct OCIError *err, struct OCIDateTime *indate,
                         struct OCIDateTime *outdate);
sword OCIDateTimeCheck(void *hndl, struct OCIError *err, const struct OCIDateTime *date,
                       ub4 *valid);
sword OCIDateTimeCompare(void *hndl, struct OCIError *err, const struct OCIDateTime *date1,
                         const struct OCIDateTime *date2, sword *result);
/* Unlike OCIDateToText, lang_length here is a size_t and the call adds an fsprec byte. */
sword OCIDateTimeToText(void *hndl, struct OCIError *err, const struct OCIDateTime *date,
                        const OraText *fmt, ub1 fmt_length, ub1 fsprec, const OraText *lang_name,
                        size_t lang_length, ub4 *buf_size, OraText *buf);
sword OCIDateTimeFromText(void *hndl, struct OCIError *err, const OraText *date_str,
                          size_t dstr_length, const OraText *fmt, ub1 fmt_length,
                          const OraText *lang_name, size_t lang_length,
                          struct OCIDateTime *datetime);

/* ---- OCINumber calls ------------------------------------------------------ */
/* Sign flags of the integer conversions. */
#define OCI_NUMBER_UNSIGNED 0
/* Values for the sign flag of the integer conversions; for example, OCINumberFromInt(err, &v,
   sizeof v, OCI_NUMBER_SIGNED, &n) reads v as a signed integer of sizeof v bytes. */
#define OCI_NUMBER_SIGNED 2

/* inum points to an integer of inum_length bytes, so one call serves every integer width. */
sword OCINumberFromInt(struct OCIError *err, const void *inum, uword inum_length,
                       uword inum_s_flag, OCINumber *number);
sword OCINumberToInt(struct OCIError *err, const OCINumber *number, uword rsl_length,
                     uword rsl_flag, void *rsl);
sword OCINumberFromReal(struct OCIError *err, const void *rnum, uword rnum_length,
                        OCINumber *number);
sword OCINumberToReal(struct OCIError *err, const OCINumber *number, uword rsl_length, void *rsl);
/* number is an array of elems pointers, and rsl is read as elems results of rsl_length bytes each. */
sword OCINumberToRealArray(struct OCIError *err, const OCINumber **number, uword elems,
                           uword rsl_length, void *rsl);
/* buf_size is passed as a pointer beside buf, while the format and NLS parameter texts each have a
   ub4 length. */
sword OCINumberToText(struct OCIError *err, const OCINumber *number, const OraText *fmt,
                      ub4 fmt_length, const OraText *nls_params, ub4 nls_p_length,
                      ub4 *buf_size, OraText *buf);
sword OCINumberFromText(struct OCIError *err, const OraText *str, ub4 str_length,
                        const OraText *fmt, ub4 fmt_length, const OraText *nls_params,
                        ub4 nls_p_length, OCINumber *number);

sword OCINumberAdd(struct OCIError *err, const OCINumber *number1, const OCINumber *number2,
                   OCINumber *result);
sword OCINumberSub(struct OCIError *err, const OCINumber *number1, const OCINumber *number2,
                   OCINumber *result);
sword OCINumberMul(struct OCIError *err, const OCINumber *number1, const OCINumber *number2,
                   OCINumber *result);
sword OCINumberDiv(struct OCIError *err, const OCINumber *number1, const OCINumber *number2,
                   OCINumber *result);
sword OCINumberMod(struct OCIError *err, const OCINumber *number1, const OCINumber *number2,
                   OCINumber *result);
sword OCINumberPower(struct OCIError *err, const OCINumber *base, const OCINumber *number,
                     OCINumber *result);
/* The exponent is a plain sword here, while OCINumberPower above takes it as an OCINumber. */
sword OCINumberIntPower(struct OCIError *err, const OCINumber *base, const sword exp,
                        OCINumber *result);
/* The base comes before the number, the reverse of the argument order in OCINumberLn's
   one-argument form. */
sword OCINumberLog(struct OCIError *err, const OCINumber *base, const OCINumber *number,
                   OCINumber *result);
/* Takes two OCINumber arguments, while OCINumberArcTan below takes one. */
sword OCINumberArcTan2(struct OCIError *err, const OCINumber *number1, const OCINumber *number2,
                       OCINumber *result);
sword OCINumberSin(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberCos(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberTan(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberArcSin(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberArcCos(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberArcTan(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberHypSin(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberHypCos(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberHypTan(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberCeil(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberFloor(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberExp(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberLn(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberSqrt(struct OCIError *err, const OCINumber *number, OCINumber *result);

sword OCINumberAssign(struct OCIError *err, const OCINumber *from, OCINumber *to);
/* Returns void, so a failure cannot come back as a status even though an error handle is passed. */
void OCINumberSetZero(struct OCIError *err, OCINumber *num);
void OCINumberSetPi(struct OCIError *err, OCINumber *num);
sword OCINumberCmp(struct OCIError *err, const OCINumber *number1, const OCINumber *number2,
                   sword *result);
/* The sign comes back as a sword through result, not as the return value, which is the call's
   status. */
sword OCINumberSign(struct OCIError *err, const OCINumber *number, sword *result);
sword OCINumberIsZero(struct OCIError *err, const OCINumber *number, boolean *result);
sword OCINumberIsInt(struct OCIError *err, const OCINumber *number, boolean *result);
sword OCINumberAbs(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberNeg(struct OCIError *err, const OCINumber *number, OCINumber *result);
sword OCINumberInc(struct OCIError *err, OCINumber *number);
sword OCINumberDec(struct OCIError *err, OCINumber *number);
/* decplace is a signed sword, so negative values can be passed. */
sword OCINumberRound(struct OCIError *err, const OCINumber *number, sword decplace,
                     OCINumber *result);
sword OCINumberTrunc(struct OCIError *err, const OCINumber *number, sword decplace,
                     OCINumber *result);
/* nDigs is an eword, which oratypes.h defines as int. */
sword OCINumberPrec(struct OCIError *err, const OCINumber *number, eword nDigs,
                    OCINumber *result);
sword OCINumberShift(struct OCIError *err, const OCINumber *number, const sword nDig,
                     OCINumber *result);

/* ---- OCIInterval calls ---------------------------------------------------- */
/* Validity bits of OCIIntervalCheck (the fraction of a second is not
 * checked). */
#define OCI_INTER_INVALID_DAY 0x1
/* Same bit values as the day-to-second bits of OCIDateCheck; this set has no bit above 0x800. */
#define OCI_INTER_DAY_BELOW_VALID 0x2
#define OCI_INTER_INVALID_MONTH 0x4
#define OCI_INTER_MONTH_BELOW_VALID 0x8
#define OCI_INTER_INVALID_YEAR 0x10
#define OCI_INTER_YEAR_BELOW_VALID 0x20
#define OCI_INTER_INVALID_HOUR 0x40
#define OCI_INTER_HOUR_BELOW_VALID 0x80
#define OCI_INTER_INVALID_MINUTE 0x100
#define OCI_INTER_MINUTE_BELOW_VALID 0x200
#define OCI_INTER_INVALID_SECOND 0x400
#define OCI_INTER_SECOND_BELOW_VALID 0x800

/* A tag-only declaration; ocidfn.h already gives this struct the typedef OCIInterval, and
   declaring the tag again is allowed. */
struct OCIInterval;

sword OCIIntervalAssign(void *hndl, struct OCIError *err, const struct OCIInterval *inpinter,
                        struct OCIInterval *outinter);
sword OCIIntervalCheck(void *hndl, struct OCIError *err, const struct OCIInterval *interval,
                       ub4 *valid);
/* Both intervals are non-const here, unlike the const input of OCIIntervalAssign. */
sword OCIIntervalCompare(void *hndl, struct OCIError *err, struct OCIInterval *inter1,
                         struct OCIInterval *inter2, sword *result);
sword OCIIntervalAdd(void *hndl, struct OCIError *err, struct OCIInterval *addend1,
                     struct OCIInterval *addend2, struct OCIInterval *result);
sword OCIIntervalSubtract(void *hndl, struct OCIError *err, struct OCIInterval *minuend,
                          struct OCIInterval *subtrahend, struct OCIInterval *result);
/* The factor is an OCINumber passed as a non-const pointer, and the product goes into a separate
   result interval. */
sword OCIIntervalMultiply(void *hndl, struct OCIError *err, const struct OCIInterval *inter,
                          OCINumber *nfactor, struct OCIInterval *result);
sword OCIIntervalDivide(void *hndl, struct OCIError *err, struct OCIInterval *dividend,
                        OCINumber *divisor, struct OCIInterval *result);
/* The output pointers come before the interval, the reverse of OCIIntervalSetYearMonth, where the
   values come first and result last. */
sword OCIIntervalGetYearMonth(void *hndl, struct OCIError *err, sb4 *yr, sb4 *mnth,
                              const struct OCIInterval *interval);
sword OCIIntervalSetYearMonth(void *hndl, struct OCIError *err, sb4 yr, sb4 mnth,
                              struct OCIInterval *result);
/* All five parts come back as sb4, so each can be negative. */
sword OCIIntervalGetDaySecond(void *hndl, struct OCIError *err, sb4 *dy, sb4 *hr, sb4 *mm,
                              sb4 *ss, sb4 *fsec, const struct OCIInterval *interval);
sword OCIIntervalSetDaySecond(void *hndl, struct OCIError *err, sb4 dy, sb4 hr, sb4 mm, sb4 ss,
                              sb4 fsec, struct OCIInterval *result);
sword OCIIntervalToNumber(void *hndl, struct OCIError *err, const struct OCIInterval *interval,
                          OCINumber *number);
sword OCIIntervalFromNumber(void *hndl, struct OCIError *err, struct OCIInterval *interval,
                            OCINumber *number);
/* buflen is a size_t, and the length written comes back through resultlen rather than through a
   shared in/out value. */
sword OCIIntervalToText(void *hndl, struct OCIError *err, const struct OCIInterval *interval,
                        ub1 lfprec, ub1 fsprec, OraText *buffer, size_t buflen,
                        size_t *resultlen);
sword OCIIntervalFromText(void *hndl, struct OCIError *err, const OraText *inpstring,
                          size_t str_len, struct OCIInterval *result);
sword OCIIntervalFromTZ(void *hndl, struct OCIError *err, const oratext *inpstring,
                        size_t str_len, struct OCIInterval *result);

/* ---- object types, instances and collections ---------------------------- */
#ifndef OCI_TYPECODE_OBJECT
#define OCI_TYPECODE_OBJECT 108
#endif
#ifndef OCI_TYPECODE_NAMEDCOLLECTION
#define OCI_TYPECODE_NAMEDCOLLECTION 122
#endif
#ifndef OCI_TYPECODE_TABLE
/* Only OBJECT, NAMEDCOLLECTION and TABLE are guarded, so a header that defined them first keeps
   its own values. */
#define OCI_TYPECODE_TABLE 248
#endif
#define OCI_TYPECODE_VARRAY 247
/* Several typecodes equal an SQLT code in ocidfn.h, for example NUMBER 2 = SQLT_NUM, DATE 12 =
   SQLT_DAT and CHAR 96 = SQLT_AFC. Others do not match their SQLT counterpart: VARCHAR2 is 9 here,
   while SQLT_CHR is 1. */
#define OCI_TYPECODE_NUMBER 2
#define OCI_TYPECODE_VARCHAR2 9
#define OCI_TYPECODE_CHAR 96
#define OCI_TYPECODE_DATE 12
#define OCI_TYPECODE_RAW 95
#define OCI_TYPECODE_INTEGER 3
#define OCI_TYPECODE_FLOAT 4
#define OCI_TYPECODE_BFLOAT 100
#define OCI_TYPECODE_BDOUBLE 101
#define OCI_TYPECODE_TIMESTAMP 187
#define OCI_TYPECODE_TIMESTAMP_TZ 188
#define OCI_TYPECODE_TIMESTAMP_LTZ 232
#define OCI_TYPECODE_INTERVAL_YM 189
#define OCI_TYPECODE_INTERVAL_DS 190
/* OCI_TYPECODE_ERRHP below has the same value, 283, so the two cannot both be case labels in one
   switch. */
#define OCI_TYPECODE_NONE 283

#ifndef OCI_DURATION_DEFAULT
/* OCIDuration is a ub2, so 0xFFFF in OCI_DURATION_INVALID is its largest value. */
#define OCI_DURATION_DEFAULT 8
#endif
#define OCI_DURATION_INVALID 0xFFFF

/* The free flags are separate bits and combine with |, together with OCI_OBJECTFREE_HEADER
   (0x0004) below. */
#define OCI_OBJECTFREE_FORCE 0x0001
#define OCI_OBJECTFREE_NONULL 0x0002

/* Null indicator of a collection element. */
typedef sb2 OCIInd;
/* OCIInd is a signed sb2, so the null markers are negative values: NULL is -1, BADNULL is -2 and
   NOTNULLABLE is -3. */
#define OCI_IND_NOTNULL ((OCIInd)0)
#define OCI_IND_NULL ((OCIInd)(-1))

/* The remaining type codes. */
#define OCI_TYPECODE_REF 110
#define OCI_TYPECODE_SIGNED8 27
#define OCI_TYPECODE_SIGNED16 28
#define OCI_TYPECODE_SIGNED32 29
#define OCI_TYPECODE_REAL 21
#define OCI_TYPECODE_DOUBLE 22
#define OCI_TYPECODE_DECIMAL 7
#define OCI_TYPECODE_UNSIGNED8 23
#define OCI_TYPECODE_UNSIGNED16 25
#define OCI_TYPECODE_UNSIGNED32 26
#define OCI_TYPECODE_OCTET 245
#define OCI_TYPECODE_SMALLINT 246
#define OCI_TYPECODE_PTR 32
#define OCI_TYPECODE_VARCHAR 1
#define OCI_TYPECODE_MLSLABEL 105
#define OCI_TYPECODE_OPAQUE 58
#define OCI_TYPECODE_BLOB 113
#define OCI_TYPECODE_BFILE 114
#define OCI_TYPECODE_CLOB 112
#define OCI_TYPECODE_CFILE 115
#define OCI_TYPECODE_TIME 185
#define OCI_TYPECODE_TIME_TZ 186
#define OCI_TYPECODE_UROWID 104
#define OCI_TYPECODE_JSON 119
/* OTMFIRST and SYSFIRST are both 228, and SYSLAST (235) lies inside 228 to 320. TIMESTAMP_LTZ
   (232) falls in both ranges. */
#define OCI_TYPECODE_OTMFIRST 228
#define OCI_TYPECODE_OTMLAST 320
#define OCI_TYPECODE_SYSFIRST 228
#define OCI_TYPECODE_SYSLAST 235
#define OCI_TYPECODE_PLS_INTEGER 266
#define OCI_TYPECODE_ITABLE 251
#define OCI_TYPECODE_RECORD 250
#define OCI_TYPECODE_BOOLEAN 252
#define OCI_TYPECODE_NCHAR 286
#define OCI_TYPECODE_NVARCHAR2 287
#define OCI_TYPECODE_NCLOB 288
#define OCI_TYPECODE_ERRHP 283

/* The remaining durations. */
#ifndef OCI_DURATION_BEGIN
#define OCI_DURATION_BEGIN 10
#endif
#ifndef OCI_DURATION_USER_CALLBACK
/* Together with DEFAULT (8) and INVALID (0xFFFF), the durations run NEXT 6, USER_CALLBACK 7, BEGIN
   10, STATEMENT 13 and CALLOUT 14. LAST equals CALLOUT, so a loop up to LAST inclusive reaches
   CALLOUT. */
#define OCI_DURATION_USER_CALLBACK 7
#endif
#ifndef OCI_DURATION_NEXT
#define OCI_DURATION_NEXT 6
#endif
#ifndef OCI_DURATION_STATEMENT
#define OCI_DURATION_STATEMENT 13
#endif
#ifndef OCI_DURATION_CALLOUT
#define OCI_DURATION_CALLOUT 14
#endif
#ifndef OCI_DURATION_LAST
#define OCI_DURATION_LAST 14
#endif

/* More null indicator values. */
#define OCI_IND_BADNULL ((OCIInd)(-2))
#define OCI_IND_NOTNULLABLE ((OCIInd)(-3))

/* Largest OCIString. */
#define OCI_STRING_MAXLEN 4000

/* More OCIObjectFree flags. */
#define OCI_OBJECTFREE_HEADER 0x0004

/* OCI_TYPEGET_HEADER is 0, so a zero-filled option asks for the header only. */
typedef enum OCITypeGetOpt { OCI_TYPEGET_HEADER = 0, OCI_TYPEGET_ALL = 1 } OCITypeGetOpt;
/* The values are 1, 3, 4 and 5, so there is no option with value 2 and a zero-filled OCIPinOpt
   holds none of them. */
typedef enum OCIPinOpt {
  OCI_PIN_DEFAULT = 1,
  OCI_PIN_ANY = 3,
  OCI_PIN_RECENT = 4,
  OCI_PIN_LATEST = 5
} OCIPinOpt;
/* Starts at 1 like OCIPinOpt, so a zero-filled lock option is none of these. */
typedef enum OCILockOpt { OCI_LOCK_NONE = 1, OCI_LOCK_X = 2, OCI_LOCK_X_NOWAIT = 3 } OCILockOpt;

struct OCISvcCtx;

/* Type descriptors belong to the environment's type cache: never free them. */
sword OCITypeByName(struct OCIEnv *env, struct OCIError *err, const struct OCISvcCtx *svc,
                    const oratext *schema_name, ub4 s_length, const oratext *type_name,
                    ub4 t_length, const oratext *version_name, ub4 v_length,
                    OCIDuration pin_duration, OCITypeGetOpt get_option, OCIType **tdo);
/* Returns the name pointer and writes its length through n_length, so read n_length rather than
   scanning for an end. */
const oratext *OCITypeName(struct OCIEnv *env, struct OCIError *err, const OCIType *tdo,
                           ub4 *n_length);
const oratext *OCITypeSchema(struct OCIEnv *env, struct OCIError *err, const OCIType *tdo,
                             ub4 *n_length);
/* Returns the code itself instead of a sword status; OCITypeCollTypeCode and OCITypeElemTypeCode
   follow the same pattern. */
OCITypeCode OCITypeTypeCode(struct OCIEnv *env, struct OCIError *err, const OCIType *tdo);
OCITypeCode OCITypeCollTypeCode(struct OCIEnv *env, struct OCIError *err, const OCIType *tdo);
OCITypeCode OCITypeElemTypeCode(struct OCIEnv *env, struct OCIError *err,
                                const OCITypeElem *elem);
sword OCITypeCollElem(struct OCIEnv *env, struct OCIError *err, const OCIType *tdo,
                      OCITypeElem **element);
/* pin_option and lock_option take the OCIPinOpt and OCILockOpt values above, and the pinned
   instance comes back through object. */
sword OCIObjectPin(struct OCIEnv *env, struct OCIError *err, OCIRef *object_ref,
                   OCIComplexObject *corhdl, OCIPinOpt pin_option, OCIDuration pin_duration,
                   OCILockOpt lock_option, void **object);

/* Instances: an object instance is the memory of its attributes (see the
 * type's layout); a collection instance is an OCIColl. */
sword OCIObjectNew(struct OCIEnv *env, struct OCIError *err, const struct OCISvcCtx *svc,
                   OCITypeCode typecode, OCIType *tdo, void *table, OCIDuration duration,
                   boolean value, void **instance);
/* flags is a ub2 built from the OCI_OBJECTFREE_* bits, for example OCI_OBJECTFREE_FORCE |
   OCI_OBJECTFREE_NONULL = 0x0003. */
sword OCIObjectFree(struct OCIEnv *env, struct OCIError *err, void *instance, ub2 flags);

/* Collections.  Elements are addressed from 0; an element's indicator is
 * an OCIInd. */
sword OCICollSize(struct OCIEnv *env, struct OCIError *err, const OCIColl *coll, sb4 *size);
sword OCITableSize(struct OCIEnv *env, struct OCIError *err, const OCITable *tbl, sb4 *size);
/* Returns an sb4 directly and takes no error handle, unlike OCICollSize, which reports through a
   pointer. */
sb4 OCICollMax(struct OCIEnv *env, const OCIColl *coll);
/* index is an sb4 counted from 0, as the comment on the collection calls says; exists, elem and
   elemind are all outputs. */
sword OCICollGetElem(struct OCIEnv *env, struct OCIError *err, const OCIColl *coll, sb4 index,
                     boolean *exists, void **elem, void **elemind);
/* Same shape as OCICollGetElem, plus a uword pointer nelems. */
sword OCICollGetElemArray(struct OCIEnv *env, struct OCIError *err, const OCIColl *coll,
                          sb4 index, boolean *exists, void **elem, void **elemind,
                          uword *nelems);
sword OCICollIsLocator(struct OCIEnv *env, struct OCIError *err, const OCIColl *coll,
                       boolean *result);
/* The index comes first here, while OCICollAppend below takes no index and puts coll last. */
sword OCICollAssignElem(struct OCIEnv *env, struct OCIError *err, sb4 index, const void *elem,
                        const void *elemind, OCIColl *coll);
sword OCICollAssign(struct OCIEnv *env, struct OCIError *err, const OCIColl *rhs, OCIColl *lhs);
sword OCICollAppend(struct OCIEnv *env, struct OCIError *err, const void *elem,
                    const void *elemind, OCIColl *coll);
/* trim_num is a signed sb4. */
sword OCICollTrim(struct OCIEnv *env, struct OCIError *err, sb4 trim_num, OCIColl *coll);

/* ---- the rest of the published value-type calls ---------------------------
 * Declared so that programs written for the full interface compile; see the
 * README for the calls the library offers. */

/* Encapsulation of a type method (OCI_ATTR_ENCAPSULATION). */
typedef enum OCITypeEncap { OCI_TYPEENCAP_PRIVATE = 0, OCI_TYPEENCAP_PUBLIC = 1 } OCITypeEncap;

/* Flags of a type method. */
typedef enum OCITypeMethodFlag {
  /* Each flag is its own bit, so one method can carry several; for example, 0x0088 is CONSTRUCTOR
     with MAP. PIPELINED takes the top bit of 16. */
  OCI_TYPEMETHOD_INLINE = 0x0001,
  OCI_TYPEMETHOD_CONSTANT = 0x0002,
  OCI_TYPEMETHOD_VIRTUAL = 0x0004,
  OCI_TYPEMETHOD_CONSTRUCTOR = 0x0008,
  OCI_TYPEMETHOD_DESTRUCTOR = 0x0010,
  OCI_TYPEMETHOD_OPERATOR = 0x0020,
  OCI_TYPEMETHOD_SELFISH = 0x0040,
  OCI_TYPEMETHOD_MAP = 0x0080,
  OCI_TYPEMETHOD_ORDER = 0x0100,
  OCI_TYPEMETHOD_RNDS = 0x0200,
  OCI_TYPEMETHOD_WNDS = 0x0400,
  OCI_TYPEMETHOD_RNPS = 0x0800,
  OCI_TYPEMETHOD_WNPS = 0x1000,
  OCI_TYPEMETHOD_ABSTRACT = 0x2000,
  OCI_TYPEMETHOD_OVERRIDING = 0x4000,
  OCI_TYPEMETHOD_PIPELINED = 0x8000
} OCITypeMethodFlag;

/* References. */
void OCIRefClear(struct OCIEnv *env, OCIRef *ref);
/* target is an OCIRef **, so the call can store a different reference pointer in the caller's
   variable. */
sword OCIRefAssign(struct OCIEnv *env, struct OCIError *err, const OCIRef *source,
                   OCIRef **target);
/* Returns a boolean and takes no error handle; OCIRefIsNull below does the same. */
boolean OCIRefIsEqual(struct OCIEnv *env, const OCIRef *x, const OCIRef *y);
boolean OCIRefIsNull(struct OCIEnv *env, const OCIRef *ref);
ub4 OCIRefHexSize(struct OCIEnv *env, const OCIRef *ref);
/* Unlike OCIRefToHex, this needs a service context, and it writes through an OCIRef **. */
sword OCIRefFromHex(struct OCIEnv *env, struct OCIError *err, const struct OCISvcCtx *svc,
                    const oratext *hex, ub4 length, OCIRef **ref);
/* hex_length is a pointer beside the output buffer hex, with its size paired to OCIRefHexSize. */
sword OCIRefToHex(struct OCIEnv *env, struct OCIError *err, const OCIRef *ref, oratext *hex,
                  ub4 *hex_length);

/* Iterators over a collection. */
sword OCIIterCreate(struct OCIEnv *env, struct OCIError *err, const OCIColl *coll,
                    OCIIter **itr);
/* Takes the iterator by address, unlike the other iterator calls, which take OCIIter *. */
sword OCIIterDelete(struct OCIEnv *env, struct OCIError *err, OCIIter **itr);
/* Rebinds an existing iterator to coll instead of creating a new one, as OCIIterCreate does. */
sword OCIIterInit(struct OCIEnv *env, struct OCIError *err, const OCIColl *coll, OCIIter *itr);
sword OCIIterGetCurrent(struct OCIEnv *env, struct OCIError *err, const OCIIter *itr,
                        void **elem, void **elemind);
/* eoc reports the end of the collection, and OCIIterPrev below has the matching boc for the
   beginning. */
sword OCIIterNext(struct OCIEnv *env, struct OCIError *err, OCIIter *itr, void **elem,
                  void **elemind, boolean *eoc);
sword OCIIterPrev(struct OCIEnv *env, struct OCIError *err, OCIIter *itr, void **elem,
                  void **elemind, boolean *boc);

/* Nested tables: deleted elements leave holes. */
sword OCITableDelete(struct OCIEnv *env, struct OCIError *err, sb4 index, OCITable *tbl);
/* Because deleted elements leave holes, use this call or OCITableNext rather than counting up to
   OCITableSize. */
sword OCITableExists(struct OCIEnv *env, struct OCIError *err, const OCITable *tbl, sb4 index,
                     boolean *exists);
sword OCITableFirst(struct OCIEnv *env, struct OCIError *err, const OCITable *tbl, sb4 *index);
sword OCITableLast(struct OCIEnv *env, struct OCIError *err, const OCITable *tbl, sb4 *index);
/* index comes before tbl here, and both the next index and exists come back through pointers. */
sword OCITableNext(struct OCIEnv *env, struct OCIError *err, sb4 index, const OCITable *tbl,
                   sb4 *next_index, boolean *exists);
sword OCITablePrev(struct OCIEnv *env, struct OCIError *err, sb4 index, const OCITable *tbl,
                   sb4 *prev_index, boolean *exists);

/* Datetime arithmetic and the array form of a datetime. */
sword OCIDateTimeIntervalAdd(void *hndl, struct OCIError *err, struct OCIDateTime *datetime,
                             struct OCIInterval *inter, struct OCIDateTime *outdatetime);
/* Same arguments as OCIDateTimeIntervalAdd above, with the result in a separate outdatetime. */
sword OCIDateTimeIntervalSub(void *hndl, struct OCIError *err, struct OCIDateTime *datetime,
                             struct OCIInterval *inter, struct OCIDateTime *outdatetime);
/* The difference of two datetimes comes back as an interval in inter. */
sword OCIDateTimeSubtract(void *hndl, struct OCIError *err, struct OCIDateTime *indate1,
                          struct OCIDateTime *indate2, struct OCIInterval *inter);
/* len is a ub4 pointer beside the output array, and reftz is a const interval. */
sword OCIDateTimeToArray(void *hndl, struct OCIError *err, const struct OCIDateTime *datetime,
                         const struct OCIInterval *reftz, ub1 *outarray, ub4 *len, ub1 fsprec);
/* The array length is passed by value here, with a ub1 type code in front of the target datetime. */
sword OCIDateTimeFromArray(void *hndl, struct OCIError *err, ub1 *inarray, ub4 len, ub1 type,
                           struct OCIDateTime *datetime, const struct OCIInterval *reftz,
                           ub1 fsprec);

/* ---- object calls drivers link ---------------------------------------- */
/* Attributes are named by one name each (no paths into nested objects);
 * attr_value points into the instance: an OCINumber, an OCIDate, a float
 * or a double, or the slot that holds an OCIString *, OCIRaw * or
 * OCIDateTime *; an inline collection attribute is its OCIColl.
 * (OCIObjectGetInd, OCIObjectCopy, OCIObjectUnpin and OCIObjectGetTypeRef
 * are declared in ori.h, OCIObjectGetAttr and OCIObjectSetAttr in orid.h.) */

/* Calls and types are added here by area as they are built. */

#ifdef __cplusplus
}
#endif
#endif
