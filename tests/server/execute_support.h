// A logged-on session for the execute tests, on either protocol road
// (plain prepared statements, or the prepare-execute protocol chosen with
// DVCLNT_PREPARE_EXECUTE at logon), and short statement helpers.
#ifndef DVCI_TESTS_EXECUTE_SUPPORT_H
#define DVCI_TESTS_EXECUTE_SUPPORT_H

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "statements/oci_execute.h"
#include "core/oci_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "test_session.h"

namespace exec_test {

enum class Road { Plain, PrepareExecute };

inline std::string road_name(const ::testing::TestParamInfo<Road> &info)
{
  return info.param == Road::Plain ? "Plain" : "PrepareExecute";
}

// First column of every row of a text query on a connection, read past
// the code under test ("NULL" for a NULL).
inline std::vector<std::string> text_column(MYSQL *m, const std::string &q)
{
  std::vector<std::string> out;
  EXPECT_EQ(mysql_query(m, q.c_str()), 0) << q << ": " << mysql_error(m);
  MYSQL_RES *r = mysql_store_result(m);
  while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr)
    out.push_back(row[0] ? row[0] : "NULL");
  mysql_free_result(r);
  return out;
}

// An environment, an error handle and a logged-on service context.
class Session
{
public:
  explicit Session(Road road)
  {
    dvtest::no_tns_files();
    dvtest::open_env(&env, &err);
    svc = logon(road);
  }
  ~Session()
  {
    for (OCISvcCtx *s : more)
      OCILogoff(s, err);
    if (svc != nullptr) {
      EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
    }
    EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), OCI_SUCCESS);
  }
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Another connection on the same road (freed with the session).
  OCISvcCtx *logon(Road road)
  {
    if (road == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    OCISvcCtx *s = nullptr;
    sword rc = dvtest::logon_test_user(env, err, &s);
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
    if (rc == OCI_SUCCESS && s != nullptr) {
      EXPECT_EQ(get_use_prepare_execute(s->mysql), road == Road::PrepareExecute ? 1 : 0);
    }
    if (svc != nullptr && s != nullptr)
      more.push_back(s);
    return s;
  }

  // Runs text on the service context's connection directly (set-up and
  // checks that must not go through the code under test).
  void sql(const std::string &q)
  {
    ASSERT_EQ(mysql_query(svc->mysql, q.c_str()), 0) << q << ": " << mysql_error(svc->mysql);
    mysql_free_result(mysql_store_result(svc->mysql));
  }
  // Runs text on the connection and commits it at once: set-up of a table
  // the tests running beside share (the dictionary fixtures).  The server
  // may pick this statement as a deadlock's victim (its transaction then
  // rolled back): it is run again.
  void shared_sql(const std::string &q)
  {
    for (int tries = 0;; ++tries) {
      if (mysql_query(svc->mysql, q.c_str()) == 0 && mysql_commit(svc->mysql) == 0)
        return;
      const unsigned int e = mysql_errno(svc->mysql);
      if ((e != 1213 && e != 1205) || tries == 20) {
        ADD_FAILURE() << q << ": " << mysql_error(svc->mysql);
        return;
      }
      mysql_rollback(svc->mysql);
    }
  }
  // First column of every row of a text query.
  std::vector<std::string> column(const std::string &q) { return text_column(svc->mysql, q); }

  sb4 code() const { return err->err_code; }
  std::string text() const { return err->err_message; }
  static std::string ora(const std::string &rest)
  {
    return std::string(dvci_ora_prefix()) + "-" + rest;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  std::vector<OCISvcCtx *> more;
};

// A statement handle of a session.
class Stmt
{
public:
  explicit Stmt(Session &s) : ses(s)
  {
    EXPECT_EQ(OCIHandleAlloc(s.env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
  }
  ~Stmt() { EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  sword prepare(const std::string &sql)
  {
    return OCIStmtPrepare(st, ses.err, reinterpret_cast<const OraText *>(sql.data()),
                          static_cast<ub4>(sql.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
  }
  sword exec(ub4 iters = 1, ub4 mode = OCI_DEFAULT, OCISvcCtx *on = nullptr, ub4 rowoff = 0)
  {
    return OCIStmtExecute(on ? on : ses.svc, st, ses.err, iters, rowoff, nullptr, nullptr, mode);
  }
  sword bind(ub4 pos, void *value, sb4 size, ub2 dty, sb2 *ind = nullptr)
  {
    OCIBind *b = nullptr;
    return OCIBindByPos(st, &b, ses.err, pos, value, size, dty, ind, nullptr, nullptr, 0, nullptr,
                        OCI_DEFAULT);
  }
  sword bind_name(const char *name, void *value, sb4 size, ub2 dty)
  {
    OCIBind *b = nullptr;
    return OCIBindByName(st, &b, ses.err, reinterpret_cast<const OraText *>(name), -1, value, size,
                         dty, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  }

  Session &ses;
  OCIStmt *st = nullptr;
};

// own_name()
//   A server object name of the running test's own, "<prefix>_<what>_<test>"
//   in upper case with every other character '_', at most 60 characters:
//   ctest runs the tests and roads side by side on one server.
inline std::string own_name(const char *prefix, const char *what)
{
  std::string n = std::string(prefix) + "_" + what + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
  for (char &c : n)
    c = isalnum(static_cast<unsigned char>(c))
            ? static_cast<char>(toupper(static_cast<unsigned char>(c)))
            : '_';
  return n.substr(0, 60);
}

// own_names()
//   text with every place written as one of the pairs' first texts
//   replaced by its second: the shared names a test's cases are written
//   with, made the test's own (own_name()).
inline std::string own_names(std::string text,
                             std::initializer_list<std::pair<std::string, std::string>> names)
{
  for (const auto &r : names)
    for (size_t at = 0; (at = text.find(r.first, at)) != std::string::npos; at += r.second.size())
      text.replace(at, r.first.size(), r.second);
  return text;
}

// Drops each object named ("TABLE IF EXISTS T", ...), whatever fails.
inline void drop_objects(MYSQL *m, std::initializer_list<std::string> objects)
{
  for (const std::string &d : objects)
    mysql_query(m, ("DROP " + d).c_str());
}

// Batch errors: (row offset, code) of each record below an error handle.
using BatchErrors = std::vector<std::pair<ub4, sb4>>;

// batch_errors()
//   The batch-error records below err, read through the OCI calls.
inline BatchErrors batch_errors(OCIError *err)
{
  BatchErrors out;
  for (ub4 i = 0;; ++i) {
    OCIError *rec = nullptr;
    if (OCIParamGet(err, OCI_HTYPE_ERROR, err, reinterpret_cast<void **>(&rec), i) != OCI_SUCCESS)
      break;
    ub4 row = 0;
    EXPECT_EQ(OCIAttrGet(rec, OCI_HTYPE_ERROR, &row, nullptr, OCI_ATTR_DML_ROW_OFFSET, err),
              OCI_SUCCESS);
    sb4 code = 0;
    OraText text[512];
    EXPECT_EQ(OCIErrorGet(rec, 1, nullptr, &code, text, sizeof text, OCI_HTYPE_ERROR), OCI_SUCCESS);
    out.emplace_back(row, code);
  }
  return out;
}

}  // namespace exec_test

#endif
