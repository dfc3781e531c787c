// dvci_dblink_check: looks up one TNS service exactly as the library does
// and prints what it found.
//
//   dvci_dblink_check --tns_service NAME   look NAME up and print the entry
//   dvci_dblink_check -v | --version       print the version
//   dvci_dblink_check                      print how to run it
//
// The file comes from DVCI_TNS_FILE, TNS_ADMIN or ORACLE_HOME; the dump
// goes to the file named by DVCI_TNS_DISPLAY, else to standard output.
// The log is never set up, so the reader writes no log lines.
//
// Exit status:
//   0  the entry was found and printed (or version / usage was asked for)
//   1  the entry is not in the file (or there is no file)
//   2  wrong arguments
//   3  the file or the description text does not parse
//   4  the entry was found but could not be printed or released
#include <stdio.h>
#include <string.h>

#include "base/oci_tnsname.h"

namespace {

constexpr const char kVersion[] = "2.1.1.2";

enum ExitStatus { kFound = 0, kNotFound = 1, kUsage = 2, kParseError = 3, kDumpError = 4 };

int check_service(const char *name)
{
  printf("run tns_file_check with tns_service:%s\n", name);
  DVCITns tns;
  DVCITnsInit(&tns);
  int found = 0;
  int status = DVCITnsBuild(&tns, name, static_cast<ub4>(strlen(name)), &found);
  int rc;
  if (status != 0) {
    printf("fail to call DVCITnsBuild to build tns_service, status:%d\n", status);
    rc = kParseError;
  } else if (!found) {
    printf("can not find tns_service:%s in ConfigFile\n", name);
    rc = kNotFound;
  } else {
    printf("find tns_service:%s in ConfigFile\n", name);
    fflush(stdout);
    rc = kFound;
    if (DVCITnsDisplay(&tns) != 0) {
      printf("fail to call DVCITnsDisplay\n");
      rc = kDumpError;
    }
  }
  if (DVCITnsClear(&tns) != 0) {
    printf("fail to call DVCITnsClear\n");
    rc = kDumpError;
  }
  return rc;
}

}  // namespace

int main(int argc, char **argv)
{
  const char *prog = argc > 0 ? argv[0] : "dvci_dblink_check";
  int rc;
  if (argc == 1) {
    printf("run tns_file_check with tns_service name, run like %s --tns_service tns_test1\n", prog);
    rc = kFound;
  } else if (argc == 2 && (strcmp(argv[1], "-v") == 0 || strcmp(argv[1], "--version") == 0)) {
    printf("DVCI Version:%s\n", kVersion);
    rc = kFound;
  } else if (argc == 3 && strcmp(argv[1], "--tns_service") == 0) {
    rc = check_service(argv[2]);
  } else {
    printf("run tns_file_check with wrong arguments, run like %s --tns_service tns_test1\n", prog);
    rc = kUsage;
  }
  fflush(stdout);
  return rc;
}
