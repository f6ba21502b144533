// aktarim-time-left: how far the estimate of the time left, which both
// programs show, is from the time that was really left. Not a test: it
// measures (docs/performance.md, "Time left").
//
//   aktarim-time-left FOLDER [--single] [--trace FILE]
//       one whole run on FOLDER (ECZANE.FDB, DATA.FDB and EczConfig.ini, as
//       make-sample writes them); --trace keeps the run's course (the plan,
//       every stage start and row, the closing, the end, each with its time)
//   aktarim-time-left --replay FILE...
//       the estimate of this build on runs kept with --trace, as it would
//       have been shown at each moment of those runs
//
// For each run it prints what the programs would have shown at 10, 25, 50
// and 75 % of the run's real duration against the time really left then: a
// figure ("~40 sn"), a range ("30 sn – 1 dk") or nothing, and whether it
// holds: a figure within a quarter of the truth, a range around it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine.h"
#include "settings.h"
#include "time_left.h"

namespace {

using Clock = std::chrono::steady_clock;

// One step of a run's course, `t` seconds after its plan was known.
struct Event {
  char kind;  // P plan, S stage start, A rows done, C closing, E end
  double t;
  long a = 0;           // stage (S) or rows done in the phase (A)
  std::vector<long> totals;  // P
};

struct Trace {
  bool one_transaction = false;
  std::vector<Event> events;
  std::vector<transfer::StageStats> stats;  // live runs only
};

class Recorder : public transfer::Window {
 public:
  Recorder(std::string folder, Trace& trace) : folder_(std::move(folder)), trace_(trace) {}
  void ShowModalMessage(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
  void ShowProgress(const std::string&) override {}
  void SetTransferEnabled(bool) override {}
  std::string FolderText() override { return folder_; }
  void FocusFolder() override {}
  bool WantsStageTotals() const override { return true; }
  void RunPlanned(const std::vector<long>& totals) override {
    start_ = Clock::now();
    trace_.events.push_back({'P', 0, 0, totals});
  }
  void StageStarted(int stage, const std::string&, long) override { Add('S', stage); }
  void StageAdvanced(long done) override { Add('A', done); }
  void RunClosing(bool) override { Add('C', 0); }
  void RunEnded() override { Add('E', 0); }

 private:
  void Add(char kind, long a) {
    trace_.events.push_back({kind, std::chrono::duration<double>(Clock::now() - start_).count(), a, {}});
  }
  std::string folder_;
  Trace& trace_;
  Clock::time_point start_{};
};

bool Write(const Trace& trace, const std::string& file) {
  std::ofstream out(file);
  out << (trace.one_transaction ? "single\n" : "per-row\n");
  for (const Event& e : trace.events) {
    out << e.kind << ' ' << e.t << ' ' << e.a;
    for (long n : e.totals) out << ' ' << n;
    out << '\n';
  }
  return static_cast<bool>(out);
}

std::optional<Trace> Read(const std::string& file) {
  std::ifstream in(file);
  std::string mode;
  if (!std::getline(in, mode)) return std::nullopt;
  Trace trace;
  trace.one_transaction = mode == "single";
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Event e;
    words >> e.kind >> e.t >> e.a;
    for (long n; words >> n;) e.totals.push_back(n);
    trace.events.push_back(e);
  }
  return trace;
}

// What the programs show at `at` seconds of the run, the run's events
// replayed up to then on this build's estimate.
transfer::TimeLeft::Shown ShownAt(const Trace& trace, double at) {
  const Clock::time_point t0{};
  auto when = [&](double t) { return t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t)); };
  transfer::TimeLeft left;
  for (const Event& e : trace.events) {
    if (e.t > at) break;
    switch (e.kind) {
      case 'P': left.Planned(e.totals, trace.one_transaction, when(e.t)); break;
      case 'S': left.StageStarted(static_cast<int>(e.a), when(e.t)); break;
      case 'A': left.Advanced(e.a, when(e.t)); break;
      case 'C': left.Closing(when(e.t)); break;
      default: break;
    }
  }
  return left.Show(when(at));
}

