// The scripted server's engine: the dvb_* calls over a ScriptedServer's
// script (see scripted_server.h).
#include "scripted_server.h"

#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stddef.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "backend/dvb.h"
#include "dvclnt_sql_comment.h"
#include "mysql.h"

namespace dvdouble {

// ---- values and script --------------------------------------------------------

Value::Value(double v) : null(false)
{
  // The "%.17g" format keeps enough digits to round-trip any double, so 0.1 is stored as the text
  // 0.10000000000000001.
  char b[64];
  snprintf(b, sizeof b, "%.17g", v);
  bytes = b;
}

namespace {

// Writes v as four little-endian bytes whatever the host order, so 0x01020304 becomes 04 03 02 01.
// The string must already hold at+4 bytes, because operator[] never grows it.
void put_u32(std::string &s, size_t at, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Builds a 40-byte header followed by the payload. The magic goes at byte 0, the version word at
// 4, a zero word at 32 and the payload length at 36; bytes 8 to 31 stay zero from the constructor.
Value locator(uint32_t version_word, const std::string &payload)
{
  // Zero-filled, so every header field not written below reads as 0.
  std::string s(40, '\0');
  put_u32(s, 0, DV_LOB_LOCATOR_MAGIC);
  put_u32(s, 4, version_word);
  put_u32(s, 32, 0);
  put_u32(s, 36, static_cast<uint32_t>(payload.size()));
  return Value(s + payload);
}

}  // namespace

// A cursor value is just the id as four little-endian bytes, so id 7 gives 07 00 00 00.
Value cursor_id(uint32_t id)
{
  std::string s(4, '\0');
  put_u32(s, 0, id);
  return Value(s);
}

// Version 1 sets only the low byte of the version word, with no flag bits.
Value locator_v1(const std::string &payload) { return locator(1, payload); }
// Version word of a version-2 header: version 2 in the low byte, an in-row
// value (bit 16) of a simple LOB (bit 18).
Value locator_v2(const std::string &payload) { return locator(2u | (1u << 16) | (1u << 18), payload); }

// Lays out a row as iteration, code, the given values, then the message. e_stmt_prepare drops the
// first two columns and the last column of an iteration result so that its prepared metadata
// matches the middle values.
Row iteration_row(long long iteration, long long code, Row values, const std::string &message)
{
  Row r;
  r.emplace_back(iteration);
  r.emplace_back(code);
  // The values are moved out of the by-value parameter, so the caller's row is not touched.
  for (Value &v : values)
    r.push_back(std::move(v));
  r.emplace_back(message);
  return r;
}

// ---- complex values ----------------------------------------------------------------

namespace {

// The 64-bit twin of put_u32: eight little-endian bytes into space that must already exist.
void put_u64(std::string &s, size_t at, uint64_t v)
{
  for (int i = 0; i < 8; ++i)
    s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// A scalar record carries its value as raw bytes; whether those bytes are text or a fixed binary
// layout depends only on the type.
Rec scalar(int type, std::string bytes)
{
  Rec r;
  r.type = type;
  r.bytes = std::move(bytes);
  return r;
}

// The size of the record structure for a type. Both the encoder's layout and ComplexReader's
// bounds checks use this one function, so they agree on where records end.
size_t rec_size(int type) { return convert_type_to_complex(static_cast<enum_field_types>(type)); }

// Records go to recs, values and names to data; fields that name a value
// are fixed up once the records' size is known.
struct Encoder {
  // recs holds every record, with the top record at offset 0 and each child block appended after
  // it; data holds names and values. The final value is recs followed by data.
  std::string recs, data;
  // Each pair is the offset of a pointer field in recs and an offset relative to the start of
  // data; complex() turns them into absolute offsets once recs is complete.
  std::vector<std::pair<size_t, size_t>> fixes;  // field in recs, offset in data

  // Defers the pointer: it notes which field must point at the bytes about to be appended to data.
  // Names get a trailing NUL so the reader can find their end; values do not.
  void point(size_t field, const std::string &bytes, bool nul)
  {
    fixes.emplace_back(field, data.size());
    data += bytes;
    if (nul)
      data.push_back('\0');
  }
  // Fills the record already reserved at offset at. Children are appended to recs depth-first, so
  // the record's own slot must exist before it is filled.
  void record(const Rec &r, size_t at)
  {
    std::string &b = recs;
    uint32_t t = static_cast<uint32_t>(r.type);
    // The type is written as four little-endian bytes at the start of the record.
    for (int i = 0; i < 4; ++i)
      b[at + i] = static_cast<char>((t >> (8 * i)) & 0xff);
    b[at + offsetof(st_mysql_complex_bind_header, is_null)] = r.null ? 1 : 0;
    const size_t buf = at + offsetof(st_mysql_complex_bind_header, buffer);
    // Objects and collections point at their owner and type names, then at a block of child
    // records.
    if (r.type == MYSQL_TYPE_OBJECT || r.type == MYSQL_TYPE_ARRAY) {
      if (!r.name.empty())
        point(at + offsetof(st_mysql_complex_bind_object, type_name), r.name, true);
      if (!r.owner.empty())
        point(at + offsetof(st_mysql_complex_bind_object, owner_name), r.owner, true);
      // A null object or collection keeps its names, but its length and buffer stay 0 and it has
      // no children.
      if (r.null)
        return;
      size_t bytes = 0;
      for (const Rec &c : r.children)
        bytes += rec_size(c.type);
      // An object's length counts the bytes of its attribute records, while a collection's length
      // counts its elements. Two children of the same type with record size N give an object
      // length of 2N but a collection length of 2.
      put_u64(b, at + offsetof(st_mysql_complex_bind_object, length),
              r.type == MYSQL_TYPE_OBJECT ? bytes : r.children.size());
      // The child block goes after everything recs holds now. Its offset within recs is already
      // absolute, because recs begins the value.
      size_t block = recs.size();
      recs.append(bytes, '\0');
      // An empty object or collection leaves its buffer at 0, which the reader accepts only when
      // the length is also 0.
      if (bytes)
        put_u64(recs, buf, block);
      for (const Rec &c : r.children) {
        // A nested child appends its own block past this one, so offsets already handed out never
        // move.
        record(c, block);
        block += rec_size(c.type);
      }
      return;
    }
    // A null or empty scalar keeps buffer 0 and, for strings, length 0.
    if (r.null || r.bytes.empty())
      return;
    // String-sized records carry an explicit length. Fixed-layout values instead start at a data
    // offset rounded up to a multiple of 8, so offset 13 becomes 16.
    if (rec_size(r.type) == sizeof(st_mysql_complex_bind_string))
      put_u64(b, at + offsetof(st_mysql_complex_bind_string, length), r.bytes.size());
    else
      data.resize((data.size() + 7) & ~size_t(7), '\0');
    point(buf, r.bytes, false);
  }
};

}  // namespace

// The decimal is kept as its text, which the reader prints unchanged.
Rec num(std::string text) { return scalar(MYSQL_TYPE_NEWDECIMAL, std::move(text)); }
Rec str(std::string s) { return scalar(MYSQL_TYPE_VAR_STRING, std::move(s)); }
Rec raw(std::string bytes) { return scalar(MYSQL_TYPE_DV_RAW, std::move(bytes)); }
// Builds a zeroed MYSQL_TIME and sets time_type to 1, the same value parse_time gives a value that
// has a time part.
Rec date(int y, int mo, int d, int h, int mi, int s)
{
  MYSQL_TIME t;
  memset(&t, 0, sizeof t);
  t.year = static_cast<unsigned>(y);
  t.month = static_cast<unsigned>(mo);
  t.day = static_cast<unsigned>(d);
  t.hour = static_cast<unsigned>(h);
  t.minute = static_cast<unsigned>(mi);
  t.second = static_cast<unsigned>(s);
  t.time_type = 1;
  return fixed(MYSQL_TYPE_DATETIME, &t, sizeof t);
}
// Copies n bytes of *p verbatim, so the value has the host's in-memory layout of that type.
Rec fixed(int type, const void *p, size_t n)
{
  return scalar(type, std::string(static_cast<const char *>(p), n));
}
// Only the type and the null flag are set; the encoder then writes no value for it.
Rec null_of(int type)
{
  Rec r;
  r.type = type;
  r.null = true;
  return r;
}
// The owner and name become the record's owner_name and type_name; the attributes become its child
// records in order.
Rec obj(std::string owner, std::string name, std::vector<Rec> attrs)
{
  Rec r;
  r.type = MYSQL_TYPE_OBJECT;
  r.owner = std::move(owner);
  r.name = std::move(name);
  r.children = std::move(attrs);
  return r;
}
// Identical to obj except for the type, so elements are laid out as one block of records just like
// attributes.
Rec coll(std::string owner, std::string name, std::vector<Rec> elems)
{
  Rec r = obj(std::move(owner), std::move(name), std::move(elems));
  r.type = MYSQL_TYPE_ARRAY;
  return r;
}

// Sizes the top record by its type, encodes the whole tree, and then resolves every deferred
// pointer.
Value complex(const Rec &top)
{
  Encoder e;
  e.recs.assign(rec_size(top.type), '\0');
  e.record(top, 0);
  for (const auto &f : e.fixes)
    put_u64(e.recs, f.first, e.recs.size() + f.second);
  return Value(e.recs + e.data);
}

// columns, rows, out_params and iteration_result all fill the last result and create the first one
// if there is none yet. So .columns(a).rows(x).next_result().columns(b) describes two results.
Response &Response::columns(std::vector<Col> cols)
{
  if (results.empty())
    results.emplace_back();
  results.back().cols = std::move(cols);
  return *this;
}
Response &Response::rows(std::vector<Row> r)
{
  if (results.empty())
    results.emplace_back();
  results.back().rows = std::move(r);
  return *this;
}
Response &Response::out_params()
{
  if (results.empty())
    results.emplace_back();
  results.back().out_params = true;
  return *this;
}
Response &Response::iteration_result()
{
  if (results.empty())
    results.emplace_back();
  results.back().iterations = true;
  return *this;
}
// Starts a new result; builder calls after it fill the new one.
Response &Response::next_result()
{
  results.emplace_back();
  return *this;
}
// Reported as the affected count only by answers that have no results (see e_stmt_execute).
Response &Response::affected(unsigned long long n)
{
  affected_rows = n;
  return *this;
}
// Copied into the statement at prepare and handed out by e_stmt_param_directions.
Response &Response::directions(std::vector<int> dirs)
{
  param_dirs = std::move(dirs);
  return *this;
}
// A nonzero code makes the query or execute fail before any result, affected count or cursor state
// is applied.
Response &Response::error(unsigned int code, std::string message, std::string sqlstate)
{
  err_code = code;
  err_msg = std::move(message);
  err_state = std::move(sqlstate);
  return *this;
}
// The fetch fails with this error once the next row index reaches n while rows still remain. With
// n equal to 2, rows 0 and 1 come back and the third fetch fails.
Response &Response::fail_after(size_t n, unsigned int code, std::string message)
{
  fail_rows = true;
  fail_row = n;
  fail_code = code;
  fail_msg = std::move(message);
  return *this;
}
// Both e_query and e_stmt_execute mark the connection lost, and every later call on it fails.
Response &Response::lose_connection()
{
  lost = true;
  return *this;
}

// key is either the exact SQL or an fnmatch pattern. answers are given in order, and used counts
// the executions taken so far.
struct Rule {
  std::string key;
  std::vector<std::unique_ptr<Response>> answers;
  size_t used = 0;
};

// Shared through shared_ptr between the ScriptedServer and every connection to it, while the hosts
// map holds only weak_ptrs. A connection therefore keeps the script alive after its server object
// has been destroyed.
struct ScriptedServer::Impl {
  std::string host;
  // Guards rules, cursors and log, since connections may run on other threads than the test.
  mutable std::mutex mu;
  std::vector<std::unique_ptr<Rule>> rules;
  std::map<uint32_t, std::unique_ptr<Response>> cursors;
  Calls log;

