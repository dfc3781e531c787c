/* A program linked with a library before libdvci that defines some of
 * libdvci's OCI calls and counts them (count_shim.c).  On both roads it
 * logs on, calls a procedure with an OUT value (in a block and in CALL),
 * fetches a defined column, calculates with numbers and intervals and
 * attaches a session step by step, counting every call it makes itself of
 * a name the shim defines.  The shim must have seen exactly those: the
 * program's own calls reach it, the library's calls to its own functions
 * (the logon's handles, attach and session, the OUT values' defines, the
 * interval's number arithmetic) stay inside the library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <oci.h>

#include "count_shim.h"

static int failures;

#define CHECK(cond, what)                                                        \
  do {                                                                           \
    if (cond) {                                                                  \
      printf("ok   %s\n", what);                                                 \
    } else {                                                                     \
      printf("FAIL %s:%d: %s (%s)\n", __FILE__, __LINE__, what, error_text());  \
      ++failures;                                                                \
    }                                                                            \
  } while (0)

#include "../drivers/server_env.h"

/* ---- the program's own calls, counted by name ---- */

#define MAX_NAMES 64
static const char *own_names[MAX_NAMES];
static long own_calls[MAX_NAMES];
static int n_own;

static void mine(const char *name)
{
  int i;
  for (i = 0; i < n_own; ++i)
    if (strcmp(own_names[i], name) == 0)
      break;
  if (i == n_own) {
    if (n_own == MAX_NAMES)
      abort();
    own_names[n_own++] = name;
  }
  ++own_calls[i];
}

static long own_count(const char *name)
{
  int i;
  for (i = 0; i < n_own; ++i)
    if (strcmp(own_names[i], name) == 0)
      return own_calls[i];
  return 0;
}

/* OWN(OCIFoo)(args): a call of OCIFoo the program counts as its own. */
#define OWN(fn) (mine(#fn), fn)

static OCIEnv *env;
static OCIError *err;

static const char *error_text(void)
{
  static OraText text[1024];
  sb4 code = 0;
  text[0] = '\0';
  if (err != NULL)
    OCIErrorGet(err, 1, NULL, &code, text, sizeof text, OCI_HTYPE_ERROR);
  return (const char *)text;
}

/* ---- the test server ---- */

static char user[64], pw[64], link_text[256];

static int read_server(void) { return read_test_server(link_text, user, pw); }

/* ---- statements, every call counted ---- */

static OCIStmt *prepare(const char *sql)
{
  OCIStmt *st = NULL;
  if (OWN(OCIHandleAlloc)(env, (void **)&st, OCI_HTYPE_STMT, 0, NULL) != OCI_SUCCESS)
    return NULL;
  if (OWN(OCIStmtPrepare)(st, err, (const OraText *)sql, (ub4)strlen(sql), OCI_NTV_SYNTAX,
                          OCI_DEFAULT) != OCI_SUCCESS) {
    OWN(OCIHandleFree)(st, OCI_HTYPE_STMT);
    return NULL;
  }
  return st;
}

static int run(OCISvcCtx *svc, const char *sql)
{
  OCIStmt *st = prepare(sql);
  sword rc = st != NULL ? OWN(OCIStmtExecute)(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT)
                        : OCI_ERROR;
  if (st != NULL)
    OWN(OCIHandleFree)(st, OCI_HTYPE_STMT);
  return rc == OCI_SUCCESS;
}

