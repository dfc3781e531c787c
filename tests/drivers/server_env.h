/* The throwaway test server as the C test programs find it: its env file
 * (KEY=value lines) in the folder DVCI_TESTDB_DIR names; and the check
 * that reports and counts failures (the program defines `failures` and
 * `last_error`, or a CHECK of its own). */
#ifndef DVCI_TESTS_SERVER_ENV_H
#define DVCI_TESTS_SERVER_ENV_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef CHECK
#define CHECK(cond, what)                                                          \
  do {                                                                             \
    if (cond) {                                                                    \
      printf("ok   %s\n", what);                                                   \
    } else {                                                                       \
      printf("FAIL %s:%d: %s (%s)\n", __FILE__, __LINE__, what, last_error(NULL)); \
      ++failures;                                                                  \
    }                                                                              \
  } while (0)
#endif

/* One value of the server's env file, copied to out. */
static int env_value(const char *file, const char *key, char *out, size_t size)
{
  char line[512];
  size_t n = strlen(key);
  FILE *f = fopen(file, "r");
  if (f == NULL)
    return 0;
  while (fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, key, n) == 0 && line[n] == '=') {
      line[strcspn(line, "\r\n")] = '\0';
      snprintf(out, size, "%s", line + n + 1);
      fclose(f);
      return 1;
    }
  }
  fclose(f);
  return 0;
}

/* The test server as host:port/database in link (256 bytes), its user
 * and password (64 bytes each); no names file is read for the links the
 * program makes after it. */
static int read_test_server(char *link, char *user, char *pw)
{
  char file[512], host[128], port[16], db[64];
  const char *dir = getenv("DVCI_TESTDB_DIR");
  if (dir == NULL) {
    fprintf(stderr, "DVCI_TESTDB_DIR is not set\n");
    return 0;
  }
  snprintf(file, sizeof file, "%s/env", dir);
  if (!env_value(file, "DVCI_TEST_HOST", host, sizeof host) ||
      !env_value(file, "DVCI_TEST_PORT", port, sizeof port) ||
      !env_value(file, "DVCI_TEST_USER", user, 64) ||
      !env_value(file, "DVCI_TEST_PASSWORD", pw, 64) ||
      !env_value(file, "DVCI_TEST_DB", db, sizeof db)) {
    fprintf(stderr, "no test server env file in %s\n", dir);
    return 0;
  }
  snprintf(link, 256, "%s:%s/%s", host, port, db);
  setenv("DVCI_TNS_FILE", "/nonexistent/tnsnames.ora", 1);
  return 1;
}

#endif
