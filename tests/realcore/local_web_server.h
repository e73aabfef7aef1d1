// A tiny HTTP/1.1 server on 127.0.0.1 that answers every request with one
// fixed body, so a page can be fetched through a proxy core and its bytes
// compared. One connection at a time; each is closed after its reply.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/unique_fd.h"

namespace orvel::testing {

class localWebServer {
 public:
  // Listens on an ephemeral port of 127.0.0.1; port() is 0 when that failed.
  explicit localWebServer(std::string body);
  ~localWebServer();  // stops accepting and joins the serving thread
  localWebServer(const localWebServer&) = delete;
  localWebServer& operator=(const localWebServer&) = delete;

  int port() const { return port_; }
  const std::string& body() const { return body_; }
  // Requests answered so far.
  int served() const { return served_.load(); }

 private:
  void serve();
  void answer(int fd);

  std::string body_;
  uniqueFd listener_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

}  // namespace orvel::testing
