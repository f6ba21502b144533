#include "transfer/stock_lookup.h"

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

std::optional<StockMatch> Found(const LookupBatch::Answer& answer) {
  if (answer.code == 0) return std::nullopt;
  return StockMatch{answer.code, answer.name};
}

}  // namespace

bool IsBlankBarcode(const std::string& barcode) { return barcode.find_first_not_of(' ') == std::string::npos; }

StockLookup::StockLookup(const Side& target, OneOffQuestions& questions)
    : QARA(target.Statement(catalogue::QARAText(true, true, false))),
      QGEN1(target.Statement(catalogue::QGEN1Text(true, false))),
      QARA2(target.Statement(catalogue::QARA2Text(true, false))),
      questions_(questions),
      ara_batch_(target),
      gen1_batch_(target) {}

void StockLookup::Start(const RunPlan& plan) {
  const bool text1 = plan.barcode1_is_text, text2 = plan.barcode2_is_text;
  QARA.SetText(catalogue::QARAText(text1, text2, plan.sort_matches));
  QARA2.SetText(catalogue::QARA2Text(text2, plan.sort_matches));
  QGEN1.SetText(catalogue::QGEN1Text(text1, plan.sort_matches));
  batched_ = plan.batch_lookups;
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
