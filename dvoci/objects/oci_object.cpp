// Object instances: creating, freeing, clearing and cloning them, the OCI
// calls OCIObjectNew and OCIObjectFree, the named-type binds and defines
// (OCIBindObject, OCIDefineObject) and the check that runs before every
// execute.
//
// An object instance is one zeroed block: the hidden DVCI_OBJECT_INFO,
// then the attributes at their mem_position.  A nested object attribute
// lies inline in its parent's block; a collection attribute is an OCIColl
// record inline in the block (its elements in a slot array of its own).
// A collection instance is the header and one OCIColl.  Every block ends
// with the instance's null structure (object::null_struct), which a
// fetch hands to a define whose null-structure entry is NULL.  Blocks come
// from dvci_calloc; the values they own (strings, raws, timestamps,
// element arrays, element instances) are released with the instance.
#include <string.h>

#include "core/oci_api.h"
#include "core/oci_descriptor.h"
#include "core/oci_bind_handle.h"
#include "core/oci_define_handle.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "objects/oci_object.h"
#include "values/oci_string.h"
#include "values/oci_time.h"

using namespace dvoci;
using dvoci::object::arg_error;
using dvoci::object::load_ptr;
using dvoci::object::store_ptr;

namespace {

using object::is_string_kind;
using object::is_timestamp_kind;
using object::is_value_kind;

// The bytes of an instance's data (an object's attribute slots, or one
// OCIColl) and the number of indicators of its null structure, which
// follows the data in the same block.
size_t data_bytes(const OCIType *tdo)
{
  if (tdo->type == DVCI_TYPE_COLLECTION)
    return sizeof(OCIColl);
  const DVCI_COMPLEX_TYPE_OBJECT *node = object::object_node(tdo);
  return node != nullptr && node->mem_size > 0 ? static_cast<size_t>(node->mem_size) : 0;
}

size_t null_count(const OCIType *tdo)
{
  const DVCI_COMPLEX_TYPE_OBJECT *node = object::object_node(tdo);
  return node != nullptr ? node->attr_no + 1 : 1;
}

size_t null_offset(const OCIType *tdo)
{
  return (data_bytes(tdo) + alignof(OCIInd) - 1) & ~(alignof(OCIInd) - 1);
}

ub1 *data_of(void *instance, const DVCI_CHILD_TYPE &c)
{
  return static_cast<ub1 *>(instance) + c.mem_position;
}

// for_each_inline_collection()
//   Calls fn(slot, collection node) for every collection attribute of an
//   object block (nested objects included); stops at the first false.
//   Returns: false when fn did.
template <class F>
bool for_each_inline_collection(const DVCI_COMPLEX_TYPE_OBJECT *node, void *instance, F &&fn)
{
  for (unsigned int i = 0; i < node->attr_no; ++i) {
    const DVCI_CHILD_TYPE &c = node->child[i];
    if (c.object == nullptr)
      continue;
    if (c.type == DVCI_TYPE_OBJECT) {
      if (!for_each_inline_collection(reinterpret_cast<const DVCI_COMPLEX_TYPE_OBJECT *>(c.object),
                                      instance, fn))
        return false;
    } else if (c.type == DVCI_TYPE_COLLECTION) {
      if (!fn(data_of(instance, c),
              reinterpret_cast<const DVCI_COMPLEX_TYPE_COLLECTION *>(c.object)))
        return false;
    }
  }
  return true;
}

// An empty collection of a collection node: element kind, slot size and
// VARRAY bound.
OCIColl empty_collection(const DVCI_COMPLEX_TYPE_COLLECTION *cn)
{
  OCIColl coll{};
  coll.type = cn->child.type;
  coll.offset = get_dvcitype_offset(cn->child.type);
  coll.max = object::coll_bound(cn);
  return coll;
}

// init_collections()
//   Gives every collection attribute of a new object block (nested objects
//   included) its element kind, slot size and bound, so that it can be
//   filled.
void init_collections(const DVCI_COMPLEX_TYPE_OBJECT *node, void *instance)
{
  for_each_inline_collection(node, instance,
                             [](ub1 *slot, const DVCI_COMPLEX_TYPE_COLLECTION *cn) {
                               OCIColl coll = empty_collection(cn);
                               memcpy(slot, &coll, sizeof coll);
                               return true;
                             });
}

/* ---- live records ---- */

// Removes an instance and its inline collections from the live records.
void forget_instance(DVCI_OBJECT_INFO *h)
{
  const DVCI_COMPLEX_TYPE_OBJECT *node =
      h->type == DVCI_TYPE_OBJECT ? object::object_node(h->tdo) : nullptr;
  if (node != nullptr)
    for_each_inline_collection(node, h->object, [](ub1 *slot, const DVCI_COMPLEX_TYPE_COLLECTION *) {
      object::live_remove(slot);
      return true;
    });
  object::live_remove(h->object);
}

// Enters a new instance (and its inline collections) into the live
// records.  false (nothing left entered) when memory is short.
bool remember_instance(DVCI_OBJECT_INFO *h)
{
  if (!object::live_add(h->object, h->type == DVCI_TYPE_OBJECT ? object::Live::Object
                                                               : object::Live::Collection,
                        h->tdo->complex_type))
    return false;
  const DVCI_COMPLEX_TYPE_OBJECT *node =
      h->type == DVCI_TYPE_OBJECT ? object::object_node(h->tdo) : nullptr;
  if (node == nullptr)
    return true;
  bool ok = for_each_inline_collection(
      node, h->object, [](ub1 *slot, const DVCI_COMPLEX_TYPE_COLLECTION *cn) {
        return object::live_add(slot, object::Live::InlineColl, &cn->head);
      });
  if (!ok)
    forget_instance(h);
  return ok;
}

// The deferred end of a freed instance's block (and of a collection
// instance's slot array), once no call that may have checked it is left.
void release_block(void *obj, void *) noexcept
{
  auto *h = static_cast<DVCI_OBJECT_INFO *>(obj);
  if (h->type == DVCI_TYPE_COLLECTION) {
    auto *coll = static_cast<OCIColl *>(h->object);
    dvci_free(coll->data);
    coll->data = nullptr;
  }
  h->type = -1;
  h->tdo = nullptr;
  dvci_free(h);
}

// free_block()
//   The end of an instance: out of the live records now, its block (with
//   a collection's slot array) once the calls that may have checked it
//   have left.
void free_block(DVCI_OBJECT_INFO *h)
{
  // The records a call may hold: the instance and its inline collections.
  const auto first = reinterpret_cast<uintptr_t>(h->object);
  uintptr_t end = first + 1;
  const DVCI_COMPLEX_TYPE_OBJECT *node =
      h->type == DVCI_TYPE_OBJECT ? object::object_node(h->tdo) : nullptr;
  if (node != nullptr)
    for_each_inline_collection(node, h->object,
                               [&end](ub1 *slot, const DVCI_COMPLEX_TYPE_COLLECTION *) {
                                 end = std::max(end, reinterpret_cast<uintptr_t>(slot) + 1);
                                 return true;
                               });
  forget_instance(h);
  live::retire(release_block, h, nullptr, h->object, end - first);
}

// Releases the elements and the slot array of an inline collection and
// leaves it empty (kind and slot size kept).  0 or -1.
int release_inline_collection(OCIEnv *env, OCIError *errhp, void *slot)
{
  OCIColl coll;
  memcpy(&coll, slot, sizeof coll);
  if (coll_free_memory(env, errhp, &coll) != 0)
    return -1;
  object::retire_dvci(coll.data, slot);
  coll.data = nullptr;
  coll.mem_size = 0;
  coll.size = 0;
  memcpy(slot, &coll, sizeof coll);
  return 0;
}

// clone_attributes()
//   Copies every attribute of src into the new block dst (same type).
//   Returns: 0; -1 at the first attribute that cannot be copied (what was
//   copied so far stays in dst, to be released by the caller).
int clone_attributes(OCIEnv *env, OCIError *errhp, const DVCI_COMPLEX_TYPE_OBJECT *node,
                     void *src, void *dst)
{
  for (unsigned int i = 0; i < node->attr_no; ++i) {
    const DVCI_CHILD_TYPE &c = node->child[i];
    if (c.mem_size == 0)
      continue;
    const ub1 *from = data_of(src, c);
    ub1 *to = data_of(dst, c);
    if (is_value_kind(c.type)) {
      memcpy(to, from, c.mem_size);
      continue;
    }
    if (!object::is_pointer_kind(c.type) || c.type == DVCI_TYPE_OBJECT)
      return -1;  // nested objects, collections, intervals, XMLTYPE
    bool is_null = false;
    if (object::copy_value(env, errhp, c.type, from, to, &is_null) != 0)
      return -1;
  }
  return 0;
}

// The descriptor behind a live instance of kind `kind`, when it is an
// initialised object or collection type.
OCIType *instance_tdo(void *instance, int kind)
{
  const object::Live want = kind == DVCI_TYPE_OBJECT ? object::Live::Object
                                                     : object::Live::Collection;
  if (instance == nullptr || !object::live_is(instance, want))
    return nullptr;
  DVCI_OBJECT_INFO *h = get_dvci_object_info(instance);
  OCIType *tdo = h->tdo;
  if (tdo == nullptr || !tdo->is_init || tdo->complex_type == nullptr || tdo->type != kind)
    return nullptr;
  return tdo;
}

/* ---- OCIObjectNew / OCIObjectFree ---- */

bool typecode_fits(const OCIType &tdo, OCITypeCode typecode)
{
  switch (tdo.type) {
  case DVCI_TYPE_OBJECT:
  case DVCI_TYPE_XMLTYPE:
    return typecode == OCI_TYPECODE_OBJECT;
  case DVCI_TYPE_COLLECTION:
    return typecode == OCI_TYPECODE_VARRAY || typecode == OCI_TYPECODE_TABLE;
  default:
    return false;
  }
}

sword object_new(OCIEnv &env, OCIError *errhp, OCITypeCode typecode, OCIType *tdo,
                 OCIDuration duration, void **instance)
{
  if (tdo == nullptr || !object::live_is(tdo, object::Live::Type) ||
      (tdo->is_init && !typecode_fits(*tdo, typecode)))
    return arg_error(errhp, 4);
  if (duration == 0 || duration == OCI_DURATION_INVALID) {
    DVCI_LOG(LOG_LEVEL_ERROR, "get a error duration");
    return dvci_error_oci(errhp, 21500,
                          "internal error code, arguments: [kohrsc153], [], [], [], [], [], [], []");
  }
  if (instance == nullptr)
    return arg_error(errhp, 9);
  if (!tdo->is_init || tdo->complex_type == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "tdo is error");
    return dvci_error_internal(errhp, "tdo is error");
  }
  if (tdo->type != DVCI_TYPE_OBJECT && tdo->type != DVCI_TYPE_COLLECTION)
    return dvci_error_internal(errhp, "OCIObjectNew is not support(type:%d, typecode:%d)",
                               tdo->type, (int)typecode);
  void *inst = new_object_info(&env, errhp, tdo);
  if (inst == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectNew is new_object_info OCIColl fail");
    return dvci_error_internal(errhp, "OCIObjectNew is new_object_info OCIColl fail");
  }
  *instance = inst;
  return OCI_SUCCESS;
}

