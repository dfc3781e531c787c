// libdvclnt: the trace of the commands a connection sends (dvclnt_trace).
#include <ctype.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "dvclnt_internal.h"
#include "dvclnt_stmt_internal.h"

namespace dvclnt {

namespace {

// ---- trace of the commands sent -------------------------------------------

std::atomic<int> g_tracing{0};
std::mutex g_trace_mtx;
struct TraceBuf {
  std::string lines;
  std::string out;
};
std::unordered_map<MYSQL *, TraceBuf> g_trace;

// Blanks out the literal after IDENTIFIED BY and inside PASSWORD(...), so
// that no password reaches a trace.
std::string mask_secrets(const std::string &sql)
{
  std::string s = sql;
  std::string up(s.size(), ' ');
  std::transform(s.begin(), s.end(), up.begin(),
                 [](char c) { return static_cast<char>(toupper(c)); });
  const char *keys[] = {"IDENTIFIED BY", "PASSWORD("};
  for (const char *key : keys) {
    for (size_t at = up.find(key); at != std::string::npos; at = up.find(key, at + 1)) {
      size_t i = at + strlen(key);
      while (i < s.size() && isspace(static_cast<unsigned char>(s[i])))
        ++i;
      if (i >= s.size() || (s[i] != '\'' && s[i] != '"'))
        continue;
      // Everything between the quotes, read as the server reads them (a
      // doubled quote inside; to the end of the text when none closes).
      size_t next;
      bool closed;
      skip_quoted(s.data(), s.size(), i, &next, &closed);
      size_t end = closed ? next - 1 : s.size();
      s.replace(i + 1, end - i - 1, "***");
      up.replace(i + 1, end - i - 1, "***");
    }
  }
  return s;
}

}  // namespace

void trace(MYSQL *m, const char *fmt, ...)
{
  if (g_tracing.load(std::memory_order_relaxed) == 0)
    return;
  std::lock_guard<std::mutex> lock(g_trace_mtx);
  auto it = g_trace.find(m);
  if (it == g_trace.end())
    return;
  char small[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  std::string line;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    line = small;
  } else if (n > 0) {
    line.resize(static_cast<size_t>(n) + 1);
    va_start(ap, fmt);
    vsnprintf(&line[0], line.size(), fmt, ap);
    va_end(ap);
    line.resize(static_cast<size_t>(n));
  }
  it->second.lines += mask_secrets(line);
  it->second.lines += '\n';
}

bool tracing() { return g_tracing.load(std::memory_order_relaxed) != 0; }

// Every text query passes here.
void trace_query(MYSQL *m, const char *q, unsigned long length)
{
  if (tracing())
    trace(m, "query %.*s", static_cast<int>(length), q);
}

}  // namespace dvclnt

using namespace dvclnt;

extern "C" {

// ---- trace ------------------------------------------------------------------------------

void dvclnt_trace(MYSQL *mysql, int on)
{
  if (mysql == nullptr)
    return;
  std::lock_guard<std::mutex> lock(g_trace_mtx);
  auto it = g_trace.find(mysql);
  if (on && it == g_trace.end()) {
    g_trace.emplace(mysql, TraceBuf());
    g_tracing.fetch_add(1, std::memory_order_relaxed);
  } else if (!on && it != g_trace.end()) {
    g_trace.erase(it);
    g_tracing.fetch_sub(1, std::memory_order_relaxed);
  }
}

const char *dvclnt_trace_text(MYSQL *mysql)
{
  std::lock_guard<std::mutex> lock(g_trace_mtx);
  auto it = g_trace.find(mysql);
  if (it == g_trace.end())
    return "";
  it->second.out = it->second.lines;
  return it->second.out.c_str();
}

}  // extern "C"
