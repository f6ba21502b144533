// The program against a real Firebird server on loopback, and the faults that
// need a second connection or a second process: connection failures, locks
// held by the pharmacy program's users, a run killed midway and a server that
// dies midway. Lock and kill faults run both through the server and on the
// embedded engine.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>

#include "db/platform.h"
#include "scenario.h"
#include "server_env.h"
#include "transfer/check.h"

extern char** environ;

using scenario::Program;
using scenario::Snapshot;
using scenario::Template;
using support::Conn;
using support::TempDir;

namespace {

enum class Via { kEmbedded, kServer };

std::string ViaName(const ::testing::TestParamInfo<Via>& info) {
  return info.param == Via::kServer ? "Server" : "Embedded";
}
void PrintTo(Via via, std::ostream* os) { *os << (via == Via::kServer ? "through the server" : "embedded"); }

// A pharmacy folder whose EczConfig.ini reaches the target directly or
// through the test server.
class Pharmacy {
 public:
  explicit Pharmacy(Via via) : via_(via) {
    Template::Get().CopyTo(dir_);
    scenario::WriteConfig(dir_.folder(), dir_.folder(), via == Via::kServer ? server::Server().Name() : "");
  }
  std::string folder() const { return dir_.folder(); }
  std::string source() const { return dir_.folder() + texts::kSourceFileName; }
  // The target as another connection (a user of the pharmacy program) reaches it.
  std::string target() const {
    const std::string file = dir_.folder() + texts::kTargetFileName;
    return via_ == Via::kServer ? server::Server().Path(file) : file;
  }
  Snapshot Content() const {
    Conn t(target());
    return scenario::Content(t);
  }
  // Every table with its keys, for runs that must change nothing.
  Snapshot Tables() const {
    Conn t(target());
    return scenario::Tables(t);
  }

 private:
  Via via_;
  TempDir dir_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The target after a run that stopped at the `kill_at`-th status text of the
// diagnosis stage: the first three stages complete, of the fourth every row
// written before (each committed on its own), the stock items untouched.
void ExpectStoppedInDiagnoses(Conn& t, int kill_at) {
  const Snapshot now = scenario::Content(t);
  const Snapshot three = scenario::AfterStages(3);
  for (const char* table : {"STOK", "URUNUYARI", "ENDIKASYON", "STOKTANIM"})
    EXPECT_EQ(now.at(table), three.at(table)) << table;
  EXPECT_EQ(now.at("URUNTESHIS").size(), static_cast<size_t>(kill_at - 1));
  EXPECT_TRUE(scenario::IsSubset(now.at("URUNTESHIS"), Template::Get().expected().at("URUNTESHIS")));
  EXPECT_TRUE(scenario::SameContent(scenario::StockItems(t), Template::Get().stock()));
}

// ------------------------------------------------------------------ server type 2

TEST(Server, TransferThroughServerGivesTheSameContentAsEmbedded) {
  Pharmacy ph(Via::kServer);
  Program p(ph.folder(), ph.source());
  ASSERT_TRUE(p.engine.OpenTargetDatabase()) << (p.window.Boxes().empty() ? "" : p.window.Boxes().front());
  EXPECT_EQ(p.engine.target().name(), server::Server().Path(ph.folder() + texts::kTargetFileName));
  {
    // The engine's attachment is a remote one of the server, not an embedded one.
    Conn t(ph.target());
    EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                       "AND MON$SYSTEM_FLAG = 0 AND MON$REMOTE_PROTOCOL = 'TCPv4' AND MON$REMOTE_PID = " +
                       std::to_string(getpid())),
              "1");
  }
  scenario::RunOutcome r = scenario::Run(p.engine);
  EXPECT_FALSE(r.escaped) << r.error;
  EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
  EXPECT_TRUE(scenario::SameContent(ph.Content(), Template::Get().expected()));
}

