// libdvclnt: the engine dispatcher.
//
// The statement and connection layers call the dvb_* boundary without
// knowing which engine serves an object.  Objects of the network engine
// (maria_dvb_*) are the rule; objects made by another engine (a test
// build's scripted one) are recorded here with their engine, and every
// call on them goes to that engine's table.  While no such object exists
// the only cost is one relaxed load per call.
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "backend/dvb.h"

// Calls that make an object from another: the new object belongs to the
// engine of the one it was made from.  X(return type, name, argument type)
#define DVCLNT_MAKING_CALLS(X)                   \
  X(dvb_res *, dvb_store_result, dvb_conn *)     \
  X(dvb_stmt *, dvb_stmt_init, dvb_conn *)       \
  X(dvb_res *, dvb_stmt_result_metadata, dvb_stmt *)
// Calls that free their object: its record here goes first.  X(name, type)
#define DVCLNT_FREEING_CALLS(X) \
  X(dvb_close, dvb_conn *)      \
  X(dvb_free_result, dvb_res *) \
  X(dvb_stmt_close, dvb_stmt *)
// Calls only another engine may offer (its slot may be empty): -1 when the
// object's engine has none, the network engine included.
// X(name, parameters, arguments)
#define DVCLNT_OPTIONAL_CALLS(X)                                                                  \
  X(dvb_stmt_open_cursor, (dvb_stmt * s, unsigned long cursor_id, unsigned long prefetch),        \
    (s, cursor_id, prefetch))                                                                     \
  X(dvb_stmt_param_directions, (dvb_stmt * s, int *dirs, unsigned long n), (s, dirs, n))          \
  X(dvb_stmt_array_results, (dvb_stmt * s), (s))

#define DVCLNT_MARIA_DECL(ret, fn, params, args, obj) ret maria_##fn params;
#define DVCLNT_MARIA_MAKING(ret, fn, type) ret maria_##fn(type);
#define DVCLNT_MARIA_FREEING(fn, type) void maria_##fn(type);
extern "C" {
dvb_conn *maria_dvb_init(void);
int maria_dvb_server_init(void);
void maria_dvb_server_end(void);
const char *maria_dvb_client_info(void);
unsigned long maria_dvb_client_version(void);
unsigned int maria_dvb_charset_mbmaxlen(unsigned int charsetnr);
DVCLNT_MAKING_CALLS(DVCLNT_MARIA_MAKING)
DVCLNT_FREEING_CALLS(DVCLNT_MARIA_FREEING)
DVB_OBJECT_CALLS(DVCLNT_MARIA_DECL)
int maria_dvb_stmt_result_slots(dvb_stmt *s, unsigned int column, void ***buffer,
                                unsigned long **buffer_length);
int maria_dvb_stmt_take_rows(dvb_stmt *s, unsigned long n, dvb_take_fn take, void *ctx,
                             unsigned long *taken);
int maria_dvb_pipeline(dvb_conn *c, const char *const *q, const unsigned long *length,
                       unsigned int n, dvb_stmt *exec, dvb_answer_fn answer, void *ctx);
}
#undef DVCLNT_MARIA_FREEING
#undef DVCLNT_MARIA_MAKING
#undef DVCLNT_MARIA_DECL

