#include "transfer/run_report.h"

#include "db/text.h"
#include "transfer/texts.h"

namespace transfer {

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::string StockStatusText(std::int32_t stock_code, const std::string& stock_name_win1254, bool two_blanks) {
  return std::string(two_blanks ? texts::kStockPrefixWarning : texts::kStockPrefix) + std::to_string(stock_code) +
         "-" + fb::Win1254ToUtf8(stock_name_win1254);
}

void RunReport::Start() {
  stats_.clear();
  failure_boxes_ = 0;
  stage_open_ = row_open_ = false;
  stage_ = 0;
  totals_.assign(5, -1);
}

void RunReport::BeginStage(int number, const char* name) {
  StageStats s;
  s.name = name;
  stats_.push_back(s);
  const bool second_pass = number == stage_;
  stage_ = number;
  stage_start_ = std::chrono::steady_clock::now();
  stage_open_ = true;
  row_open_ = false;
  const size_t total = second_pass ? 4 : static_cast<size_t>(number - 1);
  window_.StageStarted(number, name, total < totals_.size() ? totals_[total] : -1);
}

long RunReport::StepStage() {
  StageStats& s = stats_.back();
  ++s.walked;
  row_open_ = true;
  window_.StageAdvanced(s.walked);
  return s.walked;
}

void RunReport::Unmatched(const std::string& barcode_win1254) {
  ++stats_.back().skipped;
  RowDone();
  if (observer_) observer_->Unmatched(stage_, barcode_win1254);
}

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
  if (row_open_) waiting.insert(stats_.back().walked);
  stats_.back().interrupted = static_cast<long>(waiting.size());
  row_open_ = false;
  stats_.back().seconds = SecondsSince(stage_start_);
  return true;
}

void RunReport::SetProduct(std::int32_t code, const std::string& name_win1254, const std::string& barcode_win1254) {
  product_.code = code;
  product_.name = fb::Win1254ToUtf8(name_win1254);
  product_.barcode = fb::Win1254ToUtf8(barcode_win1254);
}

void RunReport::ShowFailedWrite(const std::string& text, const Product& product) {
  window_.FailedWrite(text, product);
  if (!stats_.empty()) ++stats_.back().failed;
  ++failure_boxes_;
  if (observer_) observer_->FailedWrite(stage_, text, product);
}

}  // namespace transfer
