// OCIAttrSet / OCIAttrGet without a server: every handle type's attributes
// set then read back at their exact width, answers read from the handles'
// fields, refusals of wrong attributes and wrong handle types, texts taken
// by their length, and the secrets a session keeps.
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.h"
#include "handle_support.h"
#include "oci.h"
#include "attributes/oci_attr.h"
#include "core/oci_bind_handle.h"
#include "core/oci_data_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_describe_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_lob_handle.h"
#include "core/oci_param_handle.h"
#include "core/oci_pool_handle.h"
#include "core/oci_server_handle.h"
#include "core/oci_session_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "core/oci_trans_handle.h"
#include "base/oci_utils.h"

namespace {

using handle_test::EnvFixture;

// One handle or descriptor of every type that has attributes.
class Attrs : public ::testing::Test
{
public:
  // Every handle in the fixture comes from an environment created in OCI_THREADED mode.
  Attrs() : fx(OCI_THREADED) {}

  // NLS_LANG is cleared first so that the charset answers do not depend on the shell running the
  // tests; handles are allocated through the fixture and descriptors through OCIDescriptorAlloc.
  void SetUp() override
  {
    unsetenv("NLS_LANG");
    err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    svc = fx.alloc_handle<OCISvcCtx>(OCI_HTYPE_SVCCTX);
    stmt = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
    bind = fx.alloc_handle<OCIBind>(OCI_HTYPE_BIND);
    define = fx.alloc_handle<OCIDefine>(OCI_HTYPE_DEFINE);
    dsc = fx.alloc_handle<OCIDescribe>(OCI_HTYPE_DESCRIBE);
    srv = fx.alloc_handle<OCIServer>(OCI_HTYPE_SERVER);
    usr = fx.alloc_handle<OCISession>(OCI_HTYPE_SESSION);
    trans = fx.alloc_handle<OCITrans>(OCI_HTYPE_TRANS);
    cpool = fx.alloc_handle<OCICPool>(OCI_HTYPE_CPOOL);
    spool = fx.alloc_handle<OCISPool>(OCI_HTYPE_SPOOL);
    ASSERT_EQ(OCIDescriptorAlloc(fx.env, (void **)&lob, OCI_DTYPE_LOB, 0, nullptr), 0);
    ASSERT_EQ(OCIDescriptorAlloc(fx.env, (void **)&param, OCI_DTYPE_PARAM, 0, nullptr), 0);
    ASSERT_EQ(OCIDescriptorAlloc(fx.env, (void **)&rowid, OCI_DTYPE_ROWID, 0, nullptr), 0);
  }
  // Cleared again because some readings set NLS_LANG, and a failed assertion can leave the loop
  // before it resets the variable.
  void TearDown() override { unsetenv("NLS_LANG"); }

  // Maps an attribute type to the fixture's handle of that type so table rows can name only the
  // type; any type not listed, the rowid descriptor among them, gives nullptr.
  void *handle(ub4 type)
  {
    switch (type) {
    case OCI_HTYPE_ENV: return fx.env;
    case OCI_HTYPE_ERROR: return err;
    case OCI_HTYPE_SVCCTX: return svc;
    case OCI_HTYPE_STMT: return stmt;
    case OCI_HTYPE_BIND: return bind;
    case OCI_HTYPE_DEFINE: return define;
    case OCI_HTYPE_DESCRIBE: return dsc;
    case OCI_HTYPE_SERVER: return srv;
    case OCI_HTYPE_SESSION: return usr;
    case OCI_HTYPE_TRANS: return trans;
    case OCI_HTYPE_CPOOL: return cpool;
    case OCI_HTYPE_SPOOL: return spool;
    case OCI_DTYPE_LOB: return lob;
    case OCI_DTYPE_PARAM: return param;
    default: return nullptr;
    }
  }

  std::string error_text() { return dvtest::error_text(err); }

