/* Loads the OCI client library by each file name given, as drivers that
 * open it at run time do (dlopen of a bare name, found through the
 * library path), and checks that the name leads to libdvci and that the
 * calls found there work: OCIClientVersion, OCIEnvCreate, OCIHandleFree.
 *   client_name_load LIBDVCI NAME...  (LIBDVCI: the file the names lead to) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <oci.h>

typedef void (*version_fn)(sword *, sword *, sword *, sword *, sword *);
typedef sword (*env_create_fn)(OCIEnv **, ub4, void *, void *(*)(void *, size_t),
                               void *(*)(void *, void *, size_t), void (*)(void *, void *),
                               size_t, void **);
typedef sword (*handle_free_fn)(void *, const ub4);

static int load(const char *want, const char *name)
{
  void *lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s: %s\n", name, dlerror());
    return 1;
  }
  version_fn version = (version_fn)dlsym(lib, "OCIClientVersion");
  env_create_fn env_create = (env_create_fn)dlsym(lib, "OCIEnvCreate");
  handle_free_fn handle_free = (handle_free_fn)dlsym(lib, "OCIHandleFree");
  if (version == NULL || env_create == NULL || handle_free == NULL) {
    fprintf(stderr, "%s: a call is missing\n", name);
    return 1;
  }
  Dl_info info;
  char have[PATH_MAX], wanted[PATH_MAX];
  if (dladdr((void *)version, &info) == 0 || realpath(info.dli_fname, have) == NULL ||
      realpath(want, wanted) == NULL || strcmp(have, wanted) != 0) {
    fprintf(stderr, "%s: OCIClientVersion is not libdvci's (%s)\n", name,
            info.dli_fname ? info.dli_fname : "nowhere");
    return 1;
  }
  sword major = -1, minor = -1, update = -1, patch = -1, port = -1;
  version(&major, &minor, &update, &patch, &port);
  if (major <= 0 || minor < 0) {
    fprintf(stderr, "%s: OCIClientVersion gave %d.%d\n", name, (int)major, (int)minor);
    return 1;
  }
  OCIEnv *env = NULL;
  if (env_create(&env, OCI_DEFAULT, NULL, NULL, NULL, NULL, 0, NULL) != OCI_SUCCESS ||
      env == NULL || handle_free(env, OCI_HTYPE_ENV) != OCI_SUCCESS) {
    fprintf(stderr, "%s: no environment\n", name);
    return 1;
  }
  printf("%s: libdvci, client release %d.%d\n", name, (int)major, (int)minor);
  return 0;
}

int main(int argc, char **argv)
{
  if (argc < 3) {
    fprintf(stderr, "usage: %s LIBDVCI NAME...\n", argv[0]);
    return 2;
  }
  int bad = 0;
  for (int i = 2; i < argc; ++i)
    bad |= load(argv[1], argv[i]);
  return bad;
}
