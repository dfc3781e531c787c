// Local SQL scanner (see oci_sqlscan.h): statement classification, comment
// skipping, placeholder search and the rewrite to '?', the procedure-name
// split of CALL texts, and the statement's placeholder table and bind-name
// map that a prepare fills.  Nothing here asks the server.
//
// Not scanning, but kept here for now: the external-type facts that the
// bind, define, describe and fetch code look up (getOracleTypeName,
// getOracleTypeCodeName, getOracleTypeNameByMysqlType, typeMapSize).  They
// belong with the external-type table of oci_bind_table.
#include "statements/oci_sqlscan.h"

#include <ctype.h>
#include <string.h>

#include "base/hashmap.h"
#include "core/oci_error.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_stmt_handle.h"
#include "base/oci_utils.h"

namespace dvoci {
namespace sqlscan {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_name_char(char c)
{
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when p[0, avail) begins with the lower-case word, in any case.
bool starts_with_ci(const char *p, size_t avail, const char *word)
{
  size_t n = strlen(word);
  if (avail < n)
    return false;
  for (size_t i = 0; i < n; ++i)
    if (ascii_lower(p[i]) != word[i])
      return false;
  return true;
}

// RETURNING detection at sql[i] == 'r'/'R' in the normal state: the word
// "return" or "returning", preceded by a space or tab and followed by one.
bool returning_at(const char *sql, size_t len, size_t i)
{
  if (i == 0 || (sql[i - 1] != ' ' && sql[i - 1] != '\t'))
    return false;
  const char *p = sql + i;
  size_t avail = len - i;
  return starts_with_ci(p, avail, "return ") || starts_with_ci(p, avail, "return\t") ||
         starts_with_ci(p, avail, "returning ") || starts_with_ci(p, avail, "returning\t");
}

// True when the word (lower case) stands at sql[i] as a whole word: no
// identifier character before or after it.
bool word_at(const char *sql, size_t len, size_t i, const char *word)
{
  auto ident = [](char c) { return is_name_char(c) || c == '$' || c == '#'; };
  const size_t n = strlen(word);
  return (i == 0 || !ident(sql[i - 1])) && starts_with_ci(sql + i, len - i, word) &&
         (i + n == len || !ident(sql[i + n]));
}

// End (exclusive) of the placeholder name whose colon is at sql[colon]; the
// caller has checked that sql[colon + 1] exists and may start a name.
size_t name_end(const char *sql, size_t len, size_t colon)
{
  size_t k = colon + 1;
  bool after_quoted = false;
  while (k < len) {
    char c = sql[k];
    if (is_name_char(c)) {
      ++k;
      continue;
    }
    if (c != '"' || after_quoted)
      break;
    // Quoted part: the quote and the character after it unexamined, then
    // everything up to the closing quote.
    k += 2;
    while (k < len && sql[k] != '"')
      ++k;
    if (k >= len)
      return len;
    ++k;
    after_quoted = true;
  }
  return k < len ? k : len;
}

enum class State { normal, line_comment, block_comment, string_lit, quoted_ident };

// State entered when c (at sql[i]) opens something in the normal state;
// *width is how many characters the opener takes.
State opener(const char *sql, size_t len, size_t i, size_t *width)
{
  char c = sql[i];
  *width = 1;
  if (c == '"')
    return State::quoted_ident;
  if (c == '\'')
    return State::string_lit;
  if (i + 1 < len) {
    if (c == '-' && sql[i + 1] == '-') {
      *width = 2;
      return State::line_comment;
    }
    if (c == '/' && sql[i + 1] == '*') {
      *width = 2;
      return State::block_comment;
    }
  }
  return State::normal;
}

class Writer
{
public:
  explicit Writer(char *out) : out_(out) {}
  void put(char c)
  {
    if (out_ != nullptr)
      out_[n_] = c;
    ++n_;
  }
  void put(const char *p, size_t n)
  {
    if (out_ != nullptr)
      memcpy(out_ + n_, p, n);
    n_ += n;
  }
  size_t size() const { return n_; }

private:
  char *out_;
  size_t n_ = 0;
};

}  // namespace

void upper_name(char *dst, const char *name, size_t len)
{
  for (size_t i = 0; i < len; ++i)
    dst[i] = ascii_upper(name[i]);
  dst[len] = '\0';
}

const char *skip_comments(const char *sql, size_t len)
{
  if (sql == nullptr)
    return nullptr;
  const char *p = sql;
  const char *end = sql + len;
  while (p < end) {
    if (is_blank(*p)) {
      ++p;
    } else if (*p == '-' && end - p >= 2 && p[1] == '-') {
      p += 2;
      while (p < end && *p != '\n')
        ++p;
      if (p < end)
        ++p;
    } else if (*p == '/' && end - p >= 2 && p[1] == '*') {
      p += 2;
      while (p < end && !(*p == '*' && end - p >= 2 && p[1] == '/'))
        ++p;
      p = p < end ? p + 2 : end;
    } else {
      break;
    }
  }
  return p;
}

ub1 classify(const char *sql, size_t len)
{
  const char *p = skip_comments(sql, len);
  if (p == nullptr)
    return DVCI_STMT_UNKNOWN;
  const char *end = sql + len;
  while (p < end && *p == ' ')
    ++p;
  size_t avail = static_cast<size_t>(end - p);
  if (avail == 0)
    return DVCI_STMT_UNKNOWN;
  char second = avail >= 2 ? ascii_lower(p[1]) : '\0';
  struct Candidate {
    const char *word;
    ub1 type;
  };
  Candidate c1{nullptr, 0}, c2{nullptr, 0};
  switch (ascii_lower(p[0])) {
  case 'a': c1 = {"alter", DVCI_STMT_ALTER}; break;
  case 'b': c1 = {"begin", DVCI_STMT_BEGIN}; break;
  case 'c':
    c1 = second == 'a' ? Candidate{"call", DVCI_STMT_CALL} : Candidate{"create", DVCI_STMT_CREATE};
    break;
  case 'd':
    if (second == 'r') {
      c1 = {"drop", DVCI_STMT_DROP};
    } else if (second == 'e') {
      c1 = {"delete", DVCI_STMT_DELETE};
      c2 = {"declare", DVCI_STMT_DECLARE};
    }
    break;
  case 'i': c1 = {"insert", DVCI_STMT_INSERT}; break;
  case 's': c1 = {"select", DVCI_STMT_SELECT}; break;
  case 'u': c1 = {"update", DVCI_STMT_UPDATE}; break;
  case 'w': c1 = {"with", DVCI_STMT_SELECT}; break;
  default: break;
  }
  for (const Candidate &c : {c1, c2})
    if (c.word != nullptr && starts_with_ci(p, avail, c.word))
      return c.type;
  return DVCI_STMT_UNKNOWN;
}

bool type_needs_prepare(ub1 type)
{
  return type == DVCI_STMT_UNKNOWN || type == DVCI_STMT_SELECT || type == DVCI_STMT_ALTER ||
         type == DVCI_STMT_BEGIN || type == DVCI_STMT_CALL;
}

// rewrite() states and what moves between them:
//   normal        '"' -> quoted_ident, '\'' -> string_lit, "--" -> line_comment,
//                 "/*" -> block_comment; ':' starts a placeholder unless it is
//                 followed by '=' or reads ":new."/":old." (copied), or is the last
//                 character or followed by a character that cannot start a name
//                 (both copied as plain text)
//   placeholder   name characters and double-quoted parts; the character that
//                 ends it is plain text, except that "--" and "/*" still open a
//                 comment; back to normal
//   line_comment  up to and including '\n' -> normal
//   block_comment up to and including the first "*/" -> normal
//   string_lit    up to and including the next '\'' -> normal
//   quoted_ident  up to and including the next '"' -> normal
// Everything is copied except the placeholder names, each replaced by '?'.
// In an UPDATE, DELETE or INSERT, the placeholders after the word INTO that
// follows the word RETURNING (or RETURN), both met in the normal state,
// are counted as the RETURNING clause's INTO list.
Status rewrite(const char *sql, size_t len, ub1 stmt_type, ub4 limit, char *out,
               PlaceholderSink *sink, RewriteOut &result)
{
  result = RewriteOut{};
  const bool want_returning = stmt_type == DVCI_STMT_UPDATE || stmt_type == DVCI_STMT_DELETE ||
                              stmt_type == DVCI_STMT_INSERT;
  Writer w(out);
  State st = State::normal;
  Status status = Status::ok;
  bool after_returning = false;  // the word RETURNING / RETURN was met
  bool in_into = false;          // ... and the word INTO after it
  size_t i = 0;
  while (i < len) {
    char c = sql[i];
    switch (st) {
    case State::line_comment:
      w.put(c);
      ++i;
      if (c == '\n')
        st = State::normal;
      continue;
    case State::block_comment:
      if (c == '*' && i + 1 < len && sql[i + 1] == '/') {
        w.put("*/", 2);
        i += 2;
        st = State::normal;
      } else {
        w.put(c);
        ++i;
      }
      continue;
    case State::string_lit:
    case State::quoted_ident:
      w.put(c);
      ++i;
      if (c == (st == State::string_lit ? '\'' : '"'))
        st = State::normal;
      continue;
    case State::normal:
      break;
    }

    if (c != ':') {
      if (want_returning && (c == 'r' || c == 'R') && returning_at(sql, len, i))
        result.has_returning = true;
      if (want_returning && !after_returning && (c == 'r' || c == 'R'))
        after_returning = word_at(sql, len, i, "returning") || word_at(sql, len, i, "return");
      else if (after_returning && !in_into && (c == 'i' || c == 'I'))
        in_into = word_at(sql, len, i, "into");
      size_t width;
      st = opener(sql, len, i, &width);
      w.put(sql + i, width);
      i += width;
      continue;
    }

    // A colon in the normal state.
    size_t rest = len - i;
    if ((rest >= 2 && sql[i + 1] == '=') || starts_with_ci(sql + i, rest, ":new.") ||
        starts_with_ci(sql + i, rest, ":old.")) {
      w.put(c);
      ++i;
      continue;
    }
    if (rest < 2) {  // the last character: nothing follows to copy
      w.put(c);
      ++i;
      continue;
    }
    if (!is_name_char(sql[i + 1]) && sql[i + 1] != '"') {
      w.put(sql + i, 2);  // the follower is plain text
      i += 2;
      continue;
    }

    size_t end = name_end(sql, len, i);
    size_t name_len = end - i;
    if (name_len > DVCI_PLACEHOLDER_MAX_NAME) {
      status = Status::name_too_long;
      break;
    }
    if (result.placeholders + 1 >= limit) {
      status = Status::too_many;
      break;
    }
    if (sink != nullptr && !sink->on_placeholder(sql + i, name_len)) {
      status = Status::refused;
      break;
    }
    ++result.placeholders;
    if (in_into)
      ++result.into_placeholders;
    w.put('?');
    i = end;
    if (i < len) {
      // The character that ended the name is plain text unless it begins
      // a comment.
      size_t width;
      State next = opener(sql, len, i, &width);
      if (next == State::line_comment || next == State::block_comment) {
        st = next;
      } else {
        width = 1;
      }
      w.put(sql + i, width);
      i += width;
    }
  }
  result.out_len = w.size();
  return status;
}

Scan scan(const char *sql, size_t len)
{
  struct Collect : PlaceholderSink {
    std::vector<std::string> *names;
    bool on_placeholder(const char *name, size_t name_len) override
    {
      std::string s(name_len, '\0');
      upper_name(&s[0], name, name_len);  // writes the terminator at s[name_len]
      names->push_back(std::move(s));
      return true;
    }
  } sink;
  Scan r;
  sink.names = &r.names;
  r.stmt_type = classify(sql, len);
  r.stmt_flag = type_needs_prepare(r.stmt_type) ? 1 : 0;
  r.new_sql.resize(len);
  RewriteOut out;
  r.status = rewrite(sql, len, r.stmt_type, DVCI_PLACEHOLDER_LIMIT, len ? &r.new_sql[0] : nullptr,
                     &sink, out);
  r.new_sql.resize(out.out_len);
  r.has_returning = out.has_returning;
  r.into_placeholders = out.into_placeholders;
  if (out.placeholders > 0)
    r.stmt_flag = 1;
  return r;
}

namespace {

// One word of a CALL's routine name: its text (between the quotes for a
// quoted one) and whether it was quoted.
struct CallWord {
  std::string text;
  bool quoted = false;
};

// call_words()
//   The words of "call [owner.][pkg.]proc(", separated by blanks or dots.
//   A quoted word is everything up to the next double quote: dots, blanks
//   and parentheses in it are its own (a name holds no double quote).
//   Returns 0, or -1 when the text is no call, has no '(' after the last
//   word, has four words, an empty quoted word or one without its closing
//   quote.
int call_words(const char *sql, std::vector<CallWord> *words)
{
  const char *p = sql;
  while (*p == ' ')
    ++p;
  if (!starts_with_ci(p, strnlen(p, 4), "call")) {
    if (DVCI_LOG_ON(LOG_LEVEL_ERROR))
      DVCI_LOG(LOG_LEVEL_ERROR, "invalid sql:%s", log_mask(sql).c_str());
    return -1;
  }
  p += 4;
  bool open = false;  // a '(' ends the name
  while (*p != '\0') {
    const char c = *p;
    if (c == '(') {
      open = true;
      break;
    }
    if (c == '.' || isspace(static_cast<unsigned char>(c))) {
      ++p;
      continue;
    }
    if (words->size() == 3)
      return -1;  // a fourth word
    CallWord w;
    if (c == '"') {
      const char *close = strchr(p + 1, '"');
      if (close == nullptr || close == p + 1)
        return -1;
      w.text.assign(p + 1, close);
      w.quoted = true;
      p = close + 1;
    } else {
      const char *q = p;
      while (*q != '\0' && *q != '.' && *q != '(' && *q != '"' &&
             !isspace(static_cast<unsigned char>(*q)))
        ++q;
      w.text.assign(p, q);
      p = q;
    }
    words->push_back(std::move(w));
  }
  return open && !words->empty() ? 0 : -1;
}

// Copies the words of a CALL statement as written; see getProcNameFromSql.
int proc_name_split(const char *sql, char *owner, char *pkg, char *proc, int *status)
{
  if (sql == nullptr || owner == nullptr || pkg == nullptr || proc == nullptr || status == nullptr)
    return -1;
  std::vector<CallWord> words;
  int res = call_words(sql, &words);
  std::string written[3];
  for (size_t i = 0; res == 0 && i < words.size(); ++i) {
    written[i] = words[i].quoted ? '"' + words[i].text + '"' : words[i].text;
    if (written[i].size() + 1 > DVCI_PROC_NAME_BUFF)
      res = -1;  // the word does not fit its buffer
  }
  const size_t count = words.size();
  const char *o = "", *k = "", *n = "";
  if (res == 0) {
    n = written[count - 1].c_str();
    if (count >= 2)
      k = written[count - 2].c_str();
    if (count == 3)
      o = written[0].c_str();
    if (count == 3)
      strcpy(owner, o);
    if (count >= 2)
      strcpy(pkg, k);
    strcpy(proc, n);
    *status = (int)count;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "find_count:%d, owner is %s, pkg is %s, proc is %s, res:%d",
           (int)count, o, k, n, res);
  return res;
}

}  // namespace

bool call_routine_parts(const char *sql, std::vector<std::string> *parts)
{
  std::vector<CallWord> words;
  if (sql == nullptr || call_words(sql, &words) != 0)
    return false;
  parts->clear();
  for (CallWord &w : words) {
    if (!w.quoted)
      for (char &c : w.text)
        if (c >= 'a' && c <= 'z')
          c = static_cast<char>(c - 'a' + 'A');
    parts->push_back(std::move(w.text));
  }
  return true;
}

bool call_argument_placeholders(const char *sql, size_t len, std::vector<int> *args,
                                ub4 *placeholders)
{
  args->clear();
  *placeholders = 0;
  if (sql == nullptr)
    return false;
  int depth = 0;        // parentheses open; the arguments stand at depth 1
  bool closed = false;  // the argument list ended
  int alone = -1;       // the current argument's placeholder, while it is all there is
  bool other = false;   // the current argument holds something else
  bool empty = true;    // ... or nothing at all yet
  auto end_argument = [&]() {
    args->push_back(other ? -1 : alone);
    alone = -1;
    other = false;
    empty = true;
  };
  State st = State::normal;
  for (size_t i = 0; i < len;) {
    const char c = sql[i];
    if (st != State::normal) {
      // Inside a comment, a literal or a quoted name.
      if (st == State::block_comment && c == '*' && i + 1 < len && sql[i + 1] == '/') {
        i += 2;
        st = State::normal;
        continue;
      }
      if ((st == State::line_comment && c == '\n') || (st == State::string_lit && c == '\'') ||
          (st == State::quoted_ident && c == '"'))
        st = State::normal;
      ++i;
      continue;
    }
    size_t width;
    st = opener(sql, len, i, &width);
    if (st != State::normal) {
      if (depth == 1 && (st == State::string_lit || st == State::quoted_ident)) {
        other = true;
        empty = false;
      }
      i += width;
      continue;
    }
    ++i;
    if (c == '?') {
      if (depth == 1 && !closed) {
        if (empty)
          alone = static_cast<int>(*placeholders);
        else
          other = true;
        empty = false;
      }
      ++*placeholders;
      continue;
    }
    if (closed || is_blank(c))
      continue;
    if (c == '(') {
      if (depth++ == 1) {
        other = true;
        empty = false;
      }
    } else if (depth == 0) {
      continue;  // the routine's name
    } else if (c == ')') {
      if (--depth == 0) {
        if (!(empty && args->empty()))
          end_argument();
        closed = true;
      }
    } else if (c == ',' && depth == 1) {
      end_argument();
    } else if (depth == 1) {
      other = true;
      empty = false;
    }
  }
  return closed;
}

}  // namespace sqlscan
}  // namespace dvoci