  EnvFixture fx;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  OCIStmt *stmt = nullptr;
  OCIBind *bind = nullptr;
  OCIDefine *define = nullptr;
  OCIDescribe *dsc = nullptr;
  OCIServer *srv = nullptr;
  OCISession *usr = nullptr;
  OCITrans *trans = nullptr;
  OCICPool *cpool = nullptr;
  OCISPool *spool = nullptr;
  OCILobLocator *lob = nullptr;
  OCIParam *param = nullptr;
  OCIRowid *rowid = nullptr;
};

/* ---- numbers: set, then read back at the attribute's width ---- */

struct Numeric {
  const char *label;
  ub4 type;
  ub4 attr;
  // Bytes the setter is given and the getter must write back, one, two or four.
  size_t width;  // bytes of the value
};

// Every row's attribute is set from and read back into a raw byte buffer, so its width alone
// decides how many bytes are copied.
const Numeric kNumeric[] = {
    {"svcctx_stmtcachesize", OCI_HTYPE_SVCCTX, OCI_ATTR_STMTCACHESIZE, 4},
    {"bind_charset_id", OCI_HTYPE_BIND, OCI_ATTR_CHARSET_ID, 2},
    {"bind_charset_form", OCI_HTYPE_BIND, OCI_ATTR_CHARSET_FORM, 1},
    {"bind_maxdata_size", OCI_HTYPE_BIND, OCI_ATTR_MAXDATA_SIZE, 4},
    {"server_send_timeout", OCI_HTYPE_SERVER, OCI_ATTR_SEND_TIMEOUT, 4},
    {"server_receive_timeout", OCI_HTYPE_SERVER, OCI_ATTR_RECEIVE_TIMEOUT, 4},
    {"cpool_nowait", OCI_HTYPE_CPOOL, OCI_ATTR_CONN_NOWAIT, 1},
    {"cpool_timeout", OCI_HTYPE_CPOOL, OCI_ATTR_CONN_TIMEOUT, 4},
    {"spool_timeout", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_TIMEOUT, 4},
    {"spool_getmode", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_GETMODE, 1},
    {"spool_max_lifetime", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_MAX_LIFETIME_SESSION, 4},
    {"spool_wait_timeout", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_WAIT_TIMEOUT, 4},
};

TEST_F(Attrs, NumbersReadBackAtTheirWidth)
{
  for (const Numeric &r : kNumeric) {
    SCOPED_TRACE(r.label);
    // Eight distinct bytes; only the first width of them reach the setter, so the compare shows
    // both byte order and width.
    unsigned char in[8] = {0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F, 0x7E, 0x6D};
    ASSERT_EQ(OCIAttrSet(handle(r.type), r.type, in, (ub4)r.width, r.attr, err), OCI_SUCCESS);
    unsigned char out[8];
    // The 0xEE fill shows any byte written past the width of the attribute.
    memset(out, 0xEE, sizeof out);
    // A value no getter would produce; it must be unchanged because numeric getters do not report
    // a size.
    ub4 size = 777;
    ASSERT_EQ(OCIAttrGet(handle(r.type), r.type, out, &size, r.attr, err), OCI_SUCCESS);
    EXPECT_EQ(memcmp(out, in, r.width), 0);
    for (size_t i = r.width; i < sizeof out; ++i)
      EXPECT_EQ(out[i], 0xEE) << "byte " << i << " written past the value";
    EXPECT_EQ(size, 777u) << "numbers leave the size alone";
  }
}

// These attributes have no getter, so the test reads the handle fields directly. PREFETCH_ROWS and
// PREFETCH_MEMORY read a ub4 even with size 0, FETCH_ROWID and DESC_PUBLIC set their flag to 1
// with no value at all, and a define accepts any attribute number.
TEST_F(Attrs, SettersWithoutGetterReachTheirFields)
{
  ub4 v = 77;
  ASSERT_EQ(OCIAttrSet(stmt, OCI_HTYPE_STMT, &v, 0, OCI_ATTR_PREFETCH_ROWS, err), 0);
  EXPECT_EQ(stmt->prefetch_size, 77u);
  v = 4096;
  ASSERT_EQ(OCIAttrSet(stmt, OCI_HTYPE_STMT, &v, 0, OCI_ATTR_PREFETCH_MEMORY, err), 0);
  EXPECT_EQ(stmt->prefetch_menmory, 4096u);
  ASSERT_EQ(OCIAttrSet(stmt, OCI_HTYPE_STMT, nullptr, 0, OCI_ATTR_FETCH_ROWID, err), 0);
  EXPECT_EQ(stmt->is_fetch_rowid, 1);
  ASSERT_EQ(OCIAttrSet(dsc, OCI_HTYPE_DESCRIBE, nullptr, 0, OCI_ATTR_DESC_PUBLIC, err), 0);
  EXPECT_EQ(dsc->is_public, 1);
  EXPECT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, nullptr, 0, OCI_ATTR_DRIVER_NAME, err), 0);
  EXPECT_EQ(OCIAttrSet(spool, OCI_HTYPE_SPOOL, &v, 0, OCI_ATTR_SPOOL_STMTCACHESIZE, err), 0);
  EXPECT_EQ(OCIAttrSet(define, OCI_HTYPE_DEFINE, nullptr, 0, 12345, err), 0)
      << "every define attribute is accepted";
  // The same prefetch attribute with a null value pointer is refused with OCI_INVALID_HANDLE.
  EXPECT_EQ(OCIAttrSet(stmt, OCI_HTYPE_STMT, nullptr, 0, OCI_ATTR_PREFETCH_ROWS, err),
            OCI_INVALID_HANDLE)
      << "no value to read";
}

/* ---- numbers read from the handles' fields ---- */

struct Reading {
  const char *label;
  ub4 type;
  ub4 attr;
  // Writes the fields, environment variable or charset ids that the getter will read, before the
  // read.
  std::function<void(Attrs &)> prepare;
  size_t width;
  ub4 want;
};