TEST(Server, ConnectionFailuresShowTheClientsReasonAndTheNextPressTriesAgain) {
  struct Case {
    std::string name;
    std::string server_name;
    std::string password;  // empty: the settings' own
    std::string reason;
  } cases[] = {
      {"wrong password", server::Server().Name(), "not-the-password", "Your user name and password are not defined"},
      {"nothing listens", "127.0.0.1/" + std::to_string(server::UnusedPort()), "", "Failed to establish a connection"},
      {"host does not resolve", "aktarim-no-such-host.invalid", "", "Failed to locate host machine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pharmacy ph(Via::kServer);
    scenario::WriteConfig(ph.folder(), ph.folder(), c.server_name);
    eczlib::Settings settings = eczlib::LoadSettings();
    if (!c.password.empty()) settings.password = c.password;
    Program p(ph.folder(), ph.source(), settings);

    const std::string head = eczlib::ApplicationTitle() + "|" + scenario::ConnectionFailurePrefix();
    for (size_t press = 1; press <= 2; ++press) {
      EXPECT_FALSE(p.engine.OpenTargetDatabase());
      ASSERT_EQ(p.window.Boxes().size(), press);
      const std::string box = p.window.Boxes().back();
      EXPECT_EQ(box.substr(0, head.size()), head) << box;
      EXPECT_TRUE(Contains(box.substr(head.size()), c.reason)) << box;
      EXPECT_FALSE(Contains(box, eczlib::LoadSettings().password)) << "the password is shown";
    }
    // The run refuses while nothing is open.
    scenario::RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped);
    EXPECT_EQ(p.window.Boxes().back(), std::string("Dikkat|") + texts::kNoTargetDatabase);

    if (c.password.empty()) {
      // Corrected in EczConfig.ini: the next press reads it anew and opens.
      scenario::WriteConfig(ph.folder(), ph.folder(), server::Server().Name());
      EXPECT_TRUE(p.engine.OpenTargetDatabase());
      EXPECT_EQ(p.window.Boxes().size(), 3u);
    }
  }
}

// A server that answered has the last word: its refusal is reported, and the
// next provider of the list (the engine of this process) never takes the
// name; a server that answered and accepted serves the database.
TEST(Server, ARefusalOfAServerThatAnsweredEndsTheListOfProviders) {
  TempDir dir;
  const std::string path = dir.folder() + "P.FDB";
  support::CreateDatabase(path);
  struct Case {
    std::string name;
    std::string password;  // empty: the settings' own
    ISC_STATUS code;       // 0: opens
  } cases[] = {
      {"the right password", "", 0},
      {"a wrong password", "not-the-password", isc_login},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fb::Database db(support::Client());
    fb::ConnectParams params = support::Params();
    if (!c.password.empty()) params.password = c.password;
    db.SetParams(params);
    db.SetName(server::Server().Path(path));
    db.SetProviders({"Remote", "Engine12"});
    try {
      db.Connect();
      EXPECT_EQ(c.code, 0);
      Conn t(server::Server().Path(path));
      EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                         "AND MON$SYSTEM_FLAG = 0 AND MON$REMOTE_PROTOCOL = 'TCPv4' AND MON$REMOTE_PID = " + std::to_string(getpid())),
                "1");
    } catch (const fb::Error& e) {
      EXPECT_EQ(e.gdscode(), c.code) << e.what();
      EXPECT_FALSE(db.Connected());
    }
  }
}

// ------------------------------------------------------------------ the server dies

// Ends the server's process at the N-th status text of a stage (by default
// the diagnosis stage, both its passes counted; 0: as the stage starts), and
// returns only when it is gone, so that the run's next call meets a dead
// server.
class ServerKillingWindow : public support::RecordingWindow {
 public:
  ServerKillingWindow(int pid, long at, int stage = 4, int signal = SIGKILL)
      : pid_(pid), at_(at), kill_stage_(stage), signal_(signal) {}
  void StageStarted(const transfer::Stage& stage, long) override {
    stage_ = stage.number;
    if (at_ == 0 && stage.number == kill_stage_) Kill();
  }
  void ShowProgress(const std::string& text) override {
    support::RecordingWindow::ShowProgress(text);
    if (stage_ != kill_stage_ || ++shown_ != at_) return;
    Kill();
  }

 private:
  void Kill() {
    ::kill(pid_, signal_);
    for (int i = 0; i < 500 && Alive(); ++i) usleep(10000);
  }
  bool Alive() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state != "Z";
  }
  int pid_;
  long at_;
  int kill_stage_;
  int signal_;
  int stage_ = 0;
  long shown_ = 0;
};

