/* A library loaded before libdvci that defines some of its OCI calls, as a
 * tracing layer or another OCI client library would: each definition
 * counts its calls and forwards to the next definition in the process
 * (libdvci's).  A program linked with it first reaches these definitions
 * with its own calls; the library's calls to its own functions must not. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <oci.h>

#include "count_shim.h"

/* X(return type, name, parameters, arguments) for every name defined here. */
#define SHIM_CALLS(X)                                                                          \
  X(sword, OCIAttrSet,                                                                         \
    (void *h, ub4 ht, void *v, ub4 size, ub4 attr, OCIError *e), (h, ht, v, size, attr, e))    \
  X(sword, OCIBindByPos,                                                                       \
    (OCIStmt * s, OCIBind * *b, OCIError * e, ub4 pos, void *v, sb4 sz, ub2 dty, void *ind,    \
     ub2 *alen, ub2 *rc, ub4 maxarr, ub4 *curele, ub4 mode),                                   \
    (s, b, e, pos, v, sz, dty, ind, alen, rc, maxarr, curele, mode))                           \
  X(sword, OCIDefineArrayOfStruct,                                                             \
    (OCIDefine * d, OCIError * e, ub4 pv, ub4 ind, ub4 rl, ub4 rc), (d, e, pv, ind, rl, rc))   \
  X(sword, OCIDefineByPos,                                                                     \
    (OCIStmt * s, OCIDefine * *d, OCIError * e, ub4 pos, void *v, sb4 sz, ub2 dty, void *ind,  \
     ub2 *rlen, ub2 *rc, ub4 mode),                                                            \
    (s, d, e, pos, v, sz, dty, ind, rlen, rc, mode))                                           \
  X(sword, OCIDescriptorAlloc,                                                                 \
    (const void *p, void **d, const ub4 t, const size_t x, void **u), (p, d, t, x, u))         \
  X(sword, OCIHandleAlloc,                                                                     \
    (const void *p, void **h, const ub4 t, const size_t x, void **u), (p, h, t, x, u))         \
  X(sword, OCIHandleFree, (void *h, const ub4 t), (h, t))                                      \
  X(sword, OCILogoff, (OCISvcCtx * svc, OCIError * e), (svc, e))                               \
  X(sword, OCILogon,                                                                           \
    (OCIEnv * env, OCIError * e, OCISvcCtx * *svc, const OraText *u, ub4 ul,                   \
     const OraText *p, ub4 pl, const OraText *db, ub4 dbl),                                    \
    (env, e, svc, u, ul, p, pl, db, dbl))                                                      \
  X(sword, OCINumberAdd,                                                                       \
    (OCIError * e, const OCINumber *a, const OCINumber *b, OCINumber *r), (e, a, b, r))        \
  X(sword, OCINumberFromInt,                                                                   \
    (OCIError * e, const void *i, uword len, uword flag, OCINumber *n), (e, i, len, flag, n))  \
  X(sword, OCINumberMul,                                                                       \
    (OCIError * e, const OCINumber *a, const OCINumber *b, OCINumber *r), (e, a, b, r))        \
  X(sword, OCIServerAttach,                                                                    \
    (OCIServer * srv, OCIError * e, const OraText *db, sb4 dbl, ub4 mode),                     \
    (srv, e, db, dbl, mode))                                                                   \
  X(sword, OCISessionBegin,                                                                    \
    (OCISvcCtx * svc, OCIError * e, OCISession * u, ub4 cred, ub4 mode),                       \
    (svc, e, u, cred, mode))                                                                   \
  X(sword, OCIStmtExecute,                                                                     \
    (OCISvcCtx * svc, OCIStmt * s, OCIError * e, ub4 iters, ub4 rowoff,                        \
     const OCISnapshot *in, OCISnapshot *out, ub4 mode),                                       \
    (svc, s, e, iters, rowoff, in, out, mode))                                                 \
  X(sword, OCIStmtFetch2,                                                                      \
    (OCIStmt * s, OCIError * e, ub4 n, ub2 orient, sb4 off, ub4 mode),                         \
    (s, e, n, orient, off, mode))                                                              \
  X(sword, OCIStmtPrepare,                                                                     \
    (OCIStmt * s, OCIError * e, const OraText *sql, ub4 len, ub4 lang, ub4 mode),              \
    (s, e, sql, len, lang, mode))

/* Each X entry expands to its quoted name and a comma, so names lists the shimmed calls in the
   order SHIM_CALLS gives them. */
#define SHIM_NAME(ret, name, params, args) #name,
/* This is the table count_shim_names hands out, and count_shim_calls searches it by name. */
static const char *const names[] = {SHIM_CALLS(SHIM_NAME)};
/* The same list expanded again gives I_OCIAttrSet, I_OCIBindByPos and so on. They are numbered
   from 0 in the same order as names, so one I_ value indexes both names and counts. */
#define SHIM_INDEX(ret, name, params, args) I_##name,
/* N_NAMES follows the last entry, so it equals the number of entries: 17 for this list. */
enum { SHIM_CALLS(SHIM_INDEX) N_NAMES };
/* There is one counter per defined call, zero at load because it is static. Relaxed atomics let
   threads count at the same time, but they order nothing else in memory. */
static long counts[N_NAMES];

/* The next definition of name after this library's; the program cannot
 * go on without it. */
static void *next_of(const char *name)
{
  /* RTLD_NEXT searches only the objects loaded after this one. The result is the later definition
     (libdvci's), not the shim's own, which would call itself forever. */
  void *p = dlsym(RTLD_NEXT, name);
  if (p == NULL) {
    /* The missing name goes to stderr first, so the test log says which call could not be
       forwarded. */
    fprintf(stderr, "count shim: no definition of %s after the shim\n", name);
    /* Aborting instead of returning NULL keeps a wrapper from ever calling through a null pointer. */
    abort();
  }
  return p;
}

/* Each wrapper carries the real name and parameter list, so a program linked with the shim ahead
   of libdvci binds its own calls here. Every call is counted before anything else. The target is
   looked up on the first call only and kept in a static local, one per wrapper. */
#define SHIM_DEFINE(ret, name, params, args)                        \
  ret name params                                                   \
  {                                                                 \
    static ret(*next) params;                                       \
    __atomic_fetch_add(&counts[I_##name], 1, __ATOMIC_RELAXED);     \
    if (next == NULL)                                               \
      next = (ret(*) params)next_of(#name);                         \
    return next args;                                               \
  }
/* Expands to one counting wrapper per entry of SHIM_CALLS. */
SHIM_CALLS(SHIM_DEFINE)

int count_shim_names(const char *const **out)
{
  *out = names;
  /* The caller gets the table and its length together. Position i in names is also position i in
     counts, so a name's count can be found from its index. */
  return N_NAMES;
}

/* Matches names exactly and case-sensitively against the table. */
long count_shim_calls(const char *name)
{
  int i;
  /* The scan stops at the first match. Each name appears once, because two wrappers with the same
     name could not both be defined. */
  for (i = 0; i < N_NAMES; ++i)
    if (strcmp(names[i], name) == 0)
      return __atomic_load_n(&counts[i], __ATOMIC_RELAXED);
  /* -1 marks a name the shim does not define. A defined call that was never made returns 0
     instead. */
  return -1;
}
