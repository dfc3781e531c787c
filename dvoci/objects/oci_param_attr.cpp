// Parameter descriptors: OCIGetParamFromMysqlField (the column parameter
// itself is made in oci_param_column.cpp) and the attribute getters by
// parameter kind that OCIAttrGet calls (attributes 123, 134, 135 and 136
// are answered by OCIAttrGet itself).
//
// Lock: the caller (OCIAttrGet) holds nothing while a getter runs; the
// getters take only the environment's mutex (threaded) around recording a
// new type reference on its ref_list.
#include <string.h>

#include "mysql.h"
#include "objects/oci_describe.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_memory.h"
#include "objects/oci_object.h"
#include "core/oci_param_column.h"
#include "core/oci_param_handle.h"
#include "base/oci_utils.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace param_attr {

namespace {

// A data type equal to this value makes the OCI_ATTR_DATA_TYPE getters return OCI_ERROR, but only
// after the value has still been written to the caller's buffer.
constexpr ub2 kUnmapped = 65535;

// Copies exactly sizeof(T) bytes into the caller's buffer with memcpy, so the buffer need not be
// aligned for T but must hold that many bytes; put<ub2> writes 2 bytes and put<sb1> writes 1. It
// always returns OCI_SUCCESS, so getters can return its result directly.
template <class T>
sword put(void *value, T v) noexcept
{
  memcpy(value, &v, sizeof v);
  return OCI_SUCCESS;
}

}  // namespace

// Hands out a pointer to the text, never a copy into the caller's buffer. In a UTF-16 environment
// the text goes through kept_text, keyed by this parameter and attr, with sizep passed along.
// Otherwise *value points at the stored bytes and *sizep gets their strlen. A null text yields a
// null pointer and size 0.
sword put_text(OCIParam &p, ub4 attr, void *value, ub4 *sizep, const OraText *text, OCIError *errhp)
{
  if (text != nullptr && utf16_of(&p)) {
    const char *s = reinterpret_cast<const char *>(text);
    // The parameter's handle lock is held only while kept_text runs and is released when this
    // block returns.
    HandleLock lock(&p);
    text = kept_text(&p, attr, s, strlen(s), sizep);
    // On allocation failure *value is left untouched and an internal error is recorded.
    if (text == nullptr)
      return dvci_error_internal(errhp, "failed to allocate memory(OCIAttrGet)");
    return put<const OraText *>(value, text);
  }
  // Example: a stored name "ID" gives *value pointing at it and *sizep set to 2; sizep may be
  // null.
  put<const OraText *>(value, text);
  if (sizep != nullptr)
    *sizep = text ? (ub4)strlen(reinterpret_cast<const char *>(text)) : 0;
  return OCI_SUCCESS;
}

namespace {

// Used when a getter is called on a parameter of another ptype: the text is both logged and
// recorded on errhp, and nothing is written to value.
sword wrong_kind(OCIError *errhp, const char *text)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s", text);
  return dvci_error_internal(errhp, "%s", text);
}

// Used for any attribute that a getter's switch does not handle: it logs the getter name and attr
// and records error 24328.
sword illegal(OCIError *errhp, const char *getter, ub4 attr)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s error with type %d", getter, (int)attr);
  return dvci_error_ora(errhp, 24328, "illegal attribute value");
}

