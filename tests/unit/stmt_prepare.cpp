// Statement prepare and reset: what a prepare leaves in the statement, its
// errors, re-prepare and release freeing the old state, the execute reset,
// scratch buffers, I/O vectors and the pre-execute name checks.
#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "statements/oci_bind.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "base/oci_malloc.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "stmt_support.h"

using stmt_test::StmtFixture;

namespace {

// Uses the stored length rather than searching for a NUL, so the terminator is checked on its own
// in the test below.
std::string sql_stmt(const OCIStmt *s)
{
  return std::string(reinterpret_cast<const char *>(s->sql_stmt), s->sql_stmt_len);
}

// The value starts zeroed, so a failed OCIAttrGet, reported with the attribute number, yields 0 to
// the caller.
template <class T>
T stmt_attr(StmtFixture &f, ub4 attr)
{
  T v{};
  EXPECT_EQ(OCIAttrGet(f.stmt, OCI_HTYPE_STMT, &v, nullptr, attr, f.err), OCI_SUCCESS) << attr;
  return v;
}

/* ---- classification and placeholders reach the statement ------------------ */

struct PrepareCase {
  const char *name;
  const char *sql;
  ub1 type;
  ub4 bind_count;  // as OCI_ATTR_BIND_COUNT reports it
  // Placeholder occurrences including repeats, as held in bind_var_size and place_holders_count.
  ub4 occurrences;
  ub4 flag;
  const char *sent;  // text kept for the server; NULL: the text as given
  // 1 when the parse found a RETURNING ... INTO clause.
  ub1 returning;
};

const PrepareCase kPrepareCases[] = {
    {"select_after_comments", "  -- note\n/* a */ SELECT 1 FROM dual", OCI_STMT_SELECT, 0, 0, 1,
     nullptr, 0},
    {"create_as_text", "CREATE TABLE t(a int)", OCI_STMT_CREATE, 0, 0, 0, nullptr, 0},
    {"drop_after_star_comment", "/* x **/ drop table t", OCI_STMT_DROP, 0, 0, 0, nullptr, 0},
    {"insert_repeated_name", "insert into t values(:a, :B, :a)", OCI_STMT_INSERT, 3, 3, 1,
     "insert into t values(?, ?, ?)", 0},
    {"numbered", "delete from t where a = :1 and b = :2", OCI_STMT_DELETE, 2, 2, 1,
     "delete from t where a = ? and b = ?", 0},
    {"no_placeholders_in_quotes", "select ':c', a from t where a = :new.b", OCI_STMT_SELECT, 0, 0,
     1, nullptr, 0},
    {"begin_block_kept", "begin :x := :x + 1; end;", OCI_STMT_BEGIN, 1, 2, 1, nullptr, 0},
    {"declare_block_kept", "declare v int; begin :v := :w; end;", OCI_STMT_DECLARE, 2, 2, 1,
     nullptr, 0},
    {"call_distinct_names", "call pkg.proc(:a, :b, :a)", OCI_STMT_CALL, 2, 3, 1,
     "call pkg.proc(?, ?, ?)", 0},
    {"update_returning", "update t set a = :v returning a into :r", OCI_STMT_UPDATE, 2, 2, 1,
     "update t set a = ? returning a into ?", 1},
};

// Makes gtest print a case by its name rather than its raw bytes.
void PrintTo(const PrepareCase &c, std::ostream *os) { *os << c.name; }

class PrepareTable : public ::testing::TestWithParam<PrepareCase>
{
};

TEST_P(PrepareTable, StatementHoldsTypeCountsAndText)
{
  const PrepareCase &c = GetParam();
  StmtFixture f;
  ASSERT_EQ(f.prepare(c.sql), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(f.stmt->is_prepare, 1);
  EXPECT_EQ(stmt_attr<ub2>(f, OCI_ATTR_STMT_TYPE), c.type);
  EXPECT_EQ(stmt_attr<ub4>(f, OCI_ATTR_BIND_COUNT), c.bind_count);
  EXPECT_EQ(f.stmt->bind_var_size, c.occurrences);
  EXPECT_EQ(f.stmt->place_holders_count, c.occurrences);
  EXPECT_EQ(f.stmt->stmt_flag, c.flag);
  EXPECT_EQ(f.stmt->has_returning_into_parse, c.returning);
  EXPECT_EQ(sql_stmt(f.stmt), c.sent ? c.sent : c.sql);
  // The stored text is NUL-terminated right after its counted length.
  EXPECT_EQ(f.stmt->sql_stmt[f.stmt->sql_stmt_len], '\0');
  // A fresh prepare sets the prefetch size to 1 and the fetch position to -1.
  EXPECT_EQ(f.stmt->prefetch_size, 1u);
  EXPECT_EQ(f.stmt->curr_fetch_pos, -1);
  EXPECT_EQ(f.stmt->stmt_prepare_count, 1);
}

INSTANTIATE_TEST_SUITE_P(Texts, PrepareTable, ::testing::ValuesIn(kPrepareCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Prepare, TextNeedNotEndInNul)
{
  StmtFixture f;
  // The length ends the text inside a longer buffer; the rest is ignored.
  const char buf[] = "select :a from dual:b";
  // 19 is the length of "select :a from dual", so ":b" past it is not scanned.
  ASSERT_EQ(OCIStmtPrepare(f.stmt, f.err, reinterpret_cast<const OraText *>(buf), 19,
                           OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_EQ(sql_stmt(f.stmt), "select ? from dual");
  EXPECT_EQ(f.stmt->bind_var_size, 1u);
  // Placeholder names are kept upper-cased with their leading colon.
  EXPECT_STREQ(f.stmt->place_holders[0], ":A");
}

TEST(Prepare, PlaceholderTableGrowsByNamesNotColons)
{
  StmtFixture f;
  // Many colons inside a literal need no slots.
  std::string sql = "select '" + std::string(50000, ':') + "', :x from dual";
  ASSERT_EQ(f.prepare(sql), OCI_SUCCESS);
  EXPECT_EQ(f.stmt->bind_var_size, 1u);
  EXPECT_LT(f.stmt->place_holders_size, 3000u);

  // Many real placeholders grow the table beyond them.
  std::string many = "select 1 from t where a in (";
  // Builds ":p0,:p1,...,:p4999", i.e. 5000 distinct placeholders.
  for (int i = 0; i < 5000; ++i)
    many += (i ? ",:p" : ":p") + std::to_string(i);
  many += ")";
  ASSERT_EQ(f.prepare(many), OCI_SUCCESS) << f.err_text();
  EXPECT_EQ(f.stmt->bind_var_size, 5000u);
  EXPECT_GT(f.stmt->place_holders_size, 5000u);
  EXPECT_STREQ(f.stmt->place_holders[4999], ":P4999");
}

/* ---- errors --------------------------------------------------------------------- */

TEST(Prepare, ZeroLengthReports24373AndStaysUnprepared)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select 1 from dual"), OCI_SUCCESS);
  // A zero length fails even though the text pointer is valid, and a statement that was prepared
  // before ends up unprepared.
  EXPECT_EQ(OCIStmtPrepare(f.stmt, f.err, reinterpret_cast<const OraText *>("x"), 0, OCI_NTV_SYNTAX,
                           OCI_DEFAULT),
            OCI_ERROR);
  EXPECT_EQ(f.err_code(), 24373);
  EXPECT_EQ(f.err_text(), StmtFixture::ora("24373: invalid length specified for statement"));
  EXPECT_EQ(f.stmt->is_prepare, 0);
}

TEST(Prepare, ScannerErrorLeavesStatementUnprepared)
{
  StmtFixture f;
  // A 151-character name is refused with 972; 150 characters is the longest accepted.
  std::string too_long = "select :" + std::string(151, 'n') + " from dual";
  EXPECT_EQ(f.prepare(too_long), OCI_ERROR);
  EXPECT_EQ(f.err_code(), 972);
  EXPECT_EQ(f.stmt->is_prepare, 0);
  // The longest legal name, and a good statement afterwards.
  ASSERT_EQ(f.prepare("select :" + std::string(150, 'n') + " from dual"), OCI_SUCCESS);
  EXPECT_EQ(f.stmt->is_prepare, 1);
}

TEST(Prepare, WrongHandlesGiveInvalidHandle)
{
  StmtFixture f;
  const OraText *sql = reinterpret_cast<const OraText *>("select 1 from dual");
  struct Row {
    const char *name;
    OCIStmt *stmt;
    OCIError *err;
  } rows[] = {
      {"null_stmt", nullptr, f.err},
      {"null_error", f.stmt, nullptr},
      {"error_as_stmt", reinterpret_cast<OCIStmt *>(f.err), f.err},
      {"stmt_as_error", f.stmt, reinterpret_cast<OCIError *>(f.stmt)},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(OCIStmtPrepare(r.stmt, r.err, sql, 18, OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_INVALID_HANDLE);
  }
  EXPECT_EQ(f.stmt->is_prepare, 0);
  // The statement text is never set by a refused prepare.
  EXPECT_EQ(f.stmt->sql_stmt, nullptr);
}

/* ---- re-prepare and release ---------------------------------------------------- */

TEST(Reprepare, KeepsHandlesButClearsTheirSettings)
{
  StmtFixture f;
  // The same 50 serves as the prefetch count and as a nonzero fetch-rowid switch; both must return
  // to their defaults after the re-prepare.
  ub4 rows = 50;
  ASSERT_EQ(OCIAttrSet(f.stmt, OCI_HTYPE_STMT, &rows, 0, OCI_ATTR_PREFETCH_ROWS, f.err),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(f.stmt, OCI_HTYPE_STMT, &rows, 0, OCI_ATTR_FETCH_ROWID, f.err), OCI_SUCCESS);
  ASSERT_EQ(f.stmt->prefetch_size, 50u);
  ASSERT_EQ(f.prepare("insert into t values(:a, :b)"), OCI_SUCCESS);
  OCIBind *b1 = nullptr;
  OCIDefine *d1 = nullptr;
  ASSERT_EQ(f.bind_pos(1, f.value, 8, SQLT_CHR, &b1), OCI_SUCCESS);
  ASSERT_EQ(f.define_pos(2, 8, SQLT_CHR, &d1), OCI_SUCCESS);
  // These allocate scratch buffers, and OCIDefineDynamic sets dynamic state, all of which the
  // re-prepare must clear.
  ASSERT_EQ(OCIBindHandleBufferCheck(b1, 64), 0);
  ASSERT_EQ(OCIDefineHandleBufferCheck(d1, 64), 0);
  ASSERT_EQ(OCIDefineDynamic(d1, f.err, nullptr, nullptr), OCI_SUCCESS);

  // The second prepare resets prefetch, rowid and counts but leaves the bind and define handles in
  // their slots.
  ASSERT_EQ(f.prepare("update t set a = :x, b = :y"), OCI_SUCCESS);
  EXPECT_EQ(f.stmt->prefetch_size, 1u);
  EXPECT_EQ(f.stmt->is_fetch_rowid, 0);
  EXPECT_EQ(f.stmt->bind_var_count, 0u);
  EXPECT_EQ(f.stmt->define_var_count, 0u);
  EXPECT_FALSE(f.bound(0));
  EXPECT_FALSE(f.defined(2));
  // Same handles, settings gone.
  EXPECT_EQ(f.stmt->binds.at(0), b1);
  EXPECT_EQ(b1->var_info.valuep, nullptr);
  EXPECT_EQ(b1->var_info.tmp_valuep, nullptr);
  EXPECT_EQ(b1->pvskip, 0u);
  EXPECT_EQ(f.stmt->defines.at(2), d1);
  EXPECT_EQ(d1->var_info.tmp_valuep, nullptr);
  EXPECT_EQ(d1->dynamic_info, nullptr);
  // Binding again reuses the handle.
  OCIBind *again = nullptr;
  // Binding position 1 again hands back the kept handle instead of allocating a new one.
  ASSERT_EQ(f.bind_pos(1, f.value, 4, SQLT_INT, &again), OCI_SUCCESS);
  EXPECT_EQ(again, b1);
  EXPECT_EQ(f.stmt->bind_var_count, 1u);
  // Old names are gone from the map.
  EXPECT_EQ(f.bind_name("a"), OCI_ERROR);
  EXPECT_EQ(f.bind_name("x"), OCI_SUCCESS);
}

TEST(Reprepare, FreesWhatThePreviousRoundOwned)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("select :a, :b from t"), OCI_SUCCESS);
  // alloc.live is the fixture's record of blocks handed out by the environment allocator; it is
  // the baseline for the leak count.
  size_t blocks = f.fx.alloc.live.size();
  // State later rounds (execute, fetch) leave behind.
  f.stmt->mysql_bind =
      static_cast<MYSQL_BIND *>(dvoci::env_alloc(f.fx.env, 2 * sizeof(MYSQL_BIND)));
  f.stmt->mysql_res_bind =
      static_cast<MYSQL_BIND *>(dvoci::env_alloc(f.fx.env, sizeof(MYSQL_BIND)));
  f.stmt->cached_err_msg = DVOCIInitErrorMsg(4);
  f.stmt->dml_iter_no = static_cast<ub8 *>(dvci_calloc(4, sizeof(ub8), "test"));
  ASSERT_EQ(OCIStmtHandleBufferCheck(f.stmt, 100), 0);
  f.stmt->last_field_count = 1;
  f.stmt->last_fields = static_cast<MYSQL_FIELD *>(dvci_calloc(1, sizeof(MYSQL_FIELD), "test"));
  f.stmt->last_fields[0].name = dv_strdup("A");
  void *param = nullptr;
  ASSERT_EQ(OCIDescriptorAlloc(f.fx.env, &param, OCI_DTYPE_PARAM, 0, nullptr), OCI_SUCCESS);
  // The descriptor is detached from the environment's list and hung on the statement's param_list,
  // so only the statement's cleanup frees it.
  dvoci::unlink_from_owner(static_cast<OCIHandle *>(param));
  le_add_after(&f.stmt->param_list, &static_cast<OCIHandle *>(param)->brother);
  ASSERT_EQ(f.fx.alloc.live.size(), blocks + 3);

  // Each round's environment blocks come back; LSan checks the rest.
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(f.prepare(i % 2 ? "select :a from t" : "begin :x := 1; end;"), OCI_SUCCESS);
  EXPECT_EQ(f.fx.alloc.live.size(), blocks);
  EXPECT_EQ(f.stmt->mysql_bind, nullptr);
  EXPECT_EQ(f.stmt->last_fields, nullptr);
  EXPECT_TRUE(le_empty(&f.stmt->param_list));
}

TEST(Reprepare, ReleaseFreesBindAndDefineHandlesAndTable)
{
  StmtFixture f;
  size_t blocks = f.fx.alloc.live.size();
  ASSERT_EQ(f.prepare("insert into t values(:a, :b, :a)"), OCI_SUCCESS);
  ASSERT_EQ(f.bind_name("a"), OCI_SUCCESS);
  ASSERT_EQ(f.define_pos(1), OCI_SUCCESS);
  EXPECT_EQ(f.fx.alloc.live.size(), blocks + 4);  // text, two binds, one define

  // Mode 1 frees the text, the bind and define handles and the placeholder table, returning the
  // count to the baseline taken before the prepare.
  EXPECT_EQ(OCIStmtHandleReset(f.stmt, 1), OCI_SUCCESS);
  EXPECT_EQ(f.fx.alloc.live.size(), blocks);
  EXPECT_EQ(f.stmt->binds.at(0), nullptr);
  EXPECT_EQ(f.stmt->defines.at(1), nullptr);
  EXPECT_EQ(f.stmt->place_holders, nullptr);
  // The statement can be prepared again.
  ASSERT_EQ(f.prepare("select :z from t"), OCI_SUCCESS);
  EXPECT_STREQ(f.stmt->place_holders[0], ":Z");
  // A reset on a non-statement handle is refused.
  EXPECT_EQ(OCIStmtHandleReset(reinterpret_cast<OCIStmt *>(f.err), 1), OCI_INVALID_HANDLE);
}

TEST(Reprepare, ConcurrentPreparesOnOwnStatementsStayConsistent)
{
  // The environment is threaded; each thread gets its own statement and error handle, and only the
  // environment is shared.
  StmtFixture f(OCI_THREADED);
  OCIStmt *other = f.fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  OCIError *err2 = f.fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
  auto loop = [](OCIStmt *s, OCIError *e, const std::string &sql, int *bad) {
    for (int i = 0; i < 200; ++i) {
      OCIBind *b = nullptr;
      if (OCIStmtPrepare(s, e, reinterpret_cast<const OraText *>(sql.data()),
                         static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT) != 0 ||
          OCIBindByName(s, &b, e, reinterpret_cast<const OraText *>("a"), -1, nullptr, 4, SQLT_INT,
                        nullptr, nullptr, nullptr, 0, nullptr, 0) != 0)
        ++*bad;
    }
  };
  int bad1 = 0, bad2 = 0;
  std::thread t1(loop, f.stmt, f.err, "select :a from t", &bad1);
  std::thread t2(loop, other, err2, "insert into t values(:a, :a)", &bad2);
  t1.join();
  t2.join();
  EXPECT_EQ(bad1, 0);
  EXPECT_EQ(bad2, 0);
  // Binding :a by name in the insert covers both occurrences, so the count is 2.
  EXPECT_EQ(other->bind_var_count, 2u);
}

/* ---- execute reset -------------------------------------------------------------- */

TEST(ExecuteReset, SameConnectionKeepsServerStateDynamicAdditionDropsIt)
{
  StmtFixture f;
  OCISvcCtx *svc = f.fx.alloc_handle<OCISvcCtx>(OCI_HTYPE_SVCCTX);
  ASSERT_EQ(f.prepare("insert into t values(:a, :b)"), OCI_SUCCESS);
  OCIBind *b = nullptr;
  ASSERT_EQ(f.bind_pos(1, f.value, 8, SQLT_CHR, &b), OCI_SUCCESS);
  f.stmt->mysql_bind =
      static_cast<MYSQL_BIND *>(dvoci::env_alloc(f.fx.env, 2 * sizeof(MYSQL_BIND)));
  // Filled with a nonzero pattern so the reset's zeroing can be seen.
  memset(f.stmt->mysql_bind, 0x5A, 2 * sizeof(MYSQL_BIND));
  f.stmt->num_rows = 7;
  f.stmt->row_count = 3;
  f.stmt->is_describe = 1;
  f.stmt->mysql_field_count = 4;

  // With no data-at-execute bind this reset zeroes row counts and the parameter array but keeps
  // the describe state.
  OCIStmtExecuteReset(f.stmt, svc, f.err, OCI_DEFAULT);
  EXPECT_EQ(f.stmt->num_rows, 0u);
  EXPECT_EQ(f.stmt->row_count, 0u);
  std::vector<unsigned char> zero(2 * sizeof(MYSQL_BIND), 0);
  EXPECT_EQ(memcmp(f.stmt->mysql_bind, zero.data(), zero.size()), 0);
  EXPECT_EQ(f.stmt->is_describe, 1);  // nothing to drop
  EXPECT_EQ(f.stmt->mysql_field_count, 4u);

  // A data-at-execute bind added after the describe drops the server state.
  ASSERT_EQ(OCIBindHandleBufferCheck(b, 32), 0);
  // Position 2 is bound data-at-execute after the describe, which makes the next reset drop the
  // describe and field count.
  ASSERT_EQ(f.bind_pos(2, f.value, 8, SQLT_CHR, nullptr, OCI_DATA_AT_EXEC), OCI_SUCCESS);
  // Set to the last piece so the reset can be seen returning it to the first piece.
  b->var_info.piece_type = OCI_LAST_PIECE;
  OCIStmtExecuteReset(f.stmt, svc, f.err, OCI_DEFAULT);
  EXPECT_EQ(f.stmt->is_describe, 0);
  EXPECT_EQ(f.stmt->mysql_field_count, 0u);
  EXPECT_EQ(f.stmt->curr_fetch_pos, -1);
  EXPECT_EQ(b->var_info.piece_type, OCI_FIRST_PIECE);
  EXPECT_EQ(b->var_info.tmp_valuep, nullptr);
  // The parameter array survives the execute reset; the statement reset frees it.
  EXPECT_NE(f.stmt->mysql_bind, nullptr);
  EXPECT_EQ(OCIStmtHandleReset(f.stmt, 0), OCI_SUCCESS);
  EXPECT_EQ(f.stmt->mysql_bind, nullptr);
}

/* ---- scratch buffers and the per-iteration cache ---------------------------------- */

TEST(ScratchBuffer, LargeEnoughIsZeroedAndKeptSmallerIsReplaced)
{
  StmtFixture f;
  ASSERT_EQ(OCIStmtHandleBufferCheck(f.stmt, 100), 0);
  void *first = f.stmt->tmp_valuep;
  memset(first, 0x33, 100);
  // A smaller request keeps the 100-byte buffer and its length but zeroes all 100 bytes; 101 bytes
  // replaces it.
  ASSERT_EQ(OCIStmtHandleBufferCheck(f.stmt, 40), 0);
  EXPECT_EQ(f.stmt->tmp_valuep, first);
  EXPECT_EQ(f.stmt->tmp_value_len, 100u);
  std::vector<unsigned char> zero(100, 0);
  EXPECT_EQ(memcmp(first, zero.data(), 100), 0);
  ASSERT_EQ(OCIStmtHandleBufferCheck(f.stmt, 101), 0);
  EXPECT_EQ(f.stmt->tmp_value_len, 101u);
  // A NULL statement gives -1.
  EXPECT_EQ(OCIStmtHandleBufferCheck(nullptr, 1), -1);

  // The error-message array comes back zeroed; a count of 0 gives NULL and freeing NULL is
  // accepted.
  DVOCIErrorMsg *m = DVOCIInitErrorMsg(3);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[2].error_code, 0u);
  EXPECT_EQ(m[2].error_msg[0], '\0');
  DVOCIFreeErrorMsg(m);
  EXPECT_EQ(DVOCIInitErrorMsg(0), nullptr);
  DVOCIFreeErrorMsg(nullptr);
}

/* ---- I/O vectors ---------------------------------------------------------------- */

TEST(IoVector, ElementsCountOnlyWholeOnesPerVector)
{
  char a[10], b[8];
  // With skip 4, the 10-byte vector holds only 2 whole elements and the 8-byte one 2, so position
  // 2 starts the second vector and position 4 runs off the end; skip 0 takes each vector as one
  // element, and skip 12 fits neither.
  OCIIOV iov[] = {{a, 10}, {b, 8}, {nullptr, 0}};
  struct Row {
    const char *name;
    ub4 pos, skip;
    void *want;
  } rows[] = {
      {"first", 0, 4, a},
      {"second", 1, 4, a + 4},
      {"spills_to_next", 2, 4, b},
      {"element_3", 3, 4, b + 4},
      {"past_the_end", 4, 4, nullptr},
      {"no_skip_whole_bfl", 0, 0, a},
      {"skip_larger_than_vector", 0, 12, nullptr},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(GetBufByOCIIov(iov, r.pos, r.skip, OCI_HTYPE_BIND), r.want);
  }
  EXPECT_EQ(GetBufByOCIIov(nullptr, 0, 4, OCI_HTYPE_BIND), nullptr);
}

TEST(IoVector, DefineBufferAndExecuteCheckUseTheVectors)
{
  StmtFixture f;
  char a[8], b[8];
  OCIIOV iov[] = {{a, 8}, {b, 8}, {nullptr, 0}};
  ASSERT_EQ(f.prepare("select a from t where b = :b"), OCI_SUCCESS);
  OCIDefine *d = nullptr;
  OCIBind *bd = nullptr;
  ASSERT_EQ(f.define_pos(1, 4, SQLT_INT, &d, OCI_IOV, iov), OCI_SUCCESS);
  ASSERT_EQ(OCIBindByPos(f.stmt, &bd, f.err, 1, iov, 4, SQLT_INT, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_IOV),
            OCI_SUCCESS);
  EXPECT_EQ(bd->var_info.iovp, iov);
  EXPECT_EQ(bd->var_info.valuep, nullptr);
  // With 4-byte elements, positions 0 and 1 lie in a and 2 and 3 in b, so position 3 is b + 4.
  EXPECT_EQ(DVCIGetDefineBuf(d, 3), b + 4);

  // The check points each IOV bind's, then each IOV define's, value pointer at the first vector's
  // buffer.
  EXPECT_EQ(CheckStmtOCIIov(f.stmt, OCI_HTYPE_BIND), 0);
  EXPECT_EQ(bd->var_info.valuep, a);
  EXPECT_EQ(CheckStmtOCIIov(f.stmt, OCI_HTYPE_DEFINE), 0);
  EXPECT_EQ(d->var_info.valuep, a);

  OCIDefine *plain = nullptr;
  ASSERT_EQ(f.define_pos(2, 4, SQLT_INT, &plain), OCI_SUCCESS);
  // A define without IOV is a flat array: position 2 of 4-byte elements is value + 8.
  EXPECT_EQ(DVCIGetDefineBuf(plain, 2), f.value + 8);
  EXPECT_EQ(DVCIGetDefineBuf(nullptr, 0), nullptr);
}

/* ---- pre-execute checks ------------------------------------------------------------ */

struct NameCheckCase {
  const char *name;
  const char *placeholder;
  int result;
};

// Reserved type words are refused in any letter case, numbers above 65535 are refused, and a
// quoted word or a longer word containing a reserved one passes.
const NameCheckCase kNameChecks[] = {
    {"reserved_date", ":date", -1},     {"reserved_varchar2", ":VarChar2", -1},
    {"reserved_rowid", ":rowid", -1},   {"number_too_large", ":70000", -1},
    {"number_just_past", ":65536", -1}, {"number_at_limit", ":65535", 0},
    {"small_number", ":2", 0},          {"quoted_reserved", ":\"DATE\"", 0},
    {"word_with_prefix", ":dates", 0},
};

void PrintTo(const NameCheckCase &c, std::ostream *os) { *os << c.placeholder; }

class NameCheck : public ::testing::TestWithParam<NameCheckCase>
{
};

TEST_P(NameCheck, ReservedWordsAndLargeNumbersAreRefused)
{
  StmtFixture f;
  // :ok is always present so a refusal can only come from the second placeholder.
  ASSERT_EQ(
      f.prepare(std::string("select a from t where a = :ok and b = ") + GetParam().placeholder),
      OCI_SUCCESS);
  EXPECT_EQ(CheckBindByName(f.stmt), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Names, NameCheck, ::testing::ValuesIn(kNameChecks),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SamePlaceholder, LaterOccurrenceTakesTheEarlierBind)
{
  StmtFixture f;
  // The length array's second entry, 70000, must show up in the copy made for the repeated name.
  ub4 lens[] = {3, 70000};
  ASSERT_EQ(f.prepare("insert into t values(:a, :b, :A, :c)"), OCI_SUCCESS);
  OCIBind *b1 = nullptr, *b2 = nullptr;
  ASSERT_EQ(OCIBindByPos2(f.stmt, &b1, f.err, 1, f.value, 8, SQLT_CHR, nullptr, lens, nullptr, 0,
                          nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(f.bind_pos(2, f.value + 8, 4, SQLT_INT, &b2), OCI_SUCCESS);

  // :A matches :a regardless of case, so position 3 gets a new handle copying the first bind's
  // buffer, type and lengths, raising the count from 2 to 3.
  EXPECT_EQ(CheckBindSamePlaceHolder(f.stmt, f.err), 0);
  ASSERT_TRUE(f.bound(2));
  OCIBind *b3 = f.stmt->binds.at(2);
  EXPECT_NE(b3, b1);
  EXPECT_EQ(b3->var_info.valuep, f.value);
  EXPECT_EQ(b3->var_info.dty, SQLT_CHR);
  EXPECT_EQ(dvoci::bind::bind_alen(*b3, 1), 70000u);
  EXPECT_EQ(f.stmt->bind_var_count, 3u);
  // :c never occurred before: it stays unbound.
  EXPECT_FALSE(f.bound(3));
}

TEST(SamePlaceholder, StopsAtUnboundFirstPosition)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("insert into t values(:a, :a)"), OCI_SUCCESS);
  // The first :a is unbound, so nothing is copied and the call still returns 0.
  EXPECT_EQ(CheckBindSamePlaceHolder(f.stmt, f.err), 0);
  EXPECT_EQ(f.stmt->bind_var_count, 0u);
}

TEST(DynamicBinds, CountsCallbacksAndNoticesGaps)
{
  StmtFixture f;
  ASSERT_EQ(f.prepare("insert into t values(:a, :b, :c, :d)"), OCI_SUCCESS);
  OCIBind *b[4] = {};
  // Positions 1 to 3 are data-at-execute and position 4 is plain; callbacks are then set on
  // positions 1 and 3 only.
  for (ub4 p = 1; p <= 3; ++p)
    ASSERT_EQ(f.bind_pos(p, f.value, 8, SQLT_CHR, &b[p - 1], OCI_DATA_AT_EXEC), OCI_SUCCESS);
  ASSERT_EQ(f.bind_pos(4, f.value, 8, SQLT_CHR, &b[3]), OCI_SUCCESS);
  ASSERT_EQ(OCIBindDynamic(b[0], f.err, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
  ASSERT_EQ(OCIBindDynamic(b[2], f.err, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);

  ub4 n = 99;
  boolean all = 99;
  EXPECT_EQ(isHasBindDynamic(f.stmt, &n, &all), 0);
  // Two binds carry callbacks.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(all, 0);  // position 2 has no callbacks after position 1 had them

  // A NULL count pointer or a NULL statement gives -1; the NULL-statement call still sets the
  // count to 0.
  EXPECT_EQ(isHasBindDynamic(f.stmt, nullptr, &all), -1);
  EXPECT_EQ(isHasBindDynamic(nullptr, &n, &all), -1);
  EXPECT_EQ(n, 0u);
}

}  // namespace