sword object_free(OCIEnv &env, OCIError *errhp, void *instance)
{
  if (instance == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectFree instance is null");
    return arg_error(errhp, 3);
  }
  const object::Live live = object::live_find(instance).kind;
  if (live != object::Live::Object && live != object::Live::Collection) {
    // Not an instance of this library, or one already freed: its memory
    // is not read.
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectFree instance %p is not a live instance", instance);
    return dvci_error_oci(errhp, 21710, "argument is expecting a valid memory address of an object");
  }
  const int kind = get_dvci_object_info(instance)->type;
  if (kind != DVCI_TYPE_OBJECT && kind != DVCI_TYPE_COLLECTION)
    return dvci_error_internal(errhp, "OCIObjectFree is not support(type:%d)", kind);
  if (free_object_info(&env, errhp, instance) != 0)
    return dvci_error_internal(errhp, "OCIObjectFree free_object_info fail(type:%d)", kind);
  return OCI_SUCCESS;
}

/* ---- OCIBindObject / OCIDefineObject ---- */

// attach()
//   Records type and pointers in the handle's object information (made on
//   first use).  0, or -1 with 602.
sword attach(DVCIObjectInfo *&info, OCIError *errhp, const char *fn, const OCIType *type,
             void **pgvpp, ub4 *pvszsp, void **indpp, ub4 *indszp)
{
  if (info == nullptr) {
    info = static_cast<DVCIObjectInfo *>(dvci_calloc(1, sizeof(DVCIObjectInfo), "DVCIObjectInfo"));
    if (info == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in %s", fn);
      return dvci_error_internal(errhp, "failed to allocate memory(DVCIObjectInfo)");
    }
  }
  info->tdo = const_cast<OCIType *>(type);
  info->pgvpp = pgvpp;
  info->pvszsp = pvszsp;
  info->indpp = indpp;
  info->indszp = indszp;
  return OCI_SUCCESS;
}

}  // namespace