  void record(std::string line)
  {
    std::lock_guard<std::mutex> l(mu);
    log.push_back(std::move(line));
  }
  // Exact keys win first. Then the first rule in creation order whose key contains '*' and matches
  // as a glob is used. A key such as SELECT * FROM t is thus also tried as a pattern and matches
  // SELECT a FROM t.
  Rule *find(const std::string &sql)
  {
    std::lock_guard<std::mutex> l(mu);
    for (auto &r : rules)
      if (r->key == sql)
        return r.get();
    for (auto &r : rules)
      if (r->key.find('*') != std::string::npos && fnmatch(r->key.c_str(), sql.c_str(), 0) == 0)
        return r.get();
    return nullptr;
  }
  // The answer of the next execution of a rule.
  Response take(Rule &r)
  {
    std::lock_guard<std::mutex> l(mu);
    // The index is clamped to the last answer, so that answer repeats: with two answers, the third
    // and later executions get the second. on() always adds an answer when it creates a rule, so
    // answers is never empty here.
    size_t i = std::min(r.used, r.answers.size() - 1);
    ++r.used;
    // Returns a copy, so the engine can change or keep it while the script goes on being edited.
    return *r.answers[i];
  }
  // The answer the rule's next execution will give, without taking it.
  const Response &peek(Rule &r)
  {
    std::lock_guard<std::mutex> l(mu);
    // Uses the same index as take() but leaves used unchanged, so prepare sees exactly the answer
    // the following execute will take.
    return *r.answers[std::min(r.used, r.answers.size() - 1)];
  }
};

namespace {

// Guards the map of hosts.
std::mutex g_hosts_mu;
std::map<std::string, std::weak_ptr<ScriptedServer::Impl>> &hosts()
{
  // Allocated once and never freed, so a ScriptedServer destroyed during static teardown still
  // finds a live map to erase from.
  static auto *m = new std::map<std::string, std::weak_ptr<ScriptedServer::Impl>>;
  return *m;
}

std::shared_ptr<ScriptedServer::Impl> server_for(const std::string &host)
{
  std::lock_guard<std::mutex> l(g_hosts_mu);
  auto it = hosts().find(host);
  // lock() yields null when the server has already been destroyed, even if its entry is still
  // present.
  return it == hosts().end() ? nullptr : it->second.lock();
}

}  // namespace

ScriptedServer::ScriptedServer(std::string host) : impl_(std::make_shared<Impl>())
{
  impl_->host = std::move(host);
  std::lock_guard<std::mutex> l(g_hosts_mu);
  // A second server on the same host replaces the first one's entry.
  hosts()[impl_->host] = impl_;
}

ScriptedServer::~ScriptedServer()
{
  std::lock_guard<std::mutex> l(g_hosts_mu);
  // Connections that already hold the Impl keep it; new connections to the host fail with 2005.
  hosts().erase(impl_->host);
}

const std::string &ScriptedServer::host() const { return impl_->host; }

// Matches the key textually, with no glob matching, so calling on() repeatedly with the same SQL
// queues further answers for one rule. The returned reference stays valid because each answer is
// held by its own unique_ptr.
Response &ScriptedServer::on(const std::string &sql)
{
  std::lock_guard<std::mutex> l(impl_->mu);
  Rule *rule = nullptr;
  for (auto &r : impl_->rules)
    if (r->key == sql)
      rule = r.get();
  if (rule == nullptr) {
    impl_->rules.push_back(std::make_unique<Rule>());
    rule = impl_->rules.back().get();
    rule->key = sql;
  }
  rule->answers.push_back(std::make_unique<Response>());
  return *rule->answers.back();
}

// Registers what e_stmt_open_cursor delivers for this id, replacing any earlier response for the
// same id.
Response &ScriptedServer::on_cursor(uint32_t id)
{
  std::lock_guard<std::mutex> l(impl_->mu);
  auto &slot = impl_->cursors[id];
  slot = std::make_unique<Response>();
  return *slot;
}

Calls ScriptedServer::calls() const
{
  std::lock_guard<std::mutex> l(impl_->mu);
  // Returns a copy taken under the lock, so callers can iterate it while connections keep logging.
  return impl_->log;
}

// Keeps the lines that start with prefix; for example, "execute" keeps every execute line, arrays
// included.
Calls ScriptedServer::calls(const std::string &prefix) const
{
  Calls out;
  for (const std::string &c : calls())
    if (c.compare(0, prefix.size(), prefix) == 0)
      out.push_back(c);
  return out;
}

void ScriptedServer::clear_calls()
{
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->log.clear();
}

// ---- the engine ------------------------------------------------------------------

namespace {

// The state defaults to "00000" when there is no error, and set() defaults it to "HY000" when an
// error is recorded.
struct Error {
  unsigned int code = 0;
  std::string msg, state = "00000";
  void set(unsigned int c, std::string m, std::string s = "HY000")
  {
    code = c;
    msg = std::move(m);
    state = std::move(s);
  }
  void clear() { set(0, "", "00000"); }
};

// srv stays null until a successful connect, and lost never resets once set; gone() treats both
// cases as a vanished server.
struct EConn {
  std::shared_ptr<ScriptedServer::Impl> srv;
  bool lost = false;
  Error err;
  dvb_state st{};
  // The first result of the last text query, waiting for e_store_result.
  Response::Result pending;  // result of the last text query
  bool has_pending = false;
};

struct ERes {
  std::vector<Col> cols;
  std::vector<Row> rows;
  size_t pos = 0;
  // The row handed out by the last e_fetch_row: its pointers point into rows' strings, and lens
  // gives one length per column.
  std::vector<char *> cur;
  std::vector<unsigned long> lens;
};

struct EStmt {
  // The owning connection, which is not owned by the statement.
  EConn *c;
  Error err;
  std::string sql;
  // Points into the server's rules and is set by prepare; execute takes answers from it.
  Rule *rule = nullptr;
  // Counted from the SQL text at prepare; bind_param requires exactly this many binds.
  unsigned long params = 0;
  std::vector<Col> prep_cols;
  std::vector<int> dirs;
  std::vector<dvb_bind> binds;
  // Chunks sent per parameter index. They take the place of the bound value and are cleared by
  // bind_param, execute and reset.
  std::map<unsigned int, std::string> long_data;
  // 0 means a single execution; N binds N rows of each parameter.
  unsigned int array = 0;
  bool cursor = false;
  unsigned long prefetch = 1;
  // Result binds that e_stmt_fetch writes into.
  std::vector<dvb_bind> out;
  // current answer
  Response resp;
  // Which result of resp is current; it is advanced by e_stmt_next_result.
  size_t res_idx = 0;
  // Set by a successful execute or open_cursor and cleared by drop().
  bool has_result = false;
  size_t next_row = 0;      // row the next fetch delivers
  long long cur_row = -1;   // row of the last fetch
  size_t window_end = 0;    // rows the server cursor has sent so far
  bool on_cursor = false;   // the current result is read through a server cursor
  unsigned long long affected = 0;
  // Starts with autocommit; the cursor and out-parameter bits follow the current result.
  unsigned int status = SERVER_STATUS_AUTOCOMMIT;

