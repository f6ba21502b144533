#include "transfer/engine.h"

#include <chrono>

#include "db/platform.h"
#include "db/text.h"
#include "eczlib/ini.h"
#include "transfer/catalogue.h"
#include "transfer/error_texts.h"
#include "transfer/run_lock.h"
#include "transfer/texts.h"

namespace transfer {

using eczlib::TrimControls;

namespace {

// Marks a run as under way for as long as RunTransfer is on the stack,
// however it leaves.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningFlag() { flag_ = false; }

 private:
  bool& flag_;
};

// Runs `step`, marking a database error that escapes it with the database it
// met, for the operator's explanation of it.
// `named_source`: the source file as the operator named it, if so.
template <typename Step>
void On(ErrorSide side, Step step, const std::string& named_source = {}) {
  try {
    step();
  } catch (const DatabaseError&) {
    throw;
  } catch (const fb::Error& e) {
    throw DatabaseError(e, side, named_source);
  }
}

// The second pass's walk reads each stock item's name: one that the
// connection's code page cannot show fails the fetch of its row, so the
// error is marked with the item the walk was reaching, read again without
// its name (the first after the last item read, `last_read`), as a lookup's
// is. Any other error goes on as it is.
[[noreturn]] void RethrowNamingTheWalkedItem(const fb::Error& error, OneOffQuestions& target, bool text2,
                                             const std::optional<std::int32_t>& last_read) {
  if (!fb::IsUnshowableText(error)) throw;
  std::int32_t code = 0;
  std::string barcode2;
  try {
    fb::Statement& probe = target.Ask(catalogue::QSTOKBARKOD2ReachedText(text2, last_read.has_value()));
    if (last_read) probe.SetParamInt("SKOD", *last_read);
    probe.Open();
    if (!probe.Eof()) {
      code = probe.FieldInt("SKOD");
      barcode2 = probe.FieldText("BARKOD2");
    }
    probe.Close();
  } catch (const fb::Error&) {
    // Named by what was read before the failure, if anything.
  }
  throw StockTextError(error, code, barcode2);
}

}  // namespace

Engine::Engine(Window& window, const eczlib::Settings& settings)
    : window_(window),
      client_(std::make_unique<fb::Client>(settings.client_library)),
      source_path_(platform::ExecutableFolder() + texts::kSourceFileName),
      connections_(*client_, settings),
      report_(window),
      QASK(connections_.target()),
      QASKDATA(connections_.source()),
      IBScript1(connections_.target().Script(catalogue::kIBScript1)),
      QRECETETIPI(connections_.source().Statement(catalogue::kQRECETETIPI)),
      QURUNUYARI(connections_.source().Statement(catalogue::kQURUNUYARI)),
      QURUNENDIKASYON(connections_.source().Statement(catalogue::kQURUNENDIKASYON)),
      QURUNTESHIS(connections_.source().Statement(catalogue::kQURUNTESHIS)),
      QSTOKBARKOD2(connections_.target().Statement(catalogue::QSTOKBARKOD2Text(true))),
      QTESHISBAK(connections_.source().Statement(catalogue::QTESHISBAKText(true))),
      QCOUNTSTOK(connections_.target().Statement(catalogue::CountSTOKBARKOD2Text(true))),
      stocks_(connections_.target(), QASK),
      writer_(connections_, report_, QASK),
      names_(connections_, QASK, stocks_, writer_) {
  walks_ = {&QRECETETIPI, &QURUNUYARI, &QURUNENDIKASYON, &QURUNTESHIS, &QSTOKBARKOD2};
  if (settings.single_transaction) mode_ = RunMode::kSingleTransaction;
}

Engine::~Engine() {
  try {
    Shutdown();
  } catch (...) {
    // At program end there is nobody left to tell.
  }
}

void Engine::Shutdown() { connections_.CommitAndDisconnect(); }

