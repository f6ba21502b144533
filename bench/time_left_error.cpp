// aktarim-time-left: whether the time left, which both programs show,
// contains the time that was really left. Not a test: it measures
// (docs/performance.md, "Time left").
//
//   aktarim-time-left FOLDER [--single] [--window] [--each] [--trace FILE]
//       one whole run on FOLDER (ECZANE.FDB, DATA.FDB and EczConfig.ini, as
//       make-sample writes them), which notes what the programs would show
//       every quarter second while it runs; --trace keeps the run's course
//       (the plan, every stage start and row, the closing, the end, each
//       with its time). --window: the window program's window takes every
//       call of the run but its boxes too, as from its own engine, so that
//       the run bears what the window costs (its status line, its events,
//       its painting: under an X server, or Qt's offscreen platform); what
//       its progress bar said, every quarter second, is measured beside.
//       --each: every moment
//   aktarim-time-left --replay [--each] FILE...
//       the estimate of this build on runs kept with --trace, as it would
//       have been shown at each moment of those runs (--each: every moment)
//
// Once a run has ended, the time really left at each moment is known. For
// each run it prints what was shown at 25, 50 and 75 % of the run's real
// duration against the time really left then, and from 25 % on, at each
// hundredth of the run, how often something was shown and how often what was
// shown held: a range ("30 sn-1 dk", as its text reads) that contains the
// time really left. With --replay, the same by group of runs
// ("disk-1-per-151140.trace" is of the group "disk-1-per"), with how many runs
// and how long, and over all.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "eczlib/settings.h"
#include "transfer/engine.h"
#include "transfer/time_left.h"

#ifdef AKTARIM_TIME_LEFT_WINDOW
#include <QApplication>
#include <QProgressBar>

#include "app/frmaktarim.h"
#include "app/messageboxes.h"
#endif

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

// What the programs show at one moment of a run, `t` seconds after its plan
// was known.
struct Moment {
  double t;
  std::optional<transfer::TimeLeft::Shown> shown;
  int phase;  // 1 to 5 (the second pass), 6 the closing commit; 0 before
  // The range before it is judged worth showing (--each prints it where
  // nothing was shown).
  std::optional<std::pair<double, double>> range = std::nullopt;
};

// Follows a run's course as the programs do and notes what they would show
// every quarter of a second (and at the run's 25, 50 and 75 %, when the
// run's length is known): the estimate only changes with what the run
// reports, so between two reports it is read at any moment as it would
// have been then.
class Follower {
 public:
  explicit Follower(bool one_transaction) : one_transaction_(one_transaction) {}
  void Add(const Event& e) {
    NoteUntil(e.t);
    switch (e.kind) {
      case 'P': left_.Planned(e.totals, one_transaction_, When(e.t)); break;
      case 'S':  // the phase of transfer::kStages
        phase_ = static_cast<int>(e.a) + 1;
        left_.StageStarted(transfer::kStages.at(static_cast<size_t>(e.a)), When(e.t));
        break;
      case 'A': left_.Advanced(e.a, When(e.t)); break;
      case 'C':
        phase_ = 6;
        left_.Closing(When(e.t));
        break;
      default: break;
    }
  }
  // The moments up to `t`, before anything reported at `t`.
  void NoteUntil(double t) {
    for (; next_ < t; next_ += kStep)
      moments_.push_back({next_, left_.Show(When(next_)), phase_, left_.Range(When(next_))});
  }
  // One moment more, at `t`.
  void NoteAt(double t) {
    NoteUntil(t);
    moments_.push_back({t, left_.Show(When(t)), phase_, left_.Range(When(t))});
  }
  const std::vector<Moment>& moments() const { return moments_; }

 private:
  static constexpr double kStep = 0.25;
  static Clock::time_point When(double t) {
    return Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(t));
  }
  bool one_transaction_;
  transfer::TimeLeft left_;
  int phase_ = 0;
  double next_ = 0;
  std::vector<Moment> moments_;
};

