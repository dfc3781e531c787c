/* A plain C OCI program: compiled as C against the public headers only,
 * linked against libdvci.  Exits 0 when every step answers as expected. */
#include <stdio.h>
#include <string.h>

#include <oci.h>

#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                       \
    }                                                                 \
  } while (0)

int main(void)
{
  OCIEnv *env = NULL;
  OCIError *err = NULL;
  OCISvcCtx *svc = NULL;
  OraText buf[512];
  sb4 code = 0;

  CHECK(OCIEnvCreate(&env, OCI_THREADED, NULL, NULL, NULL, NULL, 0, NULL) == OCI_SUCCESS);
  CHECK(env != NULL);
  CHECK(OCIHandleAlloc(env, (void **)&err, OCI_HTYPE_ERROR, 0, NULL) == OCI_SUCCESS);
  CHECK(OCIHandleAlloc(env, (void **)&svc, OCI_HTYPE_SVCCTX, 0, NULL) == OCI_SUCCESS);

  /* A wrong handle type answers OCI_INVALID_HANDLE and touches nothing. */
  CHECK(OCIHandleAlloc(err, NULL, OCI_HTYPE_ERROR, 0, NULL) != OCI_SUCCESS);
  CHECK(OCIErrorGet(svc, 1, NULL, &code, buf, sizeof buf, OCI_HTYPE_ERROR) == OCI_INVALID_HANDLE);
  /* No error recorded yet: no data. */
  CHECK(OCIErrorGet(err, 1, NULL, &code, buf, sizeof buf, OCI_HTYPE_ERROR) == OCI_NO_DATA);

  /* The named-type calls are reachable from C; without a type they refuse. */
  {
    OCIType *tdo = NULL;
    void *inst = NULL;
    sb4 n = 0;
    CHECK(OCITypeByName(env, err, NULL, NULL, 0, (const oratext *)"T", 1, NULL, 0,
                        OCI_DURATION_SESSION, OCI_TYPEGET_ALL, &tdo) == OCI_INVALID_HANDLE);
    CHECK(OCIObjectNew(env, err, svc, OCI_TYPECODE_OBJECT, NULL, NULL, OCI_DURATION_DEFAULT, 1,
                       &inst) == OCI_ERROR);
    CHECK(OCIObjectFree(env, err, NULL, 0) == OCI_ERROR);
    CHECK(OCICollSize(env, err, NULL, &n) == OCI_ERROR);
    CHECK(OCICollMax(env, NULL) == 0);
    CHECK(OCITypeTypeCode(env, err, NULL) == 0);
    CHECK(OCIBindObject(NULL, err, NULL, NULL, NULL, NULL, NULL) == OCI_INVALID_HANDLE);
  }

  CHECK(OCIHandleFree(env, OCI_HTYPE_ENV) == OCI_SUCCESS); /* frees err and svc too */
  puts("C program: ok");
  return 0;
}