std::unique_ptr<fb::Statement> Engine::TargetQuery(const std::string& sql) {
  return std::unique_ptr<fb::Statement>(new fb::Statement(connections_.target().Statement(sql)));
}

std::unique_ptr<fb::Statement> Engine::SourceQuery(const std::string& sql) {
  return std::unique_ptr<fb::Statement>(new fb::Statement(connections_.source().Statement(sql)));
}

// ------------------------------------------------------------ target opening

bool Engine::OpenTargetDatabase() {
  // During a run the database it refreshes stays, whatever the folder says.
  if (running_) return connections_.target_database().Connected();

  const std::string folder = window_.FolderText();
  if (connections_.target_database().Connected()) {
    // The same folder, or none named: the open database stays.
    if (folder == open_folder_ || TrimControls(folder).empty()) return true;
    // Another program folder: its database takes the open one's place, or
    // the next run would refresh a pharmacy the window no longer shows.
    // Outside a run nothing is pending: the program's plain ending.
    connections_.CommitAndDisconnectTarget();
  }
  if (TrimControls(folder).empty()) {
    window_.FocusFolder();
    window_.Refused(Refusal::kNoProgramFolder, texts::kNoProgramFolder, texts::kCaptionError);
    return false;
  }

  const std::string config_path = folder + texts::kConfigFileName;
  if (!platform::FileExists(config_path)) {
    window_.Refused(Refusal::kNoConfigFile, texts::kNoEczConfig, texts::kCaptionError);
    return false;
  }

  const std::string& section = config_section_;
  eczlib::IniFile ini(config_path);
  // The defaults stand in for a section that is not there, as they always
  // did; but the operator is told, or an unreachable default server "C"
  // is all there is to go by.
  config_note_.clear();
  if (!ini.HasSection(section))
    config_note_ = std::string(texts::kConfigFileName) + (ini.IsUtf16() ? " UTF-16 olarak kaydedilmiş, [" : " içinde [") +
                   section + "] bölümü " + (ini.IsUtf16() ? "okunamadı" : "bulunamadı") +
                   ": varsayılan ayarlar kullanıldı (DataDir=" + texts::kDefaultDataDir + ", ServerTip=1).";
  const std::string data_dir = ini.ReadString(section, "DataDir", texts::kDefaultDataDir);
  const std::string server_name = ini.ReadString(section, "ServerName", "");
  const std::string server_tip = TrimControls(ini.ReadString(section, "ServerTip", "1"));
  const std::string server_type = server_tip.empty() ? std::string() : server_tip.substr(0, 1);

  connections_.ConnectTarget(window_, server_name, server_type, data_dir, texts::kTargetFileName,
                             [this](const std::exception& e) {
                               std::string text = ConnectionFailureText(e);
                               // First below the box's fixed lines, above the explanation:
                               // the likeliest reason.
                               const size_t below = text.find("\r\r");
                               if (!config_note_.empty() && below != std::string::npos)
                                 text.insert(below + 2, config_note_ + "\r");
                               return text;
                             });
  const bool open = connections_.target_database().Connected();
  if (open) open_folder_ = folder;
  return open;
}

// ------------------------------------------------------------ transfer run

RunPlan Engine::PlanRun() {
  RunPlan plan;
  On(ErrorSide::kTarget, [&] { plan = ReadRunPlan(mode_, QASK); });
  return plan;
}