TEST(Server, ServerDyingMidRunEndsTheRunAndLosesNothingCommitted) {
  constexpr int kKillAt = 12;
  TempDir state;
  Pharmacy ph(Via::kEmbedded);
  const std::string target = ph.folder() + texts::kTargetFileName;
  {
    server::OwnServer first(state.folder() + "first.env", platform::ExecutableFolder());
    scenario::WriteConfig(ph.folder(), ph.folder(), first.server().Name());
    ServerKillingWindow window(first.server().pid, kKillAt);
    window.folder = ph.folder();
    const eczlib::Settings settings = eczlib::LoadSettings();
    transfer::Engine engine(window, settings);
    engine.SetSourcePath(ph.source());
    ASSERT_TRUE(engine.OpenTargetDatabase());

    scenario::RunOutcome r = scenario::Run(engine);
    // The next commit meets the dead server: the run ends with the client's
    // reason in the top-level error report, never as "İşlem Tamam".
    EXPECT_TRUE(r.escaped);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(window.Boxes().empty()) << window.Boxes().front();
    EXPECT_FALSE(window.enabled);
    EXPECT_NE(engine.last_run_end(), transfer::RunEnd::kCompleted);
    // The program ends with its target connection broken.
  }

  // The server is started again: what was committed before its death is there.
  server::OwnServer second(state.folder() + "second.env", platform::ExecutableFolder());
  scenario::WriteConfig(ph.folder(), ph.folder(), second.server().Name());
  {
    Conn t(second.server().Path(target));
    ExpectStoppedInDiagnoses(t, kKillAt);
  }
  Program p(ph.folder(), ph.source());
  ASSERT_TRUE(p.engine.OpenTargetDatabase());
  scenario::RunOutcome r = scenario::Run(p.engine);
  EXPECT_FALSE(r.escaped) << r.error;
  Conn t(second.server().Path(target));
  EXPECT_TRUE(scenario::SameContent(scenario::Content(t), Template::Get().expected()));
}

// ------------------------------------------------------------------ locks

// A row of each purged table, changed and left uncommitted by another user.
const struct PurgedRowLock {
  const char* table;
  const char* change;
} kPurgedRowLocks[] = {
    {"URUNUYARI", "UPDATE URUNUYARI SET ACIKLAMA = 'kilitli' WHERE KAYNO = 2"},
    {"URUNTESHIS", "UPDATE URUNTESHIS SET DOKTOR = 'kilitli' WHERE KAYNO = 1"},
    {"ENDIKASYON", "UPDATE ENDIKASYON SET SKOD = 999 WHERE KAYNO = 2"},
    {"STOKTANIM", "UPDATE STOKTANIM SET ADI = 'kilitli' WHERE KAYNO = 4"},
};

class Locks : public ::testing::TestWithParam<Via> {};

TEST_P(Locks, PurgeBlockedOnAnyPurgedTableChangesNothingAndRunsNoStage) {
  const auto& locks = kPurgedRowLocks;
  Pharmacy ph(GetParam());
  Program p(ph.folder(), ph.source());
  ASSERT_TRUE(p.engine.OpenTargetDatabase());
  Conn user(ph.target());

  for (const auto& l : locks) {
    SCOPED_TRACE(l.table);
    p.window.events.clear();
    user.ExecNoCommit(l.change);

    scenario::RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_EQ(p.engine.last_run_end(), transfer::RunEnd::kPurgeFailed);
    const auto boxes = p.window.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string head = eczlib::ApplicationTitle() + "|" + texts::kPurgeFailed + "\r";
    EXPECT_EQ(boxes[0].substr(0, head.size()), head) << boxes[0];
    EXPECT_TRUE(Contains(boxes[0], "update conflicts with concurrent update")) << boxes[0];
    // No stage ran: the status line only said "working" and was cleared.
    EXPECT_EQ(p.window.Statuses(), (std::vector<std::string>{texts::kWorking, ""}));
    EXPECT_TRUE(p.window.enabled);
    // Everything is still there, seen by a third connection while the
    // engine's transaction stays active.
    EXPECT_TRUE(scenario::SameContent(ph.Content(), Template::Get().before()));

    user.Rollback();
  }

  // The users have left: the button, still enabled, now runs through.
  p.window.events.clear();
  scenario::RunOutcome r = scenario::Run(p.engine);
  EXPECT_FALSE(r.escaped) << r.error;
  EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
  EXPECT_TRUE(scenario::SameContent(ph.Content(), Template::Get().expected()));
}

