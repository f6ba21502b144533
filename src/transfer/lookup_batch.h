#pragma once
// Stock lookups (and indication name lookups) served many at a time, for the
// runs in one transaction: the barcodes (or names) a stage's walk will look
// up next (read ahead by the walk's own cursor, StageWalk: the source's walk,
// or the second diagnosis pass's walk of the target's stock items) go to the server
// in one statement, whose every part is the single lookup's own text limited
// to its first row. Each answer is therefore the row the single lookup gives,
// as the stock table stood when the batch ran; the run itself never writes a
// barcode or a stock name, so it stays that row for the rest of the run
// (where a trigger of the pharmacy's may, the engine uses no batches:
// RunPlan::triggers_may_fire). A batch the server refuses (a value one of its
// columns cannot hold, a found row that cannot be read, anything) is split
// until the part that fails is one barcode, which is then looked up on its
// own when the walk reaches it, with everything the single lookup does.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "db/statement.h"
#include "transfer/side.h"
#include "transfer/stage_walk.h"

namespace transfer {

class LookupBatch {
 public:
  // A stock lookup's answer: the found item (0: none) and its STOKADI. An
  // indication name's: how many rows carry the name, and the first one's key.
  struct Answer {
    std::int32_t code = 0;
    std::string name;
    std::int32_t rows = 0;
  };
  enum class Kind { kStock, kName };

  // Barcodes per statement.
  static constexpr int kSize = 100;

  explicit LookupBatch(const Side& side) : batch_(side.Statement()) {}

  // The single lookup's text (its one parameter :BARKOD, or :ADI for a name)
  // that every part repeats; drops the answers of an earlier run.
  void SetLookup(const std::string& lookup_text, Kind kind = Kind::kStock);
  void Clear();

  // The answer for `barcode` from the last batch, or nothing when that batch
  // did not hold it or could not answer for it.
  const Answer* Find(const std::string& barcode) const;
  // Whether the last batch held `barcode` but could not answer for it: look
  // it up on its own.
  bool LeftToSingle(const std::string& barcode) const { return single_.count(barcode) != 0; }

  // Looks up `barcodes` (the first the one wanted now) in as few statements
  // as the server takes; the answers replace the last batch's.
  void Run(const std::vector<std::string>& barcodes);

  // A name just registered with `key`, in a column that compares the
  // characters as they are: it now finds that one row, and every other name
  // keeps its answer (the stage trims its names of blanks, so two names are
  // the same there exactly when their bytes are).
  void Registered(const std::string& name, std::int32_t key);

  // What the last batch was asked, in order.
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  void RunPart(const std::vector<std::string>& barcodes, size_t begin, size_t end);

  fb::Statement batch_;
  Kind kind_ = Kind::kStock;
  std::unordered_map<std::string, Answer> answers_;
  std::unordered_set<std::string> single_;
  std::vector<std::string> keys_;
};

}  // namespace transfer
