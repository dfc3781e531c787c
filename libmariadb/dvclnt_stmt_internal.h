// Shared by the statement modules of libdvclnt only.
#ifndef DVCLNT_STMT_INTERNAL_H
#define DVCLNT_STMT_INTERNAL_H

#include <string.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/dvb.h"
#include "dvclnt_internal.h"
#include "dvclnt_sql_comment.h"
#include "dvclnt_xa.h"
#include "mysql.h"

namespace dvclnt {

// How a column's value is held between the engine and the caller.
enum class Kind : unsigned char {
  Int,      // 8-byte integer (is_unsigned tells how to read it)
  Float,    // 4-byte float
  Double,   // 8-byte double
  Decimal,  // decimal text
  Time,     // dvb_time
  Text,     // characters
  Binary    // bytes
};

struct ColSpec {
  Kind kind;
  int engine_type;  // type the engine fetches the column as
  int server_type;  // the server's own type code
  bool is_unsigned;
  unsigned int decimals;
  // The engine sends the value in its Oracle-mode wire form (types 160-164
  // and 200-211): its bytes go to the caller as they are.
  bool native = false;
  // A value of a block's or routine's LOB variable: given as a LOB
  // locator, it is a temporary LOB's (DV_LOB_LOCATOR_TEMPORARY).
  bool temporary_lob = false;
};

// Column descriptions of one result, as reported to the caller.  The
// texts of the fields point into the record's own strings: a copy keeps
// copies of them and points at those; a move takes the strings along (a
// deque's elements stay where they are).
struct Meta {
  std::vector<MYSQL_FIELD> fields;
  std::vector<ColSpec> cols;
  std::deque<std::string> strings;  // storage of the field texts

  Meta() = default;
  Meta(const Meta &o) : fields(o.fields), cols(o.cols)
  {
    for (MYSQL_FIELD &f : fields)
      for (char **p : {&f.name, &f.org_name, &f.table, &f.org_table, &f.db, &f.catalog, &f.def,
                       &f.type_name, &f.owner_name})
        *p = *p ? keep(*p, strlen(*p)) : nullptr;
  }
  Meta(Meta &&) = default;
  Meta &operator=(const Meta &o)
  {
    if (this != &o)
      *this = Meta(o);
    return *this;
  }
  Meta &operator=(Meta &&) = default;

