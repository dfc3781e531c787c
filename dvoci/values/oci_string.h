// OCIString and OCIRaw: variable-length values whose record (16 bytes) and
// buffer come from the environment's allocation callbacks.
//
// A value is addressed through a pointer (NULL = a NULL value); calls that
// may create, replace or release it take the address of that pointer.
// After a successful assign: data_length + 1 <= size and
// ptr[data_length] == 0.  The raw calls are the string calls on OCIRaw.
// None of these calls logs, locks or writes the error handle: failures are
// return codes only.
#ifndef OCI_STRING_H
#define OCI_STRING_H

#include <string.h>

#include <type_traits>

#include "core/oci_handle.h"

struct OCIString {
  ub4 data_length;  // bytes of the value
  ub4 size;         // capacity of ptr, counting the trailing zero byte
  OraText *ptr;
};

struct OCIRaw {
  ub4 data_length;
  ub4 size;
  ub1 *ptr;
};

static_assert(sizeof(OCIString) == 16 && sizeof(OCIRaw) == 16, "value records are 16 bytes");

extern "C" {
// Releases the buffer and the record through the environment's free
// callback; without an environment only clears the fields.  NULL value: no
// effect.  err is not read.  Always 0.
sword string_free_memory(OCIEnv *env, OCIError *err, OCIString *str);
sword raw_free_memory(OCIEnv *env, OCIError *err, OCIRaw *raw);
}

