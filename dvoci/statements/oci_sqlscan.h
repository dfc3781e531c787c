// Local SQL scanner: classifies a statement text, finds its placeholders
// and rewrites each one to '?', without asking the server anything.
//
// Every routine here honours the length it is given: the text need not end
// in NUL and nothing past sql + sql_len is ever read.
//
// Placeholders: a colon followed by a name (ASCII letters, digits, '_', and
// double-quoted parts) or a number.  Not a placeholder: ":=", ":new." and
// ":old." (any case), a colon followed by anything else, and anything inside
// comments ("--" to the line feed, "/*" to "*/"), string literals and quoted
// identifiers.
#ifndef OCI_SQLSCAN_H
#define OCI_SQLSCAN_H

#include <stddef.h>

#include "base/hashmap.h"
#include "oci.h"

#ifdef __cplusplus
#include <string>
#include <vector>
#endif

/* Statement types (the statement's oci_stmt_type). */
#define DVCI_STMT_UNKNOWN 0
#define DVCI_STMT_SELECT 1
#define DVCI_STMT_UPDATE 2
#define DVCI_STMT_DELETE 3
#define DVCI_STMT_INSERT 4
#define DVCI_STMT_CREATE 5
#define DVCI_STMT_DROP 6
#define DVCI_STMT_ALTER 7
#define DVCI_STMT_BEGIN 8
#define DVCI_STMT_DECLARE 9
#define DVCI_STMT_CALL 10

/* A placeholder slot: the name as written, colon and quotes included,
   upper-cased, NUL-terminated. */
#define DVCI_PLACEHOLDER_SLOT_SIZE 160
/* Longest name accepted, colon and quotes included. */
#define DVCI_PLACEHOLDER_MAX_NAME 151
/* The occurrence count must stay below this. */
#define DVCI_PLACEHOLDER_LIMIT 65535
/* Size of each output buffer of getProcNameFromSql. */
#define DVCI_PROC_NAME_BUFF 64

#ifdef __cplusplus
extern "C" {
#endif

/* Number of ':' among the first sql_len bytes (0 for NULL). */
ub4 calcMaxPlaceHolder(const OraText *sql, ub4 sql_len);

/* Number of placeholders simpleParse records for this text (at most
   DVCI_PLACEHOLDER_LIMIT - 1; a longer list makes simpleParse fail).  The
   placeholder table handed to simpleParse must hold at least this many
   slots. */
ub4 countPlaceHolders(const OraText *sql, ub4 sql_len);

/* 1 for '_', an ASCII letter or an ASCII digit, else 0. */
int isValidPlaceHolderCharacter(int ch);

/* 1 when the NUL-terminated text is empty or all decimal digits with a value
   below 65536; 0 otherwise (and for NULL). */
int isValidDigitsPlaceHolder(const char *placeholder);

/* Skips blanks, "--" line comments and block comments at the start of the
   text.  Returns the first other character, sql + sql_len when the text ends
   first, NULL for NULL. */
const OraText *skipcomment(const OraText *sql, ub4 sql_len);

/* Statement type (DVCI_STMT_*) from the first word after comments.  Writes 1
   into *stmt_flag (when not NULL) for types that always need the
   prepared-statement protocol (0, 1, 7, 8, 10); leaves it alone otherwise. */
ub1 getStmtType(const OraText *sql, ub4 sql_len, ub4 *stmt_flag);

/* Classifies sql[0, sql_len), copies it to new_sql (sql_len + 1 bytes) with
   each placeholder replaced by '?' and a NUL, and records the placeholders:
   slot i of placeHolders gets occurrence i; bindmap maps each distinct name
   (a key of its own, not a slot pointer) to a ring of list_entry records
   whose type is the occurrence number, first occurrence first, each later
   one linked directly after it.  placeHolders must hold countPlaceHolders()
   slots.  len1 is the placeholder limit (0 or above 65535 mean 65535); len2
   (the slot size) is only logged.
   *placeholders_count = occurrences; *bind_count = distinct names for BEGIN,
   DECLARE and CALL, occurrences otherwise; *has_return is set to 1 (never
   cleared) when an UPDATE, DELETE or INSERT has a RETURNING clause.
   Returns 0, or -1 with the error recorded on errhp (when given): 602 for a
   NULL argument, 972 for a name over 151 characters, 602 for the limit-th
   placeholder or short memory.  After a failure the counts and the table
   and map hold the placeholders stored before it. */
sword simpleParse(OCIError *errhp, const OraText *sql, ub4 sql_len,
                  char (*placeHolders)[DVCI_PLACEHOLDER_SLOT_SIZE], ub4 len1, ub4 len2,
                  ub4 *bind_count, ub4 *placeholders_count, ub1 *stmt_type, HashMap *bindmap,
                  ub4 *stmt_flag, OraText *new_sql, ub4 *new_sql_len, ub1 *has_return);

/* Splits "call [owner.][pkg.]proc(" into its words, each as written (a
   quoted word with its quotes; dots, blanks and parentheses inside the
   quotes are the word's own).  Each output is a DVCI_PROC_NAME_BUFF-byte
   buffer; one word fills proc_buff, two fill pkg_buff and proc_buff, three
   all of them; *status = the number of words.  Returns 0, or -1 when the
   text is no call, has no '(' after the last word, has four words, a word
   of DVCI_PROC_NAME_BUFF or more characters, an empty quoted word or one
   without its closing quote (the outputs are then untouched). */
int getProcNameFromSql(const char *sql, char *onwer_buff, char *pkg_buff, char *proc_buff,
                       int *status);

/* Names for log lines and error texts; "UNKNOWN TYPE" for codes not listed.
   The external types' names are columns of the bind table, which answers
   the first two (oci_bind_table.cpp); the wire types' names are here. */
const char *getOracleTypeName(ub2 dty);
const char *getOracleTypeCodeName(ub2 dty);
const char *getOracleTypeNameByMysqlType(int type);

/* Value size assumed for a bind or define of this external type whose
   caller gave none; 0 when there is no fixed size.  A column of the bind
   table (oci_bind_table.cpp). */
ub4 typeMapSize(ub2 type);

#ifdef __cplusplus
}

