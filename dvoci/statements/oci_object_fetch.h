// Object and collection columns (wire type 160): the client library hands
// the value over as a tree of complex records (st_mysql_complex_bind_*) in
// the column's result buffer.  The top record is an object (160) or a
// collection (161; a PL/SQL table record, 164, is read the same way).
//
//   - An object fills the instance behind a SQLT_NTY define attribute by
//     attribute (conver_object); an XMLTYPE object delivers its text into a
//     text define.  Array row i goes to the instance pgvpp[i] and its null
//     structure indpp[i] (the define's arrays of pointers); a NULL entry
//     gets a new instance of the define's type, or that instance's own
//     null structure.
//   - A collection refills the OCIColl behind a SQLT_NTY define (pgvpp[i]
//     for array row i, as objects), or is
//     spread over the array rows of a scalar define: element i of array
//     row `row` goes to array row row x count + i, with its own indicator
//     (-1 for a NULL element) and length.  The element count goes to the
//     row's return code: 16 bits (saturated at 65535) into an application's
//     ub2 return codes, 32 bits into the ub4 current-element count of a
//     PL/SQL table OUT define.  A collection with more elements than the
//     define's array holds (the PL/SQL table's maxarr_len, or the rows the
//     fetch asked for) is refused whole with 06513.
#ifndef OCI_OBJECT_FETCH_H
#define OCI_OBJECT_FETCH_H

#include "mysql.h"
#include "statements/oci_convert.h"
#include "core/oci_handle.h"

struct DVCI_COMPLEX_TYPE;

extern "C" {

// OCIHandleObjectConversion()
//   The column converter of wire type 160 (the converter contract of
//   oci_convert.h, except that *actual_length and *copy_length are added
//   to, not set).
//   Returns: 0; -1 (or a number conversion's code) with the error recorded.
sword OCIHandleObjectConversion(OCIStmt *stmtp, OCIError *errhp, MYSQL_BIND *mysql_res,
                                OCIDefine *defnp, ub4 row, ub4 *actual_length, ub4 *copy_length);

// conver_object()
//   Fills `instance` (an object instance of the type whose tree is *tree)
//   from the attribute records that start at *first and take *length
//   bytes.  A NULL attribute leaves its slot empty.  Nested object and
//   collection attributes are not converted.
//   Returns: 0; -1 (nothing recorded) or a number conversion's code.  A
//   failure part-way leaves the attributes converted so far.
sword conver_object(OCIEnv *env, OCIError *errhp, DVCI_COMPLEX_TYPE **tree, unsigned char **first,
                    unsigned long *length, void *instance);

}  // extern "C"

// The object column step (objfetch::object_column) and the element and
// object leaves of the converter table are declared with the converter
// family in oci_convert.h.


#endif