// Copies up to max bytes, stopping at the first NUL, and always terminates, so dst needs max+1
// bytes. Callers pass sizeof minus 1 for that reason. Example: max 3 and src "abcdef" give "abc".
void copy_text(OraText *dst, const OraText *src, size_t max) noexcept
{
  size_t n = strnlen(reinterpret_cast<const char *>(src), max);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// new_ref()
//   A new type reference for OCI_ATTR_REF_TDO, recorded on the
//   environment's ref_list (freed with the environment).
//   Returns: 0, or -1 with 602.
sword new_ref(OCIParam &p, const OraText *type_name, void *value, OCIError *errhp)
{
  auto *ref = static_cast<OCIRef *>(dvci_calloc(1, sizeof(OCIRef), "ref_tdo"));
  if (ref == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "param get attr ref_tdo calloc error");
    return dvci_error_internal(errhp, "param get attr ref_tdo calloc error");
  }
  // The owner comes from the parameter's schema_name and the type name from the caller; both are
  // silently cut to the fields' sizes.
  copy_text(ref->owner_name, p.schema_name, sizeof ref->owner_name - 1);
  copy_text(ref->type_name, type_name, sizeof ref->type_name - 1);
  // Entered in the live records so that OCIObjectPin can tell a reference
  // from any other pointer before reading it.
  if (!object::live_add(ref, object::Live::Ref)) {
    // At this point the reference is in neither the live records nor the list, so plain dvci_free
    // is enough.
    dvci_free(ref);
    DVCI_LOG(LOG_LEVEL_ERROR, "param get attr ref_tdo calloc error");
    return dvci_error_internal(errhp, "param get attr ref_tdo calloc error");
  }
  OCIEnv *env = p.p_env;
  // The mutex is taken only for an environment in thread mode. A null environment skips locking
  // and yields rc -1, so the reference is released below.
  bool th = env != nullptr && env->thread_mode != 0;
  if (th)
    dv_mutex_lock(&env->mtx);
  int rc = env != nullptr ? DVCIAddMemory(&env->ref_list, ref, object::release_ref) : -1;
  if (th)
    dv_mutex_unlock(&env->mtx);
  if (rc != 0) {
    // Once the reference is live, release_ref is used rather than dvci_free, so that it is also
    // removed from the live records.
    object::release_ref(ref);
    DVCI_LOG(LOG_LEVEL_ERROR, "param get attr ref_tdo DVCIAddMemory error");
    return dvci_error_internal(errhp, "param get attr ref_tdo DVCIAddMemory error");
  }
  // The caller gets the pointer but does not free it; the environment's ref_list owns it. Each
  // call makes and records a new reference, even for the same type.
  return put<OCIRef *>(value, ref);
}

}  // namespace

// Serves column parameters from specific_attr.column; numeric attributes are written at the width
// each case names, and text attributes go through put_text.
sword column(OCIParam &p, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_COL)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_COL");
  OCIParamColumn &c = p.specific_attr.column;
  switch (attr) {
  case OCI_ATTR_DATA_SIZE: return put<ub2>(value, c.data_size);
  case OCI_ATTR_DATA_TYPE:
    // The code is written even when it is kUnmapped, so the caller sees the value alongside
    // OCI_ERROR.
    put<ub2>(value, c.data_type);
    return c.data_type == kUnmapped ? OCI_ERROR : OCI_SUCCESS;
  case OCI_ATTR_NAME:
    // When the parameter was built from a MySQL field, that field's own name is returned instead
    // of the stored column name.
    return put_text(p, attr, value, sizep,
                    p.field != nullptr ? reinterpret_cast<const OraText *>(p.field->name) : c.name,
                    errhp);
  case OCI_ATTR_PRECISION: return put<sb2>(value, c.precision);
  case OCI_ATTR_SCALE: return put<sb1>(value, c.scale);
  case OCI_ATTR_IS_NULL: return put<ub1>(value, c.is_null);
  case OCI_ATTR_TYPE_NAME: return put_text(p, attr, value, sizep, c.type_name, errhp);
  case OCI_ATTR_SCHEMA_NAME: return put_text(p, attr, value, sizep, p.schema_name, errhp);
  case OCI_ATTR_CHARSET_ID: return put<ub2>(value, c.charset_id);
  case OCI_ATTR_CHARSET_FORM: return put<ub1>(value, c.charset_form);
  // Builds a reference from the column's type name and the parameter's schema_name.
  case OCI_ATTR_REF_TDO: return new_ref(p, c.type_name, value, errhp);
  case OCI_ATTR_CHAR_USED: return put<ub1>(value, c.char_used);
  case OCI_ATTR_CHAR_SIZE: return put<ub2>(value, c.char_size);
  default: return illegal(errhp, "OCIGetParamAttrForColumn", attr);
  }
}

