#include "relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace bench {

struct LatencyRelay::Shared {
  std::atomic<unsigned long long> chunks{0};
  std::atomic<unsigned long long> exchanges{0};
  std::atomic<unsigned long long> hold_ns{0};
  std::atomic<unsigned long long> connections{0};
};

namespace {

// CLOCK_REALTIME, the clock of the kernel's receive timestamps.
std::int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void SleepUntil(std::int64_t due_ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(due_ns / 1000000000);
  t.tv_nsec = static_cast<long>(due_ns % 1000000000);
  while (clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void NoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The kernel stamps what it receives: a chunk that arrived while an earlier
  // one was held is held from its own arrival, not from when it was read.
  setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
}

// One direction of a connection: what is read from `from` goes to `to`
// `hold_ns` after the kernel received it. One thread, no hand-over: the
// Firebird protocol sends a request and waits for its answer, so a chunk
// rarely waits behind another.
//
// An exchange is a request and its answer: what the client sends after the
// server last answered, however many chunks it takes (a large request is
// several segments, sent back to back, and costs the latency once).
// `answered` is the connection's: true once the server has sent since the
// client last did.
void Pass(int from, int to, std::int64_t hold_ns, LatencyRelay::Shared& shared, bool upstream,
          std::atomic<bool>& answered) {
  char buf[65536];
  alignas(cmsghdr) char control[256];
  for (;;) {
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(from, &msg, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::int64_t arrived = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec t{};
        std::memcpy(&t, CMSG_DATA(c), sizeof t);
        arrived = static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
      }
    if (arrived == 0) arrived = NowNs();
    if (hold_ns > 0) SleepUntil(arrived + hold_ns);
    const std::int64_t held = NowNs() - arrived;
    if (!SendAll(to, buf, static_cast<size_t>(n))) break;
    shared.chunks.fetch_add(1, std::memory_order_relaxed);
    if (!upstream)
      answered.store(true);
    else if (answered.exchange(false))
      shared.exchanges.fetch_add(1, std::memory_order_relaxed);
    shared.hold_ns.fetch_add(static_cast<unsigned long long>(held > 0 ? held : 0), std::memory_order_relaxed);
  }
  shutdown(to, SHUT_WR);
  shutdown(from, SHUT_RD);
}

void Serve(int client, int target_port, std::int64_t hold_ns, LatencyRelay::Shared& shared) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(target_port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (server < 0 || connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (server >= 0) close(server);
    close(client);
    return;
  }
  NoDelay(client);
  NoDelay(server);
  shared.connections.fetch_add(1);
  std::atomic<bool> answered{true};
  std::thread down([&] { Pass(server, client, hold_ns, shared, false, answered); });
  Pass(client, server, hold_ns, shared, true, answered);
  down.join();
  close(server);
  close(client);
}

[[noreturn]] void RelayMain(int listener, int target_port, std::int64_t hold_ns, LatencyRelay::Shared& shared) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Timers as exact as the kernel can make them: the default slack of 50 µs
  // would be a fifth of a 250 µs hold.
  prctl(PR_SET_TIMERSLACK, 1UL);
  for (;;) {
    const int client = accept(listener, nullptr, nullptr);
    if (client < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    std::thread([=, &shared] { Serve(client, target_port, hold_ns, shared); }).detach();
  }
}

}  // namespace

LatencyRelay::LatencyRelay(int target_port, long hold_us) : hold_us_(hold_us) {
  void* mem = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return;
  shared_ = new (mem) Shared();

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(listener);
    return;
  }
  const pid_t pid = fork();
  if (pid == 0) RelayMain(listener, target_port, static_cast<std::int64_t>(hold_us) * 1000, *shared_);
  close(listener);
  if (pid < 0) return;
  pid_ = pid;
  port_ = ntohs(addr.sin_port);
}

LatencyRelay::~LatencyRelay() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (shared_) munmap(shared_, sizeof(Shared));
}

RelayFigures LatencyRelay::Figures() const {
  RelayFigures f;
  if (!shared_) return f;
  const double chunks = static_cast<double>(shared_->chunks.load());
  f.chunks = chunks;
  f.exchanges = static_cast<double>(shared_->exchanges.load());
  f.mean_hold_us = chunks > 0 ? static_cast<double>(shared_->hold_ns.load()) / chunks / 1000 : 0;
  f.connections = static_cast<double>(shared_->connections.load());
  return f;
}

}  // namespace bench
