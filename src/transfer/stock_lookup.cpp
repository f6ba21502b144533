#include "transfer/stock_lookup.h"

#include <functional>
#include <unordered_set>
#include <vector>

#include "db/error.h"
#include "transfer/catalogue.h"
#include "transfer/error_texts.h"

namespace transfer {

namespace {

// Called while a lookup's error is handled, once the barcode is known to fit
// its column. A found stock item whose stored text the connection's code page
// cannot show fails the whole fetch; the same lookup without the name tells
// the operator which item to correct. Any other error goes on as it is.
[[noreturn]] void RethrowNamingTheStockItem(const fb::Error& error, const fb::Statement& lookup,
                                            OneOffQuestions& questions, const std::string& barcode) {
  if (!fb::IsUnshowableText(error)) throw;
  std::int32_t code = 0;
  if (const std::string without_name = catalogue::StockLookupWithoutName(lookup.text()); !without_name.empty()) {
    try {
      fb::Statement& probe = questions.Ask(without_name);
      probe.SetParamText("BARKOD", barcode);
      probe.Open();
      code = probe.FieldInt("SKOD");
      probe.Close();
    } catch (const fb::Error&) {
      // Named by its barcode alone.
    }
  }
  throw StockTextError(error, code, barcode);
}

// The found row's stock item; none for a SKOD of 0 or null.
std::optional<StockMatch> Found(fb::Statement& query) {
  std::string name = query.FieldText("STOKADI");
  const std::int32_t code = query.FieldInt("SKOD");
  if (code == 0) return std::nullopt;
  return StockMatch{code, std::move(name)};
}

// The first item read with the barcode; none where no item has it, or the
// first has a code of 0, as the server's first row would say.
std::optional<StockMatch> Found(const StockMap& map, std::uint32_t item) {
  if (item == StockMap::kNone || map.code(item) == 0) return std::nullopt;
  return StockMatch{map.code(item), map.name(item)};
}

std::optional<StockMatch> Found(const LookupBatch::Answer& answer) {
  if (answer.code == 0) return std::nullopt;
  return StockMatch{answer.code, answer.name};
}

}  // namespace

bool IsBlankBarcode(const std::string& barcode) { return barcode.find_first_not_of(' ') == std::string::npos; }

StockMap::Span StockMap::Keep(std::string_view text) {
  constexpr size_t kChunk = size_t{1} << kChunkBits;  // more than a CHAR or VARCHAR holds
  if (chunks_.empty() || chunks_.back().size() + text.size() > kChunk) {
    if (chunks_.size() >= (size_t{1} << (32 - kChunkBits))) throw fb::Error("The stock table is too large to hold");
    chunks_.emplace_back().reserve(kChunk);
  }
  std::string& chunk = chunks_.back();
  const Span span{static_cast<std::uint32_t>(((chunks_.size() - 1) << kChunkBits) | chunk.size()),
                  static_cast<std::uint32_t>(text.size())};
  chunk.append(text);
  return span;
}

// A value as the column compares it: without the padding that a shorter
// value is given, which every value compared in the column gets alike.
std::string_view StockMap::Key(std::string_view barcode, int column) const {
  const char pad = columns_[column].pad;
  while (!barcode.empty() && barcode.back() == pad) barcode.remove_suffix(1);
  return barcode;
}

bool StockMap::Read(fb::Statement& read, const RunPlan& plan) {
  columns_[0] = plan.barcode1_bytes;
  columns_[1] = plan.barcode2_bytes;
  try {
    for (read.Open(); !read.Eof(); read.Next()) {
      Item item{};
      item.code = read.FieldInt("SKOD");
      item.name = Keep(read.FieldText("STOKADI"));
      for (int c = 0; c < 2; ++c) {
        const char* column = c == 0 ? "BARKOD1" : "BARKOD2";
        // A null barcode equals nothing; an empty one is blank, and no
        // lookup matches it (BarcodeCondition).
        if (!read.FieldIsNull(column)) item.barcode[c] = Keep(Key(read.FieldText(column), c));
      }
      items_.push_back(item);
      if (items_.size() >= kNone) throw fb::Error("The stock table is too large to hold");
    }
    read.Close();
  } catch (const fb::Error& e) {
    *this = StockMap();
    // A lost connection or a stop is the run's to hear, as any lookup would.
    if (fb::IsDatabaseFault(e) || fb::IsCancelled(e)) throw;
    try {
      read.Close();
    } catch (const fb::Error&) {
      // The cursor goes with the statement.
    }
    return false;
  }
  for (int c = 0; c < 2; ++c) Index(c);
  return true;
}

void StockMap::Index(int column) {
  size_t capacity = 16;
  while (capacity * 3 < items_.size() * 4) capacity *= 2;  // at most three in four slots taken
  std::vector<std::uint32_t>& index = index_[column];
  index.assign(capacity, kNone);
  for (std::uint32_t i = 0; i < items_.size(); ++i) {
    const std::string_view key = Text(items_[i].barcode[column]);
    if (key.empty()) continue;
    // Items come in the lookups' order: the first with a barcode keeps it.
    for (size_t slot = std::hash<std::string_view>()(key) & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
      if (index[slot] == kNone) {
        index[slot] = i;
        break;
      }
      if (Text(items_[index[slot]].barcode[column]) == key) break;
    }
  }
}

std::uint32_t StockMap::Lookup(int column, std::string_view key) const {
  const std::vector<std::uint32_t>& index = index_[column];
  if (key.empty() || index.empty()) return kNone;
  const size_t mask = index.size() - 1;
  for (size_t slot = std::hash<std::string_view>()(key) & mask; index[slot] != kNone; slot = (slot + 1) & mask)
    if (Text(items_[index[slot]].barcode[column]) == key) return index[slot];
  return kNone;
}

bool StockMap::Decides(const std::string& barcode, bool either) const {
  // Printable ASCII is the same bytes in every set the plan allows, and
  // none of them is the padding of OCTETS; anything else the server may
  // transliterate, refuse or compare otherwise.
  for (const char ch : barcode)
    if (ch < 0x20 || ch > 0x7E) return false;
  // A longer value fails its conversion to the column's type, or is cut to
  // it: the server's path tells which.
  const size_t size = barcode.size();
  return size <= static_cast<size_t>(columns_[0].length) &&
         (!either || size <= static_cast<size_t>(columns_[1].length));
}

std::uint32_t StockMap::Find(const std::string& barcode, bool either) const {
  const std::uint32_t first = Lookup(0, Key(barcode, 0));
  if (!either) return first;
  const std::uint32_t second = Lookup(1, Key(barcode, 1));
  return first < second ? first : second;  // kNone is the largest
}

StockLookup::StockLookup(const Side& target, OneOffQuestions& questions)
    : QARA(target.Statement(catalogue::QARAText(true, true, false))),
      QGEN1(target.Statement(catalogue::QGEN1Text(true, false))),
      QARA2(target.Statement(catalogue::QARA2Text(true, false))),
      questions_(questions),
      ara_batch_(target),
      gen1_batch_(target),
      target_(target) {}

const StockMap* StockLookup::Map() {
  if (map_state_ == MapState::kRead) return &map_;
  if (map_state_ == MapState::kOff) return nullptr;
  map_state_ = MapState::kOff;
  // Each column read as the lookups compare it; a fixed-width OCTETS column
  // whole, as the client would trim its blanks.
  auto column = [](const char* name, const RunPlan::BarcodeBytes& bytes) {
    return bytes.octets_char ? "CAST(" + std::string(name) + " AS VARCHAR(" + std::to_string(bytes.length) +
                                   ") CHARACTER SET OCTETS)"
                             : std::string(name);
  };
  fb::Statement read = target_.Statement(
      catalogue::QSTOKOKUText(column("BARKOD1", plan_.barcode1_bytes), column("BARKOD2", plan_.barcode2_bytes)));
  try {
    read.EnsurePrepared();
  } catch (const fb::Error& e) {
    if (fb::IsDatabaseFault(e) || fb::IsCancelled(e)) throw;
    return nullptr;
  }
  // An item whose row cannot be read (a name the connection cannot show) ends
  // the map, not the run: the batches then answer every lookup, and a lookup
  // names the item only where it finds it.
  if (!map_.Read(read, plan_)) return nullptr;
  map_state_ = MapState::kRead;
  return &map_;
}

const LookupBatch::Answer* StockLookup::Answered(const std::string& barcode) const {
  if (map_state_ == MapState::kRead && !IsBlankBarcode(barcode) && map_.Decides(barcode, true)) {
    const std::uint32_t item = map_.Find(barcode, true);
    mapped_ = item == StockMap::kNone ? LookupBatch::Answer{} : LookupBatch::Answer{map_.code(item), map_.name(item), 1};
    return &mapped_;
  }
  return ara_batch_.Find(barcode);
}

void StockLookup::Start(const RunPlan& plan) {
  const bool text1 = plan.barcode1_is_text, text2 = plan.barcode2_is_text;
  QARA.SetText(catalogue::QARAText(text1, text2, plan.sort_matches));
  QARA2.SetText(catalogue::QARA2Text(text2, plan.sort_matches));
  QGEN1.SetText(catalogue::QGEN1Text(text1, plan.sort_matches));
  batched_ = plan.batch_lookups;
  plan_ = plan;
  map_ = StockMap();
  map_state_ = plan.map_stock_lookups ? MapState::kUnread : MapState::kOff;
  if (batched_) {
    ara_batch_.SetLookup(QARA.text());
    gen1_batch_.SetLookup(QGEN1.text());
  }
}

void StockLookup::Prepare() {
  for (fb::Statement* lookup : {&QARA, &QARA2, &QGEN1}) lookup->EnsurePrepared();
}

void StockLookup::BeginStage(ReadAhead* ahead) {
  ara_batch_.Clear();
  gen1_batch_.Clear();
  ahead_ = ahead;
}

const LookupBatch::Answer* StockLookup::Batched(LookupBatch& batch, const std::string& barcode) {
  if (!batched_) return nullptr;
  // Where the map answers, a value it does not decide is looked up on its
  // own: a batch would read ahead of the walk for the few such values.
  if (map_state_ == MapState::kRead) return nullptr;
  if (const LookupBatch::Answer* answer = batch.Find(barcode)) return answer;
  if (batch.LeftToSingle(barcode)) return nullptr;
  std::vector<std::string> barcodes{barcode};
  std::unordered_set<std::string> taken{barcode};
  if (ahead_)
    ahead_->Take(LookupBatch::kSize - 1, [&](std::string b) {
      if (IsBlankBarcode(b) || !taken.insert(b).second) return false;
      barcodes.push_back(std::move(b));
      return true;
    });
  batch.Run(barcodes);
  return batch.Find(barcode);
}

std::optional<StockMatch> StockLookup::FindStockByBarcode(const std::string& barcode) {
  QARA.Close();
  if (IsBlankBarcode(barcode)) return std::nullopt;
  if (const StockMap* map = Map(); map && map->Decides(barcode, true)) return Found(*map, map->Find(barcode, true));
  if (const LookupBatch::Answer* answer = Batched(ara_batch_, barcode)) return Found(*answer);
  QARA.SetParamText("BARKOD", barcode);
  try {
    QARA.Open();
    return Found(QARA);
  } catch (const fb::Error& e) {
    if (!fb::IsValueNotComparable(e)) throw;
    QARA.Close();
    // The two columns may differ (in width, in character set, text or
    // number): a value that one of them cannot hold is looked up in the
    // other alone, by the same rule of the smallest stock code. Where both
    // take the value, the failure was not the value's.
    const bool first = questions_.Fits(catalogue::kFitsBARKOD1, "BARKOD", barcode);
    const bool second = questions_.Fits(catalogue::kFitsBARKOD2, "BARKOD", barcode);
    if (first && second) RethrowNamingTheStockItem(e, QARA, questions_, barcode);
    if (!first && !second) return std::nullopt;
    fb::Statement& alone = first ? QGEN1 : QARA2;
    alone.Close();
    alone.SetParamText("BARKOD", barcode);
    try {
      alone.Open();
    } catch (const fb::Error& failed) {
      RethrowNamingTheStockItem(failed, alone, questions_, barcode);
    }
    std::optional<StockMatch> match = Found(alone);
    alone.Close();
    return match;
  }
}

std::optional<StockMatch> StockLookup::FindStockByBarcode1(const std::string& barcode) {
  QGEN1.Close();
  if (IsBlankBarcode(barcode)) return std::nullopt;
  if (const StockMap* map = Map(); map && map->Decides(barcode, false)) return Found(*map, map->Find(barcode, false));
  if (const LookupBatch::Answer* answer = Batched(gen1_batch_, barcode)) return Found(*answer);
  QGEN1.SetParamText("BARKOD", barcode);
  try {
    if (!questions_.OpenLookup(QGEN1, catalogue::kFitsBARKOD1, "BARKOD", barcode)) return std::nullopt;
  } catch (const fb::Error& e) {
    RethrowNamingTheStockItem(e, QGEN1, questions_, barcode);
  }
  return Found(QGEN1);
}

}  // namespace transfer
