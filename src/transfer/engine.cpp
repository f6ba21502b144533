#include "transfer/engine.h"

#include <set>

#include "db/platform.h"
#include "db/text.h"
#include "eczlib/ini.h"
#include "transfer/error_texts.h"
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
template <typename Step>
void On(ErrorSide side, Step step) {
  try {
    step();
  } catch (const DatabaseError&) {
    throw;
  } catch (const fb::Error& e) {
    throw DatabaseError(e, side);
  }
}

}  // namespace

Engine::Engine(Window& window, const eczlib::Settings& settings)
    : window_(window),
      client_(std::make_unique<fb::Client>(settings.client_library)),
      source_path_(platform::ExecutableFolder() + texts::kSourceFileName),
      IBDB(*client_),
      IBTR(IBDB),
      IBDBDATA(*client_),
      IBTRDATA(IBDBDATA),
      IBScript1(IBDB, IBTR, catalogue::kIBScript1),
      QRECETETIPI(IBDBDATA, IBTRDATA, catalogue::kQRECETETIPI),
      QARA(IBDB, IBTR, catalogue::QARAText(true, true, false)),
      QUPDATESTOK(IBDB, IBTR, catalogue::kQUPDATESTOK),
      QURUNUYARI(IBDBDATA, IBTRDATA, catalogue::kQURUNUYARI),
      QGEN(IBDB, IBTR),
      QINSUYARI(IBDB, IBTR, catalogue::kQINSUYARI),
      QURUNENDIKASYON(IBDBDATA, IBTRDATA, catalogue::kQURUNENDIKASYON),
      QKONTROL(IBDB, IBTR),
      QINSSTOKTANIM(IBDB, IBTR, catalogue::kQINSSTOKTANIM),
      QINSENDIKASYON(IBDB, IBTR, catalogue::kQINSENDIKASYON),
      QURUNTESHIS(IBDBDATA, IBTRDATA, catalogue::kQURUNTESHIS),
      QGEN1(IBDB, IBTR, catalogue::QGEN1Text(true, false)),
      QINSTESHIS(IBDB, IBTR, catalogue::kQINSTESHIS),
      QSTOKBARKOD2(IBDB, IBTR, catalogue::QSTOKBARKOD2Text(true)),
      QTESHISARA(IBDB, IBTR, catalogue::kQTESHISARA),
      QTESHISBAK(IBDBDATA, IBTRDATA, catalogue::QTESHISBAKText(true)),
      QARA2(IBDB, IBTR, catalogue::QARA2Text(true, false)),
      QFITS(IBDB, IBTR),
      QFITSDATA(IBDBDATA, IBTRDATA),
      QINSSTOKTANIMKEY(IBDB, IBTR, catalogue::kQINSSTOKTANIM_Key),
      QINSSTOKTANIMBOUND(IBDB, IBTR, catalogue::WithBoundKey(catalogue::kQINSSTOKTANIM)),
      QREGISTERAHEAD(IBDB, IBTR,
                     catalogue::WriteBatchOf(catalogue::kQINSSTOKTANIM, "STOKTANIM", {"TIP", "ADI"},
                                             WriteBatch::kParts, true)),
      QCOUNTSTOK(IBDB, IBTR, catalogue::CountSTOKBARKOD2Text(true)),
      ara_batch_(IBDB, IBTR),
      gen1_batch_(IBDB, IBTR),
      source_ahead_(IBDBDATA, IBTRDATA),
      target_ahead_(IBDB, IBTR),
      name_batch_(IBDB, IBTR),
      name_ahead_(IBDBDATA, IBTRDATA),
      link_rows_(IBDBDATA, IBTRDATA),
      rectip_batch_(IBDB, IBTR, QUPDATESTOK, "STOK"),
      warning_batch_(IBDB, IBTR, QINSUYARI, "URUNUYARI"),
      link_batch_(IBDB, IBTR, QINSENDIKASYON, "ENDIKASYON"),
      diagnosis_batch_(IBDB, IBTR, QINSTESHIS, "URUNTESHIS") {
  IBDB.SetParams(eczlib::ConnectParamsFrom(settings));
  IBDBDATA.SetParams(eczlib::ConnectParamsFrom(settings));
  IBDBDATA.SetProviders(platform::SourceFileProviders());
  IBDB.SetDefaultTransaction(&IBTR);
  IBDBDATA.SetDefaultTransaction(&IBTRDATA);
  // The source is only read, and read more than once (before the purge,
  // then by the stages and their read-aheads): one snapshot for the whole
  // run, so that every reading sees the same rows.
  IBTRDATA.SetReadOnlySnapshot();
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
  IBDBDATA.Disconnect();
  IBDB.Disconnect();
}

