// Shared pieces of the OCINumber call tests: one environment and error
// handle per test program, numbers from text or bytes, and the error record.
#ifndef NUMOPS_SUPPORT_H
#define NUMOPS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "error_text.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "values/oci_number.h"
#include "values/oci_number_steps.h"

namespace numtest {

using Bytes = std::vector<int>;

// The process's environment and error handle, made on first use through
// the public calls.
struct Handles {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  Handles()
  {
    EXPECT_EQ(OCIEnvCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              OCI_SUCCESS);
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
  }
  ~Handles() { OCIHandleFree(env, OCI_HTYPE_ENV); }
};

inline Handles &handles()
{
  static Handles h;
  return h;
}

inline OCIError *err() { return handles().err; }
inline OCIEnv *env() { return handles().env; }

// Code of the error record, 0 when there is none.
inline sb4 code() { return dvtest::error_code(err()); }

// Text of the error record.
inline std::string message() { return dvtest::error_text(err()); }

// Marks the error record so that a call that records nothing is noticed.
inline void mark()
{
  dvci_error_set(err(), 1, "marker");
}

inline OCINumber raw(const Bytes &b)
{
  OCINumber n;
  std::memset(&n, 0, sizeof n);
  for (size_t i = 0; i < b.size() && i < OCI_NUMBER_SIZE; i++)
    n.OCINumberPart[i] = static_cast<ub1>(b[i]);
  return n;
}

inline OCINumber num(const std::string &text)
{
  OCINumber n;
  std::memset(&n, 0, sizeof n);
  EXPECT_EQ(getNumberFromStr(&n, text.data(), static_cast<ub4>(text.size())), 0) << text;
  return n;
}

// The used bytes: the length byte and the bytes it counts.
inline Bytes used(const OCINumber &n)
{
  int len = n.OCINumberPart[0];
  if (len > OCI_NUMBER_SIZE - 1)
    len = OCI_NUMBER_SIZE - 1;
  return Bytes(n.OCINumberPart, n.OCINumberPart + len + 1);
}

// Plain text of a number, or "<fail>".
inline std::string str(const OCINumber &n)
{
  char buf[256];
  ub2 size = sizeof buf;
  if (getStrFromNumber(&n, buf, &size) != 0)
    return "<fail>";
  return std::string(buf, size);
}

const Bytes kPlusInf = {2, 255, 101};
const Bytes kMinusInf = {1, 0};
const Bytes kZero = {1, 128};

}  // namespace numtest

#endif