  // Null before execute, after a failed execute, or when the answer has no results.
  Response::Result *result()
  {
    return has_result && res_idx < resp.results.size() ? &resp.results[res_idx] : nullptr;
  }
};

// The opaque handles are these structs in disguise; each function casts the handle back.
EConn *C(dvb_conn *c) { return reinterpret_cast<EConn *>(c); }
EStmt *S(dvb_stmt *s) { return reinterpret_cast<EStmt *>(s); }
ERes *R(dvb_res *r) { return reinterpret_cast<ERes *>(r); }

// Types in these ranges are logged and read back as hex. 207 and 208 are excluded here and are
// counted as text in text_type instead.
bool binary_type(int t)
{
  return (t >= 160 && t <= 164) || (t >= 200 && t <= 211 && t != 207 && t != 208);
}

// Decides the default character set number that e_field_at reports, 45 for text types and 63
// otherwise, when a column gives none.
bool text_type(int t)
{
  return t == MYSQL_TYPE_VARCHAR || t == MYSQL_TYPE_VAR_STRING || t == MYSQL_TYPE_STRING ||
         t == MYSQL_TYPE_BLOB || t == MYSQL_TYPE_TINY_BLOB || t == MYSQL_TYPE_MEDIUM_BLOB ||
         t == MYSQL_TYPE_LONG_BLOB || t == MYSQL_TYPE_JSON || t == 207 || t == 208;
}

// The script's length wins; otherwise it is a per-type display width, so a LONG column reports 11.
unsigned long default_length(const Col &c)
{
  if (c.length)
    return c.length;
  switch (c.type) {
  case MYSQL_TYPE_TINY: return 4;
  case MYSQL_TYPE_SHORT: return 6;
  case MYSQL_TYPE_LONG: return 11;
  case MYSQL_TYPE_LONGLONG: return 20;
  case MYSQL_TYPE_CURSOR: return 4;
  case MYSQL_TYPE_NEWDECIMAL: return 40;
  default: return 255;
  }
}

// Byte width of the integer types; INT24 is held in 4 bytes, and 0 means the type is not an
// integer.
unsigned int int_width(int t)
{
  switch (t) {
  case MYSQL_TYPE_TINY: return 1;
  case MYSQL_TYPE_SHORT: return 2;
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_INT24: return 4;
  case MYSQL_TYPE_LONGLONG: return 8;
  default: return 0;
  }
}

bool time_type(int t)
{
  return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_DATETIME || t == MYSQL_TYPE_TIMESTAMP ||
         t == MYSQL_TYPE_TIME || t == MYSQL_TYPE_NEWDATE;
}

// Lowercase hex literal, so the bytes 0x0a and 0xff give x'0aff'.
std::string hex(const char *p, size_t n)
{
  static const char d[] = "0123456789abcdef";
  std::string s = "x'";
  for (size_t i = 0; i < n; ++i) {
    s += d[(static_cast<unsigned char>(p[i]) >> 4) & 15];
    s += d[static_cast<unsigned char>(p[i]) & 15];
  }
  return s + "'";
}

// Copies the bytes verbatim between single quotes.
std::string quoted(const char *p, size_t n) { return "'" + std::string(p, n) + "'"; }

// Prints the fraction with six digits, and only when it is nonzero.
std::string time_text(const dvb_time &t)
{
  char b[64];
  if (t.second_part)
    snprintf(b, sizeof b, "DATE'%04u-%02u-%02u %02u:%02u:%02u.%06lu'", t.year, t.month, t.day,
             t.hour, t.minute, t.second, t.second_part);
  else
    snprintf(b, sizeof b, "DATE'%04u-%02u-%02u %02u:%02u:%02u'", t.year, t.month, t.day, t.hour,
             t.minute, t.second);
  return b;
}

// memcpy avoids alignment assumptions about p. Widths other than 1, 2 and 4 read 8 bytes. The byte
// 0xff gives "-1" when signed and "255" when unsigned.
std::string int_text(const void *p, unsigned int width, bool is_unsigned)
{
  long long v = 0;
  unsigned long long u = 0;
  switch (width) {
  case 1: v = *static_cast<const signed char *>(p); u = *static_cast<const unsigned char *>(p); break;
  case 2: { int16_t x; memcpy(&x, p, 2); v = x; u = static_cast<uint16_t>(x); break; }
  case 4: { int32_t x; memcpy(&x, p, 4); v = x; u = static_cast<uint32_t>(x); break; }
  default: { int64_t x; memcpy(&x, p, 8); v = x; u = static_cast<uint64_t>(x); break; }
  }
  return is_unsigned ? std::to_string(u) : std::to_string(v);
}

// Reads a complex value in wire form, checking it against the record
// layouts, into its text (grammar in scripted_server.h).
class ComplexReader
{
public:
  // seen_ keeps one flag per byte offset, so a record that two pointers reach, or a loop of
  // pointers, is reported instead of being followed.
  ComplexReader(const char *p, size_t n)
      : b_(reinterpret_cast<const unsigned char *>(p)), n_(n), seen_(n, false)
  {
  }
  // Holds the first reason that read() failed.
  std::string fault;

  // The value must start with an object, collection or PL/SQL table record of at least 24 bytes.
  bool read(std::string &out)
  {
    if (!in(0, 24))
      return bad("the value is shorter than a record");
    int t = type_at(0);
    if (t != MYSQL_TYPE_OBJECT && t != MYSQL_TYPE_ARRAY && t != MYSQL_TYPE_PLARRAY)
      return bad("the value begins with a record of type " + std::to_string(t) +
                 ", not an object or collection");
    size_t size;
    return record(0, 0, out, &size);
  }

private:
  const unsigned char *b_;
  size_t n_;
  std::vector<bool> seen_;

  bool bad(std::string m)
  {
    fault = std::move(m);
    return false;
  }
  // Written as two comparisons so that at+n can never wrap. With n_ of 40, in(30, 24) is false and
  // in(16, 24) is true.
  bool in(uint64_t at, uint64_t n) const { return at <= n_ && n <= n_ - at; }
  int type_at(size_t at) const
  {
    int t;
    memcpy(&t, b_ + at, 4);
    return t;
  }
  uint64_t u64(size_t at) const
  {
    uint64_t v;
    memcpy(&v, b_ + at, 8);
    return v;
  }
  static std::string at_text(size_t at) { return " (record at " + std::to_string(at) + ")"; }

  // An offset of 0 means no name and gives an empty string. Any other offset must lead to a NUL
  // before the end of the value.
  bool name(size_t field, size_t at, std::string &out)
  {
    uint64_t off = u64(field);
    out.clear();
    if (off == 0)
      return true;
    const void *nul = off < n_ ? memchr(b_ + off, 0, n_ - off) : nullptr;
    if (nul == nullptr)
      return bad("a name is not NUL-terminated inside the value" + at_text(at));
    out.assign(reinterpret_cast<const char *>(b_ + off));
    return true;
  }

