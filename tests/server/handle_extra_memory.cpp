// The extra memory an application asks of a handle or descriptor
// (xtramem_sz, usrmempp): every allocating call hands out a block of that
// size, aligned for any type, that the application may fill at once; it
// stays the application's while the handle works (a logon, a statement
// with a bind and a define, a LOB locator and date/time descriptors used
// on either protocol road) and goes with the handle.  A size of 0 or a
// NULL usrmempp asks for nothing.  The environments use the application's
// allocation callbacks, which count their blocks: every block is back when
// the environment is freed (and the ASan build reports any overflow).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "counting_alloc.h"
#include "execute_support.h"
#include "mysql.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_describe_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_live.h"
#include "core/oci_pool_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_trans_handle.h"
#include "test_session.h"

namespace {

using exec_test::Road;

// What *usrmempp holds before a call: a call that hands out nothing leaves it.
void *const kUntouched = reinterpret_cast<void *>(uintptr_t{0x5eed0});

using dvtest::count_free;
using dvtest::count_malloc;
using dvtest::count_realloc;

// The block a call handed out, written in full as a driver writes its
// record there at once.
struct Block {
  const char *what;
  void *p;
  size_t size;
  unsigned char fill;
};

void fill(const Block &b)
{
  ASSERT_NE(b.p, kUntouched) << b.what << ": no extra memory handed out";
  ASSERT_NE(b.p, nullptr) << b.what;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.p) % alignof(max_align_t), 0u) << b.what;
  memset(b.p, b.fill, b.size);
}

// The bytes of the block that no longer hold its fill.
size_t changed(const Block &b)
{
  size_t n = 0;
  for (size_t i = 0; i < b.size; ++i)
    n += static_cast<const unsigned char *>(b.p)[i] != b.fill;
  return n;
}

/* ---- the environment calls ---- */

struct EnvCall {
  const char *name;
  sword (*create)(OCIEnv **env, size_t xtramem_sz, void **usrmempp);
};

const EnvCall kEnvCalls[] = {
    {"EnvCreate",
     [](OCIEnv **env, size_t n, void **mem) {
       return OCIEnvCreate(env, OCI_THREADED, nullptr, count_malloc, count_realloc, count_free, n,
                           mem);
     }},
    {"EnvNlsCreate",
     [](OCIEnv **env, size_t n, void **mem) {
       return OCIEnvNlsCreate(env, OCI_THREADED, nullptr, count_malloc, count_realloc, count_free,
                              n, mem, 0, 0);
     }},
    {"EnvInit",
     [](OCIEnv **env, size_t n, void **mem) {
       sword rc = OCIInitialize(OCI_THREADED, nullptr, count_malloc, count_realloc, count_free);
       return rc != OCI_SUCCESS ? rc : OCIEnvInit(env, OCI_DEFAULT, n, mem);
     }},
};

void PrintTo(const EnvCall &c, std::ostream *os) { *os << c.name; }

/* ---- every allocating call, one row each ---- */

// What a row made: a handle or descriptor (an environment for the
// environment rows), or an array of descriptors.
struct Made {
  void *h = nullptr;
  void *arr[3] = {};
};

struct Row {
  std::string name;
  sword (*make)(OCIEnv *env, size_t xtramem_sz, void **usrmempp, Made &m);
  sword (*release)(Made &m);
};

template <int I>
sword env_make(OCIEnv *, size_t n, void **mem, Made &m)
{
  return kEnvCalls[I].create(reinterpret_cast<OCIEnv **>(&m.h), n, mem);
}
sword env_release(Made &m) { return OCIHandleFree(m.h, OCI_HTYPE_ENV); }

template <ub4 T>
sword handle_make(OCIEnv *env, size_t n, void **mem, Made &m)
{
  return OCIHandleAlloc(env, &m.h, T, n, mem);
}
template <sword (*Alloc)(const void *, void **, size_t, void **)>
sword allocator_make(OCIEnv *env, size_t n, void **mem, Made &m)
{
  return Alloc(env, &m.h, n, mem);
}
template <ub4 T>
sword handle_release(Made &m)
{
  return OCIHandleFree(m.h, T);
}