namespace dvoci::object {

sword define_object(OCIDefine &d, OCIError *errhp, const OCIType *type, void **pgvpp,
                    ub4 *pvszsp, void **indpp, ub4 *indszp)
{
  if (d.var_info.dty != SQLT_NTY) {
    DVCI_LOG(LOG_LEVEL_ERROR, "bindp type is not SQLT_NTY");
    return OCI_ERROR;
  }
  if (!object::live_is(type, object::Live::Type))
    return arg_error(errhp, 3);
  sword rc = attach(d.object_info, errhp, "OCIDefineObject", type, pgvpp, pvszsp, indpp, indszp);
  if (rc != OCI_SUCCESS)
    return rc;
  if (*pgvpp == nullptr && type->is_init && type->complex_type != nullptr &&
      (type->type == DVCI_TYPE_OBJECT || type->type == DVCI_TYPE_COLLECTION)) {
    void *inst = new_object_info(d.p_env, errhp, const_cast<OCIType *>(type));
    if (inst == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIDefineObject is new_object_info fail");
      return dvci_error_internal(errhp, "OCIDefineObject is new_object_info fail");
    }
    *pgvpp = inst;
  }
  return OCI_SUCCESS;
}


sword arg_error(OCIError *errhp, unsigned int position) noexcept
{
  return dvci_error_oci(errhp, 21560, "argument %u is null, invalid, or out of range\n", position);
}

bool is_string_kind(int kind) noexcept
{
  return kind == DVCI_TYPE_VARCHAR2 || kind == DVCI_TYPE_CHAR || kind == DVCI_TYPE_NVARCHAR2;
}

bool is_timestamp_kind(int kind) noexcept
{
  return kind >= DVCI_TYPE_DV_TIMESTAMP_NANO && kind <= DVCI_TYPE_DV_TIMESTAMP_WITH_LOCAL_TIME_ZONE;
}

bool is_number_kind(int kind) noexcept
{
  switch (kind) {
  case DVCI_TYPE_NUMBER:
  case DVCI_TYPE_LONG:
  case DVCI_TYPE_LONGLONG:
  case DVCI_TYPE_TINY:
  case DVCI_TYPE_SHORT:
  case DVCI_TYPE_DV_NUMBER_FLOAT:
    return true;
  default:
    return false;
  }
}

bool is_value_kind(int kind) noexcept
{
  return is_number_kind(kind) || kind == DVCI_TYPE_DATE || kind == DVCI_TYPE_FLOAT ||
         kind == DVCI_TYPE_DOUBLE;
}

void *null_struct(void *instance, size_t *count) noexcept
{
  const Live live = live_find(instance).kind;
  const OCIType *tdo = live == Live::Object || live == Live::Collection
                           ? get_dvci_object_info(instance)->tdo
                           : nullptr;
  if (tdo == nullptr || !tdo->is_init || tdo->complex_type == nullptr) {
    *count = 0;
    return nullptr;
  }
  *count = null_count(tdo);
  return static_cast<ub1 *>(instance) + null_offset(tdo);
}

bool is_pointer_kind(int kind) noexcept
{
  return is_string_kind(kind) || kind == DVCI_TYPE_RAW || is_timestamp_kind(kind) ||
         kind == DVCI_TYPE_OBJECT;
}

int release_value(OCIEnv *env, OCIError *errhp, int kind, void *slot, bool instances) noexcept
{
  if (is_value_kind(kind))
    return 0;
  if (!is_pointer_kind(kind) || (kind == DVCI_TYPE_OBJECT && !instances))
    return -1;
  void *p = load_ptr(slot);
  if (p == nullptr)
    return 0;
  if (is_string_kind(kind))
    string_free_memory(env, errhp, static_cast<OCIString *>(p));
  else if (kind == DVCI_TYPE_RAW)
    raw_free_memory(env, errhp, static_cast<OCIRaw *>(p));
  else if (is_timestamp_kind(kind)) {
    if (descriptor_release(p) != OCI_SUCCESS)
      return -1;
  } else if (release_object(env, errhp, p) != 0) {
    return -1;
  }
  store_ptr(slot, nullptr);
  return 0;
}

bool element_value_ok(int kind, const void *p) noexcept
{
  if (p == nullptr)
    return true;
  if (is_string_kind(kind))
    return varlen::is_live(p, varlen::Kind::String);
  if (kind == DVCI_TYPE_RAW)
    return varlen::is_live(p, varlen::Kind::Raw);
  if (is_timestamp_kind(kind)) {
    const ub1 dtype = live_descriptor_type(p);
    return dtype >= OCI_DTYPE_DATE && dtype <= OCI_DTYPE_TIMESTAMP_LTZ;
  }
  return true;
}

int copy_value(OCIEnv *env, OCIError *errhp, int kind, const void *src_slot, void *dst_slot,
               bool *is_null) noexcept
{
  void *src = load_ptr(src_slot);
  *is_null = src == nullptr;
  if (src == nullptr) {
    store_ptr(dst_slot, nullptr);
    return 0;
  }
  if (!element_value_ok(kind, src)) {
    // Not a value this library made (or one already released): unread.
    DVCI_LOG(LOG_LEVEL_ERROR, "copy_value: %p is not a live value of kind %d", src, kind);
    return -1;
  }
  void *copy = nullptr;
  // A string or raw copies as OCIStringAssign / OCIRawAssignRaw copy:
  // only under a live environment and error handle.
  const bool varlen_ok = varlen::usable_env(env) && varlen::usable_err(errhp);
  if (is_string_kind(kind)) {
    // An empty value copies as NULL; a failed copy may leave a record.
    OCIString *s = nullptr;
    if (!varlen_ok ||
        varlen::assign_value(env, static_cast<const OCIString *>(src), &s) != OCI_SUCCESS) {
      string_free_memory(env, errhp, s);
      return -1;
    }
    copy = s;
  } else if (kind == DVCI_TYPE_RAW) {
    OCIRaw *r = nullptr;
    if (!varlen_ok || varlen::assign_value(env, static_cast<const OCIRaw *>(src), &r) != OCI_SUCCESS) {
      raw_free_memory(env, errhp, r);
      return -1;
    }
    copy = r;
  } else if (is_timestamp_kind(kind)) {
    const ub1 dtype = live_descriptor_type(src);
    void *ts = nullptr;
    if (descriptor_new(env, &ts, dtype) != OCI_SUCCESS || ts == nullptr)
      return -1;
    if (datetime::assign(errhp, static_cast<const OCIDateTime *>(src),
                         static_cast<OCIDateTime *>(ts)) != OCI_SUCCESS) {
      descriptor_release(ts);
      return -1;
    }
    copy = ts;
  } else if (kind == DVCI_TYPE_OBJECT) {
    if (clone_object(env, errhp, src, &copy) != 0 || copy == nullptr)
      return -1;
  } else {
    return -1;
  }
  *is_null = copy == nullptr;
  store_ptr(dst_slot, copy);
  return 0;
}

namespace {

// The tags of the live records by kind (Live::None has none).
constexpr ub1 kTags[] = {live::kNone,       live::kObject, live::kCollection, live::kInlineColl,
                         live::kType,       live::kTypeElem, live::kRef,        live::kIter};

Live kind_of_tag(ub1 tag) noexcept
{
  for (size_t i = 1; i < sizeof kTags; ++i)
    if (kTags[i] == tag)
      return static_cast<Live>(i);
  return Live::None;
}

void release_dvci(void *obj, void *) noexcept { dvci_free(obj); }

}  // namespace

bool live_add(const void *p, Live kind, const DVCI_COMPLEX_TYPE *node) noexcept
{
  const auto k = static_cast<size_t>(kind);
  return p != nullptr && k > 0 && k < sizeof kTags && live::add(p, kTags[k], node);
}

void live_remove(const void *p) noexcept { live::remove(p); }

LiveRecord live_find(const void *p) noexcept
{
  const void *node = nullptr;
  const Live kind = kind_of_tag(live::find_held(p, &node));
  if (kind == Live::None)
    return {};
  return LiveRecord{kind, static_cast<const DVCI_COMPLEX_TYPE *>(node)};
}

void retire_dvci(void *p, const void *via) noexcept
{
  if (p != nullptr)
    live::retire(release_dvci, p, nullptr, via);
}

const DVCI_COMPLEX_TYPE_COLLECTION *live_collection(const OCIColl *coll) noexcept
{
  const LiveRecord rec = live_find(coll);
  if ((rec.kind != Live::Collection && rec.kind != Live::InlineColl) || rec.node == nullptr ||
      rec.node->type != DVCI_TYPE_COLLECTION)
    return nullptr;
  return reinterpret_cast<const DVCI_COMPLEX_TYPE_COLLECTION *>(rec.node);
}

int coll_bound(const DVCI_COMPLEX_TYPE_COLLECTION *node) noexcept
{
  return node != nullptr && node->child.type_upper_bound > 0 ? node->child.type_upper_bound : 0;
}

}  // namespace dvoci::object

