// Where the throwaway test server is: read from the env file that
// scripts/testdb.sh writes, found through DVCI_TESTDB_DIR.
#ifndef DVCI_TESTDB_H
#define DVCI_TESTDB_H

#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace dvtest {

struct TestDb {
  std::string host, user, password, db, socket;
  unsigned int port = 0;

  // Throws when the server's env file cannot be read: a server test must
  // fail, not pass quietly, when there is no server.
  static const TestDb &get()
  {
    static const TestDb db = load();
    return db;
  }

private:
  static TestDb load()
  {
    const char *dir = std::getenv("DVCI_TESTDB_DIR");
    if (dir == nullptr)
      throw std::runtime_error("DVCI_TESTDB_DIR is not set: run the server tests through ctest");
    std::ifstream in(std::string(dir) + "/env");
    if (!in)
      throw std::runtime_error(std::string("no test server env file in ") + dir);
    std::map<std::string, std::string> kv;
    for (std::string line; std::getline(in, line);) {
      auto eq = line.find('=');
      if (eq != std::string::npos)
        kv[line.substr(0, eq)] = line.substr(eq + 1);
    }
    TestDb t;
    t.host = kv["DVCI_TEST_HOST"];
    t.port = static_cast<unsigned int>(std::stoul(kv["DVCI_TEST_PORT"]));
    t.user = kv["DVCI_TEST_USER"];
    t.password = kv["DVCI_TEST_PASSWORD"];
    t.db = kv["DVCI_TEST_DB"];
    t.socket = kv["DVCI_TEST_SOCKET"];
    return t;
  }
};

}  // namespace dvtest

#endif