// sizep is unused because none of these attributes is text.
sword table_and_view(OCIParam &p, void *value, ub4 *, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_TABLE && p.ptype != OCI_PTYPE_VIEW)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_TABLE/OCI_PTYPE_VIEW");
  OCIParamTableAndView &t = p.specific_attr.table_and_view;
  switch (attr) {
  case OCI_ATTR_NUM_COLS: return put<ub2>(value, t.number_of_cols);
  // Hands out the stored column list pointer itself.
  case OCI_ATTR_LIST_COLUMNS: return put<OCIParam *>(value, t.col_list);
  case OCI_ATTR_OBJID: return put<ub4>(value, p.obj_id);
  // IS_TEMPORARY and DURATION are answered only for tables; a view gets error 24328 as if the
  // attribute were unknown.
  case OCI_ATTR_IS_TEMPORARY:
    if (p.ptype != OCI_PTYPE_TABLE) {
      DVCI_LOG(LOG_LEVEL_ERROR, "get attr temporary, but ptype %hhu is not table", p.ptype);
      return illegal(errhp, "OCIGetParamAttrForTableAndView", attr);
    }
    return put<ub1>(value, t.is_temporary);
  case OCI_ATTR_DURATION:
    if (p.ptype != OCI_PTYPE_TABLE) {
      DVCI_LOG(LOG_LEVEL_ERROR, "get attr duration, but ptype %hhu is not table", p.ptype);
      return illegal(errhp, "OCIGetParamAttrForTableAndView", attr);
    }
    return put<ub2>(value, t.duration);
  default: return illegal(errhp, "OCIGetParamAttrForTableAndView", attr);
  }
}

// Serves list parameters: the count of entries and the list's ltype.
sword list(OCIParam &p, void *value, ub4 *, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_LIST)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_LIST");
  switch (attr) {
  case OCI_ATTR_NUM_PARAMS: return put<ub2>(value, p.specific_attr.param_list.number_of_params);
  case OCI_ATTR_LTYPE: return put<ub1>(value, p.specific_attr.param_list.ltype);
  default: return illegal(errhp, "OCIGetParamAttrForList", attr);
  }
}

// Serves procedure and function parameters: the name as text, and the argument list as the stored
// pointer.
sword proc_and_func(OCIParam &p, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_PROC && p.ptype != OCI_PTYPE_FUNC)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_PROC/OCI_PTYPE_FUNC");
  switch (attr) {
  case OCI_ATTR_NAME: return put_text(p, attr, value, sizep, p.specific_attr.func.name, errhp);
  case OCI_ATTR_LIST_ARGUMENTS: return put<OCIParam *>(value, p.specific_attr.func.args);
  default: return illegal(errhp, "OCIGetParamAttrForProcAndFunc", attr);
  }
}

// Serves argument parameters, with the same unmapped-type rule as columns for OCI_ATTR_DATA_TYPE.
sword argument(OCIParam &p, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_ARG)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_ARG");
  OCIParamArgument &a = p.specific_attr.arg;
  switch (attr) {
  case OCI_ATTR_DATA_SIZE: return put<ub2>(value, a.data_size);
  case OCI_ATTR_DATA_TYPE:
    put<ub2>(value, a.data_type);
    return a.data_type == kUnmapped ? OCI_ERROR : OCI_SUCCESS;
  case OCI_ATTR_NAME: return put_text(p, attr, value, sizep, a.name, errhp);
  case OCI_ATTR_PRECISION: return put<sb2>(value, a.precision);
  case OCI_ATTR_SCALE: return put<sb1>(value, a.scale);
  case OCI_ATTR_TYPE_NAME: return put_text(p, attr, value, sizep, a.type_name, errhp);
  case OCI_ATTR_POSITION: return put<ub2>(value, a.position);
  case OCI_ATTR_CHARSET_ID: return put<ub2>(value, a.charset_id);
  case OCI_ATTR_CHARSET_FORM: return put<ub1>(value, a.charset_form);
  case OCI_ATTR_LEVEL: return put<ub2>(value, a.level);
  // The mode is widened to ub4, so the caller's buffer must hold 4 bytes.
  case OCI_ATTR_IOMODE: return put<ub4>(value, (ub4)a.mode);
  default: return illegal(errhp, "OCIGetParamAttrForArgument", attr);
  }
}