  size_t size() const { return cols.size(); }
  // A copy of n bytes at s (none for NULL), NUL-terminated, held here.
  char *keep(const char *s, size_t n)
  {
    strings.emplace_back(s ? s : "", s ? n : 0);
    return &strings.back()[0];
  }
  // Appends a column made by the library itself.
  void add(const char *name, enum enum_field_types wire, Kind kind, unsigned long length);
};

// ColSpec and reported type of a server column.
ColSpec classify_column(int server_type, unsigned int flags, unsigned int charsetnr,
                        unsigned int decimals, int *wire_type);
// Fills m from engine result metadata.
void meta_from_engine(dvb_res *r, Meta &m);
// A MYSQL_RES holding a copy of m's fields (one block, freed by
// mysql_free_result); NULL when out of memory.
MYSQL_RES *package_meta(const Meta &m, MYSQL *mysql, my_ulonglong rows);

// The current value of one result column.
struct Cell {
  std::vector<char> buf;  // engine fetch buffer
  unsigned long len = 0;
  char null = 0;
  char err = 0;
  const char *vptr = nullptr;  // the value: in buf or in a held row
  unsigned long vlen = 0;
  bool vnull = true;
  std::string shaped;  // the value rewritten for a caller's type
  int shaped_for = -1;
  std::string fault;  // why deliver_cell refused the value (-2)
};

// Sizes the fetch buffer of a column and describes it for the engine.
void cell_prepare(Cell &c, const ColSpec &col, const MYSQL_FIELD &f);
void cell_engine_bind(Cell &c, const ColSpec &col, dvb_bind &b);
// Length of a fixed-size kind's engine value, 0 for variable ones.
inline unsigned long kind_fixed_size(Kind k)
{
  switch (k) {
  case Kind::Int:
  case Kind::Double:
    return 8;
  case Kind::Float:
    return 4;
  case Kind::Time:
    return sizeof(dvb_time);
  default:
    return 0;
  }
}

// Byte width of an integer type's value, 0 for any other type.
inline unsigned int int_width(int type)
{
  switch (type) {
  case MYSQL_TYPE_TINY:
    return 1;
  case MYSQL_TYPE_SHORT:
  case MYSQL_TYPE_YEAR:
    return 2;
  case MYSQL_TYPE_LONG:
  case MYSQL_TYPE_INT24:
    return 4;
  case MYSQL_TYPE_LONGLONG:
    return 8;
  default:
    return 0;
  }
}

// Rewrites a decimal text of this server ("1.500000", "0.000", "-0.50")
// in place into the Oracle-compatible server's NUMBER text ("1.5", "0",
// "-.5"): no trailing zeros after the point, no point without digits after
// it, no zero before it.  decimals: the column's scale (0 when unknown),
// where the server puts the point.  Returns the new length.
unsigned long oracle_number_text(char *p, unsigned long n, unsigned int decimals = 0);
// The same text without rewriting: a minus sign, then p[from, to) (a
// whole text is the run {false, 0, n}).
struct NumberRun {
  bool minus = false;
  unsigned long from = 0, to = 0;
  unsigned long length() const { return (minus ? 1 : 0) + (to - from); }
};
NumberRun number_run(const char *p, unsigned long n, unsigned int decimals);

// The columns of one mysql_stmt_fetch_array call, and the array row the
// engine's next row goes to.  take_array_row() is the engine's row taker
// (dvb_stmt_take_rows) over it.
struct ArraySink {
  // Int: an integer of the room's own width, copied; IntWiden: an integer
  // of `width` bytes into room bytes; Float: a float (width 4) or double;
  // Time: a date and time (width: its MYSQL_TIME time_type).
  enum class Op : unsigned char { Int, IntWiden, Float, Time, Text, Number };
  struct Col {
    DVCLNT_ARRAY_COLUMN *c = nullptr;
    Op op = Op::Text;
    unsigned char width = 0;
    bool is_unsigned = false;
    unsigned int decimals = 0;
  };
  std::vector<Col> cols;
  unsigned long row = 0;
  bool attention = false;  // the row set a column's mark
  bool malformed = false;  // the row's values run past its end
};
// How column col is taken into c, or false when it cannot be (the column's
// kind or width does not suit the shape, or the shape is unknown).
bool array_column_op(const ColSpec &col, const DVCLNT_ARRAY_COLUMN &c, ArraySink::Col &out);
// Returns nonzero to stop after the row (a column's mark, or malformed); a
// row taken whole moves k.row on.
int take_array_row(void *sink, const unsigned char *row, unsigned long length);

// WireRows
//   Rows held as the wire sent them (the binary protocol's rows: a header
//   byte, the NULL bitmap, the values), each behind its 4-byte length, in
//   blocks of 64 KiB (a longer row in a block of its own), read forward
//   once.  What a streamed result's rest costs in memory when the
//   connection is wanted for something else: its wire size and 4 bytes a
//   row, within the last block's slack.
class WireRows
{
public:
  // Appends a row; the engine's row taker (dvb_stmt_take_rows) over it.
  static int take(void *self, const unsigned char *row, unsigned long length);
  // The next row held, or false after the last one.
  bool next(const unsigned char **row, unsigned long *length);
  size_t count() const { return count_; }
  void clear() { *this = WireRows(); }

private:
  struct Block {
    std::shared_ptr<unsigned char[]> p;  // a copy of the rows shares the blocks
    size_t size = 0, used = 0;
  };
  std::vector<Block> blocks_;
  size_t count_ = 0;
  size_t at_block_ = 0, at_ = 0;  // the reading position
};
// Whether the rows of a result with these columns can be held as the wire
// sent them and viewed from there (view_wire_row).
bool held_as_wire(const Meta &meta);
// Points the cells at the values of a held row (fixed-size values, dates
// and decimals as NUMBER text are copied into the cells' buffers; text and
// bytes stay in the row).  false when the row is malformed.
bool view_wire_row(const Meta &meta, const unsigned char *row, unsigned long length,
                   std::vector<Cell> &cells);

// The value as text (numbers, dates) or as its bytes (text, binary).
void cell_text(Cell &c, const ColSpec &col, const char **p, unsigned long *n);

// Writes cell c of column col into the caller's bind b from byte offset.
// Returns 0, 1 when the value did not fit (or buffer is NULL), -1 when the
// column cannot be given as b's type, -2 when the value is malformed (an
// object value whose records do not hold together; c.fault says how).  A bind of MYSQL_TYPE_NULL is left
// alone; a piece_data_used bind only learns length and NULL.
int deliver_cell(Cell &c, const ColSpec &col, int wire_type, MYSQL_BIND &b, unsigned long offset);

// One parameter value ready for the engine.
struct PVal {
  int type = MYSQL_TYPE_NULL;  // engine type
  bool null = true;
  bool is_unsigned = false;
  bool long_data = false;     // the value is sent with dvb_stmt_send_long_data
  const void *ptr = nullptr;  // value bytes (the caller's, or the members below)
  unsigned long len = 0;
  long long i = 0;
  double r = 0;
  dvb_time t{};
  std::string s;

