// The checks a fetch makes before it reaches the server: handles,
// orientation and mode, the cursor state, the defines against the result
// columns, and the result bind array's allocation.  No server: the
// statement's result fields are set as an execute would leave them.
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "statements/oci_fetch.h"
#include "base/oci_log.h"
#include "core/oci_stmt_handle.h"
#include "stmt_support.h"

namespace {

using stmt_test::StmtFixture;

// ParamCase is one row of the parameter table: the orientation, mode and scrollability given, and
// the return code, error code and error text expected.
struct ParamCase {
  const char *name;
  ub2 orientation;
  ub4 mode;
  bool scrollable;  // executed with OCI_STMT_SCROLLABLE_READONLY
  sword rc;
  sb4 code;
  const char *text;  // expected error text ("" for none; a leading '-' takes the server prefix)
};

class FetchParams : public ::testing::TestWithParam<ParamCase> {};

TEST_P(FetchParams, OrientationModeAndScrollability)
{
  const ParamCase &c = GetParam();
  StmtFixture f;
  // rows_fetched starts at 9 so the last check can show CheckFetchParams resets it to 0, whether
  // it accepts or refuses.
  f.stmt->is_scroll_mode = c.scrollable;
  f.stmt->rows_fetched = 9;
  EXPECT_EQ(CheckFetchParams(f.stmt, f.err, 1, c.orientation, 0, c.mode), c.rc);
  EXPECT_EQ(f.err_code(), c.code);
  // A leading '-' is stripped and the rest passed through StmtFixture::ora. For example, "-24391:
  // invalid fetch operation" becomes ora("24391: invalid fetch operation").
  std::string want = c.text[0] == '-' ? StmtFixture::ora(c.text + 1) : c.text;
  EXPECT_EQ(f.err_text(), want);
  EXPECT_EQ(f.stmt->rows_fetched, 0u) << "every checked fetch starts from zero rows";
}

// Orientation 0 and NEXT pass on any statement, and positioned orientations pass only when
// scrollable. Unknown values (3, 128) give 602 even on a scrollable statement, and so does any
// mode but OCI_DEFAULT.
const ParamCase kParamCases[] = {
    {"Zero", 0, OCI_DEFAULT, false, OCI_SUCCESS, 0, ""},
    {"Next", OCI_FETCH_NEXT, OCI_DEFAULT, false, OCI_SUCCESS, 0, ""},
    {"FirstScrollable", OCI_FETCH_FIRST, OCI_DEFAULT, true, OCI_SUCCESS, 0, ""},
    {"RelativeScrollable", OCI_FETCH_RELATIVE, OCI_DEFAULT, true, OCI_SUCCESS, 0, ""},
    {"NextScrollable", OCI_FETCH_NEXT, OCI_DEFAULT, true, OCI_SUCCESS, 0, ""},
    {"UnknownThree", 3, OCI_DEFAULT, false, OCI_ERROR, 602, "param error orientation=3"},
    {"UnknownPastRelative", 128, OCI_DEFAULT, true, OCI_ERROR, 602, "param error orientation=128"},
    {"ModeNotDefault", OCI_FETCH_NEXT, 1, false, OCI_ERROR, 602, "mode must be OCI_DEFAULT"},
    {"LastNotScrollable", OCI_FETCH_LAST, OCI_DEFAULT, false, OCI_ERROR, 24391,
     "-24391: invalid fetch operation"},
    {"CurrentNotScrollable", OCI_FETCH_CURRENT, OCI_DEFAULT, false, OCI_ERROR, 24391,
     "-24391: invalid fetch operation"},
};

// Each instance is named after its row, so a failure names the case, for example
// LastNotScrollable.
INSTANTIATE_TEST_SUITE_P(Cases, FetchParams, ::testing::ValuesIn(kParamCases),
                         [](const ::testing::TestParamInfo<ParamCase> &i) { return i.param.name; });

TEST(FetchParams, ScrollOrientationsAreTheSixPositionedOnes)
{
  // All 129 values 0 to 0x80 are scanned. The helper thus accepts only the six positioned
  // constants and nothing between or around them.
  for (unsigned o = 0; o <= 0x80; ++o) {
    bool scroll = o == OCI_FETCH_CURRENT || o == OCI_FETCH_FIRST || o == OCI_FETCH_LAST ||
                  o == OCI_FETCH_PRIOR || o == OCI_FETCH_ABSOLUTE || o == OCI_FETCH_RELATIVE;
    EXPECT_EQ(is_support_scroll_orientation(static_cast<ub2>(o)), scroll ? 1 : 0) << o;
  }
}

TEST(FetchParams, WrongHandlesGiveInvalidHandle)
{
  StmtFixture f;
  // A valid error handle gets the 602 record; without one nothing is written.
  EXPECT_EQ(CheckFetchParams(nullptr, f.err, 1, 0, 0, 0), OCI_INVALID_HANDLE);
  // Only the NULL statement case is checked for its record; the later calls are checked by return
  // code alone.
  EXPECT_EQ(f.err_code(), 602);
  EXPECT_EQ(f.err_text(), "OCIParamGet error with OCI_INVALID_HANDLE");
  // An error handle passed as the statement is refused by its type, not only a NULL.
  EXPECT_EQ(CheckFetchParams(reinterpret_cast<OCIStmt *>(f.err), f.err, 1, 0, 0, 0),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(CheckFetchParams(f.stmt, nullptr, 1, 0, 0, 0), OCI_INVALID_HANDLE);
  EXPECT_EQ(CheckFetchParams(f.stmt, reinterpret_cast<OCIError *>(f.stmt), 1, 0, 0, 0),
            OCI_INVALID_HANDLE);
  // The public fetch calls and the internal one all refuse bad handles the same way.
  EXPECT_EQ(OCIStmtFetch2(nullptr, f.err, 1, 0, 0, 0), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIStmtFetch(f.stmt, nullptr, 1, 0, 0), OCI_INVALID_HANDLE);
  EXPECT_EQ(StmtFetchInternal(f.stmt, nullptr, 1, 0, 0, 0), OCI_INVALID_HANDLE);
}

// A statement that looks executed: prepared, `defines` columns defined,
// `columns` result columns reported.
class FetchState : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(f.prepare("select a, b, c from t"), OCI_SUCCESS);
  }
  void define(ub4 pos) { ASSERT_EQ(f.define_pos(pos, 8, SQLT_STR), OCI_SUCCESS); }
  // mysql_field_count stands for the column count an execute reports; 0 is what the NotExecuted
  // case below uses.
  void executed(unsigned long columns) { f.stmt->mysql_field_count = columns; }
  sword fetch(ub4 nrows = 1) { return OCIStmtFetch2(f.stmt, f.err, nrows, OCI_FETCH_NEXT, 0, 0); }

