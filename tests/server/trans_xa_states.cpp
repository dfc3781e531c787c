// Global transaction branches through DBMS_XA, with the server's package
// played by this program: it defines dv_xa_prepare_execute and the pool
// hooks itself, which take the place of the library's (the library calls
// them through the dynamic linker).  The stand-in records every DBMS_XA
// statement with its decoded parameters and answers with a scripted XA
// result, which it selects on the library's own statement so that the
// library reads it back as it would read the package's answer.
#include <pthread.h>
#include <string.h>

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_handle.h"
#include "base/oci_malloc.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "sessions/oci_trans.h"
#include "core/oci_trans_handle.h"
#include "test_session.h"

namespace {

// A scripted answer that makes the call itself fail (nothing selected).
constexpr int kCallFails = 9999;

// One record per DBMS_XA statement that dv_xa_prepare_execute receives. The XID fields, type_name,
// owner_null, object_length and attr_types_ok are filled only when the first bind is an object.
// extra_type stays -1 when no parameter follows the object, as for XA_PREPARE or XA_ROLLBACK.
struct Sent {
  std::string sql;
  std::string format_id, gtrid, bqual;  // the DBMS_XA_XID attributes
  std::string type_name;
  bool owner_null = false;
  unsigned long object_length = 0;
  bool attr_types_ok = false;
  int extra_type = -1;  // second parameter (or XA_SETTIMEOUT's only one)
  long extra = 0;
};

// Appended in call order and never trimmed by the library side. Tests clear it before each step so
// that sent_names and size checks describe that step alone.
std::vector<Sent> g_sent;
// Lock events of one watched mutex, in order with the statements sent.
std::vector<std::string> g_events;
// While non-null, the mutex wrappers record lock and unlock for this one address only, and
// dv_xa_prepare_execute adds each function name to g_events. Both therefore land in g_events in
// the order they happened. Tests reset it to nullptr right after the call they watch.
const void *g_watch = nullptr;
// Scripted XA results, consumed front first, one per statement sent. When it is empty, every
// statement is answered 0. ResultMapping checks that it ends empty, so each scripted answer was
// actually used.
std::deque<int> g_answers;
// Names of the pool hooks in the order they ran, "before" and "after".
std::vector<std::string> g_hooks;
// Return values of the two pool hooks. SetUp and PooledHooks put both back to OCI_SUCCESS so a
// failing value cannot leak into a later case.
sword g_before_rc = OCI_SUCCESS;
sword g_after_rc = OCI_SUCCESS;

// Copies exactly length bytes, so embedded zero bytes (the binary_bytes row) are kept instead of
// ending the text at the first NUL.
std::string attr_text(const st_mysql_complex_bind_string &a)
{
  return std::string(static_cast<const char *>(a.header.buffer), a.length);
}

// Reads the bound integer as one signed byte for MYSQL_TYPE_TINY and as an int for every other
// type.
long value_of(const MYSQL_BIND &b)
{
  if (b.buffer_type == MYSQL_TYPE_TINY)
    return *static_cast<const signed char *>(b.buffer);
  return *static_cast<const int *>(b.buffer);
}

// The function names of the statements sent, each with its second
// argument when it has one: "XA_END:67108864 XA_START:0".
std::string sent_names()
{
  // Builds names such as "XA_END:67108864 XA_START:0" from g_sent, oldest first, separated by
  // single spaces.
  std::string out;
  for (const Sent &s : g_sent) {
    // "DBMS_XA." is 8 characters, so dot lands on the function name's first letter. The substring
    // runs up to the first '(': "select DBMS_XA.XA_START(?, ?) from dual" gives "XA_START".
    size_t dot = s.sql.find("DBMS_XA.") + 8;
    out += (out.empty() ? "" : " ") + s.sql.substr(dot, s.sql.find('(') - dot);
    // Only statements with a non-object parameter get ":value", so XA_PREPARE and XA_ROLLBACK
    // appear bare.
    if (s.extra_type >= 0)
      out += ":" + std::to_string(s.extra);
  }
  return out;
}

}  // namespace

