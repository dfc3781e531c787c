// Dynamic-fetch defines against the server (prepare-execute road): the
// need-data loop reading a 1 MiB value in 8 KiB pieces, define callbacks of
// a streamed type with values of growing length over several rows and of a
// non-streamed type (every row's value, not only the first one's), and
// in-callback binds whose later values are longer than the first.
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "execute_support.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "values/oci_number.h"

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

namespace {

class PieceRead : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    t = "pr_" + std::to_string(std::hash<std::string>()(
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name()) %
                               1000000);
    s.sql("CREATE OR REPLACE TABLE " + t + " (id INT, doc LONGTEXT)");
  }
  void TearDown() override { s.sql("DROP TABLE IF EXISTS " + t); }

  Session s{GetParam()};
  std::string t;
};

sword define_dynamic(Stmt &st, ub4 pos, sb4 size, ub2 dty, OCIDefine **d)
{
  return OCIDefineByPos(st.st, d, st.ses.err, pos, nullptr, size, dty, nullptr, nullptr, nullptr,
                        OCI_DYNAMIC_FETCH);
}

TEST_P(PieceRead, MegabyteValueInEightKilobytePieces)
{
  const size_t kSize = 1 << 20, kPiece = 8192;
  // A value whose every piece differs: 26 letters shifted by the block.
  s.sql("INSERT INTO " + t +
        " SELECT 1, GROUP_CONCAT(SUBSTR('abcdefghijklmnopqrstuvwxyz', 1 + MOD(seq, 26), 1) "
        "ORDER BY seq SEPARATOR '') FROM seq_0_to_1048575");
  ASSERT_EQ(s.column("SELECT LENGTH(doc) FROM " + t), (std::vector<std::string>{"1048576"}));
  std::string want;
  for (size_t i = 0; i < kSize; ++i)
    want += static_cast<char>('a' + i % 26);

  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT doc FROM " + t), OCI_SUCCESS);
  OCIDefine *d = nullptr;
  ASSERT_EQ(define_dynamic(st, 1, static_cast<sb4>(kSize), SQLT_CHR, &d), OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();

  std::string got;
  std::vector<ub1> pieces;
  char buf[kPiece];
  sword rc = OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
  while (rc == OCI_NEED_DATA) {
    EXPECT_EQ(s.code(), 3130);
    void *h = nullptr;
    ub4 type = 0, iter = 9, idx = 0;
    ub1 inout = 0, piece = 0;
    ASSERT_EQ(OCIStmtGetPieceInfo(st.st, s.err, &h, &type, &inout, &iter, &idx, &piece),
              OCI_SUCCESS);
    ASSERT_EQ(h, d);
    ASSERT_EQ(type, static_cast<ub4>(OCI_HTYPE_DEFINE));
    EXPECT_EQ(inout, OCI_PARAM_OUT);
    EXPECT_EQ(iter, 0u);
    pieces.push_back(piece);
    ub4 alen = kPiece;
    sb2 ind = 5;
    ub2 rcode = 0;
    ASSERT_EQ(OCIStmtSetPieceInfo(h, type, s.err, buf, &alen, piece, &ind, &rcode), OCI_SUCCESS);
    rc = OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    ASSERT_TRUE(rc == OCI_NEED_DATA || rc == OCI_SUCCESS) << rc << " " << s.text();
    ASSERT_LE(alen, kPiece);
    EXPECT_EQ(ind, 0);
    got.append(buf, alen);
    ASSERT_LE(pieces.size(), kSize / kPiece + 1);
  }
  EXPECT_EQ(rc, OCI_SUCCESS) << s.text();
  EXPECT_EQ(got.size(), kSize);
  EXPECT_TRUE(got == want) << "the pieces do not make the value";
  ASSERT_EQ(pieces.size(), kSize / kPiece);
  EXPECT_EQ(pieces.front(), OCI_FIRST_PIECE);
  EXPECT_EQ(pieces[1], OCI_NEXT_PIECE);
  EXPECT_EQ(OCIStmtFetch2(st.st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
}

// Define callbacks over three rows: a streamed column with values of
// growing length (each piece into the callback's small buffer) and a
// number column (non-streamed: one whole value a row; every row gets its
// value, not only the first).
TEST_P(PieceRead, DefineCallbacksGetEveryRowOfGrowingLength)
{
  s.sql("INSERT INTO " + t + " VALUES (10, 'ab'), (20, 'cdefghij'), (30, 'klmnopqrstuvwxyz0123')");
  Stmt st(s);
  ASSERT_EQ(st.prepare("SELECT id, doc FROM " + t + " ORDER BY id"), OCI_SUCCESS);
  struct Ctx {
    int ids[3] = {};       // the row fetch's buffer of the number column
    int got_ids[3] = {};   // where the callback puts each row's number
    sb2 id_ind[3] = {};
    std::vector<std::string> docs{3};
    char piece[6];
    ub4 piece_len = 0;
    ub4 last_row = 99;
    int calls = 0;
  } c;
  OCIDefine *did = nullptr, *ddoc = nullptr;
  ASSERT_EQ(OCIDefineByPos(st.st, &did, s.err, 1, c.ids, sizeof c.ids[0], SQLT_INT, c.id_ind,
                           nullptr, nullptr, OCI_DYNAMIC_FETCH),
            OCI_SUCCESS);
  ASSERT_EQ(define_dynamic(st, 2, 1000, SQLT_CHR, &ddoc), OCI_SUCCESS);
  auto id_cb = [](void *ctx, OCIDefine *, ub4 iter, void **bufp, ub4 **alenp, ub1 *piecep,
                  void **indp, ub2 **rcodep) -> sb4 {
    Ctx &x = *static_cast<Ctx *>(ctx);
    static ub4 len = sizeof(int);
    *bufp = &x.got_ids[iter];
    *alenp = &len;
    *piecep = OCI_ONE_PIECE;
    *indp = nullptr;
    *rcodep = nullptr;
    return OCI_CONTINUE;
  };
  auto doc_cb = [](void *ctx, OCIDefine *, ub4 iter, void **bufp, ub4 **alenp, ub1 *piecep,
                   void **indp, ub2 **rcodep) -> sb4 {
    Ctx &x = *static_cast<Ctx *>(ctx);
    if (x.last_row < 3)
      x.docs[x.last_row].append(x.piece, x.piece_len);  // the piece read before
    x.last_row = iter;
    ++x.calls;
    x.piece_len = sizeof x.piece;
    *bufp = x.piece;
    *alenp = &x.piece_len;
    *indp = nullptr;
    *rcodep = nullptr;
    (void)piecep;
    return OCI_CONTINUE;
  };
  ASSERT_EQ(OCIDefineDynamic(did, s.err, &c, id_cb), OCI_SUCCESS);
  ASSERT_EQ(OCIDefineDynamic(ddoc, s.err, &c, doc_cb), OCI_SUCCESS);
  ASSERT_EQ(st.exec(0), OCI_SUCCESS) << s.text();
  // Each piece is taken when the callback is asked for the next buffer;
  // the last one after the fetch.
  sword rc = OCIStmtFetch2(st.st, s.err, 3, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
  EXPECT_EQ(rc, OCI_SUCCESS) << s.text();
  c.docs[2].append(c.piece, c.piece_len);
  EXPECT_EQ(c.got_ids[0], 10);
  EXPECT_EQ(c.got_ids[1], 20);
  EXPECT_EQ(c.got_ids[2], 30);
  EXPECT_EQ(c.docs, (std::vector<std::string>{"ab", "cdefghij", "klmnopqrstuvwxyz0123"}));
}

// An array INSERT whose NUMBER values come from an in-callback, the later
// ones longer than the first: every row arrives whole.
TEST_P(PieceRead, InCallbackValuesLongerThanTheFirst)
{
  Stmt st(s);
  ASSERT_EQ(st.prepare("INSERT INTO " + t + " (id, doc) VALUES (:1, 'x')"), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(st.st, &b, s.err, 1, nullptr, 22, SQLT_VNU, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DATA_AT_EXEC),
            OCI_SUCCESS);
  struct Feed {
    OCIError *err;
    OCINumber n[3];
  } f{s.err, {}};
  const sb8 values[3] = {5, 1234567, 987654321};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(OCINumberFromInt(s.err, &values[i], sizeof values[i], OCI_NUMBER_SIGNED, &f.n[i]),
              OCI_SUCCESS);
  ASSERT_LT(f.n[0].OCINumberPart[0], f.n[2].OCINumberPart[0]);
  auto cb = [](void *ctx, OCIBind *, ub4 iter, ub4, void **bufp, ub4 *alenp, ub1 *piecep,
               void **indp) -> sb4 {
    Feed &x = *static_cast<Feed *>(ctx);
    static sb2 ok = 0;
    *bufp = x.n[iter].OCINumberPart;
    *alenp = x.n[iter].OCINumberPart[0] + 1u;  // VARNUM: length byte and the bytes
    *piecep = OCI_ONE_PIECE;
    *indp = &ok;
    return OCI_CONTINUE;
  };
  ASSERT_EQ(OCIBindDynamic(b, s.err, &f, cb, nullptr, nullptr), OCI_SUCCESS);
  ASSERT_EQ(st.exec(3), OCI_SUCCESS) << s.text();
  EXPECT_EQ(s.column("SELECT id FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{"5", "1234567", "987654321"}));
}

INSTANTIATE_TEST_SUITE_P(Roads, PieceRead, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
