// NLS calls: the record and OCINlsGetInfo over NLS_LANG, NLS_CALENDAR and
// NLS_DATEFORMAT settings, the character-set name and id calls, the name
// map and the pass-through conversion.
//
// The record is filled once per process, so every case that fills it runs
// in a child process of its own with its environment variables set there.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "handle_support.h"
#include "oci.h"
#include "core/oci_bind_handle.h"
#include "core/oci_error_handle.h"
#include "values/oci_nls.h"
#include "base/oci_utils.h"

namespace {

// Casts a C string to the OraText pointer the NLS calls take, without copying, so the string must
// outlive the call that uses it.
const OraText *T(const char *s) { return reinterpret_cast<const OraText *>(s); }

using EnvVars = std::vector<std::pair<const char *, const char *>>;  // NULL value: unset

// Runs body in a child process with the variables set (or unset) there and
// returns the text it produced; a child that does not exit normally adds
// "<child died>".
std::string in_child(const EnvVars &vars, const std::function<std::string()> &body)
{
  // The pipe carries the child's text back to the parent. If it cannot be made, no child is forked
  // and the marker makes the comparison fail.
  int fds[2];
  if (pipe(fds) != 0)
    return "<pipe failed>";
  // After fork the child has its own copy of the address space, so body can use fx, err and the
  // captured row. Whatever it fills or sets stays in the child.
  pid_t pid = fork();
  // Child side: close the read end, apply the variables, run body and hand its text back through
  // the pipe.
  if (pid == 0) {
    close(fds[0]);
    // A null value unsets the variable, so a setting inherited from the parent's environment
    // cannot leak into a scenario.
    for (const auto &[name, value] : vars)
      value ? setenv(name, value, 1) : unsetenv(name);
    std::string out = body();
    // The text is sent in one write. A short write makes the child exit with 1, which the parent
    // then reports as "<child died>".
    ssize_t n = write(fds[1], out.data(), out.size());
    // _exit skips atexit handlers and stdio flushing, so the child's copy of the test process does
    // no exit work of its own.
    _exit(n == static_cast<ssize_t>(out.size()) ? 0 : 1);
  }
  // The parent must drop its own write end. Otherwise read would never see end of file, because a
  // writer would still be open after the child exits.
  close(fds[1]);
  std::string got;
  char buf[512];
  ssize_t n;
  // Reads until 0 (the child's write end closed) or -1, appending only the bytes actually read.
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // The child is reaped only after the pipe has drained. Waiting first could leave a child with a
  // large answer blocked on a full pipe.
  waitpid(pid, &status, 0);
  // A killed child or a nonzero exit appends the marker after whatever text arrived, so a failure
  // shows the partial output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    got += "<child died>";
  return got;
}

// The NLS variables of one scenario; all three are set or unset.
EnvVars nls_vars(const char *lang, const char *calendar = nullptr, const char *dateformat = nullptr)
{
  // Each of the three is set or unset, so a row sees exactly what it names. For example,
  // nls_vars(nullptr, "Persian") leaves only NLS_CALENDAR set.
  return {{"NLS_LANG", lang}, {"NLS_CALENDAR", calendar}, {"NLS_DATEFORMAT", dateformat}};
}

// Each test gets a fresh environment fixture and one error handle allocated from it.
class NlsCalls : public ::testing::Test
{
protected:
  handle_test::EnvFixture fx;
  // Members are initialised in declaration order, so fx is built before this allocation uses it.
  // Swapping the two fields would allocate from an unbuilt fixture.
  OCIError *err = fx.alloc_handle<OCIError>(OCI_HTYPE_ERROR);

  // OCINlsGetInfo of item into a buffer of OCI_NLS_MAXBUFSZ: the text, or
  // "err <code>".
  std::string info(ub2 item)
  {
    // The buffer is zeroed so that an answer shorter than the buffer still reads back as a
    // terminated string.
    OraText buf[OCI_NLS_MAXBUFSZ];
    memset(buf, 0, sizeof buf);
    // Cleared so that a failure reports this call's code, not one left by an earlier call.
    err->err_code = 0;
    sword rc = OCINlsGetInfo(fx.env, err, buf, sizeof buf, item);
    if (rc != OCI_SUCCESS)
      return "err " + std::to_string(err->err_code) + " rc " + std::to_string(rc);
    return reinterpret_cast<char *>(buf);
  }