// The number of '?' marks in the SQL gives the parameter count. If bind 0 is an object, the XID is
// decoded from it and the extra parameter is bind 1. For example, "XA_START(?, ?)" has two marks:
// the object, then the flags. "XA_SETTIMEOUT(?)" has one mark and no object, so bind 0 itself is
// the extra.
extern "C" int dv_xa_prepare_execute(OCISvcCtx *, MYSQL_STMT *stmt, const char *sql,
                                     unsigned long sql_len, MYSQL_BIND *binds)
{
  Sent s;
  s.sql.assign(sql, sql_len);
  size_t params = 0;
  for (char c : s.sql)
    params += c == '?';
  size_t next = 0;
  // The object's buffer points at an array of three string attributes in the order format id,
  // gtrid, bqual.
  if (binds[0].buffer_type == MYSQL_TYPE_OBJECT) {
    const auto *obj = static_cast<const st_mysql_complex_bind_object *>(binds[0].buffer);
    const auto *a = static_cast<const st_mysql_complex_bind_string *>(obj->header.buffer);
    s.type_name = obj->type_name ? obj->type_name : "";
    s.owner_null = obj->owner_name == nullptr;
    s.object_length = obj->length;
    // True only when the outer header is a non-null object, the format id is a non-null
    // NEWDECIMAL, and gtrid and bqual are non-null DV_RAW.
    s.attr_types_ok = obj->header.buffer_type == MYSQL_TYPE_OBJECT && !obj->header.is_null &&
                      a[0].header.buffer_type == MYSQL_TYPE_NEWDECIMAL &&
                      a[1].header.buffer_type == MYSQL_TYPE_DV_RAW &&
                      a[2].header.buffer_type == MYSQL_TYPE_DV_RAW && !a[0].header.is_null &&
                      !a[1].header.is_null && !a[2].header.is_null;
    s.format_id = attr_text(a[0]);
    s.gtrid = attr_text(a[1]);
    s.bqual = attr_text(a[2]);
    next = 1;
  }
  // next < params means a parameter beyond the object exists. Zero marks, or a single mark taken
  // by the object, leaves extra_type at -1.
  if (next < params) {
    s.extra_type = binds[next].buffer_type;
    s.extra = value_of(binds[next]);
  }
  g_sent.push_back(s);
  if (g_watch != nullptr) {
    size_t dot = s.sql.find("DBMS_XA.") + 8;
    g_events.push_back(s.sql.substr(dot, s.sql.find('(') - dot));
  }
  // With no scripted answer, the statement is answered 0.
  int answer = 0;
  if (!g_answers.empty()) {
    answer = g_answers.front();
    g_answers.pop_front();
  }
  // Returns a failure without running anything on stmt, so the library has no result row to read.
  // The tests show this is reported as 602 for starts, while a failed XA_SETTIMEOUT call sets no
  // error code.
  if (answer == kCallFails)
    return XAER_RMFAIL;
  // The answer is selected on the library's own statement, so the library fetches it as the
  // function's result. For example, answer -4 becomes "select -4 from dual".
  std::string q = "select " + std::to_string(answer) + " from dual";
  if (mysql_stmt_prepare(stmt, q.data(), q.size()) != 0 || mysql_stmt_execute(stmt) != 0)
    return XAER_RMFAIL;
  return XA_OK;
}

// The library's mutex calls pass through here, so that the test sees when
// the watched mutex is taken and let go.
extern "C" int dv_mutex_lock(dv_mutex_t *m)
{
  if (g_watch != nullptr && m == g_watch)
    g_events.push_back("lock");
  return pthread_mutex_lock(m);
}

extern "C" int dv_mutex_unlock(dv_mutex_t *m)
{
  if (g_watch != nullptr && m == g_watch)
    g_events.push_back("unlock");
  return pthread_mutex_unlock(m);
}

