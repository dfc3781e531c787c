// Dynamic-fetch defines (OCI_DYNAMIC_FETCH) over rows with NULLs at the
// start, in the middle and at the end, read as drivers read them: by the
// need-data loop (OCIStmtFetch2 -> 99, OCIStmtGetPieceInfo,
// OCIStmtSetPieceInfo) and by define callbacks, one row a fetch call and
// all rows in one call, into a 4-byte piece buffer, with and without an
// indicator for the pieces.  Every case must end with OCI_NO_DATA; a NULL
// row without an indicator fails the call that ends its read with 01405
// and the later rows still come; every piece's length word counts the
// bytes placed and nothing goes past the piece buffer; a binary define of
// a character column gets the column's bytes and a character define of a
// RAW column their hex text.  Both protocol roads read them alike.
#include <string.h>

#include <string>
#include <vector>

#include "execute_support.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

constexpr ub4 kPiece = 4;
constexpr unsigned char kUntouched = 0xEE;
const char kNull[] = "<NULL>";

enum class Column { Raw, Text };
enum class Reader { Polling, Callback };

struct Case {
  std::string name;
  Column column;
  Reader reader;
  bool indicator;  // an indicator given with every piece buffer
  ub4 rows_a_call;
  std::vector<const char *> rows;  // nullptr: NULL
  ub2 dty = SQLT_BIN;              // SQLT_CHR: a RAW column's bytes as hex text
  Road road = Road::PrepareExecute;
};

// What a define of the case's type gets for a value: its bytes, or their
// hex text.
std::string expected(const Case &c, const char *v)
{
  if (c.dty != SQLT_CHR)
    return v;
  static const char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (const char *p = v; *p != '\0'; ++p) {
    hex += kHex[static_cast<unsigned char>(*p) >> 4];
    hex += kHex[static_cast<unsigned char>(*p) & 0xF];
  }
  return hex;
}

// Values longer than a piece (10 bytes: pieces of 4, 4, 2) and shorter.
const char kLong[] = "abcdefghij";
const char kShort[] = "xyz";

const std::vector<const char *> kNullFirst = {nullptr, kLong, kShort};
const std::vector<const char *> kNullMiddle = {kLong, nullptr, kShort};
const std::vector<const char *> kNullLast = {kLong, kShort, nullptr};

// What one read gives: each row's bytes (kNull when its indicator said
// NULL) and the length of each of its pieces; the result and error code
// of each fetch call that did not ask for a piece.
struct Outcome {
  std::vector<std::string> rows;
  std::vector<std::vector<ub4>> pieces;
  std::vector<std::pair<sword, sb4>> calls;
  std::string fault;  // a piece whose length word disagrees with its bytes
};

// A piece handed out: its buffer (filled with kUntouched first), length
// word and indicator, and the row it is for.
struct Pending {
  bool active = false;
  ub4 row = 0;
  unsigned char buf[kPiece + 4];
  ub4 alen = 0;
  sb2 ind = 7;
};

// Takes the piece that was handed out into the outcome, once the library
// filled it: the bytes up to its length, which must lie within the buffer
// handed out (the bytes after it untouched).
void take(Pending &p, Outcome &o)
{
  if (!p.active)
    return;
  p.active = false;
  if (p.row >= o.rows.size()) {
    o.rows.resize(p.row + 1);
    o.pieces.resize(p.row + 1);
  }
  if (p.ind == -1) {
    o.rows[p.row] = kNull;
    return;
  }
  if (p.alen > kPiece) {
    o.fault = "a length word of " + std::to_string(p.alen) + " for a piece of " +
              std::to_string(kPiece) + " bytes";
    return;
  }
  for (size_t i = kPiece; i < sizeof p.buf; ++i)
    if (p.buf[i] != kUntouched)
      o.fault = "a byte placed past the piece buffer";
  if (p.alen != 0) {
    o.rows[p.row].append(reinterpret_cast<char *>(p.buf), p.alen);
    o.pieces[p.row].push_back(p.alen);
  }
}