  StmtFixture f;
};

TEST_F(FetchState, DefinesAreCheckedAgainstTheResultColumns)
{
  struct Case {
    const char *name;
    std::vector<ub4> defines;
    unsigned long columns;
    sb4 code;
  };
  // The error depends on defines and columns. No define gives 24374, and a field count of 0 gives
  // 24338. Three defines against two columns, or a define at position 3 of two, give 1007.
  const Case cases[] = {
      {"NoDefine", {}, 3, 24374},
      {"NotExecuted", {1}, 0, 24338},
      {"MoreDefinesThanColumns", {1, 2, 3}, 2, 1007},
      {"DefinePastTheLastColumn", {3}, 2, 1007},
  };
  for (const Case &c : cases) {
    // Each case gets a new fixture, so defines from one case do not carry into the next.
    StmtFixture g;
    ASSERT_EQ(g.prepare("select a, b, c from t"), OCI_SUCCESS);
    for (ub4 p : c.defines)
      ASSERT_EQ(g.define_pos(p, 8, SQLT_STR), OCI_SUCCESS);
    g.stmt->mysql_field_count = c.columns;
    EXPECT_EQ(StmtFetchInternal(g.stmt, g.err, 1, 0, 0, 0), OCI_ERROR) << c.name;
    EXPECT_EQ(g.err_code(), c.code) << c.name;
  }
}

TEST_F(FetchState, ZeroRowsClosesTheCursorUntilTheNextExecute)
{
  define(1);
  executed(3);
  // Fetching zero rows succeeds but marks the cursor closed. The next fetch is then refused out of
  // sequence with rows_fetched still 0.
  EXPECT_EQ(fetch(0), OCI_SUCCESS);
  EXPECT_EQ(f.stmt->isClose, 1);
  EXPECT_EQ(fetch(1), OCI_ERROR);
  EXPECT_EQ(f.err_code(), 1002);
  EXPECT_EQ(f.err_text(), StmtFixture::ora("01002: fetch out of sequence"));
  EXPECT_EQ(f.stmt->rows_fetched, 0u);
}