// An error returned here must stop the call before any statement is sent; PooledHooks checks that
// g_sent stays empty.
extern "C" sword DVOCIPoolHandleBeforeQuery(OCISvcCtx *, OCIStmt *, void *, OCIError *)
{
  g_hooks.push_back("before");
  return g_before_rc;
}

// Whatever this returns becomes the call's result. PooledHooks returns -77 and expects -77 back
// even though statements were sent.
extern "C" sword DVOCIPoolHandleAfterQuery(OCISvcCtx *, OCIStmt *, void *, OCIError *)
{
  g_hooks.push_back("after");
  return g_after_rc;
}

namespace {

// Each test starts from a logged-on context whose transaction attribute is the branch
// "gtrid1"/"b1" with the default format id.
class TransXa : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The globals live for the whole process, so each test begins with empty records and
    // succeeding hooks. g_watch is restored to nullptr by the test that sets it.
    g_sent.clear();
    g_answers.clear();
    g_hooks.clear();
    g_before_rc = g_after_rc = OCI_SUCCESS;
    ASSERT_NO_FATAL_FAILURE(dvtest::open_env(&env, &err));
    ASSERT_EQ(dvtest::logon_test_user(env, err, &svc), 0) << err->err_message;
    // The handle stays in trans so tests can read and force trans_state directly.
    trans = new_branch("gtrid1", "b1");
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, trans, 0, OCI_ATTR_TRANS, err), 0);
  }
  void TearDown() override
  {
    EXPECT_EQ(OCILogoff(svc, err), 0);
    EXPECT_EQ(OCIHandleFree(env, OCI_HTYPE_ENV), 0);
  }

  // The gtrid bytes go first in x.data and the bqual bytes right after, with the two lengths
  // recorded separately. For example, "gtrid1" and "b1" give data "gtrid1b1", gtrid_length 6 and
  // bqual_length 2. memset zeroes the unused tail. EXPECT is used because ASSERT cannot be used in
  // a function returning a value.
  OCITrans *new_branch(const std::string &gtrid, const std::string &bqual, long format_id = 4660)
  {
    OCITrans *t = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, (void **)&t, OCI_HTYPE_TRANS, 0, nullptr), 0);
    XID x;
    memset(&x, 0, sizeof x);
    x.formatID = format_id;
    x.gtrid_length = (long)gtrid.size();
    x.bqual_length = (long)bqual.size();
    memcpy(x.data, gtrid.data(), gtrid.size());
    memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
    EXPECT_EQ(OCIAttrSet(t, OCI_HTYPE_TRANS, &x, sizeof x, OCI_ATTR_XID, err), 0);
    return t;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCITrans *trans = nullptr;
};

// The XID travels as a DBMS_XA_XID object of three attributes: the format
// id as its full decimal text, the gtrid bytes and the bqual bytes.
TEST_F(TransXa, XidSentAsObject)
{
  struct Row {
    const char *name;
    long format_id;
    std::string gtrid, bqual, format_text;
  } rows[] = {
      {"small", 42, "ab", "c", "42"},
      {"more_than_nine_digits", 1234567890123L, "g", "b", "1234567890123"},
      {"negative", -7, "g", "b", "-7"},
      {"longest", 0, std::string(64, 'G'), std::string(64, 'B'), "0"},
      {"binary_bytes", 1, std::string("\0\xff", 2), std::string("\x80\0", 2), "1"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    g_sent.clear();
    // Each row gets its own handle installed on the context, so the XID sent is that row's.
    OCITrans *t = new_branch(r.gtrid, r.bqual, r.format_id);
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, t, 0, OCI_ATTR_TRANS, err), 0);
    // Exactly one statement is expected: a timeout of 0 sends no XA_SETTIMEOUT, and a branch that
    // is not active needs no XA_END first.
    ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
    ASSERT_EQ(g_sent.size(), 1u);
    const Sent &s = g_sent[0];
    EXPECT_EQ(s.sql, "select DBMS_XA.XA_START(?, ?) from dual");
    EXPECT_EQ(s.format_id, r.format_text);
    EXPECT_EQ(s.gtrid, r.gtrid);
    EXPECT_EQ(s.bqual, r.bqual);
    EXPECT_EQ(s.type_name, "DBMS_XA_XID");
    EXPECT_TRUE(s.owner_null);
    EXPECT_EQ(s.object_length, 96u);
    EXPECT_TRUE(s.attr_types_ok);
    // The second XA_START argument, the XA flags, is bound as a MYSQL_TYPE_LONG.
    EXPECT_EQ(s.extra_type, MYSQL_TYPE_LONG);
    EXPECT_EQ(t->trans_state, OCI_TRANS_ACTIVE);
    // Without this the next row's start would find an active branch on the context and end it
    // first, sending two statements.
    t->trans_state = OCI_TRANS_IDLE;  // so that the next row starts clean
  }
}