// Prints the run's figures; returns how many of the shown figures and ranges
// held, and how many were shown, from 25 % on.
std::pair<int, int> Evaluate(const Trace& trace, const char* name) {
  double total = -1, closing = -1;
  for (const Event& e : trace.events) {
    if (e.kind == 'E') total = e.t;
    if (e.kind == 'C') closing = e.t;
  }
  if (total <= 0) {
    std::printf("%s: the run did not end\n", name);
    return {0, 0};
  }
  std::printf("%s: run %.1f s (%s)", name, total, trace.one_transaction ? "one transaction" : "per row");
  if (closing >= 0) std::printf(", closing %.1f s", total - closing);
  std::printf("\n");
  int held = 0, shown = 0;
  for (double share : {0.10, 0.25, 0.50, 0.75}) {
    const double at = share * total, really = total - at;
    const transfer::TimeLeft::Shown s = ShownAt(trace, at);
    std::printf("  at %2.0f %%: really %6.1f s left; ", share * 100, really);
    if (!s.low) {
      std::printf("nothing shown\n");
      continue;
    }
    const bool range = s.high && *s.high > *s.low;
    bool ok;
    if (range) {
      ok = *s.low <= really * 1.25 && *s.high >= really * 0.75;
      std::printf("shown %.1f–%.1f s (\"%s\")%s\n", *s.low, *s.high, s.text.c_str(), ok ? "" : "  MISSED");
    } else {
      ok = *s.low >= really * 0.75 && *s.low <= really * 1.25;
      std::printf("shown %.1f s (\"%s\"): %+.0f %%%s\n", *s.low, s.text.c_str(), (*s.low - really) / really * 100,
                  ok ? "" : "  OFF");
    }
    if (share >= 0.25) {
      ++shown;
      held += ok;
    }
  }
  return {held, shown};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: aktarim-time-left FOLDER [--single] [--trace FILE]\n"
                         "       aktarim-time-left --replay FILE...\n");
    return 64;
  }
  if (std::strcmp(argv[1], "--replay") == 0) {
    int held = 0, shown = 0;
    for (int i = 2; i < argc; ++i) {
      const std::optional<Trace> trace = Read(argv[i]);
      if (!trace) {
        std::fprintf(stderr, "%s: not a trace\n", argv[i]);
        return 2;
      }
      const auto [h, s] = Evaluate(*trace, argv[i]);
      held += h;
      shown += s;
    }
    std::printf("from 25 %% on: %d of %d shown figures and ranges held\n", held, shown);
    return 0;
  }

  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  Trace trace;
  std::string trace_file;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--single") == 0) trace.one_transaction = true;
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) trace_file = argv[++i];
  }
  Recorder recorder(folder, trace);
  transfer::Engine engine(recorder, eczlib::LoadSettings());
  engine.SetSourcePath(folder + "DATA.FDB");
  if (trace.one_transaction) engine.SetRunMode(transfer::RunMode::kSingleTransaction);
  if (!engine.OpenTargetDatabase()) return 2;
  engine.Button1Click();
  if (engine.last_run_end() != transfer::RunEnd::kCompleted) return 2;
  if (!trace_file.empty() && !Write(trace, trace_file)) {
    std::fprintf(stderr, "%s: cannot write\n", trace_file.c_str());
    return 2;
  }
  // What each phase took, per row: the weights come from these.
  for (const auto& s : engine.last_run_stats())
    std::printf("  %-28s %7ld rows %8.1f s %8.1f us/row\n", s.name.c_str(), s.walked, s.seconds,
                s.walked ? s.seconds / static_cast<double>(s.walked) * 1e6 : 0.0);
  Evaluate(trace, folder.c_str());
  return 0;
}
