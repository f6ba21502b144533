// aktarim-time-left FOLDER [--single]: one whole run on FOLDER (ECZANE.FDB,
// DATA.FDB and EczConfig.ini, as make-sample writes them), watching the
// estimate of the time left that both programs show. At 10 %, 25 % and 50 %
// of the run's real duration it prints the estimate shown then against the
// time that was really left. Not a test: it measures (docs/performance.md).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine.h"
#include "settings.h"
#include "time_left.h"

namespace {

using Clock = std::chrono::steady_clock;

class Watcher : public transfer::Window {
 public:
  explicit Watcher(std::string folder, bool one) : folder_(std::move(folder)), one_(one) {}
  void ShowModalMessage(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
  void ShowProgress(const std::string&) override { Sample(); }
  void SetTransferEnabled(bool) override {}
  std::string FolderText() override { return folder_; }
  void FocusFolder() override {}
  bool WantsStageTotals() const override { return true; }
  void RunPlanned(const std::vector<long>& totals) override {
    start_ = Clock::now();
    left_.Planned(totals, one_, start_);
  }
  void StageStarted(int stage, const std::string&, long) override { left_.StageStarted(stage, Clock::now()); }
  void StageAdvanced(long done) override {
    left_.Advanced(done);
    Sample();
  }
  void RunClosing(bool) override {
    closing_ = Clock::now();
    left_.Closing(closing_);
    Sample(true);
  }
  void RunEnded() override { end_ = Clock::now(); }

  // (seconds since the start, estimate) every 50 ms.
  std::vector<std::pair<double, std::optional<double>>> samples;
  Clock::time_point start_{}, end_{}, closing_{};

 private:
  void Sample(bool force = false) {
    if (start_ == Clock::time_point{}) return;  // not planned yet
    const auto now = Clock::now();
    if (!force && now - last_ < std::chrono::milliseconds(50)) return;
    last_ = now;
    samples.emplace_back(std::chrono::duration<double>(now - start_).count(), left_.Seconds(now));
  }
  std::string folder_;
  bool one_;
  transfer::TimeLeft left_;
  Clock::time_point last_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: aktarim-time-left FOLDER [--single]\n");
    return 64;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  const bool single = argc > 2 && std::strcmp(argv[2], "--single") == 0;
  Watcher watcher(folder, single);
  transfer::Engine engine(watcher, eczlib::LoadSettings());
  engine.SetSourcePath(folder + "DATA.FDB");
  if (single) engine.SetRunMode(transfer::RunMode::kSingleTransaction);
  if (!engine.OpenTargetDatabase()) return 2;
  engine.Button1Click();
  if (engine.last_run_end() != transfer::RunEnd::kCompleted) return 2;
  const double total = std::chrono::duration<double>(watcher.end_ - watcher.start_).count();
  std::printf("run %.1f s (%s)\n", total, single ? "one transaction" : "per row");
  // What each phase took, per row: the weights come from these.
  for (const auto& s : engine.last_run_stats())
    std::printf("  %-28s %7ld rows %8.1f s %8.1f us/row\n", s.name.c_str(), s.walked, s.seconds,
                s.walked ? s.seconds / static_cast<double>(s.walked) * 1e6 : 0.0);
  if (watcher.closing_ != Clock::time_point{})
    std::printf("  %-28s %8.1f s\n", "closing", std::chrono::duration<double>(watcher.end_ - watcher.closing_).count());
  for (double share : {0.10, 0.25, 0.50}) {
    const double at = share * total;
    // The estimate shown last before that moment.
    std::optional<double> shown;
    for (const auto& [t, estimate] : watcher.samples) {
      if (t > at) break;
      shown = estimate;
    }
    const double really = total - at;
    if (shown)
      std::printf("at %2.0f %%: shown %.1f s, really %.1f s left: %+.0f %%\n", share * 100, *shown, really,
                  (*shown - really) / really * 100);
    else
      std::printf("at %2.0f %%: nothing shown yet, really %.1f s left\n", share * 100, really);
  }
  return 0;
}
