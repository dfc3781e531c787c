// The execute's debug dump of its bind values (showExecuteSqlInfoForDebug):
// each type shown the way its bind-table row says, text up to its NUL,
// integers by their width, floats by theirs, every other type by address.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "statements/oci_execute.h"
#include "base/oci_log.h"
#include "stmt_support.h"

namespace {

// Everything the log directory holds, removed afterwards.
std::string take_log(const std::string &dir)
{
  std::string all;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      if (e->d_name[0] == '.')
        continue;
      std::string path = dir + "/" + e->d_name;
      std::ifstream in(path);
      std::stringstream ss;
      ss << in.rdbuf();
      all += ss.str();
      unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
  return all;
}

std::string address_of(const void *p)
{
  char buf[32];
  snprintf(buf, sizeof buf, "%p", p);
  return buf;
}

TEST(ExecuteDump, EachTypeShownAsItsRowSays)
{
  char dir[] = "/tmp/execute_dump_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  setenv("DVCI_LOG_DIR", dir, 1);
  setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
  dvci_log_init();
  ASSERT_EQ(get_log_level(), LOG_LEVEL_DEBUG);

  stmt_test::StmtFixture f;
  ASSERT_EQ(f.prepare("insert into t values (:1, :2, :3, :4, :5, :6, :7, :8, :9)"), OCI_SUCCESS);
  char text[6] = {'a', 'b', 'c', '\0', 'z', 'z'};
  char full[3] = {'x', 'y', 'z'};  // no NUL: as far as the value size
  sb2 small = -3;
  char three[3] = {1, 2, 3};  // no integer width: shown as 0
  double dbl = 2.5;
  float flt = 1.5f;
  double bdouble = -0.25;
  ub4 uin = 7;
  OCINumber num{};
  struct Bind {
    void *value;
    sb4 size;
    ub2 dty;
    std::string shown;
  } binds[] = {
      {text, sizeof text, SQLT_CHR, "abc"},
      {full, sizeof full, SQLT_STR, "xyz"},
      {&small, sizeof small, SQLT_INT, "-3"},
      {three, sizeof three, SQLT_INT, "0"},
      {&dbl, sizeof dbl, SQLT_FLT, "2.500000"},
      {&flt, sizeof flt, SQLT_FLT, "1.500000"},
      {&bdouble, sizeof bdouble, SQLT_BDOUBLE, "-0.250000"},
      {&uin, sizeof uin, SQLT_UIN, address_of(&uin)},
      {&num, sizeof num, SQLT_VNU, address_of(&num)},
  };
  ub4 pos = 1;
  for (const Bind &b : binds) {
    OCIBind *h = nullptr;
    ASSERT_EQ(OCIBindByPos(f.stmt, &h, f.err, pos, b.value, b.size, b.dty, nullptr, nullptr,
                           nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << pos;
    ++pos;
  }
  showExecuteSqlInfoForDebug(f.stmt);
  const std::string log = take_log(dir);

  for (size_t p = 0; p < std::size(binds); ++p) {
    const Bind &b = binds[p];
    const std::string item = "[pos:" + std::to_string(p) + ", value:" + b.shown +
                             ", value_sz:" + std::to_string(b.size) +
                             ", dty:" + std::to_string(b.dty) + "]";
    EXPECT_NE(log.find(item), std::string::npos) << item << "\nin:\n" << log;
  }
}

}  // namespace
