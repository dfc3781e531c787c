/* A program shaped like the drivers that pick their code paths by the OCI
 * client release: it reads the release, and seeing 19 it connects as they
 * do (failover callback on the server handle, connection class and purity
 * on the session and on an authentication handle, the maximum per shard on
 * a session pool), reads the server release in the newer layout, prepares
 * with OCIStmtPrepare2 asking for the SQL id, and after each execute reads
 * the newer attributes: the ub8 row count, whether a transaction is open,
 * the statement text and id, whether a column is JSON, and the implicit
 * results of a procedure that returns two result sets and of one that
 * returns none (called as CALL and as a block).  Both roads, one after the
 * other; every answer is checked against the test server. */
#include "driver_support.h"

static int failover_calls;

static sb4 failover_cb(void *svchp, void *envhp, void *fo_ctx, ub4 fo_type, ub4 fo_event)
{
  (void)svchp, (void)envhp, (void)fo_ctx, (void)fo_type, (void)fo_event;
  ++failover_calls;
  return 0;
}

/* The layout of the failover callback record drivers set. */
typedef struct {
  sb4 (*callback_function)(void *, void *, void *, ub4, ub4);
  void *fo_ctx;
} FailoverRecord;

typedef struct {
  OCIServer *srv;
  OCISession *usr;
} Conn;

static const char kClass[] = "DRIVERCLASS";

/* Connects as the drivers of release 19 do; 1 when the session began. */
static int connect_19(Conn *c, const char *link, const char *user, const char *pw)
{
  FailoverRecord fo = {failover_cb, &failover_calls}, back = {NULL, NULL};
  ub4 purity = 1 /* new */, got_purity = 0, len = 0;
  const char *cls = NULL;
  OCIAuthInfo *auth = NULL;

  if (OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, NULL) != OCI_SUCCESS ||
      OCIHandleAlloc(env, (void **)&c->srv, OCI_HTYPE_SERVER, 0, NULL) != OCI_SUCCESS ||
      OCIHandleAlloc(env, (void **)&c->usr, OCI_HTYPE_SESSION, 0, NULL) != OCI_SUCCESS ||
      OCIHandleAlloc(env, (void **)&auth, OCI_HTYPE_AUTHINFO, 0, NULL) != OCI_SUCCESS)
    return 0;
  CHECK(OCIAttrSet(c->srv, OCI_HTYPE_SERVER, &fo, 0, OCI_ATTR_FOCBK, err) == OCI_SUCCESS,
        "failover callback set on the server handle");
  CHECK(OCIAttrGet(c->srv, OCI_HTYPE_SERVER, &back, NULL, OCI_ATTR_FOCBK, err) == OCI_SUCCESS &&
            back.callback_function == failover_cb && back.fo_ctx == &failover_calls,
        "failover callback read back");
  if (OCIServerAttach(c->srv, err, (const OraText *)link, (sb4)strlen(link), OCI_DEFAULT) !=
      OCI_SUCCESS)
    return 0;
  OCIAttrSet(svc, OCI_HTYPE_SVCCTX, c->srv, 0, OCI_ATTR_SERVER, err);
  OCIAttrSet(c->usr, OCI_HTYPE_SESSION, (void *)user, (ub4)strlen(user), OCI_ATTR_USERNAME, err);
  OCIAttrSet(c->usr, OCI_HTYPE_SESSION, (void *)pw, (ub4)strlen(pw), OCI_ATTR_PASSWORD, err);

  /* Connection class and purity, on the session and on an authentication
   * handle as a pooled driver sets them. */
  {
    void *targets[2] = {c->usr, auth};
    int i;
    for (i = 0; i < 2; ++i) {
      char what[96];
      snprintf(what, sizeof what, "connection class and purity on the %s",
               i == 0 ? "session" : "authentication handle");
      cls = NULL, len = 0, got_purity = 0;
      CHECK(OCIAttrSet(targets[i], OCI_HTYPE_SESSION, (void *)kClass, (ub4)strlen(kClass),
                       OCI_ATTR_CONNECTION_CLASS, err) == OCI_SUCCESS &&
                OCIAttrSet(targets[i], OCI_HTYPE_SESSION, &purity, 0, OCI_ATTR_PURITY, err) ==
                    OCI_SUCCESS &&
                OCIAttrGet(targets[i], OCI_HTYPE_SESSION, &cls, &len, OCI_ATTR_CONNECTION_CLASS,
                           err) == OCI_SUCCESS &&
                OCIAttrGet(targets[i], OCI_HTYPE_SESSION, &got_purity, NULL, OCI_ATTR_PURITY,
                           err) == OCI_SUCCESS &&
                cls != NULL && len == strlen(kClass) && memcmp(cls, kClass, len) == 0 &&
                got_purity == purity,
            what);
    }
  }
  OCIHandleFree(auth, OCI_HTYPE_AUTHINFO);

  if (OCISessionBegin(svc, err, c->usr, OCI_CRED_RDBMS, OCI_DEFAULT) != OCI_SUCCESS) {
    fprintf(stderr, "session begin: %s\n", last_error(NULL));
    return 0;
  }
  OCIAttrSet(svc, OCI_HTYPE_SVCCTX, c->usr, 0, OCI_ATTR_SESSION, err);
  return 1;
}

