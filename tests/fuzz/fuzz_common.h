// Shared checks of the TNS fuzz targets: everything a caller does with a
// built entry (dump, getters, release) must work on whatever was built.
#ifndef TNS_FUZZ_COMMON_H
#define TNS_FUZZ_COMMON_H

#include <stdio.h>
#include <stdlib.h>

#include "core/oci_bind_handle.h"
#include "base/oci_tnsname.h"

namespace tnsfuzz {

inline FILE *null_out()
{
  static FILE *f = fopen("/dev/null", "w");
  return f;
}

// Uses and releases the container after one lookup that answered status.
inline void use_and_release(DVCITns *tns, int status, int found)
{
  if (status != 0 && status != -1)
    abort();  // the reader answers 0 or -1 for any text
  if ((status != 0 || !found) && tns->tns_service_count != 0)
    abort();  // nothing is kept from a failed or missed lookup
  if (found) {
    if (tns->tns_service_count != 1)
      abort();
    DVCITnsDisplayToFile(tns, null_out());
    char dblink[DVCI_TNS_DBLINK_SIZE];
    sb4 dblink_len = 0;
    if (DVCITnsServiceDblinkGet(tns->tns_service, dblink, &dblink_len) == 0 &&
        (dblink_len < 0 || dblink_len >= DVCI_TNS_DBLINK_SIZE || dblink[dblink_len] != '\0'))
      abort();
    char extra[256], session[256];
    sb4 extra_len = 0, mode = 0, session_len = 0;
    DVCITnsServiceExtraInfoGet(tns->tns_service, extra, &extra_len, &mode, session, &session_len);
    if (extra_len < 0 || extra_len > 256 || session_len < 0 || session_len > 256)
      abort();
  }
  if (DVCITnsClear(tns) != 0 || tns->tns_service != nullptr)
    abort();
}

}  // namespace tnsfuzz

#endif