namespace {

std::atomic<long> g_foreign_objects{0};
std::mutex g_mutex;

std::unordered_map<const void *, const dvb_engine *> &foreign()
{
  static auto *m = new std::unordered_map<const void *, const dvb_engine *>;
  return *m;
}

const dvb_engine *engine_of(const void *obj)
{
  if (obj == nullptr || g_foreign_objects.load(std::memory_order_relaxed) == 0)
    return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = foreign().find(obj);
  return it == foreign().end() ? nullptr : it->second;
}

template <class T> T *adopt(const dvb_engine *e, T *obj)
{
  if (e != nullptr && obj != nullptr) {
    std::lock_guard<std::mutex> lock(g_mutex);
    foreign()[obj] = e;
    g_foreign_objects.fetch_add(1, std::memory_order_relaxed);
  }
  return obj;
}

void release(const dvb_engine *e, const void *obj)
{
  if (e == nullptr)
    return;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (foreign().erase(obj))
    g_foreign_objects.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

int dvb_is_network(const void *obj) { return engine_of(obj) == nullptr; }
int dvb_server_init(void) { return maria_dvb_server_init(); }
void dvb_server_end(void) { maria_dvb_server_end(); }
const char *dvb_client_info(void) { return maria_dvb_client_info(); }
unsigned long dvb_client_version(void) { return maria_dvb_client_version(); }
unsigned int dvb_charset_mbmaxlen(unsigned int charsetnr)
{
  return maria_dvb_charset_mbmaxlen(charsetnr);
}

dvb_conn *dvb_init(void) { return maria_dvb_init(); }

dvb_conn *dvb_init_for_host(const char *host)
{
  const dvb_engine *e = host ? dvb_engine_for_host(host) : nullptr;
  return e ? adopt(e, e->dvb_init()) : nullptr;
}

#define DVCLNT_DISPATCH_MAKING(ret, fn, type)           \
  ret fn(type obj)                                       \
  {                                                      \
    const dvb_engine *e = engine_of(obj);                \
    return e ? adopt(e, e->fn(obj)) : maria_##fn(obj);   \
  }
DVCLNT_MAKING_CALLS(DVCLNT_DISPATCH_MAKING)
#undef DVCLNT_DISPATCH_MAKING

#define DVCLNT_DISPATCH_FREEING(fn, type) \
  void fn(type obj)                       \
  {                                       \
    const dvb_engine *e = engine_of(obj); \
    release(e, obj);                      \
    e ? e->fn(obj) : maria_##fn(obj);     \
  }
DVCLNT_FREEING_CALLS(DVCLNT_DISPATCH_FREEING)
#undef DVCLNT_DISPATCH_FREEING

#define DVCLNT_DISPATCH_OPTIONAL(fn, params, args) \
  int fn params                                    \
  {                                                \
    const dvb_engine *e = engine_of(s);            \
    return e && e->fn ? e->fn args : -1;           \
  }
DVCLNT_OPTIONAL_CALLS(DVCLNT_DISPATCH_OPTIONAL)
#undef DVCLNT_DISPATCH_OPTIONAL

int dvb_stmt_result_slots(dvb_stmt *s, unsigned int column, void ***buffer,
                          unsigned long **buffer_length)
{
  // Other engines bind again.
  if (engine_of(s) != nullptr)
    return -1;
  return maria_dvb_stmt_result_slots(s, column, buffer, buffer_length);
}

int dvb_stmt_take_rows(dvb_stmt *s, unsigned long n, dvb_take_fn take, void *ctx,
                       unsigned long *taken)
{
  // Other engines fill the binds.
  *taken = 0;
  if (engine_of(s) != nullptr)
    return -1;
  return maria_dvb_stmt_take_rows(s, n, take, ctx, taken);
}

int dvb_pipeline(dvb_conn *c, const char *const *q, const unsigned long *length, unsigned int n,
                 dvb_stmt *exec, dvb_answer_fn answer, void *ctx)
{
  // Other engines answer each command in its turn.
  if (engine_of(c) != nullptr || (exec != nullptr && engine_of(exec) != nullptr))
    return -1;
  return maria_dvb_pipeline(c, q, length, n, exec, answer, ctx);
}

#define DVCLNT_DISPATCH(ret, fn, params, args, obj)         \
  ret fn params                                             \
  {                                                         \
    const dvb_engine *e = engine_of(obj);                   \
    return e ? e->fn args : maria_##fn args;                \
  }
DVB_OBJECT_CALLS(DVCLNT_DISPATCH)
#undef DVCLNT_DISPATCH

}  // extern "C"
