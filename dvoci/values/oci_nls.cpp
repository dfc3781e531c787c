// NLS information: OCINlsGetInfo, OCINlsNumericInfoGet,
// OCINlsEnvironmentVariableGet, the character-set name and id calls,
// OCINlsNameMap and OCINlsCharSetConvert.
//
// Every answer comes from the built-in locale tables below, chosen by the
// process-wide record (oci_nls.h).  Nothing here talks to the server or
// converts text between character sets.  Numbered errors carry the
// server-style prefix and no line feed.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <mutex>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "values/oci_nls.h"
#include "core/oci_utf16.h"

using dvoci::ApiCall;
using dvoci::ErrHp;
using dvoci::Lock;

/* ---- the record and the locale tables ---------------------------------------------- */

extern "C" {

// The process-wide NLS record; fill_record builds it in a local and stores it here whole, so a
// reader never sees a half-filled record once the flag below is 1.
dvci_env_info g_dvci_env_info;
// Set to 1 only after g_dvci_env_info has been assigned in fill_record.
int g_dvci_env_info_inited;

// Rows are OCINlsGetInfo item numbers and columns are languages, so the text of item i for
// language c is locale_lang_info[i][c]. Rows 54..90 are left zero-initialised (NULL), and
// info_text never reads them because it sends those items to the other tables.
const char *const locale_lang_info[DVCI_LOCALE_LANG_ROWS][DVCI_LOCALE_LANG_COLS] = {
    {"AMERICAN", "SIMPLIFIED CHINESE", "TRADITIONAL CHINESE"},
    // 1..7 day names, Monday first
    {"monday", "星期一", "星期一"},
    {"tuesday", "星期二", "星期二"},
    {"wednesday", "星期三", "星期三"},
    {"thursday", "星期四", "星期四"},
    {"friday", "星期五", "星期五"},
    {"saturday", "星期六", "星期六"},
    {"sunday", "星期日", "星期日"},
    // 8..14 abbreviated day names
    {"mon", "星期一", "星期一"},
    {"tue", "星期二", "星期二"},
    {"wed", "星期三", "星期三"},
    {"thu", "星期四", "星期四"},
    {"fri", "星期五", "星期五"},
    {"sat", "星期六", "星期六"},
    {"sun", "星期日", "星期日"},
    // 15..26 month names
    {"january", "1月", "1月"},
    {"february", "2月", "2月"},
    {"march", "3月", "3月"},
    {"april", "4月", "4月"},
    {"may", "5月", "5月"},
    {"june", "6月", "6月"},
    {"july", "7月", "7月"},
    {"august", "8月", "8月"},
    {"september", "9月", "9月"},
    {"october", "10月", "10月"},
    {"november", "11月", "11月"},
    {"december", "12月", "12月"},
    // 27..38 abbreviated month names
    {"jan", "1月", "1月"},
    {"feb", "2月", "2月"},
    {"mar", "3月", "3月"},
    {"apr", "4月", "4月"},
    {"may", "5月", "5月"},
    {"jun", "6月", "6月"},
    {"jul", "7月", "7月"},
    {"aug", "8月", "8月"},
    {"sep", "9月", "9月"},
    {"oct", "10月", "10月"},
    {"nov", "11月", "11月"},
    {"dec", "12月", "12月"},
    // 39..53
    {"yes", "yes", "yes"},
    {"no", "no", "no"},
    {"am", "上午", "上午"},
    {"pm", "下午", "下午"},
    {"ad", "公元", "西元"},
    {"bc", "公元前", "西元前"},
    {".", ".", "."},
    {",", ",", ","},
    {"-", "-", "-"},
    {"", "", ""},
    {"DD-MON-RR", "DD-MON-RR", "DD-MON-RR"},
    {"USD", "CNY", "CNY"},
    {"$", "￥", "￥"},
    {"AMERICAN", "SIMPLIFIED CHINESE", "TRADITIONAL CHINESE"},
    {"US", "ZHS", "ZHT"},
    // 54..90: no texts
};

// Each column is one territory; the rows follow locale_territory_index, so row r answers item
// locale_territory_index[r] (row 1 is item 49, the date format).
const char *const locale_territory_info[DVCI_LOCALE_TERRITORY_ROWS][DVCI_LOCALE_TERRITORY_COLS] = {
    {"AMERICA", "CHINA", "HONG KONG", "SINGAPORE"},
    {"DD-MON-RR", "DD-MON-RR", "DD-MON-RR", "DD/MM/RR"},
    {"USD", "CNY", "HKD", "SGD"},
    {"$", "￥", "$", "S$"},
    {"$", "￥", "$", "S$"},
    {"US", "CN", "HK", "SG"},
};

// Columns are character sets in the same order as locale_charsets_id; row 0 holds the names that
// charset_column matches against.
const char *const locale_charsets_info[DVCI_LOCALE_CHARSET_ROWS][DVCI_LOCALE_CHARSET_COLS] = {
    {"AL32UTF8", "ZHS16GBK", "ZHS32GB18030", "UTF8", "AL16UTF16"},
    {"BINARY", "BINARY", "BINARY", "BINARY", "BINARY"},
    {"LTR", "LTR", "LTR", "LTR", "LTR"},
};

// The id of each locale_charsets_info column, by position: AL32UTF8 is 873, AL16UTF16 is 2000.
const ub2 locale_charsets_id[DVCI_LOCALE_CHARSET_COLS] = {873, 852, 854, 871, 2000};

// The third row is empty braces, so every entry is NULL and item 0 (locale_calendar_index[2])
// always yields no text.
const char *const locale_calendar_info[DVCI_LOCALE_CALENDAR_ROWS][DVCI_LOCALE_CALENDAR_COLS] = {
    {"GREGORIAN", "Arabic Hijrah", "English Hijrah", "Japanese Imperial", "Persian",
     "ROC Official", "Thai Buddha"},
    {"DD-MON-RR", "DD Month YYYY", "DD Month YYYY", "EEYY\"年\"MM\"月\"DD\"日\"", "DD Month YYYY",
     "EEYY\"年\"MM\"月\"DD\"日\"", "\"วันที่\" dd month EE yyyy"},
    {},
};

// Only the first column is read: row item-81 answers items 81..90. The last row and the whole
// second column are NULL.
const char *const locale_default_item_info[DVCI_LOCALE_DEFAULT_ROWS][DVCI_LOCALE_DEFAULT_COLS] = {
    {"DD-MON-RR", nullptr}, {"HH.MI.SS AM", nullptr}, {"%m/%d/%yR", nullptr},
    {"%H:%M:%S", nullptr},  {"", nullptr},            {",", nullptr},
    {".", nullptr},         {",", nullptr},           {"", nullptr},
    {"", nullptr},          {nullptr, nullptr},
};

// Position r gives the item answered by row r of the matching table; row_of searches these to turn
// an item into a row.
const ub2 locale_territory_index[6] = {54, 49, 50, 51, 78, 80};
const ub2 locale_charsets_index[4] = {55, 56, 79, 93};
const ub2 locale_calendar_index[3] = {57, 49, 0};
const ub2 locale_default_item_index[11] = {81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 0};

}  // extern "C"