  // Reads the process-wide record directly and fills nothing. The fields come in the same order
  // the rows use to spell their expected record.
  static std::string record()
  {
    const dvci_env_info &r = g_dvci_env_info;
    return std::to_string(r.mode) + "|" + r.dvci_env_nls_lang + "|" + r.dvci_env_nls_territory + "|" +
           r.dvci_env_nls_charset + "|" + r.dvci_env_nls_calendar + "|" + r.dvci_env_nls_dateformat;
  }

  // Formats rc/id/rsize. For example, "id 0/873/2" means rc 0, id 873 and a two-byte answer.
  static std::string charset_id()
  {
    ub2 id = 0;
    size_t rsize = 0;
    sword rc = OCINlsEnvironmentVariableGet(&id, 0, OCI_NLS_CHARSET_ID, 0, &rsize);
    return "id " + std::to_string(rc) + "/" + std::to_string(id) + "/" + std::to_string(rsize);
  }
};

/* ---- the record and OCINlsGetInfo over settings ------------------------------------------- */

TEST_F(NlsCalls, SettingsChooseRecordAndItems)
{
  struct Item {
    ub2 item;
    const char *text;
  };
  // One scenario: the variables, the expected record, item/text pairs read through info, and the
  // expected charset_id string.
  struct Row {
    const char *name;
    EnvVars vars;
    const char *record;
    std::vector<Item> items;
    const char *id;
  } rows[] = {
      {"nothing set", nls_vars(nullptr), "0|AMERICAN|AMERICA|AL32UTF8|GREGORIAN|DD-MON-RR",
       {{1, "monday"}, {38, "dec"}, {43, "ad"}, {49, "DD-MON-RR"}, {50, "USD"}, {51, "$"}, {54, "AMERICA"},
        {55, "AL32UTF8"}, {56, "BINARY"}, {57, "GREGORIAN"}, {79, "LTR"}, {80, "US"}, {82, "HH.MI.SS AM"},
        {90, ""}},
       "id 0/873/2"},
      {"simplified chinese", nls_vars("SIMPLIFIED CHINESE_CHINA.ZHS16GBK"),
       "7|SIMPLIFIED CHINESE|CHINA|ZHS16GBK|GREGORIAN|DD-MON-RR",
       {{1, "星期一"}, {14, "星期日"}, {26, "12月"}, {43, "公元"}, {50, "CNY"}, {51, "￥"}, {52, "SIMPLIFIED CHINESE"},
        {53, "ZHS"}, {54, "CHINA"}, {55, "ZHS16GBK"}, {80, "CN"}},
       "id 0/852/2"},
      {"each part looked up alone", nls_vars("AMERICAN_CHINA.AL32UTF8"),
       "7|AMERICAN|CHINA|AL32UTF8|GREGORIAN|DD-MON-RR", {{1, "monday"}, {54, "CHINA"}, {78, "￥"}},
       "id 0/873/2"},
      {"shortened lower-case names", nls_vars("traditional_hong.utf8"),
       "7|TRADITIONAL CHINESE|HONG KONG|UTF8|GREGORIAN|DD-MON-RR",
       {{23, "9月"}, {35, "9月"}, {43, "西元"}, {50, "HKD"}, {51, "$"}, {53, "ZHT"}, {55, "UTF8"}},
       "id 0/871/2"},
      {"territory date format", nls_vars("AMERICAN_SINGAPORE.AL16UTF16"),
       "7|AMERICAN|SINGAPORE|AL16UTF16|GREGORIAN|DD/MM/RR", {{49, "DD/MM/RR"}, {51, "S$"}, {80, "SG"}},
       "id 0/2000/2"},
      {"calendar date format", nls_vars(nullptr, "Persian"), "8|AMERICAN|AMERICA|AL32UTF8|Persian|DD Month YYYY",
       {{49, "DD Month YYYY"}, {57, "Persian"}}, "id 0/873/2"},
      {"calendar before territory", nls_vars("AMERICAN_SINGAPORE.AL32UTF8", "japanese"),
       "15|AMERICAN|SINGAPORE|AL32UTF8|Japanese Imperial|EEYY\"年\"MM\"月\"DD\"日\"",
       {{49, "EEYY\"年\"MM\"月\"DD\"日\""}, {57, "Japanese Imperial"}}, "id 0/873/2"},
      {"date format before all", nls_vars("AMERICAN_SINGAPORE.AL32UTF8", "Persian", "YYYY-MM-DD"),
       "15|AMERICAN|SINGAPORE|AL32UTF8|Persian|YYYY-MM-DD", {{49, "YYYY-MM-DD"}}, "id 0/873/2"},
      {"unknown names", nls_vars("KLINGON_MARS.EBCDIC", "Mayan"), "0|AMERICAN|AMERICA|AL32UTF8|GREGORIAN|DD-MON-RR",
       {{1, "monday"}, {49, "DD-MON-RR"}, {54, "AMERICA"}, {55, "AL32UTF8"}, {57, "GREGORIAN"}}, "id 0/873/2"},
      {"no dot", nls_vars("SIMPLIFIED CHINESE_CHINA"), "0|AMERICAN|AMERICA|AL32UTF8|GREGORIAN|DD-MON-RR",
       {{1, "monday"}}, "id 0/873/2"},
      {"empty language", nls_vars("_CHINA.ZHS16GBK"), "6|AMERICAN|CHINA|ZHS16GBK|GREGORIAN|DD-MON-RR",
       {{1, "monday"}, {54, "CHINA"}}, "id 0/852/2"},
  };
  // Each row runs in its own child, so every row starts with the record unfilled.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // want is built in the same order the child builds got, so one string comparison checks the
    // record, the items and the id together.
    std::string want = "|record " + std::string(r.record);
    for (const Item &i : r.items)
      want += "|" + std::to_string(i.item) + "=" + i.text;
    want += std::string("|") + r.id;
    std::string got = in_child(r.vars, [&] {
      // Read before any NLS call, so "before 0" shows the record was still unfilled in this child.
      std::string out = "|before " + std::to_string(g_dvci_env_info_inited);
      std::string items;
      for (const Item &i : r.items)
        items += "|" + std::to_string(i.item) + "=" + info(i.item);
      // record() is taken after the info calls because it only reads the record and relies on
      // those calls to have filled it.
      return out + "|record " + record() + items + "|" + charset_id();
    });
    // A mismatch prints both whole strings; SCOPED_TRACE names the row.
    EXPECT_EQ(got, "|before 0" + want);
  }
}

