// OCIRaw calls: the OCIString value code (oci_string.h) on OCIRaw.
#include "values/oci_string.h"

#include "core/oci_api.h"

using dvoci::varlen::usable_env;
using dvoci::varlen::usable_err;

// ---- exported calls ----------------------------------------------------------

sword dvoci::varlen::raw_assign_bytes(OCIEnv *env, OCIError *err, const ub1 *rhs, ub4 rhs_len,
                                      OCIRaw **lhs)
{
  // Needs an environment with both allocation callbacks and a live error handle, plus somewhere to
  // store the result, because assign_bytes may create, replace or clear *lhs; otherwise -1 is
  // returned and nothing is touched.
  if (!usable_env(env) || !usable_err(err) || lhs == nullptr)
    return OCI_ERROR;
  // A NULL rhs or a zero rhs_len releases *lhs and leaves it NULL; an existing buffer of at least
  // rhs_len + 1 bytes is reused, otherwise a new one is allocated and the old one freed.
  return dvoci::varlen::assign_bytes(env, rhs, rhs_len, lhs);
}

extern "C" sword OCIRawAssignBytes(OCIEnv *env, OCIError *err, const ub1 *rhs, ub4 rhs_len, OCIRaw **lhs)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.run([&] { return dvoci::varlen::raw_assign_bytes(env, err, rhs, rhs_len, lhs); });
}

// The work of OCIRawAssignRaw: the same checks, then a copy of rhs's data_length bytes, so an
// empty or NULL rhs leaves *lhs NULL.
static sword raw_assign_raw(OCIEnv *env, OCIError *err, const OCIRaw *rhs, OCIRaw **lhs)
{
  if (!usable_env(env) || !usable_err(err) || lhs == nullptr)
    return OCI_ERROR;
  return dvoci::varlen::assign_value(env, rhs, lhs);
}

extern "C" sword OCIRawAssignRaw(OCIEnv *env, OCIError *err, const OCIRaw *rhs, OCIRaw **lhs)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.run([&] { return raw_assign_raw(env, err, rhs, lhs); });
}

// err is not checked here; an unusable environment or a NULL raw gives -2, and resize itself
// returns -2 when *raw is not a live raw record.
static sword raw_resize(OCIEnv *env, OCIError *err, ub4 new_size, OCIRaw **raw)
{
  if (!usable_env(env) || raw == nullptr)
    return OCI_INVALID_HANDLE;
  return dvoci::varlen::resize(env, new_size, raw);
}

extern "C" sword OCIRawResize(OCIEnv *env, OCIError *err, ub4 new_size, OCIRaw **raw)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.run([&] { return raw_resize(env, err, new_size, raw); });
}

// Only a live environment handle is needed, since nothing is allocated; a bad environment, a NULL
// value and an empty value all read as 0.
static ub4 raw_size(OCIEnv *env, const OCIRaw *raw)
{
  if (!dvoci::handle_is(env, OCI_HTYPE_ENV) || raw == nullptr)
    return 0;
  return raw->data_length;
}

extern "C" ub4 OCIRawSize(OCIEnv *env, const OCIRaw *raw)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.value(ub4{0}, [&] { return raw_size(env, raw); });
}

static ub1 *raw_ptr(OCIEnv *env, const OCIRaw *raw)
{
  if (!dvoci::handle_is(env, OCI_HTYPE_ENV) || raw == nullptr)
    return nullptr;
  return raw->ptr;
}

extern "C" ub1 *OCIRawPtr(OCIEnv *env, const OCIRaw *raw)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.value(static_cast<ub1 *>(nullptr), [&] { return raw_ptr(env, raw); });
}

// Reports the buffer capacity, which counts the trailing zero byte, so a 5-byte value reads as 6.
static sword raw_alloc_size(OCIEnv *env, OCIError *err, const OCIRaw *raw, ub4 *allocsize)
{
  if (!dvoci::handle_is(env, OCI_HTYPE_ENV) || !usable_err(err) || raw == nullptr || allocsize == nullptr)
    return OCI_INVALID_HANDLE;
  *allocsize = raw->size;
  return OCI_SUCCESS;
}

extern "C" sword OCIRawAllocSize(OCIEnv *env, OCIError *err, const OCIRaw *raw, ub4 *allocsize)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.run([&] { return raw_alloc_size(env, err, raw, allocsize); });
}

// Runs without the call guard or any argument check; err is ignored and the result is always 0.
extern "C" sword raw_free_memory(OCIEnv *env, OCIError *err, OCIRaw *raw)
{
  return dvoci::varlen::free_value(env, raw);
}
