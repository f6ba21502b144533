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

}  // namespace

Engine::Engine(Window& window, const eczlib::Settings& settings)
    : window_(window),
      client_(std::make_unique<fb::Client>(settings.client_library)),
      source_path_(platform::ExecutableFolder() + texts::kSourceFileName),
      connections_(*client_, settings),
      report_(window),
      QFITS(connections_.IBDB, connections_.IBTR),
      QFITSDATA(connections_.IBDBDATA, connections_.IBTRDATA),
      IBScript1(connections_.IBDB, connections_.IBTR, catalogue::kIBScript1),
      QRECETETIPI(connections_.IBDBDATA, connections_.IBTRDATA, catalogue::kQRECETETIPI),
      QURUNUYARI(connections_.IBDBDATA, connections_.IBTRDATA, catalogue::kQURUNUYARI),
      QURUNENDIKASYON(connections_.IBDBDATA, connections_.IBTRDATA, catalogue::kQURUNENDIKASYON),
      QURUNTESHIS(connections_.IBDBDATA, connections_.IBTRDATA, catalogue::kQURUNTESHIS),
      QSTOKBARKOD2(connections_.IBDB, connections_.IBTR, catalogue::QSTOKBARKOD2Text(true)),
      QTESHISBAK(connections_.IBDBDATA, connections_.IBTRDATA, catalogue::QTESHISBAKText(true)),
      QCOUNTSTOK(connections_.IBDB, connections_.IBTR, catalogue::CountSTOKBARKOD2Text(true)),
      stocks_(connections_.IBDB, connections_.IBTR, QFITS),
      writer_(connections_, report_, QFITS),
      names_(connections_, QFITS, stocks_, writer_),
      source_ahead_(connections_.IBDBDATA, connections_.IBTRDATA),
      target_ahead_(connections_.IBDB, connections_.IBTR) {
  if (settings.single_transaction) mode_ = RunMode::kSingleTransaction;
}

Engine::~Engine() {
  try {
    Shutdown();
  } catch (...) {
    // At program end there is nobody left to tell.
  }
}

void Engine::Shutdown() {
  connections_.IBDBDATA.Disconnect();
  connections_.IBDB.Disconnect();
}

std::unique_ptr<fb::Statement> Engine::TargetQuery(const std::string& sql) {
  return std::make_unique<fb::Statement>(connections_.IBDB, connections_.IBTR, sql);
}

std::unique_ptr<fb::Statement> Engine::SourceQuery(const std::string& sql) {
  return std::make_unique<fb::Statement>(connections_.IBDBDATA, connections_.IBTRDATA, sql);
}

void Engine::SetConnectParams(const fb::ConnectParams& params) {
  connections_.IBDB.SetParams(params);
  connections_.IBDBDATA.SetParams(params);
}

// ------------------------------------------------------------ target opening

