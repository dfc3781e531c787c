// A listener on 127.0.0.1 (a free port) that accepts connections and never
// says a word: a server that hangs.  It counts what it accepted, and either
// keeps each connection open for `hold` (Hold) or closes it at once
// (Close).  A held connection is closed after `hold`, so a client that
// would wait for ever is freed and a test fails instead of hanging.
#ifndef DVCI_TESTS_SILENT_LISTENER_H
#define DVCI_TESTS_SILENT_LISTENER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dvtest {

class SilentListener
{
public:
  enum class Mode { Hold, Close };

  explicit SilentListener(Mode mode = Mode::Hold,
                          std::chrono::milliseconds hold = std::chrono::seconds(6))
      : mode_(mode), hold_(hold)
  {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(fd_, 16) != 0 || getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentListener()
  {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  SilentListener(const SilentListener &) = delete;
  SilentListener &operator=(const SilentListener &) = delete;

  unsigned int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  int accepted() const { return accepted_; }

private:
  void serve()
  {
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<int, Clock::time_point>> held;
    while (!stop_) {
      for (auto it = held.begin(); it != held.end();) {
        if (Clock::now() < it->second) {
          ++it;
          continue;
        }
        close(it->first);
        it = held.erase(it);
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) != 1)
        continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0)
        continue;
      ++accepted_;
      if (mode_ == Mode::Hold)
        held.emplace_back(c, Clock::now() + hold_);
      else
        close(c);
    }
    for (auto &h : held)
      close(h.first);
  }

  Mode mode_;
  std::chrono::milliseconds hold_;
  int fd_ = -1;
  unsigned int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace dvtest

#endif
