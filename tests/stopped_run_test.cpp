// A run that its window stops: a callback that throws, as the console and the
// window stop a run, wherever the engine is when it calls, and the
// cancellation another thread asks for with it. Every walked row is then
// counted once (written, skipped, failed or under way), and a run in one
// transaction leaves the target as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "eczlib/settings.h"
#include "support.h"
#include "transfer/engine.h"
#include "transfer/texts.h"

using support::Conn;

namespace {

using Rows = std::vector<std::string>;

struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("stopped by the window") {}
};

// Throws at the n-th status line of a stock item, or at the n-th failed
// write's box, once.
class StoppingWindow : public support::RecordingWindow {
 public:
  int stop_at_status = 0;
  int stop_at_box = 0;
  int statuses = 0;
  int boxes = 0;

  void ShowProgress(const std::string& text) override {
    if (text.rfind("Stok :", 0) == 0 && ++statuses == stop_at_status) throw Stopped();
    RecordingWindow::ShowProgress(text);
  }
  void ShowModalMessage(const std::string& text, const std::string& caption) override {
    if (caption == "Dikkat" && ++boxes == stop_at_box) throw Stopped();
    RecordingWindow::ShowModalMessage(text, caption);
  }
};

// The engine as the window makes it, on the pharmacy in `dir`, in `mode`;
// its target not opened yet.
std::unique_ptr<transfer::Engine> EngineOn(const support::TempDir& dir, support::RecordingWindow& window,
                                           transfer::RunMode mode) {
  window.folder = dir.folder();
  auto engine = std::make_unique<transfer::Engine>(window, eczlib::LoadSettings());
  engine->SetSourcePath(dir.folder() + "DATA.FDB");
  engine->SetRunMode(mode);
  return engine;
}

Rows Contents(Conn& c) {
  Rows all;
  for (const char* sql : {"SELECT SKOD, RECTIP FROM STOK ORDER BY SKOD",
                          "SELECT KAYNO, SKOD, ACIKLAMA FROM URUNUYARI ORDER BY KAYNO"})
    for (const auto& row : c.Rows(sql)) all.push_back(row);
  return all;
}

// 120 stock items; every stage-1 and stage-2 source row but every tenth
// reaches one, and two prescription types are refused by a constraint (which
// fires no trigger, so the writes go in batches of 50 in one transaction and
// the rows' statuses wait behind them).
void AddRows(Conn& t, Conn& s) {
  t.Exec("ALTER TABLE STOK ADD CONSTRAINT STOK_RECTIP CHECK (RECTIP IS NULL OR RECTIP <> 9)");
  t.Exec("INSERT INTO URUNUYARI (KAYNO, SKOD, ACIKLAMA) VALUES (1, 1, 'eski')");
  t.Exec("SET GENERATOR URUNUYARI TO 1");
  for (int i = 1; i <= 120; ++i) {
    const std::string n = std::to_string(i);
    t.ExecNoCommit("INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (" + n + ", 'Ilac " + n + "', 'B" + n + "')");
    const std::string barcode = i % 10 == 0 ? "'YOK" + n + "'" : "'B" + n + "'";
    const std::string type = i == 31 || i == 75 ? "9" : std::to_string(i % 5);
    s.ExecNoCommit("INSERT INTO RECETETIPI (BARKOD, RECTIP) VALUES (" + barcode + ", " + type + ")");
    s.ExecNoCommit("INSERT INTO URUNUYARI (BARKOD, ACIKLAMA) VALUES (" + barcode + ", 'uyari " + n + "')");
  }
  t.Commit();
  s.Commit();
}

