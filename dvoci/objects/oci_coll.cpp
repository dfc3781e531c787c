// Collections: the slot array of an OCIColl, the element operations the
// bind and fetch paths use (coll_append_elem, coll_get_buffer,
// coll_free_memory) and the OCI collection calls.
//
// Slot i of a collection lies at data + i * (offset + 2): a 2-byte
// indicator (0 present, 65535 null) and offset bytes of value (an
// OCINumber, OCIDate, float or double by value; an owned OCIString*,
// OCIRaw*, OCIDateTime* or instance pointer).  A null slot's value bytes
// are zero.  The array grows geometrically (never shrinks) through
// dvci_realloc.
//
// Every call that copies a value makes the copy before it changes the
// collection: a copy that fails leaves the collection as it was.
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "objects/oci_object.h"

using namespace dvoci;
using dvoci::object::arg_error;
using dvoci::object::load_ptr;
using dvoci::object::store_ptr;

namespace {

constexpr ub2 kIndNull = DVCI_IND_NULL;
constexpr ub2 kIndPresent = DVCI_IND_PRESENT;

size_t slot_size(const OCIColl &c)
{
  return static_cast<size_t>(c.offset) + sizeof(ub2);
}

ub1 *slot_at(const OCIColl &c, int i)
{
  return c.data + static_cast<size_t>(i) * slot_size(c);
}

ub2 indicator_of(const ub1 *slot)
{
  ub2 ind;
  memcpy(&ind, slot, sizeof ind);
  return ind;
}

void set_indicator(ub1 *slot, ub2 ind)
{
  memcpy(slot, &ind, sizeof ind);
}

void set_null(const OCIColl &c, ub1 *slot)
{
  set_indicator(slot, kIndNull);
  memset(slot + sizeof(ub2), 0, static_cast<size_t>(c.offset));
}

// The kinds an element can have: by value, or an owned pointer.
bool element_kind(int kind)
{
  return object::is_value_kind(kind) || object::is_pointer_kind(kind);
}

// grow()
//   Gives the array room for `capacity` slots (new slots zeroed).
//   Returns: 0; -1 with the collection unchanged.
int grow(OCIColl &c, int capacity)
{
  if (c.offset < 1 || capacity <= c.mem_size)
    return c.offset < 1 ? -1 : 0;
  char tag[128];
  snprintf(tag, sizeof tag, "OCIColl realloc type:%d,max:%d,expand:%d,offset:%d", c.type, c.max,
           capacity - c.mem_size, c.offset);
  auto *p = static_cast<ub1 *>(dvci_realloc(c.data, static_cast<size_t>(capacity) * slot_size(c), tag));
  if (p == nullptr)
    return -1;
  memset(p + static_cast<size_t>(c.mem_size) * slot_size(c), 0,
         static_cast<size_t>(capacity - c.mem_size) * slot_size(c));
  c.data = p;
  c.mem_size = capacity;
  return 0;
}

// Room for one more element: a full array grows to twice its capacity,
// and at least to size + 33, so that n appends copy the array O(log n)
// times rather than n / 33 times.
int make_room(OCIColl &c)
{
  if (c.mem_size - c.size >= 1)
    return 0;
  const long long twice = 2LL * c.mem_size;
  const long long least = static_cast<long long>(c.size) + 33;
  long long want = twice > least ? twice : least;
  if (want > INT_MAX)
    want = INT_MAX;
  if (want <= c.mem_size)
    return -1;  // no int capacity left
  return grow(c, static_cast<int>(want));
}

// copy_in()
//   The value of a new element, as the application passes it (an
//   OCIString*, OCIRaw*, OCIDateTime* or instance for the pointer kinds,
//   the value's address otherwise), copied into value bytes `to`.
//   Returns: 0; 1 when the copy is a NULL value (an empty string or raw:
//   the element is to be null); -1 with `to` untouched.
int copy_in(OCIEnv *env, OCIError *errhp, int kind, int offset, const void *elem, ub1 *to)
{
  if (object::is_value_kind(kind)) {
    memcpy(to, elem, static_cast<size_t>(offset));
    return 0;
  }
  if (!object::is_pointer_kind(kind))
    return -1;
  bool is_null = false;
  ub1 src[sizeof(void *)];
  store_ptr(src, elem);
  ub1 dst[sizeof(void *)];
  if (object::copy_value(env, errhp, kind, src, dst, &is_null) != 0)
    return -1;
  if (is_null)
    return 1;
  memcpy(to, dst, sizeof dst);
  return 0;
}

// release_slot()
//   Releases a present element's owned value and marks the slot null.
//   Returns: 0; -1 for a kind that cannot be released.
int release_slot(OCIEnv *env, OCIError *errhp, const OCIColl &c, ub1 *slot)
{
  if (indicator_of(slot) == kIndNull)
    return 0;
  if (object::release_value(env, errhp, c.type, slot + sizeof(ub2), true) != 0)
    return -1;
  set_null(c, slot);
  return 0;
}

bool is_null_ind(const void *ind)
{
  if (ind == nullptr)
    return false;
  OCIInd v;
  memcpy(&v, ind, sizeof v);
  return v == OCI_IND_NULL;
}

// An element instance handed to an object collection must be a live
// object instance of the collection's element type.
bool element_instance_fits(const DVCI_COMPLEX_TYPE_COLLECTION &node, const void *elem)
{
  const object::LiveRecord rec = object::live_find(elem);
  const DVCI_COMPLEX_TYPE *want = node.child.object;
  return rec.kind == object::Live::Object && rec.node != nullptr && want != nullptr &&
         strcmp(rec.node->owner_name, want->owner_name) == 0 &&
         strcmp(rec.node->type_name, want->type_name) == 0;
}

// live()
//   The collection node of argument `position`, which must be a live
//   collection (an instance, or a collection attribute of a live object
//   instance).  Anything else (NULL, a freed instance, another handle, a
//   foreign block) records 21560 without its memory being read.
const DVCI_COMPLEX_TYPE_COLLECTION *live(OCIError *errhp, const OCIColl *coll,
                                         unsigned int position)
{
  const DVCI_COMPLEX_TYPE_COLLECTION *node = object::live_collection(coll);
  if (node == nullptr) {
    if (coll != nullptr)
      DVCI_LOG(LOG_LEVEL_ERROR, "argument %u (%p) is not a live collection", position,
               (const void *)coll);
    arg_error(errhp, position);
  }
  return node;
}

/* ---- the calls' work ---- */

sword coll_size(OCIError *errhp, const OCIColl *coll, sb4 *size)
{
  if (live(errhp, coll, 3) == nullptr)
    return OCI_ERROR;
  if (size == nullptr)
    return arg_error(errhp, 4);
  *size = coll->size;
  return OCI_SUCCESS;
}

// The checks OCICollGetElem and OCICollGetElemArray share: a live
// collection (argument 3), the exists flag (5) and the element pointer (6).
sword elem_args(OCIError *errhp, const OCIColl *coll, const boolean *exists, void *const *elem)
{
  if (live(errhp, coll, 3) == nullptr)
    return OCI_ERROR;
  if (exists == nullptr)
    return arg_error(errhp, 5);
  if (elem == nullptr)
    return arg_error(errhp, 6);
  return OCI_SUCCESS;
}

sword get_elem(OCIEnv &env, OCIError *errhp, const OCIColl *coll, sb4 index, boolean *exists,
               void **elem, void **elemind)
{
  if (sword rc = elem_args(errhp, coll, exists, elem); rc != OCI_SUCCESS)
    return rc;
  *exists = 0;
  *elem = nullptr;
  int present = 0, length = 0;
  void *value = nullptr, *slot = nullptr;
  if (coll_get_buffer(&env, errhp, coll, index, &present, &value, &length, &slot) != 0)
    return dvci_error_internal(errhp, "call coll_get_buffer fail");
  if (!present)
    return OCI_SUCCESS;
  *exists = 1;
  // Objects: the instance; every other kind: the address of the value
  // (for strings and raws the address of the stored pointer).
  *elem = coll->type == DVCI_TYPE_OBJECT ? value : static_cast<ub1 *>(slot) + sizeof(ub2);
  if (elemind != nullptr)
    *elemind = slot;
  return OCI_SUCCESS;
}

// get_elem_array()
//   Up to *nelems elements from `index` on, as get_elem gives each one:
//   elem[i] and (when elemind is given) elemind[i] for the i-th element
//   delivered, and the number delivered back in *nelems.  *exists is one
//   flag, as the published call has it: TRUE when at least one element was
//   delivered.  An index outside the elements delivers none: *nelems 0 and
//   *exists FALSE.  Arrays are written only up to the number delivered.
sword get_elem_array(OCIEnv &env, OCIError *errhp, const OCIColl *coll, sb4 index,
                     boolean *exists, void **elem, void **elemind, uword *nelems)
{
  if (sword rc = elem_args(errhp, coll, exists, elem); rc != OCI_SUCCESS)
    return rc;
  if (nelems == nullptr)
    return arg_error(errhp, 8);
  const uword wanted = *nelems;
  uword n = 0;
  if (index >= 0 && index < coll->size) {
    const uword left = static_cast<uword>(coll->size - index);
    n = wanted < left ? wanted : left;
  }
  *exists = 0;
  if (n == 0 && wanted > 0)
    elem[0] = nullptr;
  for (uword i = 0; i < n; ++i) {
    void *ind = nullptr;
    boolean here = 0;
    sword rc = get_elem(env, errhp, coll, index + static_cast<sb4>(i), &here, &elem[i], &ind);
    if (rc != OCI_SUCCESS) {
      *nelems = i;
      return rc;
    }
    if (elemind != nullptr)
      elemind[i] = ind;
  }
  *exists = n > 0;
  *nelems = n;
  return OCI_SUCCESS;
}

sword append(OCIEnv &env, OCIError *errhp, const void *elem, const void *elemind, OCIColl *coll)
{
  const DVCI_COMPLEX_TYPE_COLLECTION *node = live(errhp, coll, 3);
  if (node == nullptr)
    return OCI_ERROR;
  OCIColl &c = *coll;
  const int bound = object::coll_bound(node);
  if (bound > 0 && c.size >= bound) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollAppend: the VARRAY holds its bound of %d elements", bound);
    return dvci_error_oci(errhp, 22909, "exceeded maximum VARRAY limit");
  }
  if (c.type == DVCI_TYPE_OBJECT && elem != nullptr && !is_null_ind(elemind) &&
      !element_instance_fits(*node, elem))
    return arg_error(errhp, 3);
  if (!is_null_ind(elemind) && !object::element_value_ok(c.type, elem)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollAppend: element %p is not a live value of the kind", elem);
    return arg_error(errhp, 3);
  }
  int rc = make_room(c);
  if (rc == 0) {
    ub1 *slot = slot_at(c, c.size);
    if (elem == nullptr || is_null_ind(elemind)) {
      set_null(c, slot);
    } else {
      memset(slot + sizeof(ub2), 0, static_cast<size_t>(c.offset));
      rc = copy_in(&env, errhp, c.type, c.offset, elem, slot + sizeof(ub2));
      if (rc == 1)
        set_null(c, slot);
      else if (rc == 0)
        set_indicator(slot, kIndPresent);
      rc = rc == 1 ? 0 : rc;
    }
    if (rc == 0)
      ++c.size;
  }
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollAppend call coll_append error");
    return dvci_error_internal(errhp, "OCICollAppend call coll_append error");
  }
  return OCI_SUCCESS;
}

