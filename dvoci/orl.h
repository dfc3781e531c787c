/* libdvci: the OCI value types (NUMBER, DATE, TIMESTAMP, INTERVAL,
 * strings and raws) and their calls. */
#ifndef ORL_ORACLE
#define ORL_ORACLE

#include "oratypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- OCIDate ------------------------------------------------------------ */
typedef struct OCITime {
  ub1 OCITimeHH;
  ub1 OCITimeMI;
  ub1 OCITimeSS;
} OCITime;

/* 8 bytes: signed year, month, day, hour, minute, second. */
typedef struct OCIDate {
  sb2 OCIDateYYYY;
  ub1 OCIDateMM;
  ub1 OCIDateDD;
  OCITime OCIDateTime;
} OCIDate;

/* Calls and types are added here by area as they are built. */

#ifdef __cplusplus
}
#endif
#endif
