#include "app/messageboxes.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QPointer>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

MessageBoxes::Handler& InstalledHandler() {
  static MessageBoxes::Handler handler;
  return handler;
}

MessageBoxes::AskHandler& InstalledAskHandler() {
  static MessageBoxes::AskHandler handler;
  return handler;
}

// Test hook for tests that start the real program in another process, where no
// handler can be installed: with AKTARIM_TEST_AUTO_ANSWER set (not empty), a
// box is written to standard error and answered at once.
bool AutoAnswer() {
  const char* v = std::getenv("AKTARIM_TEST_AUTO_ANSWER");
  return v && *v;
}

std::atomic<bool> g_abandoned{false};

// A box whose text nobody will read on the screen, on standard error as a
// console shows it.
void WriteAbandoned(const std::string& caption, const QString& shown) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), shown.toStdString().c_str());
  std::fflush(stderr);
}

// The boxes open now, innermost last (each one's event loop runs inside the
// one before), on the window's thread.
struct OpenBox {
  QPointer<QMessageBox> box;
  std::string caption;
  QString shown;
};
std::vector<OpenBox>& OpenBoxes() {
  static std::vector<OpenBox> boxes;
  return boxes;
}

// Shows `box` until it is closed, as one of the open boxes.
void Exec(QMessageBox& box, const std::string& caption, const QString& shown) {
  OpenBoxes().push_back({&box, caption, shown});
  box.exec();
  auto& open = OpenBoxes();
  open.erase(std::remove_if(open.begin(), open.end(), [&](const OpenBox& o) { return o.box == &box; }), open.end());
}

// On the window's thread: every box and dialog open is closed (rejected: a
// box that asks gives its fallback), its text written first. A box's
// event loop ends once control returns to it.
void CloseOpenBoxes() {
  for (const OpenBox& open : OpenBoxes())
    if (open.box && open.box->isVisible()) WriteAbandoned(open.caption, open.shown);
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog->isVisible()) dialog->reject();
  }
}

}  // namespace

void MessageBoxes::SetAbandoned(bool abandoned) {
  if (g_abandoned.exchange(abandoned) || !abandoned) return;
  if (QCoreApplication* application = QCoreApplication::instance())
    QMetaObject::invokeMethod(application, CloseOpenBoxes, Qt::QueuedConnection);
}

bool MessageBoxes::Abandoned() { return g_abandoned.load(); }

void MessageBoxes::SetHandler(Handler handler) { InstalledHandler() = std::move(handler); }

void MessageBoxes::SetAskHandler(AskHandler handler) { InstalledAskHandler() = std::move(handler); }

QString MessageBoxes::DisplayText(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

int MessageBoxes::CaptionWidth(const QString& caption) {
  QFont font = QApplication::font();
  font.setBold(true);
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 1.2);
  // The window's icon on the left, three buttons on the right, and margins.
  constexpr int kTitleBarReserve = 160;
  return QFontMetrics(font).horizontalAdvance(caption) + kTitleBarReserve;
}

std::unique_ptr<QMessageBox> MessageBoxes::Build(QWidget* parent, BoxIcon icon, const std::string& caption,
                                                 const std::string& text) {
  auto box = std::make_unique<QMessageBox>(icon == BoxIcon::kCritical ? QMessageBox::Critical : QMessageBox::NoIcon,
                                           QString::fromStdString(caption), DisplayText(text), QMessageBox::Ok,
                                           parent);
  // Error texts may quote names with "<" or "&"; never read them as markup.
  box->setTextFormat(Qt::PlainText);
  // A box sizes itself to its text and ignores a minimum width; a spacer
  // across its grid keeps it as wide as its caption needs, so that a short
  // text ("İşlem Tamam") does not leave the caption cut to "...".
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(CaptionWidth(box->windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
  return box;
}

void MessageBoxes::Show(QWidget* parent, BoxIcon icon, const std::string& caption, const std::string& text) {
  const QString shown = DisplayText(text);
  if (Abandoned()) {
    WriteAbandoned(caption, shown);
    return;
  }
  if (const Handler& handler = InstalledHandler()) {
    handler(icon, caption, shown.toStdString());
    return;
  }
  if (AutoAnswer()) {
    std::fprintf(stderr, "[%s] %s: %s\n", icon == BoxIcon::kCritical ? "critical" : "box", caption.c_str(),
                 shown.toStdString().c_str());
    return;
  }
  Exec(*Build(parent, icon, caption, text), caption, shown);
}

int MessageBoxes::Ask(QWidget* parent, const std::string& caption, const std::string& text,
                      const std::vector<std::string>& answers, int fallback) {
  const QString shown = DisplayText(text);
  if (Abandoned()) {
    WriteAbandoned(caption, shown);
    return fallback;
  }
  if (const AskHandler& handler = InstalledAskHandler()) return handler(caption, shown.toStdString(), answers, fallback);
  if (const Handler& handler = InstalledHandler()) {
    handler(BoxIcon::kNone, caption, shown.toStdString());
    return fallback;
  }
  if (AutoAnswer()) {
    std::fprintf(stderr, "[ask] %s: %s\n", caption.c_str(), shown.toStdString().c_str());
    return fallback;
  }
  std::unique_ptr<QMessageBox> box = Build(parent, BoxIcon::kNone, caption, text);
  box->setStandardButtons(QMessageBox::NoButton);
  std::vector<QPushButton*> buttons;
  for (const std::string& answer : answers)
    buttons.push_back(box->addButton(QString::fromStdString(answer), QMessageBox::AcceptRole));
  box->setDefaultButton(buttons.at(fallback));
  box->setEscapeButton(buttons.at(fallback));
  Exec(*box, caption, shown);
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box->clickedButton() == buttons[i]) return static_cast<int>(i);
  return fallback;
}

}  // namespace app