// ---- the statement's placeholder table and bind-name map ---------------------

namespace dvoci {
namespace sqlscan {

static_assert(DVCI_PLACEHOLDER_SLOT_SIZE == DVCI_PLACEHOLDER_SLOT, "slot size");

namespace {

bool is_block_type(ub1 type)
{
  return type == DVCI_STMT_BEGIN || type == DVCI_STMT_DECLARE || type == DVCI_STMT_CALL;
}

// Writes each placeholder into the next table slot and the bind-name map.
//
// Map values are rings of list_entry records (dvci_malloc, released by
// le_free_list), type = occurrence number.  The first occurrence's record
// is the stored value and carries, right after its entry, the map key: a
// copy of the name, so the key lives exactly as long as the value and never
// points into the table or the caller's text.  Later occurrences are linked
// directly after the first.
class TableSink final : public PlaceholderSink
{
public:
  enum class Failure { none, alloc, put };

  TableSink(char (*slots)[DVCI_PLACEHOLDER_SLOT], HashMap_t *map) : slots_(slots), map_(map) {}

  bool on_placeholder(const char *name, size_t len) override
  {
    char *slot = slots_[count_];
    upper_name(slot, name, len);
    auto *first = static_cast<list_entry_t *>(map_->get(map_, slot));
    if (first != nullptr) {
      auto *e = static_cast<list_entry_t *>(dvci_malloc(sizeof(list_entry_t), "list_entry_t"));
      if (e == nullptr)
        return fail(Failure::alloc);
      le_init(e, count_);
      le_add_after(first, e);
    } else {
      auto *e =
          static_cast<list_entry_t *>(dvci_malloc(sizeof(list_entry_t) + len + 1, "list_entry_t"));
      if (e == nullptr)
        return fail(Failure::alloc);
      le_init(e, count_);
      char *key = reinterpret_cast<char *>(e + 1);
      memcpy(key, slot, len + 1);
      if (map_->put(map_, key, e) != 0) {
        dvci_free(e);
        return fail(Failure::put);
      }
      ++distinct_;
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "after upper, placeholder %u is %s", count_, slot);
    ++count_;
    return true;
  }