// ------------------------------------------------------------ target opening

bool Engine::OpenTargetDatabase() {
  // During a run the database it refreshes stays, whatever the folder says.
  if (running_) return IBDB.Connected();

  const std::string folder = window_.FolderText();
  if (IBDB.Connected()) {
    // The same folder, or none named: the open database stays.
    if (folder == open_folder_ || TrimControls(folder).empty()) return true;
    // Another program folder: its database takes the open one's place, or
    // the next run would refresh a pharmacy the window no longer shows.
    // Outside a run nothing is pending.
    IBDB.Disconnect();
  }
  if (TrimControls(folder).empty()) {
    window_.FocusFolder();
    window_.ShowModalMessage(texts::kNoProgramFolder, texts::kCaptionError);
    return false;
  }

  const std::string config_path = folder + texts::kConfigFileName;
  if (!platform::FileExists(config_path)) {
    window_.ShowModalMessage(texts::kNoEczConfig, texts::kCaptionError);
    return false;
  }

  const std::string section = eczlib::ConfigSectionName();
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

  eczlib::ConnectDatabase(IBDB, window_, server_name, server_type, data_dir, texts::kTargetFileName,
                          [this](const std::exception& e) {
                            std::string text = ConnectionFailureText(e);
                            // First below the box's fixed lines, above the explanation:
                            // the likeliest reason.
                            const size_t below = text.find("\r\r");
                            if (!config_note_.empty() && below != std::string::npos)
                              text.insert(below + 2, config_note_ + "\r");
                            return text;
                          });
  if (IBDB.Connected()) open_folder_ = folder;
  return IBDB.Connected();
}

// ------------------------------------------------------------ transfer run

void Engine::RunTransfer() {
  RunningFlag running(running_);
  last_run_end_ = RunEnd::kNone;
  stats_.clear();
  failure_boxes_ = 0;
  purge_committed_ = false;
  target_state_ = TargetState::kUnchanged;
  stage_open_ = row_open_ = false;

  if (!IBDB.Connected()) {
    window_.ShowModalMessage(texts::kNoTargetDatabase, texts::kCaptionAttention);
    last_run_end_ = RunEnd::kRefused;
    return;
  }
  if (!platform::FileExists(source_path_)) {
    window_.ShowModalMessage(texts::kNoSourceFile, texts::kCaptionAttention);
    last_run_end_ = RunEnd::kRefused;
    return;
  }

  On(ErrorSide::kSource, [&] {
    IBDBDATA.Disconnect();
    IBDBDATA.SetName(source_path_);
    IBDBDATA.Connect();
    IBTRDATA.Start();
  });

  window_.SetTransferEnabled(false);
  window_.ShowProgress(texts::kWorking);

  if (IBTR.Active())
    IBTR.CommitRetaining();
  else
    IBTR.Start();

  On(ErrorSide::kTarget, [&] {
    SetLookupTexts();
    // Batches answer as the tables stood when they ran. Where a write of the
    // run may fire a trigger, a later write may change that (a barcode, a
    // name): then every lookup is asked when the walk reaches it, as in the
    // default mode.
    batch_lookups_ = OneTransaction() && !WritesMayFireTriggers();
    // And so the writes: where a trigger may write, a write's outcome may
    // change what the next row's lookup or test finds.
    StartWriteBatches();
  });
  if (batch_lookups_) {
    ara_batch_.SetLookup(QARA.text());
    gen1_batch_.SetLookup(QGEN1.text());
    name_batch_.SetLookup(catalogue::kQKONTROL_IndicationName, LookupBatch::Kind::kName);
  }

  PrepareRun();
  if (observer_) observer_->BeforePurge();

  if (!PurgeOldData()) {
    IBTR.RollbackRetaining();
    window_.SetTransferEnabled(true);
    window_.ShowProgress("");
    last_run_end_ = RunEnd::kPurgeFailed;
    window_.RunEnded();
    return;
  }

  if (!OneTransaction()) {
    CommitTarget(TargetState::kPurgeCommitting, TargetState::kPartial);
    purge_committed_ = true;
    RunStages();
  } else {
    try {
      RunStages();
      if (observer_) observer_->BeforeEnd();
      window_.RunClosing(mode_ != RunMode::kCheck);
      if (mode_ == RunMode::kCheck)
        IBTR.RollbackRetaining();
      else
        CommitTarget(TargetState::kCommitting, TargetState::kCommitted);
    } catch (...) {
      // A run that does not complete leaves the target as it was.
      try {
        IBTR.RollbackRetaining();
      } catch (...) {
        // The connection is gone: the server discards the transaction itself.
      }
      throw;
    }
  }

  // Everything is committed now (or, for a check, rolled back): whatever
  // the window does from here, the run has completed.
  last_run_end_ = RunEnd::kCompleted;
  window_.ShowProgress(texts::kRunFinishedStatus);
  window_.SetTransferEnabled(true);
  window_.ShowProgress("");
  window_.RunEnded();
  // A check changed nothing, so there is nothing to report as done.
  if (mode_ != RunMode::kCheck) window_.ShowModalMessage(texts::kRunFinishedBox, texts::kCaptionWarning);
}

