#pragma once
// The window interface on a console: message boxes go to standard error,
// progress to standard output, and nothing waits for input.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "transfer/engine.h"
#include "transfer/time_left.h"
#include "transfer/window.h"

namespace cli {

class ConsoleWindow : public transfer::Window {
 public:
  // `terminal`: the output is a terminal, so progress redraws one line in
  // place, fitted to its width; otherwise it prints a line per stage start
  // and per tenth done.
  ConsoleWindow(std::string folder, std::FILE* out, std::FILE* err, bool terminal);

  // Set when the operator asks the program to stop; read at every progress
  // call of the run.
  void SetStopFlag(const std::atomic<int>* stop) { stop_ = stop; }
  // The source file as the command line gave it (empty: the default beside
  // the executable), for the message about a missing source.
  void SetSourceGiven(std::string path) { source_given_ = std::move(path); }
  // Whether the run works in one transaction (progress and closing texts).
  void SetOneTransaction(bool one) { one_transaction_ = one; }

  // "caption: text", each carriage return of the text a line break.
  void ShowModalMessage(const std::string& text, const std::string& caption) override;
  // A box as ShowModalMessage's, followed by the stock item it was written for.
  void FailedWrite(const std::string& text, const transfer::Product& product) override;
  // A box as ShowModalMessage's; the console knows more than the window's
  // words of some: which file, which folder.
  void Refused(transfer::Refusal reason, const std::string& text, const std::string& caption) override;
  void ShowProgress(const std::string& text) override;
  // The run's end comes when everything is committed: the run has completed,
  // whatever was asked meanwhile.
  void RunCompleted(const std::string& status) override;
  // Kept for the program to print as its ending (TakeCompletion).
  void CompletionBox(const std::string& text) override;
  // A stop asked for during the preparation comes before the purge.
  void Preparing() override { ThrowIfStopped(); }
  void SetTransferEnabled(bool) override {}
  std::string FolderText() override { return folder_; }
  void FocusFolder() override {}

  bool WantsStageTotals() const override { return true; }
  void RunPlanned(const std::vector<long>& stage_totals) override;
  void StageStarted(const transfer::Stage& stage, long total) override;
  void StageAdvanced(long done) override;
  void RunClosing(bool committing) override;
  void RunEnded() override;

  // From any thread: whether the run has completed (its closing status
  // text came): an interruption from then on stops nothing.
  bool Completed() const { return completed_.load(); }
  // From any thread: the program is stopping; the progress shows `text`
  // (where it is a terminal line, in place of the stage's) from now on.
  void ShowStopping(const std::string& text);
  // From any thread, right before the program ends at once: the progress
  // line is finished, so that what follows starts on a line of its own.
  // Gives up after a second rather than wait for output that is stuck.
  void FinishForExit();
  // Whether writing the progress (or the summary after it) failed: its
  // stream was closed, as a pipe whose reader has gone.
  bool OutputFailed() const;
  // Ends the progress display (the terminal line is finished); safe to call
  // more than once.
  void EndProgress();
  // Shows the closing of a run that the program itself ends (the rollback
  // after an interruption) until EndProgress.
  void ShowClosing(bool committing);
  // The closing commit failed: rolled back after it (`rolled_back`), or its
  // answer never came. The closing line says so instead of "kaydedildi".
  void CommitFailed(bool rolled_back);
  long boxes() const { return boxes_; }
  // The completion box ("Uyarı: İşlem Tamam") the run showed, kept for the
  // program to print as its ending; empty when there was none. Cleared.
  std::string TakeCompletion();
  // The last box's text as written to standard error, without its caption.
  const std::string& last_box_text() const { return last_box_text_; }
  // The time the current (or last) stage has taken so far.
  double StageSeconds() const;
  // The time the closing commit or rollback took; negative when there was none.
  double closing_seconds() const { return closing_seconds_; }
  bool closing_committed() const { return closing_committed_; }

  // The progress line fitted to `columns` (0: no limit): the least telling
  // parts go first, then the line is cut. Public for the tests.
  static std::string FitLine(const std::string& prefix, const std::string& bar, const std::string& counts,
                             const std::string& seconds, const std::string& left, size_t columns);

 private:
  using Clock = std::chrono::steady_clock;
  // Throws transfer::RunStopped once the operator asked the program to stop
  // (Ctrl+C): the run ends as it does at any error that escapes it.
  void ThrowIfStopped() const;
  // A box on standard error; `product`: a failed write's stock item.
  void Box(const std::string& text, const std::string& caption, const transfer::Product* product);
  std::string Prefix() const;
  // ", kalan ~2 dk 05 sn" (or a range, "kalan 2-4 dk") once the time left is
  // known, else empty.
  std::string TimeLeftText(const char* separator) const;
  void Redraw();
  void ClearLine();
  void FinishStage();
  void FinishClosing();
  // Every write to the progress stream, from either thread, holds this.
  using Lock = std::unique_lock<std::recursive_timed_mutex>;
  Lock Locked() const { return Lock(mutex_); }

  mutable std::recursive_timed_mutex mutex_;
  std::string stopping_;  // under mutex_

  std::string folder_;
  std::FILE* out_;
  std::FILE* err_;
  bool terminal_;
  const std::atomic<int>* stop_ = nullptr;
  std::atomic<bool> completed_{false};
  std::string source_given_;
  bool one_transaction_ = false;
  long boxes_ = 0;
  std::string last_box_text_;
  std::string completion_;

  bool in_stage_ = false;
  int stage_ = 0;
  std::string name_;
  long total_ = -1;
  long done_ = 0;
  int tenths_ = 0;  // tenths already reported
  Clock::time_point stage_start_;
  Clock::time_point last_draw_;
  transfer::TimeLeft time_left_;
  bool line_shown_ = false;

  bool closing_ = false;
  bool closing_committed_ = false;
  enum class CommitEnd { kNone, kRolledBack, kUnknown } commit_failed_ = CommitEnd::kNone;
  Clock::time_point closing_start_;
  double closing_seconds_ = -1;
};

}  // namespace cli
