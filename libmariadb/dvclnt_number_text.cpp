// libdvclnt: the NUMBER text of this server's decimal texts.
#include <stdint.h>
#include <string.h>

#include "dvclnt_stmt_internal.h"

namespace dvclnt {

NumberRun number_run(const char *p, unsigned long n, unsigned int decimals)
{
  // The server writes a scaled decimal with exactly `decimals` digits
  // after the point: the point is found without a scan when it sits there.
  unsigned long dot;
  if (decimals != 0 && n > decimals && p[n - decimals - 1] == '.') {
    dot = n - decimals - 1;
  } else {
    dot = 0;
    while (dot < n && p[dot] != '.')
      ++dot;
  }
  if (dot < n) {
    // Trailing zeros, eight characters at a time while the text has them.
    unsigned long end = n;
    while (end >= 8 && end - 8 > dot) {
      uint64_t w;
      memcpy(&w, p + end - 8, sizeof w);
      w ^= 0x3030303030303030ull;  // '0' bytes become zero
      if (w != 0) {
        end -= static_cast<unsigned long>(__builtin_clzll(w)) / 8;  // the last characters sit high
        break;
      }
      end -= 8;
    }
    while (end > dot + 1 && p[end - 1] == '0')
      --end;
    n = end == dot + 1 ? dot : end;
  }
  NumberRun r;
  r.minus = n > 0 && p[0] == '-';
  r.from = r.minus ? 1 : 0;
  r.to = n;
  if (n >= r.from + 2 && p[r.from] == '0' && p[r.from + 1] == '.')
    ++r.from;
  if (r.minus && n == 2 && p[1] == '0')
    r.minus = false;  // "-0" is "0"
  return r;
}

unsigned long oracle_number_text(char *p, unsigned long n, unsigned int decimals)
{
  const NumberRun r = number_run(p, n, decimals);
  unsigned long out = 0;
  if (r.minus)
    p[out++] = '-';
  if (r.from != out)
    memmove(p + out, p + r.from, r.to - r.from);
  return out + (r.to - r.from);
}

}  // namespace dvclnt
