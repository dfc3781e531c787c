// libdvclnt: PL/SQL blocks that give values back in bind variables.
//
// The Oracle-compatible server returns the OUT values of a block; this
// server runs blocks but returns OUT values only from a CALL (as a result
// row flagged SERVER_PS_OUT_PARAMS), and no value at all from a block.  A
// block that gives a value back in a bind variable is carried over to a
// statement that returns it.  Two shapes become one statement of the
// server's:
//
//   BEGIN name(args); END;       ->  CALL name(args)
//   BEGIN :out := expr; END;     ->  SELECT expr   (its one row is the OUT row)
//   BEGIN :a := x; :b := y; END; ->  SELECT x, y   (one column per target,
//                                    no expression reading an earlier target)
//
// Any other block runs inside one of its own, its OUT and IN OUT bind
// variables replaced by session variables set from the bound values first
// and selected after it (that SELECT is the OUT row):
//
//   DECLARE v ...; BEGIN p(v, :o); :o := :o || :i; END;  ->
//   BEGIN SET @dvclnt_out1 = ?; DECLARE v ...; BEGIN p(v, @dvclnt_out1);
//     SET @dvclnt_out1 = @dvclnt_out1 || :i; END; SELECT @dvclnt_out1 FROM DUAL;
//     SET @dvclnt_out1 = NULL; END
//
// A bind variable receives a value as the target of ":=", in an INTO list,
// as a whole USING argument of EXECUTE IMMEDIATE, and as a whole argument
// of a routine whose mode for it is OUT or IN OUT (the dictionary's; a
// package routine it lists nothing for is taken for IN OUT).  A block with
// RETURN in it is refused when it has such a bind variable: the return
// would skip the SELECT.  The shapes are recognised on tokens: quotes,
// quoted names and comments are read as the server reads them, so no text
// inside them can change what is recognised.
#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {
namespace {

struct Tok {
  enum class K : unsigned char { Word, Quoted, Param, Str, Num, Punct } k;
  size_t at, len;
  std::string up;  // a word upper-cased, a quoted name unquoted, a placeholder as ":NAME" or
                   // "?", punctuation as is
};

bool word_char(char c)
{
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

// lex()
//   The tokens of q, comments and blanks left out.  false when a quote or
//   a comment does not end.
bool lex(const char *q, size_t n, std::vector<Tok> &out)
{
  size_t i = 0;
  while (i < n) {
    const char c = q[i];
    if (isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    bool closed;
    if (skip_comment(q, n, i, &i, &closed)) {
      if (!closed)
        return false;
      continue;
    }
    const size_t start = i;
    if (skip_quoted(q, n, start, &i, &closed)) {
      if (!closed)
        return false;
      if (c == '\'') {
        out.push_back({Tok::K::Str, start, i - start, std::string()});
        continue;
      }
      // A quoted name keeps the name it stands for, a doubled quote as one.
      std::string name;
      for (size_t j = start + 1; j + 1 < i; ++j) {
        name += q[j];
        if (q[j] == c)
          ++j;
      }
      out.push_back({Tok::K::Quoted, start, i - start, name});
      continue;
    }
    if (c == '?') {
      out.push_back({Tok::K::Param, start, 1, "?"});
      ++i;
      continue;
    }
    if (c == ':' && i + 1 < n && q[i + 1] == '=') {
      out.push_back({Tok::K::Punct, start, 2, ":="});
      i += 2;
      continue;
    }
    if (c == ':' && i + 1 < n && word_char(q[i + 1]) && q[i + 1] != '$' && q[i + 1] != '#') {
      std::string name(":");
      for (++i; i < n && word_char(q[i]); ++i)
        name += static_cast<char>(toupper(static_cast<unsigned char>(q[i])));
      out.push_back({Tok::K::Param, start, i - start, name});
      continue;
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::string w;
      for (; i < n && word_char(q[i]); ++i)
        w += static_cast<char>(toupper(static_cast<unsigned char>(q[i])));
      out.push_back({Tok::K::Word, start, i - start, w});
      continue;
    }
    if (isdigit(static_cast<unsigned char>(c))) {
      while (i < n && (word_char(q[i]) || q[i] == '.'))
        ++i;
      out.push_back({Tok::K::Num, start, i - start, std::string()});
      continue;
    }
    out.push_back({Tok::K::Punct, start, 1, std::string(1, c)});
    ++i;
  }
  return true;
}

bool is_punct(const Tok &t, const char *p) { return t.k == Tok::K::Punct && t.up == p; }
bool is_word(const Tok &t, const char *w) { return t.k == Tok::K::Word && t.up == w; }

// Words that start a statement of their own, never a procedure's name.
bool statement_word(const std::string &w)
{
  static const char *const words[] = {
      "BEGIN", "CLOSE",  "COMMIT", "DECLARE", "DELETE", "EXECUTE", "EXIT",  "FETCH",
      "FOR",   "FORALL", "GOTO",   "IF",      "INSERT", "LOCK",    "LOOP",  "MERGE",
      "NULL",  "OPEN",   "PIPE",   "RAISE",   "RETURN", "ROLLBACK", "SAVEPOINT",
      "SELECT", "SET",   "UPDATE", "WHILE",   "CASE"};
  for (const char *x : words)
    if (w == x)
      return true;
  return false;
}

// The statements of "BEGIN stmt; ... stmt; END[;]" as token ranges
// [b, e) without their closing ';', or false.
bool block_statements(const std::vector<Tok> &t, std::vector<std::pair<size_t, size_t>> &out)
{
  size_t n = t.size();
  if (n < 4 || !is_word(t[0], "BEGIN"))
    return false;
  if (is_punct(t[n - 1], ";"))
    --n;
  if (n < 3 || !is_word(t[n - 1], "END") || !is_punct(t[n - 2], ";"))
    return false;
  size_t from = 1;
  for (size_t i = 1; i < n - 1; ++i) {
    if (!is_punct(t[i], ";"))
      continue;
    if (i == from)
      return false;  // an empty statement
    out.emplace_back(from, i);
    from = i + 1;
  }
  return !out.empty();
}

// "name[.name[.name]](args)" over exactly [b, e), the arguments holding a
// placeholder.
bool call_shape(const std::vector<Tok> &t, size_t b, size_t e)
{
  size_t i = b;
  for (int parts = 0;; ++parts) {
    if (i >= e || parts == 3 || (t[i].k != Tok::K::Word && t[i].k != Tok::K::Quoted))
      return false;
    if (parts == 0 && t[i].k == Tok::K::Word && statement_word(t[i].up))
      return false;
    ++i;
    if (i < e && is_punct(t[i], ".")) {
      ++i;
      continue;
    }
    break;
  }
  if (i >= e || !is_punct(t[i], "(") || !is_punct(t[e - 1], ")"))
    return false;
  int depth = 0;
  bool param = false;
  for (size_t j = i; j < e; ++j) {
    if (is_punct(t[j], "("))
      ++depth;
    else if (is_punct(t[j], ")") && --depth == 0 && j != e - 1)
      return false;  // "p(a)(b)" or "p(a) x"
    else if (is_punct(t[j], ":="))
      return false;
    param |= t[j].k == Tok::K::Param;
  }
  return depth == 0 && param;
}

// ":out := expr" over exactly [b, e).
bool assign_shape(const std::vector<Tok> &t, size_t b, size_t e)
{
  if (e - b < 3 || t[b].k != Tok::K::Param || !is_punct(t[b + 1], ":="))
    return false;
  for (size_t j = b + 2; j < e; ++j)
    if (is_punct(t[j], ":=") || is_word(t[j], "INTO"))
      return false;
  return true;
}

}  // namespace

bool statement_changes(const char *q, unsigned long n)
{
  std::vector<Tok> t;
  if (q == nullptr || !lex(q, n, t))
    return true;  // unreadable here: the safe answer
  size_t i = 0;
  while (i < t.size() && is_punct(t[i], "("))
    ++i;
  if (i >= t.size() || t[i].k != Tok::K::Word)
    return false;
  const std::string &w = t[i].up;
  if (w == "SELECT" || w == "WITH") {
    // Row locks are taken for the transaction.
    for (size_t j = i; j + 1 < t.size(); ++j)
      if ((is_word(t[j], "FOR") && is_word(t[j + 1], "UPDATE")) ||
          (is_word(t[j], "LOCK") && is_word(t[j + 1], "IN")))
        return true;
    return false;
  }
  static const char *const changers[] = {"INSERT", "UPDATE",    "DELETE", "REPLACE", "MERGE",
                                         "CALL",   "BEGIN",     "DECLARE", "LOCK",   "SAVEPOINT",
                                         "LOAD",   "EXECUTE"};
  for (const char *c : changers)
    if (w == c)
      return true;
  return false;
}

namespace {

// number_params()
//   The caller's parameters: one per name, one per '?', by first
//   appearance; param_of[i] is the parameter of placeholder token i.
void number_params(const std::vector<Tok> &t, std::vector<unsigned int> &param_of,
                   std::vector<std::string> &names)
{
  param_of.assign(t.size(), 0);
  names.clear();
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].k != Tok::K::Param)
      continue;
    auto it = t[i].up == "?" ? names.end() : std::find(names.begin(), names.end(), t[i].up);
    if (it == names.end())
      it = names.insert(names.end(), t[i].up);
    param_of[i] = static_cast<unsigned int>(it - names.begin());
  }
}