namespace {

// Server-style error numbers passed to dvci_error_ora.
constexpr sb4 kErrWrongItem = 30200;
constexpr sb4 kErrNoDataObject = 30201;
constexpr sb4 kErrBufferSmall = 30204;

// Item numbers and ids for the numeric and environment-variable calls. 873 is AL32UTF8's id in
// locale_charsets_id, and 1 is the only source id that OCINlsCharSetConvert copies.
constexpr ub2 kItemCharsetMaxBytes = 91;
constexpr ub2 kItemCharsetId = 93;
constexpr ub2 kItemNcharsetId = 94;
constexpr ub2 kDefaultCharsetId = 873;
constexpr ub2 kPassThroughCharsetId = 1;

const char kDefaultDateFormat[] = "DD-MON-RR";

// match_column()
//   The first of `count` names that begins with `name` (letters compared
//   after toupper); -1 for a NULL name or no match.
int match_column(const char *const *names, int count, const char *name)
{
  // A NULL name never matches; an empty name matches the first non-NULL column.
  if (name == nullptr)
    return -1;
  // Prefix match: "simp" stops at the end of name while still equal, so it returns column 1
  // (SIMPLIFIED CHINESE). "TAI" fails at its first letter and gives -1.
  for (int c = 0; c < count; c++) {
    const char *col = names[c];
    if (col == nullptr)
      continue;
    size_t k = 0;
    while (name[k] != '\0' && col[k] != '\0' &&
           toupper(static_cast<unsigned char>(col[k])) == toupper(static_cast<unsigned char>(name[k])))
      k++;
    if (name[k] == '\0')
      return c;
  }
  return -1;
}

int language_column(const char *name)
{
  return match_column(locale_lang_info[0], DVCI_LOCALE_LANG_COLS, name);
}
int territory_column(const char *name)
{
  return match_column(locale_territory_info[0], DVCI_LOCALE_TERRITORY_COLS, name);
}
int charset_column(const char *name)
{
  return match_column(locale_charsets_info[0], DVCI_LOCALE_CHARSET_COLS, name);
}
int calendar_column(const char *name)
{
  return match_column(locale_calendar_info[0], DVCI_LOCALE_CALENDAR_COLS, name);
}

// The row of a table that answers item, or -1.
int row_of(const ub2 *index, int rows, ub2 item)
{
  // Linear search of an index array; -1 tells callers the table does not answer the item.
  for (int r = 0; r < rows; r++)
    if (index[r] == item)
      return r;
  return -1;
}

// Copies text into a record field: at most 99 characters and a zero byte.
void set_name(char (&field)[DVCI_NLS_NAME_SIZE], const char *text)
{
  // strnlen caps the copy at 99 bytes, so field[n] always stays inside the 100-byte field.
  size_t n = strnlen(text, DVCI_NLS_NAME_SIZE - 1);
  memcpy(field, text, n);
  field[n] = '\0';
}

// Each NLS_LANG part is accepted only when it prefix-matches a table column, and the stored name
// is the table's full name, not the raw text. Every part that did not come from the environment
// leaves its mode bit clear.
void fill_record()
{
  dvci_env_info r;
  memset(&r, 0, sizeof r);
  char part[DVCI_NLS_NAME_SIZE];
  const char *name = nullptr;

  // With NLS_LANG="simp_china.zhs16gbk", part 0 is "SIMP", which matches column 1, so the record
  // stores "SIMPLIFIED CHINESE".
  if (get_nls_lang_info(0, part, sizeof part) == 0 && (name = get_language_env_var(part))) {
    set_name(r.dvci_env_nls_lang, name);
    r.mode |= DVCI_NLS_MODE_LANGUAGE;
  } else {
    set_name(r.dvci_env_nls_lang, "AMERICAN");
  }
  if (get_nls_lang_info(1, part, sizeof part) == 0 &&
      (name = get_territory_env_var(part, 54))) {
    set_name(r.dvci_env_nls_territory, name);
    r.mode |= DVCI_NLS_MODE_TERRITORY;
  } else {
    set_name(r.dvci_env_nls_territory, "AMERICA");
  }
  if (get_nls_lang_info(2, part, sizeof part) == 0 && (name = get_charset_env_var(part, 55))) {
    set_name(r.dvci_env_nls_charset, name);
    r.mode |= DVCI_NLS_MODE_CHARSET;
  } else {
    set_name(r.dvci_env_nls_charset, "AL32UTF8");
  }
  // NLS_CALENDAR is read directly, not from NLS_LANG; getenv returning NULL makes the lookup
  // return NULL.
  if ((name = get_calendar_env_var(getenv("NLS_CALENDAR"), 57)) != nullptr) {
    set_name(r.dvci_env_nls_calendar, name);
    r.mode |= DVCI_NLS_MODE_CALENDAR;
  } else {
    set_name(r.dvci_env_nls_calendar, "GREGORIAN");
  }

  // Precedence of the date format: NLS_DATEFORMAT, then the calendar's format when the calendar
  // came from the environment, then the territory's format, then DD-MON-RR. A SINGAPORE territory
  // with no calendar gives "DD/MM/RR".
  const char *format = getenv("NLS_DATEFORMAT");
  if (format == nullptr && (r.mode & DVCI_NLS_MODE_CALENDAR))
    format = get_calendar_env_var(r.dvci_env_nls_calendar, 49);
  if (format == nullptr && (r.mode & DVCI_NLS_MODE_TERRITORY))
    format = get_territory_env_var(r.dvci_env_nls_territory, 49);
  set_name(r.dvci_env_nls_dateformat, format != nullptr ? format : kDefaultDateFormat);

  // The record is assigned before the flag is set.
  g_dvci_env_info = r;
  g_dvci_env_info_inited = 1;
}

// The date format as the environment gives it now.
const char *current_date_format()
{
  // Reads the environment at each call rather than the record. It uses the same precedence as
  // fill_record, but the calendar step is only skipped when NLS_CALENDAR is unset or matches no
  // column.
  if (const char *format = getenv("NLS_DATEFORMAT"))
    return format;
  if (const char *format = get_calendar_env_var(getenv("NLS_CALENDAR"), 49))
    return format;
  char territory[DVCI_NLS_NAME_SIZE];
  if (get_nls_lang_info(1, territory, sizeof territory) == 0)
    if (const char *format = get_territory_env_var(territory, 49))
      return format;
  return kDefaultDateFormat;
}

bool valid_info_item(ub2 item)
{
  // Accepts 1..57 and 78..90; 0, 58..77 and anything above 90 are wrong items.
  return item >= 1 && item <= 90 && !(item >= 58 && item <= 77);
}

// The text of a valid OCINlsGetInfo item for the record; NULL for none.
const char *info_text(ub2 item)
{
  // Only item 49 ignores the record; every other item is answered from the names stored in it.
  const dvci_env_info &r = g_dvci_env_info;
  if (item == 49)
    return current_date_format();
  // Language items come from the record's language column; an unmatched name falls back to column
  // 0 (AMERICAN).
  if (item <= 48 || item == 52 || item == 53) {
    int col = language_column(r.dvci_env_nls_lang);
    return locale_lang_info[item][col < 0 ? 0 : col];
  }
  // Territory items try the record's territory first; if that lookup gives NULL, they fall back to
  // the AMERICA column of the same row.
  if (item == 50 || item == 51 || item == 54 || item == 78 || item == 80) {
    const char *text = get_territory_env_var(r.dvci_env_nls_territory, item);
    return text != nullptr
               ? text
               : locale_territory_info[row_of(locale_territory_index, 6, item)][0];
  }
  // Charset items; row_of searches three entries, one per row of locale_charsets_info.
  if (item == 55 || item == 56 || item == 79) {
    const char *text = get_charset_env_var(r.dvci_env_nls_charset, item);
    return text != nullptr ? text
                           : locale_charsets_info[row_of(locale_charsets_index, 3, item)][0];
  }
  if (item == 57) {
    const char *text = get_calendar_env_var(r.dvci_env_nls_calendar, 57);
    return text != nullptr ? text : "GREGORIAN";
  }
  // Only 81..90 reach here because valid_info_item has already rejected every other item; item 81
  // is row 0.
  return locale_default_item_info[item - 81][0];  // 81..90
}

// The environment of the handle an NLS call is given (an environment or a
// session handle); NULL for anything else.
const OCIEnv *nls_env(const void *hndl) noexcept
{
  // Passes NULL through instead of calling env_of with it.
  return hndl != nullptr ? dvoci::env_of(hndl) : nullptr;
}

// put_text()
//   Writes the table text s (n bytes) into buf as env's API texts go (as it
//   is, or as UTF-16), whole characters only, and a terminator (1 or 2
//   bytes) when it fits after them.  Returns: the bytes the whole text
//   takes, terminator not counted.
size_t put_text(const OCIEnv *env, void *buf, size_t buflen, const char *s, size_t n)
{
  // text_out reports in need the full converted size even when it writes less than that into buf.
  size_t need = 0;
  const size_t w = dvoci::text_out(env, buf, buflen, s, n, false, &need);
  const size_t nul = dvoci::utf16_env(env) ? 2 : 1;
  // The terminator is written only when all of the text was written and the terminator fits after
  // it. "AL32UTF8" (8 bytes) into a 9-byte buffer gets a zero byte; into an 8-byte buffer it does
  // not.
  if (w == need && need + nul <= buflen)
    memset(static_cast<char *>(buf) + need, 0, nul);
  return need;
}

// The bytes the table text s takes as env's API texts go.
size_t text_size(const OCIEnv *env, const char *s) noexcept
{
  return dvoci::api_text_size(env, s, strlen(s));
}

sword get_info(const OCIEnv *env, OCIError *errhp, OraText *buf, size_t buflen, ub2 item)
{
  // Item validity is checked before the record is filled, so a wrong item never triggers
  // fill_record.
  if (!valid_info_item(item)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINlsGetInfo item is invalid:%d", item);
    return dvci_error_ora(errhp, kErrWrongItem, "Wrong NLS item was passed into OCINlsGetInfo()");
  }
  init_global_dvci_env_info();
  const char *text = info_text(item);
  // A NULL text or a zero buflen succeeds without writing anything.
  if (text == nullptr || buflen == 0)
    return OCI_SUCCESS;
  const size_t len = strlen(text);
  // The check leaves out the terminator, so a text of exactly buflen bytes is written without a
  // zero byte.
  if (text_size(env, text) > buflen) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINlsGetInfo Unable to load NLS data object, buflen:%ld",
             static_cast<long>(buflen));
    return dvci_error_ora(errhp, kErrNoDataObject, "Unable to load NLS data object");
  }
  put_text(env, buf, buflen, text, len);
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCINlsGetInfo item:%d, buf:%.*s", item, static_cast<int>(len), text);
  return OCI_SUCCESS;
}

