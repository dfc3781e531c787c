// libFuzzer target for the OCINumber text codec.
//
// Built and run for a bounded time by tests/fuzz/CMakeLists.txt (CTest
// test fuzz.number_codec).
//
// First input byte even: the rest is decimal text; a parsed number must
// print, and its text must parse back to the same bytes and print the same.
// Odd: the next 22 bytes are an OCINumber and the one after them the buffer
// size; printing must fail or give text that parses.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "values/oci_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size < 1)
    return 0;
  char text[DVOCI_NUMBER_MAX_TEXT + 8];
  OCINumber n, back;
  if ((data[0] & 1) == 0) {
    const char *s = reinterpret_cast<const char *>(data + 1);
    if (getNumberFromStr(&n, s, static_cast<ub4>(size - 1)) != 0)
      return 0;
    ub2 len = sizeof text;
    if (getStrFromNumber(&n, text, &len) != 0)
      abort();
    if (getNumberFromStr(&back, text, len) != 0 || std::memcmp(&n, &back, sizeof n) != 0)
      abort();
    char again[DVOCI_NUMBER_MAX_TEXT + 8];
    ub2 len2 = sizeof again;
    if (getStrFromNumber(&back, again, &len2) != 0 || len2 != len || std::memcmp(text, again, len) != 0)
      abort();
    return 0;
  }
  if (size < 2 + OCI_NUMBER_SIZE)
    return 0;
  std::memcpy(&n, data + 1, sizeof n);
  ub2 cap = data[1 + OCI_NUMBER_SIZE];
  if (cap > DVOCI_NUMBER_MAX_TEXT)
    cap = DVOCI_NUMBER_MAX_TEXT;
  ub2 len = cap;
  char *buf = static_cast<char *>(std::malloc(cap ? cap : 1));  // exact size: ASan sees overruns
  ub2 zlen = cap;
  DVCIOnlyHasZero(&n, buf, &zlen);
  if (getStrFromNumber(&n, buf, &len) == 0) {
    if (len > cap || getNumberFromStr(&back, buf, len) != 0)
      abort();
  } else if (len > DVOCI_NUMBER_MAX_TEXT) {
    abort();
  }
  std::free(buf);
  return 0;
}
