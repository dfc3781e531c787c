// dvci_dblink_check run as a program: command line, output and exit status.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tns_test_util.h"

// The test's own environment, copied and filtered before the tool is started.
extern char **environ;

using namespace tnstest;

namespace {

#ifdef DVCI_DBLINK_CHECK_BIN
// Tool path given by the build. An empty path makes SetUp skip every test.
const char kTool[] = DVCI_DBLINK_CHECK_BIN;
#else
const char kTool[] = "";
#endif

// status stays -1 if the pipe or the spawn fails, because run_tool then returns early.
struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the tool with args and the given variables added to the test's
// environment (from which the TNS variables are removed).
ToolRun run_tool(const std::vector<std::string> &args, const std::vector<std::string> &vars = {})
{
  // The prefix tests (rfind at 0) drop every DVCI_TNS_ variable, TNS_ADMIN and ORACLE_HOME, so the
  // tool reads only the file named in vars.
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    std::string v = *e;
    if (v.rfind("DVCI_TNS_", 0) == 0 || v.rfind("TNS_ADMIN=", 0) == 0 ||
        v.rfind("ORACLE_HOME=", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.insert(env.end(), vars.begin(), vars.end());
  std::vector<char *> envp, argv;
  // envp and argv point into the buffers of env, prog and a. Those strings must stay alive and
  // unchanged until posix_spawn returns.
  for (auto &v : env)
    envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string prog = kTool;
  std::vector<std::string> a = args;
  argv.push_back(prog.data());
  for (auto &s : a)
    argv.push_back(s.data());
  argv.push_back(nullptr);

  ToolRun r;
  int fds[2];
  if (pipe(fds) != 0)
    return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The child's stdout becomes the pipe's write end, and the child closes its copy of the read
  // end. Stderr is not captured.
  posix_spawn_file_actions_adddup2(&fa, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, kTool, &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent closes its write end, so read sees EOF once the child exits. Otherwise read would
  // block for good.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0)
    r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int ws;
  waitpid(pid, &ws, 0);
  // The exit status, or 128 plus the signal number for a child that was killed by a signal.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  return r;
}

// DB1 is a full entry, NOLIST has no address, and STD has an address list with options.
const char kFile[] =
    "DB1 = (DESCRIPTION = (ADDRESS = (PROTOCOL = TCP)(HOST = h1)(PORT = 1521))"
    "(CONNECT_DATA = (SERVICE_NAME = orcl)))\n"
    "NOLIST = (DESCRIPTION = (CONNECT_DATA = (SID = s)))\n"
    "STD = (DESCRIPTION = (ADDRESS_LIST = (LOAD_BALANCE = on)(FAILOVER = on)"
    "(ADDRESS = (PROTOCOL = TCP)(HOST = h2)(PORT = 1522)))"
    "(CONNECT_DATA = (SERVER = DEDICATED)(SERVICE_NAME = s2)))\n";

// A syntax error before the entry DB2.
const char kBrokenFile[] =
    "BROKEN = word\n"
    "DB2 = (DESCRIPTION = (ADDRESS = (HOST = h3)(PORT = 1)))\n";

class CheckTool : public ::testing::Test {
 protected:
  void SetUp() override
  {
    if (kTool[0] == '\0')
      GTEST_SKIP() << "the check tool is not built";
    // write returns the file's path, and the variable points the tool at that file.
    file_ = "DVCI_TNS_FILE=" + dir_.write("tnsnames.ora", kFile);
    broken_ = "DVCI_TNS_FILE=" + dir_.write("broken.ora", kBrokenFile);
  }
  std::string usage(const char *kind) const
  {
    // The usage line the tool prints, with kind naming the reason, for example "wrong arguments".
    return std::string("run tns_file_check with ") + kind + ", run like " + kTool +
           " --tns_service tns_test1\n";
  }
  TempDir dir_;
  std::string file_;
  std::string broken_;
};

TEST_F(CheckTool, CommandLine)
{
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string out;
  } rows[] = {
      {{}, 0, usage("tns_service name")},
      {{"-v"}, 0, "DVCI Version:2.1.1.2\n"},
      {{"--version"}, 0, "DVCI Version:2.1.1.2\n"},
      {{"-version"}, 2, usage("wrong arguments")},
      {{"--tns_service"}, 2, usage("wrong arguments")},
      {{"--service", "DB1"}, 2, usage("wrong arguments")},
      {{"--tns_service", "DB1", "extra"}, 2, usage("wrong arguments")},
  };
  for (const Row &r : rows) {
    std::string shown;
    for (const auto &a : r.args)
      shown += a + " ";
    SCOPED_TRACE("arguments: " + shown);
    // Every run gets the good file, so the outcome depends only on the arguments.
    ToolRun run = run_tool(r.args, {file_});
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.out, r.out);
  }
}

TEST_F(CheckTool, Lookups)
{
  struct Row {
    const char *name;
    bool broken_file;
    int status;
    std::string head;  // the output begins with this
    // An empty string always passes, because find("") returns 0.
    const char *also;  // and holds this ("" for nothing more)
  } rows[] = {
      {"DB1", false, 0,
       "run tns_file_check with tns_service:DB1\nfind tns_service:DB1 in ConfigFile\nTns:\n"
       "--tns_serivce_count:1\n--TnsService:DB1\n",
       "----------host:h1\n----------port:1521\n"},
      {"STD", false, 0,
       "run tns_file_check with tns_service:STD\nfind tns_service:STD in ConfigFile\n",
       "----------host:h2\n----------port:1522\n"},
      {"db1", false, 1,
       "run tns_file_check with tns_service:db1\ncan not find tns_service:db1 in ConfigFile\n", ""},
      {"NOLIST", false, 4,
       "run tns_file_check with tns_service:NOLIST\nfind tns_service:NOLIST in ConfigFile\n",
       "fail to call DVCITnsDisplay\n"},
      {"DB2", true, 3,
       "run tns_file_check with tns_service:DB2\n"
       "fail to call DVCITnsBuild to build tns_service, status:-1\n",
       ""},
      {" (DESCRIPTION = (ADDRESS = (HOST = hx)(PORT = 2))(CONNECT_DATA = (SID = sx)))", true, 0,
       "run tns_file_check with tns_service: (DESCRIPTION", "--TnsService:DESCRIPTION\n"},
      {"(DESCRIPTION = (ADDRESS = (HOST = hx)) junk", false, 3, "run tns_file_check",
       "status:-1\n"},
  };
  // In these rows, lowercase db1 is not found (status 1) and NOLIST is found but cannot be shown
  // (4). DB2 fails to build in the broken file (3), and a description given as the name is read
  // directly even with the broken file (0).
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    ToolRun run = run_tool({"--tns_service", r.name}, {r.broken_file ? broken_ : file_});
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.out.substr(0, r.head.size()), r.head) << run.out;
    EXPECT_NE(run.out.find(r.also), std::string::npos) << run.out;
    // A lookup that is not found or fails to build must print no Tns dump at all.
    if (r.status == 1 || r.status == 3) {
      EXPECT_EQ(run.out.find("Tns:"), std::string::npos) << run.out;
    }
  }
}

