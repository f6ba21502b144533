// Many computers, one database: the pharmacy keeps ECZANE.FDB on a server and
// the program runs on several computers, each with its own DATA.FDB. At most
// one transfer (or check) runs against the database at a time; a second one
// is refused before it changes anything and the first goes on undisturbed.
// Also what another program's unfinished change does to a run, and what an
// error leaves of the row under way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <filesystem>
#include <functional>
#include <thread>

#include "../cli/child.h"
#include "scenario.h"
#include "server_env.h"
#include "transfer/check.h"
#include "transfer/error_texts.h"

using scenario::Template;
using support::Conn;
using support::TempDir;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One computer of the pharmacy: a program folder whose EczConfig.ini reaches
// the shared database through the server, and its own copy of DATA.FDB.
struct Computer {
  explicit Computer(const std::string& target) {
    std::filesystem::copy_file(Template::Get().source(), source());
    support::WriteFile(dir.folder() + texts::kConfigFileName,
                         "[ECZ_CONFIG]\r\nServerTip=2\r\nServerName=" + server::Server().Name() +
                             "\r\nDataDir=" + std::filesystem::path(target).parent_path().string() + "/\r\n");
  }
  std::string source() const { return dir.folder() + texts::kSourceFileName; }
  TempDir dir;
};

// The shared database on the server.
struct SharedDatabase {
  SharedDatabase() { Template::Get().CopyTo(dir); }
  std::string target() const { return dir.folder() + texts::kTargetFileName; }
  std::string reached() const { return server::Server().Path(target()); }
  scenario::Snapshot Content() {
    Conn t(reached());
    return scenario::Content(t);
  }
  TempDir dir;
};

enum class Mode { kPerRow, kOneTransaction, kCheck };
const char* Name(Mode m) { return m == Mode::kPerRow ? "per row" : m == Mode::kCheck ? "check" : "one transaction"; }

std::vector<std::string> CliArgs(const Computer& c, Mode mode) {
  std::vector<std::string> args{"--program-folder", c.dir.folder(), "--data", c.source()};
  if (mode == Mode::kOneTransaction) args.push_back("--single-transaction");
  if (mode == Mode::kPerRow) args.push_back("--no-single-transaction");
  if (mode == Mode::kCheck) args.push_back("--check");
  return args;
}

// A window that does something of the test's at one moment of its run: the
// preparation ("İşlem Yapılıyor"), a stage's start, or the closing commit of
// one transaction.
struct MomentWindow : support::RecordingWindow {
  std::string moment;  // "preparing", "stage N", "closing"
  std::function<void()> act;
  bool acted = false;
  void Act(const std::string& now) {
    if (acted || now != moment) return;
    acted = true;
    act();
  }
  void ShowProgress(const std::string& text) override {
    RecordingWindow::ShowProgress(text);
    if (text == texts::kWorking) Act("preparing");
  }
  void StageStarted(const transfer::Stage& stage, long) override { Act("stage " + std::to_string(stage.number)); }
  void RunClosing(bool) override { Act("closing"); }
};