sword assign_elem(OCIEnv &env, OCIError *errhp, sb4 index, const void *elem, const void *elemind,
                  OCIColl *coll)
{
  if (elem == nullptr)
    return arg_error(errhp, 4);
  const DVCI_COMPLEX_TYPE_COLLECTION *node = live(errhp, coll, 6);
  if (node == nullptr)
    return OCI_ERROR;
  OCIColl &c = *coll;
  if (index < 0 || index >= c.size)
    return dvci_error_oci(errhp, 22165, "given index[%d] must be in the range of[0] to[%d]",
                          (int)index, c.size - 1);
  ub1 *slot = slot_at(c, index);
  bool to_null = is_null_ind(elemind);
  if (c.type == DVCI_TYPE_OBJECT && !to_null && !element_instance_fits(*node, elem))
    return arg_error(errhp, 4);
  if (!to_null && !object::element_value_ok(c.type, elem)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollAssignElem: element %p is not a live value of the kind",
             elem);
    return arg_error(errhp, 4);
  }
  ub1 fresh[DVCI_COLL_SLOT_SIZE] = {0};
  int rc = element_kind(c.type) && c.offset <= (int)sizeof fresh ? 0 : -1;
  if (rc == 0 && !to_null) {
    rc = copy_in(&env, errhp, c.type, c.offset, elem, fresh);
    if (rc == 1) {
      to_null = true;
      rc = 0;
    }
  }
  if (rc == 0 && release_slot(&env, errhp, c, slot) != 0) {
    if (!to_null && !object::is_value_kind(c.type))
      object::release_value(&env, errhp, c.type, fresh, true);
    rc = -1;
  }
  if (rc != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollAssignElem call coll_assign_elem fail");
    return dvci_error_internal(errhp, "OCICollAssignElem call coll_assign_elem fail");
  }
  if (to_null) {
    set_null(c, slot);
  } else {
    set_indicator(slot, kIndPresent);
    memcpy(slot + sizeof(ub2), fresh, static_cast<size_t>(c.offset));
  }
  return OCI_SUCCESS;
}