TEST_F(CheckTool, NoFileMeansNotFound)
{
  // With no file variable, the lookup reports not found with status 1 instead of failing some
  // other way.
  ToolRun run = run_tool({"--tns_service", "DB1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("can not find tns_service:DB1 in ConfigFile\n"), std::string::npos);
}

TEST_F(CheckTool, DumpToDisplayFile)
{
  const std::string dump_path = dir_.file("dump.txt");
  // DVCI_TNS_DISPLAY sends the dump to a file, so stdout keeps only the two lookup lines.
  ToolRun run = run_tool({"--tns_service", "DB1"}, {file_, "DVCI_TNS_DISPLAY=" + dump_path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "run tns_file_check with tns_service:DB1\nfind tns_service:DB1 in ConfigFile\n");
  const std::string dumped = read_file(dump_path);
  EXPECT_EQ(dumped.rfind("Tns:\n--tns_serivce_count:1\n--TnsService:DB1\n", 0), 0u) << dumped;

  // a link is not followed: the entry was found but not printed
  const std::string target = dir_.write("precious", "keep");
  // The display path is a link to another file. The tool must refuse it with status 4 and leave
  // the file as "keep".
  ASSERT_EQ(symlink(target.c_str(), dir_.file("link").c_str()), 0);
  run = run_tool({"--tns_service", "DB1"}, {file_, "DVCI_TNS_DISPLAY=" + dir_.file("link")});
  EXPECT_EQ(run.status, 4);
  EXPECT_NE(run.out.find("fail to call DVCITnsDisplay\n"), std::string::npos) << run.out;
  EXPECT_EQ(read_file(target), "keep");
}

// The program needs no C++ runtime and nothing of the library at run time.
TEST_F(CheckTool, LinkedOnlyAgainstSystemLibraries)
{
  // readelf -d lists the dynamic section, whose NEEDED entries name the libraries loaded at start.
  // Stderr is discarded, so empty output means readelf could not run.
  std::string cmd = std::string("readelf -d '") + kTool + "' 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof(buf), p))
    out += buf;
  pclose(p);
  if (out.empty())
    GTEST_SKIP() << "readelf is not available";
  ASSERT_NE(out.find("(NEEDED)"), std::string::npos) << out;
  // libc must be needed, and none of the runtime or library names in the loop below may appear.
  EXPECT_NE(out.find("[libc.so"), std::string::npos) << out;
  for (const char *lib : {"libstdc++", "libgcc_s", "libdvci", "libdvclnt", "libmariadb"})
    EXPECT_EQ(out.find(std::string("[") + lib), std::string::npos) << lib << "\n" << out;
}

}  // namespace
