// Character data in UTF-16 on every road a value takes, on both protocol
// roads: scalar binds of each character type, defines of each character
// type (text, number and date columns), truncation into a small buffer,
// array binds and defines with mixed lengths and a NULL, PL/SQL OUT and
// IN OUT values, RETURNING INTO, callback binds in pieces, dynamic-fetch
// defines read in pieces, and values that are not UTF-16, refused with
// nothing stored.
//
// Each case runs in three settings: a UTF-8 environment whose binds and
// defines are given OCI_ATTR_CHARSET_ID 1000; an environment made with
// mode OCI_UTF16 whose binds and defines say SQLCS_NCHAR and 1000, as
// drivers do; and an environment made by OCIEnvNlsCreate with ids 1000,
// whose binds and defines say nothing.  In the two UTF-16 environments the
// statement texts themselves are UTF-16: where this build does not take
// them yet, those settings are skipped with a message saying so.
#include <string.h>

#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "execute_support.h"

namespace {

using exec_test::Road;

enum class Mode { Id1000, Utf16Mode, Utf16Ids };

const char *mode_name(Mode m)
{
  switch (m) {
  case Mode::Id1000: return "CharsetId1000";
  case Mode::Utf16Mode: return "EnvModeUtf16";
  default: return "EnvIds1000";
  }
}

// A text as the application writes it and as the server keeps it.
struct Text {
  std::u16string u16;
  std::string u8;
  ub4 bytes() const { return static_cast<ub4>(u16.size() * 2); }
};

const Text kTexts[] = {
    {u"caf\u00e9", u8"caf\u00e9"},
    {u"\u65e5\u672c\u8a9e", u8"\u65e5\u672c\u8a9e"},
    {u"\U0001F600", u8"\U0001F600"},
    {u"a\u00e9\u65e5\U0001F600z", u8"a\u00e9\u65e5\U0001F600z"},
};

// An ASCII text as UTF-16 (the statement texts and logon arguments here
// are ASCII).
std::u16string widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The UTF-16 text of the first n bytes of a buffer.
std::u16string u16_of(const void *p, size_t n)
{
  std::u16string out(n / 2, u'\0');
  memcpy(&out[0], p, out.size() * 2);
  return out;
}

class Utf16Data : public ::testing::TestWithParam<std::tuple<Road, Mode>>
{
protected:
  Road road() const { return std::get<0>(GetParam()); }
  Mode mode() const { return std::get<1>(GetParam()); }
  bool utf16_env() const { return mode() != Mode::Id1000; }

  void SetUp() override
  {
    dvtest::no_tns_files();
    switch (mode()) {
    case Mode::Id1000:
      ASSERT_EQ(OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
                OCI_SUCCESS);
      break;
    case Mode::Utf16Mode:
      ASSERT_EQ(OCIEnvCreate(&env, OCI_UTF16 | OCI_THREADED | OCI_OBJECT, nullptr, nullptr,
                             nullptr, nullptr, 0, nullptr),
                OCI_SUCCESS);
      break;
    case Mode::Utf16Ids:
      ASSERT_EQ(OCIEnvNlsCreate(&env, OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                OCI_UTF16ID, OCI_UTF16ID),
                OCI_SUCCESS);
      break;
    }
    ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
              OCI_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(logon());
    t = exec_test::own_name("U16", "T");
    sql("CREATE OR REPLACE TABLE " + t +
        " (id NUMBER(10), v VARCHAR2(100), n NUMBER(10,2), d DATE)");
    if (utf16_env()) {
      // The statement texts of a UTF-16 environment are UTF-16.
      OCIStmt *st = stmt();
      const bool taken = prepare(st, "SELECT 1 FROM DUAL") == OCI_SUCCESS &&
                         exec(st, 0) == OCI_SUCCESS;
      OCIHandleFree(st, OCI_HTYPE_STMT);
      if (!taken)
        GTEST_SKIP() << "this build does not take UTF-16 statement texts yet: " << message();
    }
  }
  void TearDown() override
  {
    for (OCIStmt *st : stmts)
      OCIHandleFree(st, OCI_HTYPE_STMT);
    if (svc != nullptr) {
      mysql_rollback(svc->mysql);
      exec_test::drop_objects(svc->mysql, {"TABLE IF EXISTS " + t});
      EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
    }
    if (env != nullptr)
      OCIHandleFree(env, OCI_HTYPE_ENV);
  }

  void logon()
  {
    const dvtest::TestDb &db = dvtest::TestDb::get();
    std::string user = db.user, pass = db.password, link = dvtest::test_server_link();
    if (road() == Road::PrepareExecute)
      setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
    else
      unsetenv("DVCLNT_PREPARE_EXECUTE");
    sword rc;
    if (utf16_env()) {
      std::u16string u = widen(user), p = widen(pass), l = widen(link);
      rc = OCILogon(env, err, &svc, reinterpret_cast<const OraText *>(u.data()),
                    static_cast<ub4>(u.size() * 2), reinterpret_cast<const OraText *>(p.data()),
                    static_cast<ub4>(p.size() * 2), reinterpret_cast<const OraText *>(l.data()),
                    static_cast<ub4>(l.size() * 2));
    } else {
      rc = dvtest::logon_test_user(env, err, &svc);
    }
    unsetenv("DVCLNT_PREPARE_EXECUTE");
    ASSERT_EQ(rc, OCI_SUCCESS) << message();
    ASSERT_EQ(get_use_prepare_execute(svc->mysql), road() == Road::PrepareExecute ? 1 : 0);
  }

  // Set-up and checks on the connection itself, not through the code under
  // test.
  void sql(const std::string &q)
  {
    ASSERT_EQ(mysql_query(svc->mysql, q.c_str()), 0) << q << ": " << mysql_error(svc->mysql);
    mysql_free_result(mysql_store_result(svc->mysql));
  }
  std::vector<std::string> column(const std::string &q)
  {
    return exec_test::text_column(svc->mysql, q);
  }
  std::vector<std::string> stored() { return column("SELECT v FROM " + t + " ORDER BY id"); }