// plan_assignments()
//   A block of assignments to bind variables, statements st of t, as one
//   query: the expressions are its columns, in the order of their targets'
//   first appearance in the block, which is the order of the caller's
//   parameters.  true with plan filled; false when an expression reads a
//   bind variable assigned before it in the block (the query would read
//   the value bound, not the one assigned) or one is assigned twice.
bool plan_assignments(const char *q, const std::vector<Tok> &t,
                      const std::vector<std::pair<size_t, size_t>> &st, BlockPlan &plan)
{
  std::vector<unsigned int> param_of;
  std::vector<std::string> names;
  number_params(t, param_of, names);
  std::vector<char> assigned(names.size(), 0);
  std::vector<size_t> order;  // statements by their target's parameter
  for (size_t k = 0; k < st.size(); ++k) {
    const size_t b = st[k].first, e = st[k].second;
    for (size_t j = b + 2; j < e; ++j)
      if (t[j].k == Tok::K::Param && assigned[param_of[j]])
        return false;
    if (assigned[param_of[b]])
      return false;
    assigned[param_of[b]] = 1;
    order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return param_of[st[x].first] < param_of[st[y].first];
  });
  plan.kind = BlockPlan::Kind::Assign;
  plan.names = names;
  plan.text = "SELECT ";
  for (size_t k : order) {
    const size_t b = st[k].first, e = st[k].second;
    if (!plan.targets.empty())
      plan.text += ", ";
    plan.text.append(q + t[b + 2].at, t[e - 1].at + t[e - 1].len - t[b + 2].at);
    plan.targets.push_back(param_of[b]);
    for (size_t j = b + 2; j < e; ++j)
      if (t[j].k == Tok::K::Param)
        plan.occ.push_back(param_of[j]);
  }
  return true;
}

}  // namespace

