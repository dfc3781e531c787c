// Type descriptors: the kind tables, the conversion of the client
// library's type tree into the library's own, the instance layout, the
// per-environment type cache and the OCI type calls.
//
// The cache is the environment's tdo_list: descriptors tagged
// "owner.type" (released with release_ocitype) and the untagged element
// descriptors of OCITypeCollElem.  Every change of the list and every
// lookup in it happens under the environment's mutex in threaded
// environments; the server is asked before the mutex is taken.
#include <limits.h>
#include <string.h>

#include <string>

#include "mysql.h"
#include "core/oci_api.h"
#include "objects/oci_describe.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_memory.h"
#include "objects/oci_object.h"
#include "core/oci_svc_handle.h"
#include "core/oci_utf16.h"

using namespace dvoci;
using dvoci::object::arg_error;

namespace {

/* ---- kind tables ---- */

struct KindInfo {
  ub2 code;  // OCI type code
  int slot;  // slot size in bytes
  ub2 dty;   // bind data type
};

constexpr KindInfo kKinds[] = {
    {OCI_TYPECODE_NUMBER, 22, SQLT_VNU},          // 0 NUMBER
    {OCI_TYPECODE_VARCHAR2, 8, SQLT_CHR},         // 1 VARCHAR2
    {OCI_TYPECODE_CHAR, 8, SQLT_CHR},             // 2 CHAR
    {OCI_TYPECODE_DATE, 8, SQLT_ODT},             // 3 DATE
    {OCI_TYPECODE_OBJECT, 8, SQLT_NTY},           // 4 OBJECT
    {OCI_TYPECODE_NAMEDCOLLECTION, 40, 122},      // 5 COLLECTION
    {OCI_TYPECODE_RAW, 8, SQLT_BIN},              // 6 RAW
    {OCI_TYPECODE_INTEGER, 22, SQLT_VNU},         // 7 LONG
    {OCI_TYPECODE_INTEGER, 22, SQLT_VNU},         // 8 LONGLONG
    {OCI_TYPECODE_INTEGER, 22, SQLT_VNU},         // 9 TINY
    {OCI_TYPECODE_INTEGER, 22, SQLT_VNU},         // 10 SHORT
    {OCI_TYPECODE_BFLOAT, 4, 21},                 // 11 FLOAT
    {OCI_TYPECODE_BDOUBLE, 8, 22},                // 12 DOUBLE
    {OCI_TYPECODE_VARCHAR2, 8, SQLT_CHR},         // 13 NVARCHAR2
    {OCI_TYPECODE_FLOAT, 22, SQLT_VNU},           // 14 DV_NUMBER_FLOAT
    {OCI_TYPECODE_TIMESTAMP, 8, 187},             // 15 DV_TIMESTAMP_NANO
    {OCI_TYPECODE_TIMESTAMP_TZ, 8, 188},          // 16 DV_TIMESTAMP_WITH_TIME_ZONE
    {OCI_TYPECODE_TIMESTAMP_LTZ, 8, 232},         // 17 DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE
    {OCI_TYPECODE_INTERVAL_YM, 8, 189},           // 18 DV_INTERVAL_YM
    {OCI_TYPECODE_INTERVAL_DS, 8, 190},           // 19 DV_INTERVAL_DS
    {OCI_TYPECODE_OBJECT, 8, 0},                  // 20 XMLTYPE
};
constexpr int kKindCount = sizeof kKinds / sizeof kKinds[0];
static_assert(kKindCount == DVCI_TYPE_XMLTYPE + 1, "one row per kind up to XMLTYPE");

// The library's kind of a client kind: one to one up to 21, 22 above.
int map_kind(int client_kind)
{
  return client_kind >= 0 && client_kind <= DVCI_TYPE_UNKNOW ? client_kind : DVCI_TYPE_MAX;
}

bool is_named_kind(int kind)
{
  return kind == DVCI_TYPE_OBJECT || kind == DVCI_TYPE_COLLECTION || kind == DVCI_TYPE_XMLTYPE;
}

void copy_name(char *dst, size_t size, const char *src)
{
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n)
    memcpy(dst, src, n);
  dst[n] = '\0';
}

/* ---- conversion ---- */

DVCI_COMPLEX_TYPE *convert(const COMPLEX_TYPE *ct);

