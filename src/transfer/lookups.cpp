#include <unordered_set>

#include "eczlib/ini.h"
#include "transfer/engine.h"
#include "transfer/error_texts.h"
#include "transfer/texts.h"

namespace transfer {

using eczlib::TrimControls;

namespace {

// A barcode that the server compares equal to the empty text (null, empty or
// only blanks) is no product's barcode. Looked up as it stands, it would land
// on whichever stock item happens to have no second barcode.
bool IsBlankBarcode(const std::string& barcode) { return barcode.find_first_not_of(' ') == std::string::npos; }

// Called while a lookup's error is handled, once the barcode is known to fit
// its column. A found stock item whose stored text the connection's code page
// cannot show fails the whole fetch; the same lookup without the name tells
// the operator which item to correct. Any other error goes on as it is.
[[noreturn]] void RethrowNamingTheStockItem(const fb::Error& error, const fb::Statement& lookup, fb::Statement& probe,
                                            const std::string& barcode) {
  if (!fb::IsUnshowableText(error)) throw;
  static const std::string kWithName = "SELECT SKOD, STOKADI FROM STOK";
  std::int32_t code = 0;
  if (lookup.text().compare(0, kWithName.size(), kWithName) == 0) {
    try {
      probe.SetText("SELECT SKOD FROM STOK" + lookup.text().substr(kWithName.size()));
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

}  // namespace

// ------------------------------------------------------------ lookups

bool Engine::LookupsMaySortMatches() {
  QFITS.SetText(catalogue::kStockColumns);
  return QFITS.FieldType("SKOD").IsExactNumber();
}

void Engine::SetLookupTexts() {
  // In one transaction the lookups sort only the matching rows: the same
  // conditions, so the same stock item, without walking the whole stock table
  // in key order for every barcode.
  const bool sort_matches = OneTransaction() && LookupsMaySortMatches();
  QFITS.SetText(catalogue::kStockColumns);
  // Only a text column can be blank; a number is compared as a number.
  const bool text1 = QFITS.FieldType("BARKOD1").IsText();
  const bool text2 = QFITS.FieldType("BARKOD2").IsText();
  QARA.SetText(catalogue::QARAText(text1, text2, sort_matches));
  QARA2.SetText(catalogue::QARA2Text(text2, sort_matches));
  QGEN1.SetText(catalogue::QGEN1Text(text1, sort_matches));
  QSTOKBARKOD2.SetText(catalogue::QSTOKBARKOD2Text(text2));
  QCOUNTSTOK.SetText(catalogue::CountSTOKBARKOD2Text(text2));
}

bool Engine::WritesMayFireTriggers() {
  QFITS.SetText(catalogue::kTriggersOnWrittenTables);
  QFITS.OpenSingleton();
  const bool any = QFITS.FieldInt("N") > 0;
  QFITS.Close();
  return any;
}

bool Engine::ValueFits(fb::Statement& fits, const char* fits_text, const char* param, const std::string& value) {
  fits.SetText(fits_text);
  fits.SetParamText(param, value);
  try {
    fits.OpenSingleton();
  } catch (const fb::Error& e) {
    if (!fb::IsValueNotComparable(e)) throw;
    fits.Close();
    return false;
  }
  fits.Close();
  return true;
}

bool Engine::OpenLookup(fb::Statement& query, fb::Statement& fits, const char* fits_text, const char* param,
                        const std::string& value, bool singleton) {
  try {
    if (singleton)
      query.OpenSingleton();
    else
      query.Open();
    return true;
  } catch (const fb::Error& e) {
    // A value the column cannot hold is carried by no row. Anything else (a
    // lost connection, a broken database, a found row that cannot be read)
    // is the run's end, as before.
    if (!fb::IsValueNotComparable(e)) throw;
    query.Close();
    if (ValueFits(fits, fits_text, param, value)) throw;
    return false;
  }
}

const LookupBatch::Answer* Engine::Batched(LookupBatch& batch, const std::string& barcode) {
  if (!batch_lookups_) return nullptr;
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

std::int32_t Engine::Found(fb::Statement& query) {
  found_stock_name_ = query.FieldText("STOKADI");
  return query.FieldInt("SKOD");
}

std::int32_t Engine::FindStockByBarcode(const std::string& barcode) {
  QARA.Close();
  found_stock_name_.clear();
  if (IsBlankBarcode(barcode)) return 0;
  if (const LookupBatch::Answer* answer = Batched(ara_batch_, barcode)) {
    found_stock_name_ = answer->name;
    return answer->code;
  }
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
    const bool first = ValueFits(QFITS, catalogue::kFitsBARKOD1, "BARKOD", barcode);
    const bool second = ValueFits(QFITS, catalogue::kFitsBARKOD2, "BARKOD", barcode);
    if (first && second) RethrowNamingTheStockItem(e, QARA, QFITS, barcode);
    if (!first && !second) return 0;
    fb::Statement& alone = first ? QGEN1 : QARA2;
    alone.Close();
    alone.SetParamText("BARKOD", barcode);
    try {
      alone.Open();
    } catch (const fb::Error& failed) {
      RethrowNamingTheStockItem(failed, alone, QFITS, barcode);
    }
    const std::int32_t code = Found(alone);
    alone.Close();
    return code;
  }
}

std::int32_t Engine::FindStockByBarcode1(const std::string& barcode) {
  QGEN1.Close();
  found_stock_name_.clear();
  if (IsBlankBarcode(barcode)) return 0;
  if (const LookupBatch::Answer* answer = Batched(gen1_batch_, barcode)) {
    found_stock_name_ = answer->name;
    return answer->code;
  }
  QGEN1.SetParamText("BARKOD", barcode);
  try {
    if (!OpenLookup(QGEN1, QFITS, catalogue::kFitsBARKOD1, "BARKOD", barcode)) return 0;
  } catch (const fb::Error& e) {
    RethrowNamingTheStockItem(e, QGEN1, QFITS, barcode);
  }
  return Found(QGEN1);
}

// ------------------------------------------------------------ indication names

bool Engine::LookUpIndicationName(const std::string& name) {
  if (batch_lookups_) {
    const LookupBatch::Answer* answer = name_batch_.Find(name);
    const bool stale = answer && answer->rows == 0 && name_batch_registrations_ != registrations_;
    if ((!answer || stale) && !name_batch_.LeftToSingle(name)) {
      std::vector<std::string> names{name};
      std::unordered_set<std::string> taken{name};
      if (stale) {
        // A name registered since: the same names asked again answer as of
        // now, the registered one's own key included.
        for (const auto& n : name_batch_.keys())
          if (names.size() < LookupBatch::kSize && taken.insert(n).second) names.push_back(n);
      } else {
        // The names of the rows the walk reaches next, as the stage trims them.
        name_ahead_.Take(LookupBatch::kSize - 1, [&](std::string n) {
          n = TrimControls(n);
          if (!taken.insert(n).second) return false;
          names.push_back(std::move(n));
          return true;
        });
      }
      name_batch_.Run(names);
      name_batch_registrations_ = registrations_;
      answer = name_batch_.Find(name);
    }
    if (answer && answer->rows == 1) {
      indication_id_ = answer->code;
      return true;
    }
    if (answer && answer->rows == 0 && name_batch_registrations_ == registrations_) {
      indication_id_ = 0;
      return false;
    }
  }
  QKONTROL.Close();
  QKONTROL.SetText(catalogue::kQKONTROL_IndicationName);
  QKONTROL.SetParamText("ADI", name);
  // One row per name, as the stage registers a name only where none is.
  const bool found =
      OpenLookup(QKONTROL, QFITS, catalogue::kFitsADI, "ADI", name, true) && QKONTROL.RecNo() != 0;
  indication_id_ = QKONTROL.FieldInt("KAYNO");
  return found;
}

std::optional<std::int32_t> Engine::FindIndicationId(const std::string& name) {
  if (!LookUpIndicationName(name)) {
    if (local_names_) return RegisterIndicationName(name);
    // Registered without a commit: the per-record write of the link that
    // follows commits it. A refused name costs only its own row, like a
    // refused link; the purge is committed by now, and ending the run here
    // would leave the pharmacy without the rest of its data.
    QINSSTOKTANIM.Close();
    QINSSTOKTANIM.SetParamInt("TIP", 4);
    QINSSTOKTANIM.SetParamText("ADI", name);
    ++registrations_;
    // A registration whose name is then not found is a failed write of its
    // row: the default mode's rollback undoes it; in one transaction a
    // savepoint marks where it began. Only a trigger's write can make the
    // name go missing, so the savepoint is set only where one may fire.
    const bool savepoint = OneTransaction() && !batch_lookups_;
    if (savepoint) Exec(QFITS, catalogue::kSavepointRegistration);
    try {
      QINSSTOKTANIM.Execute();
    } catch (const std::exception& e) {
      ReportFailedWrite(texts::kIndicationFailed, e);
      return std::nullopt;
    }
    if (!LookUpIndicationName(name)) {
      if (savepoint) Exec(QFITS, catalogue::kUndoRegistration);
      ReportFailedWrite(texts::kIndicationFailed, texts::kRegisteredNameMissing);
      return std::nullopt;
    }
    if (savepoint) Exec(QFITS, catalogue::kKeepRegistration);
  }
  return indication_id_;
}

std::optional<std::int32_t> Engine::RegisterIndicationName(const std::string& name) {
  // A registration refused in a batch ahead of the walk took its key when the
  // batch ran it: here, at its own row, the same write with that key gives
  // the server's words for the box, and takes no key more.
  if (refused_registration_ && refused_registration_->first == name) {
    const std::int32_t key = refused_registration_->second;
    refused_registration_.reset();
    QINSSTOKTANIMBOUND.Close();
    QINSSTOKTANIMBOUND.ClearParams();
    QINSSTOKTANIMBOUND.SetParamInt("TIP", 4);
    QINSSTOKTANIMBOUND.SetParamText("ADI", name);
    QINSSTOKTANIMBOUND.SetParamInt(catalogue::kWriteBatchKey, key);
    ++registrations_;
    try {
      QINSSTOKTANIMBOUND.Execute();
    } catch (const std::exception& e) {
      ReportFailedWrite(texts::kIndicationFailed, e);
      return std::nullopt;
    }
    return Registered(name, key);
  }
  if (plan_registrations_) {
    if (std::optional<std::int32_t> key = RegisterAhead(name)) return key;
    if (refused_registration_) return RegisterIndicationName(name);
  }
  // The same registration, answering with its key: the lookup after it would
  // find that row (see StartWriteBatches).
  QINSSTOKTANIMKEY.Close();
  QINSSTOKTANIMKEY.SetParamInt("TIP", 4);
  QINSSTOKTANIMKEY.SetParamText("ADI", name);
  ++registrations_;
  std::int32_t key = 0;
  try {
    QINSSTOKTANIMKEY.OpenSingleton();
    key = QINSSTOKTANIMKEY.FieldInt("KAYNO");
    QINSSTOKTANIMKEY.Close();
  } catch (const std::exception& e) {
    ReportFailedWrite(texts::kIndicationFailed, e);
    return std::nullopt;
  }
  return Registered(name, key);
}

std::int32_t Engine::Registered(const std::string& name, std::int32_t key) {
  // The names waiting in the batch keep their answers.
  name_batch_.Registered(name, key);
  name_batch_registrations_ = registrations_;
  indication_id_ = key;
  return key;
}

std::optional<std::int32_t> Engine::RegisterAhead(const std::string& name) {
  // The rows the walk reaches next whose barcode the last batch found a
  // stock item for, and whose name the last name batch did not find and no
  // row before them registers: the default mode registers exactly those
  // names, at those rows, in this order. So they are registered now, in one
  // statement, each taking its key from the generator in that order; the
  // plan stops at the first row whose lookups are not answered yet.
  const long row = stats_.empty() ? 0 : stats_.back().walked;
  std::string barcode, next_name;
  // The walk and the read-ahead must agree on the rows; where they do not,
  // nothing more is planned.
  if (!link_rows_.At(row, barcode, next_name) || TrimControls(next_name) != name) {
    plan_registrations_ = false;
    return std::nullopt;
  }
  std::vector<std::string> plan{name};
  std::unordered_set<std::string> planned{name};
  for (long r = row + 1; plan.size() < static_cast<size_t>(WriteBatch::kParts); ++r) {
    if (!link_rows_.At(r, barcode, next_name)) break;
    if (IsBlankBarcode(barcode)) continue;
    const LookupBatch::Answer* stock = ara_batch_.Find(barcode);
    if (!stock) break;
    if (stock->code <= 0) continue;
    next_name = TrimControls(next_name);
    if (planned.count(next_name)) continue;
    const LookupBatch::Answer* known = name_batch_.Find(next_name);
    if (!known || known->rows > 1) break;
    if (known->rows == 1) continue;
    plan.push_back(next_name);
    planned.insert(next_name);
  }
  if (plan.size() < 2) return std::nullopt;

  QREGISTERAHEAD.Close();
  QREGISTERAHEAD.ClearParams();
  QREGISTERAHEAD.SetParamInt(catalogue::kWriteBatchCount, static_cast<std::int32_t>(plan.size()));
  for (size_t i = 0; i < plan.size(); ++i) {
    const std::string p = "P" + std::to_string(i + 1) + "_";
    QREGISTERAHEAD.SetParamInt(p + "TIP", 4);
    QREGISTERAHEAD.SetParamText(p + "ADI", plan[i]);
  }
  std::vector<std::pair<size_t, std::int32_t>> keys;
  std::optional<std::pair<size_t, std::int32_t>> refused;
  try {
    for (QREGISTERAHEAD.Open(); !QREGISTERAHEAD.Eof(); QREGISTERAHEAD.Next()) {
      const std::int32_t part = QREGISTERAHEAD.FieldInt(catalogue::kWriteBatchPart);
      if (part < 1 || static_cast<size_t>(part) > plan.size()) continue;
      const std::int32_t key = QREGISTERAHEAD.FieldInt(catalogue::kWriteBatchKey);
      if (QREGISTERAHEAD.FieldInt(catalogue::kWriteBatchFailed) != 0)
        refused.emplace(static_cast<size_t>(part) - 1, key);
      else
        keys.emplace_back(static_cast<size_t>(part) - 1, key);
    }
    QREGISTERAHEAD.Close();
  } catch (const fb::Error& e) {
    EndIfDatabaseFault(e);
    // Refused as a whole before any part ran (a name its column cannot
    // hold): each name is registered on its own from here on.
    try {
      QREGISTERAHEAD.Close();
    } catch (const fb::Error&) {
    }
    plan_registrations_ = false;
    return std::nullopt;
  }
  for (const auto& [i, key] : keys) {
    ++registrations_;
    Registered(plan[i], key);
  }
  if (refused) refused_registration_.emplace(plan[refused->first], refused->second);
  if (keys.empty() || keys.front().first != 0) return std::nullopt;
  indication_id_ = keys.front().second;
  return keys.front().second;
}

void Engine::Exec(fb::Statement& statement, const char* text) {
  statement.SetText(text);
  statement.Execute();
}

}  // namespace transfer
