#pragma once
// A network between the client and the private server: a relay on 127.0.0.1
// that passes every chunk of bytes it reads on to the other side only after
// holding it for a fixed time, in each direction. A request and its answer
// then cost twice that time more, as on a LAN; what the client sends while an
// earlier chunk is held is not held longer (the delay is latency, not a
// narrower line). The hold is the time from the kernel's receipt of a chunk
// to its sending on; on a busy machine the timer wakes late, so the benchmark
// reports the time really held beside the one asked for.
#include <sys/types.h>

namespace bench {

// What the relay has passed on so far, in both directions together.
struct RelayFigures {
  double chunks = 0;        // reads passed on (on the loopback, a segment each)
  double exchanges = 0;     // requests and their answers: client chunks after a server chunk
  double mean_hold_us = 0;  // the time a chunk was really held, on average
  double connections = 0;
};

class LatencyRelay {
 public:
  // Listens on 127.0.0.1 at a free port, in a child process of its own, and
  // joins every connection it accepts to 127.0.0.1:target_port.
  LatencyRelay(int target_port, long hold_us);
  ~LatencyRelay();  // ends the child
  LatencyRelay(const LatencyRelay&) = delete;
  LatencyRelay& operator=(const LatencyRelay&) = delete;

  bool ok() const { return pid_ > 0 && port_ > 0; }
  int port() const { return port_; }
  long hold_us() const { return hold_us_; }
  RelayFigures Figures() const;

  struct Shared;  // counters the child updates, in memory both see

 private:
  Shared* shared_ = nullptr;
  pid_t pid_ = -1;
  int port_ = 0;
  long hold_us_ = 0;
};

}  // namespace bench
