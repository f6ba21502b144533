#pragma once
// The window interface on a console: message boxes go to standard error,
// progress to standard output, and nothing waits for input.
#include <chrono>
#include <cstdio>
#include <string>

#include "time_left.h"
#include "window.h"

namespace cli {

class ConsoleWindow : public transfer::Window {
 public:
  // `terminal`: the output is a terminal, so progress redraws one line in
  // place; otherwise it prints a line per stage start and per tenth done.
  ConsoleWindow(std::string folder, std::FILE* out, std::FILE* err, bool terminal);

  // "caption: text", each carriage return of the text a line break.
  void ShowModalMessage(const std::string& text, const std::string& caption) override;
  void ShowProgress(const std::string&) override {}
  void SetTransferEnabled(bool) override {}
  std::string FolderText() override { return folder_; }
  void FocusFolder() override {}

  bool WantsStageTotals() const override { return true; }
  void RunPlanned(const std::vector<long>& stage_totals) override;
  void StageStarted(int stage, const std::string& name, long total) override;
  void StageAdvanced(long done) override;
  void RunEnded() override;

  // Ends the progress display (the terminal line is finished); safe to call
  // more than once.
  void EndProgress();
  long boxes() const { return boxes_; }

 private:
  using Clock = std::chrono::steady_clock;
  double StageSeconds() const;
  std::string Prefix() const;
  // ", kalan ~2 dk 05 sn" once the time left is known, else empty.
  std::string TimeLeftText(const char* separator) const;
  void Redraw();
  void ClearLine();
  void FinishStage();

  std::string folder_;
  std::FILE* out_;
  std::FILE* err_;
  bool terminal_;
  long boxes_ = 0;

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
};

}  // namespace cli
