// LOB columns defined for dynamic fetch with a locator as the buffer, as
// drivers write them: OCIDefineByPos(NULL, -1, SQLT_CLOB / SQLT_BLOB,
// indicator, OCI_DYNAMIC_FETCH), and either OCIDefineDynamic whose
// callback hands out a new locator for each row (OCI_ONE_PIECE, a length
// word of the driver's own holding anything), or the need-data loop
// (OCIStmtGetPieceInfo / OCIStmtSetPieceInfo with the locator).  Each
// locator must then read its row's LOB, on both protocol roads.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "execute_support.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_lob_handle.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

// One row of the test table: id, CLOB, BLOB (is_null: the value is NULL).
struct Cell {
  bool is_null;
  std::string value;
};
struct Row {
  int id;
  Cell c, b;
};

std::string bytes_of(size_t n, unsigned seed)
{
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 13 + seed) & 0xff);
  return s;
}

std::string text_of(size_t n)
{
  std::string s(n, ' ');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

const std::vector<Row> &rows()
{
  static const std::vector<Row> r = {
      {1, {false, "first value"}, {false, std::string("\x00\xff\x10", 3)}},
      {2, {true, ""}, {true, ""}},
      {3, {false, text_of(5000)}, {false, bytes_of(3000, 1)}},
      {4, {false, "x"}, {false, "\x7f"}},
      {5, {false, "last"}, {true, ""}},
  };
  return r;
}

std::string hex(const std::string &s)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string h;
  for (unsigned char ch : s) {
    h += digits[ch >> 4];
    h += digits[ch & 15];
  }
  return h;
}

// LOB and text columns fetched through dynamic defines, on either road.
class PieceReadLob : public ::testing::TestWithParam<Road>
{
protected:
  PieceReadLob() : s(GetParam()) {}

  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    t = exec_test::own_name("PRL", "T");
    s.sql("CREATE OR REPLACE TABLE " + t + " (id INT, c CLOB, b BLOB)");
    for (const Row &r : rows())
      s.sql("INSERT INTO " + t + " VALUES (" + std::to_string(r.id) + ", " +
            (r.c.is_null ? "NULL" : "'" + r.c.value + "'") + ", " +
            (r.b.is_null ? "NULL" : "X'" + hex(r.b.value) + "'") + ")");
  }
  void TearDown() override { s.sql("DROP TABLE IF EXISTS " + t); }

  // The whole value a locator reads (OCILobGetLength2, then OCILobRead2).
  std::string read_lob(OCILobLocator *loc, bool clob)
  {
    oraub8 len = 0;
    EXPECT_EQ(OCILobGetLength2(s.svc, s.err, loc, &len), OCI_SUCCESS) << s.text();
    if (len == 0)
      return "";
    std::vector<char> buf(len * 4 + 1);
    oraub8 bytes = clob ? 0 : len, chars = clob ? len : 0;
    EXPECT_EQ(OCILobRead2(s.svc, s.err, loc, &bytes, &chars, 1, buf.data(), buf.size(),
                          OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
              OCI_SUCCESS)
        << s.text();
    return std::string(buf.data(), bytes);
  }

  Session s;
  std::string t;
};

// What a driver keeps for a LOB column fetched through a define callback:
// a new locator for each row it is asked for, an indicator and a return
// code for each, and one length word of its own (never a byte count).
struct Driver {
  explicit Driver(OCIEnv *e, ub4 len) : env(e), alen(len) {}
  ~Driver()
  {
    for (auto &l : by_row)
      OCIDescriptorFree(l.second, OCI_DTYPE_LOB);
  }
  Driver(const Driver &) = delete;
  Driver &operator=(const Driver &) = delete;

  OCIEnv *env;
  ub4 alen;
  ub4 base = 0;  // rows delivered by the fetch calls before this one
  std::map<ub4, OCILobLocator *> by_row;
  std::map<ub4, sb2> ind;
  std::map<ub4, ub2> rcode;
  int calls = 0;
  bool repeated = false;  // asked twice for one row
  ub1 piece_asked = 99;