namespace dvoci {
namespace sqlscan {

// Start of the first word after blanks and comments: sql + len when the text
// ends first, NULL for NULL.
const char *skip_comments(const char *sql, size_t len);

// Statement type (DVCI_STMT_*) of the text's first word.
ub1 classify(const char *sql, size_t len);

// True for the types that always go through the prepared-statement protocol.
bool type_needs_prepare(ub1 type);

// Receives each placeholder found, in order of occurrence: the name exactly
// as written (colon included, not upper-cased).  Returning false stops the
// scan with Status::refused.
class PlaceholderSink
{
public:
  virtual bool on_placeholder(const char *name, size_t name_len) = 0;

protected:
  ~PlaceholderSink() = default;
};

enum class Status {
  ok,
  name_too_long,  // a name longer than DVCI_PLACEHOLDER_MAX_NAME
  too_many,       // the limit-th placeholder was met; it is not reported
  refused,        // the sink returned false
};

struct RewriteOut {
  size_t out_len = 0;          // bytes written to out (no NUL is written)
  ub4 placeholders = 0;        // placeholders reported to the sink
  bool has_returning = false;  // a RETURNING clause in an UPDATE/DELETE/INSERT
  // Placeholders after the INTO of an UPDATE/DELETE/INSERT's RETURNING (or
  // RETURN) clause: the statement's last ones, which only receive values.
  ub4 into_placeholders = 0;
};

// rewrite()
//   Walks sql[0, len) once, copying it to out (when out is not NULL; it needs
//   len bytes) with every placeholder replaced by '?', and reports each
//   placeholder to the sink.  stmt_type (DVCI_STMT_*) only decides whether a
//   RETURNING clause is looked for.  A placeholder is counted against limit
//   before it is reported: the limit-th one stops the scan (too_many).
//   On a stop, out holds the text up to the stop and result the counts so far.
Status rewrite(const char *sql, size_t len, ub1 stmt_type, ub4 limit, char *out,
               PlaceholderSink *sink, RewriteOut &result);

// Upper-cases ASCII letters of name[0, len) into dst and NUL-terminates it;
// dst holds at least len + 1 bytes.
void upper_name(char *dst, const char *name, size_t len);

// Whole scan as plain values, for callers that want no statement record.
struct Scan {
  ub1 stmt_type = 0;
  ub4 stmt_flag = 0;
  bool has_returning = false;
  ub4 into_placeholders = 0;  // RewriteOut::into_placeholders
  Status status = Status::ok;
  std::string new_sql;
  std::vector<std::string> names;  // upper-cased, one per occurrence
};
Scan scan(const char *sql, size_t len);

// simple_parse()
//   simpleParse's work; may throw std::bad_alloc (log formatting only).
sword simple_parse(OCIError *errhp, const OraText *sql, ub4 sql_len,
                   char (*placeHolders)[DVCI_PLACEHOLDER_SLOT_SIZE], ub4 len1, ub4 len2,
                   ub4 *bind_count, ub4 *placeholders_count, ub1 *stmt_type, HashMap_t *bindmap,
                   ub4 *stmt_flag, OraText *new_sql, ub4 *new_sql_len, ub1 *has_return,
                   ub4 *into_placeholders = nullptr);

// scan_statement()
//   Scans sql into the statement: type, flag, counts (bind_var_size,
//   bind_var_size_in_pl, place_holders_count), has_returning_into_parse,
//   returning_into_binds, the placeholder table, the bind-name map and sql_stmt / sql_stmt_len.
//   BEGIN and DECLARE blocks keep their text as written; every other type
//   gets the rewritten text.
//   Needs: sql_stmt holds sql_len + 1 bytes, place_holders holds
//   countPlaceHolders() slots, the map is empty.
//   Returns: OCI_SUCCESS or OCI_ERROR (recorded on errhp, see simpleParse).
//   Lock: caller holds the statement's map_mtx.
sword scan_statement(OCIStmt &stmt, OCIError *errhp, const OraText *sql, ub4 sql_len);

// call_routine_parts()
//   The routine name of "call [owner.][pkg.]proc(" as the server names
//   it: 1 to 3 parts, owner first; a quoted part is its exact spelling
//   (quotes removed), an unquoted one upper-cased (ASCII letters).
//   Returns false when the text is no such call (see getProcNameFromSql).
bool call_routine_parts(const char *sql, std::vector<std::string> *parts);

// call_argument_placeholders()
//   The arguments of "call name(arguments)" as rewrite() left it, each
//   placeholder a '?': for each argument, in order, the number of the
//   placeholder (from 0, counted over the whole text) that makes up the
//   argument alone (blanks and comments around it aside), or -1 for an
//   argument that is anything else: a literal, or an expression, whose
//   placeholders are only read.  *placeholders gets the number of '?'
//   outside literals, quoted names and comments in the whole text.
//   Returns false when the text has no closed argument list.
bool call_argument_placeholders(const char *sql, size_t len, std::vector<int> *args,
                                ub4 *placeholders);

}  // namespace sqlscan
}  // namespace dvoci
#endif

#endif
