// A program that dies in the middle of a transfer run, for the fault tests:
// it presses "Database Aç" and the transfer button, and at the N-th status
// text of a stage it ends itself with SIGKILL, as a power cut or a killed
// task would end the real program: no destructor runs, no commit, no detach.
//
//   fault_kill_driver PROGRAM_FOLDER DATA_FDB N [STAGE [MODE [DELAY]]]
//
// STAGE is the stage (1 to 4, default 4) whose status texts are counted from
// its start; the diagnosis stage counts both its passes. MODE is "per-row"
// (the default: every write committed on its own), "single" (the whole run
// in one transaction) or "check" (the run in one transaction, rolled back).
// N = 0 runs to the end. DELAY (microseconds) kills it that long after the
// first stage began, wherever the run then is (inside a statement, between
// two); "closing+DELAY" counts from the moment a run in one transaction
// begins its closing commit. A run that completes prints "stages|MICROSECONDS"
// (from the first stage's start to the run's end). Exit status: 0 complete (a check: complete, a run
// would change nothing), 1 a check that found changes, 2 not complete,
// 3 target not opened, 64 bad command line. Boxes are printed as
// caption|text.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "eczlib/settings.h"
#include "transfer/check.h"
#include "transfer/engine.h"

namespace {

class DyingWindow : public transfer::Window {
 public:
  DyingWindow(std::string folder, long kill_at, int kill_stage, std::string delay)
      : folder_(std::move(folder)), kill_at_(kill_at), kill_stage_(kill_stage) {
    if (delay.rfind("closing+", 0) == 0) {
      closing_ = true;
      delay = delay.substr(8);
    }
    delay_us_ = delay.empty() ? -1 : std::atol(delay.c_str());
  }

  void ShowModalMessage(const std::string& text, const std::string& caption) override {
    std::printf("%s|%s\n", caption.c_str(), text.c_str());
    std::fflush(stdout);
  }
  void ShowProgress(const std::string&) override {
    if (stage_ == kill_stage_ && kill_at_ > 0 && ++shown_ == kill_at_) std::raise(SIGKILL);
  }
  void SetTransferEnabled(bool) override {}
  std::string FolderText() override { return folder_; }
  void FocusFolder() override {}
  void StageStarted(const transfer::Stage& stage, long) override {
    stage_ = stage.number;
    if (stage.number == 1 && !started_) {
      started_ = true;
      start_ = std::chrono::steady_clock::now();
      if (!closing_) KillLater();
    }
  }
  void RunClosing(bool) override {
    if (closing_) KillLater();
  }
  void RunEnded() override {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_);
    std::printf("stages|%lld\n", static_cast<long long>(us.count()));
    std::fflush(stdout);
  }

 private:
  // Ends the process `delay_us_` from now, whatever the run is doing then.
  void KillLater() {
    if (delay_us_ < 0) return;
    std::thread([us = delay_us_] {
      std::this_thread::sleep_for(std::chrono::microseconds(us));
      std::raise(SIGKILL);
    }).detach();
  }

  std::string folder_;
  long kill_at_;
  int kill_stage_;
  int stage_ = 0;
  long shown_ = 0;
  bool closing_ = false;
  long delay_us_ = -1;
  bool started_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s PROGRAM_FOLDER DATA_FDB N [STAGE [per-row|single|check [DELAY]]]\n", program);
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) return Usage(argv[0]);
  const int stage = argc > 4 ? std::atoi(argv[4]) : 4;
  if (stage < 1 || stage > 4) return Usage(argv[0]);
  const std::string mode = argc > 5 ? argv[5] : "per-row";
  if (mode != "per-row" && mode != "single" && mode != "check") return Usage(argv[0]);
  try {
    eczlib::Settings settings = eczlib::LoadSettings();
    DyingWindow window(argv[1], std::atol(argv[3]), stage, argc > 6 ? argv[6] : "");
    transfer::Engine engine(window, settings);
    engine.SetSourcePath(argv[2]);
    if (mode == "single") engine.SetRunMode(transfer::RunMode::kSingleTransaction);
    if (!engine.OpenTargetDatabase()) return 3;
    if (mode == "check") {
      transfer::Check check(engine);
      const transfer::CheckReport& report = check.Run();
      if (!report.completed) return 2;
      return report.Changes() ? 1 : 0;
    }
    engine.RunTransfer();
    return engine.last_run_end() == transfer::RunEnd::kCompleted ? 0 : 2;
  } catch (const std::exception& e) {
    std::printf("error|%s\n", e.what());
    return 2;
  }
}