struct NamePair {
  const char *from;
  const char *to;
};

const NamePair kIanaToOracle[] = {
    {"UTF-16", "UTF16"},   {"UTF-8", "AL32UTF8"},      {"GBK", "ZHS16GBK"},
    {"GB2312", "ZHS16GBK"}, {"GB18030", "ZHS32GB18030"},
};
const NamePair kOracleToIana[sizeof kIanaToOracle / sizeof kIanaToOracle[0]] = {
    {"UTF16", "UTF-16"}, {"AL16UTF16", "UTF-16BE"},   {"ZHS16GBK", "GBK"},
    {"AL32UTF8", "UTF8"}, {"ZHS32GB18030", "GB18030"},
};

sword name_map(const OCIEnv *env, oratext *buf, size_t buflen, const oratext *srcbuf, ub4 flag)
{
  // The source name as the library keeps it (converted in a UTF-16
  // environment; a text that is not UTF-16 matches nothing).
  dvoci::TextIn in;
  // On a read failure buf is cleared before the error is returned, so the caller never sees stale
  // bytes.
  if (!in.read_nul(env, srcbuf)) {
    memset(buf, 0, buflen);
    return OCI_ERROR;
  }
  const char *src = in.c_str();
  // For a flag other than 0 or 1, buf is left as the caller passed it.
  if (flag != 0 && flag != 1) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCINlsNameMap srcbuf:%s flag:%d is not support",
             src != nullptr ? src : "(null)", static_cast<int>(flag));
    return OCI_ERROR;
  }
  memset(buf, 0, buflen);
  if (src == nullptr)
    return OCI_ERROR;
  // Flag 0 maps IANA names to Oracle names and flag 1 the reverse. Both tables have the same
  // length, which bounds the loop for either one.
  const NamePair *pairs = flag == 0 ? kIanaToOracle : kOracleToIana;
  for (size_t i = 0; i < sizeof kIanaToOracle / sizeof kIanaToOracle[0]; i++) {
    const NamePair &p = pairs[i];
    // Matches when src begins with p.from, ignoring case. "GB18030" fails against "GBK" and
    // "GB2312" at the third letter and maps to ZHS32GB18030.
    if (strncasecmp(src, p.from, strlen(p.from)) != 0)
      continue;
    // A mapped name too long for buf does not end the search; later pairs are still tried.
    if (text_size(env, p.to) <= buflen) {
      dvoci::text_out(env, buf, buflen, p.to, strlen(p.to), false);
      return OCI_SUCCESS;
    }
  }
  return OCI_ERROR;
}