// The same in either mode: in one transaction too the refused update is
// reported at once and costs only its own row.
void ExpectLockedStockRowFailsOnlyItsOwnUpdate(Via via, transfer::RunMode mode) {
  const std::string code = std::to_string(scenario::kLoneStockCode);
  Pharmacy ph(via);
  Conn user(ph.target());
  user.ExecNoCommit("UPDATE STOK SET FIYAT = 1 WHERE SKOD = " + code);

  Program p(ph.folder(), ph.source());
  p.engine.SetRunMode(mode);
  ASSERT_TRUE(p.engine.OpenTargetDatabase());
  scenario::RunOutcome r = scenario::Run(p.engine);
  EXPECT_FALSE(r.escaped) << r.error;
  EXPECT_EQ(p.engine.last_run_end(), transfer::RunEnd::kCompleted);

  // One box, for that row, right after the status line named it: the write
  // did not wait for the other user.
  const auto boxes = p.window.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  const std::string head = std::string("Dikkat|") + texts::kPrescriptionTypeFailed + "\r";
  EXPECT_EQ(boxes[0].substr(0, head.size()), head) << boxes[0];
  EXPECT_TRUE(Contains(boxes[0], "concurrent")) << boxes[0];
  EXPECT_EQ(boxes[1], "Uyarı|İşlem Tamam");
  const auto& ev = p.window.events;
  auto box = std::find_if(ev.begin(), ev.end(), [](const std::string& e) { return e.rfind("box|", 0) == 0; });
  ASSERT_NE(box, ev.begin());
  EXPECT_EQ(std::prev(box)->rfind("status|Stok : " + code + "-", 0), 0u) << *std::prev(box);

  // Every other row is committed; that stock item keeps its previous type.
  Snapshot expected = Template::Get().expected();
  for (auto& row : expected["STOK"])
    if (row.rfind(code + "|", 0) == 0)
      for (const auto& old : Template::Get().before().at("STOK"))
        if (old.rfind(code + "|", 0) == 0) row = old;
  EXPECT_TRUE(scenario::SameContent(ph.Content(), expected));

  // The user leaves; the next run sets it too.
  user.Rollback();
  p.window.events.clear();
  r = scenario::Run(p.engine);
  EXPECT_FALSE(r.escaped) << r.error;
  EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
  EXPECT_TRUE(scenario::SameContent(ph.Content(), Template::Get().expected()));
}

TEST_P(Locks, LockedStockRowFailsOnlyItsOwnUpdate) {
  ExpectLockedStockRowFailsOnlyItsOwnUpdate(GetParam(), transfer::RunMode::kPerRowCommit);
}

INSTANTIATE_TEST_SUITE_P(Fault, Locks, ::testing::Values(Via::kEmbedded, Via::kServer), ViaName);

// ------------------------------------------------------------------ a killed run

class Killed : public ::testing::TestWithParam<Via> {};

// Runs the driver as its own process and returns its wait status.
int RunDriver(const std::vector<std::string>& args) {
  const std::string exe = platform::ExecutableFolder() + "fault_kill_driver";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST_P(Killed, RunKilledDuringTheDiagnosisStageLosesNothingCommitted) {
  constexpr int kKillAt = 12;  // the 12th status text of the diagnosis stage
  Pharmacy ph(GetParam());

  const int status = RunDriver({ph.folder(), ph.source(), std::to_string(kKillAt)});
  ASSERT_TRUE(WIFSIGNALED(status)) << "the driver ended by itself, status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  {
    Conn t(ph.target());
    ExpectStoppedInDiagnoses(t, kKillAt);
  }

  // The next program start: the full content again.
  Program p(ph.folder(), ph.source());
  ASSERT_TRUE(p.engine.OpenTargetDatabase()) << (p.window.Boxes().empty() ? "" : p.window.Boxes().front());
  scenario::RunOutcome r = scenario::Run(p.engine);
  EXPECT_FALSE(r.escaped) << r.error;
  EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
  EXPECT_TRUE(scenario::SameContent(ph.Content(), Template::Get().expected()));
}

INSTANTIATE_TEST_SUITE_P(Fault, Killed, ::testing::Values(Via::kEmbedded, Via::kServer), ViaName);

// ------------------------------------------------------------------ the run in one transaction