const char* Engine::UnfinishedRunState() const {
  if (last_run_end_ == RunEnd::kRefused || last_run_end_ == RunEnd::kPurgeFailed) return texts::kStateNothingChanged;
  switch (target_state_.load()) {
    case TargetState::kUnchanged:
      return OneTransaction() && !stats_.empty() ? texts::kStateRolledBack : texts::kStateNothingChanged;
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
    if (pending_batch_ && !pending_.empty() && !fb::IsCancelled(e)) {
      try {
        FlushWrites();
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

void Engine::CommitTarget(TargetState under_way, TargetState done) {
  const TargetState before = target_state_.load();
  {
    // From here no cancellation reaches the connection: the commit's own
    // answer is what the run reports.
    std::lock_guard<std::mutex> lock(cancel_mutex_);
    target_state_ = under_way;
  }
  try {
    IBTR.CommitRetaining();
  } catch (...) {
    // Refused (or cancelled before it began): a rollback that succeeds shows
    // the transaction was still there, so nothing of it was committed. A
    // cancellation that reached the server before the commit fails the first
    // call after it, hence a second try.
    bool rolled_back = false;
    for (int attempt = 0; attempt < 2 && !rolled_back; ++attempt) {
      try {
        IBTR.RollbackRetaining();
        rolled_back = true;
      } catch (...) {
      }
    }
    target_state_ = rolled_back ? before : TargetState::kUnknown;
    throw;
  }
  target_state_ = done;
}

bool Engine::CancelCalls() {
  std::lock_guard<std::mutex> lock(cancel_mutex_);
  const TargetState state = target_state_.load();
  if (state != TargetState::kUnchanged && state != TargetState::kPartial) return false;
  client_->CancelOperation(IBDB.handle());
  client_->CancelOperation(IBDBDATA.handle());
  return true;
}

void Engine::SetProduct(std::int32_t code, const std::string& name_win1254, const std::string& barcode_win1254) {
  product_.code = code;
  product_.name = fb::Win1254ToUtf8(name_win1254);
  product_.barcode = fb::Win1254ToUtf8(barcode_win1254);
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

std::string Engine::StockStatusText(std::int32_t stock_code, const std::string& stock_name_win1254,
                                    bool two_blanks) {
  return std::string(two_blanks ? texts::kStockPrefixWarning : texts::kStockPrefix) + std::to_string(stock_code) +
         "-" + fb::Win1254ToUtf8(stock_name_win1254);
}

// ------------------------------------------------------------ progress

// Before the purge, everything the run will ask of either database: every
// statement prepared (tables, columns and parameters as the server knows
// them) and every source table walked once, row by row as its stage reads
// it. A source that is not a payment information database, or that cannot be
// read, thus ends the run with the server's error while the target is as it
// was. The walks give the stages' totals for front ends that show them.
void Engine::PrepareRun() {
  stage_ = 0;
  // The four source tables, then the stock items of the second diagnosis pass.
  planned_.assign(5, -1);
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
      }
      walk.Close();
      planned_[i] = rows;
    }
    // The second diagnosis pass's source lookup, in the source column's type.
    QTESHISBAK.SetText(catalogue::QTESHISBAKText(QURUNTESHIS.FieldType("BARKOD").IsText()));
    for (const char* column : {"DOKTOR", "ACIKLAMA"}) QTESHISBAK.FieldType(column);
  });
  On(ErrorSide::kTarget, [&] {
    for (fb::Statement* target : {&QARA, &QARA2, &QGEN1, &QUPDATESTOK, &QINSUYARI, &QINSSTOKTANIM,
                                  &QINSENDIKASYON, &QINSTESHIS, &QSTOKBARKOD2, &QTESHISARA})
      target->EnsurePrepared();
    // The scratch statements: QGEN's second text on another statement, so
    // that QGEN keeps the text its first stage uses.
    QFITS.SetText(catalogue::kQGEN_IndicationCheck);
    QFITS.EnsurePrepared();
    QGEN.SetText(catalogue::kQGEN_WarningCheck);
    QGEN.EnsurePrepared();
    QKONTROL.SetText(catalogue::kQKONTROL_IndicationName);
    QKONTROL.EnsurePrepared();
  });
  if (!window_.WantsStageTotals()) return;
  // Only a display aid: a failing count leaves the pass's total unknown, and
  // the pass's own walk then meets (and reports) whatever is wrong.
  try {
    QCOUNTSTOK.Close();
    QCOUNTSTOK.Open();
    planned_[4] = QCOUNTSTOK.FieldInt("N");
    QCOUNTSTOK.Close();
  } catch (const std::exception&) {
    planned_[4] = -1;
  }
  window_.RunPlanned(planned_);
}

void Engine::BeginStage(int number, const char* name) {
  StageStats s;
  s.name = name;
  stats_.push_back(s);
  const bool second_pass = number == stage_;
  stage_ = number;
  stage_start_ = std::chrono::steady_clock::now();
  stage_open_ = true;
  row_open_ = false;
  // The lookups of a stage in one transaction are answered by batches of the
  // barcodes its walk reaches next.
  ara_batch_.Clear();
  gen1_batch_.Clear();
  name_batch_.Clear();
  source_ahead_.Stop();
  target_ahead_.Stop();
  name_ahead_.Stop();
  link_rows_.Stop();
  ahead_ = nullptr;
  if (batch_lookups_) {
    if (number == 3) name_ahead_.Start(QURUNENDIKASYON.text(), "ACIKLAMA");
    if (number == 3 && plan_registrations_) link_rows_.Start(QURUNENDIKASYON.text(), "BARKOD", "ACIKLAMA");
    fb::Statement* const walks[] = {&QRECETETIPI, &QURUNUYARI, &QURUNENDIKASYON, &QURUNTESHIS};
    if (second_pass) {
      target_ahead_.Start(QSTOKBARKOD2.text(), "BARKOD2");
      ahead_ = &target_ahead_;
    } else if (number >= 1 && number <= 4) {
      source_ahead_.Start(walks[number - 1]->text(), "BARKOD");
      ahead_ = &source_ahead_;
    }
  }
  const size_t planned = second_pass ? 4 : static_cast<size_t>(number - 1);
  const long total = planned < planned_.size() ? planned_[planned] : -1;
  window_.StageStarted(number, name, total);
}

void Engine::Unmatched(const std::string& barcode) {
  ++stats_.back().skipped;
  RowDone();
  if (observer_) observer_->Unmatched(stage_, barcode);
}

void Engine::StepStage() {
  StageStats& s = stats_.back();
  ++s.walked;
  row_open_ = true;
  window_.StageAdvanced(s.walked);
}

void Engine::EndStage() {
  // The stage's writes are all done, and counted, before the next stage.
  FlushWrites();
  source_ahead_.Stop();
  target_ahead_.Stop();
  name_ahead_.Stop();
  link_rows_.Stop();
  ahead_ = nullptr;
  stage_open_ = false;
  stats_.back().seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stage_start_).count();
}

