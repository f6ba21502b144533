#pragma once
// The private Firebird server that ctest starts for these tests
// (scripts/test-server): its port, read from the state file named by
// AKTARIM_TEST_SERVER, and a wait until it accepts connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace server {

inline bool Accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Waits until something accepts connections on 127.0.0.1:port; false when
// nothing does within `limit`.
inline bool WaitUntilAccepting(int port, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!Accepts(port)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A loopback port on which nothing listens right now.
inline int UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

struct TestServer {
  int port = 0;
  int pid = 0;
  // The server in the client's form, as EczConfig.ini's ServerName gives it.
  std::string Name() const { return "127.0.0.1/" + std::to_string(port); }
  // A database file of this machine, reached through the server.
  std::string Path(const std::string& file) const { return Name() + ":" + file; }
};

// Reads a state file of scripts/test-server and waits until that server
// accepts connections.
inline TestServer ReadState(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("no server state file " + file + " (did the server start?)");
  TestServer t;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("AKTARIM_SERVER_PORT=", 0) == 0) t.port = std::stoi(line.substr(20));
    if (line.rfind("AKTARIM_SERVER_PID=", 0) == 0) t.pid = std::stoi(line.substr(19));
  }
  if (t.port <= 0) throw std::runtime_error("no port in " + file);
  if (!WaitUntilAccepting(t.port))
    throw std::runtime_error("the test server on 127.0.0.1/" + std::to_string(t.port) + " accepts no connections");
  return t;
}

// The server that ctest started for all these tests.
inline const TestServer& Server() {
  static const TestServer s = [] {
    const char* file = std::getenv("AKTARIM_TEST_SERVER");
    if (!file)
      throw std::runtime_error(
          "AKTARIM_TEST_SERVER is not set: run these tests through ctest, which starts the server "
          "(scripts/test-server start STATE_FILE BIN_DIR), or set it to that state file");
    return ReadState(file);
  }();
  return s;
}

// A server of one test's own, for faults that would disturb the shared one.
class OwnServer {
 public:
  // `state_file` lies in a folder of the test's; `bin_dir` holds aktarim.ini.
  OwnServer(std::string state_file, const std::string& bin_dir) : state_(std::move(state_file)) {
    if (std::system((Script() + " start '" + state_ + "' '" + bin_dir + "' >/dev/null").c_str()) != 0)
      throw std::runtime_error("scripts/test-server could not start a server");
    server_ = ReadState(state_);
  }
  ~OwnServer() { std::system((Script() + " stop '" + state_ + "' >/dev/null").c_str()); }
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;
  const TestServer& server() const { return server_; }

 private:
  static std::string Script() {
    return "'" + (std::filesystem::path(AKTARIM_SOURCE_DIR) / "scripts" / "test-server")
                     .string() + "'";
  }
  std::string state_;
  TestServer server_;
};

}  // namespace server