// Whatever ends a run in one transaction before it completes, the target is
// exactly as it was before the run: no purge, no prescription type, nothing.
// Each check looks only once the program is gone, since another connection
// never sees what the run's transaction holds uncommitted anyway, and the
// program's end commits what its transactions still hold.

class OneTransaction : public ::testing::TestWithParam<Via> {};

TEST_P(OneTransaction, PurgeBlockedRefusesTheRunAndChangesNothing) {
  Pharmacy ph(GetParam());
  const Snapshot before = ph.Tables();
  Conn user(ph.target());
  for (const auto& l : kPurgedRowLocks) {
    SCOPED_TRACE(l.table);
    user.ExecNoCommit(l.change);
    const std::string holder = user.Scalar("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
    {
      Program p(ph.folder(), ph.source());
      p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
      ASSERT_TRUE(p.engine.OpenTargetDatabase());
      scenario::RunOutcome r = scenario::Run(p.engine);
      EXPECT_FALSE(r.escaped) << r.error;
      EXPECT_EQ(p.engine.last_run_end(), transfer::RunEnd::kPurgeFailed);
      EXPECT_EQ(p.window.Boxes(),
                std::vector<std::string>{eczlib::ApplicationTitle() +
                                         "|Eski Bilgiler Silinemedi, İşlem Devam Edemez\r" +
                                         texts::kExplainRowLocked + "\rdeadlock\nupdate conflicts with concurrent update\n"
                                         "concurrent transaction number is " + holder});
      EXPECT_EQ(p.window.Statuses(), (std::vector<std::string>{"İşlem Yapılıyor, Lütfen Bekleyiniz", ""}));
      EXPECT_TRUE(p.window.enabled);
    }
    EXPECT_TRUE(scenario::SameContent(ph.Tables(), before));
    user.Rollback();
  }

  // The user has left: the same mode now runs through.
  Program p(ph.folder(), ph.source());
  p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
  ASSERT_TRUE(p.engine.OpenTargetDatabase());
  scenario::RunOutcome r = scenario::Run(p.engine);
  EXPECT_FALSE(r.escaped) << r.error;
  EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
  EXPECT_TRUE(scenario::SameContent(ph.Content(), Template::Get().expected()));
}

TEST_P(OneTransaction, LockedStockRowFailsOnlyItsOwnUpdate) {
  ExpectLockedStockRowFailsOnlyItsOwnUpdate(GetParam(), transfer::RunMode::kSingleTransaction);
}

// Where the kill driver dies: at the status text `at` of the stage `stage`
// (0: it runs to the end).
struct KillPoint {
  int stage;
  int at;
  const char* when;
};

TEST_P(OneTransaction, RunKilledInAnyStageLeavesTheTargetAsItWas) {
  const KillPoint kills[] = {
      {1, 1, "the purge just done, before the first prescription type"},
      {1, 2, "the first prescription type written"},
      {1, 20, "among the prescription types"},
      {2, 10, "among the warnings"},
      {3, 15, "among the indications"},
      {4, 12, "among the diagnoses by first barcode"},
      // The first pass shows 35 status texts, the second 4.
      {4, 38, "among the diagnoses by second barcode"},
  };
  for (const auto& k : kills) {
    SCOPED_TRACE(k.when);
    Pharmacy ph(GetParam());
    const Snapshot before = ph.Tables();

    const int status =
        RunDriver({ph.folder(), ph.source(), std::to_string(k.at), std::to_string(k.stage), "single"});
    ASSERT_TRUE(WIFSIGNALED(status)) << "the driver ended by itself, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(scenario::SameContent(ph.Tables(), before));

    // The next program start: the full content.
    Program p(ph.folder(), ph.source());
    p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
    ASSERT_TRUE(p.engine.OpenTargetDatabase()) << (p.window.Boxes().empty() ? "" : p.window.Boxes().front());
    scenario::RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    EXPECT_TRUE(scenario::SameContent(ph.Content(), Template::Get().expected()));
  }
}

// A check is the run in one transaction, rolled back: whether it completes,
// meets a refused write or is killed part-way, no table changes.
TEST_P(OneTransaction, CheckChangesNoTableCompletedRefusedOrKilled) {
  const KillPoint kills[] = {
      {4, 0, "completed"},
      {2, 10, "killed among the warnings"},
      {4, 38, "killed among the diagnoses by second barcode"},
  };
  for (const auto& k : kills) {
    SCOPED_TRACE(k.when);
    Pharmacy ph(GetParam());
    const Snapshot before = ph.Tables();
    const int status =
        RunDriver({ph.folder(), ph.source(), std::to_string(k.at), std::to_string(k.stage), "check"});
    if (k.at == 0) {
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_EQ(WEXITSTATUS(status), 1);  // the pharmacy's data would change
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "the driver ended by itself, status " << status;
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
    }
    EXPECT_TRUE(scenario::SameContent(ph.Tables(), before));
  }

  // A write refused by another user's lock: reported as in a run, and still
  // nothing changes, also once the program has ended.
  const std::string code = std::to_string(scenario::kLoneStockCode);
  Pharmacy ph(GetParam());
  const Snapshot before = ph.Tables();
  Conn user(ph.target());
  user.ExecNoCommit("UPDATE STOK SET FIYAT = 1 WHERE SKOD = " + code);
  {
    Program p(ph.folder(), ph.source());
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    transfer::Check check(p.engine);
    const transfer::CheckReport& report = check.Run();
    EXPECT_TRUE(report.completed);
    ASSERT_EQ(report.failed_writes.size(), 1u);
    EXPECT_EQ(report.failed_writes[0].stage, 1);
    const auto boxes = p.window.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Dikkat|" + report.failed_writes[0].box);
  }
  user.Rollback();
  EXPECT_TRUE(scenario::SameContent(ph.Tables(), before));
}

// Runs the driver with its standard output in `out`; its wait status.
int RunDriverTo(const std::vector<std::string>& args, const std::string& out) {
  const std::string exe = platform::ExecutableFolder() + "fault_kill_driver";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Stages of a few batches each: 300 more stock items, each with a row in
// every source table (and some that the pharmacy's constraints refuse).
void GrowForBatches(const Pharmacy& ph) {
  Conn t(ph.target());
  t.Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 1001; BEGIN WHILE (I <= 1300) DO BEGIN "
         "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, FIYAT) VALUES (:I, 'Ek ' || :I, '868' || :I, 1); "
         "I = I + 1; END END");
  t.Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT URUNUYARI_EK CHECK (SKOD NOT IN (1001, 1100, 1150, 1151))");
  Conn s(ph.source());
  s.Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 1001; BEGIN WHILE (I <= 1300) DO BEGIN "
         "INSERT INTO RECETETIPI VALUES ('868' || :I, MOD(:I, 4) + 1); "
         "INSERT INTO URUNUYARI VALUES ('868' || :I, 'ek uyari ' || :I); "
         "INSERT INTO URUNENDIKASYON VALUES ('868' || :I, IIF(MOD(:I, 3) = 0, 'KOAH', 'EK ' || MOD(:I, 7))); "
         "INSERT INTO URUNTESHIS VALUES ('868' || :I, 'Dr. Ek', 'ek teshis ' || :I); "
         "I = I + 1; END END");
}

