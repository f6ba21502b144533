#pragma once
// All that the transfer engine needs of the operator's window. Texts are UTF-8.
#include <string>
#include <vector>

#include "eczlib/eczlib.h"

namespace transfer {

struct Product;

class Window : public eczlib::MessageBoxes {
 public:
  // Sets the status line (the empty text clears it) and lets the window
  // process its pending events before returning.
  virtual void ShowProgress(const std::string& text) = 0;
  virtual void SetTransferEnabled(bool enabled) = 0;
  // The folder chooser's text, and giving it the keyboard focus.
  virtual std::string FolderText() = 0;
  virtual void FocusFolder() = 0;

  // Progress beyond the status line, for front ends that show it; the status
  // line and the boxes stay the operator's record of the run.
  // Whether to be told the totals (RunPlanned). The source rows are counted
  // anyway, by the walks that check the source before the purge; the stock
  // items of the second diagnosis pass cost one count on the target.
  virtual bool WantsStageTotals() const { return false; }
  // The source rows each stage will walk (1 to 4; -1 when not known), then
  // the stock items the diagnosis stage's second pass will walk, told once at
  // a run's start when the window wants totals.
  virtual void RunPlanned(const std::vector<long>& stage_totals) { (void)stage_totals; }
  // `stage` counts 1 to 4 (the second diagnosis pass repeats 4); `total` is
  // the number of rows of the stage's walk, or -1 when it is not known.
  virtual void StageStarted(int stage, const std::string& name, long total) { (void)stage, (void)name, (void)total; }
  virtual void StageAdvanced(long done) { (void)done; }
  // A run in one transaction has done its stages and now commits them
  // (`committing`) or rolls them back (a check): a phase of its own, which can
  // take seconds.
  virtual void RunClosing(bool committing) { (void)committing; }
  // Told right before a failed write's box: the stock item (code, name,
  // barcode; UTF-8) the row was written for, which the status line shows.
  virtual void FailedWriteProduct(const Product& product) { (void)product; }
  virtual void RunEnded() {}
};

}  // namespace transfer
