/*
 * Answers lookups from memory after asking the server for up to kSize values per statement.
 * SetLookup comes first, as it builds the statement text; Run then fills answers_ and single_,
 * which Find and LeftToSingle read. Registered updates answers_ without asking the server.
 */
#include "transfer/lookup_batch.h"

#include "transfer/catalogue.h"

namespace transfer {

void LookupBatch::SetLookup(const std::string& lookup_text, Kind kind) {
  batch_.Close();
  kind_ = kind;
  batch_.SetText(kind == Kind::kStock ? catalogue::StockLookupBatchOf(lookup_text, kSize)
                                      : catalogue::NameLookupBatchOf(lookup_text, kSize));
  Clear();
}

void LookupBatch::Clear() {
  answers_.clear();
  single_.clear();
}

// The pointer leads into answers_, so it holds only until the next Run, Clear or SetLookup.
const LookupBatch::Answer* LookupBatch::Find(const std::string& barcode) const {
  auto it = answers_.find(barcode);
  return it == answers_.end() ? nullptr : &it->second;
}

void LookupBatch::Run(const std::vector<std::string>& barcodes) {
  Clear();
  keys_ = barcodes;
  for (size_t begin = 0; begin < barcodes.size(); begin += kSize)
    RunPart(barcodes, begin, std::min(barcodes.size(), begin + kSize));
}

void LookupBatch::RunPart(const std::vector<std::string>& barcodes, size_t begin, size_t end) {
  std::unordered_map<std::string, Answer> found;
  try {
    // Every part is bound; those beyond the barcodes repeat the first.
    for (int i = 0; i < kSize; ++i) {
      const size_t at = begin + static_cast<size_t>(i) < end ? begin + static_cast<size_t>(i) : begin;
      batch_.SetParamText("P" + std::to_string(i + 1), barcodes[at]);
    }
    // Entered before the fetch, so a value no row matches still gets an answer (code 0, rows 0)
    // instead of looking never asked.
    for (size_t at = begin; at < end; ++at) found.emplace(barcodes[at], Answer{});
    batch_.Open();
    for (; !batch_.Eof(); batch_.Next()) {
      const std::int32_t part = batch_.FieldInt(catalogue::kLookupBatchPart);
      // With 3 barcodes, parts 4 to 100 repeat the first; their rows would index past this slice.
      if (part < 1 || static_cast<size_t>(part) > end - begin) continue;
      Answer& a = found[barcodes[begin + static_cast<size_t>(part) - 1]];
      if (kind_ == Kind::kStock) {
        a.code = batch_.FieldInt("SKOD");
        a.name = batch_.FieldText("STOKADI");
        a.rows = 1;
      } else if (++a.rows == 1) {
        a.code = batch_.FieldInt("KAYNO");
      }
    }
    batch_.Close();
  } catch (const fb::Error&) {
    try {
      batch_.Close();
    } catch (const fb::Error&) {
      // The part's failure is what counts; its own lookup meets it again.
    }
    if (end - begin == 1) {
      single_.insert(barcodes[begin]);
      return;
    }
    // At least two are left here, so neither half is empty: 5 split into 2 and 3.
    const size_t middle = begin + (end - begin) / 2;
    RunPart(barcodes, begin, middle);
    RunPart(barcodes, middle, end);
    return;
  }
  // Merged only after a complete fetch, so a part failing midway leaves no partial answers.
  for (auto& [barcode, answer] : found) answers_.insert_or_assign(barcode, std::move(answer));
}

void LookupBatch::Registered(const std::string& name, std::int32_t key) {
  answers_.insert_or_assign(name, Answer{key, {}, 1});
}

}  // namespace transfer
