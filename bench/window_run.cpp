// aktarim-window-run: one whole run through the window program's own
// window, timed from the transfer button to the completion box ("İşlem
// Tamam"), as an operator meets it; beside `aktarim-cli`'s "Toplam" on the
// same data it says what the window costs (docs/performance.md, "The window
// against the console"). Not a test: it measures.
//
//   aktarim-window-run FOLDER [--single] [--close-at SECONDS]
//       FOLDER holds ECZANE.FDB, DATA.FDB and EczConfig.ini (make-sample).
//       The window is shown (Qt's offscreen platform or an X display), its
//       folder chooser given FOLDER, "Database Aç" pressed, then the transfer
//       button; its boxes go to standard error, answered at once.
//       --single: the run in one transaction. --close-at: the window is
//       closed that many seconds after the button and its question answered
//       "Durdur": how long the window took to notice the close, and to show
//       the stop's box.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/frmaktarim.h"
#include "app/messageboxes.h"
#include "transfer/texts.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: aktarim-window-run FOLDER [--single] [--close-at SECONDS]\n");
    return 64;
  }
  std::string folder = argv[1];
  if (folder.back() != '/') folder += '/';
  bool single = false;
  double close_at = -1;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--single") == 0) single = true;
    if (std::strcmp(argv[i], "--close-at") == 0 && i + 1 < argc) close_at = std::atof(argv[++i]);
  }
  QApplication application(argc, argv);

  Clock::time_point start{};
  double completed = -1, stop_box = -1, close_asked = -1;
  int boxes = 0;
  app::MessageBoxes::SetHandler([&](app::BoxIcon, const std::string& caption, const std::string& text) {
    ++boxes;
    if (start == Clock::time_point{}) {
      std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
      return;
    }
    const double t = Since(start);
    if (caption == texts::kCaptionWarning && text.rfind(texts::kRunFinishedBox, 0) == 0) completed = t;
    if (text.rfind("Aktarım durduruldu.", 0) == 0) stop_box = t;
    std::fprintf(stderr, "%.3f s %s: %s\n", t, caption.c_str(), text.c_str());
  });
  app::MessageBoxes::SetAskHandler(
      [&](const std::string&, const std::string&, const std::vector<std::string>&, int) {
        close_asked = Since(start);
        return 0;  // "Durdur"
      });

  TFrmAktarim window;
  if (single) window.engine().SetRunMode(transfer::RunMode::kSingleTransaction);
  window.engine().SetSourcePath(folder + "DATA.FDB");
  window.show();
  QApplication::processEvents();
  window.findChild<QLineEdit*>("LMDBrowseEdit")->setText(QString::fromStdString(folder));
  window.findChild<QPushButton*>("Button4")->click();
  if (!window.engine().target().Connected()) {
    std::fprintf(stderr, "aktarim-window-run: the database did not open\n");
    return 2;
  }
  // The close, queued: the window meets it when it next processes its events.
  if (close_at >= 0)
    QTimer::singleShot(static_cast<int>(close_at * 1000), Qt::PreciseTimer, &window, [&] { window.close(); });
  start = Clock::now();
  window.findChild<QPushButton*>("Button1")->click();
  const double returned = Since(start);

  std::printf("window: %.2f s from the transfer button to %s", completed >= 0 ? completed : returned,
              completed >= 0 ? "the completion box" : "the run's end (no completion box)");
  std::printf(", %d boxes\n", boxes);
  if (close_at >= 0) {
    std::printf("close at %.2f s: asked at %.3f s (%.0f ms later), the stop's box at %.3f s\n", close_at,
                close_asked, close_asked >= 0 ? (close_asked - close_at) * 1000 : -1.0, stop_box);
  }
  for (const auto& s : window.engine().last_run_stats())
    std::printf("  %-28s %7ld rows %8.2f s\n", s.name.c_str(), s.walked, s.seconds);
  return completed >= 0 || close_at >= 0 ? 0 : 2;
}
