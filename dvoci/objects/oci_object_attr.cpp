// The object calls that read and write an instance through its type:
// OCIObjectGetInd, OCIObjectGetAttr, OCIObjectSetAttr, OCIObjectCopy,
// OCIObjectGetTypeRef and OCIObjectUnpin.
//
// An attribute is named by one name (no paths into nested objects): the
// name as the type holds it, or, when no attribute has it exactly, the one
// attribute whose name matches it in any letter case.  Its value lives in
// its slot in the instance (oci_object.h); its indicator is entry 1 + its
// position in the null structure (entry 0 is the instance's own).  The
// null structure used is the one the caller passes, else the instance's
// own.  Values are set and copied as the collection calls set elements:
// numbers, dates, floats and doubles by their bytes, strings, raws and
// timestamps as new copies owned by the instance.  Nested object,
// collection, interval and XMLTYPE attributes are neither set nor copied.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "core/oci_api.h"
#include "objects/oci_describe.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "objects/oci_object.h"

using namespace dvoci;
using dvoci::object::arg_error;

namespace dvoci::object {
namespace {

// Argument positions shared by OCIObjectGetAttr and OCIObjectSetAttr.
constexpr unsigned kArgTdo = 5;
constexpr unsigned kArgNames = 6;
constexpr unsigned kArgLengths = 7;
constexpr unsigned kArgNullStatus = 11;
constexpr unsigned kArgValue = 13;

sword not_an_object(OCIError *err, const void *instance) noexcept
{
  // Not an instance of this library (or one already freed): unread.
  DVCI_LOG(LOG_LEVEL_ERROR, "%p is not a live object instance", instance);
  return dvci_error_oci(err, 21710, "argument is expecting a valid memory address of an object");
}

// The type of a live object instance.  tdo, when given, must be that type
// (argument tdo_arg).  Returns: 0 with *node set; -1 (recorded).
sword object_of(OCIError *err, void *instance, const OCIType *tdo, unsigned tdo_arg,
                DVCI_COMPLEX_TYPE_OBJECT **node)
{
  if (instance == nullptr || !live_is(instance, Live::Object))
    return not_an_object(err, instance);
  const OCIType *own = get_dvci_object_info(instance)->tdo;
  *node = object_node(own);
  if (*node == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "tdo is error");
    return dvci_error_internal(err, "tdo is error");
  }
  if (tdo != nullptr && tdo != own) {
    DVCI_LOG(LOG_LEVEL_ERROR, "type %p is not the instance's type %p", (const void *)tdo,
             (const void *)own);
    return arg_error(err, tdo_arg);
  }
  return OCI_SUCCESS;
}

// find_attribute()
//   The position of the attribute names[0] (lengths[0] bytes) in node.
//   Returns: 0 with *pos set; -1 (21560, 22309, 602 for a path).
sword find_attribute(OCIError *err, const DVCI_COMPLEX_TYPE_OBJECT &node, const oratext **names,
                     const ub4 *lengths, ub4 name_count, const char *fn, unsigned int *pos)
{
  if (names == nullptr || name_count == 0 || names[0] == nullptr)
    return arg_error(err, kArgNames);
  if (lengths == nullptr)
    return arg_error(err, kArgLengths);
  if (name_count > 1) {
    DVCI_LOG(LOG_LEVEL_ERROR, "%s: a path of %u names", fn, (unsigned)name_count);
    return dvci_error_internal(err, "%s: attribute paths of more than one name are not offered",
                               fn);
  }
  const char *name = reinterpret_cast<const char *>(names[0]);
  const size_t len = lengths[0];
  int folded = -1;
  bool ambiguous = false;
  for (unsigned int i = 0; i < node.attr_no; ++i) {
    const char *have = node.child[i].name;
    if (strnlen(have, sizeof node.child[i].name) != len)
      continue;
    if (memcmp(have, name, len) == 0) {
      *pos = i;
      return OCI_SUCCESS;
    }
    if (strncasecmp(have, name, len) == 0) {
      ambiguous = folded >= 0;
      folded = static_cast<int>(i);
    }
  }
  if (folded >= 0 && !ambiguous) {
    *pos = static_cast<unsigned int>(folded);
    return OCI_SUCCESS;
  }
  const int shown = len > 128 ? 128 : static_cast<int>(len);
  DVCI_LOG(LOG_LEVEL_ERROR, "%s: no attribute \"%.*s\"", fn, shown, name);
  return dvci_error_oci(err, 22309, "attribute with name \"%.*s\" not found", shown, name);
}

// The null structure an attribute call reads and writes.
ub1 *indicators(void *instance, void *given) noexcept
{
  if (given != nullptr)
    return static_cast<ub1 *>(given);
  size_t n = 0;
  return static_cast<ub1 *>(null_struct(instance, &n));
}

OCIInd read_ind(const ub1 *inds, size_t i) noexcept
{
  OCIInd v;
  memcpy(&v, inds + i * sizeof v, sizeof v);
  return v;
}

void write_ind(ub1 *inds, size_t i, OCIInd v) noexcept { memcpy(inds + i * sizeof v, &v, sizeof v); }

ub1 *slot_of(void *instance, const DVCI_CHILD_TYPE &c) noexcept
{
  return static_cast<ub1 *>(instance) + c.mem_position;
}

// True for the kinds whose values this module sets and copies.
bool settable(int kind) noexcept
{
  return is_value_kind(kind) || is_string_kind(kind) || kind == DVCI_TYPE_RAW ||
         is_timestamp_kind(kind);
}

sword not_settable(OCIError *err, const char *fn, const DVCI_CHILD_TYPE &c)
{
  DVCI_LOG(LOG_LEVEL_ERROR, "%s: attribute \"%s\" of kind %d", fn, c.name, c.type);
  return dvci_error_internal(err,
                             "%s: attribute \"%s\" is a nested object, collection, interval or "
                             "XMLTYPE: not offered by this call",
                             fn, c.name);
}

// get_ind()
//   The null structure of a live object or collection instance.
sword get_ind(OCIError *err, void *instance, void **null_structp)
{
  const Live live = live_find(instance).kind;
  if (instance == nullptr || (live != Live::Object && live != Live::Collection))
    return not_an_object(err, instance);
  if (null_structp == nullptr)
    return arg_error(err, 4);
  size_t n = 0;
  void *inds = null_struct(instance, &n);
  if (inds == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "tdo is error");
    return dvci_error_internal(err, "tdo is error");
  }
  *null_structp = inds;
  return OCI_SUCCESS;
}

