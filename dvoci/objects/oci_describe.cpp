// OCIDescribeAny: tells what a schema object is by querying the data
// dictionary views (ALL_OBJECTS, ALL_TABLES, ALL_TAB_COLUMNS,
// ALL_PROCEDURES, ALL_ARGUMENTS, ALL_SYNONYMS) on the service context's
// connection, and builds a tree of parameter descriptors under the
// describe handle (shapes in oci_describe.h).
//
// Names from the application reach the SQL text only as string literals
// escaped by the client library for the connection (quotes and
// backslashes), so a name can never change what a query does.
//
// Lock: none of its own; the environment's list_mtx (threaded) around
// each move of a child parameter into its list.  The caller serialises
// use of one service context.
#include "objects/oci_describe.h"

#include <ctype.h>
#include <string.h>

#include <string>

#include "mysql.h"
#include "core/oci_api.h"
#include "core/oci_describe_handle.h"
#include "core/oci_descriptor.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "objects/oci_object.h"
#include "core/oci_param_handle.h"
#include "core/oci_svc_handle.h"
#include "base/oci_utils.h"
#include "core/oci_utf16.h"

namespace dvoci {
namespace describe {

const char kCurrentSchema[] = "SYS_CONTEXT('USERENV','CURRENT_SCHEMA')";

namespace {

constexpr size_t kNameMax = 127;  // texts of 128-byte fields
constexpr ub2 kUnmapped = 65535;

// Copies at most max characters of src (NULL: empty) into a field of at
// least max + 1 bytes.
void copy_text(OraText *dst, const char *src, size_t max) noexcept
{
  size_t n = src ? strnlen(src, max) : 0;
  if (n)
    memcpy(dst, src, n);
  dst[n] = '\0';
}

// The same from a fixed-size field: never reads past the field.
template <size_t N>
void copy_text(OraText *dst, const char (&src)[N], size_t max) noexcept
{
  copy_text(dst, static_cast<const char *>(src), max < N ? max : N);
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// One part of a name: trimmed, then unquoted or upper-cased.
std::string name_part(const char *b, const char *e)
{
  while (b < e && is_blank(*b))
    ++b;
  while (e > b && is_blank(e[-1]))
    --e;
  if (e - b >= 2 && *b == '"' && e[-1] == '"')
    return std::string(b + 1, e - 1);
  std::string s(b, e);
  for (char &c : s)
    c = (char)toupper((unsigned char)c);
  return s;
}

// A text as a string literal for this connection: enclosed in single
// quotes, escaped by the client library.  False when it cannot escape.
bool literal(MYSQL *mysql, const std::string &text, std::string *out)
{
  std::string buf(text.size() * 2 + 1, '\0');
  unsigned long n = mysql_real_escape_string(mysql, &buf[0], text.data(), text.size());
  if (n == (unsigned long)-1)
    return false;
  out->assign("'");
  out->append(buf.data(), n);
  out->append("'");
  return true;
}

// A dictionary result, freed on every path.
class Result
{
public:
  Result() = default;
  ~Result()
  {
    if (res_)
      mysql_free_result(res_);
  }
  Result(const Result &) = delete;
  Result &operator=(const Result &) = delete;

  MYSQL_RES *get() const noexcept { return res_; }
  MYSQL_RES **out() noexcept { return &res_; }

private:
  MYSQL_RES *res_ = nullptr;
};

// run_query()
//   Sends sql on the context's connection and stores the whole result.
//   Returns: 0, or -1 with the client error mapped onto errhp (logged).
sword run_query(OCISvcCtx &svc, OCIError *errhp, const std::string &sql, Result &res)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "describe sql:[%s]", sql.c_str());
  if (mysql_query(svc.mysql, sql.c_str()) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "describe query failed: %u %s", mysql_errno(svc.mysql),
             mysql_error(svc.mysql));
    return dvci_error_from_mysql(errhp, svc.mysql);
  }
  *res.out() = mysql_store_result(svc.mysql);
  if (res.get() == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "describe mysql_store_result failed: %u %s", mysql_errno(svc.mysql),
             mysql_error(svc.mysql));
    return dvci_error_from_mysql(errhp, svc.mysql);
  }
  return OCI_SUCCESS;
}

// The next row; a missing row is a fetch failure (-1, mapped).
sword next_row(OCISvcCtx &svc, OCIError *errhp, Result &res, MYSQL_ROW *row)
{
  *row = mysql_fetch_row(res.get());
  if (*row == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "describe mysql_fetch_row returned no row");
    return dvci_error_from_mysql(errhp, svc.mysql);
  }
  return OCI_SUCCESS;
}

// The object name as a literal, into sql.  False when it cannot escape.
bool object_literal(OCISvcCtx &svc, const OCIDescribe &d, std::string *out)
{
  return literal(svc.mysql, d.object_name, out);
}

sword not_exist(OCIError *errhp, const char *text, size_t len)
{
  return dvci_error_ora(errhp, 4043, "object %.*s does not exist", (int)len, text);
}

// 4043 with the name as the caller passed it.
sword not_exist_caller(OCIError *errhp, const OCIDescribe &d)
{
  if (d.objptr_type == OCI_OTYPE_NAME && d.objptr != nullptr)
    return not_exist(errhp, static_cast<const char *>(d.objptr), d.objptr_len);
  return not_exist(errhp, d.object_name, strlen(d.object_name));
}

// object_row()
//   Runs sql and gives its first row.  Returns: 0; -1 with 4043 for the
//   described object when the result is empty; -1 with the client error
//   when the query or the fetch fails.
sword object_row(OCISvcCtx &svc, OCIError *errhp, const OCIDescribe &d, const std::string &sql,
                 Result &res, MYSQL_ROW *row)
{
  sword rc = run_query(svc, errhp, sql, res);
  if (rc != OCI_SUCCESS)
    return rc;
  if (mysql_num_rows(res.get()) == 0)
    return not_exist_caller(errhp, d);
  return next_row(svc, errhp, res, row);
}

