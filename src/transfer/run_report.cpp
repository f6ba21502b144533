/*
 * Keeps the figures of each stage and passes the run's events on to the window and, where one is
 * set, the observer. A run calls Start, then for each stage BeginStage, StepStage for every row
 * with its outcome, and at last EndStage or CutStage. Counts go to the newest entry of `stats_`,
 * so a row's outcome must be reported before the next stage begins.
 */
#include "transfer/run_report.h"

#include "db/text.h"
#include "transfer/texts.h"

namespace transfer {

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string StockStatusText(const Stage& stage, const Product& product) {
  return stage.status_prefix + std::to_string(product.code) + "-" + product.name;
}

Product ProductOf(std::int32_t stock_code, const std::string& stock_name_win1254, const std::string& barcode_win1254) {
  return Product{stock_code, fb::Win1254ToUtf8(stock_name_win1254), fb::Win1254ToUtf8(barcode_win1254)};
}

void RunReport::Start() {
  stats_.clear();
  failure_boxes_ = 0;
  stage_open_ = row_open_ = false;
  stage_ = nullptr;
  // Sets every total to unknown, so SetTotals has to come after Start.
  totals_.assign(kStages.size(), -1);
}

void RunReport::BeginStage(const Stage& stage) {
  StageStats s;
  s.stage = &stage;
  s.name = stage.name;
  stats_.push_back(s);
  stage_ = &stage;
  stage_start_ = std::chrono::steady_clock::now();
  stage_open_ = true;
  row_open_ = false;
  window_.StageStarted(stage, stage.phase < totals_.size() ? totals_[stage.phase] : -1);
}

Row RunReport::StepStage() {
  StageStats& s = stats_.back();
  // Counted and opened before the window is told: if that call throws, CutStage still finds the
  // row under way.
  ++s.walked;
  row_open_ = true;
  window_.StageAdvanced(s.walked);
  return Row{stage_, s.walked, {}};
}

void RunReport::Unmatched(const std::string& barcode_win1254) {
  ++stats_.back().skipped;
  RowDone();
  if (observer_) observer_->Unmatched(stage_->number, barcode_win1254);
}

// Leaves the row open, unlike Unmatched; RowDone is the caller's to call.
void RunReport::Skipped() { ++stats_.back().skipped; }

void RunReport::Written() {
  if (!stats_.empty()) ++stats_.back().written;
}

void RunReport::EndStage() {
  stage_open_ = false;
  stats_.back().seconds = SecondsSince(stage_start_);
}

bool RunReport::CutStage(std::set<long> waiting) {
  if (!stage_open_ || stats_.empty()) return false;
  stage_open_ = false;
  // A set, so that the walk's row is not counted twice: with 7 and 8 waiting, an open row 8 gives
  // 2 interrupted, an open row 9 gives 3.
  if (row_open_) waiting.insert(stats_.back().walked);
  stats_.back().interrupted = static_cast<long>(waiting.size());
  row_open_ = false;
  stats_.back().seconds = SecondsSince(stage_start_);
  return true;
}

void RunReport::ShowFailedWrite(const Row& row, const std::string& text) {
  window_.FailedWrite(text, row.product);
  if (!stats_.empty()) ++stats_.back().failed;
  ++failure_boxes_;
  if (observer_) observer_->FailedWrite(row.stage->number, text, row.product);
}

}  // namespace transfer
