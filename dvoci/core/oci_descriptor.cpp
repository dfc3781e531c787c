// Descriptors: OCIDescriptorAlloc / OCIDescriptorFree and their array
// forms, the value buffers of data-carrying descriptors, and OCIParamGet.
//
// Descriptors share the handle header and the environment's child list
// (newest first) with handles.  Column parameters handed out by
// OCIParamGet hang in their statement's param_list instead.  Allocation and
// free take only the environment's list_mtx (threaded), around linking and
// unlinking; a descriptor's own mutex is made and destroyed but not taken.
#include "core/oci_descriptor.h"

#include <string.h>

#include "core/oci_api.h"
#include "core/oci_error.h"
#include "core/oci_interval_handle.h"
#include "core/oci_param_column.h"
#include "core/oci_lob_handle.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "core/oci_param_handle.h"
#include "core/oci_stmt_handle.h"
#include "core/oci_utf16.h"

namespace dvoci {

namespace {

bool in_descriptor_range(ub4 type) noexcept
{
  return type >= OCI_DTYPE_FIRST && type <= DVCI_DTYPE_MAX;
}

// The descriptor kinds this library allocates: the record, the family
// (date/time and interval descriptors carry a trailing element count; a
// date/time descriptor gets its value buffer at allocation) and the start
// value a new one gets.  Registered in the handle core's kind table.
enum class DescFamily { Lob, Param, Rowid, Interval, DateTime };

struct DescriptorKind {
  ub1 code;
  const char *name;
  size_t size;
  DescFamily family;
  void (*init)(OCIHandle *d);  // start values beyond the zeroed record, or NULL
};

void init_lob(OCIHandle *d) noexcept { static_cast<OCILobLocator *>(d)->dty = SQLT_BLOB; }
void init_ym(OCIHandle *d) noexcept
{
  static_cast<OCIInterval *>(d)->oci_interval_type = DVCI_INTERVAL_YM;
}
void init_ds(OCIHandle *d) noexcept
{
  static_cast<OCIInterval *>(d)->oci_interval_type = DVCI_INTERVAL_DS;
}

const DescriptorKind kDescriptorKinds[] = {
    {OCI_DTYPE_LOB, "OCILobLocator", sizeof(OCILobLocator), DescFamily::Lob, init_lob},
    {OCI_DTYPE_PARAM, "OCIParam", sizeof(OCIParam), DescFamily::Param, nullptr},
    {OCI_DTYPE_ROWID, "OCIRowid", sizeof(OCIRowid), DescFamily::Rowid, nullptr},
    {OCI_DTYPE_INTERVAL_YM, "OCIInterval", sizeof(OCIInterval), DescFamily::Interval, init_ym},
    {OCI_DTYPE_INTERVAL_DS, "OCIInterval", sizeof(OCIInterval), DescFamily::Interval, init_ds},
    {OCI_DTYPE_DATE, "OCIDateTime", sizeof(OCIDateTime), DescFamily::DateTime, nullptr},
    {OCI_DTYPE_TIME, "OCIDateTime", sizeof(OCIDateTime), DescFamily::DateTime, nullptr},
    {OCI_DTYPE_TIMESTAMP, "OCIDateTime", sizeof(OCIDateTime), DescFamily::DateTime, nullptr},
    {OCI_DTYPE_TIMESTAMP_TZ, "OCIDateTime", sizeof(OCIDateTime), DescFamily::DateTime, nullptr},
    {OCI_DTYPE_TIMESTAMP_LTZ, "OCIDateTime", sizeof(OCIDateTime), DescFamily::DateTime, nullptr},
};

const DescriptorKind *descriptor_kind(ub4 type) noexcept
{
  for (const DescriptorKind &k : kDescriptorKinds)
    if (k.code == type)
      return &k;
  return nullptr;
}

bool in_family(ub4 type, DescFamily f) noexcept
{
  const DescriptorKind *k = descriptor_kind(type);
  return k != nullptr && k->family == f;
}

bool is_datetime(ub4 type) noexcept { return in_family(type, DescFamily::DateTime); }

bool is_interval(ub4 type) noexcept { return in_family(type, DescFamily::Interval); }

// The kinds go into the handle core's table when the module is loaded.
const bool kKindsRegistered = [] {
  for (const DescriptorKind &k : kDescriptorKinds)
    KindRegistration({k.code, k.name, k.size, OCI_HTYPE_ENV, nullptr, nullptr, nullptr, nullptr});
  return true;
}();

// Rings of a list head that was never initialised (a zeroed record) count
// as empty.
bool ring_empty(const list_entry *head) noexcept
{
  return head->next == nullptr || le_empty(head);
}

void drop_descriptor(OCIHandle *d) noexcept;

// The bytes of a descriptor's record: the record, plus the trailing count
// for the kinds that have one.  Extra memory lies behind them.
size_t descriptor_record_size(ub4 type) noexcept
{
  return descriptor_size(type) + (descriptor_has_count(type) ? sizeof(ub4) : 0);
}

// Allocation steps 4-7 of one descriptor: record (plus the trailing count
// for the kinds that have one, and room for the extra memory asked for,
// handed out by the caller), zeroed, rings, linked, mutex, p_env, type,
// the kind's start values.  NULL when memory is short.
OCIHandle *new_descriptor(OCIEnv *env, ub4 type, ub4 count, const ExtraMem &extra) noexcept
{
  const size_t size = extra.total(descriptor_record_size(type));
  auto *d = size != 0 ? static_cast<OCIHandle *>(env_alloc(env, size)) : nullptr;
  if (d == nullptr)
    return nullptr;
  le_init(&d->brother, type);
  le_init(&d->child, type);
  env_link_child(env, d);
  if (env->thread_mode)
    dv_mutex_init(&d->mtx, nullptr);
  d->p_env = env;
  d->type = (ub1)type;
  if (descriptor_has_count(type))
    *descriptor_count(d) = count;
  const DescriptorKind *k = descriptor_kind(type);
  if (k != nullptr && k->init != nullptr)
    k->init(d);
  if (!register_descriptor(d, d->type)) {
    drop_descriptor(d);
    return nullptr;
  }
  return d;
}

// Unlinks, destroys the mutex and returns the record (no kind-specific
// release).
void drop_descriptor(OCIHandle *d) noexcept
{
  forget_descriptor(d);
  unlink_from_owner(d);
  if (threaded(d))
    dv_mutex_destroy(&d->mtx);
  OCIEnv *env = d->p_env;
  d->type = 0;
  env_free(env, d);
}

// What freeing a parameter releases at once besides its record: the
// parameters it owns (each a descriptor of its own).  Returns 0, or -1
// when its collection element could not be freed.
sword release_param(OCIParam *p) noexcept
{
  sword rc = OCI_SUCCESS;
  switch (p->ptype) {
  case OCI_PTYPE_LIST: {
    list_entry *head = &p->specific_attr.param_list.params;
    while (!ring_empty(head)) {
      list_entry *entry = head->next;
      OCIHandle *e = brother2handle(entry);
      if (e == nullptr || entry->type != live_descriptor_type(e) ||
          descriptor_release(e) != OCI_SUCCESS) {
        if (head->next == entry)
          unlink_from_owner_entry(p->p_env, entry);
      }
    }
    p->specific_attr.param_list.number_of_params = 0;
    break;
  }
  case OCI_PTYPE_TYPE: {
    OCIParam *elem = p->specific_attr.type.collection_element;
    if (elem != nullptr) {
      if (descriptor_release(elem) != OCI_SUCCESS) {
        DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorFree by collection_element fail");
        rc = OCI_ERROR;
      } else {
        p->specific_attr.type.collection_element = nullptr;
      }
    }
    break;
  }
  case OCI_PTYPE_TYPE_COLL: {
    // The owning type parameter must not free this element a second time.
    OCIParam *owner = p->specific_attr.typecoll.param_type;
    if (handle_is(owner, OCI_DTYPE_PARAM) && owner->ptype == OCI_PTYPE_TYPE &&
        owner->specific_attr.type.collection_element == p)
      owner->specific_attr.type.collection_element = nullptr;
    break;
  }
  default:
    break;
  }
  return rc;
}

// The deferred end of a freed descriptor, once no call that may have
// checked it is left: its mutex, what a reader could reach through it
// (the value buffer, a column parameter's name) and its record.
void release_descriptor(void *obj, void *ctx) noexcept
{
  auto *d = static_cast<OCIHandle *>(obj);
  auto *env = static_cast<OCIEnv *>(ctx);
  if (env_threaded(env))
    dv_mutex_destroy(&d->mtx);
  drop_kept_texts(d);
  const ub1 type = d->type;
  if (type == OCI_DTYPE_PARAM) {
    auto *p = static_cast<OCIParam *>(d);
    if (p->ptype == OCI_PTYPE_COL && p->specific_attr.column.name != nullptr) {
      dvci_free(p->specific_attr.column.name);
      p->specific_attr.column.name = nullptr;
    }
  } else if (!is_interval(type)) {
    OCIDataHandleFreeBuffer(static_cast<OCIDataHandle *>(d));
  }
  d->type = 0;
  env_free(env, d);
}

// descriptor_free()
//   Frees a live descriptor of a supported kind whose type byte is `type`:
//   out of the live records and its owner's list at once (with the
//   parameters a parameter owns), its memory once the calls that may have
//   checked it have left.
//   Returns: 0; -1 when a parameter's collection element could not be
//   freed (the parameter itself is freed all the same); -2 when another
//   thread's free of the same descriptor came first.
sword descriptor_free(OCIHandle *d, ub4 type) noexcept
{
  if (!forget_descriptor(d))
    return OCI_INVALID_HANDLE;
  unlink_from_owner(d);
  sword rc = OCI_SUCCESS;
  if (type == OCI_DTYPE_PARAM)
    rc = release_param(static_cast<OCIParam *>(d));
  live::retire(release_descriptor, d, d->p_env);
  return rc;
}

// descriptor_alloc()
//   One descriptor of `type`, with the extra memory asked for (freed with
//   the descriptor).  Returns: 0 or -1.
sword descriptor_alloc(OCIEnv *env, void **descpp, ub4 type, const ExtraMem &extra) noexcept
{
  OCIHandle *d = new_descriptor(env, type, 0, extra);
  if (d == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, is_datetime(type) ? "alloc error in OCIDefineHandleAlloc"
                                                : "alloc error in OCIDescriptorAlloc");
    return OCI_ERROR;
  }
  if (is_datetime(type) &&
      OCIDataHandleBufferCheck(static_cast<OCIDataHandle *>(d), DVCI_DATETIME_BUFFER_SIZE) != 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to check buffer in OCIDescriptorAlloc");
    drop_descriptor(d);
    return OCI_ERROR;
  }
  extra.hand_out(d, descriptor_record_size(type));
  *descpp = d;
  return OCI_SUCCESS;
}

// array_alloc()
//   Fills all array_size slots with descriptors of a date/time or interval
//   kind, each carrying the array size.  The extra memory asked for is one
//   block for the whole array, behind the first descriptor, so the array
//   free (which frees the first slot) returns it.  All or nothing: on a
//   failure the descriptors made so far are freed and every slot is NULL.
//   Returns: 0 or -1.
sword array_alloc(OCIEnv *env, void **descpp, ub4 type, ub4 array_size,
                  const ExtraMem &extra) noexcept
{
  memset(descpp, 0, sizeof(void *) * array_size);
  for (ub4 i = 0; i < array_size; ++i) {
    OCIHandle *d = new_descriptor(env, type, array_size, i == 0 ? extra : ExtraMem());
    bool ok = d != nullptr;
    if (!ok) {
      DVCI_LOG(LOG_LEVEL_ERROR, "alloc error in OCIDefineHandleAlloc");
    } else if (is_datetime(type) && OCIDataHandleBufferCheck(static_cast<OCIDataHandle *>(d),
                                                             DVCI_DATETIME_BUFFER_SIZE) != 0) {
      DVCI_LOG(LOG_LEVEL_ERROR, "fail to check buffer in OCIDescriptorAlloc");
      drop_descriptor(d);
      ok = false;
    }
    if (!ok) {
      for (ub4 j = 0; j < i; ++j) {
        descriptor_free(static_cast<OCIHandle *>(descpp[j]), type);
        descpp[j] = nullptr;
      }
      return OCI_ERROR;
    }
    descpp[i] = d;
  }
  extra.hand_out(descpp[0], descriptor_record_size(type));
  return OCI_SUCCESS;
}

// array_free()
//   Frees the count slots recorded in the first element.  Stops with -2 at
//   a NULL slot or one that is not a live descriptor of the kind (the slots
//   before it are freed).
sword array_free(void **descp, ub4 type) noexcept
{
  auto *first = static_cast<OCIHandle *>(descp[0]);
  if (!descriptor_is_live(first, (ub1)type) || first->type != type) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIArrayDescriptorFree invalid array");
    return OCI_INVALID_HANDLE;
  }
  ub4 count = *descriptor_count(first);
  DVCI_LOG(LOG_LEVEL_DEBUG,
           is_datetime(type) ? "OCIArrayDescriptorFree OCIDateTime size:%d"
                             : "OCIArrayDescriptorFree OCIInterval size:%d",
           (int)count);
  for (ub4 i = 0; i < count; ++i) {
    auto *d = static_cast<OCIHandle *>(descp[i]);
    if (!descriptor_is_live(d, (ub1)type) || d->type != type || *descriptor_count(d) != count) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIArrayDescriptorFree invalid type");
      return OCI_INVALID_HANDLE;
    }
    descriptor_free(d, type);
    descp[i] = nullptr;
  }
  return OCI_SUCCESS;
}

