// OCIStmtPrepare2 / OCIStmtRelease and the service context's statement
// cache.  Statements are prepared locally, so a service context without a
// connection is enough; the counting environment checks that every cached
// statement is freed with its service context.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>

#include "handle_support.h"
#include "base/hashmap.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"

namespace {

using handle_test::EnvFixture;

// Every test gets a service context with no connection, since Prepare2 only parses locally, and
// statement caching switched on through the field itself.
class StmtCache : public ::testing::Test
{
protected:
  StmtCache()
  {
    err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);
    svc = fx.alloc_handle<OCISvcCtx>(OCI_HTYPE_SVCCTX);
    svc->use_stmt_cache = 1;
  }

  void set_cache_size(ub4 n)
  {
    // Because ASSERT_EQ is used in a void helper, a failure returns only from this helper and the
    // calling test carries on.
    ASSERT_EQ(OCIAttrSet(svc, OCI_HTYPE_SVCCTX, &n, 0, OCI_ATTR_STMTCACHESIZE, err), OCI_SUCCESS);
  }
  OCIStmt *get(const std::string &sql, const char *key = nullptr, sword want = OCI_SUCCESS)
  {
    OCIStmt *s = nullptr;
    // A null key is passed with length 0, and the tests below show the text then serves as the
    // key; the handle is returned even when the status differs from want, so callers can check it
    // stayed null.
    EXPECT_EQ(OCIStmtPrepare2(svc, &s, err, reinterpret_cast<const OraText *>(sql.c_str()),
                              static_cast<ub4>(sql.size()),
                              reinterpret_cast<const OraText *>(key), key ? strlen(key) : 0,
                              OCI_NTV_SYNTAX, OCI_DEFAULT),
              want)
        << err->err_message;
    return s;
  }
  sword release(OCIStmt *s) { return OCIStmtRelease(s, err, nullptr, 0, OCI_DEFAULT); }
  // The map is created lazily, so an unused cache counts as 0 entries.
  int cached() const { return svc->stmt_cache_map ? svc->stmt_cache_map->size : 0; }
  bool in_cache(const char *key) const
  {
    return svc->stmt_cache_map != nullptr &&
           svc->stmt_cache_map->get(svc->stmt_cache_map, key) != nullptr;
  }
  bool alive(OCIStmt *s) const
  {
    // A statement handle freed by a release disappears from the environment's children, which is
    // how the tests observe freeing.
    auto c = fx.children();
    return std::find(c.begin(), c.end(), static_cast<OCIHandle *>(s)) != c.end();
  }

  EnvFixture fx{OCI_THREADED};
  OCIError *err = nullptr;
  OCISvcCtx *svc = nullptr;
};

TEST_F(StmtCache, ArgumentChecks)
{
  OCIStmt *s = nullptr;
  const OraText *q = reinterpret_cast<const OraText *>("SELECT 1 FROM DUAL");
  // Mode 1 is rejected with 602 before any argument is looked at, even though all arguments here
  // are valid.
  EXPECT_EQ(OCIStmtPrepare2(svc, &s, err, q, 18, nullptr, 0, OCI_NTV_SYNTAX, 1), OCI_ERROR);
  EXPECT_EQ(err->err_code, 602);
  EXPECT_STREQ(err->err_message, "OCIStmtPrepare2 only support default mode now, mode:1");

  struct Row {
    const char *name;
    OCISvcCtx *svc;
    OCIStmt **stmtp;
    const OraText *text;
  } rows[] = {{"no service context", nullptr, &s, q},
              {"error handle as service context", reinterpret_cast<OCISvcCtx *>(err), &s, q},
              {"no statement pointer", svc, nullptr, q},
              {"no text", svc, &s, nullptr}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The code is cleared per row so a 602 must come from this row's call and not from an earlier
    // one.
    err->err_code = 0;
    EXPECT_EQ(OCIStmtPrepare2(r.svc, r.stmtp, err, r.text, 18, nullptr, 0, OCI_NTV_SYNTAX, 0),
              OCI_ERROR);
    EXPECT_EQ(err->err_code, 602);
    EXPECT_NE(strstr(err->err_message, "OCIStmtPrepare2 invalid argument, svchp:"), nullptr)
        << err->err_message;
  }
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(cached(), 0);

  // A failing prepare hands out nothing and caches nothing.
  EXPECT_EQ(OCIStmtPrepare2(svc, &s, err, q, 0, nullptr, 0, OCI_NTV_SYNTAX, 0), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24373);
  EXPECT_EQ(cached(), 0);
}

