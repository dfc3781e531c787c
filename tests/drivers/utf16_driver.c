/* A program shaped like a driver that speaks UTF-16 only: its environment
 * is made with OCI_UTF16 | OCI_OBJECT | OCI_THREADED, it attaches with a
 * UTF-16 connect string, sets user and password as UTF-16 session
 * attributes and begins the session, prepares every statement in UTF-16,
 * sets OCI_ATTR_CHARSET_FORM = SQLCS_NCHAR and OCI_ATTR_CHARSET_ID =
 * OCI_UTF16ID on every bind and define, reads select-list names with
 * OCI_ATTR_NAME (UTF-16, length in bytes), commits (a second connection
 * sees the rows) and rolls back (discarded), and reads an error message
 * back with OCIErrorGet; writes and reads a temporary CLOB as UTF-16.
 * Texts with 'é', CJK characters and a character outside the BMP come back
 * exactly.  Both roads, one after the other. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>

#include <oci.h>

#include "server_env.h"

static OCIEnv *env;
static OCIError *err;
static int failures;

/* Bytes of a NUL-terminated UTF-16 text. */
static ub4 u16_bytes(const char16_t *s)
{
  ub4 n = 0;
  while (s[n] != 0)
    ++n;
  return n * 2;
}

/* A UTF-16 text of len bytes from ASCII, into out (room for 256 units). */
static const char16_t *widen(const char *s, ub4 *len)
{
  static char16_t out[4][256];
  static int next;
  char16_t *o = out[next++ % 4];
  size_t i;
  for (i = 0; s[i] != '\0' && i < 255; ++i)
    o[i] = (char16_t)(unsigned char)s[i];
  o[i] = 0;
  if (len != NULL)
    *len = (ub4)(i * 2);
  return o;
}

/* The error handle's first record, its UTF-16 message narrowed for the
 * report (characters outside ASCII as '?'); the code in *code when
 * given. */
static const char *last_error(sb4 *code)
{
  static char16_t text[512];
  static char narrow[512];
  sb4 c = 0;
  size_t i;
  text[0] = 0;
  OCIErrorGet(err, 1, NULL, &c, (OraText *)text, sizeof text, OCI_HTYPE_ERROR);
  for (i = 0; i + 1 < sizeof narrow && text[i] != 0; ++i)
    narrow[i] = text[i] < 0x80 ? (char)text[i] : '?';
  narrow[i] = '\0';
  if (code != NULL)
    *code = c;
  return narrow;
}

static char link_text[256], user_text[64], pw_text[64];

static int test_server(void) { return read_test_server(link_text, user_text, pw_text); }

/* A connection as the driver makes one: attach, session attributes,
 * session begin. */
typedef struct {
  OCIServer *srv;
  OCISvcCtx *svc;
  OCISession *ses;
} Conn;

static int conn_open(Conn *c)
{
  ub4 len;
  const char16_t *t;
  memset(c, 0, sizeof *c);
  if (OCIHandleAlloc(env, (void **)&c->srv, OCI_HTYPE_SERVER, 0, NULL) != OCI_SUCCESS ||
      OCIHandleAlloc(env, (void **)&c->svc, OCI_HTYPE_SVCCTX, 0, NULL) != OCI_SUCCESS ||
      OCIHandleAlloc(env, (void **)&c->ses, OCI_HTYPE_SESSION, 0, NULL) != OCI_SUCCESS)
    return 0;
  t = widen(link_text, &len);
  if (OCIServerAttach(c->srv, err, (const OraText *)t, (sb4)len, OCI_DEFAULT) != OCI_SUCCESS)
    return 0;
  OCIAttrSet(c->svc, OCI_HTYPE_SVCCTX, c->srv, 0, OCI_ATTR_SERVER, err);
  t = widen(user_text, &len);
  if (OCIAttrSet(c->ses, OCI_HTYPE_SESSION, (void *)t, len, OCI_ATTR_USERNAME, err) != OCI_SUCCESS)
    return 0;
  t = widen(pw_text, &len);
  if (OCIAttrSet(c->ses, OCI_HTYPE_SESSION, (void *)t, len, OCI_ATTR_PASSWORD, err) != OCI_SUCCESS)
    return 0;
  if (OCISessionBegin(c->svc, err, c->ses, OCI_CRED_RDBMS, OCI_DEFAULT) != OCI_SUCCESS)
    return 0;
  OCIAttrSet(c->svc, OCI_HTYPE_SVCCTX, c->ses, 0, OCI_ATTR_SESSION, err);
  return 1;
}

