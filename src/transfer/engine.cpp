#include "engine.h"

#include <unordered_set>

#include "ini.h"
#include "platform.h"
#include "text.h"
#include "texts.h"

namespace transfer {

using eczlib::TrimControls;

namespace {

// Marks a run as under way for as long as Button1Click is on the stack,
// however it leaves.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningFlag() { flag_ = false; }

 private:
  bool& flag_;
};

// A barcode that the server compares equal to the empty text (null, empty or
// only blanks) is no product's barcode. Looked up as it stands, it would land
// on whichever stock item happens to have no second barcode.
bool IsBlankBarcode(const std::string& barcode) { return barcode.find_first_not_of(' ') == std::string::npos; }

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
      QARA(IBDB, IBTR, catalogue::kQARA),
      QUPDATESTOK(IBDB, IBTR, catalogue::kQUPDATESTOK),
      QURUNUYARI(IBDBDATA, IBTRDATA, catalogue::kQURUNUYARI),
      QGEN(IBDB, IBTR),
      QINSUYARI(IBDB, IBTR, catalogue::kQINSUYARI),
      QURUNENDIKASYON(IBDBDATA, IBTRDATA, catalogue::kQURUNENDIKASYON),
      QKONTROL(IBDB, IBTR),
      QINSSTOKTANIM(IBDB, IBTR, catalogue::kQINSSTOKTANIM),
      QINSENDIKASYON(IBDB, IBTR, catalogue::kQINSENDIKASYON),
      QURUNTESHIS(IBDBDATA, IBTRDATA, catalogue::kQURUNTESHIS),
      QGEN1(IBDB, IBTR, catalogue::kQGEN1),
      QINSTESHIS(IBDB, IBTR, catalogue::kQINSTESHIS),
      QSTOKBARKOD2(IBDB, IBTR, catalogue::kQSTOKBARKOD2),
      QTESHISARA(IBDB, IBTR, catalogue::kQTESHISARA),
      QTESHISBAK(IBDBDATA, IBTRDATA, catalogue::kQTESHISBAK),
      QARA2(IBDB, IBTR, catalogue::kQARA2),
      QPROBE(IBDB, IBTR),
      QPROBEDATA(IBDBDATA, IBTRDATA),
      QCOUNTSTOK(IBDB, IBTR, catalogue::kCountSTOKBARKOD2),
      ara_batch_(IBDB, IBTR),
      gen1_batch_(IBDB, IBTR),
      source_ahead_(IBDBDATA, IBTRDATA),
      target_ahead_(IBDB, IBTR),
      name_batch_(IBDB, IBTR),
      name_ahead_(IBDBDATA, IBTRDATA) {
  IBDB.SetParams(eczlib::ConnectParamsFrom(settings));
  IBDBDATA.SetParams(eczlib::ConnectParamsFrom(settings));
  IBDBDATA.SetProviders(platform::SourceFileProviders());
  IBDB.SetDefaultTransaction(&IBTR);
  IBDBDATA.SetDefaultTransaction(&IBTRDATA);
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
  const std::string data_dir = ini.ReadString(section, "DataDir", texts::kDefaultDataDir);
  const std::string server_name = ini.ReadString(section, "ServerName", "");
  const std::string server_tip = TrimControls(ini.ReadString(section, "ServerTip", "1"));
  const std::string server_type = server_tip.empty() ? std::string() : server_tip.substr(0, 1);

  eczlib::ConnectDatabase(IBDB, window_, server_name, server_type, data_dir, texts::kTargetFileName);
  if (IBDB.Connected()) open_folder_ = folder;
  return IBDB.Connected();
}

// ------------------------------------------------------------ transfer run

void Engine::Button1Click() {
  RunningFlag running(running_);
  last_run_end_ = RunEnd::kNone;
  stats_.clear();
  failure_boxes_ = 0;
  purge_committed_ = false;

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

  IBDBDATA.Disconnect();
  IBDBDATA.SetName(source_path_);
  IBDBDATA.Connect();
  IBTRDATA.Start();

  window_.SetTransferEnabled(false);
  window_.ShowProgress(texts::kWorking);

  if (IBTR.Active())
    IBTR.CommitRetaining();
  else
    IBTR.Start();

  // In one transaction the lookups sort only the matching rows: the same
  // conditions, so the same stock item, without walking the whole stock table
  // in key order for every barcode.
  const bool sort_matches = OneTransaction() && LookupsMaySortMatches();
  QARA.SetText(sort_matches ? catalogue::kQARA_SortMatches : catalogue::kQARA);
  QARA2.SetText(sort_matches ? catalogue::kQARA2_SortMatches : catalogue::kQARA2);
  QGEN1.SetText(sort_matches ? catalogue::kQGEN1_SortMatches : catalogue::kQGEN1);
  if (OneTransaction()) {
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
    IBTR.CommitRetaining();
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
        IBTR.CommitRetaining();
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

  window_.ShowProgress(texts::kRunFinishedStatus);
  window_.SetTransferEnabled(true);
  window_.ShowProgress("");
  last_run_end_ = RunEnd::kCompleted;
  window_.RunEnded();
  // A check changed nothing, so there is nothing to report as done.
  if (mode_ != RunMode::kCheck) window_.ShowModalMessage(texts::kRunFinishedBox, texts::kCaptionWarning);
}

void Engine::RunStages() {
  TransferPrescriptionTypes();
  TransferWarnings();
  TransferIndications();
  TransferDiagnoses();
}

bool Engine::PurgeOldData() {
  try {
    IBScript1.Run();
    return true;
  } catch (const std::exception& e) {
    eczlib::ShowMessageBox(window_, std::string(texts::kPurgeFailed) + "\r" + fb::MessageToUtf8(e.what()));
    return false;
  }
}

void Engine::ClearParams(fb::Statement& statement) {
  for (size_t i = 0; i < statement.ParamCount(); ++i) statement.SetParamNull(i);
}

void Engine::CommitWrite() {
  if (!OneTransaction()) IBTR.CommitRetaining();
}

void Engine::ReportFailedWrite(const char* failure_text, const std::exception& error) {
  // In one transaction there is nothing to undo: the statement that failed
  // left nothing behind, and everything before it belongs to the run. But a
  // write that failed because the connection is gone is no refused row: the
  // rollback would meet that in the other mode and end the run; here the
  // server is asked once, with the same effect.
  if (!OneTransaction())
    IBTR.RollbackRetaining();
  else
    IBDB.Ping();
  if (!stats_.empty()) ++stats_.back().failed;
  ++failure_boxes_;
  const std::string text = std::string(failure_text) + "\r" + fb::MessageToUtf8(error.what());
  if (observer_) observer_->FailedWrite(stage_, text);
  window_.ShowModalMessage(text, texts::kCaptionAttention);
}

bool Engine::PerRecordWrite(fb::Statement& statement, const std::vector<std::pair<std::string, std::string>>& texts,
                            const std::vector<std::pair<std::string, std::int32_t>>& integers,
                            const char* failure_text) {
  statement.Close();
  ClearParams(statement);
  CommitWrite();
  for (const auto& [name, value] : texts) statement.SetParamText(name, value);
  for (const auto& [name, value] : integers) statement.SetParamInt(name, value);
  try {
    statement.Execute();
  } catch (const std::exception& e) {
    ReportFailedWrite(failure_text, e);
    return false;
  }
  CommitWrite();
  if (!stats_.empty()) ++stats_.back().written;
  return true;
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
  // Each stage's source walk and the columns the stage reads from it.
  const struct {
    fb::Statement* query;
    std::vector<const char*> columns;
  } walks[] = {{&QRECETETIPI, {"BARKOD", "RECTIP"}},
               {&QURUNUYARI, {"BARKOD", "ACIKLAMA"}},
               {&QURUNENDIKASYON, {"BARKOD", "ACIKLAMA"}},
               {&QURUNTESHIS, {"BARKOD", "DOKTOR", "ACIKLAMA"}}};
  for (size_t i = 0; i < 4; ++i) {
    fb::Statement& walk = *walks[i].query;
    walk.Close();
    for (const char* column : walks[i].columns) walk.FieldType(column);
    long rows = 0;
    for (walk.Open(); !walk.Eof(); walk.Next()) ++rows;
    walk.Close();
    planned_[i] = rows;
  }
  for (const char* column : {"DOKTOR", "ACIKLAMA"}) QTESHISBAK.FieldType(column);
  for (fb::Statement* target : {&QARA, &QARA2, &QGEN1, &QUPDATESTOK, &QINSUYARI, &QINSSTOKTANIM, &QINSENDIKASYON,
                                &QINSTESHIS, &QSTOKBARKOD2, &QTESHISARA})
    target->EnsurePrepared();
  // The scratch statements: QGEN's second text on another statement, so that
  // QGEN keeps the text its first stage uses.
  QPROBE.SetText(catalogue::kQGEN_IndicationCheck);
  QPROBE.EnsurePrepared();
  QGEN.SetText(catalogue::kQGEN_WarningCheck);
  QGEN.EnsurePrepared();
  QKONTROL.SetText(catalogue::kQKONTROL_IndicationName);
  QKONTROL.EnsurePrepared();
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
  // The lookups of a stage in one transaction are answered by batches of the
  // barcodes its walk reaches next.
  ara_batch_.Clear();
  gen1_batch_.Clear();
  name_batch_.Clear();
  source_ahead_.Stop();
  target_ahead_.Stop();
  name_ahead_.Stop();
  ahead_ = nullptr;
  if (OneTransaction()) {
    if (number == 3) name_ahead_.Start(QURUNENDIKASYON.text(), "ACIKLAMA");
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
  if (observer_) observer_->Unmatched(stage_, barcode);
}

void Engine::StepStage() {
  StageStats& s = stats_.back();
  ++s.walked;
  window_.StageAdvanced(s.walked);
}

void Engine::EndStage() {
  source_ahead_.Stop();
  target_ahead_.Stop();
  name_ahead_.Stop();
  ahead_ = nullptr;
  stats_.back().seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stage_start_).count();
}

// ------------------------------------------------------------ lookups

bool Engine::LookupsMaySortMatches() {
  QARA.SetText(catalogue::kQARA);
  const short type = QARA.FieldType("SKOD");
  return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64;
}

bool Engine::OpenLookup(fb::Statement& query, fb::Statement& probe, const char* probe_text, const char* param,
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
    bool refused = false;
    probe.SetText(probe_text);
    probe.SetParamText(param, value);
    try {
      probe.Open();
    } catch (const fb::Error& p) {
      if (!fb::IsValueNotComparable(p)) throw;
      refused = true;
    }
    probe.Close();
    if (!refused) throw;
    return false;
  }
}

const LookupBatch::Answer* Engine::Batched(LookupBatch& batch, const std::string& barcode) {
  if (!OneTransaction()) return nullptr;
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
    // The two columns may differ (in width, in character set): a value that
    // one of them cannot hold is looked up in the other alone, by the same
    // rule of the smallest stock code. Where both take the value, the
    // failure was not the value's.
    QGEN1.Close();
    QGEN1.SetParamText("BARKOD", barcode);
    QARA2.Close();
    QARA2.SetParamText("BARKOD", barcode);
    const bool first = OpenLookup(QGEN1, QPROBE, catalogue::kQGEN1_Probe, "BARKOD", barcode);
    const bool second = OpenLookup(QARA2, QPROBE, catalogue::kQARA2_Probe, "BARKOD", barcode);
    if (first && second) throw;
    fb::Statement& found = first ? QGEN1 : QARA2;
    const std::int32_t code = (first || second) ? Found(found) : 0;
    QGEN1.Close();
    QARA2.Close();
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
  if (!OpenLookup(QGEN1, QPROBE, catalogue::kQGEN1_Probe, "BARKOD", barcode)) return 0;
  return Found(QGEN1);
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
      window_.ShowProgress(StockStatusText(code, found_stock_name_));
      PerRecordWrite(QUPDATESTOK, {}, {{"RECTIP", QRECETETIPI.FieldInt("RECTIP")}, {"SKOD", code}},
                     texts::kPrescriptionTypeFailed);
    } else {
      Unmatched(barcode);
    }
    QRECETETIPI.Next();
  }
  EndStage();
}