namespace dvoci::varlen {

// Every OCIString and OCIRaw record made here is entered in the live
// records (oci_live.h) until it is released, so that a call handed a value
// (a collection element) can refuse a pointer that is not one without
// reading it.  A released value's record and buffer go back through the
// environment's callbacks once the calls that may have checked it have
// left.
enum class Kind : ub1 { String = live::kString, Raw = live::kRaw };

template <class V>
constexpr Kind kind_of() noexcept
{
  return std::is_same<V, OCIRaw>::value ? Kind::Raw : Kind::String;
}

// Enters / removes a record.  note_made: false when memory is short.
inline bool note_made(const void *v, Kind kind) noexcept
{
  return live::add(v, static_cast<ub1>(kind));
}
inline void note_gone(const void *v) noexcept { live::remove(v); }
// True when v is a live record of that kind; nothing at v is read.
inline bool is_live(const void *v, Kind kind) noexcept
{
  return live::is_held(v, static_cast<ub1>(kind));
}

// The deferred end of a released value: its buffer, then its record,
// through the environment's callbacks (ctx).
template <class V>
void release_memory(void *obj, void *ctx) noexcept
{
  auto *v = static_cast<V *>(obj);
  auto *env = static_cast<OCIEnv *>(ctx);
  if (v->ptr != nullptr)
    env->user_free(env->user_ctx, v->ptr);
  env->user_free(env->user_ctx, v);
}

// The environment whose callbacks a call may use: a live type-1 handle.
inline bool usable_env(const OCIEnv *env) noexcept
{
  return handle_is(env, OCI_HTYPE_ENV) && env->user_malloc != nullptr && env->user_free != nullptr;
}

// The error handle a call needs: a live type-2 handle.
inline bool usable_err(const OCIError *err) noexcept
{
  return handle_is(err, OCI_HTYPE_ERROR);
}

// string_assign_text(), raw_assign_bytes()
//   OCIStringAssignText's and OCIRawAssignBytes's work: assign_bytes()
//   once env (with its allocation callbacks) and err are usable and lhs is
//   given.  Returns: as assign_bytes(); -1 for an unusable env or err or a
//   NULL lhs (nothing done).
sword string_assign_text(OCIEnv *env, OCIError *err, const OraText *rhs, ub4 rhs_len,
                         OCIString **lhs);
sword raw_assign_bytes(OCIEnv *env, OCIError *err, const ub1 *rhs, ub4 rhs_len, OCIRaw **lhs);

// Empties a record's fields (nothing is freed).
template <class V>
void clear_fields(V *v) noexcept
{
  v->ptr = nullptr;
  v->size = 0;
  v->data_length = 0;
}

// Releases a value: out of the live records now, its memory once the
// calls that may have checked it have left.
template <class V>
void release(OCIEnv *env, V *v) noexcept
{
  if (v == nullptr)
    return;
  note_gone(v);
  live::retire(release_memory<V>, v, env);
}

template <class V>
V *new_record(OCIEnv *env) noexcept
{
  V *v = static_cast<V *>(env->user_malloc(env->user_ctx, sizeof(V)));
  if (v == nullptr)
    return nullptr;
  clear_fields(v);
  if (!note_made(v, kind_of<V>())) {
    env->user_free(env->user_ctx, v);
    return nullptr;
  }
  return v;
}

// assign_bytes()
//   *lhs = a copy of len bytes at rhs.  NULL rhs or len 0 releases *lhs and
//   sets it to NULL.  A buffer of at least len + 1 bytes is reused.
//   rhs may point into *lhs's own buffer.
//   Returns: 0, or -1 when memory is short or len + 1 does not fit in ub4
//   (after a failed buffer allocation *lhs is a record without a buffer).
template <class V>
sword assign_bytes(OCIEnv *env, const void *rhs, ub4 len, V **lhs) noexcept
{
  using Byte = typename std::remove_pointer<decltype(V::ptr)>::type;
  if (rhs == nullptr || len == 0) {
    release(env, *lhs);
    *lhs = nullptr;
    return OCI_SUCCESS;
  }
  if (len == UB4MAXVAL)
    return OCI_ERROR;
  V *v = *lhs;
  if (v == nullptr) {
    v = new_record<V>(env);
    if (v == nullptr)
      return OCI_ERROR;
    *lhs = v;
  }
  if (v->ptr != nullptr && v->size >= len + 1) {
    memmove(v->ptr, rhs, len);
  } else {
    Byte *buf = static_cast<Byte *>(env->user_malloc(env->user_ctx, (size_t)len + 1));
    if (buf != nullptr)
      memcpy(buf, rhs, len);  // before the old buffer goes: rhs may lie in it
    if (v->ptr != nullptr)
      env->user_free(env->user_ctx, v->ptr);
    v->ptr = buf;
    v->data_length = 0;
    v->size = buf != nullptr ? len + 1 : 0;
    if (buf == nullptr)
      return OCI_ERROR;
  }
  v->ptr[len] = 0;
  v->data_length = len;
  return OCI_SUCCESS;
}

// assign_value()
//   *lhs = a copy of rhs; a NULL rhs releases *lhs and sets it to NULL, an
//   empty rhs does the same.  Returns as assign_bytes.
template <class V>
sword assign_value(OCIEnv *env, const V *rhs, V **lhs) noexcept
{
  if (rhs == nullptr)
    return assign_bytes<V>(env, nullptr, 0, lhs);
  return assign_bytes<V>(env, rhs->ptr, rhs->data_length, lhs);
}

// resize()
//   new_size 0 releases the value and sets *value to NULL.  A value whose
//   buffer holds new_size bytes and a zero byte is kept with data_length 0
//   (its bytes stay).  Otherwise the value is released and a new one made
//   with a buffer of new_size + 1 bytes and data_length 0.
//   Returns: 0; -1 when memory is short or new_size + 1 does not fit (a
//   failed buffer leaves *value a record without a buffer); -2 when *value
//   is not a live value of this kind (nothing read or changed).
template <class V>
sword resize(OCIEnv *env, ub4 new_size, V **value) noexcept
{
  using Byte = typename std::remove_pointer<decltype(V::ptr)>::type;
  V *v = *value;
  if (v != nullptr && !is_live(v, kind_of<V>()))
    return OCI_INVALID_HANDLE;
  if (new_size == 0) {
    release(env, v);
    *value = nullptr;
    return OCI_SUCCESS;
  }
  if (v != nullptr && v->ptr != nullptr && v->size > new_size) {
    v->data_length = 0;
    return OCI_SUCCESS;
  }
  if (new_size == UB4MAXVAL)
    return OCI_ERROR;
  release(env, v);
  *value = nullptr;
  v = new_record<V>(env);
  if (v == nullptr)
    return OCI_ERROR;
  *value = v;
  v->ptr = static_cast<Byte *>(env->user_malloc(env->user_ctx, (size_t)new_size + 1));
  if (v->ptr == nullptr)
    return OCI_ERROR;
  v->size = new_size + 1;
  return OCI_SUCCESS;
}

// free_value()
//   The release call behind string_free_memory / raw_free_memory.
template <class V>
sword free_value(OCIEnv *env, V *v) noexcept
{
  if (v == nullptr)
    return OCI_SUCCESS;
  if (usable_env(env))
    release(env, v);
  else
    clear_fields(v);
  return OCI_SUCCESS;
}

}  // namespace dvoci::varlen

#endif