sword escape_failed(OCIError *errhp)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "describe could not escape a name");
  return dvci_error_internal(errhp, "describe could not escape a name");
}

// A dictionary number.  NULL leaves *out and gives true with *is_null;
// a text outside the 64-bit range records 602 and gives false.
bool read_number(OCIError *errhp, const char *text, long long *out)
{
  if (text == nullptr)
    return true;
  int error = 0;
  char *end = nullptr;
  long long v = my_strtoll10(text, &end, &error);
  if (error == 34) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to covert to int, src value:%s", text);
    dvci_error_internal(errhp, "fail to covert to int, src value:%s", text);
    return false;
  }
  *out = error == 33 ? 0 : v;
  return true;
}

ub2 clamp_ub2(long long v) noexcept { return v < 0 ? 0 : v > 65535 ? (ub2)65535 : (ub2)v; }

// Allocates a parameter of the context's environment.
sword new_param(OCISvcCtx &svc, OCIParam **out)
{
  void *p = nullptr;
  sword rc = descriptor_new(svc.p_env, &p, OCI_DTYPE_PARAM);
  *out = static_cast<OCIParam *>(p);
  return rc;
}

// Moves a parameter from the environment's child list to the end of its
// list's ring (under the environment's list_mtx in threaded mode).
void adopt(OCIParam &list, OCIParam &child) noexcept
{
  OCIEnv *env = child.p_env;
  bool th = env != nullptr && env->thread_mode != 0;
  if (th)
    dv_mutex_lock(&env->list_mtx);
  le_del(&child.brother);
  param_list_append(&list, &child);
  if (th)
    dv_mutex_unlock(&env->list_mtx);
}

// A new list parameter (ptype 11, empty ring) with the root's schema.
sword new_list(OCISvcCtx &svc, const OCIParam &root, OCIParam **out)
{
  sword rc = new_param(svc, out);
  if (rc != OCI_SUCCESS)
    return rc;
  OCIParam *l = *out;
  l->ptype = OCI_PTYPE_LIST;
  le_init(&l->specific_attr.param_list.params, OCI_PTYPE_LIST);
  memcpy(l->schema_name, root.schema_name, sizeof l->schema_name);
  return OCI_SUCCESS;
}

void set_charset(const char *name, bool null_is_implicit, ub1 *form, ub2 *id) noexcept
{
  if (name == nullptr) {
    *form = null_is_implicit ? SQLCS_IMPLICIT : 0;
    *id = 0;
  } else if (strcmp(name, "NCHAR_CS") == 0) {
    *form = SQLCS_NCHAR;
    *id = 2000;
  } else {
    *form = SQLCS_IMPLICIT;
    *id = 873;
  }
}

/* ---- table or view ---- */

// fill_column()
//   One ALL_TAB_COLUMNS row (DATA_TYPE, DATA_LENGTH, DATA_PRECISION,
//   DATA_SCALE, NULLABLE, CHAR_LENGTH, CHAR_USED, COLUMN_NAME,
//   CHARACTER_SET_NAME) into a column parameter.  0, or -1 (602) for a
//   number outside the 64-bit range.
sword fill_column(OCIError *errhp, MYSQL_ROW row, OCIParam &p)
{
  OCIParamColumn &c = p.specific_attr.column;
  p.ptype = OCI_PTYPE_COL;
  copy_text(c.type_name, row[0], 19);
  c.data_type = get_oracle_type_from_type_str(row[0]);
  bool numeric = c.data_type == SQLT_NUM || c.data_type == SQLT_VNU;
  long long length = 0, precision = 0, scale = 0, char_length = 0;
  if (!read_number(errhp, row[1], &length) || !read_number(errhp, row[2], &precision) ||
      !read_number(errhp, row[3], &scale) || !read_number(errhp, row[5], &char_length))
    return OCI_ERROR;
  if (numeric)
    c.data_size = 22;
  else if (row[1] != nullptr)
    c.data_size = clamp_ub2(length);
  if (row[2] != nullptr)
    c.precision = (sb2)precision;
  if (row[3] != nullptr)
    c.scale = (sb1)scale;
  else if (numeric)
    c.scale = -127;
  c.is_null = (row[4] != nullptr && row[4][0] == 'N') ? 0 : 1;
  c.char_size = row[5] != nullptr ? clamp_ub2(char_length) : c.data_size;
  if (row[6] == nullptr)
    c.char_size = 0;
  else
    c.char_used = row[6][0] == 'C' ? 1 : 0;
  c.name = row[7] ? reinterpret_cast<OraText *>(dv_strdup(row[7])) : nullptr;
  set_charset(row[8], false, &c.charset_form, &c.charset_id);
  return OCI_SUCCESS;
}