static void disconnect(Conn *c)
{
  CHECK(OCISessionEnd(svc, err, c->usr, OCI_DEFAULT) == OCI_SUCCESS, "session end");
  CHECK(OCIServerDetach(c->srv, err, OCI_DEFAULT) == OCI_SUCCESS, "detach");
  OCIHandleFree(c->usr, OCI_HTYPE_SESSION);
  OCIHandleFree(c->srv, OCI_HTYPE_SERVER);
  OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
  svc = NULL;
}

static boolean in_transaction(Conn *c)
{
  boolean open = 2;
  if (OCIAttrGet(c->usr, OCI_HTYPE_SESSION, &open, NULL, OCI_ATTR_TRANSACTION_IN_PROGRESS, err) !=
      OCI_SUCCESS)
    return 2;
  return open;
}

/* The text attribute attr of a statement, as a NUL-terminated copy. */
static const char *stmt_text_attr(OCIStmt *st, ub4 attr, char *out, size_t size)
{
  const char *p = NULL;
  ub4 len = 0;
  out[0] = '\0';
  if (OCIAttrGet(st, OCI_HTYPE_STMT, &p, &len, attr, err) != OCI_SUCCESS || p == NULL ||
      len >= size)
    return NULL;
  memcpy(out, p, len);
  out[len] = '\0';
  return out;
}

/* OCIStmtPrepare2 as the drivers of release 19 call it. */
static OCIStmt *prepare2(const char *sql)
{
  OCIStmt *st = NULL;
  if (OCIStmtPrepare2(svc, &st, err, (const OraText *)sql, (ub4)strlen(sql), NULL, 0,
                      OCI_NTV_SYNTAX, OCI_PREP2_GET_SQL_ID) != OCI_SUCCESS)
    return NULL;
  return st;
}

static void release(OCIStmt *st)
{
  if (st != NULL)
    OCIStmtRelease(st, err, NULL, 0, OCI_DEFAULT);
}

/* Reads every row of an implicit result of two columns (a number and a
 * text) into one line "n:text;n:text;..." */
