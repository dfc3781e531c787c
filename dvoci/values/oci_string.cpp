// OCIString calls and the OCI case conversion of a byte string.  The value
// code is shared with OCIRaw (oci_string.h); these calls only check their
// arguments.
#include "values/oci_string.h"

#include "core/oci_api.h"

using dvoci::varlen::usable_env;
using dvoci::varlen::usable_err;

// ---- exported calls ----------------------------------------------------------

sword dvoci::varlen::string_assign_text(OCIEnv *env, OCIError *err, const OraText *rhs,
                                        ub4 rhs_len, OCIString **lhs)
{
  if (!usable_env(env) || !usable_err(err) || lhs == nullptr)
    return OCI_ERROR;
  return dvoci::varlen::assign_bytes(env, rhs, rhs_len, lhs);
}

extern "C" sword OCIStringAssignText(OCIEnv *env, OCIError *err, const OraText *rhs, ub4 rhs_len,
                                     OCIString **lhs)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.run([&] { return dvoci::varlen::string_assign_text(env, err, rhs, rhs_len, lhs); });
}

static sword string_assign(OCIEnv *env, OCIError *err, const OCIString *rhs, OCIString **lhs)
{
  if (!usable_env(env) || !usable_err(err) || lhs == nullptr)
    return OCI_ERROR;
  return dvoci::varlen::assign_value(env, rhs, lhs);
}

extern "C" sword OCIStringAssign(OCIEnv *env, OCIError *err, const OCIString *rhs, OCIString **lhs)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.run([&] { return string_assign(env, err, rhs, lhs); });
}

static sword string_resize(OCIEnv *env, OCIError *err, ub4 new_size, OCIString **str)
{
  if (!usable_env(env) || str == nullptr)
    return OCI_INVALID_HANDLE;
  return dvoci::varlen::resize(env, new_size, str);
}

extern "C" sword OCIStringResize(OCIEnv *env, OCIError *err, ub4 new_size, OCIString **str)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.run([&] { return string_resize(env, err, new_size, str); });
}

static ub4 string_size(OCIEnv *env, const OCIString *vs)
{
  // Nothing of the environment is read after its check.
  if (!dvoci::live::is_now(env, OCI_HTYPE_ENV) || vs == nullptr)
    return 0;
  return vs->data_length;
}

extern "C" ub4 OCIStringSize(OCIEnv *env, const OCIString *vs)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.value(ub4{0}, [&] { return string_size(env, vs); });
}

static OraText *string_ptr(OCIEnv *env, const OCIString *vs)
{
  // Nothing of the environment is read after its check.
  if (!dvoci::live::is_now(env, OCI_HTYPE_ENV) || vs == nullptr)
    return nullptr;
  return vs->ptr;
}

extern "C" OraText *OCIStringPtr(OCIEnv *env, const OCIString *vs)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.value(static_cast<OraText *>(nullptr), [&] { return string_ptr(env, vs); });
}

static sword string_alloc_size(OCIEnv *env, OCIError *err, const OCIString *vs, ub4 *allocsize)
{
  if (!dvoci::handle_is(env, OCI_HTYPE_ENV) || !usable_err(err) || vs == nullptr || allocsize == nullptr)
    return OCI_INVALID_HANDLE;
  *allocsize = vs->size;
  return OCI_SUCCESS;
}

extern "C" sword OCIStringAllocSize(OCIEnv *env, OCIError *err, const OCIString *vs, ub4 *allocsize)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, env));
  return call.run([&] { return string_alloc_size(env, err, vs, allocsize); });
}

extern "C" sword string_free_memory(OCIEnv *env, OCIError *err, OCIString *str)
{
  return dvoci::varlen::free_value(env, str);
}

// OCIMultiByteStrCaseConversion()
//   Copies srcstr up to its zero byte into dststr (which must have room for
//   it and a zero byte), turning ASCII letters to lower case when flag has
//   OCI_NLS_LOWERCASE and to upper case otherwise.  Returns the bytes
//   copied without the zero byte; 0 for any NULL argument.
static size_t multi_byte_str_case_conversion(void *hndl, OraText *dststr, const OraText *srcstr,
                                             ub4 flag)
{
  if (hndl == nullptr || dststr == nullptr || srcstr == nullptr)
    return 0;
  const bool lower = (flag & OCI_NLS_LOWERCASE) != 0;
  const OraText from = lower ? 'A' : 'a';
  const int shift = lower ? 'a' - 'A' : 'A' - 'a';
  size_t n = 0;
  for (; srcstr[n] != 0; n++) {
    OraText c = srcstr[n];
    dststr[n] = (c >= from && c <= from + 25) ? static_cast<OraText>(c + shift) : c;
  }
  dststr[n] = 0;
  return n;
}

extern "C" size_t OCIMultiByteStrCaseConversion(void *hndl, OraText *dststr, const OraText *srcstr,
                                                ub4 flag)
{
  DVCI_API_CALL(call, __func__, dvoci::Check::none(),
                DVCI_CALL_ENTRY(__func__, hndl));
  return call.value(size_t{0}, [&] { return multi_byte_str_case_conversion(hndl, dststr, srcstr, flag); });
}

