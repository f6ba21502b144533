#include "messageboxes.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

MessageBoxes::Handler& InstalledHandler() {
  static MessageBoxes::Handler handler;
  return handler;
}

// Test hook for tests that start the real program in another process, where no
// handler can be installed: with AKTARIM_TEST_AUTO_ANSWER set (not empty), a
// box is written to standard error and answered at once.
bool AutoAnswer() {
  const char* v = std::getenv("AKTARIM_TEST_AUTO_ANSWER");
  return v && *v;
}

}  // namespace

void MessageBoxes::SetHandler(Handler handler) { InstalledHandler() = std::move(handler); }

QString MessageBoxes::DisplayText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

void MessageBoxes::Show(QWidget* parent, BoxIcon icon, const std::string& caption, const std::string& text) {
  const QString shown = DisplayText(text);
  if (const Handler& handler = InstalledHandler()) {
    handler(icon, caption, shown.toStdString());
    return;
  }
  if (AutoAnswer()) {
    std::fprintf(stderr, "[%s] %s: %s\n", icon == BoxIcon::kCritical ? "critical" : "box", caption.c_str(),
                 shown.toStdString().c_str());
    return;
  }
  QMessageBox box(icon == BoxIcon::kCritical ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QString::fromStdString(caption), shown, QMessageBox::Ok, parent);
  // Error texts may quote names with "<" or "&"; never read them as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace app
