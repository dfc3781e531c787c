// The client library against the real server: connect, text queries,
// results with NULLs, errors of the server and of the connection.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "mysql.h"
#include "session_status.h"
#include "testdb.h"

namespace {

// Client flags passed to mysql_real_connect by connect() unless a test gives others, and by
// CallerOwnedRecordAndPing; the first test checks that a session opened with them has ORACLE in
// its sql_mode.
const unsigned long k_oci_flags = 0x30000002;

// The client library is initialised once for the whole suite and ended after its last test, so
// each test only opens and closes its own handles.
class ClientLayer : public ::testing::Test {
protected:
  // Every mysql_init in the tests relies on this call having succeeded first.
  static void SetUpTestSuite() { ASSERT_EQ(mysql_server_init(0, nullptr, nullptr), 0); }
  static void TearDownTestSuite() { mysql_server_end(); }

  // Returns an open handle, or nullptr on failure. The error number and text are copied into the
  // members before mysql_close, because the handle and its error are gone after the close.
  MYSQL *connect(const std::string &password, unsigned int port, unsigned long flags = k_oci_flags)
  {
    const auto &db = dvtest::TestDb::get();
    MYSQL *m = mysql_init(nullptr);
    EXPECT_NE(m, nullptr);
    // One 5-second limit for connect, read and write, so a server that does not answer fails the
    // test instead of hanging it.
    unsigned int timeout = 5;
    EXPECT_EQ(mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout), 0);
    EXPECT_EQ(mysql_options(m, MYSQL_OPT_READ_TIMEOUT, &timeout), 0);
    EXPECT_EQ(mysql_options(m, MYSQL_OPT_WRITE_TIMEOUT, &timeout), 0);
    if (mysql_real_connect(m, db.host.c_str(), db.user.c_str(), password.c_str(), db.db.c_str(),
                           port, nullptr, flags) == nullptr) {
      last_errno = mysql_errno(m);
      last_error = mysql_error(m);
      mysql_close(m);
      return nullptr;
    }
    return m;
  }
  // Connects with the test database's own password and port and reports a failure with the saved
  // number and text; callers still check for nullptr themselves.
  MYSQL *connect_ok()
  {
    const auto &db = dvtest::TestDb::get();
    MYSQL *m = connect(db.password, db.port);
    EXPECT_NE(m, nullptr) << last_errno << " " << last_error;
    return m;
  }

  // Set only by a failed connect() and never reset, so a test reads these right after the connect
  // it checks.
  unsigned int last_errno = 0;
  std::string last_error;
};

TEST_F(ClientLayer, ConnectsWithTheOciFlagsAndSelectsFromDual)
{
  MYSQL *m = connect_ok();
  ASSERT_NE(m, nullptr);
  EXPECT_GT(m->thread_id, 0u);
  EXPECT_EQ(mysql_thread_id(m), m->thread_id);
  // Autocommit is on in a fresh session.
  EXPECT_NE(m->server_status & SERVER_STATUS_AUTOCOMMIT, 0u);

  ASSERT_EQ(mysql_query(m, "SELECT 1 FROM DUAL"), 0) << mysql_error(m);
  MYSQL_RES *res = mysql_store_result(m);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(mysql_num_rows(res), 1u);
  EXPECT_EQ(mysql_num_fields(res), 1u);
  MYSQL_ROW row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "1");
  // The length of the text "1".
  EXPECT_EQ(mysql_fetch_lengths(res)[0], 1u);
  // After the only row, the next fetch gives nullptr.
  EXPECT_EQ(mysql_fetch_row(res), nullptr);
  mysql_free_result(res);

  // The session is in Oracle mode and speaks the full UTF-8 set.
  ASSERT_EQ(mysql_query(m, "SELECT @@sql_mode, @@character_set_connection"), 0);
  res = mysql_store_result(m);
  row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_NE(strstr(row[0], "ORACLE"), nullptr) << row[0];
  EXPECT_STREQ(row[1], "utf8mb4");
  mysql_free_result(res);
  mysql_close(m);
}