// Statement rows: the parse error offset reads 1 when no statement length has been set and length
// minus one otherwise, 20 giving 19; the bind count reads bind_var_size for statement type 1 and
// bind_var_size_in_pl for type 8, 4 against 6.
std::vector<Reading> readings()
{
  // Pool counts are capped at con_max: 12 open or busy with a maximum of 10 reads 10, while 7 open
  // reads 7. Without settings the session pool wait reads 3000, the statement cache 20, and the
  // environment charset 873; NLS_LANG ending in ZHS16GBK gives 852, an environment charset of its
  // own wins over NLS_LANG, and the national charset follows the charset unless it has its own.
  return {
      {"stmt_row_count", OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT, [](Attrs &t) { t.stmt->row_count = 41; }, 4, 41},
      {"stmt_type", OCI_HTYPE_STMT, OCI_ATTR_STMT_TYPE, [](Attrs &t) { t.stmt->oci_stmt_type = 5; }, 2, 5},
      {"stmt_dml_errors", OCI_HTYPE_STMT, OCI_ATTR_NUM_DML_ERRORS, [](Attrs &t) { t.stmt->num_dml_errors = 3; }, 4, 3},
      {"stmt_parse_offset_empty", OCI_HTYPE_STMT, OCI_ATTR_PARSE_ERROR_OFFSET, [](Attrs &) {}, 2, 1},
      {"stmt_parse_offset", OCI_HTYPE_STMT, OCI_ATTR_PARSE_ERROR_OFFSET, [](Attrs &t) { t.stmt->sql_stmt_len = 20; }, 2, 19},
      {"stmt_position", OCI_HTYPE_STMT, OCI_ATTR_CURRENT_POSITION, [](Attrs &t) { t.stmt->curr_position = 9; }, 4, 9},
      {"stmt_bind_count_sql", OCI_HTYPE_STMT, OCI_ATTR_BIND_COUNT,
       [](Attrs &t) { t.stmt->oci_stmt_type = 1; t.stmt->bind_var_size = 4; t.stmt->bind_var_size_in_pl = 6; }, 4, 4},
      {"stmt_bind_count_plsql", OCI_HTYPE_STMT, OCI_ATTR_BIND_COUNT,
       [](Attrs &t) { t.stmt->oci_stmt_type = 8; t.stmt->bind_var_size = 4; t.stmt->bind_var_size_in_pl = 6; }, 4, 6},
      {"stmt_rows_fetched", OCI_HTYPE_STMT, OCI_ATTR_ROWS_FETCHED, [](Attrs &t) { t.stmt->rows_fetched = 12; }, 4, 12},
      {"stmt_is_returning", OCI_HTYPE_STMT, OCI_ATTR_STMT_IS_RETURNING, [](Attrs &t) { t.stmt->has_returning_into = 1; }, 1, 1},
      {"error_row_offset", OCI_HTYPE_ERROR, OCI_ATTR_DML_ROW_OFFSET, [](Attrs &t) { t.err->row_offset = 8; }, 4, 8},
      {"bind_rows_returned_none", OCI_HTYPE_BIND, OCI_ATTR_ROWS_RETURNED, [](Attrs &) {}, 4, 0},
      {"cpool_busy_capped", OCI_HTYPE_CPOOL, OCI_ATTR_CONN_BUSY_COUNT,
       [](Attrs &t) { t.cpool->con_max = 10; t.cpool->cur_active_num = 12; }, 4, 10},
      {"cpool_open_capped", OCI_HTYPE_CPOOL, OCI_ATTR_CONN_OPEN_COUNT,
       [](Attrs &t) { t.cpool->con_max = 10; t.cpool->cur_con_num = 12; }, 4, 10},
      {"cpool_open", OCI_HTYPE_CPOOL, OCI_ATTR_CONN_OPEN_COUNT,
       [](Attrs &t) { t.cpool->con_max = 10; t.cpool->cur_con_num = 7; }, 4, 7},
      {"cpool_min", OCI_HTYPE_CPOOL, OCI_ATTR_CONN_MIN, [](Attrs &t) { t.cpool->con_min = 2; }, 4, 2},
      {"cpool_max", OCI_HTYPE_CPOOL, OCI_ATTR_CONN_MAX, [](Attrs &t) { t.cpool->con_max = 9; }, 4, 9},
      {"cpool_incr", OCI_HTYPE_CPOOL, OCI_ATTR_CONN_INCR, [](Attrs &t) { t.cpool->con_incr = 3; }, 4, 3},
      {"spool_busy_capped", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_BUSY_COUNT,
       [](Attrs &t) { t.spool->con_max = 4; t.spool->cur_active_num = 5; }, 4, 4},
      {"spool_open", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_OPEN_COUNT,
       [](Attrs &t) { t.spool->con_max = 4; t.spool->cur_con_num = 3; }, 4, 3},
      {"spool_min", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_MIN, [](Attrs &t) { t.spool->con_min = 1; }, 4, 1},
      {"spool_max", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_MAX, [](Attrs &t) { t.spool->con_max = 6; }, 4, 6},
      {"spool_incr", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_INCR, [](Attrs &t) { t.spool->con_incr = 2; }, 4, 2},
      {"spool_wait_default", OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_WAIT_TIMEOUT, [](Attrs &) {}, 4, 3000},
      {"svcctx_cache_default", OCI_HTYPE_SVCCTX, OCI_ATTR_STMTCACHESIZE, [](Attrs &) {}, 4, 20},
      // Character sets: the environment's own ids, else what NLS_LANG chooses.
      {"env_charset_default", OCI_HTYPE_ENV, OCI_ATTR_ENV_CHARSET_ID, [](Attrs &) {}, 2, 873},
      {"env_charset_nls_lang", OCI_HTYPE_ENV, OCI_ATTR_ENV_CHARSET_ID,
       [](Attrs &) { setenv("NLS_LANG", "SIMPLIFIED CHINESE_CHINA.ZHS16GBK", 1); }, 2, 852},
      {"env_charset_own", OCI_HTYPE_ENV, OCI_ATTR_ENV_CHARSET_ID,
       [](Attrs &t) { t.fx.env->charset = 854; setenv("NLS_LANG", "A_B.ZHS16GBK", 1); }, 2, 854},
      {"env_ncharset_follows", OCI_HTYPE_ENV, OCI_ATTR_ENV_NCHARSET_ID,
       [](Attrs &t) { t.fx.env->charset = 852; }, 2, 852},
      {"env_ncharset_own", OCI_HTYPE_ENV, OCI_ATTR_ENV_NCHARSET_ID,
       [](Attrs &t) { t.fx.env->charset = 873; t.fx.env->ncharset = 2000; }, 2, 2000},
      {"server_charset", OCI_HTYPE_SERVER, OCI_ATTR_CHARSET_ID, [](Attrs &t) { t.fx.env->charset = 852; }, 2, 852},
      {"server_not_connected", OCI_HTYPE_SERVER, OCI_ATTR_SERVER_STATUS, [](Attrs &) {}, 4, OCI_SERVER_NOT_CONNECTED},
  };
}

// Each row runs against the fixture as left by the previous one, so the loop itself has to undo
// what each row changed.
TEST_F(Attrs, GettersReadTheFields)
{
  for (const Reading &r : readings()) {
    SCOPED_TRACE(r.label);
    r.prepare(*this);
    unsigned char out[8];
    memset(out, 0xEE, sizeof out);
    // The size pointer is null: numeric getters write only the value.
    ASSERT_EQ(OCIAttrGet(handle(r.type), r.type, out, nullptr, r.attr, err), OCI_SUCCESS);
    ub4 got = 0;
    // The value is read at the row's width in host byte order, so a getter writing a wider type
    // would show up in the 0xEE check below.
    if (r.width == 1)
      got = out[0];
    else if (r.width == 2)
      got = *reinterpret_cast<ub2 *>(out);
    else
      got = *reinterpret_cast<ub4 *>(out);
    EXPECT_EQ(got, r.want);
    EXPECT_EQ(out[r.width], 0xEE) << "written past the value";
    // NLS_LANG and the environment's charset ids are reset after every row, so a later row relying
    // on the defaults (873 with nothing set) is not changed by an earlier one.
    unsetenv("NLS_LANG");
    fx.env->charset = fx.env->ncharset = 0;
  }
}

/* ---- refusals ---- */

struct Refusal {
  const char *label;
  // true runs OCIAttrSet, false OCIAttrGet, with the same type and attribute.
  bool set;
  ub4 type;
  ub4 attr;
  sb4 code;
  std::string text;  // "%P" stands for the server-style prefix
};