// columns_of()
//   Fills the column list of a table or view.  0 or -1.
sword columns_of(OCISvcCtx &svc, OCIError *errhp, const OCIDescribe &d, OCIParam &list)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call OCIGetColunmsFromTable with params [col_list:%p] [table_name:%s] "
           "[shcema_name:%s]",
           (void *)&list, d.object_name, d.schema_name);
  std::string obj;
  if (!object_literal(svc, d, &obj))
    return escape_failed(errhp);
  std::string sql =
      "SELECT DATA_TYPE, DATA_LENGTH, DATA_PRECISION, "
      "DATA_SCALE, NULLABLE, CHAR_LENGTH, "
      "CHAR_USED, COLUMN_NAME, CHARACTER_SET_NAME FROM "
      "ALL_TAB_COLUMNS WHERE TABLE_NAME = " +
      obj + " AND OWNER = " + d.schema_name + " ORDER BY COLUMN_ID";
  Result res;
  sword rc = run_query(svc, errhp, sql, res);
  if (rc != OCI_SUCCESS)
    return rc;
  my_ulonglong rows = mysql_num_rows(res.get());
  if (rows == 0)
    return not_exist(errhp, d.object_name, strlen(d.object_name));
  for (my_ulonglong i = 0; i < rows; ++i) {
    MYSQL_ROW row;
    if ((rc = next_row(svc, errhp, res, &row)) != OCI_SUCCESS)
      return rc;
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "type:%s, length:%s, precision:%s, scale:%s, nullable:%ss, "
             "char_length:%s, "
             "char_used:%s, character_set_name:%s",
             row[0] ? row[0] : "NULL", row[1] ? row[1] : "NULL", row[2] ? row[2] : "NULL",
             row[3] ? row[3] : "NULL", row[4] ? row[4] : "NULL", row[5] ? row[5] : "NULL",
             row[6] ? row[6] : "NULL", row[8] ? row[8] : "NULL");
    OCIParam *p = nullptr;
    if ((rc = new_param(svc, &p)) != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call OCIDescriptorAlloc error in OCIGetColunmsFromTable");
      return rc;
    }
    memcpy(p->schema_name, list.schema_name, sizeof p->schema_name);
    rc = fill_column(errhp, row, *p);
    adopt(list,
          *p);  // in the tree even when a number failed: freed with the list
    if (rc != OCI_SUCCESS)
      return rc;
  }
  return OCI_SUCCESS;
}

/* ---- procedure or function ---- */

// fill_argument()
//   One ALL_ARGUMENTS row (ARGUMENT_NAME, POSITION, DATA_TYPE, IN_OUT,
//   DATA_LENGTH, DATA_PRECISION, DATA_SCALE, CHARACTER_SET_NAME).
//   0 or -1.
sword fill_argument(OCIError *errhp, MYSQL_ROW row, OCIParam &p)
{
  OCIParamArgument &a = p.specific_attr.arg;
  p.ptype = OCI_PTYPE_ARG;
  copy_text(a.name, row[0], kNameMax);
  long long position = 0, length = 0, precision = 0, scale = 0;
  if (!read_number(errhp, row[1], &position) || !read_number(errhp, row[4], &length) ||
      !read_number(errhp, row[5], &precision) || !read_number(errhp, row[6], &scale))
    return OCI_ERROR;
  a.position = clamp_ub2(position);
  copy_text(a.type_name, row[2], 106);
  a.data_type = get_oracle_type_from_type_str(row[2]);
  const char *io = row[3];
  if (io == nullptr || strcmp(io, "IN") == 0) {
    a.mode = OCI_TYPEPARAM_IN;
  } else if (strcmp(io, "INOUT") == 0) {
    a.mode = OCI_TYPEPARAM_INOUT;
  } else if (strcmp(io, "OUT") == 0) {
    a.mode = OCI_TYPEPARAM_OUT;
  } else {
    DVCI_LOG(LOG_LEVEL_ERROR, "get a error inout str");
    return dvci_error_internal(errhp, "get a error inout str");
  }
  if (a.data_type == SQLT_NUM)
    a.data_size = 22;
  else if (row[4] != nullptr)
    a.data_size = clamp_ub2(length);
  if (row[5] != nullptr)
    a.precision = (sb2)precision;
  if (row[6] != nullptr)
    a.scale = (sb1)scale;
  set_charset(row[7], true, &a.charset_form, &a.charset_id);
  return OCI_SUCCESS;
}

// The argument last added to a list, or NULL.
OCIParam *last_of(OCIParam &list) noexcept
{
  list_entry *head = &list.specific_attr.param_list.params;
  if (head->next == nullptr || le_empty(head))
    return nullptr;
  return static_cast<OCIParam *>(brother2handle(head->prev));
}

// arguments_of()
//   Fills the argument list of a procedure or function.  An OUT row at
//   the position of the argument added just before it is that argument's
//   OUT half: it is not added, and the argument becomes IN OUT.  A routine
//   without arguments gets an empty list.  0 or -1.
sword arguments_of(OCISvcCtx &svc, OCIError *errhp, const OCIDescribe &d, OCIParam &list)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call OCIGetArgumentFromFunc with params [col_list:%p] [func_name:%s] "
           "[schema_name:%s]",
           (void *)&list, d.object_name, d.schema_name);
  std::string obj;
  if (!object_literal(svc, d, &obj))
    return escape_failed(errhp);
  // IN sorts before INOUT and OUT, so the two halves of an argument come
  // IN first.
  std::string sql =
      "SELECT ARGUMENT_NAME, POSITION, DATA_TYPE, IN_OUT, DATA_LENGTH, "
      "DATA_PRECISION, "
      "DATA_SCALE, CHARACTER_SET_NAME FROM ALL_ARGUMENTS WHERE OBJECT_NAME = " +
      obj + " AND OWNER = " + d.schema_name + " ORDER BY POSITION, IN_OUT";
  Result res;
  sword rc = run_query(svc, errhp, sql, res);
  if (rc != OCI_SUCCESS)
    return rc;
  my_ulonglong rows = mysql_num_rows(res.get());
  for (my_ulonglong i = 0; i < rows; ++i) {
    MYSQL_ROW row;
    if ((rc = next_row(svc, errhp, res, &row)) != OCI_SUCCESS)
      return rc;
    DVCI_LOG(LOG_LEVEL_DEBUG,
             "arg_name:%s, position:%s, data_type:%s, inout:%s, data_length:%s, "
             "data_precision:%s, data_scale:%s, character_set_name:%s ",
             row[0] ? row[0] : "NULL", row[1] ? row[1] : "NULL", row[2] ? row[2] : "NULL",
             row[3] ? row[3] : "NULL", row[4] ? row[4] : "NULL", row[5] ? row[5] : "NULL",
             row[6] ? row[6] : "NULL", row[7] ? row[7] : "NULL");
    OCIParam *p = nullptr;
    if (new_param(svc, &p) != OCI_SUCCESS)
      return dvci_error_internal(errhp, "call OCIDescriptorAlloc error in OCIGetArgumentFromFunc");
    memcpy(p->schema_name, list.schema_name, sizeof p->schema_name);
    rc = fill_argument(errhp, row, *p);
    OCIParam *prev = last_of(list);
    if (rc == OCI_SUCCESS && p->specific_attr.arg.mode == OCI_TYPEPARAM_OUT && prev != nullptr &&
        prev->specific_attr.arg.position == p->specific_attr.arg.position) {
      DVCI_LOG(LOG_LEVEL_DEBUG, "get inout argument, skip the out argument");
      prev->specific_attr.arg.mode = OCI_TYPEPARAM_INOUT;
      if ((rc = descriptor_release(p)) != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "call OCIDescriptorFree error in OCIGetArgumentFromFunc");
        return rc;
      }
      continue;
    }
    adopt(list, *p);
    if (rc != OCI_SUCCESS)
      return rc;
  }
  return OCI_SUCCESS;
}

