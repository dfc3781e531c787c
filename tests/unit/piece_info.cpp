// Piece bookkeeping without a server: OCIStmtSetPieceInfo's checks and the
// length limit of bind pieces, OCIStmtGetPieceInfo during a send sequence,
// and the bind-name ring check of PL/SQL tables.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/oci_bind_handle.h"
#include "statements/oci_piece.h"
#include "statements/oci_plsql_out.h"
#include "stmt_support.h"

using stmt_test::StmtFixture;

namespace {

// Tests the piece bookkeeping without a server. Each fixture test prepares a one-placeholder
// insert and binds position 1 as a 10-byte long with no buffer and data at execution time, so its
// value can only arrive through OCIStmtSetPieceInfo. set() wraps that call for the bind or for
// another handle. Some tests write bind or statement fields directly to put them in the state a
// send sequence would leave.
class PieceInfo : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(f.prepare("insert into t values(:a)"), OCI_SUCCESS);
    // The size of 10 is the limit that the piece-length test runs into, and OCI_DATA_AT_EXEC
    // leaves the value to the piece calls.
    ASSERT_EQ(f.bind_pos(1, nullptr, 10, SQLT_LNG, &b, OCI_DATA_AT_EXEC), OCI_SUCCESS);
  }
  sword set(ub4 type, const void *buf, ub4 len, ub1 piece, void *h = nullptr)
  {
    // The length is passed by pointer, so it is kept in a member that outlives the call.
    alen = len;
    // A null h selects the fixture's bind.
    return OCIStmtSetPieceInfo(h ? h : b, type, f.err, buf, &alen, piece, nullptr, nullptr);
  }
  StmtFixture f;
  OCIBind *b = nullptr;
  ub4 alen = 0;
};

TEST_F(PieceInfo, RefusesBadHandlesTypesAndBuffers)
{
  EXPECT_EQ(OCIStmtSetPieceInfo(nullptr, OCI_HTYPE_BIND, f.err, "x", &alen, 1, nullptr, nullptr),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStmtSetPieceInfo(b, OCI_HTYPE_BIND, f.err, "x", nullptr, 1, nullptr, nullptr),
            OCI_INVALID_HANDLE);
  // A bind handed in as a define is not taken for one.
  EXPECT_EQ(set(OCI_HTYPE_DEFINE, "x", 1, OCI_FIRST_PIECE), OCI_INVALID_HANDLE);

  // The handle is refused, and the error record still gets code 602 with the type in its text.
  EXPECT_EQ(set(OCI_HTYPE_STMT, "x", 1, OCI_FIRST_PIECE, f.stmt), OCI_INVALID_HANDLE);
  EXPECT_EQ(f.err_code(), 602);
  EXPECT_EQ(f.err_text(), "type error 4");

  struct Case {
    const char *name;
    const char *buf;
    ub4 len;
    ub1 piece;
    sword rc;
  };
  // The piece flag decides the case: a null buffer or a zero length on a first or next piece gives
  // 24306, but a null, empty last piece is accepted.
  const Case cases[] = {
      {"no_buffer", nullptr, 3, OCI_FIRST_PIECE, OCI_ERROR},
      {"no_length", "abc", 0, OCI_NEXT_PIECE, OCI_ERROR},
      {"empty_last_piece", nullptr, 0, OCI_LAST_PIECE, OCI_SUCCESS},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(set(OCI_HTYPE_BIND, c.buf, c.len, c.piece), c.rc) << c.name;
    if (c.rc == OCI_ERROR) {
      EXPECT_EQ(f.err_code(), 24306) << c.name;
      EXPECT_EQ(f.err_text(), StmtFixture::ora("24306: bad buffer for piece")) << c.name;
    }
  }
}

TEST_F(PieceInfo, BindPiecesMayNotExceedTheBoundSize)
{
  // The bind keeps the first piece's bytes, its length and its piece type.
  EXPECT_EQ(set(OCI_HTYPE_BIND, "abcdef", 6, OCI_FIRST_PIECE), OCI_SUCCESS);
  ASSERT_NE(b->var_info.valuep, nullptr);
  EXPECT_EQ(memcmp(b->var_info.valuep, "abcdef", 6), 0);
  EXPECT_EQ(b->var_info.value_sz, 6);
  EXPECT_EQ(b->var_info.piece_type, OCI_FIRST_PIECE);
  // 6 + 5 > 10
  EXPECT_EQ(set(OCI_HTYPE_BIND, "ghijk", 5, OCI_NEXT_PIECE), OCI_ERROR);
  EXPECT_EQ(f.err_code(), 24307);
  EXPECT_EQ(f.err_text(), StmtFixture::ora("24307: invalid length for piece"));
  // 6 + 4 fits; a last piece starts the count again.
  EXPECT_EQ(set(OCI_HTYPE_BIND, "ghij", 4, OCI_LAST_PIECE), OCI_SUCCESS);
  // The running sum is 0 after a last piece, so a single piece of the full 10 bytes then fits.
  EXPECT_EQ(b->var_info.piece_alen_sum, 0);
  EXPECT_EQ(set(OCI_HTYPE_BIND, "0123456789", 10, OCI_ONE_PIECE), OCI_SUCCESS);
}