TEST_F(ClientLayer, TextResultsCarryNullsAndMetadata)
{
  MYSQL *m = connect_ok();
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(mysql_query(m, "CREATE TABLE cl_nulls (id NUMBER(10) PRIMARY KEY, v VARCHAR2(20), d DATE)"), 0)
      << mysql_error(m);
  ASSERT_EQ(mysql_query(m, "INSERT INTO cl_nulls VALUES (1, 'one', DATE '2024-02-29'), (2, NULL, NULL), "
                           "(3, '', NULL)"),
            0)
      << mysql_error(m);
  // One multi-row INSERT reports all three rows as affected.
  EXPECT_EQ(mysql_affected_rows(m), 3u);
  const char q[] = "SELECT id, v, d FROM cl_nulls ORDER BY id";
  // The explicit length is sizeof q - 1, which leaves out the array's terminating NUL.
  ASSERT_EQ(mysql_real_query(m, q, sizeof q - 1), 0) << mysql_error(m);
  MYSQL_RES *res = mysql_store_result(m);
  ASSERT_NE(res, nullptr);
  ASSERT_EQ(mysql_num_rows(res), 3u);
  MYSQL_FIELD *f = mysql_fetch_fields(res);
  EXPECT_STREQ(f[0].name, "id");
  // NUMBER(10) is reported as a decimal, and DATE as DATETIME, which is why row 1's date text
  // carries 00:00:00.
  EXPECT_EQ(f[0].type, MYSQL_TYPE_NEWDECIMAL);
  EXPECT_EQ(f[1].type, MYSQL_TYPE_VAR_STRING);
  EXPECT_EQ(f[2].type, MYSQL_TYPE_DATETIME);
  // Index 3 is one past the three columns.
  EXPECT_EQ(mysql_fetch_field_direct(res, 3), nullptr);

  MYSQL_ROW row = mysql_fetch_row(res);
  EXPECT_STREQ(row[1], "one");
  EXPECT_STREQ(row[2], "2024-02-29 00:00:00");
  row = mysql_fetch_row(res);
  // SQL NULL arrives as a null pointer, not as empty text.
  EXPECT_EQ(row[1], nullptr);
  EXPECT_EQ(row[2], nullptr);
  row = mysql_fetch_row(res);
  // Row 3's '' stays a zero-length value with a non-null pointer.
  ASSERT_NE(row[1], nullptr) << "the empty string is not NULL on this server";
  EXPECT_EQ(mysql_fetch_lengths(res)[1], 0u);
  // Rewinding works because mysql_store_result kept every row in memory.
  mysql_data_seek(res, 0);
  row = mysql_fetch_row(res);
  EXPECT_STREQ(row[0], "1");
  mysql_free_result(res);
  ASSERT_EQ(mysql_query(m, "DROP TABLE cl_nulls"), 0);
  mysql_close(m);
}

TEST_F(ClientLayer, ServerErrorsKeepTheirNumberAndText)
{
  MYSQL *m = connect_ok();
  ASSERT_NE(m, nullptr);
  EXPECT_NE(mysql_query(m, "SELECT * FROM no_such_table"), 0);
  EXPECT_EQ(mysql_errno(m), 1146u);
  EXPECT_NE(std::string(mysql_error(m)).find("no_such_table"), std::string::npos);
  EXPECT_STREQ(mysql_sqlstate(m), "42S02");
  // A failed query leaves no result to store.
  EXPECT_EQ(mysql_store_result(m), nullptr);
  // A later success clears it.
  ASSERT_EQ(mysql_query(m, "SELECT 2 FROM DUAL"), 0);
  // The success must be stored and freed before the error number is checked; that number is 0
  // again afterwards.
  mysql_free_result(mysql_store_result(m));
  EXPECT_EQ(mysql_errno(m), 0u);
  mysql_close(m);
}

TEST_F(ClientLayer, WrongPasswordGivesAccessDenied)
{
  const auto &db = dvtest::TestDb::get();
  EXPECT_EQ(connect("not-the-password", db.port), nullptr);
  EXPECT_EQ(last_errno, 1045u);
  EXPECT_NE(last_error.find("Access denied"), std::string::npos) << last_error;
  // The error text must not echo the rejected password.
  EXPECT_EQ(last_error.find("not-the-password"), std::string::npos);
}

TEST_F(ClientLayer, RefusedPortGivesConnectError)
{
  // Port 1 on loopback: nothing listens there.
  const auto &db = dvtest::TestDb::get();
  EXPECT_EQ(connect(db.password, 1), nullptr);
  // The refusal may be reported with either client error, so both are accepted.
  EXPECT_TRUE(last_errno == CR_CONNECTION_ERROR || last_errno == CR_CONN_HOST_ERROR) << last_errno;
  EXPECT_NE(last_error.find("Can't connect"), std::string::npos) << last_error;
}

TEST_F(ClientLayer, OptionsOutsideTheServerAreRefusedClearly)
{
  MYSQL *m = mysql_init(nullptr);
  ASSERT_NE(m, nullptr);
  // Refused on a handle that is not yet connected, and the handle itself carries the error number
  // and text.
  EXPECT_NE(mysql_options(m, DV_OPT_PROXY_USER, "someone"), 0);
  EXPECT_EQ(mysql_errno(m), static_cast<unsigned int>(CR_NOT_IMPLEMENTED));
  EXPECT_NE(std::string(mysql_error(m)).find("Proxy user"), std::string::npos);
  // A null value for an option that needs one is refused.
  EXPECT_NE(mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, nullptr), 0);
  int on = 1;
  EXPECT_EQ(mysql_options(m, DV_OPT_USE_PREPARE_EXECUTE, &on), 0);
  EXPECT_EQ(get_use_prepare_execute(m), 1);
  mysql_close(m);
  // Closing a null handle and freeing a null result must do nothing.
  mysql_close(nullptr);
  mysql_free_result(nullptr);
}

