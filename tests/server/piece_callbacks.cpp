// Binds through callbacks (OCI_DATA_AT_EXEC with OCIBindDynamic) as
// drivers write them, on both protocol roads: queries, PL/SQL OUT values
// handed out in buffers of growing sizes, handles and descriptors handed
// out by in-callbacks with a length that means nothing, RETURNING INTO and
// IN OUT LOB arguments through callbacks.
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

// What an in-callback hands out for one execution: a value in pieces (one
// piece when `pieces` is empty), a NULL, or a handle / descriptor itself.
struct InFeed {
  std::string value;
  std::vector<size_t> pieces;  // sizes of the pieces, the last takes the rest
  bool null = false;
  void *handle = nullptr;  // handed out itself
  ub4 handle_len = static_cast<ub4>(-1);
  // Recorded.
  int calls = 0;
  size_t at = 0;
  sb2 ind = 0;
};

sb4 in_cb(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  InFeed &f = *static_cast<InFeed *>(ctx);
  ++f.calls;
  *indp = &f.ind;
  if (f.handle != nullptr) {
    f.ind = 0;
    *bufp = f.handle;
    *alenp = f.handle_len;
    *piecep = OCI_ONE_PIECE;
    return OCI_CONTINUE;
  }
  if (f.null) {
    f.ind = -1;
    *bufp = nullptr;
    *alenp = 0;
    *piecep = OCI_ONE_PIECE;
    return OCI_CONTINUE;
  }
  f.ind = 0;
  if (f.pieces.empty()) {
    *bufp = &f.value[0];
    *alenp = static_cast<ub4>(f.value.size());
    *piecep = OCI_ONE_PIECE;
    return OCI_CONTINUE;
  }
  const size_t k = static_cast<size_t>(f.calls - 1);
  const bool last = k + 1 >= f.pieces.size();
  const size_t n = last ? f.value.size() - f.at : f.pieces[k];
  *bufp = &f.value[f.at];
  *alenp = static_cast<ub4>(n);
  *piecep = k == 0 ? OCI_FIRST_PIECE : (last ? OCI_LAST_PIECE : OCI_NEXT_PIECE);
  f.at += n;
  return OCI_CONTINUE;
}

// An out-callback handing out buffers of 5, 10, 20, ... bytes for one
// value, or a handle / descriptor itself with a length of `handle_len`.
struct OutSink {
  void *handle = nullptr;
  ub4 handle_len = static_cast<ub4>(-1);
  // Recorded per call.
  struct Call {
    ub4 iter, index;
    ub1 piece_in;
    size_t room;
  };
  std::vector<Call> calls;
  std::vector<std::vector<char>> bufs;
  std::vector<ub4> lens;
  std::vector<sb2> inds;
  std::vector<ub2> rcodes;
  ub1 *last_piecep = nullptr;

  OutSink()
  {
    lens.reserve(64);
    inds.reserve(64);
    rcodes.reserve(64);
  }
  std::string text() const
  {
    std::string t;
    for (size_t i = 0; i < bufs.size(); ++i)
      t.append(bufs[i].data(), lens[i] < bufs[i].size() ? lens[i] : bufs[i].size());
    return t;
  }
};

sb4 out_cb(void *ctx, OCIBind *, ub4 iter, ub4 index, void **bufp, ub4 **alenp, ub1 *piecep,
           void **indp, ub2 **rcodep)
{
  OutSink &o = *static_cast<OutSink *>(ctx);
  if (o.calls.size() >= 60)
    return OCI_ERROR;  // never asked this often for one value
  const size_t room = o.handle ? 0 : size_t(5) << o.calls.size();
  o.calls.push_back({iter, index, *piecep, room});
  o.lens.push_back(o.handle ? o.handle_len : static_cast<ub4>(room));
  o.inds.push_back(-9);
  o.rcodes.push_back(9);
  o.last_piecep = piecep;
  if (o.handle) {
    *bufp = o.handle;
  } else {
    o.bufs.emplace_back(room, '#');
    *bufp = o.bufs.back().data();
  }
  *alenp = &o.lens.back();
  *indp = &o.inds.back();
  *rcodep = &o.rcodes.back();
  return OCI_CONTINUE;
}