template <ub4 T>
sword descriptor_make(OCIEnv *env, size_t n, void **mem, Made &m)
{
  return OCIDescriptorAlloc(env, &m.h, T, n, mem);
}
template <ub4 T>
sword descriptor_release(Made &m)
{
  return OCIDescriptorFree(m.h, T);
}

template <ub4 T>
sword array_make(OCIEnv *env, size_t n, void **mem, Made &m)
{
  return OCIArrayDescriptorAlloc(env, m.arr, T, 3, n, mem);
}
template <ub4 T>
sword array_release(Made &m)
{
  return OCIArrayDescriptorFree(m.arr, T);
}

#define HANDLE_ROWS(T, ALLOC)                                                            \
  Row{"HandleAlloc_" #T, handle_make<OCI_HTYPE_##T>, handle_release<OCI_HTYPE_##T>}, Row \
  {                                                                                      \
#ALLOC, allocator_make < ALLOC>, handle_release < OCI_HTYPE_##T>                     \
  }
#define DESCRIPTOR_ROW(T) \
  Row { "DescriptorAlloc_" #T, descriptor_make<OCI_DTYPE_##T>, descriptor_release<OCI_DTYPE_##T> }
#define ARRAY_ROW(T) \
  Row { "ArrayDescriptorAlloc_" #T, array_make<OCI_DTYPE_##T>, array_release<OCI_DTYPE_##T> }

const Row kRows[] = {
    Row{"EnvCreate", env_make<0>, env_release},
    Row{"EnvNlsCreate", env_make<1>, env_release},
    Row{"EnvInit", env_make<2>, env_release},
    HANDLE_ROWS(ERROR, OCIErrorHandleAlloc),
    HANDLE_ROWS(SVCCTX, OCISvcCtxHandleAlloc),
    HANDLE_ROWS(STMT, OCIStmtHandleAlloc),
    HANDLE_ROWS(BIND, OCIBindHandleAlloc),
    HANDLE_ROWS(DEFINE, OCIDefineHandleAlloc),
    HANDLE_ROWS(DESCRIBE, OCIDescribeHandleAlloc),
    HANDLE_ROWS(SERVER, OCIServerHandleAlloc),
    HANDLE_ROWS(SESSION, OCISessionHandleAlloc),
    HANDLE_ROWS(TRANS, OCITransHandleAlloc),
    HANDLE_ROWS(CPOOL, OCICPoolHandleAlloc),
    HANDLE_ROWS(SPOOL, OCISPoolHandleAlloc),
    Row{"OCIAuthInfoHandleAlloc", allocator_make<OCIAuthInfoHandleAlloc>,
        handle_release<OCI_HTYPE_AUTHINFO>},
    DESCRIPTOR_ROW(LOB),
    DESCRIPTOR_ROW(PARAM),
    DESCRIPTOR_ROW(ROWID),
    DESCRIPTOR_ROW(INTERVAL_YM),
    DESCRIPTOR_ROW(INTERVAL_DS),
    DESCRIPTOR_ROW(DATE),
    DESCRIPTOR_ROW(TIME),
    DESCRIPTOR_ROW(TIMESTAMP),
    DESCRIPTOR_ROW(TIMESTAMP_TZ),
    DESCRIPTOR_ROW(TIMESTAMP_LTZ),
    ARRAY_ROW(INTERVAL_YM),
    ARRAY_ROW(INTERVAL_DS),
    ARRAY_ROW(DATE),
    ARRAY_ROW(TIME),
    ARRAY_ROW(TIMESTAMP),
    ARRAY_ROW(TIMESTAMP_TZ),
    ARRAY_ROW(TIMESTAMP_LTZ),
};

// What a case asks for: a block of 1 or 4096 bytes, a size of 0 with a
// pointer, or a size with a NULL pointer.
struct Ask {
  const char *name;
  size_t size;
  bool pointer;
};
void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }
void PrintTo(const Ask &a, std::ostream *os) { *os << a.name; }

const Ask kAsks[] = {
    {"One", 1, true},
    {"Page", 4096, true},
    {"ZeroSize", 0, true},
    {"NullPointer", 64, false},
};

// An environment for the rows to allocate under; every block of the
// allocation callbacks is back at the end.
class CallsFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    blocks_ = dvtest::blocks();
    ASSERT_EQ(kEnvCalls[0].create(&env_, 0, nullptr), OCI_SUCCESS);
  }
  void TearDown() override
  {
    if (env_ != nullptr) {
      EXPECT_EQ(OCIHandleFree(env_, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
    dvoci::live::drain();
    EXPECT_EQ(dvtest::blocks(), blocks_) << "blocks of the allocation callbacks left";
  }

  OCIEnv *env_ = nullptr;
  long blocks_ = 0;
};

class ExtraMemoryCalls : public CallsFixture,
                         public ::testing::WithParamInterface<std::tuple<Row, Ask>>
{};

// Two objects from the same call: each block is written in full, neither
// disturbs the other nor its object, whose free then succeeds.  Without a
// block asked for, *usrmempp stays as it was.
TEST_P(ExtraMemoryCalls, HandOutABlockThatGoesWithTheObject)
{
  const Row &row = std::get<0>(GetParam());
  const Ask &ask = std::get<1>(GetParam());
  const bool wanted = ask.size != 0 && ask.pointer;
  Made made[2];
  Block blocks[2] = {{"first", kUntouched, ask.size, 0xA5}, {"second", kUntouched, ask.size, 0x5A}};
  for (int i = 0; i < 2; ++i) {
    void **usrmempp = ask.pointer ? &blocks[i].p : nullptr;
    ASSERT_EQ(row.make(env_, ask.size, usrmempp, made[i]), OCI_SUCCESS);
    if (wanted) {
      ASSERT_NO_FATAL_FAILURE(fill(blocks[i]));
    } else {
      EXPECT_EQ(blocks[i].p, kUntouched);
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (wanted) {
      EXPECT_EQ(changed(blocks[i]), 0u) << blocks[i].what;
    }
    EXPECT_EQ(row.release(made[i]), OCI_SUCCESS) << blocks[i].what;
  }
}

std::string call_name(const ::testing::TestParamInfo<std::tuple<Row, Ask>> &info)
{
  return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtraMemoryCalls,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::ValuesIn(kAsks)),
                         call_name);

class ExtraMemoryTooLarge : public CallsFixture, public ::testing::WithParamInterface<Row>
{};

// A size that no allocation can hold with the record is refused: nothing
// is made and *usrmempp stays as it was.
TEST_P(ExtraMemoryTooLarge, IsRefusedWithNothingMade)
{
  const Row &row = GetParam();
  Made made;
  void *mem = kUntouched;
  EXPECT_NE(row.make(env_, SIZE_MAX, &mem, made), OCI_SUCCESS);
  EXPECT_EQ(mem, kUntouched);
  EXPECT_EQ(made.h, nullptr);
  for (void *slot : made.arr)
    EXPECT_EQ(slot, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, ExtraMemoryTooLarge, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return info.param.name; });

/* ---- a driver's session: every handle and descriptor carries a block ---- */

const OraText *T(const std::string &s) { return reinterpret_cast<const OraText *>(s.data()); }

class ExtraMemoryDriver : public ::testing::TestWithParam<std::tuple<EnvCall, Road, size_t>>
{
protected:
  void SetUp() override
  {
    dvtest::no_tns_files();
    blocks_ = dvtest::blocks();
  }
  void TearDown() override
  {
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    if (env_ != nullptr) {
      EXPECT_EQ(OCIHandleFree(env_, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
    dvoci::live::drain();
    EXPECT_EQ(dvtest::blocks(), blocks_) << "blocks of the allocation callbacks left";
  }

  // Allocates a handle with a block of its own, written at once.
  template <class H>
  void alloc(H **h, ub4 type, const char *what)
  {
    blocks.push_back({what, kUntouched, size(), next_fill()});
    ASSERT_EQ(OCIHandleAlloc(env_, reinterpret_cast<void **>(h), type, size(), &blocks.back().p),
              OCI_SUCCESS)
        << what;
    ASSERT_NO_FATAL_FAILURE(fill(blocks.back()));
  }
  template <class D>
  void descriptor(D **d, ub4 type, const char *what)
  {
    blocks.push_back({what, kUntouched, size(), next_fill()});
    ASSERT_EQ(
        OCIDescriptorAlloc(env_, reinterpret_cast<void **>(d), type, size(), &blocks.back().p),
        OCI_SUCCESS)
        << what;
    ASSERT_NO_FATAL_FAILURE(fill(blocks.back()));
  }

  size_t size() const { return std::get<2>(GetParam()); }
  unsigned char next_fill() { return static_cast<unsigned char>(0x11 * (blocks.size() + 1)); }
  std::string text() const { return err_ != nullptr ? err_->err_message : ""; }

  OCIEnv *env_ = nullptr;
  OCIError *err_ = nullptr;
  long blocks_ = 0;
  std::vector<Block> blocks;
};

TEST_P(ExtraMemoryDriver, LogonExecuteAndUseDescriptors)
{
  const EnvCall &call = std::get<0>(GetParam());
  const Road road = std::get<1>(GetParam());
  blocks.push_back({"environment", kUntouched, size(), next_fill()});
  ASSERT_EQ(call.create(&env_, size(), &blocks.back().p), OCI_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(fill(blocks.back()));

  // The logon of a driver: error, server, session and service context.
  OCISvcCtx *svc = nullptr;
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  ASSERT_NO_FATAL_FAILURE(alloc(&err_, OCI_HTYPE_ERROR, "error"));
  ASSERT_NO_FATAL_FAILURE(alloc(&srv, OCI_HTYPE_SERVER, "server"));
  ASSERT_NO_FATAL_FAILURE(alloc(&usr, OCI_HTYPE_SESSION, "session"));
  ASSERT_NO_FATAL_FAILURE(alloc(&svc, OCI_HTYPE_SVCCTX, "service context"));
  if (road == Road::PrepareExecute)
    setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
  else
    unsetenv("DVCLNT_PREPARE_EXECUTE");
  const dvtest::TestDb &db = dvtest::TestDb::get();
  const std::string link = dvtest::test_server_link();
  ASSERT_EQ(OCIServerAttach(srv, err_, T(link), (sb4)link.size(), OCI_DEFAULT), OCI_SUCCESS)
      << text();
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err_), OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)db.user.data(), (ub4)db.user.size(),
                       OCI_ATTR_USERNAME, err_),
            OCI_SUCCESS);
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)db.password.data(), (ub4)db.password.size(),
                       OCI_ATTR_PASSWORD, err_),
            OCI_SUCCESS);
  ASSERT_EQ(OCISessionBegin(svc, err_, usr, OCI_CRED_RDBMS, OCI_DEFAULT), OCI_SUCCESS) << text();
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, err_), OCI_SUCCESS);
  ASSERT_NE(svc->mysql, nullptr);
  EXPECT_EQ(get_use_prepare_execute(svc->mysql), road == Road::PrepareExecute ? 1 : 0);

  // A statement with a bind and a define of a number and of a timestamp;
  // the timestamp goes in from a descriptor and comes back into an array's.
  OCIStmt *st = nullptr;
  OCIDateTime *in = nullptr;
  OCIDateTime *out[3] = {};
  ASSERT_NO_FATAL_FAILURE(alloc(&st, OCI_HTYPE_STMT, "statement"));
  ASSERT_NO_FATAL_FAILURE(descriptor(&in, OCI_DTYPE_TIMESTAMP, "timestamp"));
  blocks.push_back({"timestamp array", kUntouched, size(), next_fill()});
  ASSERT_EQ(OCIArrayDescriptorAlloc(env_, reinterpret_cast<void **>(out), OCI_DTYPE_TIMESTAMP, 3,
                                    size(), &blocks.back().p),
            OCI_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(fill(blocks.back()));
  ASSERT_EQ(OCIDateTimeConstruct(env_, err_, in, 2024, 2, 29, 13, 5, 9, 0, nullptr, 0), OCI_SUCCESS)
      << text();
  const std::string sql = "SELECT :n + 1, :d FROM DUAL";
  ASSERT_EQ(OCIStmtPrepare(st, err_, T(sql), (ub4)sql.size(), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS)
      << text();
  int n = 41, got = 0;
  OCIBind *b1 = nullptr, *b2 = nullptr;
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  ASSERT_EQ(OCIBindByPos(st, &b1, err_, 1, &n, sizeof n, SQLT_INT, nullptr, nullptr, nullptr, 0,
                         nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << text();
  ASSERT_EQ(OCIBindByPos(st, &b2, err_, 2, &in, sizeof in, SQLT_TIMESTAMP, nullptr, nullptr,
                         nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << text();
  ASSERT_EQ(OCIDefineByPos(st, &d1, err_, 1, &got, sizeof got, SQLT_INT, nullptr, nullptr, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS)
      << text();
  ASSERT_EQ(OCIDefineByPos(st, &d2, err_, 2, &out[1], sizeof out[1], SQLT_TIMESTAMP, nullptr,
                           nullptr, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << text();
  ASSERT_EQ(OCIStmtExecute(svc, st, err_, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << text();
  EXPECT_EQ(got, 42);
  sb2 y = 0;
  ub1 mo = 0, d = 0;
  ASSERT_EQ(OCIDateTimeGetDate(env_, err_, out[1], &y, &mo, &d), OCI_SUCCESS) << text();
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(mo, 2);
  EXPECT_EQ(d, 29);

  // A temporary LOB written and measured through a locator.
  OCILobLocator *loc = nullptr;
  ASSERT_NO_FATAL_FAILURE(descriptor(&loc, OCI_DTYPE_LOB, "LOB locator"));
  ASSERT_EQ(OCILobCreateTemporary(svc, err_, loc, 0, SQLCS_IMPLICIT, OCI_TEMP_CLOB, 0,
                                  OCI_DURATION_SESSION),
            OCI_SUCCESS)
      << text();
  std::string value = "extra memory";
  oraub8 bytes = value.size(), chars = 0;
  ASSERT_EQ(OCILobWrite2(svc, err_, loc, &bytes, &chars, 1, value.data(), value.size(),
                         OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
            OCI_SUCCESS)
      << text();
  oraub8 len = 0;
  ASSERT_EQ(OCILobGetLength2(svc, err_, loc, &len), OCI_SUCCESS) << text();
  EXPECT_EQ(len, value.size());
  ASSERT_EQ(OCILobFreeTemporary(svc, err_, loc), OCI_SUCCESS) << text();

  // The driver's records are as it wrote them after all this work.
  for (const Block &b : blocks)
    EXPECT_EQ(changed(b), 0u) << b.what;

  EXPECT_EQ(OCIDescriptorFree(loc, OCI_DTYPE_LOB), OCI_SUCCESS);
  EXPECT_EQ(OCIArrayDescriptorFree(reinterpret_cast<void **>(out), OCI_DTYPE_TIMESTAMP),
            OCI_SUCCESS);
  EXPECT_EQ(OCIDescriptorFree(in, OCI_DTYPE_TIMESTAMP), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
  EXPECT_EQ(OCISessionEnd(svc, err_, usr, OCI_DEFAULT), OCI_SUCCESS) << text();
  EXPECT_EQ(OCIServerDetach(srv, err_, OCI_DEFAULT), OCI_SUCCESS) << text();
  EXPECT_EQ(OCIHandleFree(usr, OCI_HTYPE_SESSION), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(srv, OCI_HTYPE_SERVER), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(err_, OCI_HTYPE_ERROR), OCI_SUCCESS);
  err_ = nullptr;
  EXPECT_EQ(OCIHandleFree(env_, OCI_HTYPE_ENV), OCI_SUCCESS);
  env_ = nullptr;
}

std::string driver_name(const ::testing::TestParamInfo<std::tuple<EnvCall, Road, size_t>> &info)
{
  return std::string(std::get<0>(info.param).name) + "_" +
         (std::get<1>(info.param) == Road::Plain ? "Plain" : "PrepareExecute") + "_" +
         std::to_string(std::get<2>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Roads, ExtraMemoryDriver,
                         ::testing::Combine(::testing::ValuesIn(kEnvCalls),
                                            ::testing::Values(Road::Plain, Road::PrepareExecute),
                                            ::testing::Values(size_t{1}, size_t{4096})),
                         driver_name);

}  // namespace
