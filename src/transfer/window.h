#pragma once
// All that the transfer engine needs of the operator's window. Texts are UTF-8.
//
// What a callback may do
// - Every call comes on the thread that called the engine (OpenTargetDatabase,
//   RunTransfer), between two database calls, never during one.
// - A callback may process the window's events (ShowProgress and Preparing
//   may; a box does). What those events do to the engine is limited to reading it
//   (running, last_run_end, run_mode, OneTransaction, target_state,
//   failure_boxes, last_run_stats, UnfinishedRunState) and to CancelCalls.
//   They must not start RunTransfer again: the engine is not re-entrant (the
//   window rests its transfer button while SetTransferEnabled(false) holds).
//   OpenTargetDatabase does nothing during a run.
// - A front end stops a run by throwing RunStopped, during a run, from a call
//   of the class's first section below (so does any other exception derived
//   from std::exception, except fb::Error, which the engine takes for a
//   database's). The calls of its second section never throw. The engine
//   does not catch it; it leaves RunTransfer as it was thrown, and then:
//   - before the exception leaves, the engine has rolled back what the target
//     transaction held uncommitted (in one transaction, the whole run;
//     otherwise at most the row under way, or a failed purge's part whose
//     box threw), as at every end of a run (RunLock): nothing is left for a
//     front end to roll back;
//   - every walked row of the stage is counted once, as written, skipped,
//     failed or under way (StageStats::interrupted): a row whose write waited
//     in a batch, or whose outcome the window had not been shown yet, is under
//     way; a failed write whose FailedWrite threw is not counted as failed nor
//     in failure_boxes;
//   - last_run_end() stays RunEnd::kNone, target_state() says what is
//     committed, and UnfinishedRunState() the ending line.
//   From RunCompleted on, the run has completed and is committed
//   (last_run_end() is kCompleted): a throw from its last calls (the empty
//   status) still leaves RunTransfer, but the front ends do not stop there.
// - Outside a run (OpenTargetDatabase's boxes, FolderText, FocusFolder) the
//   front ends do not throw: nothing there is guarded for it.
// - What a front end must tell apart comes as a call of its own, never as a
//   text to recognise: a failed write with its product, a refusal with its
//   reason, the run's completion. Their texts are the engine's (texts.h); the
//   default of each shows them as the box or status it always was.
#include <stdexcept>
#include <string>
#include <vector>

#include "eczlib/eczlib.h"
#include "transfer/stages.h"
#include "transfer/texts.h"

namespace transfer {

struct Product;

// What the front ends throw to stop a run (above). Its text is the reason a
// report gives for a run or check that the operator stopped.
class RunStopped : public std::runtime_error {
 public:
  RunStopped() : std::runtime_error("Aktarım kullanıcı tarafından durduruldu") {}
};

// Why an opening or a run was refused before it changed anything.
enum class Refusal {
  kNoProgramFolder,  // opening: the folder chooser names no folder
  kNoConfigFile,     // opening: no EczConfig.ini in the program folder
  kNoTarget,         // run: no target database is open
  kNoSourceFile,     // run: the source database file is not there
  kAnotherRun,       // run: another run or check holds the database (RunLock)
};

class Window : public eczlib::MessageBoxes {
 public:
  // ------------------------------------------------------------ may stop a run
  // During a run, each of these may throw RunStopped; outside one, none does.

  // ShowModalMessage (MessageBoxes) is of this section: the boxes that need
  // no telling apart (a failed purge, a failed connection).

  // Sets the status line (the empty text clears it). A window may process
  // its pending events here, and may paint only every few tens of
  // milliseconds in a stage of many rows, so long as a box always comes over
  // the status of its own row.
  virtual void ShowProgress(const std::string& text) = 0;
  // During a run's preparation, before the purge (the walks of the source,
  // which take seconds on a large one, and the statements' preparation):
  // every few hundred milliseconds, and once right before the purge. Nothing
  // to show, the status line keeps its text; a window processes its events,
  // so that a close asked for now is answered before the purge, and may
  // throw to stop the run: nothing has changed then.
  virtual void Preparing() {}
  // A failed write's box ("Dikkat", `text`), and the stock item (code, name,
  // barcode; UTF-8) the row was written for, which the status line shows.
  virtual void FailedWrite(const std::string& text, const Product& product) {
    (void)product;
    ShowModalMessage(text, texts::kCaptionAttention);
  }
  // The opening or the run is refused, with nothing changed: the box's text
  // and caption, as shown by default.
  virtual void Refused(Refusal reason, const std::string& text, const std::string& caption) {
    (void)reason;
    ShowModalMessage(text, caption);
  }

  // Progress beyond the status line, for front ends that show it; the status
  // line and the boxes stay the operator's record of the run.
  // The rows each phase of kStages will walk (-1 when not known): the source
  // rows of the four stages, then the stock items the diagnosis stage's
  // second pass will walk; told once at a run's start when the window wants
  // totals.
  virtual void RunPlanned(const std::vector<long>& stage_totals) { (void)stage_totals; }
  // A phase of kStages begins (the second diagnosis pass under its stage's
  // number); `total` is the number of rows of its walk, or -1 when it is not
  // known.
  virtual void StageStarted(const Stage& stage, long total) { (void)stage, (void)total; }
  virtual void StageAdvanced(long done) { (void)done; }
  // A run in one transaction has done its stages and now commits them
  // (`committing`) or rolls them back (a check): a phase of its own, which can
  // take seconds.
  virtual void RunClosing(bool committing) { (void)committing; }

  // ------------------------------------------------------------ never throw
  // RunCompleted's and CompletionBox's defaults pass to ShowProgress and
  // ShowModalMessage: a front end that may throw from those overrides them.
  virtual void SetTransferEnabled(bool enabled) = 0;
  // The folder chooser's text, and giving it the keyboard focus.
  virtual std::string FolderText() = 0;
  virtual void FocusFolder() = 0;
  // Whether to be told the totals (RunPlanned). The source rows are counted
  // anyway: by the walks that check the source before the purge in the
  // default mode, by a count of each walk in one transaction; the stock
  // items of the second diagnosis pass cost one count on the target.
  virtual bool WantsStageTotals() const { return false; }
  // The run has completed: everything is committed (a check's rolled back).
  // The first of the run's last calls, then SetTransferEnabled(true), the
  // empty status, RunEnded and, but after a check, CompletionBox. `status`
  // is the status line's text, shown as ShowProgress shows one.
  virtual void RunCompleted(const std::string& status) { ShowProgress(status); }
  // The run's progress display ends: after a failed purge, and at completion
  // (not after a refusal, nor when an exception leaves the run).
  virtual void RunEnded() {}
  // The box that ends a completed run that changed the data ("Uyarı",
  // `text`).
  virtual void CompletionBox(const std::string& text) { ShowModalMessage(text, texts::kCaptionWarning); }
};

}  // namespace transfer
