/* A program shaped like a driver that binds every string, LOB and cursor
 * placeholder through callbacks (OCI_DATA_AT_EXEC and OCIBindDynamic) and
 * fetches every LOB column through dynamic defines whose callback hands
 * out a new locator for each row.  It checks every value it gets back. */
#include "driver_support.h"

/* Three rows drive every block: each callback table and expected value below has one slot per row,
   and the query expects ids 1 to 3. */
#define ROWS 3

/* ---- in-callbacks: what a driver's bind variable hands out per row ---- */

typedef struct {
  /* A NULL entry with no handle makes in_cb report SQL NULL for that row. */
  const char *text[ROWS]; /* text values (NULL: SQL NULL) */
  /* Takes precedence over text when both are set, so a LOB or cursor placeholder only needs this
     field filled. */
  void *handle[ROWS];     /* handle or locator values, when set */
  sb2 ind[ROWS];
  /* Added to OCI's iteration number, so a one-row execute can hand out any row: with base 2 and
     iteration 0, in_cb reads slot 2. */
  ub4 base; /* the row of iteration 0 */
  int calls;
} InVar;

/* Called by OCI once per placeholder and iteration while the statement runs; it points OCI at this
   row's buffer, length and indicator, all kept in the InVar so they outlive the call. */
static sb4 in_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp, ub4 *alenp,
                 ub1 *piecep, void **indpp)
{
  InVar *v = ctx;
  (void)bindp;
  (void)index;
  iter += v->base;
  /* An iteration past the table stops the execute with an error instead of reading past the
     arrays. */
  if (iter >= ROWS)
    return OCI_ERROR;
  ++v->calls;
  *piecep = OCI_ONE_PIECE;
  *indpp = &v->ind[iter];
  /* Handle first, then text, then NULL: for row 1 of kNames both are unset, so ind becomes -1 and
     OCI sends NULL. */
  if (v->handle[iter] != NULL) {
    *bufpp = v->handle[iter];
    *alenp = (ub4)-1; /* a handle's length means nothing */
    v->ind[iter] = 0;
  } else if (v->text[iter] != NULL) {
    *bufpp = (void *)v->text[iter];
    *alenp = (ub4)strlen(v->text[iter]);
    v->ind[iter] = 0;
  } else {
    *bufpp = NULL;
    *alenp = 0;
    v->ind[iter] = -1;
  }
  /* OCI_CONTINUE tells OCI to use the values just handed out. */
  return OCI_CONTINUE;
}

/* ---- out-callbacks: a new locator for every returned row ---- */

typedef struct {
  OCILobLocator *loc[ROWS];
  ub4 len[ROWS];
  sb2 ind[ROWS];
  ub2 rc[ROWS];
  int calls;
} OutLobs;

/* Called for each row a RETURNING clause sends back; it allocates a fresh locator for that row, so
   the caller must free every slot it filled. */
static sb4 out_lob_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp, ub4 **alenpp,
                      ub1 *piecep, void **indpp, ub2 **rcodepp)
{
  OutLobs *o = ctx;
  (void)bindp;
  (void)iter;
  (void)piecep;
  /* Uses index, the returned row within the iteration, not iter; an index past the table or a
     failed allocation aborts the execute. */
  if (index >= ROWS || OCIDescriptorAlloc(env, (void **)&o->loc[index], OCI_DTYPE_LOB, 0, NULL))
    return OCI_ERROR;
  ++o->calls;
  /* A locator's length carries no meaning, as in in_cb. */
  o->len[index] = (ub4)-1;
  *bufpp = o->loc[index];
  *alenpp = &o->len[index];
  *indpp = &o->ind[index];
  *rcodepp = &o->rc[index];
  return OCI_CONTINUE;
}

/* A text returned into one buffer a row. */
typedef struct {
  char buf[ROWS][32];
  ub4 len[ROWS];
  sb2 ind[ROWS];
  ub2 rc[ROWS];
  int calls;
} OutText;

