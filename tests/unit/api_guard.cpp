// The guard of the exported calls: its handle checks, the exception stop at
// the C boundary, and the entry and exit lines (the fixed texts, byte for
// byte) of calls of each kind.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/oci_api.h"
#include "core/oci_env_handle.h"
#include "core/oci_handle.h"
#include "values/oci_string.h"
#include "tns_test_util.h"

extern "C" sword OCIStmtGetPieceInfo(OCIStmt *stmtp, OCIError *errhp, void **hndlpp, ub4 *typep,
                                     ub1 *in_outp, ub4 *iterp, ub4 *idxp, ub1 *piecep);
extern "C" sword OCICollSize(OCIEnv *env, OCIError *err, const OCIColl *coll, sb4 *size);
extern "C" sword OCICollIsLocator(OCIEnv *env, OCIError *err, const OCIColl *coll,
                                  boolean *result);
extern "C" sword OCIDateCheck(OCIError *err, const OCIDate *date, uword *valid);
extern "C" sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep,
                            ub4 attrtype, OCIError *errhp);

namespace {

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The messages of every line in the log directory (the text after the
// line's prefix, which ends with "]:").
std::vector<std::string> log_messages(const std::string &dir)
{
  std::vector<std::string> out;
  for (const auto &e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      size_t p = line.find("]:");
      if (p != std::string::npos)
        out.push_back(line.substr(p + 2));
    }
  }
  return out;
}

bool has(const std::vector<std::string> &lines, const std::string &text)
{
  for (const std::string &l : lines)
    if (l == text)
      return true;
  return false;
}

// Runs calls of each kind with the DEBUG log in dir and checks their entry
// lines, as fixed for each call, and the common exit line.  Returns the
// exit status for the test: 0 when every line is there.
int run_and_read_log(const std::string &dir)
{
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  if (OCIEnvCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr) != 0 ||
      OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, nullptr) != 0)
    return 2;
  ub4 piece_iter = 0;
  ub1 piece = 0;
  sb4 size = 0;
  uword valid = 0;
  ub2 id = 0;
  bool codes = OCIStringSize(env, nullptr) == 0 &&
               OCIStmtGetPieceInfo(nullptr, err, nullptr, nullptr, nullptr, &piece_iter, nullptr,
                                   &piece) == OCI_INVALID_HANDLE &&
               OCICollSize(env, nullptr, nullptr, &size) == OCI_INVALID_HANDLE &&
               OCICollIsLocator(nullptr, err, nullptr, nullptr) == OCI_INVALID_HANDLE &&
               OCIDateCheck(nullptr, nullptr, &valid) == OCI_INVALID_HANDLE &&
               OCIAttrGet(env, OCI_HTYPE_ENV, &id, nullptr, OCI_ATTR_CHARSET_ID, err) == 0;
  std::vector<std::string> lines = log_messages(dir);
  std::vector<std::string> want = {
      format("call function OCIStringSize with handle %p", (void *)env),
      "function OCIStringSize return with status 0",
      format("call function OCIStmtGetPieceInfo  with param stmtp %p errhp %p hndlpp %p "
             "typep %p in_outp %p iterp %p idxp %p piecep %p",
             nullptr, (void *)err, nullptr, nullptr, nullptr, (void *)&piece_iter, nullptr,
             (void *)&piece),
      "function OCIStmtGetPieceInfo return with status -2",
      format("call OCICollSize with params [env:%p] [err:%p] [coll:%p] [size:%p]", (void *)env,
             nullptr, nullptr, (void *)&size),
      "function OCICollSize return with status -2",
      format("call OCICollIsLocator with params [env:%p] [err:%p] [coll:%p] [result:%p]", nullptr,
             (void *)err, nullptr, nullptr),
      "function OCICollIsLocator return with status -2",
      format("call function OCIDateCheck with errhp %p", nullptr),
      "function OCIDateCheck return with status -2",
      format("call function OCIAttrGet  with param trgthndlp %p  trghndltyp %d  attr %p  "
             "sizep %p  attrtype %d  errhp %p ",
             (void *)env, OCI_HTYPE_ENV, (void *)&id, nullptr, OCI_ATTR_CHARSET_ID, (void *)err),
      "function OCIAttrGet return with status 0",
  };
  int missing = 0;
  for (const std::string &w : want)
    if (!has(lines, w)) {
      fprintf(stderr, "missing line: %s\n", w.c_str());
      missing++;
    }
  OCIHandleFree(env, OCI_HTYPE_ENV);
  return codes && missing == 0 ? 0 : 1;
}

