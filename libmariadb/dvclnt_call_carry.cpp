// libdvclnt: a CALL executed again as one block with its arguments in
// user variables: the block, its statements, and the OUT values read back
// from the variables.  The call driver (dvclnt_stmt_call.cpp) runs it.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "dvclnt_call_carry.h"
#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

// ---- a CALL executed again: its arguments in user variables, in one block ----
//
// Server facts (MariaDB 10.11, measured with another session replacing the
// routine as fast as it could while a prepared CALL ran thousands of
// times):
// - A prepared CALL executed again after its routine was replaced runs the
//   routine as it is now.  A placeholder that was an OUT or IN OUT argument
//   at an earlier execution stays one for the server: when the routine
//   has it IN now, the server goes down as it sends the OUT values.
// - A call with another number of arguments than its routine takes fails
//   with 1318 before anything of it runs.
// - A user variable as an argument is right whatever the mode: an IN
//   argument leaves it as it was, OUT and IN OUT write it, and a VARCHAR2
//   declared without a length keeps the whole value (a prepared CALL sizes
//   it by the value bound to it and cuts a longer result).  A DATE or
//   TIMESTAMP written into a variable becomes its text; numbers keep their
//   type (an integer, a decimal with its scale, a double: a double's text
//   has the digits that give it whole), texts come back in the
//   connection's character set and bytes in the binary one.  A variable
//   set to bytes (the binary character set) reads as a number, a date or a
//   text in an argument of that type; one set to a text in the one-byte
//   character set latin1 reads as the same bytes in a RAW or BLOB argument.
// - A block (BEGIN ... END) prepared once runs its statements, a CALL and a
//   SAVEPOINT among them, as written each time it is executed, the CALL
//   with its routine as it is now; it sends the rows of its SELECT and no
//   OUT row.  IF(FALSE, @v, NULL) is NULL of the type @v has.
// So a CALL executed again runs as one prepared block, in one flight with
// a pending START TRANSACTION:
//   BEGIN SAVEPOINT s; SET @a1 = CAST(? AS BINARY), ...; CALL p(@a1, ...);
//   SELECT <each OUT and IN OUT variable, and a probe of each IN one>,
//   @a1 := NULL, ...; END
// Every argument that is a placeholder as a whole goes through a variable
// named with the connection's tag, set to the value bound (an argument
// that became IN or IN OUT takes it); nothing of the routine is read
// before the call, and no placeholder is an argument the server could take
// as OUT.  Each variable is set to its value as bytes, or as latin1 text
// for an argument declared as bytes: a form the routine does not write
// into a variable, so that the SELECT's columns show which the call wrote.
// A routine replaced since it was read shows as an IN argument written, an
// OUT or IN OUT one not written, or 1318: the statement is then prepared
// anew from the routine as it is, and the call runs again after its frame
// is undone (run_single()).  A failed call whose routine proves replaced
// when it is asked for again runs again the same way.  A CALL whose
// routine's modes are not known runs as prepared, its server statement
// prepared anew first once it gave OUT values or failed.

void drop_carry(StmtImpl &s)
{
  for (auto &b : s.carry.blocks)
    dvb_stmt_close(b.second);
  s.carry = StmtImpl::Carry();
}

bool call_var(const StmtImpl &s, unsigned long j)
{
  return j < s.occ_dirs.size() && s.occ_dirs[j] >= 0;
}

size_t call_vars(const StmtImpl &s)
{
  size_t n = 0;
  for (unsigned long j = 0; j < s.engine_params; ++j)
    n += call_var(s, j) ? 1 : 0;
  return n;
}