TEST(StoppedRun, EveryWalkedRowIsCountedOnceAndTheTargetStaysAsItWas) {
  const struct {
    const char* name;
    int status;  // the n-th status throws
    int box;     // or the n-th failed write's box
    int stage;   // the stage it stops in (0: prescription types)
    bool in_flush;  // the call comes while a batch's outcomes are shown
  } cases[] = {
      {"the first status, no write waiting yet", 1, 0, 0, false},
      {"a status behind waiting writes", 10, 0, 0, true},
      {"a status late in the first batch", 45, 0, 0, true},
      {"the first refused write's box", 0, 1, 0, true},
      {"the second refused write's box", 0, 2, 0, true},
      {"a status of the warnings' first batch", 130, 0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto mode : {transfer::RunMode::kSingleTransaction, transfer::RunMode::kCheck}) {
      SCOPED_TRACE(mode == transfer::RunMode::kCheck ? "check" : "one transaction");
      support::TempDir dir;
      support::CreatePharmacy(dir);
      Conn target(dir.folder() + "ECZANE.FDB");
      {
        Conn source(dir.folder() + "DATA.FDB");
        AddRows(target, source);
      }
      const Rows before = Contents(target);
      StoppingWindow window;
      const auto engine = EngineOn(dir, window, mode);
      ASSERT_TRUE(engine->OpenTargetDatabase());
      window.stop_at_status = c.status;
      window.stop_at_box = c.box;

      EXPECT_THROW(engine->RunTransfer(), Stopped);

      EXPECT_NE(engine->last_run_end(), transfer::RunEnd::kCompleted);
      EXPECT_STREQ(engine->UnfinishedRunState(), texts::kStateRolledBack);
      const auto& stats = engine->last_run_stats();
      ASSERT_EQ(stats.size(), static_cast<size_t>(c.stage + 1));
      long failed = 0;
      for (const auto& s : stats) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.walked, s.written + s.skipped + s.failed + s.interrupted);
        failed += s.failed;
      }
      const auto& stopped = stats.back();
      EXPECT_GT(stopped.interrupted, 0);
      // Statuses shown in the stage that stopped, the one that threw included.
      if (c.in_flush && c.status > 0) {
        const long shown = c.stage == 0 ? c.status : c.status - (stats[0].walked - stats[0].skipped);
        EXPECT_GT(stopped.walked, shown) << "the statuses did not wait behind a batch";
      }
      // A box that threw was never shown: its row is under way, not failed.
      EXPECT_EQ(failed, engine->failure_boxes());
      EXPECT_EQ(engine->failure_boxes(), static_cast<long>(window.Boxes().size()));
      // The rollback undid the run's purge and writes (not the generators'
      // steps, which no rollback takes back).
      engine->Shutdown();
      target.Commit();
      EXPECT_EQ(Contents(target), before);
    }
  }
}

// In one transaction a refused indication name's box waits behind the link
// that the row before it wrote in a batch; a stop at that box leaves the
// name's row under way, as every other row whose outcome was not shown. The
// same counts hold for a stop in the diagnosis stage's second pass, whose
// rows are stock items.
TEST(StoppedRun, TheLaterStagesCountEveryWalkedRowOnce) {
  const struct {
    const char* name;
    int status;
    int box;
    size_t stages;  // begun when it stops
  } cases[] = {
      {"a refused name's box waiting behind a link", 0, 1, 3},
      {"a status of the second diagnosis pass", 6, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto mode : {transfer::RunMode::kSingleTransaction, transfer::RunMode::kCheck}) {
      SCOPED_TRACE(mode == transfer::RunMode::kCheck ? "check" : "one transaction");
      support::TempDir dir;
      support::CreatePharmacy(dir);
      Conn target(dir.folder() + "ECZANE.FDB");
      {
        Conn source(dir.folder() + "DATA.FDB");
        target.Exec("ALTER TABLE STOKTANIM ADD CONSTRAINT STOKTANIM_ADI_RED CHECK (ADI <> 'RED')");
        for (int i = 1; i <= 3; ++i) {
          const std::string n = std::to_string(i);
          target.ExecNoCommit("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (" + n + ", 'Ilac', 'B" + n +
                              "', 'S" + n + "')");
        }
        for (const char* row : {"('B1', 'A')", "('B2', 'RED')", "('B3', 'C')"})
          source.ExecNoCommit(std::string("INSERT INTO URUNENDIKASYON (BARKOD, ACIKLAMA) VALUES ") + row);
        for (const char* row : {"('B1', 'Dr', 'a')", "('S2', 'Dr', 'b')", "('S3', 'Dr', 'c')"})
          source.ExecNoCommit(std::string("INSERT INTO URUNTESHIS (BARKOD, DOKTOR, ACIKLAMA) VALUES ") + row);
        target.Commit();
        source.Commit();
      }
      StoppingWindow window;
      const auto engine = EngineOn(dir, window, mode);
      ASSERT_TRUE(engine->OpenTargetDatabase());
      window.stop_at_status = c.status;
      window.stop_at_box = c.box;

      EXPECT_THROW(engine->RunTransfer(), Stopped);

      const auto& stats = engine->last_run_stats();
      ASSERT_EQ(stats.size(), c.stages);
      for (const auto& s : stats) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.walked, s.written + s.skipped + s.failed + s.interrupted);
      }
      EXPECT_GT(stats.back().interrupted, 0);
      EXPECT_EQ(engine->failure_boxes(), static_cast<long>(window.Boxes().size()));
    }
  }
}