static sb4 out_text_cb(void *ctx, OCIBind *bindp, ub4 iter, ub4 index, void **bufpp,
                       ub4 **alenpp, ub1 *piecep, void **indpp, ub2 **rcodepp)
{
  OutText *o = ctx;
  (void)bindp;
  (void)iter;
  (void)piecep;
  if (index >= ROWS)
    return OCI_ERROR;
  ++o->calls;
  /* On entry the length is the buffer's capacity (32); OCI replaces it with the returned length,
     which the RETURNING check expects to be 1 for the id "4". */
  o->len[index] = sizeof o->buf[index];
  *bufpp = o->buf[index];
  *alenpp = &o->len[index];
  *indpp = &o->ind[index];
  *rcodepp = &o->rc[index];
  return OCI_CONTINUE;
}

/* ---- dynamic defines: a new locator for every fetched row ---- */

typedef struct {
  /* Up to eight rows; the query fetches three. */
  OCILobLocator *loc[8];
  ub4 len[8];
  sb2 ind[8];
  ub2 rc[8];
  int rows;
} DefLobs;

static sb4 define_lob_cb(void *ctx, OCIDefine *defnp, ub4 iter, void **bufpp, ub4 **alenpp,
                         ub1 *piecep, void **indpp, ub2 **rcodepp)
{
  DefLobs *d = ctx;
  /* Slots are taken in call order, not by iter: each fetch of one row calls this once per column,
     so slot n holds row n's locator and rows counts the calls. */
  int at = d->rows;
  (void)defnp;
  (void)iter;
  if (at >= 8 || OCIDescriptorAlloc(env, (void **)&d->loc[at], OCI_DTYPE_LOB, 0, NULL))
    return OCI_ERROR;
  d->rows++;
  /* Zeroed before OCI fills the locator, unlike the bind callbacks' (ub4)-1. */
  d->len[at] = 0;
  *bufpp = d->loc[at];
  *alenpp = &d->len[at];
  *piecep = OCI_ONE_PIECE;
  *indpp = &d->ind[at];
  *rcodepp = &d->rc[at];
  return OCI_CONTINUE;
}

/* Frees the first n locators, skipping unset slots. */
static void free_locators(OCILobLocator **loc, int n)
{
  int i;
  for (i = 0; i < n; ++i)
    if (loc[i] != NULL)
      OCIDescriptorFree(loc[i], OCI_DTYPE_LOB);
}

/* A data-at-execute bind by name whose values come from the callbacks. */
static int bind_dynamic(OCIStmt *st, const char *name, sb4 size, ub2 dty, InVar *in,
                        OCICallbackOutBind out, void *octx)
{
  OCIBind *b = NULL;
  /* No value pointer is given: with OCI_DATA_AT_EXEC every value comes from in_cb via
     OCIBindDynamic, and out (NULL for pure IN placeholders) receives returned rows; the && means
     OCIBindDynamic is skipped if the bind itself fails, and 1 is returned only when both succeed. */
  return OCIBindByName(st, &b, err, (const OraText *)name, -1, NULL, size, dty, NULL, NULL, NULL, 0,
                       NULL, OCI_DATA_AT_EXEC) == OCI_SUCCESS &&
         OCIBindDynamic(b, err, in, in_cb, octx, out) == OCI_SUCCESS;
}

/* Row 1 has a NULL name and an empty document, which test the NULL and zero-length paths. */
static const char *const kNames[ROWS] = {"first", NULL, "third row"};
/* Lengths are 10, 0 and 40 characters. */
static const char *const kDocs[ROWS] = {"a document", "", "the third document, longer than the rest"};
/* Binary bytes including 0 and 255, so the BLOB comparison would show any text handling of the
   bytes. */
static const unsigned char kPic[ROWS][4] = {{1, 2, 3, 4}, {0, 255, 0, 255}, {9, 8, 7, 6}};