namespace {

std::string upper_word(const std::string &type)
{
  std::string w;
  for (char c : type) {
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
      break;
    w += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  return w;
}

std::string carry_var(StmtImpl &s, unsigned long j)
{
  return "@" + internal_name(s.m(), ("a" + std::to_string(j + 1)).c_str());
}

// Whether routine argument a is declared as bytes.
bool bytes_argument(const RoutineArg &a)
{
  const std::string word = upper_word(a.type);
  return word == "RAW" || word == "BLOB" || word == "VARBINARY" || word == "BINARY" ||
         word == "LONGBLOB" || word == "MEDIUMBLOB" || word == "TINYBLOB" ||
         (word == "LONG" && a.type.find("RAW") != std::string::npos);
}

// The size n of a declared type "WORD(n...)", else def.
unsigned int type_size(const std::string &type, unsigned int def)
{
  const size_t open = type.find('(');
  if (open == std::string::npos)
    return def;
  return static_cast<unsigned int>(strtoul(type.c_str() + open + 1, nullptr, 10));
}

// "YYYY-MM-DD[ HH:MM:SS[.fraction]]" as a date and time; false for any
// other text.
bool text_time(const std::string &v, dvb_time &t)
{
  memset(&t, 0, sizeof t);
  unsigned int y, mo, d, h = 0, mi = 0, se = 0;
  int used = 0;
  if (sscanf(v.c_str(), "%4u-%2u-%2u%n", &y, &mo, &d, &used) != 3)
    return false;
  size_t at = static_cast<size_t>(used);
  if (at < v.size()) {
    int more = 0;
    if (sscanf(v.c_str() + at, " %2u:%2u:%2u%n", &h, &mi, &se, &more) != 3)
      return false;
    at += static_cast<size_t>(more);
  }
  unsigned long frac = 0;
  if (at < v.size() && v[at] == '.') {
    unsigned long scale = 100000;
    for (++at; at < v.size() && isdigit(static_cast<unsigned char>(v[at])); ++at) {
      frac += static_cast<unsigned long>(v[at] - '0') * scale;
      scale /= 10;
    }
  }
  if (at != v.size() || mo > 12 || d > 31 || h > 23 || mi > 59 || se > 59)
    return false;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = se;
  t.second_part = frac;
  t.time_type = 1;
  return true;
}

}  // namespace

// The block of the CALL with the savepoint statement `frame` ("" for
// none), prepared at its first use; NULL with the error on s.
dvb_stmt *carry_block(StmtImpl &s, const std::string &frame)
{
  for (auto &b : s.carry.blocks)
    if (b.first == frame)
      return b.second;
  StmtImpl::Carry &c = s.carry;
  if (c.blocks.empty()) {
    // The variables, and the block's parameters: each variable's value,
    // then the placeholders left in the call (inside expressions).
    c.occ.clear();
    c.at.clear();
    c.text_mark.clear();
    c.call.clear();
    c.clear.clear();
    std::vector<unsigned int> rest;
    size_t from = 0;
    std::string set, get, clear;
    for (unsigned long j = 0; j < s.engine_params; ++j) {
      const unsigned int u = s.occ_map[j];
      if (!call_var(s, j)) {
        rest.push_back(u);
        continue;
      }
      const std::string var = carry_var(s, j);
      c.call.append(s.sql, from, s.scan.occ_at[j] - from);
      c.call += var;
      from = s.scan.occ_at[j] + s.scan.occ_len[j];
      const bool bytes = j < s.occ_args.size() && bytes_argument(s.occ_args[j]);
      set += std::string(c.at.empty() ? "SET " : ", ") + var +
             (bytes ? " = CONVERT(CAST(? AS BINARY) USING latin1)" : " = CAST(? AS BINARY)");
      get += std::string(c.at.empty() ? "SELECT " : ", ") +
             (s.occ_dirs[j] == DVCLIENT_SP_PARAM_IN ? "IF(FALSE, " + var + ", NULL)" : var);
      c.clear += std::string(c.clear.empty() ? "SET " : ", ") + var + " = NULL";
      clear += ", " + var + " := NULL";
      c.occ.push_back(u);
      c.at.push_back(j);
      c.text_mark.push_back(bytes ? 1 : 0);
    }
    c.call.append(s.sql, from, std::string::npos);
    c.occ.insert(c.occ.end(), rest.begin(), rest.end());
    // Server fact: a query's values are worked out in the order of its
    // select list: the variables are read, then cleared.
    c.tail = set + "; " + c.call + "; " + get + clear + "; END";
    c.params = static_cast<unsigned long>(c.occ.size());
  }
  const std::string text = "BEGIN " + (frame.empty() ? "" : frame + "; ") + c.tail;
  dvb_stmt *e = dvb_stmt_init(engine(s.m()));
  if (e == nullptr) {
    set_err(s, CR_OUT_OF_MEMORY, "HY000", "Out of memory preparing a call");
    return nullptr;
  }
  trace(s.m(), "prepare %s", text.c_str());
  if (dvb_stmt_prepare(e, text.c_str(), static_cast<unsigned long>(text.size())) ||
      dvb_stmt_param_count(e) != c.params) {
    Err err;
    err.code = dvb_stmt_errno(e) ? dvb_stmt_errno(e) : CR_UNKNOWN_ERROR;
    err.msg = dvb_stmt_errno(e) ? dvb_stmt_error(e) : "The call could not be prepared again";
    err.state = dvb_stmt_errno(e) ? dvb_stmt_sqlstate(e) : "HY000";
    dvb_stmt_close(e);
    set_err(s, err);
    return nullptr;
  }
  c.blocks.emplace_back(frame, e);
  return e;
}

bool string_type(int type)
{
  return type == MYSQL_TYPE_VAR_STRING || type == MYSQL_TYPE_STRING || type == MYSQL_TYPE_VARCHAR ||
         (type >= MYSQL_TYPE_TINY_BLOB && type <= MYSQL_TYPE_BLOB);
}

// The column of an OUT value read back from a user variable, as the OUT
// row of a prepared CALL gives it: the variable's column f (its value v
// as fetched) and the routine argument a it came from.  A variable knows
// integers, decimals, doubles and strings: a date or timestamp comes back
// as its text and is given as the argument's declared type; a text or
// bytes as the declared kind of string (VARCHAR2, CHAR, CLOB, RAW, BLOB).
// A NULL tells no type: the declared one.
void var_column(const MYSQL_FIELD &f, const ColSpec &col, const RoutineArg &a, bool null,
                std::string &v, Meta &m)
{
  const std::string word = upper_word(a.type);
  int type = col.server_type;
  unsigned int cs = f.charsetnr, decimals = f.decimals, flags = f.flags & UNSIGNED_FLAG;
  unsigned long length = f.length;
  if (null) {
    const bool exact = word == "NUMBER" || word == "NUMERIC" || word == "DECIMAL" || word == "DEC";
    const bool sized = a.type.find('(') != std::string::npos;
    if (word == "INT" || word == "INTEGER" || word == "SMALLINT" || word == "BIGINT" ||
        word == "TINYINT" || word == "BOOLEAN" ||
        (exact && sized && a.type.find(',') == std::string::npos))
      type = MYSQL_TYPE_LONGLONG, cs = 63;
    else if (exact && sized)
      type = MYSQL_TYPE_NEWDECIMAL, cs = 63;
    else if (exact || word == "FLOAT" || word == "DOUBLE" || word == "REAL")
      type = MYSQL_TYPE_DOUBLE, cs = 63;
    else
      type = MYSQL_TYPE_VAR_STRING, cs = bytes_argument(a) ? 63 : 45;
  }
  dvb_time t;
  const bool text = cs != 63;
  if (string_type(type) && text && (word == "DATE" || word == "DATETIME" || word == "TIMESTAMP") &&
      (null || text_time(v, t))) {
    type = word == "TIMESTAMP" ? MYSQL_TYPE_TIMESTAMP : MYSQL_TYPE_DATETIME;
    decimals = word == "DATE" ? 0 : type_size(a.type, word == "TIMESTAMP" ? 6 : 0);
    cs = 63;
    length = 19 + (decimals ? decimals + 1 : 0);
    if (!null)
      v.assign(reinterpret_cast<const char *>(&t), sizeof t);
  } else if (string_type(type)) {
    const bool lob = word == "CLOB" || word == "NCLOB" || word == "BLOB" || word == "TEXT" ||
                     word == "LONG" || word == "LONGTEXT" || word == "MEDIUMTEXT";
    type = lob                                           ? MYSQL_TYPE_BLOB
           : (word == "CHAR" || word == "NCHAR") && text ? MYSQL_TYPE_STRING
                                                         : MYSQL_TYPE_VAR_STRING;
    decimals = 0;
    // The declared length (a variable reports the longest string there
    // is), in bytes; a text without one as VARCHAR2 has it (4000).
    length =
        lob ? 4294967295UL : static_cast<unsigned long>(type_size(a.type, 4000)) * (text ? 4 : 1);
    length = std::max<unsigned long>(length, static_cast<unsigned long>(v.size()));
  } else if (type == MYSQL_TYPE_NEWDECIMAL || type == MYSQL_TYPE_DECIMAL) {
    // The scale the value has (a variable reports 38 whatever it holds);
    // the value is the fetched NUMBER text already.
    const size_t point = v.find('.');
    decimals =
        null || point == std::string::npos ? 0 : static_cast<unsigned int>(v.size() - point - 1);
  }
  const size_t at = m.fields.size();
  m.fields.emplace_back();
  MYSQL_FIELD &x = m.fields.back();
  memset(&x, 0, sizeof x);
  x.name = m.keep(a.name.data(), a.name.size());
  x.org_name = m.keep(a.name.data(), a.name.size());
  x.name_length = x.org_name_length = static_cast<unsigned int>(a.name.size());
  x.table = x.org_table = x.db = x.def = x.type_name = x.owner_name = m.keep("", 0);
  x.catalog = m.keep("def", 3);
  x.catalog_length = 3;
  x.length = length;
  x.flags = flags;
  x.decimals = decimals;
  x.charsetnr = cs;
  int wire;
  m.cols.push_back(classify_column(type, flags, cs, decimals, &wire));
  m.fields[at].type = static_cast<enum enum_field_types>(wire);
}

}  // namespace dvclnt
