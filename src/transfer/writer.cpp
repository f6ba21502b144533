#include "transfer/writer.h"

#include "db/error.h"
#include "db/text.h"
#include "transfer/catalogue.h"
#include "transfer/error_texts.h"

namespace transfer {

namespace {

// A test key of two integers (an indication link's stock item and name).
std::uint64_t Pair(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) | static_cast<std::uint32_t>(b);
}

std::uint64_t One(std::int32_t a) { return static_cast<std::uint32_t>(a); }

}  // namespace

Writer::Writer(Connections& c, RunReport& report, OneOffQuestions& questions)
    : connections_(c),
      report_(report),
      questions_(questions),
      QUPDATESTOK(c.target().Statement(catalogue::kQUPDATESTOK)),
      QGEN(c.target().Statement()),
      QINSUYARI(c.target().Statement(catalogue::kQINSUYARI)),
      QINSENDIKASYON(c.target().Statement(catalogue::kQINSENDIKASYON)),
      QINSTESHIS(c.target().Statement(catalogue::kQINSTESHIS)),
      QTESHISARA(c.target().Statement(catalogue::kQTESHISARA)),
      rectip_batch_(c.target(), QUPDATESTOK, "STOK"),
      warning_batch_(c.target(), QINSUYARI, "URUNUYARI"),
      link_batch_(c.target(), QINSENDIKASYON, "ENDIKASYON"),
      diagnosis_batch_(c.target(), QINSTESHIS, "URUNTESHIS") {}

void Writer::Start(const RunPlan& plan) {
  pending_.clear();
  pending_batch_ = nullptr;
  one_transaction_ = plan.one_transaction;
  rectip_batch_.Start(plan.batch_lookups, false);
  warning_batch_.Start(plan.answer_warning_tests, true);
  link_batch_.Start(plan.answer_link_tests, true);
  diagnosis_batch_.Start(plan.answer_diagnosis_tests, true);
}

void Writer::PrepareWrites(const Stage& stage) {
  fb::Statement* const writes[] = {&QUPDATESTOK, &QINSUYARI, &QINSENDIKASYON, &QINSTESHIS, &QINSTESHIS};
  static_assert(std::size(writes) == kStages.size());
  writes[stage.phase]->EnsurePrepared();
}

void Writer::PrepareTests() {
  QTESHISARA.EnsurePrepared();
  // QGEN's second text as a one-off question, so that QGEN keeps the text
  // its first stage uses.
  questions_.Prepare(catalogue::kQGEN_IndicationCheck);
  QGEN.SetText(catalogue::kQGEN_WarningCheck);
  QGEN.EnsurePrepared();
}

void Writer::CommitWrite() {
  if (!one_transaction_) connections_.CommitRow();
}

WriteBatch* Writer::BatchFor(fb::Statement& statement) {
  for (WriteBatch* batch : {&rectip_batch_, &warning_batch_, &link_batch_, &diagnosis_batch_})
    if (batch->writes(statement)) return batch->enabled() ? batch : nullptr;
  return nullptr;
}

void Writer::ShowStatus(const std::string& text) {
  // Behind writes that have not run yet, a row's status waits for them, so
  // that the window sees every status and box in the order of the rows.
  if (pending_.empty())
    report_.window().ShowProgress(text);
  else
    pending_.push_back(Pending{Pending::kStatus, text, 0, {}});
}

void Writer::ReportFailedWrite(const Row& row, const std::exception& error) {
  EndIfDatabaseFault(error);
  ReportFailedWrite(row, std::string(error.what()));
}

void EndIfDatabaseFault(const std::exception& error) {
  // In the default mode nothing is pending (the commit before the write), in
  // one transaction the run's end rolls everything back.
  if (const auto* e = dynamic_cast<const fb::Error*>(&error); e && fb::IsDatabaseFault(*e)) {
    if (const auto* marked = dynamic_cast<const DatabaseError*>(e)) throw *marked;
    throw DatabaseError(*e, ErrorSide::kTarget);
  }
}

void Writer::ReportFailedWrite(const Row& row, const std::string& message) {
  // In one transaction there is nothing to undo: the statement that failed
  // left nothing behind, and everything before it belongs to the run. But a
  // write that failed because the connection is gone is no refused row: the
  // rollback would meet that in the other mode and end the run; here the
  // server is asked once, with the same effect.
  if (!one_transaction_)
    connections_.UndoRow();
  else
    connections_.PingTarget();
  const std::string text = std::string(row.stage->failure_text) + "\r" + fb::MessageToUtf8(message);
  if (!pending_.empty()) {
    pending_.push_back(Pending{Pending::kBox, text, 0, row});
    return;
  }
  report_.ShowFailedWrite(row, text);
}