  ub4 count() const { return count_; }
  ub4 distinct() const { return distinct_; }
  Failure failure() const { return failure_; }

private:
  bool fail(Failure f)
  {
    failure_ = f;
    return false;
  }

  char (*slots_)[DVCI_PLACEHOLDER_SLOT];
  HashMap_t *map_;
  ub4 count_ = 0;
  ub4 distinct_ = 0;
  Failure failure_ = Failure::none;
};

std::string masked(const char *text, size_t len)
{
  return text != nullptr ? log_mask(std::string_view(text, len)) : std::string("(null)");
}

}  // namespace

sword simple_parse(OCIError *errhp, const OraText *sql, ub4 sql_len,
                   char (*placeHolders)[DVCI_PLACEHOLDER_SLOT], ub4 len1, ub4 len2, ub4 *bind_count,
                   ub4 *placeholders_count, ub1 *stmt_type, HashMap_t *bindmap, ub4 *stmt_flag,
                   OraText *new_sql, ub4 *new_sql_len, ub1 *has_return,
                   ub4 *into_placeholders)
{
  const char *text = reinterpret_cast<const char *>(sql);
  if (DVCI_LOG_ON(LOG_LEVEL_DEBUG))
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "call simpleParse with params [sql:%s] [sql_len:%d] [placeHolders:%p] [len1:%d] "
             "[len2:%d] [bind_count:%p] [placeholders_count:%p] [stmt_type:%p] [bindmap:%p] "
             "[stmt_flag]:%p [new_sql:%p] [new_sql_len:%p]",
             masked(text, sql_len).c_str(), sql_len, static_cast<void *>(placeHolders), len1, len2,
             static_cast<void *>(bind_count), static_cast<void *>(placeholders_count),
             static_cast<void *>(stmt_type), static_cast<void *>(bindmap),
             static_cast<void *>(stmt_flag), static_cast<void *>(new_sql),
             static_cast<void *>(new_sql_len));
  if (sql == nullptr || placeHolders == nullptr || stmt_type == nullptr || stmt_flag == nullptr ||
      bind_count == nullptr || placeholders_count == nullptr || bindmap == nullptr ||
      new_sql == nullptr || new_sql_len == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "simpleParse meet invalid pointer");
    return dvci_error_internal(errhp, "simpleParse meet invalid pointer");
  }

