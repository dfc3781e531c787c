// The process-wide text log.
//
// Off until a level is set (DVCI_LOG_LEVEL at the first set-up, or the level
// configured through config_log_param).  Each written line opens, appends to
// and closes the file "<dir>/dvci.log.<YYYYMMDDHH>"; a file that reaches its
// size limit is renamed "<dir>/dvci.log.<YYYYMMDDHHMMSS>.<microseconds>" and
// old files are pruned to the configured count.
//
// Write through the DVCI_LOG macro: when the level is off it costs one
// relaxed atomic load and one integer compare, and its arguments are not
// evaluated.  Text that can carry a secret (SQL, connect or open strings)
// goes through dvci_log_mask (or dvoci::log_mask) before it is formatted.
#ifndef OCI_LOG_H
#define OCI_LOG_H

#include <dirent.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <atomic>
#include <string>
#include <string_view>
#endif

enum {
  LOG_LEVEL_TRACE = 1,
  LOG_LEVEL_DEBUG = 2,
  LOG_LEVEL_INFO = 3,
  LOG_LEVEL_WARN = 4,
  LOG_LEVEL_ERROR = 5,
  LOG_LEVEL_FATAL = 6,
  LOG_LEVEL_SLOWSQL = 7
};

typedef struct log_level_info {
  const char *log_level_name;
  int log_level_num;
} log_level_info;

#ifdef __cplusplus
extern "C" {
#endif

// Writes one line "<time> <LEVEL> (<pid>:<tid>:<file>:<line>)[<thread>]:<message>"
// when level is enabled.  Never fails towards the caller.
void dvoci_log_inner(unsigned int level, const char *file, long line, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

// First set-up (once per process, thread-safe) and re-evaluation of the
// configured level.  Called by every environment creation.
void dvci_log_init(void);

// Stores an environment's log settings; the last environment created wins.
// level/path are taken only when given with a length of at least 1.
void config_log_param(const char *level, size_t level_len, int64_t log_size, uint32_t log_count,
                      const char *path, size_t path_len);

// The active level; 0 when logging is off.
int get_log_level(void);

// 1 to 7 for "TRACE" ... "SLOWSQL" (exact, case-sensitive); 0 otherwise.
int parser_log_level(const char *name);

// Local time formatted with strftime into buf, followed by ".%06ld"
// microseconds when size > 20 and all seven characters fit with the
// terminator (never a cut microsecond field).
void dvoci_time(char *buf, size_t size, const char *format);

// Selection (regular files named "dvci.log.*", links not followed) and
// order (modification time, oldest first) of the directory scan that
// prunes the log directory; both look at the directory being pruned.
int filter(const struct dirent *entry);
int timesort(const struct dirent **a, const struct dirent **b);

// Copies text into out (always NUL-terminated, cut to outsize - 1 bytes)
// with every secret replaced by "******": the values after IDENTIFIED BY
// and its REPLACE, the value after PASSWORD / PASSWD / PWD / PASS followed
// by '=' or ':' (also SET PASSWORD FOR <user> =), the password of
// "user/password@..." and of the open-string item "Acc=P/user/password".
// A NULL text gives "(null)".  Returns out.
char *dvci_log_mask(const char *text, char *out, size_t outsize);

#ifdef __cplusplus
}

namespace dvoci {

// The active level, read by DVCI_LOG without a lock.
extern std::atomic<int> g_log_level;

inline bool log_enabled(int level) noexcept
{
  int cur = g_log_level.load(std::memory_order_relaxed);
  return cur != 0 && level >= cur;
}

// dvci_log_mask into a std::string (no length limit).
std::string log_mask(std::string_view text);

}  // namespace dvoci

// DVCI_LOG(LOG_LEVEL_DEBUG, "call function %s", name);
#define DVCI_LOG(level, ...)                                                                     \
  do {                                                                                           \
    if (dvoci::log_enabled(level))                                                               \
      dvoci_log_inner((unsigned int)(level), __FILE__, (long)__LINE__, __VA_ARGS__);             \
  } while (0)

// True when a line of this level would be written (guard costly preparation).
#define DVCI_LOG_ON(level) (dvoci::log_enabled(level))

#endif
#endif