class Callbacks : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    s.sql("CREATE OR REPLACE TABLE " + t +
          " (id NUMBER(10), k VARCHAR2(100), c CLOB, b BLOB, "
          "ts TIMESTAMP(6))");
    s.sql("INSERT INTO " + t + " (id, k) VALUES (1, 'one'), (2, 'two'), (3, NULL)");
    s.sql("COMMIT");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + t, "PROCEDURE IF EXISTS " + p});
  }

  OCIBind *dyn_bind(Stmt &st, const char *name, sb4 size, ub2 dty, InFeed *in, OutSink *out)
  {
    OCIBind *b = nullptr;
    EXPECT_EQ(OCIBindByName(st.st, &b, s.err, reinterpret_cast<const OraText *>(name), -1, nullptr,
                            size, dty, nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
              OCI_SUCCESS)
        << s.text();
    EXPECT_EQ(OCIBindDynamic(b, s.err, in, in ? in_cb : nullptr, out, out ? out_cb : nullptr),
              OCI_SUCCESS);
    return b;
  }
  sword define_int(Stmt &st, int *v)
  {
    OCIDefine *d = nullptr;
    return OCIDefineByPos(st.st, &d, s.err, 1, v, sizeof *v, SQLT_INT, nullptr, nullptr, nullptr,
                          OCI_DEFAULT);
  }

  // A temporary LOB of the session holding `value`.
  OCILobLocator *temp_lob(ub1 type, const std::string &value)
  {
    OCILobLocator *l = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&l), OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
    locs.push_back(l);
    EXPECT_EQ(
        OCILobCreateTemporary(s.svc, s.err, l, 0, SQLCS_IMPLICIT, type, 0, OCI_DURATION_SESSION),
        OCI_SUCCESS)
        << s.text();
    if (!value.empty()) {
      oraub8 bytes = value.size(), chars = 0;
      EXPECT_EQ(OCILobWrite2(s.svc, s.err, l, &bytes, type == OCI_TEMP_CLOB ? &chars : nullptr, 1,
                             const_cast<char *>(value.data()), value.size(), OCI_ONE_PIECE, nullptr,
                             nullptr, 0, SQLCS_IMPLICIT),
                OCI_SUCCESS)
          << s.text();
    }
    return l;
  }
  OCILobLocator *empty_locator()
  {
    OCILobLocator *l = nullptr;
    EXPECT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&l), OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
    locs.push_back(l);
    return l;
  }
  std::string read_lob(OCILobLocator *l)
  {
    std::string out(4096, '\0');
    oraub8 bytes = out.size(), chars = 0;
    sword rc = OCILobRead2(s.svc, s.err, l, &bytes, &chars, 1, &out[0], out.size(), OCI_ONE_PIECE,
                           nullptr, nullptr, 0, SQLCS_IMPLICIT);
    EXPECT_EQ(rc, OCI_SUCCESS) << s.text();
    out.resize(rc == OCI_SUCCESS ? bytes : 0);
    return out;
  }
  ~Callbacks() override
  {
    for (OCILobLocator *l : locs)
      OCIDescriptorFree(l, OCI_DTYPE_LOB);
  }

  Session s{GetParam()};
  const std::string t = exec_test::own_name("PC", "T");
  const std::string p = exec_test::own_name("PC", "P");
  std::vector<OCILobLocator *> locs;
};