// NAME and SCHEMA_NAME describe the object the synonym points at (table_name and table_owner),
// while OBJ_NAME and OBJ_SCHEMA describe the synonym itself.
sword synonym(OCIParam &p, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_SYN)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_SYN");
  OCIParamSynonyms &s = p.specific_attr.synon;
  switch (attr) {
  case OCI_ATTR_NAME: return put_text(p, attr, value, sizep, s.table_name, errhp);
  case OCI_ATTR_SCHEMA_NAME: return put_text(p, attr, value, sizep, s.table_owner, errhp);
  case OCI_ATTR_LINK: return put_text(p, attr, value, sizep, s.db_link, errhp);
  case OCI_ATTR_OBJID: return put<ub4>(value, p.obj_id);
  case OCI_ATTR_OBJ_NAME: return put_text(p, attr, value, sizep, s.synonym_name, errhp);
  case OCI_ATTR_OBJ_SCHEMA: return put_text(p, attr, value, sizep, s.owner, errhp);
  default: return illegal(errhp, "OCIGetParamAttrForSynonym", attr);
  }
}

sword type(OCIParam &p, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_TYPE)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_TYPE");
  OCIParamType &t = p.specific_attr.type;
  switch (attr) {
  case OCI_ATTR_NAME: return put_text(p, attr, value, sizep, p.obj_name, errhp);
  case OCI_ATTR_SCHEMA_NAME: return put_text(p, attr, value, sizep, p.schema_name, errhp);
  // For a type, the reference is built from the parameter's obj_name and schema_name.
  case OCI_ATTR_REF_TDO: return new_ref(p, p.obj_name, value, errhp);
  case OCI_ATTR_TYPECODE: return put<ub2>(value, t.type_code);
  case OCI_ATTR_COLLECTION_TYPECODE: return put<ub2>(value, t.collection_typecode);
  case OCI_ATTR_COLLECTION_ELEMENT:
    // The element pointer is written even when it is null, and a null element then returns
    // OCI_ERROR.
    put<OCIParam *>(value, t.collection_element);
    return t.collection_element != nullptr ? OCI_SUCCESS : OCI_ERROR;
  case OCI_ATTR_NUM_TYPE_ATTRS: return put<sb2>(value, t.num_type_attrs);
  default: return illegal(errhp, "OCIGetParamAttrForType", attr);
  }
}

sword type_coll(OCIParam &p, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_TYPE_COLL)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_TYPE_COLL");
  OCIParamTypeColl &c = p.specific_attr.typecoll;
  switch (attr) {
  case OCI_ATTR_DATA_SIZE: return put<ub2>(value, c.data_size);
  case OCI_ATTR_DATA_TYPE:
  // DATA_TYPE and TYPECODE both return the stored data_type.
  case OCI_ATTR_TYPECODE: return put<ub2>(value, c.data_type);
  case OCI_ATTR_PRECISION: return put<sb2>(value, c.precision);
  case OCI_ATTR_SCALE: return put<sb1>(value, c.scale);
  case OCI_ATTR_TYPE_NAME: return put_text(p, attr, value, sizep, c.type_name, errhp);
  case OCI_ATTR_SCHEMA_NAME: return put_text(p, attr, value, sizep, c.owner_name, errhp);
  // PTYPE is answered with a constant, since the ptype check above has already fixed it.
  case OCI_ATTR_PTYPE: return put<ub1>(value, OCI_PTYPE_TYPE_COLL);
  case OCI_ATTR_CHAR_SIZE: return put<ub2>(value, c.char_size);
  default: return illegal(errhp, "OCIGetParamAttrForTypeColl", attr);
  }
}