void Engine::CutStage() {
  // Rows whose writes waited in a batch were not written either: they count
  // with the row under way.
  std::set<long> cut_rows;
  for (const Pending& p : pending_)
    if (p.kind == Pending::kWrite) cut_rows.insert(p.row);
  DropWrites();
  if (!stage_open_ || stats_.empty()) return;
  stage_open_ = false;
  if (row_open_) cut_rows.insert(stats_.back().walked);
  stats_.back().interrupted = static_cast<long>(cut_rows.size());
  row_open_ = false;
  stats_.back().seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stage_start_).count();
  try {
    source_ahead_.Stop();
    target_ahead_.Stop();
    name_ahead_.Stop();
    link_rows_.Stop();
  } catch (...) {
    // The run's own error is the one to report.
  }
  ahead_ = nullptr;
}

// ------------------------------------------------------------ prescription types and warnings

void Engine::TransferPrescriptionTypes() {
  BeginStage(1, texts::kStagePrescriptionTypes);
  QRECETETIPI.Close();
  QRECETETIPI.Open();
  while (!QRECETETIPI.Eof()) {
    StepStage();
    const std::string barcode = QRECETETIPI.FieldText("BARKOD");
    const std::int32_t code = FindStockByBarcode(barcode);
    if (code > 0) {
      SetProduct(code, found_stock_name_, barcode);
      ShowStatus(StockStatusText(code, found_stock_name_));
      PerRecordWrite(QUPDATESTOK, {}, {{"RECTIP", QRECETETIPI.FieldInt("RECTIP")}, {"SKOD", code}},
                     texts::kPrescriptionTypeFailed);
      RowDone();
    } else {
      Unmatched(barcode);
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
    StepStage();
    const std::string barcode = QURUNUYARI.FieldText("BARKOD");
    const std::int32_t code = FindStockByBarcode(barcode);
    if (code > 0) {
      SetProduct(code, found_stock_name_, barcode);
      ShowStatus(StockStatusText(code, found_stock_name_, true));
      if (WarningExists(code) == 0)
        WriteWarning(code, QURUNUYARI.FieldText("ACIKLAMA"));
      else
        ++stats_.back().skipped;
      RowDone();
    } else {
      Unmatched(barcode);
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
    StepStage();
    const std::string barcode = QURUNENDIKASYON.FieldText("BARKOD");
    const std::int32_t code = FindStockByBarcode(barcode);
    if (code > 0) {
      SetProduct(code, found_stock_name_, barcode);
      ShowStatus(StockStatusText(code, found_stock_name_));
      const std::string name = TrimControls(QURUNENDIKASYON.FieldText("ACIKLAMA"));
      // A refused name was reported as a failed write; its row writes no link.
      const std::optional<std::int32_t> id = FindIndicationId(name);
      if (id && IndicationExists(code, *id) == 0)
        WriteIndicationLink(code, *id);
      else if (id)
        ++stats_.back().skipped;
      RowDone();
    } else {
      Unmatched(barcode);
    }
    QURUNENDIKASYON.Next();
  }
  EndStage();
}

// ------------------------------------------------------------ diagnoses

void Engine::TransferDiagnoses() {
  BeginStage(4, texts::kStageDiagnoses);

  // First-barcode pass: every source row to the stock item whose first barcode it is.
  QURUNTESHIS.Close();
  QURUNTESHIS.Open();
  while (!QURUNTESHIS.Eof()) {
    StepStage();
    const std::string barcode = QURUNTESHIS.FieldText("BARKOD");
    const std::int32_t code = FindStockByBarcode1(barcode);
    if (code > 0) {
      SetProduct(code, found_stock_name_, barcode);
      ShowStatus(StockStatusText(code, found_stock_name_));
      const std::string doctor = QURUNTESHIS.FieldText("DOKTOR");
      const std::string description = QURUNTESHIS.FieldText("ACIKLAMA");
      InsertDiagnosis(code, description, doctor);
      RowDone();
    } else {
      Unmatched(barcode);
    }
    QURUNTESHIS.Next();
  }
  EndStage();

  // Second-barcode pass: stock items known to the source only by their second barcode.
  BeginStage(4, texts::kStageDiagnoses2);
  QSTOKBARKOD2.Close();
  QSTOKBARKOD2.Open();
  while (!QSTOKBARKOD2.Eof()) {
    StepStage();
    const std::string barcode2 = QSTOKBARKOD2.FieldText("BARKOD2");
    const std::int32_t code = QSTOKBARKOD2.FieldInt("SKOD");
    if (observer_) observer_->SecondBarcode(barcode2);
    bool tried = false;
    if (!DiagnosisCovered(code, barcode2)) {
      QTESHISBAK.Close();
      QTESHISBAK.SetParamText("BARKOD", barcode2);
      // A second barcode longer than the source's column has no rows there.
      OpenLookup(QTESHISBAK, QFITSDATA, catalogue::kFitsTESHISBARKOD, "BARKOD", barcode2);
      while (QTESHISBAK.IsOpen() && !QTESHISBAK.Eof()) {
        tried = true;
        SetProduct(code, QSTOKBARKOD2.FieldText("STOKADI"), barcode2);
        ShowStatus(StockStatusText(code, QSTOKBARKOD2.FieldText("STOKADI")));
        const std::string doctor = QTESHISBAK.FieldText("DOKTOR");
        const std::string description = QTESHISBAK.FieldText("ACIKLAMA");
        InsertDiagnosis(code, description, doctor);
        QTESHISBAK.Next();
      }
    }
    // A stock item that needed no write: already covered, or no source row
    // carries its second barcode.
    if (!tried) ++stats_.back().skipped;
    RowDone();
    QSTOKBARKOD2.Next();
  }
  EndStage();
}

}  // namespace transfer