/* ---- instances ---- */

extern "C" DVCI_OBJECT_INFO *get_dvci_object_info(void *instance)
{
  return reinterpret_cast<DVCI_OBJECT_INFO *>(static_cast<ub1 *>(instance) -
                                              sizeof(DVCI_OBJECT_INFO));
}

// new_object_info()
//   A new zeroed instance of an initialised object or collection type,
//   its null structure (all present) after its data in the same block.
//   Returns: the address after the header; NULL (logged) otherwise.
extern "C" void *new_object_info(OCIEnv *, OCIError *, OCIType *tdo)
{
  if (tdo == nullptr || !tdo->is_init || tdo->complex_type == nullptr ||
      (tdo->type != DVCI_TYPE_OBJECT && tdo->type != DVCI_TYPE_COLLECTION)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call new_object_info invalid");
    return nullptr;
  }
  const bool is_coll = tdo->type == DVCI_TYPE_COLLECTION;
  const size_t size = null_offset(tdo) + null_count(tdo) * sizeof(OCIInd);
  auto *h = static_cast<DVCI_OBJECT_INFO *>(
      dvci_calloc(1, sizeof(DVCI_OBJECT_INFO) + size, is_coll ? "OCICOLL" : "OCIObject"));
  if (h == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, is_coll ? "call new_object_info dvci_calloc OCICOLL fail"
                                      : "call new_object_info dvci_calloc OCIObject fail");
    return nullptr;
  }
  h->type = tdo->type;
  h->tdo = tdo;
  h->object = h + 1;
  if (is_coll) {
    auto *node = reinterpret_cast<DVCI_COMPLEX_TYPE_COLLECTION *>(tdo->complex_type);
    OCIColl coll = empty_collection(node);
    coll.tdo = tdo;
    memcpy(h->object, &coll, sizeof coll);
  } else {
    init_collections(reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(tdo->complex_type), h->object);
  }
  if (!remember_instance(h)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call new_object_info: no memory to record the instance");
    dvci_free(h);
    return nullptr;
  }
  return h->object;
}

