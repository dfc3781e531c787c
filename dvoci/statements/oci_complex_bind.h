// Complex parameters of PL/SQL index-by tables and named types: the
// buffers that carry them to the client library as one MYSQL_TYPE_OBJECT
// parameter (records of mysql.h, laid out in the bind's scratch buffer).
//
// Layouts:
//   PL/SQL table   PLARRAY head (64: length = current elements,
//                  maxrarr_len = the bind's maximum, elem_type), one record
//                  per element, the conversion area (oci_dml.h builds it).
//   object         object record (48: type 160, names of the type, buffer =
//                  first attribute record, length = bytes of attribute
//                  records), the attribute records, the conversion area.
//   collection     PLARRAY head (64: names of the collection type, length =
//                  maxrarr_len = elements, elem_type = the elements' field
//                  type), one record per element (48 for object elements),
//                  the attribute records of object elements element after
//                  element, the conversion area.
//   object rows    ARRAY head (48: type 161, length = rows), one object
//   (array DML)    record per row, the attribute records row after row, the
//                  conversion area.  Row i is the instance pgvpp[i].
// Nulls: an object with no instance, or whose null structure (indpp[i] of
// OCIBindObject: an OCIInd for the whole object, then one per attribute)
// says it is null, is an object record with is_null 255 and no attributes;
// a null attribute or collection element is a record with is_null 255 and
// no value; an OUT bind on the older protocol sends is_null 1.
// Objects are sent with scalar attributes only: a nested object, a
// collection, an interval or an XMLTYPE attribute refuses the bind (602).
//
// Lock: the caller (execute) holds the service context's mutex.
#ifndef OCI_COMPLEX_BIND_H
#define OCI_COMPLEX_BIND_H

#include "mysql.h"
#include "core/oci_handle.h"
#include "objects/oci_object.h"

