/* A program shaped like a driver that keeps its own records in the extra
 * memory of its handles (written at once), binds every value through
 * callbacks (refusing an index other than 0 for a scalar), sends unsigned
 * integers, reads a long OUT value through an out-callback that starts a
 * value only on OCI_ONE_PIECE, and re-authenticates on its service
 * context: a new session begun there, made the context's session, the old
 * one ended and freed.  Every value is checked. */
#include "driver_support.h"

/* The record the driver keeps in a handle's extra memory. */
typedef struct {
  char tag[24];
  unsigned long serial;
  double pad[4];
} DriverRecord;

#define MAX_RECORDS 16
static DriverRecord *records[MAX_RECORDS];
static void *owners[MAX_RECORDS]; /* the handle each record lives in */
static int nrecords;

/* Takes the extra memory a call handed out and writes the record. */
static void keep(void *mem, const char *tag)
{
  DriverRecord *r = mem;
  if (r == NULL || nrecords == MAX_RECORDS) {
    ++failures;
    printf("FAIL no extra memory for %s\n", tag);
    return;
  }
  memset(r, 0, sizeof *r);
  snprintf(r->tag, sizeof r->tag, "%s", tag);
  r->serial = (unsigned long)nrecords * 7919u;
  records[nrecords++] = r;
}

/* The handle h is freed: its record goes with it. */
static void forget(void *h)
{
  int i;
  for (i = 0; i < nrecords; ++i)
    if (owners[i] == h)
      records[i] = NULL;
}

static int records_intact(void)
{
  int i;
  for (i = 0; i < nrecords; ++i)
    if (records[i] != NULL && records[i]->serial != (unsigned long)i * 7919u)
      return 0;
  return 1;
}

static void *alloc_handle(ub4 type, const char *tag)
{
  void *h = NULL, *mem = NULL;
  if (OCIHandleAlloc(env, &h, type, sizeof(DriverRecord), &mem) != OCI_SUCCESS)
    return NULL;
  keep(mem, tag);
  owners[nrecords - 1] = h;
  return h;
}

static OCISession *session(const char *user, const char *password)
{
  OCISession *usr = alloc_handle(OCI_HTYPE_SESSION, "session");
  if (usr == NULL)
    return NULL;
  OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)user, (ub4)strlen(user), OCI_ATTR_USERNAME, err);
  OCIAttrSet(usr, OCI_HTYPE_SESSION, (void *)password, (ub4)strlen(password), OCI_ATTR_PASSWORD,
             err);
  return usr;
}

/* Every value through an in-callback: the texts and unsigned numbers of
 * each row; an index other than 0 is refused as the driver refuses it. */
typedef struct {
  const char *texts[3];
  ub4 numbers[3];
  int is_text;
  int bad_index;
} Column;

static sb4 in_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp, ub4 *alenp,
                 ub1 *piecep, void **indpp)
{
  Column *c = ctx;
  (void)bindp;
  if (index != 0 || iter >= 3) {
    c->bad_index = 1;
    return OCI_ERROR;
  }
  if (c->is_text) {
    *bufpp = (void *)c->texts[iter];
    *alenp = (ub4)strlen(c->texts[iter]);
  } else {
    *bufpp = &c->numbers[iter];
    *alenp = sizeof c->numbers[iter];
  }
  *piecep = OCI_ONE_PIECE;
  *indpp = NULL;
  return OCI_CONTINUE;
}

/* An OUT value collected in 6-byte chunks, started anew only on
 * OCI_ONE_PIECE. */
typedef struct {
  char chunk[32][6];
  ub4 len[32];
  int n;
  sb2 ind;
  ub2 rc;
} Collect;

static sb4 out_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp, ub4 **alenpp,
                  ub1 *piecep, void **indpp, ub2 **rcodepp)
{
  Collect *c = ctx;
  (void)bindp;
  (void)iter;
  (void)index;
  if (*piecep == OCI_ONE_PIECE)
    c->n = 0;
  if (c->n == 32)
    return OCI_ERROR;
  *piecep = c->n == 0 ? OCI_FIRST_PIECE : OCI_NEXT_PIECE;
  c->len[c->n] = sizeof c->chunk[0];
  *bufpp = c->chunk[c->n];
  *alenpp = &c->len[c->n];
  *indpp = &c->ind;
  *rcodepp = &c->rc;
  ++c->n;
  return OCI_CONTINUE;
}