// scalar_child()
//   Kind and code of a scalar attribute or element; false for a kind that
//   cannot be held (intervals, unknown kinds).
bool scalar_child(DVCI_CHILD_TYPE *c, int client_kind)
{
  c->type = map_kind(client_kind);
  c->type_code = get_dvcitype_code(c->type);
  c->type_length = c->type_precision = c->type_scale = 0;
  return c->type < DVCI_TYPE_DV_INTERVAL_YM;
}

// named_child()
//   A nested object, collection or XMLTYPE: its converted node.
bool named_child(DVCI_CHILD_TYPE *c, const COMPLEX_CHILD_TYPE &src)
{
  c->type = map_kind(src.type);
  c->type_code = get_dvcitype_code(c->type);
  c->object = src.object ? convert(src.object) : nullptr;
  return c->object != nullptr;
}

void fill_head(DVCI_COMPLEX_TYPE *h, int kind, const COMPLEX_TYPE *ct)
{
  h->type = kind;
  h->type_code = get_dvcitype_code(kind);
  copy_name(h->owner_name, sizeof h->owner_name, ct->owner_name);
  copy_name(h->type_name, sizeof h->type_name, ct->type_name);
  h->version = ct->version;
}

DVCI_COMPLEX_TYPE *convert_object(const COMPLEX_TYPE *ct)
{
  auto *o = static_cast<DVCI_COMPLEX_TYPE_OBJECT *>(
      dvci_calloc(1, sizeof(DVCI_COMPLEX_TYPE_OBJECT), "DVCI_COMPLEX_TYPE_OBJECT"));
  if (o == nullptr)
    return nullptr;
  fill_head(&o->head, DVCI_TYPE_OBJECT, ct);
  o->attr_no = ct->attr_no;
  if (ct->attr_no > 0) {
    o->child = static_cast<DVCI_CHILD_TYPE *>(
        dvci_calloc(ct->attr_no, sizeof(DVCI_CHILD_TYPE), "DVCI_CHILD_TYPE"));
    if (o->child == nullptr || ct->child == nullptr) {
      release_ocitype_complex_type(&o->head);
      return nullptr;
    }
  }
  bool ok = true;
  for (unsigned int i = 0; i < ct->attr_no; ++i) {
    const COMPLEX_CHILD_TYPE &src = ct->child[i];
    DVCI_CHILD_TYPE *c = &o->child[i];
    copy_name(c->name, sizeof c->name, src.attr_name);
    if (is_named_kind(src.type))
      ok = named_child(c, src) && ok;
    else
      ok = scalar_child(c, src.type) && ok;
  }
  if (!ok) {
    release_ocitype_complex_type(&o->head);
    return nullptr;
  }
  return &o->head;
}

// convert_single()
//   A collection or XMLTYPE node: head and its one inline child.
DVCI_COMPLEX_TYPE *convert_single(const COMPLEX_TYPE *ct, int kind)
{
  static_assert(sizeof(DVCI_COMPLEX_TYPE_COLLECTION) == sizeof(DVCI_COMPLEX_TYPE_XMLTYPE),
                "collection and XMLTYPE nodes share their shape");
  auto *n = static_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(dvci_calloc(
      1, sizeof(DVCI_COMPLEX_TYPE_COLLECTION),
      kind == DVCI_TYPE_COLLECTION ? "DVCI_COMPLEX_TYPE_COLLECTION" : "DVCI_COMPLEX_TYPE_XMLTYPE"));
  if (n == nullptr)
    return nullptr;
  fill_head(&n->head, kind, ct);
  bool ok = false;
  if (ct->attr_no >= 1 && ct->child != nullptr) {
    const COMPLEX_CHILD_TYPE &src = ct->child[0];
    if (kind == DVCI_TYPE_COLLECTION && is_named_kind(src.type))
      ok = named_child(&n->child, src);
    else if (!is_named_kind(src.type))
      ok = scalar_child(&n->child, src.type);
  }
  if (!ok) {
    release_ocitype_complex_type(&n->head);
    return nullptr;
  }
  if (kind == DVCI_TYPE_COLLECTION && ct->is_varray)
    n->child.type_upper_bound =
        ct->upper_bound > static_cast<unsigned long>(INT_MAX) ? INT_MAX
                                                              : static_cast<int>(ct->upper_bound);
  return &n->head;
}