  *stmt_flag = 0;
  *stmt_type = getStmtType(sql, sql_len, stmt_flag);
  const ub4 limit = len1 == 0 || len1 > DVCI_PLACEHOLDER_LIMIT ? DVCI_PLACEHOLDER_LIMIT : len1;
  TableSink sink(placeHolders, bindmap);
  RewriteOut out;
  Status st = rewrite(text, sql_len, *stmt_type, limit, reinterpret_cast<char *>(new_sql), &sink, out);

  new_sql[out.out_len] = '\0';
  *new_sql_len = static_cast<ub4>(out.out_len);
  *placeholders_count = sink.count();
  *bind_count = is_block_type(*stmt_type) ? sink.distinct() : sink.count();
  if (out.has_returning && has_return != nullptr)
    *has_return = 1;
  if (into_placeholders != nullptr)
    *into_placeholders = out.into_placeholders;
  if (sink.count() > 0)
    *stmt_flag = 1;

  switch (st) {
  case Status::ok: break;
  case Status::name_too_long:
    DVCI_LOG(LOG_LEVEL_ERROR, "%s-00972: identifier is too long", dvci_ora_prefix());
    return dvci_error_ora(errhp, 972, "identifier is too long");
  case Status::too_many:
    DVCI_LOG(LOG_LEVEL_ERROR, "the number of placeholders is greater than 65535");
    return dvci_error_internal(errhp, "the number of placeholders is greater than 65535");
  case Status::refused:
    if (sink.failure() == TableSink::Failure::put) {
      DVCI_LOG(LOG_LEVEL_ERROR, "error in hashmap put");
      return dvci_error_internal(errhp, "error in hashmap put");
    }
    DVCI_LOG(LOG_LEVEL_ERROR, "alloc error list_entry_t error in simpleParse");
    return dvci_error_internal(errhp, "alloc error list_entry_t error in simpleParse");
  }