// Each OCIStmtFetch2 checks its parameters once: it logs the check's
// lines (the log at DEBUG, in a directory of the test's own) exactly as
// often as one CheckFetchParams call does.
TEST_F(FetchState, ParametersAreCheckedOncePerFetch)
{
  define(1);
  executed(3);
  char templ[] = "/tmp/dvci_fetch_checks_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  setenv("DVCI_LOG_DIR", dir.c_str(), 1);
  // exchange keeps the previous level, which is restored before the checks so a failed expectation
  // does not leave DEBUG on.
  const int level = dvoci::g_log_level.exchange(LOG_LEVEL_DEBUG);
  // Everything logged since the last call, removed.
  auto take_log = [&dir] {
    std::string log;
    if (DIR *d = opendir(dir.c_str())) {
      while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
          continue;
        const std::string path = dir + "/" + e->d_name;
        std::ifstream in(path);
        log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        unlink(path.c_str());
      }
      closedir(d);
    }
    return log;
  };
  // Each occurrence of "CheckFetchParams" is counted. The next search starts one past the previous
  // hit.
  auto checks = [](const std::string &log) {
    size_t n = 0;
    for (size_t at = log.find("CheckFetchParams"); at != std::string::npos;
         at = log.find("CheckFetchParams", at + 1))
      ++n;
    return n;
  };
  // One direct check sets the baseline that each fetch path below must match: a zero-row fetch, a
  // fetch on the closed cursor, and the old OCIStmtFetch.
  EXPECT_EQ(CheckFetchParams(f.stmt, f.err, 0, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  const size_t one = checks(take_log());
  EXPECT_EQ(fetch(0), OCI_SUCCESS);
  const size_t closing = checks(take_log());
  EXPECT_EQ(fetch(1), OCI_ERROR);  // closed by the one before
  const size_t closed = checks(take_log());
  EXPECT_EQ(OCIStmtFetch(f.stmt, f.err, 1, OCI_FETCH_NEXT, 0), OCI_ERROR);
  const size_t old_call = checks(take_log());
  dvoci::g_log_level.store(level);
  unsetenv("DVCI_LOG_DIR");
  // A last take_log empties the directory, since rmdir removes only an empty directory.
  take_log();
  rmdir(dir.c_str());

  // The baseline must be above zero; otherwise the three equalities would pass with nothing
  // logged.
  ASSERT_GT(one, 0u) << "the check logs nothing at DEBUG";
  EXPECT_EQ(closing, one);
  EXPECT_EQ(closed, one);
  EXPECT_EQ(old_call, one);
}

TEST_F(FetchState, ExactFetchStatementCannotBeFetched)
{
  define(1);
  executed(3);
  // With exact-fetch mode set, the public fetch is refused with 1002.
  f.stmt->is_exact_fetch_mode = 1;
  EXPECT_EQ(fetch(1), OCI_ERROR);
  EXPECT_EQ(f.err_code(), 1002);
  // The driver itself (the execute's own fetch) is not refused for it.
  EXPECT_NE(StmtFetchInternal(f.stmt, f.err, 1, 0, 0, 0), OCI_SUCCESS);
  // The internal call gets past that check and stops later, at the missing client statement.
  EXPECT_EQ(f.err_code(), 602) << "no client statement";
}

TEST_F(FetchState, MissingClientStatementIsReportedAfterTheResultBindsExist)
{
  define(1);
  define(3);
  executed(3);
  EXPECT_EQ(fetch(2), OCI_ERROR);
  EXPECT_EQ(f.err_code(), 602);
  EXPECT_EQ(f.err_text(), "unexpected null, stmtp->stmt:(nil)");
  // isHandleInfo is set and the result bind array made even though the fetch then fails.
  EXPECT_EQ(f.stmt->isHandleInfo, 1) << "the result bind array is made once per result";
  ASSERT_NE(f.stmt->mysql_res_bind, nullptr);
  MYSQL_BIND *first = f.stmt->mysql_res_bind;
  EXPECT_EQ(fetch(2), OCI_ERROR);
  // A second failing fetch keeps the same array pointer rather than making a new one.
  EXPECT_EQ(f.stmt->mysql_res_bind, first);
}

TEST_F(FetchState, ResultBindArrayThatCannotBeAllocated)
{
  define(1);
  executed(3);
  // fail_after = 0 makes the next allocation fail. It is reset to -1 right after the call so later
  // allocations succeed.
  f.fx.alloc.fail_after = 0;
  EXPECT_EQ(fetch(1), OCI_ERROR);
  f.fx.alloc.fail_after = -1;
  EXPECT_EQ(f.err_code(), 602);
  EXPECT_EQ(f.err_text(), "alloc bind_var_info error in OCIStmtFetch");
  // isHandleInfo stays 0 after the failed allocation.
  EXPECT_EQ(f.stmt->isHandleInfo, 0);
}

}  // namespace
