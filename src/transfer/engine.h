#pragma once
// The transfer engine, the front door of the transfer: the opening of the
// target database and the transfer run, whose stages (stages.h) are walked
// here, one walk for every stage and mode. What a stage does with a row is the
// parts' (below); the engine talks to the operator only through Window.
// Another thread may call target_state() and CancelCalls(), nothing else.
//
// The parts, each in its own file:
//   connections.h       IBDB, IBTR, IBDBDATA, IBTRDATA; the target's state, every commit and rollback
//   side.h              what the parts build statements on: a database and its transaction, no commit
//   rollback_unless_committed.h  the guard of a run's one transaction
//   run_plan.h          the fast paths a run takes, decided once before the purge, with their reasons
//   stock_lookup.h      which stock item a barcode reaches
//   indication_names.h  an indication name's key, registering the name where it is missing
//   writer.h            the writes, the tests before them, batches, what a failed write does
//   stages.h            the stages, described once: walk, columns, lookup, texts, the time left's weights
//   stage_walk.h        a stage's walk read once, each row whole, and ahead for the lookups' batches
//   run_report.h        the stages' figures and times, a row's product, the progress and failed writes' calls
//   one_off_questions.h the statement of each database for one-off questions
//
// The statements, by the program's own names (target: ECZANE.FDB; source: DATA.FDB):
//   IBScript1           target   the purge: every warning, diagnosis, link and indication name engine
//   QRECETETIPI         source   walk of the prescription types                              engine
//   QURUNUYARI          source   walk of the payment warnings                                engine
//   QURUNENDIKASYON     source   walk of the indications                                     engine
//   QURUNTESHIS         source   walk of the diagnoses (first barcode pass)                  engine
//   QSTOKBARKOD2        target   walk of the stock items with a second barcode (second pass) engine
//   QTESHISBAK          source   a second barcode's diagnoses (second pass)                  engine
//   QCOUNTSTOK          target   how many stock items the second pass walks (progress only)  engine
//   QARA                target   stock item by either barcode                                StockLookup
//   QGEN1               target   stock item by the first barcode                             StockLookup
//   QARA2               target   stock item by the second barcode alone                      StockLookup
//   QUPDATESTOK         target   a stock item's prescription type                            Writer
//   QGEN                target   is there a warning (stage 2) / a link (stage 3) already     Writer
//   QINSUYARI           target   a payment warning's insert                                  Writer
//   QINSENDIKASYON      target   an indication link's insert                                 Writer
//   QINSTESHIS          target   a diagnosis' insert                                         Writer
//   QTESHISARA          target   has the stock item a diagnosis already (second pass)        Writer
//   QKONTROL            target   an indication name's key                                    IndicationNames
//   QINSSTOKTANIM       target   an indication name's registration                           IndicationNames
//   QINSSTOKTANIMKEY    target   the same, answering with its key (one transaction)          IndicationNames
//   QINSSTOKTANIMBOUND  target   the same with a key taken before (one transaction)          IndicationNames
//   QREGISTERAHEAD      target   the names of the rows ahead, registered together            IndicationNames
//   QASK, QASKDATA      both     one-off questions: does a value fit a column; the catalogue OneOffQuestions
// Every text is in catalogue.h; the batches' statements are LookupBatch's and
// WriteBatch's.
//
// The pharmacy's tables and columns (Turkish names):
//   STOK          stock item: SKOD stock code (its key), STOKADI its name,
//                 BARKOD1 / BARKOD2 first and second barcode, RECTIP its
//                 prescription type ("reçete tipi")
//   URUNUYARI     payment warning ("ürün uyarısı") of a stock item (SKOD): ACIKLAMA its text
//   ENDIKASYON    indication link: a stock item (SKOD) and an indication name (ENDID, a STOKTANIM key)
//   STOKTANIM     the program's definitions ("stok tanımı"): TIP their kind,
//                 ADI the name; TIP 4 is an indication name
//   URUNTESHIS    diagnosis ("ürün teşhisi") of a stock item (SKOD): DOKTOR
//                 the doctor information, ACIKLAMA its text
//   KAYNO         the row key ("kayıt no") of URUNUYARI, ENDIKASYON, STOKTANIM
//                 and URUNTESHIS, from the generator of the table's name
//                 (GEN_ID(URUNUYARI,1), ...)
//   The source (DATA.FDB) holds the same information by barcode (BARKOD):
//   RECETETIPI (BARKOD, RECTIP), URUNUYARI (BARKOD, ACIKLAMA), URUNENDIKASYON
//   (BARKOD, ACIKLAMA: the indication's name), URUNTESHIS (BARKOD, DOKTOR,
//   ACIKLAMA).
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/client.h"
#include "db/database.h"
#include "db/script.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "eczlib/settings.h"
#include "transfer/connections.h"
#include "transfer/indication_names.h"
#include "transfer/lookup_batch.h"
#include "transfer/rollback_unless_committed.h"
#include "transfer/run_plan.h"
#include "transfer/run_report.h"
#include "transfer/one_off_questions.h"
#include "transfer/stage_walk.h"
#include "transfer/stages.h"
#include "transfer/stock_lookup.h"
#include "transfer/window.h"
#include "transfer/writer.h"