TEST_F(PieceInfo, OnlyTheWaitingBindIsMarkedReady)
{
  EXPECT_EQ(set(OCI_HTYPE_BIND, "ab", 2, OCI_FIRST_PIECE), OCI_SUCCESS);
  EXPECT_FALSE(b->var_info.bind_piece_has_done);
  // This marks the bind as the one being asked for. Before this the first piece did not set
  // bind_piece_has_done.
  b->var_info.bind_piece_is_cur = 1;
  EXPECT_EQ(set(OCI_HTYPE_BIND, "cd", 2, OCI_LAST_PIECE), OCI_SUCCESS);
  EXPECT_TRUE(b->var_info.bind_piece_has_done);
}

TEST_F(PieceInfo, GetPieceInfoNamesTheBindThatWaits)
{
  void *h = nullptr;
  ub4 type = 0, iter = 99;
  ub1 inout = 0, piece = 0;
  // The init flag is not yet set and no iteration pointer is given, and the call answers
  // OCI_INVALID_HANDLE.
  EXPECT_EQ(OCIStmtGetPieceInfo(f.stmt, f.err, &h, &type, &inout, nullptr, nullptr, &piece),
            OCI_INVALID_HANDLE);
  // With the sequence flagged as started at iteration 2, the call reports the data-at-exec bind as
  // an input first piece at that iteration.
  f.stmt->stmt_piece.is_send_piece_data_init = 1;
  f.stmt->stmt_piece.piece_send_cur_iter = 2;
  ASSERT_EQ(OCIStmtGetPieceInfo(f.stmt, f.err, &h, &type, &inout, &iter, nullptr, &piece),
            OCI_SUCCESS);
  EXPECT_EQ(h, static_cast<void *>(b));
  EXPECT_EQ(type, static_cast<ub4>(OCI_HTYPE_BIND));
  EXPECT_EQ(inout, OCI_PARAM_IN);
  EXPECT_EQ(iter, 2u);
  EXPECT_EQ(piece, OCI_FIRST_PIECE);
  // A bind whose piece is ready is not asked for again.
  b->var_info.bind_piece_has_done = 1;
  h = nullptr;
  ASSERT_EQ(OCIStmtGetPieceInfo(f.stmt, f.err, &h, &type, &inout, &iter, nullptr, &piece),
            OCI_SUCCESS);
  EXPECT_EQ(h, nullptr);
  f.stmt->stmt_piece.is_send_piece_data_init = 0;
}

TEST(PieceTypes, StreamedTypesAreTheLongCharacterRawAndLobTypes)
{
  // Each code in the first list must count as streamed, and each in the second must not.
  for (ub2 t : {1, 5, 8, 9, 23, 24, 94, 95, 96, 97, 112, 113, 114, 115, 155})
    EXPECT_TRUE(dvoci::piece::is_streamed(t)) << t;
  for (ub2 t : {2, 3, 4, 6, 12, 68, 104, 108, 116, 187})
    EXPECT_FALSE(dvoci::piece::is_streamed(t)) << t;
}

TEST(PlArrayNames, RingOfThePositionsName)
{
  struct Case {
    const char *name;
    const char *sql;
    ub4 pos;
    int same;
  };
  // pos is zero-based. Positions 0 and 2 share :a, so both give 1. Position 1 holds :b alone.
  // Position 3 is past the three placeholders. :x and :X are taken as one name.
  const Case cases[] = {
      {"repeated_name", "call p(:a, :b, :a)", 0, 1},
      {"repeated_name_second_use", "call p(:a, :b, :a)", 2, 1},
      {"single_name", "call p(:a, :b, :a)", 1, 0},
      {"beyond_positions", "call p(:a, :b, :a)", 3, 0},
      {"case_folded", "call p(:x, :X)", 1, 1},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh fixture, so every statement is prepared on its own handles.
    StmtFixture f;
    ASSERT_EQ(f.prepare(c.sql), OCI_SUCCESS) << c.name;
    EXPECT_EQ(OCIPLArrayBindTheSameName(f.stmt, c.pos), c.same) << c.name;
  }
}

}  // namespace
