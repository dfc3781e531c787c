// Reading a connection's session state in the server tests: a status
// counter, and the first value of a one-row text query.
#ifndef DVCI_TESTS_SESSION_STATUS_H
#define DVCI_TESTS_SESSION_STATUS_H

#include <stdlib.h>

#include <string>

#include "mysql.h"

namespace dvtest {

// The first column of the first row of q (the error text when it fails,
// "NULL" for SQL NULL).
inline std::string first_value(MYSQL *m, const std::string &q)
{
  if (mysql_query(m, q.c_str()) != 0)
    return mysql_error(m);
  MYSQL_RES *res = mysql_store_result(m);
  MYSQL_ROW row = res ? mysql_fetch_row(res) : nullptr;
  std::string out = row == nullptr ? "" : row[0] ? row[0] : "NULL";
  mysql_free_result(res);
  return out;
}

// A session status counter of the connection (the SHOW itself counts in
// "Questions"); -1 when it cannot be read.
inline long session_status(MYSQL *m, const char *name)
{
  std::string q = std::string("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS "
                              "WHERE VARIABLE_NAME = '") + name + "'";
  std::string v = first_value(m, q);
  return v.empty() || v[0] < '0' || v[0] > '9' ? -1 : atol(v.c_str());
}

}  // namespace dvtest

#endif
