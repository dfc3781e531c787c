/* What the driver-shaped C programs share: logon to the throwaway test
 * server named by DVCI_TESTDB_DIR (its env file), statement helpers, and a
 * check that reports and counts failures with the error handle's text. */
#ifndef DVCI_TESTS_DRIVER_SUPPORT_H
#define DVCI_TESTS_DRIVER_SUPPORT_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <oci.h>

#include "server_env.h"

static OCIEnv *env;
static OCIError *err;
static OCISvcCtx *svc;
static int failures;

/* The error handle's first record, or "" (the code in *code when given). */
static const char *last_error(sb4 *code)
{
  static OraText text[1024];
  sb4 c = 0;
  text[0] = '\0';
  OCIErrorGet(err, 1, NULL, &c, text, sizeof text, OCI_HTYPE_ERROR);
  if (code != NULL)
    *code = c;
  return (const char *)text;
}

/* The test server.  The road is the one the environment names
 * (DVCLNT_PREPARE_EXECUTE, set by the test that runs the program): every
 * driver runs on both. */
static int test_server(char *link, char *user, char *pw)
{
  return read_test_server(link, user, pw);
}

/* A threaded environment, an error handle and a logon. */
static __attribute__((unused)) int driver_logon(void)
{
  char user[64], pw[64], link[256];
  if (!test_server(link, user, pw))
    return 0;
  if (OCIEnvCreate(&env, OCI_THREADED, NULL, NULL, NULL, NULL, 0, NULL) != OCI_SUCCESS ||
      OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, NULL) != OCI_SUCCESS)
    return 0;
  if (OCILogon(env, err, &svc, (const OraText *)user, (ub4)strlen(user), (const OraText *)pw,
               (ub4)strlen(pw), (const OraText *)link, (ub4)strlen(link)) != OCI_SUCCESS) {
    fprintf(stderr, "logon: %s\n", last_error(NULL));
    return 0;
  }
  return 1;
}

static __attribute__((unused)) void driver_logoff(void)
{
  CHECK(OCILogoff(svc, err) == OCI_SUCCESS, "logoff");
  CHECK(OCIHandleFree(env, OCI_HTYPE_ENV) == OCI_SUCCESS, "environment freed");
}

static OCIStmt *prepare(const char *sql)
{
  OCIStmt *st = NULL;
  if (OCIHandleAlloc(env, (void **)&st, OCI_HTYPE_STMT, 0, NULL) != OCI_SUCCESS)
    return NULL;
  if (OCIStmtPrepare(st, err, (const OraText *)sql, (ub4)strlen(sql), OCI_NTV_SYNTAX,
                     OCI_DEFAULT) != OCI_SUCCESS) {
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return NULL;
  }
  return st;
}

static sword execute(OCIStmt *st, ub4 iters)
{
  return OCIStmtExecute(svc, st, err, iters, 0, NULL, NULL, OCI_DEFAULT);
}

/* Runs a statement without binds; 1 when it succeeded. */
static int run(const char *sql)
{
  OCIStmt *st = prepare(sql);
  sword rc = st != NULL ? execute(st, 1) : OCI_ERROR;
  if (st != NULL)
    OCIHandleFree(st, OCI_HTYPE_STMT);
  return rc == OCI_SUCCESS;
}

/* A temporary LOB of the given kind (OCI_TEMP_CLOB / OCI_TEMP_BLOB)
 * holding len bytes of data. */
static __attribute__((unused)) OCILobLocator *temp_lob(ub1 kind, const void *data, oraub8 len)
{
  OCILobLocator *loc = NULL;
  oraub8 bytes = len, chars = 0;
  if (OCIDescriptorAlloc(env, (void **)&loc, OCI_DTYPE_LOB, 0, NULL) != OCI_SUCCESS)
    return NULL;
  if (OCILobCreateTemporary(svc, err, loc, 0, SQLCS_IMPLICIT, kind, FALSE, OCI_DURATION_SESSION) !=
          OCI_SUCCESS ||
      (len > 0 && OCILobWrite2(svc, err, loc, &bytes, &chars, 1, (void *)data, len, OCI_ONE_PIECE,
                               NULL, NULL, 0, SQLCS_IMPLICIT) != OCI_SUCCESS)) {
    OCIDescriptorFree(loc, OCI_DTYPE_LOB);
    return NULL;
  }
  return loc;
}

/* 1 when the LOB holds exactly len bytes of want. */
static __attribute__((unused)) int lob_holds(OCILobLocator *loc, const void *want, oraub8 len)
{
  oraub8 size = 0, bytes, chars = 0;
  char *got;
  int same;
  if (OCILobGetLength2(svc, err, loc, &size) != OCI_SUCCESS || size != len)
    return 0;
  if (len == 0)
    return 1;
  got = malloc(len + 1);
  bytes = len;
  same = got != NULL &&
         OCILobRead2(svc, err, loc, &bytes, &chars, 1, got, len + 1, OCI_ONE_PIECE, NULL, NULL, 0,
                     SQLCS_IMPLICIT) == OCI_SUCCESS &&
         bytes == len && memcmp(got, want, len) == 0;
  free(got);
  return same;
}

#endif