// Opens an NLS call that takes an environment and an error handle: both
// must be present (the error handle live), else -2.
bool enter_env_err(ApiCall &call, const char *fn, const void *envhp, OCIError *errhp)
{
  // Neither check enters the call, so the caller reports OCI_INVALID_HANDLE or call.rc() itself.
  if (envhp == nullptr || !dvoci::handle_is(errhp, OCI_HTYPE_ERROR))
    return false;
  return call.enter(nullptr, 0, errhp, ErrHp::Required, Lock::None);
}


}  // namespace

/* ---- routines ------------------------------------------------------------------------ */

extern "C" void init_global_dvci_env_info(void)
{
  // call_once makes concurrent first callers wait until fill_record has finished, so none of them
  // reads a half-built record.
  static std::once_flag once;
  std::call_once(once, fill_record);
}

extern "C" int get_nls_lang_info(int part, char *buf, size_t buf_size)
{
  // Returns -1 without touching buf for a bad part or a NULL buf.
  if (part < 0 || part > 2 || buf == nullptr)
    return -1;
  const char *value = getenv("NLS_LANG");
  if (value == nullptr)
    return -1;
  // The dot is searched only after the underscore, so "american_america.al32utf8" splits into
  // AMERICAN / AMERICA / AL32UTF8.
  const char *underscore = strchr(value, '_');
  const char *dot = underscore != nullptr ? strchr(underscore + 1, '.') : nullptr;
  if (dot == nullptr)
    return -1;
  const char *begin = part == 0 ? value : (part == 1 ? underscore + 1 : dot + 1);
  const char *end = part == 0 ? underscore : (part == 1 ? dot : value + strlen(value));
  size_t n = static_cast<size_t>(end - begin);
  // Rejects an empty part such as "_america.x" and any part longer than buf_size - 1.
  if (n == 0 || buf_size == 0 || n > buf_size - 1)
    return -1;
  for (size_t k = 0; k < n; k++)
    buf[k] = static_cast<char>(toupper(static_cast<unsigned char>(begin[k])));
  buf[n] = '\0';
  return 0;
}