// The column parameter of statement column pos (1-based), linked newest
// first into the statement's param_list.
sword param_get_column(OCIStmt &stmt, OCIError *errhp, void **parmdpp, ub4 pos)
{
  long fcount = stmt.last_field_count;
  int ccount = (int)fcount;
  if (stmt.last_fields != nullptr && fcount > 0 && stmt.last_fields[fcount - 1].is_implicit_rowid)
    ccount--;
  DVCI_LOG(LOG_LEVEL_DEBUG, "OCIParamGet info pos:%d, fcount:%ld, ccount:%d", (int)pos, fcount,
           ccount);
  // No column there (none at all for a statement without a select list):
  // the handle is sound, the position is not.
  if (stmt.last_fields == nullptr || ccount <= 0 || pos == 0 || pos > (ub4)ccount) {
    DVCI_LOG(LOG_LEVEL_ERROR,
             "OCIParamGet get invalid handle, stmtp->last_fields:%p, field_count:%d",
             (void *)stmt.last_fields, ccount);
    return dvci_error_ora(errhp, 24334, "no descriptor for this position");
  }
  OCIEnv *env = stmt.p_env;
  auto *p = static_cast<OCIParam *>(env_alloc(env, sizeof(OCIParam)));
  if (p == nullptr)
    return dvci_error_internal(errhp, "alloc error in OCIParamGet");
  le_init(&p->brother, OCI_DTYPE_PARAM);
  le_init(&p->child, OCI_DTYPE_PARAM);
  le_add_after(&stmt.param_list, &p->brother);
  if (env->thread_mode)
    dv_mutex_init(&p->mtx, nullptr);
  p->type = OCI_DTYPE_PARAM;
  p->ptype = OCI_PTYPE_COL;
  p->p_env = env;
  p->field = &stmt.last_fields[pos - 1];
  if (!register_descriptor(p, OCI_DTYPE_PARAM)) {
    drop_descriptor(p);
    return dvci_error_internal(errhp, "alloc error in OCIParamGet");
  }
  param_attr::from_field(*p, *p->field);
  *parmdpp = p;
  return OCI_SUCCESS;
}

