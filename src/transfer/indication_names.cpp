#include "transfer/indication_names.h"

#include <exception>
#include <unordered_set>
#include <vector>

#include "eczlib/ini.h"
#include "transfer/catalogue.h"
#include "transfer/texts.h"

namespace transfer {

using eczlib::TrimControls;

namespace {

// A registration's savepoint, where the plan asks for one: released when
// the registration is kept, rolled back to when it is undone, and released
// as the scope is left otherwise (a registration the server refused undid
// itself). Left by an error or a stop, nothing: the run's end rolls back all
// of it.
class RegistrationSavepoint {
 public:
  RegistrationSavepoint(OneOffQuestions& questions, bool on) : questions_(questions), on_(on) {
    if (on_) questions_.Exec(catalogue::kSavepointRegistration);
  }
  ~RegistrationSavepoint() {
    if (!on_ || std::uncaught_exceptions() > unwinding_) return;
    try {
      questions_.Exec(catalogue::kKeepRegistration);
    } catch (...) {
      // The run's next statement meets what is wrong with the connection.
    }
  }
  RegistrationSavepoint(const RegistrationSavepoint&) = delete;
  RegistrationSavepoint& operator=(const RegistrationSavepoint&) = delete;

  void Keep() { End(catalogue::kKeepRegistration); }
  void Undo() { End(catalogue::kUndoRegistration); }

 private:
  void End(const char* text) {
    if (!on_) return;
    on_ = false;
    questions_.Exec(text);
  }

  OneOffQuestions& questions_;
  bool on_;
  const int unwinding_ = std::uncaught_exceptions();
};

}  // namespace

IndicationNames::IndicationNames(Connections& c, OneOffQuestions& questions, const StockLookup& stocks,
                                 Writer& writer)
    : questions_(questions),
      stocks_(stocks),
      writer_(writer),
      QKONTROL(c.target().Statement()),
      QINSSTOKTANIM(c.target().Statement(catalogue::kQINSSTOKTANIM)),
      QINSSTOKTANIMKEY(c.target().Statement(catalogue::kQINSSTOKTANIM_Key)),
      QINSSTOKTANIMBOUND(c.target().Statement(catalogue::WithBoundKey(catalogue::kQINSSTOKTANIM))),
      QREGISTERAHEAD(c.target().Statement(catalogue::WriteBatchOf(catalogue::kQINSSTOKTANIM, "STOKTANIM",
                                                                  {"TIP", "ADI"}, WriteBatch::kParts, true))),
      name_batch_(c.target()) {}

void IndicationNames::Start(const RunPlan& plan) {
  plan_ = plan;
  register_ahead_ = false;
  if (plan.batch_lookups) name_batch_.SetLookup(catalogue::kQKONTROL_IndicationName, LookupBatch::Kind::kName);
  refused_registration_.reset();
  if (plan.local_names) {
    QINSSTOKTANIMKEY.EnsurePrepared();
    QINSSTOKTANIMBOUND.EnsurePrepared();
    if (plan.register_ahead) {
      try {
        QREGISTERAHEAD.EnsurePrepared();
        register_ahead_ = true;
      } catch (const fb::Error&) {
        // A schema the batch cannot be written for: one at a time.
      }
    }
  }
}

void IndicationNames::PrepareRegistration() { QINSSTOKTANIM.EnsurePrepared(); }

void IndicationNames::PrepareLookup() {
  QKONTROL.SetText(catalogue::kQKONTROL_IndicationName);
  QKONTROL.EnsurePrepared();
}

void IndicationNames::BeginStage(StageWalk* walk) {
  name_batch_.Clear();
  name_ahead_.Stop();
  walk_ = nullptr;
  if (!walk || !plan_.batch_lookups) return;
  name_ahead_.Start(*walk, "ACIKLAMA");
  walk_ = walk;
}

void IndicationNames::EndStage() {
  name_ahead_.Stop();
  walk_ = nullptr;
}

std::optional<std::int32_t> IndicationNames::LookUp(const std::string& name) {
  if (plan_.batch_lookups) {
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
    if (answer && answer->rows == 1) return answer->code;
    if (answer && answer->rows == 0 && name_batch_registrations_ == registrations_) return std::nullopt;
  }
  QKONTROL.Close();
  QKONTROL.SetText(catalogue::kQKONTROL_IndicationName);
  QKONTROL.SetParamText("ADI", name);
  // One row per name, as the stage registers a name only where none is.
  if (questions_.OpenLookup(QKONTROL, catalogue::kFitsADI, "ADI", name, true) && QKONTROL.RecNo() != 0)
    return QKONTROL.FieldInt("KAYNO");
  return std::nullopt;
}

std::optional<std::int32_t> IndicationNames::FindIndicationId(const Row& row, const std::string& name) {
  if (const std::optional<std::int32_t> key = LookUp(name)) return key;
  if (plan_.local_names) return Register(row, name);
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
  // savepoint marks where it began.
  RegistrationSavepoint savepoint(questions_, plan_.savepoint_registrations);
  try {
    QINSSTOKTANIM.Execute();
  } catch (const std::exception& e) {
    writer_.ReportFailedWrite(row, e);
    return std::nullopt;
  }
  const std::optional<std::int32_t> key = LookUp(name);
  if (!key) {
    savepoint.Undo();
    writer_.ReportFailedWrite(row, texts::kRegisteredNameMissing);
    return std::nullopt;
  }
  savepoint.Keep();
  return key;
}

std::optional<std::int32_t> IndicationNames::Register(const Row& row, const std::string& name) {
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
      writer_.ReportFailedWrite(row, e);
      return std::nullopt;
    }
    return Registered(name, key);
  }
  if (register_ahead_) {
    if (std::optional<std::int32_t> key = RegisterAhead(name, row.number)) return key;
    if (refused_registration_) return Register(row, name);
  }
  // The same registration, answering with its key: the lookup after it would
  // find that row (RunPlan::local_names).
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
    writer_.ReportFailedWrite(row, e);
    return std::nullopt;
  }
  return Registered(name, key);
}