extern "C" const char *get_language_env_var(const char *name)
{
  // Returns the column's full name, so "AMERICA" gives "AMERICAN".
  int col = language_column(name);
  return col < 0 ? nullptr : locale_lang_info[0][col];
}

extern "C" const char *get_territory_env_var(const char *name, ub2 item)
{
  // The row is looked up first; for an item the table does not answer, the name is not looked at.
  int row = row_of(locale_territory_index, 6, item);
  int col = row < 0 ? -1 : territory_column(name);
  return col < 0 ? nullptr : locale_territory_info[row][col];
}

extern "C" const char *get_charset_env_var(const char *name, ub2 item)
{
  // Only the first DVCI_LOCALE_CHARSET_ROWS index entries are searched, so only items 55, 56 and
  // 79 are answered.
  int row = row_of(locale_charsets_index, DVCI_LOCALE_CHARSET_ROWS, item);
  int col = row < 0 ? -1 : charset_column(name);
  return col < 0 ? nullptr : locale_charsets_info[row][col];
}

extern "C" const char *get_calendar_env_var(const char *name, ub2 item)
{
  // "Thai" prefix-matches "Thai Buddha"; item 0 maps to the all-NULL row and gives NULL.
  int row = row_of(locale_calendar_index, 3, item);
  int col = row < 0 ? -1 : calendar_column(name);
  return col < 0 ? nullptr : locale_calendar_info[row][col];
}