// A query whose placeholder is bound through an in-callback, the
// value in one piece, in pieces of changing sizes, a number, a NULL; and
// the statement executed again with the next value.
TEST_P(Callbacks, QueryTakesTheCallbackValue)
{
  struct Case {
    const char *name;
    ub2 dty;
    std::string value;
    std::vector<size_t> pieces;
    bool null;
    std::vector<std::string> want;  // ids found
  } cases[] = {
      {"one piece", SQLT_CHR, "two", {}, false, {"2"}},
      {"pieces 1,2,rest", SQLT_CHR, "one", {1, 1, 1}, false, {"1"}},
      {"afc in pieces", SQLT_AFC, "two", {2, 1}, false, {"2"}},
      {"null", SQLT_CHR, "", {}, true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT id FROM " + t + " WHERE k = :k ORDER BY id"), OCI_SUCCESS);
    InFeed in{c.value, c.pieces, c.null};
    dyn_bind(st, ":k", SB4MAXVAL, c.dty, &in, nullptr);
    int id = 0;
    ASSERT_EQ(define_int(st, &id), OCI_SUCCESS);
    std::vector<std::string> got;
    sword rc = st.exec(0);
    ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
    while ((rc = OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS)
      got.push_back(std::to_string(id));
    EXPECT_EQ(rc, OCI_NO_DATA) << s.text();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(in.calls, c.pieces.empty() ? 1 : static_cast<int>(c.pieces.size()));

    // Executed again (fetching its row at the execute): the callback is
    // asked for the value anew.
    in = InFeed{"one", {}, false};
    id = 0;
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(in.calls, 1);
  }

  // A number through a callback (not streamed), and a bad callback.
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT k FROM " + t + " WHERE id = :n"), OCI_SUCCESS);
  sb4 n = 2;
  struct Num {
    sb4 *v;
    int calls = 0;
  } num{&n};
  OCIBind *b = nullptr;
  ASSERT_EQ(
      OCIBindByName(st.st, &b, s.err, reinterpret_cast<const OraText *>(":n"), -1, nullptr,
                    sizeof n, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
      OCI_SUCCESS);
  ASSERT_EQ(OCIBindDynamic(
                b, s.err, &num,
                [](void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep,
                   void **indp) -> sb4 {
                  Num &x = *static_cast<Num *>(ctx);
                  ++x.calls;
                  *bufp = x.v;
                  *alenp = sizeof *x.v;
                  *piecep = OCI_ONE_PIECE;
                  *indp = nullptr;
                  return OCI_CONTINUE;
                },
                nullptr, nullptr),
            OCI_SUCCESS);
  char k[8] = {};
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, k, sizeof k, SQLT_STR, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
  EXPECT_STREQ(k, "two");
  EXPECT_EQ(num.calls, 1);
  n = 1;
  ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
  EXPECT_STREQ(k, "one");
  EXPECT_EQ(num.calls, 2);
}

// An array INSERT whose text placeholder is bound through an in-callback:
// each iteration's value, in one piece, in pieces of changing sizes or
// NULL, lands in its own row (one array execution).  With a rowoff only
// the rows from rowoff on are sent; the callback's iteration counts them
// from 0.
TEST_P(Callbacks, ArrayInsertTakesEachIterationsValue)
{
  struct Rows {
    std::vector<InFeed> feed;
    std::vector<ub4> iters;  // the iteration each call was asked for
  };
  auto rows_cb = [](void *ctx, OCIBind *b, ub4 iter, ub4 index, void **bufp, ub4 *alenp,
                    ub1 *piecep, void **indp) -> sb4 {
    Rows &r = *static_cast<Rows *>(ctx);
    r.iters.push_back(iter);
    return iter < r.feed.size() ? in_cb(&r.feed[iter], b, iter, index, bufp, alenp, piecep, indp)
                                : OCI_ERROR;
  };
  for (ub4 rowoff : {0u, 1u}) {
    SCOPED_TRACE("rowoff " + std::to_string(rowoff));
    Stmt st(s);
    ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, k) VALUES (:id, :k)"), OCI_SUCCESS);
    int ids[3] = {11, 12, 13};
    ASSERT_EQ(st.bind(1, ids, sizeof ids[0], SQLT_INT), OCI_SUCCESS);
    Rows rows;
    rows.feed.resize(3);
    rows.feed[0].value = "alpha";
    rows.feed[1].null = true;
    rows.feed[2].value = "a longer value sent in three pieces";
    rows.feed[2].pieces = {5, 7, 1};
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByName(st.st, &b, s.err, reinterpret_cast<const OraText *>(":k"), -1,
                            nullptr, 100, SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr,
                            OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindDynamic(b, s.err, &rows, rows_cb, nullptr, nullptr), OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(s.svc, st.st, s.err, 3, rowoff, nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << s.text();
    const std::vector<std::string> values = {"alpha", "NULL",
                                             "a longer value sent in three pieces"};
    std::vector<std::string> want;
    std::vector<ub4> asked;
    for (ub4 k = 0; k + rowoff < 3; ++k) {
      want.push_back(std::to_string(ids[k + rowoff]) + " " + values[k]);
      asked.insert(asked.end(), rows.feed[k].pieces.empty() ? 1 : rows.feed[k].pieces.size(), k);
    }
    EXPECT_EQ(s.column("SELECT CONCAT(id, ' ', NVL(k, 'NULL')) FROM " + t +
                       " WHERE id > 10 ORDER BY id"),
              want);
    EXPECT_EQ(rows.iters, asked);
    mysql_rollback(s.svc->mysql);
  }
}

// A PL/SQL OUT text through an out-callback handing out buffers of
// 5, 10, 20, ... bytes: the value is spread over them, the callback asked
// first with OCI_ONE_PIECE, then again (OCI_NEXT_PIECE) while value
// remains; the piece code it was handed
// ends as OCI_LAST_PIECE (OCI_ONE_PIECE when one buffer took it all).
TEST_P(Callbacks, PlsqlOutTextAcrossGrowingBuffers)
{
  struct Case {
    const char *name;
    const char *block;
    std::string in;  // :2
    bool in_null;
    bool in_by_callback;  // :2 bound through an in-callback in pieces
    std::string want;
    std::vector<size_t> lens;  // the lengths written into each buffer
  } cases[] = {
      {"fits the first buffer",
       "begin :1 := '<' || :2 || '>'; end;",
       "ab",
       false,
       false,
       "<ab>",
       {4}},
      {"exactly the first buffer",
       "begin :1 := '<' || :2 || '>'; end;",
       "abc",
       false,
       false,
       "<abc>",
       {5}},
      {"four buffers",
       "begin :1 := '<' || :2 || '>'; end;",
       std::string(40, 'x'),
       false,
       false,
       "<" + std::string(40, 'x') + ">",
       {5, 10, 20, 7}},
      {"input through a callback too",
       "begin :1 := '<' || :2 || '>'; end;",
       "abcdefghijklmnopqrstuvwxyz",
       false,
       true,
       "<abcdefghijklmnopqrstuvwxyz>",
       {5, 10, 13}},
      {"null", "begin :1 := :2; end;", "", true, false, "", {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare(c.block), OCI_SUCCESS);
    InFeed none{"", {}, true};
    OutSink out;
    dyn_bind(st, ":1", SB4MAXVAL, SQLT_CHR, &none, &out);
    InFeed in{c.in, {3, 5}, c.in_null};
    std::string in_text = c.in;
    sb2 in_ind = c.in_null ? -1 : 0;
    if (c.in_by_callback) {
      dyn_bind(st, ":2", SB4MAXVAL, SQLT_CHR, &in, nullptr);
    } else {
      OCIBind *b = nullptr;
      ASSERT_EQ(OCIBindByName(st.st, &b, s.err, reinterpret_cast<const OraText *>(":2"), -1,
                              &in_text[0], static_cast<sb4>(in_text.size()), SQLT_CHR, &in_ind,
                              nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
    ASSERT_EQ(out.calls.size(), c.lens.size());
    EXPECT_EQ(out.text(), c.want);
    for (size_t i = 0; i < c.lens.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out.calls[i].iter, 0u);
      EXPECT_EQ(out.calls[i].index, 0u);
      EXPECT_EQ(out.calls[i].piece_in, i == 0 ? OCI_ONE_PIECE : OCI_NEXT_PIECE);
      EXPECT_EQ(out.lens[i], c.lens[i]);
      EXPECT_EQ(out.inds[i], c.in_null ? -1 : 0);
      EXPECT_EQ(out.rcodes[i], 0);
    }
    EXPECT_EQ(*out.last_piecep, c.lens.size() > 1 ? OCI_LAST_PIECE : OCI_ONE_PIECE);
  }
}

// Handles and descriptors handed out by in-callbacks themselves,
// with a length that is no byte count: a LOB locator is taken as the
// locator (its value is what it holds), a timestamp as the descriptor.
TEST_P(Callbacks, DescriptorsHandedOutByInCallbacks)
{
  OCIDateTime *ts = nullptr;
  ASSERT_EQ(
      OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&ts), OCI_DTYPE_TIMESTAMP, 0, nullptr),
      OCI_SUCCESS);
  ASSERT_EQ(OCIDateTimeConstruct(s.env, s.err, ts, 2024, 2, 29, 13, 5, 9, 123456000, nullptr, 0),
            OCI_SUCCESS);
  struct Case {
    const char *name;
    const char *column;
    ub2 dty;
    void *handle;
    ub4 len;
    const char *check;  // query of the stored value
    std::string want;
  } cases[] = {
      {"clob, length -1", "c", SQLT_CLOB, temp_lob(OCI_TEMP_CLOB, "lob text"), static_cast<ub4>(-1),
       "c", "lob text"},
      {"clob, length 0", "c", SQLT_CLOB, temp_lob(OCI_TEMP_CLOB, "another"), 0, "c", "another"},
      {"blob, length -1", "b", SQLT_BLOB, temp_lob(OCI_TEMP_BLOB, std::string("\x01\x02\xff", 3)),
       static_cast<ub4>(-1), "HEX(b)", "0102FF"},
      {"timestamp, length -1", "ts", SQLT_TIMESTAMP, ts, static_cast<ub4>(-1),
       "DATE_FORMAT(ts, '%Y-%m-%d %H:%i:%s.%f')", "2024-02-29 13:05:09.123456"},
      {"timestamp, pointer size", "ts", SQLT_TIMESTAMP, ts, sizeof(void *),
       "DATE_FORMAT(ts, '%Y-%m-%d %H:%i:%s.%f')", "2024-02-29 13:05:09.123456"},
  };
  int id = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, " + c.column + ") VALUES (:id, :v)"),
              OCI_SUCCESS);
    ++id;
    ASSERT_EQ(st.bind_name(":id", &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    InFeed in;
    in.handle = c.handle;
    in.handle_len = c.len;
    dyn_bind(st, ":v", sizeof(void *), c.dty, &in, nullptr);
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
    EXPECT_EQ(in.calls, 1);
    EXPECT_EQ(s.column("SELECT " + std::string(c.check) + " FROM " + t +
                       " WHERE id = " + std::to_string(id)),
              std::vector<std::string>{c.want});
  }
  OCIDescriptorFree(ts, OCI_DTYPE_TIMESTAMP);
}

// Nothing an in-callback hands out makes the execute read past it: a
// length beyond the bind's size (a value's pieces added up) is refused
// with 24307, a LOB bind's pointer that is no live locator with 22275,
// before a byte is read; the failed execute ends the send, and the next
// one starts anew.
TEST_P(Callbacks, LengthsAndHandlesAreCheckedBeforeAnythingIsRead)
{
  OCILobLocator *freed = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&freed), OCI_DTYPE_LOB, 0, nullptr),
            OCI_SUCCESS);
  OCIDescriptorFree(freed, OCI_DTYPE_LOB);
  char bytes[8] = "bytes";
  struct Case {
    const char *name;
    ub2 dty;
    sb4 size;
    std::string value;
    std::vector<size_t> pieces;
    bool length_past_the_value;  // the callback says (ub4)-1 bytes
    void *handle;
    sb4 code;
  } cases[] = {
      {"text, length -1", SQLT_CHR, 10, "abcd", {}, true, nullptr, 24307},
      {"text in pieces past the size", SQLT_CHR, 10, "abcdefghijkl", {6, 6}, false, nullptr, 24307},
      {"number, length -1", SQLT_INT, 4, "abcd", {}, true, nullptr, 24307},
      {"freed locator", SQLT_CLOB, sizeof(void *), "", {}, false, freed, 22275},
      {"no locator at all", SQLT_BLOB, sizeof(void *), "", {}, false, bytes, 22275},
  };
  auto lying_cb = [](void *ctx, OCIBind *bp, ub4 iter, ub4 index, void **bufp, ub4 *alenp,
                     ub1 *piecep, void **indp) -> sb4 {
    sb4 rc = in_cb(ctx, bp, iter, index, bufp, alenp, piecep, indp);
    *alenp = static_cast<ub4>(-1);
    return rc;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, k) VALUES (99, :v)"), OCI_SUCCESS);
    InFeed in{c.value, c.pieces, false, c.handle};
    OCIBind *b = dyn_bind(st, ":v", c.size, c.dty, &in, nullptr);
    if (c.length_past_the_value) {
      ASSERT_EQ(OCIBindDynamic(b, s.err, &in, lying_cb, nullptr, nullptr), OCI_SUCCESS);
    }
    EXPECT_EQ(st.exec(1), OCI_ERROR);
    EXPECT_EQ(s.code(), c.code) << s.text();
    EXPECT_EQ(s.column("SELECT COUNT(*) FROM " + t + " WHERE id = 99"),
              std::vector<std::string>{"0"});
    if (c.dty != SQLT_CHR)
      continue;
    // The next execute starts a new send and runs.
    in = InFeed{"ok", {}, false};
    ASSERT_EQ(OCIBindDynamic(b, s.err, &in, in_cb, nullptr, nullptr), OCI_SUCCESS);
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
    EXPECT_EQ(s.column("SELECT k FROM " + t + " WHERE id = 99"), std::vector<std::string>{"ok"});
    s.sql("DELETE FROM " + t + " WHERE id = 99");
  }
}

