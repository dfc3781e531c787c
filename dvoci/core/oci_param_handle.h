// The parameter descriptor (type 53).
#ifndef OCI_PARAM_HANDLE_H
#define OCI_PARAM_HANDLE_H

#include "mysql.h"
#include "core/oci_handle.h"

/* ---- parameter descriptor (type 53) --------------------------------------------------------------- */

struct OCIParamTableAndView {
  ub4 objid;
  ub2 number_of_cols;
  OCIParam *col_list;
  ub1 is_temporary;
  OCIDuration duration;
};

struct OCIParamList {
  ub1 ltype;
  ub2 number_of_params;
  list_entry_t params;  // ring of parameter descriptors (their brother links), tag 11
};

// Filled from a result-set column by from_field. char_size is the field's byte length divided by
// its character set's widest character, capped at 65535, and is 0 for LOB, RAW and XMLTYPE
// columns. data_size is fixed per type: for example 22 for any NUMBER, 7 for a date, 11 or 13 for
// a timestamp with fractional digits.
struct OCIParamColumn {
  ub1 char_used;
  ub2 char_size;
  ub2 data_size;
  ub2 data_type;  // 65535: not mapped
  OraText *name;  // owned (dvci_malloc)
  // from_field copies at most 106 bytes of an object column's type name and then a NUL, so 107
  // bytes hold the longest name.
  OraText type_name[107];
  sb2 precision;
  // -127 marks a float NUMBER column and a decimal whose decimals value lies in 128..171; integer
  // columns always get 0.
  sb1 scale;
  // 1 unless the column carries NOT_NULL_FLAG.
  ub1 is_null;
  ub2 charset_id;
  ub1 charset_form;
};

struct OCIParamDatabase {
  OraText version[128];
};

struct OCIParamProcedureAndFunction {
  OCIParam *args;
  ub1 is_invoker_rights;
  OraText name[128];
};

struct OCIParamArgument {
  OraText name[128];
  ub2 position;
  ub2 data_type;
  ub2 data_size;
  sb2 precision;
  sb1 scale;
  ub2 level;
  OraText type_name[107];
  OCITypeParamMode mode;
  ub2 charset_id;
  ub1 charset_form;
};

struct OCIParamSynonyms {
  OraText owner[128];
  OraText synonym_name[128];
  OraText table_owner[128];
  OraText table_name[128];
  OraText db_link[128];
};

struct OCIParamType {
  OCITypeCode type_code;
  OCITypeCode collection_typecode;
  OraText version[128];
  ub1 is_incomplete_type;
  ub1 is_system_type;
  ub1 is_predefined_type;
  ub1 is_transient_type;
  ub1 is_system_generated_type;
  ub1 has_nested_table;
  ub1 has_lob;
  ub1 has_file;
  OCIParam *collection_element;  // owned parameter descriptor
  sb2 num_type_attrs;
  void *list_type_attrs;
  ub4 num_type_methods;
  void *list_type_methods;
  void *map_method;
  void *order_method;
};

struct OCIParamTypeColl {
  // Points back to the type parameter; it is not owned through this link.
  OCIParam *param_type;  // the owning type parameter
  ub2 char_size;
  ub2 data_size;
  ub2 data_type;
  OraText owner_name[128];
  OraText type_name[107];
  sb2 precision;
  sb1 scale;
};

// ptype names the live member of specific_attr. from_field frees column.name only when ptype
// already is OCI_PTYPE_COL, so ptype has to match the member in use before a descriptor is
// refilled.
struct OCIParam : OCIHandle {
  ub4 obj_id;
  OraText obj_name[128];
  // from_field writes "SYS" here for an XMLTYPE column.
  OraText schema_name[128];
  ub1 ptype;  // OCI_PTYPE_*
  MYSQL_FIELD *field;
  union {
    OCIParamTableAndView table_and_view;
    OCIParamList param_list;
    OCIParamColumn column;
    OCIParamDatabase db;
    OCIParamProcedureAndFunction func;
    OCIParamArgument arg;
    OCIParamSynonyms synon;
    OCIParamType type;
    OCIParamTypeColl typecoll;
  } specific_attr;
};

#endif