bool Engine::OpenTargetDatabase() {
  // During a run the database it refreshes stays, whatever the folder says.
  if (running_) return connections_.IBDB.Connected();

  const std::string folder = window_.FolderText();
  if (connections_.IBDB.Connected()) {
    // The same folder, or none named: the open database stays.
    if (folder == open_folder_ || TrimControls(folder).empty()) return true;
    // Another program folder: its database takes the open one's place, or
    // the next run would refresh a pharmacy the window no longer shows.
    // Outside a run nothing is pending.
    connections_.IBDB.Disconnect();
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

  eczlib::ConnectDatabase(connections_.IBDB, window_, server_name, server_type, data_dir, texts::kTargetFileName,
                          [this](const std::exception& e) {
                            std::string text = ConnectionFailureText(e);
                            // First below the box's fixed lines, above the explanation:
                            // the likeliest reason.
                            const size_t below = text.find("\r\r");
                            if (!config_note_.empty() && below != std::string::npos)
                              text.insert(below + 2, config_note_ + "\r");
                            return text;
                          });
  if (connections_.IBDB.Connected()) open_folder_ = folder;
  return connections_.IBDB.Connected();
}

// ------------------------------------------------------------ transfer run

RunPlan Engine::PlanRun() {
  RunPlan plan;
  On(ErrorSide::kTarget, [&] { plan = ReadRunPlan(mode_, QFITS); });
  return plan;
}

void Engine::RunTransfer() {
  RunningFlag running(running_);
  last_run_end_ = RunEnd::kNone;
  last_run_mode_ = mode_;
  report_.Start();
  purge_committed_ = false;
  connections_.ResetState();
  fb::Transaction& IBTR = connections_.IBTR;

  if (!connections_.IBDB.Connected()) {
    window_.Refused(Refusal::kNoTarget, texts::kNoTargetDatabase, texts::kCaptionAttention);
    last_run_end_ = RunEnd::kRefused;
    return;
  }
  if (!platform::FileExists(source_path_)) {
    window_.Refused(Refusal::kNoSourceFile, texts::kNoSourceFile, texts::kCaptionAttention);
    last_run_end_ = RunEnd::kRefused;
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
    window_.Refused(Refusal::kAnotherRun, lock.Refusal(), texts::kCaptionAttention);
    last_run_end_ = RunEnd::kRefused;
    return;
  }

  On(ErrorSide::kSource, [&] {
    fb::Database& IBDBDATA = connections_.IBDBDATA;
    IBDBDATA.Disconnect();
    IBDBDATA.SetName(source_path_);
    IBDBDATA.Connect();
    connections_.IBTRDATA.Start();
  }, named_source_);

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
    IBTR.RollbackRetaining();
    window_.SetTransferEnabled(true);
    window_.ShowProgress("");
    last_run_end_ = RunEnd::kPurgeFailed;
    window_.RunEnded();
    return;
  }

  if (!OneTransaction()) {
    connections_.Commit(TargetState::kPurgeCommitting, TargetState::kPartial);
    purge_committed_ = true;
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
    TransferPrescriptionTypes();
    TransferWarnings();
    TransferIndications();
    TransferDiagnoses();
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
// them) and every source table walked once, row by row as its stage reads
// it. A source that is not a payment information database, or that cannot be
// read, thus ends the run with the server's error while the target is as it
// was. The walks give the stages' totals for front ends that show them.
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
  // The four source tables, then the stock items of the second diagnosis pass.
  std::vector<long> planned(5, -1);
  // Each stage's source walk and the columns the stage reads from it: as
  // text, and the one it reads as an integer. Every value is read as the
  // stage will read it, so that a value the stage could not read (a
  // prescription type that is no integer) ends the run here, not after the
  // purge.
  const struct {
    fb::Statement* query;
    std::vector<const char*> texts;
    const char* integer;
  } walks[] = {{&QRECETETIPI, {"BARKOD"}, "RECTIP"},
               {&QURUNUYARI, {"BARKOD", "ACIKLAMA"}, nullptr},
               {&QURUNENDIKASYON, {"BARKOD", "ACIKLAMA"}, nullptr},
               {&QURUNTESHIS, {"BARKOD", "DOKTOR", "ACIKLAMA"}, nullptr}};
  On(ErrorSide::kSource, [&] {
    for (size_t i = 0; i < 4; ++i) {
      fb::Statement& walk = *walks[i].query;
      walk.Close();
      for (const char* column : walks[i].texts) walk.FieldType(column);
      if (walks[i].integer) walk.FieldType(walks[i].integer);
      long rows = 0;
      for (walk.Open(); !walk.Eof(); walk.Next()) {
        ++rows;
        for (const char* column : walks[i].texts) walk.FieldText(column);
        if (walks[i].integer) walk.FieldInt(walks[i].integer);
        breathe();
      }
      walk.Close();
      planned[i] = rows;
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
    writer_.PrepareWrites(1);
    writer_.PrepareWrites(2);
    names_.PrepareRegistration();
    breathe();
    writer_.PrepareWrites(3);
    writer_.PrepareWrites(4);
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
      planned[4] = QCOUNTSTOK.FieldInt("N");
      QCOUNTSTOK.Close();
    } catch (const std::exception&) {
      planned[4] = -1;
    }
  }
  report_.SetTotals(planned);
  if (totals) window_.RunPlanned(planned);
  // The last moment a stop leaves the target as it was.
  window_.Preparing();
}

void Engine::BeginStage(int number, const char* name) {
  const bool second_pass = number == report_.stage();
  // The lookups of a stage in one transaction are answered by batches of the
  // barcodes its walk reaches next.
  source_ahead_.Stop();
  target_ahead_.Stop();
  ReadAhead* ahead = nullptr;
  if (plan_.batch_lookups) {
    fb::Statement* const walks[] = {&QRECETETIPI, &QURUNUYARI, &QURUNENDIKASYON, &QURUNTESHIS};
    if (second_pass) {
      target_ahead_.Start(QSTOKBARKOD2.text(), "BARKOD2");
      ahead = &target_ahead_;
    } else if (number >= 1 && number <= 4) {
      source_ahead_.Start(walks[number - 1]->text(), "BARKOD");
      ahead = &source_ahead_;
    }
  }
  stocks_.BeginStage(ahead);
  names_.BeginStage(number == 3, QURUNENDIKASYON.text());
  report_.BeginStage(number, name);
}

void Engine::EndStage() {
  // The stage's writes are all done, and counted, before the next stage.
  writer_.Flush();
  source_ahead_.Stop();
  target_ahead_.Stop();
  names_.EndStage();
  stocks_.EndStage();
  report_.EndStage();
}

void Engine::CutStage() {
  // Rows whose writes waited in a batch were not written either: they count
  // with the row under way.
  if (!report_.CutStage(writer_.DropWaiting())) return;
  try {
    source_ahead_.Stop();
    target_ahead_.Stop();
    names_.EndStage();
  } catch (...) {
    // The run's own error is the one to report.
  }
  stocks_.EndStage();
}

void Engine::ShowProduct(const StockMatch& stock, const std::string& barcode, bool two_blanks) {
  report_.SetProduct(stock.code, stock.name, barcode);
  writer_.ShowStatus(StockStatusText(stock.code, stock.name, two_blanks));
}

// ------------------------------------------------------------ prescription types and warnings

void Engine::TransferPrescriptionTypes() {
  BeginStage(1, texts::kStagePrescriptionTypes);
  QRECETETIPI.Close();
  QRECETETIPI.Open();
  while (!QRECETETIPI.Eof()) {
    report_.StepStage();
    const std::string barcode = QRECETETIPI.FieldText("BARKOD");
    const std::optional<StockMatch> stock = stocks_.FindStockByBarcode(barcode);
    if (stock && stock->code > 0) {
      ShowProduct(*stock, barcode);
      writer_.WritePrescriptionType(stock->code, QRECETETIPI.FieldInt("RECTIP"));
      report_.RowDone();
    } else {
      report_.Unmatched(barcode);
    }
    QRECETETIPI.Next();
  }
  EndStage();
}

void Engine::TransferWarnings() {
  BeginStage(2, texts::kStageWarnings);
  QURUNUYARI.Close();
  QURUNUYARI.Open();
  while (!QURUNUYARI.Eof()) {
    report_.StepStage();
    const std::string barcode = QURUNUYARI.FieldText("BARKOD");
    const std::optional<StockMatch> stock = stocks_.FindStockByBarcode(barcode);
    if (stock && stock->code > 0) {
      ShowProduct(*stock, barcode, true);
      if (!writer_.WarningExists(stock->code))
        writer_.WriteWarning(stock->code, QURUNUYARI.FieldText("ACIKLAMA"));
      else
        report_.Skipped();
      report_.RowDone();
    } else {
      report_.Unmatched(barcode);
    }
    QURUNUYARI.Next();
  }
  EndStage();
}

// ------------------------------------------------------------ indications

void Engine::TransferIndications() {
  BeginStage(3, texts::kStageIndications);
  QURUNENDIKASYON.Close();
  QURUNENDIKASYON.Open();
  while (!QURUNENDIKASYON.Eof()) {
    const long row = report_.StepStage();
    const std::string barcode = QURUNENDIKASYON.FieldText("BARKOD");
    const std::optional<StockMatch> stock = stocks_.FindStockByBarcode(barcode);
    if (stock && stock->code > 0) {
      ShowProduct(*stock, barcode);
      const std::string name = TrimControls(QURUNENDIKASYON.FieldText("ACIKLAMA"));
      // A refused name was reported as a failed write; its row writes no link.
      const std::optional<std::int32_t> id = names_.FindIndicationId(name, row);
      if (id && !writer_.IndicationExists(stock->code, *id))
        writer_.WriteIndicationLink(stock->code, *id);
      else if (id)
        report_.Skipped();
      report_.RowDone();
    } else {
      report_.Unmatched(barcode);
    }
    QURUNENDIKASYON.Next();
  }
  EndStage();
}

// ------------------------------------------------------------ diagnoses

namespace {

// The second pass's walk reads each stock item's name: one that the
// connection's code page cannot show fails the fetch of its row, so the
// error is marked with the item the walk was reaching, read again without
// its name (the first after the last item read, `last_read`), as a lookup's
// is. Any other error goes on as it is.
[[noreturn]] void RethrowNamingTheWalkedItem(const fb::Error& error, Scratch& target, bool text2,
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

bool Engine::DiagnosisCovered(std::int32_t stock_code, const std::string& barcode2) {
  return stocks_.FindStockByBarcode1(barcode2) || writer_.DiagnosisExists(stock_code);
}

void Engine::TransferDiagnoses() {
  BeginStage(4, texts::kStageDiagnoses);

  // First-barcode pass: every source row to the stock item whose first barcode it is.
  QURUNTESHIS.Close();
  QURUNTESHIS.Open();
  while (!QURUNTESHIS.Eof()) {
    report_.StepStage();
    const std::string barcode = QURUNTESHIS.FieldText("BARKOD");
    const std::optional<StockMatch> stock = stocks_.FindStockByBarcode1(barcode);
    if (stock && stock->code > 0) {
      ShowProduct(*stock, barcode);
      const std::string doctor = QURUNTESHIS.FieldText("DOKTOR");
      const std::string description = QURUNTESHIS.FieldText("ACIKLAMA");
      writer_.InsertDiagnosis(stock->code, description, doctor);
      report_.RowDone();
    } else {
      report_.Unmatched(barcode);
    }
    QURUNTESHIS.Next();
  }
  EndStage();

  // Second-barcode pass: stock items known to the source only by their second barcode.
  BeginStage(4, texts::kStageDiagnoses2);
  std::optional<std::int32_t> last_read;
  const auto walk = [&](const auto& step) {
    try {
      step();
    } catch (const fb::Error& e) {
      RethrowNamingTheWalkedItem(e, QFITS, plan_.barcode2_is_text, last_read);
    }
  };
  walk([&] {
    QSTOKBARKOD2.Close();
    QSTOKBARKOD2.Open();
  });
  while (!QSTOKBARKOD2.Eof()) {
    report_.StepStage();
    const std::string barcode2 = QSTOKBARKOD2.FieldText("BARKOD2");
    const std::int32_t code = QSTOKBARKOD2.FieldInt("SKOD");
    last_read = code;
    if (report_.observer()) report_.observer()->SecondBarcode(barcode2);
    bool tried = false;
    if (!DiagnosisCovered(code, barcode2)) {
      QTESHISBAK.Close();
      QTESHISBAK.SetParamText("BARKOD", barcode2);
      // A second barcode longer than the source's column has no rows there.
      QFITSDATA.OpenLookup(QTESHISBAK, catalogue::kFitsTESHISBARKOD, "BARKOD", barcode2);
      while (QTESHISBAK.IsOpen() && !QTESHISBAK.Eof()) {
        tried = true;
        report_.SetProduct(code, QSTOKBARKOD2.FieldText("STOKADI"), barcode2);
        writer_.ShowStatus(StockStatusText(code, QSTOKBARKOD2.FieldText("STOKADI")));
        const std::string doctor = QTESHISBAK.FieldText("DOKTOR");
        const std::string description = QTESHISBAK.FieldText("ACIKLAMA");
        writer_.InsertDiagnosis(code, description, doctor);
        QTESHISBAK.Next();
      }
    }
    // A stock item that needed no write: already covered, or no source row
    // carries its second barcode.
    if (!tried) report_.Skipped();
    report_.RowDone();
    walk([&] { QSTOKBARKOD2.Next(); });
  }
  EndStage();
}

}  // namespace transfer
