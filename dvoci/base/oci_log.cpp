// The process-wide text log: level set-up, configuration, hourly files,
// rotation at a size limit, pruning, and secret masking.
//
// State: the active level is an atomic read without a lock by DVCI_LOG;
// everything else (configuration, the size limit in force, the open file)
// is guarded by log_mutex, which is statically initialised so that no
// set-up order can race on it.
#include "base/oci_log.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <mutex>

#include "dv_rwlock.h"
#include "dv_thread.h"
#include "base/oci_time_utils.h"

std::atomic<int> dvoci::g_log_level{0};

namespace {

constexpr const char kBaseName[] = "dvci.log";
constexpr const char kPrunePrefix[] = "dvci.log.";
constexpr size_t kConfigSize = 1024;
constexpr size_t kFileNameSize = 200;
constexpr size_t kPathSize = 1024;
constexpr int64_t kDefaultLogSize = 104857600;

const log_level_info log_levels[] = {
    {"TRACE", LOG_LEVEL_TRACE}, {"DEBUG", LOG_LEVEL_DEBUG}, {"INFO", LOG_LEVEL_INFO},
    {"WARN", LOG_LEVEL_WARN},   {"ERROR", LOG_LEVEL_ERROR}, {"FATAL", LOG_LEVEL_FATAL},
    {"SLOWSQL", LOG_LEVEL_SLOWSQL},
};

const char *const line_formats[] = {
    "%s TRACE (%d:%d:%s:%ld)[%lu]:", "%s DEBUG (%d:%d:%s:%ld)[%lu]:",
    "%s INFO (%d:%d:%s:%ld)[%lu]:",  "%s WARN (%d:%d:%s:%ld)[%lu]:",
    "%s ERROR (%d:%d:%s:%ld)[%lu]:", "%s FATAL (%d:%d:%s:%ld)[%lu]:",
    "%s SLOWSQL (%d:%d:%s:%ld)[%lu]:",
};

std::once_flag log_once;
int is_log_inited;
dv_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;

// Guarded by log_mutex.
char config_log_level[kConfigSize];
char config_log_path[kConfigSize];
uint32_t config_log_count;
int64_t config_log_size;
int64_t max_log_file_sz;
FILE *fp;
char current_file_name[kFileNameSize];
struct stat log_file_stat;
// The directory being pruned, for timesort/filter (scandir passes no context).
char prune_dir[kPathSize];

// Sets the active level to lvl unless a non-zero level is already in force.
void set_level_once(int lvl)
{
  if (lvl == 0)
    return;
  int expected = 0;
  dvoci::g_log_level.compare_exchange_strong(expected, lvl, std::memory_order_relaxed);
}

// get_log_dir()
//   DVCI_LOG_DIR, else the configured path, else "./"; a directory that
//   does not exist gives "./".  Lock: log_mutex held.
void get_log_dir(char *dir, size_t size)
{
  const char *env = getenv("DVCI_LOG_DIR");
  const char *d = env ? env : (config_log_path[0] ? config_log_path : "./");
  if (snprintf(dir, size, "%s", d) >= (int)size || access(dir, F_OK) != 0)
    snprintf(dir, size, "./");
}

// Builds "<dir>/dvci.log.<time>" into out; time_size decides whether the
// time text carries microseconds (see dvoci_time).  false when the path
// does not fit: a cut path would name some other file.
bool build_file_name(char *out, size_t size, const char *time_format, size_t time_size)
{
  char dir[kPathSize];
  char tm[64];
  get_log_dir(dir, sizeof dir);
  dvoci_time(tm, time_size < sizeof tm ? time_size : sizeof tm, time_format);
  int n = snprintf(out, size, "%s/%s.%s", dir, kBaseName, tm);
  return n >= 0 && (size_t)n < size;
}

// "<dir>/dvci.log.YYYYMMDDHH"
bool build_hourly_name(char *out, size_t size)
{
  return build_file_name(out, size, "%Y%m%d%H", 11);
}

// "<dir>/dvci.log.YYYYMMDDHHMMSS.uuuuuu"
bool build_rotated_name(char *out, size_t size)
{
  return build_file_name(out, size, "%Y%m%d%H%M%S", 64);
}

int64_t get_log_size()
{
  if (max_log_file_sz <= 0)
    max_log_file_sz = config_log_size > 0 ? config_log_size : kDefaultLogSize;
  else if (config_log_size > 0 && config_log_size < max_log_file_sz)
    max_log_file_sz = config_log_size;
  return max_log_file_sz;
}

long get_log_count()
{
  const char *env = getenv("DVCI_LOG_COUNT");
  if (env)
    return (int)strtol(env, nullptr, 10);
  return (long)config_log_count;
}

// modification time of prune_dir/name without following a link; false
// when it cannot be read.
bool entry_mtime(const char *name, struct timespec *ts)
{
  char path[kPathSize];
  int n = snprintf(path, sizeof path, "%s/%s", prune_dir, name);
  struct stat st;
  if (n < 0 || (size_t)n >= sizeof path || lstat(path, &st) != 0)
    return false;
  *ts = st.st_mtim;
  return true;
}

int filter_entry(const struct dirent *e)
{
  if (strncmp(e->d_name, kPrunePrefix, sizeof kPrunePrefix - 1) != 0)
    return 0;
  char path[kPathSize];
  int n = snprintf(path, sizeof path, "%s/%s", prune_dir, e->d_name);
  struct stat st;
  // Only regular files count and may go; a link is never followed.
  return n >= 0 && (size_t)n < sizeof path && lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int timesort_entries(const struct dirent **a, const struct dirent **b)
{
  struct timespec ta, tb;
  if (!entry_mtime((*a)->d_name, &ta) || !entry_mtime((*b)->d_name, &tb))
    return 0;
  if (ta.tv_sec != tb.tv_sec)
    return ta.tv_sec < tb.tv_sec ? -1 : 1;
  if (ta.tv_nsec != tb.tv_nsec)
    return ta.tv_nsec < tb.tv_nsec ? -1 : 1;
  return 0;
}

// remove_log()
//   Keeps the newest `count` regular files named "dvci.log.*" in the log
//   directory and removes the older ones.  Entries are removed relative to
//   the directory and never through a link.  Lock: log_mutex held.
void remove_log(long count)
{
  get_log_dir(prune_dir, sizeof prune_dir);
  struct dirent **list = nullptr;
  int n = scandir(prune_dir, &list, filter_entry, timesort_entries);
  if (n < 1) {
    free(list);
    return;
  }
  int dfd = open(prune_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < n; i++) {
    if (dfd >= 0 && (long)i < (long)n - count) {
      struct stat st;
      if (fstatat(dfd, list[i]->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
        unlinkat(dfd, list[i]->d_name, 0);
    }
    free(list[i]);
  }
  free(list);
  if (dfd >= 0)
    close(dfd);
}

// Opens the hourly file into fp.  Lock: log_mutex held.
bool open_hourly_file()
{
  if (!build_hourly_name(current_file_name, sizeof current_file_name)) {
    fprintf(stderr, "open log file %s failed\n", current_file_name);
    return false;
  }
  fp = fopen(current_file_name, "a+");
  if (!fp) {
    fprintf(stderr, "open log file %s failed\n", current_file_name);
    return false;
  }
  return true;
}

const char *get_relative_filename(const char *file)
{
  if (!file)
    return "";
  const char *slash = strrchr(file, '/');
  return slash ? slash + 1 : file;
}

int gettid2() { return (int)syscall(SYS_gettid); }

unsigned long get_current_thread_id() { return (unsigned long)dv_thread_self(); }

/* ---- secret masking ---- */

constexpr const char kMask[] = "******";

bool ident_char(char c) { return isalnum((unsigned char)c) || c == '_' || c == '$' || c == '#'; }

bool word_at(std::string_view s, size_t i, std::string_view w)
{
  if (i + w.size() > s.size() || strncasecmp(s.data() + i, w.data(), w.size()) != 0)
    return false;
  if (i > 0 && ident_char(s[i - 1]))
    return false;
  return i + w.size() == s.size() || !ident_char(s[i + w.size()]);
}

size_t skip_blanks(std::string_view s, size_t i)
{
  while (i < s.size() && isspace((unsigned char)s[i]))
    i++;
  return i;
}

// End of the secret value starting at i: a quoted text (doubled quotes
// inside), else up to a blank or one of `stops`.
size_t value_end(std::string_view s, size_t i, const char *stops)
{
  if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
    char q = s[i++];
    while (i < s.size()) {
      if (s[i] == q) {
        if (i + 1 < s.size() && s[i + 1] == q) {
          i += 2;
          continue;
        }
        return i + 1;
      }
      i++;
    }
    return i;
  }
  while (i < s.size() && !isspace((unsigned char)s[i]) && !strchr(stops, s[i]))
    i++;
  return i;
}

}  // namespace

/* ---- level and configuration ---- */

int parser_log_level(const char *name)
{
  if (!name)
    return 0;
  for (const auto &l : log_levels)
    if (strcmp(name, l.log_level_name) == 0)
      return l.log_level_num;
  return 0;
}

int get_log_level(void) { return dvoci::g_log_level.load(std::memory_order_relaxed); }

void dvci_log_init(void)
{
  std::call_once(log_once, [] {
    is_log_inited = 1;
    const char *env = getenv("DVCI_LOG_LEVEL");
    if (env)
      set_level_once(parser_log_level(env));
  });
  if (dvoci::g_log_level.load(std::memory_order_relaxed) != 0)
    return;
  dv_mutex_lock(&log_mutex);
  int lvl = config_log_level[0] ? parser_log_level(config_log_level) : 0;
  dv_mutex_unlock(&log_mutex);
  set_level_once(lvl);
}

void config_log_param(const char *level, size_t level_len, int64_t log_size, uint32_t log_count,
                      const char *path, size_t path_len)
{
  dv_mutex_lock(&log_mutex);
  config_log_size = log_size;
  config_log_count = log_count;
  if (level && level_len >= 1) {
    size_t n = strnlen(level, level_len < kConfigSize - 1 ? level_len : kConfigSize - 1);
    memcpy(config_log_level, level, n);
    config_log_level[n] = '\0';
  }
  if (path && path_len >= 1) {
    size_t n = strnlen(path, path_len < kConfigSize - 1 ? path_len : kConfigSize - 1);
    memcpy(config_log_path, path, n);
    config_log_path[n] = '\0';
  }
  dv_mutex_unlock(&log_mutex);
}

void dvoci_time(char *buf, size_t size, const char *format)
{
  if (!buf || size == 0)
    return;
  int64_t us = dvci_get_current_time_us();
  time_t secs = (time_t)(us / 1000000);
  long micros = (long)(us % 1000000);
  struct tm tmv;
  localtime_r(&secs, &tmv);
  size_t len = strftime(buf, size, format, &tmv);
  if (len == 0)
    buf[0] = '\0';
  // Microseconds only when all of ".uuuuuu" and the terminator fit.
  if (size > 20 && size >= len + 8)
    snprintf(buf + len, size - len, ".%06ld", micros);
}

/* ---- writing ---- */

void dvoci_log_inner(unsigned int level, const char *file, long line, const char *format, ...)
{
  int cur = dvoci::g_log_level.load(std::memory_order_relaxed);
  if (cur == 0 || (int)level < cur)
    return;

  dv_mutex_lock(&log_mutex);
  bool check_size = true;
  for (;;) {
    if (!open_hourly_file()) {
      dv_mutex_unlock(&log_mutex);
      return;
    }
    if (!check_size || stat(current_file_name, &log_file_stat) != 0)
      break;
    if ((int64_t)log_file_stat.st_size < get_log_size())
      break;

    // Rotate: rename the full file, prune, and open a fresh hourly file.
    char bak[kFileNameSize];
    fclose(fp);
    fp = nullptr;
    bool named = build_rotated_name(bak, sizeof bak);
    if (!named || rename(current_file_name, bak) != 0) {
      fprintf(stderr, "rename log file %s failed\n", current_file_name);
      check_size = false;
    }
    long count = get_log_count();
    if (count >= 1)
      remove_log(count);
  }

  if (level >= LOG_LEVEL_TRACE && level <= LOG_LEVEL_SLOWSQL) {
    char tbuf[64];
    dvoci_time(tbuf, sizeof tbuf, "%m-%d %T");
    fprintf(fp, line_formats[level - 1], tbuf, (int)getpid(), gettid2(),
            get_relative_filename(file), line, get_current_thread_id());
  }
  va_list ap;
  va_start(ap, format);
  if (format)
    vfprintf(fp, format, ap);
  va_end(ap);
  fputc('\n', fp);
  fflush(fp);
  fclose(fp);
  fp = nullptr;
  dv_mutex_unlock(&log_mutex);
}

int filter(const struct dirent *entry) { return entry ? filter_entry(entry) : 0; }

int timesort(const struct dirent **a, const struct dirent **b)
{
  return (a && b && *a && *b) ? timesort_entries(a, b) : 0;
}

/* ---- masking ---- */

// log_mask()
//   Returns text with every secret value replaced by "******" (see
//   dvci_log_mask).  Only the values change; keywords and layout stay.
std::string dvoci::log_mask(std::string_view s)
{
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  auto mask_to = [&](size_t from, size_t to) {
    out.append(s.substr(i, from - i));
    if (to > from)
      out.append(kMask);
    i = to;
  };
  size_t p = 0;
  while (p < s.size()) {
    // IDENTIFIED BY <secret> [REPLACE <old secret>]
    if (word_at(s, p, "IDENTIFIED")) {
      size_t q = skip_blanks(s, p + 10);
      if (q > p + 10 && word_at(s, q, "BY")) {
        size_t v = skip_blanks(s, q + 2);
        size_t e = value_end(s, v, ";,)");
        mask_to(v, e);
        p = e > v ? e : v;
        size_t r = skip_blanks(s, p);
        if (e > v && r > p && word_at(s, r, "REPLACE")) {
          size_t ov = skip_blanks(s, r + 7);
          size_t oe = value_end(s, ov, ";,)");
          mask_to(ov, oe);
          p = oe > ov ? oe : ov;
        }
        continue;
      }
    }
    // PASSWORD / PASSWD / PWD / PASS followed by '=' or ':'
    static const std::string_view keys[] = {"PASSWORD", "PASSWD", "PWD", "PASS"};
    bool done = false;
    for (auto k : keys) {
      if (!word_at(s, p, k))
        continue;
      size_t q = skip_blanks(s, p + k.size());
      if (word_at(s, q, "FOR")) {  // SET PASSWORD FOR <user> = <secret>
        q = skip_blanks(s, q + 3);
        while (q < s.size() && !isspace((unsigned char)s[q]) && s[q] != '=')
          q++;
        q = skip_blanks(s, q);
      }
      if (q < s.size() && (s[q] == '=' || s[q] == ':')) {
        size_t v = skip_blanks(s, q + 1);
        size_t e = value_end(s, v, ";,)+");
        mask_to(v, e);
        p = e > v ? e : v;
        done = true;
      }
      break;
    }
    if (done)
      continue;
    // Acc=<mode>/<user>/<secret>  (open strings, key in any case)
    if (word_at(s, p, "ACC") && p + 3 < s.size() && s[p + 3] == '=') {
      size_t u = p + 4;
      int slashes = 0;
      while (u < s.size() && s[u] != '+' && slashes < 2)
        if (s[u++] == '/')
          slashes++;
      if (slashes == 2) {
        size_t e = u;
        while (e < s.size() && s[e] != '+')
          e++;
        mask_to(u, e);
        p = e > u ? e : u;
        continue;
      }
    }
    // <user>/<secret>@<connect>
    if (s[p] == '/' && p > 0 && ident_char(s[p - 1])) {
      size_t e = p + 1;
      while (e < s.size() && !isspace((unsigned char)s[e]) && s[e] != '@' && s[e] != '/')
        e++;
      if (e < s.size() && s[e] == '@' && e > p + 1) {
        mask_to(p + 1, e);
        p = e;
        continue;
      }
    }
    p++;
  }
  out.append(s.substr(i));
  return out;
}

char *dvci_log_mask(const char *text, char *out, size_t outsize)
{
  if (!out || outsize == 0)
    return out;
  try {
    std::string m = text ? dvoci::log_mask(text) : std::string("(null)");
    snprintf(out, outsize, "%s", m.c_str());
  } catch (...) {
    snprintf(out, outsize, "%s", kMask);
  }
  return out;
}