  sb4 code() const { return err->err_code; }
  std::string message() const { return err->err_message; }

  OCIStmt *stmt()
  {
    OCIStmt *st = nullptr;
    EXPECT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
              OCI_SUCCESS);
    return st;
  }
  // A statement handle freed at tear-down, prepared with q ("{t}" the
  // table).
  OCIStmt *prepared(const std::string &q)
  {
    OCIStmt *st = stmt();
    stmts.push_back(st);
    EXPECT_EQ(prepare(st, exec_test::own_names(q, {{"{t}", t}})), OCI_SUCCESS) << message();
    return st;
  }
  sword prepare(OCIStmt *st, const std::string &q)
  {
    if (!utf16_env())
      return OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(q.data()),
                            static_cast<ub4>(q.size()), OCI_NTV_SYNTAX, OCI_DEFAULT);
    const std::u16string u = widen(q);
    return OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(u.data()),
                          static_cast<ub4>(u.size() * 2), OCI_NTV_SYNTAX, OCI_DEFAULT);
  }
  sword exec(OCIStmt *st, ub4 iters = 1)
  {
    return OCIStmtExecute(svc, st, err, iters, 0, nullptr, nullptr, OCI_DEFAULT);
  }

  // The character set settings of the mode on a bind or define.
  void mark(void *h, ub4 type)
  {
    ub2 id = OCI_UTF16ID;
    ub1 form = SQLCS_NCHAR;
    if (mode() == Mode::Utf16Mode) {
      ASSERT_EQ(OCIAttrSet(h, type, &form, 0, OCI_ATTR_CHARSET_FORM, err), OCI_SUCCESS);
    }
    if (mode() != Mode::Utf16Ids) {
      ASSERT_EQ(OCIAttrSet(h, type, &id, 0, OCI_ATTR_CHARSET_ID, err), OCI_SUCCESS);
    }
  }
  OCIBind *bind(OCIStmt *st, ub4 pos, void *v, sb4 size, ub2 dty, sb2 *ind = nullptr,
                ub2 *alen = nullptr, ub4 mode_bits = OCI_DEFAULT)
  {
    OCIBind *b = nullptr;
    EXPECT_EQ(OCIBindByPos(st, &b, err, pos, v, size, dty, ind, alen, nullptr, 0, nullptr,
                           mode_bits),
              OCI_SUCCESS)
        << message();
    mark(b, OCI_HTYPE_BIND);
    return b;
  }
  OCIDefine *define(OCIStmt *st, ub4 pos, void *v, sb4 size, ub2 dty, sb2 *ind = nullptr,
                    ub2 *rlen = nullptr, ub2 *rcode = nullptr)
  {
    OCIDefine *d = nullptr;
    EXPECT_EQ(OCIDefineByPos(st, &d, err, pos, v, size, dty, ind, rlen, rcode, OCI_DEFAULT),
              OCI_SUCCESS)
        << message();
    mark(d, OCI_HTYPE_DEFINE);
    return d;
  }
  OCIBind *bind_int(OCIStmt *st, ub4 pos, int *v)
  {
    OCIBind *b = nullptr;
    EXPECT_EQ(OCIBindByPos(st, &b, err, pos, v, sizeof *v, SQLT_INT, nullptr, nullptr, nullptr, 0,
                           nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    return b;
  }

  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  std::string t;
  std::vector<OCIStmt *> stmts;
};

// How a bound value lays out its text: the bytes of the buffer, the value
// size and the actual length given.
struct BindForm {
  const char *name;
  ub2 dty;
};

const BindForm kBindForms[] = {
    {"CHR with its length", SQLT_CHR},
    {"CHR with trailing blanks", SQLT_CHR},
    {"AFC", SQLT_AFC},
    {"STR", SQLT_STR},
    {"AVC", SQLT_AVC},
    {"VCS", SQLT_VCS},
    {"LVC", SQLT_LVC},
    {"LNG keeps its blanks", SQLT_LNG},
};

// The buffer of text t as form f lays it out; *alen the actual length to
// give (0: none).
std::vector<ub1> layout(const BindForm &f, const Text &t, ub2 *alen)
{
  std::vector<ub1> buf;
  auto put = [&](const void *p, size_t n) {
    const ub1 *b = static_cast<const ub1 *>(p);
    buf.insert(buf.end(), b, b + n);
  };
  *alen = 0;
  if (f.dty == SQLT_VCS) {
    const ub2 n = static_cast<ub2>(t.bytes());
    put(&n, 2);
  } else if (f.dty == SQLT_LVC) {
    const ub4 n = t.bytes();
    put(&n, 4);
  }
  put(t.u16.data(), t.bytes());
  if (f.dty == SQLT_STR || f.dty == SQLT_AVC) {
    const std::u16string tail = u"\0junk";  // the value ends at the 2-byte NUL
    put(tail.data(), tail.size() * 2 + 2);
  } else if (strstr(f.name, "blanks") != nullptr) {
    put(u"  ", 4);  // blanks a CHR value without actual length loses, LNG keeps
  } else if (f.dty == SQLT_CHR || f.dty == SQLT_AFC) {
    *alen = static_cast<ub2>(t.bytes());
  }
  return buf;
}

// Every character bind type sends the UTF-16 value as the same UTF-8 text.
TEST_P(Utf16Data, BindTypesSendTheText)
{
  OCIStmt *st = prepared("INSERT INTO {t} (id, v) VALUES (:1, :2)");
  int id = 0;
  std::vector<std::string> want;
  for (const BindForm &f : kBindForms) {
    for (const Text &x : kTexts) {
      ub2 alen = 0;
      std::vector<ub1> buf = layout(f, x, &alen);
      bind_int(st, 1, &id);
      bind(st, 2, buf.data(), static_cast<sb4>(buf.size()), f.dty, nullptr,
           alen != 0 ? &alen : nullptr);
      ASSERT_EQ(exec(st), OCI_SUCCESS) << f.name << ": " << message();
      want.push_back(f.dty == SQLT_LNG ? x.u8 + "  " : x.u8);
      ++id;
    }
  }
  EXPECT_EQ(stored(), want);
}

// The length-prefixed forms handed out whole by an in-callback send the
// text their length word counts, as the same forms bound ordinarily do.
sb4 in_whole(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  auto &buf = *static_cast<std::vector<ub1> *>(ctx);
  *bufp = buf.data();
  *alenp = static_cast<ub4>(buf.size());
  *piecep = OCI_ONE_PIECE;
  *indp = nullptr;
  return OCI_CONTINUE;
}

TEST_P(Utf16Data, CallbackBindOfPrefixedForms)
{
  OCIStmt *st = prepared("INSERT INTO {t} (id, v) VALUES (:1, :2)");
  int id = 0;
  std::vector<std::string> want;
  for (const BindForm &f : kBindForms) {
    if (f.dty != SQLT_VCS && f.dty != SQLT_LVC)
      continue;
    for (const Text &x : kTexts) {
      ub2 alen = 0;
      std::vector<ub1> buf = layout(f, x, &alen);
      bind_int(st, 1, &id);
      OCIBind *b = bind(st, 2, nullptr, static_cast<sb4>(buf.size()), f.dty, nullptr, nullptr,
                        OCI_DATA_AT_EXEC);
      ASSERT_EQ(OCIBindDynamic(b, err, &buf, in_whole, nullptr, nullptr), OCI_SUCCESS);
      ASSERT_EQ(exec(st), OCI_SUCCESS) << f.name << ": " << message();
      want.push_back(x.u8);
      ++id;
    }
  }
  EXPECT_EQ(stored(), want);
}

// Every character define type gives the stored text back as UTF-16, its
// returned length in bytes; number and date columns come as UTF-16 text.
TEST_P(Utf16Data, DefineTypesGiveTheText)
{
  int id = 0;
  for (const Text &x : kTexts)
    sql("INSERT INTO " + t + " (id, v, n, d) VALUES (" + std::to_string(id++) + ", '" + x.u8 +
        "', 12.5, DATE '2024-03-05')");
  struct DefineForm {
    const char *name;
    ub2 dty;
  };
  const DefineForm forms[] = {
      {"CHR", SQLT_CHR}, {"AFC", SQLT_AFC}, {"STR", SQLT_STR}, {"AVC", SQLT_AVC}, {"VCS", SQLT_VCS},
  };
  for (const DefineForm &f : forms) {
    OCIStmt *st = prepared("SELECT v, n FROM {t} ORDER BY id");
    ub1 v[64], n[64];
    ub2 vlen = 0, nlen = 0;
    define(st, 1, v, sizeof v, f.dty, nullptr, &vlen);
    // A number has no VCS form: its text is read as CHR there.
    define(st, 2, n, sizeof n, f.dty == SQLT_VCS ? SQLT_CHR : f.dty, nullptr, &nlen);
    ASSERT_EQ(exec(st, 0), OCI_SUCCESS) << message();
    for (const Text &x : kTexts) {
      memset(v, 0x7F, sizeof v);
      ASSERT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS)
          << f.name << ": " << message();
      const std::u16string want_n = u"12.5";
      switch (f.dty) {
      case SQLT_VCS: {
        ub2 prefix = 0;
        memcpy(&prefix, v, 2);
        EXPECT_EQ(prefix, x.bytes()) << f.name;
        EXPECT_EQ(u16_of(v + 2, prefix), x.u16) << f.name;
        EXPECT_EQ(vlen, x.bytes() + 2) << f.name;
        EXPECT_EQ(u16_of(n, nlen), want_n) << f.name;
        break;
      }
      case SQLT_STR:
      case SQLT_AVC:
        EXPECT_EQ(u16_of(v, x.bytes() + 2), x.u16 + u'\0') << f.name;
        EXPECT_EQ(vlen, x.bytes()) << f.name;
        EXPECT_EQ(u16_of(n, nlen + 2), want_n + u'\0') << f.name;
        break;
      default:
        EXPECT_EQ(u16_of(v, vlen), x.u16) << f.name;
        EXPECT_EQ(vlen, x.bytes()) << f.name;
        EXPECT_EQ(v[vlen], 0x7F) << f.name << ": nothing past the value";
        EXPECT_EQ(u16_of(n, nlen), want_n) << f.name;
        break;
      }
    }
  }
  // A date as text: the same text the UTF-8 define gives, in UTF-16.
  OCIStmt *st = prepared("SELECT d FROM {t} WHERE id = 0");
  ub1 d[80];
  ub2 dlen = 0;
  define(st, 1, d, sizeof d, SQLT_CHR, nullptr, &dlen);
  ASSERT_EQ(exec(st, 1), OCI_SUCCESS) << message();
  const std::u16string date = u16_of(d, dlen);
  EXPECT_FALSE(date.empty());
  EXPECT_NE(date.find(u"24"), std::u16string::npos) << "the year is in the text";
}