// True for an owner that names the public synonyms.
bool is_public_owner(const char *owner) noexcept
{
  return owner != nullptr && strncasecmp(owner, "__public", 8) == 0;
}

}  // namespace

SplitName split_name(const char *text, size_t len)
{
  const char *end = text + len;
  const char *dot = nullptr;
  bool quoted = false;
  for (const char *p = text; p < end; ++p) {
    if (*p == '"')
      quoted = !quoted;
    else if (*p == '.' && !quoted) {
      dot = p;
      break;
    }
  }
  SplitName n;
  if (dot == nullptr) {
    n.object = name_part(text, end);
  } else {
    n.has_schema = true;
    n.schema = name_part(text, dot);
    n.object = name_part(dot + 1, end);
  }
  return n;
}

// set_names()
//   Splits the caller's name into the handle's object_name and
//   schema_name (the owner operand: a literal, or the current schema; for
//   types the plain schema).  A name ends at its first NUL: nothing after
//   it is read.
//   Returns: 0, or -1 with 4043 for a part that does not fit the handle.
sword set_names(OCISvcCtx &svc, OCIError *errhp, OCIDescribe &d, const char *objptr, ub4 len,
                ub1 objtyp)
{
  SplitName n = split_name(objptr, strnlen(objptr, len));
  std::string schema;
  if (!n.has_schema)
    schema = objtyp == OCI_PTYPE_TYPE ? std::string() : std::string(kCurrentSchema);
  else if (objtyp == OCI_PTYPE_TYPE)
    schema = n.schema;
  else if (!literal(svc.mysql, n.schema, &schema))
    return escape_failed(errhp);
  if (n.object.size() >= sizeof d.object_name || schema.size() >= sizeof d.schema_name) {
    DVCI_LOG(LOG_LEVEL_ERROR, "describe name does not fit: schema %zu, object %zu characters",
             n.schema.size(), n.object.size());
    return not_exist(errhp, objptr, len);
  }
  memcpy(d.object_name, n.object.c_str(), n.object.size() + 1);
  memcpy(d.schema_name, schema.c_str(), schema.size() + 1);
  DVCI_LOG(LOG_LEVEL_DEBUG, "schema_name:%s, object_name:%s", d.schema_name, d.object_name);
  return OCI_SUCCESS;
}

// describe_type()
//   Describes the type the handle names (objptr_type 1: schema_name and
//   object_name; 2: the OCIRef in objptr; 3: the OCIType in objptr)
//   through the type cache into the root d.p_param (ptype 6); a collection
//   type gets its element parameter (ptype 13).
//   Returns: 0 (also for a NULL or unfilled type pointer, with nothing
//   filled); -1 (error recorded); the status of a failed allocation.
sword describe_type(OCISvcCtx &svc, OCIError *errhp, OCIDescribe &d)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call OCIDescribeAnyForType");
  OCIParam &root = *d.p_param;
  root.ptype = OCI_PTYPE_TYPE;
  OCIType *tdo = nullptr;
  if (d.objptr_type == OCI_OTYPE_PTR) {
    tdo = static_cast<OCIType *>(d.objptr);
    if (tdo == nullptr)
      return OCI_SUCCESS;
    if (!object::live_is(tdo, object::Live::Type)) {
      // Another handle, a freed or a foreign block: not read.
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescribeAny: %p is not a type descriptor", (void *)tdo);
      return dvci_error_oci(errhp, 21560, "argument %u is null, invalid, or out of range\n", 3u);
    }
    if (!tdo->is_init && init_ocitype(svc.p_env, errhp, &svc, tdo) != OCI_SUCCESS)
      return dvci_error_internal(errhp, "call init_ocitype fail");
  } else {
    const char *owner = d.schema_name, *name = d.object_name;
    if (d.objptr_type == OCI_OTYPE_REF) {
      const OCIRef *ref = static_cast<const OCIRef *>(d.objptr);
      if (ref == nullptr || !object::live_is(ref, object::Live::Ref))
        return dvci_error_oci(errhp, 21560, "argument %u is null, invalid, or out of range\n", 3u);
      owner = reinterpret_cast<const char *>(ref->owner_name);
      name = reinterpret_cast<const char *>(ref->type_name);
    }
    const ub4 olen = (ub4)strnlen(owner, sizeof(OCIRef::owner_name) - 1);
    const ub4 nlen = (ub4)strnlen(name, sizeof(OCIRef::type_name) - 1);
    // The names are the library's text: the lookup behind OCITypeByName,
    // which would read them as the caller's.
    sword rc = object::type_by_name(
        *svc.p_env, errhp, svc, reinterpret_cast<const oratext *>(owner), olen,
        reinterpret_cast<const oratext *>(name), nlen, OCI_DURATION_SESSION, &tdo);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR, "call OCIDescribeAnyForType::OCITypeByName fail");
      return rc;
    }
  }
  if (tdo == nullptr || !tdo->is_init)
    return OCI_SUCCESS;
  copy_text(root.schema_name, tdo->owner_name, kNameMax);
  copy_text(root.obj_name, tdo->type_name, kNameMax);
  if (d.objptr_type != OCI_OTYPE_NAME) {
    copy_text(reinterpret_cast<OraText *>(d.schema_name), tdo->owner_name,
              sizeof d.schema_name - 1);
    copy_text(reinterpret_cast<OraText *>(d.object_name), tdo->type_name, sizeof d.object_name - 1);
  }
  OCIParamType &t = root.specific_attr.type;
  if (tdo->type != DVCI_TYPE_COLLECTION) {
    t.type_code = OCI_TYPECODE_OBJECT;
    return OCI_SUCCESS;
  }
  t.type_code = OCI_TYPECODE_NAMEDCOLLECTION;
  t.collection_typecode = OCI_TYPECODE_TABLE;
  OCIParam *elem = nullptr;
  sword rc = new_param(svc, &elem);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc descriptor, status:%d(collection)", rc);
    return rc;
  }
  elem->ptype = OCI_PTYPE_TYPE_COLL;
  OCIParamTypeColl &e = elem->specific_attr.typecoll;
  e.param_type = &root;
  // The element's own type code; a named element carries its type's names.
  const DVCI_COMPLEX_TYPE_COLLECTION *node = object::collection_node(tdo);
  e.data_type = node != nullptr ? node->child.type_code : tdo->type_code;
  const DVCI_COMPLEX_TYPE *named = node != nullptr ? node->child.object : nullptr;
  copy_text(e.owner_name, named ? named->owner_name : tdo->owner_name, kNameMax);
  copy_text(e.type_name, named ? named->type_name : tdo->type_name, sizeof e.type_name - 1);
  t.collection_element = elem;
  return OCI_SUCCESS;
}