  // Checks, in order, the nesting depth, that the 24 bytes every record shares are in range, that
  // the record has not been seen, and that the full record for its type fits. Only then are the
  // null byte at 16 and the buffer offset at 8 read.
  bool record(size_t at, int depth, std::string &out, size_t *size_out)
  {
    if (depth > 64)
      return bad("records nest too deep");
    if (!in(at, 24))
      return bad("a record lies outside the value" + at_text(at));
    if (seen_[at])
      return bad("a record is reached twice" + at_text(at));
    seen_[at] = true;
    const int t = type_at(at);
    const size_t size = convert_type_to_complex(static_cast<enum_field_types>(t));
    if (!in(at, size))
      return bad("a record of type " + std::to_string(t) + " runs past the value" + at_text(at));
    *size_out = size;
    const bool null = b_[at + 16] != 0;
    const uint64_t off = u64(at + 8);
    if (t == MYSQL_TYPE_OBJECT || t == MYSQL_TYPE_ARRAY || t == MYSQL_TYPE_PLARRAY)
      return named(at, t, null, off, depth, out);
    // Every scalar prints as its type number, a colon, then the value or NULL.
    out = std::to_string(t) + ":";
    if (null) {
      out += "NULL";
      return true;
    }
    // A string-layout record keeps its length at byte 24; the value must lie within the buffer,
    // and length 0 with offset 0 reads as empty.
    if (size == sizeof(st_mysql_complex_bind_string)) {
      uint64_t n = u64(at + 24);
      if (off == 0 && n > 0)
        return bad("a string of length " + std::to_string(n) + " has no value" + at_text(at));
      if (!in(off, n))
        return bad("a string length " + std::to_string(n) + " runs past the value" +
                   at_text(at));
      const char *p = reinterpret_cast<const char *>(b_ + off);
      // Numbers kept as text print unchanged, binary and LOB-like types print as hex, and
      // everything else prints quoted.
      if (t == MYSQL_TYPE_NEWDECIMAL || t == MYSQL_TYPE_DECIMAL || t == MYSQL_TYPE_DV_NUMBER_FLOAT)
        out.append(p, n);
      else if (binary_type(t) || (t >= MYSQL_TYPE_TINY_BLOB && t <= MYSQL_TYPE_BLOB) ||
               t == MYSQL_TYPE_BIT || t == MYSQL_TYPE_GEOMETRY)
        out += hex(p, n);
      else
        out += quoted(p, n);
      return true;
    }
    // A negative size is a type with no known layout; size 0 (the NULL type) prints NULL without
    // reading a buffer.
    long n = fixed_size(t);
    if (n < 0)
      return bad("a record of type " + std::to_string(t) + " has no known value" + at_text(at));
    if (n == 0) {
      out += "NULL";
      return true;
    }
    // A fixed-layout value needs a real buffer offset with all of its bytes in range.
    if (off == 0 || !in(off, static_cast<uint64_t>(n)))
      return bad("a value of type " + std::to_string(t) + " lies outside the value" +
                 at_text(at));
    return scalar_text(t, static_cast<size_t>(off), at, out);
  }

  static long fixed_size(int t)
  {
    if (unsigned w = int_width(t))
      return w;
    switch (t) {
    case MYSQL_TYPE_YEAR: return 2;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_CURSOR: return 4;
    case MYSQL_TYPE_DOUBLE: return 8;
    case MYSQL_TYPE_NULL: return 0;
    case MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE:
    case MYSQL_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE:
    case MYSQL_TYPE_DV_TIMESTAMP_NANO: return sizeof(ORACLE_TIME);
    case MYSQL_TYPE_DV_INTERVAL_YM:
    case MYSQL_TYPE_DV_INTERVAL_DS: return sizeof(ORACLE_INTERVAL);
    default: return time_type(t) ? static_cast<long>(sizeof(MYSQL_TIME)) : -1;
    }
  }

  // Integers and YEAR print signed and CURSOR prints unsigned. FLOAT uses 9 significant digits and
  // DOUBLE 17, enough for each to round-trip.
  bool scalar_text(int t, size_t off, size_t at, std::string &out)
  {
    const unsigned char *p = b_ + off;
    char buf[128];
    if (unsigned w = int_width(t)) {
      out += int_text(p, w, false);
    } else if (t == MYSQL_TYPE_YEAR) {
      out += int_text(p, 2, false);
    } else if (t == MYSQL_TYPE_CURSOR) {
      out += int_text(p, 4, true);
    } else if (t == MYSQL_TYPE_FLOAT) {
      float f;
      memcpy(&f, p, 4);
      snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
      out += buf;
    } else if (t == MYSQL_TYPE_DOUBLE) {
      double d;
      memcpy(&d, p, 8);
      snprintf(buf, sizeof buf, "%.17g", d);
      out += buf;
    } else if (time_type(t)) {
      dvb_time tm;
      memcpy(&tm, p, sizeof tm);
      out += time_text(tm);
    } else if (t == MYSQL_TYPE_DV_INTERVAL_YM || t == MYSQL_TYPE_DV_INTERVAL_DS) {
      ORACLE_INTERVAL iv;
      memcpy(&iv, p, sizeof iv);
      // The sign comes from data_symbol and every component is printed as its absolute value, so a
      // negative year-month interval of 1 year and 2 months prints INTERVAL'-1-2'.
      const char *sign = iv.data_symbol < 0 ? "-" : "";
      if (t == MYSQL_TYPE_DV_INTERVAL_YM)
        snprintf(buf, sizeof buf, "INTERVAL'%s%d-%d'", sign, abs(iv.u.ym.ym_year),
                 abs(iv.u.ym.ym_month));
      else
        snprintf(buf, sizeof buf, "INTERVAL'%s%d %02d:%02d:%02d.%09d'", sign, abs(iv.u.ds.ds_day),
                 abs(iv.u.ds.ds_hour), abs(iv.u.ds.ds_minute), abs(iv.u.ds.ds_second),
                 abs(iv.u.ds.ds_frac_second));
      out += buf;
    } else {
      ORACLE_TIME ot;
      memcpy(&ot, p, sizeof ot);
      // The year is century*100 plus year, so century 19 and year 99 give 1999. n is the length
      // written, so the fraction is appended right after the seconds.
      int n = snprintf(buf, sizeof buf, "TIMESTAMP'%04d-%02u-%02u %02u:%02u:%02u",
                       ot.century * 100 + ot.year, ot.month, ot.day, ot.hour, ot.minute, ot.second);
      if (ot.second_part)
        snprintf(buf + n, sizeof buf - n, ".%09llu", ot.second_part);
      out += buf;
      if (t == MYSQL_TYPE_DV_TIMESTAMP_WITH_TIME_ZONE) {
        std::string zone;
        if (!name(off + offsetof(ORACLE_TIME, tz_name), at, zone))
          return false;
        // With no zone name, the offset is printed instead, so hour 5 and minute 30 give +05:30;
        // the minute sign is dropped.
        if (zone.empty()) {
          snprintf(buf, sizeof buf, "%+03d:%02d", ot.offset_hour, abs(ot.offset_minute));
          zone = buf;
        }
        out += " " + zone;
      }
      out += "'";
    }
    return true;
  }