TEST_F(ClientLayer, CallerOwnedRecordAndPing)
{
  const auto &db = dvtest::TestDb::get();
  // The record lives on the stack; mysql_init fills it and returns the same pointer instead of
  // allocating one.
  MYSQL rec;
  ASSERT_EQ(mysql_init(&rec), &rec);
  ASSERT_EQ(mysql_real_connect(&rec, db.host.c_str(), db.user.c_str(), db.password.c_str(),
                               db.db.c_str(), db.port, nullptr, k_oci_flags),
            &rec)
      << mysql_error(&rec);
  EXPECT_EQ(mysql_ping(&rec), 0);
  // mysql_get_server_version gives major*10000 + minor*100 + patch, so a value above 100000 means
  // major version 10 or later.
  EXPECT_GT(mysql_get_server_version(&rec), 100000u);
  EXPECT_NE(mysql_get_server_info(&rec), nullptr);
  ASSERT_EQ(mysql_query(&rec, "START TRANSACTION"), 0);
  // server_status follows each reply: the in-transaction flag is set after START TRANSACTION and
  // cleared after ROLLBACK.
  EXPECT_NE(rec.server_status & SERVER_STATUS_IN_TRANS, 0u);
  ASSERT_EQ(mysql_query(&rec, "ROLLBACK"), 0);
  EXPECT_EQ(rec.server_status & SERVER_STATUS_IN_TRANS, 0u);
  mysql_close(&rec);  // must not free the caller's record
}

TEST_F(ClientLayer, Utf8MeansTheFullCharacterSet)
{
  MYSQL *m = connect_ok();
  ASSERT_NE(m, nullptr);
  // Asking for "utf8" yields utf8mb4, as the name read back shows.
  ASSERT_EQ(mysql_set_character_set(m, "utf8"), 0) << mysql_error(m);
  EXPECT_STREQ(mysql_character_set_name(m), "utf8mb4");
  // A four-byte character survives the round trip.
  ASSERT_EQ(mysql_query(m, "SELECT '\xF0\x9F\x98\x80' FROM DUAL"), 0);
  MYSQL_RES *res = mysql_store_result(m);
  MYSQL_ROW row = mysql_fetch_row(res);
  EXPECT_STREQ(row[0], "\xF0\x9F\x98\x80");
  mysql_free_result(res);
  mysql_close(m);
}

// The session's character set variables.
std::string charset_state(MYSQL *m)
{
  // Joins the four session variables with commas, so a single string compare covers all of them.
  return dvtest::first_value(m, "SELECT CONCAT_WS(',', @@character_set_client, "
                                "@@character_set_connection, @@character_set_results, "
                                "@@collation_connection)");
}
// The server's session counter of SET statements, used to tell whether a character-set change was
// sent to the server.
long set_statements(MYSQL *m) { return dvtest::session_status(m, "Com_set_option"); }

// The handshake asks for the full UTF-8 set: choosing it again after the
// connect costs no statement and leaves the session as SET NAMES would;
// after the session changed its character set, it is set again.
TEST_F(ClientLayer, CharacterSetOfTheHandshakeIsNotSetAgain)
{
  MYSQL *m = connect_ok();
  ASSERT_NE(m, nullptr);
  const std::string at_connect = charset_state(m);
  const long sets = set_statements(m);
  ASSERT_GE(sets, 0);
  ASSERT_EQ(mysql_set_character_set(m, "utf8"), 0) << mysql_error(m);
  // The count is unchanged, so choosing the handshake's set sent no statement.
  EXPECT_EQ(set_statements(m), sets);
  EXPECT_EQ(charset_state(m), at_connect);
  ASSERT_EQ(mysql_query(m, "SET NAMES utf8mb4"), 0);
  EXPECT_EQ(charset_state(m), at_connect) << "the handshake gives what SET NAMES gives";

  // A SET NAMES sent as plain SQL also changes the name the client reports.
  ASSERT_EQ(mysql_query(m, "SET NAMES latin1"), 0) << mysql_error(m);
  EXPECT_STREQ(mysql_character_set_name(m), "latin1");
  // Now that the session differs from the handshake, the set is sent again, and the state matches
  // the one at connect.
  ASSERT_EQ(mysql_set_character_set(m, "utf8"), 0) << mysql_error(m);
  EXPECT_STREQ(mysql_character_set_name(m), "utf8mb4");
  EXPECT_EQ(charset_state(m), at_connect);
  // Another set than the handshake's is set by a statement.
  ASSERT_EQ(mysql_set_character_set(m, "gbk"), 0) << mysql_error(m);
  // The client character set comes first in charset_state's list, so the first four characters
  // "gbk," show that it changed.
  EXPECT_EQ(charset_state(m).substr(0, 4), "gbk,");
  mysql_close(m);
}

}  // namespace