// describe_type_object()
//   OCIDescribeAny for a type given by reference (2) or pointer (3).
sword describe_type_object(OCISvcCtx &svc, OCIError *errhp, void *objptr, ub4 objnm_len,
                           ub1 objptr_typ, ub1 info_level, OCIDescribe &d)
{
  d.objptr = objptr;
  d.objptr_type = objptr_typ;
  d.objptr_len = objnm_len;
  d.objtype = OCI_PTYPE_TYPE;
  d.info_level = info_level;
  OCIParam *root = nullptr;
  sword rc = new_param(svc, &root);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc descriptor, status:%d", rc);
    return rc;
  }
  d.p_param = root;
  return describe_type(svc, errhp, d);
}

// describe_any()
//   OCIDescribeAny after its handle checks.
//   Returns: 0, -1 (error recorded unless noted).
sword describe_any(OCISvcCtx &svc, OCIError *errhp, void *objptr, ub4 objnm_len, ub1 objptr_typ,
                   ub1 info_level, ub1 objtyp, OCIDescribe &d)
{
  if (objptr_typ != OCI_OTYPE_NAME && objptr_typ != OCI_OTYPE_REF && objptr_typ != OCI_OTYPE_PTR) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescribeAny get error objptr_typ");
    return dvci_error_ora(errhp, 24332, "invalid object type");
  }
  if (objptr_typ != OCI_OTYPE_NAME && objtyp != OCI_PTYPE_TYPE) {
    // References and type pointers name types only.
    DVCI_LOG(LOG_LEVEL_ERROR, "objtyp is not support, objtyp:%hhu", objtyp);
    return dvci_error_internal(
        errhp, "OCIDescribeAny describes references and type pointers only as types");
  }
  if (objptr_typ != OCI_OTYPE_NAME)
    return describe_type_object(svc, errhp, objptr, objnm_len, objptr_typ, info_level, d);
  if (objptr == nullptr || objnm_len == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescribeAny get error objptr or objnm_len");
    return dvci_error_ora(errhp, 3147, "missing mandatory TTC field");
  }
  if (svc.mysql == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescribeAny on a service context without a connection");
    return dvci_error_internal(errhp, "OCIDescribeAny on a service context without a connection");
  }
  sword rc = set_names(svc, errhp, d, static_cast<const char *>(objptr), objnm_len, objtyp);
  if (rc != OCI_SUCCESS)
    return rc;
  d.objptr = objptr;
  d.objptr_type = objptr_typ;
  d.objptr_len = objnm_len;
  d.objtype = objtyp;
  d.info_level = info_level;
  if (objtyp == OCI_PTYPE_UNK) {
    rc = OCIDescribeAnyGetType(&svc, errhp, &d);
    if (rc != OCI_SUCCESS) {
      DVCI_LOG(LOG_LEVEL_ERROR,
               "OCIDescribeAny get OCI_PTYPE_UNK and can not parse type, status:%d", rc);
      return rc;
    }
  }
  switch (d.objtype) {
  case OCI_PTYPE_TABLE:
  case OCI_PTYPE_VIEW:
  case OCI_PTYPE_DATABASE:
  case OCI_PTYPE_PROC:
  case OCI_PTYPE_FUNC:
  case OCI_PTYPE_SYN:
  case OCI_PTYPE_TYPE: break;
  default:
    DVCI_LOG(LOG_LEVEL_ERROR, "objtyp is not support, objtyp:%hhu", d.objtype);
    return OCI_ERROR;
  }
  OCIParam *root = nullptr;
  rc = new_param(svc, &root);
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc descriptor, status:%d", rc);
    return rc;
  }
  d.p_param = root;
  switch (d.objtype) {
  case OCI_PTYPE_TABLE:
  case OCI_PTYPE_VIEW: return OCIDescribeAnyForTableAndView(&svc, errhp, &d, d.objtype);
  case OCI_PTYPE_DATABASE: return OCIDescribeAnyForDatabase(&svc, errhp, &d);
  case OCI_PTYPE_PROC:
  case OCI_PTYPE_FUNC: return OCIDescribeAnyForProcedureAndFunction(&svc, errhp, &d);
  case OCI_PTYPE_TYPE: return describe_type(svc, errhp, d);
  default: return OCIDescribeAnyForSynonym(&svc, errhp, &d);
  }
}

