// Slow-SQL buffer: when records are written to the log, how they are cut,
// the flush interval, password masking, and appends from several threads.
// The log is switched on at level SLOWSQL into a scratch directory.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/oci_log.h"
#include "base/oci_tnsname.h"
#include "tns_test_util.h"

using namespace tnstest;

namespace {

class SlowSql : public ::testing::Test {
 protected:
  // Points the log at this fixture's own scratch directory before dvci_log_init runs, so each test
  // reads only its own output. The ASSERT stops the test early if the SLOWSQL level was not taken
  // up, because every check below reads only SLOWSQL lines.
  void SetUp() override
  {
    setenv("DVCI_LOG_DIR", dir_.path().c_str(), 1);
    setenv("DVCI_LOG_LEVEL", "SLOWSQL", 1);
    dvci_log_init();
    ASSERT_EQ(get_log_level(), LOG_LEVEL_SLOWSQL);
  }

  // The messages of the SLOWSQL lines written so far, in order.
  std::vector<std::string> lines() const
  {
    // Only files whose names start with "dvci.log." are read. rfind with position 0 is a prefix
    // test. Sorting by name gives a fixed reading order when the log spans several files.
    std::vector<std::string> files;
    for (const auto &e : fs::directory_iterator(dir_.path()))
      if (e.path().filename().string().rfind("dvci.log.", 0) == 0)
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto &f : files) {
      std::istringstream in(read_file(f));
      std::string line;
      while (std::getline(in, line)) {
        // A searched find that starts from npos also yields npos, so a line without the " SLOWSQL
        // (" tag is skipped like one without "]:". The message is what follows the first "]:"
        // after the tag.
        size_t lvl = line.find(" SLOWSQL (");
        size_t msg = line.find("]:", lvl);
        if (lvl != std::string::npos && msg != std::string::npos)
          out.push_back(line.substr(msg + 2));
      }
    }
    return out;
  }

  // Empties the scratch directory but keeps it, so each pass of a table loop starts from an empty
  // log.
  void clear_log()
  {
    for (const auto &e : fs::directory_iterator(dir_.path()))
      fs::remove(e.path());
  }

  // Made fresh for each fixture instance and removed with its contents when the fixture goes, so
  // no log survives from one test into the next.
  TempDir dir_;
};

TEST_F(SlowSql, WithoutBufferEveryRecordIsItsOwnLine)
{
  // A buffer length of 0 makes no buffer and leaves flush_second as it was set. Write and Flush
  // then answer -2. Record writes each record at once as its own line, without the "SLOWSQL:"
  // prefix that buffered output carries.
  DVCISLowSQL s{};
  s.flush_second = 60;
  ASSERT_EQ(DVCISlowSQLBufferInit(&s, 0), 0);
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(s.flush_second, 60u);
  EXPECT_EQ(DVCISlowSQLWrite(&s, "%s", "x"), -2);
  EXPECT_EQ(DVCISlowSQLBufferFlush(&s), -2);
  ub8 last = 0;
  EXPECT_EQ(DVCISlowSQLRecord(&s, &last, 100, "[sql:%s]", "select 1"), 0);
  EXPECT_EQ(DVCISlowSQLRecord(&s, &last, 100, "[sql:%s]", "select 2"), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"[sql:select 1]", "[sql:select 2]"}));
  EXPECT_EQ(DVCISlowSQLBufferClear(&s), 0);
}

TEST_F(SlowSql, RecordLongerThanBufferIsWrittenCut)
{
  DVCISLowSQL s{};
  ASSERT_EQ(DVCISlowSQLBufferInit(&s, 100), 0);
  // 150 bytes go into a 100-byte buffer. The single line written keeps only the first 99 bytes,
  // and the buffer is left empty, with buffer_pos at 0.
  const std::string rec(150, 'r');
  ASSERT_EQ(DVCISlowSQLWrite(&s, "%s", rec.c_str()), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"SLOWSQL:" + rec.substr(0, 99)}));
  EXPECT_EQ(s.buffer_pos, 0);
  EXPECT_EQ(DVCISlowSQLBufferClear(&s), 0);
  // Because buffer_pos was already 0, Clear has nothing to write and adds no line.
  EXPECT_EQ(lines().size(), 1u);  // nothing left to flush
}