sword param_get_list(OCIParam &list, OCIError *errhp, void **parmdpp, ub4 pos)
{
  if (list.ptype != OCI_PTYPE_LIST)
    return dvci_error_internal(errhp,
                               "call OCIParamGet with OCI_DTYPE_PARAM error, ptype expect "
                               "OCI_PTYPE_LIST");
  if (pos > list.specific_attr.param_list.number_of_params)
    return dvci_error_internal(errhp, "call OCIParamGet with error pos %u", pos);
  OCIParam *e = param_list_at(&list, pos);
  if (e == nullptr)
    return dvci_error_internal(errhp, "tmp_entry == head");
  *parmdpp = e;
  return OCI_SUCCESS;
}

// The batch error record at pos (counted from 0) below an error handle.
sword param_get_batch_error(OCIError &err, void **parmdpp, ub4 pos)
{
  ub4 i = 0;
  for (list_entry *it = err.child.next; it != &err.child; it = it->next, ++i) {
    if (i == pos) {
      OCIHandle *rec = brother2handle(it);
      if (!handle_is(rec, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
      *parmdpp = rec;
      return OCI_SUCCESS;
    }
  }
  return OCI_INVALID_HANDLE;
}

}  // namespace

sword descriptor_new(OCIEnv *env, void **descpp, ub4 type) noexcept
{
  if (!descriptor_supported(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "this type is not supported");
    return OCI_ERROR;
  }
  return descriptor_alloc(env, descpp, type, ExtraMem());
}

sword descriptor_release(void *descp) noexcept
{
  const ub1 type = live_descriptor_type(descp);
  if (type == 0 || !descriptor_supported(type))
    return OCI_INVALID_HANDLE;
  return descriptor_free(static_cast<OCIHandle *>(descp), type);
}

bool descriptor_supported(ub4 type) noexcept { return descriptor_kind(type) != nullptr; }

size_t descriptor_size(ub4 type) noexcept
{
  const DescriptorKind *k = descriptor_kind(type);
  return k != nullptr ? k->size : 0;
}

bool descriptor_has_count(ub4 type) noexcept { return is_datetime(type) || is_interval(type); }

ub4 *descriptor_count(OCIHandle *desc) noexcept
{
  return reinterpret_cast<ub4 *>(reinterpret_cast<char *>(desc) + descriptor_size(desc->type));
}

OCIParam *param_list_at(OCIParam *list, ub4 pos) noexcept
{
  list_entry *head = &list->specific_attr.param_list.params;
  if (ring_empty(head))
    return nullptr;
  list_entry *it = head->next;
  for (ub4 i = 1; i < pos; ++i) {
    it = it->next;
    if (it == head)
      return nullptr;
  }
  return static_cast<OCIParam *>(brother2handle(it));
}

void param_list_append(OCIParam *list, OCIParam *elem) noexcept
{
  list_entry *head = &list->specific_attr.param_list.params;
  if (head->next == nullptr)
    le_init(head, OCI_PTYPE_LIST);
  le_add_before(head, &elem->brother);
  list->specific_attr.param_list.number_of_params++;
}

}  // namespace dvoci

