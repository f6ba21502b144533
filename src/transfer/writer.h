#pragma once
// The writer: the stages' writes (QUPDATESTOK, QINSUYARI, QINSENDIKASYON,
// QINSTESHIS), the tests before them (QGEN, QTESHISARA), and what a failed
// write does. In the default mode each write is committed on its own (a
// commit-retaining before and after it) and a failed one is rolled back. In
// one transaction, as the run plan says, the writes wait in batches
// (WriteBatch), the tests are answered from what the run wrote, and the
// window's status texts and boxes wait behind the writes, so that it sees
// them in the rows' order once the writes have run. Apart because "what
// happens when a write fails" and "when may a batch answer" are answered
// here.
#include <cstdint>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/statement.h"
#include "transfer/connections.h"
#include "transfer/one_off_questions.h"
#include "transfer/run_plan.h"
#include "transfer/run_report.h"
#include "transfer/write_batch.h"

namespace transfer {

class Writer {
 public:
  // `connections`: the target, and its commits and rollbacks;
  // `questions`: the target's one-off questions, for a test's text checked
  // before the purge.
  Writer(Connections& connections, RunReport& report, OneOffQuestions& questions);

  // Before a run: which writes go in batches and which tests they answer;
  // nothing of an earlier run waits any more.
  void Start(const RunPlan& plan);
  // Before the purge: the write statements of `stage`, then the tests',
  // prepared, so that the server checks their tables and columns.
  void PrepareWrites(const Stage& stage);
  void PrepareTests();

  // A row's status line; behind writes that wait in a batch, it waits too.
  void ShowStatus(const std::string& text);

  // The stages' tests and writes. A write is counted as written, or
  // reported as a failed write of `row` (its stage's failure text, its
  // product), when it has run.
  void WritePrescriptionType(const Row& row, std::int32_t stock_code, std::int32_t prescription_type);
  bool WarningExists(std::int32_t stock_code);
  void WriteWarning(const Row& row, std::int32_t stock_code, const std::string& text);
  bool IndicationExists(std::int32_t stock_code, std::int32_t indication_id);
  void WriteIndicationLink(const Row& row, std::int32_t stock_code, std::int32_t indication_id);
  // Whether the stock item has a diagnosis (written by the run, after the
  // purge).
  bool DiagnosisExists(std::int32_t stock_code);
  void InsertDiagnosis(const Row& row, std::int32_t stock_code, const std::string& description,
                       const std::string& doctor);

  // A write of `row` the server refused (an indication name's registration
  // too), with the client's message: the default mode's rollback of it, and
  // its box, which waits behind a batch's writes as the row's outcome.
  void ReportFailedWrite(const Row& row, const std::string& message);
  // The same for a write's error, unless the error is the database's or the
  // connection's (EndIfDatabaseFault).
  void ReportFailedWrite(const Row& row, const std::exception& error);

  // Runs the writes waiting in a batch, then shows what waited behind them.
  void Flush();
  // Whether writes wait in a batch that has not run.
  bool WritesWaiting() const { return pending_batch_ != nullptr && !pending_.empty(); }
  // A run that stops: what waits is dropped, to be rolled back with the run;
  // the rows whose outcomes were among it (a write's or a box's, not shown).
  std::set<long> DropWaiting();

 private:
  // Writes one row: in a batch, or on its own, committed as the mode says.
  // `test_key`: the values the test before this write compares, for a batch
  // that answers it.
  void PerRecordWrite(const Row& row, fb::Statement& statement, const WriteBatch::Texts& texts,
                      const WriteBatch::Integers& integers, std::uint64_t test_key = 0);
  WriteBatch* BatchFor(fb::Statement& statement);
  // Whether the run wrote a row with `test_key` (a waiting one is written first).
  bool WrittenByRun(WriteBatch& batch, std::uint64_t test_key);
  // Connections::CommitRow after (and before) each write; nothing in one
  // transaction.
  void CommitWrite();

  Connections& connections_;
  RunReport& report_;
  OneOffQuestions& questions_;
  bool one_transaction_ = false;

  fb::Statement QUPDATESTOK;     // a stock item's prescription type
  fb::Statement QGEN;            // the test before a warning's or a link's write, its text the stage's
  fb::Statement QINSUYARI;       // a payment warning
  fb::Statement QINSENDIKASYON;  // an indication link
  fb::Statement QINSTESHIS;      // a diagnosis
  fb::Statement QTESHISARA;      // the test before the second diagnosis pass's writes

  WriteBatch rectip_batch_;
  WriteBatch warning_batch_;
  WriteBatch link_batch_;
  WriteBatch diagnosis_batch_;
  // What waits behind the writes of a batch: status texts, the writes'
  // outcomes and boxes of other failed writes (an indication name's), in the
  // rows' order. Only one batch waits at a time.
  struct Pending {
    enum Kind { kStatus, kWrite, kBox } kind;
    std::string text;  // a status's or a box's
    size_t ticket;     // a write's in the batch
    Row row;           // a write's or a box's
  };
  std::vector<Pending> pending_;
  WriteBatch* pending_batch_ = nullptr;
};

// The database or the connection failed, not the row (fb::IsDatabaseFault):
// every later write would fail the same way, so the run ends here, with this
// error (marked as the target's) as its report. Returns for any other error.
void EndIfDatabaseFault(const std::exception& error);

}  // namespace transfer