extern "C" {

// CheckPlArrayParams()
//   A PL/SQL table is sent whole: rowoff must be 0 (else 602) and the
//   current element count at most maxarr_len (else 01485).
//   Returns: 0, or -1 (recorded).
sword CheckPlArrayParams(OCIBind *bindp, OCIError *errhp, ub4 rowoff);

// OCIStmtExecuteForBuildObjectArray()
//   Rows rowoff to iters - 1 of an object bind under an ARRAY head in
//   mysql_bind[position] (array DML).  A collection bind cannot be sent as
//   rows (602).
//   Returns: 0, or -1 / the failing value's status (recorded).
sword OCIStmtExecuteForBuildObjectArray(OCIStmt *stmtp, OCIBind *bindp, OCIError *errhp, ub4 iters,
                                        ub4 rowoff, ub4 position);

// The one-row road's builds of a PL/SQL-table bind (the whole table) and
// of a named-type bind (row rowoff) into mysql_bind[position].
sword OCIStmtExecuteForBuildPlArray(OCIStmt *stmtp, OCIBind *bindp, OCIError *errhp, ub4 rowoff,
                                    ub4 position);
sword OCIStmtExecuteForBuildObject(OCIStmt *stmtp, OCIBind *bindp, OCIError *errhp, ub4 rowoff,
                                   ub4 position);

// OCIStmtExecuteForCalcObjectBufLen()
//   Size of the buffer of a named-type bind for rows rowoff to iters - 1.
//   Collection types: the PLARRAY layout of the collection in row rowoff
//   (is_pl_array must be set).  Object types: is_pl_array set, one object
//   record on top (one row); clear, the ARRAY layout of the rows.
//   *elem_size gets the size of one element (record and attribute records).
//   Returns: 0; -1 for a descriptor that is neither, or a size above 32 bits.
sword OCIStmtExecuteForCalcObjectBufLen(OCIStmt *stmtp, OCIBind *bindp, ub4 iters, ub4 rowoff,
                                        ub4 *elem_size, ub4 *total, ub4 is_pl_array);

// CalcObjectBufLenByDvciComplexType()
//   Adds the attribute records of an object node (bytes) and their
//   conversion area to *records and *extra.  An attribute that cannot be
//   sent counts its own record only.  Returns: 0; -1 for a node that is not
//   an object.
int CalcObjectBufLenByDvciComplexType(const DVCI_COMPLEX_TYPE *node, ub4 *records, ub4 *extra);

// IsSupportObject()
//   1 when node is an object type with at least one attribute, all scalar
//   kinds that can be sent (no nested object, collection, interval or
//   XMLTYPE); else 0.
int IsSupportObject(const DVCI_COMPLEX_TYPE *node);

// FillComplexType()
//   Writes the field type of an attribute of kind child->type into the
//   record (names of the nested type for object and collection members).
void FillComplexType(void *record, const DVCI_CHILD_TYPE *child);

// OCIStmtExecuteForBuildObjectData() / OCIStmtExecuteForBuildCollData()
//   Build the buffer sized by OCIStmtExecuteForCalcObjectBufLen (same
//   is_pl_array) in the bind's scratch buffer and describe it in *mb.
//   Returns: 0, or -1 / the failing value's status (recorded).
sword OCIStmtExecuteForBuildObjectData(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                       MYSQL_BIND *mb, ub4 iters, ub4 rowoff, ub4 elem_size,
                                       ub4 is_pl_array);
sword OCIStmtExecuteForBuildCollData(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                     MYSQL_BIND *mb, ub4 iters, ub4 rowoff, ub4 elem_size,
                                     ub4 is_pl_array);

// store_value_into_bind_struct()
//   Fills the object record `record` from `instance` of the object node
//   (value_sz 0 or no instance: a NULL object); its attribute records are
//   written at *attr_cursor, which moves past the attribute bytes of the
//   type; conversions go to *extra.  null_struct: the instance's null
//   structure, or NULL.
//   Returns: 0; -1 (602 "store_value_into_bind_struct with complex_type is
//   not support" for an object that cannot be sent), or a value's status.
sword store_value_into_bind_struct(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp,
                                   const DVCI_COMPLEX_TYPE *node, void *record, void *instance,
                                   ub4 value_sz, const void *null_struct, char **attr_cursor,
                                   char **extra);

// store_value_into_bind_object()
//   Fills one attribute or element record (its field type already set)
//   from the value at `value` (the slot: by value, or holding the pointer of
//   an OCIString, OCIRaw or OCIDateTime) read as data type dty.  No value,
//   value_sz 0, or a NULL string, raw or descriptor pointer: is_null 255.
//   Returns: 0; -1 (recorded, or only logged for a data type that cannot be
//   sent), or 01458.
sword store_value_into_bind_object(OCIStmt *stmtp, OCIError *errhp, OCIBind *bindp, ub2 dty,
                                   void *record, const void *value, ub4 value_sz, char **extra);

}  // extern "C"

namespace dvoci {
namespace cbind {

// build_pl_array(), build_named(), build_named_rows(), calc_object_buf_len()
//   The work of the exported helpers OCIStmtExecuteForBuildPlArray,
//   OCIStmtExecuteForBuildObject, OCIStmtExecuteForBuildObjectArray and
//   OCIStmtExecuteForCalcObjectBufLen (above), which the library's own code
//   calls by these names.  Returns as those.
sword build_pl_array(OCIStmt &s, OCIBind &b, OCIError *errhp, ub4 rowoff, ub4 position);
sword build_named(OCIStmt &s, OCIBind &b, OCIError *errhp, ub4 rowoff, ub4 position);
sword build_named_rows(OCIStmt &s, OCIBind &b, OCIError *errhp, ub4 iters, ub4 rowoff,
                       ub4 position);
sword calc_object_buf_len(OCIStmt *stmtp, OCIBind *bindp, ub4 iters, ub4 rowoff, ub4 *elem_size,
                          ub4 *total, ub4 is_pl_array);

}  // namespace cbind
}  // namespace dvoci

#endif
