// The XA package calls carried over to XA statements (libdvclnt only).
//
// The Oracle-compatible server runs global transactions through its
// DBMS_XA package: "select DBMS_XA.XA_START(?, ?) from dual" and its
// siblings, the XID bound as a DBMS_XA_XID object, the XA return code read
// back as the single result column.  The MariaDB server has no such
// package and cannot host one (XA statements are refused inside stored
// routines), but it runs XA START/END/PREPARE/COMMIT/ROLLBACK/RECOVER as
// statements.  A statement prepared with one of the package texts is
// therefore not sent: its execution sends the matching XA statement, with
// the XID's parts as hexadecimal literals, and answers with the XA code
// the package would have returned, as a one-row result made here.
#ifndef DVCLNT_XA_H
#define DVCLNT_XA_H

#include <string>

#include "mysql.h"

namespace dvclnt {
namespace xa {

enum class Call : unsigned char { None, Start, End, Commit, Rollback, Prepare, SetTimeout, Recover };

// The package call a statement text is, or Call::None.
Call recognise(const char *q, unsigned long length);
// Number of parameters of the call's text.
unsigned int param_count(Call c);

// What one call did.
struct Reply {
  // The call could not be made (connection lost, out of memory, a
  // parameter that is not what the package takes): the execution fails
  // with this error instead of giving a result.
  unsigned int err = 0;
  std::string err_state, err_msg;
  int code = 0;      // the XA return code (all calls but Recover)
  // Recover: the XID array, a collection of DBMS_XA_XID objects in wire
  // form (dvclnt_complex.h).
  std::string blob;
};

// run()
//   Carries call c with the caller's parameters (n of them) over to the
//   XA statements it stands for, on connection m.
void run(MYSQL *m, Call c, const MYSQL_BIND *params, unsigned long n, Reply &out);

// The XA code of a server error (number and message) of an XA statement of
// call c (see the table in dvclnt_xa.cpp); XAER_RMERR for other errors.
int code_of_server_error(unsigned int err, const char *msg, Call c);

}  // namespace xa
}  // namespace dvclnt

#endif