// On this server, a REF CURSOR placeholder bound through an
// in-callback handing out the statement handle with the length (ub4)-1.
// This server hands out no REF cursor (a block opening one does not even
// prepare: a clear error); where the placeholder is a plain value the
// cursor goes as NULL.  The handle is never read as bytes.
TEST_P(Callbacks, CursorHandleThroughACallbackIsNoByteBuffer)
{
  struct Case {
    const char *name;
    std::string sql;
    bool runs;  // false: the server refuses the statement
    bool query;
  } cases[] = {
      {"dml", "INSERT INTO " + t + " (id) SELECT 4 FROM dual WHERE :c IS NULL", true, false},
      {"query", "SELECT id FROM " + t + " WHERE :c IS NULL AND id = 2", true, true},
      {"block opening it", "BEGIN OPEN :c FOR SELECT id FROM " + t + "; END;", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt cur(s);
    Stmt st(s);
    ASSERT_EQ(st.prepare(c.sql), OCI_SUCCESS);
    InFeed in;
    in.handle = cur.st;
    OutSink out;
    out.handle = cur.st;
    dyn_bind(st, ":c", sizeof(void *), SQLT_RSET, &in, &out);
    int id = 0;
    if (c.query) {
      ASSERT_EQ(define_int(st, &id), OCI_SUCCESS);
    }
    const sword rc = st.exec(1);
    if (!c.runs) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_NE(s.code(), 0);
      EXPECT_FALSE(s.text().empty());
      continue;
    }
    ASSERT_EQ(rc, OCI_SUCCESS) << s.text();
    EXPECT_EQ(in.calls, 1);
    if (c.query) {
      EXPECT_EQ(id, 2);
    } else {
      EXPECT_EQ(s.column("SELECT COUNT(*) FROM " + t + " WHERE id = 4"),
                std::vector<std::string>{"1"});
    }
  }
}

