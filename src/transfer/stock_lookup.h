#pragma once
// The stock lookup: which stock item a barcode reaches, by either barcode
// (QARA) or by the first alone (QGEN1), the smallest stock code first, as the
// program has always matched them; where one barcode column cannot hold the
// value, by the other alone (QGEN1, QARA2). In one transaction, by batches of
// the barcodes the walk reaches next (RunPlan::batch_lookups). Apart because
// "where is a barcode matched" has one answer: here.
#include <cstdint>
#include <optional>
#include <string>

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

  // What the last batch of FindStockByBarcode answered for `barcode`,
  // nothing asked: null when that batch did not hold it (then only
  // FindStockByBarcode tells); code 0 when it found no stock item.
  const LookupBatch::Answer* Answered(const std::string& barcode) const { return ara_batch_.Find(barcode); }

 private:
  // The answer of a batch for `barcode` (running the next batch when the last
  // did not hold it); null when it is to be looked up on its own.
  const LookupBatch::Answer* Batched(LookupBatch& batch, const std::string& barcode);

  fb::Statement QARA;   // either barcode
  fb::Statement QGEN1;  // the first barcode
  fb::Statement QARA2;  // the second barcode alone, for a value only that column can hold
  OneOffQuestions& questions_;
  LookupBatch ara_batch_;
  LookupBatch gen1_batch_;
  bool batched_ = false;
  ReadAhead* ahead_ = nullptr;
};

// A barcode that the server compares equal to the empty text (null, empty or
// only blanks) is no product's barcode. Looked up as it stands, it would land
// on whichever stock item happens to have no second barcode.
bool IsBlankBarcode(const std::string& barcode);

}  // namespace transfer