// Releases the first n elements copied into a new array, then the array.
void drop_copy(OCIEnv &env, OCIError *errhp, const OCIColl &shape, ub1 *data, int n)
{
  OCIColl tmp = shape;
  tmp.data = data;
  for (int i = 0; i < n; ++i)
    release_slot(&env, errhp, tmp, slot_at(tmp, i));
  dvci_free(data);
}

sword assign(OCIEnv &env, OCIError *errhp, const OCIColl *rhs, OCIColl *lhs)
{
  if (live(errhp, rhs, 3) == nullptr)
    return OCI_ERROR;
  const DVCI_COMPLEX_TYPE_COLLECTION *lnode = live(errhp, lhs, 4);
  if (lnode == nullptr)
    return OCI_ERROR;
  const OCIColl &r = *rhs;
  OCIColl &l = *lhs;
  const int n = r.size;  // rhs may be lhs
  if (r.offset != l.offset || get_dvcitype_dty(r.type) != get_dvcitype_dty(l.type) ||
      get_dvcitype_dty(r.type) == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "There is a type mismatch between the lhs and rhs collections");
    return dvci_error_internal(errhp,
                               "There is a type mismatch between the lhs and rhs collections");
  }
  const int lbound = object::coll_bound(lnode);
  if (lbound > 0 && n > lbound) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "The upper bound of the lhs collection is less than the current number of "
             "elements in the rhs collection");
    return dvci_error_internal(errhp, "The upper bound of the lhs collection is less than the "
                                      "current number of elements in the rhs collection");
  }
  // The copy goes into a new array; the target changes only once it is
  // complete.
  OCIColl copy{};
  copy.type = l.type;
  copy.offset = l.offset;
  int rc = l.offset < 1 ? -1 : 0;
  if (rc == 0 && n > 0)
    rc = grow(copy, l.mem_size >= n ? l.mem_size : n + 32);
  int done = 0;
  for (; rc == 0 && done < n; ++done) {
    const ub1 *from = slot_at(r, done);
    ub1 *to = slot_at(copy, done);
    if (indicator_of(from) == kIndNull) {
      set_null(copy, to);
    } else if (object::is_value_kind(r.type)) {
      memcpy(to, from, slot_size(r));
    } else if (r.type == DVCI_TYPE_OBJECT || !object::is_pointer_kind(r.type)) {
      rc = -1;
    } else {
      bool is_null = false;
      rc = object::copy_value(&env, errhp, r.type, from + sizeof(ub2), to + sizeof(ub2), &is_null);
      if (rc == 0)
        is_null ? set_null(copy, to) : set_indicator(to, kIndPresent);
    }
    if (rc != 0)
      break;
  }
  if (rc == 0 && coll_free_memory(&env, errhp, &l) != 0)
    rc = -1;
  if (rc != 0) {
    drop_copy(env, errhp, copy, copy.data, done);
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollAssign call coll_assign fail");
    return dvci_error_internal(errhp, "OCICollAssign call coll_assign fail");
  }
  if (copy.data != nullptr) {
    dvci_free(l.data);
    l.data = copy.data;
    l.mem_size = copy.mem_size;
  }
  l.size = n;
  return OCI_SUCCESS;
}

