// Fuzz target: lookups in an arbitrary TNS names file.  Each input is read
// as the file, and three names are looked up in it: a plain alias, the
// system-variables entry, and the input's own first word.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "fuzz_common.h"

namespace {

std::string first_word(const uint8_t *data, size_t size)
{
  size_t n = 0;
  while (n < size && n < 64 && !strchr("= \t\r\n()#\"", data[n]))
    n++;
  return std::string(reinterpret_cast<const char *>(data), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string names[] = {"DB1", DVCI_TNS_SYSTEM_VARIABLES, first_word(data, size)};
  for (const std::string &name : names) {
    // fmemopen needs at least one byte; an empty file is a file without bytes.
    FILE *f = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r") : fopen("/dev/null", "r");
    if (!f)
      return 0;
    DVCITns tns;
    DVCITnsInit(&tns);
    int found = -1;
    int status = DVCITnsBuildFromFile(&tns, name.data(), static_cast<ub4>(name.size()), f, &found);
    fclose(f);
    tnsfuzz::use_and_release(&tns, status, found);
  }
  return 0;
}