int Engine::WarningExists(std::int32_t stock_code) {
  QGEN.Close();
  QGEN.SetText(catalogue::kQGEN_WarningCheck);
  QGEN.SetParamInt("SKOD", stock_code);
  // At most one warning per stock item (the stage writes one only where none
  // is): a singleton, unless there are more after all.
  QGEN.OpenSingleton();
  return QGEN.RecNo();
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
      window_.ShowProgress(StockStatusText(code, found_stock_name_, true));
      if (WarningExists(code) == 0)
        PerRecordWrite(QINSUYARI, {{"ACIKLAMA", QURUNUYARI.FieldText("ACIKLAMA")}}, {{"SKOD", code}},
                       texts::kWarningFailed);
      else
        ++stats_.back().skipped;
    } else {
      Unmatched(barcode);
    }
    QURUNUYARI.Next();
  }
  EndStage();
}

// ------------------------------------------------------------ indications

bool Engine::LookUpIndicationName(const std::string& name) {
  if (OneTransaction()) {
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
      OpenLookup(QKONTROL, QPROBE, catalogue::kQKONTROL_Probe, "ADI", name, true) && QKONTROL.RecNo() != 0;
  indication_id_ = QKONTROL.FieldInt("KAYNO");
  return found;
}

std::optional<std::int32_t> Engine::FindIndicationId(const std::string& name) {
  if (!LookUpIndicationName(name)) {
    // Registered without a commit: the per-record write of the link that
    // follows commits it. A refused name costs only its own row, like a
    // refused link; the purge is committed by now, and ending the run here
    // would leave the pharmacy without the rest of its data.
    QINSSTOKTANIM.Close();
    QINSSTOKTANIM.SetParamInt("TIP", 4);
    QINSSTOKTANIM.SetParamText("ADI", name);
    ++registrations_;
    try {
      QINSSTOKTANIM.Execute();
    } catch (const std::exception& e) {
      ReportFailedWrite(texts::kIndicationFailed, e);
      return std::nullopt;
    }
    LookUpIndicationName(name);
  }
  return indication_id_;
}

int Engine::IndicationExists(std::int32_t stock_code, std::int32_t indication_id) {
  QGEN.Close();
  QGEN.SetText(catalogue::kQGEN_IndicationCheck);
  QGEN.SetParamInt("SKOD", stock_code);
  QGEN.SetParamInt("ENDID", indication_id);
  // One link per pair, as the stage writes one only where none is.
  QGEN.OpenSingleton();
  return QGEN.RecNo();
}

void Engine::TransferIndications() {
  BeginStage(3, texts::kStageIndications);
  QURUNENDIKASYON.Close();
  QURUNENDIKASYON.Open();
  while (!QURUNENDIKASYON.Eof()) {
    StepStage();
    const std::string barcode = QURUNENDIKASYON.FieldText("BARKOD");
    const std::int32_t code = FindStockByBarcode(barcode);
    if (code > 0) {
      window_.ShowProgress(StockStatusText(code, found_stock_name_));
      const std::string name = TrimControls(QURUNENDIKASYON.FieldText("ACIKLAMA"));
      // A refused name was reported as a failed write; its row writes no link.
      const std::optional<std::int32_t> id = FindIndicationId(name);
      if (id && IndicationExists(code, *id) == 0)
        PerRecordWrite(QINSENDIKASYON, {}, {{"ENDID", *id}, {"SKOD", code}}, texts::kIndicationFailed);
      else if (id)
        ++stats_.back().skipped;
    } else {
      Unmatched(barcode);
    }
    QURUNENDIKASYON.Next();
  }
  EndStage();
}

// ------------------------------------------------------------ diagnoses

bool Engine::InsertDiagnosis(std::int32_t stock_code, const std::string& description, const std::string& doctor) {
  QINSTESHIS.Close();
  ClearParams(QINSTESHIS);
  QINSTESHIS.SetParamText("ACIKLAMA", description);
  QINSTESHIS.SetParamText("DOKTOR", doctor);
  QINSTESHIS.SetParamInt("SKOD", stock_code);
  try {
    QINSTESHIS.Execute();
  } catch (const std::exception& e) {
    ReportFailedWrite(texts::kDiagnosisFailed, e);
    return false;
  }
  if (!stats_.empty()) ++stats_.back().written;
  return true;
}

bool Engine::DiagnosisCovered(std::int32_t stock_code, const std::string& barcode2) {
  if (FindStockByBarcode1(barcode2) != 0) return true;
  QTESHISARA.Close();
  QTESHISARA.SetParamInt("SKOD", stock_code);
  QTESHISARA.Open();
  return !QTESHISARA.Eof();
}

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
      window_.ShowProgress(StockStatusText(code, found_stock_name_));
      CommitWrite();
      const std::string doctor = QURUNTESHIS.FieldText("DOKTOR");
      const std::string description = QURUNTESHIS.FieldText("ACIKLAMA");
      if (InsertDiagnosis(code, description, doctor)) CommitWrite();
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
    if (!DiagnosisCovered(code, barcode2)) {
      QTESHISBAK.Close();
      QTESHISBAK.SetParamText("BARKOD", barcode2);
      // A second barcode longer than the source's column has no rows there.
      OpenLookup(QTESHISBAK, QPROBEDATA, catalogue::kQTESHISBAK_Probe, "BARKOD", barcode2);
      while (QTESHISBAK.IsOpen() && !QTESHISBAK.Eof()) {
        window_.ShowProgress(StockStatusText(code, QSTOKBARKOD2.FieldText("STOKADI")));
        CommitWrite();
        const std::string doctor = QTESHISBAK.FieldText("DOKTOR");
        const std::string description = QTESHISBAK.FieldText("ACIKLAMA");
        if (InsertDiagnosis(code, description, doctor)) CommitWrite();
        QTESHISBAK.Next();
      }
    } else {
      ++stats_.back().skipped;
    }
    QSTOKBARKOD2.Next();
  }
  EndStage();
}

}  // namespace transfer