sword trim(OCIEnv &env, OCIError *errhp, sb4 trim_num, OCIColl *coll)
{
  if (live(errhp, coll, 4) == nullptr)
    return OCI_ERROR;
  OCIColl &c = *coll;
  if (trim_num < 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollTrim with a negative count %d", (int)trim_num);
    return arg_error(errhp, 3);
  }
  if (trim_num > c.size)
    return dvci_error_oci(errhp, 22167, "given trim size[%d] must be less than or equal to[%d]",
                          (int)trim_num, c.size);
  for (sb4 i = 0; i < trim_num; ++i) {
    if (!element_kind(c.type) || release_slot(&env, errhp, c, slot_at(c, c.size - 1)) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCICollTrim call coll_trim_count error");
      return dvci_error_internal(errhp, "OCICollTrim call coll_trim_count error");
    }
    --c.size;
  }
  return OCI_SUCCESS;
}

// The entry check of the collection calls: a live environment and error
// handle.
bool enter(ApiCall &call, OCIEnv *env, OCIError *err, const char *fn)
{
  if (call.enter(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None))
    return true;
  DVCI_LOG(LOG_LEVEL_ERROR, "%s is invalid handle", fn);
  return false;
}

}  // namespace

/* ---- element operations ---- */

// coll_append_elem()
//   Appends value as passed: the address of the data for by-value kinds,
//   the pointer itself (ownership passes to the collection) otherwise.
//   An indicator of 65535 or a NULL value appends a null element.
//   Returns: 0; -1 with the collection's elements unchanged.
extern "C" sword coll_append_elem(OCIEnv *, OCIError *, OCIColl *coll, void *value, ub2 *indicator)
{
  if (coll == nullptr || make_room(*coll) != 0)
    return OCI_ERROR;
  OCIColl &c = *coll;
  ub1 *slot = slot_at(c, c.size);
  if ((indicator != nullptr && *indicator == kIndNull) || value == nullptr) {
    set_null(c, slot);
  } else if (object::is_value_kind(c.type)) {
    memset(slot + sizeof(ub2), 0, static_cast<size_t>(c.offset));
    memcpy(slot + sizeof(ub2), value, static_cast<size_t>(c.offset));
    set_indicator(slot, kIndPresent);
  } else if (object::is_pointer_kind(c.type)) {
    memset(slot + sizeof(ub2), 0, static_cast<size_t>(c.offset));
    store_ptr(slot + sizeof(ub2), value);
    set_indicator(slot, kIndPresent);
  } else {
    return OCI_ERROR;
  }
  ++c.size;
  return OCI_SUCCESS;
}