// A value longer than the buffer: the characters that fit (never half a
// surrogate pair), 01406, the indicator and the returned length in UTF-16
// bytes.  A CHR without length array is padded with UTF-16 blanks.
TEST_P(Utf16Data, TruncationCountsUtf16Bytes)
{
  struct Case {
    const char *name;
    const char *u8;   // stored
    ub2 dty;
    sb4 size;
    bool rlen;
    std::u16string placed;  // the buffer's text (STR: without its NUL)
    sb2 ind;
    ub2 rcode;
  };
  const Case cases[] = {
      {"STR cut after two CJK", u8"\u65e5\u672c\u8a9e", SQLT_STR, 6, true, u"\u65e5\u672c", 6,
       1406},
      {"CHR never half a pair", u8"a\U0001F600", SQLT_CHR, 4, true, u"a", 6, 1406},
      {"STR never half a pair", u8"a\U0001F600", SQLT_STR, 6, true, u"a", 6, 1406},
      {"CHR padded with blanks", u8"\u00e9", SQLT_CHR, 8, false, u"\u00e9   ", 0, 0},
      {"STR just fits", u8"\U0001F600", SQLT_STR, 6, true, u"\U0001F600", 0, 0},
  };
  int id = 0;
  for (const Case &c : cases)
    sql("INSERT INTO " + t + " (id, v) VALUES (" + std::to_string(id++) + ", '" + c.u8 + "')");
  id = 0;
  for (const Case &c : cases) {
    OCIStmt *st = prepared("SELECT v FROM {t} WHERE id = " + std::to_string(id++));
    ub1 buf[16];
    memset(buf, 0x7F, sizeof buf);
    sb2 ind = -9;
    ub2 rlen = 0, rcode = 9;
    define(st, 1, buf, c.size, c.dty, &ind, c.rlen ? &rlen : nullptr, &rcode);
    const sword rc = exec(st, 1);
    if (c.rcode == 1406) {
      EXPECT_EQ(rc, OCI_ERROR) << c.name;
      EXPECT_EQ(code(), 1406) << c.name << ": " << message();
    } else {
      EXPECT_EQ(rc, OCI_SUCCESS) << c.name << ": " << message();
    }
    const size_t n = c.placed.size() * 2;
    EXPECT_EQ(u16_of(buf, n), c.placed) << c.name;
    if (c.dty == SQLT_STR) {
      EXPECT_EQ(u16_of(buf + n, 2), std::u16string(1, u'\0')) << c.name << ": the 2-byte NUL";
    }
    if (c.rlen) {
      EXPECT_EQ(rlen, n) << c.name;
    }
    EXPECT_EQ(ind, c.ind) << c.name;
    EXPECT_EQ(rcode, c.rcode) << c.name;
    EXPECT_EQ(buf[c.size], 0x7F) << c.name << ": nothing past the buffer";
  }
}

