/* A program linked to bind every call at load (-z now) against the LOB,
 * BFILE, object and message calls drivers link: it loads only when
 * libdvci defines each of them, and each address must lie in libdvci. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <oci.h>

typedef void (*any_fn)(void);

#define CALL(f) {#f, (any_fn)f}

int main(void)
{
  static const struct {
    const char *name;
    any_fn fn;
  } calls[] = {
      CALL(OCILobGetChunkSize),  CALL(OCILobLocatorAssign), CALL(OCILobAssign),
      CALL(OCILobCharSetId),     CALL(OCILobFlushBuffer),   CALL(OCILobFileOpen),
      CALL(OCILobFileClose),     CALL(OCILobFileCloseAll),  CALL(OCILobFileIsOpen),
      CALL(OCILobFileExists),    CALL(OCILobFileGetName),   CALL(OCILobFileSetName),
      CALL(OCIObjectGetInd),     CALL(OCIObjectGetAttr),    CALL(OCIObjectSetAttr),
      CALL(OCIObjectCopy),       CALL(OCIObjectUnpin),      CALL(OCIObjectGetTypeRef),
      CALL(OCIMessageOpen),      CALL(OCIMessageGet),       CALL(OCIMessageClose),
      CALL(OCIIterCreate),       CALL(OCIIterDelete),       CALL(OCIIterInit),
      CALL(OCIIterGetCurrent),   CALL(OCIIterNext),         CALL(OCIIterPrev),
  };
  int bad = 0;
  for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
    Dl_info info;
    memset(&info, 0, sizeof info);
    if (dladdr((void *)calls[i].fn, &info) == 0 || info.dli_fname == NULL ||
        strstr(info.dli_fname, "libdvci") == NULL) {
      fprintf(stderr, "%s does not resolve into libdvci (%s)\n", calls[i].name,
              info.dli_fname ? info.dli_fname : "nowhere");
      bad = 1;
    }
  }
  if (!bad)
    printf("%zu calls bound at load\n", sizeof calls / sizeof calls[0]);
  return bad;
}