using namespace dvoci;

extern "C" int OCIDataHandleBufferCheck(OCIDataHandle *datahp, ub4 size)
{
  if (datahp == nullptr)
    return -1;
  if (datahp->buffer != nullptr && datahp->buffer_length >= size) {
    memset(datahp->buffer, 0, datahp->buffer_length);
    datahp->data_length = 0;
    return 0;
  }
  OCIDataHandleFreeBuffer(datahp);
  auto *buf = static_cast<char *>(dvci_malloc(size, "OCIDataHandleBufferCheck"));
  if (buf == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "fail to alloc, size:%d", (int)size);
    return -1;
  }
  memset(buf, 0, size);
  datahp->buffer = buf;
  datahp->buffer_length = size;
  return 0;
}

extern "C" void OCIDataHandleFreeBuffer(OCIDataHandle *datahp)
{
  if (datahp == nullptr)
    return;
  if (datahp->buffer != nullptr) {
    dvci_free(datahp->buffer);
    datahp->buffer = nullptr;
  }
  datahp->buffer_length = 0;
  datahp->data_length = 0;
}

// OCIDescriptorAlloc()
//   Allocates a descriptor of `type` under the parent's environment, with
//   xtramem_sz bytes of the application's own behind it when usrmempp is
//   not NULL (their address in *usrmempp, freed with the descriptor).
//   Returns: 0; -1 for a kind this library does not support or short
//   memory; -2 for a NULL or invalid parent, a NULL result pointer or a
//   type outside the descriptor range.
extern "C" sword OCIDescriptorAlloc(const void *parenth, void **descpp, const ub4 type,
                                    const size_t xtramem_sz, void **usrmempp)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIDescriptorAlloc  with param parenth %p  descpp %p  type %d "
                "xtramem_sz %ld usrmempp %p",
                parenth, (void *)descpp, (int)type, (long)xtramem_sz, (void *)usrmempp);
  OCIEnv *env = env_of(parenth);
  if (env == nullptr || descpp == nullptr || !in_descriptor_range(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorAlloc invalid param");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (!descriptor_supported(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "this type is not supported");
    return call.finish(OCI_ERROR);
  }
  call.enter(parenth, handle_type(parenth), nullptr, ErrHp::Optional, Lock::None);
  return call.run(
      [&] { return descriptor_alloc(env, descpp, type, ExtraMem(xtramem_sz, usrmempp)); });
}

