#pragma once
// The stock lookup: which stock item a barcode reaches, by either barcode
// (QARA) or by the first alone (QGEN1), the smallest stock code first, as the
// program has always matched them; where one barcode column cannot hold the
// value, by the other alone (QGEN1, QARA2). In one transaction, by batches of
// the barcodes the walk reaches next (RunPlan::batch_lookups), or from one
// read of the stock table where the plan proves that gives the server's
// answers (RunPlan::map_stock_lookups). Apart because "where is a barcode
// matched" has one answer: here.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/statement.h"
#include "transfer/lookup_batch.h"
#include "transfer/one_off_questions.h"
#include "transfer/run_plan.h"
#include "transfer/side.h"

namespace transfer {

// A stock item a barcode reaches: its code, never 0 (a SKOD of 0 or null is
// no stock item, as the program has always read it; the stages write only for
// a positive one), and its STOKADI as stored (WIN1254).
struct StockMatch {
  std::int32_t code = 0;
  std::string name;
};

// Every stock item's code, name and barcodes, read once in the lookups' own
// order, held compactly (one buffer of bytes, an index per barcode column):
// a lookup answers with the first item read that holds the barcode, which is
// the row the server's lookup orders first. Only for values the plan's
// columns compare as bytes (Decides).
class StockMap {
 public:
  // Reads STOK through `read` (catalogue::QSTOKOKUText); false, and empty,
  // where a row cannot be read.
  bool Read(fb::Statement& read, const RunPlan& plan);
  // Whether the map answers for `barcode` exactly as the server would: each
  // column it is compared with holds it as it is, and compares it as its
  // bytes. Not for a blank barcode (IsBlankBarcode).
  bool Decides(const std::string& barcode, bool either) const;
  // The first item read whose first barcode (`either`: either barcode)
  // equals `barcode`: an index into the items, or kNone.
  std::uint32_t Find(const std::string& barcode, bool either) const;
  std::int32_t code(std::uint32_t item) const { return items_[item].code; }
  std::string name(std::uint32_t item) const { return std::string(Text(items_[item].name)); }

  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

 private:
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  struct Item {
    std::int32_t code;
    Span name, barcode[2];
  };
  // The bytes in chunks, a text never across two: the buffer grows without
  // copying what it holds.
  static constexpr std::uint32_t kChunkBits = 16;
  std::string_view Text(Span s) const {
    return std::string_view(chunks_[s.at >> kChunkBits]).substr(s.at & ((1u << kChunkBits) - 1), s.size);
  }
  Span Keep(std::string_view text);
  std::string_view Key(std::string_view barcode, int column) const;
  void Index(int column);
  std::uint32_t Lookup(int column, std::string_view key) const;

  RunPlan::BarcodeBytes columns_[2];
  std::vector<std::string> chunks_;
  std::deque<Item> items_;
  std::vector<std::uint32_t> index_[2];  // open addressing, by each column's bytes
};

class StockLookup {
 public:
  // `target`: where the lookups run; `questions`: the target's one-off
  // questions, which tell whether a value fits a barcode column. Until
  // Start, the lookups are those of text columns, one at a time, in key
  // order.
  StockLookup(const Side& target, OneOffQuestions& questions);

  // Before a run: the lookups' texts for the target's column types, and
  // whether batches answer them.
  void Start(const RunPlan& plan);
  // The lookups the run will ask, prepared before the purge.
  void Prepare();
  // A stage's start: the answers of the last stage's batches are dropped,
  // and `ahead` (nothing: no read-ahead) gives the barcodes of the next ones.
  void BeginStage(ReadAhead* ahead);
  // A stage's end: its read-ahead is no longer read.
  void EndStage() { ahead_ = nullptr; }

  // By either barcode.
  std::optional<StockMatch> FindStockByBarcode(const std::string& barcode);
  // By the first barcode only.
  std::optional<StockMatch> FindStockByBarcode1(const std::string& barcode);

  // What FindStockByBarcode answers for `barcode` without asking the server:
  // from the map, or what its last batch answered; null when neither holds
  // it (then only FindStockByBarcode tells); code 0 when it found no stock
  // item. An answer from the map stands until the next call.
  const LookupBatch::Answer* Answered(const std::string& barcode) const;

 private:
  // The answer of a batch for `barcode` (running the next batch when the last
  // did not hold it); null when it is to be looked up on its own.
  const LookupBatch::Answer* Batched(LookupBatch& batch, const std::string& barcode);
  // The map, read at the run's first lookup where the plan allows it; null
  // where it may not answer (or its read failed: then the batches answer).
  const StockMap* Map();

  fb::Statement QARA;   // either barcode
  fb::Statement QGEN1;  // the first barcode
  fb::Statement QARA2;  // the second barcode alone, for a value only that column can hold
  OneOffQuestions& questions_;
  LookupBatch ara_batch_;
  LookupBatch gen1_batch_;
  bool batched_ = false;
  ReadAhead* ahead_ = nullptr;
  Side target_;
  RunPlan plan_;
  enum class MapState { kOff, kUnread, kRead } map_state_ = MapState::kOff;
  StockMap map_;
  mutable LookupBatch::Answer mapped_;
};

// A barcode that the server compares equal to the empty text (null, empty or
// only blanks) is no product's barcode. Looked up as it stands, it would land
// on whichever stock item happens to have no second barcode.
bool IsBlankBarcode(const std::string& barcode);

}  // namespace transfer
