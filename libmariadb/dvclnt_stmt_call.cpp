// libdvclnt: the parameters of a CALL: their directions (the routine's
// parameter list, or its package's specification), a CALL executed again
// as one block with its arguments in user variables, the frame that undoes
// a failed call, and what the library keeps per connection for them.
#include <ctype.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <random>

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

// The server's error for a call with another number of arguments than
// its routine takes (raised before anything of the routine runs).
constexpr unsigned int k_wrong_argument_count = 1318;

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

}  // namespace

// The error of the connection's last text query.
int connection_err(StmtImpl &s)
{
  dvb_conn *c = engine(s.m());
  return set_err(s, dvb_errno(c) ? dvb_errno(c) : CR_UNKNOWN_ERROR, dvb_sqlstate(c), "%s",
                 dvb_error(c));
}

namespace {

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

// While alive, the statement's engine statement and parameter map are the
// block's.
struct CarrySwap {
  StmtImpl &s;
  dvb_stmt *e;
  CarrySwap(StmtImpl &st, dvb_stmt *block) : s(st), e(block) { flip(); }
  ~CarrySwap() { flip(); }
  void flip()
  {
    std::swap(s.e, e);
    std::swap(s.occ_map, s.carry.occ);
    std::swap(s.engine_params, s.carry.params);
  }
};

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

}  // namespace

namespace {

// Whether each engine parameter belongs to a later caller's parameter than
// the one before it: the OUT row is then in the caller's order already.
bool in_caller_order(const std::vector<unsigned int> &params)
{
  for (size_t k = 1; k < params.size(); ++k)
    if (params[k - 1] >= params[k])
      return false;
  return true;
}

// out_in_caller_order()
//   Server fact: a CALL's OUT row holds its OUT and IN OUT arguments that
//   are placeholders in the routine's order of arguments.  The caller
//   reads one value per OUT parameter of its own, in the order of its
//   parameters: a call in named notation (carried over to positional)
//   passes them in another order, and a bind passed as two OUT arguments
//   is one value (the last one's).  cols: the caller's parameter of each
//   column of r.  0, or 1 with the error.
int out_in_caller_order(StmtImpl &s, Result &r, const std::vector<unsigned int> &cols)
{
  if (in_caller_order(cols) || cols.size() != r.meta.size())
    return 0;
  if (r.src == Result::Src::Engine) {
    if (engine_rows_to_local(s, r))
      return 1;
    dvb_stmt_free_result(s.e);
  }
  if (r.held.count() != 0)
    return set_err(s, CR_UNKNOWN_ERROR, "HY000", "The OUT values of the call did not come back");
  std::map<unsigned int, size_t> last;  // each caller's parameter's column
  for (size_t k = 0; k < cols.size(); ++k)
    last[cols[k]] = k;
  Meta meta;
  for (const auto &p : last) {
    meta.fields.push_back(r.meta.fields[p.second]);
    MYSQL_FIELD &f = meta.fields.back();
    for (char **t : {&f.name, &f.org_name, &f.table, &f.org_table, &f.db, &f.catalog, &f.def,
                     &f.type_name, &f.owner_name})
      *t = *t ? meta.keep(*t, strlen(*t)) : nullptr;
    meta.cols.push_back(r.meta.cols[p.second]);
  }
  for (size_t i = 0; i < r.rows.size(); ++i) {
    LocalRow row;
    std::vector<char> kept;
    for (const auto &p : last) {
      row.v.push_back(std::move(r.rows[i].v[p.second]));
      row.null.push_back(r.rows[i].null[p.second]);
      if (i < r.kept.size())
        kept.push_back(r.kept[i][p.second]);
    }
    r.rows[i] = std::move(row);
    if (i < r.kept.size())
      r.kept[i] = std::move(kept);
  }
  r.meta = std::move(meta);
  return 0;
}

}  // namespace

int order_call_out(StmtImpl &s)
{
  if (s.scan.verb != "CALL" || in_caller_order(s.occ_map))
    return 0;
  auto out = std::find_if(s.results.begin(), s.results.end(),
                          [](const Result &r) { return r.out_params; });
  if (out == s.results.end())
    return 0;
  // Every result is read: the connection is free for a dictionary query.
  directions(s);
  std::vector<unsigned int> cols;
  for (size_t j = 0; j < s.occ_dirs.size() && j < s.occ_map.size(); ++j)
    if (s.occ_dirs[j] == DVCLIENT_SP_PARAM_OUT || s.occ_dirs[j] == DVCLIENT_SP_PARAM_INOUT)
      cols.push_back(s.occ_map[j]);
  return out_in_caller_order(s, *out, cols);
}

namespace {

// read_block()
//   Reads every result of the block just executed (its engine statement is
//   s.e): the rows a procedure sent go to s.implicit, each OK outcome is
//   kept in s.results, and the block's own SELECT, its last row set, goes
//   to got (one row, read off the wire into cells of their values' size).
//   0, or 1 (the engine's error on the statement).
int read_block(StmtImpl &s, Result &got)
{
  for (;;) {
    if (dvb_stmt_field_count(s.e) > 0) {
      Result r;
      r.src = Result::Src::Local;
      if (dvb_res *md = dvb_stmt_result_metadata(s.e)) {
        meta_from_engine(md, r.meta);
        dvb_free_result(md);
      }
      WireRows rows;
      unsigned long taken = 0;
      int rc = -1;
      if (held_as_wire(r.meta))
        while ((rc = dvb_stmt_take_rows(s.e, 16, &WireRows::take, &rows, &taken)) == 0) {
        }
      if (rc == 1)
        return 1;
      if (rc == -1) {  // columns the wire form does not give, or an engine without it
        if (dvb_stmt_store_result(s.e))
          return 1;
        r.src = Result::Src::Engine;
        if (engine_rows_to_local(s, r))
          return 1;
        dvb_stmt_free_result(s.e);
      } else {
        const unsigned char *p;
        unsigned long len;
        // Cells with room for the values copied out of the row.
        std::vector<Cell> cells(r.meta.size());
        for (size_t k = 0; k < cells.size(); ++k)
          cells[k].buf.resize(std::max<unsigned long>(kind_fixed_size(r.meta.cols[k].kind), 8));
        while (rows.next(&p, &len)) {
          if (!view_wire_row(r.meta, p, len, cells))
            return set_err(s, CR_UNKNOWN_ERROR, "HY000", "A row of the call could not be read");
          LocalRow line;
          for (const Cell &c : cells) {
            line.null.push_back(c.vnull ? 1 : 0);
            line.v.emplace_back(c.vnull ? std::string() : std::string(c.vptr, c.vlen));
          }
          r.rows.push_back(std::move(line));
        }
      }
      r.num_rows = r.rows.size();
      if (got.has_rows())
        s.implicit.push_back(std::move(got));
      got = std::move(r);
    } else {
      push_engine_ok(s);
    }
    if (!dvb_stmt_more_results(s.e))
      return 0;
    const int rc = dvb_stmt_next_result(s.e);
    if (rc > 0)
      return 1;
    if (rc < 0)
      return 0;
  }
}

}  // namespace