// A run (or check) on this computer through the engine, with `act` at `moment`.
struct FirstComputer {
  FirstComputer(const Computer& c, Mode mode) : engine(window, eczlib::LoadSettings()) {
    window.folder = c.dir.folder();
    engine.SetSourcePath(c.source());
    if (mode == Mode::kOneTransaction) engine.SetRunMode(transfer::RunMode::kSingleTransaction);
    if (mode == Mode::kCheck) check = std::make_unique<transfer::Check>(engine);
  }
  // Whether it completed.
  bool Run() {
    EXPECT_TRUE(engine.OpenTargetDatabase()) << ::testing::PrintToString(window.Boxes());
    try {
      if (check) return check->Run().completed;
      engine.RunTransfer();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    return engine.last_run_end() == transfer::RunEnd::kCompleted;
  }
  MomentWindow window;
  transfer::Engine engine;
  std::unique_ptr<transfer::Check> check;
};

// A second computer starts the console's run (or check) while the first is
// at each moment of its own, in every pair of modes: the second is refused,
// naming what runs and where, with nothing changed; the first completes as
// if alone. The data afterwards is one complete run's, and only the first
// said "İşlem Tamam".
TEST(OneTransfer, ASecondRunIsRefusedWhileAnotherIsUnderWay) {
  struct Case {
    Mode first, second;
    const char* moment;
  };
  const Case cases[] = {
      {Mode::kPerRow, Mode::kPerRow, "preparing"},
      {Mode::kPerRow, Mode::kPerRow, "stage 2"},
      {Mode::kPerRow, Mode::kOneTransaction, "stage 4"},
      {Mode::kOneTransaction, Mode::kPerRow, "stage 1"},
      {Mode::kOneTransaction, Mode::kOneTransaction, "stage 3"},
      {Mode::kOneTransaction, Mode::kOneTransaction, "closing"},
      {Mode::kPerRow, Mode::kCheck, "stage 3"},
      {Mode::kCheck, Mode::kPerRow, "stage 2"},
      {Mode::kCheck, Mode::kOneTransaction, "closing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.first)) + " then " + Name(c.second) + " at " + c.moment);
    SharedDatabase db;
    Computer one(db.target()), two(db.target());
    FirstComputer first(one, c.first);
    child::Result second;
    first.window.moment = c.moment;
    first.window.act = [&] { second = child::Run(AKTARIM_CLI, CliArgs(two, c.second)); };
    EXPECT_TRUE(first.Run());
    ASSERT_TRUE(first.window.acted);

    EXPECT_EQ(second.status, 2) << second.err;
    EXPECT_TRUE(Contains(second.err, std::string(c.first == Mode::kCheck ? texts::kAnotherCheck : texts::kAnotherRun) +
                                         " (bu bilgisayarda, başlangıç "))
        << second.err;
    // The server's time of the first's start, as HH:MM.
    const size_t since = second.err.find("başlangıç ");
    ASSERT_NE(since, std::string::npos);
    EXPECT_TRUE(std::regex_match(second.err.substr(since + std::strlen("başlangıç "), 6), std::regex("[0-2][0-9]:[0-5][0-9]\\)")))
        << second.err;
    EXPECT_TRUE(Contains(second.err, texts::kAnotherRunAdvice)) << second.err;
    EXPECT_FALSE(Contains(second.err + second.out, texts::kRunFinishedBox)) << second.err;
    // A check's text report ends with its line on standard output.
    EXPECT_TRUE(Contains(second.out + second.err, c.second == Mode::kCheck ? transfer::kCheckNotCompletedLine
                                                                           : texts::kStateNothingChanged))
        << second.err;
    if (c.first != Mode::kCheck) {
      EXPECT_EQ(first.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    }
    EXPECT_TRUE(scenario::SameContent(db.Content(), c.first == Mode::kCheck ? Template::Get().before()
                                                                               : Template::Get().expected()));
  }
}

// Two computers start the console's run (or a check) close together, at
// several offsets: whichever runs, the data is one complete run's, never
// doubled; a program that did not run was refused, or stopped at its purge
// by the other's reservation, with nothing changed.
// (A holder that dies, SIGKILL as a power cut, frees the database for the
// next run: Fault/Killed.RunKilledDuringTheDiagnosisStageLosesNothingCommitted/Server.)
TEST(OneTransfer, TwoProgramsStartedTogetherNeverDoubleTheData) {
  for (const auto& [first_mode, second_mode] :
       {std::pair{Mode::kPerRow, Mode::kPerRow}, std::pair{Mode::kOneTransaction, Mode::kPerRow},
        std::pair{Mode::kOneTransaction, Mode::kOneTransaction}, std::pair{Mode::kPerRow, Mode::kCheck}}) {
    for (int offset_ms : {0, 20, 150}) {
      SCOPED_TRACE(std::string(Name(first_mode)) + " and " + Name(second_mode) + ", " + std::to_string(offset_ms) +
                   " ms apart");
      SharedDatabase db;
      Computer one(db.target()), two(db.target());
      child::Result a, b;
      std::thread first([&] { a = child::Run(AKTARIM_CLI, CliArgs(one, first_mode)); });
      std::this_thread::sleep_for(std::chrono::milliseconds(offset_ms));
      b = child::Run(AKTARIM_CLI, CliArgs(two, second_mode));
      first.join();
      int completed = 0;
      bool run_completed = false;
      for (const auto& [r, mode] : {std::pair{&a, first_mode}, std::pair{&b, second_mode}}) {
        // Refused by name; or, where it met the other's reservation before
        // the other had marked itself, stopped by that reservation at its
        // purge: nothing changed either way.
        const bool refused = Contains(r->err, texts::kAnotherRun) || Contains(r->err, texts::kAnotherCheck) ||
                             (Contains(r->err, texts::kPurgeFailed) && Contains(r->err, texts::kExplainRowLocked));
        if (refused) {
          EXPECT_EQ(r->status, 2) << r->err;
          EXPECT_TRUE(Contains(r->out + r->err, mode == Mode::kCheck ? transfer::kCheckNotCompletedLine
                                                                     : texts::kStateNothingChanged))
              << r->err;
          continue;
        }
        ++completed;
        if (mode == Mode::kCheck) {
          EXPECT_TRUE(r->status == 0 || r->status == 1) << r->err;
        } else {
          EXPECT_EQ(r->status, 0) << r->err;
          EXPECT_TRUE(Contains(r->err, texts::kRunFinishedBox)) << r->err;
          run_completed = true;
        }
      }
      EXPECT_GE(completed, 1);
      EXPECT_TRUE(scenario::SameContent(db.Content(), run_completed ? Template::Get().expected()
                                                                    : Template::Get().before()));
    }
  }
}

// Another program's change to the payment information that it has not
// committed yet holds the rows the purge deletes: the run is not refused as
// if another run held them (nothing shows a run's mark), its purge fails,
// explained, and nothing changes. A change that program committed long ago
// in a transaction it keeps (commit-retaining, as such programs do), or a
// row it inserted and has not committed, holds its table's lock but no row
// the purge deletes: the run goes on and completes.
TEST(OneTransfer, AnotherProgramsChangeIsNamedAndNothingIsDoubled) {
  struct Case {
    const char* what;
    const char* sql;
    bool committed;  // with commit-retaining: the transaction stays
    bool completes;
  } cases[] = {
      {"a warning row changing", "UPDATE URUNUYARI SET ACIKLAMA = ACIKLAMA WHERE KAYNO = 1", false, false},
      {"an indication name changing", "UPDATE STOKTANIM SET ADI = ADI WHERE KAYNO = 3", false, false},
      {"a new diagnosis uncommitted", "INSERT INTO URUNTESHIS (KAYNO, SKOD, DOKTOR, ACIKLAMA) VALUES (99, 10, 'x', 'y')",
       false, true},
      {"a warning row changed and committed", "UPDATE URUNUYARI SET ACIKLAMA = ACIKLAMA WHERE KAYNO = 1", true, true},
  };
  for (const Case& c : cases) {
    for (Mode mode : {Mode::kPerRow, Mode::kOneTransaction}) {
      SCOPED_TRACE(std::string(c.what) + ", " + Name(mode));
      SharedDatabase db;
      Computer one(db.target());
      Conn other(db.reached());
      other.ExecNoCommit(c.sql);
      if (c.committed) other.Commit();
      FirstComputer run(one, mode);
      EXPECT_EQ(run.Run(), c.completes);
      if (c.completes) {
        EXPECT_EQ(run.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
        other.Rollback();
        EXPECT_TRUE(scenario::SameContent(db.Content(), Template::Get().expected()));
        continue;
      }
      ASSERT_EQ(run.window.Boxes().size(), 1u);
      const std::string box = run.window.Boxes()[0];
      EXPECT_EQ(box.rfind(eczlib::ApplicationTitle() + "|" + texts::kPurgeFailed + "\r" + texts::kExplainRowLocked +
                              "\r",
                          0),
                0u)
          << box;
      EXPECT_EQ(std::string(run.engine.UnfinishedRunState()), texts::kStateNothingChanged);
      other.Rollback();
      EXPECT_TRUE(scenario::SameContent(db.Content(), Template::Get().before()));
    }
  }
}

// An error that ends a run in the default mode right after an indication
// name was registered, before its link: the pharmacy's STOKTANIM has a column
// of its own that a trigger fills with a text code page 1254 cannot show, so
// reading the registered name back fails. The name, uncommitted, is undone
// with the run's end: the program's later disconnect (which commits what is
// open) finds nothing of the row under way. Embedded and through the server.
TEST(OneTransfer, AnErrorAfterANameRegistrationLeavesNothingOfItsRow) {
  for (bool through_server : {false, true}) {
    SCOPED_TRACE(through_server ? "through the server" : "embedded");
    SharedDatabase db;
    const std::string reached = through_server ? db.reached() : db.target();
    {
      Conn t(reached);
      t.Exec("ALTER TABLE STOKTANIM ADD ISARET VARCHAR(4) CHARACTER SET UTF8");
      t.Exec(
          "CREATE TRIGGER STOKTANIM_ISARET FOR STOKTANIM BEFORE INSERT AS BEGIN NEW.ISARET = _UTF8 x'CEA9'; END");
    }
    Computer one(db.target());
    if (!through_server)
      support::WriteFile(one.dir.folder() + texts::kConfigFileName,
                           "[ECZ_CONFIG]\r\nServerTip=1\r\nDataDir=" + db.dir.folder() + "\r\n");
    {
      FirstComputer run(one, Mode::kPerRow);
      ASSERT_TRUE(run.engine.OpenTargetDatabase());
      EXPECT_THROW(run.engine.RunTransfer(), std::exception);
      const auto& stats = run.engine.last_run_stats();
      ASSERT_EQ(stats.size(), 3u) << "the run did not end in the indication stage";
      // The program's end: what is open is committed.
      run.engine.Shutdown();
    }
    Conn t(reached);
    EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM STOKTANIM WHERE TIP = 4"), "0");
    EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM ENDIKASYON"), "0");
  }
}

}  // namespace