/* ---- the describe steps ---- */

sword get_type(OCISvcCtx &svc, OCIError *errhp, OCIDescribe &d)
{
  std::string obj;
  if (!object_literal(svc, d, &obj))
    return escape_failed(errhp);
  std::string sql = "SELECT OBJECT_TYPE FROM ALL_OBJECTS WHERE OBJECT_NAME = " + obj +
                    " AND OWNER = " + d.schema_name;
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIDescribeAnyGetType call sql:[%s] to get type", sql.c_str());
  Result res;
  MYSQL_ROW row;
  sword rc = object_row(svc, errhp, d, sql, res, &row);
  if (rc != OCI_SUCCESS)
    return rc;
  static const struct {
    const char *text;
    ub1 kind;
  } kinds[] = {{"TABLE", OCI_PTYPE_TABLE},
               {"VIEW", OCI_PTYPE_VIEW},
               {"PROCEDURE", OCI_PTYPE_PROC},
               {"FUNCTION", OCI_PTYPE_FUNC},
               {"SYNONYM", OCI_PTYPE_SYN}};
  const char *type = row[0];
  if (type == nullptr) {
    DVCI_LOG(LOG_LEVEL_DEBUG, "TypeStrToCode get NULL type");
  } else {
    for (const auto &k : kinds) {
      if (strcmp(type, k.text) == 0) {
        DVCI_LOG(LOG_LEVEL_DEBUG, "TypeStrToCode get type:%d", (int)k.kind);
        DVCI_LOG(LOG_LEVEL_DEBUG, "parse OCI_PTYPE_UNK to %hhu", k.kind);
        d.objtype = k.kind;
        return OCI_SUCCESS;
      }
    }
    DVCI_LOG(LOG_LEVEL_DEBUG, "type:%s can not parse", type);
  }
  DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescribeAnyGetType can not get type");
  return not_exist_caller(errhp, d);
}

sword table_and_view(OCISvcCtx &svc, OCIError *errhp, OCIDescribe &d, ub1 objtype)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call OCIDescribeAnyForTableAndView for [type:%hhu] [object_name:%.*s]",
           objtype, (int)strlen(d.object_name), d.object_name);
  std::string obj;
  if (!object_literal(svc, d, &obj))
    return escape_failed(errhp);
  std::string sql;
  if (objtype == OCI_PTYPE_TABLE)
    sql =
        "SELECT O.OBJECT_ID, O.OBJECT_NAME, O.OWNER, O.OBJECT_TYPE, "
        "O.TEMPORARY, T.DURATION "
        "FROM ALL_OBJECTS O LEFT JOIN ALL_TABLES T ON T.OWNER = O.OWNER AND "
        "T.TABLE_NAME = O.OBJECT_NAME WHERE O.OBJECT_TYPE = 'TABLE' AND "
        "O.OBJECT_NAME = " +
        obj + " AND O.OWNER = " + d.schema_name;
  else
    sql =
        "SELECT OBJECT_ID, OBJECT_NAME, OWNER, OBJECT_TYPE, TEMPORARY FROM "
        "ALL_OBJECTS "
        "WHERE OBJECT_TYPE = 'VIEW' AND OBJECT_NAME = " +
        obj + " AND OWNER = " + d.schema_name;
  Result res;
  MYSQL_ROW row;
  sword rc = object_row(svc, errhp, d, sql, res, &row);
  if (rc != OCI_SUCCESS)
    return rc;
  OCIParam &root = *d.p_param;
  if (row[3] != nullptr && strcmp(row[3], "TABLE") == 0) {
    root.ptype = OCI_PTYPE_TABLE;
  } else if (row[3] != nullptr && strcmp(row[3], "VIEW") == 0) {
    root.ptype = OCI_PTYPE_VIEW;
  } else {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescribeAnyForTableAndView get error type");
    return not_exist_caller(errhp, d);
  }
  OCIParamTableAndView &tv = root.specific_attr.table_and_view;
  long long id = 0;
  if (!read_number(errhp, row[0], &id))
    return OCI_ERROR;
  root.obj_id = (ub4)id;
  tv.objid = root.obj_id;
  copy_text(root.obj_name, d.object_name, kNameMax);
  if (row[2] != nullptr)
    copy_text(root.schema_name, row[2], kNameMax);
  tv.is_temporary = (row[4] != nullptr && row[4][0] == 'Y') ? 1 : 0;
  if (root.ptype == OCI_PTYPE_TABLE) {
    const char *dur = objtype == OCI_PTYPE_TABLE ? row[5] : nullptr;
    if (dur != nullptr && strcmp(dur, "SYS$SESSION") == 0)
      tv.duration = OCI_DURATION_SESSION;
    else if (dur != nullptr && strcmp(dur, "SYS$TRANSACTION") == 0)
      tv.duration = OCI_DURATION_TRANS;
    else
      tv.duration = OCI_DURATION_NULL;
  }
  OCIParam *list = nullptr;
  if ((rc = new_list(svc, root, &list)) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call OCIDescriptorAlloc error in OCIDescribeAnyForTableAndView");
    return rc;
  }
  tv.col_list = list;
  rc = columns_of(svc, errhp, d, *list);
  tv.number_of_cols = list->specific_attr.param_list.number_of_params;
  if (rc != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call OCIGetColunmsFromTable error in OCIDescribeAnyForTableAndView");
    return rc;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call OCIGetColunmsFromTable get %u colunms in "
           "OCIDescribeAnyForTableAndView",
           (unsigned)tv.number_of_cols);
  return OCI_SUCCESS;
}