namespace {

// Words a '(' may follow that name no routine.
bool routine_name_word(const std::string &w)
{
  static const char *const words[] = {
      "ALL",  "AND",   "ANY",   "AS",     "BY",     "CURSOR", "ELSE", "ELSIF", "EXISTS",
      "FROM", "HAVING", "IN",   "INTO",   "LIMIT",  "NOT",    "ON",   "OR",    "SOME",
      "THEN", "USING", "VALUES", "WHEN",  "WHERE"};
  if (statement_word(w))
    return false;
  for (const char *x : words)
    if (w == x)
      return false;
  return true;
}

// Whether a statement begins after token i: a name followed by '(' there
// is a procedure call, elsewhere a function in an expression.
bool statement_start_after(const std::vector<Tok> &t, size_t i)
{
  const Tok &p = t[i];
  return is_punct(p, ";") || is_word(p, "BEGIN") || is_word(p, "THEN") || is_word(p, "ELSE") ||
         is_word(p, "LOOP") ||
         (is_punct(p, ">") && i > 0 && is_punct(t[i - 1], ">"));  // after a label <<name>>
}

// How one placeholder of a block is used.
enum class Use : unsigned char {
  Read,    // its value is read
  Write,   // it receives a value and is not read there
  Update,  // it is read and receives a value (an IN OUT argument)
};

// argument_use()
//   The use of placeholder token i when it is a whole argument of a routine
//   "name[.name[.name]](... , :x, ...)": the routine's mode of that
//   argument.  A routine with a qualified name whose modes are not known
//   (a package's, without a dictionary row) may give a value back: Update.
//   Read otherwise.
Use argument_use(const char *q, const std::vector<Tok> &t, size_t i, const RoutineModes &modes)
{
  if (i == 0 || i + 1 >= t.size() || !(is_punct(t[i - 1], "(") || is_punct(t[i - 1], ",")) ||
      !(is_punct(t[i + 1], ")") || is_punct(t[i + 1], ",")))
    return Use::Read;
  // The '(' the argument list opens with, and the argument's index.
  size_t open = i, arg = 0;
  int depth = 0;
  for (size_t j = i; j-- > 0;) {
    if (is_punct(t[j], ")")) {
      ++depth;
    } else if (is_punct(t[j], "(")) {
      if (depth == 0) {
        open = j;
        break;
      }
      --depth;
    } else if (is_punct(t[j], ",") && depth == 0) {
      ++arg;
    }
  }
  if (open == i || open == 0)
    return Use::Read;
  size_t args = 1;
  depth = 0;
  for (size_t j = open + 1; j < t.size(); ++j) {
    if (is_punct(t[j], "("))
      ++depth;
    else if (is_punct(t[j], ")") && depth-- == 0)
      break;
    else if (is_punct(t[j], ",") && depth == 0)
      ++args;
  }
  // The routine's name, its parts as written.
  std::vector<std::string> parts;
  size_t first = open;
  for (size_t k = open; k > 0 && parts.size() < 3;) {
    const Tok &w = t[k - 1];
    if (w.k == Tok::K::Quoted)
      parts.insert(parts.begin(), w.up);
    else if (w.k == Tok::K::Word)
      parts.insert(parts.begin(), std::string(q + w.at, w.len));
    else
      break;
    first = k - 1;
    if (first < 2 || !is_punct(t[first - 1], "."))
      break;
    k = first - 1;
  }
  if (parts.empty() || (parts.size() == 1 && t[first].k == Tok::K::Word &&
                        !routine_name_word(t[first].up)))
    return Use::Read;
  const bool procedure = first == 0 || statement_start_after(t, first - 1);
  const std::vector<std::string> m = modes ? modes(parts, procedure) : std::vector<std::string>();
  if (m.size() == args) {
    const std::string mode = m[arg].substr(0, m[arg].find(' '));
    return mode == "OUT" ? Use::Write : mode == "INOUT" ? Use::Update : Use::Read;
  }
  return m.empty() && parts.size() > 1 ? Use::Update : Use::Read;
}

// plan_body()
//   Any block that gives values back in bind variables, run inside a block
//   of its own: the OUT and IN OUT bind variables become session variables,
//   set from the caller's values first, and a SELECT of them after the
//   block is the OUT row.  0 with plan filled (Kind::None when no bind
//   variable receives a value), or 1 with err set.
int plan_body(const char *q, const std::vector<Tok> &t, const RoutineModes &modes, BlockPlan &plan,
              std::string &err)
{
  std::vector<unsigned int> param_of;
  std::vector<std::string> names;
  number_params(t, param_of, names);
  std::vector<char> read(names.size(), 0), written(names.size(), 0);
  std::vector<char> target(t.size(), 0);  // placeholder tokens assigned with ":="
  // Inside the list of targets after INTO (names, placeholders, commas and
  // dots); inside an EXECUTE statement, and in its USING list.
  bool into = false, execute = false, in_using = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const bool next_sep = i + 1 < t.size() && (is_punct(t[i + 1], ",") || is_punct(t[i + 1], "."));
    if (t[i].k == Tok::K::Param) {
      const unsigned int u = param_of[i];
      Use use;
      if (i + 1 < t.size() && is_punct(t[i + 1], ":=")) {
        use = Use::Write;
        target[i] = 1;
      } else if (into) {
        use = Use::Write;
      } else if (in_using && (is_word(t[i - 1], "USING") || is_punct(t[i - 1], ",")) &&
                 (i + 1 == t.size() || is_punct(t[i + 1], ",") || is_punct(t[i + 1], ";"))) {
        // The statement run may be a CALL that gives the argument a value.
        use = Use::Update;
      } else {
        use = argument_use(q, t, i, modes);
      }
      written[u] |= use != Use::Read;
      read[u] |= use != Use::Write;
    }
    if (is_word(t[i], "INTO"))
      into = true;
    else if (into && t[i].k != Tok::K::Param && t[i].k != Tok::K::Word &&
             t[i].k != Tok::K::Quoted && !is_punct(t[i], ",") && !is_punct(t[i], "."))
      into = false;
    else if (into && !is_punct(t[i], ",") && !is_punct(t[i], ".") && !next_sep)
      into = false;  // the last target
    if (is_word(t[i], "EXECUTE"))
      execute = true;
    else if (is_punct(t[i], ";"))
      execute = in_using = false;
    else if (execute && is_word(t[i], "USING"))
      in_using = true;
  }
  const auto out = std::find(written.begin(), written.end(), 1);
  if (out == written.end())
    return 0;
  // RETURN would leave the block before its values are selected.
  if (std::any_of(t.begin(), t.end(), [](const Tok &k) { return is_word(k, "RETURN"); })) {
    err = "This server returns values into bind variables only from a block that is one "
          "procedure call or assignments to bind variables: " +
          names[out - written.begin()] + " would be left without its value";
    return 1;
  }
  plan.kind = BlockPlan::Kind::Body;
  plan.names = names;
  plan.dirs.assign(names.size(), DVCLIENT_SP_PARAM_IN);
  auto var = [](unsigned int u) { return "@dvclnt_out" + std::to_string(u + 1); };
  std::string &x = plan.text;
  x = "BEGIN ";
  for (unsigned int u = 0; u < names.size(); ++u) {
    if (!written[u])
      continue;
    plan.dirs[u] = read[u] ? DVCLIENT_SP_PARAM_INOUT : DVCLIENT_SP_PARAM_OUT;
    plan.targets.push_back(u);
    x += "SET " + var(u) + " = " + (read[u] ? "?" : "NULL") + "; ";
    if (read[u])
      plan.occ.push_back(u);
  }
  // The block as written, its OUT bind variables replaced.
  size_t from = t[0].at;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].k != Tok::K::Param)
      continue;
    const unsigned int u = param_of[i];
    if (!written[u]) {
      plan.occ.push_back(u);
      continue;
    }
    x.append(q + from, t[i].at - from);
    if (target[i]) {
      x += "SET " + var(u) + " =";
      from = t[i + 1].at + t[i + 1].len;
      ++i;
    } else {
      x += var(u);
      from = t[i].at + t[i].len;
    }
  }
  const Tok &last = t.back();
  x.append(q + from, last.at + last.len - from);
  if (!is_punct(last, ";"))
    x += ';';
  x += " SELECT ";
  for (size_t k = 0; k < plan.targets.size(); ++k)
    x += (k ? ", " : "") + var(plan.targets[k]);
  x += " FROM DUAL; SET ";
  for (size_t k = 0; k < plan.targets.size(); ++k)
    x += (k ? ", " : "") + var(plan.targets[k]) + " = NULL";
  x += "; END";
  return 0;
}

}  // namespace