void Writer::PerRecordWrite(const Row& row, fb::Statement& statement, const WriteBatch::Texts& texts,
                            const WriteBatch::Integers& integers, std::uint64_t test_key) {
  if (WriteBatch* batch = BatchFor(statement)) {
    if (pending_batch_ && pending_batch_ != batch) Flush();
    pending_batch_ = batch;
    const size_t ticket = batch->Add(texts, integers, test_key);
    pending_.push_back(Pending{Pending::kWrite, {}, ticket, row});
    if (batch->Full()) Flush();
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
    ReportFailedWrite(row, e);
    return;
  }
  CommitWrite();
  report_.Written();
}

void Writer::Flush() {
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
          report_.window().ShowProgress(e.text);
          break;
        case Pending::kWrite:
          if (!outcomes.at(e.ticket)) {
            report_.Written();
          } else {
            // Without an error that ends the batch, a refusal could still hide
            // a connection gone since; with one, the rows before it were
            // decided by their own faults.
            if (!fault) connections_.PingTarget();
            report_.ShowFailedWrite(
                e.row, std::string(e.row.stage->failure_text) + "\r" + fb::MessageToUtf8(*outcomes[e.ticket]));
          }
          break;
        case Pending::kBox:
          report_.ShowFailedWrite(e.row, e.text);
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

std::set<long> Writer::DropWaiting() {
  std::set<long> rows;
  for (const Pending& p : pending_)
    if (p.kind != Pending::kStatus) rows.insert(p.row.number);
  pending_.clear();
  pending_batch_ = nullptr;
  return rows;
}

bool Writer::WrittenByRun(WriteBatch& batch, std::uint64_t test_key) {
  if (batch.Pending(test_key)) Flush();
  return batch.Written(test_key);
}

void Writer::WritePrescriptionType(const Row& row, std::int32_t stock_code, std::int32_t prescription_type) {
  PerRecordWrite(row, QUPDATESTOK, {}, {{"RECTIP", prescription_type}, {"SKOD", stock_code}});
}

bool Writer::WarningExists(std::int32_t stock_code) {
  if (warning_batch_.tested()) return WrittenByRun(warning_batch_, One(stock_code));
  QGEN.Close();
  QGEN.SetText(catalogue::kQGEN_WarningCheck);
  QGEN.SetParamInt("SKOD", stock_code);
  // At most one warning per stock item (the stage writes one only where none
  // is): a singleton, unless there are more after all.
  QGEN.OpenSingleton();
  return QGEN.RecNo() != 0;
}

void Writer::WriteWarning(const Row& row, std::int32_t stock_code, const std::string& text) {
  PerRecordWrite(row, QINSUYARI, {{"ACIKLAMA", text}}, {{"SKOD", stock_code}}, One(stock_code));
}

bool Writer::IndicationExists(std::int32_t stock_code, std::int32_t indication_id) {
  if (link_batch_.tested()) return WrittenByRun(link_batch_, Pair(stock_code, indication_id));
  QGEN.Close();
  QGEN.SetText(catalogue::kQGEN_IndicationCheck);
  QGEN.SetParamInt("SKOD", stock_code);
  QGEN.SetParamInt("ENDID", indication_id);
  // One link per pair, as the stage writes one only where none is.
  QGEN.OpenSingleton();
  return QGEN.RecNo() != 0;
}

void Writer::WriteIndicationLink(const Row& row, std::int32_t stock_code, std::int32_t indication_id) {
  PerRecordWrite(row, QINSENDIKASYON, {}, {{"ENDID", indication_id}, {"SKOD", stock_code}},
                 Pair(stock_code, indication_id));
}

bool Writer::DiagnosisExists(std::int32_t stock_code) {
  if (diagnosis_batch_.tested()) return WrittenByRun(diagnosis_batch_, One(stock_code));
  QTESHISARA.Close();
  QTESHISARA.SetParamInt("SKOD", stock_code);
  QTESHISARA.Open();
  return !QTESHISARA.Eof();
}

void Writer::InsertDiagnosis(const Row& row, std::int32_t stock_code, const std::string& description,
                             const std::string& doctor) {
  PerRecordWrite(row, QINSTESHIS, {{"ACIKLAMA", description}, {"DOKTOR", doctor}}, {{"SKOD", stock_code}},
                 One(stock_code));
}

}  // namespace transfer