// A text's range as the programs write it ("kalan 35-50 sn", "kalan 40 sn-2
// dk", "kalan 1 sa 10 dk-2 sa"), in seconds; nothing without one.
std::optional<transfer::TimeLeft::Shown> ShownIn(const std::string& text) {
  const size_t at = text.find("kalan ");
  if (at == std::string::npos) return std::nullopt;
  const std::string range = text.substr(at + 6);
  const size_t dash = range.find('-');
  if (dash == std::string::npos) return std::nullopt;
  // Seconds of "1 sa 10 dk", "40 sn", or of a bare "2" in the unit `bare`.
  auto seconds = [](const std::string& part, double bare, double& first_unit) {
    std::istringstream words(part);
    double total = 0, n;
    std::string unit;
    bool any = false;
    while (words >> n) {
      any = true;
      double u = bare;
      if (words >> unit) u = unit == "sa" ? 3600 : unit == "dk" ? 60 : 1;
      if (first_unit == 0) first_unit = u;
      total += n * u;
    }
    return any ? total : -1.0;
  };
  double high_unit = 0, unused = 0;
  const double high = seconds(range.substr(dash + 1), 1, high_unit);
  const double low = seconds(range.substr(0, dash), high_unit, unused);
  if (low < 0 || high < 0) return std::nullopt;
  return transfer::TimeLeft::Shown{low, high, range};
}

class Recorder : public transfer::Window {
 public:
  Recorder(std::string folder, Trace& trace)
      : folder_(std::move(folder)), trace_(trace), live_(trace.one_transaction) {}
  // What the programs showed while the run went on, every quarter second.
  const std::vector<Moment>& moments() const { return live_.moments(); }
  // Every call but a box goes on to `window` too; `bar` reads what its
  // progress bar says, noted every quarter second (bar_moments).
  void Forward(transfer::Window* window, std::function<std::string()> bar) {
    forward_ = window;
    bar_ = std::move(bar);
  }
  const std::vector<Moment>& bar_moments() const { return bar_moments_; }
  void ShowModalMessage(const std::string& text, const std::string& caption) override {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  }
  void ShowProgress(const std::string& text) override {
    if (forward_) forward_->ShowProgress(text);
    NoteBar();
  }
  void SetTransferEnabled(bool enabled) override {
    if (forward_) forward_->SetTransferEnabled(enabled);
  }
  std::string FolderText() override { return folder_; }
  void FocusFolder() override {}
  bool WantsStageTotals() const override { return true; }
  void RunPlanned(const std::vector<long>& totals) override {
    start_ = Clock::now();
    trace_.events.push_back({'P', 0, 0, totals});
    live_.Add(trace_.events.back());
    if (forward_) forward_->RunPlanned(totals);
  }
  void StageStarted(const transfer::Stage& stage, long total) override {
    Add('S', static_cast<long>(stage.phase));
    if (forward_) forward_->StageStarted(stage, total);
    phase_ = static_cast<int>(stage.phase) + 1;
    NoteBar();
  }
  void StageAdvanced(long done) override {
    Add('A', done);
    if (forward_) forward_->StageAdvanced(done);
    NoteBar();
  }
  void RunClosing(bool committing) override {
    Add('C', 0);
    phase_ = 6;
    if (forward_) forward_->RunClosing(committing);
    NoteBar();
  }
  void RunEnded() override {
    Add('E', 0);
    if (forward_) forward_->RunEnded();
    FillBar(Now());
  }

 private:
  double Now() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
  void Add(char kind, long a) {
    trace_.events.push_back({kind, Now(), a, {}});
    live_.Add(trace_.events.back());
  }
  // The bar's text is what the window paints at its next events, and it
  // stays until the bar is given another.
  void NoteBar() {
    if (!bar_ || phase_ == 0) return;
    const double t = Now();
    FillBar(t);
    if (t - last_bar_ < 0.25) return;
    last_bar_ = t;
    bar_moments_.push_back({t, ShownIn(bar_()), phase_});
  }
  // The last text read, every quarter second up to `t`.
  void FillBar(double t) {
    if (bar_moments_.empty()) return;
    const Moment last = bar_moments_.back();
    for (double at = last.t + 0.25; at < t; at += 0.25) bar_moments_.push_back({at, last.shown, last.phase});
  }
  std::string folder_;
  Trace& trace_;
  Follower live_;
  Clock::time_point start_{};
  transfer::Window* forward_ = nullptr;
  std::function<std::string()> bar_;
  int phase_ = 0;
  double last_bar_ = -1;
  std::vector<Moment> bar_moments_;
};

// Whether what was shown holds the time really left: a range, as its text
// reads, that contains it.
bool Holds(const std::optional<transfer::TimeLeft::Shown>& s, double really) {
  return s && s->low <= really && really <= s->high;
}