// An array bind of STR values of mixed lengths and a NULL in one execute,
// read back by an array define of CHR with lengths and indicators.
TEST_P(Utf16Data, ArrayBindAndDefine)
{
  constexpr ub4 kRows = 4;
  constexpr sb4 kSize = 24;
  const std::u16string values[kRows] = {u"\u00e9", u"\u65e5\u672c\u8a9e", u"",
                                        u"x\U0001F600y"};
  ub1 in[kRows][kSize] = {};
  sb2 in_ind[kRows] = {0, 0, -1, 0};
  int ids[kRows] = {0, 1, 2, 3};
  for (ub4 r = 0; r < kRows; ++r)
    memcpy(in[r], values[r].data(), values[r].size() * 2);  // the rest is the NUL
  OCIStmt *st = prepared("INSERT INTO {t} (id, v) VALUES (:1, :2)");
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByPos(st, &b, err, 1, ids, sizeof ids[0], SQLT_INT, nullptr, nullptr, nullptr,
                         0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  bind(st, 2, in, kSize, SQLT_STR, in_ind);
  ASSERT_EQ(exec(st, kRows), OCI_SUCCESS) << message();
  EXPECT_EQ(stored(), (std::vector<std::string>{u8"\u00e9", u8"\u65e5\u672c\u8a9e", "NULL",
                                                u8"x\U0001F600y"}));

  OCIStmt *q = prepared("SELECT v FROM {t} ORDER BY id");
  ub1 out[kRows][kSize];
  sb2 ind[kRows];
  ub2 rlen[kRows];
  define(q, 1, out, kSize, SQLT_CHR, ind, rlen);
  ASSERT_EQ(exec(q, 0), OCI_SUCCESS) << message();
  ASSERT_EQ(OCIStmtFetch2(q, err, kRows, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS) << message();
  for (ub4 r = 0; r < kRows; ++r) {
    if (r == 2) {
      EXPECT_EQ(ind[r], -1);
      continue;
    }
    EXPECT_EQ(ind[r], 0) << r;
    EXPECT_EQ(rlen[r], values[r].size() * 2) << r;
    EXPECT_EQ(u16_of(out[r], rlen[r]), values[r]) << r;
  }
}

// A PL/SQL block's OUT value and IN OUT value, from a UTF-16 IN value.
TEST_P(Utf16Data, PlsqlOutAndInOut)
{
  OCIStmt *st = prepared("BEGIN :1 := :2 || '!'; :3 := :3 || :2; END;");
  const std::u16string in = u"\u65e5\U0001F600";
  ub1 in_buf[16] = {};
  memcpy(in_buf, in.data(), in.size() * 2);
  ub1 out[32];
  memset(out, 0x7F, sizeof out);
  sb2 out_ind = -9;
  ub2 out_len = 0;
  ub1 io[32] = {};
  const std::u16string io_in = u"\u00e9";
  memcpy(io, io_in.data(), io_in.size() * 2);
  ub2 io_len = static_cast<ub2>(io_in.size() * 2);
  sb2 io_ind = 0;
  bind(st, 1, out, sizeof out, SQLT_STR, &out_ind, &out_len);
  bind(st, 2, in_buf, sizeof in_buf, SQLT_STR);
  bind(st, 3, io, sizeof io, SQLT_CHR, &io_ind, &io_len);
  ASSERT_EQ(exec(st), OCI_SUCCESS) << message();
  EXPECT_EQ(out_ind, 0);
  EXPECT_EQ(u16_of(out, out_len + 2), in + u"!" + u'\0');
  EXPECT_EQ(io_ind, 0);
  EXPECT_EQ(u16_of(io, io_len), io_in + in);
}

// The value of a RETURNING INTO bind comes back as UTF-16.
TEST_P(Utf16Data, ReturningInto)
{
  OCIStmt *st = prepared("INSERT INTO {t} (id, v) VALUES (1, :1) RETURNING v INTO :2");
  const std::u16string v = u"a\u00e9\u65e5\U0001F600";
  ub1 in[32] = {};
  memcpy(in, v.data(), v.size() * 2);
  ub1 out[32];
  memset(out, 0x7F, sizeof out);
  sb2 ind = -9;
  ub2 len = 0;
  bind(st, 1, in, sizeof in, SQLT_STR);
  bind(st, 2, out, sizeof out, SQLT_STR, &ind, &len);
  ASSERT_EQ(exec(st), OCI_SUCCESS) << message();
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(u16_of(out, v.size() * 2 + 2), v + u'\0');
  EXPECT_EQ(stored(), std::vector<std::string>{u8"a\u00e9\u65e5\U0001F600"});
}

// Callbacks: an in-callback hands the value in two UTF-16 pieces, an
// out-callback takes the returned value in rooms of 4 and then 64 bytes
// (a surrogate pair never split).
struct Pieces {
  std::u16string value;
  size_t first = 0;  // bytes of the first piece
  int calls = 0;
  sb2 ind = 0;
};

sb4 in_pieces(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  Pieces &p = *static_cast<Pieces *>(ctx);
  const size_t all = p.value.size() * 2;
  const char *base = reinterpret_cast<const char *>(p.value.data());
  *indp = &p.ind;
  if (p.calls++ == 0) {
    *bufp = const_cast<char *>(base);
    *alenp = static_cast<ub4>(p.first);
    *piecep = OCI_FIRST_PIECE;
  } else {
    *bufp = const_cast<char *>(base + p.first);
    *alenp = static_cast<ub4>(all - p.first);
    *piecep = OCI_LAST_PIECE;
  }
  return OCI_CONTINUE;
}

// The in-callback of a RETURNING INTO bind: a NULL.
sb4 in_null(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 *alenp, ub1 *piecep, void **indp)
{
  sb2 &ind = *static_cast<sb2 *>(ctx);
  ind = -1;
  *indp = &ind;
  *bufp = nullptr;
  *alenp = 0;
  *piecep = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}

struct Rooms {
  std::vector<std::vector<ub1>> bufs;
  std::vector<ub4> lens;
  sb2 ind = -9;
  ub2 rcode = 9;
};

sb4 out_rooms(void *ctx, OCIBind *, ub4, ub4, void **bufp, ub4 **alenp, ub1 *, void **indp,
              ub2 **rcodep)
{
  Rooms &r = *static_cast<Rooms *>(ctx);
  if (r.bufs.size() >= 2)
    return OCI_ERROR;
  r.bufs.emplace_back(r.bufs.empty() ? 4 : 64, 0x7F);
  r.lens.reserve(2);
  r.lens.push_back(static_cast<ub4>(r.bufs.back().size()));
  *bufp = r.bufs.back().data();
  *alenp = &r.lens.back();
  *indp = &r.ind;
  *rcodep = &r.rcode;
  return OCI_CONTINUE;
}

TEST_P(Utf16Data, CallbackBindInPieces)
{
  OCIStmt *st = prepared("INSERT INTO {t} (id, v) VALUES (1, :1) RETURNING v INTO :2");
  Pieces in;
  in.value = u"a\u65e5\U0001F600b";
  in.first = 4;  // "a" and the CJK character
  Rooms out;
  OCIBind *b1 = bind(st, 1, nullptr, 100, SQLT_CHR, nullptr, nullptr, OCI_DATA_AT_EXEC);
  OCIBind *b2 = bind(st, 2, nullptr, 100, SQLT_CHR, nullptr, nullptr, OCI_DATA_AT_EXEC);
  ASSERT_EQ(OCIBindDynamic(b1, err, &in, in_pieces, nullptr, nullptr), OCI_SUCCESS);
  sb2 null_ind = 0;
  ASSERT_EQ(OCIBindDynamic(b2, err, &null_ind, in_null, &out, out_rooms), OCI_SUCCESS);
  const sword rc = exec(st);
  ASSERT_EQ(rc, OCI_SUCCESS) << message();
  EXPECT_EQ(stored(), std::vector<std::string>{u8"a\u65e5\U0001F600b"});
  ASSERT_EQ(out.bufs.size(), 2u);
  std::u16string back = u16_of(out.bufs[0].data(), out.lens[0]);
  back += u16_of(out.bufs[1].data(), out.lens[1]);
  EXPECT_EQ(out.lens[0], 4u) << "the first room takes whole characters only";
  EXPECT_EQ(back, in.value);
  EXPECT_EQ(out.ind, 0);
}

// Dynamic-fetch defines of UTF-16 text, read by callback and by polling
// (OCI_NEED_DATA, OCIStmtGetPieceInfo, OCIStmtSetPieceInfo) in pieces of 4
// and 6 bytes: every piece is whole UTF-16 characters (a surrogate pair
// never split, a multi-byte UTF-8 character cut by a read carried to the
// next piece), its length word counts the bytes placed and nothing lands
// past them; the pieces join to the value as written; a NULL row between
// gives its indicator; the read ends with OCI_NO_DATA; a piece buffer too
// small for the next character fails the column.
enum class PieceReader { Callback, Polling };

struct PieceRead {
  ub4 size = 0;  // bytes of each piece buffer handed out
  ub1 buf[1024];
  ub4 alen = 0;
  sb2 ind = 7;
  bool out = false;  // a buffer is handed out
  ub4 row = 0;
  std::vector<std::vector<std::u16string>> pieces;  // each row's pieces
  std::vector<sb2> inds;                            // each row's last indicator
  std::string fault;

  // Takes the piece handed out, once filled.
  void take()
  {
    if (!out)
      return;
    out = false;
    if (row >= pieces.size()) {
      pieces.resize(row + 1);
      inds.resize(row + 1, 7);
    }
    inds[row] = ind;
    if (ind == -1)
      return;
    if (alen > size || alen % 2 != 0) {
      fault = "a length word of " + std::to_string(alen);
      return;
    }
    for (size_t i = alen; i < sizeof buf; ++i)
      if (buf[i] != 0x7F)
        fault = "a byte placed past the piece's length";
    pieces[row].push_back(u16_of(buf, alen));
  }
  void hand_out(ub4 r)
  {
    take();
    out = true;
    row = r;
    memset(buf, 0x7F, sizeof buf);
    alen = size;
    ind = 7;
  }
};

struct PieceCtx {
  PieceRead *read;
  ub4 base;  // the first row of the running fetch call
};

sb4 piece_room(void *ctx, OCIDefine *, ub4 iter, void **bufp, ub4 **alenp, ub1 *, void **indp,
               ub2 **rcodep)
{
  PieceCtx &c = *static_cast<PieceCtx *>(ctx);
  c.read->hand_out(c.base + iter);
  *bufp = c.read->buf;
  *alenp = &c.read->alen;
  *indp = &c.read->ind;
  *rcodep = nullptr;
  return OCI_CONTINUE;
}

TEST_P(Utf16Data, DynamicFetchPieces)
{
  const std::u16string first = u"a\u00e9\u65e5\U0001F600\u672cz";
  const std::u16string last = u"x\U0001F600";
  const std::string first8 = u8"a\u00e9\u65e5\U0001F600\u672cz", last8 = u8"x\U0001F600";
  sql("INSERT INTO " + t + " (id, v) VALUES (1, '" + first8 + "'), (2, NULL), (3, '" + last8 +
      "')");
  struct Case {
    const char *name;
    PieceReader reader;
    ub4 size;
    std::vector<ub4> first_lens;  // bytes of each piece of the first row
    std::vector<ub4> last_lens;
  };
  // Pieces take at most half their size in UTF-8 bytes, and at least one
  // whole character: a CJK character alone in a piece of 4, the pair in
  // one piece, "x" apart from the pair it was read with.
  const Case cases[] = {
      {"callback, pieces of 4", PieceReader::Callback, 4, {2, 2, 2, 4, 2, 2}, {2, 4}},
      {"callback, pieces of 6", PieceReader::Callback, 6, {4, 2, 4, 2, 2}, {2, 4}},
      {"polling, pieces of 4", PieceReader::Polling, 4, {2, 2, 2, 4, 2, 2}, {2, 4}},
      {"polling, pieces of 6", PieceReader::Polling, 6, {4, 2, 4, 2, 2}, {2, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OCIStmt *st = prepared("SELECT v FROM {t} ORDER BY id");
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(st, &d, err, 1, nullptr, 1000, SQLT_CHR, nullptr, nullptr, nullptr,
                             OCI_DYNAMIC_FETCH),
              OCI_SUCCESS);
    mark(d, OCI_HTYPE_DEFINE);
    PieceRead r;
    r.size = c.size;
    PieceCtx ctx{&r, 0};
    if (c.reader == PieceReader::Callback) {
      ASSERT_EQ(OCIDefineDynamic(d, err, &ctx, piece_room), OCI_SUCCESS);
    }
    sword rc = exec(st, 0);
    ASSERT_EQ(rc, OCI_SUCCESS) << message();
    std::vector<sword> calls;
    for (int n = 0; n < 10 && (calls.empty() || calls.back() == OCI_SUCCESS); ++n) {
      rc = OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      for (int p = 0; rc == OCI_NEED_DATA && c.reader == PieceReader::Polling && p < 20; ++p) {
        void *h = nullptr;
        ub4 type = 0, iter = 0, idx = 0;
        ub1 inout = 0, piece = 0;
        ASSERT_EQ(OCIStmtGetPieceInfo(st, err, &h, &type, &inout, &iter, &idx, &piece),
                  OCI_SUCCESS);
        ASSERT_EQ(h, static_cast<void *>(d));
        r.hand_out(ctx.base + iter);
        ASSERT_EQ(OCIStmtSetPieceInfo(h, type, err, r.buf, &r.alen, piece, &r.ind, nullptr),
                  OCI_SUCCESS);
        rc = OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
      }
      r.take();
      calls.push_back(rc);
      EXPECT_TRUE(rc == OCI_SUCCESS || rc == OCI_NO_DATA) << rc << ": " << message();
      ++ctx.base;
    }
    EXPECT_EQ(calls, (std::vector<sword>{OCI_SUCCESS, OCI_SUCCESS, OCI_SUCCESS, OCI_NO_DATA}));
    EXPECT_EQ(r.fault, "");
    ASSERT_EQ(r.pieces.size(), 3u);
    const std::pair<std::u16string, std::vector<ub4>> rows[] = {{first, c.first_lens},
                                                                {u"", {}},
                                                                {last, c.last_lens}};
    for (size_t row = 0; row < 3; ++row) {
      std::u16string joined;
      std::vector<ub4> lens;
      for (const std::u16string &piece : r.pieces[row]) {
        joined += piece;
        lens.push_back(static_cast<ub4>(piece.size() * 2));
      }
      EXPECT_EQ(r.inds[row], row == 1 ? -1 : 0) << "row " << row;
      EXPECT_EQ(joined, rows[row].first) << "row " << row;
      EXPECT_EQ(lens, rows[row].second) << "row " << row;
    }
  }
  // A long value read through odd and large piece buffers joins back
  // exactly: every edge between pieces falls somewhere else in its
  // characters.
  std::u16string long16;
  std::string long8;
  for (int i = 0; i < 2000; ++i) {
    long16 += u"a\u00e9\u65e5\U0001F600";
    long8 += u8"a\u00e9\u65e5\U0001F600";
  }
  sql("ALTER TABLE " + t + " MODIFY v LONGTEXT");
  sql("UPDATE " + t + " SET v = '" + long8 + "' WHERE id = 1");
  for (ub4 size : {7u, 1000u}) {
    SCOPED_TRACE("long value, pieces of " + std::to_string(size));
    OCIStmt *st = prepared("SELECT v FROM {t} WHERE id = 1");
    OCIDefine *d = nullptr;
    ASSERT_EQ(OCIDefineByPos(st, &d, err, 1, nullptr, 1 << 30, SQLT_CHR, nullptr, nullptr,
                             nullptr, OCI_DYNAMIC_FETCH),
              OCI_SUCCESS);
    mark(d, OCI_HTYPE_DEFINE);
    PieceRead r;
    r.size = size;
    PieceCtx ctx{&r, 0};
    ASSERT_EQ(OCIDefineDynamic(d, err, &ctx, piece_room), OCI_SUCCESS);
    ASSERT_EQ(exec(st, 0), OCI_SUCCESS) << message();
    EXPECT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_SUCCESS) << message();
    r.take();
    EXPECT_EQ(r.fault, "");
    ASSERT_EQ(r.pieces.size(), 1u);
    std::u16string joined;
    for (const std::u16string &piece : r.pieces[0])
      joined += piece;
    EXPECT_TRUE(joined == long16) << joined.size() << " units of " << long16.size();
    EXPECT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
  }
  // A piece buffer of 2 bytes takes "x" but never the pair after it: the
  // column fails with 24306 instead of asking for the same buffer forever
  // or dropping the character.
  OCIStmt *st = prepared("SELECT v FROM {t} WHERE id = 3");
  OCIDefine *d = nullptr;
  ASSERT_EQ(OCIDefineByPos(st, &d, err, 1, nullptr, 1000, SQLT_CHR, nullptr, nullptr, nullptr,
                           OCI_DYNAMIC_FETCH),
            OCI_SUCCESS);
  mark(d, OCI_HTYPE_DEFINE);
  PieceRead r;
  r.size = 2;
  PieceCtx ctx{&r, 0};
  ASSERT_EQ(OCIDefineDynamic(d, err, &ctx, piece_room), OCI_SUCCESS);
  ASSERT_EQ(exec(st, 0), OCI_SUCCESS) << message();
  EXPECT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_ERROR);
  EXPECT_EQ(code(), 24306) << message();
  r.take();
  ASSERT_EQ(r.pieces.size(), 1u);
  // The second buffer handed out gets nothing: its length word says 0.
  EXPECT_EQ(r.pieces[0], (std::vector<std::u16string>{u"x", u""}));
  EXPECT_EQ(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT), OCI_NO_DATA);
}

