// The first error record of an error handle, read the way an application
// reads it: through OCIErrorGet.  No record (or a handle that is not an
// error handle) reads as code 0 and an empty text.
#ifndef DVCI_TESTS_ERROR_TEXT_H
#define DVCI_TESTS_ERROR_TEXT_H

#include <string>

#include "oci.h"

namespace dvtest {

// Room for the longest text a record holds (3072 characters) and its
// terminator.
constexpr ub4 kErrorTextRoom = 3200;

inline sb4 error_code(OCIError *err)
{
  sb4 code = 0;
  return OCIErrorGet(err, 1, nullptr, &code, nullptr, 0, OCI_HTYPE_ERROR) == OCI_SUCCESS ? code
                                                                                         : 0;
}

inline std::string error_text(OCIError *err)
{
  sb4 code = 0;
  OraText buf[kErrorTextRoom];
  if (OCIErrorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR) != OCI_SUCCESS)
    return "";
  return reinterpret_cast<const char *>(buf);
}

}  // namespace dvtest

#endif