std::string Describe(const std::optional<transfer::TimeLeft::Shown>& s) {
  char buf[128];
  if (!s) return "nothing shown";
  std::snprintf(buf, sizeof buf, "shown %.1f-%.1f s (\"%s\")", s->low, s->high, s->text.c_str());
  return buf;
}

// From 25 % of a run on: the moments, those where something was shown, and
// those where it held; at 25, 50 and 75 % alike.
struct Tally {
  long moments = 0, shown = 0, held = 0;
  void Add(const Tally& o) { moments += o.moments, shown += o.shown, held += o.held; }
  void Count(const std::optional<transfer::TimeLeft::Shown>& s, double really) {
    ++moments;
    if (s) ++shown, held += Holds(s, really);
  }
};

struct Figures {
  Tally at[3];  // 25, 50, 75 %
  Tally from25;
  long runs = 0;
  double shortest = 0, longest = 0;  // the runs' lengths, seconds
  void Add(const Figures& o) {
    for (int i = 0; i < 3; ++i) at[i].Add(o.at[i]);
    from25.Add(o.from25);
    shortest = runs ? std::min(shortest, o.shortest) : o.shortest;
    longest = std::max(longest, o.longest);
    runs += o.runs;
  }
};

const double kShares[] = {0.25, 0.50, 0.75};

// The run's moments against the time really left at each; prints the run's
// figures, and every moment with `each`.
Figures Evaluate(const Trace& trace, const char* name, bool each, const std::vector<Moment>* live = nullptr) {
  Figures f;
  double total = -1, closing = -1;
  for (const Event& e : trace.events) {
    if (e.kind == 'E') total = e.t;
    if (e.kind == 'C') closing = e.t;
  }
  if (total <= 0) {
    std::printf("%s: the run did not end\n", name);
    return f;
  }
  Follower follower(trace.one_transaction);
  size_t at_share = 0;
  for (const Event& e : live ? std::vector<Event>{} : trace.events) {
    // The moments at each hundredth of the run from 25 % exactly, beside the
    // regular ones.
    for (; at_share < 75 && (0.25 + at_share / 100.0) * total <= e.t; ++at_share)
      follower.NoteAt((0.25 + at_share / 100.0) * total);
    follower.Add(e);
  }
  f.runs = 1;
  f.shortest = f.longest = total;
  std::printf("%s: run %.1f s (%s)", name, total, trace.one_transaction ? "one transaction" : "per row");
  if (closing >= 0) std::printf(", closing %.1f s", total - closing);
  std::printf("\n");
  // The moment noted at or just before each share.
  const std::vector<Moment>& moments = live ? *live : follower.moments();
  for (int i = 0; i < 3; ++i) {
    const double at = kShares[i] * total;
    const Moment* m = nullptr;
    for (const Moment& x : moments)
      if (x.t <= at + 1e-9) m = &x;
    if (!m) continue;
    const double really = total - m->t;
    f.at[i].Count(m->shown, really);
    std::printf("  at %2.0f %%: really %6.1f s left; %s%s\n", kShares[i] * 100, really, Describe(m->shown).c_str(),
                m->shown && !Holds(m->shown, really) ? "  MISSED" : "");
  }
  // Every run counts alike: the moments at each hundredth of it from 25 %
  // on (the one noted at or just before it).
  for (int percent = 25; percent < 100; ++percent) {
    const double at = percent / 100.0 * total;
    auto next = std::upper_bound(moments.begin(), moments.end(), at + 1e-9,
                                 [](double t, const Moment& x) { return t < x.t; });
    if (next == moments.begin()) continue;
    const Moment& m = *(next - 1);
    const double really = total - m.t;
    f.from25.Count(m.shown, really);
    if (each) {
      std::printf("    %7.2f s  phase %d  really %7.1f s  %s%s", m.t, m.phase, really, Describe(m.shown).c_str(),
                  m.shown && !Holds(m.shown, really) ? "  MISSED" : "");
      if (!m.shown && m.range) std::printf(" (range %.1f-%.1f s)", m.range->first, m.range->second);
      std::printf("\n");
    }
  }
  std::printf("  from 25 %%: %ld moments, shown at %ld, held at %ld\n", f.from25.moments, f.from25.shown,
              f.from25.held);
  return f;
}

void PrintTally(const char* what, const Tally& t) {
  std::printf("  %-10s %5ld moments  shown %5ld (%3.0f %%)  held %5ld", what, t.moments, t.shown,
              t.moments ? 100.0 * t.shown / t.moments : 0.0, t.held);
  if (t.shown)
    std::printf(" (%5.1f %% of shown)\n", 100.0 * t.held / t.shown);
  else
    std::printf("\n");
}