TEST_F(NlsCalls, RecordStaysButDateFormatItemFollowsTheEnvironment)
{
  // The first calls fill the record from the Singapore setting, which then stays for the rest of
  // the child.
  std::string got = in_child(nls_vars("AMERICAN_SINGAPORE.AL32UTF8"), [&] {
    std::string out = info(54) + "|" + info(49);
    // NLS_LANG changed after the fill: the expected territory, day name and charset id still
    // follow the first setting.
    setenv("NLS_LANG", "SIMPLIFIED CHINESE_CHINA.ZHS16GBK", 1);
    // NLS_DATEFORMAT is read at each call, so item 49 now answers "YYYY" even though the record
    // keeps DD/MM/RR.
    setenv("NLS_DATEFORMAT", "YYYY", 1);
    out += "|" + info(54) + "|" + info(1) + "|" + info(49) + "|" + charset_id();
    unsetenv("NLS_DATEFORMAT");
    // With NLS_CALENDAR set to Persian, item 49 answers that calendar's "DD Month YYYY", while
    // item 57 still answers the record's GREGORIAN.
    setenv("NLS_CALENDAR", "Persian", 1);
    out += "|" + info(49) + "|" + info(57);
    unsetenv("NLS_CALENDAR");
    // With both variables gone again, item 49 falls back to the record's DD/MM/RR, and the record
    // itself is unchanged.
    setenv("NLS_LANG", "AMERICAN_SINGAPORE.AL32UTF8", 1);
    out += "|" + info(49) + "|" + record();
    return out;
  });
  EXPECT_EQ(got,
            "SINGAPORE|DD/MM/RR|SINGAPORE|monday|YYYY|id 0/873/2|DD Month YYYY|GREGORIAN|DD/MM/RR"
            "|7|AMERICAN|SINGAPORE|AL32UTF8|GREGORIAN|DD/MM/RR");
}