// RETURNING INTO binds through callbacks: a BLOB locator handed
// out by the out-callback for the returned row (its length -1 or 0: no
// byte count), alone and with the id, also bound through callbacks.
TEST_P(Callbacks, ReturningIntoCallbackLocators)
{
  struct Case {
    const char *name;
    bool id_by_callback;
    bool return_id;
    ub4 locator_len;
    bool locator_in;  // the in-callback of :b hands out the locator too
  } cases[] = {
      {"blob alone", false, false, static_cast<ub4>(-1), false},
      {"blob alone, length 0", false, false, 0, false},
      {"locator handed out by both callbacks", false, false, static_cast<ub4>(-1), true},
      {"id through a callback", true, false, static_cast<ub4>(-1), true},
      {"id returned through a callback", true, true, sizeof(void *), false},
  };
  int id = 20;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, b) VALUES (:id, :v) RETURNING " +
                         (c.return_id ? "id, b INTO :rid, :b" : "b INTO :b")),
              OCI_SUCCESS);
    ++id;
    std::string idtext = std::to_string(id);
    InFeed in_id{idtext, {}, false};
    if (c.id_by_callback) {
      dyn_bind(st, ":id", SB4MAXVAL, SQLT_CHR, &in_id, nullptr);
    } else {
      ASSERT_EQ(st.bind_name(":id", &id, sizeof id, SQLT_INT), OCI_SUCCESS);
    }
    char raw[] = "\x0a\x0b\x0c";
    ASSERT_EQ(st.bind_name(":v", raw, 3, SQLT_BIN), OCI_SUCCESS);
    InFeed none{"", {}, true};
    OutSink rid;
    if (c.return_id)
      dyn_bind(st, ":rid", SB4MAXVAL, SQLT_CHR, &none, &rid);
    OutSink out;
    out.handle = empty_locator();
    out.handle_len = c.locator_len;
    InFeed in_b;
    in_b.handle = out.handle;
    dyn_bind(st, ":b", sizeof(void *), SQLT_BLOB, c.locator_in ? &in_b : &none, &out);
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.calls[0].iter, 0u);
    EXPECT_EQ(out.calls[0].index, 0u);
    EXPECT_EQ(out.inds[0], 0);
    EXPECT_EQ(read_lob(static_cast<OCILobLocator *>(out.handle)), "\x0a\x0b\x0c");
    if (c.return_id) {
      EXPECT_EQ(rid.text(), idtext);
    }
    EXPECT_EQ(s.column("SELECT HEX(b) FROM " + t + " WHERE id = " + idtext),
              std::vector<std::string>{"0A0B0C"});
  }
}

