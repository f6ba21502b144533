// aktarim-cli: the transfer run from a console. It opens the target database
// as the window's "Database Aç" does, then runs one transfer, with the same
// engine and the same rules; boxes become lines on standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "console_window.h"
#include "eczlib.h"
#include "engine.h"
#include "options.h"
#include "platform.h"
#include "settings.h"
#include "summary.h"
#include "text.h"

namespace {

enum ExitStatus {
  kCompleted = 0,
  kCompletedWithFailures = 1,
  kNotCompleted = 2,
  kBadCommandLine = 64,
};

// The top-level error report: application title, colon, blank, the message
// as the window's error box would show it.
void ReportError(const std::string& message) {
  std::string text = eczlib::ErrorReportText(fb::MessageToUtf8(message));
  std::replace(text.begin(), text.end(), '\r', '\n');
  std::fprintf(stderr, "%s: %s\n", eczlib::ApplicationTitle().c_str(), text.c_str());
  std::fflush(stderr);
}

enum CheckStatus {
  kNoChanges = 0,
  kChanges = 1,
  kCheckNotCompleted = 2,
};

// The check: a run in one transaction, rolled back, reported like diff.
int RunCheck(transfer::Engine& engine, cli::ConsoleWindow& window, bool json) {
  transfer::Check check(engine);
  bool escaped = false;
  try {
    if (engine.OpenTargetDatabase()) check.Run();
  } catch (const std::exception& e) {
    window.EndProgress();
    ReportError(e.what());
    escaped = true;
  }
  window.EndProgress();
  const transfer::CheckReport& report = check.report();
  const bool completed = !escaped && report.completed;
  const std::string text = json ? transfer::CheckReportJson(report) : transfer::CheckReportText(report);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  try {
    // Nothing of the check is pending: the run rolled itself back.
    engine.Shutdown();
  } catch (const std::exception& e) {
    if (completed) ReportError(e.what());
    return kCheckNotCompleted;
  }
  if (!completed) return kCheckNotCompleted;
  return report.Changes() ? kChanges : kNoChanges;
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareConsole();
  const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);
  cli::Options options;
  std::string error;
  if (!cli::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "%s: %s\n\n%s", eczlib::ApplicationTitle().c_str(), error.c_str(), cli::kUsage);
    return kBadCommandLine;
  }
  if (options.help) {
    std::fputs(cli::kUsage, stdout);
    return kCompleted;
  }

  eczlib::SetCommandLine(options.config_args);
  const std::string folder = options.program_folder
                                 ? eczlib::AddTrailingBackslash(*options.program_folder)
                                 : eczlib::ProgramRootFolder(platform::ExecutableFolder());
  // A JSON report owns standard output; the progress goes to standard error.
  std::FILE* progress = options.json ? stderr : stdout;
  cli::ConsoleWindow window(folder, progress, stderr, platform::IsTerminal(progress));

  std::unique_ptr<transfer::Engine> engine;
  try {
    engine = std::make_unique<transfer::Engine>(window, eczlib::LoadSettings());
    if (options.single_transaction)
      engine->SetRunMode(*options.single_transaction ? transfer::RunMode::kSingleTransaction
                                                     : transfer::RunMode::kPerRowCommit);
  } catch (const std::exception& e) {
    // The client library could not be loaded: nothing can be done.
    ReportError(e.what());
    return kNotCompleted;
  }
  if (options.data) engine->SetSourcePath(*options.data);

  if (options.check) return RunCheck(*engine, window, options.json);

  if (engine->OneTransaction()) {
    std::fputs("Aktarım tek işlemle (transaction) yapılıyor: tamamlanmazsa eski bilgiler olduğu gibi kalır.\n",
               stdout);
    std::fflush(stdout);
  }
  const auto start = std::chrono::steady_clock::now();
  bool escaped = false;
  try {
    if (engine->OpenTargetDatabase()) engine->Button1Click();
  } catch (const std::exception& e) {
    window.EndProgress();
    ReportError(e.what());
    escaped = true;
  }
  window.EndProgress();
  cli::PrintSummary(stdout, engine->last_run_stats(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

  // What the target transaction still holds is committed at the end, as the
  // window does when it closes.
  try {
    engine->Shutdown();
  } catch (const std::exception& e) {
    if (!escaped) ReportError(e.what());
    return kNotCompleted;
  }

  if (escaped || engine->last_run_end() != transfer::RunEnd::kCompleted) return kNotCompleted;
  // Besides the completion box, any box means something was not written.
  return engine->failure_boxes() > 0 || window.boxes() > 1 ? kCompletedWithFailures : kCompleted;
}