// One branch through its states; what is sent at each step, with the XA
// flags or the one-phase flag as the second argument.
TEST_F(TransXa, BranchLifecycle)
{
  // Held as long so std::to_string builds the expected flag text.
  const long success = TMSUCCESS, resume = TMRESUME;
  struct Step {
    const char *name;
    sword (*call)(OCISvcCtx *, OCIError *);
    std::string sent;
    // Steps run in order on the same branch, each starting from the state the previous one left. A
    // start on an active branch first sends XA_END with TMSUCCESS; a prepare on an active branch
    // does the same.
    OCITransState state;
  } steps[] = {
      {"start", [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); },
       "XA_START:0", OCI_TRANS_ACTIVE},
      {"start_again_ends_first",
       [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); },
       "XA_END:" + std::to_string(success) + " XA_START:0", OCI_TRANS_ACTIVE},
      {"detach", [](OCISvcCtx *s, OCIError *e) { return OCITransDetach(s, e, 0); },
       "XA_END:" + std::to_string(success), OCI_TRANS_IDLE},
      {"resume_loose",
       [](OCISvcCtx *s, OCIError *e) {
         return OCITransStart(s, e, 0, OCI_TRANS_RESUME | OCI_TRANS_LOOSE);
       },
       "XA_START:" + std::to_string(resume | 0x10000), OCI_TRANS_ACTIVE},
      {"prepare_detaches_first", [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); },
       "XA_END:" + std::to_string(success) + " XA_PREPARE", OCI_TRANS_PREPARED},
      {"commit_two_phase",
       [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, OCI_TRANS_TWOPHASE); },
       "XA_COMMIT:0", OCI_TRANS_COMMITED},
  };
  for (const Step &st : steps) {
    SCOPED_TRACE(st.name);
    g_sent.clear();
    ASSERT_EQ(st.call(svc, err), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(sent_names(), st.sent);
    EXPECT_EQ(trans->trans_state, st.state);
  }
  // After every step has succeeded, no error code may have been recorded along the way.
  EXPECT_EQ(err->err_code, 0);
}

// Without OCI_TRANS_TWOPHASE, a commit of an active branch ends it and then commits with 1 as the
// one-phase argument. A rollback ends it and then rolls back.
TEST_F(TransXa, CommitAndRollbackOfActiveBranch)
{
  struct Row {
    const char *name;
    sword (*call)(OCISvcCtx *, OCIError *);
    std::string sent;
    OCITransState state;
  } rows[] = {
      {"commit_one_phase", [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); },
       "XA_END:" + std::to_string(TMSUCCESS) + " XA_COMMIT:1", OCI_TRANS_COMMITED},
      {"rollback", [](OCISvcCtx *s, OCIError *e) { return OCITransRollback(s, e, 0); },
       "XA_END:" + std::to_string(TMSUCCESS) + " XA_ROLLBACK", OCI_TRANS_ROLLBACK},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // Each row forces an active branch, because the previous row leaves it committed or rolled
    // back.
    trans->trans_state = OCI_TRANS_ACTIVE;
    g_sent.clear();
    ASSERT_EQ(r.call(svc, err), OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(sent_names(), r.sent);
    EXPECT_EQ(trans->trans_state, r.state);
  }
}