DVCI_COMPLEX_TYPE *convert(const COMPLEX_TYPE *ct)
{
  switch (ct->type) {
  case TYPE_OBJECT:
    return convert_object(ct);
  case TYPE_COLLECTION:
    return convert_single(ct, DVCI_TYPE_COLLECTION);
  case TYPE_XMLTYPE:
    return convert_single(ct, DVCI_TYPE_XMLTYPE);
  default:
    return nullptr;
  }
}

/* ---- layout ---- */

// The running position aligned for a slot of `size` bytes.
int align_slot(int pos, int size)
{
  switch (size) {
  case 8:  // never applies in practice: slot sizes are even
    return pos % 8 == 7 ? pos + 1 : pos;
  case 4:
    return pos % 4 == 0 ? pos : (pos / 8 + 1) * 8;
  case DVCI_COLL_SLOT_SIZE:
    return pos % 8 == 0 ? pos : (pos / 8 + 1) * 8;
  default:
    return pos;
  }
}

void layout_single(DVCI_COMPLEX_TYPE_COLLECTION *n, int *pos, int slot)
{
  if (n->head.type == DVCI_TYPE_COLLECTION && n->child.object != nullptr &&
      n->child.type == DVCI_TYPE_OBJECT) {
    int p = 0;
    calc_ocitype_complex_mem(n->child.object, &p);
  }
  n->mem_position = align_slot(*pos, slot);
  *pos = slot;
  n->mem_size = slot - n->mem_position;
}

void layout_object(DVCI_COMPLEX_TYPE_OBJECT *o, int *pos)
{
  o->mem_position = *pos;
  for (unsigned int i = 0; i < o->attr_no; ++i) {
    DVCI_CHILD_TYPE &c = o->child[i];
    if (c.type == DVCI_TYPE_OBJECT && c.object != nullptr) {
      auto *nested = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(c.object);
      layout_object(nested, pos);
      c.mem_position = nested->mem_position;
      c.mem_size = nested->mem_size;
    } else {
      if (c.type == DVCI_TYPE_COLLECTION && c.object != nullptr) {
        int fresh = 0;
        calc_ocitype_complex_mem(c.object, &fresh);
      }
      const int size = get_dvcitype_offset(c.type);
      if (size == 0)
        continue;
      c.mem_position = align_slot(*pos, size);
      c.mem_size = size;
      *pos = c.mem_position + size;
    }
    if (i == 0)
      o->mem_position = c.mem_position;
  }
  o->mem_size = *pos - o->mem_position;
}

/* ---- the cache ---- */

std::string cache_key(const char *owner, const char *name)
{
  return std::string(owner) + "." + name;
}

// Caller holds the environment's mutex (threaded).
OCIType *cached(OCIEnv *env, const std::string &key)
{
  return static_cast<OCIType *>(DVCIGetMemoryWithTag(env->tdo_list, key.c_str()));
}

// fill_from_tree()
//   Converts the client tree into tdo and lays it out.  0, or -1 with
//   nothing changed in tdo.
int fill_from_tree(OCIType *tdo, const COMPLEX_TYPE *ct)
{
  DVCI_COMPLEX_TYPE *tree = complex_type_to_dvci(const_cast<COMPLEX_TYPE *>(ct));
  if (tree == nullptr)
    return -1;
  int pos = 0;
  calc_ocitype_complex_mem(tree, &pos);
  tdo->complex_type = tree;
  tdo->type = map_kind(ct->type);
  tdo->type_code = get_dvcitype_code(tdo->type);
  tdo->is_init = 1;
  return 0;
}

// The client library's tree, owned by the caller of fetch_tree.
struct ClientTree {
  COMPLEX_TYPE *t = nullptr;
  ~ClientTree() { free_complex_type(t); }
};

// fetch_tree()
//   Asks the server for owner.name (owner NULL: the current schema).
//   Returns: 0; -1 with 22303 or 602 recorded.
sword fetch_tree(OCISvcCtx &svc, OCIError *errhp, const char *owner, const char *name,
                 const char *fn, ClientTree *out)
{
  out->t = get_complex_type(svc.mysql, owner, name);
  if (out->t == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "get_complex_type in %s, error is %s", fn,
             svc.mysql ? mysql_error(svc.mysql) : "no connection");
    return dvci_error_oci(errhp, 22303, "type \"%s\".\"%s\" not found", owner ? owner : "", name);
  }
  if (!out->t->is_valid) {
    DVCI_LOG(LOG_LEVEL_ERROR, "complex_type is invalid");
    return dvci_error_internal(errhp, "complex_type is invalid");
  }
  return OCI_SUCCESS;
}

}  // namespace