// Values that are not UTF-16 (an odd byte count, an unpaired surrogate),
// in one row or in any row of an array: 29275, nothing stored.
TEST_P(Utf16Data, BadInputRefused)
{
  struct Case {
    const char *name;
    ub2 dty;
    std::vector<std::u16string> rows;
    sb4 cut;  // bytes taken off every value size (an odd count)
  };
  const Case cases[] = {
      {"odd byte count", SQLT_CHR, {u"ab"}, 1},
      {"unpaired high surrogate", SQLT_CHR, {u"a\xD800"}, 0},
      {"unpaired low surrogate", SQLT_STR, {u"\xDC00z"}, 0},
      {"high surrogate at the end", SQLT_AFC, {u"\xD83D"}, 0},
      {"bad third row of an array", SQLT_CHR, {u"ok", u"fine", u"\xD800", u"ok"}, 0},
  };
  for (const Case &c : cases) {
    constexpr sb4 kSize = 16;
    std::vector<ub1> buf(kSize * c.rows.size(), 0);
    std::vector<ub2> alen(c.rows.size());
    std::vector<int> ids(c.rows.size());
    for (size_t r = 0; r < c.rows.size(); ++r) {
      memcpy(&buf[r * kSize], c.rows[r].data(), c.rows[r].size() * 2);
      alen[r] = static_cast<ub2>(c.rows[r].size() * 2 - c.cut);
      ids[r] = static_cast<int>(r);
    }
    OCIStmt *st = prepared("INSERT INTO {t} (id, v) VALUES (:1, :2)");
    OCIBind *b = nullptr;
    ASSERT_EQ(OCIBindByPos(st, &b, err, 1, ids.data(), sizeof(int), SQLT_INT, nullptr, nullptr,
                           nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    bind(st, 2, buf.data(), kSize, c.dty, nullptr, c.dty == SQLT_STR ? nullptr : alen.data());
    EXPECT_EQ(exec(st, static_cast<ub4>(c.rows.size())), OCI_ERROR) << c.name;
    EXPECT_EQ(code(), 29275) << c.name << ": " << message();
    EXPECT_EQ(column("SELECT COUNT(*) FROM " + t), std::vector<std::string>{"0"}) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Utf16Data,
    ::testing::Combine(::testing::Values(Road::Plain, Road::PrepareExecute),
                       ::testing::Values(Mode::Id1000, Mode::Utf16Mode, Mode::Utf16Ids)),
    [](const ::testing::TestParamInfo<std::tuple<Road, Mode>> &i) {
      return std::string(std::get<0>(i.param) == Road::Plain ? "Plain" : "PrepareExecute") + "_" +
             mode_name(std::get<1>(i.param));
    });

// Outside a UTF-16 environment a bind or define is UTF-8 unless the
// application chose UTF-16 itself: OCI_ATTR_CHARSET_ID 1000, or the NCHAR
// form under a UTF-16 national character set.  The id 1000 a new bind
// reports is no such choice.
class Utf16Choice : public ::testing::TestWithParam<Road>
{
protected:
  void SetUp() override
  {
    ASSERT_NE(s.svc, nullptr);
    t = exec_test::own_name("U16C", "T");
    s.sql("CREATE OR REPLACE TABLE " + t + " (id NUMBER(10), v VARCHAR2(100))");
  }
  void TearDown() override
  {
    mysql_rollback(s.svc->mysql);
    exec_test::drop_objects(s.svc->mysql, {"TABLE IF EXISTS " + t});
  }
  exec_test::Session s{GetParam()};
  std::string t;
};

TEST_P(Utf16Choice, OnlyTheApplicationChoosesUtf16)
{
  // A UTF-8 environment (AL32UTF8) whose national character set is UTF-16.
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
  ASSERT_EQ(OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                            873, 2000),
            OCI_SUCCESS);
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr),
            OCI_SUCCESS);
  if (GetParam() == Road::PrepareExecute)
    setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
  sword rc = dvtest::logon_test_user(env, err, &svc);
  unsetenv("DVCLNT_PREPARE_EXECUTE");
  ASSERT_EQ(rc, OCI_SUCCESS) << err->err_message;
  OCIStmt *st = nullptr;
  ASSERT_EQ(OCIHandleAlloc(env, reinterpret_cast<void **>(&st), OCI_HTYPE_STMT, 0, nullptr),
            OCI_SUCCESS);
  const std::string q = "INSERT INTO " + t + " (id, v) VALUES (:1, :2)";
  ASSERT_EQ(OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(q.data()),
                           static_cast<ub4>(q.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  const std::string u8 = u8"caf\u00e9 \u65e5\U0001F600";
  const std::u16string u16 = u"caf\u00e9 \u65e5\U0001F600";
  struct Row {
    const char *name;
    bool utf16;  // the value given is UTF-16
    ub2 id;      // OCI_ATTR_CHARSET_ID set (0: not set)
    ub1 form;    // OCI_ATTR_CHARSET_FORM set (0: not set)
  };
  const Row rows[] = {
      {"id as allocated", false, 0, 0},
      {"id 1000 set", true, OCI_UTF16ID, 0},
      {"NCHAR form", true, 0, SQLCS_NCHAR},
      {"implicit form again", false, 0, SQLCS_IMPLICIT},
  };
  int id = 0;
  OCIBind *b1 = nullptr, *b2 = nullptr;
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ++id;
    ASSERT_EQ(OCIBindByPos(st, &b1, err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr, 0,
                           nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    // The national set here, 2000, is big-endian UTF-16.
    std::string be;
    for (char16_t u : u16) {
      be += static_cast<char>(u >> 8);
      be += static_cast<char>(u & 0xFF);
    }
    const void *v = !r.utf16                  ? static_cast<const void *>(u8.data())
                    : r.form == SQLCS_NCHAR ? static_cast<const void *>(be.data())
                                            : static_cast<const void *>(u16.data());
    const sb4 n = static_cast<sb4>(r.utf16 ? u16.size() * 2 : u8.size());
    ASSERT_EQ(OCIBindByPos(st, &b2, err, 2, const_cast<void *>(v), n, SQLT_CHR, nullptr, nullptr,
                           nullptr, 0, nullptr, OCI_DEFAULT),
              OCI_SUCCESS);
    if (id == 1) {
      ub2 shown = 0;
      ASSERT_EQ(OCIAttrGet(b2, OCI_HTYPE_BIND, &shown, nullptr, OCI_ATTR_CHARSET_ID, err),
                OCI_SUCCESS);
      EXPECT_EQ(shown, 873) << "the environment's own set, not a choice of UTF-16";
    }
    ub2 cid = r.id;
    ub1 form = r.form;
    if (cid != 0) {
      ASSERT_EQ(OCIAttrSet(b2, OCI_HTYPE_BIND, &cid, 0, OCI_ATTR_CHARSET_ID, err), OCI_SUCCESS);
    }
    if (form != 0) {
      ASSERT_EQ(OCIAttrSet(b2, OCI_HTYPE_BIND, &form, 0, OCI_ATTR_CHARSET_FORM, err), OCI_SUCCESS);
    }
    ASSERT_EQ(OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << err->err_message;
    // The id chosen stays with the bind handle: take it back for the rows
    // after.
    cid = 873;
    ASSERT_EQ(OCIAttrSet(b2, OCI_HTYPE_BIND, &cid, 0, OCI_ATTR_CHARSET_ID, err), OCI_SUCCESS);
  }
  ASSERT_EQ(mysql_commit(svc->mysql), 0);
  EXPECT_EQ(s.column("SELECT v FROM " + t + " ORDER BY id"),
            (std::vector<std::string>{u8, u8, u8, u8}));

  // Defines: UTF-8 as allocated, UTF-16 with the id 1000 set.
  const std::string sel = "SELECT v, v FROM " + t + " WHERE id = 1";
  ASSERT_EQ(OCIStmtPrepare(st, err, reinterpret_cast<const OraText *>(sel.data()),
                           static_cast<ub4>(sel.size()), OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  char out8[64];
  ub1 out16[64];
  ub2 len8 = 0, len16 = 0;
  OCIDefine *d1 = nullptr, *d2 = nullptr;
  ASSERT_EQ(OCIDefineByPos(st, &d1, err, 1, out8, sizeof out8, SQLT_CHR, nullptr, &len8, nullptr,
                           OCI_DEFAULT),
            OCI_SUCCESS);
  ASSERT_EQ(OCIDefineByPos(st, &d2, err, 2, out16, sizeof out16, SQLT_CHR, nullptr, &len16,
                           nullptr, OCI_DEFAULT),
            OCI_SUCCESS);
  ub2 cid = OCI_UTF16ID;
  ASSERT_EQ(OCIAttrSet(d2, OCI_HTYPE_DEFINE, &cid, 0, OCI_ATTR_CHARSET_ID, err), OCI_SUCCESS);
  ASSERT_EQ(OCIStmtExecute(svc, st, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(std::string(out8, len8), u8);
  EXPECT_EQ(u16_of(out16, len16), u16);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(OCILogoff(svc, err), OCI_SUCCESS);
  OCIHandleFree(env, OCI_HTYPE_ENV);
}

INSTANTIATE_TEST_SUITE_P(Roads, Utf16Choice,
                         ::testing::Values(Road::Plain, Road::PrepareExecute),
                         exec_test::road_name);

}  // namespace
