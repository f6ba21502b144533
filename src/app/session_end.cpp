#include "app/session_end.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/frmaktarim.h"
#include "app/messageboxes.h"
#include "db/platform.h"

namespace app {

namespace {

std::chrono::milliseconds g_deadline{5000};
void (*g_at_deadline)() = nullptr;
// The first interruption (a platform::Interrupt); 0 before it.
std::atomic<int> g_interrupt{0};
// The window, against its release while another thread reaches it.
std::mutex g_window_mutex;
TFrmAktarim* g_window = nullptr;
// Each deadline waits for the end it was set for to be done.
std::mutex g_done_mutex;
std::condition_variable g_done_changed;
int g_end = 0;  // counts the ends done
// The status of a program that has ended by itself.
std::atomic<int> g_status{0};

// Without waiting for the window's thread: what the target holds as far as
// is known now, on standard error (a transaction left open is discarded by
// the server), and the program ends.
[[noreturn]] void EndAtOnce() {
  int status = g_status.load();
  std::string ending;
  {
    std::lock_guard<std::mutex> lock(g_window_mutex);
    if (g_window) ending = g_window->EndingAtOnce(status);
  }
  // Output that nobody reads must not hold the exit.
  platform::RunWithin(
      [ending] {
        if (ending.empty()) return;
        std::fprintf(stderr, "%s\n", ending.c_str());
        std::fflush(stderr);
      },
      std::chrono::seconds(2));
  platform::ExitNow(status);
}

void SetDeadline() {
  int end;
  {
    std::lock_guard<std::mutex> lock(g_done_mutex);
    end = g_end;
  }
  std::thread([end] {
    std::unique_lock<std::mutex> lock(g_done_mutex);
    if (g_done_changed.wait_for(lock, g_deadline, [end] { return g_end != end; })) return;
    lock.unlock();
    if (g_at_deadline) g_at_deadline();
    EndAtOnce();
  }).detach();
}

// On the watcher's thread.
void OnInterrupt(platform::Interrupt what) {
  int none = 0;
  if (!g_interrupt.compare_exchange_strong(none, static_cast<int>(what))) EndAtOnce();
  // Nobody will answer a box any more.
  MessageBoxes::SetAbandoned(true);
  {
    std::lock_guard<std::mutex> lock(g_window_mutex);
    if (g_window) g_window->RequestEnd(what);
  }
  SetDeadline();
}

}  // namespace

void WatchSessionEnd(std::chrono::milliseconds deadline, void (*at_deadline)()) {
  g_deadline = deadline;
  g_at_deadline = at_deadline;
  platform::WatchInterrupts(OnInterrupt);
}

void SetSessionWindow(TFrmAktarim* window) {
  std::lock_guard<std::mutex> lock(g_window_mutex);
  g_window = window;
}

bool SessionEnding() { return g_interrupt.load() != 0; }

void SessionEndDone(int status) {
  g_status = status;
  {
    std::lock_guard<std::mutex> lock(g_done_mutex);
    ++g_end;
  }
  g_done_changed.notify_all();
}

void ForgetSessionEnd() {
  SessionEndDone(0);
  g_interrupt = 0;
  MessageBoxes::SetAbandoned(false);
}

}  // namespace app
