#include <exception>
#include <set>

#include "db/text.h"
#include "transfer/engine.h"
#include "transfer/error_texts.h"
#include "transfer/texts.h"

namespace transfer {

namespace {

// A test key of two integers (an indication link's stock item and name).
std::uint64_t Pair(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

std::uint64_t One(std::int32_t a) { return static_cast<std::uint32_t>(a); }

}  // namespace

// ------------------------------------------------------------ writes

void Engine::CommitWrite() {
  if (!OneTransaction()) IBTR.CommitRetaining();
}

void Engine::StartWriteBatches() {
  pending_.clear();
  pending_batch_ = nullptr;
  // The tests before a write compare the written table's columns with the
  // values the run binds (stock codes and indication keys, integers): where
  // such a column is an exact integer, a row matches exactly when the run
  // wrote one with those values, since after the purge, in one transaction
  // and with no trigger of the pharmacy's to write them, the run's own writes
  // are all the rows those tables hold for it. Another type (a text, a
  // smaller integer that a code may not fit) is compared by the server, and
  // its writes go one at a time, so that each test sees the writes before it.
  // So are the rows of a table that a test might not read back (a computed
  // column that fails on a row ends the run when the test meets the row).
  bool exact[4] = {};
  std::set<std::string> plain;
  if (batch_lookups_) {
    QFITS.SetText(catalogue::kTestedColumns);
    const char* columns[] = {"UYARI_SKOD", "ENDIKASYON_SKOD", "ENDIKASYON_ENDID", "TESHIS_SKOD"};
    for (int i = 0; i < 4; ++i) exact[i] = QFITS.FieldType(columns[i]).HoldsEveryInt32();
    QFITS.SetText(catalogue::kPlainTestedTables);
    for (QFITS.Open(); !QFITS.Eof(); QFITS.Next()) plain.insert(QFITS.FieldText("T"));
    QFITS.Close();
  }
  // An indication name's registration, then its lookup: without a trigger,
  // in a plain table, the lookup right after it finds the row it wrote (the
  // name was not there before, and the row holds the very value the lookup
  // compares), so the key the registration took answers it. Where the name
  // column compares characters as they are, what the registration changes
  // for another name waiting in a batch is known too: nothing (the stage's
  // names are trimmed of blanks, so two of them are the same there exactly
  // when their bytes are).
  local_names_ = plan_registrations_ = false;
  refused_registration_.reset();
  if (batch_lookups_ && plain.count("STOKTANIM")) {
    QFITS.SetText(catalogue::kNameCollation);
    QFITS.OpenSingleton();
    const int collation = QFITS.FieldInt("COLLATION_ID"), charset = QFITS.FieldInt("CHARACTER_SET_ID");
    const int type = QFITS.FieldInt("FIELD_TYPE");
    QFITS.Close();
    namespace codes = fb::system_codes;
    local_names_ = collation == 0 && charset != codes::kCharsetOctets &&
                   (type == codes::kFieldChar || type == codes::kFieldVarchar);
    if (local_names_) {
      QINSSTOKTANIMKEY.EnsurePrepared();
      QINSSTOKTANIMBOUND.EnsurePrepared();
      // The names of the rows ahead, registered many at a time (Engine::RegisterAhead).
      try {
        QREGISTERAHEAD.EnsurePrepared();
        plan_registrations_ = true;
      } catch (const fb::Error&) {
        // A schema the batch cannot be written for: one at a time.
      }
    }
  }
  rectip_batch_.Start(batch_lookups_, false);
  warning_batch_.Start(exact[0] && plain.count("URUNUYARI"), true);
  link_batch_.Start(exact[1] && exact[2] && plain.count("ENDIKASYON"), true);
  diagnosis_batch_.Start(exact[3] && plain.count("URUNTESHIS"), true);
}

WriteBatch* Engine::BatchFor(fb::Statement& statement) {
  for (WriteBatch* batch : {&rectip_batch_, &warning_batch_, &link_batch_, &diagnosis_batch_})
    if (batch->writes(statement)) return batch->enabled() ? batch : nullptr;
  return nullptr;
}

void Engine::ShowStatus(const std::string& text) {
  // Behind writes that have not run yet, a row's status waits for them, so
  // that the window sees every status and box in the order of the rows.
  if (pending_.empty())
    window_.ShowProgress(text);
  else
    pending_.push_back(Pending{Pending::kStatus, text, nullptr, 0, {}, 0});
}

void Engine::ReportFailedWrite(const char* failure_text, const std::exception& error) {
  EndIfDatabaseFault(error);
  ReportFailedWrite(failure_text, std::string(error.what()));
}

void Engine::EndIfDatabaseFault(const std::exception& error) {
  // The database or the connection failed, not the row: every later write
  // would fail the same way, so the run ends here, with this error as its
  // report. In the default mode nothing is pending (the commit before the
  // write), in one transaction the run's end rolls everything back.
  if (const auto* e = dynamic_cast<const fb::Error*>(&error); e && fb::IsDatabaseFault(*e)) {
    if (const auto* marked = dynamic_cast<const DatabaseError*>(e)) throw *marked;
    throw DatabaseError(*e, ErrorSide::kTarget);
  }
}

void Engine::ReportFailedWrite(const char* failure_text, const std::string& message) {
  // In one transaction there is nothing to undo: the statement that failed
  // left nothing behind, and everything before it belongs to the run. But a
  // write that failed because the connection is gone is no refused row: the
  // rollback would meet that in the other mode and end the run; here the
  // server is asked once, with the same effect.
  if (!OneTransaction())
    IBTR.RollbackRetaining();
  else
    IBDB.Ping();
  const std::string text = std::string(failure_text) + "\r" + fb::MessageToUtf8(message);
  if (!pending_.empty()) {
    pending_.push_back(Pending{Pending::kBox, text, nullptr, 0, product_, 0});
    return;
  }
  ShowFailedWrite(text, product_);
}

void Engine::ShowFailedWrite(const std::string& text, const Product& product) {
  // Counted once its box is shown: a console asked to stop shows none (the
  // write failed because its call was cancelled), and the row is then the
  // one under way when the run stopped, not a failed write.
  window_.FailedWriteProduct(product);
  window_.ShowModalMessage(text, texts::kCaptionAttention);
  if (!stats_.empty()) ++stats_.back().failed;
  ++failure_boxes_;
  if (observer_) observer_->FailedWrite(stage_, text, product);
}

void Engine::PerRecordWrite(fb::Statement& statement, const std::vector<std::pair<std::string, std::string>>& texts,
                            const std::vector<std::pair<std::string, std::int32_t>>& integers,
                            const char* failure_text, std::uint64_t test_key) {
  if (WriteBatch* batch = BatchFor(statement)) {
    if (pending_batch_ && pending_batch_ != batch) FlushWrites();
    pending_batch_ = batch;
    const size_t ticket = batch->Add(texts, integers, test_key);
    pending_.push_back(Pending{Pending::kWrite, failure_text, failure_text, ticket, product_,
                               stats_.empty() ? 0 : stats_.back().walked});
    if (batch->Full()) FlushWrites();
    return;
  }
  statement.Close();
  statement.ClearParams();
  CommitWrite();
  for (const auto& [name, value] : texts) statement.SetParamText(name, value);
  for (const auto& [name, value] : integers) statement.SetParamInt(name, value);
  try {
    statement.Execute();
  } catch (const std::exception& e) {
    ReportFailedWrite(failure_text, e);
    return;
  }
  CommitWrite();
  if (!stats_.empty()) ++stats_.back().written;
}

void Engine::FlushWrites() {
  if (pending_.empty()) return;
  std::vector<std::optional<std::string>> outcomes;
  size_t decided = 0;
  std::exception_ptr fault;
  if (pending_batch_) {
    try {
      pending_batch_->Run(outcomes, decided);
    } catch (...) {
      fault = std::current_exception();
    }
  }
  pending_batch_ = nullptr;
  // What the rows' single writes would have shown, in their order; where an
  // error ended the batch, up to the row that met it, which ends the run as
  // its single write would have. What follows stays under way.
  std::vector<Pending> events;
  events.swap(pending_);
  size_t i = 0;
  try {
    for (; i < events.size(); ++i) {
      const Pending& e = events[i];
      if (fault && e.kind == Pending::kWrite && e.ticket >= decided) {
        try {
          std::rethrow_exception(fault);
        } catch (const std::exception& error) {
          EndIfDatabaseFault(error);
          throw;
        }
      }
      switch (e.kind) {
        case Pending::kStatus:
          window_.ShowProgress(e.text);
          break;
        case Pending::kWrite:
          if (!outcomes.at(e.ticket)) {
            if (!stats_.empty()) ++stats_.back().written;
          } else {
            // Without an error that ends the batch, a refusal could still hide
            // a connection gone since; with one, the rows before it were
            // decided by their own faults.
            if (!fault) IBDB.Ping();
            ShowFailedWrite(std::string(e.failure_text) + "\r" + fb::MessageToUtf8(*outcomes[e.ticket]), e.product);
          }
          break;
        case Pending::kBox:
          ShowFailedWrite(e.text, e.product);
          break;
      }
    }
  } catch (...) {
    // The event that met the error (the batch's, or the window's: a stop
    // throws from a callback) and those after it were not shown: their rows
    // are under way, counted by the stage's cut.
    pending_.assign(events.begin() + static_cast<std::ptrdiff_t>(i), events.end());
    throw;
  }
}

void Engine::DropWrites() {
  pending_.clear();
  pending_batch_ = nullptr;
}

bool Engine::WrittenByRun(WriteBatch& batch, std::uint64_t test_key) {
  if (batch.Pending(test_key)) FlushWrites();
  return batch.Written(test_key);
}

int Engine::WarningExists(std::int32_t stock_code) {
  if (warning_batch_.tested()) return WrittenByRun(warning_batch_, One(stock_code)) ? 1 : 0;
  QGEN.Close();
  QGEN.SetText(catalogue::kQGEN_WarningCheck);
  QGEN.SetParamInt("SKOD", stock_code);
  // At most one warning per stock item (the stage writes one only where none
  // is): a singleton, unless there are more after all.
  QGEN.OpenSingleton();
  return QGEN.RecNo();
}

void Engine::WriteWarning(std::int32_t stock_code, const std::string& text) {
  PerRecordWrite(QINSUYARI, {{"ACIKLAMA", text}}, {{"SKOD", stock_code}}, texts::kWarningFailed, One(stock_code));
}

int Engine::IndicationExists(std::int32_t stock_code, std::int32_t indication_id) {
  if (link_batch_.tested()) return WrittenByRun(link_batch_, Pair(stock_code, indication_id)) ? 1 : 0;
  QGEN.Close();
  QGEN.SetText(catalogue::kQGEN_IndicationCheck);
  QGEN.SetParamInt("SKOD", stock_code);
  QGEN.SetParamInt("ENDID", indication_id);
  // One link per pair, as the stage writes one only where none is.
  QGEN.OpenSingleton();
  return QGEN.RecNo();
}

void Engine::WriteIndicationLink(std::int32_t stock_code, std::int32_t indication_id) {
  PerRecordWrite(QINSENDIKASYON, {}, {{"ENDID", indication_id}, {"SKOD", stock_code}}, texts::kIndicationFailed,
                 Pair(stock_code, indication_id));
}

void Engine::InsertDiagnosis(std::int32_t stock_code, const std::string& description, const std::string& doctor) {
  PerRecordWrite(QINSTESHIS, {{"ACIKLAMA", description}, {"DOKTOR", doctor}}, {{"SKOD", stock_code}},
                 texts::kDiagnosisFailed, One(stock_code));
}

bool Engine::DiagnosisCovered(std::int32_t stock_code, const std::string& barcode2) {
  if (FindStockByBarcode1(barcode2) != 0) return true;
  if (diagnosis_batch_.tested()) return WrittenByRun(diagnosis_batch_, One(stock_code));
  QTESHISARA.Close();
  QTESHISARA.SetParamInt("SKOD", stock_code);
  QTESHISARA.Open();
  return !QTESHISARA.Eof();
}

}  // namespace transfer