// release_object_by_complextype()
//   Releases the values the attributes of `node` own in `instance`:
//   strings, raws, timestamp descriptors, the attributes of nested
//   objects, the elements and slot arrays of collection attributes.
//   Each attribute's slot is zeroed after it (a collection keeps its
//   element kind and slot size).
//   Returns: 0; -1 at the first attribute that cannot be released (the
//   ones before it are released).
extern "C" sword release_object_by_complextype(OCIEnv *env, OCIError *errhp,
                                               DVCI_COMPLEX_TYPE_OBJECT *node, void *instance)
{
  if (node == nullptr || instance == nullptr)
    return OCI_ERROR;
  for (unsigned int i = 0; i < node->attr_no; ++i) {
    const DVCI_CHILD_TYPE &c = node->child[i];
    if (c.mem_size == 0)
      continue;
    ub1 *slot = data_of(instance, c);
    if (c.type == DVCI_TYPE_OBJECT) {
      if (c.object == nullptr ||
          release_object_by_complextype(
              env, errhp, reinterpret_cast<DVCI_COMPLEX_TYPE_OBJECT *>(c.object), instance) != 0)
        return OCI_ERROR;
      continue;  // its own attributes were cleared one by one
    }
    if (c.type == DVCI_TYPE_COLLECTION) {
      if (release_inline_collection(env, errhp, slot) != 0)
        return OCI_ERROR;
      continue;
    }
    if (c.type == DVCI_TYPE_XMLTYPE) {
      if (load_ptr(slot) != nullptr)  // never filled by this library
        return OCI_ERROR;
      continue;
    }
    if (object::release_value(env, errhp, c.type, slot, false) != 0)
      return OCI_ERROR;
    memset(slot, 0, c.mem_size);
  }
  return OCI_SUCCESS;
}

