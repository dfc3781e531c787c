/* libdvci: the short names of data types, error numbers and function
 * codes that OCI example programs use. */
#ifndef OCIDEM
#define OCIDEM

#include "oratypes.h"
#include "ocidfn.h"

/* Data types by name (the SQLT_* codes). */
#define VARCHAR2_TYPE 1
#define NUMBER_TYPE 2
#define INT_TYPE 3
#define FLOAT_TYPE 4
#define STRING_TYPE 5
#define ROWID_TYPE 11
#define DATE_TYPE 12

/* Error numbers. */
#define VAR_NOT_IN_LIST 1007
#ifndef NO_DATA_FOUND
#define NO_DATA_FOUND 1403
#endif
#define NULL_VALUE_RETURNED 1405

/* SQL function types of a cursor data area (its ft field). */
#define FT_INSERT 3
#define FT_SELECT 4
#define FT_UPDATE 5
#define FT_DELETE 9

/* Function code of oopen (a cursor data area's fc field). */
#define FC_OOPEN 14

/* Exit codes of the examples. */
#define OCI_EXIT_FAILURE 1
#define OCI_EXIT_SUCCESS 0

#endif
