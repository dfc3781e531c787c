// An OCIDate made field by field (no check of the fields: tests use it for
// the zero date and other values the date calls would refuse).
#ifndef DVCI_TESTS_OCI_DATE_H
#define DVCI_TESTS_OCI_DATE_H

#include <string.h>

#include "oci.h"

namespace dvtest {

inline OCIDate ocidate(sb2 y, ub1 mo, ub1 d, ub1 h = 0, ub1 mi = 0, ub1 s = 0)
{
  OCIDate v;
  memset(&v, 0, sizeof v);
  v.OCIDateYYYY = y;
  v.OCIDateMM = mo;
  v.OCIDateDD = d;
  v.OCIDateTime.OCITimeHH = h;
  v.OCIDateTime.OCITimeMI = mi;
  v.OCIDateTime.OCITimeSS = s;
  return v;
}

}  // namespace dvtest

#endif
