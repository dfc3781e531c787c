// The names the client library gives what it makes in a session (a
// savepoint, a variable) carry a tag drawn for each connection:
// "dvclnt_<16 hex digits>_what".  Traces are compared with that tag left
// out ("dvclnt_what").
#ifndef DVCI_TESTS_TRACE_NAMES_H
#define DVCI_TESTS_TRACE_NAMES_H

#include <regex>
#include <string>

namespace dvtest {

inline std::string untagged(const std::string &trace)
{
  static const std::regex tag("dvclnt_[0-9a-f]{16}_");
  return std::regex_replace(trace, tag, "dvclnt_");
}

}  // namespace dvtest

#endif