// XA results the calls map to error numbers, and the others: -1 with 602
// naming the result.  A failure leaves the state as the last
// successful step left it.
TEST_F(TransXa, ResultMapping)
{
  // Each row fixes the starting state, the XA results scripted in order, and the expected return,
  // error code and final state.
  struct Row {
    const char *name;
    OCITransState from;
    sword (*call)(OCISvcCtx *, OCIError *);
    std::vector<int> answers;
    sword rc;
    sb4 error;
    OCITransState after;
  } rows[] = {
      {"start_outside", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); }, {-9},
       OCI_ERROR, 24776, OCI_TRANS_IDLE},
      {"start_dupid", OCI_TRANS_NON_EXISTING,
       [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); }, {-8},
       OCI_ERROR, 24757, OCI_TRANS_NON_EXISTING},
      {"start_inval_lengths_fine", OCI_TRANS_NON_EXISTING,
       [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); }, {-5},
       OCI_ERROR, 602, OCI_TRANS_NON_EXISTING},
      {"start_rmerr", OCI_TRANS_NON_EXISTING,
       [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); }, {-3},
       OCI_ERROR, 602, OCI_TRANS_NON_EXISTING},
      {"start_call_fails", OCI_TRANS_NON_EXISTING,
       [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); },
       {kCallFails}, OCI_ERROR, 602, OCI_TRANS_NON_EXISTING},
      {"start_end_of_active_fails", OCI_TRANS_ACTIVE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); }, {-6},
       OCI_ERROR, 602, OCI_TRANS_ACTIVE},
      {"detach_fails", OCI_TRANS_ACTIVE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransDetach(s, e, 0); }, {-3}, OCI_ERROR, 602,
       OCI_TRANS_ACTIVE},
      {"commit_rmfail", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, {-7}, OCI_ERROR, 24776,
       OCI_TRANS_IDLE},
      {"commit_nota", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, {-4}, OCI_ERROR, 24756,
       OCI_TRANS_IDLE},
      {"commit_rolled_back", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, {100}, OCI_ERROR, 602,
       OCI_TRANS_IDLE},
      {"commit_detach_fails", OCI_TRANS_ACTIVE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, {-3}, OCI_ERROR, 602,
       OCI_TRANS_ACTIVE},
      {"commit_after_detach_fails", OCI_TRANS_ACTIVE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, {0, -4}, OCI_ERROR,
       24756, OCI_TRANS_IDLE},
      {"rollback_nota", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransRollback(s, e, 0); }, {-4}, OCI_ERROR,
       24756, OCI_TRANS_IDLE},
      {"prepare_read_only", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); }, {XA_RDONLY},
       OCI_SUCCESS_WITH_INFO, 24767, OCI_TRANS_IDLE},
      {"prepare_rmerr", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); }, {-3}, OCI_ERROR, 24756,
       OCI_TRANS_IDLE},
      {"prepare_nota", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); }, {-4}, OCI_ERROR, 24756,
       OCI_TRANS_IDLE},
      {"prepare_proto", OCI_TRANS_IDLE,
       [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); }, {-6}, OCI_ERROR, 602,
       OCI_TRANS_IDLE},
  };
  // The row with answers {0, -4} shows a partly done call. XA_END succeeds and the branch goes
  // IDLE, then the commit's -4 gives 24756 and the branch stays IDLE. A read-only answer to
  // prepare is OCI_SUCCESS_WITH_INFO with 24767.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    trans->trans_state = r.from;
    g_answers.assign(r.answers.begin(), r.answers.end());
    // Cleared so a code left by the previous row cannot satisfy this row's check.
    err->err_code = 0;
    EXPECT_EQ(r.call(svc, err), r.rc);
    EXPECT_EQ(err->err_code, r.error) << err->err_message;
    EXPECT_EQ(trans->trans_state, r.after);
    EXPECT_TRUE(g_answers.empty()) << "fewer statements sent than scripted";
  }
}

