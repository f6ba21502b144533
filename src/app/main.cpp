// Aktarim: starts the application, creates the window and runs its events
// until the operator closes it.
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/frmaktarim.h"
#include "app/messageboxes.h"
#include "app/translation.h"
#include "db/platform.h"
#include "db/text.h"
#include "eczlib/eczlib.h"

int main(int argc, char* argv[]) {
  // Taken before Qt removes its own options from argv: every argument counts
  // when the configuration section is chosen.
  const std::vector<std::string> args = platform::CommandLineArguments(argc, argv);

  QApplication application(argc, argv);
  app::InstallQtTranslation(application);
  eczlib::SetCommandLine(args);
  eczlib::SetApplicationTitle(eczlib::ApplicationTitle(platform::ExecutablePath()));

  std::unique_ptr<TFrmAktarim> window;
  try {
    window = std::make_unique<TFrmAktarim>();
  } catch (const std::exception& e) {
    // Mostly the database client library that cannot be loaded; its text
    // names the library.
    app::MessageBoxes::Show(nullptr, app::BoxIcon::kCritical, eczlib::ApplicationTitle(),
                            eczlib::ErrorReportText(fb::MessageToUtf8(e.what())));
    return 1;
  }
  // The command line wins over the installation's setting. Other arguments
  // are the configuration's business (CONFIG=) or ignored.
  for (const std::string& arg : args) {
    if (arg == "--single-transaction") window->engine().SetRunMode(transfer::RunMode::kSingleTransaction);
    if (arg == "--no-single-transaction") window->engine().SetRunMode(transfer::RunMode::kPerRowCommit);
  }
  window->show();
  const int status = application.exec();
  // Releasing the window ends the engine: what its transactions still hold is
  // committed and both databases are detached.
  window.reset();
  return status;
}