TEST_F(StmtCache, ReleaseRefusesForeignStatementsAndHandleFreeRefusesOwnOnes)
{
  // A null statement and a null error handle each give OCI_INVALID_HANDLE, with no error record to
  // fill.
  EXPECT_EQ(OCIStmtRelease(nullptr, err, nullptr, 0, 0), OCI_INVALID_HANDLE);
  OCIStmt *plain = fx.alloc_handle<OCIStmt>(OCI_HTYPE_STMT);
  EXPECT_EQ(OCIStmtRelease(plain, nullptr, nullptr, 0, 0), OCI_INVALID_HANDLE);
  // A statement from the ordinary allocator was never handed out by Prepare2, so release refuses
  // it with 24434 and it stays alive.
  EXPECT_EQ(release(plain), OCI_ERROR);
  EXPECT_EQ(err->err_code, 24434);
  EXPECT_EQ(std::string(err->err_message),
            std::string(dvci_ora_prefix()) +
                "-24434: OCIStmtRelease called before OCIStmtPrepare2.");
  EXPECT_TRUE(alive(plain));

  // Busy and idle cache entries, and uncached ones, all stay with their
  // owner when the ordinary free is tried.
  OCIStmt *entry = get("SELECT 1 FROM DUAL");
  // Switching caching off before the second prepare gives a Prepare2 statement that never enters
  // the cache.
  svc->use_stmt_cache = 0;
  OCIStmt *uncached = get("SELECT 2 FROM DUAL");
  for (OCIStmt *s : {entry, uncached}) {
    // OCIHandleFree refuses any statement handed out by Prepare2, cached or not, and leaves it
    // alive.
    EXPECT_EQ(OCIHandleFree(s, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
    EXPECT_TRUE(alive(s));
  }
  // Releasing a cached entry keeps it in the cache and still unfreeable; releasing an uncached one
  // frees it.
  EXPECT_EQ(release(entry), OCI_SUCCESS);
  EXPECT_EQ(OCIHandleFree(entry, OCI_HTYPE_STMT), OCI_INVALID_HANDLE);
  EXPECT_TRUE(alive(entry));
  EXPECT_TRUE(in_cache("SELECT 1 FROM DUAL"));
  EXPECT_EQ(release(uncached), OCI_SUCCESS);
  EXPECT_FALSE(alive(uncached));
}

TEST_F(StmtCache, ReleasedStatementComesBackWithItsParseAndNoSettings)
{
  const std::string q = "SELECT a FROM t WHERE a = :x AND b = :y";
  OCIStmt *s = get(q);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(cached(), 1);
  ub2 type = 0;
  ASSERT_EQ(OCIAttrGet(s, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, err), OCI_SUCCESS);
  char v[8] = "1";
  OCIBind *b = nullptr;
  ASSERT_EQ(OCIBindByName(s, &b, err, reinterpret_cast<const OraText *>(":x"), 2, v, 8, SQLT_CHR,
                          nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  // One of the two placeholders is bound, so the count is 1 before release.
  EXPECT_EQ(s->bind_var_count, 1u);
  const ub4 len = s->sql_stmt_len;
  const ub4 binds = s->bind_var_size;

  ASSERT_EQ(release(s), OCI_SUCCESS);
  // Release resets per-use settings: the in-use flag to 0, prefetch to 1 and the fetch position to
  // -1.
  EXPECT_EQ(s->is_used_in_cache_mode, 0);
  EXPECT_EQ(s->prefetch_size, 1u);
  EXPECT_EQ(s->tmp_fetch_pos, -1);

  OCIStmt *again = get(q);
  // The same text hits the cache and returns the same handle with no binds, while text length,
  // bind table size and statement type survive.
  EXPECT_EQ(again, s);
  EXPECT_EQ(again->bind_var_count, 0u);
  EXPECT_EQ(again->sql_stmt_len, len);
  EXPECT_EQ(again->bind_var_size, binds);
  ASSERT_NE(again->sql_stmt, nullptr);
  std::string kept(reinterpret_cast<char *>(again->sql_stmt), len);
  EXPECT_EQ(kept.find("SELECT a FROM t"), 0u) << kept;
  ub2 type_again = 0;
  ASSERT_EQ(OCIAttrGet(again, OCI_HTYPE_STMT, &type_again, nullptr, OCI_ATTR_STMT_TYPE, err),
            OCI_SUCCESS);
  EXPECT_EQ(type_again, type);
  EXPECT_EQ(again->is_used_in_cache_mode, 1);
  // The name map survived: binding by name works again.
  EXPECT_EQ(OCIBindByName(again, &b, err, reinterpret_cast<const OraText *>(":y"), 2, v, 8,
                          SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
            OCI_SUCCESS)
      << err->err_message;
  EXPECT_EQ(cached(), 1);
}

TEST_F(StmtCache, KeysTextsAndBusyEntries)
{
  // The same key twice without a release: the second is not cached and is
  // freed by its release.
  OCIStmt *a = get("SELECT 1 FROM DUAL", "k");
  OCIStmt *b = get("SELECT 1 FROM DUAL", "k");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(cached(), 1);
  // A busy key cannot take a second entry, so b is handed out outside the cache and its release
  // frees it.
  EXPECT_EQ(b->is_in_cache_mode, 0);
  EXPECT_EQ(release(b), OCI_SUCCESS);
  EXPECT_FALSE(alive(b));
  EXPECT_EQ(release(a), OCI_SUCCESS);

  // The key, not the text, finds the entry.
  EXPECT_EQ(get("SELECT 2 FROM DUAL", "k"), a);
  EXPECT_FALSE(in_cache("SELECT 1 FROM DUAL"));

  // Without a key the text is the key, read no further than its length.
  const std::string text = "SELECT 1 FROM DUAL WHERE 1 = 1";
  OCIStmt *whole = get(text);
  OCIStmt *prefix = nullptr;
  // Length 18 covers just "SELECT 1 FROM DUAL", a distinct key from the full text, so the cache
  // now holds k, the whole text and the prefix: 3 entries.
  ASSERT_EQ(OCIStmtPrepare2(svc, &prefix, err, reinterpret_cast<const OraText *>(text.c_str()), 18,
                            nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
            OCI_SUCCESS);
  EXPECT_NE(prefix, whole);
  EXPECT_TRUE(in_cache("SELECT 1 FROM DUAL"));
  EXPECT_EQ(cached(), 3);
}

TEST_F(StmtCache, FullCacheEvictsTheEntryReleasedLongestAgo)
{
  // Only two entries fit from here on.
  set_cache_size(2);
  OCIStmt *a = get("SELECT 'A' FROM DUAL");
  OCIStmt *b = get("SELECT 'B' FROM DUAL");
  ASSERT_EQ(release(a), OCI_SUCCESS);
  ASSERT_EQ(release(b), OCI_SUCCESS);

  // Both released in the current second: neither can go, so a miss gets
  // a statement outside the cache.
  OCIStmt *c = get("SELECT 'C' FROM DUAL");
  EXPECT_EQ(c->is_in_cache_mode, 0);
  EXPECT_EQ(cached(), 2);
  EXPECT_TRUE(alive(a));
  EXPECT_TRUE(alive(b));
  EXPECT_EQ(release(c), OCI_SUCCESS);
  EXPECT_FALSE(alive(c));

  // Released in earlier seconds, b before a: b goes and its handle is freed.
  a->cache_used_time -= 5;
  b->cache_used_time -= 10;
  c = get("SELECT 'C' FROM DUAL");
  EXPECT_EQ(c->is_in_cache_mode, 1);
  EXPECT_FALSE(alive(b));
  EXPECT_TRUE(alive(a));
  EXPECT_TRUE(in_cache("SELECT 'A' FROM DUAL"));
  EXPECT_FALSE(in_cache("SELECT 'B' FROM DUAL"));
  EXPECT_EQ(cached(), 2);

  // A busy entry is never evicted, however old.
  OCIStmt *a2 = get("SELECT 'A' FROM DUAL");
  EXPECT_EQ(a2, a);
  // Both cached entries, a and C, are now busy, so even a 100-second-old a cannot be evicted and D
  // goes outside the cache.
  a->cache_used_time -= 100;
  OCIStmt *d = get("SELECT 'D' FROM DUAL");
  EXPECT_EQ(d->is_in_cache_mode, 0);
  EXPECT_TRUE(alive(a));
  // D is uncached, so its release frees it.
  EXPECT_EQ(release(d), OCI_SUCCESS);
}

TEST_F(StmtCache, CachingOffOrSizeZeroCachesNothing)
{
  struct Row {
    const char *name;
    sb1 use;
    ub4 size;
  } rows[] = {{"caching off", 0, 20}, {"size 0", 1, 0}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    svc->use_stmt_cache = r.use;
    set_cache_size(r.size);
    OCIStmt *s = get("SELECT 1 FROM DUAL");
    OCIStmt *t = get("SELECT 1 FROM DUAL");
    // Two prepares of one text give two handles; both are still Prepare2 statements, so each
    // release frees its handle.
    EXPECT_NE(s, t);
    EXPECT_EQ(cached(), 0);
    EXPECT_EQ(s->is_prepare2, 1);
    EXPECT_EQ(release(s), OCI_SUCCESS);
    EXPECT_EQ(release(t), OCI_SUCCESS);
    EXPECT_FALSE(alive(s));
    EXPECT_FALSE(alive(t));
  }
}

TEST_F(StmtCache, ReturningFlagIsFreshOnlyAfterAParse)
{
  const std::string q = "UPDATE t SET a = 1 RETURNING a INTO :r";
  OCIStmt *s = get(q);
  // Starting at 9 shows the attribute get really wrote the flag.
  ub1 returning = 9;
  ASSERT_EQ(OCIAttrGet(s, OCI_HTYPE_STMT, &returning, nullptr, OCI_ATTR_STMT_IS_RETURNING, err),
            OCI_SUCCESS);
  EXPECT_EQ(returning, 1);
  ASSERT_EQ(release(s), OCI_SUCCESS);
  ASSERT_EQ(get(q), s);
  ASSERT_EQ(OCIAttrGet(s, OCI_HTYPE_STMT, &returning, nullptr, OCI_ATTR_STMT_IS_RETURNING, err),
            OCI_SUCCESS);
  // A cache hit does not parse again, so the flag reads 0 the second time.
  EXPECT_EQ(returning, 0);
}

TEST_F(StmtCache, ServiceContextFreeFreesItsCache)
{
  OCIStmt *busy = get("SELECT 1 FROM DUAL");
  OCIStmt *idle = get("SELECT 2 FROM DUAL");
  ASSERT_EQ(release(idle), OCI_SUCCESS);
  // Freeing the service context frees every cached statement, busy or idle, and leaves only the
  // error handle among the environment's children.
  ASSERT_EQ(OCIHandleFree(svc, OCI_HTYPE_SVCCTX), OCI_SUCCESS);
  EXPECT_FALSE(alive(busy));
  EXPECT_FALSE(alive(idle));
  EXPECT_EQ(fx.children().size(), 1u);  // the error handle
}

}  // namespace