// A procedure's IN OUT CLOB argument through callbacks: the IN
// value is the locator the in-callback hands out, the OUT value goes to
// the locator the out-callback hands out.
TEST_P(Callbacks, InOutClobArgument)
{
  s.sql("CREATE OR REPLACE PROCEDURE " + p + "(x IN OUT CLOB) AS BEGIN x := x || '+out'; END;");
  const char *forms[] = {"begin P(:x); end;", "call P(:x)"};
  for (const char *form : forms) {
    SCOPED_TRACE(form);
    Stmt st(s);
    ASSERT_EQ(st.prepare(exec_test::own_names(form, {{"P", p}})), OCI_SUCCESS);
    InFeed in;
    in.handle = temp_lob(OCI_TEMP_CLOB, "abc");
    OutSink out;
    out.handle = empty_locator();
    dyn_bind(st, ":x", sizeof(void *), SQLT_CLOB, &in, &out);
    ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
    EXPECT_EQ(in.calls, 1);
    ASSERT_EQ(out.calls.size(), 1u);
    EXPECT_EQ(out.inds[0], 0);
    EXPECT_EQ(read_lob(static_cast<OCILobLocator *>(out.handle)), "abc+out");
    EXPECT_EQ(read_lob(static_cast<OCILobLocator *>(in.handle)), "abc");
  }
}

}  // namespace