// Each row names an attribute its type does not take in that direction. Most record 602 with a
// text naming the typed function, some adding the attribute number; the two pool setters and the
// parameter getter record codes of their own with the prefixed texts.
std::vector<Refusal> refusals()
{
  return {
      {"set_env", true, OCI_HTYPE_ENV, OCI_ATTR_ENV_CHARSET_ID, 602, "OCIAttrSet error with type"},
      {"set_error", true, OCI_HTYPE_ERROR, OCI_ATTR_DML_ROW_OFFSET, 602, "OCIAttrSet error with type"},
      {"set_svcctx", true, OCI_HTYPE_SVCCTX, OCI_ATTR_ENV, 602, "OCISetSvcCtxAttr error with type"},
      {"set_stmt", true, OCI_HTYPE_STMT, OCI_ATTR_ROW_COUNT, 602, "OCISetStmtAttr error with type"},
      {"set_bind", true, OCI_HTYPE_BIND, OCI_ATTR_ROWS_RETURNED, 602, "OCISetBindAttr error with type"},
      {"set_describe", true, OCI_HTYPE_DESCRIBE, OCI_ATTR_PARAM, 602, "OCISetDescribeAttr error with type 124"},
      {"set_server", true, OCI_HTYPE_SERVER, OCI_ATTR_SERVER_STATUS, 602, "OCISetServerAttr error with type 143"},
      {"set_session", true, OCI_HTYPE_SESSION, OCI_ATTR_ENV, 602, "OCISetSessionAttr error with type"},
      {"set_trans", true, OCI_HTYPE_TRANS, OCI_ATTR_TRANS, 602, "OCISetTransAttr error with type 8"},
      {"set_cpool", true, OCI_HTYPE_CPOOL, OCI_ATTR_CONN_OPEN_COUNT, 24396, "%P-24396: invalid attribute set in server handle"},
      {"set_spool", true, OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_OPEN_COUNT, 24315, "%P-24315: illegal attribute type"},
      {"set_lob", true, OCI_DTYPE_LOB, OCI_ATTR_ENV, 602, "OCISetLobAttr error with type"},
      {"get_env", false, OCI_HTYPE_ENV, OCI_ATTR_ENV, 602, "OCIGetEnvAttr error with type"},
      {"get_error", false, OCI_HTYPE_ERROR, OCI_ATTR_ENV, 602, "OCIGetErrorAttr error with type"},
      {"get_svcctx", false, OCI_HTYPE_SVCCTX, 999, 602, "OCIGetSvcCtxAttr error with type 999"},
      {"get_stmt", false, OCI_HTYPE_STMT, OCI_ATTR_PREFETCH_ROWS, 602, "OCIGetStmtAttr error with type"},
      {"get_bind", false, OCI_HTYPE_BIND, 999, 602, "OCIGetBindAttr error with type:999."},
      {"get_define", false, OCI_HTYPE_DEFINE, OCI_ATTR_MAXDATA_SIZE, 602, "OCIAttrGet error with type"},
      {"get_describe", false, OCI_HTYPE_DESCRIBE, OCI_ATTR_DESC_PUBLIC, 602, "OCIGetDescribeAttr error with type"},
      {"get_server", false, OCI_HTYPE_SERVER, 999, 602, "OCIGetServerAttr error with type"},
      {"get_password", false, OCI_HTYPE_SESSION, OCI_ATTR_PASSWORD, 602, "OCIGetSessionAttr error with type"},
      {"get_trans", false, OCI_HTYPE_TRANS, OCI_ATTR_XID, 602, "OCIAttrGet error with type"},
      {"get_cpool", false, OCI_HTYPE_CPOOL, 999, 602, "OCIGetServerAttr error with type"},
      {"get_spool", false, OCI_HTYPE_SPOOL, OCI_ATTR_SPOOL_AUTH, 602, "OCIGetServerAttr error with type"},
      {"get_lob", false, OCI_DTYPE_LOB, OCI_ATTR_LOBEMPTY, 602, "OCIAttrGet error with type"},
      {"get_param_kind", false, OCI_DTYPE_PARAM, OCI_ATTR_DATA_SIZE, 24328, "%P-24328: illegal attribute value"},
  };
}

TEST_F(Attrs, WrongAttributesAreRefusedWithTheirTexts)
{
  for (const Refusal &r : refusals()) {
    SCOPED_TRACE(r.label);
    // Reset so each row's code is its own.
    err->err_code = 0;
    // Sixteen bytes of readable values for the setters and room enough for any getter.
    ub4 value[4] = {1, 1, 1, 1};
    sword rc = r.set ? OCIAttrSet(handle(r.type), r.type, value, 4, r.attr, err)
                     : OCIAttrGet(handle(r.type), r.type, value, nullptr, r.attr, err);
    EXPECT_EQ(rc, OCI_ERROR);
    EXPECT_EQ(err->err_code, r.code);
    std::string want = r.text;
    if (want.compare(0, 2, "%P") == 0)
      want = dvci_ora_prefix() + want.substr(2);
    EXPECT_EQ(error_text(), want);
  }
}

// A define is handed to every typed setter and getter as if it were another type; each checks the
// handle's own type and returns OCI_INVALID_HANDLE. The attribute does not matter, since USERNAME
// is refused even for the session type.
TEST_F(Attrs, EveryTypedFunctionRefusesAHandleOfAnotherType)
{
  const ub4 set_types[] = {OCI_HTYPE_SVCCTX, OCI_HTYPE_STMT,  OCI_HTYPE_BIND,
                           OCI_HTYPE_DESCRIBE, OCI_HTYPE_SERVER, OCI_HTYPE_SESSION,
                           OCI_HTYPE_TRANS,  OCI_HTYPE_CPOOL, OCI_HTYPE_SPOOL, OCI_DTYPE_LOB};
  const ub4 get_types[] = {OCI_HTYPE_ENV,    OCI_HTYPE_ERROR,  OCI_HTYPE_SVCCTX,
                           OCI_HTYPE_STMT,   OCI_HTYPE_BIND,   OCI_HTYPE_DESCRIBE,
                           OCI_HTYPE_SERVER, OCI_HTYPE_SESSION, OCI_HTYPE_CPOOL,
                           OCI_HTYPE_SPOOL,  OCI_DTYPE_PARAM};
  // A handle of another type (a define has no attribute of any other type).
  ub4 value[64] = {0};
  for (ub4 t : set_types) {
    SCOPED_TRACE(t);
    EXPECT_EQ(OCIAttrSet(define, t, value, 4, OCI_ATTR_USERNAME, err), OCI_INVALID_HANDLE);
  }
  for (ub4 t : get_types) {
    SCOPED_TRACE(t);
    EXPECT_EQ(OCIAttrGet(define, t, value, nullptr, OCI_ATTR_USERNAME, err), OCI_INVALID_HANDLE);
  }
  // The define's type field is unchanged, so no setter wrote into the wrong handle.
  EXPECT_EQ(define->type, OCI_HTYPE_DEFINE) << "the define was not written";

  // The generic calls' own checks.
  EXPECT_EQ(OCIAttrSet(nullptr, OCI_HTYPE_SVCCTX, value, 4, OCI_ATTR_STMTCACHESIZE, err), OCI_INVALID_HANDLE);
  // A null error handle, and an error handle that is really a service context, are each refused
  // before the value is looked at.
  EXPECT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, value, 4, OCI_ATTR_STMTCACHESIZE, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, value, 4, OCI_ATTR_STMTCACHESIZE, (OCIError *)svc),
            OCI_INVALID_HANDLE);
  EXPECT_EQ(OCIAttrGet(svc, OCI_HTYPE_SVCCTX, value, nullptr, OCI_ATTR_STMTCACHESIZE, nullptr),
            OCI_INVALID_HANDLE);
  // A NULL value pointer reads nothing.
  EXPECT_EQ(OCIAttrGet(svc, OCI_HTYPE_SVCCTX, nullptr, nullptr, OCI_ATTR_STMTCACHESIZE, err), OCI_SUCCESS);
  EXPECT_EQ(OCIAttrGet(cpool, OCI_HTYPE_CPOOL, nullptr, nullptr, OCI_ATTR_CONN_MAX, err), OCI_SUCCESS);
  // A LOB setter given something else records why.
  err->err_code = 0;
  // Called directly, the LOB setter both refuses the wrong handle and records a text in the error
  // handle.
  EXPECT_EQ(OCISetLobAttr((OCILobLocator *)define, nullptr, 0, OCI_ATTR_LOBEMPTY, err), OCI_INVALID_HANDLE);
  EXPECT_EQ(error_text(), "OCISetLobAttr get a invalid handle");
}