// get_attr()
//   The attribute's indicator, its null structure (nested objects and
//   collections: the address of its indicator; else NULL), the address of
//   its value in the instance and its type (nested objects and
//   collections: from the environment's type cache, NULL when it was never
//   looked up; else NULL).  NULL out pointers are skipped.
sword get_attr(OCIEnv &env, OCIError *err, void *instance, void *null_structp, const OCIType *tdo,
               const oratext **names, const ub4 *lengths, ub4 name_count,
               OCIInd *attr_null_status, void **attr_null_struct, void **attr_value,
               OCIType **attr_tdo)
{
  DVCI_COMPLEX_TYPE_OBJECT *node = nullptr;
  unsigned int pos = 0;
  sword rc = object_of(err, instance, tdo, kArgTdo, &node);
  if (rc == OCI_SUCCESS)
    rc = find_attribute(err, *node, names, lengths, name_count, "OCIObjectGetAttr", &pos);
  if (rc != OCI_SUCCESS)
    return rc;
  const DVCI_CHILD_TYPE &c = node->child[pos];
  if (c.mem_size == 0 || c.type == DVCI_TYPE_XMLTYPE || c.type == DVCI_TYPE_DV_INTERVAL_YM ||
      c.type == DVCI_TYPE_DV_INTERVAL_DS)
    return not_settable(err, "OCIObjectGetAttr", c);
  ub1 *inds = indicators(instance, null_structp);
  const bool named = c.type == DVCI_TYPE_OBJECT || c.type == DVCI_TYPE_COLLECTION;
  if (attr_null_status != nullptr)
    *attr_null_status = read_ind(inds, pos + 1);
  if (attr_null_struct != nullptr)
    *attr_null_struct = named ? inds + (pos + 1) * sizeof(OCIInd) : nullptr;
  if (attr_value != nullptr)
    *attr_value = slot_of(instance, c);
  if (attr_tdo != nullptr)
    *attr_tdo = named && c.object != nullptr
                    ? find_type(&env, c.object->owner_name, c.object->type_name)
                    : nullptr;
  return OCI_SUCCESS;
}

