// libdvclnt: PL/SQL blocks that give values back in bind variables.
//
// The Oracle-compatible server compiles a statement text that starts with
// BEGIN or DECLARE as one block and returns the values of its bind
// variables; this server runs blocks but returns OUT values only from a
// CALL (as a result row flagged SERVER_PS_OUT_PARAMS), and no value at all
// from a block.  A block that gives a value back in a bind variable is
// carried over to a statement that returns it.  Two shapes become one
// statement of the server's:
//
//   BEGIN name(args); END;       ->  CALL name(args)
//   BEGIN :out := expr; END;     ->  SELECT expr   (its one row is the OUT row)
//   BEGIN :a := x; :b := y; END; ->  SELECT x, y   (one column per target,
//                                    no expression reading an earlier target)
//
// Any other block runs inside one of its own, its bind variables that
// receive a value replaced by local variables of that block, each with a
// flag set after every statement that may give it a value; the SELECT
// after the block is the OUT row (values and flags), and nothing of it
// outlives the statement:
//
//   DECLARE v VARCHAR2(9); BEGIN IF c THEN p(v, :o); END IF; END;  ->
//   DECLARE x_v1 LONGTEXT; x_f1 CHAR(1) := 'N'; BEGIN
//     DECLARE v VARCHAR2(9); BEGIN IF c THEN p(v, x_v1); x_f1 := 'Y'; END IF; END;
//     SELECT x_v1, x_f1 FROM DUAL; END
//
// (x_ is the connection's own prefix, see internal_name()).  A bind
// variable whose flag stays 'N' was not assigned: its caller's variable is
// left as it was.  A bind variable receives a value as the target of ":=",
// in an INTO list, as a USING OUT / IN OUT argument of EXECUTE IMMEDIATE,
// and as a whole argument of a routine whose mode for it is OUT or IN OUT
// (a standalone routine's from the dictionary, a package routine's from its
// package specification).  A block where a bind variable is a whole
// argument of a routine whose modes cannot be known is refused, as is one
// with RETURN in it that assigns a bind variable (the return would skip
// the SELECT).  The shapes are recognised on tokens: quotes, quoted names
// and comments are read as the server reads them, so no text inside them
// can change what is recognised.  A statement is one block: text after the
// block's final END (but blanks, comments and one "/") is refused before
// anything is sent.
#include <ctype.h>
#include <stdio.h>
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
//   a comment does not end (*open_at: where it starts).
bool lex(const char *q, size_t n, std::vector<Tok> &out, size_t *open_at = nullptr)
{
  size_t i = 0;
  while (i < n) {
    const char c = q[i];
    if (isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    bool closed;
    const size_t start = i;
    if (skip_comment(q, n, i, &i, &closed)) {
      if (!closed) {
        if (open_at)
          *open_at = start;
        return false;
      }
      continue;
    }
    if (skip_quoted(q, n, start, &i, &closed)) {
      if (!closed) {
        if (open_at)
          *open_at = start;
        return false;
      }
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
    if (c == '=' && i + 1 < n && q[i + 1] == '>') {
      out.push_back({Tok::K::Punct, start, 2, "=>"});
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
bool is_name(const Tok &t) { return t.k == Tok::K::Word || t.k == Tok::K::Quoted; }

bool one_of(const std::string &w, std::initializer_list<const char *> words)
{
  for (const char *x : words)
    if (w == x)
      return true;
  return false;
}

// Words that start a statement of their own, never a procedure's name.
bool statement_word(const std::string &w)
{
  return one_of(w, {"BEGIN",    "CLOSE",     "COMMIT", "DECLARE", "DELETE", "EXECUTE", "EXIT",
                    "FETCH",    "FOR",       "FORALL", "GOTO",    "IF",     "INSERT",  "LOCK",
                    "LOOP",     "MERGE",     "NULL",   "OPEN",    "PIPE",   "RAISE",   "RETURN",
                    "ROLLBACK", "SAVEPOINT", "SELECT", "SET",     "UPDATE", "WHILE",   "CASE"});
}

// ---- refusals --------------------------------------------------------------------

// Line and column (from 1) of byte `at` of q.
void line_column(const char *q, size_t at, unsigned *line, unsigned *col)
{
  *line = 1;
  *col = 1;
  for (size_t i = 0; i < at; ++i) {
    if (q[i] == '\n') {
      ++*line;
      *col = 1;
    } else {
      ++*col;
    }
  }
}

// The Oracle-compatible server's compile error of a block: 6550 with the
// place and the PL/SQL message.
int compile_error(const char *q, size_t at, const std::string &pls, Refusal &err)
{
  unsigned line, col;
  line_column(q, at, &line, &col);
  char head[64];
  snprintf(head, sizeof head, "line %u, column %u:\n", line, col);
  err.code = k_block_compile_error;
  err.msg = head + pls;
  return 1;
}

int unexpected_symbol(const char *q, const std::vector<Tok> &t, size_t i, size_t n, Refusal &err)
{
  if (i >= t.size())
    return compile_error(q, n, "PLS-00103: Encountered the symbol \"end-of-file\"", err);
  const Tok &k = t[i];
  std::string sym = k.k == Tok::K::Word ? k.up : std::string(q + k.at, std::min<size_t>(k.len, 64));
  return compile_error(q, k.at, "PLS-00103: Encountered the symbol \"" + sym + "\"", err);
}

// ---- the block's extent -------------------------------------------------------------

// block_end()
//   The index of the last token of the block t[0 ..] (its final END, the
//   label after it, or the ';' after those).  A token after it other than
//   one last "/" is refused, as is a text that ends before the block does.
//   0 with *last set, or 1 with err.
int block_end(const char *q, size_t n, const std::vector<Tok> &t, size_t *last, Refusal &err)
{
  int depth = 0;
  bool begun = false;
  for (size_t i = 0; i < t.size(); ++i) {
    if (is_word(t[i], "BEGIN")) {
      ++depth;
      begun = true;
      continue;
    }
    if (is_word(t[i], "CASE")) {
      ++depth;  // a CASE statement ends with END CASE, a CASE expression with END
      continue;
    }
    if (!is_word(t[i], "END"))
      continue;
    if (i + 1 < t.size() &&
        (is_word(t[i + 1], "IF") || is_word(t[i + 1], "LOOP") || is_word(t[i + 1], "WHILE") ||
         is_word(t[i + 1], "REPEAT") || is_word(t[i + 1], "FOR"))) {
      ++i;
      continue;
    }
    if (i + 1 < t.size() && is_word(t[i + 1], "CASE"))
      ++i;
    if (--depth < 0)
      return unexpected_symbol(q, t, i, n, err);
    if (depth > 0 || !begun)
      continue;
    size_t j = i + 1;
    if (j < t.size() && is_name(t[j]) && !is_word(t[j], "END"))
      ++j;  // the block's label
    if (j < t.size() && is_punct(t[j], ";"))
      ++j;
    *last = j - 1;
    if (j < t.size() && !(j + 1 == t.size() && is_punct(t[j], "/")))
      return unexpected_symbol(q, t, j, n, err);
    return 0;
  }
  return unexpected_symbol(q, t, t.size(), n, err);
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
    if (i >= e || parts == 3 || !is_name(t[i]))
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

// Whether every placeholder in [b, e) is a whole argument of the call
// whose argument list opens at the first '(' (see the server fact at
// plan_body()).
bool whole_arguments(const std::vector<Tok> &t, size_t b, size_t e)
{
  int depth = 0;
  for (size_t j = b; j < e; ++j) {
    if (is_punct(t[j], "("))
      ++depth;
    else if (is_punct(t[j], ")"))
      --depth;
    else if (t[j].k == Tok::K::Param &&
             (depth != 1 || !(is_punct(t[j - 1], "(") || is_punct(t[j - 1], ",")) ||
              !(is_punct(t[j + 1], ")") || is_punct(t[j + 1], ","))))
      return false;
  }
  return true;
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
//   appearance in the text the caller wrote (names: given, or made here);
//   param_of[i] is the parameter of placeholder token i.
void number_params(const std::vector<Tok> &t, std::vector<unsigned int> &param_of,
                   std::vector<std::string> &names, bool names_given)
{
  param_of.assign(t.size(), 0);
  if (!names_given)
    names.clear();
  size_t next_mark = 0;  // the '?' parameters, in order
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].k != Tok::K::Param)
      continue;
    std::vector<std::string>::iterator it;
    if (t[i].up == "?") {
      it = names.end();
      if (names_given) {
        for (size_t seen = 0, k = 0; k < names.size(); ++k)
          if (names[k] == "?" && seen++ == next_mark) {
            it = names.begin() + static_cast<long>(k);
            break;
          }
        ++next_mark;
      }
    } else {
      it = std::find(names.begin(), names.end(), t[i].up);
    }
    if (it == names.end())
      it = names.insert(names.end(), t[i].up);
    param_of[i] = static_cast<unsigned int>(it - names.begin());
  }
}

// plan_assignments()
//   A block of assignments to bind variables, statements st of t, as one
//   query: the expressions are its columns, in the order of their targets'
//   parameters.  true with plan filled; false when an expression reads a
//   bind variable assigned before it in the block (the query would read
//   the value bound, not the one assigned) or one is assigned twice.
bool plan_assignments(const char *q, const std::vector<Tok> &t,
                      const std::vector<std::pair<size_t, size_t>> &st, BlockPlan &plan)
{
  std::vector<unsigned int> param_of;
  number_params(t, param_of, plan.names, true);
  std::vector<char> assigned(plan.names.size(), 0);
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

// ---- routines named in a block ----------------------------------------------------

// Words a '(' may follow that name no routine.
bool routine_name_word(const std::string &w)
{
  if (statement_word(w))
    return false;
  return !one_of(w, {"ALL",    "AND",  "ANY",    "AS",    "BY",     "CURSOR", "ELSE", "ELSIF",
                     "EXISTS", "FROM", "HAVING", "IN",    "INTO",   "LIMIT",  "NOT",  "ON",
                     "OR",     "SOME", "THEN",   "USING", "VALUES", "WHEN",   "WHERE"});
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

// A routine call "name[.name[.name]](...)" whose '(' is t[open].
struct CallAt {
  size_t first = 0;  // the name's first token
  std::vector<std::string> parts;
  bool procedure = false;
};

// The routine whose argument list t[open] opens; false when no routine name
// stands before it.
bool call_at(const char *q, const std::vector<Tok> &t, size_t open, CallAt &c)
{
  if (open == 0)
    return false;
  c.parts.clear();
  size_t first = open;
  for (size_t k = open; k > 0 && c.parts.size() < 3;) {
    const Tok &w = t[k - 1];
    if (w.k == Tok::K::Quoted)
      c.parts.insert(c.parts.begin(), w.up);
    else if (w.k == Tok::K::Word)
      c.parts.insert(c.parts.begin(), std::string(q + w.at, w.len));
    else
      break;
    first = k - 1;
    if (first < 2 || !is_punct(t[first - 1], "."))
      break;
    k = first - 1;
  }
  if (c.parts.empty() ||
      (c.parts.size() == 1 && t[first].k == Tok::K::Word && !routine_name_word(t[first].up)))
    return false;
  c.first = first;
  c.procedure = first == 0 || statement_start_after(t, first - 1);
  return true;
}

std::string routine_text(const std::vector<std::string> &parts)
{
  std::string s;
  for (size_t k = 0; k < parts.size(); ++k)
    s += (k ? "." : "") + parts[k];
  return s;
}

// The '(' that opens the argument list holding token i at its top level,
// and i's argument index; false when i is in no parentheses.
bool enclosing_open(const std::vector<Tok> &t, size_t i, size_t *open, size_t *arg)
{
  int depth = 0;
  *arg = 0;
  for (size_t j = i; j-- > 0;) {
    if (is_punct(t[j], ")")) {
      ++depth;
    } else if (is_punct(t[j], "(")) {
      if (depth == 0) {
        *open = j;
        return true;
      }
      --depth;
    } else if (is_punct(t[j], ",") && depth == 0) {
      ++*arg;
    }
  }
  return false;
}

// The arguments of the list t[open] opens: token ranges [b, e) at its top
// level; *close: its ')'.
bool arguments(const std::vector<Tok> &t, size_t open, std::vector<std::pair<size_t, size_t>> &args,
               size_t *close)
{
  int depth = 0;
  size_t from = open + 1;
  for (size_t j = open + 1; j < t.size(); ++j) {
    if (is_punct(t[j], "(")) {
      ++depth;
    } else if (is_punct(t[j], ")")) {
      if (depth-- == 0) {
        if (j > from || !args.empty())
          args.emplace_back(from, j);
        *close = j;
        return true;
      }
    } else if (is_punct(t[j], ",") && depth == 0) {
      args.emplace_back(from, j);
      from = j + 1;
    }
  }
  return false;
}

// absent_call()
//   The compile error of call c, whose argument list t[open] opens and
//   whose routine is r as the dictionary tells it, when the server has no
//   such routine (a qualified name: no package, or a package that declares
//   no routine of that name) or the routine takes another number of
//   arguments.  1 with err, else 0 (also when it cannot be told).
int absent_call(const char *q, const std::vector<Tok> &t, size_t open, const CallAt &c,
                const RoutineInfo &r, Refusal &err)
{
  size_t close;
  std::vector<std::pair<size_t, size_t>> args;
  if (!arguments(t, open, args, &close))
    return 0;
  const std::string name = routine_text(c.parts);
  if (r.known && r.args.size() != args.size())
    return compile_error(q, t[c.first].at,
                         "PLS-00306: wrong number or types of arguments in call to '" + name + "'",
                         err);
  if (r.known || c.parts.size() < 2)
    return 0;
  if (r.absent == RoutineInfo::Absent::Package)
    return compile_error(q, t[c.first].at, "PLS-00201: identifier '" + name + "' must be declared",
                         err);
  if (r.absent == RoutineInfo::Absent::Routine)
    return compile_error(q, t[c.first].at,
                         "PLS-00302: component '" + c.parts.back() + "' must be declared", err);
  return 0;
}

// ---- named notation -----------------------------------------------------------------

// named_to_positional()
//   This server knows no named notation ("p(a => 1, o => :x)"): the first
//   call written with it becomes the same call with its arguments in the
//   routine's order.  1: *out is the rewritten text; 0: no call uses named
//   notation; -1: refused (err).
int named_to_positional(const char *q, size_t n, const std::vector<Tok> &t,
                        const RoutineModes &modes, std::string &out, Refusal &err)
{
  size_t arrow = 0;
  while (arrow < t.size() && !is_punct(t[arrow], "=>"))
    ++arrow;
  if (arrow == t.size())
    return 0;
  size_t open, arg, close;
  CallAt c;
  std::vector<std::pair<size_t, size_t>> args;
  if (arrow == 0 || !is_name(t[arrow - 1]) || !enclosing_open(t, arrow - 1, &open, &arg) ||
      !call_at(q, t, open, c) || !arguments(t, open, args, &close))
    return unexpected_symbol(q, t, arrow, n, err), -1;
  RoutineInfo r;
  if (!modes || !modes(c.parts, c.procedure, r) || !r.known)
    return compile_error(q, t[c.first].at,
                         "PLS-00201: identifier '" + routine_text(c.parts) + "' must be declared",
                         err),
           -1;
  auto wrong = [&]() {
    return compile_error(q, t[c.first].at,
                         "PLS-00306: wrong number or types of arguments in call to '" +
                             routine_text(c.parts) + "'",
                         err),
           -1;
  };
  std::vector<long> given(r.args.size(), -1);  // argument of each parameter
  bool named = false;
  for (size_t a = 0; a < args.size(); ++a) {
    const size_t b = args[a].first;
    if (args[a].second - b >= 2 && is_name(t[b]) && is_punct(t[b + 1], "=>")) {
      named = true;
      size_t p = 0;
      while (p < r.args.size() && strcasecmp(r.args[p].name.c_str(), t[b].up.c_str()) != 0)
        ++p;
      if (p == r.args.size() || given[p] >= 0)
        return wrong();
      given[p] = static_cast<long>(a);
    } else {
      if (named || a >= r.args.size())
        return wrong();  // a positional argument after a named one
      given[a] = static_cast<long>(a);
    }
  }
  std::string list;
  for (size_t p = 0; p < r.args.size(); ++p) {
    if (given[p] < 0)
      return wrong();  // this server has no defaults for parameters
    size_t b = args[static_cast<size_t>(given[p])].first;
    const size_t e = args[static_cast<size_t>(given[p])].second;
    if (e - b >= 2 && is_name(t[b]) && is_punct(t[b + 1], "=>"))
      b += 2;
    if (b >= e)
      return wrong();
    list += (p ? ", " : "") + std::string(q + t[b].at, t[e - 1].at + t[e - 1].len - t[b].at);
  }
  out.assign(q, t[open].at + 1);
  out += list;
  out.append(q + t[close].at, n - t[close].at);
  return 1;
}

// ---- the nested block --------------------------------------------------------------

// How one placeholder of a block is used.
enum class Use : unsigned char {
  Read,    // its value is read
  Write,   // it receives a value and is not read there
  Update,  // it is read and receives a value (an IN OUT argument)
};

// A place where a bind variable may receive a value.
struct Site {
  size_t tok;         // the placeholder
  size_t stmt_start;  // the first token of its statement
  std::string type;   // the routine argument's declared type, if known
};

// The first token of the statement holding token i.
size_t statement_start(const std::vector<Tok> &t, size_t i)
{
  for (size_t j = i; j-- > 0;) {
    const Tok &k = t[j];
    if (is_punct(k, ";") || is_word(k, "BEGIN") || is_word(k, "THEN") || is_word(k, "ELSE") ||
        is_word(k, "LOOP") || is_word(k, "DECLARE") || is_word(k, "EXCEPTION") ||
        is_word(k, "IS") || is_word(k, "AS") ||
        (is_punct(k, ">") && j > 0 && is_punct(t[j - 1], ">")))
      return j + 1;
  }
  return 0;
}

// Which tokens lie in the declarations of a block (after DECLARE, before
// its BEGIN).
std::vector<char> declaration_tokens(const std::vector<Tok> &t)
{
  std::vector<char> in(t.size(), 0);
  // Open constructs: 1 a DECLARE waiting for its BEGIN, 0 a block's body,
  // 2 a CASE.
  std::vector<int> open;
  for (size_t i = 0; i < t.size(); ++i) {
    if (is_word(t[i], "DECLARE")) {
      open.push_back(1);
    } else if (is_word(t[i], "BEGIN")) {
      if (!open.empty() && open.back() == 1)
        open.back() = 0;
      else
        open.push_back(0);
    } else if (is_word(t[i], "CASE")) {
      open.push_back(2);
    } else if (is_word(t[i], "END")) {
      if (i + 1 < t.size() && one_of(t[i + 1].up, {"IF", "LOOP", "WHILE", "REPEAT", "FOR"}) &&
          t[i + 1].k == Tok::K::Word)
        continue;
      if (!open.empty())
        open.pop_back();
    }
    size_t k = open.size();
    while (k > 0 && open[k - 1] == 2)
      --k;
    in[i] = k > 0 && open[k - 1] == 1;
  }
  return in;
}

// argument_use()
//   The use of placeholder token i when it is a whole argument of a routine
//   "name[.name[.name]](... , :x, ...)": the routine's mode of that
//   argument, and its declared type.  A routine whose modes cannot be known
//   and whose name is qualified (a package's, or another schema's) is
//   refused (returns false); a one-part name not known is one of the
//   server's own functions (its arguments are read) or no routine at all
//   (the server refuses the block).
bool argument_use(const char *q, const std::vector<Tok> &t, size_t i, const RoutineModes &modes,
                  Use &use, std::string &type, size_t *name_at, std::string &unknown)
{
  use = Use::Read;
  size_t open, arg, close;
  if (i == 0 || i + 1 >= t.size() || !(is_punct(t[i - 1], "(") || is_punct(t[i - 1], ",")) ||
      !(is_punct(t[i + 1], ")") || is_punct(t[i + 1], ",")) || !enclosing_open(t, i, &open, &arg))
    return true;
  CallAt c;
  std::vector<std::pair<size_t, size_t>> args;
  if (!call_at(q, t, open, c) || !arguments(t, open, args, &close))
    return true;
  *name_at = c.first;
  RoutineInfo r;
  const bool asked = modes && modes(c.parts, c.procedure, r);
  if (!asked || !r.known || r.args.size() != args.size()) {
    if (c.parts.size() == 1 && (!asked || !r.known))
      return true;
    unknown = routine_text(c.parts);
    return false;
  }
  const RoutineArg &a = r.args[arg];
  use = a.mode == DVCLIENT_SP_PARAM_OUT     ? Use::Write
        : a.mode == DVCLIENT_SP_PARAM_INOUT ? Use::Update
                                            : Use::Read;
  type = a.type;
  return true;
}

// dynamic_call()
//   Server fact: EXECUTE IMMEDIATE gives OUT arguments ("USING OUT v")
//   back only from a CALL: a block that calls the same procedure leaves
//   them NULL.  For the EXECUTE statement at t[exec]: 0 when its text is a
//   literal CALL; 1 when it is a literal block that is one procedure call,
//   with *lit the literal's token and call the same call as a CALL
//   literal; 2 when the text is an expression of the block's own names
//   (a variable), which can only be told when it runs: call is then a
//   statement that fails unless the text is a CALL, to run before it; -1
//   for any other text (another block, an expression of bind variables).
int dynamic_call(const char *q, const std::vector<Tok> &t, size_t exec, size_t *lit,
                 std::string &call)
{
  size_t i = exec + 1;
  if (i < t.size() && is_word(t[i], "IMMEDIATE"))
    ++i;
  if (i < t.size() && t[i].k != Tok::K::Str) {
    // The text's expression, up to USING.
    int depth = 0;
    size_t e = i;
    for (; e < t.size() && !(depth == 0 && is_word(t[e], "USING")); ++e) {
      if (t[e].k == Tok::K::Param || is_punct(t[e], ";"))
        return -1;
      depth += is_punct(t[e], "(") ? 1 : is_punct(t[e], ")") ? -1 : 0;
    }
    if (e == i || e == t.size())
      return -1;
    const std::string text(q + t[i].at, t[e - 1].at + t[e - 1].len - t[i].at);
    call = "IF NOT ((" + text +
           ") REGEXP '^[[:space:]]*[Cc][Aa][Ll][Ll][[:space:]]') THEN SIGNAL SQLSTATE 'HY000' "
           "SET MYSQL_ERRNO = 1235, MESSAGE_TEXT = 'This server gives OUT arguments of EXECUTE "
           "IMMEDIATE back only from a CALL'; END IF; ";
    *lit = exec;
    return 2;
  }
  if (i + 1 >= t.size() || t[i].k != Tok::K::Str || !is_word(t[i + 1], "USING"))
    return -1;
  // The literal's text as the server reads it: a doubled quote is one.
  std::string text;
  for (size_t j = t[i].at + 1; j + 1 < t[i].at + t[i].len; ++j) {
    text += q[j];
    if (q[j] == '\'')
      ++j;
  }
  std::vector<Tok> d;
  std::vector<std::pair<size_t, size_t>> st;
  if (!lex(text.data(), text.size(), d) || d.empty())
    return -1;
  if (is_word(d[0], "CALL"))
    return 0;
  if (!block_statements(d, st) || st.size() != 1 || !call_shape(d, st[0].first, st[0].second))
    return -1;
  const Tok &b = d[st[0].first], &e = d[st[0].second - 1];
  const std::string as_call = "CALL " + text.substr(b.at, e.at + e.len - b.at);
  call = "'";
  for (char c : as_call) {
    call += c;
    if (c == '\'')
      call += c;
  }
  call += '\'';
  *lit = i;
  return 1;
}

// Functions of the server's own that the assignments of a block may call
// with a bind variable: a one-part name among them is never a stored
// routine (the server calls its own function by that name), so its modes
// need not be asked for.
bool server_function(const std::string &w)
{
  return one_of(w, {"ABS",    "ADD_MONTHS", "ASCII", "CAST",     "CEIL",  "CHR",      "COALESCE",
                    "CONCAT", "DECODE",     "FLOOR", "GREATEST", "INSTR", "LAST_DAY", "LEAST",
                    "LENGTH", "LOWER",      "LPAD",  "LTRIM",    "MOD",   "NVL",      "NVL2",
                    "POWER",  "REPLACE",    "ROUND", "RPAD",     "RTRIM", "SIGN",     "SQRT",
                    "SUBSTR", "SUBSTRING",  "TRIM",  "TRUNCATE", "UPPER"});
}

// Whether placeholder t[i] is the first argument of TO_CHAR.  Server fact:
// TO_CHAR takes the type of its first argument when its statement is
// prepared, and a placeholder has none then (3047); in a block a value
// bound NULL has none either.  A local variable of the block of the bound
// value's type has one.
bool to_char_argument(const char *q, const std::vector<Tok> &t, size_t i)
{
  size_t open, arg;
  CallAt c;
  return i > 0 && i + 1 < t.size() && is_punct(t[i - 1], "(") &&
         (is_punct(t[i + 1], ")") || is_punct(t[i + 1], ",")) &&
         enclosing_open(t, i, &open, &arg) && call_at(q, t, open, c) && c.parts.size() == 1 &&
         t[c.first].k == Tok::K::Word && t[c.first].up == "TO_CHAR";
}

// assignment_needs_block()
//   Whether the expression t[b, e) of an assignment to a bind variable
//   cannot be one column of a query, and the block must run as a block:
//   Server fact: a query refuses a function with an OUT or IN OUT
//   parameter (4187 "OUT or INOUT argument ... is not allowed here"); a
//   block calls it.  A placeholder as TO_CHAR's first argument needs the
//   type a block's local variable gives it (to_char_argument()).  Without
//   modes a stored function with a bind variable as an argument is not
//   asked about: *unsure is set instead.
bool assignment_needs_block(const char *q, const std::vector<Tok> &t, size_t b, size_t e,
                            const RoutineModes &modes, bool *unsure)
{
  for (size_t i = b; i < e; ++i) {
    if (t[i].k != Tok::K::Param || i == 0 || i + 1 >= t.size() ||
        !(is_punct(t[i - 1], "(") || is_punct(t[i - 1], ",")) ||
        !(is_punct(t[i + 1], ")") || is_punct(t[i + 1], ",")))
      continue;
    if (to_char_argument(q, t, i))
      return true;
    size_t open, arg, close;
    CallAt c;
    std::vector<std::pair<size_t, size_t>> args;
    if (!enclosing_open(t, i, &open, &arg) || open < b || !call_at(q, t, open, c) ||
        !arguments(t, open, args, &close))
      continue;
    if (c.parts.size() == 1 && t[c.first].k == Tok::K::Word &&
        (t[c.first].up == "TO_CHAR" || server_function(t[c.first].up)))
      continue;
    if (!modes) {
      *unsure = true;
      continue;
    }
    RoutineInfo r;
    if (modes(c.parts, false, r) && r.known && r.args.size() == args.size() &&
        r.args[arg].mode != DVCLIENT_SP_PARAM_IN)
      return true;
  }
  return false;
}

// plan_body()
//   Any block that gives values back in bind variables, run inside a block
//   of its own (see the file's opening comment).  0 with plan filled
//   (Kind::None when no bind variable receives a value), or 1 with err.
int plan_body(const char *q, size_t n, const std::vector<Tok> &t, const RoutineModes &modes,
              BlockPlan &plan, Refusal &err)
{
  std::vector<unsigned int> param_of;
  number_params(t, param_of, plan.names, true);
  const size_t params = plan.names.size();
  std::vector<char> read(params, 0), written(params, 0);
  std::vector<std::vector<Site>> sites(params);
  std::vector<char> target(t.size(), 0);  // placeholder tokens assigned with ":="
  std::vector<char> drop(t.size(), 0);    // USING mode words the server does not know
  std::vector<std::string> swap(t.size());    // a token written otherwise for the server
  std::vector<std::string> before(t.size());  // a statement the server runs before a token
  // The OUT arguments of EXECUTE IMMEDIATE: its EXECUTE token, the parameter.
  std::vector<std::pair<size_t, unsigned int>> out_using;
  size_t exec_at = 0;
  const std::vector<char> declaring = declaration_tokens(t);
  // Inside the list of targets after INTO (names, placeholders, commas and
  // dots); inside an EXECUTE statement, and in its USING list.
  bool into = false, execute = false, in_using = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const bool next_sep = i + 1 < t.size() && (is_punct(t[i + 1], ",") || is_punct(t[i + 1], "."));
    if (t[i].k == Tok::K::Param) {
      const unsigned int u = param_of[i];
      Use use = Use::Read;
      std::string type;
      size_t name_at = i;
      if (i + 1 < t.size() && is_punct(t[i + 1], ":=")) {
        use = Use::Write;
        target[i] = 1;
      } else if (into) {
        use = Use::Write;
      } else if (in_using) {
        // "USING [IN] [OUT] :x": an argument without OUT is IN.  This server
        // knows no mode words there: they are left out of its text.
        size_t b = i;
        bool out = false, in = false;
        if (b > 0 && is_word(t[b - 1], "OUT")) {
          out = true;
          --b;
        }
        if (b > 0 && is_word(t[b - 1], "IN")) {
          in = true;
          --b;
        }
        const bool whole =
            b > 0 && (is_word(t[b - 1], "USING") || is_punct(t[b - 1], ",")) &&
            (i + 1 == t.size() || is_punct(t[i + 1], ",") || is_punct(t[i + 1], ";"));
        if (whole) {
          for (size_t j = b; j < i; ++j)
            drop[j] = 1;
          if (out) {
            use = in ? Use::Update : Use::Write;
            out_using.emplace_back(exec_at, u);
          }
        }
      } else {
        std::string unknown;
        if (!argument_use(q, t, i, modes, use, type, &name_at, unknown)) {
          // Refused: the compile error when the routine is not there or
          // takes another number of arguments.
          size_t open, arg;
          CallAt c;
          RoutineInfo r;
          if (enclosing_open(t, i, &open, &arg) && call_at(q, t, open, c) && modes &&
              modes(c.parts, c.procedure, r) && absent_call(q, t, open, c, r, err))
            return 1;
          err.code = CR_NOT_IMPLEMENTED;
          err.msg = "The argument modes of " + unknown +
                    " are not known to this library: " + plan.names[u] +
                    " is an argument of it, so whether the block gives a value "
                    "back in it cannot be told";
          return 1;
        }
      }
      if (use != Use::Read)
        sites[u].push_back(Site{i, statement_start(t, name_at), type});
      written[u] |= use != Use::Read;
      read[u] |= use != Use::Write;
    }
    if (is_word(t[i], "INTO"))
      into = true;
    else if (into && t[i].k != Tok::K::Param && !is_name(t[i]) && !is_punct(t[i], ",") &&
             !is_punct(t[i], "."))
      into = false;
    else if (into && !is_punct(t[i], ",") && !is_punct(t[i], ".") && !next_sep)
      into = false;  // the last target
    // "USING IN 'x'", "USING IN v": the mode word of an argument that is
    // no bind variable.
    if (in_using && is_word(t[i], "IN") && i > 0 &&
        (is_word(t[i - 1], "USING") || is_punct(t[i - 1], ",")) && i + 1 < t.size() &&
        t[i + 1].k != Tok::K::Param && !is_word(t[i + 1], "OUT"))
      drop[i] = 1;
    if (is_word(t[i], "EXECUTE")) {
      execute = true;
      exec_at = i;
    } else if (is_punct(t[i], ";"))
      execute = in_using = false;
    else if (execute && is_word(t[i], "USING"))
      in_using = true;
  }
  // An OUT argument of EXECUTE IMMEDIATE comes back only from a CALL.
  for (const std::pair<size_t, unsigned int> &o : out_using) {
    size_t lit = 0;
    std::string call;
    const int k = dynamic_call(q, t, o.first, &lit, call);
    if (k == 1)
      swap[lit] = call;
    if (k == 2)
      before[lit] = call;
    if (k >= 0)
      continue;
    err.code = CR_NOT_IMPLEMENTED;
    err.msg =
        "This server gives OUT arguments of EXECUTE IMMEDIATE back only from a CALL or a "
        "block that is one procedure call, written in the statement: " +
        plan.names[o.second] + " would be left without its value";
    return 1;
  }
  // Server fact: a procedure argument that is an expression holding a
  // placeholder keeps, in later executions of a prepared statement, the
  // length its value had in the first one (a longer value is cut).  Such
  // a placeholder's value goes through a local variable of the block.
  std::vector<char> hoist(params, 0);
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i].k != Tok::K::Param || written[param_of[i]])
      continue;
    if (to_char_argument(q, t, i)) {
      hoist[param_of[i]] = 1;
      continue;
    }
    const bool whole = i > 0 && i + 1 < t.size() &&
                       (is_punct(t[i - 1], "(") || is_punct(t[i - 1], ",")) &&
                       (is_punct(t[i + 1], ")") || is_punct(t[i + 1], ","));
    bool direct = true;
    size_t open, arg;
    for (size_t j = i; enclosing_open(t, j, &open, &arg); j = open, direct = false) {
      CallAt c;
      if (call_at(q, t, open, c) && c.procedure) {
        if (!(direct && whole))
          hoist[param_of[i]] = 1;
        break;
      }
    }
  }
  const auto out = std::find(written.begin(), written.end(), 1);
  if (out == written.end() && std::find(hoist.begin(), hoist.end(), 1) == hoist.end())
    return 0;
  // RETURN would leave the block before its values are selected.
  if (out != written.end() &&
      std::any_of(t.begin(), t.end(), [](const Tok &k) { return is_word(k, "RETURN"); })) {
    err.code = CR_NOT_IMPLEMENTED;
    err.msg =
        "This server returns values into bind variables only from a block that is one "
        "procedure call or assignments to bind variables: " +
        plan.names[out - written.begin()] + " would be left without its value";
    return 1;
  }
  plan.kind = BlockPlan::Kind::Body;
  plan.dirs.assign(params, DVCLIENT_SP_PARAM_IN);
  std::vector<int> slot(params, -1);  // each parameter's target
  // After which ';' token each flag is set; flags that cannot follow their
  // statement start set.
  std::vector<std::vector<unsigned int>> flag_after(t.size());
  for (unsigned int u = 0; u < params; ++u) {
    if (!written[u])
      continue;
    const unsigned int k = static_cast<unsigned int>(plan.targets.size());
    slot[u] = static_cast<int>(k);
    plan.dirs[u] = read[u] ? DVCLIENT_SP_PARAM_INOUT : DVCLIENT_SP_PARAM_OUT;
    plan.targets.push_back(u);
    plan.init.push_back(read[u]);
    // The declared type when every place names the same one.
    std::string type = sites[u].front().type;
    for (const Site &s : sites[u])
      if (s.type.empty() || strcasecmp(s.type.c_str(), type.c_str()) != 0)
        type.clear();
    plan.src_type.push_back(type.empty() ? type : local_type(type));
    bool always = false;
    for (const Site &s : sites[u]) {
      // The statement that gives the value ends at the next ';': an
      // assignment, an INTO, a USING or a call statement.  A routine
      // argument in a condition, a loop's head or a declaration may give it
      // whenever the block runs that far.
      const Tok &head = t[s.stmt_start];
      if (declaring[s.tok] || (head.k == Tok::K::Word &&
                               one_of(head.up, {"IF", "ELSIF", "WHILE", "FOR", "FORALL", "CASE",
                                                "WHEN", "EXIT", "CONTINUE", "OPEN"}) &&
                               !target[s.tok])) {
        always = true;
        continue;
      }
      size_t e = s.tok;
      while (e < t.size() && !is_punct(t[e], ";"))
        ++e;
      if (e == t.size())
        always = true;
      else
        flag_after[e].push_back(k);
    }
    plan.flag_always.push_back(always);
  }
  std::vector<int> held(params, -1);  // each hoisted parameter's local
  for (unsigned int u = 0; u < params; ++u) {
    if (!hoist[u])
      continue;
    held[u] = static_cast<int>(plan.hoisted.size());
    plan.hoisted.push_back(u);
  }
  // The block as written, its bind variables that receive a value replaced
  // by their local variables (and those read through one).
  std::string &x = plan.body;
  size_t from = t[0].at;
  for (size_t i = 0; i < t.size(); ++i) {
    if (!before[i].empty()) {
      x.append(q + from, t[i].at - from);
      x += before[i];
      from = t[i].at;
    }
    if (drop[i] || !swap[i].empty()) {
      x.append(q + from, t[i].at - from);
      x += swap[i];
      from = t[i].at + t[i].len;
      continue;
    }
    if (t[i].k == Tok::K::Param) {
      const int k = slot[param_of[i]], h = held[param_of[i]];
      if (k < 0 && h < 0) {
        // A '?' in its place: the server reads some names after a ':' as
        // its own words (server_placeholders()).
        plan.body_occ.push_back(param_of[i]);
        x.append(q + from, t[i].at - from);
        x += '?';
        from = t[i].at + t[i].len;
        continue;
      }
      x.append(q + from, t[i].at - from);
      x += plan.prefix + (k >= 0 ? "v" + std::to_string(k + 1) : "i" + std::to_string(h + 1));
      from = t[i].at + t[i].len;
      continue;
    }
    if (!flag_after[i].empty()) {
      x.append(q + from, t[i].at + t[i].len - from);
      for (unsigned int k : flag_after[i])
        x += " " + plan.prefix + "f" + std::to_string(k + 1) + " := 'Y';";
      from = t[i].at + t[i].len;
    }
  }
  const Tok &last = t.back();
  x.append(q + from, last.at + last.len - from);
  if (!is_punct(last, ";"))
    x += ';';
  (void)n;
  return 0;
}

}  // namespace

// body_text()
//   The text the server runs for a Body plan, its targets' local variables
//   of the given types (one per target).
std::string body_text(const BlockPlan &p, const std::vector<std::string> &types)
{
  std::string x = "DECLARE";
  for (size_t k = 0; k < p.targets.size(); ++k) {
    const std::string n = std::to_string(k + 1);
    x += " " + p.prefix + "v" + n + " " + types[k] + "; " + p.prefix + "f" + n + " CHAR(1) := '" +
         (p.flag_always[k] ? "Y" : "N") + "';";
  }
  for (size_t h = 0; h < p.hoisted.size(); ++h)
    x += " " + p.prefix + "i" + std::to_string(h + 1) + " " + types[p.targets.size() + h] + ";";
  x += " BEGIN ";
  for (size_t k = 0; k < p.targets.size(); ++k)
    if (p.init[k])
      x += p.prefix + "v" + std::to_string(k + 1) + " := ?; ";
  for (size_t h = 0; h < p.hoisted.size(); ++h)
    x += p.prefix + "i" + std::to_string(h + 1) + " := ?; ";
  x += p.body;
  if (!p.targets.empty()) {
    x += " SELECT ";
    for (size_t k = 0; k < p.targets.size(); ++k) {
      const std::string n = std::to_string(k + 1);
      x += (k ? ", " : "") + p.prefix + "v" + n + ", " + p.prefix + "f" + n;
    }
    x += " FROM DUAL;";
  }
  x += " END";
  return x;
}

// The declared type of a local variable that holds a value of routine
// argument type `declared` (as the dictionary or a package specification
// writes it): texts and bytes without a length limit, the rest as declared.
std::string local_type(const std::string &declared)
{
  std::string u;
  for (char c : declared) {
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr(" (),_", c))
      return std::string();  // nothing but a type name and its sizes
    u += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  }
  const std::string word = u.substr(0, u.find_first_of(" ("));
  if (one_of(word, {"VARCHAR", "VARCHAR2", "NVARCHAR2", "CHAR", "NCHAR", "TEXT", "TINYTEXT",
                    "MEDIUMTEXT", "LONGTEXT", "CLOB", "LONG", "ENUM", "SET", "JSON"}))
    return "LONGTEXT";
  if (one_of(word, {"RAW", "VARBINARY", "BINARY", "BLOB", "TINYBLOB", "MEDIUMBLOB", "LONGBLOB"}))
    return "LONGBLOB";
  if (word.empty() || one_of(word, {"CURSOR", "SYS_REFCURSOR", "ROW", "TABLE", "RECORD"}))
    return std::string();
  return u;
}