  static sb4 callback(void *ctx, OCIDefine *, ub4 iter, void **bufpp, ub4 **alenpp, ub1 *piecep,
                      void **indpp, ub2 **rcodepp)
  {
    Driver &d = *static_cast<Driver *>(ctx);
    ++d.calls;
    d.piece_asked = *piecep;
    const ub4 row = d.base + iter;
    if (d.by_row.count(row) != 0) {
      d.repeated = true;
      return OCI_ERROR;
    }
    OCILobLocator *loc = nullptr;
    if (OCIDescriptorAlloc(d.env, reinterpret_cast<void **>(&loc), OCI_DTYPE_LOB, 0, nullptr) !=
        OCI_SUCCESS)
      return OCI_ERROR;
    d.by_row[row] = loc;
    d.ind[row] = 7;
    d.rcode[row] = 77;
    *bufpp = loc;
    *alenpp = &d.alen;
    *piecep = OCI_ONE_PIECE;
    *indpp = &d.ind[row];
    *rcodepp = &d.rcode[row];
    return OCI_CONTINUE;
  }
};

constexpr ub4 kMaxRows = 3;

sword define_locator(Stmt &st, ub4 pos, ub2 dty, sb2 *ind, OCIDefine **d)
{
  return OCIDefineByPos(st.st, d, st.ses.err, pos, nullptr, -1, dty, ind, nullptr, nullptr,
                        OCI_DYNAMIC_FETCH);
}

struct Case {
  const char *name;
  bool after_execute;    // defines made after the execute
  ub4 nrows;             // rows per fetch call
  ub4 alen;              // what the driver's length word holds
  bool execute_fetches;  // the execute delivers the first nrows rows
  bool id_first;         // the ordinary column defined before the execute
};