  void point_at_own();  // after a copy: re-point ptr at this record's storage
  void reset();         // as a new record, keeping the text's storage
  enum class Own : unsigned char { None, Int, Real, Time, Str } own = Own::None;
};

// True for the types whose values sent in pieces are bytes, not text.
inline bool pieces_binary(int type)
{
  return type == MYSQL_TYPE_DV_RAW || type == MYSQL_TYPE_ORA_BLOB ||
         (type >= MYSQL_TYPE_TINY_BLOB && type <= MYSQL_TYPE_BLOB);
}

// Converts one value given by type, bytes and length into p.  Returns 0, or
// an error number with the message in err.
unsigned int make_pval(int type, const void *buf, unsigned long len, bool is_unsigned, bool null,
                       PVal &p, std::string &err);
// Describes p for one execution.
void pval_bind(PVal &p, dvb_bind &b, char &null_flag);

// Column-wise engine arrays of one parameter of an array execution.
struct ParamArray {
  int type = MYSQL_TYPE_NULL;
  bool is_unsigned = false;        // an integer type's values are unsigned
  std::vector<char> fixed;         // n values of a fixed-size type
  std::vector<const void *> ptrs;  // or n pointers
  std::vector<unsigned long> lens;
  std::vector<char> ind;
  std::deque<std::string> texts;  // values rewritten as text
  // Fills the arrays from vals; a ParamArray is reused from one execution
  // to the next, its storage kept.
  void build(std::vector<PVal> &vals);
  void bind(dvb_bind &b);
};

// When p holds LOB locator bytes: true, with the value held in line.
bool locator_payload(const char *p, unsigned long len, const char **out_ptr,
                     unsigned long *out_len);

// What the server runs for a caller's statement that is a PL/SQL block
// giving values back in bind variables (dvclnt_block.cpp).
struct BlockPlan {
  enum class Kind : unsigned char {
    None,    // run the text as it is
    Call,    // text: the block's one procedure call as CALL
    Assign,  // text: SELECT of the expressions assigned, one column per target
    Body     // text: the block inside one that ends with a SELECT of its OUT values
  } kind = Kind::None;
  std::string text;
  // The caller's parameters (":NAME" or "?", by first appearance in the
  // text as the caller wrote it).  Assign and Body: the parameter of each
  // placeholder of text, and the parameter each column of the OUT row
  // belongs to.
  std::vector<std::string> names;
  std::vector<unsigned int> occ;
  std::vector<unsigned int> targets;
  // Body: the direction of each parameter (DVCLIENT_SP_PARAM_*); per
  // target: initialised from the value bound (the block reads it), its
  // flag set from the start (no statement of its own gives the value), the
  // declared type of the routine argument it is (empty when none or not
  // one), the type its local variable has in text; the block rewritten
  // (body_text() wraps it) and the parameters of its own placeholders; the
  // prefix of the local variables' names.
  std::vector<int> dirs;
  std::vector<char> init;
  std::vector<char> flag_always;
  std::vector<std::string> src_type;
  std::vector<std::string> types;  // the targets', then the hoisted parameters'
  // Parameters only read, held in local variables of their own (their
  // types follow the targets' in types).
  std::vector<unsigned int> hoisted;
  std::string body;
  std::vector<unsigned int> body_occ;
  std::string prefix;
  // Assign: an expression calls a stored function with a bind variable as
  // an argument, and its modes were not asked for (settle_assignments()).
  bool unsure = false;
};
// A parameter of a stored routine: its name (upper case), mode
// (DVCLIENT_SP_PARAM_*) and declared type as the dictionary or the package
// specification writes it.
struct RoutineArg {
  std::string name;
  int mode = DVCLIENT_SP_PARAM_IN;
  std::string type;
};
struct RoutineInfo {
  bool known = false;  // a routine of that name was found
  std::vector<RoutineArg> args;
  // Not known because the server has none: no package (nor routine) of the
  // qualifier's name, or a package that declares no routine of that name.
  // Unknown: it could not be told (a text this user may not read).
  enum class Absent : unsigned char { Unknown, Package, Routine } absent = Absent::Unknown;
  // The queries that told this and the server's answers to them, in one
  // text: the same answers to the same queries tell the same routine.
  std::vector<std::string> asked;
  std::string said;
};
// The parameters of the stored routine named by parts as written, a
// procedure or a function; false when they could not be asked for.
using RoutineModes =
    std::function<bool(const std::vector<std::string> &parts, bool procedure, RoutineInfo &info)>;
// Why a statement text is refused before it is sent.
struct Refusal {
  unsigned int code = 0;
  std::string msg;
};
// The Oracle-compatible server's error for a block that does not compile
// (the place, then the PL/SQL error).
constexpr unsigned int k_block_compile_error = 6550;
// carry_block()
//   For a text that starts with BEGIN or DECLARE: the text the server is to
//   read (the block alone, up to its final END, calls in named notation
//   written positionally) in rewritten, and what runs for it in plan; for
//   any other text nothing (rewritten empty).  0, or 1 with err: the text
//   holds more than one block, or would give a value back in a bind
//   variable in a way this server cannot return.  modes is asked about the
//   routines a placeholder is an argument of; prefix starts the names of
//   the block's own variables.  Without ask_functions the stored functions
//   that assignments call are not asked about (BlockPlan::unsure).
int carry_block(const char *q, size_t n, const RoutineModes &modes, const std::string &prefix,
                BlockPlan &plan, std::string &rewritten, Refusal &err, bool ask_functions = false);
// The text run for a Body plan with its targets' local variables of these
// types.
std::string body_text(const BlockPlan &p, const std::vector<std::string> &types);
// The type of a local variable holding a value of a routine argument
// declared as `declared`; empty when it cannot be one.
std::string local_type(const std::string &declared);
// package_routine()
//   The parameters of routine name as the package specification text spec
//   declares them; false when it declares no routine of that name.
bool package_routine(const char *spec, size_t n, const std::string &name, bool procedure,
                     std::vector<RoutineArg> &args);
// quote_call_name()
//   true with out set to q where a routine name part of "CALL a.b(...)"
//   that this server's parser takes for its own syntax is quoted.
bool quote_call_name(const char *q, size_t n, std::string &out);

// ---- the statement record ------------------------------------------------
//
// What the statement files (dvclnt_stmt*.cpp) share: the record behind
// MYSQL_STMT::impl and the functions one of them defines for the others.
// None of it leaves the library.
#pragma GCC visibility push(hidden)

struct SqlScan {
  std::vector<std::string> occ;  // per placeholder occurrence: "?" or ":NAME"
  std::vector<size_t> occ_at;    // where it starts
  std::vector<size_t> occ_len;
  std::string verb;  // first word, upper case
  size_t verb_end = 0;
  bool kw_select = false, kw_ignore = false, kw_duplicate = false, kw_returning = false;
};

struct Err {
  unsigned int code = 0;
  std::string state, msg;
};

struct LocalRow {
  std::vector<std::string> v;
  std::vector<char> null;
};

struct Result {
  enum class Src : unsigned char { Ok, Engine, Local } src = Src::Ok;
  Meta meta;
  bool cursor = false;       // engine rows through a server cursor: forward only
  bool wire = false;         // engine rows still streaming off the connection
  bool forward = false;      // read forward only (cursor, streamed, or its rest held here)
  long long base = 0;        // position of rows[0] (rows before it were delivered)
  Err tail_err;              // reading the rest into rows failed after them (code set)
  bool out_params = false;   // OUT and IN OUT values of a CALL
  bool user_fields = false;  // per-iteration outcomes of an array
  std::vector<LocalRow> rows;
  // OUT values of a Body block: per row, per column, 1 when the column's
  // bind variable was not assigned (its value is not the block's).
  std::vector<std::vector<char>> kept;
  WireRows held;             // Local: the rest of a streamed result (then rows is empty)
  my_ulonglong num_rows = 0, affected = 0, insert_id = 0;