// NLS_CALL(call, fn, envhp, errhp): the guard of an NLS call that takes an
// environment and an error handle, with its entry line.
#define NLS_CALL(call, fn, envhp, errhp)                                                         \
  DVCI_API_CALL(call, fn, dvoci::Check::none(), "%s with envhp %p errhp %p", fn,  \
                static_cast<const void *>(envhp), static_cast<void *>(errhp))

// NLS_PLAIN_CALL(call, fn): the guard of an NLS call without an error
// handle, entered at once.
#define NLS_PLAIN_CALL(call, fn)                                                                 \
  DVCI_API_CALL(call, fn, dvoci::Check(nullptr, 0, nullptr, ErrHp::Optional, Lock::None),       \
                "%s", fn)

/* ---- exported calls ------------------------------------------------------------------- */

extern "C" sword OCINlsGetInfo(void *envhp, OCIError *errhp, OraText *buf, size_t buflen, ub2 item)
{
  NLS_CALL(call, __func__, envhp, errhp);
  // A NULL buf is reported as an invalid handle even when both handles are valid.
  if (!enter_env_err(call, __func__, envhp, errhp) || buf == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] { return get_info(nls_env(envhp), errhp, buf, buflen, item); });
}

extern "C" sword OCINlsNumericInfoGet(void *envhp, OCIError *errhp, sb4 *val, ub2 item)
{
  NLS_CALL(call, __func__, envhp, errhp);
  if (!enter_env_err(call, __func__, envhp, errhp))
    return call.rc();
  // Only item 91 is answered, with 4. Any other item leaves *val untouched and still returns
  // OCI_SUCCESS.
  if (item == kItemCharsetMaxBytes) {
    if (val != nullptr)
      *val = 4;
  } else {
    DVCI_LOG(LOG_LEVEL_WARN, "call function OCINlsNumericInfoGet is empty");
  }
  return call.finish(OCI_SUCCESS);
}