int main(void)
{
  OCILobLocator *doc[ROWS], *pic[ROWS];
  int i;
  if (!driver_logon())
    return 1;
  /* Not checked, since the table need not exist yet. */
  run("DROP TABLE IF EXISTS drv_cb");
  CHECK(run("CREATE TABLE drv_cb (id NUMBER(10), name VARCHAR2(40), doc CLOB, pic BLOB)"),
        "table made");

  /* These temporary LOBs are reused by both inserts and the RETURNING insert, and freed only at
     the end. */
  for (i = 0; i < ROWS; ++i) {
    doc[i] = temp_lob(OCI_TEMP_CLOB, kDocs[i], strlen(kDocs[i]));
    pic[i] = temp_lob(OCI_TEMP_BLOB, kPic[i], sizeof kPic[i]);
    CHECK(doc[i] != NULL && pic[i] != NULL, "temporary LOBs to insert");
  }

  { /* One row at a time, every placeholder through callbacks. */
    OCIStmt *st = prepare("INSERT INTO drv_cb VALUES (:id, :name, :doc, :pic)");
    /* Designated initializers zero every other field: no handles, calls 0, base 0. */
    InVar id = {.text = {"1", "2", "3"}}, name = {.base = 0}, docs = {.base = 0},
          pics = {.base = 0};
    for (i = 0; i < ROWS; ++i) {
      name.text[i] = kNames[i];
      docs.handle[i] = doc[i];
      pics.handle[i] = pic[i];
    }
    CHECK(st != NULL && bind_dynamic(st, ":id", 40, SQLT_CHR, &id, NULL, NULL) &&
              bind_dynamic(st, ":name", 40, SQLT_CHR, &name, NULL, NULL) &&
              bind_dynamic(st, ":doc", sizeof(void *), SQLT_CLOB, &docs, NULL, NULL) &&
              bind_dynamic(st, ":pic", sizeof(void *), SQLT_BLOB, &pics, NULL, NULL),
          "insert bound through callbacks");
    for (i = 0; i < ROWS; ++i) {
      /* Each one-row execute asks only for iteration 0; moving base selects row i, otherwise every
         execute would insert row 0 again. */
      id.base = name.base = docs.base = pics.base = (ub4)i;
      CHECK(execute(st, 1) == OCI_SUCCESS, "insert one row through callbacks");
    }
    /* Three executes of one iteration each mean exactly three calls per placeholder. */
    CHECK(id.calls == ROWS && name.calls == ROWS && docs.calls == ROWS && pics.calls == ROWS,
          "each in-callback asked once a row");
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  CHECK(OCITransCommit(svc, err, OCI_DEFAULT) == OCI_SUCCESS, "commit");

  { /* The same rows again in one array execution (ids 11 to 13), rolled
       back: every iteration's values come from the callbacks. */
    OCIStmt *st = prepare("INSERT INTO drv_cb VALUES (:id, :name, :doc, :pic)");
    /* The ids differ from the committed 1 to 3 so the count query can pick out only these rows
       with id > 10. */
    InVar id = {.text = {"11", "12", "13"}}, name = {.base = 0}, docs = {.base = 0},
          pics = {.base = 0};
    OCIStmt *count = prepare("SELECT COUNT(*), SUM(LENGTH(doc)) FROM drv_cb WHERE id > 10");
    OCIDefine *d1 = NULL, *d2 = NULL;
    int n = -1, chars = -1, want = 0;
    for (i = 0; i < ROWS; ++i) {
      name.text[i] = kNames[i];
      docs.handle[i] = doc[i];
      pics.handle[i] = pic[i];
      /* want ends as 10 + 0 + 40 = 50, the characters all three documents should store. */
      want += (int)strlen(kDocs[i]);
    }
    CHECK(st != NULL && bind_dynamic(st, ":id", 40, SQLT_CHR, &id, NULL, NULL) &&
              bind_dynamic(st, ":name", 40, SQLT_CHR, &name, NULL, NULL) &&
              bind_dynamic(st, ":doc", sizeof(void *), SQLT_CLOB, &docs, NULL, NULL) &&
              bind_dynamic(st, ":pic", sizeof(void *), SQLT_BLOB, &pics, NULL, NULL),
          "array insert bound through callbacks");
    /* Base stays 0 here: OCI's iterations 0 to 2 map straight to rows 0 to 2. */
    CHECK(execute(st, ROWS) == OCI_SUCCESS, "array insert through callbacks");
    CHECK(count != NULL &&
              OCIDefineByPos(count, &d1, err, 1, &n, sizeof n, SQLT_INT, NULL, NULL, NULL,
                             OCI_DEFAULT) == OCI_SUCCESS &&
              OCIDefineByPos(count, &d2, err, 2, &chars, sizeof chars, SQLT_INT, NULL, NULL, NULL,
                             OCI_DEFAULT) == OCI_SUCCESS &&
              execute(count, 1) == OCI_SUCCESS && n == ROWS && chars == want,
          "every iteration stored its own values");
    /* Removes ids 11 to 13; rows 1 to 3 survive through the earlier commit. */
    CHECK(OCITransRollback(svc, err, OCI_DEFAULT) == OCI_SUCCESS, "array insert rolled back");
    OCIHandleFree(count, OCI_HTYPE_STMT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  { /* A query whose placeholders come through callbacks; LOB columns
       fetched through dynamic defines, a new locator for each row, one
       row per fetch call as a driver's cursor does. */
    OCIStmt *st = prepare("SELECT id, name, doc, pic FROM drv_cb WHERE id >= :lo AND "
                          "(name IS NULL OR name <> :skip) ORDER BY id");
    /* Only slot 0 is set because the query runs with a single iteration. */
    InVar lo = {.text = {"1"}}, skip = {.text = {"nobody"}};
    DefLobs docs = {.rows = 0}, pics = {.rows = 0};
    OCIDefine *d1 = NULL, *d2 = NULL, *d3 = NULL, *d4 = NULL;
    int id = 0, rows = 0;
    char name[41];
    sb2 name_ind = 0, doc_ind = 0, pic_ind = 0;
    sword rc;
    CHECK(st != NULL && bind_dynamic(st, ":lo", 40, SQLT_CHR, &lo, NULL, NULL) &&
              bind_dynamic(st, ":skip", 40, SQLT_CHR, &skip, NULL, NULL),
          "query bound through callbacks");
    /* Executed before any define, so rows can reach the program only through the fetch loop below. */
    CHECK(execute(st, 0) == OCI_SUCCESS, "query executed");
    CHECK(OCIDefineByPos(st, &d1, err, 1, &id, sizeof id, SQLT_INT, NULL, NULL, NULL,
                         OCI_DEFAULT) == OCI_SUCCESS &&
              OCIDefineByPos(st, &d2, err, 2, name, sizeof name, SQLT_STR, &name_ind, NULL, NULL,
                             OCI_DEFAULT) == OCI_SUCCESS &&
              OCIDefineByPos(st, &d3, err, 3, NULL, -1, SQLT_CLOB, &doc_ind, NULL, NULL,
                             OCI_DYNAMIC_FETCH) == OCI_SUCCESS &&
              OCIDefineDynamic(d3, err, &docs, define_lob_cb) == OCI_SUCCESS &&
              OCIDefineByPos(st, &d4, err, 4, NULL, -1, SQLT_BLOB, &pic_ind, NULL, NULL,
                             OCI_DYNAMIC_FETCH) == OCI_SUCCESS &&
              OCIDefineDynamic(d4, err, &pics, define_lob_cb) == OCI_SUCCESS,
          "defines made after the execute, LOBs dynamic");
    /* One row per fetch call, so each call triggers one define_lob_cb per LOB column. */
    while ((rc = OCIStmtFetch2(st, err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)) == OCI_SUCCESS) {
      /* ORDER BY id means row n has id n + 1; r must equal the rows seen so far. */
      int r = id - 1;
      char what[64];
      snprintf(what, sizeof what, "row %d", id);
      CHECK(r == rows && r < ROWS, what);
      /* Stops before kNames or the locator slots are read with an unexpected index. */
      if (r != rows || r >= ROWS)
        break;
      /* A NULL name must come back as indicator -1, any other as text with indicator 0. */
      CHECK(kNames[r] == NULL ? name_ind == -1 : (name_ind == 0 && strcmp(name, kNames[r]) == 0),
            "name through the ordinary define");
      CHECK(docs.rows == rows + 1 && pics.rows == rows + 1, "one new locator a row and column");
      CHECK(lob_holds(docs.loc[r], kDocs[r], strlen(kDocs[r])), "CLOB read through its locator");
      CHECK(lob_holds(pics.loc[r], kPic[r], sizeof kPic[r]), "BLOB read through its locator");
      ++rows;
    }
    CHECK(rc == OCI_NO_DATA && rows == ROWS, "every row fetched, then no data");
    /* rows is the number of locators define_lob_cb allocated, so every one is freed. */
    free_locators(docs.loc, docs.rows);
    free_locators(pics.loc, pics.rows);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  { /* RETURNING a LOB and the id through callbacks. */
    OCIStmt *st = prepare("INSERT INTO drv_cb (id, name, doc) VALUES (:id, :name, :doc) "
                          "RETURNING id, doc INTO :rid, :rdoc");
    /* The returned CLOB should carry kDocs[2], the document bound into :doc; none hands NULL to
       the in side of both RETURNING placeholders. */
    InVar id = {.text = {"4"}}, name = {.text = {"returned"}}, docs = {.handle = {doc[2]}},
          none = {.base = 0};
    OutText ids = {.calls = 0};
    OutLobs docs_back = {.calls = 0};
    CHECK(st != NULL && bind_dynamic(st, ":id", 40, SQLT_CHR, &id, NULL, NULL) &&
              bind_dynamic(st, ":name", 40, SQLT_CHR, &name, NULL, NULL) &&
              bind_dynamic(st, ":doc", sizeof(void *), SQLT_CLOB, &docs, NULL, NULL) &&
              bind_dynamic(st, ":rid", 32, SQLT_CHR, &none, out_text_cb, &ids) &&
              bind_dynamic(st, ":rdoc", sizeof(void *), SQLT_CLOB, &none, out_lob_cb, &docs_back),
          "RETURNING bound through callbacks");
    CHECK(execute(st, 1) == OCI_SUCCESS, "insert ... returning executed");
    CHECK(ids.calls == 1 && ids.ind[0] == 0 && ids.len[0] == 1 && ids.buf[0][0] == '4',
          "returned id in the buffer the out-callback handed out");
    CHECK(docs_back.calls == 1 && docs_back.ind[0] == 0 &&
              lob_holds(docs_back.loc[0], kDocs[2], strlen(kDocs[2])),
          "returned CLOB in the locator the out-callback handed out");
    /* One call filled slot 0, the only locator to free. */
    free_locators(docs_back.loc, docs_back.calls);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  { /* A REF CURSOR placeholder through callbacks, the statement handle
       handed out with the length (ub4)-1 drivers pass: this server opens
       no REF cursor, so the block is refused with a clear error, and
       nothing is read from the handle as bytes. */
    OCIStmt *st = prepare("BEGIN OPEN :c FOR SELECT id FROM drv_cb; END;");
    OCIStmt *cur = NULL;
    InVar c = {.base = 0};
    sb4 code = 0;
    sword rc;
    /* The statement handle goes out through handle[0] with length (ub4)-1, as in_cb sets. */
    OCIHandleAlloc(env, (void **)&cur, OCI_HTYPE_STMT, 0, NULL);
    c.handle[0] = cur;
    CHECK(st != NULL && bind_dynamic(st, ":c", sizeof(void *), SQLT_RSET, &c, NULL, NULL),
          "cursor placeholder bound through a callback");
    rc = execute(st, 1);
    /* Reads the error code of the failed execute; a code of 0 would mean no error was set. */
    last_error(&code);
    CHECK(rc == OCI_ERROR && code != 0, "REF cursor refused with an error by this server");
    /* A refused block must leave the session usable for the statements after it. */
    CHECK(OCIPing(svc, err, OCI_DEFAULT) == OCI_SUCCESS, "session still usable");
    OCIHandleFree(cur, OCI_HTYPE_STMT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  /* Undoes the RETURNING insert of id 4, so the count should return to the three committed rows. */
  CHECK(OCITransRollback(svc, err, OCI_DEFAULT) == OCI_SUCCESS, "rollback");
  {
    OCIStmt *st = prepare("SELECT COUNT(*) FROM drv_cb");
    OCIDefine *d = NULL;
    int n = -1;
    CHECK(st != NULL &&
              OCIDefineByPos(st, &d, err, 1, &n, sizeof n, SQLT_INT, NULL, NULL, NULL,
                             OCI_DEFAULT) == OCI_SUCCESS &&
              execute(st, 1) == OCI_SUCCESS && n == ROWS,
          "the returning insert rolled back, the committed rows kept");
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  for (i = 0; i < ROWS; ++i) {
    /* The temporary LOB is freed through its locator before the locator itself. */
    OCILobFreeTemporary(svc, err, doc[i]);
    OCILobFreeTemporary(svc, err, pic[i]);
    OCIDescriptorFree(doc[i], OCI_DTYPE_LOB);
    OCIDescriptorFree(pic[i], OCI_DTYPE_LOB);
  }
  CHECK(run("DROP TABLE drv_cb"), "table dropped");
  driver_logoff();
  printf("%d failures\n", failures);
  /* The exit status is nonzero if any CHECK failed. */
  return failures != 0;
}