void Engine::RunTransfer() {
  RunningFlag running(running_);
  last_run_end_ = RunEnd::kNone;
  last_run_mode_ = mode_;
  report_.Start();
  connections_.ResetState();

  if (!connections_.target_database().Connected()) {
    Refuse(Refusal::kNoTarget, texts::kNoTargetDatabase);
    return;
  }
  if (!platform::FileExists(source_path_)) {
    Refuse(Refusal::kNoSourceFile, texts::kNoSourceFile);
    return;
  }

  // Before anything of the run: another run (or a check) on this database,
  // from whichever computer, refuses this one with nothing changed. Held
  // until the run is left, however it is left; its end rolls back what the
  // target transaction still holds uncommitted (after an error or a stop, a
  // row under way), so that no later disconnect commits it.
  RunLock lock(connections_);
  RunLock::Outcome taken = RunLock::Outcome::kNotTaken;
  On(ErrorSide::kTarget, [&] { taken = lock.Take(mode_ == RunMode::kCheck); });
  if (taken == RunLock::Outcome::kRefused) {
    Refuse(Refusal::kAnotherRun, lock.Refusal());
    return;
  }

  On(ErrorSide::kSource, [&] { connections_.AttachSource(source_path_); }, named_source_);

  window_.SetTransferEnabled(false);
  window_.ShowProgress(texts::kWorking);

  // IBTR was started afresh by the lock: nothing of before is pending.

  plan_ = PlanRun();
  On(ErrorSide::kTarget, [&] {
    stocks_.Start(plan_);
    QSTOKBARKOD2.SetText(catalogue::QSTOKBARKOD2Text(plan_.barcode2_is_text));
    QCOUNTSTOK.SetText(catalogue::CountSTOKBARKOD2Text(plan_.barcode2_is_text));
    names_.Start(plan_);
    writer_.Start(plan_);
  });

  PrepareRun();
  if (report_.observer()) report_.observer()->BeforePurge();

  if (!PurgeOldData()) {
    connections_.RollBack();
    window_.SetTransferEnabled(true);
    window_.ShowProgress("");
    last_run_end_ = RunEnd::kPurgeFailed;
    window_.RunEnded();
    return;
  }

  if (!OneTransaction()) {
    connections_.Commit(TargetState::kPurgeCommitting, TargetState::kPartial);
    RunStages();
  } else {
    // A run that does not complete leaves the target as it was.
    RollbackUnlessCommitted transaction(connections_);
    RunStages();
    if (report_.observer()) report_.observer()->BeforeEnd();
    window_.RunClosing(mode_ != RunMode::kCheck);
    if (mode_ == RunMode::kCheck)
      transaction.Rollback();
    else
      transaction.Commit(TargetState::kCommitting, TargetState::kCommitted);
  }

  // Everything is committed now (or, for a check, rolled back): whatever
  // the window does from here, the run has completed.
  last_run_end_ = RunEnd::kCompleted;
  window_.RunCompleted(texts::kRunFinishedStatus);
  window_.SetTransferEnabled(true);
  window_.ShowProgress("");
  window_.RunEnded();
  // A check changed nothing, so there is nothing to report as done.
  if (mode_ != RunMode::kCheck) window_.CompletionBox(texts::kRunFinishedBox);
}

void Engine::Refuse(Refusal reason, const std::string& text) {
  window_.Refused(reason, text, texts::kCaptionAttention);
  last_run_end_ = RunEnd::kRefused;
}

const char* Engine::UnfinishedRunState() const {
  if (last_run_end_ == RunEnd::kRefused || last_run_end_ == RunEnd::kPurgeFailed) return texts::kStateNothingChanged;
  switch (connections_.state()) {
    case TargetState::kUnchanged:
      return last_run_mode_ != RunMode::kPerRowCommit && !report_.stats().empty() ? texts::kStateRolledBack
                                                                                    : texts::kStateNothingChanged;
    case TargetState::kPartial:
      return texts::kStateIncomplete;
    case TargetState::kCommitted:
      return texts::kStateCommitted;
    case TargetState::kPurgeCommitting:
    case TargetState::kCommitting:
    case TargetState::kUnknown:
      break;
  }
  return texts::kStateUnknown;
}