// Killed at moments drawn at random (from a fixed seed) over the stages, and
// over the closing commit: inside a batch's statement, between two, while a
// batch's outcomes are shown, while the commit is under way. Until the
// commit has completed the target is exactly as it was (the generators
// aside: they do not roll back); after it, it holds the whole run.
TEST_P(OneTransaction, RunKilledAtRandomMomentsLeavesTheTargetAsItWasOrComplete) {
  // A complete run: the content it leaves and how long its stages take.
  Pharmacy reference(GetParam());
  GrowForBatches(reference);
  TempDir out;
  const std::string log = out.folder() + "driver.out";
  int status = RunDriverTo({reference.folder(), reference.source(), "0", "4", "single"}, log);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  long stages_us = 0;
  {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("stages|", 0) == 0) stages_us = std::stol(line.substr(7));
  }
  ASSERT_GT(stages_us, 0);
  const Snapshot complete = reference.Content();

  std::mt19937 random(20261215);
  int killed = 0;
  for (int k = 0; k < 6; ++k) {
    const bool closing = k >= 4;
    const long delay = std::uniform_int_distribution<long>(0, closing ? 1500 : stages_us * 3 / 4)(random);
    const std::string when = (closing ? "closing+" : "") + std::to_string(delay);
    SCOPED_TRACE("killed at " + when + " us of " + std::to_string(stages_us));
    Pharmacy ph(GetParam());
    GrowForBatches(ph);
    const Snapshot before = ph.Tables();
    status = RunDriverTo({ph.folder(), ph.source(), "0", "4", "single", when}, log);
    std::stringstream printed;
    printed << std::ifstream(log).rdbuf();
    // Either nothing of the run, or all of it: a kill after the commit (the
    // run ended, or its last steps under way) finds it complete.
    const Snapshot after = ph.Tables();
    if (after == before) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      EXPECT_FALSE(Contains(printed.str(), "stages|")) << "a completed run changed nothing";
      ++killed;
    } else {
      EXPECT_TRUE(scenario::SameContent(ph.Content(), complete)) << "killed: " << WIFSIGNALED(status);
    }

    // The next program start: the whole content.
    Program p(ph.folder(), ph.source());
    p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
    ASSERT_TRUE(p.engine.OpenTargetDatabase()) << (p.window.Boxes().empty() ? "" : p.window.Boxes().front());
    scenario::RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_EQ(p.window.Boxes().back(), "Uyarı|İşlem Tamam");
    EXPECT_TRUE(scenario::SameContent(ph.Content(), complete));
  }
  // Most moments fall inside the run.
  EXPECT_GE(killed, 2);
}

