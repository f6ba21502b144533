#include "transfer/write_batch.h"

#include <algorithm>

#include "transfer/catalogue.h"

namespace transfer {

namespace {

// The longest batch text the server takes (a statement's text is at most
// 64 KB), with room to spare.
constexpr size_t kLongestText = 60000;

void Bind(fb::Statement& statement, const std::string& prefix, const WriteBatch::Texts& texts,
          const WriteBatch::Integers& integers) {
  for (const auto& [name, value] : texts) statement.SetParamText(prefix + name, value);
  for (const auto& [name, value] : integers) statement.SetParamInt(prefix + name, value);
}


}  // namespace

void WrittenKeys::clear() {
  sorted_ = {};
  recent_ = {};
}

void WrittenKeys::insert(std::uint64_t key) {
  if (!recent_.insert(key).second || recent_.size() < kRecent) return;
  const size_t middle = sorted_.size();
  sorted_.insert(sorted_.end(), recent_.begin(), recent_.end());
  std::sort(sorted_.begin() + static_cast<std::ptrdiff_t>(middle), sorted_.end());
  std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<std::ptrdiff_t>(middle), sorted_.end());
  recent_.clear();
}

bool WrittenKeys::contains(std::uint64_t key) const {
  return recent_.count(key) != 0 || std::binary_search(sorted_.begin(), sorted_.end(), key);
}

bool WriteBatch::Start(bool on, bool tested) {
  rows_.clear();
  pending_.clear();
  written_.clear();
  enabled_ = tested_ = false;
  if (!on) return false;
  block_.Close();
  keyed_.Close();
  std::vector<std::string> params;
  for (size_t i = 0; i < single_.ParamCount(); ++i) params.push_back(single_.ParamName(i));
  keyed_.SetText(catalogue::WithBoundKey(single_.text()));
  for (int parts = kParts; parts >= 1; parts /= 2) {
    const std::string text = catalogue::WriteBatchOf(single_.text(), table_, params, parts);
    if (text.size() > kLongestText) continue;
    try {
      block_.SetText(text);
      block_.EnsurePrepared();
      if (keyed_.text() != single_.text()) keyed_.EnsurePrepared();
    } catch (const fb::Error&) {
      // A schema the batch cannot be written for (a column the write does
      // not name as its parameter, say): the single write serves alone.
      return false;
    }
    parts_ = parts;
    enabled_ = true;
    tested_ = tested;
    return true;
  }
  return false;
}

size_t WriteBatch::Add(Texts texts, Integers integers, std::uint64_t test_key) {
  pending_.insert(test_key);
  rows_.push_back(Row{std::move(texts), std::move(integers), test_key});
  return rows_.size() - 1;
}

std::vector<std::optional<std::string>> WriteBatch::Run() {
  std::vector<std::optional<std::string>> out;
  size_t decided = 0;
  Run(out, decided);
  return out;
}

void WriteBatch::Run(std::vector<std::optional<std::string>>& out, size_t& decided) {
  out.assign(rows_.size(), std::nullopt);
  decided = 0;
  struct Done {
    WriteBatch& batch;
    std::vector<std::optional<std::string>>& out;
    size_t& decided;
    ~Done() {
      for (size_t i = 0; i < decided; ++i)
        if (!out[i]) batch.written_.insert(batch.rows_[i].test_key);
      batch.rows_.clear();
      batch.pending_.clear();
    }
  } done{*this, out, decided};
  while (decided < rows_.size())
    RunBlock(std::min(rows_.size(), decided + static_cast<size_t>(parts_)), out, decided);
}

void WriteBatch::RunBlock(size_t end, std::vector<std::optional<std::string>>& out, size_t& decided) {
  const size_t begin = decided;
  block_.Close();
  block_.ClearParams();
  block_.SetParamInt(catalogue::kWriteBatchCount, static_cast<std::int32_t>(end - begin));
  try {
    // A value stored apart (a text blob) is written as it is bound: a full
    // disk can refuse the block here already.
    for (size_t i = begin; i < end; ++i)
      Bind(block_, "P" + std::to_string(i - begin + 1) + "_", rows_[i].texts, rows_[i].integers);
    block_.OpenSingleton();
  } catch (const fb::Error&) {
    try {
      block_.Close();
    } catch (const fb::Error&) {
      // The rows' own writes meet whatever is wrong.
    }
    // Refused before any part ran: each row as the single write takes it.
    // An error of the database's then ends the batch at the row that meets
    // it, after the rows before it got what their single writes give.
    for (; decided < end; ++decided) out[decided] = RunSingle(single_, rows_[decided], std::nullopt);
    return;
  }
  const std::int32_t failed = block_.FieldInt(catalogue::kWriteBatchFailed);
  const bool keyed = !block_.FieldIsNull(catalogue::kWriteBatchKey);
  const std::int32_t key = block_.FieldInt(catalogue::kWriteBatchKey);
  block_.Close();
  if (failed <= 0 || static_cast<size_t>(failed) > end - begin) {
    decided = end;
    return;
  }
  const size_t at = begin + static_cast<size_t>(failed) - 1;
  // The parts before it are written.
  decided = at;
  // Its key consumed (as the single write consumes it when the server
  // refuses the row): the same write with that key. Without one (a write
  // that takes none, or whose generator call failed) the single write
  // itself, which consumes what it consumes.
  if (keyed && keyed_.text() != single_.text())
    out[at] = RunSingle(keyed_, rows_[at], key);
  else
    out[at] = RunSingle(single_, rows_[at], std::nullopt);
  decided = at + 1;
}

std::optional<std::string> WriteBatch::RunSingle(fb::Statement& statement, const Row& row,
                                                 std::optional<std::int32_t> key) {
  statement.Close();
  statement.ClearParams();
  Bind(statement, "", row.texts, row.integers);
  if (key) statement.SetParamInt(catalogue::kWriteBatchKey, *key);
  try {
    statement.Execute();
  } catch (const fb::Error& e) {
    if (fb::IsDatabaseFault(e)) throw;
    return std::string(e.what());
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

}  // namespace transfer