// OCIDescriptorFree()
//   Frees a descriptor allocated as `type`.  A descriptor whose own type
//   byte is not `type` is refused and left as it was.
//   Returns: 0; -1 for NULL, an unsupported kind, or a collection element
//   that could not be freed; -2 for a type outside the descriptor range or
//   a mismatching type byte.
extern "C" sword OCIDescriptorFree(void *descp, const ub4 type)
{
  DVCI_API_CALL(call, "OCIDescriptorFree", Check::none(),
                "OCIDescriptorFree  with param descp %p  type %d", descp,
                (int)type);
  if (descp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorFree descp is null");
    return call.finish(OCI_ERROR);
  }
  if (!in_descriptor_range(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorFree invalid param");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (!descriptor_supported(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorFree get a error type");
    return call.finish(OCI_ERROR);
  }
  if (live_descriptor_type(descp) == 0) {
    // Freed already, or never a descriptor of this library: not read.
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorFree %p is not a live descriptor", descp);
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (!call.enter(descp, (ub1)type, nullptr, ErrHp::Optional, Lock::None)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorFree type %d does not match the descriptor's %d",
             (int)type, (int)handle_type(descp));
    return call.finish(OCI_INVALID_HANDLE);
  }
  return call.run([&] { return descriptor_free(static_cast<OCIHandle *>(descp), type); });
}

