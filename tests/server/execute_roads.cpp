// OCIStmtExecute against the real server, on both protocol roads: DML with
// binds, DDL sent as plain text, a query's metadata, a column longer than
// its first buffer read again whole, a prepare that fails and succeeds once
// the table exists, PL/SQL blocks bound by name, binds and defines at high
// positions, and the dispatcher's checks.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error_handle.h"
#include "values/oci_number.h"
#include "core/oci_param_handle.h"
#include "statements/oci_resultbuf.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"

namespace {

using exec_test::Road;
using exec_test::Session;
using exec_test::Stmt;

class Execute : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override { ASSERT_NE(ses.svc, nullptr); }
  void TearDown() override
  {
    for (const std::string &t : tables)
      mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
  }
  // A table name of this road, dropped at the end (both roads may run at
  // the same time).
  std::string table(const std::string &base)
  {
    std::string t = base + (GetParam() == Road::PrepareExecute ? "_v2" : "_v1");
    mysql_query(ses.svc->mysql, ("DROP TABLE IF EXISTS " + t).c_str());
    tables.push_back(t);
    return t;
  }
  // The commands the client library sent on the connection while `run` ran.
  template <class F> std::vector<std::string> traced(OCISvcCtx *svc, F run)
  {
    dvclnt_trace(svc->mysql, 1);
    run();
    std::vector<std::string> lines;
    std::string all = dvclnt_trace_text(svc->mysql);
    dvclnt_trace(svc->mysql, 0);
    size_t at = 0;
    while (at < all.size()) {
      size_t nl = all.find('\n', at);
      lines.push_back(all.substr(at, nl - at));
      at = nl == std::string::npos ? all.size() : nl + 1;
    }
    return lines;
  }
  static size_t count_prefix(const std::vector<std::string> &lines, const std::string &prefix)
  {
    size_t n = 0;
    for (const std::string &l : lines)
      n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

  Session ses{GetParam()};
  std::vector<std::string> tables;
};

// DDL without placeholders goes as plain text; DML with binds is prepared
// once per connection and executed with each new row of values.
TEST_P(Execute, DdlAsTextAndDmlWithBinds)
{
  std::string t = table("ex_dml");
  Stmt ddl(ses);
  std::string create =
      "CREATE TABLE " + t + " (id INT PRIMARY KEY, name VARCHAR2(20), amt NUMBER(10,2))";
  ASSERT_EQ(ddl.prepare(create), OCI_SUCCESS);
  auto lines = traced(ses.svc, [&] { ASSERT_EQ(ddl.exec(), OCI_SUCCESS) << ses.text(); });
  EXPECT_EQ(count_prefix(lines, "prepare"), 0u);
  EXPECT_EQ(count_prefix(lines, "execute"), 0u);
  EXPECT_EQ(ddl.st->stmt, nullptr);  // no client statement was made
  EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + t), std::vector<std::string>{"0"});

  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:id, :name, :amt)"), OCI_SUCCESS);
  sb4 id = 0;
  char name[20];
  OCINumber amt;
  sb2 amt_ind = 0;
  ASSERT_EQ(ins.bind(1, &id, sizeof id, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(2, name, sizeof name, SQLT_STR), OCI_SUCCESS);
  ASSERT_EQ(ins.bind(3, &amt, sizeof amt, SQLT_VNU, &amt_ind), OCI_SUCCESS);
  const char *amounts[] = {"12.5", "-3", nullptr};
  lines = traced(ses.svc, [&] {
    for (int i = 0; i < 3; ++i) {
      id = i + 1;
      snprintf(name, sizeof name, "name%d", i + 1);
      amt_ind = amounts[i] ? 0 : -1;
      if (amounts[i]) {
        ASSERT_EQ(getNumberFromStr(&amt, amounts[i], static_cast<ub4>(strlen(amounts[i]))), 0);
      }
      ASSERT_EQ(ins.exec(), OCI_SUCCESS) << ses.text();
      EXPECT_EQ(ins.st->row_count, 1u);
    }
  });
  EXPECT_EQ(count_prefix(lines, "prepare "), 1u);
  EXPECT_EQ(ins.st->is_describe, 1);
  EXPECT_EQ(ses.column("SELECT CONCAT(id, ':', name, ':', COALESCE(amt, 'null')) FROM " + t +
                       " ORDER BY id"),
            (std::vector<std::string>{"1:name1:12.50", "2:name2:-3.00", "3:name3:null"}));

  Stmt upd(ses);
  ASSERT_EQ(upd.prepare("UPDATE " + t + " SET name = :n WHERE id >= :lo"), OCI_SUCCESS);
  char newname[] = "renamed";
  sb4 lo = 2;
  ASSERT_EQ(upd.bind(1, newname, 7, SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(upd.bind(2, &lo, sizeof lo, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(upd.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(upd.st->row_count, 2u);

  Stmt del(ses);
  ASSERT_EQ(del.prepare("DELETE FROM " + t + " WHERE name = :n"), OCI_SUCCESS);
  ASSERT_EQ(del.bind(1, newname, 7, SQLT_CHR), OCI_SUCCESS);
  ASSERT_EQ(del.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(del.st->row_count, 2u);
  EXPECT_EQ(ses.column("SELECT name FROM " + t), std::vector<std::string>{"name1"});
}

// A prepare that fails (no such table) is tried again by the next execute
// on the same connection, and succeeds once the table exists.
TEST_P(Execute, FailedPrepareIsRetried)
{
  std::string t = table("ex_later");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1)"), OCI_SUCCESS);
  sb4 v = 7;
  ASSERT_EQ(ins.bind(1, &v, sizeof v, SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(ins.exec(), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1146) << ses.text();
  EXPECT_EQ(ins.st->is_describe, 0);

  Stmt sel(ses);
  ASSERT_EQ(sel.prepare("SELECT v FROM " + t), OCI_SUCCESS);
  EXPECT_EQ(sel.exec(0), OCI_ERROR);
  EXPECT_EQ(ses.code(), 1146);

  ses.sql("CREATE TABLE " + t + " (v INT)");
  auto lines = traced(ses.svc, [&] { ASSERT_EQ(ins.exec(), OCI_SUCCESS) << ses.text(); });
  EXPECT_EQ(count_prefix(lines, "prepare INSERT"), 1u);
  EXPECT_EQ(ins.st->is_describe, 1);
  ASSERT_EQ(sel.exec(0), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(sel.st->mysql_field_count, 1u);
  EXPECT_EQ(ses.column("SELECT v FROM " + t), std::vector<std::string>{"7"});
}

// The column name OCIParamGet hands out for a column of the statement.
std::string param_name(OCIStmt *st, OCIError *err, ub4 pos)
{
  OCIParam *p = nullptr;
  if (OCIParamGet(st, OCI_HTYPE_STMT, err, reinterpret_cast<void **>(&p), pos) != OCI_SUCCESS)
    return "<no param>";
  return p->field && p->field->name ? p->field->name : "<no name>";
}

// Describe-only prepares without executing and shows the columns; an
// execute without iterations runs the query and keeps its metadata.
TEST_P(Execute, QueryMetadata)
{
  std::string t = table("ex_meta");
  ses.sql("CREATE TABLE " + t + " (id INT, label VARCHAR2(30), amount NUMBER(12,3), born DATE)");
  ses.sql("INSERT INTO " + t + " VALUES (1, 'one', 1.5, '2020-01-02 03:04:05')");
  Stmt q(ses);
  ASSERT_EQ(q.prepare("SELECT id, label, amount, born FROM " + t + " WHERE id > :lo"), OCI_SUCCESS);
  sb4 lo = 0;
  ASSERT_EQ(q.bind(1, &lo, sizeof lo, SQLT_INT), OCI_SUCCESS);

  auto lines =
      traced(ses.svc, [&] { ASSERT_EQ(q.exec(0, OCI_DESCRIBE_ONLY), OCI_SUCCESS) << ses.text(); });
  EXPECT_EQ(count_prefix(lines, "execute"), 0u);
  ASSERT_EQ(q.st->last_field_count, 4);
  const int want[] = {MYSQL_TYPE_LONG, MYSQL_TYPE_VAR_STRING, MYSQL_TYPE_NEWDECIMAL,
                      MYSQL_TYPE_DATETIME};
  const char *names[] = {"id", "label", "amount", "born"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q.st->last_fields[i].type, want[i]) << i;
    EXPECT_STRCASEEQ(q.st->last_fields[i].name, names[i]);
    EXPECT_NE(q.st->last_fields[i].name, nullptr);
  }
  EXPECT_STRCASEEQ(param_name(q.st, ses.err, 2).c_str(), "label");

  ASSERT_EQ(q.exec(0), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(q.st->mysql_field_count, 4u);
  EXPECT_EQ(GetFieldCount(q.st), 4u);
  ASSERT_NE(q.st->mysql_result, nullptr);
  EXPECT_EQ(mysql_fetch_fields(q.st->mysql_result)[3].type, MYSQL_TYPE_DATETIME);
}

// The two-step fetch: a VARCHAR2 column fetched without a buffer is
// reported truncated with its length and read again whole into the
// define's scratch buffer, which grows to the longest value and is reused.
TEST_P(Execute, LongColumnReadAgainWhole)
{
  std::string t = table("ex_long");
  ses.sql("CREATE TABLE " + t + " (id INT, v VARCHAR2(400), n NUMBER(40,2))");
  const std::string vals[] = {std::string(3, 'a'), std::string(300, 'b'), std::string(30, 'c')};
  for (int i = 0; i < 3; ++i)
    ses.sql("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", '" + vals[i] + "', " +
            std::to_string(i + 1) + "1234567890123456789012345678901234.25)");
  Stmt q(ses);
  ASSERT_EQ(q.prepare("SELECT v, n FROM " + t + " ORDER BY id"), OCI_SUCCESS);
  char buf[10];
  OCIDefine *d = nullptr, *dn = nullptr;
  ASSERT_EQ(OCIDefineByPos(q.st, &d, ses.err, 1, buf, sizeof buf, SQLT_STR, nullptr, nullptr,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDefineByPos(q.st, &dn, ses.err, 2, buf, sizeof buf, SQLT_STR, nullptr, nullptr,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(q.exec(0), OCI_SUCCESS) << ses.text();
  OCIStmt *s = q.st;
  ASSERT_EQ(s->mysql_field_count, 2u);
  s->mysql_res_bind = static_cast<MYSQL_BIND *>(dvoci::env_alloc(s->p_env, 2 * sizeof(MYSQL_BIND)));
  const bool v2 = GetParam() == Road::PrepareExecute;
  void *grown = nullptr;
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    ub4 need = 0;
    ASSERT_EQ(OCIHandleDefineInfo(s, &need), OCI_SUCCESS);
    EXPECT_EQ(need, row == 0 ? 1u : 0u);  // the decimal's fixed scratch, once
    ASSERT_EQ(mysql_stmt_bind_result(s->stmt, s->mysql_res_bind), 0);
    s->stmt->prefetch_rows = 10;
    int rc = v2 ? mysql_stmt_fetch_oracle_implicit_cursor(s->stmt, 0) : mysql_stmt_fetch(s->stmt);
    ASSERT_EQ(rc, MYSQL_DATA_TRUNCATED) << mysql_stmt_error(s->stmt);
    ASSERT_EQ(OCIHandleDataTruncated(s, ses.err), OCI_SUCCESS) << ses.text();
    MYSQL_BIND &b = s->mysql_res_bind[0];
    EXPECT_EQ(*b.length, vals[row].size());
    EXPECT_EQ(std::string(static_cast<char *>(d->var_info.tmp_valuep), *b.length), vals[row]);
    EXPECT_EQ(b.buffer, d->var_info.tmp_valuep);
    if (row == 1)
      grown = d->var_info.tmp_valuep;
    if (row >= 1) {
      EXPECT_GE(d->var_info.tmp_value_len, 300u);
    }
    if (row == 2) {
      EXPECT_EQ(d->var_info.tmp_valuep, grown);  // shorter value, same buffer
    }
    // The decimal's text is longer than its 42-byte scratch: read again
    // into a grown buffer.
    MYSQL_BIND &bn = s->mysql_res_bind[1];
    std::string want = std::to_string(row + 1) + "1234567890123456789012345678901234.25";
    EXPECT_EQ(std::string(static_cast<char *>(dn->var_info.tmp_valuep), *bn.length), want);
  }
  int rc = v2 ? mysql_stmt_fetch_oracle_implicit_cursor(s->stmt, 0) : mysql_stmt_fetch(s->stmt);
  EXPECT_EQ(rc, MYSQL_NO_DATA);
}

// A query executed with iterations fetches its first rows at once; long
// values arrive whole in the application's buffers.
TEST_P(Execute, QueryWithIterationsFetchesFirstRows)
{
  std::string t = table("ex_rows");
  ses.sql("CREATE TABLE " + t + " (id INT, v VARCHAR2(400))");
  const std::string vals[] = {std::string(3, 'a'), std::string(300, 'b'), std::string(30, 'c')};
  for (int i = 0; i < 3; ++i)
    ses.sql("INSERT INTO " + t + " VALUES (" + std::to_string(i) + ", '" + vals[i] + "')");
  Stmt q(ses);
  ASSERT_EQ(q.prepare("SELECT v FROM " + t + " ORDER BY id"), OCI_SUCCESS);
  char buf[3][301];
  ub2 lens[3] = {};
  OCIDefine *d = nullptr;
  ASSERT_EQ(
      OCIDefineByPos(q.st, &d, ses.err, 1, buf, 301, SQLT_CHR, nullptr, lens, nullptr, OCI_DEFAULT),
      OCI_SUCCESS);
  ASSERT_EQ(q.exec(3), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(q.st->rows_fetched, 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(std::string(buf[i], lens[i]), vals[i]) << i;
}

// A BEGIN block bound once per name is sent with one value per distinct
// name, in order of first occurrence; a name left unbound is refused.
TEST_P(Execute, PlBlockBoundByName)
{
  std::string t = table("ex_block");
  ses.sql("CREATE TABLE " + t + " (a INT, b INT, c INT)");
  Stmt blk(ses);
  ASSERT_EQ(blk.prepare("BEGIN INSERT INTO " + t + " VALUES (:a, :b, :a); END;"), OCI_SUCCESS);
  sb4 a = 5, b = 6;
  ASSERT_EQ(blk.bind_name("A", &a, sizeof a, SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(blk.exec(), OCI_ERROR);
  EXPECT_EQ(ses.code(), 602);
  EXPECT_EQ(ses.text(), "fail to handle PLBind in PLSQL");

  ASSERT_EQ(blk.bind_name(":b", &b, sizeof b, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(blk.exec(), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(blk.st->bind_var_size, 2u);
  EXPECT_EQ(ses.column("SELECT CONCAT(a, b, c) FROM " + t), std::vector<std::string>{"565"});
}

std::vector<std::pair<ub4, sb4>> batch_records(OCIError *err)
{
  std::vector<std::pair<ub4, sb4>> out;
  for (list_entry *e = err->child.next; e != &err->child; e = e->next) {
    auto *rec = static_cast<OCIError *>(dvoci::brother2handle(e));
    out.emplace_back(rec->row_offset, rec->err_code);
  }
  return out;
}

// Batch errors become child error handles of the caller's error handle and
// live until the next execute that asks for batch errors.
TEST_P(Execute, BatchErrorRecordsLiveUntilTheNextBatchExecute)
{
  std::string t = table("ex_batch");
  ses.sql("CREATE TABLE " + t + " (id INT PRIMARY KEY)");
  ses.sql("INSERT INTO " + t + " VALUES (2)");
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1)"), OCI_SUCCESS);
  sb4 ids[3] = {1, 2, 3};
  ASSERT_EQ(ins.bind(1, ids, sizeof ids[0], SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(ins.exec(3, OCI_BATCH_ERRORS), OCI_SUCCESS_WITH_INFO) << ses.text();
  EXPECT_EQ(ses.text(), ses.ora("24381: error(s) in array DML"));
  EXPECT_EQ(ins.st->num_dml_errors, 1u);
  EXPECT_EQ(batch_records(ses.err), (std::vector<std::pair<ub4, sb4>>{{1, 1062}}));
  EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + t), std::vector<std::string>{"3"});

  // Without batch errors the records stay; with them they are replaced.
  ids[0] = 10;
  ASSERT_EQ(ins.exec(1), OCI_SUCCESS) << ses.text();
  EXPECT_EQ(batch_records(ses.err).size(), 1u);
  ids[0] = 11;
  ASSERT_EQ(ins.exec(1, OCI_BATCH_ERRORS), OCI_SUCCESS) << ses.text();
  EXPECT_TRUE(batch_records(ses.err).empty());
  EXPECT_EQ(ins.st->num_dml_errors, 0u);
}

// A statement executed on another connection is prepared again there.
TEST_P(Execute, NewConnectionPreparesAgain)
{
  std::string t = table("ex_two");
  ses.sql("CREATE TABLE " + t + " (v INT)");
  OCISvcCtx *other = ses.logon(GetParam());
  ASSERT_NE(other, nullptr);
  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1)"), OCI_SUCCESS);
  sb4 v = 1;
  ASSERT_EQ(ins.bind(1, &v, sizeof v, SQLT_INT), OCI_SUCCESS);
  ASSERT_EQ(ins.exec(1, OCI_COMMIT_ON_SUCCESS), OCI_SUCCESS) << ses.text();
  v = 2;
  auto lines = traced(other, [&] {
    ASSERT_EQ(ins.exec(1, OCI_COMMIT_ON_SUCCESS, other), OCI_SUCCESS) << ses.text();
  });
  EXPECT_EQ(count_prefix(lines, "prepare INSERT"), 1u);
  EXPECT_EQ(ins.st->mysql, other->mysql);
  EXPECT_EQ(ses.column("SELECT v FROM " + t + " ORDER BY v"), (std::vector<std::string>{"1", "2"}));
}

// The checks before anything is sent.
TEST_P(Execute, ModeAndStateChecks)
{
  std::string t = table("ex_checks");
  ses.sql("CREATE TABLE " + t + " (v INT)");
  Stmt st(ses);
  // Parse only: 0 even before a prepare.
  EXPECT_EQ(st.exec(1, OCI_PARSE_ONLY), OCI_SUCCESS);
  EXPECT_EQ(st.exec(), OCI_ERROR);
  EXPECT_EQ(ses.text(), ses.ora("24337: statement handle not prepared"));

  ASSERT_EQ(st.prepare("SELECT v FROM " + t), OCI_SUCCESS);
  struct ModeCase {
    ub4 mode;
    sword rc;
    sb4 code;
  } modes[] = {
      {OCI_STMT_SCROLLABLE_READONLY | OCI_DESCRIBE_ONLY, OCI_ERROR, 3137},
      {OCI_STMT_SCROLLABLE_READONLY | OCI_RETURN_ROW_COUNT_ARRAY, OCI_ERROR, 3137},
      {OCI_STMT_SCROLLABLE_READONLY | OCI_COMMIT_ON_SUCCESS, OCI_SUCCESS, 0},
      {OCI_DEFAULT, OCI_SUCCESS, 0},
  };
  for (const ModeCase &m : modes) {
    SCOPED_TRACE(m.mode);
    ses.err->err_code = 0;
    EXPECT_EQ(st.exec(0, m.mode), m.rc) << ses.text();
    EXPECT_EQ(ses.code(), m.code);
  }

  Stmt ins(ses);
  ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1)"), OCI_SUCCESS);
  EXPECT_EQ(ins.exec(0), OCI_ERROR);
  EXPECT_EQ(ses.text(), ses.ora("24333: zero iteration count"));
  EXPECT_EQ(ins.exec(3, OCI_DEFAULT, nullptr, 3), OCI_SUCCESS);  // nothing to send
  EXPECT_EQ(ins.exec(1), OCI_ERROR);
  EXPECT_EQ(ses.text(), ses.ora("01008: not all variables bound"));

  Stmt bad(ses);
  ASSERT_EQ(bad.prepare("INSERT INTO " + t + " VALUES (:date)"), OCI_SUCCESS);
  sb4 v = 1;
  ASSERT_EQ(bad.bind(1, &v, sizeof v, SQLT_INT), OCI_SUCCESS);
  EXPECT_EQ(bad.exec(), OCI_ERROR);
  EXPECT_EQ(ses.text(), ses.ora("01745: invalid host/bind variable name"));
  EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + t), std::vector<std::string>{"0"});
}

TEST_P(Execute, WrongHandles)
{
  Stmt st(ses);
  ASSERT_EQ(st.prepare("SELECT 1 FROM DUAL"), OCI_SUCCESS);
  void *no_conn = nullptr;
  ASSERT_EQ(OCIHandleAlloc(ses.env, &no_conn, OCI_HTYPE_SVCCTX, 0, nullptr), OCI_SUCCESS);
  struct Case {
    const char *name;
    void *svc, *stmt, *err;
  } cases[] = {
      {"null_service", nullptr, st.st, ses.err},
      {"service_without_connection", no_conn, st.st, ses.err},
      {"statement_is_an_error_handle", ses.svc, ses.err, ses.err},
      {"null_error", ses.svc, st.st, nullptr},
      {"error_is_a_statement", ses.svc, st.st, st.st},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OCIStmtExecute(static_cast<OCISvcCtx *>(c.svc), static_cast<OCIStmt *>(c.stmt),
                             static_cast<OCIError *>(c.err), 0, 0, nullptr, nullptr, OCI_DEFAULT),
              OCI_INVALID_HANDLE);
  }
  EXPECT_EQ(OCIHandleFree(no_conn, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
}

// A value whose length claims more than its bind's buffer is refused with
// 01458 before any byte past the buffer is read or anything is sent: an
// actual-length entry above value_sz, or a length prefix claiming more
// than the bytes after it; single rows and array elements alike.  Each
// buffer is a heap block of exactly value_sz x rows bytes, so a read past
// it trips AddressSanitizer.
TEST_P(Execute, LengthsPastTheBindBufferAreRefused)
{
  std::string t = table("ex_binds");
  ses.sql("CREATE TABLE " + t + " (c VARCHAR2(100))");
  auto chr = [](const char *four) { return std::vector<ub1>(four, four + 4); };
  auto vcs = [](ub2 len, const char *two) {
    std::vector<ub1> v(4);
    memcpy(v.data(), &len, 2);
    memcpy(v.data() + 2, two, 2);
    return v;
  };
  struct Case {
    const char *name;
    ub2 dty;
    std::vector<std::vector<ub1>> rows;  // 4 bytes each (value_sz)
    std::vector<ub2> alen;               // empty: no actual-length array
    bool refused;
  } cases[] = {
      {"CHR actual length 0xFFFF", SQLT_CHR, {chr("abcd")}, {0xFFFF}, true},
      {"CHR actual length 5", SQLT_CHR, {chr("abcd")}, {5}, true},
      {"CHR actual length 4 fits", SQLT_CHR, {chr("abcd")}, {4}, false},
      {"VCS prefix 0xFFFF", SQLT_VCS, {vcs(0xFFFF, "ab")}, {}, true},
      {"VCS prefix 3", SQLT_VCS, {vcs(3, "ab")}, {}, true},
      {"VCS prefix 2 fits", SQLT_VCS, {vcs(2, "ab")}, {}, false},
      {"VBI prefix 0xFFFF", SQLT_VBI, {vcs(0xFFFF, "ab")}, {}, true},
      {"CHR array, second element 0xFFFF",
       SQLT_CHR,
       {chr("abcd"), chr("efgh"), chr("ijkl")},
       {2, 0xFFFF, 4},
       true},
      {"VCS array, third element 0xFFFF",
       SQLT_VCS,
       {vcs(1, "ab"), vcs(2, "cd"), vcs(0xFFFF, "ef")},
       {},
       true},
      {"CHR array that fits", SQLT_CHR, {chr("abcd"), chr("efgh")}, {1, 4}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ses.sql("DELETE FROM " + t);
    const ub4 rows = static_cast<ub4>(c.rows.size());
    std::vector<ub1> buf;
    for (const auto &r : c.rows)
      buf.insert(buf.end(), r.begin(), r.end());
    std::vector<ub2> alen = c.alen;
    Stmt ins(ses);
    ASSERT_EQ(ins.prepare("INSERT INTO " + t + " VALUES (:1)"), OCI_SUCCESS);
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(ins.st, &b, ses.err, 1, buf.data(), 4, c.dty, nullptr,
                           alen.empty() ? nullptr : alen.data(), nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    ses.err->err_code = 0;
    sword rc = ins.exec(rows);
    if (c.refused) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(ses.code(), 1458) << ses.text();
      EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + t), std::vector<std::string>{"0"});
    } else {
      EXPECT_EQ(rc, OCI_SUCCESS) << ses.text();
      EXPECT_EQ(ses.column("SELECT COUNT(*) FROM " + t),
                std::vector<std::string>{std::to_string(rows)});
    }
  }
}

// A query of 300 placeholders and 300 columns: every position bound, the
// first, a middle and the last column defined; the values travel through
// positions well past the first few, and again after a new prepare of the
// same handle.
TEST_P(Execute, BindsAndDefinesAtHighPositions)
{
  std::string sql = "SELECT :1 c1";
  for (int i = 2; i <= 300; ++i)
    sql += ", :" + std::to_string(i) + " c" + std::to_string(i);
  sql += " FROM dual";
  std::vector<sb4> in(300);
  for (int i = 0; i < 300; ++i)
    in[i] = (i + 1) * 7;
  Stmt q(ses);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(q.prepare(sql), OCI_SUCCESS) << ses.text();
    for (ub4 p = 1; p <= 300; ++p)
      ASSERT_EQ(q.bind(p, &in[p - 1], sizeof(sb4), SQLT_INT), OCI_SUCCESS) << ses.text();
    const ub4 cols[] = {1, 150, 300};
    sb4 out[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
      OCIDefine *d = nullptr;
      ASSERT_EQ(OCIDefineByPos(q.st, &d, ses.err, cols[i], &out[i], sizeof(sb4), SQLT_INT, nullptr,
                               nullptr, nullptr, OCI_DEFAULT),
                OCI_SUCCESS)
          << ses.text();
    }
    ASSERT_EQ(q.exec(1), OCI_SUCCESS) << ses.text();
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 1050);
    EXPECT_EQ(out[2], round == 0 ? 2100 : 1);
    in[299] = 1;  // the next round's value
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, Execute, ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
