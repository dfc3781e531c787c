// The scripted server: an in-process engine of the client library for tests.
//
// It stands behind the same engine boundary as the network engine
// (libmariadb/backend/dvb.h) and is linked only into test programs: a test
// program whose file name begins with "double_" links the test build of
// libdvclnt, in which a connection to the host of a live ScriptedServer is
// served by that server and every other host by the real one.  So one
// program can use the test server and the double side by side.
//
// Scripting.  Each statement text (exact, or a pattern with '*') gets the
// answers of its executions; the executions take them in order and the last
// one repeats.  Values are given as the server would send them: numbers and
// texts as such, Oracle-mode values (types 160-164 and 200-211) as their
// wire bytes, made with the helpers below.
//
//   dvdouble::ScriptedServer srv;              // host "scripted.double"
//   srv.on("SELECT c FROM t")
//      .columns({{"C", MYSQL_TYPE_CURSOR}})
//      .rows({{dvdouble::cursor_id(7)}});
//   srv.on_cursor(7).columns({{"ID", MYSQL_TYPE_LONG}, {"NAME", MYSQL_TYPE_VAR_STRING}})
//      .rows({{1, "a"}, {2, "b"}});
//   srv.on("UPDATE t SET x = ?").affected(3);
//   srv.on("DELETE FROM t").error(1205, "lock wait timeout");
//   srv.on("SELECT * FROM big").columns(...).rows(...).fail_after(2, 3113, "gone");
//   srv.on("SELECT 1 FROM dual").lose_connection();
//   srv.on("BEGIN OPEN :c FOR ...; :n := 2; END;")       // OUT values
//      .directions({DVCLIENT_SP_PARAM_OUT, DVCLIENT_SP_PARAM_OUT})
//      .columns({{"C", MYSQL_TYPE_CURSOR}, {"N", MYSQL_TYPE_LONG}})
//      .rows({{dvdouble::cursor_id(42), 2}}).out_params();
//   srv.on("UPDATE t SET a = ? RETURNING a INTO ?")     // an array execution
//      .columns({{"ITERATION", MYSQL_TYPE_LONGLONG}, {"ERROR_CODE", MYSQL_TYPE_LONGLONG},
//                {"A", MYSQL_TYPE_LONG}, {"ERROR_MESSAGE", MYSQL_TYPE_VAR_STRING}})
//      .rows({dvdouble::iteration_row(0, 0, {10}, ""),
//             dvdouble::iteration_row(1, 1205, {nullptr}, "lock wait timeout")})
//      .iteration_result();
//   ... log on with host srv.host() and run the OCI calls ...
//   EXPECT_EQ(srv.calls("open_cursor"),
//             (dvdouble::Calls{"open_cursor id=7 prefetch=2"}));
//
// What it records (calls(), in order), one line per call that reaches it:
//   connect host=H user=U db=D          query SQL
//   prepare SQL                          execute [array=N] [(v1, v2) ...]
//   cursor prefetch=N | cursor off       (read the next query's rows
//                                         through a server cursor, or not)
//   fetch rows=N       (a server-cursor round trip: N rows asked for)
//   fetch_column col=C offset=O          open_cursor id=I prefetch=N
//   send_long_data param=P length=L
// Values print as SQL literals: 12, 1.5, 'text', NULL, x'0a0b' for bytes
// of binary types, and DATE'2024-02-29 13:05:09' for dates.
//
// Complex values.  A parameter of type MYSQL_TYPE_OBJECT (160) carries an
// object, collection or PL/SQL table in wire form (libmariadb/
// dvclnt_complex.h: records first, pointer fields as offsets from the
// value's first byte, 0 for NULL, then the bytes they name).  The server
// reads it against the record layouts of mysql.h and fails the execution
// with 1210 "malformed complex value in parameter N: <fault>" (nothing
// recorded) when a record's size is not convert_type_to_complex of its
// type, an object's attribute records do not end at its length, a
// collection's elements do not fit, a PL/SQL table's maxrarr_len is below
// its length or its elem_type differs from an element's type, a value or
// string length runs past the value, a name has no NUL inside the value, a
// record is reached twice, or anything lies outside the value.  Otherwise
// the value prints in the execute line as:
//   scalar    <field type number>:<literal>    e.g. 246:1.5  15:'Ann'
//             12:DATE'2024-12-31 23:59:59'  5:2.5  203:x'0a0b'  246:NULL
//             (literals as above; decimal texts bare; NULL when is_null is
//             set; timestamps TIMESTAMP'YYYY-MM-DD HH:MM:SS[.fffffffff]',
//             200 adding the zone name or +HH:MM; intervals
//             INTERVAL'[-]Y-M' and INTERVAL'[-]D HH:MM:SS.fffffffff')
//   object    OBJECT OWNER.NAME{<attr>, <attr>}   or  OBJECT OWNER.NAME NULL
//   array     ARRAY OWNER.NAME[<e>, <e>]          or  ARRAY OWNER.NAME NULL
//   PL table  PLARRAY OWNER.NAME max=<maxrarr_len> elem=<elem_type>[<e>, ...]
// where OWNER.NAME is written "OWNER.NAME", "NAME" (no owner), "OWNER" (no
// name) or left out with its space ("OBJECT{...}", "ARRAY[...]").
//
// Statement texts are those the library sends: placeholders already '?'.
// A query (SELECT/WITH) or a DML with RETURNING ... INTO reports its
// columns at prepare (the value columns of an iteration result).  Array
// executions (array binding) take one answer for the whole array.
// Unscripted statements fail at prepare with 1064 "no script for: SQL";
// unscripted text queries (SET, COMMIT, ...) succeed without rows.
#ifndef DVCI_TESTS_SCRIPTED_SERVER_H
#define DVCI_TESTS_SCRIPTED_SERVER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dvdouble {