void hand_out(Pending &p, ub4 row)
{
  p.active = true;
  p.row = row;
  memset(p.buf, kUntouched, sizeof p.buf);
  p.alen = kPiece;
  p.ind = 7;
}

struct CallbackCtx {
  Pending p;
  Outcome *o;
  bool indicator;
  ub4 base;  // the first row of the running fetch call
};

sb4 define_cb(void *ctx, OCIDefine *, ub4 iter, void **bufp, ub4 **alenp, ub1 *piecep, void **indp,
              ub2 **rcodep)
{
  CallbackCtx &c = *static_cast<CallbackCtx *>(ctx);
  take(c.p, *c.o);
  hand_out(c.p, c.base + iter);
  *bufp = c.p.buf;
  *alenp = &c.p.alen;
  *indp = c.indicator ? &c.p.ind : nullptr;
  *rcodep = nullptr;
  (void)piecep;
  return OCI_CONTINUE;
}

// Reads the whole result, at most 40 fetch calls (a read that never ends
// stops there).
Outcome read_all(Session &s, Stmt &st, OCIDefine *d, const Case &c)
{
  Outcome o;
  CallbackCtx cb{Pending{}, &o, c.indicator, 0};
  if (c.reader == Reader::Callback) {
    EXPECT_EQ(OCIDefineDynamic(d, s.err, &cb, define_cb), OCI_SUCCESS);
  }
  ub4 &base = cb.base;  // the first row of the running fetch call
  Pending poll;
  for (int calls = 0; calls < 40; ++calls) {
    sword rc = OCIStmtFetch2(st.st, s.err, c.rows_a_call, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    while (rc == OCI_NEED_DATA && c.reader == Reader::Polling) {
      void *h = nullptr;
      ub4 type = 0, iter = 0, idx = 0;
      ub1 inout = 0, piece = 0;
      EXPECT_EQ(OCIStmtGetPieceInfo(st.st, s.err, &h, &type, &inout, &iter, &idx, &piece),
                OCI_SUCCESS);
      if (h != d || type != OCI_HTYPE_DEFINE) {
        o.fault = "the piece asked for is not the define's";
        return o;
      }
      take(poll, o);
      hand_out(poll, base + iter);
      EXPECT_EQ(OCIStmtSetPieceInfo(h, type, s.err, poll.buf, &poll.alen, piece,
                                    c.indicator ? &poll.ind : nullptr, nullptr),
                OCI_SUCCESS);
      rc = OCIStmtFetch2(st.st, s.err, c.rows_a_call, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    }
    take(poll, o);
    take(cb.p, o);
    o.calls.emplace_back(rc, rc == OCI_SUCCESS ? 0 : s.code());
    if (rc == OCI_NO_DATA || (rc == OCI_ERROR && s.code() != 1405))
      break;
    base += c.rows_a_call;
  }
  o.rows.resize(c.rows.size());
  o.pieces.resize(c.rows.size());
  return o;
}

class DynamicFetchNulls : public ::testing::TestWithParam<Case>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    t = exec_test::own_name("DFN", "T");
    s.sql("CREATE OR REPLACE TABLE " + t + " (id INT, r RAW(20), v VARCHAR2(20))");
  }
  void TearDown() override { s.sql("DROP TABLE IF EXISTS " + t); }

  Session s{GetParam().road};
  std::string t;
};

