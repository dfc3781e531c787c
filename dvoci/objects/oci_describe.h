// Describe: OCIDescribeAny over the server's data-dictionary views, the
// type maps it shares with the column parameters of a statement, and the
// attribute getters of parameter descriptors (oci_param_attr.cpp).
//
// Describe trees are OCIParam descriptors of the service context's
// environment (oci_handle.h):
//   table / view        root (1/2) -> col_list (11) -> column (9) ...
//   procedure/function  root (3/4) -> args (11)     -> argument (10) ...
//   synonym             root (7)
//   database            root (18)
// List children are moved from the environment's child list into their
// list's params ring and are freed with the list.
#ifndef OCI_DESCRIBE_H
#define OCI_DESCRIBE_H

#include <string>

#include "mysql.h"
#include "core/oci_handle.h"

// A type reference (the application's OCIRef *): the owner and the name of
// a type.  OCI_ATTR_REF_TDO hands out new ones; they are recorded on the
// environment's ref_list and freed with the environment.
struct OCIRef {
  OraText owner_name[128];
  OraText type_name[107];
  void *dummy; // stays NULL
};

extern "C" {

// SQLT code of a dictionary DATA_TYPE text (exact, case-sensitive);
// 65535 for NULL and for a text that is not mapped.
ub2 get_oracle_type_from_type_str(const char *type_str);

// Fills a column parameter (ptype 9) from a result-set column.
// Returns: 0, or -2 when either pointer is NULL.
sword OCIGetParamFromMysqlField(OCIParam *parmp, MYSQL_FIELD *field);

// The describe steps of OCIDescribeAny, each on the context's connection
// with the names and kind the describe handle holds.  The root parameter
// is dschp->p_param.  Return 0 or -1 (error recorded on errhp).
sword OCIDescribeAnyGetType(OCISvcCtx *svchp, OCIError *errhp,
                            OCIDescribe *dschp);
sword OCIDescribeAnyForTableAndView(OCISvcCtx *svchp, OCIError *errhp,
                                    OCIDescribe *dschp, ub1 objtype);
sword OCIDescribeAnyForProcedureAndFunction(OCISvcCtx *svchp, OCIError *errhp,
                                            OCIDescribe *dschp);
sword OCIDescribeAnyForSynonym(OCISvcCtx *svchp, OCIError *errhp,
                               OCIDescribe *dschp);
sword OCIDescribeAnyForDatabase(OCISvcCtx *svchp, OCIError *errhp,
                                OCIDescribe *dschp);

// Attribute getters of parameter descriptors by kind (OCIAttrGet on a
// parameter calls the one of its ptype).  A number is written with the
// width of its attribute; a text writes a pointer as put_text() below
// does (the parameter's own field, or its UTF-16 copy) and, when sizep is
// given, its length in bytes.
// Returns: 0; -1 with 602 for a parameter of another kind; -1 with 24328
// for an attribute the kind does not have.
sword OCIGetParamAttrForColumn(OCIParam *parmp, void *attributep, ub4 *sizep,
                               ub4 attrtype, OCIError *errhp);
sword OCIGetParamAttrForTableAndView(OCIParam *parmp, void *attributep,
                                     ub4 *sizep, ub4 attrtype, OCIError *errhp);
sword OCIGetParamAttrForList(OCIParam *parmp, void *attributep, ub4 *sizep,
                             ub4 attrtype, OCIError *errhp);
sword OCIGetParamAttrForProcAndFunc(OCIParam *parmp, void *attributep,
                                    ub4 *sizep, ub4 attrtype, OCIError *errhp);
sword OCIGetParamAttrForArgument(OCIParam *parmp, void *attributep, ub4 *sizep,
                                 ub4 attrtype, OCIError *errhp);
sword OCIGetParamAttrForSynonym(OCIParam *parmp, void *attributep, ub4 *sizep,
                                ub4 attrtype, OCIError *errhp);
sword OCIGetParamAttrForType(OCIParam *parmp, void *attributep, ub4 *sizep,
                             ub4 attrtype, OCIError *errhp);
sword OCIGetParamAttrForTypeColl(OCIParam *parmp, void *attributep, ub4 *sizep,
                                 ub4 attrtype, OCIError *errhp);
sword OCIGetParamAttrForDatabase(OCIParam *parmp, void *attributep, ub4 *sizep,
                                 ub4 attrtype, OCIError *errhp);

} // extern "C"

namespace dvoci {
namespace describe {

// The owner operand of names given without a schema: the session's
// current schema, evaluated by the server.
extern const char kCurrentSchema[];

// The parts of a describe name after the case rules.
struct SplitName {
  std::string schema; // empty when the name has no schema part
  std::string object;
  bool has_schema = false;
};

// split_name()
//   Splits text at the first '.' outside double quotes; each part is
//   trimmed of blanks and tabs, then either unquoted (a part in double
//   quotes keeps its case) or upper-cased.  Pure: no handle, no server.
SplitName split_name(const char *text, size_t len);

} // namespace describe

namespace param_attr {

// put_text()
//   Writes a pointer to a text of p into value, as p's environment gives
//   API texts: the NUL-terminated field itself, or in a UTF-16 environment
//   a UTF-16 copy kept on p under attr (freed with p; the same copy each
//   time it is read).  *sizep (when given) gets its length in bytes.
//   Returns: 0, or -1 with 602 when memory is short.
//   Lock: takes p's mutex (threaded) around keeping the copy.
sword put_text(OCIParam &p, ub4 attr, void *value, ub4 *sizep, const OraText *text,
               OCIError *errhp);

} // namespace param_attr
} // namespace dvoci

#endif
