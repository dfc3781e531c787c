// The column parameter made from a result-set column and the SQLT code of
// a column's field type (oci_param_column.cpp).
#ifndef OCI_PARAM_COLUMN_H
#define OCI_PARAM_COLUMN_H

#include "mysql.h"
#include "core/oci_param_handle.h"

extern "C" {

// SQLT code of a result-set column's field type; 65535 when not mapped.
ub2 get_oracle_type(unsigned int field_type);

}  // extern "C"

namespace dvoci::param_attr {

// from_field()
//   Fills a column parameter from a result-set column: its name, type,
//   sizes, precision, scale and nullability.
void from_field(OCIParam &p, const MYSQL_FIELD &f) noexcept;

}  // namespace dvoci::param_attr

#endif