/* ---- handles as values ---- */

TEST_F(Attrs, ServiceContextLinksItsServerSessionAndTransaction)
{
  // Setting the server and session on a context also gives them back links to it in p_svchp and
  // p_svc; the getters then return the same pointers, and OCI_ATTR_ENV the fixture's environment.
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err), 0);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, err), 0);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, trans, 0, OCI_ATTR_TRANS, err), 0);
  EXPECT_EQ(srv->p_svchp, svc);
  EXPECT_EQ(usr->p_svc, svc);
  struct {
    ub4 attr;
    void *want;
  } rows[] = {{OCI_ATTR_ENV, fx.env}, {OCI_ATTR_SERVER, srv}, {OCI_ATTR_SESSION, usr},
              {OCI_ATTR_TRANS, trans}};
  for (const auto &r : rows) {
    void *got = nullptr;
    ASSERT_EQ(OCIAttrGet(svc, OCI_HTYPE_SVCCTX, &got, nullptr, r.attr, err), 0);
    EXPECT_EQ(got, r.want) << r.attr;
  }
  // A handle of the wrong kind is not linked.
  EXPECT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SERVER, err), OCI_INVALID_HANDLE);
  EXPECT_EQ(svc->p_server, srv);
  // Another session replaces the first, which forgets the context.
  OCISession *usr2 = fx.alloc_handle<OCISession>(OCI_HTYPE_SESSION);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, usr2, 0, OCI_ATTR_SESSION, err), 0);
  EXPECT_EQ(usr->p_svc, nullptr);
  EXPECT_EQ(usr2->p_svc, svc);
}

// Freeing the context clears the back links of the server and session, and the server's status
// then reads OCI_SERVER_NOT_CONNECTED instead of being read through the freed context.
TEST_F(Attrs, AFreedServiceContextLeavesNoBackLinks)
{
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err), 0);
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, err), 0);
  ASSERT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  // The fixture's pointer is cleared because the context no longer exists.
  svc = nullptr;
  EXPECT_EQ(srv->p_svchp, nullptr);
  EXPECT_EQ(usr->p_svc, nullptr);
  // The server's status no longer reads through the freed context.
  ub4 status = 99;
  EXPECT_EQ(OCIAttrGet(srv, OCI_HTYPE_SERVER, &status, nullptr, OCI_ATTR_SERVER_STATUS, err), 0);
  EXPECT_EQ(status, static_cast<ub4>(OCI_SERVER_NOT_CONNECTED));
}

// A server or session that several contexts point at: its free leaves none
// of them pointing at it, whichever of them it names as its latest.
TEST_F(Attrs, AFreedServerOrSessionLeavesNoContextPointingAtIt)
{
  // In the second pass svc2 is moved to the fixture's srv and usr before the free, so s and u are
  // still held only by svc while their last link was made from svc2.
  for (bool latest_moves_away : {false, true}) {
    SCOPED_TRACE(latest_moves_away);
    OCISvcCtx *svc2 = fx.alloc_handle<OCISvcCtx>(OCI_HTYPE_SVCCTX);
    OCIServer *s = fx.alloc_handle<OCIServer>(OCI_HTYPE_SERVER);
    OCISession *u = fx.alloc_handle<OCISession>(OCI_HTYPE_SESSION);
    // Both contexts point at the same server and session; each set updates the back link, so the
    // last context set is the one s and u name.
    for (OCISvcCtx *c : {svc, svc2}) {
      ASSERT_EQ(OCIAttrSet(c, OCI_HTYPE_SVCCTX, s, 0, OCI_ATTR_SERVER, err), 0);
      ASSERT_EQ(OCIAttrSet(c, OCI_HTYPE_SVCCTX, u, 0, OCI_ATTR_SESSION, err), 0);
    }
    if (latest_moves_away) {
      ASSERT_EQ(OCIAttrSet(svc2, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err), 0);
      ASSERT_EQ(OCIAttrSet(svc2, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, err), 0);
    }
    ASSERT_EQ(OCIHandleFree(s, OCI_HTYPE_SERVER), OCI_SUCCESS);
    ASSERT_EQ(OCIHandleFree(u, OCI_HTYPE_SESSION), OCI_SUCCESS);
    for (OCISvcCtx *c : {svc, svc2}) {
      EXPECT_NE(c->p_server, s);
      EXPECT_NE(c->p_session, u);
    }
    // The frees leave svc holding null pointers, not merely other handles.
    EXPECT_EQ(svc->p_server, nullptr);
    EXPECT_EQ(svc->p_session, nullptr);
    // Freeing svc2 must leave no back link on the fixture's srv and usr, which svc2 held only in
    // the second pass.
    ASSERT_EQ(OCIHandleFree(svc2, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
    EXPECT_EQ(srv->p_svchp, nullptr);
    EXPECT_EQ(usr->p_svc, nullptr);
  }
}

TEST_F(Attrs, TransactionsKeepCopiesOfTheirXid)
{
  // Laid out as a format id, two lengths and 128 data bytes; the data "gtrbq" is a three-character
  // global id followed by a two-character branch id, matching the lengths 3 and 2.
  struct {
    long format_id, gtrid_length, bqual_length;
    char data[128];
  } xid = {42, 3, 2, "gtrbq"};
  // The setter keeps its own copy: the bytes match but the address differs, so the XID outlives
  // the caller's struct.
  ASSERT_EQ(OCIAttrSet(trans, OCI_HTYPE_TRANS, &xid, sizeof xid, OCI_ATTR_XID, err), 0);
  ASSERT_NE(trans->trans_id, nullptr);
  EXPECT_EQ(memcmp(trans->trans_id, &xid, sizeof xid), 0);
  EXPECT_NE((void *)trans->trans_id, (void *)&xid);
  // A null value is refused with OCI_ERROR and a text, not with OCI_INVALID_HANDLE.
  EXPECT_EQ(OCIAttrSet(trans, OCI_HTYPE_TRANS, nullptr, 0, OCI_ATTR_XID, err), OCI_ERROR);
  EXPECT_EQ(error_text(), "attributep is NULL");

  // Replacing an active global transaction on a context remembers its XID.
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, trans, 0, OCI_ATTR_TRANS, err), 0);
  EXPECT_EQ(svc->p_last_active_trans_id, nullptr) << "nothing was active";
  // Once the transaction is marked active, unlinking it by setting a null transaction copies its
  // XID into p_last_active_trans_id and clears p_trans.
  trans->trans_state = OCI_TRANS_ACTIVE;
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, nullptr, 0, OCI_ATTR_TRANS, err), 0);
  ASSERT_NE(svc->p_last_active_trans_id, nullptr);
  EXPECT_EQ(memcmp(svc->p_last_active_trans_id, &xid, sizeof xid), 0);
  EXPECT_EQ(svc->p_trans, nullptr);
}