// set_attr()
//   OCI_IND_NULL: the attribute's value is released and its indicator set
//   NULL.  OCI_IND_NOTNULL: attr_value (an OCINumber *, OCIDate *, float *,
//   double *, OCIString *, OCIRaw * or OCIDateTime * by the attribute's
//   type) is copied in, the old value released; an empty string or raw
//   sets NULL.  A failed copy leaves the attribute as it was.
sword set_attr(OCIEnv &env, OCIError *err, void *instance, void *null_structp, const OCIType *tdo,
               const oratext **names, const ub4 *lengths, ub4 name_count, OCIInd null_status,
               const void *attr_value)
{
  DVCI_COMPLEX_TYPE_OBJECT *node = nullptr;
  unsigned int pos = 0;
  sword rc = object_of(err, instance, tdo, kArgTdo, &node);
  if (rc == OCI_SUCCESS)
    rc = find_attribute(err, *node, names, lengths, name_count, "OCIObjectSetAttr", &pos);
  if (rc != OCI_SUCCESS)
    return rc;
  const DVCI_CHILD_TYPE &c = node->child[pos];
  if (c.mem_size == 0 || !settable(c.type))
    return not_settable(err, "OCIObjectSetAttr", c);
  if (null_status != OCI_IND_NULL && null_status != OCI_IND_NOTNULL)
    return arg_error(err, kArgNullStatus);
  ub1 *slot = slot_of(instance, c);
  ub1 *inds = indicators(instance, null_structp);
  if (null_status == OCI_IND_NULL) {
    if (release_value(&env, err, c.type, slot, false) != 0)
      return dvci_error_internal(err, "OCIObjectSetAttr: the old value of \"%s\" cannot be released",
                                 c.name);
    memset(slot, 0, c.mem_size);
    write_ind(inds, pos + 1, OCI_IND_NULL);
    return OCI_SUCCESS;
  }
  if (attr_value == nullptr)
    return arg_error(err, kArgValue);
  bool is_null = false;
  if (is_value_kind(c.type)) {
    memcpy(slot, attr_value, c.mem_size);
  } else {
    const void *src = attr_value;
    ub1 copy[sizeof(void *)];
    if (copy_value(&env, err, c.type, &src, copy, &is_null) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectSetAttr: no copy of %p for \"%s\"", attr_value, c.name);
      return dvci_error_internal(err, "OCIObjectSetAttr: the value for \"%s\" is not one of its type",
                                 c.name);
    }
    if (release_value(&env, err, c.type, slot, false) != 0) {
      release_value(&env, err, c.type, copy, false);
      return dvci_error_internal(err, "OCIObjectSetAttr: the old value of \"%s\" cannot be released",
                                 c.name);
    }
    memcpy(slot, copy, sizeof copy);
  }
  write_ind(inds, pos + 1, is_null ? OCI_IND_NULL : OCI_IND_NOTNULL);
  return OCI_SUCCESS;
}