// OCIArrayDescriptorAlloc()
//   Fills array_size slots with new date/time or interval descriptors, and
//   hands out one block of xtramem_sz bytes for the array when usrmempp is
//   not NULL (freed by OCIArrayDescriptorFree).
//   All or nothing: on failure every slot is NULL and nothing stays
//   allocated.
//   Returns: 0; -1 (NULL arguments, parent not an environment, size 0,
//   unsupported kind, short memory); -2 (type outside the descriptor range).
extern "C" sword OCIArrayDescriptorAlloc(const void *parenth, void **descpp, const ub4 type,
                                         ub4 array_size, const size_t xtramem_sz, void **usrmempp)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIArrayDescriptorAlloc "
                "parenth=%p,descpp=%p,type=%d,array_size=%d,xtramem_sz=%d,usrmempp=%p",
                parenth, (void *)descpp, (int)type, (int)array_size, (int)xtramem_sz, (void *)usrmempp);
  if (parenth == nullptr || descpp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorAlloc invalid param");
    return call.finish(OCI_ERROR);
  }
  if (!in_descriptor_range(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorAlloc invalid type");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (!call.enter(parenth, OCI_HTYPE_ENV, nullptr, ErrHp::Optional, Lock::None)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorAlloc parenth type is not env");
    return call.finish(OCI_ERROR);
  }
  if (array_size == 0) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIDescriptorAlloc array_size=0");
    return call.finish(OCI_ERROR);
  }
  if (!descriptor_has_count(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "this type is not supported");
    return call.finish(OCI_ERROR);
  }
  OCIEnv *env = static_cast<OCIEnv *>(const_cast<void *>(parenth));
  return call.run(
      [&] { return array_alloc(env, descpp, type, array_size, ExtraMem(xtramem_sz, usrmempp)); });
}

