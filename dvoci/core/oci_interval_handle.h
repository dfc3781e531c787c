// The interval descriptors (types 62 and 63).
#ifndef OCI_INTERVAL_HANDLE_H
#define OCI_INTERVAL_HANDLE_H

#include "core/oci_handle.h"

/* ---- interval descriptors (types 62, 63) --------------------------------------------------------- */

struct DVOCIYmObject {
  sb4 interval_ym_year;
  sb4 interval_ym_month;
};

struct DVOCIDsObject {
  sb4 interval_ds_day;
  sb4 interval_ds_hour;
  sb4 interval_ds_minute;
  sb4 interval_ds_second;
  sb4 interval_ds_frac_second;  // nanoseconds
};

// Values stored in OCIInterval::oci_interval_type; they tell which member of data_object holds the
// interval.
#define DVCI_INTERVAL_YM 189
#define DVCI_INTERVAL_DS 190

struct OCIInterval : OCIHandle {
  ub2 oci_interval_type;  // 189 year-month, 190 day-second
  sb1 data_symbol;        // 1 or -1
  // Only the member chosen by oci_interval_type is meaningful: ym for 189, ds for 190; the sign is
  // kept apart in data_symbol.
  union {
    DVOCIYmObject ym;
    DVOCIDsObject ds;
  } data_object;
};

#endif