// A driver's out-callback that starts a value only when told
// OCI_ONE_PIECE and appends every later buffer to it, handing out 8-byte
// buffers: each execution of a block prepared once gets its own value,
// shorter or longer than the one before, whether the callback answers
// the first call with OCI_ONE_PIECE or OCI_FIRST_PIECE.
struct Joiner {
  ub1 first_answer = OCI_ONE_PIECE;
  std::vector<std::vector<char>> chunks;
  std::vector<ub4> lens;
  std::vector<ub1> told;  // the piece code of each call
  sb2 ind = 0;
  ub2 rcode = 0;
  Joiner() { lens.reserve(64); }
  std::string value() const
  {
    std::string v;
    for (size_t i = 0; i < chunks.size(); ++i)
      v.append(chunks[i].data(), std::min<size_t>(lens[i], chunks[i].size()));
    return v;
  }
};

sb4 join_cb(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 **alenp, ub1 *piecep, void **indp,
            ub2 **rcodep)
{
  Joiner &j = *static_cast<Joiner *>(ctx);
  j.told.push_back(*piecep);
  if (*piecep == OCI_ONE_PIECE) {
    j.chunks.clear();
    j.lens.clear();
    *piecep = j.first_answer;
  } else {
    *piecep = OCI_NEXT_PIECE;
  }
  if (j.chunks.size() >= 60)
    return OCI_ERROR;
  j.chunks.emplace_back(8, '#');
  j.lens.push_back(8);
  *bufp = j.chunks.back().data();
  *alenp = &j.lens.back();
  *indp = &j.ind;
  *rcodep = &j.rcode;
  return OCI_CONTINUE;
}

TEST_P(Callbacks, OutValueStartsWithOnePiece)
{
  for (ub1 answer : {OCI_ONE_PIECE, OCI_FIRST_PIECE}) {
    SCOPED_TRACE(static_cast<int>(answer));
    Stmt st(s);
    ASSERT_EQ(st.prepare("begin :1 := '<' || :2 || '>'; end;"), OCI_SUCCESS);
    InFeed none{"", {}, true};
    Joiner out;
    out.first_answer = answer;
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, nullptr, 4000, SQLT_CHR, nullptr, nullptr, nullptr,
                           0, nullptr, OCI_DATA_AT_EXEC),
              OCI_SUCCESS);
    ASSERT_EQ(OCIBindDynamic(b, s.err, &none, in_cb, &out, join_cb), OCI_SUCCESS);
    char in[64] = "";
    ASSERT_EQ(st.bind(2, in, sizeof in, SQLT_STR), OCI_SUCCESS);
    for (const std::string v : {"aaaa", "bbbbbbbbbbbbbbbbbbbbb", "c"}) {
      SCOPED_TRACE(v);
      strcpy(in, v.c_str());
      out.told.clear();
      ASSERT_EQ(st.exec(1), OCI_SUCCESS) << s.text();
      EXPECT_EQ(out.value(), "<" + v + ">");
      const size_t calls = (v.size() + 2 + 7) / 8;
      std::vector<ub1> told(calls, OCI_NEXT_PIECE);
      told[0] = OCI_ONE_PIECE;
      EXPECT_EQ(out.told, told);
      EXPECT_EQ(out.ind, 0);
    }
  }
}