namespace transfer {

enum class RunEnd {
  kNone,            // no run yet, or one still under way / ended by an escaping error
  kRefused,         // a precondition failed
  kPurgeFailed,
  kCompleted,
};

class Engine {
 public:
  // Loads the client library (fb::ClientLoadError when it cannot) and creates
  // every connection and statement object, unconnected. The run mode starts
  // as the settings choose.
  Engine(Window& window, const eczlib::Settings& settings);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The source database file; by default DATA.FDB in the executable's folder.
  // `named`: the operator named it (the console's --data), and the
  // explanations of the source's errors name it as given.
  void SetSourcePath(const std::string& path, bool named = false) {
    source_path_ = path;
    named_source_ = named ? path : std::string();
  }
  // The section of EczConfig.ini that describes the target: ECZ_CONFIG, or
  // the one the program's command line chose (eczlib::ConfigSectionName).
  void SetConfigSection(const std::string& section) { config_section_ = section; }

  void SetRunMode(RunMode mode) { mode_ = mode; }
  RunMode run_mode() const { return mode_; }
  bool OneTransaction() const { return mode_ != RunMode::kPerRowCommit; }
  void SetRunObserver(RunObserver* observer) { report_.SetObserver(observer); }
  const std::string& source_path() const { return source_path_; }

  // Opens the target database as EczConfig.ini in the folder chooser's folder
  // describes it; true when it is open afterwards. With a database open:
  // nothing for the same folder; for another folder, the open one is closed
  // and that folder's opened. During a run nothing, whatever the folder.
  bool OpenTargetDatabase();
  // After an opening: the line that says the configuration section was not
  // found (or the file could not be read as text) and the defaults were
  // used; empty when it was found. The connection failure box carries it.
  const std::string& config_note() const { return config_note_; }

  // One transfer run: what the window's transfer button (Button1Click) does.
  // Errors that no step guards escape as exceptions, to be shown by the
  // front end's top-level error report; so does a window's stop (window.h).
  void RunTransfer();
  // The plan a run in the current mode would take on the open target (the
  // run reads its own the same way, before its purge).
  RunPlan PlanRun();

  bool running() const { return running_; }
  RunEnd last_run_end() const { return last_run_end_; }
  const std::vector<StageStats>& last_run_stats() const { return report_.stats(); }
  long failure_boxes() const { return report_.failure_boxes(); }
  // What the pharmacy's data is in after the last run (by the mode that run
  // was made in), when it did not complete (the error that ended it
  // escaped, or it was refused): nothing changed; the one transaction rolled
  // back; once the purge was committed, the payment information incomplete;
  // everything committed, the error after the closing commit; or unknown,
  // when a commit's answer never came and no rollback could tell.
  const char* UnfinishedRunState() const;
  // Safe to read from any thread.
  TargetState target_state() const { return connections_.state(); }

  // From another thread (an interruption): cancels the database calls under
  // way on both connections, unless a commit is under way or done, whose
  // answer the run waits for (a cancelled commit would leave its outcome to
  // chance). False when nothing was cancelled for that reason.
  bool CancelCalls() { return connections_.CancelCalls(); }

