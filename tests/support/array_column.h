// A column of the client library's array fetch over a test's own arrays.
#ifndef DVCI_TESTS_ARRAY_COLUMN_H
#define DVCI_TESTS_ARRAY_COLUMN_H

#include <string.h>

#include "mysql.h"

namespace dvtest {

// Rows of `room` bytes from buf on; indicators, 2-byte lengths and codes
// from ind, len and code on when ind is given.
inline DVCLNT_ARRAY_COLUMN array_column(int shape, char *buf, unsigned long room,
                                        short *ind = nullptr, unsigned short *len = nullptr,
                                        unsigned short *code = nullptr)
{
  DVCLNT_ARRAY_COLUMN c;
  memset(&c, 0, sizeof c);
  c.shape = shape;
  c.buffer = buf;
  c.room = c.skip = room;
  if (ind == nullptr)
    return c;
  c.ind = ind;
  c.ind_skip = sizeof(short);
  c.len = len;
  c.len_size = 2;
  c.len_skip = sizeof(unsigned short);
  c.code = code;
  c.code_skip = sizeof(unsigned short);
  return c;
}

}  // namespace dvtest

#endif
