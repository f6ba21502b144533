// aktarim-cli: the transfer run from a console. It opens the target database
// as the window's "Database Aç" does, then runs one transfer, with the same
// engine and the same rules; boxes become lines on standard error.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/console_window.h"
#include "cli/options.h"
#include "cli/summary.h"
#include "db/platform.h"
#include "db/text.h"
#include "eczlib/eczlib.h"
#include "eczlib/settings.h"
#include "transfer/check.h"
#include "transfer/engine.h"
#include "transfer/error_texts.h"
#include "transfer/texts.h"

namespace {

enum ExitStatus {
  kCompleted = 0,
  kCompletedWithFailures = 1,
  kNotCompleted = 2,
  kBadCommandLine = 64,
  // Stopped by Ctrl+C: 128 + SIGINT, as shells report a program that Ctrl+C ended.
  kInterruptedByCtrlC = 130,
};

// The endings of a run that did not complete: what the pharmacy's data is now.
const char* const kNothingChanged = texts::kStateNothingChanged;
const char* const kIncomplete = texts::kStateIncomplete;
const char* const kStoppedBeforeStart = "Aktarım başlamadan durduruldu: veritabanında hiçbir şey değiştirilmedi.";
// A second Ctrl+C ends the program without waiting for the rollback: what it
// leaves is still known, except while a commit's answer was awaited.
const char* const kNotCommitted = texts::kStateNotCommitted;
#define AKTARIM_CHECK_TELLS                                                        \
  "Durumu denetim söyler (aynı seçeneklerle --check): çıkış kodu 0 ise ödeme\n" \
  "bilgileri tam ve güncel, 1 ise bir aktarım gerekir."
const char* const kStateUnknown =
    "Aktarım durduruldu: kaydetme sürerken çıkıldı; veritabanının durumu bilinmiyor.\n" AKTARIM_CHECK_TELLS;
// A commit that failed and whose rollback failed too (the connection gone).
const char* const kUnknownAfterFailure =
    "Aktarım tamamlanmadı: kaydetmenin sonucu alınamadı; veritabanının durumu bilinmiyor.\n" AKTARIM_CHECK_TELLS;
#undef AKTARIM_CHECK_TELLS
// A stop asked for while the closing commit was under way: the commit went through.
const char* const kCompletedAfterStop = texts::kStateCompletedAfterStop;
// What the progress says once the program is stopping.
const char* const kStopping = "Durduruluyor…";
const char* const kStoppingOneTransaction = "Durduruluyor: tek işlem geri alınacak…";
const char* const kStoppingAtCommit = "Durduruluyor: kaydetme sürüyor, sonucu bekleniyor…";

// Set (to the platform::Interrupt) by the first Ctrl+C, SIGTERM, SIGHUP,
// Ctrl+Break, console close or end of the session.
std::atomic<int> g_interrupt{0};
// Set likewise once the progress says that the program is stopping; the
// run's progress calls read it, so that the stopping line comes before
// whatever the stopped run prints next.
std::atomic<int> g_stop{0};
// The engine whose running calls an interruption cancels, while one runs.
std::atomic<transfer::Engine*> g_engine{nullptr};
enum Phase { kBeforeRun, kInRun, kAfterRun };
std::atomic<int> g_phase{kBeforeRun};
// The console's progress, for the stopping line and a sudden end.
std::atomic<cli::ConsoleWindow*> g_window{nullptr};
// After the run: the ending the program is about to print (and the status it
// ends with), for a second interruption that comes while it disconnects.
std::atomic<const char*> g_ending{nullptr};
std::atomic<int> g_ending_status{0};

// How long the interruptions' handling waits for its output to get through.
// The progress waits up to a second for the run's own writes (ConsoleWindow).
constexpr std::chrono::milliseconds kOutputWait{2000};

int InterruptedStatus() {
  return g_interrupt.load() == static_cast<int>(platform::Interrupt::kCtrlC) ? kInterruptedByCtrlC : kNotCompleted;
}

// The ending of a program that a second interruption ends at once: what the
// database holds, as far as it is known without waiting. A transaction left
// open is discarded by the server; a commit under way may or may not be done.
[[noreturn]] void EndAtOnce() {
  cli::ConsoleWindow* window = g_window.load();
  const char* ending = nullptr;
  int status = InterruptedStatus();
  transfer::Engine* engine = g_engine.load();
  if (g_phase.load() == kAfterRun) {
    ending = g_ending.load();
    if (ending) status = g_ending_status.load();
  } else if (engine && engine->run_mode() == transfer::RunMode::kCheck &&
             engine->target_state() == transfer::TargetState::kUnchanged) {
    ending = transfer::kCheckNotCompletedLine;
  } else if (engine) {
    switch (engine->target_state()) {
      case transfer::TargetState::kUnchanged:
        ending = engine->OneTransaction() ? kNotCommitted : kNothingChanged;
        break;
      case transfer::TargetState::kPartial:
        ending = kIncomplete;
        break;
      case transfer::TargetState::kCommitted:
        ending = kCompletedAfterStop;
        status = engine->failure_boxes() > 0 ? kCompletedWithFailures : kCompleted;
        break;
      case transfer::TargetState::kPurgeCommitting:
      case transfer::TargetState::kCommitting:
      case transfer::TargetState::kUnknown:
        ending = kStateUnknown;
        break;
    }
  }
  // Output that nobody reads (a full pipe) must not hold this exit: what
  // cannot be written within a moment is given up.
  platform::RunWithin(
      [window, ending] {
        if (window) window->FinishForExit();
        if (ending) {
          std::fprintf(stderr, "%s\n", ending);
          std::fflush(stderr);
        }
      },
      kOutputWait);
  platform::ExitNow(status);
}

// The run is asked to stop: the progress says so, then the call under way
// is cancelled. In that order: once cancelled, the run goes on to its
// rollback and ending at once, and the stopping line must come before them.
void ShowStopping() {
  transfer::Engine* engine = g_engine.load();
  if (!engine) return;
  const transfer::TargetState state = engine->target_state();
  // Committed already: the run completes, nothing is stopping.
  if (state == transfer::TargetState::kCommitted) return;
  const bool at_commit =
      state == transfer::TargetState::kCommitting || state == transfer::TargetState::kPurgeCommitting;
  if (cli::ConsoleWindow* window = g_window.load())
    window->ShowStopping(at_commit                    ? kStoppingAtCommit
                         : engine->OneTransaction()   ? kStoppingOneTransaction
                                                      : kStopping);
}

// A commit under way is not cancelled: its answer says what the database
// holds, and the run waits for it.
void CancelCalls() {
  if (transfer::Engine* engine = g_engine.load()) engine->CancelCalls();
}

// On the watcher's thread. The flag stops the run at its next row; the
// cancellation ends a database call that is running now (a long lookup or a
// commit), which then fails in the run's own thread.
void OnInterrupt(platform::Interrupt what) {
  int none = 0;
  if (!g_interrupt.compare_exchange_strong(none, static_cast<int>(what))) {
    // Asked again: the operator does not want to wait for the rollback (or
    // for a commit's answer).
    EndAtOnce();
  }
  if (g_phase.load() == kBeforeRun) {
    // Nothing written yet, and a connection that may wait long for an
    // unreachable server: stop at once.
    platform::RunWithin(
        [] {
          std::fprintf(stderr, "\n%s\n", kStoppedBeforeStart);
          std::fflush(stderr);
        },
        kOutputWait);
    platform::ExitNow(InterruptedStatus());
  }
  if (g_phase.load() != kInRun) return;  // the run is over: its ending stands
  // Completed, with only its ending left to print (the completion box's
  // line among it): nothing to stop, and no call to cancel (the
  // disconnection's commit would fail).
  if (cli::ConsoleWindow* window = g_window.load(); window && window->Completed()) return;
  // This thread takes the next interruption too: a stopping line that a
  // full pipe holds must not keep a second Ctrl+C from ending the program.
  platform::RunWithin(ShowStopping, kOutputWait);
  g_stop = static_cast<int>(what);
  platform::RunWithin(CancelCalls, kOutputWait);
}

bool Interrupted() { return g_interrupt.load() != 0; }

// The top-level error report: application title, colon, blank, the message
// as the window's error box would show it. Returns the message so shown,
// without the title.
std::string ReportText(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  const std::string shown = eczlib::ApplicationTitle() + ": " + text;
  std::fprintf(stderr, "%s\n", shown.c_str());
  std::fflush(stderr);
  return text;
}
std::string ReportError(const std::string& message) {
  return ReportText(eczlib::ErrorReportText(fb::MessageToUtf8(message)));
}
// An error that ends the run: the Turkish line for the errors an operator
// meets comes above the engine's text (what the data is in follows as the
// ending line).
std::string ReportError(const std::exception& error) { return ReportText(transfer::ErrorReportText(error)); }

void EndingLine(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// After an interruption: the run's end has undone what the target
// transaction held (in one transaction the whole run; otherwise at most the
// row under way) before the interruption left it; the console says so.
void ShowRollbackAfterInterrupt(transfer::Engine& engine, cli::ConsoleWindow& window) {
  if (!engine.target_transaction().Active()) return;
  if (engine.OneTransaction()) window.ShowClosing(false);
  window.EndProgress();
}

// Commits what the transactions still hold and detaches, as the window does
// when it closes. A failure is reported; it changes the status only of a run
// that had not completed anyway.
bool Disconnect(transfer::Engine& engine, bool report) {
  try {
    engine.Shutdown();
    return true;
  } catch (const std::exception& e) {
    if (report) ReportError(std::string("Veritabanı bağlantısı kapatılamadı: ") + e.what());
    return false;
  }
}

// Said once the target is open: the database the run refreshes (the window's
// caption names it), and, on standard error, defaults that stood in for a
// configuration section that was not found.
void AnnounceTarget(const transfer::Engine& engine, std::FILE* out, bool name) {
  if (!engine.config_note().empty()) {
    std::fprintf(stderr, "%s: %s\n", eczlib::ApplicationTitle().c_str(), engine.config_note().c_str());
    std::fflush(stderr);
  }
  if (!name) return;
  std::fprintf(out, "Eczane veritabanı: %s\n", engine.target().name().c_str());
  std::fflush(out);
}

enum CheckStatus {
  kNoChanges = 0,
  kChanges = 1,
  kCheckNotCompleted = 2,
};

// The check: a run in one transaction, rolled back, reported like diff.
int RunCheck(transfer::Engine& engine, cli::ConsoleWindow& window, bool json) {
  transfer::Check check(engine);
  std::string error;
  bool escaped = false;
  try {
    if (engine.OpenTargetDatabase()) {
      // The report names it.
      AnnounceTarget(engine, stdout, false);
      g_phase = kInRun;
      check.Run();
    }
  } catch (const std::exception& e) {
    // Stopped: the rollback follows on the same progress line.
    if (!Interrupted()) {
      window.EndProgress();
      error = ReportError(e);
    }
    escaped = true;
  }
  if (Interrupted()) ShowRollbackAfterInterrupt(engine, window);
  if (!(!escaped && check.report().completed && !Interrupted())) {
    g_ending_status = Interrupted() ? InterruptedStatus() : kCheckNotCompleted;
    g_ending = transfer::kCheckNotCompletedLine;
  }
  g_phase = kAfterRun;
  window.EndProgress();
  transfer::CheckReport report = check.report();
  const bool completed = !escaped && report.completed && !Interrupted();
  report.completed = completed;
  if (engine.target().Connected()) report.target = engine.target().name();
  if (!completed) {
    if (Interrupted())
      error = std::string(transfer::RunStopped().what());
    else if (error.empty())
      error = window.last_box_text();
    report.error = error;
  }
  const std::string text = json ? transfer::CheckReportJson(report) : transfer::CheckReportText(report);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  // Nothing of the check is pending: the run rolled itself back.
  Disconnect(engine, completed || !escaped);
  // The text report ends with the same line on standard output.
  if (!completed && json) EndingLine(transfer::kCheckNotCompletedLine);
  if (Interrupted()) return InterruptedStatus();
  if (!completed) return kCheckNotCompleted;
  return report.Changes() ? kChanges : kNoChanges;
}

int Main(int argc, char** argv) {
  platform::PrepareConsole();
  platform::WatchInterrupts(OnInterrupt, /*session_window=*/false);
  const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  cli::Options options;
  std::string error;
  if (!cli::ParseOptions(args, options, error)) {
    // The error alone stays in sight; the help is one option away.
    std::fprintf(stderr, "%s: %s\nSeçenekler için: %s --help\n", eczlib::ApplicationTitle().c_str(), error.c_str(),
                 eczlib::ApplicationTitle().c_str());
    return kBadCommandLine;
  }
  if (options.help) {
    std::fputs(cli::kUsage, stdout);
    return kCompleted;
  }

  const std::string folder = options.program_folder
                                 ? eczlib::AddTrailingBackslash(*options.program_folder)
                                 : eczlib::ProgramRootFolder(platform::ExecutableFolder());
  // A JSON report owns standard output; the progress goes to standard error.
  std::FILE* progress = options.json ? stderr : stdout;
  cli::ConsoleWindow window(folder, progress, stderr, platform::IsTerminal(progress));
  window.SetStopFlag(&g_stop);
  g_window = &window;
  struct ForgetWindow {
    ~ForgetWindow() { g_window = nullptr; }
  } forget_window;
  if (options.data) window.SetSourceGiven(*options.data);

  std::unique_ptr<transfer::Engine> engine;
  try {
    engine = std::make_unique<transfer::Engine>(window, eczlib::LoadSettings());
    if (options.single_transaction)
      engine->SetRunMode(*options.single_transaction ? transfer::RunMode::kSingleTransaction
                                                     : transfer::RunMode::kPerRowCommit);
  } catch (const std::exception& e) {
    // A setting not understood, or the client library could not be loaded:
    // nothing can be done.
    ReportError(e.what());
    EndingLine(options.check ? transfer::kCheckNotCompletedLine : kNothingChanged);
    return kNotCompleted;
  }
  if (options.data) engine->SetSourcePath(*options.data, /*named=*/true);
  engine->SetConfigSection(eczlib::ConfigSectionName(options.config_args));
  window.SetOneTransaction(engine->OneTransaction() || options.check);
  g_engine = engine.get();
  // Not cancelled any more once the engine is being destroyed.
  struct Forget {
    ~Forget() { g_engine = nullptr; }
  } forget;
  // From here an interruption stops the run instead of the program.
  if (Interrupted()) return InterruptedStatus();

  if (options.check) return RunCheck(*engine, window, options.json);

  if (engine->OneTransaction()) {
    std::fputs("Aktarım tek işlemle yapılıyor: tamamlanmazsa eski bilgiler olduğu gibi kalır.\n",
               stdout);
    std::fflush(stdout);
  }
  const auto start = std::chrono::steady_clock::now();
  bool escaped = false;
  try {
    // Until the target is open an interruption ends the program at once: a
    // connection to an unreachable server can wait long, and nothing is written.
    if (engine->OpenTargetDatabase()) {
      AnnounceTarget(*engine, stdout, true);
      g_phase = kInRun;
      engine->RunTransfer();
    }
  } catch (const std::exception& e) {
    // A closing commit that failed was rolled back after it, unless that
    // failed too (then its outcome is not known).
    window.CommitFailed(engine->target_state() != transfer::TargetState::kUnknown);
    // Stopped: the rollback follows on the same progress line.
    if (!Interrupted()) {
      window.EndProgress();
      ReportError(e);
    }
    escaped = true;
  }
  if (Interrupted() && engine->last_run_end() != transfer::RunEnd::kCompleted)
    ShowRollbackAfterInterrupt(*engine, window);
  window.EndProgress();
  // Everything the run did is committed by now, unless it did not complete.
  const bool completed = engine->last_run_end() == transfer::RunEnd::kCompleted;
  const transfer::TargetState state = engine->target_state();

  // The ending: what the pharmacy's data is now, as far as the program knows.
  const char* ending = nullptr;
  int status = kNotCompleted;
  if (completed) {
    status = engine->failure_boxes() > 0 || window.boxes() > 1 ? kCompletedWithFailures : kCompleted;
    // Asked to stop while the closing commit was under way: it went through.
    // (Asked once the run had completed, nothing was stopped.)
    if (g_stop.load()) ending = kCompletedAfterStop;
  } else {
    status = Interrupted() ? InterruptedStatus() : kNotCompleted;
    // The window's rule, with a way to find out where the program cannot know.
    ending = engine->UnfinishedRunState();
    if (ending == texts::kStateUnknown) ending = kUnknownAfterFailure;
  }
  g_ending_status = status;
  g_ending = ending;
  // The completion box's line, printed last. Until then it is the ending a
  // second interruption prints (read from the watcher's thread: it outlives
  // this function).
  static std::string completion;
  completion = window.TakeCompletion();
  if (completed && !ending && !completion.empty()) g_ending = completion.c_str();
  g_phase = kAfterRun;

  cli::SummaryClosing closing;
  closing.seconds = window.closing_seconds();
  closing.committed = window.closing_committed();
  cli::PrintSummary(stdout, engine->last_run_stats(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), closing,
                    !completed && engine->OneTransaction() && state == transfer::TargetState::kUnchanged);

  // A closed standard output (a pipe whose reader has gone) did not stop the
  // run; what it could not carry is said where it can still be read, before
  // the ending.
  std::fflush(stdout);
  if (window.OutputFailed() || std::ferror(stdout))
    EndingLine("Standart çıktı kapandı: ilerleme ve özet yazılamadı; aktarım sürdürüldü.");
  if (!completion.empty()) EndingLine(completion);
  g_ending = ending;

  // What the target transaction still holds is committed at the end, as the
  // window does when it closes; a failure is reported, the run's status stands.
  Disconnect(*engine, completed || !escaped);

  // The failed writes, counted where the ending is read: their boxes may
  // have scrolled away long ago.
  if (const long failed = engine->failure_boxes(); failed > 0) {
    const std::string count = std::to_string(failed) + " kayıt yazılamadı (kutuları yukarıda; özette Hatalı sütunu)";
    if (completed && !ending)
      EndingLine("Aktarım tamamlandı, " + count + ".");
    else
      EndingLine("Yazılamayan: " + count + ".");
  }
  if (ending) EndingLine(ending);
  g_ending = nullptr;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Main(argc, argv);
  platform::InterruptHandled();
  return status;
}