/* ---- OCITypeByName ---- */

namespace dvoci::object {

sword type_by_name(OCIEnv &env, OCIError *errhp, OCISvcCtx &svc, const oratext *schema,
                   ub4 s_length, const oratext *name, ub4 t_length, OCIDuration duration,
                   OCIType **tdo)
{
  if (name == nullptr)
    return arg_error(errhp, 6);
  if (t_length == 0 || t_length >= DVCI_TDO_NAME_SIZE)
    return arg_error(errhp, 7);
  if (schema != nullptr && s_length >= DVCI_TDO_OWNER_SIZE)
    return arg_error(errhp, 5);
  if (tdo == nullptr)
    return arg_error(errhp, 11);
  char owner_buf[DVCI_TYPE_NAME_SIZE] = {0};
  char name_buf[DVCI_TYPE_NAME_SIZE] = {0};
  const bool has_schema = schema != nullptr && s_length != 0;
  if (has_schema)
    memcpy(owner_buf, schema, s_length);
  memcpy(name_buf, name, t_length);
  if (duration == 0 || duration == OCI_DURATION_INVALID) {
    DVCI_LOG(LOG_LEVEL_ERROR, "get a error pin_duration");
    return dvci_error_oci(errhp, 22303, "type \"%s\".\"%s\" not found", owner_buf, name_buf);
  }
  if (svc.mysql == nullptr)
    return dvci_error_internal(errhp, "OCITypeByName on a service context without a connection");

  ClientTree ct;
  sword rc = fetch_tree(svc, errhp, has_schema ? owner_buf : nullptr, name_buf, "OCITypeByName",
                        &ct);
  if (rc != OCI_SUCCESS)
    return rc;
  const std::string key = cache_key(ct.t->owner_name, ct.t->type_name);
  if (key.size() > DVCI_MEMORY_TAG_MAX)  // names of the client tree are at most 127 each
    return dvci_error_internal(errhp, "type name too long for the type cache");

  HandleLock lock(&env.mtx, env.thread_mode != 0);
  if (OCIType *hit = cached(&env, key)) {
    *tdo = hit;
    return OCI_SUCCESS;
  }
  OCIType *t = new_ocitype(ct.t->owner_name, name_buf);
  if (t == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "new_ocitype OCIType is null");
    return dvci_error_internal(errhp, "new_ocitype OCIType is null");
  }
  if (fill_from_tree(t, ct.t) != 0) {
    release_ocitype(t);
    DVCI_LOG(LOG_LEVEL_ERROR, "get_ocitype_from_complex_type is error");
    return dvci_error_internal(errhp, "get_ocitype_from_complex_type is error");
  }
  if (DVCIAddMemoryWithTag(&env.tdo_list, t, release_ocitype, key.c_str()) != 0) {
    release_ocitype(t);
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCIAddMemoryWithTag is error");
    return dvci_error_internal(errhp, "DVCIAddMemoryWithTag is error");
  }
  *tdo = t;
  return OCI_SUCCESS;
}

}  // namespace dvoci::object