std::int32_t IndicationNames::Registered(const std::string& name, std::int32_t key) {
  // The names waiting in the batch keep their answers.
  name_batch_.Registered(name, key);
  name_batch_registrations_ = registrations_;
  return key;
}

std::optional<std::int32_t> IndicationNames::RegisterAhead(const std::string& name, long row) {
  // The rows the walk reaches next whose barcode the last batch found a
  // stock item for, and whose name the last name batch did not find and no
  // row before them registers: the default mode registers exactly those
  // names, at those rows, in this order. So they are registered now, in one
  // statement, each taking its key from the generator in that order; the
  // plan stops at the first row whose lookups are not answered yet.
  // The row asked for must be the walk's own, with this name; where it is
  // not, nothing more is planned.
  const StageWalk::Values* at = walk_ ? walk_->At(row) : nullptr;
  const std::size_t barcode_at = walk_ ? walk_->ColumnOf("BARKOD") : 0;
  const std::size_t name_at = walk_ ? walk_->ColumnOf("ACIKLAMA") : 0;
  if (!at || TrimControls(at->texts[name_at]) != name) {
    register_ahead_ = false;
    return std::nullopt;
  }
  std::vector<std::string> plan{name};
  std::unordered_set<std::string> planned{name};
  for (long r = row + 1; plan.size() < static_cast<size_t>(WriteBatch::kParts); ++r) {
    const StageWalk::Values* next = walk_->At(r);
    if (!next) break;
    const std::string& barcode = next->texts[barcode_at];
    if (IsBlankBarcode(barcode)) continue;
    const LookupBatch::Answer* stock = stocks_.Answered(barcode);
    if (!stock) break;
    if (stock->code <= 0) continue;
    const std::string next_name = TrimControls(next->texts[name_at]);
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
    register_ahead_ = false;
    return std::nullopt;
  }
  for (const auto& [i, key] : keys) {
    ++registrations_;
    Registered(plan[i], key);
  }
  if (refused) refused_registration_.emplace(plan[refused->first], refused->second);
  if (keys.empty() || keys.front().first != 0) return std::nullopt;
  return keys.front().second;
}

}  // namespace transfer