void Engine::RunStages() {
  try {
    Walk(kPrescriptionTypes, [this](Row& row) { PrescriptionTypeRow(row, walk_); });
    Walk(kWarnings, [this](Row& row) { WarningRow(row, walk_); });
    Walk(kIndications, [this](Row& row) { IndicationRow(row, walk_); });
    Walk(kDiagnoses, [this](Row& row) { DiagnosisRow(row, walk_); });
    std::optional<std::int32_t> last_read;
    Walk(
        kDiagnosesBySecondBarcode, [&](Row& row) { last_read = SecondBarcodeRow(row, walk_); },
        [&](const auto& fetch) {
          try {
            fetch();
          } catch (const fb::Error& e) {
            RethrowNamingTheWalkedItem(e, QASK, plan_.barcode2_is_text, last_read);
          }
        });
  } catch (const fb::Error& e) {
    // The writes still waiting in a batch ran, as single writes, before the
    // error in the default mode: their refusals are shown and counted
    // before the run ends. Not after an interruption (its cancelled call),
    // and a batch that cannot run now leaves them under way.
    if (writer_.WritesWaiting() && !fb::IsCancelled(e)) {
      try {
        writer_.Flush();
      } catch (...) {
        // The run's own error is the one to report.
      }
    }
    CutStage();
    throw;
  } catch (...) {
    CutStage();
    throw;
  }
}

bool Engine::PurgeOldData() {
  try {
    IBScript1.Run();
    return true;
  } catch (const std::exception& e) {
    // What the refusal means, where it is known (a read-only or shut down
    // database, missing rights), between the box's line and the engine's text.
    const std::string explanation = ExplainError(e, ErrorSide::kTarget);
    eczlib::ShowMessageBox(window_, std::string(texts::kPurgeFailed) + "\r" +
                                        (explanation.empty() ? std::string() : explanation + "\r") +
                                        fb::MessageToUtf8(e.what()));
    return false;
  }
}

// ------------------------------------------------------------ progress

// Before the purge, everything the run will ask of either database: every
// statement prepared (tables, columns and parameters as the server knows
// them), and, where the purge is committed on its own, every source table
// walked once, row by row as its stage reads it. A source that is not a
// payment information database, or that cannot be read, thus ends the run
// with the server's error while the target is as it was. A run in one
// transaction reads the source once, in its stages: a value its walk cannot
// read ends the run there, and the rollback leaves the target as it was;
// its totals are the source tables' counts. Every stage reads each row whole
// (StageWalk), whether the row reaches a stock item or not, so that both
// ways end at the same values.
// The totals are for front ends that show them.
// Nothing else lets the window breathe until the stages: it is told every
// few hundred milliseconds (Window::Preparing), so that a stop asked for
// meanwhile comes before the purge.
void Engine::PrepareRun() {
  using Clock = std::chrono::steady_clock;
  constexpr auto kBreathEvery = std::chrono::milliseconds(250);
  Clock::time_point last_breath = Clock::now();
  const auto breathe = [&] {
    const Clock::time_point now = Clock::now();
    if (now - last_breath < kBreathEvery) return;
    window_.Preparing();
    last_breath = Clock::now();
  };
  // The rows each phase will walk: the source tables' counted here.
  std::vector<long> planned(kStages.size(), -1);
  On(ErrorSide::kSource, [&] {
    for (const Stage& stage : kStages) {
      if (!stage.walks_source) continue;
      fb::Statement& walk = *walks_[stage.phase];
      walk.Close();
      for (const char* column : stage.text_columns)
        if (column) walk.FieldType(column);
      if (stage.integer_column) walk.FieldType(stage.integer_column);
      if (OneTransaction()) {
        planned[stage.phase] = CountSourceRows(walk.text());
        continue;
      }
      // Every value is read as the stage will read it, so that a value the
      // stage could not read (a prescription type that is no integer) ends the
      // run here, not after the purge.
      long rows = 0;
      for (walk.Open(); !walk.Eof(); walk.Next()) {
        ++rows;
        for (const char* column : stage.text_columns)
          if (column) walk.FieldText(column);
        if (stage.integer_column) walk.FieldInt(stage.integer_column);
        breathe();
      }
      walk.Close();
      planned[stage.phase] = rows;
    }
    // The second diagnosis pass's source lookup, in the source column's type.
    QTESHISBAK.SetText(catalogue::QTESHISBAKText(QURUNTESHIS.FieldType("BARKOD").IsText()));
    for (const char* column : {"DOKTOR", "ACIKLAMA"}) QTESHISBAK.FieldType(column);
  }, named_source_);
  On(ErrorSide::kTarget, [&] {
    // In the order the stages first use them, so that of two faults the one
    // an earlier stage would meet is reported.
    breathe();
    stocks_.Prepare();
    writer_.PrepareWrites(kPrescriptionTypes);
    writer_.PrepareWrites(kWarnings);
    names_.PrepareRegistration();
    breathe();
    writer_.PrepareWrites(kIndications);
    writer_.PrepareWrites(kDiagnoses);
    QSTOKBARKOD2.EnsurePrepared();
    writer_.PrepareTests();
    names_.PrepareLookup();
  });
  breathe();
  const bool totals = window_.WantsStageTotals();
  if (totals) {
    // Only a display aid: a failing count leaves the pass's total unknown,
    // and the pass's own walk then meets (and reports) whatever is wrong.
    try {
      QCOUNTSTOK.Close();
      QCOUNTSTOK.Open();
      planned[kDiagnosesBySecondBarcode.phase] = QCOUNTSTOK.FieldInt("N");
      QCOUNTSTOK.Close();
    } catch (const std::exception&) {
      planned[kDiagnosesBySecondBarcode.phase] = -1;
    }
  }
  report_.SetTotals(planned);
  if (totals) window_.RunPlanned(planned);
  // The last moment a stop leaves the target as it was.
  window_.Preparing();
}

