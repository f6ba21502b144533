#pragma once
// Every message box of the window program goes through here, so that the GUI
// tests can answer boxes without a person in front of the screen.
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace app {

enum class BoxIcon {
  kNone,      // the program's own boxes
  kCritical,  // the top-level error report and the failed start
};

class MessageBoxes {
 public:
  // Receives the box instead of the screen: icon, caption and the text as it
  // would be displayed (line breaks as "\n"). Returning closes the box.
  using Handler = std::function<void(BoxIcon icon, const std::string& caption, const std::string& text)>;

  // A modal box with a single OK button; returns when it is closed.
  static void Show(QWidget* parent, BoxIcon icon, const std::string& caption, const std::string& text);

  // The box Show shows, not yet shown: modal, one OK button, plain text, and
  // wide enough for the window manager to show its caption whole.
  static std::unique_ptr<QMessageBox> Build(QWidget* parent, BoxIcon icon, const std::string& caption,
                                            const std::string& text);
  // The width a box needs for its caption in a title bar: the caption in a
  // title bar's (larger, bold) font, with room for the window manager's icon
  // and buttons.
  static int CaptionWidth(const QString& caption);

  // A modal box that asks: the text with one button per answer. Returns the
  // index of the answer chosen; `fallback` is the default button and the
  // answer of a box closed without one (Escape, the title bar's close), so it
  // must be the answer that changes nothing.
  static int Ask(QWidget* parent, const std::string& caption, const std::string& text,
                 const std::vector<std::string>& answers, int fallback);

  // Test hook: while a handler is installed, no box reaches the screen.
  static void SetHandler(Handler handler);
  // Receives the boxes that ask and returns the index of the answer. Without
  // one, a box that asks goes to the handler above as a box of its own and is
  // answered with its fallback.
  using AskHandler = std::function<int(const std::string& caption, const std::string& text,
                                       const std::vector<std::string>& answers, int fallback)>;
  static void SetAskHandler(AskHandler handler);

  // Our texts end lines with "\r" (the notice with "\r\n"); Qt wants "\n".
  static QString DisplayText(const std::string& text);

  // From any thread: the program ends without its operator (the session
  // ends, the program is told to stop). From now on every box is written to
  // standard error ("caption: text") instead of shown, a box that asks
  // answering its fallback; the boxes and dialogs open now are closed, their
  // boxes' texts written likewise, as soon as the window's thread processes
  // its events (it may be inside one of them). False again (tests only):
  // boxes are shown again.
  static void SetAbandoned(bool abandoned);
  static bool Abandoned();
};

}  // namespace app
