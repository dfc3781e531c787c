// NLS information: the process-wide NLS record, the built-in locale tables
// and the routines that look names up in them.
//
// The record is filled once per process, on the first OCINlsGetInfo or
// OCINlsEnvironmentVariableGet, from NLS_LANG (language_territory.charset),
// NLS_CALENDAR and NLS_DATEFORMAT as they are at that moment; it never
// changes afterwards.  The first fill is serialised; afterwards the record
// is only read.
//
// Locale tables hold NUL-terminated texts; a NULL entry is "no text".
#ifndef OCI_NLS_H
#define OCI_NLS_H

#include <stddef.h>

#include "oratypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of dvci_env_info.mode: which parts came from the environment. */
#define DVCI_NLS_MODE_LANGUAGE 0x1  /* NLS_LANG language */
#define DVCI_NLS_MODE_TERRITORY 0x2 /* NLS_LANG territory */
#define DVCI_NLS_MODE_CHARSET 0x4   /* NLS_LANG character set */
#define DVCI_NLS_MODE_CALENDAR 0x8  /* NLS_CALENDAR */

#define DVCI_NLS_NAME_SIZE 100 /* 99 characters and a zero byte */

typedef struct dvci_env_info {
  ub4 mode;
  char dvci_env_nls_lang[DVCI_NLS_NAME_SIZE];
  char dvci_env_nls_territory[DVCI_NLS_NAME_SIZE];
  char dvci_env_nls_charset[DVCI_NLS_NAME_SIZE];
  char dvci_env_nls_calendar[DVCI_NLS_NAME_SIZE];
  char dvci_env_nls_dateformat[DVCI_NLS_NAME_SIZE];
} dvci_env_info;

/* The record and its flag (1 once filled). */
extern dvci_env_info g_dvci_env_info;
extern int g_dvci_env_info_inited;

/* ---- locale tables ---- */
#define DVCI_LOCALE_LANG_ROWS 91 /* items 0..90 */
#define DVCI_LOCALE_LANG_COLS 3  /* AMERICAN, SIMPLIFIED CHINESE, TRADITIONAL CHINESE */
#define DVCI_LOCALE_TERRITORY_ROWS 6
#define DVCI_LOCALE_TERRITORY_COLS 4 /* AMERICA, CHINA, HONG KONG, SINGAPORE */
#define DVCI_LOCALE_CHARSET_ROWS 3
#define DVCI_LOCALE_CHARSET_COLS 5 /* AL32UTF8, ZHS16GBK, ZHS32GB18030, UTF8, AL16UTF16 */
#define DVCI_LOCALE_CALENDAR_ROWS 3
#define DVCI_LOCALE_CALENDAR_COLS 7
#define DVCI_LOCALE_DEFAULT_ROWS 11
#define DVCI_LOCALE_DEFAULT_COLS 2

/* Indexed by item number; row 0 holds the language names. */
extern const char *const locale_lang_info[DVCI_LOCALE_LANG_ROWS][DVCI_LOCALE_LANG_COLS];
/* Rows: name (item 54), date format (49), international currency (50),
 * local currency (51), dual currency (78), abbreviated territory (80). */
extern const char *const locale_territory_info[DVCI_LOCALE_TERRITORY_ROWS]
                                              [DVCI_LOCALE_TERRITORY_COLS];
/* Rows: name (55), linguistic name (56), writing direction (79). */
extern const char *const locale_charsets_info[DVCI_LOCALE_CHARSET_ROWS][DVCI_LOCALE_CHARSET_COLS];
extern const ub2 locale_charsets_id[DVCI_LOCALE_CHARSET_COLS];
/* Rows: name (57), date format (49), item 0 (no texts). */
extern const char *const locale_calendar_info[DVCI_LOCALE_CALENDAR_ROWS]
                                             [DVCI_LOCALE_CALENDAR_COLS];
/* Rows 0..9 answer items 81..90 (first column only). */
extern const char *const locale_default_item_info[DVCI_LOCALE_DEFAULT_ROWS]
                                                 [DVCI_LOCALE_DEFAULT_COLS];

/* The item each table row stands for. */
extern const ub2 locale_territory_index[6];
extern const ub2 locale_charsets_index[4];
extern const ub2 locale_calendar_index[3];
extern const ub2 locale_default_item_index[11];

/* ---- routines ---- */

/* Fills the record on the first call of the process; later calls return
 * at once. */
void init_global_dvci_env_info(void);

/* get_nls_lang_info()
 *   Part 0 (language), 1 (territory) or 2 (character set) of NLS_LANG,
 *   upper-cased, into buf with a zero byte.
 *   Returns: 0, or -1 when NLS_LANG is unset or lacks "_" or a "." after
 *   it, the part is empty or longer than buf_size - 1, or part is not
 *   0..2 (buf untouched). */
int get_nls_lang_info(int part, char *buf, size_t buf_size);

/* Name lookups.  A column matches when its name begins with `name`
 * (letters compared upper-cased); the first match wins, so an empty name
 * matches the first column.  Each returns the text of `item` in the
 * matching column, or NULL for a NULL name, no match or an item the table
 * does not answer.
 *   language:  the language name
 *   territory: items 54, 49, 50, 51, 78, 80
 *   charset:   items 55, 56, 79
 *   calendar:  items 57, 49 and 0 (no text) */
const char *get_language_env_var(const char *name);
const char *get_territory_env_var(const char *name, ub2 item);
const char *get_charset_env_var(const char *name, ub2 item);
const char *get_calendar_env_var(const char *name, ub2 item);

#ifdef __cplusplus
}
#endif
#endif