// Results with their own error number carry that number's text. Others name the XA result and its
// number after "fail to dv_execute_with_extra:".
TEST_F(TransXa, ErrorTexts)
{
  struct Row {
    int answer;
    sword (*call)(OCISvcCtx *, OCIError *);
    const char *text;
  } rows[] = {
      {-9, [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); },
       "DVE-24776: cannot start a new transaction"},
      {-8, [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); },
       "DVE-24757: duplicate transaction identifier"},
      {-4, [](OCISvcCtx *s, OCIError *e) { return OCITransRollback(s, e, 0); },
       "DVE-24756: transaction does not exist"},
      {3, [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); },
       "DVE-24767: transaction branch prepare returns read-only"},
      {-6, [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); },
       "fail to dv_execute_with_extra: XAER_PROTO (-6)"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    // An idle branch makes each call send exactly one statement, which takes the single scripted
    // answer.
    trans->trans_state = OCI_TRANS_IDLE;
    g_answers = {r.answer};
    r.call(svc, err);
    EXPECT_STREQ(err->err_message, r.text);
  }
}

// The branch timeout is sent once per new value, before XA_START; its
// non-zero answer ends the start.
TEST_F(TransXa, BranchTimeout)
{
  // A non-zero timeout sends XA_SETTIMEOUT before XA_START and is remembered on the context in
  // xa_trans_timeout.
  ASSERT_EQ(OCITransStart(svc, err, 30, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  EXPECT_EQ(sent_names(), "XA_SETTIMEOUT:30 XA_START:0");
  EXPECT_EQ(svc->xa_trans_timeout, 30u);
  EXPECT_EQ(g_sent[0].sql, "select DBMS_XA.XA_SETTIMEOUT(?) from dual");
  EXPECT_EQ(g_sent[0].extra_type, MYSQL_TYPE_LONG);

  ASSERT_EQ(OCITransDetach(svc, err, 0), OCI_SUCCESS);
  g_sent.clear();
  // The value equals the remembered 30, so only XA_START with TMRESUME is sent.
  ASSERT_EQ(OCITransStart(svc, err, 30, OCI_TRANS_RESUME), OCI_SUCCESS);
  EXPECT_EQ(sent_names(), "XA_START:" + std::to_string(TMRESUME)) << "same timeout not resent";

  ASSERT_EQ(OCITransDetach(svc, err, 0), OCI_SUCCESS);
  g_sent.clear();
  // A -3 answer to XA_SETTIMEOUT ends the start before XA_START, leaving the branch IDLE.
  g_answers = {-3};
  EXPECT_EQ(OCITransStart(svc, err, 45, OCI_TRANS_RESUME), OCI_ERROR);
  EXPECT_EQ(sent_names(), "XA_SETTIMEOUT:45");
  EXPECT_EQ(trans->trans_state, OCI_TRANS_IDLE);

  g_sent.clear();
  g_answers = {kCallFails};
  err->err_code = 0;
  // Here the XA_SETTIMEOUT call itself fails.
  EXPECT_EQ(OCITransStart(svc, err, 60, OCI_TRANS_RESUME), OCI_ERROR);
  EXPECT_EQ(err->err_code, 0) << "a failed timeout call records nothing";
  // Still 45: the value answered -3 above stays remembered, while 60, whose call failed, is not.
  EXPECT_EQ(svc->xa_trans_timeout, 45u);
}

// A branch replaced on the context while active is ended with its own XID
// by the next start, before the new branch starts.
TEST_F(TransXa, ReplacedActiveBranchEndedByNextStart)
{
  // The first branch is marked active and then replaced on the context without being ended.
  trans->trans_state = OCI_TRANS_ACTIVE;
  OCITrans *next = new_branch("gtrid2", "b2");
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, next, 0, OCI_ATTR_TRANS, err), 0);
  // The start must end the replaced branch first. g_sent[0] carries that branch's XID and
  // g_sent[1] the new one's.
  ASSERT_EQ(OCITransStart(svc, err, 0, OCI_TRANS_NEW), OCI_SUCCESS) << err->err_message;
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(sent_names(), "XA_END:" + std::to_string(TMSUCCESS) + " XA_START:0");
  EXPECT_EQ(g_sent[0].gtrid, "gtrid1");
  EXPECT_EQ(g_sent[1].gtrid, "gtrid2");
  // After the old branch is ended, the context no longer points at a last active branch. The old
  // handle's own state is left ACTIVE.
  EXPECT_EQ(svc->p_last_active_trans_id, nullptr);
  EXPECT_EQ(next->trans_state, OCI_TRANS_ACTIVE);
  EXPECT_EQ(trans->trans_state, OCI_TRANS_ACTIVE) << "the replaced handle is not touched";
}

