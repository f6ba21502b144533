#pragma once
// A write statement's rows sent many at a time, for the runs in one
// transaction: the writes of one stage wait until a batch is full (or
// something must see them) and then go to the server in one statement whose
// parts are the single write's own text (catalogue::WriteBatchOf). Each row
// gets exactly what its single write would have given, in the same order:
// - the same key: a part takes its key from the same generator, when it runs,
//   as the single write does;
// - a part the server refuses undoes only itself and ends the statement; that
//   write is then run again on its own with the key it consumed, for the
//   server's own words (the default mode's box), and the rest of the batch
//   goes on after it;
// - a batch the server refuses as a whole (a value that no part can take, as
//   a text too long for its column: the statement's input is refused before
//   any part runs, so no key is consumed) is written one row at a time with
//   the single write itself.
// Whether a row was written is also kept by a key of the engine's choice
// (the compared values of the test before a write), so that where nothing
// but the run writes the table, that test is answered here.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/statement.h"
#include "transfer/side.h"

namespace transfer {

// The keys of the rows a run wrote, as compact as a sorted array: a whole
// run's (tens of thousands at a real pharmacy) cost eight bytes each, not a
// hash node each. The newest are kept apart until there are enough of them
// to merge.
class WrittenKeys {
 public:
  void clear();
  void insert(std::uint64_t key);
  bool contains(std::uint64_t key) const;

 private:
  static constexpr size_t kRecent = 4096;
  std::vector<std::uint64_t> sorted_;
  std::unordered_set<std::uint64_t> recent_;
};

class WriteBatch {
 public:
  using Texts = std::vector<std::pair<std::string, std::string>>;
  using Integers = std::vector<std::pair<std::string, std::int32_t>>;

  // Rows per statement, at most. Each part is compiled into the server's
  // memory (in the program's own with the embedded engine): 100 keeps a
  // batch statement near 2 MB there, at one request per 100 rows; through
  // a network each request costs a round trip, and with 50 the batches were
  // most of them. A server that will not take so many parts gets half as
  // many (Start).
  static constexpr int kParts = 100;

  // `single`: the write statement; `table`: the table it writes, whose
  // columns are named as its parameters.
  WriteBatch(const Side& side, fb::Statement& single, const char* table)
      : single_(single), table_(table), block_(side.Statement()), keyed_(side.Statement()) {}

  // Before a run: with `on`, prepares the batch statement (false when the
  // server refuses it: then nothing is batched); with `tested`, the tests
  // before a write are answered from what was written. Drops what an earlier
  // run left.
  bool Start(bool on, bool tested);
  bool enabled() const { return enabled_; }
  bool writes(const fb::Statement& statement) const { return &statement == &single_; }
  bool tested() const { return tested_; }

  // Adds a row to write; its index in the batch (the row's ticket).
  size_t Add(Texts texts, Integers integers, std::uint64_t test_key = 0);
  bool empty() const { return rows_.empty(); }
  bool Full() const { return rows_.size() >= static_cast<size_t>(parts_); }

  // Whether a row with this test key waits in the batch; whether one was written.
  bool Pending(std::uint64_t test_key) const { return pending_.count(test_key) != 0; }
  bool Written(std::uint64_t test_key) const { return written_.contains(test_key); }

  // Writes the waiting rows, in order. For each ticket: nothing when it was
  // written, or the client's message of its failure. An error the server
  // gives for no row (a lost connection, a full disk: fb::IsDatabaseFault)
  // escapes.
  std::vector<std::optional<std::string>> Run();
  // The same into `out`, with `decided` the number of rows (from the first)
  // whose outcome is final: when an error escapes, the rows before it keep
  // what they got, as the single writes before the same error would have.
  // The batch is empty afterwards either way.
  void Run(std::vector<std::optional<std::string>>& out, size_t& decided);

 private:
  struct Row {
    Texts texts;
    Integers integers;
    std::uint64_t test_key;
  };
  // Rows [decided, end) in one statement, until a part fails; `decided`
  // moves past every row whose outcome is final. A failure that is the
  // database's (fb::IsDatabaseFault) escapes at the row that meets it.
  void RunBlock(size_t end, std::vector<std::optional<std::string>>& out, size_t& decided);
  // One row written on its own by `statement` (with `key` bound, when given).
  std::optional<std::string> RunSingle(fb::Statement& statement, const Row& row, std::optional<std::int32_t> key);

  fb::Statement& single_;
  std::string table_;
  fb::Statement block_;
  fb::Statement keyed_;  // the single write with its key bound
  int parts_ = kParts;
  bool enabled_ = false;
  bool tested_ = false;
  std::vector<Row> rows_;
  std::unordered_multiset<std::uint64_t> pending_;
  WrittenKeys written_;
};

}  // namespace transfer
