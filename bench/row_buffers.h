// The row the client-library baselines of the fetch benchmark read into:
// an int and two texts, and the result binds over them.  A template over
// the bind record, so that the client library's mysql.h and the engine's
// own header (engine_side.cc) share it.
#ifndef BENCH_ROW_BUFFERS_H
#define BENCH_ROW_BUFFERS_H

#include <string.h>

namespace bench {

struct RowBuffers {
  int id = 0;
  char nm[21] = {};
  char amount[32] = {};
  unsigned long len[3] = {};
  char null[3] = {};

  // What the benchmarks add up per row, so that no read is optimised away.
  long long sum() const { return id + nm[5] + amount[0]; }
};

// Binds the three columns to r: the first as long_type, the others as
// text_type.
template <class Bind, class TypeCode>
void bind_row(RowBuffers &r, Bind (&b)[3], TypeCode long_type, TypeCode text_type)
{
  memset(b, 0, sizeof b);
  b[0].buffer_type = long_type;
  b[0].buffer = &r.id;
  b[1].buffer_type = text_type;
  b[1].buffer = r.nm;
  b[1].buffer_length = sizeof r.nm;
  b[2].buffer_type = text_type;
  b[2].buffer = r.amount;
  b[2].buffer_length = sizeof r.amount;
  for (int i = 0; i < 3; ++i) {
    b[i].length = &r.len[i];
    b[i].is_null = &r.null[i];
  }
}

}  // namespace bench

#endif