// free_object_info()
//   Releases what an object or collection instance owns, then its block.
//   Returns: 0; -1 (logged) when something cannot be released: the block
//   is kept.
extern "C" sword free_object_info(OCIEnv *env, OCIError *errhp, void *instance)
{
  const object::Live live = object::live_find(instance).kind;
  const int kind = live == object::Live::Object       ? DVCI_TYPE_OBJECT
                   : live == object::Live::Collection ? DVCI_TYPE_COLLECTION
                                                      : -1;
  OCIType *tdo = kind >= 0 ? instance_tdo(instance, kind) : nullptr;
  DVCI_OBJECT_INFO *h = tdo != nullptr ? get_dvci_object_info(instance) : nullptr;
  if (h == nullptr || h->type != kind) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call free_object_info invalid");
    return OCI_ERROR;
  }
  if (h->type == DVCI_TYPE_COLLECTION) {
    auto *coll = static_cast<OCIColl *>(instance);
    if (coll_free_memory(env, errhp, coll) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "free_object_info call coll_free_memory fail");
      return OCI_ERROR;
    }
    free_block(h);  // the slot array goes with the block
    return OCI_SUCCESS;
  }
  if (release_object_by_complextype(env, errhp, object::object_node(tdo), instance) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call free_object_info::release_object_by_complextype fail");
    return OCI_ERROR;
  }
  free_block(h);
  return OCI_SUCCESS;
}