static void conn_close(Conn *c)
{
  if (c->ses != NULL && c->svc != NULL)
    OCISessionEnd(c->svc, err, c->ses, OCI_DEFAULT);
  if (c->srv != NULL)
    OCIServerDetach(c->srv, err, OCI_DEFAULT);
  if (c->ses != NULL)
    OCIHandleFree(c->ses, OCI_HTYPE_SESSION);
  if (c->svc != NULL)
    OCIHandleFree(c->svc, OCI_HTYPE_SVCCTX);
  if (c->srv != NULL)
    OCIHandleFree(c->srv, OCI_HTYPE_SERVER);
}

static OCIStmt *prepare(const char16_t *sql)
{
  OCIStmt *st = NULL;
  if (OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, NULL) != OCI_SUCCESS)
    return NULL;
  if (OCIStmtPrepare(st, err, (const OraText *)sql, u16_bytes(sql), OCI_NTV_SYNTAX, OCI_DEFAULT) !=
      OCI_SUCCESS) {
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return NULL;
  }
  return st;
}

/* Runs a statement without binds on c; 1 when it succeeded. */
static int run(Conn *c, const char16_t *sql)
{
  OCIStmt *st = prepare(sql);
  sword rc =
      st != NULL ? OCIStmtExecute(c->svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT) : OCI_ERROR;
  if (st != NULL)
    OCIHandleFree(st, OCI_HTYPE_STMT);
  return rc == OCI_SUCCESS;
}

/* The charset form and id the driver sets on every bind and define. */
static int set_nchar_utf16(void *h, ub4 type)
{
  ub1 form = SQLCS_NCHAR;
  ub2 id = OCI_UTF16ID;
  return OCIAttrSet(h, type, &form, 0, OCI_ATTR_CHARSET_FORM, err) == OCI_SUCCESS &&
         OCIAttrSet(h, type, &id, 0, OCI_ATTR_CHARSET_ID, err) == OCI_SUCCESS;
}