// A Ctrl+C as the console takes it, on another thread: the run is asked to
// stop at its next callback, and the database call under way is cancelled
// (Engine::CancelCalls) - unless it is a commit, whose answer says what the
// target holds. In the default mode a row's write is committed on its own:
// a Ctrl+C while that commit is under way sends no cancellation (one sent
// would fail the commit, or the call after it, by chance), the row is written
// and counted so, and the run stops at the row after it. The commit is held on the
// server by a trigger on the transaction's commit, which waits once the
// transaction has written the first warning, until the test lets it go.
TEST(StoppedRun, ACtrlCDuringARowsCommitWaitsForItsAnswer) {
  support::TempDir dir;
  support::CreatePharmacy(dir);
  Conn target(dir.folder() + "ECZANE.FDB");
  {
    Conn source(dir.folder() + "DATA.FDB");
    AddRows(target, source);
  }
  target.Exec("CREATE GENERATOR BEKLE");  // 1: a commit waits; 2: it goes on
  target.Exec("CREATE TRIGGER BEKLE_ISARET FOR URUNUYARI AFTER INSERT AS BEGIN "
              "IF (NEW.SKOD = 1) THEN RDB$SET_CONTEXT('USER_TRANSACTION', 'BEKLE', '1'); END");
  target.Exec("CREATE TRIGGER BEKLE_KAYIT ON TRANSACTION COMMIT AS DECLARE N INTEGER; BEGIN "
              "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'BEKLE') = '1') THEN BEGIN "
              "RDB$SET_CONTEXT('USER_TRANSACTION', 'BEKLE', NULL); N = GEN_ID(BEKLE, 1); "
              "WHILE (GEN_ID(BEKLE, 0) < 2) DO N = N; END END");
  const auto waits = [&] { return target.Scalar("SELECT GEN_ID(BEKLE, 0) FROM RDB$DATABASE"); };

  struct CtrlCWindow : support::RecordingWindow {
    std::atomic<bool> stop{false};
    void ShowProgress(const std::string& text) override {
      if (stop) throw Stopped();
      RecordingWindow::ShowProgress(text);
    }
  } window;
  window.folder = dir.folder();
  transfer::Engine engine(window, eczlib::LoadSettings());
  engine.SetSourcePath(dir.folder() + "DATA.FDB");
  ASSERT_EQ(engine.run_mode(), transfer::RunMode::kPerRowCommit);
  ASSERT_TRUE(engine.OpenTargetDatabase());

  std::atomic<bool> left{false};
  bool stopped = false;
  std::string error;
  std::thread run([&] {
    try {
      engine.RunTransfer();
    } catch (const Stopped&) {
      stopped = true;
    } catch (const std::exception& e) {
      error = e.what();
    }
    left = true;
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!left && waits() == "0" && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool waiting = waits() == "1" && !left;
  window.stop = true;
  const bool cancelled = engine.CancelCalls();
  const transfer::TargetState during = engine.target_state();
  target.Scalar("SELECT GEN_ID(BEKLE, 1) FROM RDB$DATABASE");
  run.join();

  ASSERT_TRUE(waiting) << "the first warning's commit never waited: " << error;
  EXPECT_FALSE(cancelled) << "a cancellation was sent while a row's commit waited for its answer";
  EXPECT_EQ(during, transfer::TargetState::kPartial);
  EXPECT_TRUE(stopped) << "the run ended by an error instead: " << error;
  EXPECT_STREQ(engine.UnfinishedRunState(), texts::kStateIncomplete);
  const auto& stats = engine.last_run_stats();
  ASSERT_EQ(stats.size(), 2u);
  for (const auto& s : stats) EXPECT_EQ(s.walked, s.written + s.skipped + s.failed + s.interrupted) << s.name;
  // The row whose commit waited is written, and counted so; the next one
  // is under way, and undone.
  EXPECT_EQ(stats[1].walked, 2);
  EXPECT_EQ(stats[1].written, 1);
  EXPECT_EQ(stats[1].interrupted, 1);
  engine.Shutdown();
  target.Commit();
  EXPECT_EQ(target.Rows("SELECT SKOD FROM URUNUYARI ORDER BY SKOD"), (Rows{"1"}));
}

}  // namespace