// A driver that binds every value through callbacks and refuses an index
// other than 0 for a scalar: statements of 2, 3 and 10 placeholders,
// single and array inserts, each callback asked for (iteration, 0).
struct Scalars {
  std::vector<std::string> values;  // by iteration x placeholders + position
  size_t per_row = 0;
  std::vector<std::pair<ub4, ub4>> asked;  // (iter, index) of each call
};

sb4 scalar_cb(void *ctx, OCIBind *, ub4 iter, ub4 index, void **bufp, ub4 *alenp, ub1 *piecep,
              void **indp)
{
  Scalars &sc = *static_cast<Scalars *>(ctx);
  sc.asked.emplace_back(iter, index);
  if (index != 0)
    return OCI_ERROR;  // a scalar has no element other than 0
  const size_t k = sc.asked.size() - 1;
  const size_t at = iter * sc.per_row + k % sc.per_row;
  if (at >= sc.values.size())
    return OCI_ERROR;
  *bufp = &sc.values[at][0];
  *alenp = static_cast<ub4>(sc.values[at].size());
  *piecep = OCI_ONE_PIECE;
  *indp = nullptr;
  return OCI_CONTINUE;
}

TEST_P(Callbacks, ScalarInCallbacksAreAskedForIndexZero)
{
  const std::string wide = exec_test::own_name("PC", "W");
  std::string cols;
  for (int c = 1; c <= 10; ++c)
    cols += std::string(c > 1 ? ", " : "") + "c" + std::to_string(c) + " VARCHAR2(20)";
  s.sql("CREATE OR REPLACE TABLE " + wide + " (" + cols + ")");
  for (size_t n : {2, 3, 10}) {
    for (ub4 iters : {1u, 3u}) {
      SCOPED_TRACE(std::to_string(n) + " placeholders, iters " + std::to_string(iters));
      s.sql("DELETE FROM " + wide);
      std::string names, marks;
      for (size_t c = 1; c <= n; ++c) {
        names += std::string(c > 1 ? ", " : "") + "c" + std::to_string(c);
        marks += std::string(c > 1 ? ", " : "") + ":" + std::to_string(c);
      }
      Stmt st(s);
      ASSERT_EQ(st.prepare("INSERT INTO " + wide + " (" + names + ") VALUES (" + marks + ")"),
                OCI_SUCCESS);
      Scalars sc;
      sc.per_row = n;
      std::vector<std::string> want;
      for (ub4 r = 0; r < iters; ++r) {
        std::string row;
        for (size_t c = 1; c <= n; ++c) {
          sc.values.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
          row += (c > 1 ? "," : "") + sc.values.back();
        }
        want.push_back(row);
      }
      for (size_t c = 1; c <= n; ++c) {
        OCIBind *b = nullptr;
        ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, static_cast<ub4>(c), nullptr, 20, SQLT_CHR,
                               nullptr, nullptr, nullptr, 0, nullptr, OCI_DATA_AT_EXEC),
                  OCI_SUCCESS);
        ASSERT_EQ(OCIBindDynamic(b, s.err, &sc, scalar_cb, nullptr, nullptr), OCI_SUCCESS);
      }
      ASSERT_EQ(st.exec(iters), OCI_SUCCESS) << s.text();
      std::vector<std::pair<ub4, ub4>> asked;
      for (ub4 r = 0; r < iters; ++r)
        asked.insert(asked.end(), n, {r, 0});
      EXPECT_EQ(sc.asked, asked);
      std::string concat = "CONCAT_WS(','";
      for (size_t c = 1; c <= n; ++c)
        concat += ", c" + std::to_string(c);
      EXPECT_EQ(s.column("SELECT " + concat + ") FROM " + wide + " ORDER BY c1"), want);
      mysql_rollback(s.svc->mysql);
    }
  }
  exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + wide});
}

INSTANTIATE_TEST_SUITE_P(Roads, Callbacks, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);
