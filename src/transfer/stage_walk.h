#pragma once
// A stage's walk, read once: its statement's cursor reads each row whole,
// every value as the stage reads it (the stage's columns of kStages), and the
// stage is handed those values, not the statement. In one transaction the
// same cursor also reads ahead of the stage, for the lookups' batches
// (ReadAhead, and the indication names' registrations ahead): the rows are
// read once, whoever asks for them first.
//
// What the cursor cannot read (a fetch that fails, a value the stage could
// not read as it needs it) ends the walk where that row is: read ahead, it
// only ends the reading ahead, and the stage meets the error when it steps
// onto that row, after every row before it, as it would without reading
// ahead. Without reading ahead the cursor fetches a row only when the stage
// steps onto it, as a walk always did.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>

#include "db/statement.h"
#include "transfer/stages.h"

namespace transfer {

class StageWalk {
 public:
  // A row's values: the stage's text columns, in their order, and its integer
  // column (0 where the stage has none).
  struct Values {
    std::array<std::string, 3> texts;
    std::int32_t integer = 0;
  };

  // The most rows, and bytes of their texts, held ahead of the stage's own
  // row: where many rows in a row repeat a barcode, or the texts are long, a
  // batch stops filling there instead of holding a table's worth of texts.
  static constexpr long kMostAhead = 1000;
  static constexpr std::size_t kMostBytesAhead = std::size_t{8} << 20;

  // The stage's walk on `walk` (its statement, prepared or not); nothing is
  // read until Open.
  void Begin(fb::Statement& walk, const Stage& stage);
  // The cursor opened on the first row.
  void Open();
  // The stage's next row, read whole; false at the walk's end. Throws the
  // error the cursor met at that row.
  bool Step();
  // The stage's row, numbered from 1 as the stage steps onto it (0: none yet).
  long number() const { return number_; }
  const Values& values() const { return current_; }
  // A value of the stage's row by its column's name, which must be one of
  // the stage's text columns.
  const std::string& Text(const char* column) const;
  std::int32_t Integer() const { return current_.integer; }

  // Row `row`'s values: the stage's own row, or one ahead of it, read now if
  // not yet. Null for a row the stage has passed, beyond the walk's end,
  // beyond what is held ahead at most, or at or after a row the cursor could
  // not read.
  const Values* At(long row);
  // Where `column` is among the stage's text columns.
  std::size_t ColumnOf(const char* column) const;

  // The rows held dropped; the cursor stays where the stage left it.
  void End();

 private:
  // The row the cursor reaches next, read into `into`; false at the end.
  bool ReadNext(Values& into);

  fb::Statement* walk_ = nullptr;
  const Stage* stage_ = nullptr;
  std::array<int, 3> text_at_{};  // the stage's text columns read (1) or not (0)
  Values current_;
  long number_ = 0;
  std::deque<Values> ahead_;  // rows number_ + 1 onward, read ahead
  std::size_t bytes_ahead_ = 0;  // their texts' bytes
  // The cursor's row is read already: the next read fetches first.
  bool consumed_ = false;
  // What the cursor met after the rows ahead, for the stage to meet there.
  std::exception_ptr failed_;
};

// The values of one column a stage's walk reaches after its own row, read
// ahead by the walk's cursor (StageWalk::At) for a batch of lookups: a
// position of its own in the walk, which only moves forward.
class ReadAhead {
 public:
  void Start(StageWalk& walk, const char* column);
  void Stop() { walk_ = nullptr; }
  // Hands the next values of the column to `take` until it has accepted
  // `count` of them (it answers whether it did) or the rows read ahead end.
  template <typename Taker>
  void Take(std::size_t count, Taker take);

 private:
  StageWalk* walk_ = nullptr;
  std::size_t column_ = 0;
  long next_ = 0;  // the row whose value comes next
};

template <typename Taker>
void ReadAhead::Take(std::size_t count, Taker take) {
  if (!walk_) return;
  if (next_ <= walk_->number()) next_ = walk_->number() + 1;
  for (std::size_t taken = 0; taken < count; ++next_) {
    const StageWalk::Values* row = walk_->At(next_);
    if (!row) return;
    if (take(std::string(row->texts[column_]))) ++taken;
  }
}

}  // namespace transfer