/* ---- texts ---- */

// A text in a block of exactly its length: reading past it is caught.
std::unique_ptr<char[]> unterminated(const std::string &s)
{
  // Holds no terminator; for an empty text the block has no bytes at all.
  std::unique_ptr<char[]> p(new char[s.size()]);
  memcpy(p.get(), s.data(), s.size());
  return p;
}

TEST_F(Attrs, TextsAreTakenByTheirLengthAndReadBackWithIt)
{
  // Before any set each of these text attributes reads back a null pointer and a length of 0.
  struct {
    ub4 type;
    ub4 attr;
  } rows[] = {{OCI_HTYPE_SESSION, OCI_ATTR_USERNAME},
              {OCI_HTYPE_SESSION, OCI_ATTR_PROXY_CLIENT},
              {OCI_HTYPE_SERVER, OCI_ATTR_INTERNAL_NAME},
              {OCI_HTYPE_SERVER, OCI_ATTR_EXTERNAL_NAME}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.attr);
    const char *got = "unset";
    ub4 n = 99;
    ASSERT_EQ(OCIAttrGet(handle(r.type), r.type, &got, &n, r.attr, err), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(n, 0u);
    // Each text is followed by "#tail" in its block but only its own length is passed; the getter
    // must return that length and a terminated copy, and the empty text reads back as a non-null
    // empty string.
    for (std::string text : {"scott_and_more", "sc", ""}) {
      auto block = unterminated(text + "#tail");
      ASSERT_EQ(OCIAttrSet(handle(r.type), r.type, block.get(), (ub4)text.size(), r.attr, err), 0);
      ASSERT_EQ(OCIAttrGet(handle(r.type), r.type, &got, &n, r.attr, err), 0);
      EXPECT_EQ(n, text.size());
      EXPECT_EQ(std::string(got), text) << "kept terminated, without the tail";
    }
    // A null value with a nonzero length is refused with OCI_INVALID_HANDLE.
    EXPECT_EQ(OCIAttrSet(handle(r.type), r.type, nullptr, 3, r.attr, err), OCI_INVALID_HANDLE);
  }
  // Only 5 of the 8 bytes are passed, so the stored password is "tiger" with a terminator.
  auto pw = unterminated("tigerXYZ");
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, pw.get(), 5, OCI_ATTR_PASSWORD, err), 0);
  EXPECT_STREQ(usr->password, "tiger");
}

TEST_F(Attrs, AReplacedPasswordIsWipedBeforeItIsFreed)
{
  // Freed blocks are kept by the fixture's allocator instead of being released, so their contents
  // can still be read after the free.
  fx.alloc.keep_freed = true;
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)"first-secret", 12, OCI_ATTR_PASSWORD, err), 0);
  char *first = usr->password;
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)"second", 6, OCI_ATTR_PASSWORD, err), 0);
  ASSERT_FALSE(fx.alloc.kept.empty());
  // The block freed last is the first password's block, and all 12 of its bytes are zero.
  ASSERT_EQ(fx.alloc.kept.back(), (void *)first);
  EXPECT_EQ(std::string(first, 12), std::string(12, '\0'));
}

// MODULE and ACTION are accepted on a session that is not connected, but nothing is kept: the
// getter returns a length of 0.
TEST_F(Attrs, TraceTextsNeedAConnectedSession)
{
  std::string module(60, 'm');
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, module.data(), 60, OCI_ATTR_MODULE, err), 0);
  const char *got = "x";
  ub4 n = 99;
  ASSERT_EQ(OCIAttrGet(usr, OCI_HTYPE_SESSION, &got, &n, OCI_ATTR_MODULE, err), 0);
  EXPECT_EQ(n, 0u) << "kept nothing";
  // On a context that is not connected either.
  ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, err), 0);
  ASSERT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, module.data(), 60, OCI_ATTR_ACTION, err), 0);
  ASSERT_EQ(OCIAttrGet(usr, OCI_HTYPE_SESSION, &got, &n, OCI_ATTR_ACTION, err), 0);
  EXPECT_EQ(n, 0u);
  // A null value with a nonzero length is still refused.
  EXPECT_EQ(OCIAttrSet(usr, OCI_HTYPE_SESSION, nullptr, 4, OCI_ATTR_ACTION, err), OCI_INVALID_HANDLE);
}