namespace {

/* ---- OCIObjectPin ---- */

sword object_pin(OCIEnv &env, OCIError *errhp, const OCIRef &ref, void **object)
{
  if (!object::live_is(&ref, object::Live::Ref)) {
    // Not a reference describe handed out (a freed or foreign block,
    // another record of this library): nothing of it is read.
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectPin: %p is not a type reference", (const void *)&ref);
    return arg_error(errhp, 3);
  }
  if (object == nullptr)
    return arg_error(errhp, 8);
  char owner[sizeof ref.owner_name];
  char name[sizeof ref.type_name];
  copy_name(owner, sizeof owner, reinterpret_cast<const char *>(ref.owner_name));
  copy_name(name, sizeof name, reinterpret_cast<const char *>(ref.type_name));
  const std::string key = cache_key(owner, name);

  HandleLock lock(&env.mtx, env.thread_mode != 0);
  if (OCIType *hit = cached(&env, key)) {
    *object = hit;
    return OCI_SUCCESS;
  }
  OCIType *t = new_ocitype(owner, name);
  if (t == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectPin  new_ocitype fail");
    return dvci_error_internal(errhp, "OCIObjectPin  new_ocitype fail");
  }
  if (DVCIAddMemoryWithTag(&env.tdo_list, t, release_ocitype, key.c_str()) != 0) {
    release_ocitype(t);
    DVCI_LOG(LOG_LEVEL_ERROR, "DVCIAddMemoryWithTag is fail");
    return dvci_error_internal(errhp, "DVCIAddMemoryWithTag is fail");
  }
  *object = t;
  return OCI_SUCCESS;
}

/* ---- OCITypeCollElem ---- */

// The release function of element descriptors on the type cache list.
void release_elem(void *e)
{
  object::live_remove(e);
  object::retire_dvci(e);
}

sword coll_elem(OCIEnv &env, OCIError *errhp, const OCIType &tdo, OCITypeElem **element)
{
  if (tdo.type != DVCI_TYPE_COLLECTION) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCITypeCollElem tdo type is not collection");
    return dvci_error_internal(errhp, "OCITypeCollElem tdo type is not collection");
  }
  OCITypeElem *e = nullptr;
  if (DVCI_COMPLEX_TYPE_COLLECTION *n = object::collection_node(&tdo)) {
    e = static_cast<OCITypeElem *>(dvci_calloc(1, sizeof(OCITypeElem), "OCITypeElem"));
    if (e == nullptr)
      return dvci_error_internal(errhp, "OCITypeCollElem: out of memory");
    e->type = n->child.type;
    e->type_code = n->child.type_code;
    e->child = n->child;
  }
  if (e != nullptr) {
    HandleLock lock(&env.mtx, env.thread_mode != 0);
    if (!object::live_add(e, object::Live::TypeElem) ||
        DVCIAddMemory(&env.tdo_list, e, release_elem) != 0) {
      release_elem(e);
      DVCI_LOG(LOG_LEVEL_ERROR, "DVCIAddMemory is error");
      return dvci_error_internal(errhp, "DVCIAddMemory is error");
    }
  }
  *element = e;
  return OCI_SUCCESS;
}

// The common check of the accessors: a live environment, error handle and
// descriptor of kind `kind` (argument 3).  A descriptor of another kind
// (another handle, a freed or foreign block) records 21560.
bool accessor_ok(OCIEnv *env, OCIError *err, const void *what, object::Live kind, const char *fn)
{
  if (!handle_is(env, OCI_HTYPE_ENV) || !handle_is(err, OCI_HTYPE_ERROR) || what == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s is invalid handle", fn);
    return false;
  }
  if (!object::live_is(what, kind)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s: argument 3 is not a %s descriptor", fn,
             kind == object::Live::Type ? "type" : "type element");
    arg_error(err, 3);
    return false;
  }
  return true;
}

}  // namespace

/* ---- kind tables ---- */

extern "C" ub2 get_dvcitype_code(int kind)
{
  return kind >= 0 && kind < kKindCount ? kKinds[kind].code : OCI_TYPECODE_NONE;
}

extern "C" int get_dvcitype_offset(int kind)
{
  return kind >= 0 && kind < kKindCount ? kKinds[kind].slot : 0;
}

extern "C" ub2 get_dvcitype_dty(int kind)
{
  return kind >= 0 && kind <= DVCI_TYPE_DV_INTERVAL_DS ? kKinds[kind].dty : 0;
}

/* ---- trees and descriptors ---- */

// complex_type_to_dvci()
//   A new library tree of the client tree; NULL when a node or an
//   attribute cannot be held (intervals, unknown kinds) or memory is short.
extern "C" DVCI_COMPLEX_TYPE *complex_type_to_dvci(COMPLEX_TYPE *complex_type)
{
  return complex_type ? convert(complex_type) : nullptr;
}

extern "C" void release_ocitype_complex_type(DVCI_COMPLEX_TYPE *tree)
{
  if (tree == nullptr)
    return;
  if (tree->type == DVCI_TYPE_OBJECT) {
    auto *o = reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(tree);
    if (o->child != nullptr) {
      for (unsigned int i = 0; i < o->attr_no; ++i)
        release_ocitype_complex_type(o->child[i].object);
      dvci_free(o->child);
    }
  } else {
    release_ocitype_complex_type(reinterpret_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(tree)->child.object);
  }
  dvci_free(tree);
}

