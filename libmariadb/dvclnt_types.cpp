// Named types: get_complex_type and free_complex_type.
//
// The test server keeps no type descriptions of its own.  They are read
// from three dictionary views that the schema provides (ALL_TYPES,
// ALL_TYPE_ATTRS, ALL_COLL_TYPES, with the column names of the
// Oracle-compatible dictionary) on the caller's connection:
//   ALL_TYPES       OWNER, TYPE_NAME, TYPECODE ('OBJECT' or 'COLLECTION'),
//                   ATTRIBUTES (number of attribute rows)
//   ALL_TYPE_ATTRS  OWNER, TYPE_NAME, ATTR_NAME, ATTR_TYPE_OWNER,
//                   ATTR_TYPE_NAME, LENGTH, PRECISION, SCALE, ATTR_NO
//   ALL_COLL_TYPES  OWNER, TYPE_NAME, COLL_TYPE ('VARYING ARRAY' or
//                   'TABLE'), UPPER_BOUND, ELEM_TYPE_OWNER,
//                   ELEM_TYPE_NAME, LENGTH, PRECISION, SCALE
// An attribute or element whose type has an owner is a named type and is
// described in turn; one without owner is a built-in type, mapped by its
// name (kind_of_builtin).  XMLTYPE is built in: a node whose content is
// text.  The dictionary keeps no type versions: every type is version 1.
// Names reach the queries only as escaped string literals.  One lookup
// asks about each type once: a type met again is copied from the nodes
// already described (Memo).
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "dvclnt_internal.h"