TEST_F(NlsCalls, FirstFillFromManyThreadsGivesOneRecord)
{
  // Eight threads make the first call at once in a fresh child, so the first fill races. Every
  // thread must read HONG KONG, and the record must be one consistent set.
  std::string got = in_child(nls_vars("SIMPLIFIED CHINESE_HONG KONG.ZHS32GB18030"), [&] {
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); t++)
      threads.emplace_back([&, t] {
        // The return code is not checked. A failed call leaves this zeroed buffer empty, which
        // would show up as an empty entry in the comparison.
        OraText buf[OCI_NLS_MAXBUFSZ] = {};
        OCINlsGetInfo(fx.env, err, buf, sizeof buf, OCI_NLS_TERRITORY);
        // Each thread writes only its own slot. The joins below order these writes before the
        // slots are read.
        seen[t] = reinterpret_cast<char *>(buf);
      });
    for (auto &th : threads)
      th.join();
    std::string out;
    for (const auto &s : seen)
      out += s + ";";
    return out + record();
  });
  EXPECT_EQ(got, "HONG KONG;HONG KONG;HONG KONG;HONG KONG;HONG KONG;HONG KONG;HONG KONG;HONG KONG;"
                 "7|SIMPLIFIED CHINESE|HONG KONG|ZHS32GB18030|GREGORIAN|DD-MON-RR");
}

TEST_F(NlsCalls, GetInfoBufferRules)
{
  std::string got = in_child(nls_vars(nullptr), [&] {
    std::string out;
    OraText buf[12];
    // Fills all 12 bytes with '#' and copies all 12 back, so the output shows exactly which bytes
    // the call wrote, including any zero byte.
    auto fill = [&](size_t buflen) {
      memset(buf, '#', sizeof buf);
      err->err_code = 0;
      sword rc = OCINlsGetInfo(fx.env, err, buf, buflen, OCI_NLS_DATEFORMAT);
      out += "|" + std::to_string(rc) + "/" + std::to_string(err->err_code) + "/" +
             std::string(reinterpret_cast<char *>(buf), sizeof buf);
    };
    // Too small: rc -1, code 30201, and every byte stays '#'.
    fill(5);   // "DD-MON-RR" is nine characters
    out += "|" + std::string(err->err_message);
    // Nine bytes take the nine characters and nothing more, so bytes 9 to 11 stay '#'.
    fill(9);   // fits exactly: no zero byte
    fill(10);  // room for the zero byte
    // A zero length succeeds and writes nothing.
    fill(0);   // writes nothing
    return out;
  });
  // The message is built from dvci_ora_prefix() so the expectation follows whatever prefix the
  // library uses.
  std::string msg = std::string(dvci_ora_prefix()) + "-30201: Unable to load NLS data object";
  EXPECT_EQ(got, std::string("|-1/30201/############|") + msg +
                     "|0/0/DD-MON-RR###|0/0/DD-MON-RR" + std::string("\0##", 3) + "|0/0/############");
}