static int read_result(OCIStmt *rs, char *out, size_t size)
{
  sb4 n = 0;
  char text[32];
  sb2 ind[2] = {0, 0};
  OCIDefine *d1 = NULL, *d2 = NULL;
  ub4 cols = 0;
  sword rc;
  out[0] = '\0';
  if (OCIAttrGet(rs, OCI_HTYPE_STMT, &cols, NULL, OCI_ATTR_PARAM_COUNT, err) != OCI_SUCCESS ||
      cols != 2)
    return 0;
  if (OCIDefineByPos(rs, &d1, err, 1, &n, sizeof n, SQLT_INT, &ind[0], NULL, NULL, OCI_DEFAULT) !=
          OCI_SUCCESS ||
      OCIDefineByPos(rs, &d2, err, 2, text, sizeof text, SQLT_STR, &ind[1], NULL, NULL,
                     OCI_DEFAULT) != OCI_SUCCESS)
    return 0;
  while ((rc = OCIStmtFetch2(rs, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS) {
    size_t used = strlen(out);
    snprintf(out + used, size - used, "%d:%s;", (int)n, ind[1] == -1 ? "NULL" : text);
  }
  return rc == OCI_NO_DATA;
}

static void implicit_results(const char *call, const char *want1, const char *want2)
{
  char what[160], got[256];
  OCIStmt *st = prepare2(call);
  OCIStmt *rs = NULL;
  ub4 count = 99, rtype = 0;
  int expected = want1 != NULL ? 2 : 0;

  snprintf(what, sizeof what, "%s runs", call);
  CHECK(st != NULL && execute(st, 1) == OCI_SUCCESS, what);
  snprintf(what, sizeof what, "%s: %d implicit result(s)", call, expected);
  CHECK(OCIAttrGet(st, OCI_HTYPE_STMT, &count, NULL, OCI_ATTR_IMPLICIT_RESULT_COUNT, err) ==
                OCI_SUCCESS &&
            count == (ub4)expected,
        what);
  if (expected == 2) {
    const char *want[2] = {want1, want2};
    int i;
    for (i = 0; i < 2; ++i) {
      rs = NULL;
      snprintf(what, sizeof what, "%s: result %d is a query with rows %s", call, i + 1, want[i]);
      CHECK(OCIStmtGetNextResult(st, err, (void **)&rs, &rtype, OCI_DEFAULT) == OCI_SUCCESS &&
                rs != NULL && rtype == OCI_RESULT_TYPE_SELECT && read_result(rs, got, sizeof got) &&
                strcmp(got, want[i]) == 0,
            what);
      if (strcmp(got, want[i]) != 0)
        printf("     got %s\n", got);
    }
  }
  snprintf(what, sizeof what, "%s: no further result", call);
  CHECK(OCIStmtGetNextResult(st, err, (void **)&rs, &rtype, OCI_DEFAULT) == OCI_NO_DATA, what);
  /* Executed again, its results are there again, from the start. */
  if (expected == 2) {
    rs = NULL;
    snprintf(what, sizeof what, "%s again: the first result again", call);
    CHECK(execute(st, 1) == OCI_SUCCESS &&
              OCIStmtGetNextResult(st, err, (void **)&rs, &rtype, OCI_DEFAULT) == OCI_SUCCESS &&
              read_result(rs, got, sizeof got) && strcmp(got, want1) == 0,
          what);
    /* A driver that frees a result itself: the statement's own free
     * later passes it over. */
    snprintf(what, sizeof what, "%s: a result freed by the application", call);
    CHECK(rs != NULL && OCIHandleFree(rs, OCI_HTYPE_STMT) == OCI_SUCCESS, what);
  }
  release(st);
}

/* A procedure with an OUT parameter that also returns a result set: the
 * OUT value comes to its bind, the rows as an implicit result, at the
 * first execution and at the next (which runs the call differently). */
static void out_and_result(void)
{
  static const char call[] = "CALL r19_out(:n)";
  char what[160], got[128];
  int round;
  OCIStmt *st = prepare2(call);
  OCIBind *b = NULL;
  sb4 n = 0;
  sb2 ind = 0;
  CHECK(st != NULL && OCIBindByName(st, &b, err, (const OraText *)":n", 2, &n, sizeof n, SQLT_INT,
                                    &ind, NULL, NULL, 0, NULL, OCI_DEFAULT) == OCI_SUCCESS,
        "bind the OUT parameter");
  for (round = 1; round <= 2; ++round) {
    OCIStmt *rs = NULL;
    ub4 count = 0, rtype = 0;
    n = -1;
    snprintf(what, sizeof what, "%s, execution %d: OUT value 3 and one implicit result", call,
             round);
    CHECK(execute(st, 1) == OCI_SUCCESS && n == 3 &&
              OCIAttrGet(st, OCI_HTYPE_STMT, &count, NULL, OCI_ATTR_IMPLICIT_RESULT_COUNT, err) ==
                  OCI_SUCCESS &&
              count == 1 &&
              OCIStmtGetNextResult(st, err, (void **)&rs, &rtype, OCI_DEFAULT) == OCI_SUCCESS &&
              read_result(rs, got, sizeof got) && strcmp(got, "3:three;") == 0 &&
              OCIStmtGetNextResult(st, err, (void **)&rs, &rtype, OCI_DEFAULT) == OCI_NO_DATA,
          what);
  }
  release(st);
}

static void run_road(int prepare_execute, const char *link, const char *user, const char *pw)
{
  Conn c;
  char what[128], text[256], id1[32], id2[32];
  if (prepare_execute)
    setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
  else
    unsetenv("DVCLNT_PREPARE_EXECUTE");
  printf("-- road: %s\n", prepare_execute ? "prepare-execute" : "plain");
  if (!connect_19(&c, link, user, pw)) {
    ++failures;
    printf("FAIL connect (%s)\n", last_error(NULL));
    return;
  }

  /* The server release: the same numbers in both layouts. */
  {
    OraText buf[256], buf2[256];
    ub4 v1 = 1, v2 = 1;
    CHECK(OCIServerRelease(svc, err, buf, sizeof buf, OCI_HTYPE_SVCCTX, &v1) == OCI_SUCCESS &&
              OCIServerRelease2(svc, err, buf2, sizeof buf2, OCI_HTYPE_SVCCTX, &v2, OCI_DEFAULT) ==
                  OCI_SUCCESS &&
              strcmp((char *)buf, (char *)buf2) == 0 && buf[0] != '\0',
          "server release in both layouts, with the server's version text");
    {
      /* The numbers of the version text, packed as each layout packs them. */
      unsigned a = 0, b = 0, c3 = 0, d = 0;
      const char *at = strstr((const char *)buf, "Dravolite ");
      CHECK(at != NULL && sscanf(at, "Dravolite %u.%u.%u.%u", &a, &b, &c3, &d) == 4 &&
                v1 == (a << 24 | (b & 0xF) << 20 | (c3 & 0xFF) << 12 | (d & 0xF) << 8) &&
                v2 == (a << 24 | (b & 0xFF) << 16 | (c3 & 0xF) << 12 | (d & 0xFF) << 4),
            "the release numbers of the version text, in each layout");
    }
    CHECK(OCIServerRelease2(svc, err, buf2, sizeof buf2, OCI_HTYPE_SVCCTX, &v2, 1) == OCI_ERROR,
          "OCIServerRelease2 refuses a mode other than OCI_DEFAULT");
  }

  run("DROP TABLE IF EXISTS r19_t");
  CHECK(run("CREATE TABLE r19_t (id NUMBER(10), name VARCHAR2(20))"), "create table");
  CHECK(run("CREATE OR REPLACE PROCEDURE r19_two AS BEGIN "
            "SELECT id, name FROM r19_t WHERE id < 3 ORDER BY id; "
            "SELECT id * 10 AS id, UPPER(name) AS name FROM r19_t WHERE id = 3; END;"),
        "create a procedure that returns two result sets");
  CHECK(run("CREATE OR REPLACE PROCEDURE r19_none AS n NUMBER; BEGIN "
            "SELECT COUNT(*) INTO n FROM r19_t; END;"),
        "create a procedure that returns none");
  CHECK(run("CREATE OR REPLACE PROCEDURE r19_out (n OUT NUMBER) AS BEGIN "
            "SELECT id, name FROM r19_t WHERE id = 3; SELECT COUNT(*) INTO n FROM r19_t; END;"),
        "create a procedure with an OUT parameter that returns a result set");
  CHECK(OCITransCommit(svc, err, OCI_DEFAULT) == OCI_SUCCESS, "commit the set-up");
  CHECK(in_transaction(&c) == FALSE, "no transaction in progress after a commit");

  /* Array insert: the text, its id, the ub8 row count, the open work. */
  {
    static const char sql[] = "INSERT INTO r19_t (id, name) VALUES (:id, :name)";
    sb4 ids[3] = {1, 2, 3};
    char names[3][8] = {"one", "two", "three"};
    OCIBind *b1 = NULL, *b2 = NULL;
    ub8 rows = 0;
    OCIStmt *st = prepare2(sql);
    OCIStmt *again = NULL, *other = NULL;
    CHECK(st != NULL && stmt_text_attr(st, OCI_ATTR_STATEMENT, text, sizeof text) != NULL &&
              strcmp(text, sql) == 0,
          "OCI_ATTR_STATEMENT gives the text as prepared, placeholders and all");
    CHECK(stmt_text_attr(st, OCI_ATTR_SQL_ID, id1, sizeof id1) != NULL && strlen(id1) == 13,
          "OCI_ATTR_SQL_ID after OCIStmtPrepare2 with OCI_PREP2_GET_SQL_ID");
    CHECK(OCIBindByName(st, &b1, err, (const OraText *)":id", 3, ids, sizeof ids[0], SQLT_INT, NULL,
                        NULL, NULL, 0, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
              OCIBindByName(st, &b2, err, (const OraText *)":name", 5, names, sizeof names[0],
                            SQLT_STR, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
              execute(st, 3) == OCI_SUCCESS,
          "array insert of 3 rows");
    CHECK(OCIAttrGet(st, OCI_HTYPE_STMT, &rows, NULL, OCI_ATTR_UB8_ROW_COUNT, err) == OCI_SUCCESS &&
              rows == 3,
          "OCI_ATTR_UB8_ROW_COUNT is 3");
    CHECK(in_transaction(&c) == TRUE, "a transaction is in progress after the insert");
    release(st);

    again = prepare2(sql);
    other = prepare2("SELECT id FROM r19_t");
    CHECK(again != NULL && stmt_text_attr(again, OCI_ATTR_SQL_ID, id2, sizeof id2) != NULL &&
              strcmp(id1, id2) == 0,
          "the same text has the same SQL id");
    CHECK(other != NULL && stmt_text_attr(other, OCI_ATTR_SQL_ID, id2, sizeof id2) != NULL &&
              strcmp(id1, id2) != 0,
          "another text has another SQL id");
    release(again);
    release(other);
  }
  CHECK(OCITransCommit(svc, err, OCI_DEFAULT) == OCI_SUCCESS, "commit");
  CHECK(in_transaction(&c) == FALSE, "no transaction in progress after the commit");

  /* A query's column is not JSON. */
  {
    OCIStmt *st = prepare2("SELECT id, name FROM r19_t ORDER BY id");
    OCIParam *col = NULL;
    boolean json = 2;
    ub8 rows = 0;
    sb4 n = 0;
    OCIDefine *d = NULL;
    CHECK(
        st != NULL && OCIStmtExecute(svc, st, err, 0, 0, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
            OCIParamGet(st, OCI_HTYPE_STMT, err, (void **)&col, 2) == OCI_SUCCESS &&
            OCIAttrGet(col, OCI_DTYPE_PARAM, &json, NULL, OCI_ATTR_JSON_COL, err) == OCI_SUCCESS &&
            json == FALSE,
        "OCI_ATTR_JSON_COL of a column is false");
    if (col != NULL)
      OCIDescriptorFree(col, OCI_DTYPE_PARAM);
    OCIDefineByPos(st, &d, err, 1, &n, sizeof n, SQLT_INT, NULL, NULL, NULL, OCI_DEFAULT);
    while (OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS) {
    }
    CHECK(OCIAttrGet(st, OCI_HTYPE_STMT, &rows, NULL, OCI_ATTR_UB8_ROW_COUNT, err) == OCI_SUCCESS &&
              rows == 3,
          "OCI_ATTR_UB8_ROW_COUNT of a query is the rows fetched");
    release(st);
  }

  /* Implicit results. */
  implicit_results("CALL r19_two()", "1:one;2:two;", "30:THREE;");
  implicit_results("BEGIN r19_two; END;", "1:one;2:two;", "30:THREE;");
  out_and_result();
  implicit_results("CALL r19_none()", NULL, NULL);
  implicit_results("BEGIN r19_none; END;", NULL, NULL);
  {
    OCIStmt *st = prepare2("SELECT id FROM r19_t");
    OCIStmt *rs = NULL;
    ub4 rtype = 0, count = 9;
    CHECK(st != NULL && execute(st, 0) == OCI_SUCCESS &&
              OCIAttrGet(st, OCI_HTYPE_STMT, &count, NULL, OCI_ATTR_IMPLICIT_RESULT_COUNT, err) ==
                  OCI_SUCCESS &&
              count == 0 &&
              OCIStmtGetNextResult(st, err, (void **)&rs, &rtype, OCI_DEFAULT) == OCI_NO_DATA,
          "a query has no implicit results");
    release(st);
  }

  run("DROP PROCEDURE r19_two");
  run("DROP PROCEDURE r19_none");
  run("DROP PROCEDURE r19_out");
  run("DROP TABLE r19_t");
  disconnect(&c);
  snprintf(what, sizeof what, "the failover callback was never called");
  CHECK(failover_calls == 0, what);
}

int main(void)
{
  char link[256], user[64], pw[64];
  sword major = 0, minor = -1, update = -1, patch = -1, port = -1;
  OCISPool *pool = NULL;
  ub4 per_shard = 4, got = 0;
  sb4 code = 0;

  if (!test_server(link, user, pw))
    return 2;
  OCIClientVersion(&major, &minor, &update, &patch, &port);
  CHECK(major == 19 && minor == 0 && update == 0 && patch == 0 && port == 0,
        "the OCI client release is 19.0.0.0.0");
  if (major < 19) {
    printf("a driver of release 19 stops here\n");
    return 1;
  }
  if (OCIEnvCreate(&env, OCI_THREADED | OCI_OBJECT, NULL, NULL, NULL, NULL, 0, NULL) !=
          OCI_SUCCESS ||
      OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, NULL) != OCI_SUCCESS)
    return 2;

  /* A session pool takes the maximum per shard (there is no sharding);
   * an attribute it does not take is refused with 24315. */
  CHECK(OCIHandleAlloc(env, (void **)&pool, OCI_HTYPE_SPOOL, 0, NULL) == OCI_SUCCESS &&
            OCIAttrSet(pool, OCI_HTYPE_SPOOL, &per_shard, 0, OCI_ATTR_SPOOL_MAX_PER_SHARD, err) ==
                OCI_SUCCESS &&
            OCIAttrGet(pool, OCI_HTYPE_SPOOL, &got, NULL, OCI_ATTR_SPOOL_MAX_PER_SHARD, err) ==
                OCI_SUCCESS &&
            got == per_shard,
        "OCI_ATTR_SPOOL_MAX_PER_SHARD set on a session pool and read back");
  CHECK(OCIAttrSet(pool, OCI_HTYPE_SPOOL, &per_shard, 0, OCI_ATTR_SPOOL_BUSY_COUNT, err) ==
                OCI_ERROR &&
            strstr(last_error(&code), "-24315: illegal attribute type") != NULL &&
            strstr(last_error(NULL), "--") == NULL && code == 24315,
        "a refused pool attribute reads -24315 with one hyphen");
  OCIHandleFree(pool, OCI_HTYPE_SPOOL);

  run_road(0, link, user, pw);
  run_road(1, link, user, pw);
  CHECK(OCIHandleFree(env, OCI_HTYPE_ENV) == OCI_SUCCESS, "environment freed");
  printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