int carry_block(const char *q, size_t n, const RoutineModes &modes, const std::string &prefix,
                BlockPlan &plan, std::string &rewritten, Refusal &err, bool ask_functions)
{
  plan = BlockPlan();
  plan.prefix = prefix;
  rewritten.clear();
  // Cheap test first: only texts that start with a block are looked at.
  size_t i = skip_blanks(q, n, 0);
  const bool begin =
      n - i >= 5 && strncasecmp(q + i, "BEGIN", 5) == 0 && (n - i == 5 || !word_char(q[i + 5]));
  const bool declare =
      n - i >= 7 && strncasecmp(q + i, "DECLARE", 7) == 0 && (n - i == 7 || !word_char(q[i + 7]));
  if (!begin && !declare)
    return 0;
  std::vector<Tok> t;
  size_t open_at = 0;
  if (!lex(q, n, t, &open_at))
    return compile_error(q, open_at, "PLS-00103: Encountered the symbol \"end-of-file\"", err);
  size_t last = 0;
  if (block_end(q, n, t, &last, err))
    return 1;
  // The names of the caller's parameters as written, before any rewrite.
  {
    std::vector<unsigned int> param_of;
    number_params(t, param_of, plan.names, false);
  }
  // The statement as the server is to read it: the block alone, every call
  // in named notation written positionally.
  std::string text(q, t[last].at + t[last].len);
  for (int guard = 0; guard < 1000; ++guard) {
    t.clear();
    lex(text.data(), text.size(), t);
    std::string next;
    const int rc = named_to_positional(text.data(), text.size(), t, modes, next, err);
    if (rc < 0)
      return 1;
    if (rc == 0)
      break;
    text.swap(next);
  }
  rewritten = text;
  q = rewritten.data();
  n = rewritten.size();
  if (std::none_of(t.begin(), t.end(), [](const Tok &k) { return k.k == Tok::K::Param; }))
    return 0;
  // The two shapes that run as one statement of the server's: a block of
  // one procedure call, and one of assignments to bind variables (when no
  // expression reads a bind variable assigned before it).
  std::vector<std::pair<size_t, size_t>> st;
  if (block_statements(t, st)) {
    const size_t b = st[0].first, e = st[0].second;
    if (st.size() == 1 && call_shape(t, b, e) && whole_arguments(t, b, e)) {
      // Its OUT arguments must be known before it runs: a routine of a
      // qualified name whose modes cannot be read is refused (a one-part
      // name the server does not know it refuses itself).
      size_t open = b;
      while (!is_punct(t[open], "("))
        ++open;
      CallAt c;
      RoutineInfo r;
      const bool asked = call_at(q, t, open, c) && modes && modes(c.parts, true, r);
      if (asked && absent_call(q, t, open, c, r, err))
        return 1;
      if (call_at(q, t, open, c) && c.parts.size() > 1 && (!asked || !r.known)) {
        err.code = CR_NOT_IMPLEMENTED;
        err.msg = "The argument modes of " + routine_text(c.parts) +
                  " are not known to this library: whether the block gives a value back in its "
                  "bind variables cannot be told";
        return 1;
      }
      plan.kind = BlockPlan::Kind::Call;
      plan.text = "CALL " + std::string(q + t[b].at, t[e - 1].at + t[e - 1].len - t[b].at);
      return 0;
    }
    bool unsure = false;
    if (std::all_of(st.begin(), st.end(),
                    [&](const std::pair<size_t, size_t> &r) {
                      return assign_shape(t, r.first, r.second) &&
                             !assignment_needs_block(q, t, r.first + 2, r.second,
                                                     ask_functions ? modes : RoutineModes(),
                                                     &unsure);
                    }) &&
        plan_assignments(q, t, st, plan)) {
      plan.unsure = unsure;
      return 0;
    }
    const std::vector<std::string> names = plan.names;
    plan = BlockPlan();
    plan.prefix = prefix;
    plan.names = names;
  }
  if (plan_body(q, n, t, modes, plan, err))
    return 1;
  if (plan.kind == BlockPlan::Kind::Body) {
    std::vector<std::string> types;
    for (const std::string &s : plan.src_type)
      types.push_back(s.empty() ? "LONGTEXT" : s);
    types.resize(plan.targets.size() + plan.hoisted.size(), "LONGTEXT");
    plan.types = types;
    plan.text = body_text(plan, types);
    plan.occ.clear();
    for (size_t k = 0; k < plan.targets.size(); ++k)
      if (plan.init[k])
        plan.occ.push_back(plan.targets[k]);
    plan.occ.insert(plan.occ.end(), plan.hoisted.begin(), plan.hoisted.end());
    plan.occ.insert(plan.occ.end(), plan.body_occ.begin(), plan.body_occ.end());
  }
  return 0;
}

