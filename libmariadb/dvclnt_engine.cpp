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

#define DVCLNT_MARIA_DECL(ret, fn, params, args, obj) ret maria_##fn params;
extern "C" {
dvb_conn *maria_dvb_init(void);
void maria_dvb_close(dvb_conn *c);
dvb_res *maria_dvb_store_result(dvb_conn *c);
void maria_dvb_free_result(dvb_res *r);
dvb_stmt *maria_dvb_stmt_init(dvb_conn *c);
void maria_dvb_stmt_close(dvb_stmt *s);
dvb_res *maria_dvb_stmt_result_metadata(dvb_stmt *s);
int maria_dvb_server_init(void);
void maria_dvb_server_end(void);
const char *maria_dvb_client_info(void);
unsigned long maria_dvb_client_version(void);
DVB_OBJECT_CALLS(DVCLNT_MARIA_DECL)
int maria_dvb_stmt_result_slots(dvb_stmt *s, unsigned int column, void ***buffer,
                                unsigned long **buffer_length);
}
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

dvb_conn *dvb_init(void) { return maria_dvb_init(); }

dvb_conn *dvb_init_for_host(const char *host)
{
  const dvb_engine *e = host ? dvb_engine_for_host(host) : nullptr;
  return e ? adopt(e, e->dvb_init()) : nullptr;
}

void dvb_close(dvb_conn *c)
{
  const dvb_engine *e = engine_of(c);
  release(e, c);
  e ? e->dvb_close(c) : maria_dvb_close(c);
}

dvb_res *dvb_store_result(dvb_conn *c)
{
  const dvb_engine *e = engine_of(c);
  return e ? adopt(e, e->dvb_store_result(c)) : maria_dvb_store_result(c);
}

void dvb_free_result(dvb_res *r)
{
  const dvb_engine *e = engine_of(r);
  release(e, r);
  e ? e->dvb_free_result(r) : maria_dvb_free_result(r);
}

dvb_stmt *dvb_stmt_init(dvb_conn *c)
{
  const dvb_engine *e = engine_of(c);
  return e ? adopt(e, e->dvb_stmt_init(c)) : maria_dvb_stmt_init(c);
}

void dvb_stmt_close(dvb_stmt *s)
{
  const dvb_engine *e = engine_of(s);
  release(e, s);
  e ? e->dvb_stmt_close(s) : maria_dvb_stmt_close(s);
}

dvb_res *dvb_stmt_result_metadata(dvb_stmt *s)
{
  const dvb_engine *e = engine_of(s);
  return e ? adopt(e, e->dvb_stmt_result_metadata(s)) : maria_dvb_stmt_result_metadata(s);
}

int dvb_stmt_open_cursor(dvb_stmt *s, unsigned long cursor_id, unsigned long prefetch)
{
  const dvb_engine *e = engine_of(s);
  if (e == nullptr || e->dvb_stmt_open_cursor == nullptr)
    return -1;
  return e->dvb_stmt_open_cursor(s, cursor_id, prefetch);
}

int dvb_stmt_result_slots(dvb_stmt *s, unsigned int column, void ***buffer,
                          unsigned long **buffer_length)
{
  // Other engines bind again.
  if (engine_of(s) != nullptr)
    return -1;
  return maria_dvb_stmt_result_slots(s, column, buffer, buffer_length);
}

int dvb_stmt_param_directions(dvb_stmt *s, int *dirs, unsigned long n)
{
  const dvb_engine *e = engine_of(s);
  if (e == nullptr || e->dvb_stmt_param_directions == nullptr)
    return -1;
  return e->dvb_stmt_param_directions(s, dirs, n);
}

int dvb_stmt_array_results(dvb_stmt *s)
{
  const dvb_engine *e = engine_of(s);
  if (e == nullptr || e->dvb_stmt_array_results == nullptr)
    return -1;
  return e->dvb_stmt_array_results(s);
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
