// The exported calls on error records: OCIErrorGet.  They run behind the
// call guard (oci_api.h), which itself records errors through oci_error,
// so they live apart from the recording functions.  Recording an error,
// and the error handle itself, are not here (oci_error.cpp,
// oci_error_handle.cpp).
#include <string.h>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "core/oci_error_handle.h"
#include "base/oci_log.h"
#include "core/oci_utf16.h"

namespace {

constexpr size_t kMaxText = DVCI_ERROR_MSG_SIZE - 1;  // 3072 characters

}  // namespace

namespace dvoci {
namespace {

// error_get()
//   Reads the error record of a live error handle (record 0 or 1).
//   Returns: 0; 100 when there is no such record; -1 when the buffer has no
//   room for the text and its terminator (the code is still written; in a
//   UTF-16 environment the buffer gets what fits, whole characters).
sword error_get(const OCIError &e, ub4 recordno, sb4 *errcodep, OraText *bufp, ub4 bufsiz)
{
  if (recordno > 1 || e.err_code == 0)
    return OCI_NO_DATA;
  if (errcodep != nullptr)
    *errcodep = e.err_code;
  if (bufp == nullptr)
    return OCI_SUCCESS;
  size_t len = strnlen(e.err_message, kMaxText);
  if (utf16_env(e.p_env)) {
    size_t need = 0;
    text_out(e.p_env, bufp, bufsiz, e.err_message, len, true, &need);
    return need + 2 <= bufsiz ? OCI_SUCCESS : OCI_ERROR;
  }
  if (bufsiz <= len)
    return OCI_ERROR;
  memcpy(bufp, e.err_message, len);
  bufp[len] = '\0';
  return OCI_SUCCESS;
}

}  // namespace
}  // namespace dvoci

// OCIErrorGet()
//   Reads the error record of an error handle.  The handle type must be
//   OCI_HTYPE_ERROR: this library keeps no records on environments, so
//   OCI_HTYPE_ENV is refused like any handle of the wrong type.  Batch
//   error records are reached with OCIParamGet on the error handle.
//   Returns: 0, 100 (record number above 1, or nothing recorded), -1 (no
//   room for the text; unknown handle type), -2 (not an error handle).
extern "C" sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *sqlstate, sb4 *errcodep,
                             OraText *bufp, ub4 bufsiz, ub4 type)
{
  DVCI_API_CALL(call, __func__,
                dvoci::Check(hndlp, OCI_HTYPE_ERROR, nullptr, dvoci::ErrHp::Optional, dvoci::Lock::None),
                "OCIErrorGet with param hndlp %p recordno %u errcodep %p bufp %p "
                "bufsiz %u type %u",
                hndlp, recordno, (void *)errcodep, (void *)bufp, bufsiz, type);
  if (!call.entered() ||
      type == OCI_HTYPE_ENV) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIErrorGet error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (type != OCI_HTYPE_ERROR) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIErrorGet error with unknown type :%d\n", (int)type);
    return call.finish(OCI_ERROR);
  }
  const OCIError &e = *static_cast<OCIError *>(hndlp);
  return call.run([&] { return dvoci::error_get(e, recordno, errcodep, bufp, bufsiz); });
}
