#pragma once
// The transfer engine: every database object of the program, the opening of
// the target database and the transfer run with its four stages. It talks to
// the operator only through Window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "db/client.h"
#include "db/database.h"
#include "db/script.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "eczlib/eczlib.h"
#include "eczlib/settings.h"
#include "transfer/catalogue.h"
#include "transfer/lookup_batch.h"
#include "transfer/window.h"
#include "transfer/write_batch.h"

namespace transfer {

// Figures of one stage of the last run, for the front ends' summaries.
struct StageStats {
  std::string name;
  long walked = 0;   // source rows (and, in the second diagnosis pass, stock rows) walked
  long written = 0;  // rows written
  long skipped = 0;  // rows that reached no stock item or needed no write
  long failed = 0;   // writes that failed and were reported
  // The rows under way when the run stopped (an error, an interruption):
  // the stage's last walked row, and in one transaction the rows whose
  // writes still waited in a batch. They were neither written nor skipped.
  // In every other stage walked = written + skipped + failed, except the
  // second diagnosis pass, whose walked and skipped count stock items and
  // whose written and failed count diagnosis rows.
  long interrupted = 0;
  double seconds = 0;
};

// A stock item as the status line names it while a row is written for it
// (UTF-8), for the reports of a failed write.
struct Product {
  std::int32_t code = 0;
  std::string name;
  std::string barcode;  // the barcode the row reached it by
};

// What the target holds of the last run, as far as the program knows. Read
// by other threads (a console's interruption watcher), so kept atomic.
enum class TargetState {
  kUnchanged,        // nothing of the run committed
  kPurgeCommitting,  // row by row: the purge's commit under way, its answer not in yet
  kPartial,          // row by row: the purge committed, rows committed one by one
  kCommitting,       // one transaction: the closing commit under way, its answer not in yet
  kCommitted,        // one transaction: the closing commit succeeded
  kUnknown,          // a commit failed and the rollback after it too (the connection is gone)
};

// How a run commits. The stages and their rules are the same in every mode;
// only the commits differ.
enum class RunMode {
  // Every write committed on its own, the purge first: the program's way.
  kPerRowCommit,
  // The purge and every write in one transaction of the target, committed once
  // when the run completes; a run that does not complete leaves the target as
  // it was. A failed write still undoes only itself (a statement that fails
  // leaves nothing behind).
  kSingleTransaction,
  // As kSingleTransaction, but rolled back at the end: nothing is committed.
  kCheck,
};

// Told about a run's course, for tools that look at what a run does (the
// check). Called inside the run, on the target transaction's state.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // The target before the purge, in the run's own transaction.
  virtual void BeforePurge() {}
  // A source row whose barcode reached no stock item (`stage` 1 to 4; the
  // second diagnosis pass does not walk source rows).
  virtual void Unmatched(int stage, const std::string& barcode_win1254) { (void)stage, (void)barcode_win1254; }
  // A stock item that the second diagnosis pass walks, by its second
  // barcode: source rows with that barcode reach a stock item after all.
  virtual void SecondBarcode(const std::string& barcode2_win1254) { (void)barcode2_win1254; }
  // A failed write's box (or a refused indication name's), as shown.
  // `product`: the stock item the row was written for.
  virtual void FailedWrite(int stage, const std::string& text, const Product& product) {
    (void)stage, (void)text, (void)product;
  }
  // Every stage has run and nothing of the run is committed yet (in the modes
  // of one transaction).
  virtual void BeforeEnd() {}
};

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
  void SetSourcePath(const std::string& path) { source_path_ = path; }

  void SetRunMode(RunMode mode) { mode_ = mode; }
  RunMode run_mode() const { return mode_; }
  bool OneTransaction() const { return mode_ != RunMode::kPerRowCommit; }
  void SetRunObserver(RunObserver* observer) { observer_ = observer; }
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
  // front end's top-level error report.
  void RunTransfer();

  bool running() const { return running_; }
  RunEnd last_run_end() const { return last_run_end_; }
  const std::vector<StageStats>& last_run_stats() const { return stats_; }
  long failure_boxes() const { return failure_boxes_; }
  // Whether the last run committed its purge (the program's own mode): from
  // then on, a run that does not complete leaves the payment information
  // incomplete until a later run completes.
  bool purge_committed() const { return purge_committed_; }
  // What the pharmacy's data is in after the last run, when it did not
  // complete (the error that ended it escaped, or it was refused): nothing
  // changed; the one transaction rolled back; or, once the purge was
  // committed, the payment information incomplete.
  const char* UnfinishedRunState() const;
  // Safe to read from any thread.
  TargetState target_state() const { return target_state_.load(); }

  // From another thread (an interruption): cancels the database calls under
  // way on both connections, unless a commit is under way or done, whose
  // answer the run waits for (a cancelled commit would leave its outcome to
  // chance). False when nothing was cancelled for that reason.
  bool CancelCalls();

  fb::Client& client() { return *client_; }

  // Commits what the active transactions hold and detaches both databases.
  void Shutdown();

  // --- the run's parts (public for tests) ---
  bool PurgeOldData();
  void TransferPrescriptionTypes();
  void TransferWarnings();
  void TransferIndications();
  void TransferDiagnoses();
  // The stock item a barcode reaches (0: none); its name is then
  // found_stock_name().
  std::int32_t FindStockByBarcode(const std::string& barcode);
  std::int32_t FindStockByBarcode1(const std::string& barcode);
  const std::string& found_stock_name() const { return found_stock_name_; }
  // True when the lookups may order their matches by SKOD+0: only where the
  // stock code is an exact number, which orders the same either way.
  bool LookupsMaySortMatches();
  // True when a write of the run may fire a trigger of the pharmacy's (an
  // active one on a table the run writes, or one of the database's at a
  // transaction's start, commit or rollback), which could then change what a
  // lookup answers or what an existence test finds: a stock item's barcode,
  // an indication name, a row the run did not write. Read from the target's
  // catalogue. Then the run's own writes alone do not decide those answers,
  // and nothing answered before a write may stand for after it.
  bool WritesMayFireTriggers();
  // The tests before a write and the writes. In the runs in one transaction
  // (unless a write of the run may fire a trigger) the writes wait in
  // batches, the tests are answered from what the run wrote, and the rows'
  // status texts and boxes reach the window when their writes have run, in
  // the rows' order (src/transfer/write_batch.h).
  int WarningExists(std::int32_t stock_code);
  void WriteWarning(std::int32_t stock_code, const std::string& text);
  // The indication's key; nothing when its registration was refused (and
  // reported as a failed write).
  std::optional<std::int32_t> FindIndicationId(const std::string& name);
  int IndicationExists(std::int32_t stock_code, std::int32_t indication_id);
  void WriteIndicationLink(std::int32_t stock_code, std::int32_t indication_id);
  void InsertDiagnosis(std::int32_t stock_code, const std::string& description, const std::string& doctor);
  bool DiagnosisCovered(std::int32_t stock_code, const std::string& barcode2);

  // "Stok : 125-ABC"; the payment warning stage uses two blanks after the colon.
  static std::string StockStatusText(std::int32_t stock_code, const std::string& stock_name_win1254,
                                     bool two_blanks = false);

 private:
  // Writes one row (counted as written, or reported as a failed write); in
  // a batch, when its write has run. `test_key`: the values the test before
  // this write compares, for a batch that answers it.
  void PerRecordWrite(fb::Statement& statement, const std::vector<std::pair<std::string, std::string>>& texts,
                      const std::vector<std::pair<std::string, std::int32_t>>& integers, const char* failure_text,
                      std::uint64_t test_key = 0);
  // A write the server refused, with the client's message.
  void ReportFailedWrite(const char* failure_text, const std::string& message);
  // The same for a write's error, unless the error is the database's or the
  // connection's (fb::IsDatabaseFault): that one ends the run.
  void ReportFailedWrite(const char* failure_text, const std::exception& error);
  static void EndIfDatabaseFault(const std::exception& error);
  void ShowFailedWrite(const std::string& text, const Product& product);
  // The status line of a row; behind writes waiting in a batch, it waits too.
  void ShowStatus(const std::string& text);
  // Before a run: which writes go in batches and which tests they answer.
  void StartWriteBatches();
  WriteBatch* BatchFor(fb::Statement& statement);
  // Runs the writes waiting in a batch, then shows what waited behind them.
  void FlushWrites();
  // A run that stops: what waited is rolled back with it.
  void DropWrites();
  // Whether the run wrote a row with `test_key` (a waiting one is written first).
  bool WrittenByRun(WriteBatch& batch, std::uint64_t test_key);
  // Commits what IBTR holds, with `under_way` as the target's state until the
  // answer is in and `done` after it. A failed commit is rolled back: then
  // nothing of it is committed (the state goes back to what it was), unless
  // the rollback fails too, which leaves the state unknown.
  void CommitTarget(TargetState under_way, TargetState done);
  // The stock item the status line names now, for a failed write's reports.
  void SetProduct(std::int32_t code, const std::string& name_win1254, const std::string& barcode_win1254);
  // Opens a lookup whose one text parameter `param` holds `value`, bound as
  // the compared column's type; false, with the query closed, when the value
  // cannot be held by that column: then no row can carry it. That is decided
  // by the value alone, `fits_text` on `fits` (no row read), and asked only
  // when the lookup failed in a way a value can cause. Any other failure,
  // including a found row that cannot be read, escapes. A singleton for a
  // query that as a rule returns at most one row.
  bool OpenLookup(fb::Statement& query, fb::Statement& fits, const char* fits_text, const char* param,
                  const std::string& value, bool singleton = false);
  // Whether `value` can be cast to the column `fits_text` names; any failure
  // but the value's own escapes.
  bool ValueFits(fb::Statement& fits, const char* fits_text, const char* param, const std::string& value);
  // Gives the barcode lookups their texts for the target's column types.
  void SetLookupTexts();
  // Runs `text` once on the scratch statement `statement`.
  static void Exec(fb::Statement& statement, const char* text);
  std::int32_t Found(fb::Statement& query);
  // In the runs in one transaction, the answer of a batch for `barcode`
  // (running the next batch when the last did not hold it); nothing when it
  // is to be looked up on its own.
  const LookupBatch::Answer* Batched(LookupBatch& batch, const std::string& barcode);
  bool LookUpIndicationName(const std::string& name);
  std::optional<std::int32_t> RegisterIndicationName(const std::string& name);
  // The names the next rows register, registered now in one statement; the
  // key of `name`'s, or nothing (then it is registered on its own).
  std::optional<std::int32_t> RegisterAhead(const std::string& name);
  std::int32_t Registered(const std::string& name, std::int32_t key);
  // Commit-retaining after (and before) each write; nothing in the modes of
  // one transaction.
  void CommitWrite();
  void BeginStage(int number, const char* name);
  void PrepareRun();
  void RunStages();
  void Unmatched(const std::string& barcode);
  void StepStage();
  // The walked row's outcome is counted: it is no longer under way.
  void RowDone() { row_open_ = false; }
  void EndStage();
  // A stage that an error or an interruption leaves: its time so far and
  // whether a row was under way.
  void CutStage();

  Window& window_;
  std::unique_ptr<fb::Client> client_;
  std::string source_path_;

 public:
  // The program's connection and statement objects, by their own names.
  fb::Database IBDB;
  fb::Transaction IBTR;
  fb::Database IBDBDATA;
  fb::Transaction IBTRDATA;

  fb::Script IBScript1;
  fb::Statement QRECETETIPI;
  fb::Statement QARA;
  fb::Statement QUPDATESTOK;
  fb::Statement QURUNUYARI;
  fb::Statement QGEN;
  fb::Statement QINSUYARI;
  fb::Statement QURUNENDIKASYON;
  fb::Statement QKONTROL;
  fb::Statement QINSSTOKTANIM;
  fb::Statement QINSENDIKASYON;
  fb::Statement QURUNTESHIS;
  fb::Statement QGEN1;
  fb::Statement QINSTESHIS;
  fb::Statement QSTOKBARKOD2;
  fb::Statement QTESHISARA;
  fb::Statement QTESHISBAK;
  fb::Statement QARA2;   // the second barcode alone, for a value only that column can hold
  fb::Statement QFITS;      // whether a value fits a compared column of the target; column types
  fb::Statement QFITSDATA;  // the same on the source
  fb::Statement QINSSTOKTANIMKEY;  // the registration, answering with its key
  fb::Statement QINSSTOKTANIMBOUND;  // the registration with a key taken before
  fb::Statement QREGISTERAHEAD;      // the registrations of the rows ahead
  fb::Statement QCOUNTSTOK;  // the second diagnosis pass's stock items, for the progress display

 private:
  bool running_ = false;
  RunEnd last_run_end_ = RunEnd::kNone;
  std::vector<StageStats> stats_;
  long failure_boxes_ = 0;
  bool purge_committed_ = false;
  std::atomic<TargetState> target_state_{TargetState::kUnchanged};
  std::mutex cancel_mutex_;  // a cancellation against the start of a commit
  Product product_;
  bool stage_open_ = false;
  bool row_open_ = false;
  std::chrono::steady_clock::time_point stage_start_;
  int stage_ = 0;
  std::vector<long> planned_;  // source rows per stage, -1 unknown
  RunMode mode_ = RunMode::kPerRowCommit;
  RunObserver* observer_ = nullptr;
  std::string found_stock_name_;
  std::string open_folder_;  // the folder chooser's text the open target came from
  std::string config_note_;
  // The runs in one transaction, unless a write may fire a trigger: the two
  // lookups in batches, fed by a read ahead of the stage's walk (of the
  // source, or of the stock items in the second diagnosis pass).
  bool batch_lookups_ = false;
  LookupBatch ara_batch_;
  LookupBatch gen1_batch_;
  ReadAhead source_ahead_;
  ReadAhead target_ahead_;
  ReadAhead* ahead_ = nullptr;
  // And the indication names, in batches of the names the indication walk
  // reaches next. A name found stays found; that a name was not found holds
  // only until the run registers a name.
  LookupBatch name_batch_;
  ReadAhead name_ahead_;
  std::uint64_t registrations_ = 0;
  std::uint64_t name_batch_registrations_ = 0;
  std::int32_t indication_id_ = 0;
  // A registration's key answers the lookup after it (StartWriteBatches).
  bool local_names_ = false;
  // The registrations of the rows ahead of the indication walk, read by
  // their own cursor; a registration refused there, with the key it took,
  // waits for its row.
  bool plan_registrations_ = false;
  RowsAhead link_rows_;
  std::optional<std::pair<std::string, std::int32_t>> refused_registration_;
  // The writes in batches, and what waits behind them: status texts, the
  // writes' outcomes and boxes of other failed writes (an indication name's),
  // in the rows' order. Only one batch waits at a time.
  WriteBatch rectip_batch_;
  WriteBatch warning_batch_;
  WriteBatch link_batch_;
  WriteBatch diagnosis_batch_;
  struct Pending {
    enum Kind { kStatus, kWrite, kBox } kind;
    std::string text;
    const char* failure_text;
    size_t ticket;
    Product product;
    long row;  // the stage's walked count when it was queued
  };
  std::vector<Pending> pending_;
  WriteBatch* pending_batch_ = nullptr;
};

}  // namespace transfer