// A pooled context brackets start, commit and rollback with the hooks;
// detach and prepare run without them.  A failing before-hook ends the call
// with nothing sent; a failing after-hook replaces the result.
TEST_F(TransXa, PooledHooks)
{
  // This test relies on a non-null session_ptr to reach the hooked path. The record is 64 zeroed
  // bytes, freed at the end.
  svc->session_ptr = dvci_calloc(1, 64, "test pooled record");
  struct Row {
    const char *name;
    sword (*call)(OCISvcCtx *, OCIError *);
    OCITransState from;
    bool hooked;
  } rows[] = {
      {"start", [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); },
       OCI_TRANS_NON_EXISTING, true},
      {"commit", [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); },
       OCI_TRANS_IDLE, true},
      {"rollback", [](OCISvcCtx *s, OCIError *e) { return OCITransRollback(s, e, 0); },
       OCI_TRANS_IDLE, true},
      {"detach", [](OCISvcCtx *s, OCIError *e) { return OCITransDetach(s, e, 0); },
       OCI_TRANS_ACTIVE, false},
      {"prepare", [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); },
       OCI_TRANS_IDLE, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    trans->trans_state = r.from;
    g_hooks.clear();
    g_sent.clear();
    g_before_rc = g_after_rc = OCI_SUCCESS;
    // With both hooks succeeding, hooked calls must run "before" and then "after" exactly once.
    // Unhooked ones must run neither.
    EXPECT_EQ(r.call(svc, err), OCI_SUCCESS) << err->err_message;
    const std::vector<std::string> bracket = {"before", "after"};
    EXPECT_EQ(g_hooks, r.hooked ? bracket : std::vector<std::string>());
    if (!r.hooked)
      continue;
    // The successful run moved the branch on, so each error case starts again from the row's
    // state.
    trans->trans_state = r.from;
    g_sent.clear();
    g_before_rc = OCI_ERROR;
    // A failing before-hook ends the call with nothing sent and the branch state unchanged.
    EXPECT_EQ(r.call(svc, err), OCI_ERROR);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(trans->trans_state, r.from);
    g_before_rc = OCI_SUCCESS;
    // The statements still go out, but the after-hook's value replaces the call's result.
    g_after_rc = -77;
    EXPECT_EQ(r.call(svc, err), -77);
    EXPECT_FALSE(g_sent.empty());
  }
  dvci_free(svc->session_ptr);
  svc->session_ptr = nullptr;
}