TEST_F(NlsCalls, GetInfoRefusesItemsAndHandlesBeforeReadingTheEnvironment)
{
  // Each of these items is refused with code 30200 and rc -1 before any text is written.
  for (ub2 item : {0, 58, 77, 91, 200}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(info(item), "err 30200 rc -1");
    EXPECT_EQ(std::string(err->err_message),
              std::string(dvci_ora_prefix()) + "-30200: Wrong NLS item was passed into OCINlsGetInfo()");
  }
  OraText buf[16];
  EXPECT_EQ(OCINlsGetInfo(nullptr, err, buf, sizeof buf, 1), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINlsGetInfo(fx.env, nullptr, buf, sizeof buf, 1), OCI_INVALID_HANDLE);
  // An environment handle passed as the error handle is refused like a null one.
  EXPECT_EQ(OCINlsGetInfo(fx.env, reinterpret_cast<OCIError *>(fx.env), buf, sizeof buf, 1), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINlsGetInfo(fx.env, err, nullptr, 16, 1), OCI_INVALID_HANDLE);
  // This runs in the test process itself, so it relies on no call made earlier in this process
  // having filled the record.
  EXPECT_EQ(g_dvci_env_info_inited, 0) << "refused calls must not fill the record";
}

TEST_F(NlsCalls, EnvironmentVariableGetChecksItsArguments)
{
  // Expected "-2,-2,-1,7,5,1,0,871,2": a null id or null rsize gives -2, and the fixed-width item
  // gives -1 and leaves id 7 and rsize 5 as they were.
  std::string got = in_child(nls_vars("AMERICAN_AMERICA.UTF8"), [&] {
    ub2 id = 7;
    size_t rsize = 5;
    std::string out;
    out += std::to_string(OCINlsEnvironmentVariableGet(nullptr, 0, OCI_NLS_CHARSET_ID, 0, &rsize));
    out += "," + std::to_string(OCINlsEnvironmentVariableGet(&id, 0, OCI_NLS_CHARSET_ID, 0, nullptr));
    out += "," + std::to_string(OCINlsEnvironmentVariableGet(&id, 0, OCI_NLS_CHARSET_FIXEDWIDTH, 0, &rsize));
    // The record is filled by this point, even though all three calls above returned errors.
    out += "," + std::to_string(id) + "," + std::to_string(rsize) + "," + std::to_string(g_dvci_env_info_inited);
    // The national charset id follows NLS_LANG's UTF8: rc 0, id 871, rsize 2.
    out += "," + std::to_string(OCINlsEnvironmentVariableGet(&id, 0, OCI_NLS_NCHARSET_ID, 0, &rsize));
    return out + "," + std::to_string(id) + "," + std::to_string(rsize);
  });
  EXPECT_EQ(got, "-2,-2,-1,7,5,1,0,871,2");
}

/* ---- calls that do not read the record ---------------------------------------------------- */

TEST_F(NlsCalls, NumericInfoAnswersOnlyTheMaximumCharacterWidth)
{
  sb4 val = -1;
  // The maximum character width is answered as 4.
  EXPECT_EQ(OCINlsNumericInfoGet(fx.env, err, &val, OCI_NLS_CHARSET_MAXBYTESZ), OCI_SUCCESS);
  EXPECT_EQ(val, 4);
  val = -1;
  // The fixed-width item still returns success but leaves val at its -1.
  EXPECT_EQ(OCINlsNumericInfoGet(fx.env, err, &val, OCI_NLS_CHARSET_FIXEDWIDTH), OCI_SUCCESS);
  EXPECT_EQ(val, -1);
  // A null value pointer is not refused; the call still returns success.
  EXPECT_EQ(OCINlsNumericInfoGet(fx.env, err, nullptr, OCI_NLS_CHARSET_MAXBYTESZ), OCI_SUCCESS);
  EXPECT_EQ(OCINlsNumericInfoGet(nullptr, err, &val, OCI_NLS_CHARSET_MAXBYTESZ), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINlsNumericInfoGet(fx.env, nullptr, &val, OCI_NLS_CHARSET_MAXBYTESZ), OCI_INVALID_HANDLE);
}