  // The databases as attached, for what a front end names (the target's
  // file) and what a test asks (attached? the handle, the header items);
  // nothing of them can be changed through these.
  const fb::Database& target() const { return connections_.target_database(); }
  const fb::Transaction& target_transaction() const { return connections_.target_transaction(); }
  const fb::Database& source() const { return connections_.source_database(); }
  const fb::Transaction& source_transaction() const { return connections_.source_transaction(); }
  // A query on the open target (the source), in the run's transaction: what a
  // check compares, what a tool measures; `sql` may be set later.
  std::unique_ptr<fb::Statement> TargetQuery(const std::string& sql = {});
  std::unique_ptr<fb::Statement> SourceQuery(const std::string& sql = {});
  // The parameters both databases are attached with; a change takes effect
  // at the next attachment.
  const fb::ConnectParams& connect_params() const { return connections_.connect_params(); }
  void SetConnectParams(const fb::ConnectParams& params) { connections_.SetConnectParams(params); }

  fb::Client& client() { return *client_; }

  // Commits what the active transactions hold and detaches both databases
  // (fb::Database::CommitAndDisconnect). After a run nothing of it is left to
  // commit: its end rolled back what it did not commit itself.
  void Shutdown();

 private:
  // A run refused before it changed anything: its box ("Dikkat"), and the
  // run's end says so.
  void Refuse(Refusal reason, const std::string& text);
  bool PurgeOldData();
  void PrepareRun();
  // How many rows a source walk of `walk_text` reads; -1 when not known.
  long CountSourceRows(const std::string& walk_text);
  void RunStages();
  // A stage's walk, the same for every stage: each row read whole
  // (StageWalk), stepped and handed to `row_step` (which counts its
  // outcome), the walk's own reads through `fetch` (which may name what a
  // failed fetch was reaching).
  template <typename RowStep, typename Fetch>
  void Walk(const Stage& stage, RowStep row_step, Fetch fetch);
  template <typename RowStep>
  void Walk(const Stage& stage, RowStep row_step);
  // What each stage does with a row of its walk.
  void PrescriptionTypeRow(Row& row, const StageWalk& walk);
  void WarningRow(Row& row, const StageWalk& walk);
  void IndicationRow(Row& row, const StageWalk& walk);
  void DiagnosisRow(Row& row, const StageWalk& walk);
  // The second pass's row is a stock item: its code, for naming the item a
  // failed fetch was reaching.
  std::int32_t SecondBarcodeRow(Row& row, const StageWalk& walk);
  // The stock item the row's barcode reaches, as its stage looks it up,
  // shown on the status line; nothing (the row skipped, and done) when it
  // reaches none.
  std::optional<StockMatch> Reach(Row& row, const std::string& barcode);
  // Whether a stock item the second diagnosis pass walks by its second
  // barcode was served already: the barcode is another's first (the first
  // pass served it), or the item has a diagnosis.
  bool DiagnosisCovered(std::int32_t stock_code, const std::string& barcode2);
  // The row reached the stock item `product`: the status line names it (and
  // a failed write's box).
  void ShowProduct(Row& row, Product product);
  void BeginStage(const Stage& stage);
  void EndStage();
  // A stage that an error or an interruption leaves: its time so far and
  // which rows were under way.
  void CutStage();

  Window& window_;
  std::unique_ptr<fb::Client> client_;
  std::string source_path_;
  std::string named_source_;
  std::string config_section_ = eczlib::ConfigSectionName({});
  Connections connections_;
  RunReport report_;
  OneOffQuestions QASK;
  OneOffQuestions QASKDATA;

  fb::Script IBScript1;
  fb::Statement QRECETETIPI;
  fb::Statement QURUNUYARI;
  fb::Statement QURUNENDIKASYON;
  fb::Statement QURUNTESHIS;
  fb::Statement QSTOKBARKOD2;
  fb::Statement QTESHISBAK;
  fb::Statement QCOUNTSTOK;
  // Each phase's walk, by kStages.
  std::array<fb::Statement*, kStages.size()> walks_{};

  StockLookup stocks_;
  Writer writer_;
  IndicationNames names_;
  // The stage's walk under way, and the barcodes it reaches next, for the
  // stock lookup's batches: of the source, or of the stock items in the
  // second diagnosis pass.
  StageWalk walk_;
  ReadAhead stock_ahead_;

  RunPlan plan_;
  RunMode mode_ = RunMode::kPerRowCommit;
  // The mode the last run was made in: a check puts the engine's back after it.
  RunMode last_run_mode_ = RunMode::kPerRowCommit;
  bool running_ = false;
  RunEnd last_run_end_ = RunEnd::kNone;
  std::string open_folder_;  // the folder chooser's text the open target came from
  std::string config_note_;
};

}  // namespace transfer