TEST_P(DynamicFetchNulls, EveryRowThenNoData)
{
  const Case &c = GetParam();
  for (size_t i = 0; i < c.rows.size(); ++i) {
    std::string v = c.rows[i] ? std::string("'") + c.rows[i] + "'" : "NULL";
    s.sql("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", " + v + ", " + v + ")");
  }
  Stmt st(s);
  ASSERT_EQ(st.prepare(std::string("SELECT ") + (c.column == Column::Raw ? "r" : "v") + " FROM " +
                       t + " ORDER BY id"),
            OCI_SUCCESS);
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &d, s.err, 1, nullptr, 100, c.dty, nullptr, nullptr, nullptr,
                           OCI_DYNAMIC_FETCH),
            OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();

  Outcome o = read_all(s, st, d, c);
  EXPECT_EQ(o.fault, "");
  ASSERT_FALSE(o.calls.empty());
  EXPECT_EQ(o.calls.back().first, OCI_NO_DATA) << "the read does not end";

  // Each row's bytes, in pieces of at most 4 bytes; a NULL row is NULL by
  // its indicator, or has no bytes and its call failed with 01405.
  std::vector<std::string> want_rows;
  std::vector<std::vector<ub4>> want_pieces;
  for (const char *v : c.rows) {
    want_rows.push_back(v ? expected(c, v) : (c.indicator ? kNull : ""));
    std::vector<ub4> p;
    for (size_t left = v ? expected(c, v).size() : 0; left > 0;
         left -= std::min<size_t>(left, kPiece))
      p.push_back(static_cast<ub4>(std::min<size_t>(left, kPiece)));
    want_pieces.push_back(p);
  }
  EXPECT_EQ(o.rows, want_rows);
  EXPECT_EQ(o.pieces, want_pieces);

  size_t failed_calls = 0;
  for (const auto &call : o.calls) {
    if (call.first == OCI_ERROR) {
      EXPECT_EQ(call.second, 1405);
      ++failed_calls;
    } else {
      EXPECT_TRUE(call.first == OCI_SUCCESS || call.first == OCI_NO_DATA) << call.first;
    }
  }
  // One row a call: the NULL row's own call fails; all rows in one call:
  // the call that ends their read (the need-data calls before it keep the
  // 01405 recorded).
  EXPECT_EQ(failed_calls, c.indicator ? 0u : 1u);
  if (c.rows_a_call == 1 && !c.indicator) {
    size_t null_row = 0;
    while (c.rows[null_row] != nullptr)
      ++null_row;
    ASSERT_GT(o.calls.size(), null_row);
    EXPECT_EQ(o.calls[null_row].first, OCI_ERROR);
  }
}

std::vector<Case> cases(Road road)
{
  struct Rows {
    const char *name;
    std::vector<const char *> rows;
  };
  const Rows row_sets[] = {
      {"NullFirst", kNullFirst}, {"NullMiddle", kNullMiddle}, {"NullLast", kNullLast}};
  std::vector<Case> out;
  for (Column col : {Column::Raw, Column::Text})
    for (Reader r : {Reader::Polling, Reader::Callback})
      // A RAW column with an indicator was read right before; a character
      // column's bytes were not (hex), with or without one.
      for (bool ind :
           col == Column::Raw ? std::vector<bool>{false} : std::vector<bool>{false, true})
        for (ub4 n : {1u, 3u})
          for (const Rows &rs : row_sets) {
            std::string name = std::string(col == Column::Raw ? "Raw" : "Text") +
                               (r == Reader::Polling ? "Polling" : "Callback") +
                               (ind ? "Indicator" : "NoIndicator") +
                               (n == 1 ? "OneRow" : "AllRows") + rs.name;
            out.push_back({name, col, r, ind, n, rs.rows});
          }
  // A RAW column read as text: hex, two characters a byte, in pieces that
  // fill the buffer and no more.
  for (Reader r : {Reader::Polling, Reader::Callback})
    for (ub4 n : {1u, 3u}) {
      std::string name = std::string("RawAsText") +
                         (r == Reader::Polling ? "Polling" : "Callback") +
                         (n == 1 ? "OneRow" : "AllRows");
      out.push_back({name, Column::Raw, r, true, n, kNullMiddle, SQLT_CHR});
    }
  for (Case &c : out)
    c.road = road;
  return out;
}

INSTANTIATE_TEST_SUITE_P(Plain, DynamicFetchNulls, ::testing::ValuesIn(cases(Road::Plain)),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(PrepareExecute, DynamicFetchNulls,
                         ::testing::ValuesIn(cases(Road::PrepareExecute)),
                         [](const ::testing::TestParamInfo<Case> &i) { return i.param.name; });

}  // namespace
