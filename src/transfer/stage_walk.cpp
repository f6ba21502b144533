/*
 * Feeds a stage its rows one at a time while lookups may look at later rows through the same
 * cursor. Rows read early wait in a queue, and Step drains it before touching the cursor again,
 * which keeps the walk's order. Begin must come before Open, since it sets the statement and
 * clears what the last walk left.
 */
#include "transfer/stage_walk.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "db/error.h"

namespace transfer {

namespace {

std::size_t Bytes(const StageWalk::Values& values) {
  std::size_t bytes = 0;
  for (const std::string& text : values.texts) bytes += text.size();
  return bytes;
}

}  // namespace

void StageWalk::Begin(fb::Statement& walk, const Stage& stage) {
  End();
  walk_ = &walk;
  stage_ = &stage;
  for (std::size_t i = 0; i < text_at_.size(); ++i) text_at_[i] = stage.text_columns[i] ? 1 : 0;
}

void StageWalk::Open() {
  walk_->Close();
  walk_->Open();
}

bool StageWalk::ReadNext(Values& into) {
  // The move past a row already read waits until another is wanted. At the end the flag stays
  // false, so asking again does not fetch past it.
  if (consumed_) {
    walk_->Next();
    consumed_ = false;
  }
  if (walk_->Eof()) return false;
  for (std::size_t i = 0; i < text_at_.size(); ++i)
    into.texts[i] = text_at_[i] ? walk_->FieldText(stage_->text_columns[i]) : std::string();
  into.integer = stage_->integer_column ? walk_->FieldInt(stage_->integer_column) : 0;
  consumed_ = true;
  return true;
}

bool StageWalk::Step() {
  if (!ahead_.empty()) {
    current_ = std::move(ahead_.front());
    ahead_.pop_front();
    bytes_ahead_ -= Bytes(current_);
    ++number_;
    return true;
  }
  if (failed_) {
    // Met while reading ahead: the stage has done every row before it.
    const std::exception_ptr failed = std::exchange(failed_, nullptr);
    std::rethrow_exception(failed);
  }
  if (!ReadNext(current_)) return false;
  ++number_;
  return true;
}

const std::string& StageWalk::Text(const char* column) const { return current_.texts[ColumnOf(column)]; }

std::size_t StageWalk::ColumnOf(const char* column) const {
  for (std::size_t i = 0; i < stage_->text_columns.size(); ++i)
    if (stage_->text_columns[i] && std::strcmp(stage_->text_columns[i], column) == 0) return i;
  throw std::logic_error(std::string("no text column of the stage's walk: ") + column);
}

const StageWalk::Values* StageWalk::At(long row) {
  if (row <= 0 || row < number_ || !walk_) return nullptr;
  if (row == number_) return &current_;
  // With number_ 5, row 8 gives index 2, so three rows must be queued.
  const std::size_t index = static_cast<std::size_t>(row - number_ - 1);
  while (ahead_.size() <= index) {
    // Checked before each read, so the last row taken may carry the bytes past kMostBytesAhead.
    if (failed_ || static_cast<long>(ahead_.size()) >= kMostAhead || bytes_ahead_ >= kMostBytesAhead)
      return nullptr;
    Values values;
    try {
      if (!ReadNext(values)) return nullptr;
    } catch (const fb::Error&) {
      failed_ = std::current_exception();
      return nullptr;
    }
    bytes_ahead_ += Bytes(values);
    ahead_.push_back(std::move(values));
  }
  // Appending to a deque moves no element, so this pointer holds until the stage steps onto that
  // row or the walk is ended.
  return &ahead_[index];
}

void StageWalk::End() {
  // The walk's cursor stays as the stage left it, at its end; it is closed
  // before it is opened again.
  ahead_.clear();
  bytes_ahead_ = 0;
  failed_ = nullptr;
  consumed_ = false;
  number_ = 0;
  current_ = Values{};
}

void ReadAhead::Start(StageWalk& walk, const char* column) {
  walk_ = &walk;
  column_ = walk.ColumnOf(column);
  // Take raises this to the row after the stage's own, so rows already passed are skipped.
  next_ = 0;
}

}  // namespace transfer