long Engine::CountSourceRows(const std::string& walk_text) {
  // Only a display aid: a count that fails leaves the total unknown, and the
  // stage's walk meets (and reports) whatever is wrong.
  try {
    fb::Statement& count = QASKDATA.Ask(catalogue::CountOf(walk_text));
    count.Open();
    const long rows = count.FieldInt("N");
    count.Close();
    return rows;
  } catch (const fb::Error&) {
    return -1;
  }
}

void Engine::BeginStage(const Stage& stage) {
  // The lookups of a stage in one transaction are answered by batches of the
  // barcodes its walk reaches next.
  walk_.Begin(*walks_[stage.phase], stage);
  stock_ahead_.Stop();
  if (plan_.batch_lookups) stock_ahead_.Start(walk_, stage.read_ahead);
  stocks_.BeginStage(plan_.batch_lookups ? &stock_ahead_ : nullptr);
  names_.BeginStage(&stage == &kIndications ? &walk_ : nullptr);
  report_.BeginStage(stage);
}

void Engine::EndStage() {
  // The stage's writes are all done, and counted, before the next stage.
  writer_.Flush();
  stock_ahead_.Stop();
  walk_.End();
  names_.EndStage();
  stocks_.EndStage();
  report_.EndStage();
}

void Engine::CutStage() {
  // Rows whose writes waited in a batch were not written either: they count
  // with the row under way.
  if (!report_.CutStage(writer_.DropWaiting())) return;
  stock_ahead_.Stop();
  names_.EndStage();
  walk_.End();
  stocks_.EndStage();
}

template <typename RowStep, typename Fetch>
void Engine::Walk(const Stage& stage, RowStep row_step, Fetch fetch) {
  BeginStage(stage);
  fetch([&] { walk_.Open(); });
  for (;;) {
    bool stepped = false;
    fetch([&] { stepped = walk_.Step(); });
    if (!stepped) break;
    Row row = report_.StepStage();
    row_step(row);
    report_.RowDone();
  }
  EndStage();
}

template <typename RowStep>
void Engine::Walk(const Stage& stage, RowStep row_step) {
  // What the source's walk cannot read is the source's error, as the reading
  // before the purge reports it.
  Walk(stage, row_step, [this](const auto& fetch) { On(ErrorSide::kSource, fetch, named_source_); });
}