extern "C" sword object_free_memory(OCIEnv *env, OCIError *errhp, void *instance)
{
  OCIType *tdo = instance_tdo(instance, DVCI_TYPE_OBJECT);
  if (tdo == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call release_object invalid");
    return OCI_ERROR;
  }
  if (release_object_by_complextype(env, errhp, object::object_node(tdo), instance) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call release_object::release_object_by_complextype fail");
    return OCI_ERROR;
  }
  return OCI_SUCCESS;
}

extern "C" sword release_object(OCIEnv *env, OCIError *errhp, void *instance)
{
  if (object_free_memory(env, errhp, instance) != 0)
    return OCI_ERROR;
  free_block(get_dvci_object_info(instance));
  return OCI_SUCCESS;
}

// clone_object()
//   A deep copy of an object instance: new strings, raws and timestamp
//   descriptors, other attributes by their bytes.  Types with nested
//   object or collection attributes are not cloned.
//   Returns: 0 with *out set; -1 (logged) with *out untouched and nothing
//   left allocated.
extern "C" sword clone_object(OCIEnv *env, OCIError *errhp, void *instance, void **out)
{
  OCIType *tdo = instance_tdo(instance, DVCI_TYPE_OBJECT);
  if (tdo == nullptr || out == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call clone_object invalid");
    return OCI_ERROR;
  }
  void *copy = new_object_info(env, errhp, tdo);
  if (copy == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call clone_object::new_object_info invalid");
    return OCI_ERROR;
  }
  if (clone_attributes(env, errhp, object::object_node(tdo), instance, copy) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "call clone_object::clone_object_by_complextype fail");
    release_object(env, errhp, copy);
    return OCI_ERROR;
  }
  *out = copy;
  return OCI_SUCCESS;
}

// CheckBindDefineObject()
//   Before an execute: every SQLT_NTY bind has had OCIBindObject, every
//   SQLT_NTY define OCIDefineObject; a define without an instance gets one.
//   Returns: 0; -1 (24358, 24359 or 602 recorded).
extern "C" sword CheckBindDefineObject(OCISvcCtx *svchp, OCIError *errhp, OCIStmt *stmtp)
{
  if (stmtp == nullptr)
    return OCI_ERROR;
  OCIStmt &s = *stmtp;
  for (ub4 p = 0; p < s.bind_var_size && p < DVCI_MAX_BIND_POSITIONS; ++p) {
    const OCIBind *b = s.binds.set_at(p);
    if (b != nullptr && b->var_info.dty == SQLT_NTY && b->object_info == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR,
               "ORA-24358: OCIBindObject not invoked for a Object type or Reference");
      return dvci_error_ora(errhp, 24358, "OCIBindObject not invoked for a Object type or Reference");
    }
  }
  for (ub4 pos = 1; pos <= s.define_var_count && pos < DVCI_MAX_DEFINE_POSITIONS; ++pos) {
    OCIDefine *d = s.defines.set_at(pos);
    if (d == nullptr || d->var_info.dty != SQLT_NTY)
      continue;
    DVCIObjectInfo *info = d->object_info;
    if (info == nullptr) {
      DVCI_LOG(LOG_LEVEL_ERROR,
               "ORA-24359: OCIDefineObject not invoked for a Object type or Reference");
      return dvci_error_ora(errhp, 24359,
                            "OCIDefineObject not invoked for a Object type or Reference");
    }
    if (info->pgvpp != nullptr && *info->pgvpp == nullptr) {
      const OCITypeCode code = info->tdo != nullptr && info->tdo->type == DVCI_TYPE_COLLECTION
                                   ? OCI_TYPECODE_VARRAY
                                   : OCI_TYPECODE_OBJECT;
      if (object_new(*d->p_env, errhp, code, info->tdo, OCI_DURATION_DEFAULT, info->pgvpp) !=
          OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "CheckBindDefineObject ociobjectnew fail(define)");
        return dvci_error_internal(errhp, "CheckBindDefineObject ociobjectnew fail(define)");
      }
    }
  }
  return OCI_SUCCESS;
}

/* ---- OCI calls ---- */

