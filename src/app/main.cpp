// Aktarim: starts the application, creates the window and runs its events
// until the operator closes it.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/frmaktarim.h"
#include "app/messageboxes.h"
#include "app/session_end.h"
#include "app/translation.h"
#include "db/platform.h"
#include "db/text.h"
#include "eczlib/eczlib.h"

int main(int argc, char* argv[]) {
  // First, before Qt's threads and the database client: SIGTERM, SIGHUP,
  // Ctrl+C and the session's end stop a run as the operator's close does.
  app::WatchSessionEnd();
  // Taken before Qt removes its own options from argv: every argument counts
  // when the configuration section is chosen.
  const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);

  QApplication application(argc, argv);
  app::InstallQtTranslation(application);
  eczlib::SetApplicationTitle(eczlib::ApplicationTitle(platform::ExecutablePath()));

  std::unique_ptr<TFrmAktarim> window;
  try {
    window = std::make_unique<TFrmAktarim>();
  } catch (const std::exception& e) {
    // Mostly the database client library that cannot be loaded; its text
    // names the library.
    app::MessageBoxes::Show(nullptr, app::BoxIcon::kCritical, eczlib::ApplicationTitle(),
                            eczlib::ErrorReportText(fb::MessageToUtf8(e.what())));
    app::SessionEndDone(1);
    platform::InterruptHandled();
    return 1;
  }
  // The command line chooses the configuration's section (CONFIG=), and wins
  // over the installation's setting of the mode; other arguments are ignored.
  window->engine().SetConfigSection(eczlib::ConfigSectionName(args));
  for (const std::string& arg : args) {
    if (arg == "--single-transaction") window->engine().SetRunMode(transfer::RunMode::kSingleTransaction);
    if (arg == "--no-single-transaction") window->engine().SetRunMode(transfer::RunMode::kPerRowCommit);
  }
  app::SetSessionWindow(window.get());
  int status = 0;
  // Told to end before there was a window: there is nothing to stop.
  if (!app::SessionEnding()) {
    window->show();
    status = application.exec();
  }
  if (const int end_status = window->EndStatus(); end_status >= 0) status = end_status;
  app::SetSessionWindow(nullptr);
  // Releasing the window ends the engine: what its transactions still hold is
  // committed and both databases are detached.
  window.reset();
  app::SessionEndDone(status);
  platform::InterruptHandled();
  return status;
}