// coll_get_buffer()
//   Element `index`: *present 1 and its slot (when asked), the address of
//   its value (objects: the instance) and the value's length (0 for a null
//   element).  An index outside the elements gives *present 0.
//   Returns: 0; -1 for a kind that elements cannot have.
extern "C" sword coll_get_buffer(OCIEnv *, OCIError *, const OCIColl *coll, int index,
                                 int *present, void **value, int *length, void **slot)
{
  if (present)
    *present = 0;
  if (value)
    *value = nullptr;
  if (length)
    *length = 0;
  if (coll == nullptr)
    return OCI_ERROR;
  const OCIColl &c = *coll;
  if (index < 0 || index >= c.size)
    return OCI_SUCCESS;
  if (!element_kind(c.type))
    return OCI_ERROR;
  const int len = object::is_number_kind(c.type) ? 22 : c.type == DVCI_TYPE_FLOAT ? 4 : 8;
  ub1 *s = slot_at(c, index);
  if (present)
    *present = 1;
  if (slot)
    *slot = s;
  if (value)
    *value = c.type == DVCI_TYPE_OBJECT ? load_ptr(s + sizeof(ub2)) : s + sizeof(ub2);
  if (length)
    *length = indicator_of(s) == kIndNull ? 0 : len;
  return OCI_SUCCESS;
}