sword procedure_and_function(OCISvcCtx &svc, OCIError *errhp, OCIDescribe &d)
{
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call OCIDescribeAnyForProcedureAndFunction for [type:%hhu] "
           "[object_name:%.*s]",
           d.objtype, (int)strlen(d.object_name), d.object_name);
  std::string obj;
  if (!object_literal(svc, d, &obj))
    return escape_failed(errhp);
  std::string sql = "SELECT OWNER, OBJECT_TYPE FROM ALL_PROCEDURES WHERE OBJECT_NAME = " + obj +
                    " AND OWNER = " + d.schema_name;
  Result res;
  sword rc = run_query(svc, errhp, sql, res);
  if (rc != OCI_SUCCESS)
    return rc;
  if (mysql_num_rows(res.get()) == 0)
    return not_exist_caller(errhp, d);
  MYSQL_ROW row = mysql_fetch_row(res.get());
  if (row == nullptr)
    return dvci_error_internal(errhp,
                               "call mysql_fetch_row error, get NULL in "
                               "OCIDescribeAnyForProcedureAndFunction");
  OCIParam &root = *d.p_param;
  if (row[1] != nullptr && strcmp(row[1], "PROCEDURE") == 0) {
    root.ptype = OCI_PTYPE_PROC;
  } else if (row[1] != nullptr && strcmp(row[1], "FUNCTION") == 0) {
    root.ptype = OCI_PTYPE_FUNC;
  } else {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "OCIDescribeAnyForProcedureAndFunction get "
             "object type is not procudure");
    return not_exist_caller(errhp, d);
  }
  OCIParamProcedureAndFunction &f = root.specific_attr.func;
  copy_text(root.obj_name, d.object_name, kNameMax);
  copy_text(f.name, d.object_name, kNameMax);
  copy_text(root.schema_name, row[0], kNameMax);
  OCIParam *list = nullptr;
  if ((rc = new_list(svc, root, &list)) != OCI_SUCCESS) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "call OCIDescriptorAlloc error in "
             "OCIDescribeAnyForProcedureAndFunction");
    return rc;
  }
  f.args = list;
  if ((rc = arguments_of(svc, errhp, d, *list)) != OCI_SUCCESS)
    return rc;
  DVCI_LOG(LOG_LEVEL_DEBUG,
           "call OCIGetArgumentFromFunc get %u colunms in "
           "OCIDescribeAnyForProcedureAndFunction",
           (unsigned)list->specific_attr.param_list.number_of_params);
  return OCI_SUCCESS;
}

sword synonym(OCISvcCtx &svc, OCIError *errhp, OCIDescribe &d)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call OCIGetSynonymFromAllSynonyms");
  std::string obj;
  if (!object_literal(svc, d, &obj))
    return escape_failed(errhp);
  std::string sql =
      "SELECT OWNER, SYNONYM_NAME, TABLE_OWNER, TABLE_NAME, "
      "DB_LINK FROM ALL_SYNONYMS WHERE "
      "SYNONYM_NAME = " +
      obj + " AND ((OWNER = " + kCurrentSchema + " AND OWNER = " + d.schema_name +
      ") OR OWNER = '__public')";
  Result res;
  sword rc = run_query(svc, errhp, sql, res);
  if (rc != OCI_SUCCESS)
    return rc;
  my_ulonglong rows = mysql_num_rows(res.get());
  if (rows == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "04043: Object string does not exist");
    return dvci_error_ora(errhp, 4043, "Object string does not exist");
  }
  OCIParam &root = *d.p_param;
  root.ptype = OCI_PTYPE_SYN;
  OCIParamSynonyms &s = root.specific_attr.synon;
  bool taken = false;
  for (my_ulonglong i = 0; i < rows; ++i) {
    MYSQL_ROW row;
    if ((rc = next_row(svc, errhp, res, &row)) != OCI_SUCCESS)
      return rc;
    if (is_public_owner(row[0]) && (taken || !d.is_public))
      continue;
    copy_text(root.obj_name, row[1], kNameMax);
    copy_text(s.synonym_name, row[1], kNameMax);
    copy_text(root.schema_name, row[0], kNameMax);
    copy_text(s.owner, row[0], kNameMax);
    copy_text(s.table_owner, row[2], kNameMax);
    copy_text(s.table_name, row[3], kNameMax);
    copy_text(s.db_link, row[4], kNameMax);
    DVCI_LOG(LOG_LEVEL_ERROR, "owner_str:%s,table_owner_str:%s,table_name_str:%s,db_link_str:%s",
             (const char *)s.owner, (const char *)s.table_owner, (const char *)s.table_name,
             (const char *)s.db_link);
    taken = true;
  }
  if (!taken) {
    DVCI_LOG(LOG_LEVEL_ERROR, "04043: Object string does not exist");
    return dvci_error_ora(errhp, 4043, "Object string does not exist");
  }
  return OCI_SUCCESS;
}

sword database(OCISvcCtx &svc, OCIError *errhp, OCIDescribe &d)
{
  DVCI_LOG(LOG_LEVEL_DEBUG, "call OCIDescribeAnyForDatabase");
  Result res;
  sword rc = run_query(svc, errhp, "SELECT @@version FROM DUAL LIMIT 1", res);
  if (rc != OCI_SUCCESS)
    return rc;
  if (mysql_num_rows(res.get()) == 0)
    return dvci_error_internal(errhp, "call mysql_num_rows get 0 in OCIGetColunmsFromDatabase");
  MYSQL_ROW row;
  if ((rc = next_row(svc, errhp, res, &row)) != OCI_SUCCESS)
    return rc;
  OCIParam &root = *d.p_param;
  root.ptype = OCI_PTYPE_DATABASE;
  if (row[0] != nullptr)
    copy_text(root.specific_attr.db.version, row[0], kNameMax);
  return OCI_SUCCESS;
}

// A describe step's entry: the context must be connected and the handle
// must hold a root parameter.
bool step_ok(OCISvcCtx *svchp, OCIDescribe *dschp) noexcept
{
  return handle_is(svchp, OCI_HTYPE_SVCCTX) && svchp->mysql != nullptr &&
         handle_is(dschp, OCI_HTYPE_DESCRIBE);
}