namespace {

// The deferred end of a released type descriptor: its tree and its record,
// once no call that may have checked it is left.
void release_type_memory(void *obj, void *) noexcept
{
  auto *t = static_cast<OCIType *>(obj);
  release_ocitype_complex_type(t->complex_type);
  dvci_free(t);
}

}  // namespace

// release_ocitype()
//   Releases a type descriptor: out of the live records now, its tree and
//   record once the calls that may have checked it have left.
extern "C" void release_ocitype(void *tdo)
{
  auto *t = static_cast<OCIType *>(tdo);
  if (t == nullptr)
    return;
  object::live_remove(t);
  live::retire(release_type_memory, t, nullptr);
}

// calc_ocitype_complex_mem()
//   Lays out a tree from *position: every attribute's slot, every node's
//   mem_position and mem_size.  Nested objects are placed inline in their
//   parent; a collection's elements are laid out from 0 on their own.
extern "C" void calc_ocitype_complex_mem(DVCI_COMPLEX_TYPE *tree, int *position)
{
  if (tree == nullptr || position == nullptr)
    return;
  switch (tree->type) {
  case DVCI_TYPE_OBJECT:
    layout_object(reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(tree), position);
    break;
  case DVCI_TYPE_COLLECTION:
    layout_single(reinterpret_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(tree), position,
                  DVCI_COLL_SLOT_SIZE);
    break;
  case DVCI_TYPE_XMLTYPE:
    layout_single(reinterpret_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(tree), position, 8);
    break;
  default:
    break;
  }
}

extern "C" OCIType *new_ocitype(const char *owner, const char *type_name)
{
  if (type_name == nullptr || *type_name == '\0')
    return nullptr;
  auto *t = static_cast<OCIType *>(dvci_calloc(1, sizeof(OCIType), "OCIType"));
  if (t == nullptr)
    return nullptr;
  copy_name(t->owner_name, sizeof t->owner_name, owner);
  copy_name(t->type_name, sizeof t->type_name, type_name);
  if (!object::live_add(t, object::Live::Type)) {
    dvci_free(t);
    return nullptr;
  }
  return t;
}

// init_ocitype()
//   Fills a descriptor made from a type reference from the server.  The
//   server is asked without the environment's mutex; the descriptor is
//   filled under it, once.
//   Returns: 0; -1 (22303 or 602 recorded; -1 alone for a missing
//   descriptor or name).
extern "C" sword init_ocitype(OCIEnv *env, OCIError *errhp, OCISvcCtx *svchp, OCIType *tdo)
{
  if (tdo == nullptr || tdo->type_name[0] == '\0')
    return OCI_ERROR;
  if (!handle_is(env, OCI_HTYPE_ENV) || !handle_is(svchp, OCI_HTYPE_SVCCTX))
    return OCI_ERROR;
  {
    HandleLock lock(&env->mtx, env->thread_mode != 0);
    if (tdo->is_init)
      return OCI_SUCCESS;
  }
  ClientTree ct;
  sword rc = fetch_tree(*svchp, errhp, tdo->owner_name[0] ? tdo->owner_name : nullptr,
                        tdo->type_name, "init_ocitype", &ct);
  if (rc != OCI_SUCCESS)
    return rc;
  HandleLock lock(&env->mtx, env->thread_mode != 0);
  if (tdo->is_init)
    return OCI_SUCCESS;
  if (fill_from_tree(tdo, ct.t) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "get_ocitype_from_complex_type is error");
    return dvci_error_internal(errhp, "get_ocitype_from_complex_type is error");
  }
  return OCI_SUCCESS;
}