// One result column.  charsetnr 0 picks the type's usual one (63, binary,
// for numbers, RAW, LOB locators and Oracle-mode types; 45 for texts).
struct Col {
  std::string name;
  int type;
  unsigned long length = 0;
  unsigned int decimals = 0;
  unsigned int flags = 0;
  unsigned int charsetnr = 0;
};

// One value as the server sends it: NULL, or its text (numbers, dates as
// "YYYY-MM-DD HH:MM:SS[.ffffff]") or bytes.
struct Value {
  bool null = true;
  std::string bytes;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(int v) : null(false), bytes(std::to_string(v)) {}
  Value(long v) : null(false), bytes(std::to_string(v)) {}
  Value(long long v) : null(false), bytes(std::to_string(v)) {}
  Value(unsigned v) : null(false), bytes(std::to_string(v)) {}
  Value(unsigned long v) : null(false), bytes(std::to_string(v)) {}
  Value(double v);
  Value(const char *s) : null(s == nullptr), bytes(s ? s : "") {}
  Value(std::string s) : null(false), bytes(std::move(s)) {}
};
using Row = std::vector<Value>;
using Calls = std::vector<std::string>;

// Wire bytes of Oracle-mode values.
Value cursor_id(uint32_t id);                     // MYSQL_TYPE_CURSOR: 4-byte id
Value locator_v1(const std::string &payload);    // ORA_BLOB/ORA_CLOB, value in line
Value locator_v2(const std::string &payload);    // the same in a version-2 header
// The per-iteration layout of an array execution's rows: iteration number,
// error code, the values, the error message.
Row iteration_row(long long iteration, long long code, Row values, const std::string &message);

// Complex column values (objects and collections, wire type 160), built as
// record trees and sent in wire form:
//   srv.on("SELECT p FROM t").columns({{"P", MYSQL_TYPE_OBJECT}})
//      .rows({{complex(obj("SCOTT", "PERSON", {num("7"), str("Ann")}))}});
// A Rec is one record: a scalar (type, and the value's bytes: the text of
// a string or decimal record, the fixed-size value of the others), or an
// object or collection with its names and the records below it.
struct Rec {
  int type;
  bool null = false;
  std::string bytes;
  std::string owner, name;
  std::vector<Rec> children;
};
Rec num(std::string text);                         // MYSQL_TYPE_NEWDECIMAL text
Rec str(std::string s);                            // MYSQL_TYPE_VAR_STRING
Rec raw(std::string bytes);                        // MYSQL_TYPE_DV_RAW
Rec date(int y, int mo, int d, int h, int mi, int s);  // MYSQL_TYPE_DATETIME (MYSQL_TIME)
Rec fixed(int type, const void *p, size_t n);      // ints, float, double: the value's bytes
Rec null_of(int type);                             // a NULL of any type (objects too)
Rec obj(std::string owner, std::string name, std::vector<Rec> attrs);   // record 160
Rec coll(std::string owner, std::string name, std::vector<Rec> elems);  // record 161
// The wire form of a tree: top record first, then each record's children
// together, then the values and NUL-terminated names.
Value complex(const Rec &top);
// Reads a wire-form value as the server reads a complex parameter: true
// with its text in the grammar above, or false with the fault in out.
bool read_complex(const std::string &wire, std::string &out);

// The answer of one execution.
class Response
{
public:
  // Result columns and rows of the current result (the first one unless
  // next_result() began another).
  Response &columns(std::vector<Col> cols);
  Response &rows(std::vector<Row> rows);
  // The current result carries the OUT values of a procedure call.
  Response &out_params();
  // The current result is the per-iteration result of an array execution
  // (iteration_row layout), so its rows are read as they are.
  Response &iteration_result();
  // Begins another result of the same execution.
  Response &next_result();
  // No rows: affected row count of a DML.
  Response &affected(unsigned long long n);
  // Directions of the statement's parameters (DVCLIENT_SP_PARAM_*), as
  // the server reports them at prepare (read from the first answer).
  Response &directions(std::vector<int> dirs);
  // The execution fails.
  Response &error(unsigned int code, std::string message, std::string sqlstate = "HY000");
  // The rows after the first n fail with this error when fetched.
  Response &fail_after(size_t n, unsigned int code, std::string message);
  // The execution fails with 2013 and the connection is gone (2006 after).
  Response &lose_connection();

  struct Result {
    std::vector<Col> cols;
    std::vector<Row> rows;
    bool out_params = false;
    bool iterations = false;
  };
  std::vector<Result> results;
  unsigned long long affected_rows = 0;
  unsigned int err_code = 0;
  std::string err_msg, err_state;
  bool fail_rows = false;
  size_t fail_row = 0;
  unsigned int fail_code = 0;
  std::string fail_msg;
  bool lost = false;
  std::vector<int> param_dirs;
};

class ScriptedServer
{
public:
  explicit ScriptedServer(std::string host = "scripted.double");
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer &) = delete;
  ScriptedServer &operator=(const ScriptedServer &) = delete;

  const std::string &host() const;
  // Adds the next answer for a statement or text query.
  Response &on(const std::string &sql);
  // The result a REF cursor id opens.
  Response &on_cursor(uint32_t id);

  Calls calls() const;
  // The recorded lines that begin with `prefix`.
  Calls calls(const std::string &prefix) const;
  void clear_calls();

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace dvdouble

#endif
