// The scanner writing into a statement: placeholder slots, the bind-name
// map with its rings of occurrences, the counts, the text kept for blocks,
// and the errors recorded on the error handle.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/hashmap.h"
#include "core/oci_env_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "statements/oci_sqlscan.h"
#include "core/oci_stmt_handle.h"
#include "base/oci_utils.h"

namespace {

namespace ss = dvoci::sqlscan;

using Slot = char[DVCI_PLACEHOLDER_SLOT];

// A statement record with a placeholder table of exactly the slots the text
// needs, an empty bind-name map as the statement allocation makes it, and
// an output text of exactly sql_len + 1 bytes.  The input text sits in a
// block of exactly its length.  ASan reports a write past any of them.
class StmtScan : public ::testing::Test
{
protected:
  void SetUp() override
  {
    stmt_ = std::make_unique<OCIStmt>();
    stmt_->type = OCI_HTYPE_STMT;
    stmt_->bindmap = createHashMap(nullptr, nullptr, nullptr, (FreeValFunc)le_free_list);
    ASSERT_NE(stmt_->bindmap, nullptr);
    // A real error handle: errors are recorded only on a live one.
    ASSERT_EQ(dvoci::env_create_basic(&env_, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr),
              OCI_SUCCESS);
    OCIError *e = nullptr;
    ASSERT_EQ(OCIHandleAlloc(env_, reinterpret_cast<void **>(&e), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    err_ = e;
  }

  void TearDown() override
  {
    // Clearing the map before freeing the slot table matters only if map keys pointed into the
    // table, and MapKeysDoNotPointIntoTheTable shows they do not, so either order holds.
    stmt_->bindmap->clear(stmt_->bindmap);
    dvci_free(stmt_->place_holders);
    // env_ stays null when env_create_basic failed in SetUp, so the handle is freed only once it
    // was made.
    if (env_ != nullptr) {
      EXPECT_EQ(OCIHandleFree(env_, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }

  // Builds each buffer at its exact size so ASan catches overruns: the input has no NUL, the slot
  // table has countPlaceHolders entries (at least one, so calloc never gets zero), and the output
  // has len + 1 bytes.
  sword scan(const std::string &sql)
  {
    text_.reset(new OraText[sql.size() ? sql.size() : 1]);
    memcpy(text_.get(), sql.data(), sql.size());
    ub4 len = static_cast<ub4>(sql.size());
    ub4 slots = countPlaceHolders(text_.get(), len);
    // The previous table is freed on every call, so a test may scan several times; the bind map is
    // not reset here, and tests that scan twice reset it themselves.
    dvci_free(stmt_->place_holders);
    stmt_->place_holders =
        static_cast<Slot *>(dvci_calloc(slots ? slots : 1, sizeof(Slot), "test slots"));
    out_.reset(new OraText[len + 1]);
    stmt_->sql_stmt = out_.get();
    return ss::scan_statement(*stmt_, err_, text_.get(), len);
  }

  std::string slot(ub4 i) const { return stmt_->place_holders[i]; }
  std::string sql_stmt() const
  {
    return std::string(reinterpret_cast<const char *>(stmt_->sql_stmt), stmt_->sql_stmt_len);
  }

  // Occurrence numbers of the name's ring, from its map value onwards.
  std::vector<ub4> ring(const char *name) const
  {
    std::vector<ub4> out;
    // The map value is the head of a circular list whose type field holds the occurrence number;
    // the loop stops on coming back to the head. Keys are stored upper-cased, so a lower-case
    // lookup such as ":a" finds nothing and gives an empty vector.
    auto *head = static_cast<list_entry_t *>(stmt_->bindmap->get(stmt_->bindmap, name));
    if (head == nullptr)
      return out;
    const list_entry_t *e = head;
    do {
      out.push_back(e->type);
      e = e->next;
    } while (e != head);
    return out;
  }

  std::unique_ptr<OCIStmt> stmt_;
  OCIEnv *env_ = nullptr;
  OCIError *err_ = nullptr;
  std::unique_ptr<OraText[]> text_;
  std::unique_ptr<OraText[]> out_;
};

using Occ = std::vector<ub4>;

// Four occurrences of two distinct names: for DML both bind_var_size and bind_var_size_in_pl count
// occurrences (4), while the map holds 2 keys.
TEST_F(StmtScan, RepeatedNamesShareOneRing)
{
  ASSERT_EQ(scan("insert into t values(:a, :B, :a, :a)"), OCI_SUCCESS);
  EXPECT_EQ(sql_stmt(), "insert into t values(?, ?, ?, ?)");
  EXPECT_EQ(stmt_->oci_stmt_type, DVCI_STMT_INSERT);
  EXPECT_EQ(stmt_->stmt_flag, 1u);
  EXPECT_EQ(stmt_->bind_var_size, 4u);
  EXPECT_EQ(stmt_->bind_var_size_in_pl, 4u);
  EXPECT_EQ(stmt_->place_holders_count, 4u);
  EXPECT_EQ(slot(0), ":A");
  EXPECT_EQ(slot(1), ":B");
  EXPECT_EQ(slot(2), ":A");
  EXPECT_EQ(slot(3), ":A");
  EXPECT_EQ(stmt_->bindmap->size, 2);
  // Later occurrences are linked directly after the first, so the second
  // occurrence comes last.
  EXPECT_EQ(ring(":A"), (Occ{0, 3, 2}));
  EXPECT_EQ(ring(":B"), (Occ{1}));
  EXPECT_EQ(ring(":a"), Occ{});
}

TEST_F(StmtScan, MapKeysDoNotPointIntoTheTable)
{
  ASSERT_EQ(scan("select :x, :\"y z\" from t"), OCI_SUCCESS);
  // The memset wipes both slots; both rings are still found, so the map keeps its own key copies.
  // The quoted name is upper-cased inside its quotes too.
  memset(stmt_->place_holders, 0, 2 * sizeof(Slot));
  EXPECT_EQ(ring(":X"), (Occ{0}));
  EXPECT_EQ(ring(":\"Y Z\""), (Occ{1}));
}

struct BlockCase {
  const char *name;
  std::string sql;
  ub1 type;
  std::string sent;  // the text kept for the server
  ub4 occurrences;
  ub4 in_pl;
};

// begin and declare blocks keep their text and count distinct names in bind_var_size_in_pl (":a"
// and ":A" are one name). call and select are rewritten to '?' and count occurrences in both
// fields.
TEST_F(StmtScan, BlocksKeepTheirTextAndCountDistinctNames)
{
  const BlockCase cases[] = {
      {"begin", "begin :x := :x + 1; end;", DVCI_STMT_BEGIN, "begin :x := :x + 1; end;", 2, 1},
      {"declare", "declare v int; begin v := :a; :b := :A; end;", DVCI_STMT_DECLARE,
       "declare v int; begin v := :a; :b := :A; end;", 3, 2},
      {"call_is_rewritten", "call p(:a, :b, :a)", DVCI_STMT_CALL, "call p(?, ?, ?)", 3, 2},
      {"query_counts_occurrences", "select :a, :a from t", DVCI_STMT_SELECT, "select ?, ? from t",
       2, 2},
      {"declare_without_binds", "declare begin null; end;", DVCI_STMT_DECLARE,
       "declare begin null; end;", 0, 0},
  };
  for (const BlockCase &c : cases) {
    SCOPED_TRACE(c.name);
    // scan_statement does not empty the map, so each case starts from a reset map.
    stmt_->bindmap->reset(stmt_->bindmap);
    ASSERT_EQ(scan(c.sql), OCI_SUCCESS);
    EXPECT_EQ(stmt_->oci_stmt_type, c.type);
    EXPECT_EQ(sql_stmt(), c.sent);
    EXPECT_EQ(stmt_->bind_var_size, c.occurrences);
    EXPECT_EQ(stmt_->bind_var_size_in_pl, c.in_pl);
    // stmt_flag is 0 only for a declare block with no binds; every other case here sets it.
    EXPECT_EQ(stmt_->stmt_flag, c.type == DVCI_STMT_DECLARE && c.occurrences == 0 ? 0u : 1u);
  }
}

TEST_F(StmtScan, ReturningIsSetAndNeverCleared)
{
  // The returning flag from the first scan survives a second scan that has no RETURNING, while
  // stmt_flag drops to 0 for an update without binds.
  ASSERT_EQ(scan("update t set a = 1 returning a into :r"), OCI_SUCCESS);
  EXPECT_EQ(stmt_->has_returning_into_parse, 1);
  stmt_->bindmap->reset(stmt_->bindmap);
  ASSERT_EQ(scan("update t set a = 2"), OCI_SUCCESS);
  EXPECT_EQ(stmt_->has_returning_into_parse, 1);
  EXPECT_EQ(stmt_->stmt_flag, 0u);
}

TEST_F(StmtScan, NameTooLongKeepsEarlierNames)
{
  // The 151-character name fails with 972; the earlier ":a" stays in slot 0 with its ring, and the
  // count stops at 1.
  std::string sql = "select :a, :" + std::string(151, 'n') + " from t";
  EXPECT_EQ(scan(sql), OCI_ERROR);
  EXPECT_EQ(err_->err_code, 972);
  EXPECT_EQ(std::string(err_->err_message),
            std::string(dvci_ora_prefix()) + "-00972: identifier is too long");
  EXPECT_EQ(stmt_->place_holders_count, 1u);
  EXPECT_EQ(slot(0), ":A");
  EXPECT_EQ(ring(":A"), (Occ{0}));
}

TEST_F(StmtScan, PlaceholderLimit)
{
  std::string sql = "select 1";
  // For i from 1 to 65534, odd i gives ":a" and even i gives ":b", so each name occurs 32767 times
  // and there are 65534 occurrences in all.
  for (int i = 1; i < 65535; ++i)
    sql += i % 2 ? ",:a" : ",:b";
  ASSERT_EQ(scan(sql), OCI_SUCCESS);
  EXPECT_EQ(stmt_->bind_var_size, 65534u);
  EXPECT_EQ(ring(":B").size(), 32767u);

  stmt_->bindmap->reset(stmt_->bindmap);
  // A 65535th occurrence is refused with 602: the count stays at 65534 and ":C" is never entered
  // in the map.
  EXPECT_EQ(scan(sql + ",:c"), OCI_ERROR);
  EXPECT_EQ(err_->err_code, 602);
  EXPECT_STREQ(err_->err_message, "the number of placeholders is greater than 65535");
  EXPECT_EQ(stmt_->bind_var_size, 65534u);
  EXPECT_EQ(ring(":C"), Occ{});
}

TEST_F(StmtScan, NullArgumentsAreRefused)
{
  Slot slots[1];
  OraText out[16];
  ub4 count = 0, pl = 0, flag = 0, out_len = 0;
  ub1 type = 0, ret = 0;
  const OraText *sql = reinterpret_cast<const OraText *>("select :a");
  // A null bind map makes simpleParse return -1 and record 602 on the error handle.
  EXPECT_EQ(simpleParse(err_, sql, 9, slots, 65535, 160, &count, &pl, &type, nullptr, &flag,
                        out, &out_len, &ret),
            -1);
  EXPECT_EQ(err_->err_code, 602);
  EXPECT_STREQ(err_->err_message, "simpleParse meet invalid pointer");
  // Without an error handle only the result comes back.
  EXPECT_EQ(simpleParse(nullptr, nullptr, 9, slots, 65535, 160, &count, &pl, &type,
                        stmt_->bindmap, &flag, out, &out_len, &ret),
            -1);
  EXPECT_EQ(stmt_->bindmap->size, 0);
}

// The scan logs the statement text at DEBUG; a password in it must not
// reach the log.
TEST_F(StmtScan, DebugLogMasksPasswordsInSql)
{
  char dir[] = "/tmp/sqlscan_log_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  // The variables are set before dvci_log_init so that it reads the temporary directory and the
  // DEBUG level from them.
  setenv("DVCI_LOG_DIR", dir, 1);
  setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
  dvci_log_init();
  ASSERT_EQ(get_log_level(), LOG_LEVEL_DEBUG);

  ASSERT_EQ(scan("alter user u identified by Secret42 where :x = 1"), OCI_SUCCESS);

  std::string log;
  DIR *d = opendir(dir);
  ASSERT_NE(d, nullptr);
  // Every log file in the directory is read into one string and deleted, so rmdir can then remove
  // the empty directory.
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.')
      continue;
    std::string path = std::string(dir) + "/" + e->d_name;
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    log += ss.str();
    unlink(path.c_str());
  }
  closedir(d);
  rmdir(dir);
  // The first three checks show DEBUG logging did happen, so the missing "Secret42" comes from
  // masking and not from an empty log.
  EXPECT_NE(log.find("call simpleParse with params"), std::string::npos);
  EXPECT_NE(log.find("after parse:"), std::string::npos);
  EXPECT_NE(log.find("after upper, placeholder 0 is :X"), std::string::npos);
  EXPECT_EQ(log.find("Secret42"), std::string::npos);
}

}  // namespace