  if (DVCI_LOG_ON(LOG_LEVEL_DEBUG))
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "after parse: [new_sql:%s] [new_sql_len:%d] [stmt_flag:%u] [stmt_type:%u] "
             "[params count:%d]",
             masked(reinterpret_cast<char *>(new_sql), out.out_len).c_str(), *new_sql_len,
             *stmt_flag, *stmt_type, *bind_count);
  return OCI_SUCCESS;
}

sword scan_statement(OCIStmt &stmt, OCIError *errhp, const OraText *sql, ub4 sql_len)
{
  sword rc = simple_parse(errhp, sql, sql_len, stmt.place_holders, DVCI_PLACEHOLDER_LIMIT,
                          DVCI_PLACEHOLDER_SLOT, &stmt.bind_var_size_in_pl, &stmt.bind_var_size,
                          &stmt.oci_stmt_type, stmt.bindmap, &stmt.stmt_flag, stmt.sql_stmt,
                          &stmt.sql_stmt_len, &stmt.has_returning_into_parse,
                          &stmt.returning_into_binds);
  stmt.place_holders_count = stmt.bind_var_size;
  if (rc != OCI_SUCCESS)
    return rc;
  if (stmt.oci_stmt_type == DVCI_STMT_BEGIN || stmt.oci_stmt_type == DVCI_STMT_DECLARE) {
    // Blocks go to the server as written; only their names are needed.
    memcpy(stmt.sql_stmt, sql, sql_len);
    stmt.sql_stmt[sql_len] = '\0';
    stmt.sql_stmt_len = sql_len;
  }
  return OCI_SUCCESS;
}

}  // namespace sqlscan
}  // namespace dvoci