namespace {

using dvclnt::set_own_error;

// Nesting deeper than this is taken for a cycle in the dictionary rows.
constexpr int kMaxDepth = 16;

// The current schema, as the server evaluates it for unqualified names.
const char kCurrentSchema[] = "SYS_CONTEXT('USERENV', 'CURRENT_SCHEMA')";

struct Builtin {
  const char *name;
  enum_types kind;
};

// Built-in type names of the dictionary and the kinds they map to.
const Builtin kBuiltins[] = {
    {"NUMBER", TYPE_NUMBER},          {"VARCHAR2", TYPE_VARCHAR2},
    {"VARCHAR", TYPE_VARCHAR2},       {"CHAR", TYPE_CHAR},
    {"DATE", TYPE_DATE},              {"RAW", TYPE_RAW},
    {"INTEGER", TYPE_LONG},           {"PLS_INTEGER", TYPE_LONG},
    {"BINARY_INTEGER", TYPE_LONG},    {"BIGINT", TYPE_LONGLONG},
    {"TINYINT", TYPE_TINY},           {"SMALLINT", TYPE_SHORT},
    {"BINARY_FLOAT", TYPE_FLOAT},     {"BINARY_DOUBLE", TYPE_DOUBLE},
    {"NVARCHAR2", TYPE_NVARCHAR2},    {"FLOAT", TYPE_DV_NUMBER_FLOAT},
};

bool starts_with(const char *s, const char *prefix)
{
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

bool ends_with(const char *s, const char *suffix)
{
  size_t n = strlen(s), m = strlen(suffix);
  return n >= m && strcmp(s + n - m, suffix) == 0;
}

// kind_of_builtin()
//   The kind of a built-in type name ("TIMESTAMP(6) WITH TIME ZONE",
//   "INTERVAL DAY(2) TO SECOND(6)", ...); TYPE_UNKNOW for any other.
enum_types kind_of_builtin(const char *name)
{
  for (const Builtin &b : kBuiltins)
    if (strcmp(name, b.name) == 0)
      return b.kind;
  if (starts_with(name, "TIMESTAMP")) {
    if (ends_with(name, "WITH LOCAL TIME ZONE"))
      return TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE;
    if (ends_with(name, "WITH TIME ZONE"))
      return TYPE_DV_TIMESTAMP_WITH_TIME_ZONE;
    return TYPE_DV_TIMESTAMP_NANO;
  }
  if (starts_with(name, "INTERVAL YEAR"))
    return TYPE_DV_INTERVAL_YM;
  if (starts_with(name, "INTERVAL DAY"))
    return TYPE_DV_INTERVAL_DS;
  if (strcmp(name, "XMLTYPE") == 0)
    return TYPE_XMLTYPE;
  return TYPE_UNKNOW;
}

bool is_xmltype(const char *owner, const char *name)
{
  return strcmp(name, "XMLTYPE") == 0 && (owner == nullptr || *owner == '\0' ||
                                           strcmp(owner, "SYS") == 0);
}

// A stored text result, freed on every path.
class Rows
{
public:
  Rows() = default;
  Rows(const Rows &) = delete;
  Rows &operator=(const Rows &) = delete;
  ~Rows()
  {
    if (res_ != nullptr)
      mysql_free_result(res_);
  }
  // Runs the query and stores its rows; false on a failure (left on the
  // connection).
  bool run(MYSQL *m, const std::string &sql)
  {
    if (mysql_real_query(m, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
      return false;
    res_ = mysql_store_result(m);
    return res_ != nullptr;
  }
  MYSQL_ROW next() { return mysql_fetch_row(res_); }
  my_ulonglong count() { return mysql_num_rows(res_); }

private:
  MYSQL_RES *res_ = nullptr;
};

// literal()
//   text as an escaped string literal; false when escaping fails.
bool literal(MYSQL *m, const char *text, std::string *out)
{
  size_t n = strlen(text);
  std::string buf(n * 2 + 1, '\0');
  unsigned long k = mysql_real_escape_string(m, &buf[0], text, static_cast<unsigned long>(n));
  if (k == static_cast<unsigned long>(-1))
    return false;
  *out = "'" + buf.substr(0, k) + "'";
  return true;
}

unsigned long to_ulong(const char *s)
{
  return s ? strtoul(s, nullptr, 10) : 0;
}

void copy_name(char *dst, const char *src)
{
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  strncpy(dst, src, DV_COMPLEX_NAME_SIZE - 1);
  dst[DV_COMPLEX_NAME_SIZE - 1] = '\0';
}

COMPLEX_TYPE *new_node(enum_types kind, unsigned int nchild)
{
  auto *t = static_cast<COMPLEX_TYPE *>(calloc(1, sizeof(COMPLEX_TYPE)));
  if (t == nullptr)
    return nullptr;
  t->type = kind;
  t->is_valid = 1;
  t->version = 1;
  t->attr_no = nchild;
  if (nchild > 0) {
    t->child = static_cast<COMPLEX_CHILD_TYPE *>(calloc(nchild, sizeof(COMPLEX_CHILD_TYPE)));
    if (t->child == nullptr) {
      free(t);
      return nullptr;
    }
  }
  return t;
}

// The types one lookup has described so far, by owner and name: a type
// that occurs again (two attributes of one type, the same type on several
// levels) is copied from here instead of being asked of the server again,
// so a lookup asks about each type once.  The nodes belong to the tree
// being built; `added` lists the keys in the order they were entered, so
// that a subtree that is thrown away takes its entries with it.
struct Memo {
  std::unordered_map<std::string, const COMPLEX_TYPE *> done;
  std::vector<std::string> added;
};

std::string memo_key(const char *owner, const char *name)
{
  return std::string(owner) + '\0' + name;
}

// copy_tree()
//   A deep copy of a described node with all its nested nodes; NULL when
//   memory is short (nothing left allocated).
COMPLEX_TYPE *copy_tree(const COMPLEX_TYPE *src)
{
  auto *t = static_cast<COMPLEX_TYPE *>(malloc(sizeof(COMPLEX_TYPE)));
  if (t == nullptr)
    return nullptr;
  *t = *src;
  t->child = nullptr;
  if (src->child == nullptr || src->attr_no == 0)
    return t;
  t->child = static_cast<COMPLEX_CHILD_TYPE *>(calloc(src->attr_no, sizeof(COMPLEX_CHILD_TYPE)));
  if (t->child == nullptr) {
    free(t);
    return nullptr;
  }
  for (unsigned int i = 0; i < src->attr_no; ++i) {
    t->child[i] = src->child[i];
    t->child[i].object = nullptr;
  }
  for (unsigned int i = 0; i < src->attr_no; ++i) {
    if (src->child[i].object == nullptr)
      continue;
    t->child[i].object = copy_tree(src->child[i].object);
    if (t->child[i].object == nullptr) {
      free_complex_type(t);
      return nullptr;
    }
  }
  return t;
}

COMPLEX_TYPE *describe(MYSQL *m, const char *owner, const char *name, int depth, Memo *memo);

COMPLEX_TYPE *xmltype_node()
{
  COMPLEX_TYPE *t = new_node(TYPE_XMLTYPE, 1);
  if (t == nullptr)
    return nullptr;
  copy_name(t->owner_name, "SYS");
  copy_name(t->type_name, "XMLTYPE");
  t->child[0].type = TYPE_VARCHAR2;
  t->child[0].attr_no = 1;
  return t;
}

// fill_child()
//   One attribute or element: a named type (type_owner given) is described
//   in turn, a built-in one is mapped by its name.  A named type that
//   cannot be found makes the parent invalid.  False when the server
//   could not be asked or memory is short.
bool fill_child(MYSQL *m, COMPLEX_TYPE *parent, COMPLEX_CHILD_TYPE *c, const char *type_owner,
                const char *type_name, MYSQL_ROW num, int depth, Memo *memo)
{
  c->length = to_ulong(num[0]);
  c->precision = static_cast<unsigned int>(to_ulong(num[1]));
  c->scale = num[2] ? atoi(num[2]) : 0;
  if (type_name == nullptr) {
    c->type = TYPE_UNKNOW;
    return true;
  }
  if (is_xmltype(type_owner, type_name)) {
    c->type = TYPE_XMLTYPE;
    c->object = xmltype_node();
    return c->object != nullptr;
  }
  if (type_owner == nullptr || *type_owner == '\0') {
    c->type = kind_of_builtin(type_name);
    return true;
  }
  if (depth >= kMaxDepth) {
    parent->is_valid = 0;
    c->type = TYPE_UNKNOW;
    return true;
  }
  auto seen = memo->done.find(memo_key(type_owner, type_name));
  if (seen != memo->done.end()) {
    c->object = copy_tree(seen->second);
    if (c->object == nullptr) {
      set_own_error(m, CR_OUT_OF_MEMORY, "HY000", "out of memory describing a type");
      return false;
    }
  } else {
    c->object = describe(m, type_owner, type_name, depth + 1, memo);
  }
  if (c->object == nullptr) {
    if (mysql_errno(m) == CR_UNKNOWN_ERROR) {  // not in the dictionary
      parent->is_valid = 0;
      c->type = TYPE_UNKNOW;
      return true;
    }
    return false;
  }
  c->type = c->object->type;
  if (!c->object->is_valid)
    parent->is_valid = 0;
  return true;
}

bool fill_object(MYSQL *m, COMPLEX_TYPE *t, const std::string &where, unsigned int declared,
                 int depth, Memo *memo)
{
  Rows rows;
  if (!rows.run(m, "SELECT ATTR_NAME, ATTR_TYPE_OWNER, ATTR_TYPE_NAME, LENGTH, \"PRECISION\", SCALE, "
                   "ATTR_NO FROM ALL_TYPE_ATTRS WHERE " + where + " ORDER BY ATTR_NO"))
    return false;
  unsigned int n = static_cast<unsigned int>(rows.count());
  if (n != declared)
    t->is_valid = 0;
  if (n == 0)
    return true;
  t->child = static_cast<COMPLEX_CHILD_TYPE *>(calloc(n, sizeof(COMPLEX_CHILD_TYPE)));
  if (t->child == nullptr) {
    set_own_error(m, CR_OUT_OF_MEMORY, "HY000", "out of memory describing a type");
    return false;
  }
  t->attr_no = n;
  for (unsigned int i = 0; i < n; ++i) {
    MYSQL_ROW r = rows.next();
    if (r == nullptr)
      return false;
    COMPLEX_CHILD_TYPE &c = t->child[i];
    copy_name(c.attr_name, r[0]);
    c.attr_no = static_cast<unsigned int>(to_ulong(r[6]));
    if (!fill_child(m, t, &c, r[1], r[2], r + 3, depth, memo))
      return false;
  }
  return true;
}

bool fill_collection(MYSQL *m, COMPLEX_TYPE *t, const std::string &where, int depth, Memo *memo)
{
  Rows rows;
  if (!rows.run(m, "SELECT COLL_TYPE, UPPER_BOUND, ELEM_TYPE_OWNER, ELEM_TYPE_NAME, LENGTH, "
                   "\"PRECISION\", SCALE FROM ALL_COLL_TYPES WHERE " + where))
    return false;
  t->attr_no = 1;
  t->child = static_cast<COMPLEX_CHILD_TYPE *>(calloc(1, sizeof(COMPLEX_CHILD_TYPE)));
  if (t->child == nullptr) {
    set_own_error(m, CR_OUT_OF_MEMORY, "HY000", "out of memory describing a type");
    return false;
  }
  t->child[0].attr_no = 1;
  MYSQL_ROW r = rows.next();
  if (r == nullptr) {
    t->is_valid = 0;
    t->child[0].type = TYPE_UNKNOW;
    return true;
  }
  t->is_varray = r[0] != nullptr && strcmp(r[0], "VARYING ARRAY") == 0;
  t->upper_bound = to_ulong(r[1]);
  return fill_child(m, t, &t->child[0], r[2], r[3], r + 4, depth, memo);
}

// describe()
//   The tree of owner.name (owner NULL or empty: the current schema),
//   entered into memo once complete.  NULL with CR_UNKNOWN_ERROR on the
//   connection when there is no such type, or with the failure of the
//   server or of memory.
COMPLEX_TYPE *describe(MYSQL *m, const char *owner, const char *name, int depth, Memo *memo)
{
  if (is_xmltype(owner, name)) {
    COMPLEX_TYPE *t = xmltype_node();
    if (t == nullptr)
      set_own_error(m, CR_OUT_OF_MEMORY, "HY000", "out of memory describing a type");
    return t;
  }
  std::string name_lit, owner_lit;
  if (!literal(m, name, &name_lit) ||
      (owner != nullptr && *owner != '\0' && !literal(m, owner, &owner_lit))) {
    set_own_error(m, CR_UNKNOWN_ERROR, "HY000", "type name cannot be escaped");
    return nullptr;
  }
  if (owner_lit.empty())
    owner_lit = kCurrentSchema;
  {
    Rows rows;
    if (!rows.run(m, "SELECT OWNER, TYPE_NAME, TYPECODE, ATTRIBUTES FROM ALL_TYPES WHERE "
                     "TYPE_NAME = " + name_lit + " AND OWNER = " + owner_lit))
      return nullptr;
    MYSQL_ROW r = rows.next();
    if (r == nullptr || r[0] == nullptr || r[2] == nullptr) {
      set_own_error(m, CR_UNKNOWN_ERROR, "HY000", "type %s.%s is not in the dictionary",
                    owner && *owner ? owner : "(current schema)", name);
      return nullptr;
    }
    const bool coll = strcmp(r[2], "COLLECTION") == 0;
    COMPLEX_TYPE *t = new_node(coll ? TYPE_COLLECTION : TYPE_OBJECT, 0);
    if (t == nullptr) {
      set_own_error(m, CR_OUT_OF_MEMORY, "HY000", "out of memory describing a type");
      return nullptr;
    }
    copy_name(t->owner_name, r[0]);
    copy_name(t->type_name, r[1]);
    if (!coll && strcmp(r[2], "OBJECT") != 0)
      t->is_valid = 0;
    const unsigned int declared = static_cast<unsigned int>(to_ulong(r[3]));
    std::string owner_exact;
    if (!literal(m, t->owner_name, &owner_exact)) {
      free_complex_type(t);
      set_own_error(m, CR_UNKNOWN_ERROR, "HY000", "type name cannot be escaped");
      return nullptr;
    }
    const std::string where = "OWNER = " + owner_exact + " AND TYPE_NAME = " + name_lit;
    const size_t mark = memo->added.size();
    bool ok = coll ? fill_collection(m, t, where, depth, memo)
                   : fill_object(m, t, where, declared, depth, memo);
    if (ok) {
      try {
        std::string key = memo_key(t->owner_name, t->type_name);
        if (memo->done.count(key) == 0) {
          memo->added.push_back(key);  // first, so that a failure below leaves nothing behind
          memo->done.emplace(std::move(key), t);
        }
      } catch (...) {
        ok = false;
        set_own_error(m, CR_OUT_OF_MEMORY, "HY000", "out of memory describing a type");
      }
    }
    if (!ok) {
      // Entries for nodes of this subtree go with it.
      while (memo->added.size() > mark) {
        memo->done.erase(memo->added.back());
        memo->added.pop_back();
      }
      free_complex_type(t);
      return nullptr;
    }
    return t;
  }
}

}  // namespace

COMPLEX_TYPE *get_complex_type(MYSQL *mysql, const char *owner, const char *type_name)
{
  if (mysql == nullptr || mysql->impl == nullptr)
    return nullptr;
  if (type_name == nullptr || *type_name == '\0') {
    set_own_error(mysql, CR_UNKNOWN_ERROR, "HY000", "type name is empty");
    return nullptr;
  }
  try {
    Memo memo;
    return describe(mysql, owner, type_name, 0, &memo);
  } catch (const std::bad_alloc &) {
    set_own_error(mysql, CR_OUT_OF_MEMORY, "HY000", "out of memory describing a type");
    return nullptr;
  }
}

void free_complex_type(COMPLEX_TYPE *type)
{
  if (type == nullptr)
    return;
  if (type->child != nullptr) {
    for (unsigned int i = 0; i < type->attr_no; ++i)
      free_complex_type(type->child[i].object);
    free(type->child);
  }
  free(type);
}
