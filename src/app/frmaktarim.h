#pragma once
// The program's one window: the notice, the folder chooser with the
// open-database button, the transfer button and the status line. It owns the
// transfer engine and is the engine's Window.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "engine.h"
#include "window.h"

class QCloseEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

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

  // transfer::Window
  void ShowModalMessage(const std::string& text, const std::string& caption) override;
  void ShowProgress(const std::string& text) override;
  void SetTransferEnabled(bool enabled) override;
  std::string FolderText() override;
  void FocusFolder() override;
  bool WantsStageTotals() const override { return true; }
  void RunPlanned(const std::vector<long>& stage_totals) override;
  void StageStarted(int stage, const std::string& name, long total) override;
  void StageAdvanced(long done) override;
  void RunClosing(bool committing) override;
  void RunEnded() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildElements();
  void FormCreate();
  void BrowseFolder();
  void LMDBrowseEditBrowse();
  void Button4Click();
  void Button1Click();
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

  QFrame* Panel4 = nullptr;
  QLabel* Label3 = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Label5 = nullptr;
  QLineEdit* LMDBrowseEdit = nullptr;
  QPushButton* Button4 = nullptr;
  QFrame* Panel2 = nullptr;
  QPushButton* Button1 = nullptr;
  app::StageBar* ProgressBar = nullptr;
  QFrame* Panel1 = nullptr;
  QLabel* LblPrg = nullptr;
};