void Engine::ShowProduct(Row& row, Product product) {
  row.product = std::move(product);
  writer_.ShowStatus(StockStatusText(*row.stage, row.product));
}

std::optional<StockMatch> Engine::Reach(Row& row, const std::string& barcode) {
  const std::optional<StockMatch> stock = row.stage->stock_by == StockBy::kFirstBarcode
                                              ? stocks_.FindStockByBarcode1(barcode)
                                              : stocks_.FindStockByBarcode(barcode);
  if (!stock || stock->code <= 0) {
    report_.Unmatched(barcode);
    return std::nullopt;
  }
  ShowProduct(row, ProductOf(stock->code, stock->name, barcode));
  return stock;
}

// ------------------------------------------------------------ the stages' rows

void Engine::PrescriptionTypeRow(Row& row, const StageWalk& walk) {
  if (const std::optional<StockMatch> stock = Reach(row, walk.Text("BARKOD")))
    writer_.WritePrescriptionType(row, stock->code, walk.Integer());
}

void Engine::WarningRow(Row& row, const StageWalk& walk) {
  const std::optional<StockMatch> stock = Reach(row, walk.Text("BARKOD"));
  if (!stock) return;
  if (!writer_.WarningExists(stock->code))
    writer_.WriteWarning(row, stock->code, walk.Text("ACIKLAMA"));
  else
    report_.Skipped();
}

void Engine::IndicationRow(Row& row, const StageWalk& walk) {
  const std::optional<StockMatch> stock = Reach(row, walk.Text("BARKOD"));
  if (!stock) return;
  const std::string name = TrimControls(walk.Text("ACIKLAMA"));
  // A refused name was reported as a failed write; its row writes no link.
  const std::optional<std::int32_t> id = names_.FindIndicationId(row, name);
  if (id && !writer_.IndicationExists(stock->code, *id))
    writer_.WriteIndicationLink(row, stock->code, *id);
  else if (id)
    report_.Skipped();
}

// First-barcode pass: every source row to the stock item whose first barcode it is.
void Engine::DiagnosisRow(Row& row, const StageWalk& walk) {
  const std::optional<StockMatch> stock = Reach(row, walk.Text("BARKOD"));
  if (!stock) return;
  writer_.InsertDiagnosis(row, stock->code, walk.Text("ACIKLAMA"), walk.Text("DOKTOR"));
}

bool Engine::DiagnosisCovered(std::int32_t stock_code, const std::string& barcode2) {
  return stocks_.FindStockByBarcode1(barcode2) || writer_.DiagnosisExists(stock_code);
}

// Second-barcode pass: stock items known to the source only by their second barcode.
std::int32_t Engine::SecondBarcodeRow(Row& row, const StageWalk& walk) {
  const std::string& barcode2 = walk.Text("BARKOD2");
  const std::int32_t code = walk.Integer();
  if (report_.observer()) report_.observer()->SecondBarcode(barcode2);
  bool tried = false;
  if (!DiagnosisCovered(code, barcode2)) {
    QTESHISBAK.Close();
    QTESHISBAK.SetParamText("BARKOD", barcode2);
    // A second barcode longer than the source's column has no rows there.
    QASKDATA.OpenLookup(QTESHISBAK, catalogue::kFitsTESHISBARKOD, "BARKOD", barcode2);
    while (QTESHISBAK.IsOpen() && !QTESHISBAK.Eof()) {
      tried = true;
      ShowProduct(row, ProductOf(code, walk.Text("STOKADI"), barcode2));
      const std::string doctor = QTESHISBAK.FieldText("DOKTOR");
      const std::string description = QTESHISBAK.FieldText("ACIKLAMA");
      writer_.InsertDiagnosis(row, code, description, doctor);
      QTESHISBAK.Next();
    }
  }
  // A stock item that needed no write: already covered, or no source row
  // carries its second barcode.
  if (!tried) report_.Skipped();
  return code;
}

}  // namespace transfer
