// The log: level set-up, line format, hourly files, rotation and pruning.
//
// The level is chosen once per process, so every scenario that sets a level
// or depends on the first set-up runs in a forked child (EXPECT_EXIT) with
// its own temporary directory.  A child reports failed checks on stderr and
// exits 1; gtest then shows that text.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dv_thread.h"
#include "base/oci_log.h"
#include "base/oci_malloc.h"
#include "base/oci_utils.h"

namespace {

// Collects every failed check instead of stopping at the first one, so a child can print all of
// them on stderr before exiting; an empty failures string means the child passed.
struct Checks {
  std::string failures;
  void expect(bool ok, const std::string &what)
  {
    // Each failure is stored with its own newline, so gtest shows one failed check per line.
    if (!ok)
      failures += what + "\n";
  }
};

// A fresh temporary directory, removed with its contents afterwards.
class TempDir {
 public:
  TempDir()
  {
    // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/dvci_log_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Removes the directory and everything in it through the shell, with the path in single quotes;
  // the result of system is deliberately discarded.
  ~TempDir() { (void)!system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string &path() const { return path_; }
  // Joins a name onto the directory, so dir / "x" gives path_ + "/x".
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void clear_log_env()
{
  // All three variables are cleared in the child, so values set in the parent's environment cannot
  // change what a scenario sees.
  for (const char *v : {"DVCI_LOG_LEVEL", "DVCI_LOG_DIR", "DVCI_LOG_COUNT"})
    unsetenv(v);
}

// Runs body in a child process with no log variables set.
void run_in_child(const std::function<void(Checks &)> &body)
{
  // EXPECT_EXIT runs the block in a forked child and passes only on exit code 0; the empty pattern
  // accepts any stderr. _exit ends the child without returning into gtest's own code.
  EXPECT_EXIT(
      {
        clear_log_env();
        Checks c;
        body(c);
        if (!c.failures.empty()) {
          // The child prints its failures before exiting with 1, so gtest shows this text along
          // with the wrong exit code.
          fputs(c.failures.c_str(), stderr);
          _exit(1);
        }
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

void configure(const char *level, int64_t size, uint32_t count, const std::string &path = "")
{
  // A null level is passed with length 0 and an empty path with size 0. The tests pass a size or
  // count of 0 where the library's own value should apply, as the DefaultLimit rows show.
  config_log_param(level, level ? strlen(level) : 0, size, count, path.c_str(), path.size());
}

std::vector<std::string> list_dir(const std::string &dir)
{
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list.
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
        names.push_back(e->d_name);
    closedir(d);
  }
  // Sorted so that results and index-based checks do not depend on readdir order.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> matching(const std::string &dir, const std::regex &re)
{
  std::vector<std::string> out;
  for (auto &n : list_dir(dir))
    if (std::regex_match(n, re))
      out.push_back(n);
  return out;
}

// Ten digits are the %Y%m%d%H text: year, month, day and hour. A rotated name has fourteen digits
// (%Y%m%d%H%M%S) followed by a dot and six microsecond digits.
const std::regex kHourly(R"(dvci\.log\.\d{10})");
const std::regex kRotated(R"(dvci\.log\.\d{14}\.\d{6})");

std::string read_file(const std::string &path)
{
  // A file that cannot be opened reads as an empty string, so a missing log file shows up as zero
  // lines.
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  std::stringstream ss(text);
  // getline splits on '\n' and produces no empty entry after a final newline, so the count equals
  // the number of written lines.
  for (std::string l; std::getline(ss, l);)
    out.push_back(l);
  return out;
}

// The one hourly file in dir ("" when there is not exactly one).
std::string hourly_file(const std::string &dir)
{
  auto h = matching(dir, kHourly);
  // With zero or several hourly files the result is "", and reading "" gives no lines, so the
  // caller's checks fail.
  return h.size() == 1 ? dir + "/" + h[0] : "";
}

void set_mtime(const std::string &path, time_t t)
{
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  // Sets both the access and the modification time. AT_SYMLINK_NOFOLLOW changes a symlink's own
  // times and not its target's, which the pruning test needs.
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

/* ---- names and time text (no process-wide state) ---- */

TEST(LogLevelNames, ExactUpperCaseOnly)
{
  const struct {
    const char *name;
    int level;
  } rows[] = {{"TRACE", 1}, {"DEBUG", 2}, {"INFO", 3},  {"WARN", 4},   {"ERROR", 5},
              {"FATAL", 6}, {"SLOWSQL", 7}, {"debug", 0}, {"Info", 0}, {"DEBUG ", 0},
              {"DEBUGX", 0}, {"", 0},       {nullptr, 0}};
  // Only the seven exact upper-case names map to 1 to 7. Lower or mixed case, a trailing space, an
  // extra suffix, the empty string and null all give 0.
  for (const auto &r : rows)
    EXPECT_EQ(parser_log_level(r.name), r.level) << (r.name ? r.name : "NULL");
}

TEST(LogTimeText, MicrosecondsOnlyWhenTheyFit)
{
  // The rows expect ".uuuuuu" (7 characters) only when size is above 20 and the text, the 7
  // characters and the terminator all fit. With "%Y%m%d%H%M%S", 14 + 7 + 1 = 22, so size 21 gives
  // just the 14 digits and size 22 gives the microseconds. "%Y" at size 20 needs only 12 bytes,
  // but it still gets none.
  const struct {
    const char *name;
    const char *format;
    size_t size;
    const char *pattern;
  } rows[] = {
      {"hourly", "%Y%m%d%H", 11, R"(\d{10})"},
      {"rotated", "%Y%m%d%H%M%S", 64, R"(\d{14}\.\d{6})"},
      {"size 20 never", "%Y", 20, R"(\d{4})"},
      {"size 21 with room", "%Y", 21, R"(\d{4}\.\d{6})"},
      {"size 21 without room for all", "%Y%m%d%H%M%S", 21, R"(\d{14})"},
      {"size 22 just enough", "%Y%m%d%H%M%S", 22, R"(\d{14}\.\d{6})"},
      {"line prefix", "%m-%d %T", 64, R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})"},
  };
  for (const auto &r : rows) {
    char buf[64];
    // The buffer is filled with 'x' beforehand, so the whole-string match has to rely on the
    // terminator that the call writes.
    memset(buf, 'x', sizeof buf);
    dvoci_time(buf, r.size, r.format);
    EXPECT_TRUE(std::regex_match(std::string(buf), std::regex(r.pattern))) << r.name << ": " << buf;
  }
}

/* ---- level set-up (each row its own process) ---- */

struct LevelCase {
  const char *name;
  const char *env;            // DVCI_LOG_LEVEL at the first set-up, nullptr = unset
  const char *config_before;  // configured level before the first set-up
  const char *config_after;   // configured level before a second set-up
  const char *env_after;      // DVCI_LOG_LEVEL before the second set-up
  // The level get_log_level must report after both set-ups; 0 means no level, so nothing is
  // written.
  int expected;
};
// gtest prints the row name instead of a byte dump when it reports a failing row.
void PrintTo(const LevelCase &c, std::ostream *os) { *os << c.name; }


class LogLevelSetup : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LogLevelSetup, ChoosesLevel)
{
  const LevelCase &p = GetParam();
  // The order is: environment and configuration, the first set-up, then the later changes and a
  // second set-up. This lets the rows check which inputs a second dvci_log_init still takes into
  // account.
  run_in_child([&](Checks &c) {
    TempDir dir;
    if (p.env)
      setenv("DVCI_LOG_LEVEL", p.env, 1);
    if (p.config_before)
      configure(p.config_before, 0, 0);
    dvci_log_init();
    if (p.env_after)
      setenv("DVCI_LOG_LEVEL", p.env_after, 1);
    if (p.config_after)
      configure(p.config_after, 0, 0);
    dvci_log_init();
    c.expect(get_log_level() == p.expected,
             "level " + std::to_string(get_log_level()) + ", expected " +
                 std::to_string(p.expected));
  });
}

// The rows expect these results. An exact environment name beats the configured level. An unknown
// environment name falls back to the configured one. A configuration made after a first set-up
// that chose nothing is still taken. A non-zero level, once chosen, stays. The environment is read
// only at the first set-up.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogLevelSetup,
    ::testing::Values(
        LevelCase{"NothingConfigured", nullptr, nullptr, nullptr, nullptr, 0},
        LevelCase{"EnvExact", "DEBUG", nullptr, nullptr, nullptr, LOG_LEVEL_DEBUG},
        LevelCase{"EnvSlowSql", "SLOWSQL", nullptr, nullptr, nullptr, LOG_LEVEL_SLOWSQL},
        LevelCase{"EnvLowerCaseFallsBackToConfig", "debug", "INFO", nullptr, nullptr,
                  LOG_LEVEL_INFO},
        LevelCase{"EnvLowerCaseAlone", "debug", nullptr, nullptr, nullptr, 0},
        LevelCase{"EnvWinsOverConfig", "WARN", "TRACE", nullptr, nullptr, LOG_LEVEL_WARN},
        LevelCase{"ConfigOnly", nullptr, "ERROR", nullptr, nullptr, LOG_LEVEL_ERROR},
        LevelCase{"ConfigAfterFirstSetup", nullptr, nullptr, "FATAL", nullptr, LOG_LEVEL_FATAL},
        LevelCase{"FirstNonZeroStays", nullptr, "INFO", "DEBUG", nullptr, LOG_LEVEL_INFO},
        LevelCase{"EnvReadOnlyOnce", nullptr, nullptr, nullptr, "DEBUG", 0},
        LevelCase{"UnknownConfig", "", "info", nullptr, nullptr, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LogSetup, ConcurrentFirstSetupAndWritesKeepEveryLineWhole)
{
  // Eight threads each run the first set-up and then write 40 lines, so 320 whole lines are
  // expected. A line split or merged by interleaved writes would change the count or fail the
  // pattern.
  run_in_child([](Checks &c) {
    TempDir dir;
    setenv("DVCI_LOG_LEVEL", "INFO", 1);
    setenv("DVCI_LOG_DIR", dir.path().c_str(), 1);
    constexpr int kThreads = 8, kLines = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back([t] {
        dvci_log_init();
        for (int i = 0; i < kLines; i++)
          DVCI_LOG(LOG_LEVEL_INFO, "thread %d line %d", t, i);
      });
    // All threads are joined before the file is read, so every write has finished.
    for (auto &t : threads)
      t.join();
    auto lines = lines_of(read_file(hourly_file(dir.path())));
    c.expect(lines.size() == kThreads * kLines, "lines: " + std::to_string(lines.size()));
    // The pattern expects the process id, thread id, file name and line number in parentheses,
    // then the thread number in brackets, and then the message.
    std::regex whole(R"(.* INFO \(\d+:\d+:log_file\.cpp:\d+\)\[\d+\]:thread \d line \d+)");
    for (auto &l : lines)
      c.expect(std::regex_match(l, whole), "broken line: " + l);
  });
}

/* ---- writing ---- */

TEST(LogWrite, NoLevelTouchesNothing)
{
  // Only the log directory is set, with no level. No file may appear in either place, not for any
  // level, not for a direct FATAL call and not for an allocation helper.
  run_in_child([](Checks &c) {
    TempDir cwd, logdir;
    // Switching to an empty directory lets the check detect a log file that falls back to the
    // current directory.
    c.expect(chdir(cwd.path().c_str()) == 0, "chdir");
    setenv("DVCI_LOG_DIR", logdir.path().c_str(), 1);
    dvci_log_init();
    for (int l = LOG_LEVEL_TRACE; l <= LOG_LEVEL_SLOWSQL; l++)
      DVCI_LOG(l, "line %d", l);
    dvoci_log_inner(LOG_LEVEL_FATAL, __FILE__, __LINE__, "direct");
    // The allocation helpers are called too, because at a set level they also write lines, as
    // AllocationLinesNameTheirTags shows.
    dvci_free(dvci_malloc(8, "quiet"));
    c.expect(list_dir(cwd.path()).empty(), "file in the current directory");
    c.expect(list_dir(logdir.path()).empty(), "file in the log directory");
  });
}

TEST(LogWrite, LinePrefixAndLevelFilter)
{
  run_in_child([](Checks &c) {
    TempDir dir;
    setenv("DVCI_LOG_LEVEL", "WARN", 1);
    setenv("DVCI_LOG_DIR", dir.path().c_str(), 1);
    dvci_log_init();
    // The array is indexed by level number; index 0 has no name.
    const char *names[] = {"", "TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "SLOWSQL"};
    long lines_at[8] = {};
    for (int l = LOG_LEVEL_TRACE; l <= LOG_LEVEL_SLOWSQL; l++) {
      // __LINE__ is on the same line as DVCI_LOG, so the recorded line is the one the macro sees.
      lines_at[l] = __LINE__; DVCI_LOG(l, "message %d%s", l, "!");
    }
    // Level 8 is above SLOWSQL. The test expects its text written as it is, with no time or
    // prefix, even though the filter is WARN.
    dvoci_log_inner(8, __FILE__, 1, "no prefix %s", "here");

    std::string file = hourly_file(dir.path());
    c.expect(!file.empty(), "no hourly file");
    auto lines = lines_of(read_file(file));
    // Levels 4 to 7 pass the WARN filter, and the raw line makes five.
    c.expect(lines.size() == 5, "expected WARN, ERROR, FATAL, SLOWSQL and the raw line, got " +
                                    std::to_string(lines.size()));
    if (lines.size() != 5)
      return;
    std::string pid = std::to_string(getpid());
    // The kernel thread id comes from the gettid system call, while dv_thread_self gives the
    // number shown in brackets.
    std::string tid = std::to_string(syscall(SYS_gettid));
    std::string thr = std::to_string(dv_thread_self());
    for (int l = LOG_LEVEL_WARN; l <= LOG_LEVEL_SLOWSQL; l++) {
      // The expected tail names only the base file name log_file.cpp, whatever path __FILE__
      // holds.
      std::string want = std::string(" ") + names[l] + " (" + pid + ":" + tid + ":log_file.cpp:" +
                         std::to_string(lines_at[l]) + ")[" + thr + "]:message " +
                         std::to_string(l) + "!";
      const std::string &got = lines[l - LOG_LEVEL_WARN];
      // 21 is the width of "MM-DD HH:MM:SS.uuuuuu" (5 + 1 + 8 + 1 + 6), so each line must be
      // exactly that time text followed by the expected tail.
      c.expect(got.size() == 21 + want.size() && got.compare(21, std::string::npos, want) == 0,
               "line " + got + " does not end in " + want);
      c.expect(std::regex_match(got.substr(0, 21),
                                std::regex(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d{6})")),
               "time text: " + got.substr(0, 21));
    }
    c.expect(lines[4] == "no prefix here", "raw line: " + lines[4]);
  });
}

TEST(LogWrite, AllocationLinesNameTheirTags)
{
  // At DEBUG each helper writes one line with its byte count and tag. calloc(3, 4) is expected to
  // report 3 * 4 = 12 bytes, and a free of null to print "(nil)".
  run_in_child([](Checks &c) {
    TempDir dir;
    setenv("DVCI_LOG_LEVEL", "DEBUG", 1);
    setenv("DVCI_LOG_DIR", dir.path().c_str(), 1);
    dvci_log_init();
    void *m = dvci_malloc(16, "tag-m");
    void *r = dvci_realloc(m, 32, "tag-r");
    void *z = dvci_calloc(3, 4, "tag-c");
    dvci_free(r);
    dvci_free(z);
    dvci_free(nullptr);
    auto lines = lines_of(read_file(hourly_file(dir.path())));
    const char *want[] = {R"(malloc 16 bytes at 0x[0-9a-f]+ \(tag-m\))",
                          R"(realloc 32 bytes at 0x[0-9a-f]+ \(tag-r\))",
                          R"(calloc 12 bytes at 0x[0-9a-f]+ \(tag-c\))",
                          R"(free ptr at 0x[0-9a-f]+)",
                          R"(free ptr at 0x[0-9a-f]+)",
                          R"(free ptr at \(nil\))"};
    c.expect(lines.size() == 6, "lines: " + std::to_string(lines.size()));
    for (size_t i = 0; i < 6 && i < lines.size(); i++) {
      // The message starts after "]:", which ends the prefix; a line without it is compared whole.
      auto colon = lines[i].find("]:");
      std::string msg = colon == std::string::npos ? lines[i] : lines[i].substr(colon + 2);
      c.expect(std::regex_match(msg, std::regex(want[i])),
               "line " + std::to_string(i) + ": " + msg);
    }
  });
}

TEST(LogWrite, NewHourNewFileWithoutRotation)
{
  // Only TZ changes between the two writes, so the local hour moves forward with almost no time
  // passing. Two hourly files of one line each are expected, with no rotated file.
  run_in_child([](Checks &c) {
    TempDir dir;
    setenv("DVCI_LOG_LEVEL", "INFO", 1);
    setenv("DVCI_LOG_DIR", dir.path().c_str(), 1);
    dvci_log_init();
    // tzset makes the local-time functions take up the new TZ at once; the set-up has already run
    // at this point.
    setenv("TZ", "UTC0", 1);
    tzset();
    DVCI_LOG(LOG_LEVEL_INFO, "first hour");
    // In POSIX TZ syntax, the offset -1 puts local time one hour east of UTC.
    setenv("TZ", "XYZ-1", 1);  // one hour later in local time
    tzset();
    DVCI_LOG(LOG_LEVEL_INFO, "next hour");
    auto hourly = matching(dir.path(), kHourly);
    c.expect(hourly.size() == 2, "hourly files: " + std::to_string(hourly.size()));
    c.expect(matching(dir.path(), kRotated).empty(), "a file was rotated");
    for (auto &h : hourly)
      c.expect(lines_of(read_file(dir / h)).size() == 1, h + " should hold one line");
  });
}

/* ---- directory choice ---- */

struct DirCase {
  const char *name;
  bool env_set, env_exists;  // DVCI_LOG_DIR: set? an existing directory?
  bool config_set;           // a configured path
  // Names the one place, out of the three, where the hourly file is expected.
  const char *expected;      // "env", "config" or "cwd"
};
// gtest prints the row name when it reports a failing row.
void PrintTo(const DirCase &c, std::ostream *os) { *os << c.name; }


class LogDirectory : public ::testing::TestWithParam<DirCase> {};

TEST_P(LogDirectory, ChoosesDirectory)
{
  const DirCase &p = GetParam();
  // Three fresh directories stand for the current directory, DVCI_LOG_DIR and the configured path.
  // Exactly one of them should hold an hourly file.
  run_in_child([&](Checks &c) {
    TempDir cwd, envdir, cfgdir;
    c.expect(chdir(cwd.path().c_str()) == 0, "chdir");
    if (p.env_set)
      setenv("DVCI_LOG_DIR", p.env_exists ? envdir.path().c_str() : "/nonexistent/dvci", 1);
    // The level comes from the configuration, so the environment variable for the level stays
    // unset.
    configure("INFO", 0, 0, p.config_set ? cfgdir.path() : "");
    dvci_log_init();
    DVCI_LOG(LOG_LEVEL_INFO, "where");
    std::string want = p.expected;
    c.expect(!hourly_file(cwd.path()).empty() == (want == "cwd"), "current directory");
    c.expect(!hourly_file(envdir.path()).empty() == (want == "env"), "DVCI_LOG_DIR");
    c.expect(!hourly_file(cfgdir.path()).empty() == (want == "config"), "configured path");
  });
}

// A row with DVCI_LOG_DIR set to a missing directory expects the current directory even though a
// path is configured, so the configured path does not win in that case.
INSTANTIATE_TEST_SUITE_P(Rows, LogDirectory,
                         ::testing::Values(DirCase{"EnvOverConfig", true, true, true, "env"},
                                           DirCase{"ConfigWhenNoEnv", false, false, true, "config"},
                                           DirCase{"MissingEnvDirGivesCwd", true, false, true,
                                                   "cwd"},
                                           DirCase{"NothingGivesCwd", false, false, false, "cwd"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogDirectory, OverlongPathIsRefusedNotCut)
{
  run_in_child([](Checks &c) {
    TempDir cwd;
    c.expect(chdir(cwd.path().c_str()) == 0, "chdir");
    // The template path is 20 characters long, so this directory name has 20 + 1 + 190 = 211
    // characters, which is already longer than 200 bytes before any file name is added.
    std::string longdir = cwd / std::string(190, 'd');
    c.expect(mkdir(longdir.c_str(), 0700) == 0, "mkdir");
    setenv("DVCI_LOG_DIR", longdir.c_str(), 1);
    setenv("DVCI_LOG_LEVEL", "INFO", 1);
    dvci_log_init();
    DVCI_LOG(LOG_LEVEL_INFO, "lost");
    c.expect(list_dir(longdir).empty(), "a file was written under a cut name");
    // The one expected entry is the long directory itself, so a log file written to the current
    // directory would make the count 2.
    c.expect(list_dir(cwd.path()).size() == 1, "a file was written elsewhere");
  });
}

TEST(LogDirectory, OverlongRotatedNameKeepsTheHourlyFile)
{
  run_in_child([](Checks &c) {
    TempDir base;
    // The hourly name (dir + 20 characters) fits in 200 bytes, the rotated
    // one (dir + 31) does not.
    std::string dir = base.path() + "/";
    // With 175 characters in the directory, the hourly name takes 175 + 20 = 195 characters and
    // the rotated name 175 + 31 = 206.
    dir += std::string(175 - dir.size(), 'r');
    c.expect(mkdir(dir.c_str(), 0700) == 0, "mkdir");
    setenv("DVCI_LOG_DIR", dir.c_str(), 1);
    // This sets a rotation limit of 100 bytes.
    configure("INFO", 100, 0);
    dvci_log_init();
    DVCI_LOG(LOG_LEVEL_INFO, "first");
    std::string hourly = hourly_file(dir);
    // Truncating to exactly the limit makes the next line try to rotate. Because the rotated name
    // cannot be formed, the line is expected in the same hourly file.
    c.expect(truncate(hourly.c_str(), 100) == 0, "truncate");
    DVCI_LOG(LOG_LEVEL_INFO, "second");
    auto names = list_dir(dir);
    c.expect(names.size() == 1 && dir + "/" + names[0] == hourly,
             "only the hourly file should exist");
    // The stat result is zero-initialised, so a failed stat leaves a size of 0 and the check
    // fails.
    struct stat st {};
    stat(hourly.c_str(), &st);
    c.expect(st.st_size > 100, "line not appended to the hourly file");
  });
}

/* ---- rotation ---- */

struct RotateCase {
  const char *name;
  int64_t first_size;   // configured before the first line
  int64_t second_size;  // configured by a later environment
  off_t file_size;      // size of the hourly file before the next line
  // Whether the second line is expected to move the old file aside and start a new hourly file.
  bool rotates;
};
void PrintTo(const RotateCase &c, std::ostream *os) { *os << c.name; }


class LogRotation : public ::testing::TestWithParam<RotateCase> {};

TEST_P(LogRotation, RotatesAtTheLimitInForce)
{
  const RotateCase &p = GetParam();
  run_in_child([&](Checks &c) {
    TempDir dir;
    setenv("DVCI_LOG_DIR", dir.path().c_str(), 1);
    configure("INFO", p.first_size, 0);
    dvci_log_init();
    DVCI_LOG(LOG_LEVEL_INFO, "first");
    // A second configuration and set-up after the first line shows which size limit stays in
    // force.
    configure("INFO", p.second_size, 0);
    dvci_log_init();
    std::string hourly = hourly_file(dir.path());
    // truncate sets the exact size, adding zero bytes when the file has to grow, so only file_size
    // compared with the limit decides the outcome.
    c.expect(truncate(hourly.c_str(), p.file_size) == 0, "truncate");
    DVCI_LOG(LOG_LEVEL_INFO, "second");

    auto rotated = matching(dir.path(), kRotated);
    c.expect(rotated.size() == (p.rotates ? 1u : 0u),
             "rotated files: " + std::to_string(rotated.size()));
    // The hourly name is looked up again, because after a rotation a new hourly file has been
    // created.
    hourly = hourly_file(dir.path());
    struct stat st {};
    stat(hourly.c_str(), &st);
    if (p.rotates) {
      c.expect(lines_of(read_file(hourly)).size() == 1, "new hourly file should hold one line");
      struct stat rs {};
      if (!rotated.empty())
        stat((dir / rotated[0]).c_str(), &rs);
      // The rotated file must keep exactly the truncated size, since the second line went to the
      // new file.
      c.expect(rs.st_size == p.file_size, "rotated file keeps the old content");
    } else {
      c.expect(st.st_size > p.file_size, "line not appended to the hourly file");
    }
  });
}

// The rows expect a rotation once the size reaches the limit: 1048575 bytes stays and 1048576
// rotates. A larger later size does not raise a limit of 1000, while a smaller later size lowers
// it. With 0 configured, the default of 104857600 bytes (100 x 1048576) applies.
INSTANTIATE_TEST_SUITE_P(
    Rows, LogRotation,
    ::testing::Values(RotateCase{"BelowLimit", 1048576, 1048576, 1048575, false},
                      RotateCase{"AtLimit", 1048576, 1048576, 1048576, true},
                      RotateCase{"LargerLaterSizeDoesNotRaise", 1000, 1048576, 1000, true},
                      RotateCase{"SmallerLaterSizeLowers", 1048576, 1000, 1000, true},
                      RotateCase{"DefaultLimitBelow", 0, 0, 104857599, false},
                      RotateCase{"DefaultLimitAt", 0, 0, 104857600, true}),
    [](const auto &info) { return std::string(info.param.name); });

/* ---- pruning ---- */

struct PruneCase {
  const char *name;
  const char *env_count;  // DVCI_LOG_COUNT, nullptr = unset
  uint32_t config_count;
  int removed;  // how many of the four old files go (oldest first)
};
void PrintTo(const PruneCase &c, std::ostream *os) { *os << c.name; }


class LogPruning : public ::testing::TestWithParam<PruneCase> {};

TEST_P(LogPruning, KeepsNewestRegularFilesOfTheLog)
{
  const PruneCase &p = GetParam();
  run_in_child([&](Checks &c) {
    TempDir dir, outside;
    if (p.env_count)
      setenv("DVCI_LOG_COUNT", p.env_count, 1);
    setenv("DVCI_LOG_DIR", dir.path().c_str(), 1);
    // A 200-byte limit, so the truncate below makes the second line rotate and prune.
    configure("INFO", 200, p.config_count);
    dvci_log_init();
    DVCI_LOG(LOG_LEVEL_INFO, "first");
    std::string hourly = hourly_file(dir.path());

    time_t now = time(nullptr);
    const char *old[] = {"dvci.log.old-1", "dvci.log.old-2", "dvci.log.old-3", "dvci.log.old-4"};
    // The old files get mtimes of now-4000, -3000, -2000 and -1000 seconds, so old-1 is the oldest
    // and old-4 the newest.
    for (int i = 0; i < 4; i++) {
      std::ofstream(dir / old[i]) << "old";
      set_mtime(dir / old[i], now - 4000 + 1000 * i);
    }
    // Not the log's files, or not regular files: never counted or removed.
    std::ofstream(dir / "other.log") << "x";
    std::ofstream(dir / "dvci.log") << "x";
    std::ofstream(outside / "target") << "keep me";
    for (const char *n : {"dvci.log.link-old", "dvci.log.link-new"})
      c.expect(symlink((outside / "target").c_str(), (dir / n).c_str()) == 0, "symlink");
    c.expect(mkdir((dir / "dvci.log.dir").c_str(), 0700) == 0, "mkdir");
    // Oldest of all: would be removed first if taken; newest: would shift
    // the count if counted.
    for (const char *n : {"other.log", "dvci.log", "dvci.log.link-old"})
      set_mtime(dir / n, now - 9000);
    for (const char *n : {"dvci.log.link-new", "dvci.log.dir"})
      set_mtime(dir / n, now + 9000);

    // The rotation triggered by this size comes before the second line is written.
    c.expect(truncate(hourly.c_str(), 200) == 0, "truncate");
    DVCI_LOG(LOG_LEVEL_INFO, "second");

    std::set<std::string> have;
    for (auto &n : list_dir(dir.path()))
      have.insert(n);
    // With a count of 3, the row expects old-1 and old-2 to be removed. This fits five counted
    // files (the four old ones plus the file just rotated) with the newest three kept. Counts of 0
    // and -1 remove nothing, and an environment value replaces the configured count.
    for (int i = 0; i < 4; i++)
      c.expect(have.count(old[i]) == (i < p.removed ? 0u : 1u),
               std::string(old[i]) + (i < p.removed ? " should be removed" : " should stay"));
    for (const char *n :
         {"other.log", "dvci.log", "dvci.log.link-old", "dvci.log.link-new", "dvci.log.dir"})
      c.expect(have.count(n) == 1, std::string(n) + " was removed");
    // The target's content is unchanged, so no removal followed a link.
    c.expect(read_file(outside / "target") == "keep me", "link target touched");
    // The file just rotated must survive pruning.
    c.expect(matching(dir.path(), kRotated).size() == 1, "rotated file missing");
    c.expect(!hourly_file(dir.path()).empty(), "new hourly file missing");
  });
}

INSTANTIATE_TEST_SUITE_P(Rows, LogPruning,
                         ::testing::Values(PruneCase{"EnvThree", "3", 0, 2},
                                           PruneCase{"EnvOne", "1", 0, 4},
                                           PruneCase{"EnvOverConfig", "4", 2, 1},
                                           PruneCase{"EnvZeroOverridesConfig", "0", 2, 0},
                                           PruneCase{"EnvNegativeOverridesConfig", "-1", 2, 0},
                                           PruneCase{"ConfigThree", nullptr, 3, 2},
                                           PruneCase{"ConfigZero", nullptr, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