extern "C" sword OCINlsEnvironmentVariableGet(void *valp, size_t size, ub2 item, ub2 charset,
                                              size_t *rsize)
{
  (void)size;
  (void)charset;
  NLS_PLAIN_CALL(call, __func__);
  // The record is filled before the argument checks, so even a call with bad arguments triggers
  // fill_record.
  init_global_dvci_env_info();
  if (valp == nullptr || rsize == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  // Items 93 and 94 give the same id, both taken from the record's character set.
  if (item != kItemCharsetId && item != kItemNcharsetId)
    return call.finish(OCI_ERROR);
  // ZHS16GBK is column 1, which gives 852; a name matching no column gives 873.
  int col = charset_column(g_dvci_env_info.dvci_env_nls_charset);
  ub2 id = col < 0 ? kDefaultCharsetId : locale_charsets_id[col];
  // The value is copied with memcpy, so valp needs no particular alignment; exactly two bytes are
  // written.
  memcpy(valp, &id, sizeof id);
  *rsize = sizeof id;
  return call.finish(OCI_SUCCESS);
}

static ub2 nls_char_set_name_to_id(void *envhp, const oratext *name)
{
  if (envhp == nullptr || name == nullptr)
    return 0;
  // The name as the library keeps it (a UTF-16 environment's text
  // converted; one that is not UTF-16 names nothing).
  dvoci::TextIn in;
  // A name that cannot be read answers 0, the same as an unknown name.
  if (!in.read_nul(nls_env(envhp), name))
    return 0;
  // Uses a prefix match: "UTF" skips the first three columns and gives UTF8's 871, while "AL"
  // gives AL32UTF8's 873.
  int col = charset_column(in.c_str());
  return col < 0 ? 0 : locale_charsets_id[col];
}

extern "C" ub2 OCINlsCharSetNameToId(void *envhp, const oratext *name)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                "OCINlsCharSetNameToId with envhp %p", envhp);
  // The call reports 0 when the lambda is not run.
  return call.value(ub2{0}, [&] { return nls_char_set_name_to_id(envhp, name); });
}

