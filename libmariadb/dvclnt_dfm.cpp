// Oracle datetime format models: DvTime values to text and back.
//
// A model is a sequence of elements (YYYY, MON, HH24, FF3, TZH, ...),
// punctuation and "quoted text"; element names are matched in any letter
// case, and the case of a name element decides the case of the text it
// produces (MON -> JAN, Mon -> Jan, mon -> jan).  FM toggles fill mode
// (no padding blanks, no leading zeros); FX toggles exact matching of the
// text being parsed.
//
// Parsing without FX is lenient in the published ways: a punctuation run
// of the model matches any run of non-alphanumeric characters (or none),
// blanks before a field are skipped, numbers may have fewer digits than
// their element, month and day names may be full or abbreviated, MM also
// accepts a month name, YY / RR / YYY / Y also accept a full year, and
// time fields at the end of the model may be left out of the text.
//
// Calendar: Julian up to 1582-10-04, Gregorian from 1582-10-15, no year 0.
// Day counts are Julian day numbers (2000-01-01 = 2451545) made continuous
// across the missing year 0.
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <string>

#include "dvclnt_tz.h"
#include "mysql.h"

// Converts between DvTime values and text under a datetime format model, in both directions, and
// also sets a value's zone from text and maps error numbers to messages. Every pass re-reads the
// model from the start through next_token, which yields one element, literal run or quoted text at
// a time. Formatting runs check_model and check_value, copies the fields into a Value, and lets
// format_value write each element into an Out that drops and flags anything past the buffer.
// Parsing runs check_model and check_input_model, then parse_tokens fills a Parsed with the fields
// it sees. resolve then fills gaps from the current date, checks the fields against each other,
// writes the DvTime and sets its zone through apply_zone. The static asserts pin the ORACLE_TIME
// layout in size and field offsets.
static_assert(sizeof(ORACLE_TIME) == 72, "ORACLE_TIME is 72 bytes");
static_assert(offsetof(ORACLE_TIME, second_part) == 32, "ORACLE_TIME layout");
static_assert(offsetof(ORACLE_TIME, scale) == 40, "ORACLE_TIME layout");
static_assert(offsetof(ORACLE_TIME, offset_hour) == 44, "ORACLE_TIME layout");
static_assert(offsetof(ORACLE_TIME, offset_minute) == 48, "ORACLE_TIME layout");
static_assert(offsetof(ORACLE_TIME, tz_name) == 56, "ORACLE_TIME layout");
static_assert(offsetof(ORACLE_TIME, tz_abbr) == 64, "ORACLE_TIME layout");