// A non-zero XA result never reads as success: positive ones (read-only
// from a commit, retry, heuristics, rollbacks) are -1 with 602 naming
// them, and the branch keeps its state.
TEST_F(TransXa, EveryOtherXaResultIsAnError)
{
  // Each row's answer is a non-zero result without an error number of its own. It must give
  // OCI_ERROR and 602 with the result's name in the text, and leave the state as it was.
  struct Row {
    OCITransState from;
    sword (*call)(OCISvcCtx *, OCIError *);
    int answer;
    const char *text;
  } rows[] = {
      {OCI_TRANS_IDLE, [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, 3,
       "fail to dv_execute_with_extra: XA_RDONLY (3)"},
      {OCI_TRANS_IDLE, [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, 4,
       "fail to dv_execute_with_extra: XA_RETRY (4)"},
      {OCI_TRANS_IDLE, [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, 5,
       "fail to dv_execute_with_extra: XA_HEURMIX (5)"},
      {OCI_TRANS_IDLE, [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, 8,
       "fail to dv_execute_with_extra: XA_HEURHAZ (8)"},
      {OCI_TRANS_IDLE, [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); }, 107,
       "fail to dv_execute_with_extra: XA_RBTRANSIENT (107)"},
      {OCI_TRANS_IDLE, [](OCISvcCtx *s, OCIError *e) { return OCITransRollback(s, e, 0); }, 6,
       "fail to dv_execute_with_extra: XA_HEURRB (6)"},
      {OCI_TRANS_IDLE, [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); }, 102,
       "fail to dv_execute_with_extra: XA_RBDEADLOCK (102)"},
      {OCI_TRANS_NON_EXISTING,
       [](OCISvcCtx *s, OCIError *e) { return OCITransStart(s, e, 0, OCI_TRANS_NEW); }, 100,
       "fail to dv_execute_with_extra: XA_RBROLLBACK (100)"},
      {OCI_TRANS_ACTIVE, [](OCISvcCtx *s, OCIError *e) { return OCITransDetach(s, e, 0); }, 7,
       "fail to dv_execute_with_extra: XA_HEURCOM (7)"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    trans->trans_state = r.from;
    g_answers = {r.answer};
    // Positive results, such as 3 from a commit, count as errors here too. Only prepare turns
    // read-only into success with info.
    EXPECT_EQ(r.call(svc, err), OCI_ERROR);
    EXPECT_EQ(err->err_code, 602);
    EXPECT_STREQ(err->err_message, r.text);
    EXPECT_EQ(trans->trans_state, r.from);
  }
}

// Commit, rollback and prepare of an active branch end it and finish it
// without letting go of the context in between: no other thread can use
// the context after the branch's end and before its commit.
TEST_F(TransXa, ContextHeldFromEndToFinish)
{
  // Expected events form one lock and unlock pair around both statements, showing the mutex is not
  // released between XA_END and the statement that finishes the branch.
  struct Row {
    const char *name;
    sword (*call)(OCISvcCtx *, OCIError *);
    std::vector<std::string> events;
  } rows[] = {
      {"commit", [](OCISvcCtx *s, OCIError *e) { return OCITransCommit(s, e, 0); },
       {"lock", "XA_END", "XA_COMMIT", "unlock"}},
      {"rollback", [](OCISvcCtx *s, OCIError *e) { return OCITransRollback(s, e, 0); },
       {"lock", "XA_END", "XA_ROLLBACK", "unlock"}},
      {"prepare", [](OCISvcCtx *s, OCIError *e) { return OCITransPrepare(s, e, 0); },
       {"lock", "XA_END", "XA_PREPARE", "unlock"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    trans->trans_state = OCI_TRANS_ACTIVE;
    g_events.clear();
    // The watch is on the context's own mutex and covers this single call only.
    g_watch = &svc->mtx;
    sword rc = r.call(svc, err);
    g_watch = nullptr;
    EXPECT_EQ(rc, OCI_SUCCESS) << err->err_message;
    EXPECT_EQ(g_events, r.events);
  }
}

}  // namespace