bool has_root(const OCIDescribe *dschp) noexcept
{
  return handle_is(dschp->p_param, OCI_DTYPE_PARAM);
}

}  // namespace describe
}  // namespace dvoci

using namespace dvoci;
using namespace dvoci::describe;

/* ---- type maps ---- */

extern "C" ub2 get_oracle_type_from_type_str(const char *type_str)
{
  static const struct {
    const char *text;
    ub2 code;
  } names[] = {{"NUMBER", SQLT_NUM},
               {"CHAR", SQLT_AFC},
               {"VARCHAR2", SQLT_CHR},
               {"VARCHAR", SQLT_CHR},
               {"FLOAT", SQLT_NUM},
               {"BINARY_FLOAT", SQLT_IBFLOAT},
               {"BINARY_DOUBLE", SQLT_IBDOUBLE},
               {"BLOB", SQLT_BLOB},
               {"CLOB", SQLT_CLOB},
               {"DATE", SQLT_DAT},
               {"NVARCHAR2", SQLT_CHR}};
  if (type_str == nullptr)
    return kUnmapped;
  for (const auto &n : names)
    if (strcmp(type_str, n.text) == 0)
      return n.code;
  if (strncmp(type_str, "TIMESTAMP", 9) == 0) {
    const char *rest = strlen(type_str) > 9 ? strchr(type_str + 9, 'W') : nullptr;
    if (rest == nullptr)
      rest = "";
    if (strcmp(rest, "WITH TIME ZONE") == 0)
      return SQLT_TIMESTAMP_TZ;
    if (strcmp(rest, "WITH LOCAL TIME ZONE") == 0)
      return SQLT_TIMESTAMP_LTZ;
    return SQLT_TIMESTAMP;
  }
  DVCI_LOG(LOG_LEVEL_DEBUG, "get error type name %s", type_str);
  return kUnmapped;
}

/* ---- the describe steps, by their names ---- */

extern "C" sword OCIDescribeAnyGetType(OCISvcCtx *svchp, OCIError *errhp, OCIDescribe *dschp)
{
  if (!step_ok(svchp, dschp))
    return OCI_INVALID_HANDLE;
  return get_type(*svchp, errhp, *dschp);
}

extern "C" sword OCIDescribeAnyForTableAndView(OCISvcCtx *svchp, OCIError *errhp,
                                               OCIDescribe *dschp, ub1 objtype)
{
  if (!step_ok(svchp, dschp) || !has_root(dschp))
    return OCI_INVALID_HANDLE;
  return table_and_view(*svchp, errhp, *dschp, objtype);
}

extern "C" sword OCIDescribeAnyForProcedureAndFunction(OCISvcCtx *svchp, OCIError *errhp,
                                                       OCIDescribe *dschp)
{
  if (!step_ok(svchp, dschp) || !has_root(dschp))
    return OCI_INVALID_HANDLE;
  return procedure_and_function(*svchp, errhp, *dschp);
}

extern "C" sword OCIDescribeAnyForSynonym(OCISvcCtx *svchp, OCIError *errhp, OCIDescribe *dschp)
{
  if (!step_ok(svchp, dschp) || !has_root(dschp))
    return OCI_INVALID_HANDLE;
  return synonym(*svchp, errhp, *dschp);
}

extern "C" sword OCIDescribeAnyForDatabase(OCISvcCtx *svchp, OCIError *errhp, OCIDescribe *dschp)
{
  if (!step_ok(svchp, dschp) || !has_root(dschp))
    return OCI_INVALID_HANDLE;
  return database(*svchp, errhp, *dschp);
}

/* ---- OCIDescribeAny ---- */

// OCIDescribeAny()
//   Describes the object named by objptr (objptr_typ 1: a name of
//   objnm_len bytes, optionally "schema.object"; UTF-16 in a UTF-16
//   environment) into dschp->p_param.
//   Returns: 0; -1 (error recorded on errhp; 29275 for a name that is not
//   UTF-16 in a UTF-16 environment, with nothing sent); -2 for a NULL or
//   mistyped handle.  Lock: the describe handle's mutex in threaded
//   environments.
extern "C" sword OCIDescribeAny(OCISvcCtx *svchp, OCIError *errhp, void *objptr, ub4 objnm_len,
                                ub1 objptr_typ, ub1 info_level, ub1 objtyp, OCIDescribe *dschp)
{
  DVCI_API_CALL_TEXT(call, "OCIDescribeAny",
                     Check(dschp, OCI_HTYPE_DESCRIBE, errhp, ErrHp::Required, Lock::Handle),
                     "call OCIDescribeAny with params [svchp:%p] [errhp:%p][objptr:%p] "
                     "[objnm_len:%u] "
                     "[objptr_typ:%hhu] [info_level:%hhu][objtyp:%hhu] [dschp:%p]",
                     (void *)svchp, (void *)errhp, objptr, objnm_len, objptr_typ, info_level,
                     objtyp, (void *)dschp);
  if (!handle_is(svchp, OCI_HTYPE_SVCCTX) || !call.entered())
    return call.finish(OCI_INVALID_HANDLE);
  return call.run([&] {
    if (objptr_typ != OCI_OTYPE_NAME || objptr == nullptr || !utf16_of(svchp))
      return describe_any(*svchp, errhp, objptr, objnm_len, objptr_typ, info_level, objtyp, *dschp);
    TextIn name;
    if (!name.read(svchp->p_env, objptr, objnm_len))
      return refuse_utf16(errhp);
    sword rc = describe_any(*svchp, errhp, const_cast<char *>(name.c_str()), name.len(), objptr_typ,
                            info_level, objtyp, *dschp);
    // The handle keeps the caller's name, not the converted copy.
    dschp->objptr = objptr;
    dschp->objptr_len = objnm_len;
    return rc;
  });
}