TEST_F(Attrs, AuthenticationInformationKeepsItsOwnTexts)
{
  // An authentication record is copied up to the first terminator within the size and never past
  // it: "ab\0cd" with size 5 keeps "ab", and 6 bytes of "secretXX" keep "secret".
  OCIAuthInfo *auth = nullptr;
  ASSERT_EQ(OCIAuthInfoHandleAlloc(fx.env, (void **)&auth, 0, nullptr), 0);
  // Up to a terminator inside the size, never past the size.
  ASSERT_EQ(OCISetAuthInfoAttr(auth, (void *)"ab\0cd", 5, OCI_ATTR_USERNAME, err), 0);
  EXPECT_STREQ(auth->username, "ab");
  auto pw = unterminated("secretXX");
  ASSERT_EQ(OCISetAuthInfoAttr(auth, pw.get(), 6, OCI_ATTR_PASSWORD, err), 0);
  EXPECT_STREQ(auth->password, "secret");
  // A size of 0 is refused with the same text as a null value.
  EXPECT_EQ(OCISetAuthInfoAttr(auth, pw.get(), 0, OCI_ATTR_PASSWORD, err), OCI_ERROR);
  EXPECT_EQ(error_text(), "attributep is NULL");
  // Proxy client is not an attribute of this record; it records 24396.
  EXPECT_EQ(OCISetAuthInfoAttr(auth, pw.get(), 6, OCI_ATTR_PROXY_CLIENT, err), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24396);
  // A service context passed as the record is refused with OCI_INVALID_HANDLE.
  EXPECT_EQ(OCISetAuthInfoAttr((OCIAuthInfo *)svc, pw.get(), 6, OCI_ATTR_USERNAME, err),
            OCI_INVALID_HANDLE);
  // Through OCIAttrSet the record's texts stay in its own kind of memory
  // (the environment's allocator would report a foreign free otherwise).
  ASSERT_EQ(OCIAttrSet(auth, OCI_HTYPE_AUTHINFO, (void *)"scott", 5, OCI_ATTR_USERNAME, err), 0);
  EXPECT_STREQ(auth->username, "scott");
  // The free returns 0 after texts set both directly and through OCIAttrSet.
  EXPECT_EQ(OCIAuthInfoHandleFree(auth), 0);
}

/* ---- single-purpose attributes ---- */

TEST_F(Attrs, EmptyLobLocatorHeader)
{
  // The setter builds a 40-byte buffer whose first 8 bytes equal want and whose rest is zero, with
  // the data length equal to the buffer length.
  ASSERT_EQ(OCIAttrSet(lob, OCI_DTYPE_LOB, nullptr, 0, OCI_ATTR_LOBEMPTY, err), 0);
  ASSERT_EQ(lob->buffer_length, 40u);
  EXPECT_EQ(lob->data_length, 40u);
  EXPECT_EQ(lob->isInit, 1);
  const unsigned char want[8] = {'!', 'B', 'O', 'L', 1, 0, 0, 0};
  EXPECT_EQ(memcmp(lob->buffer, want, 8), 0);
  for (int i = 8; i < 40; ++i)
    EXPECT_EQ(lob->buffer[i], 0) << i;
  // Again: the old buffer is replaced, not leaked.
  ASSERT_EQ(OCIAttrSet(lob, OCI_DTYPE_LOB, nullptr, 0, OCI_ATTR_LOBEMPTY, err), 0);
}

// The authentication record is taken while the pool has not been created; once the status is
// OCI_SPOOL_CREATED a change is refused with 24484 and the record already set stays.
TEST_F(Attrs, SessionPoolAuthenticationOnlyBeforeTheCreate)
{
  OCIAuthInfo *auth = nullptr;
  ASSERT_EQ(OCIAuthInfoHandleAlloc(fx.env, (void **)&auth, 0, nullptr), 0);
  ASSERT_EQ(OCIAttrSet(spool, OCI_HTYPE_SPOOL, auth, 0, OCI_ATTR_SPOOL_AUTH, err), 0);
  EXPECT_EQ(spool->authinfo, auth);
  spool->status = OCI_SPOOL_CREATED;
  EXPECT_EQ(OCIAttrSet(spool, OCI_HTYPE_SPOOL, nullptr, 0, OCI_ATTR_SPOOL_AUTH, err), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24484);
  EXPECT_EQ(spool->authinfo, auth);
  // The status is set back to its initial value before the test ends.
  spool->status = OCI_SPOOL_INITED;
}

TEST_F(Attrs, StatementRowCountsAndColumnsOfAResult)
{
  // Array DML row counts exist only after an array execution.
  ub8 *counts = nullptr;
  ub4 n = 99;
  // Before any array execution the row count array is refused with 24349.
  EXPECT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, &counts, &n, OCI_ATTR_DML_ROW_COUNT_ARRAY, err), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24349);
  ub8 rows[3] = {1, 0, 2};
  stmt->dml_iter_count = 3;
  stmt->has_dml_row_count_array = 1;
  stmt->dml_iter_no = rows;
  // With the flag set the getter hands out the statement's own array, not a copy, and
  // dml_iter_count as its length: 3 here.
  ASSERT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, &counts, &n, OCI_ATTR_DML_ROW_COUNT_ARRAY, err), 0);
  EXPECT_EQ(counts, rows);
  EXPECT_EQ(n, 3u);
  stmt->dml_iter_no = nullptr;  // not the statement's to free

  // Two columns, the second the implicit ROWID: one parameter, and the
  // current row's ROWID text.
  MYSQL_FIELD fields[2] = {};
  fields[0].name = (char *)"ID";
  fields[1].name = (char *)"ROWID";
  fields[1].is_implicit_rowid = 1;
  MYSQL_RES res = {};
  res.field_count = 2;
  res.fields = fields;
  char rowid_text[] = "AAABBBCCC";
  unsigned long rowid_len = 9;
  MYSQL_BIND binds[2] = {};
  binds[1].buffer = rowid_text;
  // The buffer holds 10 bytes, the nine characters and a terminator, while the reported length is
  // 9.
  binds[1].buffer_length = sizeof rowid_text;
  binds[1].length = &rowid_len;
  stmt->mysql_result = &res;
  stmt->mysql_res_bind = binds;
  stmt->mysql_field_count = 2;
  ub4 count = 0;
  ASSERT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, err), 0);
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, rowid, nullptr, OCI_ATTR_ROWID, err), 0);
  EXPECT_EQ(std::string(rowid->buffer, rowid->data_length), "AAABBBCCC");
  // A reported length beyond the buffer is not read past it.
  rowid_len = 100;
  ASSERT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, rowid, nullptr, OCI_ATTR_ROWID, err), 0);
  EXPECT_EQ(rowid->data_length, sizeof rowid_text);
  // Without the ROWID column: nothing is written.
  fields[1].is_implicit_rowid = 0;
  rowid->data_length = 5;
  ASSERT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, rowid, nullptr, OCI_ATTR_ROWID, err), 0);
  EXPECT_EQ(rowid->data_length, 5u);
  ASSERT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, err), 0);
  EXPECT_EQ(count, 2u);
  // Cleared before the stack objects they point at go out of scope.
  stmt->mysql_result = nullptr;
  stmt->mysql_res_bind = nullptr;

  // A scrollable execution counts rows only with the prepare-execute protocol.
  stmt->is_scroll_mode = 1;
  EXPECT_EQ(OCIAttrGet(stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, err), OCI_ERROR);
  stmt->is_scroll_mode = 0;
}