// OCIObjectNew()
//   A new, empty instance of an object type (typecode 108) or a collection
//   type (247 or 248).  The table, duration and value arguments do not
//   change the instance.
//   Returns: 0; -1 (21560, 21500, 602); -2 for a missing or wrong handle.
extern "C" sword OCIObjectNew(OCIEnv *env, OCIError *err, const OCISvcCtx *svc,
                              OCITypeCode typecode, OCIType *tdo, void *table,
                              OCIDuration duration, boolean value, void **instance)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectNew", Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                "call OCIObjectNew with params [env:%p] [err:%p] [svc:%p] [typecode:%u] [tdo:%p] "
                "[table:%p] [duration:%u] [value:%d] [instance:%p]",
                (void *)env, (void *)err, (const void *)svc, (unsigned)typecode, (void *)tdo, table,
                (unsigned)duration, (int)value, (void *)instance);
  if (!handle_is(svc, OCI_HTYPE_SVCCTX) ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCIObjectNew is invalid handle");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return object_new(*env, err, typecode, tdo, duration, instance); });
}

// OCIObjectFree()
//   Frees an instance made by OCIObjectNew or a define, with everything it
//   owns (nested objects and collection attributes included).  flags are
//   ignored.
//   Returns: 0; -1 (21560, 602; the instance stays); -2 for a missing
//   handle.
extern "C" sword OCIObjectFree(OCIEnv *env, OCIError *err, void *instance, ub2 flags)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectFree", Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                "call OCIObjectFree with params [env:%p] [err:%p] [instance:%p] [flags:%u]",
                (void *)env, (void *)err, instance, (unsigned)flags);
  if (!call.entered()) {
    DVCI_LOG(LOG_LEVEL_WARN, "OCIObjectFree is empty function");
    return call.rc();
  }
  return call.run([&] { return object_free(*env, err, instance); });
}

// OCIBindObject()
//   Gives a SQLT_NTY bind its type and the address of its instance
//   pointer.
//   Returns: 0; -1 (602; nothing recorded for a bind of another type);
//   -2 for a missing handle, type or pgvpp.  Lock: the bind's mutex.
extern "C" sword OCIBindObject(OCIBind *bindp, OCIError *errhp, const OCIType *type, void **pgvpp,
                               ub4 *pvszsp, void **indpp, ub4 *indszp)
{
  DVCI_API_CALL_TEXT(call, "OCIBindObject",
                Check(bindp, OCI_HTYPE_BIND, errhp, ErrHp::Required, Lock::Handle),
                "call OCIBindObject with params [bindp:%p] [errhp:%p] [type:%p] [pgvpp:%p] "
                "[pvszsp:%p] [indpp:%p] [indszp:%p]",
                (void *)bindp, (void *)errhp, (const void *)type, (void *)pgvpp, (void *)pvszsp,
                (void *)indpp, (void *)indszp);
  if (type == nullptr || pgvpp == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIBindObject error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] {
    if (bindp->var_info.dty != SQLT_NTY) {
      DVCI_LOG(LOG_LEVEL_ERROR, "bindp type is not SQLT_NTY");
      return (sword)OCI_ERROR;
    }
    if (!object::live_is(type, object::Live::Type))
      return arg_error(errhp, 3);
    return attach(bindp->object_info, errhp, "OCIBindObject", type, pgvpp, pvszsp, indpp, indszp);
  });
}

// OCIDefineObject()
//   Gives a SQLT_NTY define its type and the address of its instance
//   pointer; a NULL instance pointer receives a new instance.
//   Returns: as OCIBindObject.  Lock: the define's mutex.
extern "C" sword OCIDefineObject(OCIDefine *defnp, OCIError *errhp, const OCIType *type,
                                 void **pgvpp, ub4 *pvszsp, void **indpp, ub4 *indszp)
{
  DVCI_API_CALL_TEXT(call, "OCIDefineObject",
                Check(defnp, OCI_HTYPE_DEFINE, errhp, ErrHp::Required, Lock::Handle),
                "call OCIDefineObject with params [defnp:%p] [errhp:%p] [type:%p] [pgvpp:%p] "
                "[pvszsp:%p] [indpp:%p] [indszp:%p]",
                (void *)defnp, (void *)errhp, (const void *)type, (void *)pgvpp, (void *)pvszsp,
                (void *)indpp, (void *)indszp);
  if (type == nullptr || pgvpp == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIBindObject error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run(
      [&] { return object::define_object(*defnp, errhp, type, pgvpp, pvszsp, indpp, indszp); });
}