// package_routine()
//   The parameters of routine `name` (a procedure when procedure, else a
//   function; either when only the other kind has that name) as a package
//   specification's text declares them ("AS PROCEDURE p(a IN NUMBER, b
//   OUT VARCHAR2); ..."): each one's name, mode (IN when none is written)
//   and type.  false when the package header declares no such routine.
bool package_routine(const char *spec, size_t n, const std::string &name, bool procedure,
                     std::vector<RoutineArg> &args)
{
  std::vector<Tok> t;
  if (!lex(spec, n, t))
    return false;
  std::string up;
  for (char c : name)
    up += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (int pass = 0; pass < 2; ++pass) {
    const char *kind = (procedure == (pass == 0)) ? "PROCEDURE" : "FUNCTION";
    for (size_t i = 0; i + 1 < t.size(); ++i) {
      if (!is_word(t[i], kind) || !is_name(t[i + 1]))
        continue;
      std::string found;
      for (char c : t[i + 1].up)
        found += static_cast<char>(toupper(static_cast<unsigned char>(c)));
      if (found != up)
        continue;
      args.clear();
      size_t close;
      std::vector<std::pair<size_t, size_t>> list;
      if (i + 2 >= t.size() || !is_punct(t[i + 2], "("))
        return true;  // no parameters
      if (!arguments(t, i + 2, list, &close))
        return false;
      for (const std::pair<size_t, size_t> &a : list) {
        size_t b = a.first;
        if (b >= a.second || !is_name(t[b]))
          return false;
        RoutineArg arg;
        arg.name = t[b].up;
        ++b;
        arg.mode = DVCLIENT_SP_PARAM_IN;
        if (b < a.second && is_word(t[b], "IN")) {
          ++b;
          if (b < a.second && is_word(t[b], "OUT")) {
            arg.mode = DVCLIENT_SP_PARAM_INOUT;
            ++b;
          }
        } else if (b < a.second && is_word(t[b], "OUT")) {
          arg.mode = DVCLIENT_SP_PARAM_OUT;
          ++b;
        } else if (b < a.second && is_word(t[b], "INOUT")) {
          arg.mode = DVCLIENT_SP_PARAM_INOUT;
          ++b;
        }
        if (b < a.second)
          arg.type.assign(spec + t[b].at, t[a.second - 1].at + t[a.second - 1].len - t[b].at);
        args.push_back(arg);
      }
      return true;
    }
  }
  return false;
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

bool comments_for_server(const char *q, size_t n, std::string &out)
{
  if (q == nullptr || n < 2 || memmem(q, n, "--", 2) == nullptr)
    return false;
  bool changed = false;
  size_t i = 0, from = 0;
  bool closed;
  while (i < n) {
    const size_t start = i;
    if (skip_quoted(q, n, i, &i, &closed))
      continue;
    if (skip_comment(q, n, i, &i, &closed)) {
      // Server fact: "--" opens a comment only when a blank or a control
      // character follows it; the Oracle-compatible server reads every
      // "--" as one.
      if (q[start] == '-' && start + 2 < n && !isspace(static_cast<unsigned char>(q[start + 2])) &&
          !iscntrl(static_cast<unsigned char>(q[start + 2]))) {
        if (!changed)
          out.clear();
        out.append(q + from, start + 2 - from);
        out += ' ';
        from = start + 2;
        changed = true;
      }
      continue;
    }
    ++i;
  }
  if (changed)
    out.append(q + from, n - from);
  return changed;
}

}  // namespace dvclnt