namespace dvoci::object {

DVCI_COMPLEX_TYPE_OBJECT *object_node(const OCIType *tdo) noexcept
{
  if (tdo == nullptr || !tdo->is_init || tdo->complex_type == nullptr ||
      tdo->complex_type->type != DVCI_TYPE_OBJECT)
    return nullptr;
  return reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(tdo->complex_type);
}

DVCI_COMPLEX_TYPE_COLLECTION *collection_node(const OCIType *tdo) noexcept
{
  if (tdo == nullptr || !tdo->is_init || tdo->complex_type == nullptr ||
      tdo->complex_type->type != DVCI_TYPE_COLLECTION)
    return nullptr;
  return reinterpret_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(tdo->complex_type);
}

OCIType *find_type(OCIEnv *env, const char *owner, const char *name) noexcept
{
  if (env == nullptr || owner == nullptr || name == nullptr)
    return nullptr;
  const std::string key = cache_key(owner, name);
  HandleLock lock(&env->mtx, env->thread_mode != 0);
  return cached(env, key);
}

void release_ref(void *ref)
{
  live_remove(ref);
  retire_dvci(ref);
}

}  // namespace dvoci::object

/* ---- OCI calls ---- */

// OCITypeByName()
//   The descriptor of schema.type (no schema: the type the server finds
//   for the session), from the environment's cache or made and cached.
//   The server is asked every time; the cache decides which descriptor
//   is returned.  In a UTF-16 environment the names (and the version
//   name, otherwise unused) are UTF-16, their lengths in bytes.
//   Returns: 0; -1 (21560, 22303, 602; 29275 for a name that is not
//   UTF-16 in a UTF-16 environment, with nothing sent); -2 for a missing
//   or wrong handle.
//   Lock: the environment's mutex around the cache (threaded).
extern "C" sword OCITypeByName(OCIEnv *env, OCIError *errhp, const OCISvcCtx *svc,
                               const oratext *schema_name, ub4 s_length, const oratext *type_name,
                               ub4 t_length, const oratext *version_name, ub4 v_length,
                               OCIDuration pin_duration, OCITypeGetOpt get_option, OCIType **tdo)
{
  DVCI_API_CALL_TEXT(call, "OCITypeByName",
                Check(env, OCI_HTYPE_ENV, errhp, ErrHp::Required, Lock::None),
                "call OCITypeByName with params [env:%p] [err:%p] [svc:%p] [schema_name:%p] "
                "[s_length:%u] [type_name:%p] [t_length:%u] [version_name:%p] [v_length:%u] "
                "[pin_duration:%u] [get_option:%d] [tdo:%p]",
                (void *)env, (void *)errhp, (const void *)svc, (const void *)schema_name, s_length,
                (const void *)type_name, t_length, (const void *)version_name, v_length,
                (unsigned)pin_duration, (int)get_option, (void *)tdo);
  if (!handle_is(svc, OCI_HTYPE_SVCCTX) ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCITypeByName is invalid handle");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    TextIn schema;
    TextIn name;
    TextIn version;
    if (!schema.read(env, schema_name, s_length) || !name.read(env, type_name, t_length) ||
        !version.read(env, version_name, v_length))
      return refuse_utf16(errhp);
    return object::type_by_name(*env, errhp, *const_cast<OCISvcCtx *>(svc), schema.ptr(),
                                schema.len(), name.ptr(), name.len(), pin_duration, tdo);
  });
}

// OCIObjectPin()
//   The descriptor a type reference names: the cached one, or a new one
//   holding only the names (filled from the server when first described).
//   A pointer that is not a live type reference is refused unread.
//   Returns: 0; -1 (21560 argument 3 for anything but a live reference,
//   argument 8 for no out pointer; 602); -2 for a missing handle or
//   reference.
extern "C" sword OCIObjectPin(OCIEnv *env, OCIError *err, OCIRef *object_ref,
                              OCIComplexObject *corhdl, OCIPinOpt pin_option,
                              OCIDuration pin_duration, OCILockOpt lock_option, void **object)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectPin", Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                "call OCIObjectPin with params [env:%p] [err:%p] [ref:%p] [corhdl:%p] "
                "[pin_option:%d] [pin_duration:%u] [lock_option:%d] [object:%p]",
                (void *)env, (void *)err, (void *)object_ref, (void *)corhdl, (int)pin_option,
                (unsigned)pin_duration, (int)lock_option, (void *)object);
  if (object_ref == nullptr || !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectPin error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return object_pin(*env, err, *object_ref, object); });
}

static const oratext *type_name(OCIEnv *env, OCIError *err, const OCIType *tdo,
                                      ub4 *n_length)
{
  if (!accessor_ok(env, err, tdo, object::Live::Type, "OCITypeName"))
    return nullptr;
  if (n_length != nullptr)
    *n_length = static_cast<ub4>(strlen(tdo->type_name));
  return reinterpret_cast<const oratext *>(tdo->type_name);
}