extern "C" sword OCINlsCharSetIdToName(void *envhp, oratext *buf, size_t buflen, ub2 id)
{
  NLS_PLAIN_CALL(call, __func__);
  if (envhp == nullptr || buf == nullptr || buflen == 0)
    return call.finish(OCI_ERROR);
  // Searches the ids linearly; the first column whose id matches gives the name.
  for (int c = 0; c < DVCI_LOCALE_CHARSET_COLS; c++) {
    if (locale_charsets_id[c] != id)
      continue;
    const char *name = locale_charsets_info[0][c];
    // Writes as much of the name as put_text fits, with a terminator only when it fits too;
    // success is returned either way.
    put_text(nls_env(envhp), buf, buflen, name, strlen(name));
    return call.finish(OCI_SUCCESS);
  }
  DVCI_LOG(LOG_LEVEL_ERROR, "CHARSET ID %d is not find", id);
  return call.finish(OCI_ERROR);
}

extern "C" sword OCINlsNameMap(void *envhp, oratext *buf, size_t buflen, const oratext *srcbuf,
                               ub4 flag)
{
  NLS_PLAIN_CALL(call, __func__);
  // Only buf is checked here; a NULL envhp reaches name_map as a NULL environment.
  if (buf == nullptr || buflen == 0) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCINlsNameMap invalid handle");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.finish(name_map(nls_env(envhp), buf, buflen, srcbuf, flag));
}

extern "C" sword OCINlsCharSetConvert(void *envhp, OCIError *errhp, ub2 dstid, void *dstp,
                                      size_t dstlen, ub2 srcid, const void *srcp, size_t srclen,
                                      size_t *rsize)
{
  (void)dstid;
  NLS_CALL(call, __func__, envhp, errhp);
  // rsize is zeroed before the handle checks, so every later failure reports 0 bytes.
  if (rsize == nullptr)
    return call.finish(OCI_INVALID_HANDLE);
  *rsize = 0;
  if (!enter_env_err(call, __func__, envhp, errhp))
    return call.rc();
  // Any source id other than 1 writes nothing and still returns success with *rsize 0.
  if (srcid != kPassThroughCharsetId) {
    DVCI_LOG(LOG_LEVEL_WARN, "call function OCINlsCharSetConvert is empty");
    return call.finish(OCI_SUCCESS);
  }
  // The size check runs before the pointer checks; for srclen 0 it always passes.
  if (dstlen < srclen) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCINlsCharSetConvert buffer is not large enougth, dstlen:%zu srclen:%zu",
             dstlen, srclen);
    return call.finish(dvci_error_ora(errhp, kErrBufferSmall, "buffer is not large enougth"));
  }
  // With srclen 0, NULL buffers are allowed and the call reports 0 bytes copied.
  if (srclen > 0 && (dstp == nullptr || srcp == nullptr))
    return call.finish(OCI_INVALID_HANDLE);
  // Id 1 is a byte-for-byte copy: srclen bytes are copied and srclen is reported.
  if (srclen > 0)
    memcpy(dstp, srcp, srclen);
  *rsize = srclen;
  return call.finish(OCI_SUCCESS);
}