  // Rows of a Local result.
  size_t local_count() const { return rows.empty() ? held.count() : rows.size(); }

  bool has_rows() const { return src != Src::Ok; }
  bool forward_only() const { return forward || cursor; }
};

// The value of a parameter sent in pieces (mysql_stmt_send_piece_data,
// mysql_stmt_send_long_data): data and null hold the value under way, or
// the one value of a single execution.  An array execution sends one value
// per row, each begun by a first (or only) piece: the whole values of the
// rows before the one under way are kept in `earlier`, in order.
struct PieceValue {
  std::string data;
  bool null = false;
};
struct PieceIn : PieceValue {
  bool ended = false;  // data holds a whole value: its last (or only) piece came
  std::vector<PieceValue> earlier;
};

struct StmtImpl {
  MYSQL_STMT *pub = nullptr;
  dvb_stmt *e = nullptr;
  // The connection's statements (MYSQL::stmts); conn_gone once the
  // connection was closed under the statement.
  StmtImpl *prev = nullptr, *next = nullptr;
  bool conn_gone = false;

  // prepare
  bool prepared = false;
  xa::Call xa_call = xa::Call::None;  // a package call carried over to XA statements
  std::string sql;
  std::string written;  // the text as the caller gave it (sql: as the server runs it)
  SqlScan scan;
  Meta prep_meta;  // columns of a query
  Meta dml_meta;   // columns a DML returns (RETURNING)
  unsigned long engine_params = 0;
  unsigned long user_params = 0;
  std::vector<unsigned int> occ_map;  // engine parameter -> caller's parameter
  std::vector<std::string> names;     // caller's parameters
  std::vector<int> param_dirs;        // their directions, once asked for
  // CALL: the mode of the argument each engine parameter is (-1: not
  // known).  Made with param_dirs.
  std::vector<int> occ_dirs;
  // The routines the statement names, as asked of the dictionary since its
  // prepare (statement_routine()).
  std::map<std::string, RoutineInfo> routines;
  // Some of them were read from the server since the last execution began
  // (so they need no check before the next one).
  bool routines_fresh = false;
  // Some were the connection's, read before this prepare (kept: see
  // read_again()); set while a prepare runs.
  bool routines_kept = false;
  // The directions were checked for the coming execution (the classic road
  // asks for them before it executes); or the last execution was on the
  // prepare-execute road, which asks for them right after it.
  bool routines_prechecked = false;
  bool after_v2_execute = false;
  bool executed = false;  // executed since its prepare
  std::string given_sql;  // the text as the caller prepared it
  // The savepoint of the execution's call frame, not yet sent: it goes in
  // one flight with the execution (run_single()).
  std::string frame_sql;
  bool frame_refused = false;  // the server refused the savepoint sent with the execution
  BlockPlan::Kind block = BlockPlan::Kind::None;  // a block the server runs as another text
  bool changes = false;                           // may change data (statement_changes)
  BlockPlan plan;                                 // Assign and Body: what runs for the block
  std::string block_src;  // an unsure Assign plan: the text it was made of
  // A CALL executed again as a block with its arguments in user variables
  // (run_call()): the block for each frame savepoint text it ran with,
  // the block's parameters -> caller's parameters, each variable's engine
  // parameter (its argument) and whether it is set as text, the CALL as
  // the block writes it, and the block after its savepoint.
  struct Carry {
    std::vector<std::pair<std::string, dvb_stmt *>> blocks;
    std::vector<unsigned int> occ;
    unsigned long params = 0;
    std::vector<unsigned long> at;
    std::vector<char> text_mark;
    std::string call, tail;
    std::string clear;  // sets the variables NULL (after a block that failed)
  } carry;
  // The server's statement of a CALL gave OUT values or failed: it is not
  // executed again (a placeholder it took as an OUT argument would stay
  // one for the server, see run_call()).
  bool spent = false;
  // The directions mysql_stmt_param_metadata() handed out last (the
  // classic road asks before it executes).
  std::vector<int> dirs_handed;
  // Per engine parameter of a CALL: the routine argument it is, as read
  // (empty name: not known).  Made with param_dirs.
  std::vector<RoutineArg> occ_args;
  // The execution's frame: the undo of its savepoint or transaction, and
  // the START TRANSACTION not yet sent (it goes in the execution's
  // flight, as frame_sql does).
  CallUndo frame_undo = CallUndo::None;
  std::string begin_sql;
  unsigned int reruns = 0;  // runs again of this execution (its routine changed)
  // The prepare again of replan() was refused: the next execution tries
  // it once more.
  bool replan_pending = false;