INSTANTIATE_TEST_SUITE_P(Fault, OneTransaction, ::testing::Values(Via::kEmbedded, Via::kServer), ViaName);

// Where the server dies: at the N-th status text of a stage.
struct Death {
  int stage;
  int at;
  const char* when;
};
const Death kDeaths[] = {
    {1, 1, "the purge just done, before the first prescription type"},
    {4, 38, "among the diagnoses by second barcode"},
    {2, 2, "between two payment warnings, the existence test's cursor open"},
};

// Runs the transfer in `mode` on the target in `ph`'s folder through a server
// of its own, which dies as `d` says; the server stays dead.
scenario::RunOutcome RunWhileTheServerDies(const Pharmacy& ph, const TempDir& state, const Death& d,
                                           transfer::RunMode mode, std::vector<std::string>& boxes,
                                           int signal = SIGKILL) {
  server::OwnServer first(state.folder() + "first.env", platform::ExecutableFolder());
  scenario::WriteConfig(ph.folder(), ph.folder(), first.server().Name());
  ServerKillingWindow window(first.server().pid, d.at, d.stage, signal);
  window.folder = ph.folder();
  const eczlib::Settings settings = eczlib::LoadSettings();
  transfer::Engine engine(window, settings);
  engine.SetRunMode(mode);
  engine.SetSourcePath(ph.source());
  if (!engine.OpenTargetDatabase()) ADD_FAILURE() << "the target did not open";
  scenario::RunOutcome r = scenario::Run(engine);
  EXPECT_NE(engine.last_run_end(), transfer::RunEnd::kCompleted);
  boxes = window.Boxes();
  return r;
}

// A lookup that meets a dead server ends the run with the connection's error:
// it is no barcode that no stock item carries. The server dies as a stage
// starts, so that the stage's first call to the target is a lookup: the
// payment warnings' in the default mode; in one transaction, whose stock
// lookups are answered from one read of the stock table, that read, at the
// first prescription type (a read that fails for a dead server is no reason
// to go on without it).
TEST(Server, ServerDyingBeforeALookupEndsTheRunInEitherMode) {
  const struct {
    transfer::RunMode mode;
    int stage;
    long walked, skipped;  // the stage's rows when it ended
  } cases[] = {
      // At the stage's first row, which reached no stock item.
      {transfer::RunMode::kPerRowCommit, 2, 1, 0},
      // The first prescription type's barcode is blank, which no lookup is
      // asked for: at the second.
      {transfer::RunMode::kSingleTransaction, 1, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode == transfer::RunMode::kPerRowCommit ? "per-row commit" : "single transaction");
    TempDir state;
    Pharmacy ph(Via::kEmbedded);
    server::OwnServer own(state.folder() + "own.env", platform::ExecutableFolder());
    scenario::WriteConfig(ph.folder(), ph.folder(), own.server().Name());
    ServerKillingWindow window(own.server().pid, 0, c.stage);
    window.folder = ph.folder();
    transfer::Engine engine(window, eczlib::LoadSettings());
    engine.SetRunMode(c.mode);
    engine.SetSourcePath(ph.source());
    ASSERT_TRUE(engine.OpenTargetDatabase());
    scenario::RunOutcome r = scenario::Run(engine);
    EXPECT_TRUE(r.escaped);
    EXPECT_TRUE(Contains(r.error, "the connection")) << r.error;
    EXPECT_EQ(window.Boxes(), std::vector<std::string>{});
    ASSERT_EQ(engine.last_run_stats().size(), static_cast<size_t>(c.stage));
    EXPECT_EQ(engine.last_run_stats().back().walked, c.walked);
    EXPECT_EQ(engine.last_run_stats().back().skipped, c.skipped);
  }
}