/* The procedure's OUT value for 41, called as sql says. */
static int call_next(OCISvcCtx *svc, const char *sql)
{
  int in = 41, out = 0;
  sb2 out_ind = -1;
  OCIBind *b1 = NULL, *b2 = NULL;
  OCIStmt *st = prepare(sql);
  int ok = st != NULL &&
           OWN(OCIBindByPos)(st, &b1, err, 1, &in, sizeof in, SQLT_INT, NULL, NULL, NULL, 0,
                             NULL, OCI_DEFAULT) == OCI_SUCCESS &&
           OWN(OCIBindByPos)(st, &b2, err, 2, &out, sizeof out, SQLT_INT, &out_ind, NULL, NULL,
                             0, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
           OWN(OCIStmtExecute)(svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS;
  if (st != NULL)
    OWN(OCIHandleFree)(st, OCI_HTYPE_STMT);
  return ok && out_ind == 0 ? out : -1;
}

/* Two rows of one column fetched through a define laid out as an array of
 * structures; their sum. */
static int fetch_sum(OCISvcCtx *svc)
{
  struct {
    int v;
    sb2 ind;
  } rows[2] = {{0, -1}, {0, -1}};
  OCIDefine *d = NULL;
  OCIStmt *st = prepare("SELECT 3 FROM DUAL UNION ALL SELECT 4 FROM DUAL");
  int ok = st != NULL &&
           OWN(OCIDefineByPos)(st, &d, err, 1, &rows[0].v, sizeof rows[0].v, SQLT_INT,
                               &rows[0].ind, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
           OWN(OCIDefineArrayOfStruct)(d, err, sizeof rows[0], sizeof rows[0], 0, 0) ==
               OCI_SUCCESS &&
           OWN(OCIStmtExecute)(svc, st, err, 0, 0, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
           OWN(OCIStmtFetch2)(st, err, 2, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS;
  if (st != NULL)
    OWN(OCIHandleFree)(st, OCI_HTYPE_STMT);
  return ok && rows[0].ind == 0 && rows[1].ind == 0 ? rows[0].v + rows[1].v : -1;
}

/* (6 + 1) * 6 by the program's own number calls. */
static int number_sum_product(void)
{
  int six = 6, one = 1, got = 0;
  OCINumber a, b, s, p;
  int ok = OWN(OCINumberFromInt)(err, &six, sizeof six, OCI_NUMBER_SIGNED, &a) == OCI_SUCCESS &&
           OWN(OCINumberFromInt)(err, &one, sizeof one, OCI_NUMBER_SIGNED, &b) == OCI_SUCCESS &&
           OWN(OCINumberAdd)(err, &a, &b, &s) == OCI_SUCCESS &&
           OWN(OCINumberMul)(err, &s, &a, &p) == OCI_SUCCESS &&
           OCINumberToInt(err, &p, sizeof got, OCI_NUMBER_SIGNED, &got) == OCI_SUCCESS;
  return ok ? got : -1;
}

/* 1 day 12 hours as a number of days, which the library works out with
 * its own number calls. */
static double interval_days(void)
{
  OCIInterval *iv = NULL;
  OCINumber n;
  double days = -1;
  if (OWN(OCIDescriptorAlloc)(env, (void **)&iv, OCI_DTYPE_INTERVAL_DS, 0, NULL) != OCI_SUCCESS)
    return -1;
  if (OCIIntervalSetDaySecond(env, err, 1, 12, 0, 0, 0, iv) != OCI_SUCCESS ||
      OCIIntervalToNumber(env, err, iv, &n) != OCI_SUCCESS ||
      OCINumberToReal(err, &n, sizeof days, &days) != OCI_SUCCESS)
    days = -1;
  OCIDescriptorFree(iv, OCI_DTYPE_INTERVAL_DS);
  return days;
}

/* A session set up handle by handle, as a program that does not use
 * OCILogon does; 1 when a statement ran on it. */
static int attach_session(void)
{
  OCIServer *srv = NULL;
  OCISvcCtx *svc = NULL;
  OCISession *usr = NULL;
  int ok = OWN(OCIHandleAlloc)(env, (void **)&srv, OCI_HTYPE_SERVER, 0, NULL) == OCI_SUCCESS &&
           OWN(OCIHandleAlloc)(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, NULL) == OCI_SUCCESS &&
           OWN(OCIHandleAlloc)(env, (void **)&usr, OCI_HTYPE_SESSION, 0, NULL) == OCI_SUCCESS;
  ok = ok &&
       OWN(OCIServerAttach)(srv, err, (const OraText *)link_text, (sb4)strlen(link_text),
                            OCI_DEFAULT) == OCI_SUCCESS &&
       OWN(OCIAttrSet)(svc, OCI_HTYPE_SVCCTX, srv, 0, OCI_ATTR_SERVER, err) == OCI_SUCCESS &&
       OWN(OCIAttrSet)(usr, OCI_HTYPE_SESSION, user, (ub4)strlen(user), OCI_ATTR_USERNAME, err) ==
           OCI_SUCCESS &&
       OWN(OCIAttrSet)(usr, OCI_HTYPE_SESSION, pw, (ub4)strlen(pw), OCI_ATTR_PASSWORD, err) ==
           OCI_SUCCESS &&
       OWN(OCISessionBegin)(svc, err, usr, OCI_CRED_RDBMS, OCI_DEFAULT) == OCI_SUCCESS &&
       OWN(OCIAttrSet)(svc, OCI_HTYPE_SVCCTX, usr, 0, OCI_ATTR_SESSION, err) == OCI_SUCCESS &&
       run(svc, "BEGIN NULL; END;");
  if (ok) {
    OCISessionEnd(svc, err, usr, OCI_DEFAULT);
    OCIServerDetach(srv, err, OCI_DEFAULT);
  }
  if (usr != NULL)
    OWN(OCIHandleFree)(usr, OCI_HTYPE_SESSION);
  if (svc != NULL)
    OWN(OCIHandleFree)(svc, OCI_HTYPE_SVCCTX);
  if (srv != NULL)
    OWN(OCIHandleFree)(srv, OCI_HTYPE_SERVER);
  return ok;
}

/* Every name the shim defines: its calls are the program's own. */
static void compare_counts(const char *when)
{
  const char *const *names;
  int n = count_shim_names(&names), i;
  char what[160];
  for (i = 0; i < n; ++i) {
    long seen = count_shim_calls(names[i]), own = own_count(names[i]);
    snprintf(what, sizeof what, "%s: %s reached the shim %ld times, the program called it %ld",
             when, names[i], seen, own);
    CHECK(own > 0 && seen == own, what);
  }
}

static void one_road(int road)
{
  OCISvcCtx *svc = NULL;
  char what[64];
  setenv("DVCLNT_PREPARE_EXECUTE", road ? "1" : "0", 1);
  printf("-- road %d\n", road);
  if (OCIEnvCreate(&env, OCI_THREADED, NULL, NULL, NULL, NULL, 0, NULL) != OCI_SUCCESS ||
      OWN(OCIHandleAlloc)(env, (void **)&err, OCI_HTYPE_ERROR, 0, NULL) != OCI_SUCCESS) {
    CHECK(0, "environment and error handle");
    return;
  }
  CHECK(OWN(OCILogon)(env, err, &svc, (const OraText *)user, (ub4)strlen(user),
                      (const OraText *)pw, (ub4)strlen(pw), (const OraText *)link_text,
                      (ub4)strlen(link_text)) == OCI_SUCCESS,
        "logon");
  CHECK(run(svc, "CREATE OR REPLACE PROCEDURE plt_next(a IN NUMBER, b OUT NUMBER) AS "
                 "BEGIN b := a + 1; END;"),
        "procedure made");
  CHECK(call_next(svc, "BEGIN plt_next(:1, :2); END;") == 42, "OUT value of a block");
  CHECK(call_next(svc, "CALL plt_next(:1, :2)") == 42, "OUT value of a CALL");
  CHECK(fetch_sum(svc) == 7, "rows fetched through an array-of-structures define");
  CHECK(number_sum_product() == 42, "number arithmetic");
  CHECK(interval_days() == 1.5, "interval as a number of days");
  CHECK(attach_session(), "session attached handle by handle");
  CHECK(OWN(OCILogoff)(svc, err) == OCI_SUCCESS, "logoff");
  CHECK(OWN(OCIHandleFree)(env, OCI_HTYPE_ENV) == OCI_SUCCESS, "environment freed");
  env = NULL;
  err = NULL;
  snprintf(what, sizeof what, "after road %d", road);
  compare_counts(what);
}

int main(void)
{
  if (!read_server())
    return 1;
  one_road(0);
  one_road(1);
  printf("%d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