  // execute
  std::vector<MYSQL_BIND> params;
  bool params_bound = false;
  std::vector<char> param_nulls;
  std::map<unsigned int, PieceIn> long_data;
  unsigned long cursor_type = CURSOR_TYPE_NO_CURSOR;
  unsigned long long array_bind = 0;
  unsigned int ext_flags = 0;
  bool engine_cursor = false;
  bool engine_array = false;
  unsigned long applied_prefetch = 0;
  // Storage of an array execution's values, kept from one execution to the
  // next (array_values, run_bulk).
  std::vector<std::vector<PVal>> array_cols;
  std::vector<int> array_bound;  // each parameter's buffer type in the arrays (NULL: none seen)
  std::vector<ParamArray> bulk_arrays;

  // results
  std::deque<Result> results;
  // Row sets the routine of a CALL (or a PL/SQL block) sent besides its
  // OUT values, in the order they came, held here until they are taken
  // (dvclnt_stmt_take_implicit_result); dropped with the results.
  std::deque<Result> implicit;
  bool returning = false;
  std::vector<Cell> cells;
  bool cells_engine_bound = false;
  MYSQL_BIND *user_binds = nullptr;
  unsigned int n_user_binds = 0;
  bool piece_binds = false;  // some of user_binds are read in pieces (piece_data_used)
  // Columns the engine writes straight into the caller's binds (see
  // direct_type); valid while row_direct, i.e. for a row read from the
  // engine with such binds.
  bool engine_direct = false;  // the engine's binds include direct ones
  bool bound_direct = false;   // they were made allowing direct ones
  bool row_direct = false;
  std::vector<char> direct;
  std::vector<unsigned int> direct_cols;                    // the columns with direct[i] set
  std::vector<int> direct_t;                                // their engine types
  // Where the engine keeps each direct column's buffer (null: bind again
  // to move it); valid while the engine's binds are these.
  std::vector<std::pair<void **, unsigned long *>> direct_slot;
  std::vector<std::pair<void *, unsigned long>> direct_as;  // caller's buffer, length when bound
  // The columns of the last array fetch (mysql_stmt_fetch_array), kept for
  // the next; row_in_arrays: the current row went into the caller's arrays
  // only (its columns cannot be read again).
  ArraySink sink;
  bool row_in_arrays = false;
  long long pos = -1;          // current row, -1 before the first
  long long window_begin = 0;  // row that mysql_stmt_data_seek(0) names
  long long seek_next = -1;    // row the next plain fetch delivers
  bool at_end = false;
  struct Request {
    bool active = false;
    unsigned int orientation = 0;
    long offset = 0;
    unsigned long rows = 0, delivered = 0;
  } req;