extern "C" const oratext *OCITypeName(OCIEnv *env, OCIError *err, const OCIType *tdo,
                                      ub4 *n_length)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCITypeName with params [env:%p] [err:%p] [tdo:%p] [n_length:%p] ",
                (void *)env, (void *)err, (const void *)tdo, (void *)n_length);
  return call.value(static_cast<const oratext *>(nullptr), [&] { return type_name(env, err, tdo, n_length); });
}

static const oratext *type_schema(OCIEnv *env, OCIError *err, const OCIType *tdo,
                                        ub4 *n_length)
{
  if (!accessor_ok(env, err, tdo, object::Live::Type, "OCITypeSchema"))
    return nullptr;
  if (n_length != nullptr)
    *n_length = static_cast<ub4>(strlen(tdo->owner_name));
  return reinterpret_cast<const oratext *>(tdo->owner_name);
}

extern "C" const oratext *OCITypeSchema(OCIEnv *env, OCIError *err, const OCIType *tdo,
                                        ub4 *n_length)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCITypeSchema with params [env:%p] [err:%p] [tdo:%p] [n_length:%p] ",
                (void *)env, (void *)err, (const void *)tdo, (void *)n_length);
  return call.value(static_cast<const oratext *>(nullptr), [&] { return type_schema(env, err, tdo, n_length); });
}

static OCITypeCode type_type_code(OCIEnv *env, OCIError *err, const OCIType *tdo)
{
  if (!accessor_ok(env, err, tdo, object::Live::Type, "OCITypeTypeCode"))
    return 0;
  return tdo->type_code;
}

extern "C" OCITypeCode OCITypeTypeCode(OCIEnv *env, OCIError *err, const OCIType *tdo)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCITypeTypeCode with params [env:%p] [err:%p] [tdo:%p] ",
                (void *)env, (void *)err, (const void *)tdo);
  return call.value(OCITypeCode{0}, [&] { return type_type_code(env, err, tdo); });
}

static OCITypeCode type_coll_type_code(OCIEnv *env, OCIError *err, const OCIType *tdo)
{
  if (!accessor_ok(env, err, tdo, object::Live::Type, "OCITypeCollTypeCode"))
    return 0;
  if (tdo->type != DVCI_TYPE_COLLECTION) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCITypeCollTypeCode tdo type is not collection");
    return 0;
  }
  return tdo->type_code;
}

extern "C" OCITypeCode OCITypeCollTypeCode(OCIEnv *env, OCIError *err, const OCIType *tdo)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCITypeCollTypeCode with params [env:%p] [err:%p] [tdo:%p] ",
                (void *)env, (void *)err, (const void *)tdo);
  return call.value(OCITypeCode{0}, [&] { return type_coll_type_code(env, err, tdo); });
}

static OCITypeCode type_elem_type_code(OCIEnv *env, OCIError *err, const OCITypeElem *elem)
{
  if (!accessor_ok(env, err, elem, object::Live::TypeElem, "OCITypeElemTypeCode"))
    return 0;
  return elem->type_code;
}

extern "C" OCITypeCode OCITypeElemTypeCode(OCIEnv *env, OCIError *err, const OCITypeElem *elem)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCITypeElemTypeCode with params [env:%p] [err:%p] [elem:%p] ",
                (void *)env, (void *)err, (const void *)elem);
  return call.value(OCITypeCode{0}, [&] { return type_elem_type_code(env, err, elem); });
}

// OCITypeCollElem()
//   A new element descriptor of a collection type, kept on the type cache
//   list (freed with the environment); NULL for an uninitialised
//   descriptor.
//   Returns: 0; -1 (602); -2 for a missing argument.
extern "C" sword OCITypeCollElem(OCIEnv *env, OCIError *err, const OCIType *tdo,
                                 OCITypeElem **element)
{
  DVCI_API_CALL(call, "OCITypeCollElem",
                Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                DVCI_CALL_ENTRY("OCITypeCollElem", env));
  if (tdo == nullptr || element == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCITypeCollElem is invalid handle");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (!object::live_is(tdo, object::Live::Type))
    return call.finish(arg_error(err, 3));
  return call.run([&] { return coll_elem(*env, err, *tdo, element); });
}