// coll_free_memory()
//   Releases every element's owned value; size becomes 0, the slot array
//   stays.
//   Returns: 0; -1 for a kind elements cannot have (the elements released
//   so far are marked null, size unchanged).
extern "C" sword coll_free_memory(OCIEnv *env, OCIError *errhp, OCIColl *coll)
{
  if (coll == nullptr)
    return OCI_ERROR;
  OCIColl &c = *coll;
  if (c.size > 0 && !element_kind(c.type))
    return OCI_ERROR;
  for (int i = 0; i < c.size; ++i)
    if (release_slot(env, errhp, c, slot_at(c, i)) != 0)
      return OCI_ERROR;
  c.size = 0;
  return OCI_SUCCESS;
}

/* ---- OCI calls ---- */

extern "C" sword OCICollSize(OCIEnv *env, OCIError *err, const OCIColl *coll, sb4 *size)
{
  DVCI_API_CALL_TEXT(call, "OCICollSize", Check::none(),
                "call OCICollSize with params [env:%p] [err:%p] [coll:%p] [size:%p]",
                (void *)env, (void *)err, (const void *)coll, (void *)size);
  if (!enter(call, env, err, "OCICollSize"))
    return call.rc();
  return call.run([&] { return coll_size(err, coll, size); });
}

extern "C" sword OCITableSize(OCIEnv *env, OCIError *err, const OCITable *tbl, sb4 *size)
{
  DVCI_API_CALL_TEXT(call, "OCITableSize", Check::none(),
                "call OCITableSize with params [env:%p] [err:%p] [tbl:%p] [size:%p]",
                (void *)env, (void *)err, (const void *)tbl, (void *)size);
  if (!enter(call, env, err, "OCITableSize"))
    return call.rc();
  return call.run([&] { return coll_size(err, tbl, size); });
}

// OCICollMax()
//   The upper bound of a VARRAY, as its type declares it; 0 for a nested
//   table, and for anything that is not a live collection.
static sb4 coll_max(OCIEnv *env, const OCIColl *coll)
{
  if (!handle_is(env, OCI_HTYPE_ENV) || coll == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollMax env or coll is NULL");
    return 0;
  }
  const DVCI_COMPLEX_TYPE_COLLECTION *node = object::live_collection(coll);
  if (node == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCICollMax: %p is not a live collection", (const void *)coll);
    return 0;
  }
  return object::coll_bound(node);
}

extern "C" sb4 OCICollMax(OCIEnv *env, const OCIColl *coll)
{
  DVCI_API_CALL_TEXT(call, __func__, dvoci::Check::none(),
                "call OCICollMax with params [env:%p] [coll:%p]", (void *)env,
                (const void *)coll);
  return call.value(sb4{0}, [&] { return coll_max(env, coll); });
}

// OCICollGetElem()
//   Element `index`: *exists, *elem (objects: the instance; strings and
//   raws: the address of the element's OCIString* / OCIRaw*; other kinds
//   the address of the value) and *elemind (the element's OCIInd).  An
//   index outside the elements gives *exists FALSE and 0.
extern "C" sword OCICollGetElem(OCIEnv *env, OCIError *err, const OCIColl *coll, sb4 index,
                                boolean *exists, void **elem, void **elemind)
{
  DVCI_API_CALL_TEXT(call, "OCICollGetElem", Check::none(),
                "call OCICollGetElem with params [env:%p] [err:%p] [coll:%p] [index:%d] [exists:%p] "
                "[elem:%p] [elemind:%p]",
                (void *)env, (void *)err, (const void *)coll, (int)index, (void *)exists, (void *)elem,
                (void *)elemind);
  if (!enter(call, env, err, "OCICollGetElem"))
    return call.rc();
  return call.run([&] { return get_elem(*env, err, coll, index, exists, elem, elemind); });
}

// OCICollGetElemArray()
//   Up to *nelems elements from `index` on: for the i-th one delivered
//   elem[i] and elemind[i] (optional) as OCICollGetElem gives them; the
//   number delivered comes back in *nelems and *exists (one flag) says
//   whether any was (0 and FALSE for an index outside the elements).
extern "C" sword OCICollGetElemArray(OCIEnv *env, OCIError *err, const OCIColl *coll, sb4 index,
                                     boolean *exists, void **elem, void **elemind, uword *nelems)
{
  DVCI_API_CALL_TEXT(call, "OCICollGetElemArray", Check::none(),
                "call OCICollGetElemArray with params [env:%p] [err:%p] [coll:%p] [index:%d] "
                "[exists:%p] [elem:%p] [elemind:%p] [nelems:%p]",
                (void *)env, (void *)err, (const void *)coll, (int)index, (void *)exists,
                (void *)elem, (void *)elemind, (void *)nelems);
  if (!enter(call, env, err, "OCICollGetElemArray"))
    return call.rc();
  return call.run(
      [&] { return get_elem_array(*env, err, coll, index, exists, elem, elemind, nelems); });
}