// run_call()
//   See the comment at the head of this part.  The flight: the pending
//   START TRANSACTION (begin_sql), then the block with the frame's
//   savepoint (frame_sql) in it.  A call whose routine's modes are not
//   known executes the statement as prepared (its server statement
//   prepared anew first when it may not run again).
int run_call(StmtImpl &s, std::vector<PVal> &vals, bool *changed)
{
  *changed = false;
  directions(s);
  const bool vars = call_vars(s) > 0;
  dvb_stmt *block = nullptr;
  if (vars) {
    block = carry_block(s, s.frame_sql);
    if (block == nullptr)
      return 1;
    CarrySwap on(s, block);
    if (bind_and_send(s, vals))
      return 1;
  } else {
    if (s.spent) {
      trace(s.m(), "prepare %s", s.sql.c_str());
      if (dvb_stmt_prepare(s.e, s.sql.c_str(), static_cast<unsigned long>(s.sql.size())) ||
          dvb_stmt_param_count(s.e) != s.engine_params)
        return engine_err(s);
      s.spent = false;
    }
    if (bind_and_send(s, vals))
      return 1;
  }
  s.long_data.clear();

  // The flight.
  std::vector<const char *> qs;
  std::vector<unsigned long> lens;
  int frame_at = -1;
  for (const std::string *q : {&s.begin_sql, &s.frame_sql}) {
    if (q->empty() || (vars && q == &s.frame_sql))
      continue;
    if (q == &s.frame_sql)
      frame_at = static_cast<int>(qs.size());
    qs.push_back(q->c_str());
    lens.push_back(static_cast<unsigned long>(q->size()));
    trace(s.m(), "query %s", q->c_str());
  }
  trace(s.m(), "execute");
  struct Answers {
    int frame_at;
    bool frame_refused = false, begin_refused = false;
  } ans{frame_at};
  auto answer = [](void *ctx, unsigned int i, int failed, dvb_res *) {
    Answers &a = *static_cast<Answers *>(ctx);
    if (failed && static_cast<int>(i) == a.frame_at)
      a.frame_refused = true;
    else if (failed)
      a.begin_refused = true;
  };
  dvb_stmt *exec = vars ? block : s.e;
  int rc;
  if (qs.empty()) {
    rc = dvb_stmt_execute(exec) ? 1 : 0;
  } else {
    rc = dvb_pipeline(engine(s.m()), qs.data(), lens.data(), static_cast<unsigned int>(qs.size()),
                      exec, answer, &ans);
  }
  s.begin_sql.clear();
  s.frame_sql.clear();
  s.frame_refused = ans.frame_refused;
  if (rc == 2) {
    refresh_state(s.m());
    return connection_err(s);
  }
  Err failed;
  Result got;  // the block's own SELECT
  if (vars) {
    CarrySwap on(s, block);
    if (rc != 0 || read_block(s, got))
      failed = engine_error(s);
  } else if (rc != 0) {
    failed = engine_error(s);
  } else if (collect_results(s)) {
    failed = Err{s.pub->last_errno, s.pub->sqlstate, s.pub->last_error};
  }
  refresh_state(s.m());
  // A block that failed did not come to its SELECT: nothing of the values
  // stays in the session.
  if (vars && failed.code != 0) {
    const Err kept = failed;
    run_text(s, s.carry.clear.c_str());
    failed = kept;
  }
  if (!vars && (failed.code != 0 || std::any_of(s.results.begin(), s.results.end(),
                                                [](const Result &r) { return r.out_params; })))
    s.spent = true;  // it may hold a placeholder as an OUT argument
  if (failed.code == k_wrong_argument_count) {
    drop_results(s);
    *changed = true;
    return 0;
  }
  if (failed.code != 0) {
    // The failure may come from a routine no longer as read: asked for
    // again, a routine replaced makes the call run again.
    if (vars && routine_replaced_since(s)) {
      drop_results(s);
      *changed = true;
      return 0;
    }
    return set_err(s, failed);
  }
  if (ans.begin_refused)
    return connection_err(s);
  if (!vars) {
    s.returning = false;
    publish(s, affected_of(s));
    return 0;
  }

  // The block's own SELECT: which variables the call wrote, and the OUT
  // values.
  const size_t n = s.carry.at.size();
  Result *const row = &got;
  if (got.rows.size() != 1 || got.meta.size() != 2 * n)
    return set_err(s, CR_UNKNOWN_ERROR, "HY000", "The OUT values of the call did not come back");
  for (size_t k = 0; k < n; ++k) {
    const ColSpec &col = row->meta.cols[k];
    const bool marked = string_type(col.server_type) &&
                        (row->meta.fields[k].charsetnr == 63) == (s.carry.text_mark[k] == 0);
    const bool out = s.occ_dirs[s.carry.at[k]] != DVCLIENT_SP_PARAM_IN;
    if (marked == out) {
      // An OUT argument not written, or an IN one written: the routine is
      // not the one read.
      drop_results(s);
      *changed = true;
      return 0;
    }
  }
  Result result;
  result.src = Result::Src::Local;
  result.out_params = true;
  LocalRow line;
  std::vector<unsigned int> col_params;
  for (size_t k = 0; k < n; ++k) {
    const unsigned long j = s.carry.at[k];
    if (s.occ_dirs[j] == DVCLIENT_SP_PARAM_IN)
      continue;
    const unsigned int u = s.occ_map[j];
    RoutineArg a = j < s.occ_args.size() ? s.occ_args[j] : RoutineArg();
    if (a.name.empty())
      a.name = s.names[u];
    std::string v = std::move(row->rows[0].v[k]);
    const bool null = row->rows[0].null[k] != 0;
    var_column(row->meta.fields[k], row->meta.cols[k], a, null, v, result.meta);
    line.null.push_back(null ? 1 : 0);
    line.v.push_back(std::move(v));
    col_params.push_back(u);
  }
  const bool any_out = !col_params.empty();
  // Rows a procedure sent before its OUT values have no reader.
  std::deque<Result> kept;
  for (Result &r : s.results)
    if (!r.has_rows())
      kept.push_back(std::move(r));
  if (any_out) {
    result.rows.push_back(std::move(line));
    result.num_rows = 1;
    if (out_in_caller_order(s, result, col_params))
      return 1;
    kept.push_front(std::move(result));
  }
  s.results.swap(kept);
  s.returning = false;
  publish(s, affected_of(s));
  return 0;
}

