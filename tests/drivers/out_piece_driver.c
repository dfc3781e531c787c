/* A program shaped like a driver that receives long PL/SQL OUT values in
 * pieces: its out-callback hands out one chunk buffer at a time and joins
 * the chunks, starting again when the callback is asked for a first
 * piece.  Also LOB OUT values into locators, and a text assigned to a LOB
 * bind variable.  Every value is checked. */
#include "driver_support.h"

#define CHUNK 1000
#define MAX_CHUNKS 64

/* An OUT variable collected chunk by chunk. */
typedef struct {
  char chunk[MAX_CHUNKS][CHUNK];
  ub4 len[MAX_CHUNKS];
  int chunks;
  sb2 ind;
  ub2 rc;
  int calls, firsts;
} Collect;

static sb4 collect_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp, ub4 **alenpp,
                      ub1 *piecep, void **indpp, ub2 **rcodepp)
{
  Collect *c = ctx;
  (void)bindp;
  (void)iter;
  (void)index;
  ++c->calls;
  if (*piecep == OCI_FIRST_PIECE || *piecep == OCI_ONE_PIECE) {
    c->chunks = 0;
    ++c->firsts;
  }
  if (c->chunks >= MAX_CHUNKS)
    return OCI_ERROR;
  c->len[c->chunks] = CHUNK;
  *bufpp = c->chunk[c->chunks];
  *alenpp = &c->len[c->chunks];
  *indpp = &c->ind;
  *rcodepp = &c->rc;
  ++c->chunks;
  return OCI_CONTINUE;
}

/* The value joined (NUL-terminated in out, which holds `size` bytes). */
static size_t joined(const Collect *c, char *out, size_t size)
{
  size_t n = 0;
  int i;
  for (i = 0; i < c->chunks; ++i) {
    if (c->len[i] > CHUNK || n + c->len[i] >= size)
      return (size_t)-1;
    memcpy(out + n, c->chunk[i], c->len[i]);
    n += c->len[i];
  }
  out[n] = '\0';
  return n;
}

/* The in-callback of an OUT-only variable: no value. */
static sb4 none_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp, ub4 *alenp,
                   ub1 *piecep, void **indpp)
{
  static sb2 null_ind = -1;
  (void)ctx;
  (void)bindp;
  (void)iter;
  (void)index;
  *bufpp = NULL;
  *alenp = 0;
  *piecep = OCI_ONE_PIECE;
  *indpp = &null_ind;
  return OCI_CONTINUE;
}

/* An OUT LOB: the out-callback hands out the driver's locator. */
typedef struct {
  OCILobLocator *loc;
  ub4 len;
  sb2 ind;
  ub2 rc;
  int calls;
} LobOut;

static sb4 lob_out_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp, ub4 **alenpp,
                      ub1 *piecep, void **indpp, ub2 **rcodepp)
{
  LobOut *o = ctx;
  (void)bindp;
  (void)iter;
  (void)index;
  (void)piecep;
  ++o->calls;
  o->len = (ub4)-1;
  *bufpp = o->loc;
  *alenpp = &o->len;
  *indpp = &o->ind;
  *rcodepp = &o->rc;
  return OCI_CONTINUE;
}

static int bind_out(OCIStmt *st, const char *name, ub2 dty, sb4 size, OCICallbackOutBind cb,
                    void *ctx)
{
  OCIBind *b = NULL;
  return OCIBindByName(st, &b, err, (const OraText *)name, -1, NULL, size, dty, NULL, NULL, NULL, 0,
                       NULL, OCI_DATA_AT_EXEC) == OCI_SUCCESS &&
         OCIBindDynamic(b, err, NULL, none_cb, ctx, cb) == OCI_SUCCESS;
}

static int bind_text(OCIStmt *st, const char *name, const char *text)
{
  OCIBind *b = NULL;
  return OCIBindByName(st, &b, err, (const OraText *)name, -1, (void *)text,
                       (sb4)strlen(text) + 1, SQLT_STR, NULL, NULL, NULL, 0, NULL,
                       OCI_DEFAULT) == OCI_SUCCESS;
}

static char *repeat(char c, size_t n)
{
  char *s = malloc(n + 1);
  if (s != NULL) {
    memset(s, c, n);
    s[n] = '\0';
  }
  return s;
}