/* Inserts (id, name): by position, or by name. */
static int insert_row(Conn *c, int id, const char16_t *name, int by_name)
{
  OCIStmt *st = prepare(by_name ? u"INSERT INTO u16drv_t (id, name) VALUES (:id, :nm)"
                                : u"INSERT INTO u16drv_t (id, name) VALUES (:1, :2)");
  OCIBind *b1 = NULL, *b2 = NULL;
  int ok = st != NULL;
  if (ok && by_name) {
    ok = OCIBindByName(st, &b1, err, (const OraText *)u":id", 6, &id, sizeof id, SQLT_INT, NULL,
                       NULL, NULL, 0, NULL, OCI_DEFAULT) == OCI_SUCCESS &&
         OCIBindByName(st, &b2, err, (const OraText *)u":nm", 6, (void *)name,
                       (sb4)(u16_bytes(name) + 2), SQLT_STR, NULL, NULL, NULL, 0, NULL,
                       OCI_DEFAULT) == OCI_SUCCESS;
  } else if (ok) {
    ok = OCIBindByPos(st, &b1, err, 1, &id, sizeof id, SQLT_INT, NULL, NULL, NULL, 0, NULL,
                      OCI_DEFAULT) == OCI_SUCCESS &&
         OCIBindByPos(st, &b2, err, 2, (void *)name, (sb4)(u16_bytes(name) + 2), SQLT_STR, NULL,
                      NULL, NULL, 0, NULL, OCI_DEFAULT) == OCI_SUCCESS;
  }
  ok = ok && set_nchar_utf16(b1, OCI_HTYPE_BIND) && set_nchar_utf16(b2, OCI_HTYPE_BIND) &&
       OCIStmtExecute(c->svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS;
  if (st != NULL)
    OCIHandleFree(st, OCI_HTYPE_STMT);
  return ok;
}

/* COUNT(*) of the table seen by c, or -1. */
static int count_rows(Conn *c)
{
  OCIStmt *st = prepare(u"SELECT COUNT(*) FROM u16drv_t");
  OCIDefine *d = NULL;
  int n = -1;
  if (st == NULL)
    return -1;
  if (OCIDefineByPos(st, &d, err, 1, &n, sizeof n, SQLT_INT, NULL, NULL, NULL, OCI_DEFAULT) !=
          OCI_SUCCESS ||
      !set_nchar_utf16(d, OCI_HTYPE_DEFINE) ||
      OCIStmtExecute(c->svc, st, err, 1, 0, NULL, NULL, OCI_DEFAULT) != OCI_SUCCESS)
    n = -1;
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return n;
}

static int same16(const char16_t *a, const void *b, ub4 bytes)
{
  return u16_bytes(a) == bytes && memcmp(a, b, bytes) == 0;
}

/* Whether the NUL-terminated UTF-16 text has want in it. */
static int contains16(const char16_t *text, const char16_t *want)
{
  const ub4 n = u16_bytes(want) / 2;
  ub4 i;
  for (i = 0; text[i] != 0; ++i)
    if (memcmp(text + i, want, n * 2) == 0)
      return 1;
  return 0;
}

static const char16_t *const kNames[] = {
    u"h\u00e9llo",                     /* 'é' */
    u"\u65e5\u672c\u8a9e\u306e\u6587", /* CJK */
    u"smile \U0001F600 end",           /* a surrogate pair */
};

static void run_road(int prepare_execute)
{
  Conn c, other;
  char what[128];
  int i;
  if (prepare_execute)
    setenv("DVCLNT_PREPARE_EXECUTE", "1", 1);
  else
    unsetenv("DVCLNT_PREPARE_EXECUTE");
  printf("-- road: %s\n", prepare_execute ? "prepare-execute" : "plain");
  CHECK(conn_open(&c), "attach with a UTF-16 connect string, UTF-16 user and password, begin");
  CHECK(conn_open(&other), "a second connection");

  {
    char16_t version[128];
    version[0] = 0;
    CHECK(OCIServerVersion(c.svc, err, (OraText *)version, sizeof version, OCI_HTYPE_SVCCTX) ==
                  OCI_SUCCESS &&
              version[0] != 0 && version[0] < 0x80 && version[1] < 0x80,
          "server version as UTF-16");
  }

  run(&c, u"DROP TABLE IF EXISTS u16drv_t");
  CHECK(run(&c, u"CREATE TABLE u16drv_t (id NUMBER(10), name VARCHAR2(100))"),
        "create table (UTF-16 SQL)");

  /* A committed transaction: two rows, by position and by name. */
  CHECK(insert_row(&c, 1, kNames[0], 0), "insert bound by position");
  CHECK(insert_row(&c, 2, kNames[1], 1), "insert bound by name");
  CHECK(insert_row(&c, 3, kNames[2], 0), "insert with a surrogate pair");
  CHECK(OCITransCommit(c.svc, err, OCI_DEFAULT) == OCI_SUCCESS, "commit");
  CHECK(count_rows(&other) == 3, "the second connection sees the committed rows");

  /* A rolled-back one. */
  CHECK(insert_row(&c, 4, u"discarded", 1), "insert to roll back");
  CHECK(count_rows(&c) == 4, "the row is there before the rollback");
  CHECK(OCITransRollback(c.svc, err, OCI_DEFAULT) == OCI_SUCCESS, "rollback");
  CHECK(count_rows(&c) == 3, "the rollback discarded the row");
  CHECK(count_rows(&other) == 3, "the second connection never saw it");

  /* Select-list names and the texts back. */
  {
    OCIStmt *st = prepare(u"SELECT ID, name AS \"N\u00e4me\" FROM u16drv_t ORDER BY id");
    OCIDefine *d1 = NULL, *d2 = NULL;
    int id = 0;
    char16_t name[64];
    sb2 ind = 0;
    ub2 rlen = 0;
    const char16_t *want_names[] = {u"ID", u"N\u00e4me"};
    CHECK(st != NULL &&
              OCIStmtExecute(c.svc, st, err, 0, 0, NULL, NULL, OCI_DESCRIBE_ONLY) == OCI_SUCCESS,
          "describe the query");
    for (i = 0; st != NULL && i < 2; ++i) {
      OCIParam *p = NULL;
      OraText *colname = NULL;
      ub4 namelen = 0;
      snprintf(what, sizeof what, "select-list name %d as UTF-16, length in bytes", i + 1);
      CHECK(OCIParamGet(st, OCI_HTYPE_STMT, err, (void **)&p, (ub4)(i + 1)) == OCI_SUCCESS &&
                OCIAttrGet(p, OCI_DTYPE_PARAM, &colname, &namelen, OCI_ATTR_NAME, err) ==
                    OCI_SUCCESS &&
                same16(want_names[i], colname, namelen),
            what);
      if (p != NULL)
        OCIDescriptorFree(p, OCI_DTYPE_PARAM);
    }
    CHECK(st != NULL &&
              OCIDefineByPos(st, &d1, err, 1, &id, sizeof id, SQLT_INT, NULL, NULL, NULL,
                             OCI_DEFAULT) == OCI_SUCCESS &&
              OCIDefineByPos(st, &d2, err, 2, name, sizeof name, SQLT_STR, &ind, &rlen, NULL,
                             OCI_DEFAULT) == OCI_SUCCESS &&
              set_nchar_utf16(d1, OCI_HTYPE_DEFINE) && set_nchar_utf16(d2, OCI_HTYPE_DEFINE) &&
              OCIStmtExecute(c.svc, st, err, 0, 0, NULL, NULL, OCI_DEFAULT) == OCI_SUCCESS,
          "define with SQLCS_NCHAR and OCI_UTF16ID, execute");
    for (i = 0; st != NULL && i < 3; ++i) {
      memset(name, 0xff, sizeof name);
      snprintf(what, sizeof what, "row %d comes back exactly (UTF-16, length in bytes)", i + 1);
      CHECK(OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS &&
                id == i + 1 && ind == 0 && same16(kNames[i], name, rlen) && name[rlen / 2] == 0,
            what);
    }
    CHECK(st != NULL && OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_NO_DATA,
          "no fourth row");
    if (st != NULL)
      OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  /* A temporary CLOB written and read back as UTF-16, amounts in code
   * units. */
  {
    OCILobLocator *loc = NULL;
    const char16_t *text = u"\u00e9 \u65e5\u672c \U0001F600.";
    const oraub8 units = u16_bytes(text) / 2;
    oraub8 chars = units, bytes = 0, len = 0;
    char16_t back[32];
    CHECK(OCIDescriptorAlloc(env, (void **)&loc, OCI_DTYPE_LOB, 0, NULL) == OCI_SUCCESS &&
              OCILobCreateTemporary(c.svc, err, loc, 0, SQLCS_IMPLICIT, OCI_TEMP_CLOB, FALSE,
                                    OCI_DURATION_SESSION) == OCI_SUCCESS &&
              OCILobWrite2(c.svc, err, loc, &bytes, &chars, 1, (void *)text, units * 2,
                           OCI_ONE_PIECE, NULL, NULL, 0, SQLCS_IMPLICIT) == OCI_SUCCESS &&
              chars == units,
          "temporary CLOB written as UTF-16");
    CHECK(OCILobGetLength2(c.svc, err, loc, &len) == OCI_SUCCESS && len == units,
          "CLOB length in code units");
    chars = units;
    bytes = 0;
    CHECK(OCILobRead2(c.svc, err, loc, &bytes, &chars, 1, back, sizeof back, OCI_ONE_PIECE, NULL,
                      NULL, 0, SQLCS_IMPLICIT) == OCI_SUCCESS &&
              chars == units && bytes == units * 2 && memcmp(back, text, bytes) == 0,
          "CLOB read back exactly");
    if (loc != NULL) {
      OCILobFreeTemporary(c.svc, err, loc);
      OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    }
  }

  /* An error's message, read back as UTF-16. */
  {
    sb4 code = 0;
    char16_t text[512];
    CHECK(!run(&c, u"SELECT * FROM u16drv_no_such_table"), "a query of a missing table fails");
    text[0] = 0;
    OCIErrorGet(err, 1, NULL, &code, (OraText *)text, sizeof text, OCI_HTYPE_ERROR);
    CHECK(code == 1146 && contains16(text, u"u16drv_no_such_table"),
          "the error message is UTF-16 and names the table");
  }

  run(&c, u"DROP TABLE u16drv_t");
  conn_close(&other);
  conn_close(&c);
}

int main(void)
{
  if (!test_server())
    return 2;
  if (OCIEnvCreate(&env, OCI_UTF16 | OCI_OBJECT | OCI_THREADED, NULL, NULL, NULL, NULL, 0, NULL) !=
          OCI_SUCCESS ||
      OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, NULL) != OCI_SUCCESS) {
    fprintf(stderr, "no UTF-16 environment\n");
    return 2;
  }
  run_road(0);
  run_road(1);
  CHECK(OCIHandleFree(env, OCI_HTYPE_ENV) == OCI_SUCCESS, "environment freed");
  printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
