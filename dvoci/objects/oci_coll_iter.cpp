// Iterators over a collection: an OCIIter is a position in one live
// collection, walked forward and backward one element at a time.
//
// The position is -1 before the first element (after create and init),
// else the index of the element last delivered.  A step past either end
// moves nothing: it sets *eoc / *boc and succeeds with no element.  The
// iterator is a live record; the collection under it is looked up again
// at every step, so a collection freed under an iterator is refused like
// a freed iterator.
#include <stdio.h>
#include <string.h>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "objects/oci_object.h"

struct OCIIter {
  const OCIColl *coll;
  sb4 pos;
};

using namespace dvoci;
using dvoci::object::arg_error;

namespace {

// The iterator of argument `position` when it is live and still stands on
// a live collection; records 21560 for that argument otherwise.
OCIIter *live_iter(OCIError *errhp, const OCIIter *itr, unsigned int position)
{
  if (object::live_is(itr, object::Live::Iter) && object::live_collection(itr->coll) != nullptr)
    return const_cast<OCIIter *>(itr);
  if (itr != nullptr)
    DVCI_LOG(LOG_LEVEL_ERROR, "argument %u (%p) is not a live iterator over a live collection",
             position, (const void *)itr);
  arg_error(errhp, position);
  return nullptr;
}

bool live_coll(OCIError *errhp, const OCIColl *coll, unsigned int position)
{
  if (object::live_collection(coll) != nullptr)
    return true;
  if (coll != nullptr)
    DVCI_LOG(LOG_LEVEL_ERROR, "argument %u (%p) is not a live collection", position,
             (const void *)coll);
  arg_error(errhp, position);
  return false;
}

// element()
//   Element `index` of the iterator's collection as OCICollGetElem gives
//   it: objects the instance, other kinds the address of the value;
//   *elemind (when asked) the element's OCIInd.  Returns: 1 when there is
//   such an element, 0 when not (*elem NULL), -1 on a kind elements
//   cannot have (recorded).
int element(OCIEnv &env, OCIError *errhp, const OCIIter &it, sb4 index, void **elem,
            void **elemind)
{
  *elem = nullptr;
  if (elemind != nullptr)
    *elemind = nullptr;
  int present = 0, length = 0;
  void *value = nullptr, *slot = nullptr;
  if (coll_get_buffer(&env, errhp, it.coll, index, &present, &value, &length, &slot) != 0) {
    dvci_error_internal(errhp, "call coll_get_buffer fail");
    return -1;
  }
  if (!present)
    return 0;
  *elem = it.coll->type == DVCI_TYPE_OBJECT ? value : static_cast<ub1 *>(slot) + sizeof(ub2);
  if (elemind != nullptr)
    *elemind = slot;
  return 1;
}

sword create(OCIError *errhp, const OCIColl *coll, OCIIter **itr)
{
  if (!live_coll(errhp, coll, 3))
    return OCI_ERROR;
  if (itr == nullptr)
    return arg_error(errhp, 4);
  auto *it = static_cast<OCIIter *>(dvci_malloc(sizeof(OCIIter), "OCIIter"));
  if (it == nullptr)
    return dvci_error_internal(errhp, "OCIIterCreate: out of memory");
  it->coll = coll;
  it->pos = -1;
  if (!object::live_add(it, object::Live::Iter)) {
    dvci_free(it);
    return dvci_error_internal(errhp, "OCIIterCreate: out of memory");
  }
  *itr = it;
  return OCI_SUCCESS;
}

sword remove(OCIError *errhp, OCIIter **itr)
{
  if (itr == nullptr || !object::live_is(*itr, object::Live::Iter)) {
    if (itr != nullptr && *itr != nullptr)
      DVCI_LOG(LOG_LEVEL_ERROR, "argument 3 (%p) is not a live iterator", (void *)*itr);
    return arg_error(errhp, 3);
  }
  OCIIter *it = *itr;
  object::live_remove(it);
  object::retire_dvci(it);
  *itr = nullptr;
  return OCI_SUCCESS;
}

sword init(OCIError *errhp, const OCIColl *coll, OCIIter *itr)
{
  if (!live_coll(errhp, coll, 3))
    return OCI_ERROR;
  if (!object::live_is(itr, object::Live::Iter)) {
    if (itr != nullptr)
      DVCI_LOG(LOG_LEVEL_ERROR, "argument 4 (%p) is not a live iterator", (void *)itr);
    return arg_error(errhp, 4);
  }
  itr->coll = coll;
  itr->pos = -1;
  return OCI_SUCCESS;
}

sword current(OCIEnv &env, OCIError *errhp, const OCIIter *itr, void **elem, void **elemind)
{
  const OCIIter *it = live_iter(errhp, itr, 3);
  if (it == nullptr)
    return OCI_ERROR;
  if (elem == nullptr)
    return arg_error(errhp, 4);
  return element(env, errhp, *it, it->pos, elem, elemind) < 0 ? OCI_ERROR : OCI_SUCCESS;
}

// step()
//   Moves by `by` (+1, -1) onto the element there and delivers it; with no
//   element there the iterator stays and *edge is TRUE.
sword step(OCIEnv &env, OCIError *errhp, OCIIter *itr, int by, void **elem, void **elemind,
           boolean *edge)
{
  OCIIter *it = live_iter(errhp, itr, 3);
  if (it == nullptr)
    return OCI_ERROR;
  if (elem == nullptr)
    return arg_error(errhp, 4);
  if (edge == nullptr)
    return arg_error(errhp, 6);
  *edge = 0;
  const sb4 to = it->pos + by;
  const int rc = to < 0 ? 0 : element(env, errhp, *it, to, elem, elemind);
  if (rc < 0)
    return OCI_ERROR;
  if (rc == 0) {
    *elem = nullptr;
    if (elemind != nullptr)
      *elemind = nullptr;
    *edge = 1;
    // Past the end from a shrunk collection: stand after its last element.
    if (by > 0 && it->pos > it->coll->size)
      it->pos = it->coll->size;
    return OCI_SUCCESS;
  }
  it->pos = to;
  return OCI_SUCCESS;
}

// The entry check of the iterator calls: a live environment and error
// handle.
bool enter(ApiCall &call, OCIEnv *env, OCIError *err, const char *fn)
{
  if (call.enter(env, OCI_HTYPE_ENV, err, ErrHp::Required, Lock::None))
    return true;
  DVCI_LOG(LOG_LEVEL_ERROR, "%s is invalid handle", fn);
  return false;
}

}  // namespace

