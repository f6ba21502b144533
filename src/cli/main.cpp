// aktarim-cli: the transfer run from a console. It opens the target database
// as the window's "Database Aç" does, then runs one transfer, with the same
// engine and the same rules; boxes become lines on standard error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
  cli::ConsoleWindow window(folder, stdout, stderr, platform::StdoutIsTerminal());

  std::unique_ptr<transfer::Engine> engine;
  try {
    engine = std::make_unique<transfer::Engine>(window, eczlib::LoadSettings());
  } catch (const std::exception& e) {
    // The client library could not be loaded: nothing can be done.
    ReportError(e.what());
    return kNotCompleted;
  }
  if (options.data) engine->SetSourcePath(*options.data);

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