  // piecewise reads: values of the rows delivered since the last piece read
  std::vector<std::vector<std::pair<char, std::string>>> piece_rows;
  std::map<std::pair<unsigned int, unsigned int>, unsigned long> piece_off;
  bool piece_read_since_fetch = false;

  MYSQL *m() const { return pub->mysql; }
  // The connection while it is open (NULL once closed under the statement).
  MYSQL *live() const { return conn_gone ? nullptr : pub->mysql; }
  Result *cur() { return results.empty() ? nullptr : &results.front(); }
};

inline StmtImpl *impl(MYSQL_STMT *s) { return s ? static_cast<StmtImpl *>(s->impl) : nullptr; }

inline void clear_err(StmtImpl &s)
{
  s.pub->last_errno = 0;
  memcpy(s.pub->sqlstate, "00000", 6);
  s.pub->last_error[0] = '\0';
}

// dvclnt_stmt.cpp: errors, the SQL text, prepare and execute.
int set_err(StmtImpl &s, unsigned int code, const char *state, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
int set_err(StmtImpl &s, const Err &e);
Err engine_error(StmtImpl &s);
int engine_err(StmtImpl &s);
bool ident_char(char c);
bool is_dml(const std::string &verb);
int run_text(StmtImpl &s, const char *q);
int head_type(const void *record);
unsigned int complex_pval(StmtImpl &s, const void *top, PVal &v, std::string &err);
int set_array_size(StmtImpl &s, unsigned int n);
bool binds_text(StmtImpl &s, const std::vector<PVal> &vals);
int bind_and_send(StmtImpl &s, std::vector<PVal> &vals);
int retype_block(StmtImpl &s, const std::vector<int> &bound);
int set_cursor(StmtImpl &s, bool on, unsigned long prefetch);

// dvclnt_stmt_results.cpp: the results of an execute, the connection's reader.
void setup_cells(StmtImpl &s, const Meta &meta);
void drop_results(StmtImpl &s);
int engine_rows_to_local(StmtImpl &s, Result &r);
void claim_connection(StmtImpl &s);
void release_connection(StmtImpl &s, Result &r);
void settle_for(StmtImpl &s);
int discard_rest(StmtImpl &s);
void keep_rest(StmtImpl &s);
int collect_results(StmtImpl &s);
// sends_routine_rows()
//   Whether the row sets of s's execution that are not OUT values are
//   implicit results (a CALL, a PL/SQL block): see set_aside_routine_rows.
bool sends_routine_rows(const StmtImpl &s);
int set_aside_routine_rows(StmtImpl &s);
// push_engine_ok()
//   Records the engine statement's result without rows (its affected rows
//   and insert id) as the next of s's results.
void push_engine_ok(StmtImpl &s);
int drain_engine(StmtImpl &s);
void publish(StmtImpl &s, my_ulonglong affected);
// lob_out_values()
//   The OUT rows of s give LOB values as LOB locators (see there).
void lob_out_values(StmtImpl &s);
// describe_lob_out_values()
//   Before an OUT row of a CALL is described: when a LOB locator is bound
//   to it and its columns cannot be told apart yet (no directions asked
//   for), the directions are asked for (a dictionary query, once per
//   prepare) and the row's values placed (lob_out_values).
void describe_lob_out_values(StmtImpl &s);
my_ulonglong affected_of(StmtImpl &s);

// dvclnt_stmt_fetch.cpp: row delivery.
int bind_cells_engine(StmtImpl &s, const Meta &meta, bool direct = false);
int fetch_engine_row(StmtImpl &s, const Meta &meta, bool direct = false);
int materialize_row(StmtImpl &s, const Meta &meta);

// dvclnt_stmt_array.cpp: array executions.
int run_array(StmtImpl &s, bool v2, unsigned long count);

// dvclnt_stmt_call.cpp: the execution of a CALL.
// run_call()
//   One execution of a CALL whose server statement cannot run it as it is
//   (it ran already, or the call binds a text): see the comment at its
//   definition.  0, or 1 with the error on s; *changed (nothing delivered,
//   0 returned): what the call returned shows its routine is no longer as
//   read, and the call must run again once the statement is prepared anew
//   (after its frame is undone).
int run_call(StmtImpl &s, std::vector<PVal> &vals, bool *changed);
// order_call_out()
//   The OUT row of a CALL just collected, one column per caller's OUT
//   parameter in the order of the caller's parameters.  0, or 1 with the
//   error.
int order_call_out(StmtImpl &s);
// dvclnt_call_carry.cpp: a CALL executed again as one block, its
// arguments in user variables.
void drop_carry(StmtImpl &s);
// Whether the engine parameter j of a CALL takes a user variable on the
// road of run_call() (a whole argument of a routine as read).
bool call_var(const StmtImpl &s, unsigned long j);
// The number of engine parameters of a CALL that call_var().
size_t call_vars(const StmtImpl &s);
// dvclnt_call_routine.cpp: the argument modes of routines, and the
// directions of a statement's parameters.
// routine_modes()
//   The parameters of a stored routine (RoutineModes), asked of the
//   dictionary on m: a standalone routine's from its parameter list, a
//   package routine's from the package header (or the schema's
//   ALL_ARGUMENTS view when the header cannot be read).  false when
//   the dictionary query fails.
bool routine_modes(MYSQL *m, const std::vector<std::string> &parts, bool procedure,
                   RoutineInfo &info);
// statement_routine()
//   routine_modes() once per routine and prepare of s: a routine another
//   session replaced is read anew by the next prepare.
bool statement_routine(StmtImpl &s, const std::vector<std::string> &parts, bool procedure,
                       RoutineInfo &info);
const std::vector<int> &directions(StmtImpl &s);
bool gives_out_values(StmtImpl &s);
// routines_current()
//   Asks again, in one flight, what the plan of s was made from (the
//   routines it names), after the query `first` when not empty (a
//   savepoint that opens the execution's frame).  *changed: some routine
//   is no longer as it was read (the connection forgets it).  0, or 1 with
//   the error on s (`first` or a query failed).
int routines_current(StmtImpl &s, const std::string &first, bool *changed);
// routine_replaced_since()
//   After a call failed: whether a routine s names is no longer as it was
//   read (asked again; the connection then forgets it).  The error on s
//   stays.
bool routine_replaced_since(StmtImpl &s);
// forget_routines()
//   The connection forgets the routines s names (read anew at next use).
void forget_routines(StmtImpl &s);
// dvclnt_call_conn.cpp: what the library keeps per connection.
int connection_err(StmtImpl &s);
// dvclnt_call_undo.cpp: the frame of a call.
// flush_frame()
//   Sends the statement's pending START TRANSACTION (begin_sql) and frame
//   savepoint (frame_sql) on their own.  0, or 1 with the error on s.
int flush_frame(StmtImpl &s);
// dvclnt_stmt.cpp: the plan of a statement made sure or made anew.
// settle_assignments()
//   An unsure Assign plan (BlockPlan::unsure) made sure: the modes of the
//   functions it calls are asked for, and when one takes a bind variable
//   as an OUT or IN OUT argument the block is prepared again to run as a
//   block.  true when it now does.
bool settle_assignments(StmtImpl &s);
// check_routines() (see there).
int check_routines(StmtImpl &s, bool needed);
// replan()
//   Prepares the statement again from the caller's text (its routines
//   changed), keeping what the caller bound.  0, or 1 with the error.
int replan(StmtImpl &s);
// call_row()
//   One row of an array execution of a CALL: run_call() with the savepoint
//   `savepoint` set in its flight; when the routine proved replaced, back
//   to the savepoint, the statement prepared anew and the row run again.
//   0, or 1 with the error (the row's work is then for the caller to
//   undo).
int call_row(StmtImpl &s, std::vector<PVal> &vals, const std::string &savepoint);

// dvclnt_stmt_trace.cpp: the trace of the commands sent.
void trace(MYSQL *m, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
bool tracing();

#pragma GCC visibility pop

}  // namespace dvclnt

#endif