// OCIArrayDescriptorFree()
//   Frees an array made by OCIArrayDescriptorAlloc with this type.
//   Returns: 0; -1 for a kind that has no arrays; -2 for NULL, a type
//   outside the descriptor range, or a slot that is not a descriptor of
//   the array (the slots before it are freed).
extern "C" sword OCIArrayDescriptorFree(void **descp, const ub4 type)
{
  DVCI_API_CALL(call, __func__, Check::none(),
                "OCIArrayDescriptorFree descp=%p,type=%d", (void *)descp,
                (int)type);
  if (descp == nullptr) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIArrayDescriptorFree descp is null");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (!in_descriptor_range(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIArrayDescriptorFree invalid param");
    return call.finish(OCI_INVALID_HANDLE);
  }
  if (!descriptor_has_count(type)) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIArrayDescriptorFree get a error type");
    return call.finish(OCI_ERROR);
  }
  call.enter(nullptr, 0, nullptr, ErrHp::Optional, Lock::None);
  return call.run([&] { return array_free(descp, type); });
}

// OCIParamGet()
//   Hands out a parameter: a statement's select-list column (position from
//   1), an element of a parameter list (positions 0 and 1 both give the
//   first), or a batch error record of an error handle (position from 0).
//   The handle's type byte must match htype.
//   Returns: 0; -1 with 602 recorded (not a list, position out of range,
//   short memory, a handle type without parameters); -1 with 24334 for a
//   statement position without a column; -2 for NULL or mistyped handles
//   and batch error positions that do not exist.
extern "C" sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp,
                             ub4 pos)
{
  DVCI_API_CALL(call, "OCIParamGET", Check(nullptr, 0, errhp, ErrHp::Required, Lock::None),
                "OCIParamGet  with param hndlp %p  htype %d  errhp %p  parmdpp %p  pos %d",
                hndlp, (int)htype, (void *)errhp, (void *)parmdpp, (int)pos);
  if (hndlp == nullptr || parmdpp == nullptr ||
      !call.entered()) {
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIParamGet error with OCI_INVALID_HANDLE");
    return call.finish(OCI_INVALID_HANDLE);
  }
  switch (htype) {
  case OCI_HTYPE_ERROR:
  case OCI_HTYPE_STMT:
  case OCI_DTYPE_PARAM:
    // A parameter is looked up before its type byte is read.
    if ((htype == OCI_DTYPE_PARAM && !descriptor_is_live(hndlp, OCI_DTYPE_PARAM)) ||
        !handle_is(hndlp, (ub1)htype)) {
      DVCI_LOG(LOG_LEVEL_ERROR, "OCIParamGet error with OCI_INVALID_HANDLE");
      return call.finish(OCI_INVALID_HANDLE);
    }
    break;
  case OCI_HTYPE_COMPLEXOBJECT:
    DVCI_LOG(LOG_LEVEL_ERROR, "OCIParamGet error with type is not supported");
    return call.finish(dvci_error_internal(errhp, "OCIParamGet error with type is not supported"));
  default:
    return call.finish(dvci_error_internal(errhp, "OCIParamGet error with type"));
  }
  void *h = const_cast<void *>(hndlp);
  return call.run([&] {
    switch (htype) {
    case OCI_HTYPE_ERROR:
      return param_get_batch_error(*static_cast<OCIError *>(h), parmdpp, pos);
    case OCI_HTYPE_STMT:
      return param_get_column(*static_cast<OCIStmt *>(h), errhp, parmdpp, pos);
    default:
      return param_get_list(*static_cast<OCIParam *>(h), errhp, parmdpp, pos);
    }
  });
}

namespace {

// The handle core frees descriptors (children of its handles, a
// statement's column parameters) through the descriptor free.
const dvoci::FamilyFreeRegistration kFamilyFrees([](dvoci::FamilyFrees &f) {
  f.descriptor_free = OCIDescriptorFree;
});

}  // namespace