// In a 100-byte buffer two records fit together while they need at most 98
// bytes; one byte more flushes the first before the second is appended.
TEST_F(SlowSql, FlushesBeforeARecordThatDoesNotFit)
{
  struct Row {
    size_t second;
    std::vector<std::string> after_second;
  };
  const std::string a(50, 'a');
  // Each row gives the length of the second record and the lines expected after it. 50 + 48 = 98
  // bytes still fit, so nothing is written yet. 50 + 49 = 99 bytes do not fit, so the 50 'a's go
  // out alone first.
  const Row rows[] = {
      {48, {}},
      {49, {"SLOWSQL:" + a}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE("second record of " + std::to_string(r.second));
    clear_log();
    DVCISLowSQL s{};
    ASSERT_EQ(DVCISlowSQLBufferInit(&s, 100), 0);
    const std::string b(r.second, 'b');
    ASSERT_EQ(DVCISlowSQLWrite(&s, "%s", a.c_str()), 0);
    ASSERT_EQ(DVCISlowSQLWrite(&s, "%s", b.c_str()), 0);
    EXPECT_EQ(lines(), r.after_second);
    ASSERT_EQ(DVCISlowSQLBufferClear(&s), 0);
    std::vector<std::string> all = r.after_second;
    // The line that Clear writes last holds both records joined when they fitted together, and
    // only the 'b' record when the 'a' record had already been flushed.
    all.push_back("SLOWSQL:" + (r.after_second.empty() ? a + b : b));
    EXPECT_EQ(lines(), all);
  }
}

TEST_F(SlowSql, FlushInterval)
{
  DVCISLowSQL s{};
  s.flush_second = 60;
  ASSERT_EQ(DVCISlowSQLBufferInit(&s, 4096), 0);
  ub8 last = 0;
  // the first slow statement of an environment is written at once
  ASSERT_EQ(DVCISlowSQLRecord(&s, &last, 1000, "[%d]", 1), 0);
  EXPECT_EQ(last, 1000u);
  EXPECT_EQ(lines(), (std::vector<std::string>{"SLOWSQL:[1]"}));
  // within the interval records wait; past it they go out together
  ASSERT_EQ(DVCISlowSQLRecord(&s, &last, 1060, "[%d]", 2), 0);
  // 1060 - 1000 = 60 is not past the 60-second interval, so [2] stays buffered and last keeps
  // 1000.
  EXPECT_EQ(lines().size(), 1u);
  EXPECT_EQ(last, 1000u);
  // 1061 - 1000 = 61 is past the interval. [3] is appended first, then the buffer, now holding
  // [2][3], goes out as one line, and last moves to 1061.
  ASSERT_EQ(DVCISlowSQLRecord(&s, &last, 1061, "[%d]", 3), 0);
  EXPECT_EQ(last, 1061u);
  EXPECT_EQ(lines(), (std::vector<std::string>{"SLOWSQL:[1]", "SLOWSQL:[2][3]"}));
  // what is left goes out when the buffer is cleared
  ASSERT_EQ(DVCISlowSQLRecord(&s, &last, 1062, "[%d]", 4), 0);
  ASSERT_EQ(DVCISlowSQLBufferClear(&s), 0);
  EXPECT_EQ(lines().back(), "SLOWSQL:[4]");
  // Clear frees the buffer as well as flushing it, and zeroes its length.
  EXPECT_EQ(s.buffer, nullptr);
  EXPECT_EQ(s.buffer_length, 0);
}

TEST_F(SlowSql, PasswordsAreMasked)
{
  // One record goes through the buffer by Write and the other straight out by Record, so both
  // output paths are checked for masking.
  DVCISLowSQL buffered{}, direct{};
  ASSERT_EQ(DVCISlowSQLBufferInit(&buffered, 4096), 0);
  ASSERT_EQ(DVCISlowSQLBufferInit(&direct, 0), 0);
  ub8 last = 0;
  ASSERT_EQ(DVCISlowSQLWrite(&buffered, "[sql:%s]", "ALTER USER scott IDENTIFIED BY tiger1"), 0);
  ASSERT_EQ(DVCISlowSQLRecord(&direct, &last, 1, "[sql:%s]", "CREATE USER u IDENTIFIED BY tiger2"),
            0);
  ASSERT_EQ(DVCISlowSQLBufferClear(&buffered), 0);
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 2u);
  for (const std::string &l : got) {
    EXPECT_EQ(l.find("tiger"), std::string::npos) << l;
    EXPECT_NE(l.find("IDENTIFIED BY ******"), std::string::npos) << l;
  }
}