// copy()
//   Makes target a deep copy of source (instances of one type): every
//   value is copied first, then target's old values are released and the
//   copies put in; the null structure follows.  A failure leaves target as
//   it was.
sword copy(OCIEnv &env, OCIError *err, void *source, void *null_source, void *target,
           void *null_target, const OCIType *tdo)
{
  DVCI_COMPLEX_TYPE_OBJECT *from = nullptr;
  DVCI_COMPLEX_TYPE_OBJECT *to = nullptr;
  sword rc = object_of(err, source, tdo, 8, &from);
  if (rc == OCI_SUCCESS)
    rc = object_of(err, target, tdo, 8, &to);
  if (rc != OCI_SUCCESS)
    return rc;
  if (from != to) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectCopy: source and target of different types");
    return dvci_error_internal(err, "OCIObjectCopy: source and target are of different types");
  }
  if (source == target)
    return OCI_SUCCESS;
  size_t bytes = 0;
  for (unsigned int i = 0; i < from->attr_no; ++i) {
    const DVCI_CHILD_TYPE &c = from->child[i];
    if (c.mem_size == 0)
      continue;
    if (!settable(c.type))
      return not_settable(err, "OCIObjectCopy", c);
    bytes = std::max(bytes, static_cast<size_t>(c.mem_position) + c.mem_size);
  }
  std::vector<ub1> copies(bytes);
  auto release_copies = [&](unsigned int upto) {
    for (unsigned int j = 0; j < upto; ++j) {
      const DVCI_CHILD_TYPE &c = from->child[j];
      if (c.mem_size != 0 && !is_value_kind(c.type))
        release_value(&env, err, c.type, copies.data() + c.mem_position, false);
    }
  };
  for (unsigned int i = 0; i < from->attr_no; ++i) {
    const DVCI_CHILD_TYPE &c = from->child[i];
    if (c.mem_size == 0)
      continue;
    ub1 *dst = copies.data() + c.mem_position;
    if (is_value_kind(c.type)) {
      memcpy(dst, slot_of(source, c), c.mem_size);
      continue;
    }
    bool is_null = false;
    if (copy_value(&env, err, c.type, slot_of(source, c), dst, &is_null) != 0) {
      release_copies(i);
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectCopy: attribute \"%s\" not copied", c.name);
      return dvci_error_internal(err, "OCIObjectCopy: attribute \"%s\" cannot be copied", c.name);
    }
  }
  if (object_free_memory(&env, err, target) != 0) {
    release_copies(from->attr_no);
    return dvci_error_internal(err, "OCIObjectCopy: the target's values cannot be released");
  }
  for (unsigned int i = 0; i < from->attr_no; ++i) {
    const DVCI_CHILD_TYPE &c = from->child[i];
    if (c.mem_size != 0)
      memcpy(slot_of(target, c), copies.data() + c.mem_position, c.mem_size);
  }
  const ub1 *src_inds = indicators(source, null_source);
  ub1 *dst_inds = indicators(target, null_target);
  if (src_inds != dst_inds)
    memmove(dst_inds, src_inds, (from->attr_no + 1) * sizeof(OCIInd));
  return OCI_SUCCESS;
}

// unpin()
//   Type descriptors stay in the environment's type cache and instances
//   are not pinned: a live descriptor or instance is accepted as it is.
sword unpin(OCIError *err, void *object)
{
  const Live live = live_find(object).kind;
  if (live == Live::Type || live == Live::Object || live == Live::Collection)
    return OCI_SUCCESS;
  DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectUnpin: %p is no pinned object", object);
  return arg_error(err, 3);
}

// type_ref()
//   Points a type reference (one describe handed out) at the instance's
//   type.
sword type_ref(OCIError *err, void *instance, OCIRef *ref)
{
  const Live live = live_find(instance).kind;
  if (instance == nullptr || (live != Live::Object && live != Live::Collection))
    return not_an_object(err, instance);
  if (ref == nullptr || !live_is(ref, Live::Ref)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIObjectGetTypeRef: %p is not a type reference", (void *)ref);
    return arg_error(err, 4);
  }
  const OCIType *tdo = get_dvci_object_info(instance)->tdo;
  static_assert(sizeof ref->owner_name == sizeof tdo->owner_name, "owner names of one size");
  static_assert(sizeof ref->type_name == sizeof tdo->type_name, "type names of one size");
  memcpy(ref->owner_name, tdo->owner_name, sizeof ref->owner_name);
  memcpy(ref->type_name, tdo->type_name, sizeof ref->type_name);
  return OCI_SUCCESS;
}

}  // namespace
}  // namespace dvoci::object

// ---- OCI calls --------------------------------------------------------------