  // Prints the kind and owner.name, with the dot only when both names are set, then the children
  // in braces for an object or brackets for a collection.
  bool named(size_t at, int t, bool null, uint64_t off, int depth, std::string &out)
  {
    std::string owner, tname;
    if (!name(at + offsetof(st_mysql_complex_bind_object, owner_name), at, owner) ||
        !name(at + offsetof(st_mysql_complex_bind_object, type_name), at, tname))
      return false;
    std::string full = owner.empty() ? tname : tname.empty() ? owner : owner + "." + tname;
    out = t == MYSQL_TYPE_OBJECT ? "OBJECT" : t == MYSQL_TYPE_ARRAY ? "ARRAY" : "PLARRAY";
    if (!full.empty())
      out += " " + full;
    if (null) {
      out += " NULL";
      return true;
    }
    const uint64_t length = u64(at + offsetof(st_mysql_complex_bind_object, length));
    if (length > 0 && off == 0)
      return bad("a record of length " + std::to_string(length) + " has no buffer" + at_text(at));
    std::vector<std::string> parts;
    if (t == MYSQL_TYPE_OBJECT) {
      // An object's length is a byte count, and each attribute must fit in what remains of it, so
      // the attribute records end exactly at the length.
      if (!in(off, length))
        return bad("the object's length " + std::to_string(length) + " runs past the value" +
                   at_text(at));
      for (uint64_t done = 0; done < length;) {
        size_t sz;
        if (length - done < 24 ||
            convert_type_to_complex(static_cast<enum_field_types>(type_at(off + done))) >
                length - done)
          return bad("the object's attribute records do not end at its length " +
                     std::to_string(length) + at_text(at));
        parts.emplace_back();
        if (!record(off + done, depth + 1, parts.back(), &sz))
          return false;
        done += sz;
      }
    } else {
      // For a collection the length is an element count; a PL/SQL table adds its capacity and
      // element type to the text and must hold no more elements than its capacity.
      uint64_t maxlen = 0;
      int elem = 0;
      if (t == MYSQL_TYPE_PLARRAY) {
        maxlen = u64(at + offsetof(st_mysql_complex_bind_plarray, maxrarr_len));
        memcpy(&elem, b_ + at + offsetof(st_mysql_complex_bind_plarray, elem_type), 4);
        if (maxlen < length)
          return bad("the PL/SQL table's maxrarr_len " + std::to_string(maxlen) +
                     " is below its length " + std::to_string(length) + at_text(at));
        out += " max=" + std::to_string(maxlen) + " elem=" + std::to_string(elem);
      }
      // Every record takes at least 24 bytes, so a count above n_/24 cannot fit; rejecting it
      // early avoids a huge loop on a bad length.
      if (length > n_ / 24)
        return bad("the collection's length " + std::to_string(length) +
                   " counts more elements than the value holds" + at_text(at));
      uint64_t cur = off;
      for (uint64_t i = 0; i < length; ++i) {
        size_t sz;
        // The bounds test comes first, so a short element is reported by record() rather than read
        // past the value.
        if (t == MYSQL_TYPE_PLARRAY && in(cur, 4) && type_at(cur) != elem)
          return bad("element " + std::to_string(i) + " has type " +
                     std::to_string(type_at(cur)) + ", the PL/SQL table's elem_type is " +
                     std::to_string(elem) + at_text(at));
        parts.emplace_back();
        if (!record(cur, depth + 1, parts.back(), &sz))
          return false;
        cur += sz;
      }
    }
    out += t == MYSQL_TYPE_OBJECT ? "{" : "[";
    for (size_t i = 0; i < parts.size(); ++i)
      out += (i ? ", " : "") + parts[i];
    out += t == MYSQL_TYPE_OBJECT ? "}" : "]";
    return true;
  }
};

// One parameter value (element i of an array binding, or the value) as a
// literal.
std::string param_text(EStmt &s, unsigned int j, unsigned int i, std::string *fault)
{
  const dvb_bind &b = s.binds[j];
  auto ld = s.long_data.find(j);
  if (ld != s.long_data.end())
    return b.type == MYSQL_TYPE_BLOB ? hex(ld->second.data(), ld->second.size())
                                     : quoted(ld->second.data(), ld->second.size());
  if (s.array) {
    if (b.type == MYSQL_TYPE_NULL || (b.indicators && b.indicators[i] == 1))
      return "NULL";
  } else if (b.type == MYSQL_TYPE_NULL || (b.is_null && *b.is_null) || b.buffer == nullptr) {
    return "NULL";
  }
  // Array elements of fixed types lie back to back, so element i starts at i times the width.
  if (unsigned int w = int_width(b.type))
    return int_text(static_cast<const char *>(b.buffer) + (s.array ? i * w : 0), w,
                    b.is_unsigned != 0);
  char buf[64];
  if (b.type == MYSQL_TYPE_DOUBLE) {
    double d;
    memcpy(&d, static_cast<const char *>(b.buffer) + (s.array ? i * 8 : 0), 8);
    snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
  }
  if (b.type == MYSQL_TYPE_FLOAT) {
    float f;
    memcpy(&f, static_cast<const char *>(b.buffer) + (s.array ? i * 4 : 0), 4);
    snprintf(buf, sizeof buf, "%.9g", static_cast<double>(f));
    return buf;
  }
  if (time_type(b.type)) {
    dvb_time t;
    memcpy(&t, static_cast<const char *>(b.buffer) + (s.array ? i * sizeof t : 0), sizeof t);
    return time_text(t);
  }
  const char *p;
  unsigned long n;
  // For array strings, the buffer is an array of pointers with one length per element, and a
  // missing length array gives empty strings. A single value uses *length or, failing that,
  // buffer_length.
  if (s.array) {
    p = static_cast<const char *const *>(b.buffer)[i];
    n = b.length ? b.length[i] : 0;
  } else {
    p = static_cast<const char *>(b.buffer);
    n = b.length ? *b.length : b.buffer_length;
  }
  if (b.type == MYSQL_TYPE_OBJECT) {
    std::string text;
    ComplexReader r(p, n);
    if (r.read(text))
      return text;
    // Only the first malformed parameter is reported; "?" stands in the line, which execute then
    // rejects.
    if (fault && fault->empty())
      *fault = "malformed complex value in parameter " + std::to_string(j) + ": " + r.fault;
    return "?";
  }
  bool bin = b.type == MYSQL_TYPE_BLOB || b.type == MYSQL_TYPE_TINY_BLOB ||
             b.type == MYSQL_TYPE_MEDIUM_BLOB || b.type == MYSQL_TYPE_LONG_BLOB ||
             binary_type(b.type);
  return bin ? hex(p, n) : quoted(p, n);
}

// The execute line; fault is set when a complex value is malformed.
std::string execute_line(EStmt &s, std::string *fault)
{
  std::string line = "execute";
  unsigned int rows = s.array ? s.array : 1;
  if (s.array)
    line += " array=" + std::to_string(s.array);
  if (s.binds.empty())
    return line;
  for (unsigned int i = 0; i < rows; ++i) {
    line += " (";
    for (unsigned int j = 0; j < s.binds.size(); ++j)
      line += (j ? ", " : "") + param_text(s, j, i, fault);
    line += ")";
  }
  return line;
}

// Placeholders of a statement text: ? and :name or :n outside quotes and
// comments (not := ).
unsigned long count_params(const std::string &q)
{
  unsigned long n = 0;
  for (size_t i = 0; i < q.size(); ++i) {
    char c = q[i];
    size_t next;
    bool closed;
    if (c == '\'' || c == '"' || c == '`') {
      // Skips to the matching closing quote; a doubled quote simply reads as two adjacent strings.
      for (++i; i < q.size() && q[i] != c; ++i) {
      }
    } else if (dvclnt::skip_comment(q.data(), q.size(), i, &next, &closed)) {
      i = next - 1;  // the loop steps past the comment's last character
    } else if (c == '?') {
      ++n;
    } else if (c == ':' && i + 1 < q.size() &&
               (isalnum(static_cast<unsigned char>(q[i + 1])) || q[i + 1] == '_')) {
      ++n;
      while (i + 1 < q.size() && (isalnum(static_cast<unsigned char>(q[i + 1])) || q[i + 1] == '_'))
        ++i;
    }
  }
  return n;
}

// Leading blanks and opening parentheses are skipped and the first word is compared
// case-insensitively, so "(select 1)" counts as a query.
bool is_query(const std::string &q)
{
  size_t i = q.find_first_not_of(" \t\r\n(");
  if (i == std::string::npos)
    return false;
  std::string w;
  while (i < q.size() && isalpha(static_cast<unsigned char>(q[i])))
    w += static_cast<char>(toupper(static_cast<unsigned char>(q[i++])));
  return w == "SELECT" || w == "WITH";
}

// Looks at the last RETURNING and requires " INTO " somewhere after it, with spaces on both sides.
bool returns_into(const std::string &q)
{
  std::string u;
  for (char c : q)
    u += static_cast<char>(toupper(static_cast<unsigned char>(c)));
  size_t r = u.rfind("RETURNING");
  return r != std::string::npos && u.find(" INTO ", r) != std::string::npos;
}

// sscanf's count decides the shape: fewer than 3 fields fails, exactly 3 is a date with time_type
// 0, and more sets time_type 1. The fraction is taken as written, so .5 gives 5 and .000005 gives
// 5.
bool parse_time(const std::string &v, dvb_time &t)
{
  memset(&t, 0, sizeof t);
  unsigned long frac = 0;
  int n = sscanf(v.c_str(), "%u-%u-%u %u:%u:%u.%lu", &t.year, &t.month, &t.day, &t.hour,
                 &t.minute, &t.second, &frac);
  if (n < 3)
    return false;
  t.second_part = frac;
  t.time_type = n > 3 ? 1 : 0;
  return true;
}

// Writes one value into a result bind.  Returns true when it did not fit.
bool put_value(const Value &v, const dvb_bind &b, unsigned long offset)
{
  char dummy_null = 0, dummy_err = 0;
  unsigned long dummy_len = 0;
  char *null_p = b.is_null ? b.is_null : &dummy_null;
  char *err_p = b.error ? b.error : &dummy_err;
  unsigned long *len_p = b.length ? b.length : &dummy_len;
  *err_p = 0;
  *null_p = v.null ? 1 : 0;
  if (v.null) {
    *len_p = 0;
    return false;
  }
  if (unsigned int w = int_width(b.type)) {
    // Integer text is parsed as a long long and its first w bytes are copied.
    long long x = strtoll(v.bytes.c_str(), nullptr, 10);
    if (b.buffer)
      memcpy(b.buffer, &x, w);
    *len_p = w;
    return false;
  }
  if (b.type == MYSQL_TYPE_DOUBLE || b.type == MYSQL_TYPE_FLOAT) {
    double d = strtod(v.bytes.c_str(), nullptr);
    if (b.type == MYSQL_TYPE_FLOAT) {
      float f = static_cast<float>(d);
      if (b.buffer)
        memcpy(b.buffer, &f, 4);
      *len_p = 4;
    } else {
      if (b.buffer)
        memcpy(b.buffer, &d, 8);
      *len_p = 8;
    }
    return false;
  }
  if (time_type(b.type)) {
    dvb_time t;
    if (!parse_time(v.bytes, t))
      memset(&t, 0, sizeof t);
    if (b.buffer)
      memcpy(b.buffer, &t, sizeof t);
    *len_p = sizeof t;
    return false;
  }
  // offset allows a column to be read piecewise, and length always reports the full size. For a
  // 10-byte value with buffer_length 4, offset 0 copies 4 bytes and flags truncation, while offset
  // 8 copies the last 2 without it.
  unsigned long size = static_cast<unsigned long>(v.bytes.size());
  unsigned long avail = size > offset ? size - offset : 0;
  unsigned long copy = std::min(avail, b.buffer ? b.buffer_length : 0UL);
  if (copy)
    memcpy(b.buffer, v.bytes.data() + offset, copy);
  *len_p = size;
  if (avail > copy) {
    *err_p = 1;
    return true;
  }
  return false;
}

// ---- connection ------------------------------------------------------------------

dvb_conn *e_init() { return reinterpret_cast<dvb_conn *>(new EConn); }
// Deleting the connection drops only its reference; the server's Impl lives on while others hold
// it.
void e_close(dvb_conn *c) { delete C(c); }

// Both a lost connection and one that never connected report error 2006.
bool gone(EConn &c)
{
  if (!c.lost && c.srv)
    return false;
  c.err.set(2006, "Server has gone away");
  return true;
}

int e_set_timeout(dvb_conn *, int, unsigned int) { return 0; }
int e_set_charset(dvb_conn *, const char *) { return 0; }

int e_connect(dvb_conn *cc, const char *host, const char *user, const char *, const char *db,
              unsigned int, const char *, unsigned long)
{
  EConn &c = *C(cc);
  // Connection succeeds only for a host that a live ScriptedServer claims; the user, password and
  // database are only logged.
  c.srv = server_for(host ? host : "");
  if (!c.srv) {
    c.err.set(2005, std::string("Unknown server host '") + (host ? host : "") + "'");
    return 1;
  }
  // A fixed thread id, with autocommit as the starting status.
  c.st.thread_id = 4242;
  c.st.server_status = SERVER_STATUS_AUTOCOMMIT;
  c.srv->record(std::string("connect host=") + host + " user=" + (user ? user : "") +
                " db=" + (db ? db : ""));
  return 0;
}

void e_get_state(dvb_conn *c, dvb_state *out) { *out = C(c)->st; }
int e_ping(dvb_conn *c) { return gone(*C(c)) ? 1 : 0; }
int e_socket(dvb_conn *) { return -1; }
const char *e_server_info(dvb_conn *) { return "10.11.99-scripted"; }
unsigned long e_server_version(dvb_conn *) { return 101199; }
int e_set_character_set(dvb_conn *, const char *) { return 0; }
const char *e_character_set_name(dvb_conn *) { return "utf8mb4"; }

// A literal of the Oracle-compatible server has no escape character: a
// quote inside is doubled, a backslash is itself.
unsigned long e_escape(dvb_conn *, char *to, const char *from, unsigned long length)
{
  unsigned long n = 0;
  for (unsigned long i = 0; i < length; ++i) {
    if (from[i] == '\'')
      to[n++] = '\'';
    to[n++] = from[i];
  }
  to[n] = '\0';
  return n;
}

int e_query(dvb_conn *cc, const char *q, unsigned long length)
{
  EConn &c = *C(cc);
  // The error, the pending result and the counts are reset first, so a failed or unscripted query
  // leaves none from an earlier one.
  c.err.clear();
  c.has_pending = false;
  c.st.field_count = 0;
  c.st.affected_rows = 0;
  if (gone(c))
    return 1;
  std::string sql(q, length);
  c.srv->record("query " + sql);
  Rule *r = c.srv->find(sql);
  // An unscripted text query succeeds with no result, unlike prepare, which fails with 1064.
  if (r == nullptr)
    return 0;
  // Each query takes, and so uses up, an answer of its rule.
  Response a = c.srv->take(*r);
  if (a.lost) {
    c.lost = true;
    c.err.set(2013, "Lost connection to server during query");
    return 1;
  }
  if (a.err_code) {
    c.err.set(a.err_code, a.err_msg, a.err_state);
    return 1;
  }
  c.st.affected_rows = a.affected_rows;
  if (!a.results.empty()) {
    // Only the first result is kept; e_next_result always reports that no further result exists.
    c.pending = a.results.front();
    c.has_pending = true;
    c.st.field_count = static_cast<unsigned int>(c.pending.cols.size());
  }
  return 0;
}

int e_next_result(dvb_conn *) { return -1; }
unsigned int e_errno(dvb_conn *c) { return C(c)->err.code; }
const char *e_error(dvb_conn *c) { return C(c)->err.msg.c_str(); }
const char *e_sqlstate(dvb_conn *c) { return C(c)->err.state.c_str(); }

// ---- results ---------------------------------------------------------------------

dvb_res *make_res(const std::vector<Col> &cols, const std::vector<Row> &rows)
{
  ERes *r = new ERes;
  r->cols = cols;
  r->rows = rows;
  return reinterpret_cast<dvb_res *>(r);
}

// The pending result is handed out once; a second call returns null.
dvb_res *e_store_result(dvb_conn *cc)
{
  EConn &c = *C(cc);
  if (!c.has_pending)
    return nullptr;
  c.has_pending = false;
  return make_res(c.pending.cols, c.pending.rows);
}

void e_free_result(dvb_res *r) { delete R(r); }
unsigned long long e_num_rows(dvb_res *r) { return R(r)->rows.size(); }
unsigned int e_num_fields(dvb_res *r) { return static_cast<unsigned int>(R(r)->cols.size()); }

// The name pointers point into the result's columns and stay valid while the result lives.
void e_field_at(dvb_res *rr, unsigned int i, dvb_field *out)
{
  const Col &c = R(rr)->cols[i];
  memset(out, 0, sizeof *out);
  out->name = out->org_name = c.name.c_str();
  out->name_length = out->org_name_length = static_cast<unsigned int>(c.name.size());
  out->table = out->org_table = out->db = "";
  out->catalog = "def";
  out->catalog_length = 3;
  out->length = default_length(c);
  out->flags = c.flags;
  out->decimals = c.decimals;
  // The script's charset number wins; otherwise text types get 45 and all others 63.
  out->charsetnr = c.charsetnr ? c.charsetnr : (text_type(c.type) ? 45 : 63);
  out->type = c.type;
}

char **e_fetch_row(dvb_res *rr)
{
  ERes &r = *R(rr);
  if (r.pos >= r.rows.size())
    return nullptr;
  Row &row = r.rows[r.pos++];
  // The previous row's arrays are overwritten, so each fetch replaces what the last one returned.
  // Null values keep a null pointer and length 0.
  r.cur.assign(row.size(), nullptr);
  r.lens.assign(row.size(), 0);
  for (size_t i = 0; i < row.size(); ++i) {
    if (!row[i].null) {
      r.cur[i] = &row[i].bytes[0];
      r.lens[i] = static_cast<unsigned long>(row[i].bytes.size());
    }
  }
  return r.cur.data();
}

unsigned long *e_fetch_lengths(dvb_res *r) { return R(r)->lens.data(); }
// There is no bounds check; an offset past the end makes the next fetch return null.
void e_data_seek(dvb_res *r, unsigned long long offset) { R(r)->pos = static_cast<size_t>(offset); }

// ---- statements ------------------------------------------------------------------

dvb_stmt *e_stmt_init(dvb_conn *c)
{
  EStmt *s = new EStmt;
  s->c = C(c);
  return reinterpret_cast<dvb_stmt *>(s);
}

void e_stmt_close(dvb_stmt *s) { delete S(s); }

// Clears the answer and position along with the cursor and out-parameter status bits, keeping the
// other status bits.
void drop(EStmt &s)
{
  s.has_result = false;
  s.resp = Response();
  s.res_idx = 0;
  s.next_row = 0;
  s.cur_row = -1;
  s.window_end = 0;
  s.on_cursor = false;
  s.status &= ~(SERVER_STATUS_CURSOR_EXISTS | SERVER_PS_OUT_PARAMS);
}

int fail(EStmt &s, unsigned int code, const std::string &msg, const std::string &state = "HY000")
{
  s.err.set(code, msg, state);
  return 1;
}

int e_stmt_prepare(dvb_stmt *ss, const char *q, unsigned long length)
{
  EStmt &s = *S(ss);
  s.err.clear();
  // Prepare drops any previous answer, so re-preparing a statement also ends its result.
  drop(s);
  if (gone(*s.c))
    return fail(s, s.c->err.code, s.c->err.msg);
  s.sql.assign(q, length);
  s.c->srv->record("prepare " + s.sql);
  s.rule = s.c->srv->find(s.sql);
  // Unlike a text query, an unscripted prepare fails.
  if (s.rule == nullptr)
    return fail(s, 1064, "no script for: " + s.sql, "42000");
  s.params = count_params(s.sql);
  s.binds.clear();
  s.long_data.clear();
  s.prep_cols.clear();
  // Peeks at the answer the next execute will take, so metadata is available before execute
  // without using up the answer.
  const Response &next = s.c->srv->peek(*s.rule);
  // Only queries and RETURNING INTO statements expose columns at prepare. An iteration result
  // loses its iteration, code and message columns, as iteration_row lays them out.
  if (!next.results.empty() && (is_query(s.sql) || returns_into(s.sql))) {
    // A query's columns, or the values a RETURNING INTO clause returns.
    const Response::Result &r = next.results.front();
    s.prep_cols = r.cols;
    if (r.iterations && s.prep_cols.size() >= 3)
      s.prep_cols = std::vector<Col>(r.cols.begin() + 2, r.cols.end() - 1);
  }
  s.dirs = next.param_dirs;
  return 0;
}

unsigned long e_stmt_param_count(dvb_stmt *s) { return S(s)->params; }

// After execute, the current result's column count is used, or 0 once the results run out; before
// execute, the prepared columns are used.
unsigned int e_stmt_field_count(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  if (Response::Result *r = s.result())
    return static_cast<unsigned int>(r->cols.size());
  return s.has_result ? 0 : static_cast<unsigned int>(s.prep_cols.size());
}

dvb_res *e_stmt_result_metadata(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  if (Response::Result *r = s.result())
    return r->cols.empty() ? nullptr : make_res(r->cols, {});
  if (s.has_result || s.prep_cols.empty())
    return nullptr;
  return make_res(s.prep_cols, {});
}

int e_stmt_set_cursor(dvb_stmt *ss, int read_only, unsigned long prefetch)
{
  EStmt &s = *S(ss);
  // Any nonzero read_only turns the cursor on; a prefetch of 0 is treated as 1.
  s.cursor = read_only != 0;
  s.prefetch = prefetch ? prefetch : 1;
  s.c->srv->record(s.cursor ? "cursor prefetch=" + std::to_string(s.prefetch) : "cursor off");
  return 0;
}

int e_stmt_set_prefetch(dvb_stmt *ss, unsigned long prefetch)
{
  EStmt &s = *S(ss);
  // Sent with the next server-cursor fetch ("fetch rows=N").
  s.prefetch = prefetch ? prefetch : 1;
  return 0;
}

int e_stmt_set_array_size(dvb_stmt *s, unsigned int n)
{
  S(s)->array = n;
  return 0;
}

int e_stmt_bind_param(dvb_stmt *ss, const dvb_bind *b, unsigned int n)
{
  EStmt &s = *S(ss);
  // The bind count must equal the number of placeholders counted from the SQL.
  if (n != s.params)
    return fail(s, 2031, "the statement has " + std::to_string(s.params) + " parameters");
  // Only the bind structs are copied; the buffers they point to are read at execute, so they must
  // still hold the values then.
  s.binds.assign(b, b + n);
  s.long_data.clear();
  return 0;
}

int e_stmt_send_long_data(dvb_stmt *ss, unsigned int param, const char *data, unsigned long length)
{
  EStmt &s = *S(ss);
  // Chunks are appended, so repeated calls build one value for the parameter.
  s.long_data[param].append(data, length);
  s.c->srv->record("send_long_data param=" + std::to_string(param) +
                   " length=" + std::to_string(length));
  return 0;
}

// Makes result i of the answer current.
void enter_result(EStmt &s, size_t i)
{
  s.res_idx = i;
  s.next_row = 0;
  s.cur_row = -1;
  s.window_end = 0;
  s.status &= ~(SERVER_STATUS_CURSOR_EXISTS | SERVER_PS_OUT_PARAMS);
  Response::Result *r = s.result();
  // A server cursor is used only for the first result of a query that has columns, and only when
  // cursor mode is on.
  s.on_cursor = r && s.cursor && !r->cols.empty() && i == 0 && is_query(s.sql);
  if (s.on_cursor)
    s.status |= SERVER_STATUS_CURSOR_EXISTS;
  if (r && r->out_params)
    s.status |= SERVER_PS_OUT_PARAMS;
}

int e_stmt_execute(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  s.err.clear();
  drop(s);
  if (gone(*s.c))
    return fail(s, s.c->err.code, s.c->err.msg);
  if (s.rule == nullptr)
    return fail(s, 2030, "Statement not prepared");
  std::string fault;
  // The line is built and checked before it is logged or an answer is taken, so a malformed
  // complex value uses up no answer.
  std::string line = execute_line(s, &fault);
  if (!fault.empty())
    return fail(s, 1210, fault);
  s.c->srv->record(line);
  s.long_data.clear();
  s.resp = s.c->srv->take(*s.rule);
  if (s.resp.lost) {
    s.c->lost = true;
    return fail(s, 2013, "Lost connection to server during query");
  }
  if (s.resp.err_code)
    return fail(s, s.resp.err_code, s.resp.err_msg, s.resp.err_state);
  // The answer's affected count applies only when it carries no results.
  s.affected = s.resp.results.empty() ? s.resp.affected_rows : 0;
  s.c->st.affected_rows = s.affected;
  s.has_result = true;
  enter_result(s, 0);
  return 0;
}

// A no-op, since all rows are already held in resp.
int e_stmt_store_result(dvb_stmt *) { return 0; }

int e_stmt_bind_result(dvb_stmt *ss, const dvb_bind *b, unsigned int n)
{
  S(ss)->out.assign(b, b + n);
  return 0;
}

int e_stmt_fetch(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  s.err.clear();
  Response::Result *r = s.result();
  // The checks run in a fixed order: no result set, lost connection, scripted row failure, then
  // end of rows.
  if (r == nullptr || r->cols.empty())
    return fail(s, 2053, "no result set");
  if (s.c->lost)
    return fail(s, 2013, "Lost connection to server during query");
  // The failure applies only while rows remain, so a fail_after point at or past the last row
  // still ends with MYSQL_NO_DATA.
  if (s.resp.fail_rows && s.next_row >= s.resp.fail_row && s.next_row < r->rows.size())
    return fail(s, s.resp.fail_code, s.resp.fail_msg);
  if (s.next_row >= r->rows.size())
    return MYSQL_NO_DATA;
  // Under a server cursor, a "fetch rows=N" line is logged whenever the window runs out; with a
  // prefetch of 2 this happens before rows 0, 2 and 4.
  if (s.on_cursor && s.next_row >= s.window_end) {
    s.c->srv->record("fetch rows=" + std::to_string(s.prefetch));
    s.window_end += s.prefetch;
  }
  s.cur_row = static_cast<long long>(s.next_row++);
  const Row &row = r->rows[static_cast<size_t>(s.cur_row)];
  bool truncated = false;
  // Only columns present in both the row and the binds are written.
  for (size_t i = 0; i < s.out.size() && i < row.size(); ++i)
    truncated |= put_value(row[i], s.out[i], 0);
  return truncated ? MYSQL_DATA_TRUNCATED : 0;
}

int e_stmt_fetch_column(dvb_stmt *ss, const dvb_bind *b, unsigned int column, unsigned long offset)
{
  EStmt &s = *S(ss);
  Response::Result *r = s.result();
  // Needs a row from an earlier fetch; a column beyond the row's values reads as NULL.
  if (r == nullptr || s.cur_row < 0 || column >= r->cols.size())
    return fail(s, 2051, "no row fetched");
  s.c->srv->record("fetch_column col=" + std::to_string(column) +
                   " offset=" + std::to_string(offset));
  const Row &row = r->rows[static_cast<size_t>(s.cur_row)];
  // A truncated piece is still reported through the bind's error flag, yet the call returns 0.
  put_value(column < row.size() ? row[column] : Value(), *b, offset);
  return 0;
}

unsigned long long e_stmt_num_rows(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  Response::Result *r = s.result();
  // A result read through a server cursor reports 0 rows.
  return r && !s.on_cursor ? r->rows.size() : 0;
}

unsigned long long e_stmt_affected_rows(dvb_stmt *s) { return S(s)->affected; }
unsigned long long e_stmt_insert_id(dvb_stmt *) { return 0; }

void e_stmt_data_seek(dvb_stmt *s, unsigned long long row)
{
  // There is no bounds check; a row past the end makes the next fetch return MYSQL_NO_DATA.
  S(s)->next_row = static_cast<size_t>(row);
}

int e_stmt_free_result(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  if (Response::Result *r = s.result())
    s.next_row = r->rows.size();
  return 0;
}

int e_stmt_more_results(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  return s.has_result && s.res_idx + 1 < s.resp.results.size() ? 1 : 0;
}

int e_stmt_next_result(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  if (!e_stmt_more_results(ss))
    return -1;
  enter_result(s, s.res_idx + 1);
  return 0;
}

int e_stmt_reset(dvb_stmt *ss)
{
  EStmt &s = *S(ss);
  // The prepared rule, binds and directions are kept, so the statement can be executed again.
  drop(s);
  s.long_data.clear();
  return 0;
}

unsigned int e_stmt_server_status(dvb_stmt *s) { return S(s)->status; }
unsigned int e_stmt_warning_count(dvb_stmt *) { return 0; }
unsigned int e_stmt_errno(dvb_stmt *s) { return S(s)->err.code; }
const char *e_stmt_error(dvb_stmt *s) { return S(s)->err.msg.c_str(); }
const char *e_stmt_sqlstate(dvb_stmt *s) { return S(s)->err.state.c_str(); }

int e_stmt_open_cursor(dvb_stmt *ss, unsigned long cursor_id, unsigned long prefetch)
{
  EStmt &s = *S(ss);
  s.err.clear();
  drop(s);
  if (gone(*s.c))
    return fail(s, s.c->err.code, s.c->err.msg);
  s.c->srv->record("open_cursor id=" + std::to_string(cursor_id) +
                   " prefetch=" + std::to_string(prefetch));
  Response found;
  {
    std::lock_guard<std::mutex> l(s.c->srv->mu);
    // Scripted cursors are looked up by the low 32 bits of the id, under the server's lock.
    auto it = s.c->srv->cursors.find(static_cast<uint32_t>(cursor_id));
    if (it == s.c->srv->cursors.end())
      return fail(s, 1001, "invalid cursor");
    // Copied, so the same cursor can be opened again with the same rows.
    found = *it->second;
  }
  if (found.err_code)
    return fail(s, found.err_code, found.err_msg, found.err_state);
  s.resp = found;
  s.has_result = true;
  // Setting the SQL to SELECT and forcing cursor mode make enter_result read the result through a
  // server cursor whenever it has columns.
  s.sql = "SELECT";  // a cursor is read as a query
  s.cursor = true;
  s.prefetch = prefetch ? prefetch : 1;
  enter_result(s, 0);
  return 0;
}

int e_stmt_param_directions(dvb_stmt *ss, int *dirs, unsigned long n)
{
  EStmt &s = *S(ss);
  // The caller's count must equal the scripted direction count; otherwise the call returns -1 and
  // writes nothing.
  if (s.dirs.size() != n)
    return -1;
  std::copy(s.dirs.begin(), s.dirs.end(), dirs);
  return 0;
}

int e_stmt_array_results(dvb_stmt *) { return 1; }

dvb_engine make_engine()
{
  // Value-initialised, so any entry not assigned below stays null.
  dvb_engine e{};
  e.dvb_init = e_init;
  e.dvb_close = e_close;
  e.dvb_store_result = e_store_result;
  e.dvb_free_result = e_free_result;
  e.dvb_stmt_init = e_stmt_init;
  e.dvb_stmt_close = e_stmt_close;
  e.dvb_stmt_result_metadata = e_stmt_result_metadata;
  e.dvb_set_timeout = e_set_timeout;
  e.dvb_set_charset = e_set_charset;
  e.dvb_connect = e_connect;
  e.dvb_get_state = e_get_state;
  e.dvb_ping = e_ping;
  e.dvb_socket = e_socket;
  e.dvb_server_info = e_server_info;
  e.dvb_server_version = e_server_version;
  e.dvb_set_character_set = e_set_character_set;
  e.dvb_character_set_name = e_character_set_name;
  e.dvb_escape = e_escape;
  e.dvb_query = e_query;
  e.dvb_next_result = e_next_result;
  e.dvb_errno = e_errno;
  e.dvb_error = e_error;
  e.dvb_sqlstate = e_sqlstate;
  e.dvb_num_rows = e_num_rows;
  e.dvb_num_fields = e_num_fields;
  e.dvb_field_at = e_field_at;
  e.dvb_fetch_row = e_fetch_row;
  e.dvb_fetch_lengths = e_fetch_lengths;
  e.dvb_data_seek = e_data_seek;
  e.dvb_stmt_prepare = e_stmt_prepare;
  e.dvb_stmt_param_count = e_stmt_param_count;
  e.dvb_stmt_field_count = e_stmt_field_count;
  e.dvb_stmt_set_cursor = e_stmt_set_cursor;
  e.dvb_stmt_set_prefetch = e_stmt_set_prefetch;
  e.dvb_stmt_set_array_size = e_stmt_set_array_size;
  e.dvb_stmt_bind_param = e_stmt_bind_param;
  e.dvb_stmt_send_long_data = e_stmt_send_long_data;
  e.dvb_stmt_execute = e_stmt_execute;
  e.dvb_stmt_store_result = e_stmt_store_result;
  e.dvb_stmt_bind_result = e_stmt_bind_result;
  e.dvb_stmt_fetch = e_stmt_fetch;
  e.dvb_stmt_fetch_column = e_stmt_fetch_column;
  e.dvb_stmt_num_rows = e_stmt_num_rows;
  e.dvb_stmt_affected_rows = e_stmt_affected_rows;
  e.dvb_stmt_insert_id = e_stmt_insert_id;
  e.dvb_stmt_data_seek = e_stmt_data_seek;
  e.dvb_stmt_free_result = e_stmt_free_result;
  e.dvb_stmt_next_result = e_stmt_next_result;
  e.dvb_stmt_more_results = e_stmt_more_results;
  e.dvb_stmt_reset = e_stmt_reset;
  e.dvb_stmt_server_status = e_stmt_server_status;
  e.dvb_stmt_warning_count = e_stmt_warning_count;
  e.dvb_stmt_errno = e_stmt_errno;
  e.dvb_stmt_error = e_stmt_error;
  e.dvb_stmt_sqlstate = e_stmt_sqlstate;
  e.dvb_stmt_open_cursor = e_stmt_open_cursor;
  e.dvb_stmt_param_directions = e_stmt_param_directions;
  e.dvb_stmt_array_results = e_stmt_array_results;
  return e;
}

}  // namespace

// On failure, out holds the reason instead of the text.
bool read_complex(const std::string &wire, std::string &out)
{
  ComplexReader r(wire.data(), wire.size());
  if (r.read(out))
    return true;
  out = r.fault;
  return false;
}

}  // namespace dvdouble

// Asked by the test build of libdvclnt for every host a connection names.
extern "C" const dvb_engine *dvdouble_engine_for_host(const char *host)
{
  // Built once, on the first call; every scripted host shares this one table, and a host with no
  // live server gets null.
  static const dvb_engine engine = dvdouble::make_engine();
  return host && dvdouble::server_for(host) ? &engine : nullptr;
}