namespace {

/* ---- error numbers ------------------------------------------------------------ */

enum : int {
  // Every non-zero result of the entry points below is one of these numbers. dv_dfm_strerror maps
  // each one except E_OK to its text in k_errors.
  E_OK = 0,
  E_TWICE = 1810,
  E_J_DDD = 1811,
  E_YEAR_TWICE = 1812,
  E_HOUR_TWICE = 1813,
  E_MONTH_TWICE = 1816,
  E_WDAY_TWICE = 1817,
  E_HH24_MERIDIAN = 1818,
  E_SIGN_ERA = 1819,
  E_INPUT_CODE = 1820,
  E_FORMAT = 1821,
  E_TRAILING = 1830,
  E_J_MONTH = 1831,
  E_J_DAY = 1834,
  E_J_WDAY = 1835,
  E_SSSSS_HOUR = 1836,
  E_SSSSS_MINUTE = 1837,
  E_SSSSS_SECOND = 1838,
  E_DATE_MONTH = 1839,
  E_SHORT = 1840,
  E_YEAR = 1841,
  E_MONTH = 1843,
  E_WDAY = 1846,
  E_DAY = 1847,
  E_DDD = 1848,
  E_HOUR12 = 1849,
  E_HOUR = 1850,
  E_MINUTE = 1851,
  E_SECOND = 1852,
  E_SSSSS = 1853,
  E_JDAY = 1854,
  E_MERIDIAN = 1855,
  E_ERA = 1856,
  E_ZONE = 1857,
  E_NUMBER = 1858,
  E_LITERAL = 1861,
  E_WIDTH = 1862,
  E_TZH = 1874,
  E_TZM = 1875,
  E_TOO_LONG = 1877,
  E_NO_SUCH_TIME = 1878,
  E_FRACTION = 1880,
  E_REGION = 1882,
};

// One row of the message table: an error number and its fixed text.
struct ErrorText {
  int code;
  const char *text;
};

// Searched linearly by dv_dfm_strerror, so the row order carries no meaning. A number missing from
// here gets the generic text.
const ErrorText k_errors[] = {
    {E_TWICE, "format code appears twice"},
    {E_J_DDD, "Julian date precludes use of day of year"},
    {E_YEAR_TWICE, "year may only be specified once"},
    {E_HOUR_TWICE, "hour may only be specified once"},
    {E_MONTH_TWICE, "month may only be specified once"},
    {E_WDAY_TWICE, "day of week may only be specified once"},
    {E_HH24_MERIDIAN, "'HH24' precludes use of meridian indicator"},
    {E_SIGN_ERA, "signed year precludes use of BC/AD"},
    {E_INPUT_CODE, "format code cannot appear in date input format"},
    {E_FORMAT, "date format not recognized"},
    {E_TRAILING, "date format picture ends before converting entire input string"},
    {E_J_MONTH, "Julian date precludes use of month"},
    {E_J_DAY, "day of month conflicts with Julian date"},
    {E_J_WDAY, "day of week conflicts with Julian date"},
    {E_SSSSS_HOUR, "hour conflicts with seconds in day"},
    {E_SSSSS_MINUTE, "minutes of hour conflicts with seconds in day"},
    {E_SSSSS_SECOND, "seconds of minute conflicts with seconds in day"},
    {E_DATE_MONTH, "date not valid for month specified"},
    {E_SHORT, "input value not long enough for date format"},
    {E_YEAR, "(full) year must be between -4713 and +9999, and not be 0"},
    {E_MONTH, "not a valid month"},
    {E_WDAY, "not a valid day of the week"},
    {E_DAY, "day of month must be between 1 and last day of month"},
    {E_DDD, "day of year must be between 1 and 365 (366 for leap year)"},
    {E_HOUR12, "hour must be between 1 and 12"},
    {E_HOUR, "hour must be between 0 and 23"},
    {E_MINUTE, "minutes must be between 0 and 59"},
    {E_SECOND, "seconds must be between 0 and 59"},
    {E_SSSSS, "seconds in day must be between 0 and 86399"},
    {E_JDAY, "julian date must be between 1 and 5373484"},
    {E_MERIDIAN, "AM/A.M. or PM/P.M. required"},
    {E_ERA, "BC/B.C. or AD/A.D. required"},
    {E_ZONE, "not a valid time zone"},
    {E_NUMBER, "a non-numeric character was found where a numeric was expected"},
    {E_LITERAL, "literal does not match format string"},
    {E_WIDTH, "the numeric value does not match the length of the format item"},
    {E_TZH, "time zone hour must be between -15 and 15"},
    {E_TZM, "time zone minute must be between -59 and 59"},
    {E_TOO_LONG, "string is too long for internal buffer"},
    {E_NO_SUCH_TIME, "specified field not found in datetime or interval"},
    {E_FRACTION, "the fractional seconds must be between 0 and 999999999"},
    {E_REGION, "timezone region not found"},
};

/* ---- calendar ------------------------------------------------------------------- */

constexpr long long k_jday_gregorian = 2299161;  // 1582-10-15
// First day of year 1. date_of_jday shifts smaller day numbers by k_year0_days before converting
// them.
constexpr long long k_jday_year1 = 1721424;      // 0001-01-01
// jday_of adds this to every negative year. The result is that 1 BC Dec 31 gets 1721423, the day
// right before k_jday_year1, with no days in between.
constexpr long long k_year0_days = 366;          // the missing year 0 (a leap year)
// Upper bound for a J element read from text. jday_of(9999, 12, 31) yields exactly this.
constexpr long long k_jday_max = 5373484;        // 9999-12-31
// The year bounds used by check_value and resolve. Year 0 is rejected separately wherever they are
// checked.
constexpr int k_year_min = -4712;
constexpr int k_year_max = 9999;

// Before 1582 every fourth year is a leap year, and from 1582 on the Gregorian century rule
// applies. The double modulo makes negative years work with C's signed %, so -4 gives 0 and -3
// gives 1.
bool is_leap(long long y)
{
  if (y < 1582)
    return ((y % 4) + 4) % 4 == 0;
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Returns 0 for a month outside 1..12, so a caller's check "day > month_days" then rejects every
// day.
int month_days(long long y, int m)
{
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12)
    return 0;
  return days[m - 1] + (m == 2 && is_leap(y) ? 1 : 0);
}

// The ten dates dropped when the Gregorian calendar begins. Callers reject them before calling
// jday_of, because the Julian branch would give them numbers that overlap October 15 onward.
bool in_gap(long long y, int m, int d) { return y == 1582 && m == 10 && d >= 5 && d <= 14; }

// Julian day of a date; year -1 is followed by year 1.
long long jday_of(long long y, int m, int d)
{
  // The first branch is the Gregorian day-number formula and the second is the Julian one, both
  // relying on C's truncating division. For example, 2000-01-01 takes the first branch with k = -1
  // and gives 2483334 + 336 - 51 + 1 - 32075 = 2451545.
  long long a = y;
  long long jd;
  if (y > 1582 || (y == 1582 && (m > 10 || (m == 10 && d >= 15)))) {
    // This is -1 for January and February and 0 for the other months, so those two months count as
    // the end of the previous year.
    long long k = (m - 14) / 12;
    jd = (1461 * (a + 4800 + k)) / 4 + (367 * (m - 2 - 12 * k)) / 12 -
         (3 * ((a + 4900 + k) / 100)) / 4 + d - 32075;
  } else {
    jd = 367 * a - (7 * (a + 5001 + (m - 9) / 7)) / 4 + (275 * m) / 9 + d + 1729777;
  }
  // Joins the two eras: jday_of(-1, 12, 31) computes 1721057, plus 366 gives 1721423. jday_of(1,
  // 1, 1) gives 1721424.
  return y < 0 ? jd + k_year0_days : jd;
}

// The date of a Julian day; false when it lies before 4713 BC.
bool date_of_jday(long long jd, long long *y, int *m, int *d)
{
  // Undoes the shift that jday_of applies to negative years. Day numbers below 366 therefore give
  // a negative j and are refused.
  long long j = jd >= k_jday_year1 ? jd : jd - k_year0_days;
  if (j < 0)
    return false;
  // Integer steps of the inverse conversion; the Gregorian correction is added only from
  // 1582-10-15 on. For example, jd 1721423 gives j 1721057 and e 6889835. From there the steps
  // give g 305 and h 1527, so the date is day 31, month 12, year 4715 - 4716 = -1.
  long long f = j + 1401;
  if (j >= k_jday_gregorian)
    f += (((4 * j + 274277) / 146097) * 3) / 4 - 38;
  long long e = 4 * f + 3;
  long long g = (e % 1461) / 4;
  long long h = 5 * g + 2;
  *d = static_cast<int>((h % 153) / 5 + 1);
  *m = static_cast<int>(((h / 153 + 2) % 12) + 1);
  *y = e / 1461 - 4716 + (12 + 2 - *m) / 12;
  return true;
}

// 0 Sunday .. 6 Saturday.
int weekday_sun0(long long jd) { return static_cast<int>(((jd + 1) % 7 + 7) % 7); }

// Supplies the default year and month for parsing, from the client's local time. If the local time
// cannot be obtained it falls back to January 2000.
void current_date(long long *year, int *month)
{
  time_t now = time(nullptr);
  struct tm tmv;
  if (localtime_r(&now, &tmv) == nullptr) {
    *year = 2000;
    *month = 1;
    return;
  }
  *year = tmv.tm_year + 1900;
  *month = tmv.tm_mon + 1;
}

/* ---- model elements ------------------------------------------------------------- */

enum Kind : uint8_t {
  // K_END marks the end of the model and K_BAD an unknown element or an unclosed quote. Several
  // spellings can share one kind: AM and PM are both K_AM, BC and AD are both K_AD, and FF1..FF9
  // are all K_FF.
  K_END,
  K_BAD,
  K_LITERAL,
  K_QUOTED,
  K_SYYYY,
  K_YCOMMA,
  K_YYYY,
  K_YYY,
  K_YY,
  K_Y,
  K_RRRR,
  K_RR,
  K_IYYY,
  K_IYY,
  K_IY,
  K_I,
  K_SCC,
  K_CC,
  K_Q,
  K_MONTH,
  K_MON,
  K_MM,
  K_RM,
  K_WW,
  K_W,
  K_IW,
  K_DDD,
  K_DD,
  K_DAY,
  K_DY,
  K_D,
  K_J,
  K_HH,
  K_HH12,
  K_HH24,
  K_MI,
  K_SSSSS,
  K_SS,
  K_FF,
  K_AM,
  K_AM_DOT,
  K_AD,
  K_AD_DOT,
  K_TZH,
  K_TZM,
  K_TZR,
  K_TZD,
  K_FM,
  K_FX,
  K_TH,
  K_X,
};

// One spelling of an element, in upper case, as next_token matches it against the model.
struct Keyword {
  const char *name;
  Kind kind;
  int digits;  // FFn precision
};

// A keyword that is a prefix of another comes after it.
const Keyword k_keywords[] = {
    {"SYYYY", K_SYYYY, 0}, {"Y,YYY", K_YCOMMA, 0}, {"YYYY", K_YYYY, 0}, {"YYY", K_YYY, 0},
    {"YY", K_YY, 0},       {"Y", K_Y, 0},          {"RRRR", K_RRRR, 0}, {"RR", K_RR, 0},
    {"RM", K_RM, 0},       {"IYYY", K_IYYY, 0},    {"IYY", K_IYY, 0},   {"IY", K_IY, 0},
    {"IW", K_IW, 0},       {"I", K_I, 0},          {"SSSSS", K_SSSSS, 0}, {"SS", K_SS, 0},
    {"SCC", K_SCC, 0},     {"CC", K_CC, 0},        {"Q", K_Q, 0},       {"MONTH", K_MONTH, 0},
    {"MON", K_MON, 0},     {"MM", K_MM, 0},        {"MI", K_MI, 0},     {"WW", K_WW, 0},
    {"W", K_W, 0},         {"DDD", K_DDD, 0},      {"DD", K_DD, 0},     {"DAY", K_DAY, 0},
    {"DY", K_DY, 0},       {"D", K_D, 0},          {"J", K_J, 0},       {"HH24", K_HH24, 0},
    {"HH12", K_HH12, 0},   {"HH", K_HH, 0},        {"FF1", K_FF, 1},    {"FF2", K_FF, 2},
    {"FF3", K_FF, 3},      {"FF4", K_FF, 4},       {"FF5", K_FF, 5},    {"FF6", K_FF, 6},
    {"FF7", K_FF, 7},      {"FF8", K_FF, 8},       {"FF9", K_FF, 9},    {"FF", K_FF, 0},
    {"FM", K_FM, 0},       {"FX", K_FX, 0},        {"A.M.", K_AM_DOT, 0}, {"P.M.", K_AM_DOT, 0},
    {"A.D.", K_AD_DOT, 0}, {"B.C.", K_AD_DOT, 0},  {"AM", K_AM, 0},     {"PM", K_AM, 0},
    {"AD", K_AD, 0},       {"BC", K_AD, 0},        {"TZH", K_TZH, 0},   {"TZM", K_TZM, 0},
    {"TZR", K_TZR, 0},     {"TZD", K_TZD, 0},      {"TH", K_TH, 0},     {"X", K_X, 0},
};

// Capital means the first letter is upper case and the rest lower case, as in "Mon". It is chosen
// by case_of.
enum class Case : uint8_t { Upper, Capital, Lower };

// One unit of the model as returned by next_token. text points into the model string, or at a
// static string for the dot that parse_tokens makes for X, and is not owned.
struct Token {
  Kind kind = K_END;
  const char *text = nullptr;  // the element as written, or the literal
  size_t len = 0;
  // The n of FFn, or 0 for a bare FF.
  int digits = 0;
  // Only applied to name, marker, numeral and suffix output.
  Case lettercase = Case::Upper;
};

// The casts to unsigned char keep the ctype calls defined for bytes above 0x7f. is_digit accepts
// only ASCII digits, while is_alpha follows the current locale.
bool is_alpha(char c) { return isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
char upper(char c) { return static_cast<char>(toupper(static_cast<unsigned char>(c))); }
char lower(char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); }

// Case of a name element: by its first letter, then its second.
Case case_of(const char *p, size_t len)
{
  // Non-letters are skipped. "A.M." is Upper (A then M), "Mon" is Capital, and "mON" is Lower
  // because only the first letter decides a lower case. A single upper-case letter such as "D"
  // ends the loop and gives Upper.
  bool seen_first = false;
  for (size_t i = 0; i < len; ++i) {
    if (!is_alpha(p[i]))
      continue;
    bool up = isupper(static_cast<unsigned char>(p[i])) != 0;
    if (!seen_first) {
      if (!up)
        return Case::Lower;
      seen_first = true;
    } else {
      return up ? Case::Upper : Case::Capital;
    }
  }
  return Case::Upper;
}

// Reads the token at *pos and moves past it.
Token next_token(const char *fmt, size_t len, size_t *pos)
{
  Token t;
  size_t p = *pos;
  if (p >= len)
    return t;
  char c = fmt[p];
  // Quoted text has no escape, so it runs to the next double quote. An unclosed quote gives K_BAD
  // and consumes the rest of the model.
  if (c == '"') {
    size_t q = p + 1;
    while (q < len && fmt[q] != '"')
      ++q;
    if (q >= len) {
      t.kind = K_BAD;
      *pos = len;
      return t;
    }
    t.kind = K_QUOTED;
    t.text = fmt + p + 1;
    t.len = q - p - 1;
    *pos = q + 1;
    return t;
  }
  // A run of non-alphanumeric characters becomes one literal. It stops at a double quote, so "-"
  // followed by a quoted string yields two tokens.
  if (!is_alnum(c)) {
    size_t q = p;
    while (q < len && !is_alnum(fmt[q]) && fmt[q] != '"')
      ++q;
    t.kind = K_LITERAL;
    t.text = fmt + p;
    t.len = q - p;
    *pos = q;
    return t;
  }
  // The first keyword that matches wins, compared after upper-casing the model's letters. That is
  // why the table lists longer spellings before their prefixes: "MONTH" before "MON", "SSSSS"
  // before "SS".
  for (const Keyword &k : k_keywords) {
    size_t n = strlen(k.name);
    if (p + n > len)
      continue;
    size_t i = 0;
    while (i < n && upper(fmt[p + i]) == k.name[i])
      ++i;
    if (i != n)
      continue;
    t.kind = k.kind;
    t.text = fmt + p;
    t.len = n;
    t.digits = k.digits;
    t.lettercase = case_of(fmt + p, n);
    *pos = p + n;
    return t;
  }
  // An alphanumeric run that starts no keyword makes the whole model invalid.
  t.kind = K_BAD;
  *pos = len;
  return t;
}

// The elements that produce or read a number. They are the only ones TH may follow, and the ones
// that make a preceding YY/YYY/Y/RR keep its width while parsing.
bool is_numeric(Kind k)
{
  switch (k) {
  case K_SYYYY: case K_YCOMMA: case K_YYYY: case K_YYY: case K_YY: case K_Y: case K_RRRR:
  case K_RR: case K_IYYY: case K_IYY: case K_IY: case K_I: case K_SCC: case K_CC: case K_Q:
  case K_MM: case K_WW: case K_W: case K_IW: case K_DDD: case K_DD: case K_D: case K_J:
  case K_HH: case K_HH12: case K_HH24: case K_MI: case K_SSSSS: case K_SS: case K_FF:
  case K_TZH: case K_TZM:
    return true;
  default:
    return false;
  }
}

// Elements that may be left out at the end of the text being parsed.
bool is_time_or_filler(Kind k)
{
  switch (k) {
  case K_LITERAL: case K_QUOTED: case K_FM: case K_FX: case K_X: case K_HH: case K_HH12:
  case K_HH24: case K_MI: case K_SS: case K_SSSSS: case K_FF: case K_AM: case K_AM_DOT:
  case K_TZH: case K_TZM: case K_TZR: case K_TZD: case K_TH:
    return true;
  default:
    return false;
  }
}

// Checks the model: every element known, TH only after a number.
int check_model(const char *fmt, size_t len)
{
  // Shared by both directions. Only K_BAD and a misplaced TH fail here; which elements may appear
  // in input is checked by check_input_model.
  size_t pos = 0;
  Kind prev = K_END;
  for (;;) {
    Token t = next_token(fmt, len, &pos);
    if (t.kind == K_END)
      return E_OK;
    if (t.kind == K_BAD || (t.kind == K_TH && !is_numeric(prev)))
      return E_FORMAT;
    // FM and FX are skipped when tracking the previous element, so "DDFMTH" is accepted. A TH
    // first in the model sees K_END and fails.
    if (t.kind != K_FM && t.kind != K_FX)
      prev = t.kind;
  }
}

// Upper case throughout. put_cased lowers letters for the Capital and Lower cases, and read_name
// compares without regard to case.
const char *const k_month_names[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                       "MAY",     "JUNE",     "JULY",      "AUGUST",
                                       "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char *const k_day_names[7] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                    "THURSDAY", "FRIDAY", "SATURDAY"};
// Month numerals for RM, index 0 being January. At most four characters long, which is the padding
// width used by RM output.
const char *const k_roman[12] = {"I",   "II",   "III", "IV", "V",  "VI",
                                 "VII", "VIII", "IX",  "X",  "XI", "XII"};
// Padding width for full names outside fill mode: the length of the longest month and day names.
constexpr size_t k_name_width = 9;  // SEPTEMBER, WEDNESDAY

/* ---- formatting ----------------------------------------------------------------- */

class Out {
 public:
  // Bounded writer. Characters past size are dropped and only recorded in the overflow flag, so
  // pos() never exceeds size. No terminator is written here.
  Out(char *buf, size_t size) : buf_(buf), size_(size) {}

  void put(char c)
  {
    if (pos_ < size_)
      buf_[pos_++] = c;
    else
      overflow_ = true;
  }
  void put(const char *s, size_t n)
  {
    for (size_t i = 0; i < n; ++i)
      put(s[i]);
  }
  // Assumes s is upper case: Upper writes it unchanged, Capital lowers every letter after the
  // first, and Lower lowers all of them.
  void put_cased(const char *s, size_t n, Case c)
  {
    for (size_t i = 0; i < n; ++i) {
      char ch = s[i];
      if (c == Case::Lower || (c == Case::Capital && i > 0))
        ch = lower(ch);
      put(ch);
    }
  }
  // Zero-padded to width unless fill mode is on.
  void put_num(unsigned long long v, int width, bool fm)
  {
    // Digits are collected least significant first and written back reversed; 24 places exceed the
    // 20 digits of any unsigned long long. A value wider than width is never cut: 12345 at width 4
    // writes "12345", 7 at width 2 writes "07", or "7" in fill mode.
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    for (int i = n; !fm && i < width; ++i)
      put('0');
    while (n > 0)
      put(tmp[--n]);
  }

  size_t pos() const { return pos_; }
  bool overflow() const { return overflow_; }

 private:
  char *buf_;
  size_t size_;
  size_t pos_ = 0;
  bool overflow_ = false;
};

// The DvTime fields flattened for formatting, plus the day number that jday_of computes once for
// the weekday, week and day-of-year elements.
struct Value {
  long long year;
  int month, day, hour, minute, second;
  long long nano;
  long long jd;
  // Signed offset in minutes as stored in the DvTime. TZH, TZM and TZR write its sign and
  // magnitude.
  long long tz_minutes;
  const char *tz_name;  // NULL: none
  // Used by TZD when set. Like tz_name, it is left null when the stored text is empty or lacks a
  // terminator.
  const char *tz_abbr;
};

int check_value(const DvTime *t)
{
  // Checks only the calendar and clock fields; the zone fields are not looked at. For example,
  // 1582-10-10 fails with E_DAY because in_gap holds for it.
  long long y = t->parts_[DV_TIME_YEAR], m = t->parts_[DV_TIME_MONTH];
  long long d = t->parts_[DV_TIME_DAY];
  if (y < k_year_min || y > k_year_max || y == 0)
    return E_YEAR;
  if (m < 1 || m > 12)
    return E_MONTH;
  if (d < 1 || d > month_days(y, static_cast<int>(m)) || in_gap(y, static_cast<int>(m), static_cast<int>(d)))
    return E_DAY;
  if (t->parts_[DV_TIME_HOUR] < 0 || t->parts_[DV_TIME_HOUR] > 23)
    return E_HOUR;
  if (t->parts_[DV_TIME_MINUTE] < 0 || t->parts_[DV_TIME_MINUTE] > 59)
    return E_MINUTE;
  if (t->parts_[DV_TIME_SECOND] < 0 || t->parts_[DV_TIME_SECOND] > 59)
    return E_SECOND;
  if (t->parts_[DV_TIME_NANO] < 0 || t->parts_[DV_TIME_NANO] > 999999999)
    return E_FRACTION;
  return E_OK;
}

// Negates in unsigned arithmetic so that the most negative long long is also converted without
// signed overflow.
unsigned long long uabs(long long v) { return v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v); }

// Uses day numbers, so within 1582 the ten dropped days are not counted. For example, 2000-03-01
// gives 31 + 29 + 1 = 61.
long long day_of_year(const Value &v) { return v.jd - jday_of(v.year, 1, 1) + 1; }

// ISO 8601 week and year of the value's date.
void iso_week(const Value &v, long long *iso_year, int *week)
{
  // jd % 7 is 0 on Mondays; 2451545 (a Saturday) gives 5. Moving to the Thursday of the same
  // Monday-based week picks the ISO year, because that Thursday always lies in it.
  long long monday0 = ((v.jd % 7) + 7) % 7;  // 0 Monday
  long long thursday = v.jd - monday0 + 3;
  // These starting values remain if date_of_jday refuses the Thursday as too early.
  long long y = v.year;
  int m = 1, d = 1;
  // Example: 2000-01-01 has Thursday 1999-12-30, the 364th day of 1999, so week = 363 / 7 + 1 = 52
  // of ISO year 1999.
  date_of_jday(thursday, &y, &m, &d);
  *iso_year = y;
  *week = static_cast<int>((thursday - jday_of(y, 1, 1)) / 7 + 1);
}

void put_offset(Out &out, long long minutes, bool fm)
{
  // Fill mode drops only the leading zero of the hours; minutes always take two digits. For
  // example, -330 writes "-05:30".
  out.put(minutes < 0 ? '-' : '+');
  out.put_num(uabs(minutes) / 60, 2, fm);
  out.put(':');
  out.put_num(uabs(minutes) % 60, 2, false);
}

// The sign place of a signed element: '-' before the common era, else a
// blank unless fill mode is on.
void put_sign(Out &out, long long year, bool fm)
{
  // Year 0 cannot reach this point, so every year of the common era gets the blank or nothing.
  if (year < 0)
    out.put('-');
  else if (!fm)
    out.put(' ');
}

// A month or day name in the element's case: its first three letters
// (abbreviated), or the whole name padded with blanks to the longest one
// unless fill mode is on.
void put_name(Out &out, const char *name, bool abbreviated, Case lettercase, bool fm)
{
  // Abbreviated names are never padded, whatever the fill mode. A full name pads to k_name_width,
  // so MAY writes "MAY" and six blanks.
  size_t n = abbreviated ? 3 : strlen(name);
  out.put_cased(name, n, lettercase);
  for (size_t i = n; !abbreviated && !fm && i < k_name_width; ++i)
    out.put(' ');
}

const char *ordinal_suffix(unsigned long long n)
{
  // 11, 12 and 13 (also 111, 112, ...) take TH before the last digit is looked at, so 21 gives ST,
  // 102 ND and 112 TH.
  unsigned long long t = n % 100;
  if (t >= 11 && t <= 13)
    return "TH";
  switch (n % 10) {
  case 1: return "ST";
  case 2: return "ND";
  case 3: return "RD";
  default: return "TH";
  }
}

int format_value(const Value &v, const char *fmt, size_t fmt_len, unsigned int scale, Out &out)
{
  // fm toggles at each FM element, starting off.
  bool fm = false;
  // The value of the most recent numeric element, which a following TH turns into an ordinal
  // suffix. Non-numeric elements leave it unchanged.
  unsigned long long last_num = 0;
  size_t pos = 0;
  // 0 and 12 both become 12; 13 becomes 1.
  int hour12 = v.hour % 12 == 0 ? 12 : v.hour % 12;
  // Year elements write the magnitude only. The sign comes from SYYYY or SCC through put_sign, or
  // from BC/AD.
  unsigned long long ayear = uabs(v.year);
  for (;;) {
    Token t = next_token(fmt, fmt_len, &pos);
    unsigned long long num = 0;
    bool numeric = true;
    switch (t.kind) {
    case K_END:
      return E_OK;
    case K_BAD:
      return E_FORMAT;
    case K_LITERAL:
    case K_QUOTED:
      out.put(t.text, t.len);
      numeric = false;
      break;
    case K_FM:
      fm = !fm;
      numeric = false;
      break;
    case K_FX:
      numeric = false;
      break;
    case K_SYYYY:
      put_sign(out, v.year, fm);
      out.put_num(num = ayear, 4, fm);
      break;
    case K_YCOMMA:
      num = ayear;
      // Example: 2024 writes "2,024" and 987 writes "0,987". In fill mode 987 writes "987" with no
      // comma.
      if (fm && ayear < 1000) {
        out.put_num(ayear, 1, true);
      } else {
        out.put_num(ayear / 1000, 1, true);
        out.put(',');
        out.put_num(ayear % 1000, 3, false);
      }
      break;
    case K_YYYY:
    case K_RRRR:
      out.put_num(num = ayear, 4, fm);
      break;
    case K_YYY:
      out.put_num(num = ayear % 1000, 3, fm);
      break;
    case K_YY:
    case K_RR:
      out.put_num(num = ayear % 100, 2, fm);
      break;
    case K_Y:
      out.put_num(num = ayear % 10, 1, fm);
      break;
    case K_IYYY:
    case K_IYY:
    case K_IY:
    case K_I: {
      long long iy = 0;
      int week = 0;
      iso_week(v, &iy, &week);
      unsigned long long a = uabs(iy);
      int width = t.kind == K_IYYY ? 4 : t.kind == K_IYY ? 3 : t.kind == K_IY ? 2 : 1;
      unsigned long long mod = t.kind == K_IYYY ? 100000 : t.kind == K_IYY ? 1000 : t.kind == K_IY ? 100 : 10;
      out.put_num(num = a % mod, width, fm);
      break;
    }
    case K_SCC:
    case K_CC:
      if (t.kind == K_SCC)
        put_sign(out, v.year, fm);
      // Rounds up: 2000 gives century 20 and 2001 gives 21.
      out.put_num(num = (ayear + 99) / 100, 2, fm);
      break;
    case K_Q:
      // Example: October gives (10 - 1) / 3 + 1 = 4.
      out.put_num(num = static_cast<unsigned long long>((v.month - 1) / 3 + 1), 1, fm);
      break;
    case K_MM:
      out.put_num(num = static_cast<unsigned long long>(v.month), 2, fm);
      break;
    case K_MONTH:
    case K_MON:
      put_name(out, k_month_names[v.month - 1], t.kind == K_MON, t.lettercase, fm);
      numeric = false;
      break;
    case K_RM: {
      const char *r = k_roman[v.month - 1];
      size_t n = strlen(r);
      // Numerals are upper case for Upper and Capital alike; only an all-lower-case element such
      // as "rm" gives lower case.
      out.put_cased(r, n, t.lettercase == Case::Lower ? Case::Lower : Case::Upper);
      for (size_t i = n; !fm && i < 4; ++i)
        out.put(' ');
      numeric = false;
      break;
    }
    case K_WW:
      // Week of year counted from January 1, days 1 to 7 being week 1; W does the same within the
      // month.
      out.put_num(num = static_cast<unsigned long long>((day_of_year(v) - 1) / 7 + 1), 2, fm);
      break;
    case K_W:
      out.put_num(num = static_cast<unsigned long long>((v.day - 1) / 7 + 1), 1, fm);
      break;
    case K_IW: {
      long long iy = 0;
      int week = 0;
      iso_week(v, &iy, &week);
      out.put_num(num = static_cast<unsigned long long>(week), 2, fm);
      break;
    }
    case K_DDD:
      out.put_num(num = static_cast<unsigned long long>(day_of_year(v)), 3, fm);
      break;
    case K_DD:
      out.put_num(num = static_cast<unsigned long long>(v.day), 2, fm);
      break;
    case K_D:
      // 1 for Sunday through 7 for Saturday.
      out.put_num(num = static_cast<unsigned long long>(weekday_sun0(v.jd) + 1), 1, fm);
      break;
    case K_DAY:
    case K_DY:
      put_name(out, k_day_names[weekday_sun0(v.jd)], t.kind == K_DY, t.lettercase, fm);
      numeric = false;
      break;
    case K_J:
      // The day number itself, at least seven digits outside fill mode.
      out.put_num(num = uabs(v.jd), 7, fm);
      break;
    case K_HH:
    case K_HH12:
      out.put_num(num = static_cast<unsigned long long>(hour12), 2, fm);
      break;
    case K_HH24:
      out.put_num(num = static_cast<unsigned long long>(v.hour), 2, fm);
      break;
    case K_MI:
      out.put_num(num = static_cast<unsigned long long>(v.minute), 2, fm);
      break;
    case K_SS:
      out.put_num(num = static_cast<unsigned long long>(v.second), 2, fm);
      break;
    case K_SSSSS:
      num = static_cast<unsigned long long>(v.hour * 3600 + v.minute * 60 + v.second);
      out.put_num(num, 5, fm);
      break;
    case K_FF: {
      // A bare FF uses the scale passed in, capped at 9. With scale 0 it writes nothing and
      // records 0 for TH.
      int digits = t.digits != 0 ? t.digits : static_cast<int>(scale > 9 ? 9 : scale);
      unsigned long long frac = static_cast<unsigned long long>(v.nano);
      // Truncates rather than rounds: nano 123456789 with FF3 writes "123". The digits are always
      // zero-padded, fill mode or not.
      for (int i = digits; i < 9; ++i)
        frac /= 10;
      if (digits > 0)
        out.put_num(num = frac, digits, false);
      break;
    }
    case K_AM:
    case K_AM_DOT: {
      const char *text = v.hour < 12 ? (t.kind == K_AM ? "AM" : "A.M.") : (t.kind == K_AM ? "PM" : "P.M.");
      out.put_cased(text, strlen(text), t.lettercase);
      numeric = false;
      break;
    }
    case K_AD:
    case K_AD_DOT: {
      // Every negative year is BC; year 0 is rejected by check_value.
      const char *text = v.year > 0 ? (t.kind == K_AD ? "AD" : "A.D.") : (t.kind == K_AD ? "BC" : "B.C.");
      out.put_cased(text, strlen(text), t.lettercase);
      numeric = false;
      break;
    }
    case K_TZH:
      // The sign is always written. Example: -330 minutes writes "-05" here and "30" for TZM.
      out.put(v.tz_minutes < 0 ? '-' : '+');
      out.put_num(num = uabs(v.tz_minutes) / 60, 2, fm);
      break;
    case K_TZM:
      out.put_num(num = uabs(v.tz_minutes) % 60, 2, fm);
      break;
    case K_TZR:
      // Without a name the offset is written as "+hh:mm", always padded whatever the fill mode.
      if (v.tz_name != nullptr)
        out.put(v.tz_name, strlen(v.tz_name));
      else
        put_offset(out, v.tz_minutes, false);
      numeric = false;
      break;
    case K_TZD:
      // With neither an abbreviation nor a name, nothing is written. The same happens when the
      // region lookup below fails.
      if (v.tz_abbr != nullptr) {
        out.put(v.tz_abbr, strlen(v.tz_abbr));
      } else if (v.tz_name != nullptr) {
        // A region without a stored abbreviation: the one it uses at
        // this instant.
        std::string region;
        if (dvclnt::tz::canonical_region(v.tz_name, strlen(v.tz_name), &region)) {
          // The lookup uses the value's own wall-clock day and second together with its stored
          // offset.
          dvclnt::tz::LocalTime lt{v.jd, v.hour * 3600LL + v.minute * 60 + v.second};
          std::string abbr = dvclnt::tz::abbreviation_at(region, lt, v.tz_minutes);
          out.put(abbr.data(), abbr.size());
        }
      }
      numeric = false;
      break;
    case K_TH: {
      const char *s = ordinal_suffix(last_num);
      // Capital maps to Upper here, so "Th" writes "RD" and "th" writes "rd" after a 3.
      out.put_cased(s, 2, t.lettercase == Case::Lower ? Case::Lower : Case::Upper);
      numeric = false;
      break;
    }
    case K_X:
      // X stands for the decimal point and always writes '.'.
      out.put('.');
      numeric = false;
      break;
    }
    if (numeric)
      last_num = num;
  }
}

/* ---- parsing --------------------------------------------------------------------- */

struct Input {
  // A read cursor over the text being parsed. pos must never pass len, because take computes len -
  // pos without a sign.
  const char *s;
  size_t len;
  size_t pos = 0;

