// libdvclnt: a CALL run as one block with its arguments in user variables
// (dvclnt_call_carry.cpp), for the call driver that runs it.
#ifndef DVCLNT_CALL_CARRY_H
#define DVCLNT_CALL_CARRY_H

#include <string>
#include <utility>

#include "dvclnt_stmt_internal.h"

namespace dvclnt {

#pragma GCC visibility push(hidden)

// carry_block()
//   The block of the CALL of s with the savepoint statement frame, prepared
//   at its first use (see its definition).
dvb_stmt *carry_block(StmtImpl &s, const std::string &frame);
// While alive, the statement's engine statement and parameter map are the
// block's.
struct CarrySwap {
  StmtImpl &s;
  dvb_stmt *e;
  CarrySwap(StmtImpl &st, dvb_stmt *block) : s(st), e(block) { flip(); }
  ~CarrySwap() { flip(); }
  void flip()
  {
    std::swap(s.e, e);
    std::swap(s.occ_map, s.carry.occ);
    std::swap(s.engine_params, s.carry.params);
  }
};
// Whether a column of the server type is a string (a text or bytes).
bool string_type(int type);
// var_column()
//   The column of an OUT value read back from a user variable (see its
//   definition).
void var_column(const MYSQL_FIELD &f, const ColSpec &col, const RoutineArg &a, bool null,
                std::string &v, Meta &m);

#pragma GCC visibility pop

}  // namespace dvclnt

#endif
