// No password reaches the log or the slow-SQL records: the literal after
// IDENTIFIED BY is masked in SQL text, and the bind values of a statement
// that handles a password are never written.  The log runs at DEBUG for
// this whole program (the level is fixed at the first set-up).
#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "core/oci_bind_handle.h"
#include "base/oci_log.h"
#include "base/oci_tnsname.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

std::string g_log_dir;

class Environment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    char templ[] = "/tmp/dvci_exec_log_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    g_log_dir = templ;
    setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
    setenv("DVCI_LOG_DIR", g_log_dir.c_str(), 1);
    dvci_log_init();
  }
  void TearDown() override
  {
    if (DIR *d = opendir(g_log_dir.c_str())) {
      while (dirent *e = readdir(d))
        if (e->d_name[0] != '.')
          unlink((g_log_dir + "/" + e->d_name).c_str());
      closedir(d);
    }
    rmdir(g_log_dir.c_str());
  }
};

const auto *const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// Everything written to the log so far.
std::string log_text()
{
  std::string all;
  DIR *d = opendir(g_log_dir.c_str());
  if (d == nullptr)
    return all;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind("dvci.log", 0) != 0)
      continue;
    std::ifstream in(g_log_dir + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    all += ss.str();
  }
  closedir(d);
  return all;
}

size_t count(const std::string &text, const std::string &what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

class Secrets : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override { ASSERT_NE(ses.svc, nullptr); }
  Session ses{GetParam()};
};

// A password literal in the SQL text and a value bound in a statement that
// handles a password stay out of the log; other values do get logged.
TEST_P(Secrets, LiteralAndBoundValuesMasked)
{
  const std::string road = GetParam() == Road::Plain ? "v1" : "v2";
  Stmt lit(ses);
  ASSERT_EQ(
      lit.prepare("CREATE USER exec_nobody_" + road + " IDENTIFIED BY 'Lit3ral_" + road + "'"),
      OCI_SUCCESS);
  lit.exec();  // refused by the server (no privilege) or not: either way logged

  std::string t = "exec_pw_" + road;
  ses.sql("DROP TABLE IF EXISTS " + t);
  ses.sql("CREATE TABLE " + t + " (who VARCHAR2(20), password VARCHAR2(40))");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " (who, password) VALUES (:w, :p)"), OCI_SUCCESS);
  std::string who = "Visible_" + road, pw = "B0und_" + road;
  ASSERT_EQ(ins.bind(1, who.data(), static_cast<sb4>(who.size()), SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(2, pw.data(), static_cast<sb4>(pw.size()), SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(ins.exec(), OCI_SUCCESS) << ses.text();

  Stmt plain(ses);
  ASSERT_EQ(plain.prepare("INSERT INTO " + t + " (who) VALUES (:w)"), OCI_SUCCESS);
  ASSERT_EQ(plain.bind(1, who.data(), static_cast<sb4>(who.size()), SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(plain.exec(), OCI_SUCCESS) << ses.text();
  ses.sql("DROP TABLE " + t);

  std::string log = log_text();
  EXPECT_NE(log.find("ExecuteInfo:[sql:CREATE USER exec_nobody_" + road), std::string::npos);
  EXPECT_EQ(log.find("Lit3ral_" + road), std::string::npos);
  EXPECT_EQ(log.find("B0und_" + road), std::string::npos);
  EXPECT_NE(log.find("[pos:1, value:******"), std::string::npos);
  EXPECT_NE(log.find("value is ******"), std::string::npos);
  // The statement without a password shows its value.
  EXPECT_NE(log.find("[pos:0, value:" + who), std::string::npos);
}

// The slow-SQL record: nothing below the threshold, one record from it on,
// masked, as its own SLOWSQL line or through the environment's buffer.
TEST_P(Secrets, SlowSqlRecordsMasked)
{
  const std::string road = GetParam() == Road::Plain ? "v1" : "v2";
  Stmt st(ses);
  std::string sql = "ALTER USER exec_nobody IDENTIFIED BY 'Sl0w_" + road + "'";
  ASSERT_EQ(st.prepare(sql), OCI_SUCCESS);
  st.exec();
  const std::string mark = "sql:ALTER USER exec_nobody IDENTIFIED BY";
  ses.env->time_threshold = 100;
  size_t before = count(log_text(), mark);
  EXPECT_EQ(DVCIWriteSlowSQL(st.st, 99'999), OCI_SUCCESS);
  EXPECT_EQ(count(log_text(), mark), before);
  EXPECT_EQ(DVCIWriteSlowSQL(st.st, 100'000), OCI_SUCCESS);
  std::string log = log_text();
  EXPECT_EQ(count(log, mark), before + 1);
  EXPECT_NE(log.find("[csid:" + std::to_string(mysql_thread_id(ses.svc->mysql)) + ",sql:ALTER"),
            std::string::npos);

  ASSERT_EQ(DVCISlowSQLBufferInit(&ses.env->slowsql, 4096), 0);
  ses.env->last_flush_time = static_cast<ub8>(time(nullptr));
  EXPECT_EQ(DVCIWriteSlowSQL(st.st, 250'000), OCI_SUCCESS);
  EXPECT_EQ(count(log_text(), mark), before + 1);  // held in the buffer
  EXPECT_EQ(DVCISlowSQLBufferFlush(&ses.env->slowsql), 0);
  log = log_text();
  EXPECT_EQ(count(log, mark), before + 2);
  EXPECT_EQ(log.find("Sl0w_" + road), std::string::npos);

  // An execute that takes long enough is recorded by OCIStmtExecute itself.
  ses.env->time_threshold = 1;
  Stmt slow(ses);
  ASSERT_EQ(slow.prepare("SELECT SLEEP(0.01) FROM DUAL"), OCI_SUCCESS);
  ASSERT_EQ(slow.exec(0), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(DVCISlowSQLBufferFlush(&ses.env->slowsql), 0);
  EXPECT_NE(log_text().find("sql:SELECT SLEEP(0.01) FROM DUAL,execute used:"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Roads, Secrets, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