int carry_block(const char *q, size_t n, const RoutineModes &modes, BlockPlan &plan,
                std::string &err)
{
  plan = BlockPlan();
  // Cheap test first: only texts that start with a block are looked at.
  size_t i = 0;
  while (i < n && isspace(static_cast<unsigned char>(q[i])))
    ++i;
  const bool begin = n - i >= 5 && strncasecmp(q + i, "BEGIN", 5) == 0;
  const bool declare = n - i >= 7 && strncasecmp(q + i, "DECLARE", 7) == 0;
  if (!begin && !declare)
    return 0;
  std::vector<Tok> t;
  if (!lex(q, n, t) || t.empty())
    return 0;  // the server reports what is wrong with the text
  if (std::none_of(t.begin(), t.end(), [](const Tok &k) { return k.k == Tok::K::Param; }))
    return 0;
  // The two shapes that run as one statement of the server's: a block of
  // one procedure call, and one of assignments to bind variables (when no
  // expression reads a bind variable assigned before it).
  std::vector<std::pair<size_t, size_t>> st;
  if (block_statements(t, st)) {
    const size_t b = st[0].first, e = st[0].second;
    if (st.size() == 1 && call_shape(t, b, e)) {
      plan.kind = BlockPlan::Kind::Call;
      plan.text = "CALL " + std::string(q + t[b].at, t[e - 1].at + t[e - 1].len - t[b].at);
      return 0;
    }
    if (std::all_of(st.begin(), st.end(),
                    [&](const std::pair<size_t, size_t> &r) {
                      return assign_shape(t, r.first, r.second);
                    }) &&
        plan_assignments(q, t, st, plan))
      return 0;
    plan = BlockPlan();
  }
  return plan_body(q, t, modes, plan, err);
}