int main(void)
{
  static char got[MAX_CHUNKS * CHUNK + 1];
  static Collect out;
  char *a = repeat('a', 1500), *want = malloc(3002);
  int round;
  if (a == NULL || want == NULL || !driver_logon())
    return 1;
  snprintf(want, 3002, "%s/%s", a, a);
  CHECK(run("CREATE OR REPLACE PROCEDURE drv_twice(a IN VARCHAR2, b OUT VARCHAR2) AS "
            "BEGIN b := a || '/' || a; END;"),
        "procedure made");
  CHECK(run("CREATE OR REPLACE PROCEDURE drv_lob(n IN NUMBER, c OUT CLOB) AS "
            "BEGIN c := RPAD('x', n, 'y'); END;"),
        "LOB procedure made");

  /* A procedure's long OUT text (this server's unsized VARCHAR2 argument
     holds 4000 characters), joined from 1000-byte chunks; the same
     statement executed again starts a new value. */
  {
    OCIStmt *st = prepare("BEGIN drv_twice(:a, :b); END;");
    CHECK(st != NULL && bind_text(st, ":a", a) &&
              bind_out(st, ":b", SQLT_CHR, SB4MAXVAL, collect_cb, &out),
          "procedure call bound");
    for (round = 0; round < 2; ++round) {
      out.calls = out.firsts = 0;
      CHECK(execute(st, 1) == OCI_SUCCESS, "procedure call executed");
      CHECK(out.ind == 0 && out.firsts == 1 && out.chunks == 4 && out.calls == 4,
            "OUT text asked for in four chunks, one first piece");
      CHECK(joined(&out, got, sizeof got) == 3001 && strcmp(got, want) == 0,
            "OUT text joined whole");
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  /* An assignment block: a text and a NULL through out-callbacks. */
  {
    static Collect none;
    OCIStmt *st = prepare("BEGIN :r := '<' || :a || '>'; :n := NULL; END;");
    out.calls = 0;
    CHECK(st != NULL && bind_out(st, ":r", SQLT_CHR, SB4MAXVAL, collect_cb, &out) &&
              bind_text(st, ":a", a) && bind_out(st, ":n", SQLT_CHR, 100, collect_cb, &none),
          "assignment block bound");
    CHECK(execute(st, 1) == OCI_SUCCESS, "assignment block executed");
    CHECK(joined(&out, got, sizeof got) == 1502 && got[0] == '<' && got[1501] == '>' &&
              strncmp(got + 1, a, 1500) == 0,
          "assigned text joined whole");
    CHECK(none.ind == -1, "a NULL OUT value sets the indicator");
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  /* A CLOB OUT argument into the driver's locator, and a text assigned to
     a CLOB bind variable: each locator reads its value. */
  {
    OCIStmt *st = prepare("BEGIN drv_lob(:n, :c); END;");
    LobOut lob = {NULL, 0, 0, 0, 0};
    int n = 20000;
    OCIBind *b = NULL;
    char *x = repeat('y', 20000);
    if (x != NULL)
      x[0] = 'x';
    OCIDescriptorAlloc(env, (void **)&lob.loc, OCI_DTYPE_LOB, 0, NULL);
    CHECK(st != NULL &&
              OCIBindByName(st, &b, err, (const OraText *)":n", -1, &n, sizeof n, SQLT_INT, NULL,
                            NULL, NULL, 0, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
              bind_out(st, ":c", SQLT_CLOB, sizeof(void *), lob_out_cb, &lob),
          "LOB procedure bound");
    CHECK(execute(st, 1) == OCI_SUCCESS, "LOB procedure executed");
    CHECK(lob.calls == 1 && lob.ind == 0 && x != NULL && lob_holds(lob.loc, x, 20000),
          "CLOB OUT argument read through the locator handed out");
    OCIDescriptorFree(lob.loc, OCI_DTYPE_LOB);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    free(x);
  }
  {
    OCIStmt *st = prepare("BEGIN :p := 'lob string'; END;");
    OCILobLocator *loc = NULL;
    OCIBind *b = NULL;
    boolean temp = FALSE;
    OCIDescriptorAlloc(env, (void **)&loc, OCI_DTYPE_LOB, 0, NULL);
    CHECK(st != NULL &&
              OCIBindByName(st, &b, err, (const OraText *)":p", -1, &loc, sizeof loc, SQLT_CLOB,
                            NULL, NULL, NULL, 0, NULL, OCI_DEFAULT) == OCI_SUCCESS,
          "CLOB bind variable bound");
    CHECK(execute(st, 1) == OCI_SUCCESS, "text assigned to the CLOB bind variable");
    CHECK(lob_holds(loc, "lob string", 10), "the locator reads the text");
    CHECK(OCILobIsTemporary(env, err, loc, &temp) == OCI_SUCCESS && temp,
          "the locator holds a temporary LOB");
    CHECK(OCILobFreeTemporary(svc, err, loc) == OCI_SUCCESS, "temporary LOB freed");
    OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  CHECK(run("DROP PROCEDURE drv_twice") && run("DROP PROCEDURE drv_lob"), "procedures dropped");
  driver_logoff();
  free(a);
  free(want);
  printf("%d failures\n", failures);
  return failures != 0;
}