// Serves database parameters: only OCI_ATTR_VERSION is answered, as text; every other attr records
// 24328.
sword database(OCIParam &p, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  if (p.ptype != OCI_PTYPE_DATABASE)
    return wrong_kind(errhp, "parmp ptype is not OCI_PTYPE_DATABASE");
  if (attr == OCI_ATTR_VERSION)
    return put_text(p, attr, value, sizep, p.specific_attr.db.version, errhp);
  return illegal(errhp, "OCIGetParamAttrForColumn", attr);
}

using Getter = sword (*)(OCIParam &, void *, ub4 *, ub4, OCIError *);

// The common entry of every getter: a live parameter and an out pointer.
sword dispatch(Getter g, OCIParam *parmp, void *value, ub4 *sizep, ub4 attr, OCIError *errhp)
{
  // A null or wrong-type parameter, or a null out pointer, returns OCI_INVALID_HANDLE with nothing
  // recorded.
  if (!handle_is(parmp, OCI_DTYPE_PARAM) || value == nullptr)
    return OCI_INVALID_HANDLE;
  // An error handle of the wrong type is replaced by null before the getter runs, so errors are
  // recorded with a null handle.
  if (errhp != nullptr && !handle_is(errhp, OCI_HTYPE_ERROR))
    errhp = nullptr;
  return g(*parmp, value, sizep, attr, errhp);
}

}  // namespace param_attr
}  // namespace dvoci

using namespace dvoci::param_attr;

// Only null pointers are refused here; from_field fills the parameter from the MySQL field.
extern "C" sword OCIGetParamFromMysqlField(OCIParam *parmp, MYSQL_FIELD *field)
{
  if (parmp == nullptr || field == nullptr)
    return OCI_INVALID_HANDLE;
  from_field(*parmp, *field);
  return OCI_SUCCESS;
}

// Each public entry passes its own getter to dispatch; after dispatch's checks the getter checks
// ptype, so calling the wrong entry records an internal error.
extern "C" sword OCIGetParamAttrForColumn(OCIParam *parmp, void *attributep, ub4 *sizep,
                                          ub4 attrtype, OCIError *errhp)
{
  return dispatch(column, parmp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetParamAttrForTableAndView(OCIParam *parmp, void *attributep, ub4 *sizep,
                                                ub4 attrtype, OCIError *errhp)
{
  return dispatch(table_and_view, parmp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetParamAttrForList(OCIParam *parmp, void *attributep, ub4 *sizep, ub4 attrtype,
                                        OCIError *errhp)
{
  return dispatch(list, parmp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetParamAttrForProcAndFunc(OCIParam *parmp, void *attributep, ub4 *sizep,
                                               ub4 attrtype, OCIError *errhp)
{
  return dispatch(proc_and_func, parmp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetParamAttrForArgument(OCIParam *parmp, void *attributep, ub4 *sizep,
                                            ub4 attrtype, OCIError *errhp)
{
  return dispatch(argument, parmp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetParamAttrForSynonym(OCIParam *parmp, void *attributep, ub4 *sizep,
                                           ub4 attrtype, OCIError *errhp)
{
  return dispatch(synonym, parmp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetParamAttrForType(OCIParam *parmp, void *attributep, ub4 *sizep, ub4 attrtype,
                                        OCIError *errhp)
{
  return dispatch(type, parmp, attributep, sizep, attrtype, errhp);
}

extern "C" sword OCIGetParamAttrForTypeColl(OCIParam *parmp, void *attributep, ub4 *sizep,
                                            ub4 attrtype, OCIError *errhp)
{
  return dispatch(type_coll, parmp, attributep, sizep, attrtype, errhp);
}

// Reaches database, which answers OCI_ATTR_VERSION alone.
extern "C" sword OCIGetParamAttrForDatabase(OCIParam *parmp, void *attributep, ub4 *sizep,
                                            ub4 attrtype, OCIError *errhp)
{
  return dispatch(database, parmp, attributep, sizep, attrtype, errhp);
}