// Several service contexts of one environment record at once: every
// record reaches the log once and whole.
TEST_F(SlowSql, AppendsFromManyThreads)
{
  DVCISLowSQL s{};
  // The interval is set far beyond any run time, so only a full 1000-byte buffer triggers a flush.
  // Records therefore cross many flushes while the threads race.
  s.flush_second = 1000000;
  ASSERT_EQ(DVCISlowSQLBufferInit(&s, 1000), 0);
  constexpr int kThreads = 8, kRecords = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&s, t] {
      // Each thread keeps its own last, equal to the now of 5, so the elapsed time is always 0 and
      // never starts an interval flush.
      ub8 last = 5;
      for (int i = 0; i < kRecords; i++)
        DVCISlowSQLRecord(&s, &last, 5, "<%d-%03d>", t, i);
    });
  for (auto &th : threads)
    th.join();
  ASSERT_EQ(DVCISlowSQLBufferClear(&s), 0);

  // The 8-byte "SLOWSQL:" prefix is stripped and all messages are joined. Records are then split
  // at each '>'. A torn or interleaved record fails the '<' check or shifts the count.
  std::string all;
  for (const std::string &l : lines()) {
    ASSERT_EQ(l.rfind("SLOWSQL:", 0), 0u) << l;
    all += l.substr(8);
  }
  std::multiset<std::string> seen;
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = all.find('>', pos);
    ASSERT_EQ(all[pos], '<') << all.substr(pos, 40);
    ASSERT_NE(end, std::string::npos);
    seen.insert(all.substr(pos, end + 1 - pos));
    pos = end + 1;
  }
  // The multiset's size counts duplicates too, so it must equal 8 * 400 = 3200. The sampled
  // records i = 0, 97, 194, 291 and 388 of each thread must each appear exactly once.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kRecords));
  for (int t = 0; t < kThreads; t++)
    for (int i = 0; i < kRecords; i += 97) {
      char rec[32];
      snprintf(rec, sizeof(rec), "<%d-%03d>", t, i);
      EXPECT_EQ(seen.count(rec), 1u) << rec;
    }
}

// Elapsed time is in microseconds and the threshold in milliseconds. 100 ms is slow from 100000 us
// on, inclusive, and 99999 us is not. A threshold of 0, a negative elapsed time, and a threshold
// whose value times 1000 would exceed UINT64_MAX all give 0.
TEST(SlowSqlRule, Threshold)
{
  struct Row {
    ub8 threshold_ms;
    sb8 elapsed_us;
    int slow;
  } rows[] = {
      {100, 99999, 0},    {100, 100000, 1}, {100, 101000, 1},
      {0, 1000000000, 0}, {1, -1, 0},       {UINT64_MAX / 1000 + 1, INT64_MAX, 0},
  };
  for (const Row &r : rows)
    EXPECT_EQ(DVCISlowSQLIsSlow(r.threshold_ms, r.elapsed_us), r.slow)
        << r.threshold_ms << " ms, " << r.elapsed_us << " us";
}

// Each entry point answers -2 for a null record. Record also answers -2 for a null pointer to the
// last-write time.
TEST(SlowSqlRule, NullRecord)
{
  ub8 last = 0;
  EXPECT_EQ(DVCISlowSQLBufferInit(nullptr, 10), -2);
  EXPECT_EQ(DVCISlowSQLWrite(nullptr, "x"), -2);
  EXPECT_EQ(DVCISlowSQLBufferFlush(nullptr), -2);
  EXPECT_EQ(DVCISlowSQLBufferClear(nullptr), -2);
  EXPECT_EQ(DVCISlowSQLRecord(nullptr, &last, 0, "x"), -2);
  DVCISLowSQL s{};
  EXPECT_EQ(DVCISlowSQLRecord(&s, nullptr, 0, "x"), -2);
}

}  // namespace