TEST_F(NlsCalls, CharsetNamesAndIds)
{
  struct {
    const char *name;
    ub2 id;
  } to_id[] = {{"AL32UTF8", 873}, {"zhs16gbk", 852}, {"ZHS32", 854}, {"UTF8", 871}, {"AL16UTF16", 2000},
               {"AL", 873},       {"", 873},         {"EBCDIC", 0},  {"AL32UTF8X", 0}};
  // Names match case-insensitively, and a name matches the first entry it begins: "AL" and even ""
  // give 873. A name longer than any entry, such as AL32UTF8X, gives 0.
  for (const auto &r : to_id)
    EXPECT_EQ(OCINlsCharSetNameToId(fx.env, T(r.name)), r.id) << r.name;
  // A null name or null environment gives 0, the same answer as an unknown name.
  EXPECT_EQ(OCINlsCharSetNameToId(fx.env, nullptr), 0);
  EXPECT_EQ(OCINlsCharSetNameToId(nullptr, T("UTF8")), 0);

  struct {
    ub2 id;
    size_t buflen;
    sword rc;
    const char *bytes;  // the first six bytes of the buffer afterwards
  } to_name[] = {
      {871, 6, OCI_SUCCESS, "UTF8\0#"}, {2000, 6, OCI_SUCCESS, "AL16UT"}, {854, 4, OCI_SUCCESS, "ZHS3##"},
      {1, 6, OCI_ERROR, "######"},      {871, 0, OCI_ERROR, "######"},
  };
  // 871 into 6 bytes writes "UTF8" and a zero. 2000 writes "AL16UT", cut with no terminator but
  // still a success. An unknown id or a zero length writes nothing.
  for (const auto &r : to_name) {
    SCOPED_TRACE(r.id);
    OraText buf[6];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(OCINlsCharSetIdToName(fx.env, buf, r.buflen, r.id), r.rc);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 6), std::string(r.bytes, 6));
  }
  OraText buf[8];
  EXPECT_EQ(OCINlsCharSetIdToName(nullptr, buf, sizeof buf, 871), OCI_ERROR);
  // A null buffer is OCI_ERROR here, not OCI_INVALID_HANDLE as with OCINlsNameMap.
  EXPECT_EQ(OCINlsCharSetIdToName(fx.env, nullptr, 8, 871), OCI_ERROR);
}

TEST_F(NlsCalls, NameMapBothDirections)
{
  struct Row {
    const char *src;
    ub4 flag;
    size_t buflen;
    sword rc;
    const char *bytes;  // the ten bytes of the buffer afterwards
  } rows[] = {
      {"utf-16be", 0, 10, OCI_SUCCESS, "UTF16\0\0\0\0\0"},
      {"UTF-8", 0, 10, OCI_SUCCESS, "AL32UTF8\0\0"},
      {"gb2312", 0, 10, OCI_SUCCESS, "ZHS16GBK\0\0"},
      {"GB18030", 0, 10, OCI_ERROR, "\0\0\0\0\0\0\0\0\0\0"},  // "ZHS32GB18030" does not fit
      {"AL16UTF16", 1, 8, OCI_SUCCESS, "UTF-16BE##"},
      {"AL16UTF16", 1, 7, OCI_ERROR, "\0\0\0\0\0\0\0###"},
      {"ZHS16GBK", 1, 10, OCI_SUCCESS, "GBK\0\0\0\0\0\0\0"},
      {"AL32UTF8", 1, 10, OCI_SUCCESS, "UTF8\0\0\0\0\0\0"},
      {"EBCDIC", 0, 10, OCI_ERROR, "\0\0\0\0\0\0\0\0\0\0"},
      {nullptr, 0, 10, OCI_ERROR, "\0\0\0\0\0\0\0\0\0\0"},
      {"UTF-8", 2, 10, OCI_ERROR, "##########"},
      {"UTF-8", 0, 0, OCI_INVALID_HANDLE, "##########"},
  };
  // Flag 0 maps the outside names to the library's names, and flag 1 maps the other way. A call
  // that accepts its arguments zeroes the buffer up to buflen, even when it then fails: with
  // buflen 7, seven zeros and then "###". Flag 2 and a zero buflen write nothing.
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.src ? r.src : "(null)") + " flag " + std::to_string(r.flag) + " buflen " +
                 std::to_string(r.buflen));
    OraText buf[10];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(OCINlsNameMap(fx.env, buf, r.buflen, r.src ? T(r.src) : nullptr, r.flag), r.rc);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buf), 10), std::string(r.bytes, 10));
  }
  EXPECT_EQ(OCINlsNameMap(fx.env, nullptr, 10, T("UTF-8"), 0), OCI_INVALID_HANDLE);
}