void PrintFigures(const std::string& group, const Figures& f) {
  std::printf("%s: %ld runs of %.1f to %.1f s\n", group.c_str(), f.runs, f.shortest, f.longest);
  PrintTally("at 25 %", f.at[0]);
  PrintTally("at 50 %", f.at[1]);
  PrintTally("at 75 %", f.at[2]);
  PrintTally("from 25 %", f.from25);
}

// A kept run's group: its file's name up to the last '-' (the runs of one
// medium, scale and mode are named "disk-1-per-HHMMSS.trace" and so on).
std::string Group(const std::string& file) {
  std::string base = file.substr(file.find_last_of('/') + 1);
  const size_t dash = base.find_last_of('-');
  return dash == std::string::npos ? base : base.substr(0, dash);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: aktarim-time-left FOLDER [--single] [--window] [--each] [--trace FILE]\n"
                         "       aktarim-time-left --replay [--each] FILE...\n");
    return 64;
  }
  if (std::strcmp(argv[1], "--replay") == 0) {
    // The runs by group, in the order first met, and all of them.
    std::vector<std::pair<std::string, Figures>> groups;
    Figures all;
    bool each = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--each") == 0) {
        each = true;
        continue;
      }
      const std::optional<Trace> trace = Read(argv[i]);
      if (!trace) {
        std::fprintf(stderr, "%s: not a trace\n", argv[i]);
        return 2;
      }
      const Figures f = Evaluate(*trace, argv[i], each);
      const std::string group = Group(argv[i]);
      auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return x.first == group; });
      if (g == groups.end()) g = groups.insert(groups.end(), {group, Figures{}});
      g->second.Add(f);
      all.Add(f);
    }
    std::printf("\n");
    for (const auto& [group, f] : groups) PrintFigures(group, f);
    PrintFigures("all runs", all);
    return 0;
  }

  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  Trace trace;
  std::string trace_file;
  bool window = false, each = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--single") == 0) trace.one_transaction = true;
    if (std::strcmp(argv[i], "--window") == 0) window = true;
    if (std::strcmp(argv[i], "--each") == 0) each = true;
    if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc) trace_file = argv[++i];
  }
  Recorder recorder(folder, trace);
#ifdef AKTARIM_TIME_LEFT_WINDOW
  std::unique_ptr<QApplication> application;
  std::unique_ptr<TFrmAktarim> frame;
  if (window) {
    application = std::make_unique<QApplication>(argc, argv);
    app::MessageBoxes::SetHandler([](app::BoxIcon, const std::string& caption, const std::string& text) {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    });
    frame = std::make_unique<TFrmAktarim>();
    // Its own engine only says which mode the run is in.
    if (trace.one_transaction) frame->engine().SetRunMode(transfer::RunMode::kSingleTransaction);
    frame->show();
    QApplication::processEvents();
    auto* bar = frame->findChild<QProgressBar*>("ProgressBar");
    recorder.Forward(frame.get(), [bar] { return bar->text().toStdString(); });
  }
#else
  if (window) {
    std::fprintf(stderr, "aktarim-time-left: built without the window program\n");
    return 64;
  }
#endif
  transfer::Engine engine(recorder, eczlib::LoadSettings());
  engine.SetSourcePath(folder + "DATA.FDB");
  if (trace.one_transaction) engine.SetRunMode(transfer::RunMode::kSingleTransaction);
  if (!engine.OpenTargetDatabase()) return 2;
  engine.RunTransfer();
  if (engine.last_run_end() != transfer::RunEnd::kCompleted) return 2;
  if (!trace_file.empty() && !Write(trace, trace_file)) {
    std::fprintf(stderr, "%s: cannot write\n", trace_file.c_str());
    return 2;
  }
  // What each phase took, per row: the weights come from these.
  for (const auto& s : engine.last_run_stats())
    std::printf("  %-28s %7ld rows %8.1f s %8.1f us/row\n", s.name.c_str(), s.walked, s.seconds,
                s.walked ? s.seconds / static_cast<double>(s.walked) * 1e6 : 0.0);
  const std::string name = folder + (window ? " (the estimate, every quarter second)" : "");
  Evaluate(trace, name.c_str(), each, &recorder.moments());
  if (window) Evaluate(trace, (folder + " (the window's progress bar)").c_str(), each, &recorder.bar_moments());
  return 0;
}