// ---- exported helpers ----------------------------------------------------------

namespace ss = dvoci::sqlscan;

extern "C" {

ub4 calcMaxPlaceHolder(const OraText *sql, ub4 sql_len)
{
  if (sql == nullptr)
    return 0;
  ub4 n = 0;
  for (ub4 i = 0; i < sql_len; ++i)
    n += sql[i] == ':';
  return n;
}

ub4 countPlaceHolders(const OraText *sql, ub4 sql_len)
{
  if (sql == nullptr)
    return 0;
  ss::RewriteOut out;
  const char *text = reinterpret_cast<const char *>(sql);
  ss::rewrite(text, sql_len, ss::classify(text, sql_len), DVCI_PLACEHOLDER_LIMIT, nullptr, nullptr,
              out);
  return out.placeholders;
}

int isValidPlaceHolderCharacter(int ch)
{
  return ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
         (ch >= '0' && ch <= '9');
}

int isValidDigitsPlaceHolder(const char *placeholder)
{
  if (placeholder == nullptr)
    return 0;
  ub4 value = 0;
  for (const char *p = placeholder; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9')
      return 0;
    value = value * 10 + static_cast<ub4>(*p - '0');
    if (value >= 65536)
      return 0;
  }
  return 1;
}

const OraText *skipcomment(const OraText *sql, ub4 sql_len)
{
  return reinterpret_cast<const OraText *>(
      ss::skip_comments(reinterpret_cast<const char *>(sql), sql_len));
}

ub1 getStmtType(const OraText *sql, ub4 sql_len, ub4 *stmt_flag)
{
  ub1 type = ss::classify(reinterpret_cast<const char *>(sql), sql_len);
  if (type != DVCI_STMT_DECLARE)
    DVCI_LOG(LOG_LEVEL_DEBUG, "stmt type is %d", type);
  if (stmt_flag != nullptr && ss::type_needs_prepare(type))
    *stmt_flag = 1;
  return type;
}

sword simpleParse(OCIError *errhp, const OraText *sql, ub4 sql_len,
                  char (*placeHolders)[DVCI_PLACEHOLDER_SLOT_SIZE], ub4 len1, ub4 len2,
                  ub4 *bind_count, ub4 *placeholders_count, ub1 *stmt_type, HashMap *bindmap,
                  ub4 *stmt_flag, OraText *new_sql, ub4 *new_sql_len, ub1 *has_return)
{
  try {
    return ss::simple_parse(errhp, sql, sql_len, placeHolders, len1, len2, bind_count,
                            placeholders_count, stmt_type, bindmap, stmt_flag, new_sql, new_sql_len,
                            has_return);
  } catch (...) {
    return dvci_error_internal(errhp, "simpleParse: out of memory");
  }
}

int getProcNameFromSql(const char *sql, char *onwer_buff, char *pkg_buff, char *proc_buff,
                       int *status)
{
  try {
    return ss::proc_name_split(sql, onwer_buff, pkg_buff, proc_buff, status);
  } catch (...) {
    return -1;  // only the log formatting can throw
  }
}

const char *getOracleTypeNameByMysqlType(int type)
{
  switch (type) {
  case 1:
  case 2:
  case 3:
  case 8:
  case 9: return "INTEGER";
  case 4: return "BINARY FLOAT";
  case 5: return "BINARY DOUBLE";
  case 12: return "DATE";
  case 163: return "REF CURSOR";
  case 200: return "TIMESTAMP WITH TIME ZONE";
  case 201: return "TIMESTAMP WITH LOCAL TIME ZONE";
  case 202: return "TIMESTAMP";
  case 203: return "RAW";
  case 204: return "INTERVAL YEAR TO MONTH";
  case 205: return "INTERVAL DAY TO SECOND";
  case 206: return "FLOAT";
  case 207:
  case 253: return "VARCHAR2";
  case 208:
  case 254: return "CHAR";
  case 209: return "DTYRID";
  case 210: return "BLOB";
  case 211: return "CLOB";
  case 246: return "NUMBER";
  default: return "UNKNOWN TYPE";
  }
}

}  // extern "C"