namespace {

// ---- parameter metadata -----------------------------------------------------------

// Arguments of "CALL name(args)": the routine's name parts and each
// argument's text range.
bool parse_call(const std::string &sql, size_t from, std::vector<std::string> &parts,
                std::vector<std::pair<size_t, size_t>> &args)
{
  size_t i = from, n = sql.size();
  auto skip_ws = [&] {
    while (i < n && isspace(static_cast<unsigned char>(sql[i])))
      ++i;
  };
  for (;;) {
    skip_ws();
    std::string part;
    size_t end;
    bool closed;
    if (i < n && sql[i] != '\'' && skip_quoted(sql.data(), n, i, &end, &closed)) {
      // The name as the server reads it: a doubled quote is one quote.
      if (!closed)
        return false;
      for (size_t j = i + 1; j + 1 < end; ++j) {
        part += sql[j];
        if (sql[j] == sql[i])
          ++j;
      }
      i = end;
    } else {
      while (i < n && ident_char(sql[i]))
        part += sql[i++];
    }
    if (part.empty())
      return false;
    parts.push_back(part);
    skip_ws();
    if (i < n && sql[i] == '.') {
      ++i;
      continue;
    }
    break;
  }
  if (i >= n || sql[i] != '(')
    return false;
  size_t start = ++i;
  int depth = 0;
  for (; i < n; ++i) {
    char c = sql[i];
    size_t end;
    bool closed;
    if (skip_quoted(sql.data(), n, i, &end, &closed) || skip_comment(sql.data(), n, i, &end, &closed)) {
      i = end - 1;
      continue;
    }
    if (c == '(')
      ++depth;
    else if (c == ')' && depth-- == 0) {
      args.emplace_back(start, i);
      return true;
    } else if (c == ',' && depth == 0) {
      args.emplace_back(start, i);
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

namespace {

// v as a quoted string literal of the connection m.
std::string literal_of(MYSQL *m, const std::string &v)
{
  std::string esc(v.size() * 2 + 1, '\0');
  unsigned long l = dvb_escape(engine(m), &esc[0], v.c_str(), static_cast<unsigned long>(v.size()));
  esc.resize(l == static_cast<unsigned long>(-1) ? 0 : l);
  return "'" + esc + "'";
}

}  // namespace

// v as a quoted string literal of the statement's connection.
std::string sql_literal(StmtImpl &s, const std::string &v) { return literal_of(s.m(), v); }

namespace {

std::string upper_ascii(std::string v)
{
  for (char &c : v)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return v;
}

// What the reading of one routine asked and heard (RoutineInfo::asked and
// said), while such a reading is under way on this thread.
struct Asked {
  std::vector<std::string> asked;
  std::string said;
};
thread_local Asked *t_asked = nullptr;

// One answer of the server as a text: failed (the error number), no rows,
// or each row's values with their lengths.
std::string answer_text(dvb_conn *c, dvb_res *r, bool failed)
{
  if (failed)
    return "E" + std::to_string(dvb_errno(c)) + ";";
  if (r == nullptr)
    return "N;";
  std::string t = "R";
  const unsigned int cols = dvb_num_fields(r);
  dvb_data_seek(r, 0);
  while (char **row = dvb_fetch_row(r)) {
    unsigned long *lens = dvb_fetch_lengths(r);
    for (unsigned int k = 0; k < cols; ++k) {
      if (row[k] == nullptr) {
        t += "-,";
        continue;
      }
      t += std::to_string(lens[k]) + ":";
      t.append(row[k], lens[k]);
    }
    t += "\n";
  }
  dvb_data_seek(r, 0);
  return t + ";";
}

// Notes q and its answer when a reading is recorded.
void note_answer(MYSQL *m, const std::string &q, dvb_res *r, bool failed)
{
  if (t_asked == nullptr)
    return;
  t_asked->asked.push_back(q);
  t_asked->said += answer_text(engine(m), r, failed);
}

// Runs q on m and appends each row (its columns, NULL as "") to *out.
// False when the query fails.
bool query_rows(MYSQL *m, const std::string &q, std::vector<std::vector<std::string>> *out)
{
  trace(m, "query %s", q.c_str());
  if (dvb_query(engine(m), q.c_str(), static_cast<unsigned long>(q.size()))) {
    note_answer(m, q, nullptr, true);
    return false;
  }
  dvb_res *r = dvb_store_result(engine(m));
  note_answer(m, q, r, false);
  if (r == nullptr)
    return false;
  const unsigned int cols = dvb_num_fields(r);
  while (char **row = dvb_fetch_row(r)) {
    unsigned long *lens = dvb_fetch_lengths(r);
    std::vector<std::string> v;
    for (unsigned int k = 0; k < cols; ++k)
      v.push_back(row[k] ? std::string(row[k], lens[k]) : std::string());
    out->push_back(std::move(v));
  }
  dvb_free_result(r);
  return true;
}

// Runs q on m and appends the first column of each row to *out (NULL as
// "").  False when the query fails.
bool query_column(MYSQL *m, const std::string &q, std::vector<std::string> *out)
{
  std::vector<std::vector<std::string>> rows;
  if (!query_rows(m, q, &rows))
    return false;
  for (std::vector<std::string> &row : rows)
    out->push_back(row.empty() ? std::string() : std::move(row[0]));
  return true;
}

// all_arguments_modes()
//   The schema's ALL_ARGUMENTS view, when it has one (a dictionary that
//   lists the arguments of package routines): rows of the package (and,
//   for three-part names, the owner), one mode per position ("IN", "OUT",
//   "INOUT" or "IN/OUT"; an IN row and an OUT row at one position make it
//   IN OUT), with the argument's name and data type.
void all_arguments_modes(MYSQL *m, const std::vector<std::string> &parts, RoutineInfo &info)
{
  const size_t n = parts.size();
  auto literal = [&](const std::string &v) { return literal_of(m, upper_ascii(v)); };
  std::string q =
      "SELECT CONCAT(POSITION, ' ', IN_OUT, ' ', COALESCE(ARGUMENT_NAME, ''), ' ', "
      "COALESCE(DATA_TYPE, '')) FROM ALL_ARGUMENTS WHERE PACKAGE_NAME = " +
      literal(parts[n - 2]) + " AND OBJECT_NAME = " + literal(parts[n - 1]);
  if (n == 3)
    q += " AND OWNER = " + literal(parts[0]);
  q += " AND POSITION > 0 ORDER BY POSITION";
  std::vector<std::string> rows;
  if (!query_column(m, q, &rows) || rows.empty())
    return;
  long last = 0;
  std::vector<RoutineArg> args;
  for (const std::string &row : rows) {
    char *end = nullptr;
    const long pos = strtol(row.c_str(), &end, 10);
    std::string rest = *end == ' ' ? end + 1 : "";
    const size_t a = rest.find(' ');
    const std::string mode = rest.substr(0, a);
    rest = a == std::string::npos ? "" : rest.substr(a + 1);
    const size_t b = rest.find(' ');
    RoutineArg arg;
    arg.name = upper_ascii(rest.substr(0, b));
    arg.type = b == std::string::npos ? "" : rest.substr(b + 1);
    arg.mode = mode == "OUT"                         ? DVCLIENT_SP_PARAM_OUT
               : mode == "INOUT" || mode == "IN/OUT" ? DVCLIENT_SP_PARAM_INOUT
                                                     : DVCLIENT_SP_PARAM_IN;
    if (pos == last && !args.empty()) {
      if (args.back().mode != arg.mode)
        args.back().mode = DVCLIENT_SP_PARAM_INOUT;
      continue;
    }
    if (pos != last + 1)
      return;  // a gap: the rows do not describe this call
    args.push_back(arg);
    last = pos;
  }
  info.known = true;
  info.args = args;
}

}  // namespace

namespace {

// dictionary_modes()
//   The parameters of routine parts from information_schema: a standalone
//   routine's parameter list ('P' rows; a routine without parameters has
//   none: its existence is the 'R' row) and, for a qualified name, the
//   specification of the package it may name ('K'), in one query.  The
//   road for a routine whose text SHOW CREATE does not give this user.
bool dictionary_modes(MYSQL *m, const std::vector<std::string> &parts, bool procedure,
                      RoutineInfo &info)
{
  const size_t n = parts.size();
  const std::string kind = procedure ? "'PROCEDURE'" : "'FUNCTION'";
  std::string q;
  if (n <= 2) {
    const std::string schema = n == 2 ? literal_of(m, parts[0]) : std::string("DATABASE()");
    const std::string name = literal_of(m, parts.back());
    q = "SELECT 'P', CONCAT(COALESCE(PARAMETER_MODE, ''), ' ', COALESCE(PARAMETER_NAME, ''), ' ', "
        "DTD_IDENTIFIER), ORDINAL_POSITION FROM information_schema.PARAMETERS WHERE "
        "SPECIFIC_SCHEMA = " +
        schema + " AND SPECIFIC_NAME = " + name + " AND ROUTINE_TYPE = " + kind +
        " AND ORDINAL_POSITION > 0 UNION ALL SELECT 'R', '', 0 FROM information_schema.ROUTINES "
        "WHERE ROUTINE_SCHEMA = " +
        schema + " AND ROUTINE_NAME = " + name + " AND ROUTINE_TYPE = " + kind;
  }
  if (n >= 2) {
    q += std::string(q.empty() ? "" : " UNION ALL ") +
         "SELECT 'K', ROUTINE_DEFINITION, 0 FROM information_schema.ROUTINES WHERE "
         "ROUTINE_SCHEMA = " +
         (n == 3 ? literal_of(m, parts[0]) : std::string("DATABASE()")) +
         " AND ROUTINE_NAME = " + literal_of(m, parts[n - 2]) + " AND ROUTINE_TYPE = 'PACKAGE'";
  }
  q += " ORDER BY 1, 3";
  std::vector<std::vector<std::string>> rows;
  if (!query_rows(m, q, &rows))
    return false;
  const std::string *spec = nullptr;
  for (const std::vector<std::string> &row : rows) {
    if (row.size() < 3)
      continue;
    if (row[0] == "K") {
      spec = &row[1];
      continue;
    }
    if (row[0] == "R") {
      info.known = true;
      continue;
    }
    const std::string &text = row[1];
    RoutineArg a;
    const size_t s1 = text.find(' ');
    const std::string mode = text.substr(0, s1);
    const size_t s2 = text.find(' ', s1 + 1);
    a.name = upper_ascii(text.substr(s1 + 1, s2 - s1 - 1));
    a.type = s2 == std::string::npos ? "" : text.substr(s2 + 1);
    a.mode = mode == "OUT"     ? DVCLIENT_SP_PARAM_OUT
             : mode == "INOUT" ? DVCLIENT_SP_PARAM_INOUT
                               : DVCLIENT_SP_PARAM_IN;
    info.args.push_back(a);
  }
  if (info.known || n < 2)
    return true;
  info.args.clear();
  if (spec != nullptr && !spec->empty() &&
      package_routine(spec->data(), spec->size(), parts[n - 1], procedure, info.args)) {
    info.known = true;
    return true;
  }
  info.args.clear();
  all_arguments_modes(m, parts, info);
  return true;
}

// A name for SHOW CREATE: quoted with backquotes (read so whatever the
// session's sql_mode), a backquote doubled.
std::string backquoted(const std::string &name)
{
  std::string q = "`";
  for (char c : name) {
    q += c;
    if (c == '`')
      q += '`';
  }
  return q + "`";
}

// The server's error for a routine or package that does not exist.
constexpr unsigned int k_no_such_routine = 1305;

enum class Shown { Text, Hidden, Missing };

// show_create()
//   The text SHOW CREATE gives of `what` (PROCEDURE, FUNCTION or PACKAGE)
//   named by qualified.  Text: *text set; Hidden: the routine is there but
//   its text is not shown to this user (or the statement was refused
//   otherwise); Missing: no such routine.
Shown show_create(MYSQL *m, const char *what, const std::string &qualified, std::string *text)
{
  const std::string q = std::string("SHOW CREATE ") + what + " " + qualified;
  std::vector<std::vector<std::string>> rows;
  trace(m, "query %s", q.c_str());
  if (dvb_query(engine(m), q.c_str(), static_cast<unsigned long>(q.size()))) {
    note_answer(m, q, nullptr, true);
    return dvb_errno(engine(m)) == k_no_such_routine ? Shown::Missing : Shown::Hidden;
  }
  dvb_res *r = dvb_store_result(engine(m));
  note_answer(m, q, r, false);
  if (r == nullptr)
    return Shown::Hidden;
  char **row = dvb_fetch_row(r);
  // Columns: name, sql_mode, the text, character sets.
  const bool shown = row != nullptr && dvb_num_fields(r) >= 3 && row[2] != nullptr;
  if (shown)
    text->assign(row[2], dvb_fetch_lengths(r)[2]);
  dvb_free_result(r);
  return shown ? Shown::Text : Shown::Hidden;
}

// mark_absent()
//   A qualified name that neither a package's text nor the dictionary
//   knows: the package is there and declares no such routine, or nothing
//   of the qualifier's name is there.
void mark_absent(RoutineInfo &info, bool package_shown)
{
  info.absent = package_shown ? RoutineInfo::Absent::Routine : RoutineInfo::Absent::Package;
}

}  // namespace

bool routine_modes(MYSQL *m, const std::vector<std::string> &parts, bool procedure,
                   RoutineInfo &info)
{
  info = RoutineInfo();
  const size_t n = parts.size();
  if (n == 0 || n > 3)
    return true;
  // The routine's own text, as SHOW CREATE gives it (several times cheaper
  // for the server than information_schema): a package's specification for
  // "pkg.name" and "schema.pkg.name", a standalone routine's for "name" and
  // "schema.name".  The header of either declares the parameters.
  struct Candidate {
    const char *what;
    std::string qualified;
  };
  std::vector<Candidate> tries;
  const char *kind = procedure ? "PROCEDURE" : "FUNCTION";
  if (n == 1)
    tries.push_back({kind, backquoted(parts[0])});
  if (n == 2) {
    tries.push_back({"PACKAGE", backquoted(parts[0])});
    tries.push_back({kind, backquoted(parts[0]) + "." + backquoted(parts[1])});
  }
  if (n == 3)
    tries.push_back({"PACKAGE", backquoted(parts[0]) + "." + backquoted(parts[1])});
  bool package_shown = false;  // a package's text that declares no such routine
  for (const Candidate &c : tries) {
    std::string text;
    switch (show_create(m, c.what, c.qualified, &text)) {
    case Shown::Missing: continue;
    case Shown::Hidden: return dictionary_modes(m, parts, procedure, info);
    case Shown::Text:
      if (package_routine(text.data(), text.size(), parts[n - 1], procedure, info.args)) {
        info.known = true;
        return true;
      }
      info.args.clear();
      package_shown |= strcmp(c.what, "PACKAGE") == 0;
      continue;
    }
  }
  // Not found by its text: a dictionary that lists arguments the server
  // does not (the schema's ALL_ARGUMENTS view) may know a package routine.
  if (n >= 2)
    all_arguments_modes(m, parts, info);
  if (n >= 2 && !info.known)
    mark_absent(info, package_shown);
  return true;
}

std::map<std::string, RoutineInfo> &connection_routines(MYSQL *m);

// statement_routine(): the statement's own reading, else the
// connection's, else read from the server (and kept by both).  Each
// execution checks first that the routines are still as read
// (routines_current()).
bool statement_routine(StmtImpl &s, const std::vector<std::string> &parts, bool procedure,
                       RoutineInfo &info)
{
  std::string key = procedure ? "P" : "F";
  for (const std::string &p : parts)
    key += "." + upper_ascii(p);
  auto it = s.routines.find(key);
  if (it != s.routines.end()) {
    info = it->second;
    return true;
  }
  // What the connection read before serves a prepare only (its plan is
  // checked before it runs); directions asked for later are read anew.
  std::map<std::string, RoutineInfo> &kept = connection_routines(s.m());
  auto k = s.prepared ? kept.end() : kept.find(key);
  if (k != kept.end()) {
    info = k->second;
    s.routines[key] = info;
    s.routines_kept = true;
    return true;
  }
  Asked asked;
  t_asked = &asked;
  const bool ok = routine_modes(s.m(), parts, procedure, info);
  t_asked = nullptr;
  if (!ok)
    return false;
  info.asked = std::move(asked.asked);
  info.said = std::move(asked.said);
  s.routines[key] = info;
  kept[key] = info;
  s.routines_fresh = true;
  return true;
}

namespace {

struct Rehearing {
  StmtImpl *s;
  bool first = false;  // q[0] is the frame's savepoint
  std::vector<std::string> said;
  std::vector<size_t> owner;  // each routine query: its index in said
  Err first_err;
};

void rehear(void *ctx, unsigned int i, int failed, dvb_res *r)
{
  Rehearing &h = *static_cast<Rehearing *>(ctx);
  dvb_conn *c = engine(h.s->m());
  if (h.first && i == 0) {
    if (failed) {
      h.first_err.code = dvb_errno(c);
      h.first_err.msg = dvb_error(c);
      h.first_err.state = dvb_sqlstate(c);
    }
    return;
  }
  h.said[h.owner[i - (h.first ? 1 : 0)]] += answer_text(c, r, failed != 0);
}

}  // namespace

bool routine_replaced_since(StmtImpl &s)
{
  if (s.routines.empty() || s.live() == nullptr)
    return false;
  const Err kept{s.pub->last_errno, s.pub->sqlstate, s.pub->last_error};
  bool changed = false;
  if (routines_current(s, "", &changed))
    changed = false;
  set_err(s, kept);
  return changed;
}

void forget_routines(StmtImpl &s)
{
  std::map<std::string, RoutineInfo> &kept = connection_routines(s.m());
  for (const auto &r : s.routines)
    kept.erase(r.first);
}

int routines_current(StmtImpl &s, const std::string &first, bool *changed)
{
  *changed = false;
  Rehearing h;
  h.s = &s;
  h.first = !first.empty();
  std::vector<const char *> q;
  std::vector<unsigned long> len;
  std::vector<const RoutineInfo *> infos;
  if (h.first) {
    q.push_back(first.c_str());
    len.push_back(static_cast<unsigned long>(first.size()));
  }
  for (const auto &r : s.routines) {
    for (const std::string &a : r.second.asked) {
      q.push_back(a.c_str());
      len.push_back(static_cast<unsigned long>(a.size()));
      h.owner.push_back(infos.size());
    }
    infos.push_back(&r.second);
  }
  h.said.assign(infos.size(), std::string());
  if (q.empty())
    return 0;
  if (tracing())
    for (size_t i = 0; i < q.size(); ++i)
      trace(s.m(), "query %s", q[i]);
  const int rc = dvb_pipeline(engine(s.m()), q.data(), len.data(),
                              static_cast<unsigned int>(q.size()), nullptr, rehear, &h);
  refresh_state(s.m());
  if (rc != 0)
    return connection_err(s);
  if (h.first_err.code != 0)
    return set_err(s, h.first_err);
  std::map<std::string, RoutineInfo> &kept = connection_routines(s.m());
  size_t k = 0;
  for (const auto &r : s.routines) {
    if (h.said[k++] != r.second.said) {
      *changed = true;
      kept.erase(r.first);
    }
  }
  return 0;
}

namespace {

// Directions of the caller's parameters of a CALL, from the routine's
// parameter list; IN where it cannot be told.  A parameter the call passes
// both to an IN and to an OUT argument is IN OUT.
void call_directions(StmtImpl &s, std::vector<int> &dir)
{
  std::vector<std::string> parts;
  std::vector<std::pair<size_t, size_t>> args;
  if (!parse_call(s.sql, s.scan.verb_end, parts, args) || parts.size() > 3)
    return;
  RoutineInfo r;
  if (!statement_routine(s, parts, true, r) || !r.known || r.args.size() != args.size())
    return;
  std::vector<char> seen(dir.size(), 0);
  std::vector<int> arg_mode(s.occ_map.size(), -1);  // the mode of the argument each occurrence is
  std::vector<RoutineArg> arg_of(s.occ_map.size());
  for (size_t k = 0; k < args.size(); ++k) {
    // The placeholder that is the argument alone, blanks and comments
    // around it aside.
    const char *q = s.sql.data();
    const size_t b = args[k].second, a = skip_blanks(q, b, args[k].first);
    for (size_t j = 0; j < s.scan.occ_at.size() && j < s.occ_map.size(); ++j) {
      if (s.scan.occ_at[j] != a || skip_blanks(q, b, a + s.scan.occ_len[j]) != b)
        continue;
      const int d = r.args[k].mode;
      const unsigned int u = s.occ_map[j];
      dir[u] = !seen[u] || dir[u] == d ? d : DVCLIENT_SP_PARAM_INOUT;
      seen[u] = 1;
      arg_mode[j] = d;
      arg_of[j] = r.args[k];
    }
  }
  s.occ_dirs = arg_mode;
  s.occ_args = arg_of;
}

}  // namespace

// directions()
//   The direction of each caller's parameter (DVCLIENT_SP_PARAM_*): from the
//   routine's parameter list for a CALL, the assigned one of a block OUT (IN
//   OUT when the expression reads it too), every other IN.  Asked for after
//   every execute by some callers: worked out once per prepare.
const std::vector<int> &directions(StmtImpl &s)
{
  if (s.block == BlockPlan::Kind::Assign && s.plan.unsure) {
    // The modes are asked for here: the connection is free.
    if (s.live() != nullptr && s.live()->reader == &s)
      keep_rest(s);
    settle_for(s);
    settle_assignments(s);
  }
  if (s.param_dirs.size() == s.user_params)
    return s.param_dirs;
  s.param_dirs.assign(s.user_params, DVCLIENT_SP_PARAM_IN);
  std::vector<int> told(s.engine_params);
  if (s.block == BlockPlan::Kind::Body) {
    s.param_dirs = s.plan.dirs;
  } else if (s.block == BlockPlan::Kind::Assign) {
    for (unsigned int u : s.plan.targets) {
      bool read = std::find(s.occ_map.begin(), s.occ_map.end(), u) != s.occ_map.end();
      s.param_dirs[u] = read ? DVCLIENT_SP_PARAM_INOUT : DVCLIENT_SP_PARAM_OUT;
    }
  } else if (s.engine_params > 0 &&
             dvb_stmt_param_directions(s.e, told.data(), s.engine_params) == 0) {
    // An engine that knows the directions itself.
    for (unsigned long j = 0; j < s.engine_params; ++j)
      s.param_dirs[s.occ_map[j]] = told[j];
    s.occ_dirs = told;
  } else if (s.scan.verb == "CALL") {
    // The dictionary query needs the connection: an open result is read
    // into memory first.
    if (s.live() != nullptr && s.live()->reader == &s)
      keep_rest(s);
    settle_for(s);
    call_directions(s, s.param_dirs);
  }
  return s.param_dirs;
}

bool gives_out_values(StmtImpl &s)
{
  if (s.block == BlockPlan::Kind::Assign ||
      (s.block == BlockPlan::Kind::Body && !s.plan.targets.empty()))
    return true;
  if (s.scan.verb != "CALL")
    return false;
  for (int d : directions(s))
    if (d != DVCLIENT_SP_PARAM_IN)
      return true;
  return false;
}

// ---- what the library keeps per connection ------------------------------------
//
// Per connection record (MYSQL::names, made at first use, freed with the
// connection): the tag of the names the library gives what it makes in the
// session (so that no application's savepoint or variable is touched, and
// none of the library's is the application's), a count of the statements
// run, and the frame of the last call while its caller may still fail it.
// A connection is used by one thread at a time, so the record needs no
// lock.

namespace {

struct ConnState {
  std::string tag;
  // The routines read on this connection (statement_routine()).
  std::map<std::string, RoutineInfo> routines;
  unsigned long long serial = 1;  // statements run (next_statement())
  // The kept frame: valid while serial == kept_at.
  const void *owner = nullptr;
  CallUndo undo = CallUndo::None;
  unsigned long long kept_at = 0;
};

ConnState &state_of(MYSQL *m)
{
  if (m->names == nullptr) {
    auto *c = new ConnState;
    std::random_device rd;
    const unsigned long long v = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    char buf[24];
    snprintf(buf, sizeof buf, "%016llx", v);
    c->tag = buf;
    m->names = c;
  }
  return *static_cast<ConnState *>(m->names);
}

}  // namespace

std::map<std::string, RoutineInfo> &connection_routines(MYSQL *m) { return state_of(m).routines; }

std::string internal_name(MYSQL *m, const char *what)
{
  return "dvclnt_" + state_of(m).tag + "_" + what;
}

void next_statement(MYSQL *m) { ++state_of(m).serial; }

void keep_frame(MYSQL *m, const void *owner, CallUndo undo)
{
  ConnState &c = state_of(m);
  c.owner = owner;
  c.undo = undo;
  c.kept_at = c.serial;
}

void forget_connection(MYSQL *m)
{
  delete static_cast<ConnState *>(m->names);
  m->names = nullptr;
}

// ---- a failed call changes nothing -----------------------------------------------
//
// Server fact: a CALL or a block that fails half-way leaves in the
// transaction what its statements before the failing one did; the
// Oracle-compatible server undoes everything the failed call did and keeps
// the work before it.  So in an Oracle-compatible session a call runs in a
// frame: in a transaction that was open before it, a savepoint is set first
// (one round trip) and a failure rolls back to it; a transaction opened for
// the call is rolled back whole when the call fails (no round trip unless it
// fails).  A single statement needs no frame: the server undoes a failed
// statement itself, the functions it called included.  The frame of a
// call that succeeded is kept until the next statement: its caller may
// still fail the statement (an OUT value it cannot take), and the call's
// work is then undone the same way.

namespace {

// The first word of a statement text, upper case (after blanks and comments).
std::string first_word(const char *q, size_t n)
{
  size_t i = skip_blanks(q, n, 0);
  std::string w;
  while (i < n && isalpha(static_cast<unsigned char>(q[i])))
    w += static_cast<char>(toupper(static_cast<unsigned char>(q[i++])));
  return w;
}

// Rolls back as undo says; what the server answers does not matter (it
// refuses when it already rolled the whole transaction back, a deadlock,
// or the connection is gone: nothing more to undo then).  0, or 1 when the
// rollback was refused.
int roll_back(MYSQL *m, CallUndo undo)
{
  const std::string q = undo == CallUndo::ToSavepoint
                            ? "ROLLBACK TO SAVEPOINT " + internal_name(m, "call")
                            : "ROLLBACK";
  trace(m, "query %s", q.c_str());
  int rc = dvb_query(engine(m), q.c_str(), static_cast<unsigned long>(q.size()));
  if (rc == 0)
    if (dvb_res *r = dvb_store_result(engine(m)))
      dvb_free_result(r);
  refresh_state(m);
  return rc ? 1 : 0;
}

}  // namespace

int roll_back_frame(MYSQL *m, CallUndo undo)
{
  return undo == CallUndo::None ? 0 : roll_back(m, undo);
}

bool runs_as_call(const char *q, unsigned long n)
{
  const std::string w = first_word(q, n);
  return w == "CALL" || w == "BEGIN" || w == "DECLARE";
}

int open_call_frame(MYSQL *m, bool was_open, bool call, CallUndo &undo)
{
  undo = CallUndo::None;
  if (!call || !(m->client_flag & CLIENT_DV_ORACLE_MODE))
    return 0;
  if (!was_open) {
    undo = CallUndo::Whole;
    return 0;
  }
  const std::string q = "SAVEPOINT " + internal_name(m, "call");
  trace(m, "query %s", q.c_str());
  int rc = dvb_query(engine(m), q.c_str(), static_cast<unsigned long>(q.size()));
  refresh_state(m);
  if (rc)
    return 1;
  undo = CallUndo::ToSavepoint;
  return 0;
}

std::string call_frame_savepoint(MYSQL *m, bool was_open, bool call, CallUndo &undo)
{
  undo = CallUndo::None;
  if (!call || !(m->client_flag & CLIENT_DV_ORACLE_MODE))
    return "";
  if (!was_open) {
    undo = CallUndo::Whole;
    return "";
  }
  undo = CallUndo::ToSavepoint;
  return "SAVEPOINT " + internal_name(m, "call");
}

int flush_frame(StmtImpl &s)
{
  if (!s.begin_sql.empty()) {
    const std::string begin = std::move(s.begin_sql);
    s.begin_sql.clear();
    if (run_text(s, begin.c_str()))
      return 1;
  }
  if (s.frame_sql.empty())
    return 0;
  const std::string q = std::move(s.frame_sql);
  s.frame_sql.clear();
  trace(s.m(), "query %s", q.c_str());
  const int rc = dvb_query(engine(s.m()), q.c_str(), static_cast<unsigned long>(q.size()));
  refresh_state(s.m());
  s.frame_refused = rc != 0;
  return rc ? connection_err(s) : 0;
}

void undo_call(MYSQL *m, CallUndo undo, unsigned int code, const char *state, const char *msg)
{
  if (undo == CallUndo::None)
    return;
  const std::string kept_state = state, kept_msg = msg;
  roll_back(m, undo);
  set_own_error(m, code, kept_state.c_str(), "%s", kept_msg.c_str());
}

namespace {

// Server fact: a call of a routine of a package that does not declare it,
// or of a package or schema that does not exist, is refused as if a grant
// were missing: 1370 "execute command denied to user 'u'@'h' for routine
// 'pkg.name'" (a standalone routine that does not exist gets 1305, "does
// not exist").
constexpr unsigned int k_routine_denied = 1370;

// The place of the qualified name whose last part is `last` in q: the
// first name of q ending in ".last" (quoted or not, any case), else 0.
size_t name_place(const char *q, size_t n, const std::string &last)
{
  for (size_t i = 1; i + last.size() <= n; ++i) {
    size_t at = i;
    if (q[at - 1] == '"' || q[at - 1] == '`')
      --at;
    if (at == 0 || q[at - 1] != '.' || strncasecmp(q + i, last.c_str(), last.size()) != 0 ||
        (i + last.size() < n && ident_char(q[i + last.size()])))
      continue;
    while (at > 0 && (ident_char(q[at - 1]) || strchr(".\"`", q[at - 1]) != nullptr))
      --at;
    return at;
  }
  return 0;
}

}  // namespace

bool absent_routine_error(MYSQL *m, const char *q, size_t n, unsigned int code, const char *msg,
                          std::string *text)
{
  static const char kFor[] = " for routine '";
  const char *at = code == k_routine_denied && msg ? strstr(msg, kFor) : nullptr;
  const char *end = at ? strrchr(msg, '\'') : nullptr;
  if (at == nullptr || end == nullptr || end < at + sizeof kFor - 1)
    return false;
  const std::string name(at + sizeof kFor - 1, end);
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    const size_t dot = name.find('.', from);
    parts.push_back(name.substr(from, dot - from));
    if (dot == std::string::npos)
      break;
    from = dot + 1;
  }
  if (parts.size() < 2 || parts.size() > 3 ||
      std::any_of(parts.begin(), parts.end(), [](const std::string &p) { return p.empty(); }))
    return false;
  RoutineInfo info;
  if (!routine_modes(m, parts, true, info) || info.known ||
      info.absent == RoutineInfo::Absent::Unknown)
    return false;
  unsigned line = 1, col = 1;
  const size_t place = name_place(q, n, parts.back());
  for (size_t i = 0; i < place; ++i) {
    if (q[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  char head[64];
  snprintf(head, sizeof head, "line %u, column %u:\n", line, col);
  *text = head;
  if (info.absent == RoutineInfo::Absent::Routine)
    *text += "PLS-00302: component '" + parts.back() + "' must be declared";
  else
    *text += "PLS-00201: identifier '" + name + "' must be declared";
  return true;
}

int undo_kept_frame(MYSQL *m, const void *owner)
{
  ConnState &c = state_of(m);
  if (c.owner != owner || c.kept_at != c.serial || c.undo == CallUndo::None)
    return 0;
  const CallUndo undo = c.undo;
  c.undo = CallUndo::None;
  return roll_back(m, undo);
}

int query_text(MYSQL *m, const char *&q, unsigned long &length, std::string &hold)
{
  std::string text;
  if (comments_for_server(q, length, text)) {
    hold.swap(text);
    q = hold.data();
    length = static_cast<unsigned long>(hold.size());
  }
  if (!dvb_is_network(engine(m)))
    return 0;
  BlockPlan plan;
  Refusal err;
  const RoutineModes modes = [m](const std::vector<std::string> &parts, bool procedure,
                                 RoutineInfo &info) {
    return routine_modes(m, parts, procedure, info);
  };
  if (carry_block(q, length, modes, internal_name(m, ""), plan, text, err))
    return set_own_error(m, err.code, err.code == k_block_compile_error ? "42000" : "HY000", "%s",
                         err.msg.c_str());
  if (!text.empty() && (text.size() != length || memcmp(text.data(), q, length) != 0)) {
    hold.swap(text);
    q = hold.data();
    length = static_cast<unsigned long>(hold.size());
  }
  return 0;
}

}  // namespace dvclnt

using namespace dvclnt;

extern "C" {

MYSQL_RES *mysql_stmt_param_metadata(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return nullptr;
  clear_err(*s);
  if (!s->prepared && s->replan_pending && replan(*s))
    return nullptr;
  if (!s->prepared || s->user_params == 0)
    return nullptr;
  // The prepare-execute road asks right after its execution, which
  // checked; the classic road asks before it executes.
  if (!s->after_v2_execute) {
    if (check_routines(*s, true))
      return nullptr;
    s->routines_prechecked = true;
  }
  const bool before_execution = !s->after_v2_execute;
  s->after_v2_execute = false;
  const std::vector<int> &dir = directions(*s);
  lob_out_values(*s);  // the OUT row of a CALL just run, now that its columns are known
  if (before_execution)
    s->dirs_handed = dir;
  Meta m;
  for (unsigned int i = 0; i < s->user_params; ++i) {
    m.add(s->names[i].c_str(), MYSQL_TYPE_VAR_STRING, Kind::Text, 0);
    m.fields.back().dv_routine_param_inout = static_cast<enum DvClientRoutineParamInOut>(dir[i]);
  }
  MYSQL_RES *res = package_meta(m, stmt->mysql, 0);
  if (res == nullptr)
    set_err(*s, CR_OUT_OF_MEMORY, "HY000", "Out of memory describing parameters");
  return res;
}

int dvclnt_stmt_undo(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr)
    return 1;
  if (s->live() == nullptr)
    return 0;
  settle_for(*s);
  if (undo_kept_frame(s->m(), s) == 0)
    return 0;
  Err e;
  e.code = dvb_errno(engine(s->m())) ? dvb_errno(engine(s->m())) : CR_UNKNOWN_ERROR;
  e.msg = dvb_error(engine(s->m()));
  e.state = dvb_sqlstate(engine(s->m()));
  return set_err(*s, e);
}

my_bool dvclnt_stmt_directions_changed(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr || s->dirs_handed.empty())
    return 0;
  return s->prepared && s->dirs_handed != directions(*s) ? 1 : 0;
}

unsigned int dvclnt_stmt_implicit_results(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  return s ? static_cast<unsigned int>(s->implicit.size()) : 0;
}

MYSQL_STMT *dvclnt_stmt_take_implicit_result(MYSQL_STMT *stmt)
{
  StmtImpl *s = impl(stmt);
  if (s == nullptr || s->implicit.empty() || s->live() == nullptr)
    return nullptr;
  MYSQL_STMT *taken = mysql_stmt_init(s->live());
  StmtImpl *t = impl(taken);
  if (t == nullptr)
    return nullptr;
  // The statement holds the rows as an executed query holds a stored
  // result: described by its columns, read from the first row.
  t->results.push_back(std::move(s->implicit.front()));
  s->implicit.pop_front();
  Result &r = t->results.front();
  r.num_rows = r.local_count();
  t->prep_meta = r.meta;
  t->prepared = true;
  t->executed = true;
  taken->field_count = static_cast<unsigned int>(r.meta.size());
  taken->affected_rows = r.num_rows;
  setup_cells(*t, r.meta);
  return taken;
}

my_bool dvclnt_stmt_out_kept(MYSQL_STMT *stmt, unsigned long row, unsigned int column)
{
  StmtImpl *s = impl(stmt);
  const Result *r = s ? s->cur() : nullptr;
  if (r == nullptr || !r->out_params || row >= r->kept.size() || column >= r->kept[row].size())
    return 0;
  return r->kept[row][column] ? 1 : 0;
}

}  // extern "C"