TEST(Server, ServerDyingMidRunInOneTransactionLeavesTheTargetAsItWas) {
  for (const auto& d : kDeaths) {
    SCOPED_TRACE(d.when);
    TempDir state;
    Pharmacy ph(Via::kEmbedded);
    const std::string target = ph.folder() + texts::kTargetFileName;
    Snapshot before;
    {
      Conn t(target);
      before = scenario::Tables(t);
    }
    std::vector<std::string> boxes;
    scenario::RunOutcome r = RunWhileTheServerDies(ph, state, d, transfer::RunMode::kSingleTransaction, boxes);
    EXPECT_TRUE(r.escaped);
    EXPECT_TRUE(Contains(r.error, "the connection")) << r.error;
    for (const auto& box : boxes) EXPECT_NE(box, "Uyarı|İşlem Tamam");

    server::OwnServer second(state.folder() + "second.env", platform::ExecutableFolder());
    scenario::WriteConfig(ph.folder(), ph.folder(), second.server().Name());
    {
      Conn t(second.server().Path(target));
      EXPECT_TRUE(scenario::SameContent(scenario::Tables(t), before));
    }
    Program p(ph.folder(), ph.source());
    p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    Conn t(second.server().Path(target));
    EXPECT_TRUE(scenario::SameContent(scenario::Content(t), Template::Get().expected()));
  }
}

// A write that meets a dead server is no refused row: in either mode the run
// ends with the top-level error report alone. Committing every row, the
// commit before the write meets the dead server first; in one transaction
// nothing is committed before a write, so the write meets it. The report
// carries the connection's own error, also where the first call to meet the
// dead server is the close of a cursor.
TEST(Server, ServerDyingMidRunShowsNoFailedWriteBoxInEitherMode) {
  for (const auto& d : kDeaths) {
    SCOPED_TRACE(d.when);
    for (auto mode : {transfer::RunMode::kPerRowCommit, transfer::RunMode::kSingleTransaction}) {
      SCOPED_TRACE(mode == transfer::RunMode::kPerRowCommit ? "per-row commit" : "single transaction");
      TempDir state;
      Pharmacy ph(Via::kEmbedded);
      std::vector<std::string> boxes;
      scenario::RunOutcome r = RunWhileTheServerDies(ph, state, d, mode, boxes);
      EXPECT_TRUE(r.escaped);
      EXPECT_TRUE(Contains(r.error, "the connection")) << r.error;
      EXPECT_FALSE(Contains(r.error, "cursor")) << r.error;
      EXPECT_EQ(boxes, std::vector<std::string>{});
    }
  }
}

// A server that is stopped (not killed) in the middle of a stage of the
// default mode closes its connections itself: the run's report is the
// connection's own error, the first one met, not what a later call of the
// broken connection says (a cursor that cannot be opened again).
TEST(Server, ServerStoppedMidStageReportsTheLostConnection) {
  for (const auto& d : kDeaths) {
    SCOPED_TRACE(d.when);
    TempDir state;
    Pharmacy ph(Via::kEmbedded);
    std::vector<std::string> boxes;
    scenario::RunOutcome r = RunWhileTheServerDies(ph, state, d, transfer::RunMode::kPerRowCommit, boxes, SIGTERM);
    EXPECT_TRUE(r.escaped);
    EXPECT_TRUE(Contains(r.error, "the connection")) << r.error;
    EXPECT_FALSE(Contains(r.error, "cursor")) << r.error;
    EXPECT_EQ(boxes, std::vector<std::string>{});
  }
}

}  // namespace