// OCIIterCreate()
//   A new iterator over coll, standing before its first element.
extern "C" sword OCIIterCreate(OCIEnv *env, OCIError *err, const OCIColl *coll, OCIIter **itr)
{
  DVCI_API_CALL_TEXT(call, "OCIIterCreate", Check::none(),
                     "call OCIIterCreate with params [env:%p] [err:%p] [coll:%p] [itr:%p]",
                     (void *)env, (void *)err, (const void *)coll, (void *)itr);
  if (!enter(call, env, err, "OCIIterCreate"))
    return call.rc();
  return call.run([&] { return create(err, coll, itr); });
}

// OCIIterDelete()
//   Frees the iterator and sets *itr to NULL.
extern "C" sword OCIIterDelete(OCIEnv *env, OCIError *err, OCIIter **itr)
{
  DVCI_API_CALL_TEXT(call, "OCIIterDelete", Check::none(),
                     "call OCIIterDelete with params [env:%p] [err:%p] [itr:%p]", (void *)env,
                     (void *)err, (void *)itr);
  if (!enter(call, env, err, "OCIIterDelete"))
    return call.rc();
  return call.run([&] { return remove(err, itr); });
}

// OCIIterInit()
//   Sets the iterator onto coll, before its first element.
extern "C" sword OCIIterInit(OCIEnv *env, OCIError *err, const OCIColl *coll, OCIIter *itr)
{
  DVCI_API_CALL_TEXT(call, "OCIIterInit", Check::none(),
                     "call OCIIterInit with params [env:%p] [err:%p] [coll:%p] [itr:%p]",
                     (void *)env, (void *)err, (const void *)coll, (void *)itr);
  if (!enter(call, env, err, "OCIIterInit"))
    return call.rc();
  return call.run([&] { return init(err, coll, itr); });
}

// OCIIterGetCurrent()
//   The element the iterator stands on (*elem NULL before the first step).
extern "C" sword OCIIterGetCurrent(OCIEnv *env, OCIError *err, const OCIIter *itr, void **elem,
                                   void **elemind)
{
  DVCI_API_CALL_TEXT(call, "OCIIterGetCurrent", Check::none(),
                     "call OCIIterGetCurrent with params [env:%p] [err:%p] [itr:%p] [elem:%p] "
                     "[elemind:%p]",
                     (void *)env, (void *)err, (const void *)itr, (void *)elem, (void *)elemind);
  if (!enter(call, env, err, "OCIIterGetCurrent"))
    return call.rc();
  return call.run([&] { return current(*env, err, itr, elem, elemind); });
}

// OCIIterNext()
//   The next element; at the end *eoc TRUE and no move.
extern "C" sword OCIIterNext(OCIEnv *env, OCIError *err, OCIIter *itr, void **elem,
                             void **elemind, boolean *eoc)
{
  DVCI_API_CALL_TEXT(call, "OCIIterNext", Check::none(),
                     "call OCIIterNext with params [env:%p] [err:%p] [itr:%p] [elem:%p] "
                     "[elemind:%p] [eoc:%p]",
                     (void *)env, (void *)err, (void *)itr, (void *)elem, (void *)elemind,
                     (void *)eoc);
  if (!enter(call, env, err, "OCIIterNext"))
    return call.rc();
  return call.run([&] { return step(*env, err, itr, +1, elem, elemind, eoc); });
}

// OCIIterPrev()
//   The previous element; at the start *boc TRUE and no move.
extern "C" sword OCIIterPrev(OCIEnv *env, OCIError *err, OCIIter *itr, void **elem,
                             void **elemind, boolean *boc)
{
  DVCI_API_CALL_TEXT(call, "OCIIterPrev", Check::none(),
                     "call OCIIterPrev with params [env:%p] [err:%p] [itr:%p] [elem:%p] "
                     "[elemind:%p] [boc:%p]",
                     (void *)env, (void *)err, (void *)itr, (void *)elem, (void *)elemind,
                     (void *)boc);
  if (!enter(call, env, err, "OCIIterPrev"))
    return call.rc();
  return call.run([&] { return step(*env, err, itr, -1, elem, elemind, boc); });
}
