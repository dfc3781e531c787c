// Fuzz target: inline descriptions given as connect strings.  Each input is
// parsed as it is and behind "(DESCRIPTION=", so that mutations reach the
// description's items as well as its opening.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  // No TNS file: a text that is not a description is simply not found.
  unsetenv("DVCI_TNS_FILE");
  unsetenv("TNS_ADMIN");
  unsetenv("ORACLE_HOME");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string raw(reinterpret_cast<const char *>(data), size);
  const std::string texts[] = {raw, "(DESCRIPTION=" + raw};
  for (const std::string &text : texts) {
    DVCITns tns;
    DVCITnsInit(&tns);
    int found = -1;
    int status = DVCITnsBuild(&tns, text.data(), static_cast<ub4>(text.size()), &found);
    tnsfuzz::use_and_release(&tns, status, found);
    if (IsDescriptionTns(text.data(), static_cast<ub4>(text.size()))) {
      DVCITnsInit(&tns);
      status = DVCITnsBuildDes(&tns, text.data(), static_cast<ub4>(text.size()), &found);
      tnsfuzz::use_and_release(&tns, status, found);
    }
  }
  return 0;
}