// OCIObjectCopy: a deep copy of one object instance into another
extern "C" sword OCIObjectCopy(OCIEnv *env, OCIError *err, const OCISvcCtx *svc, void *source,
                               void *null_source, void *target, void *null_target, OCIType *tdo,
                               OCIDuration duration, ub1 option)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectCopy", Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                     "call OCIObjectCopy with params [env:%p] [err:%p] [svc:%p] [source:%p] "
                     "[target:%p] [tdo:%p] [duration:%u] [option:%u]",
                     (void *)env, (void *)err, (const void *)svc, source, target, (void *)tdo,
                     (unsigned)duration, (unsigned)option);
  if (!call.entered() || !handle_is(svc, OCI_HTYPE_SVCCTX))
    return call.finish(OCI_INVALID_HANDLE);
  return call.run(
      [&] { return object::copy(*env, err, source, null_source, target, null_target, tdo); });
}

// OCIObjectGetAttr: an attribute's indicator, value address and type
extern "C" sword OCIObjectGetAttr(OCIEnv *env, OCIError *err, void *instance, void *null_struct,
                                  OCIType *tdo, const oratext **names, const ub4 *lengths,
                                  const ub4 name_count, const ub4 *indexes, const ub4 index_count,
                                  OCIInd *attr_null_status, void **attr_null_struct,
                                  void **attr_value, OCIType **attr_tdo)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectGetAttr",
                     Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                     "call OCIObjectGetAttr with params [env:%p] [err:%p] [instance:%p] "
                     "[null_struct:%p] [tdo:%p] [name_count:%u]",
                     (void *)env, (void *)err, instance, null_struct, (void *)tdo,
                     (unsigned)name_count);
  if (!call.entered())
    return call.rc();
  return call.run([&] {
    return object::get_attr(*env, err, instance, null_struct, tdo, names, lengths, name_count,
                            attr_null_status, attr_null_struct, attr_value, attr_tdo);
  });
}

// OCIObjectGetInd: the null structure of an instance
extern "C" sword OCIObjectGetInd(OCIEnv *env, OCIError *err, void *instance, void **null_struct)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectGetInd",
                     Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                     "call OCIObjectGetInd with params [env:%p] [err:%p] [instance:%p] "
                     "[null_struct:%p]",
                     (void *)env, (void *)err, instance, (void *)null_struct);
  if (!call.entered())
    return call.rc();
  return call.run([&] { return object::get_ind(err, instance, null_struct); });
}

// OCIObjectGetTypeRef: a type reference to the instance's type
extern "C" sword OCIObjectGetTypeRef(OCIEnv *env, OCIError *err, void *instance, OCIRef *type_ref)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectGetTypeRef",
                     Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                     "call OCIObjectGetTypeRef with params [env:%p] [err:%p] [instance:%p] "
                     "[type_ref:%p]",
                     (void *)env, (void *)err, instance, (void *)type_ref);
  if (!call.entered())
    return call.rc();
  return call.run([&] { return object::type_ref(err, instance, type_ref); });
}

// OCIObjectSetAttr: sets an attribute's value or makes it NULL
extern "C" sword OCIObjectSetAttr(OCIEnv *env, OCIError *err, void *instance, void *null_struct,
                                  OCIType *tdo, const oratext **names, const ub4 *lengths,
                                  const ub4 name_count, const ub4 *indexes, const ub4 index_count,
                                  const OCIInd null_status, const void *attr_null_struct,
                                  const void *attr_value)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectSetAttr",
                     Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                     "call OCIObjectSetAttr with params [env:%p] [err:%p] [instance:%p] "
                     "[null_struct:%p] [tdo:%p] [name_count:%u] [null_status:%d] [attr_value:%p]",
                     (void *)env, (void *)err, instance, null_struct, (void *)tdo,
                     (unsigned)name_count, (int)null_status, attr_value);
  if (!call.entered())
    return call.rc();
  return call.run([&] {
    return object::set_attr(*env, err, instance, null_struct, tdo, names, lengths, name_count,
                            null_status, attr_value);
  });
}

// OCIObjectUnpin: accepted for a live type descriptor or instance
extern "C" sword OCIObjectUnpin(OCIEnv *env, OCIError *err, void *object)
{
  DVCI_API_CALL_TEXT(call, "OCIObjectUnpin",
                     Check(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None),
                     "call OCIObjectUnpin with params [env:%p] [err:%p] [object:%p]", (void *)env,
                     (void *)err, object);
  if (!call.entered())
    return call.rc();
  return call.run([&] { return object::unpin(err, object); });
}
