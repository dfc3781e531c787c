// Scrollable cursors fetched with every orientation through OCIStmtFetch2,
// on both protocol roads, and the row window of the prepare-execute road.
#include <ctype.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execute_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "statements/oci_fetch.h"
#include "statements/oci_scroll.h"
#include "core/oci_stmt_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;

class ScrollRoad : public ::testing::TestWithParam<Road>
{
protected:
  ScrollRoad() : ses(GetParam()) {}
  ~ScrollRoad() override
  {
    if (st != nullptr) {
      EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
    }
    if (!table.empty())
      mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + table).c_str());
  }
  bool v2() const { return GetParam() == Road::PrepareExecute; }

  // A scrollable query over ids 1..rows, defined into ids[], executed.
  void open(int rows, ub4 prefetch, ub4 mode = OCI_STMT_SCROLLABLE_READONLY)
  {
    // One table per test and road: ctest runs the tests in parallel.
    table = std::string("scroll_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char &c : table)
      if (!isalnum(static_cast<unsigned char>(c)))
        c = '_';
    ses.sql("DROP TABLE IF EXISTS " + table);
    ses.sql("CREATE TABLE " + table + " (id NUMBER(10))");
    std::string values;
    for (int i = 1; i <= rows; ++i)
      values += (i > 1 ? ", (" : "(") + std::to_string(i) + ")";
    ses.sql("INSERT INTO " + table + " VALUES " + values);
    ASSERT_EQ(OCIHandleAlloc(ses.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
    std::string q = "SELECT id FROM " + table + " ORDER BY id";
    ASSERT_EQ(OCIStmtPrepare(st, ses.err, reinterpret_cast<const OraText *>(q.data()),
                             static_cast<ub4>(q.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIAttrSet(st, OCI_HTYPE_STMT, &prefetch, 0, OCI_ATTR_PREFETCH_ROWS, ses.err),
              OCI_SUCCESS);
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(st, &d, ses.err, 1, ids, sizeof(ids[0]), SQLT_INT, nullptr, nullptr,
                             nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ASSERT_EQ(OCIStmtExecute(ses.svc, st, ses.err, 0, 0, nullptr, nullptr, mode), OCI_SUCCESS)
        << ses.text();
  }
  ub4 attr(ub4 which)
  {
    ub4 v = 0xFFFFFFFF;
    EXPECT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &v, nullptr, which, ses.err), OCI_SUCCESS);
    return v;
  }

  Session ses;
  std::string table;
  OCIStmt *st = nullptr;
  int ids[8] = {};
};

TEST_P(ScrollRoad, OrientationsMoveTheCursor)
{
  open(10, 1);
  bool seen_end = false;
  struct Step {
    const char *name;
    ub2 orientation;
    sb4 offset;
    ub4 nrows;
    sword rc;
    std::vector<int> rows;  // delivered ids
  } steps[] = {
      {"first, three rows", OCI_FETCH_FIRST, 0, 3, OCI_SUCCESS, {1, 2, 3}},
      {"absolute 5", OCI_FETCH_ABSOLUTE, 5, 1, OCI_SUCCESS, {5}},
      {"prior", OCI_FETCH_PRIOR, 0, 1, OCI_SUCCESS, {4}},
      {"last", OCI_FETCH_LAST, 0, 1, OCI_SUCCESS, {10}},
      {"prior from the last row", OCI_FETCH_PRIOR, 0, 1, OCI_SUCCESS, {9}},
      {"absolute 1", OCI_FETCH_ABSOLUTE, 1, 1, OCI_SUCCESS, {1}},
      {"relative 2", OCI_FETCH_RELATIVE, 2, 1, OCI_SUCCESS, {3}},
      {"current", OCI_FETCH_CURRENT, 0, 1, OCI_SUCCESS, {3}},
      {"next, three rows", OCI_FETCH_NEXT, 0, 3, OCI_SUCCESS, {4, 5, 6}},
      {"relative -4, two rows", OCI_FETCH_RELATIVE, -4, 2, OCI_SUCCESS, {2, 3}},
      {"relative -5 before the first row", OCI_FETCH_RELATIVE, -5, 1, OCI_NO_DATA, {}},
      {"absolute 0", OCI_FETCH_ABSOLUTE, 0, 1, OCI_NO_DATA, {}},
      {"first", OCI_FETCH_FIRST, 0, 1, OCI_SUCCESS, {1}},
      {"prior from the first row", OCI_FETCH_PRIOR, 0, 1, OCI_NO_DATA, {}},
      {"last asking four rows", OCI_FETCH_LAST, 0, 4, OCI_SUCCESS, {10}},
      {"absolute 8, four rows, past the end", OCI_FETCH_ABSOLUTE, 8, 4, OCI_NO_DATA, {8, 9, 10}},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    ses.err->err_code = 0;
    ASSERT_EQ(OCIStmtFetch2(st, ses.err, s.nrows, s.orientation, s.offset, OCI_DEFAULT), s.rc)
        << ses.text();
    const bool seen_before = seen_end;
    seen_end = seen_end || s.rc == OCI_NO_DATA;
    ASSERT_EQ(attr(OCI_ATTR_ROWS_FETCHED), s.rows.size());
    for (size_t i = 0; i < s.rows.size(); ++i)
      EXPECT_EQ(ids[i], s.rows[i]) << "row " << i;
    if (s.rc == OCI_NO_DATA && (v2() || !seen_before)) {
      // The scroll loop records the end of data every time, the server
      // cursor loop of the plain road the first time after the execute.
      EXPECT_EQ(ses.code(), 1403);
      EXPECT_EQ(ses.text(), Session::ora("01403: no data found"));
    }
    // The position is the last row delivered, on both roads.
    if (!s.rows.empty()) {
      EXPECT_EQ(attr(OCI_ATTR_CURRENT_POSITION), static_cast<ub4>(s.rows.back()));
    }
  }
}

// The prepare-execute road reads rows inside the window of its last server
// fetch without a round trip and asks the server for rows outside it.  The
// plain road has no window: its scrollable statements are fetched by the
// server-cursor loop.
class ScrollWindow : public ScrollRoad {};

TEST_P(ScrollWindow, ServesNearbyRowsLocally)
{
  open(30, 5);
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_ABSOLUTE, 10, OCI_DEFAULT), OCI_SUCCESS)
      << ses.text();
  EXPECT_EQ(ids[0], 10);
  EXPECT_EQ(st->client_cursor_cache_begin, 9u);
  EXPECT_EQ(st->client_cursor_cache_end, 14u);

  struct Step {
    const char *name;
    ub2 orientation;
    sb4 offset;
    int id;
    ub4 begin;  // window after the fetch
  } steps[] = {
      {"absolute 12 inside", OCI_FETCH_ABSOLUTE, 12, 12, 9},
      {"prior inside", OCI_FETCH_PRIOR, 0, 11, 9},
      {"relative 4 at the window's end", OCI_FETCH_RELATIVE, 4, 15, 9},
      {"absolute 20 outside", OCI_FETCH_ABSOLUTE, 20, 20, 19},
      {"first outside", OCI_FETCH_FIRST, 0, 1, 0},
      {"next inside", OCI_FETCH_NEXT, 0, 2, 0},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    ASSERT_EQ(OCIStmtFetch2(st, ses.err, 1, s.orientation, s.offset, OCI_DEFAULT), OCI_SUCCESS)
        << ses.text();
    EXPECT_EQ(ids[0], s.id);
    EXPECT_EQ(st->client_cursor_cache_begin, s.begin);
  }
  // After the last row the window begins at the all-ones position, which
  // no later target reaches: the prior rows come from the server again.
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_LAST, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(ids[0], 30);
  EXPECT_EQ(st->client_cursor_cache_begin, 0xFFFFFFFFu);
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 2, OCI_FETCH_PRIOR, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(ids[0], 29);
  EXPECT_EQ(ids[1], 30);
  EXPECT_EQ(st->client_cursor_cache_begin, 28u);
  EXPECT_EQ(attr(OCI_ATTR_ROW_COUNT), 30u);
}

// Right after a fetch that ran into the end of the result, every
// orientation starts from the last row: nothing past the end is served
// from rows held for an earlier fetch.
TEST_P(ScrollRoad, EveryOrientationAfterTheEnd)
{
  open(25, 5);
  struct Case {
    const char *name;
    ub2 orientation;
    sb4 offset;
    ub4 nrows;
    sword rc;
    std::vector<int> rows;
  } cases[] = {
      {"next", OCI_FETCH_NEXT, 0, 1, OCI_NO_DATA, {}},
      {"next, two rows", OCI_FETCH_NEXT, 0, 2, OCI_NO_DATA, {}},
      {"current", OCI_FETCH_CURRENT, 0, 1, OCI_SUCCESS, {25}},
      {"prior", OCI_FETCH_PRIOR, 0, 1, OCI_SUCCESS, {24}},
      {"first", OCI_FETCH_FIRST, 0, 1, OCI_SUCCESS, {1}},
      {"last", OCI_FETCH_LAST, 0, 1, OCI_SUCCESS, {25}},
      {"absolute 23, five rows", OCI_FETCH_ABSOLUTE, 23, 5, OCI_NO_DATA, {23, 24, 25}},
      {"absolute 25", OCI_FETCH_ABSOLUTE, 25, 1, OCI_SUCCESS, {25}},
      {"absolute 26", OCI_FETCH_ABSOLUTE, 26, 1, OCI_NO_DATA, {}},
      {"absolute 27", OCI_FETCH_ABSOLUTE, 27, 1, OCI_NO_DATA, {}},
      {"relative 0", OCI_FETCH_RELATIVE, 0, 1, OCI_SUCCESS, {25}},
      {"relative -1", OCI_FETCH_RELATIVE, -1, 1, OCI_SUCCESS, {24}},
      {"relative 1", OCI_FETCH_RELATIVE, 1, 1, OCI_NO_DATA, {}},
      {"relative 2", OCI_FETCH_RELATIVE, 2, 1, OCI_NO_DATA, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(OCIStmtExecute(ses.svc, st, ses.err, 0, 0, nullptr, nullptr,
                             OCI_STMT_SCROLLABLE_READONLY),
              OCI_SUCCESS)
        << ses.text();
    // Rows 24 and 25 of the five asked for.
    ASSERT_EQ(OCIStmtFetch2(st, ses.err, 5, OCI_FETCH_ABSOLUTE, 24, OCI_DEFAULT), OCI_NO_DATA);
    ASSERT_EQ(attr(OCI_ATTR_ROWS_FETCHED), 2u);
    ASSERT_EQ(ids[0], 24);
    ASSERT_EQ(ids[1], 25);
    memset(ids, 0, sizeof ids);
    ses.err->err_code = 0;
    EXPECT_EQ(OCIStmtFetch2(st, ses.err, c.nrows, c.orientation, c.offset, OCI_DEFAULT), c.rc)
        << ses.text();
    EXPECT_EQ(attr(OCI_ATTR_ROWS_FETCHED), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i)
      EXPECT_EQ(ids[i], c.rows[i]) << "row " << i;
    if (c.rc == OCI_NO_DATA && v2()) {
      EXPECT_EQ(ses.code(), 1403);
    }
  }
}

// The stored-result seek: each orientation positions the stored result,
// relative to the last row sought, for the next row read from it.  Only the
// plain road's execute stores a result whole; on the prepare-execute road
// the rows stay on a server cursor, so the seek runs on the plain road.
class StoredSeek : public ScrollRoad {};

TEST_P(StoredSeek, EveryOrientation)
{
  // A scrollable query's result is read whole on the plain road (an
  // ordinary one streams); the first seek marks it stored.
  open(10, 1);
  // An ordinary first fetch sets the result up.
  ASSERT_EQ(OCIStmtFetch2(st, ses.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS);
  EXPECT_EQ(ids[0], 1);
  struct Step {
    const char *name;
    ub2 orientation;
    sb4 offset;
    int id;
  } steps[] = {
      {"absolute 3", OCI_FETCH_ABSOLUTE, 3, 3}, {"next", OCI_FETCH_NEXT, 0, 4},
      {"prior", OCI_FETCH_PRIOR, 0, 3},         {"relative 2", OCI_FETCH_RELATIVE, 2, 5},
      {"current", OCI_FETCH_CURRENT, 0, 5},     {"last", OCI_FETCH_LAST, 0, 10},
      {"first", OCI_FETCH_FIRST, 0, 1},         {"relative -1", OCI_FETCH_RELATIVE, -1, 0},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.name);
    st->orientation = s.orientation;
    ASSERT_EQ(fetch_data_seek(st, s.offset, 0), 0);
    EXPECT_EQ(st->is_store_result, 1);
    sword rc = FetchFromClientRowForPsQuery(ses.err, st, 1, 0, 0);
    if (s.id == 0) {
      EXPECT_EQ(rc, OCI_NO_DATA) << "a position before the first row";
      EXPECT_EQ(st->tmp_fetch_pos, 0) << "a negative position is not kept";
      continue;
    }
    ASSERT_EQ(rc, OCI_SUCCESS) << ses.text();
    EXPECT_EQ(ids[0], s.id);
    EXPECT_EQ(st->tmp_fetch_pos, s.id - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, ScrollRoad,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);
INSTANTIATE_TEST_SUITE_P(Roads, ScrollWindow, ::testing::Values(Road::PrepareExecute),
                         exec_test::road_name);
INSTANTIATE_TEST_SUITE_P(Roads, StoredSeek, ::testing::Values(Road::Plain), exec_test::road_name);

}  // namespace