  bool at_end() const { return pos >= len; }
  char peek() const { return pos < len ? s[pos] : '\0'; }
  void skip_blanks()
  {
    while (pos < len && is_blank(s[pos]))
      ++pos;
  }
  // Case-insensitive match of text at the current position; moves past it.
  bool take(const char *text, size_t n)
  {
    // Both sides are upper-cased, so the model's literal and the input may differ in case.
    if (len - pos < n)
      return false;
    for (size_t i = 0; i < n; ++i)
      if (upper(s[pos + i]) != upper(text[i]))
        return false;
    pos += n;
    return true;
  }
};

// How resolve combines the digits read with the current year. Y_FULL uses them as they are,
// Y_ROUND applies the RR rule, and Y_LASTn replaces the last n digits of the current year.
enum YearKind : uint8_t { Y_FULL, Y_ROUND, Y_LAST1, Y_LAST2, Y_LAST3 };

struct Parsed {
  // Each has_ flag records that its field appeared in the model and was read. resolve uses a
  // default or skips a check for every field whose flag is false.
  bool has_year = false, has_month = false, has_day = false, has_ddd = false, has_jd = false;
  bool has_wday = false, has_hour = false, has_mer = false, has_min = false, has_sec = false;
  bool has_sssss = false, has_ff = false, has_tz = false, has_era = false;
  bool has_tz_name = false, has_tz_abbr = false;
  bool has_tzh = false;    // TZH or TZM given
  bool tz_region = false;  // tz_name is a region of the zone database
  YearKind year_kind = Y_FULL;
  int year_digits = 0;
  long long year = 0;
  // year_neg comes from a sign before SYYYY and bc from a BC marker; resolve negates the year for
  // either. hour12 means the hour came from HH or HH12, so a meridian may convert it.
  bool year_neg = false, bc = false, pm = false, hour12 = false;
  // wday runs 0 Sunday to 6 Saturday, matching weekday_sun0. month and day are stored as read,
  // before any range check against each other.
  int month = 0, day = 0, ddd = 0, wday = 0, hour = 0, minute = 0, second = 0;
  // nano is already scaled to nine digits, so "5" read by FF3 is 500000000.
  long long jd = 0, sssss = 0, nano = 0;
  int ff_digits = 0;
  int tzh = 0, tzm = 0;
  bool tz_neg = false;
  // Holds a canonical region name or "Z", NUL-terminated within its 64 bytes; an offset read as
  // TZR leaves it empty.
  char tz_name[64] = {0};
  char tz_abbr[32] = {0};
};

// Counts of the element groups that may appear only once.
int check_input_model(const char *fmt, size_t len)
{
  // Each counter covers every spelling of one field, so "MM" together with "MON" counts as a
  // second month.
  int years = 0, months = 0, wdays = 0, hours = 0, meridians = 0, eras = 0, jdays = 0, ddds = 0;
  bool hh24 = false, signed_year = false;
  size_t pos = 0;
  for (;;) {
    Token t = next_token(fmt, len, &pos);
    switch (t.kind) {
    case K_END:
      goto done;
    case K_SYYYY:
      signed_year = true;
      ++years;
      break;
    case K_YCOMMA: case K_YYYY: case K_YYY: case K_YY: case K_Y: case K_RRRR: case K_RR:
      ++years;
      break;
    case K_MM: case K_MON: case K_MONTH: case K_RM:
      ++months;
      break;
    case K_D: case K_DY: case K_DAY:
      ++wdays;
      break;
    case K_HH24:
      hh24 = true;
      ++hours;
      break;
    case K_HH: case K_HH12:
      ++hours;
      break;
    case K_AM: case K_AM_DOT:
      ++meridians;
      break;
    case K_AD: case K_AD_DOT:
      ++eras;
      break;
    case K_J:
      ++jdays;
      break;
    case K_DDD:
      ++ddds;
      break;
    // Elements that have only an output form make the whole input model invalid, wherever they
    // appear.
    case K_IYYY: case K_IYY: case K_IY: case K_I: case K_SCC: case K_CC: case K_Q: case K_WW:
    case K_W: case K_IW:
      return E_INPUT_CODE;
    default:
      break;
    }
  }
done:
  // The duplicate checks run first, so a model that breaks several rules reports its first
  // duplicate.
  if (years > 1)
    return E_YEAR_TWICE;
  if (months > 1)
    return E_MONTH_TWICE;
  if (wdays > 1)
    return E_WDAY_TWICE;
  if (hours > 1)
    return E_HOUR_TWICE;
  if (meridians > 1 || eras > 1 || jdays > 1 || ddds > 1)
    return E_TWICE;
  if (hh24 && meridians > 0)
    return E_HH24_MERIDIAN;
  if (signed_year && eras > 0)
    return E_SIGN_ERA;
  if (jdays > 0 && ddds > 0)
    return E_J_DDD;
  if (jdays > 0 && months > 0)
    return E_J_MONTH;
  // A J element fixes the year itself, so any other year element counts as a second year.
  if (jdays > 0 && years > 0)
    return E_YEAR_TWICE;
  return E_OK;
}

// Both flags start off and toggle at each FM or FX element, for the elements that follow.
struct Mode {
  bool fx = false;
  bool fm = false;
};

// Reads an unsigned number of at most max_digits digits (exactly
// max_digits in exact mode without fill mode).
int read_number(Input &in, int max_digits, const Mode &mode, long long *value, int *ndigits)
{
  // Leading blanks are skipped only outside exact mode. A sign is never read here, so callers take
  // it first.
  if (!mode.fx)
    in.skip_blanks();
  if (in.at_end())
    return E_SHORT;
  long long v = 0;
  int n = 0;
  // Stops at max_digits, which is what splits run-together fields: "20240105" against "YYYYMMDD"
  // gives 2024, 01, 05.
  while (n < max_digits && in.pos < in.len && is_digit(in.s[in.pos])) {
    v = v * 10 + (in.s[in.pos] - '0');
    ++in.pos;
    ++n;
  }
  if (n == 0)
    return E_NUMBER;
  // In exact mode fill mode lifts the width rule, so under FX the element "FMDD" accepts "5".
  if (mode.fx && !mode.fm && n != max_digits)
    return E_WIDTH;
  *value = v;
  if (ndigits != nullptr)
    *ndigits = n;
  return E_OK;
}

// A number element: at most max_digits digits (see read_number) with a value
// in [lo, hi]; out_of_range when it is not.
int read_field(Input &in, int max_digits, const Mode &mode, long long lo, long long hi,
               int out_of_range, long long *value)
{
  // Example: DD reads "32" as a number and returns E_DAY. A non-digit gives E_NUMBER before any
  // range check.
  int rc = read_number(in, max_digits, mode, value, nullptr);
  if (rc != E_OK)
    return rc;
  return *value < lo || *value > hi ? out_of_range : E_OK;
}

// Matches one of names (full names, or their first three letters) at the
// input; *index gets the position in names.
bool read_name(Input &in, const char *const *names, int count, bool full, bool abbr, int *index)
{
  // Full names are tried before abbreviations. Otherwise "JUNE" would match "JUN" and leave "E"
  // for the next element.
  if (full)
    for (int i = 0; i < count; ++i)
      if (in.take(names[i], strlen(names[i]))) {
        *index = i;
        return true;
      }
  if (abbr)
    for (int i = 0; i < count; ++i)
      if (in.take(names[i], 3)) {
        *index = i;
        return true;
      }
  return false;
}

// A month or day name element: in exact mode only the form the element
// names (full_element: the full name, else the abbreviation), otherwise
// either, after blanks.
bool read_name_element(Input &in, const Mode &mode, bool full_element, const char *const *names,
                       int count, int *index)
{
  if (!mode.fx)
    in.skip_blanks();
  // Outside exact mode both forms are allowed for either element; under FX, MONTH takes only full
  // names and MON only abbreviations.
  return read_name(in, names, count, !mode.fx || full_element, !mode.fx || !full_element, index);
}

// A two-way marker element (AM/PM, AD/BC): plain ("AM", 2 letters) or dotted
// ("A.M.", 4 characters), in exact mode only the form the element names,
// otherwise either, after blanks.  *second: the second marker matched.
bool read_marker(Input &in, const Mode &mode, bool dotted_element, const char *plain0,
                 const char *plain1, const char *dotted0, const char *dotted1, bool *second)
{
  if (!mode.fx)
    in.skip_blanks();
  // The marker's first letter tells which one was read: P (or B) sets *second, A sets it false.
  // The plain form is tried before the dotted one.
  if ((!mode.fx || !dotted_element) && (in.take(plain0, 2) || in.take(plain1, 2))) {
    *second = upper(in.s[in.pos - 2]) == plain1[0];
    return true;
  }
  if ((!mode.fx || dotted_element) && (in.take(dotted0, 4) || in.take(dotted1, 4))) {
    *second = upper(in.s[in.pos - 4]) == dotted1[0];
    return true;
  }
  return false;
}

// What a separator run leaves to the signed element that follows it.
enum class SignRule : uint8_t {
  // The separator run may consume any sign.
  None,   // nothing: the run takes every sign
  Last,   // a sign that ends the run (a signed year: "01-01--2024")
  First,  // every sign from the first on (a zone: in "+-1:00" or "+:" the
          // '+' belongs to the zone, which then refuses what follows it)
};

bool is_sign(char c) { return c == '+' || c == '-'; }

// A character a loose separator run may hold: a blank or ASCII
// punctuation.  Control characters and bytes outside ASCII separate
// nothing, so that they reach the element after the run and fail there.
bool is_separator(char c)
{
  // Only bytes 0x21 to 0x7e that are not letters or digits count, plus the blanks of is_blank.
  unsigned char u = static_cast<unsigned char>(c);
  return is_blank(c) || (u > 0x20 && u < 0x7f && !is_alnum(c));
}

// Matches a literal of the model: exactly in exact mode, else any run of
// separators (possibly empty); `sign` says which signs at the run's end
// are left to the signed element that follows.
int read_literal(Input &in, const Token &t, const Mode &mode, SignRule sign)
{
  // Quoted text must match its characters in any letter case. Outside exact mode, blanks before it
  // are also allowed.
  if (t.kind == K_QUOTED) {
    if (in.take(t.text, t.len))
      return E_OK;
    if (!mode.fx) {
      in.skip_blanks();
      if (in.take(t.text, t.len))
        return E_OK;
    }
    return E_LITERAL;
  }
  // Under FX an unquoted literal must match byte for byte.
  if (mode.fx) {
    if (in.len - in.pos < t.len || memcmp(in.s + in.pos, t.text, t.len) != 0)
      return E_LITERAL;
    in.pos += t.len;
    return E_OK;
  }
  // Outside exact mode the literal's own characters are not compared. This never fails, even when
  // it consumes nothing, so "2024Jan" matches "YYYY-MON".
  size_t start = in.pos;
  while (in.pos < in.len && is_separator(in.s[in.pos]) && !(sign == SignRule::First && is_sign(in.s[in.pos])))
    ++in.pos;
  // Example: in "01-01--2024" read by "DD-MM-SYYYY" the run "--" is taken and its last '-' handed
  // back, so SYYYY reads -2024.
  if (sign == SignRule::Last && in.pos > start && is_sign(in.s[in.pos - 1]))
    --in.pos;
  return E_OK;
}

// True when every token from *pos on may be left out of the text.
bool rest_is_optional(const char *fmt, size_t len, size_t pos)
{
  // Called with the position of the current token, so that token must also be optional.
  for (;;) {
    Token t = next_token(fmt, len, &pos);
    if (t.kind == K_END)
      return true;
    if (!is_time_or_filler(t.kind))
      return false;
  }
}

// A zone region: an offset "+hh:mm", Z (zero offset), or a region of the
// zone database in any letter case, kept as the database spells it.
int read_region(Input &in, Parsed &p)
{
  // An offset here is read without exact mode whatever the model says. The sign is followed by one
  // or two hour digits, and ":mm" is optional: "+5" gives 5:00.
  if (!in.at_end() && (in.peek() == '+' || in.peek() == '-')) {
    p.tz_neg = in.peek() == '-';
    ++in.pos;
    long long h = 0, m = 0;
    Mode loose;
    int rc = read_number(in, 2, loose, &h, nullptr);
    if (rc != E_OK)
      return rc;
    if (!in.at_end() && in.peek() == ':') {
      ++in.pos;
      rc = read_number(in, 2, loose, &m, nullptr);
      if (rc != E_OK)
        return rc;
    }
    // The range checks run only after both parts are read, so "+16:99" reports the hour.
    if (h > 15)
      return E_TZH;
    if (m > 59)
      return E_TZM;
    p.tzh = static_cast<int>(h);
    p.tzm = static_cast<int>(m);
    p.has_tz = true;
    return E_OK;
  }
  // A sign can appear inside a name but not start it; at the start it would have taken the offset
  // branch above.
  size_t start = in.pos;
  // Letters, digits, '_' and '/'; '-' and '+' inside a name (Etc/GMT+5,
  // America/Port-au-Prince).
  while (in.pos < in.len && (is_alnum(in.s[in.pos]) || in.s[in.pos] == '_' || in.s[in.pos] == '/' ||
                             (in.pos > start && (in.s[in.pos] == '-' || in.s[in.pos] == '+'))))
    ++in.pos;
  size_t n = in.pos - start;
  if (n == 0)
    return E_REGION;
  // "z" in either case becomes the name "Z" at zero offset. It is not marked as a region, so
  // zone_offset keeps the zero offset and does no lookup.
  if (n == 1 && upper(in.s[start]) == 'Z') {
    memcpy(p.tz_name, "Z", 2);
    p.has_tz = true;
    p.has_tz_name = true;
    p.tzh = p.tzm = 0;
    p.tz_neg = false;
    return E_OK;
  }
  std::string region;
  // An unknown name, or one too long for tz_name with its terminator, puts the cursor back where
  // the name began and fails.
  if (!dvclnt::tz::canonical_region(in.s + start, n, &region) || region.size() >= sizeof(p.tz_name)) {
    in.pos = start;
    return E_REGION;
  }
  memcpy(p.tz_name, region.c_str(), region.size() + 1);
  p.has_tz_name = true;
  p.tz_region = true;
  return E_OK;
}

// A zone offset given on its own: a sign, one or two hour digits, and
// optionally ':' and two minute digits ("+05:30", "-8:00", "-08"), with
// nothing after it.  1874 / 1875 for an hour above 15 or a minute above 59
// (a longer run of digits is out of range and never read as a number),
// 1857 for any other text.
int read_exact_offset(Input &in, Parsed &p)
{
  // Consumes every digit but keeps only the first two in *v, and returns the full count so the
  // caller can tell "+123" from "+12".
  auto digits = [&in](long long *v) {
    int n = 0;
    *v = 0;
    for (; !in.at_end() && is_digit(in.peek()); ++in.pos, ++n)
      if (n < 2)
        *v = *v * 10 + (in.peek() - '0');
    return n;
  };
  // The caller must have checked that the first character is a sign; it is consumed without being
  // looked at again.
  p.tz_neg = in.peek() == '-';
  ++in.pos;
  long long h = 0, m = 0;
  int n = digits(&h);
  if (n == 0)
    return E_ZONE;
  if (n > 2 || h > 15)
    return E_TZH;
  if (!in.at_end()) {
    if (in.peek() != ':')
      return E_ZONE;
    ++in.pos;
    n = digits(&m);
    // Examples: "+05:30" gives 5 and 30, "+05:60" gives E_TZM, while "+05:3" and "+05:" give
    // E_ZONE.
    if (n > 2 || (n == 2 && m > 59))
      return E_TZM;
    if (n != 2 || !in.at_end())
      return E_ZONE;
  }
  p.tzh = static_cast<int>(h);
  p.tzm = static_cast<int>(m);
  p.has_tz = true;
  return E_OK;
}

int parse_tokens(Input &in, const char *fmt, size_t fmt_len, Parsed &p)
{
  Mode mode;
  size_t pos = 0;
  for (;;) {
    // The start of the current token, so that rest_is_optional can include it.
    size_t tok_pos = pos;
    Token t = next_token(fmt, fmt_len, &pos);
    if (t.kind == K_END)
      break;
    if (t.kind == K_FM) {
      mode.fm = !mode.fm;
      continue;
    }
    if (t.kind == K_FX) {
      mode.fx = !mode.fx;
      continue;
    }
    // Text used up: the rest of the model may only hold time fields.
    size_t save = in.pos;
    // Blanks are skipped only to test for the end of the text. The position is then restored so
    // that a literal can still match them.
    if (!mode.fx)
      in.skip_blanks();
    if (in.at_end()) {
      if (!mode.fx && rest_is_optional(fmt, fmt_len, tok_pos))
        break;
      return E_SHORT;
    }
    in.pos = save;
    // The next element: numbers adjacent to another number keep their width.
    size_t peek_pos = pos;
    // Looks past FM and FX to the next real element. That element decides the width of YY/YYY/Y/RR
    // and which signs a separator run leaves behind.
    Token next = next_token(fmt, fmt_len, &peek_pos);
    while (next.kind == K_FM || next.kind == K_FX)
      next = next_token(fmt, fmt_len, &peek_pos);
    // With a non-numeric element next (K_END included), YY/YYY/Y/RR may read up to four digits.
    // "YYMMDD" on "240105" keeps YY at two digits, while "YY-MM" on "2024-01" reads 2024.
    bool wide = !mode.fx && !is_numeric(next.kind);
    SignRule sign = next.kind == K_SYYYY ? SignRule::Last
                    : (next.kind == K_TZH || next.kind == K_TZR || next.kind == K_TZD) ? SignRule::First
                                                                                        : SignRule::None;
    long long v = 0;
    int nd = 0;
    int rc = E_OK;
    switch (t.kind) {
    case K_LITERAL:
    case K_QUOTED:
      rc = read_literal(in, t, mode, sign);
      break;
    case K_X: {
      Token dot;
      dot.kind = K_LITERAL;
      dot.text = ".";
      dot.len = 1;
      rc = read_literal(in, dot, mode, sign);
      break;
    }
    case K_SYYYY:
    case K_YYYY:
    case K_RRRR:
    case K_YCOMMA: {
      if (!mode.fx)
        in.skip_blanks();
      // Only SYYYY takes a sign; a '+' is consumed without effect.
      if (t.kind == K_SYYYY && (in.peek() == '-' || in.peek() == '+')) {
        p.year_neg = in.peek() == '-';
        ++in.pos;
      }
      if (t.kind == K_YCOMMA) {
        // Digits with one optional comma: 2,024 or 2024.
        long long y = 0;
        int n = 0;
        if (!mode.fx)
          in.skip_blanks();
        // A comma is skipped anywhere after the first digit, and up to four digits are read, so
        // "2,024" and "2024" both give 2024.
        while (in.pos < in.len && n < 4 && (is_digit(in.s[in.pos]) || (in.s[in.pos] == ',' && n > 0))) {
          if (in.s[in.pos] != ',') {
            y = y * 10 + (in.s[in.pos] - '0');
            ++n;
          }
          ++in.pos;
        }
        if (n == 0)
          return in.at_end() ? E_SHORT : E_NUMBER;
        v = y;
        nd = n;
      } else {
        rc = read_number(in, 4, mode, &v, &nd);
        if (rc != E_OK)
          return rc;
      }
      p.has_year = true;
      p.year = v;
      p.year_digits = nd;
      // RRRR given at most two digits falls back to the RR rule; given more it is a full year.
      p.year_kind = (t.kind == K_RRRR && nd <= 2) ? Y_ROUND : Y_FULL;
      break;
    }
    case K_YYY:
    case K_YY:
    case K_Y:
    case K_RR: {
      int width = t.kind == K_YYY ? 3 : t.kind == K_Y ? 1 : 2;
      rc = read_number(in, wide ? 4 : width, mode, &v, &nd);
      if (rc != E_OK)
        return rc;
      p.has_year = true;
      p.year = v;
      p.year_digits = nd;
      // More digits than the element names means a full year: YY reading "2024" gives 2024, while
      // "24" is combined with the current century.
      if (nd > width)
        p.year_kind = Y_FULL;
      else
        p.year_kind = t.kind == K_RR ? Y_ROUND : t.kind == K_YY ? Y_LAST2 : t.kind == K_YYY ? Y_LAST3 : Y_LAST1;
      break;
    }
    case K_MM:
      if (!mode.fx) {
        in.skip_blanks();
        int idx = 0;
        // Outside exact mode MM also accepts a month name, full or abbreviated. Any letter here
        // commits to a name, so an unknown word is E_MONTH.
        if (is_alpha(in.peek())) {
          if (!read_name(in, k_month_names, 12, true, true, &idx))
            return E_MONTH;
          p.has_month = true;
          p.month = idx + 1;
          break;
        }
      }
      rc = read_field(in, 2, mode, 1, 12, E_MONTH, &v);
      if (rc != E_OK)
        return rc;
      p.has_month = true;
      p.month = static_cast<int>(v);
      break;
    case K_MON:
    case K_MONTH: {
      int idx = 0;
      if (!read_name_element(in, mode, t.kind == K_MONTH, k_month_names, 12, &idx))
        return E_MONTH;
      p.has_month = true;
      p.month = idx + 1;
      break;
    }
    case K_RM: {
      if (!mode.fx)
        in.skip_blanks();
      // Longest numeral first.
      static const int k_order[12] = {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
      bool found = false;
      for (int m : k_order)
        if (in.take(k_roman[m - 1], strlen(k_roman[m - 1]))) {
          p.month = m;
          found = true;
          break;
        }
      if (!found)
        return E_MONTH;
      p.has_month = true;
      break;
    }
    case K_DDD:
      // Only 1..366 is checked here; resolve checks the day against the actual length of the year.
      rc = read_field(in, 3, mode, 1, 366, E_DDD, &v);
      if (rc != E_OK)
        return rc;
      p.has_ddd = true;
      p.ddd = static_cast<int>(v);
      break;
    case K_DD:
      // Only 1..31 is checked here; resolve checks the day against the month.
      rc = read_field(in, 2, mode, 1, 31, E_DAY, &v);
      if (rc != E_OK)
        return rc;
      p.has_day = true;
      p.day = static_cast<int>(v);
      break;
    case K_D:
      rc = read_field(in, 1, mode, 1, 7, E_WDAY, &v);
      if (rc != E_OK)
        return rc;
      p.has_wday = true;
      // Stored 0-based so that resolve can compare it with weekday_sun0.
      p.wday = static_cast<int>(v - 1);
      break;
    case K_DAY:
    case K_DY: {
      int idx = 0;
      if (!read_name_element(in, mode, t.kind == K_DAY, k_day_names, 7, &idx))
        return E_WDAY;
      p.has_wday = true;
      p.wday = idx;
      break;
    }
    case K_J:
      rc = read_field(in, 7, mode, 1, k_jday_max, E_JDAY, &v);
      if (rc != E_OK)
        return rc;
      p.has_jd = true;
      p.jd = v;
      break;
    case K_HH:
    case K_HH12:
      rc = read_field(in, 2, mode, 1, 12, E_HOUR12, &v);
      if (rc != E_OK)
        return rc;
      p.has_hour = true;
      // The 12-hour value is kept as read; resolve converts it only when a meridian was also read.
      p.hour12 = true;
      p.hour = static_cast<int>(v);
      break;
    case K_HH24:
      rc = read_field(in, 2, mode, 0, 23, E_HOUR, &v);
      if (rc != E_OK)
        return rc;
      p.has_hour = true;
      p.hour = static_cast<int>(v);
      break;
    case K_MI:
      rc = read_field(in, 2, mode, 0, 59, E_MINUTE, &v);
      if (rc != E_OK)
        return rc;
      p.has_min = true;
      p.minute = static_cast<int>(v);
      break;
    case K_SS:
      rc = read_field(in, 2, mode, 0, 59, E_SECOND, &v);
      if (rc != E_OK)
        return rc;
      p.has_sec = true;
      p.second = static_cast<int>(v);
      break;
    case K_SSSSS:
      rc = read_field(in, 5, mode, 0, 86399, E_SSSSS, &v);
      if (rc != E_OK)
        return rc;
      p.has_sssss = true;
      p.sssss = v;
      break;
    case K_FF: {
      int width = t.digits != 0 ? t.digits : 9;
      rc = read_number(in, width, mode, &v, &nd);
      if (rc != E_OK)
        return rc;
      // Scales the digits read to nanoseconds: "5" under FF3 becomes 500000000. FF without digits
      // reads up to nine digits.
      for (int i = nd; i < 9; ++i)
        v *= 10;
      p.has_ff = true;
      p.nano = v;
      // Becomes the value's nano scale: the element's digits, or 9 for a bare FF.
      p.ff_digits = t.digits != 0 ? t.digits : 9;
      break;
    }
    case K_AM:
    case K_AM_DOT:
      if (!read_marker(in, mode, t.kind == K_AM_DOT, "AM", "PM", "A.M.", "P.M.", &p.pm))
        return E_MERIDIAN;
      p.has_mer = true;
      break;
    case K_AD:
    case K_AD_DOT:
      if (!read_marker(in, mode, t.kind == K_AD_DOT, "AD", "BC", "A.D.", "B.C.", &p.bc))
        return E_ERA;
      p.has_era = true;
      break;
    case K_TZH: {
      if (!mode.fx)
        in.skip_blanks();
      bool neg = false;
      // The sign is optional and defaults to positive. It applies to TZM as well, because
      // apply_zone negates the combined offset.
      if (in.peek() == '-' || in.peek() == '+') {
        neg = in.peek() == '-';
        ++in.pos;
      }
      rc = read_field(in, 2, mode, 0, 15, E_TZH, &v);
      if (rc != E_OK)
        return rc;
      p.has_tz = true;
      p.has_tzh = true;
      p.tz_neg = neg;
      p.tzh = static_cast<int>(v);
      break;
    }
    case K_TZM:
      rc = read_field(in, 2, mode, 0, 59, E_TZM, &v);
      if (rc != E_OK)
        return rc;
      p.has_tz = true;
      // TZM alone also counts as an explicit offset, which zone_offset then compares with a
      // region's offset.
      p.has_tzh = true;
      p.tzm = static_cast<int>(v);
      break;
    case K_TZR:
      if (!mode.fx)
        in.skip_blanks();
      // A failure here is returned through rc after the switch.
      rc = read_region(in, p);
      break;
    case K_TZD: {
      if (!mode.fx)
        in.skip_blanks();
      // Letters (EDT), or a sign and digits as some regions use (-03).
      size_t start = in.pos;
      // Either a run of letters or a sign followed by digits, cut at 31 characters so the copy
      // fits tz_abbr with its terminator.
      bool numeric_abbr = in.peek() == '+' || in.peek() == '-';
      if (numeric_abbr)
        ++in.pos;
      while (in.pos < in.len && (numeric_abbr ? is_digit(in.s[in.pos]) : is_alpha(in.s[in.pos])) &&
             in.pos - start < sizeof(p.tz_abbr) - 1)
        ++in.pos;
      // A lone sign is not an abbreviation; the cursor goes back and the element fails with
      // E_REGION.
      if (numeric_abbr && in.pos - start == 1)
        in.pos = start;
      size_t n = in.pos - start;
      if (n == 0)
        return E_REGION;
      // Stored in upper case. zone_offset compares it without regard to case.
      for (size_t i = 0; i < n; ++i)
        p.tz_abbr[i] = upper(in.s[start + i]);
      p.tz_abbr[n] = '\0';
      p.has_tz_abbr = true;
      break;
    }
    case K_TH:
      // Any of the four suffixes is accepted, whatever the number before it.
      if (!(in.take("ST", 2) || in.take("ND", 2) || in.take("RD", 2) || in.take("TH", 2)))
        return E_LITERAL;
      break;
    default:
      // Kinds with no input form; check_input_model has normally refused them before this point.
      return E_FORMAT;
    }
    if (rc != E_OK)
      return rc;
  }
  // Trailing blanks are allowed outside exact mode; any other leftover text fails with E_TRAILING.
  if (!mode.fx)
    in.skip_blanks();
  return in.at_end() ? E_OK : E_TRAILING;
}

// zone_offset()
//   The offset of a parsed wall-clock time, in minutes, into *tz (which
//   holds the offset that TZH / TZM gave).
//   - A region: the region's offset at that time.  A time its clock skips
//     is 1878.  A time it repeats takes the reading whose abbreviation TZD
//     names, else the standard-time one.  A TZD that names no reading of
//     the region at that time, or a TZH / TZM that disagrees with it, is
//     1857.  *abbr gets the database's spelling of a matched TZD.
//   - No TZH, TZM or TZR: the client's local zone at that time.
//   - Otherwise *tz stays.
int zone_offset(const Parsed &p, dvclnt::tz::LocalTime lt, long long *tz, char *abbr)
{
  if (p.tz_region) {
    // read_local returns how many readings the region has at that wall-clock time: 0, 1 or 2.
    dvclnt::tz::Reading r[2];
    int n = dvclnt::tz::read_local(p.tz_name, lt, r);
    if (n == 0)
      return E_NO_SUCH_TIME;
    int pick = -1;
    if (p.has_tz_abbr) {
      for (int i = 0; i < n && pick < 0; ++i)
        if (strcasecmp(r[i].abbr.c_str(), p.tz_abbr) == 0)
          pick = i;
      if (pick < 0)
        return E_ZONE;
      // The database spelling replaces the text as read only when it fits the buffer. Otherwise
      // abbr keeps the text as read.
      if (r[pick].abbr.size() < sizeof(p.tz_abbr))
        memcpy(abbr, r[pick].abbr.c_str(), r[pick].abbr.size() + 1);
    } else {
      // The first reading is chosen only when it is standard time and the second is daylight time.
      // In every other case the last reading is used.
      pick = (n == 2 && !r[0].dst && r[1].dst) ? 0 : n - 1;
    }
    if (p.has_tzh && *tz != r[pick].minutes)
      return E_ZONE;
    *tz = r[pick].minutes;
    return E_OK;
  }
  // Offsets read from the text, and the name "Z", keep the offset that was read.
  if (!p.has_tz && !p.has_tz_name)
    *tz = dvclnt::tz::client_offset(lt);
  return E_OK;
}

// apply_zone()
//   Sets the zone of t (offset, name, abbreviation) from what was read, for
//   the wall-clock time lt (see zone_offset).  Returns E_OK or zone_offset's
//   error, t's zone then untouched.
int apply_zone(const Parsed &p, dvclnt::tz::LocalTime lt, DvTime *t)
{
  // The sign applies to hours and minutes together: "-05:30" gives -330.
  long long tz = p.tzh * 60LL + p.tzm;
  if (p.tz_neg)
    tz = -tz;
  // Pre-filled with the abbreviation as read, so zone_offset needs to overwrite it only when it
  // matched a reading.
  char abbr[sizeof(p.tz_abbr)];
  memcpy(abbr, p.tz_abbr, sizeof(abbr));
  int rc = zone_offset(p, lt, &tz, abbr);
  if (rc != E_OK)
    return rc;
  t->parts_[DV_TIME_TZ_MINUTES] = tz;
  // -1 means an offset only. 0 marks a stored name, which is what the formatter requires before it
  // uses tz_name_.
  t->time_zone_id_ = -1;
  if (p.has_tz_name) {
    memcpy(t->tz_name_, p.tz_name, sizeof(t->tz_name_));
    t->time_zone_id_ = 0;
  }
  if (p.has_tz_abbr)
    memcpy(t->tzd_abbr_, abbr, sizeof(t->tzd_abbr_));
  t->is_tz_name_valid_ = (p.has_tz_name || p.has_tz_abbr) ? 1 : 0;
  return E_OK;
}

// Resolves the fields read into a complete value.
int resolve(const Parsed &p, DvTime *t)
{
  long long cur_year = 0;
  int cur_month = 0;
  // The current year and month fill in whatever the text leaves out. The day defaults to 1 and the
  // time to midnight.
  current_date(&cur_year, &cur_month);

  long long year = cur_year;
  if (p.has_year) {
    switch (p.year_kind) {
    case Y_FULL:
      year = p.year;
      break;
    case Y_LAST1:
      // Examples with current year 2025: Y reading 7 gives 2027, YY reading 7 gives 2007, and YYY
      // reading 7 gives 2007.
      year = cur_year / 10 * 10 + p.year;
      break;
    case Y_LAST2:
      year = cur_year / 100 * 100 + p.year;
      break;
    case Y_LAST3:
      year = cur_year / 1000 * 1000 + p.year;
      break;
    case Y_ROUND: {
      // Example: in 2025 (cur2 25) RR 75 gives 2075 - 100 = 1975 and RR 10 gives 2010. In 2060
      // (cur2 60) RR 10 gives 2110.
      long long century = cur_year / 100 * 100;
      long long cur2 = cur_year % 100;
      year = century + p.year;
      if (cur2 < 50 && p.year >= 50)
        year -= 100;
      else if (cur2 >= 50 && p.year < 50)
        year += 100;
      break;
    }
    }
    if (p.year_neg || p.bc)
      year = -year;
  }
  // Checked only when a year was read; the current year is taken as valid.
  if (p.has_year && (year == 0 || year < k_year_min || year > k_year_max))
    return E_YEAR;

  int month = p.has_month ? p.month : cur_month;
  int day = p.has_day ? p.day : 1;
  long long jd = 0;
  if (p.has_jd) {
    int jm = 0, jdd = 0;
    // A J element replaces the year, month and day. A day number below 366 has no date and fails
    // as a year error.
    if (!date_of_jday(p.jd, &year, &jm, &jdd))
      return E_YEAR;
    if (p.has_day && p.day != jdd)
      return E_J_DAY;
    if (p.has_wday && weekday_sun0(p.jd) != p.wday)
      return E_J_WDAY;
    month = jm;
    day = jdd;
    jd = p.jd;
  } else if (p.has_ddd) {
    // The year's length comes from day numbers, so 1582 has 355 days and other years 365 or 366.
    long long first = jday_of(year, 1, 1);
    long long days_in_year = jday_of(year, 12, 31) - first + 1;
    if (p.ddd > days_in_year)
      return E_DDD;
    int dm = 0, dd = 0;
    date_of_jday(first + p.ddd - 1, &year, &dm, &dd);
    // A month or day read alongside DDD must agree with the date it gives.
    if ((p.has_month && p.month != dm) || (p.has_day && p.day != dd))
      return E_DATE_MONTH;
    month = dm;
    day = dd;
    jd = first + p.ddd - 1;
  } else {
    // Catches dates such as February 30 or 1582-10-10, which the per-field ranges let through.
    if (day > month_days(year, month) || in_gap(year, month, day))
      return E_DATE_MONTH;
    jd = jday_of(year, month, day);
  }
  // Checked again for the year the J path derived.
  if (year == 0 || year < k_year_min || year > k_year_max)
    return E_YEAR;
  // Weekdays read alongside J were already checked against the J value above.
  if (p.has_wday && !p.has_jd && weekday_sun0(jd) != p.wday)
    return E_J_WDAY;

  int hour = p.has_hour ? p.hour : 0;
  // Example: 12 AM gives 0, 12 PM gives 12, and 1 PM gives 13. Without a meridian the hour read is
  // kept, so HH 12 stays 12.
  if (p.has_hour && p.hour12 && p.has_mer)
    hour = hour % 12 + (p.pm ? 12 : 0);
  int minute = p.has_min ? p.minute : 0;
  int second = p.has_sec ? p.second : 0;
  if (p.has_sssss) {
    // Example: 45296 gives 12 hours, 754 % 60 = 34 minutes and 56 seconds. Fields read separately
    // must agree with it.
    int sh = static_cast<int>(p.sssss / 3600), sm = static_cast<int>(p.sssss / 60 % 60);
    int ss = static_cast<int>(p.sssss % 60);
    if (p.has_hour && sh != hour)
      return E_SSSSS_HOUR;
    if (p.has_min && sm != minute)
      return E_SSSSS_MINUTE;
    if (p.has_sec && ss != second)
      return E_SSSSS_SECOND;
    hour = sh;
    minute = sm;
    second = ss;
  }

  // The date and clock fields are written before the zone is resolved. On a zone error they stay
  // set while the zone fields are left as they were.
  t->parts_[DV_TIME_YEAR] = year;
  t->parts_[DV_TIME_MONTH] = month;
  t->parts_[DV_TIME_DAY] = day;
  t->parts_[DV_TIME_HOUR] = hour;
  t->parts_[DV_TIME_MINUTE] = minute;
  t->parts_[DV_TIME_SECOND] = second;
  t->parts_[DV_TIME_NANO] = p.has_ff ? p.nano : 0;
  t->parts_[DV_TIME_JDAY] = jd;
  return apply_zone(p, dvclnt::tz::LocalTime{jd, hour * 3600LL + minute * 60 + second}, t);
}

}  // namespace

extern "C" {

// Returns the day number of the value's date, or 0 for a null value or a month outside 1..12. The
// day and year are not checked.
long long dv_time_to_date(const DvTime *t)
{
  if (t == nullptr)
    return 0;
  long long m = t->parts_[DV_TIME_MONTH];
  if (m < 1 || m > 12)
    return 0;
  return jday_of(t->parts_[DV_TIME_YEAR], static_cast<int>(m), static_cast<int>(t->parts_[DV_TIME_DAY]));
}

int dv_time_to_str_oracle_dfm(const DvTime *t, const char *fmt, size_t fmt_len, unsigned int scale,
                              char *buf, size_t buf_size, size_t *out_len)
{
  // Zeroed first, so every failure reports an empty length.
  if (out_len != nullptr)
    *out_len = 0;
  // A null model is allowed only with zero length; such an empty model produces an empty string.
  if (t == nullptr || buf == nullptr || (fmt == nullptr && fmt_len != 0))
    return E_FORMAT;
  int rc = check_model(fmt, fmt_len);
  if (rc != E_OK)
    return rc;
  rc = check_value(t);
  if (rc != E_OK)
    return rc;
  Value v;
  v.year = t->parts_[DV_TIME_YEAR];
  v.month = static_cast<int>(t->parts_[DV_TIME_MONTH]);
  v.day = static_cast<int>(t->parts_[DV_TIME_DAY]);
  v.hour = static_cast<int>(t->parts_[DV_TIME_HOUR]);
  v.minute = static_cast<int>(t->parts_[DV_TIME_MINUTE]);
  v.second = static_cast<int>(t->parts_[DV_TIME_SECOND]);
  v.nano = t->parts_[DV_TIME_NANO];
  v.jd = jday_of(v.year, v.month, v.day);
  v.tz_minutes = t->parts_[DV_TIME_TZ_MINUTES];
  // A name is used only when it is marked by zone id 0, is terminated within its buffer, and is
  // not empty.
  bool named = t->time_zone_id_ == 0 && memchr(t->tz_name_, '\0', sizeof(t->tz_name_)) != nullptr &&
               t->tz_name_[0] != '\0';
  v.tz_name = named ? t->tz_name_ : nullptr;
  v.tz_abbr = memchr(t->tzd_abbr_, '\0', sizeof(t->tzd_abbr_)) != nullptr && t->tzd_abbr_[0] != '\0'
                  ? t->tzd_abbr_
                  : nullptr;
  Out out(buf, buf_size);
  rc = format_value(v, fmt, fmt_len, scale, out);
  if (rc != E_OK)
    return rc;
  // On overflow buf holds the first buf_size characters, not terminated, and out_len stays 0.
  if (out.overflow())
    return E_TOO_LONG;
  // A result that fills buf exactly gets no terminator, and out_len is then the only length.
  if (out.pos() < buf_size)
    buf[out.pos()] = '\0';
  if (out_len != nullptr)
    *out_len = out.pos();
  return E_OK;
}

int str_to_dv_time_oracle_dfm(const char *str, size_t str_len, const char *fmt, size_t fmt_len,
                              DvTime *t, unsigned int default_scale)
{
  if (t == nullptr || (str == nullptr && str_len != 0) || (fmt == nullptr && fmt_len != 0))
    return E_FORMAT;
  // The whole value is cleared before any check, so after a failure it holds zeros or the fields
  // resolve had already written.
  memset(t, 0, sizeof(*t));
  t->mode_ = DV_TIME_MODE_ORACLE;
  t->time_zone_id_ = -1;
  int rc = check_model(fmt, fmt_len);
  if (rc == E_OK)
    rc = check_input_model(fmt, fmt_len);
  if (rc != E_OK)
    return rc;
  Input in{str, str_len};
  Parsed p;
  rc = parse_tokens(in, fmt, fmt_len, p);
  if (rc != E_OK)
    return rc;
  rc = resolve(p, t);
  if (rc != E_OK)
    return rc;
  // The FF element's digits, or 9 for a bare FF, else the caller's default.
  t->nano_scale_ = p.has_ff ? static_cast<unsigned int>(p.ff_digits) : default_scale;
  return E_OK;
}

// Gives an existing value a new zone, keeping its wall-clock fields as they are; no time is
// shifted. A region is resolved for that local time, taking the standard-time reading for a
// repeated time.
int dv_time_set_zone_oracle(DvTime *t, const char *zone, size_t zone_len)
{
  if (t == nullptr)
    return E_FORMAT;
  if (zone == nullptr || zone_len == 0)
    return E_ZONE;
  int rc = check_value(t);
  if (rc != E_OK)
    return rc;
  Input in{zone, zone_len};
  Parsed p;
  // Text that starts with a sign must be exactly an offset; anything else must be a region name or
  // Z filling the whole text.
  if (is_sign(in.peek())) {
    rc = read_exact_offset(in, p);
  } else {
    rc = read_region(in, p);
    // Leading blanks are not skipped here, so " UTC" fails as an empty name.
    if (rc == E_OK && !in.at_end())
      rc = E_REGION;
  }
  if (rc != E_OK)
    return rc;
  long long y = t->parts_[DV_TIME_YEAR];
  int m = static_cast<int>(t->parts_[DV_TIME_MONTH]), d = static_cast<int>(t->parts_[DV_TIME_DAY]);
  long long seconds = t->parts_[DV_TIME_HOUR] * 3600 + t->parts_[DV_TIME_MINUTE] * 60 + t->parts_[DV_TIME_SECOND];
  return apply_zone(p, dvclnt::tz::LocalTime{jday_of(y, m, d), seconds}, t);
}

// Never returns null. Codes not in k_errors, 0 included, get the generic text.
const char *dv_dfm_strerror(int code)
{
  for (const ErrorText &e : k_errors)
    if (e.code == code)
      return e.text;
  return "date format error";
}

}  // extern "C"