// In a fresh process, so that the DEBUG level is the first one set.
TEST(ApiGuard, EntryAndExitLinesKeepTheirTexts)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  tnstest::TempDir logs;
  EXPECT_EXIT(
      {
        setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
        setenv("DVCI_LOG_DIR", logs.path().c_str(), 1);
        setenv("DVCI_TNS_FILE", logs.file("none.ora").c_str(), 1);
        exit(run_and_read_log(logs.path().string()));
      },
      ::testing::ExitedWithCode(0), "");
}

class Guard : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_EQ(dvoci::env_create_basic(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr), 0);
    void *e = nullptr;
    ASSERT_EQ(dvoci::handle_alloc(env, &e, OCI_HTYPE_ERROR), 0);
    err = static_cast<OCIError *>(e);
  }
  void TearDown() override { dvoci::handle_free(env, OCI_HTYPE_ENV); }
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
};

// The check: the handle's type byte and the error handle, in every
// combination the calls use; a refused call stays at -2.
TEST_F(Guard, ChecksTheHandleAndTheErrorHandle)
{
  using dvoci::Check;
  using dvoci::ErrHp;
  using dvoci::Lock;
  alignas(16) unsigned char freed[sizeof(OCIEnv)] = {};  // type byte 0, as after a free
  struct {
    const char *name;
    Check check;
    bool entered;
  } rows[] = {
      {"live handle, live error handle", Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::Handle), true},
      {"NULL handle", Check(nullptr, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::Handle), false},
      {"wrong type", Check(err, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::Handle), false},
      {"error handle missing", Check(env, OCI_HTYPE_ENV, nullptr, ErrHp::Required, Lock::None), false},
      {"error handle optional", Check(env, OCI_HTYPE_ENV, nullptr, ErrHp::Optional, Lock::None), true},
      {"error handle of the wrong type", Check(env, OCI_HTYPE_ENV, (OCIError *)env, ErrHp::Optional, Lock::None), false},
      {"any live handle", Check(err, dvoci::kAnyLiveHandle, nullptr, ErrHp::Optional, Lock::Handle), true},
      {"any live handle, freed block", Check(freed, dvoci::kAnyLiveHandle, nullptr, ErrHp::Optional, Lock::Handle), false},
      {"type not checked", Check(nullptr, 0, nullptr, ErrHp::Optional, Lock::None), true},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    dvoci::ApiCall call("test", r.check);
    EXPECT_EQ(call.entered(), r.entered);
    EXPECT_EQ(call.rc(), r.entered ? OCI_SUCCESS : OCI_INVALID_HANDLE);
  }
  dvoci::ApiCall later("test", Check::none());
  EXPECT_FALSE(later.entered());
  EXPECT_EQ(later.rc(), OCI_INVALID_HANDLE);
}

// run() and value() stop an exception at the guard: -1 with 602 recorded
// on the error handle, and the fallback value for the value calls.
TEST_F(Guard, StopsExceptions)
{
  using dvoci::Check;
  dvoci::ApiCall call("OCIFoo", Check(env, OCI_HTYPE_ENV, err, dvoci::ErrHp::Required,
                                      dvoci::Lock::Handle));
  ASSERT_TRUE(call.entered());
  EXPECT_EQ(call.run([]() -> sword { throw std::bad_alloc(); }), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_STREQ(err->err_message, "OCIFoo: out of memory");

  dvoci::ApiCall value_call("OCIBar", Check(env, OCI_HTYPE_ENV, err, dvoci::ErrHp::Required,
                                            dvoci::Lock::None));
  EXPECT_EQ(value_call.value(ub4{7}, []() -> ub4 { throw 1; }), 7u);
  EXPECT_EQ(value_call.rc(), OCI_ERROR);
  EXPECT_STREQ(err->err_message, "OCIBar: internal error");
  EXPECT_EQ(value_call.value(ub4{7}, []() -> ub4 { return 3; }), 3u);
  EXPECT_EQ(value_call.rc(), OCI_SUCCESS);
}

}  // namespace
