#pragma once
// The program's one window: the notice, the folder chooser with the
// open-database button, the transfer button and the status line. It owns the
// transfer engine and is the engine's Window.
#include <QString>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/platform.h"
#include "transfer/engine.h"
#include "transfer/window.h"

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace app {
class StageBar;
}

class TFrmAktarim : public QWidget, public transfer::Window {
  Q_OBJECT

 public:
  // Given the parent and the folder to start at (empty: anywhere), returns the
  // folder the operator confirmed, or nothing when the dialog was cancelled.
  using FolderDialog = std::function<std::optional<QString>(QWidget* parent, const QString& start)>;

  // Loads the database client library through the engine; throws
  // fb::ClientLoadError when it cannot.
  explicit TFrmAktarim(QWidget* parent = nullptr);
  ~TFrmAktarim() override;

  transfer::Engine& engine() { return *engine_; }
  // Replaces the folder dialog (tests answer it without a screen); an empty
  // function brings back the window's own dialog.
  void SetFolderDialog(FolderDialog dialog);

  // The program is told to end (app/session_end.h): from any thread. A run
  // under way stops as at the operator's "Durdur" (its database call under
  // way is cancelled, unless it is a commit), and the window closes once the
  // run has said how it ended; its boxes, open or to come, go to standard
  // error (MessageBoxes::SetAbandoned).
  void RequestEnd(platform::Interrupt what);
  // From any thread, for a program that ends at once: the line that says
  // what the target holds as far as is known now (empty when no run is cut
  // short), and the exit status.
  std::string EndingAtOnce(int& status) const;
  // After the end was asked for: the exit status (0, or, for a run that it
  // cut short, 2, or 130 after Ctrl+C, as the console's); -1 when it was not.
  int EndStatus() const;

  // transfer::Window
  void ShowModalMessage(const std::string& text, const std::string& caption) override;
  void ShowProgress(const std::string& text) override;
  void Preparing() override;
  void SetTransferEnabled(bool enabled) override;
  std::string FolderText() override;
  void FocusFolder() override;
  bool WantsStageTotals() const override { return true; }
  void RunPlanned(const std::vector<long>& stage_totals) override;
  void StageStarted(const transfer::Stage& stage, long total) override;
  void StageAdvanced(long done) override;
  void RunClosing(bool committing) override;
  void FailedWrite(const std::string& text, const transfer::Product& product) override;
  void Refused(transfer::Refusal reason, const std::string& text, const std::string& caption) override;
  void RunCompleted(const std::string& status) override;
  void RunEnded() override;
  void CompletionBox(const std::string& text) override;

  // From this box of one failure on, each of its boxes also offers to go on
  // without the others (the ones before have a single OK button).
  static constexpr int kFailureOfferedFrom = 3;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildElements();
  void FormCreate();
  void BrowseFolder();
  void LMDBrowseEditBrowse();
  void Button4Click();
  void Button1Click();
  // The elements that start something of their own rest during a run.
  void SetRunning(bool running);
  // Asked when the window is closed during a run; true: stop the run.
  bool AskToStop();
  // Throws when the operator asked to stop the run.
  void StopIfAsked() const;
  // A run stopped (transfer::RunStopped, or the end of the program): rolled back, and
  // its ending line in a box.
  void Stopped();
  // On the window's thread, once the end was asked for: a run under way
  // stops, and the window closes.
  void EndSession();
  // A box of a run (`show`), unless a stop was asked for: then the run stops
  // instead (before the box, or once it is closed).
  void StoppableBox(const std::function<void()>& show);
  // A failed write's box, unless the operator chose to go on without further
  // boxes of its failure.
  void ShowFailedWrite(const std::string& text, const std::string& caption);
  // The status line's text. The window processes its pending events (and
  // paints the line) at once when `now`, else when its throttle says so
  // (Breathe).
  void SetStatus(const std::string& text, bool now);
  // Whether the window processes its events at this status text: at every
  // one of a phase's first rows, then at most every kBreatheEvery.
  bool BreatheDue(std::chrono::steady_clock::time_point now) const;
  // The status line takes the latest text, and the window processes its
  // pending events.
  void Breathe();
  // The status line takes the latest text, if it has not yet.
  void ShowStatusText();
  // The status line emptied, nothing waiting to be shown on it.
  void ClearStatus();
  // For the completion box: the writes that failed, by failure.
  std::string FailureSummary() const;
  // The browse button at the folder chooser's right end.
  void PlaceBrowseButton();
  // Runs one event handler; an error that escapes it gets the top-level
  // error report, and the window then waits for the operator. For a
  // transfer run (`run`), the report says what the data is in, and the
  // window no longer shows a run under way.
  void Guarded(const std::function<void()>& handler, bool run = false);
  // The caption names the open target database, if one is open.
  void ShowOpenDatabase();

  std::unique_ptr<transfer::Engine> engine_;
  FolderDialog folder_dialog_;
  bool close_requested_ = false;
  // Set by the operator's "Durdur", or from another thread by the end.
  std::atomic<bool> stop_requested_{false};
  // From the transfer button's press until its handler returns (the run's
  // last box and its report included), and whether that run has completed.
  std::atomic<bool> run_under_way_{false};
  std::atomic<bool> run_completed_{false};
  // The program's end (RequestEnd): asked for, why, whether it came while a
  // run was under way, and handled on the window's thread.
  std::atomic<bool> end_requested_{false};
  std::atomic<int> end_reason_{0};
  std::atomic<bool> end_during_run_{false};
  bool ending_ = false;
  // The run's failed writes: by failure (the failure text and the error
  // without its row's values), and by failure text in the order first met.
  struct Failure {
    int count = 0;
    bool silenced = false;
  };
  std::map<std::string, Failure> failures_;
  struct FailureTotal {
    std::string text;
    long count = 0;
    long unshown = 0;
  };
  std::vector<FailureTotal> failure_totals_;

  // The status line's latest text and whether the line has taken it: at the
  // rate of thousands a second, the texts are kept, and the line takes the
  // latest when the window next processes its events, before a box, and at
  // the run's end (SetStatus).
  std::string status_;
  bool status_shown_ = true;
  // The status texts of the current phase so far, and the last time the
  // window processed its events.
  long phase_texts_ = 0;
  std::chrono::steady_clock::time_point breathed_{};

  QFrame* Panel4 = nullptr;
  QLabel* Label3 = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* LMDBrowseEdit = nullptr;
  QToolButton* LMDBrowseButton = nullptr;
  QPushButton* Button4 = nullptr;
  QFrame* Panel2 = nullptr;
  QPushButton* Button1 = nullptr;
  app::StageBar* ProgressBar = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* LblPrg = nullptr;
};