TEST_F(Attrs, ParametersAnswerTheirCommonAttributes)
{
  // The getters read these fields of the parameter as they stand; names come back as a pointer and
  // a length, not as a terminated copy.
  param->ptype = OCI_PTYPE_TABLE;
  param->obj_id = 4711;
  strcpy((char *)param->obj_name, "EMP");
  strcpy((char *)param->schema_name, "SCOTT");
  ub1 ptype = 0;
  ASSERT_EQ(OCIAttrGet(param, OCI_DTYPE_PARAM, &ptype, nullptr, OCI_ATTR_PTYPE, err), 0);
  EXPECT_EQ(ptype, OCI_PTYPE_TABLE);
  ub4 id = 0;
  ASSERT_EQ(OCIAttrGet(param, OCI_DTYPE_PARAM, &id, nullptr, OCI_ATTR_OBJ_ID, err), 0);
  EXPECT_EQ(id, 4711u);
  const char *text = nullptr;
  ub4 n = 0;
  ASSERT_EQ(OCIAttrGet(param, OCI_DTYPE_PARAM, &text, &n, OCI_ATTR_OBJ_NAME, err), 0);
  EXPECT_EQ(std::string(text, n), "EMP");
  ASSERT_EQ(OCIAttrGet(param, OCI_DTYPE_PARAM, &text, &n, OCI_ATTR_OBJ_SCHEMA, err), 0);
  EXPECT_EQ(std::string(text, n), "SCOTT");

  // The describe handle hands out its root parameter; column attributes of
  // a root that is no column are refused without a record.
  dsc->p_param = param;
  void *root = nullptr;
  ASSERT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &root, nullptr, OCI_ATTR_PARAM, err), 0);
  EXPECT_EQ(root, param);
  err->err_code = 0;
  ub2 size = 0;
  EXPECT_EQ(OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &size, nullptr, OCI_ATTR_DATA_SIZE, err), OCI_ERROR);
  EXPECT_EQ(err->err_code, 0);
  // Cleared so the describe handle no longer refers to the fixture's descriptor.
  dsc->p_param = nullptr;
}

// A statement's text and its identifier: the text as the application gave
// it (its placeholders as written), in the environment's text form; the
// identifier the same for the same text and another for another text.
TEST(StmtTextAttrs, TextAsPreparedAndItsIdentifier)
{
  // Each mode gets a fixture of its own, since the text form is set when the environment is
  // created.
  for (ub4 mode : {(ub4)OCI_DEFAULT, (ub4)OCI_UTF16}) {
    SCOPED_TRACE(mode == OCI_UTF16 ? "UTF-16" : "library text");
    EnvFixture fx(mode);
    auto *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    auto *st = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
    // Bytes per character in the environment's text form; every text given and every length read
    // back is scaled by it.
    const size_t unit = mode == OCI_UTF16 ? 2 : 1;
    // The text as given to the calls: ASCII, widened for UTF-16.
    auto given = [&](const std::string &ascii) {
      std::string out;
      for (char c : ascii) {
        out += c;
        if (unit == 2)
          out += '\0';
      }
      return out;
    };
    // The length starts at 7 so a getter that does not write it shows; a null pointer reads as an
    // empty text.
    auto read = [&](ub4 attr) {
      const char *p = nullptr;
      ub4 n = 7;
      EXPECT_EQ(OCIAttrGet(st, OCI_HTYPE_STMT, &p, &n, attr, err), OCI_SUCCESS);
      return p ? std::string(p, n) : std::string();
    };
    EXPECT_EQ(read(OCI_ATTR_STATEMENT), "") << "nothing prepared yet";

    // Placeholders :a, :b and :d, with ':c' inside quotes as a literal; the text must read back
    // byte for byte, placeholders as written.
    const std::string sql = given("SELECT :a, :b FROM dual WHERE ':c' = :d");
    ASSERT_EQ(OCIStmtPrepare(st, err, (const OraText *)sql.data(), (ub4)sql.size(), OCI_NTV_SYNTAX,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(read(OCI_ATTR_STATEMENT), sql);
    const std::string id = read(OCI_ATTR_SQL_ID);
    // The identifier is 13 characters long, so 13 bytes in library text and 26 in UTF-16.
    EXPECT_EQ(id.size(), 13 * unit);

    // This differs only in the name of the last placeholder, and that alone is enough to give
    // another identifier.
    const std::string other = given("SELECT :a, :b FROM dual WHERE ':c' = :e");
    ASSERT_EQ(OCIStmtPrepare(st, err, (const OraText *)other.data(), (ub4)other.size(),
                             OCI_NTV_SYNTAX, OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(read(OCI_ATTR_STATEMENT), other);
    EXPECT_NE(read(OCI_ATTR_SQL_ID), id);
    // Preparing the first text again gives back its first identifier, so the identifier depends
    // only on the text.
    ASSERT_EQ(OCIStmtPrepare(st, err, (const OraText *)sql.data(), (ub4)sql.size(), OCI_NTV_SYNTAX,
                             OCI_DEFAULT),
              OCI_SUCCESS);
    EXPECT_EQ(read(OCI_ATTR_SQL_ID), id);
    EXPECT_EQ(OCIHandleFree(st, OCI_HTYPE_STMT), OCI_SUCCESS);
  }
}

}  // namespace
