// A session on the test server for the named-type tests: the types come
// from the type dictionary of tests/server/fixtures/types.sql.  The
// environment allocates through callbacks that can be told to fail, so
// that a failed copy can be provoked.
#ifndef DVCI_TESTS_OBJECT_SUPPORT_H
#define DVCI_TESTS_OBJECT_SUPPORT_H

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>

#include "oci.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "objects/oci_object.h"
#include "values/oci_string.h"
#include "core/oci_svc_handle.h"
#include "test_session.h"
#include "testdb.h"

namespace dvtest {

// Allocations still allowed before the callbacks fail; -1: never fail.
inline std::atomic<int> &allocations_left()
{
  // This function-local static is shared by every test and every thread. It is atomic because a
  // threaded environment may allocate from several threads.
  static std::atomic<int> n{-1};
  return n;
}

// The context argument is unused. A value of -1 (or below) never fails and 0 always fails.
// Otherwise a successful compare-exchange takes one allocation; on a failed exchange left is
// reloaded and the loop retries. Setting the counter to 2 lets two calls through and makes the
// third return null.
inline void *failing_malloc(void *, size_t size)
{
  int left = allocations_left().load();
  while (left >= 0) {
    if (left == 0)
      return nullptr;
    if (allocations_left().compare_exchange_weak(left, left - 1))
      break;
  }
  return malloc(size);
}

// Only new allocations can be made to fail, because realloc and free pass straight through.
inline void *plain_realloc(void *, void *p, size_t size) { return realloc(p, size); }
inline void plain_free(void *, void *p) { free(p); }

class ObjectSession : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The counter is reset before the environment is created, so a test that left it at 0 cannot
    // break the next test's setup.
    allocations_left() = -1;
    dvtest::no_tns_files();
    // OCIEnvCreate routes the environment's allocations through the three callbacks given here.
    ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED | OCI_OBJECT, nullptr, failing_malloc,
                           plain_realloc, plain_free, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    svc = logon(env, err);
    ASSERT_NE(svc, nullptr);
  }

  void TearDown() override
  {
    // The counter is reset again before logoff and the environment free, so teardown allocations
    // succeed.
    allocations_left() = -1;
    if (svc != nullptr) {
      EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
    }
    if (env != nullptr) {
      EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
    }
  }

  static OCISvcCtx *logon(OCIEnv *e, OCIError *er)
  {
    OCISvcCtx *s = nullptr;
    // logon_test_user fills s; on failure this returns null, and SetUp's ASSERT_NE then stops the
    // test.
    sword rc = logon_test_user(e, er, &s);
    EXPECT_EQ(rc, OCI_SUCCESS) << er->err_message;
    return rc == OCI_SUCCESS ? s : nullptr;
  }

  // OCITypeByName without schema; the status goes to *rc when asked.
  OCIType *type(const std::string &name, sword *rc = nullptr, const std::string *schema = nullptr)
  {
    OCIType *t = nullptr;
    // The error handle is cleared first, so a failure message or a test's message check never sees
    // text left from an earlier call.
    err->err_code = 0;
    err->err_message[0] = '\0';
    sword r = OCITypeByName(
        env, err, svc, schema ? reinterpret_cast<const oratext *>(schema->data()) : nullptr,
        schema ? static_cast<ub4>(schema->size()) : 0,
        reinterpret_cast<const oratext *>(name.data()), static_cast<ub4>(name.size()), nullptr, 0,
        OCI_DURATION_SESSION, OCI_TYPEGET_ALL, &t);
    // When rc is given, a failed lookup is left to the caller, as LookupFailures needs. Otherwise
    // it is a non-fatal test failure.
    if (rc != nullptr)
      *rc = r;
    else
      EXPECT_EQ(r, OCI_SUCCESS) << name << ": " << err->err_message;
    return t;
  }

  void *new_instance(OCIType *t, OCITypeCode code)
  {
    void *inst = nullptr;
    // A failure is non-fatal and returns null, so callers check the result with ASSERT_NE.
    EXPECT_EQ(OCIObjectNew(env, err, svc, code, t, nullptr, OCI_DURATION_DEFAULT, 1, &inst),
              OCI_SUCCESS)
        << err->err_message;
    return inst;
  }

  OCIString *str(const std::string &s)
  {
    OCIString *v = nullptr;
    EXPECT_EQ(OCIStringAssignText(env, err, reinterpret_cast<const OraText *>(s.data()),
                                  static_cast<ub4>(s.size()), &v),
              OCI_SUCCESS);
    return v;
  }

  static std::string text_of(const OCIString *s)
  {
    // The text is built from ptr and data_length, so no terminator is needed. A null string prints
    // as "<null>".
    return s ? std::string(reinterpret_cast<const char *>(s->ptr), s->data_length) : "<null>";
  }

  std::string message() const { return err->err_message; }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
};

// The object node of a type and an attribute's slot in an instance.
inline DVCI_COMPLEX_TYPE_OBJECT *object_node(OCIType *t)
{
  return reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(t->complex_type);
}

inline DVCI_COMPLEX_TYPE_COLLECTION *collection_node(OCIType *t)
{
  return reinterpret_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(t->complex_type);
}

inline ub1 *slot(void *instance, const DVCI_CHILD_TYPE &c)
{
  // mem_position is a byte offset from the instance start, so nested attributes use the same base
  // (see OBJ_PERSON).
  return static_cast<ub1 *>(instance) + c.mem_position;
}

template <class T>
T load(const void *p)
{
  T v;
  // memcpy avoids both misaligned access and aliasing problems for slots at odd offsets.
  memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void store(void *p, const T &v)
{
  memcpy(p, &v, sizeof v);
}

}  // namespace dvtest

#endif