// Server fact: after a '.', the parser reads these words as its own
// functions' syntax, so "CALL pkg.trim(...)" is a syntax error; quoted, the
// name is the routine's (DBMS_LOB."TRIM").
bool parser_word_after_dot(const std::string &w)
{
  return w == "TRIM" || w == "SUBSTR" || w == "SUBSTRING" || w == "REPLACE";
}

bool quote_call_name(const char *q, size_t n, std::string &out)
{
  std::vector<Tok> t;
  if (q == nullptr || !lex(q, n, t) || t.size() < 4 || !is_word(t[0], "CALL"))
    return false;
  std::vector<size_t> quote;
  // "CALL a.b.c(": the parts after a dot are t[3] and t[5].
  for (size_t i = 3; i + 1 < t.size() && is_punct(t[i - 1], "."); i += 2) {
    if (t[i].k == Tok::K::Word && parser_word_after_dot(t[i].up))
      quote.push_back(i);
    if (!is_punct(t[i + 1], "."))
      break;
  }
  if (quote.empty())
    return false;
  out.clear();
  size_t from = 0;
  for (size_t i : quote) {
    out.append(q + from, t[i].at - from);
    out += '"';
    out.append(q + t[i].at, t[i].len);
    out += '"';
    from = t[i].at + t[i].len;
  }
  out.append(q + from, n - from);
  return true;
}

}  // namespace dvclnt