// Define callbacks handing out a new locator per row, for a CLOB and a
// BLOB column beside an ordinary one, over several fetch calls of one or
// more rows: every locator reads its row's value, a NULL LOB has
// indicator -1 and its locator is left alone.
TEST_P(PieceReadLob, CallbackLocatorsReadEachRow)
{
  const Case cases[] = {
      {"before, one row a call, length 0", false, 1, 0, false, true},
      {"after, two rows a call, length -1", true, 2, static_cast<ub4>(-1), false, false},
      {"before, three rows a call, pointer length", false, 3, sizeof(void *), false, true},
      {"after a row came with the execute, one row a call", true, 1, 0, false, true},
      {"before, the execute fetching two rows", false, 2, 0, true, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT id, c, b FROM " + t + " ORDER BY id"), OCI_SUCCESS) << s.text();
    Driver dc(s.env, k.alen), db(s.env, k.alen);
    int ids[kMaxRows] = {};
    sb2 cind[kMaxRows], bind_[kMaxRows];
    auto define_id = [&] {
      OCIDefine *did = nullptr;
      ASSERT_EQ(OCIDefineByPos(st.st, &did, s.err, 1, ids, sizeof ids[0], SQLT_INT, nullptr,
                               nullptr, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    };
    auto define = [&] {
      OCIDefine *dcl = nullptr, *dbl = nullptr;
      if (!k.id_first) {
        ASSERT_NO_FATAL_FAILURE(define_id());
      }
      ASSERT_EQ(define_locator(st, 2, SQLT_CLOB, cind, &dcl), OCI_SUCCESS) << s.text();
      ASSERT_EQ(define_locator(st, 3, SQLT_BLOB, bind_, &dbl), OCI_SUCCESS) << s.text();
      ASSERT_EQ(OCIDefineDynamic(dcl, s.err, &dc, Driver::callback), OCI_SUCCESS);
      ASSERT_EQ(OCIDefineDynamic(dbl, s.err, &db, Driver::callback), OCI_SUCCESS);
    };
    ub4 done = 0;
    // One execute or fetch call delivering rows from `done` on.
    auto deliver = [&](sword rc) {
      ASSERT_TRUE(rc == OCI_SUCCESS || rc == OCI_NO_DATA) << rc << " " << s.text();
      ub4 got = 0;
      ASSERT_EQ(OCIAttrGet(st.st, OCI_HTYPE_STMT, &got, nullptr, OCI_ATTR_ROWS_FETCHED, s.err),
                OCI_SUCCESS);
      ASSERT_EQ(got, rc == OCI_SUCCESS ? k.nrows : (rows().size() - done));
      for (ub4 i = 0; i < got; ++i) {
        const Row &want = rows()[done + i];
        EXPECT_EQ(ids[i], want.id);
        EXPECT_EQ(cind[i], want.c.is_null ? -1 : 0) << "row " << done + i;
        EXPECT_EQ(bind_[i], want.b.is_null ? -1 : 0) << "row " << done + i;
      }
      done += got;
    };
    auto before_call = [&] {
      dc.base = db.base = done;
      memset(cind, 0x55, sizeof cind);
      memset(bind_, 0x55, sizeof bind_);
    };
    if (k.id_first) {
      ASSERT_NO_FATAL_FAILURE(define_id());
    }
    if (!k.after_execute) {
      ASSERT_NO_FATAL_FAILURE(define());
    }
    sword rc = OCI_SUCCESS;
    if (k.execute_fetches) {
      before_call();
      rc = st.exec(k.nrows);
      ASSERT_NO_FATAL_FAILURE(deliver(rc));
    } else {
      ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
    }
    if (k.after_execute) {
      ASSERT_NO_FATAL_FAILURE(define());
    }
    for (int call = 0; call < 10 && rc == OCI_SUCCESS; ++call) {
      before_call();
      rc = OCIStmtFetch2(st.st, s.err, k.nrows, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      ASSERT_NO_FATAL_FAILURE(deliver(rc));
    }
    EXPECT_EQ(rc, OCI_NO_DATA) << s.text();
    EXPECT_EQ(done, rows().size());
    EXPECT_FALSE(dc.repeated);
    EXPECT_FALSE(db.repeated);
    EXPECT_EQ(dc.calls, static_cast<int>(rows().size()));
    EXPECT_EQ(db.calls, static_cast<int>(rows().size()));
    for (ub4 r = 0; r < done && !HasFailure(); ++r) {
      const Row &want = rows()[r];
      SCOPED_TRACE("row " + std::to_string(r));
      EXPECT_EQ(dc.ind[r], want.c.is_null ? -1 : 0);
      EXPECT_EQ(db.ind[r], want.b.is_null ? -1 : 0);
      EXPECT_EQ(dc.by_row[r]->isInit, want.c.is_null ? 0 : 1);
      EXPECT_EQ(db.by_row[r]->isInit, want.b.is_null ? 0 : 1);
      if (!want.c.is_null) {
        EXPECT_EQ(dc.rcode[r], 0);
        EXPECT_EQ(dc.by_row[r]->dty, SQLT_CLOB);
        EXPECT_EQ(read_lob(dc.by_row[r], true), want.c.value);
      }
      if (!want.b.is_null) {
        EXPECT_EQ(db.rcode[r], 0);
        EXPECT_EQ(db.by_row[r]->dty, SQLT_BLOB);
        EXPECT_EQ(read_lob(db.by_row[r], false), want.b.value);
      }
    }
  }
}

// The same CLOB column twice: once streamed as text into the callback's
// small buffers, once into the row's locator.  Both callbacks are asked in
// row order, column by column; the text and the locator agree.
TEST_P(PieceReadLob, StreamedTextBesideLocator)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT c, c FROM " + t + " WHERE c IS NOT NULL ORDER BY id"), OCI_SUCCESS);
  struct Text {
    std::vector<std::string> values;
    std::vector<std::string> order;  // "t<row>" / "l<row>" for each call
    char piece[700];
    ub4 len = 0;
    sb2 ind = 0;
    ub4 row = 99;
  } text;
  Driver loc(s.env, 0);
  auto text_cb = [](void *ctx, OCIDefine *, ub4 iter, void **bufpp, ub4 **alenpp, ub1 *,
                    void **indpp, ub2 **rcodepp) -> sb4 {
    Text &x = *static_cast<Text *>(ctx);
    if (x.row != 99)
      x.values[x.row].append(x.piece, x.len);  // the piece read before
    if (x.values.size() <= iter)
      x.values.resize(iter + 1);
    x.row = iter;
    if (x.order.empty() || x.order.back() != "t" + std::to_string(iter))
      x.order.push_back("t" + std::to_string(iter));
    x.len = sizeof x.piece;
    *bufpp = x.piece;
    *alenpp = &x.len;
    *indpp = &x.ind;
    *rcodepp = nullptr;
    return OCI_CONTINUE;
  };
  struct Both {
    Text *text;
    Driver *loc;
  } both{&text, &loc};
  auto loc_cb = [](void *ctx, OCIDefine *d, ub4 iter, void **bufpp, ub4 **alenpp, ub1 *piecep,
                   void **indpp, ub2 **rcodepp) -> sb4 {
    Both &b = *static_cast<Both *>(ctx);
    b.text->order.push_back("l" + std::to_string(iter));
    return Driver::callback(b.loc, d, iter, bufpp, alenpp, piecep, indpp, rcodepp);
  };
  OCIDefine *dt = nullptr, *dl = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &dt, s.err, 1, nullptr, 100000, SQLT_CHR, nullptr, nullptr,
                           nullptr, OCI_DYNAMIC_FETCH),
            OCI_SUCCESS);
  ASSERT_EQ(define_locator(st, 2, SQLT_CLOB, nullptr, &dl), OCI_SUCCESS);
  ASSERT_EQ(OCIDefineDynamic(dt, s.err, &text, text_cb), OCI_SUCCESS);
  ASSERT_EQ(OCIDefineDynamic(dl, s.err, &both, loc_cb), OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  ASSERT_EQ(OCIStmtFetch2(st.st, s.err, 4, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
      << s.text();
  text.values[text.row].append(text.piece, text.len);

  std::vector<std::string> want;
  for (const Row &r : rows())
    if (!r.c.is_null)
      want.push_back(r.c.value);
  EXPECT_EQ(text.values, want);
  EXPECT_EQ(text.order, (std::vector<std::string>{"t0", "l0", "t1", "l1", "t2", "l2", "t3", "l3"}));
  ASSERT_EQ(loc.by_row.size(), want.size());
  for (ub4 r = 0; r < want.size(); ++r) {
    EXPECT_EQ(read_lob(loc.by_row[r], true), want[r]) << "row " << r;
  }
}

// Without callbacks: each fetch call answers 99 (03130) for each LOB of
// each row until the application gives that row's locator with
// OCIStmtSetPieceInfo (its length word holding 0), and then goes on.
TEST_P(PieceReadLob, NeedDataLoopWithLocators)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT c, b FROM " + t + " ORDER BY id"), OCI_SUCCESS);
  OCIDefine *dcl = nullptr, *dbl = nullptr;
  ASSERT_EQ(define_locator(st, 1, SQLT_CLOB, nullptr, &dcl), OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  ASSERT_EQ(define_locator(st, 2, SQLT_BLOB, nullptr, &dbl), OCI_SUCCESS);

  Driver dc(s.env, 0), db(s.env, 0);
  std::vector<std::string> asked;
  ub4 done = 0;
  sword rc = OCI_SUCCESS;
  for (int call = 0; call < 10 && rc == OCI_SUCCESS; ++call) {
    rc = OCIStmtFetch2(st.st, s.err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    for (int turn = 0; rc == OCI_NEED_DATA && turn < 10; ++turn) {
      EXPECT_EQ(s.code(), 3130);
      void *h = nullptr;
      ub4 type = 0, iter = 99, idx = 0;
      ub1 inout = 0, piece = 99;
      ASSERT_EQ(OCIStmtGetPieceInfo(st.st, s.err, &h, &type, &inout, &iter, &idx, &piece),
                OCI_SUCCESS);
      ASSERT_TRUE(h == dcl || h == dbl);
      EXPECT_EQ(type, static_cast<ub4>(OCI_HTYPE_DEFINE));
      EXPECT_EQ(inout, OCI_PARAM_OUT);
      asked.push_back((h == dcl ? "c" : "b") + std::to_string(done + iter));
      Driver &d = h == dcl ? dc : db;
      d.base = done;
      void *buf = nullptr;
      ub4 *alenp = nullptr;
      void *indp = nullptr;
      ub2 *rcodep = nullptr;
      ASSERT_EQ(Driver::callback(&d, static_cast<OCIDefine *>(h), iter, &buf, &alenp, &piece, &indp,
                                 &rcodep),
                OCI_CONTINUE)
          << ::testing::PrintToString(asked);
      ASSERT_EQ(OCIStmtSetPieceInfo(h, type, s.err, buf, alenp, OCI_ONE_PIECE, indp, rcodep),
                OCI_SUCCESS)
          << s.text();
      rc = OCIStmtFetch2(st.st, s.err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    }
    ASSERT_TRUE(rc == OCI_SUCCESS || rc == OCI_NO_DATA) << rc << " " << s.text();
    ub4 got = 0;
    ASSERT_EQ(OCIAttrGet(st.st, OCI_HTYPE_STMT, &got, nullptr, OCI_ATTR_ROWS_FETCHED, s.err),
              OCI_SUCCESS);
    done += got;
  }
  EXPECT_EQ(rc, OCI_NO_DATA) << s.text();
  EXPECT_EQ(done, rows().size());
  EXPECT_EQ(asked,
            (std::vector<std::string>{"c0", "b0", "c1", "b1", "c2", "b2", "c3", "b3", "c4", "b4"}));
  for (ub4 r = 0; r < done && !HasFailure(); ++r) {
    const Row &want = rows()[r];
    SCOPED_TRACE("row " + std::to_string(r));
    EXPECT_EQ(dc.ind[r], want.c.is_null ? -1 : 0);
    EXPECT_EQ(db.ind[r], want.b.is_null ? -1 : 0);
    if (!want.c.is_null) {
      EXPECT_EQ(read_lob(dc.by_row[r], true), want.c.value);
    }
    if (!want.b.is_null) {
      EXPECT_EQ(read_lob(db.by_row[r], false), want.b.value);
    }
  }
}

// A callback handing out no locator: the fetch fails with 602 and writes
// nowhere; a BFILE define on a CLOB column is refused (00932) without
// bytes streamed into the locator.
TEST_P(PieceReadLob, NoLocatorOrWrongLocatorTypeIsRefused)
{
  struct Bad {
    void *buf;
    ub4 alen = 0;
  };
  auto cb = [](void *ctx, OCIDefine *, ub4, void **bufpp, ub4 **alenpp, ub1 *piecep, void **indpp,
               ub2 **rcodepp) -> sb4 {
    Bad &b = *static_cast<Bad *>(ctx);
    *bufpp = b.buf;
    *alenpp = &b.alen;
    *piecep = OCI_ONE_PIECE;
    *indpp = nullptr;
    *rcodepp = nullptr;
    return OCI_CONTINUE;
  };
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT c FROM " + t + " WHERE id = 1"), OCI_SUCCESS);
    OCIDefine *d = nullptr;
    ASSERT_EQ(define_locator(st, 1, SQLT_CLOB, nullptr, &d), OCI_SUCCESS);
    char not_a_locator[8] = "abcdefg";
    Bad bad{not_a_locator};
    ASSERT_EQ(OCIDefineDynamic(d, s.err, &bad, cb), OCI_SUCCESS);
    ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
    EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(s.text(), "input buffer is null, row:0");
    EXPECT_STREQ(not_a_locator, "abcdefg");
  }
  {
    Stmt st(s);
    ASSERT_EQ(st.prepare("SELECT c FROM " + t + " WHERE id = 3"), OCI_SUCCESS);
    OCIDefine *d = nullptr;
    ASSERT_EQ(define_locator(st, 1, SQLT_BFILE, nullptr, &d), OCI_SUCCESS);
    OCILobLocator *loc = nullptr;
    ASSERT_EQ(OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&loc), OCI_DTYPE_LOB, 0, nullptr),
              OCI_SUCCESS);
    Bad bad{loc};
    ASSERT_EQ(OCIDefineDynamic(d, s.err, &bad, cb), OCI_SUCCESS);
    ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
    EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(s.code(), 932) << s.text();
    EXPECT_EQ(OCIDescriptorFree(loc, OCI_DTYPE_LOB), OCI_SUCCESS);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, PieceReadLob, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
