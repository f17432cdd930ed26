// A loopback HTTP server for one exchange at a time: it records each request as it arrived
// and answers with a canned response.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// One thread serves connections in turn. A request is stored before its response is sent, so a
// client that has the answer will find its request in requests().
class HttpStub {
 public:
  explicit HttpStub(std::string response) : response_(std::move(response)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    // The zeroed address asks for port 0, which lets the kernel pick a free one; getsockname()
    // reads back which it was.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~HttpStub() {
    // Shutting the listening socket down wakes a blocked accept() with an error, so serve()
    // returns and join() can finish.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::uint16_t port() const { return port_; }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      // npos means the end of the head has not arrived yet.
      std::size_t need = std::string::npos;
      while (need == std::string::npos || req.size() < need) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
        const std::size_t head = req.find("\r\n\r\n");
        if (head != std::string::npos && need == std::string::npos) {
          need = head + 4;
          const std::size_t cl = req.find("Content-Length: ");
          // A match past the head would be body text and is ignored. With the blank line at 50 and
          // "Content-Length: 5", need is 54 + 5 = 59; without the header it stays 54.
          if (cl != std::string::npos && cl < head) need += std::stoul(req.substr(cl + 16));
        }
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(req);
      }
      ::send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  std::string response_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace testsupport
