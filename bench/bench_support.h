// What the server benchmarks share: the test server (or why there is
// none) and a direct client-library connection to it.
#ifndef BENCH_SUPPORT_H
#define BENCH_SUPPORT_H

#include <exception>
#include <string>

#include "../tests/support/testdb.h"
#include "oci.h"
#include "oci_handle.h"

namespace bench {

// The server, or NULL with the reason there is none in *why.
inline const dvtest::TestDb *server(std::string *why)
{
  try {
    return &dvtest::TestDb::get();
  } catch (const std::exception &e) {
    *why = std::string("no test server (start one with scripts/testdb.sh start DIR and set "
                       "DVCI_TESTDB_DIR=DIR): ") +
           e.what();
    return nullptr;
  }
}

// A direct connection on the prepare-execute road (v2) or the text road;
// NULL when it cannot connect.
inline MYSQL *connect_direct(const dvtest::TestDb &db, bool v2)
{
  MYSQL *m = mysql_init(nullptr);
  int on = v2 ? 1 : 0;
  mysql_options(m, DV_OPT_USE_PREPARE_EXECUTE, &on);
  if (mysql_real_connect(m, db.host.c_str(), db.user.c_str(), db.password.c_str(), db.db.c_str(),
                         db.port, nullptr, 0x30000002) == nullptr) {
    mysql_close(m);
    return nullptr;
  }
  return m;
}

}  // namespace bench

#endif