TEST_F(NlsCalls, CharSetConvertCopiesOnlyFromIdOne)
{
  const char src[] = "0123456789";
  char dst[12];
  size_t rsize = 99;
  struct Row {
    const char *name;
    ub2 srcid;
    size_t dstlen;
    sword rc;
    sb4 code;
    size_t rsize;
    const char *dst;
  } rows[] = {
      {"copies", 1, 10, OCI_SUCCESS, 0, 10, "0123456789##"},
      {"room to spare", 1, 12, OCI_SUCCESS, 0, 10, "0123456789##"},
      {"one byte short", 1, 9, OCI_ERROR, 30204, 0, "############"},
      {"other source id", 873, 12, OCI_SUCCESS, 0, 0, "############"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    memset(dst, '#', sizeof dst);
    err->err_code = 0;
    rsize = 99;
    // The destination id is 871 in every row. Source id 1 copies the ten bytes with no terminator.
    // One byte too few gives 30204 with rsize 0 and no copy. Source id 873 succeeds but copies
    // nothing.
    EXPECT_EQ(OCINlsCharSetConvert(fx.env, err, 871, dst, r.dstlen, r.srcid, src, 10, &rsize), r.rc);
    EXPECT_EQ(err->err_code, r.code);
    EXPECT_EQ(rsize, r.rsize);
    EXPECT_EQ(std::string(dst, sizeof dst), r.dst);
  }
  rsize = 99;
  // A refused call still sets rsize to 0 when the pointer is given.
  EXPECT_EQ(OCINlsCharSetConvert(nullptr, err, 871, dst, 12, 1, src, 10, &rsize), OCI_INVALID_HANDLE);
  EXPECT_EQ(rsize, 0u);
  EXPECT_EQ(OCINlsCharSetConvert(fx.env, nullptr, 871, dst, 12, 1, src, 10, &rsize), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINlsCharSetConvert(fx.env, err, 871, dst, 12, 1, src, 10, nullptr), OCI_INVALID_HANDLE);
  EXPECT_EQ(OCINlsCharSetConvert(fx.env, err, 871, nullptr, 12, 1, src, 10, &rsize), OCI_INVALID_HANDLE);
}

TEST_F(NlsCalls, ShortBufferMessage)
{
  char dst[4];
  size_t rsize = 0;
  // Five bytes into four fail; the message text is compared exactly as the library spells it.
  ASSERT_EQ(OCINlsCharSetConvert(fx.env, err, 871, dst, sizeof dst, 1, "12345", 5, &rsize), OCI_ERROR);
  EXPECT_EQ(std::string(err->err_message), std::string(dvci_ora_prefix()) + "-30204: buffer is not large enougth");
}

/* ---- lookups and NLS_LANG parts --------------------------------------------------------- */

TEST_F(NlsCalls, LookupsMatchTheFirstColumnTheNameBegins)
{
  struct Row {
    const char *name;
    std::function<const char *()> call;
    const char *want;  // NULL: no text
  } rows[] = {
      {"language empty", [] { return get_language_env_var(""); }, "AMERICAN"},
      {"language prefix", [] { return get_language_env_var("simp"); }, "SIMPLIFIED CHINESE"},
      {"language too long", [] { return get_language_env_var("AMERICANS"); }, nullptr},
      {"language NULL", [] { return get_language_env_var(nullptr); }, nullptr},
      {"territory currency", [] { return get_territory_env_var("hong", 50); }, "HKD"},
      {"territory dual currency", [] { return get_territory_env_var("SINGAPORE", 78); }, "S$"},
      {"territory other item", [] { return get_territory_env_var("CHINA", 55); }, nullptr},
      {"charset direction", [] { return get_charset_env_var("zhs32", 79); }, "LTR"},
      {"charset name by prefix", [] { return get_charset_env_var("AL", 55); }, "AL32UTF8"},
      {"charset unknown", [] { return get_charset_env_var("EBCDIC", 55); }, nullptr},
      {"calendar format", [] { return get_calendar_env_var("thai", 49); }, "\"วันที่\" dd month EE yyyy"},
      {"calendar name", [] { return get_calendar_env_var("ROC", 57); }, "ROC Official"},
      {"calendar item 0", [] { return get_calendar_env_var("ROC", 0); }, nullptr},
  };
  // Prefix matching: "simp" finds SIMPLIFIED CHINESE, "" finds the first language, and "AMERICANS"
  // finds nothing. A territory answers only its own items, so CHINA with item 55 gives no text.
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const char *got = r.call();
    if (r.want == nullptr)
      EXPECT_EQ(got, nullptr) << got;
    else
      EXPECT_STREQ(got, r.want);
  }
}