static sb4 null_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp, ub4 *alenp,
                   ub1 *piecep, void **indpp)
{
  static sb2 null_ind = -1;
  (void)ctx;
  (void)bindp;
  (void)iter;
  if (index != 0)
    return OCI_ERROR;
  *bufpp = NULL;
  *alenp = 0;
  *piecep = OCI_ONE_PIECE;
  *indpp = &null_ind;
  return OCI_CONTINUE;
}

static int joined_is(const Collect *c, const char *want)
{
  char got[256];
  size_t n = 0;
  int i;
  for (i = 0; i < c->n; ++i) {
    if (c->len[i] > sizeof c->chunk[0] || n + c->len[i] >= sizeof got)
      return 0;
    memcpy(got + n, c->chunk[i], c->len[i]);
    n += c->len[i];
  }
  got[n] = '\0';
  return strcmp(got, want) == 0;
}

int main(void)
{
  char user[64], pw[64], link[256];
  void *mem = NULL;
  OCIServer *srv;
  OCISession *first, *second;
  OCIStmt *st;
  OCIBind *b;
  Column text = {{"one", "two", "three"}, {0, 0, 0}, 1, 0};
  Column number = {{NULL, NULL, NULL}, {1u, 2147483648u, 4294967295u}, 0, 0};
  Collect out;
  char in[64], got[64];
  const char *values[3] = {"aaaa", "bbbbbbbbbbbbbbbbbbbbb", "c"};
  const char *block = "begin :1 := '<' || :2 || '>'; end;";
  OCIDefine *d = NULL;
  int k, rows;

  if (!test_server(link, user, pw))
    return 2;

  /* Connect, a record in every handle. */
  if (OCIEnvCreate(&env, OCI_THREADED, NULL, NULL, NULL, NULL, sizeof(DriverRecord), &mem) !=
      OCI_SUCCESS)
    return 2;
  keep(mem, "environment");
  err = alloc_handle(OCI_HTYPE_ERROR, "error");
  srv = alloc_handle(OCI_HTYPE_SERVER, "server");
  svc = alloc_handle(OCI_HTYPE_SVCCTX, "service context");
  if (err == NULL || srv == NULL || svc == NULL)
    return 2;
  CHECK(OCIServerAttach(srv, err, (const OraText *)link, (sb4)strlen(link), OCI_DEFAULT) ==
            OCI_SUCCESS,
        "attach");
  OCIAttrSet(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err);
  first = session(user, pw);
  CHECK(OCISessionBegin(svc, err, first, OCI_CRED_RDBMS, OCI_DEFAULT) == OCI_SUCCESS,
        "first session begun");
  OCIAttrSet(svc, OCI_HTYPE_SVCCTX, first, 0, OCI_ATTR_SESSION, err);
  CHECK(run("CREATE OR REPLACE TABLE reauth_rows (t VARCHAR2(10), n NUMBER(20))"), "table");

  /* Re-authentication: the new session begun, made the context's, the
   * old one ended and freed. */
  second = session(user, pw);
  CHECK(OCISessionBegin(svc, err, second, OCI_CRED_RDBMS, OCI_DEFAULT) == OCI_SUCCESS,
        "second session begun");
  OCIAttrSet(svc, OCI_HTYPE_SVCCTX, second, 0, OCI_ATTR_SESSION, err);
  CHECK(OCISessionEnd(svc, err, first, OCI_DEFAULT) == OCI_SUCCESS, "first session ended");
  CHECK(OCIHandleFree(first, OCI_HTYPE_SESSION) == OCI_SUCCESS, "first session freed");
  forget(first);

  /* Three rows, every value through a callback. */
  st = prepare("INSERT INTO reauth_rows VALUES (:t, :n)");
  CHECK(st != NULL, "insert prepared");
  b = NULL;
  OCIBindByName(st, &b, err, (const OraText *)":t", -1, NULL, 10, SQLT_CHR, NULL, NULL, NULL, 0,
                NULL, OCI_DATA_AT_EXEC);
  OCIBindDynamic(b, err, &text, in_cb, NULL, NULL);
  b = NULL;
  OCIBindByName(st, &b, err, (const OraText *)":n", -1, NULL, sizeof(ub4), SQLT_UIN, NULL, NULL,
                NULL, 0, NULL, OCI_DATA_AT_EXEC);
  OCIBindDynamic(b, err, &number, in_cb, NULL, NULL);
  CHECK(execute(st, 3) == OCI_SUCCESS, "three rows through callbacks");
  CHECK(!text.bad_index && !number.bad_index, "every callback asked for index 0");
  OCIHandleFree(st, OCI_HTYPE_STMT);
  CHECK(OCITransCommit(svc, err, OCI_DEFAULT) == OCI_SUCCESS, "commit as the new session");

  st = prepare(
      "SELECT COUNT(*) FROM reauth_rows WHERE (t, n) IN (('one', 1), "
      "('two', 2147483648), ('three', 4294967295))");
  rows = 0;
  OCIDefineByPos(st, &d, err, 1, &rows, sizeof rows, SQLT_INT, NULL, NULL, NULL, OCI_DEFAULT);
  CHECK(st != NULL && execute(st, 1) == OCI_SUCCESS && rows == 3, "rows kept as sent");
  OCIHandleFree(st, OCI_HTYPE_STMT);

  /* A long OUT value through the out-callback, executed three times. */
  st = alloc_handle(OCI_HTYPE_STMT, "statement");
  CHECK(st != NULL && OCIStmtPrepare(st, err, (const OraText *)block, (ub4)strlen(block),
                                     OCI_NTV_SYNTAX, OCI_DEFAULT) == OCI_SUCCESS,
        "block prepared");
  b = NULL;
  OCIBindByPos(st, &b, err, 1, NULL, 4000, SQLT_CHR, NULL, NULL, NULL, 0, NULL, OCI_DATA_AT_EXEC);
  OCIBindDynamic(b, err, NULL, null_cb, &out, out_cb);
  b = NULL;
  OCIBindByPos(st, &b, err, 2, in, sizeof in, SQLT_STR, NULL, NULL, NULL, 0, NULL, OCI_DEFAULT);
  for (k = 0; k < 3; ++k) {
    snprintf(in, sizeof in, "%s", values[k]);
    snprintf(got, sizeof got, "<%s>", values[k]);
    memset(&out, 0, sizeof out);
    CHECK(execute(st, 1) == OCI_SUCCESS && joined_is(&out, got), "OUT value of its execution");
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  forget(st);

  /* A rollback as the new session discards. */
  CHECK(run("DELETE FROM reauth_rows"), "delete");
  CHECK(OCITransRollback(svc, err, OCI_DEFAULT) == OCI_SUCCESS, "rollback");
  st = prepare("SELECT COUNT(*) FROM reauth_rows");
  rows = 0;
  d = NULL;
  OCIDefineByPos(st, &d, err, 1, &rows, sizeof rows, SQLT_INT, NULL, NULL, NULL, OCI_DEFAULT);
  CHECK(st != NULL && execute(st, 1) == OCI_SUCCESS && rows == 3, "rows back after rollback");
  OCIHandleFree(st, OCI_HTYPE_STMT);
  CHECK(run("DROP TABLE reauth_rows"), "table dropped");

  CHECK(records_intact(), "the driver's records intact");
  CHECK(OCISessionEnd(svc, err, second, OCI_DEFAULT) == OCI_SUCCESS, "second session ended");
  CHECK(OCIServerDetach(srv, err, OCI_DEFAULT) == OCI_SUCCESS, "detach");
  CHECK(OCIHandleFree(env, OCI_HTYPE_ENV) == OCI_SUCCESS, "environment freed");
  printf("%d failure(s)\n", failures);
  return failures != 0;
}
