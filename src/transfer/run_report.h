#pragma once
// The run's report: what the window, the observer and the front ends' summary
// learn of a run as it goes (the stages' figures and times, the stock item
// the status line names, the failed writes' boxes). Apart so that every count
// of a row is made here, by the stage loops and the writer alike, and the
// sums a summary relies on (walked = written + skipped + failed + under way)
// hold in one class.
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "transfer/stages.h"
#include "transfer/window.h"

namespace transfer {

// Figures of one stage of the last run, for the front ends' summaries.
struct StageStats {
  std::string name;
  long walked = 0;   // source rows (and, in the second diagnosis pass, stock rows) walked
  long written = 0;  // rows written
  long skipped = 0;  // rows that reached no stock item or needed no write
  long failed = 0;   // writes that failed and were reported
  // The rows under way when the run stopped (an error, an interruption):
  // the stage's last walked row, and in one transaction the rows whose
  // writes still waited in a batch. They were neither written nor skipped.
  // In every other stage walked = written + skipped + failed, except the
  // second diagnosis pass, whose walked and skipped count stock items and
  // whose written and failed count diagnosis rows.
  long interrupted = 0;
  double seconds = 0;
  const Stage* stage = nullptr;  // of kStages
};

// A stock item as the status line names it while a row is written for it
// (UTF-8), for the reports of a failed write.
struct Product {
  std::int32_t code = 0;
  std::string name;
  std::string barcode;  // the barcode the row reached it by
};

// A row of a stage's walk, as every write, registration and waiting event
// of it carries it: which stage, its number in the walk (the first is 1),
// and the stock item it reached (none yet before its lookup).
struct Row {
  const Stage* stage = nullptr;
  long number = 0;
  Product product;
};

// Told about a run's course, for tools that look at what a run does (the
// check). Called inside the run, on the target transaction's state.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The target before the purge, in the run's own transaction.
  virtual void BeforePurge() {}
  // A source row whose barcode reached no stock item (`stage` 1 to 4; the
  // second diagnosis pass does not walk source rows).
  virtual void Unmatched(int stage, const std::string& barcode_win1254) { (void)stage, (void)barcode_win1254; }
  // A stock item that the second diagnosis pass walks, by its second
  // barcode: source rows with that barcode reach a stock item after all.
  virtual void SecondBarcode(const std::string& barcode2_win1254) { (void)barcode2_win1254; }
  // A failed write's box (or a refused indication name's), as shown.
  // `product`: the stock item the row was written for.
  virtual void FailedWrite(int stage, const std::string& text, const Product& product) {
    (void)stage, (void)text, (void)product;
  }
  // Every stage has run and nothing of the run is committed yet (in the modes
  // of one transaction).
  virtual void BeforeEnd() {}
};

// A row's status line: "Stok : 125-ABC", after its stage's prefix.
std::string StockStatusText(const Stage& stage, const Product& product);
// The stock item a row reached, as the status line and a failed write's box
// name it.
Product ProductOf(std::int32_t stock_code, const std::string& stock_name_win1254, const std::string& barcode_win1254);

class RunReport {
 public:
  explicit RunReport(Window& window) : window_(window) {}

  Window& window() { return window_; }
  void SetObserver(RunObserver* observer) { observer_ = observer; }
  RunObserver* observer() const { return observer_; }

  // A run's start: no stages, no boxes yet.
  void Start();
  // The rows each phase's walk will reach (by kStages; -1 unknown), for
  // StageStarted.
  void SetTotals(std::vector<long> totals) { totals_ = std::move(totals); }

  // A stage of kStages and its figures.
  void BeginStage(const Stage& stage);
  // The walk reached its next row, under way until RowDone.
  Row StepStage();
  // The row's outcome is counted: it is no longer under way.
  void RowDone() { row_open_ = false; }
  // The row reached no stock item: skipped, and done.
  void Unmatched(const std::string& barcode_win1254);
  void Skipped();
  void Written();
  // Every row's write has run and been counted.
  void EndStage();
  // A stage that an error or an interruption leaves: its time so far, and the
  // rows under way (`waiting`: those whose writes waited in a batch, or whose
  // outcomes were not shown yet; and the walk's row, when it was open). False
  // when no stage was open.
  bool CutStage(std::set<long> waiting);

  // A failed write's box for `row` (its product named), counted once shown:
  // a box that throws to stop the run leaves the row under way, not a failed
  // write.
  void ShowFailedWrite(const Row& row, const std::string& text);

  const std::vector<StageStats>& stats() const { return stats_; }
  long failure_boxes() const { return failure_boxes_; }

 private:
  Window& window_;
  RunObserver* observer_ = nullptr;
  std::vector<StageStats> stats_;
  std::vector<long> totals_;
  long failure_boxes_ = 0;
  const Stage* stage_ = nullptr;
  bool stage_open_ = false;
  bool row_open_ = false;
  std::chrono::steady_clock::time_point stage_start_;
};

}  // namespace transfer