TEST_F(NlsCalls, NlsLangPartsAreUpperCasedAndBounded)
{
  struct Row {
    const char *name;
    const char *value;  // NULL: unset
    int part;
    size_t size;
    const char *want;  // "-1" for a refusal
  } rows[] = {
      {"language", "simplified chinese_china.zhs16gbk", 0, 32, "SIMPLIFIED CHINESE"},
      {"territory", "simplified chinese_hong kong.zhs16gbk", 1, 32, "HONG KONG"},
      {"charset", "american_america.al32utf8", 2, 32, "AL32UTF8"},
      {"exact fit", "american_america.al32utf8", 2, 9, "AL32UTF8"},
      {"one short", "american_america.al32utf8", 2, 8, "-1"},
      {"dot before underscore", "american.america_utf8", 1, 32, "-1"},
      {"empty territory", "american_.utf8", 1, 32, "-1"},
      {"empty charset", "american_america.", 2, 32, "-1"},
      {"no underscore", "american.utf8", 0, 32, "-1"},
      {"part 3", "american_america.utf8", 3, 32, "-1"},
      {"unset", nullptr, 0, 32, "-1"},
  };
  // No variables are preset; each row sets or unsets NLS_LANG itself inside the one child.
  std::string got = in_child({}, [&] {
    std::string out;
    for (const Row &r : rows) {
      r.value ? setenv("NLS_LANG", r.value, 1) : unsetenv("NLS_LANG");
      char buf[32];
      memset(buf, '#', sizeof buf);
      // Part 0 is the language, 1 the territory and 2 the charset, each upper-cased. The size must
      // hold the terminator too: "AL32UTF8" fits in 9 and is refused with -1 at 8.
      int rc = get_nls_lang_info(r.part, buf, r.size);
      // On success buf is read as a C string, so a success also checks that the call terminated it
      // inside the '#' fill.
      out += std::string("|") + r.name + ":" + (rc == 0 ? std::string(buf) : std::to_string(rc));
    }
    return out;
  });
  std::string want;
  for (const Row &r : rows)
    want += std::string("|") + r.name + ":" + r.want;
  EXPECT_EQ(got, want);
}

TEST_F(NlsCalls, TablesHoldTheirShape)
{
  // Rows from 54 up are empty in every column, while rows 1 to 53 are filled in every column. Row
  // 0 is not checked.
  for (int item = 54; item < DVCI_LOCALE_LANG_ROWS; item++)
    for (int c = 0; c < DVCI_LOCALE_LANG_COLS; c++)
      EXPECT_EQ(locale_lang_info[item][c], nullptr) << item;
  for (int item = 1; item <= 53; item++)
    for (int c = 0; c < DVCI_LOCALE_LANG_COLS; c++)
      EXPECT_NE(locale_lang_info[item][c], nullptr) << item;
  // Spot checks of single entries pin each table's layout.
  EXPECT_STREQ(locale_lang_info[35][2], "9月");
  EXPECT_STREQ(locale_default_item_info[2][0], "%m/%d/%yR");
  EXPECT_EQ(locale_default_item_info[10][0], nullptr);
  EXPECT_EQ(locale_calendar_info[2][6], nullptr);
  EXPECT_EQ(locale_charsets_id[4], 2000);
  EXPECT_EQ(locale_default_item_index[9], 90);
}

}  // namespace
