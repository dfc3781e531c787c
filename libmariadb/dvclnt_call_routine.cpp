// libdvclnt: the argument modes of stored routines (RoutineInfo): read from
// the routine's or its package's text, or from the dictionary, kept per
// statement and per connection, asked again before a call runs on them;
// and the directions of a statement's parameters they give.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>

#include "dvclnt_call_conn.h"
#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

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

}  // namespace dvclnt