extern "C" sword OCICollIsLocator(OCIEnv *env, OCIError *err, const OCIColl *coll,
                                  boolean *result)
{
  DVCI_API_CALL_TEXT(call, "OCICollIsLocator", Check::none(),
                "call OCICollIsLocator with params [env:%p] [err:%p] [coll:%p] [result:%p]",
                (void *)env, (void *)err, (const void *)coll, (void *)result);
  if (!enter(call, env, err, "OCICollIsLocator"))
    return call.rc();
  DVCI_LOG(LOG_LEVEL_WARN, "OCICollIsLocator is empty function");
  return call.finish(OCI_SUCCESS);
}

// OCICollAssignElem()
//   Replaces element `index` with a copy of elem (or a null element when
//   *elemind is OCI_IND_NULL).  The old value is released only after the
//   copy was made: on failure the element stays as it was.
extern "C" sword OCICollAssignElem(OCIEnv *env, OCIError *err, sb4 index, const void *elem,
                                   const void *elemind, OCIColl *coll)
{
  DVCI_API_CALL_TEXT(call, "OCICollAssignElem", Check::none(),
                "call OCICollAssignElem with params [env:%p] [err:%p] [index:%d] [elem:%p] "
                "[elemind:%p] [coll:%p]",
                (void *)env, (void *)err, (int)index, elem, elemind, (void *)coll);
  if (!enter(call, env, err, "OCICollAssignElem"))
    return call.rc();
  return call.run([&] { return assign_elem(*env, err, index, elem, elemind, coll); });
}

// OCICollAssign()
//   Makes lhs a copy of rhs.  The copy is built aside; lhs changes only
//   when every element was copied, and keeps its elements otherwise.
extern "C" sword OCICollAssign(OCIEnv *env, OCIError *err, const OCIColl *rhs, OCIColl *lhs)
{
  DVCI_API_CALL_TEXT(call, "OCICollAssign", Check::none(),
                "call OCICollAssign with params [env:%p] [err:%p] [rhs:%p] [lhs:%p]",
                (void *)env, (void *)err, (const void *)rhs, (void *)lhs);
  if (!enter(call, env, err, "OCICollAssign"))
    return call.rc();
  return call.run([&] { return assign(*env, err, rhs, lhs); });
}

// OCICollAppend()
//   Appends a copy of elem (a null element for a NULL elem or an
//   OCI_IND_NULL indicator).  A VARRAY holding its bound takes no more
//   (22909).
extern "C" sword OCICollAppend(OCIEnv *env, OCIError *err, const void *elem, const void *elemind,
                               OCIColl *coll)
{
  DVCI_API_CALL_TEXT(call, "OCICollAppend", Check::none(),
                "call OCICollAppend with params [env:%p] [err:%p] [elem:%p] [elemind:%p] [coll:%p]",
                (void *)env, (void *)err, elem, elemind, (void *)coll);
  if (!enter(call, env, err, "OCICollAppend"))
    return call.rc();
  return call.run([&] { return append(*env, err, elem, elemind, coll); });
}

// OCICollTrim()
//   Removes trim_num elements from the end, releasing their values; a
//   negative count is refused (21560).
extern "C" sword OCICollTrim(OCIEnv *env, OCIError *err, sb4 trim_num, OCIColl *coll)
{
  DVCI_API_CALL_TEXT(call, "OCICollTrim", Check::none(),
                "call OCICollTrim with params [env:%p] [err:%p] [trim_num:%d] [coll:%p]", (void *)env,
                (void *)err, (int)trim_num, (void *)coll);
  if (!enter(call, env, err, "OCICollTrim"))
    return call.rc();
  return call.run([&] { return trim(*env, err, trim_num, coll); });
}
