// The Turkish line that explains the errors an operator meets, each provoked
// for real: files that are missing or no database, a database that another
// program holds, a server that cannot be reached or refuses the login, a
// DATA.FDB that is no payment information database, a connection that
// breaks. The window's and the console's reports both carry it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <cstring>
#include <random>

#include "../cli/child.h"
#include "db/platform.h"
#include "db/text.h"
#include "scenario.h"
#include "server_env.h"
#include "transfer/error_texts.h"

using scenario::Program;
using scenario::Template;
using support::Conn;
using support::TempDir;

namespace {

const char* const kGeneralAdvice = "Eğer Sisteminizde Firewall Varsa Programa Geçiş İzni Veriniz\r";

std::string RandomBytes(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A pharmacy folder from the scenario's template; EczConfig.ini reaches the
// target directly or through `server_name`.
struct Pharmacy {
  explicit Pharmacy(const std::string& server_name = "") {
    Template::Get().CopyTo(dir);
    scenario::WriteConfig(dir.folder(), dir.folder(), server_name);
  }
  std::string target() const { return dir.folder() + texts::kTargetFileName; }
  std::string source() const { return dir.folder() + texts::kSourceFileName; }
  TempDir dir;
};

// The opening of the target: the connection failure box carries the line
// between the advice and the client's text; a database held by another
// program gets its own advice instead of the firewall and network one.
TEST(ErrorTexts, OpeningTheTargetExplainsWhyItFailed) {
  const auto& server = server::Server();
  struct Case {
    const char* what;
    std::string server_name;  // empty: the file directly
    std::function<void(Pharmacy&)> provoke;
    const char* line;
    bool general_advice;
    std::string password;  // empty: the settings' own
  };
  // Held open by another program while the case runs.
  std::unique_ptr<Conn> holder;
  const Case cases[] = {
      {"the file is missing", "",
       [](Pharmacy& p) { std::filesystem::remove(p.target()); }, texts::kExplainFileMissingTarget, true, ""},
      {"the file is missing on the server", server.Name(),
       [](Pharmacy& p) { std::filesystem::remove(p.target()); }, texts::kExplainFileMissingTarget, true, ""},
      {"random bytes", "",
       [](Pharmacy& p) { support::WriteFile(p.target(), RandomBytes(64 * 1024)); },
       texts::kExplainNotADatabaseTarget, true, ""},
      {"a short text file", "",
       [](Pharmacy& p) { support::WriteFile(p.target(), "[ECZ_CONFIG]\r\n"); }, texts::kExplainNotADatabaseTarget, true, ""},
      // The pharmacy program's server holds the file; this program opens it
      // directly, with an engine of its own.
      {"held by a server", "",
       [&](Pharmacy& p) { holder = std::make_unique<Conn>(server.Path(p.target())); }, texts::kExplainInUseTarget, false, ""},
      // This process's own engine holds the file (as the pharmacy program's
      // embedded engine would); the server cannot open it.
      {"held by another program's engine", server.Name(),
       [&](Pharmacy& p) { holder = std::make_unique<Conn>(p.target()); }, texts::kExplainInUseTarget, false, ""},
      {"nothing listens", "127.0.0.1/" + std::to_string(server::UnusedPort()), [](Pharmacy&) {},
       texts::kExplainServerUnreachable, true, ""},
      {"the host does not resolve", "aktarim-no-such-host.invalid", [](Pharmacy&) {},
       texts::kExplainServerUnreachable, true, ""},
      {"wrong password", server.Name(), [](Pharmacy&) {}, texts::kExplainLogin, true, "not-the-password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pharmacy ph(c.server_name);
    c.provoke(ph);
    eczlib::Settings settings = eczlib::LoadSettings();
    if (!c.password.empty()) settings.password = c.password;
    Program p(ph.dir.folder(), ph.source(), settings);
    EXPECT_FALSE(p.engine.OpenTargetDatabase());
    ASSERT_EQ(p.window.Boxes().size(), 1u);
    const std::string box = p.window.Boxes()[0];
    const std::string head = eczlib::ApplicationTitle() + "|Database Bağlantısı Sağlanamadı\r";
    EXPECT_EQ(box.substr(0, head.size()), head) << box;
    EXPECT_EQ(Contains(box, kGeneralAdvice), c.general_advice) << box;
    // The line, then the client's own text below it.
    const size_t at = box.find(std::string("\r\r") + c.line + "\r");
    EXPECT_NE(at, std::string::npos) << box;
    EXPECT_GT(box.size(), at + std::strlen(c.line) + 3) << "no client text below: " << box;
    EXPECT_FALSE(Contains(box, eczlib::LoadSettings().password)) << "the password is shown";
    holder.reset();
  }
}

// A run whose DATA.FDB is no payment information database, or no database
// at all, or whose target lacks a table the run writes: the error that ends
// the run is explained, naming the file to look at, and nothing changed.
TEST(ErrorTexts, ARunEndedByItsDatabasesIsExplained) {
  struct Case {
    const char* what;
    std::function<void(Pharmacy&)> provoke;
    const char* line;
  } cases[] = {
      {"DATA.FDB is a copy of ECZANE.FDB",
       [](Pharmacy& p) {
         std::filesystem::copy_file(p.target(), p.source(), std::filesystem::copy_options::overwrite_existing);
       },
       texts::kExplainNotPaymentSource},
      {"DATA.FDB lacks a column",
       [](Pharmacy& p) { Conn(p.source()).Exec("ALTER TABLE URUNTESHIS DROP DOKTOR"); }, texts::kExplainNotPaymentSource},
      {"DATA.FDB is random bytes", [](Pharmacy& p) { support::WriteFile(p.source(), RandomBytes(64 * 1024)); },
       texts::kExplainNotADatabaseSource},
      {"ECZANE.FDB lacks a column",
       [](Pharmacy& p) { Conn(p.target()).Exec("ALTER TABLE URUNTESHIS DROP DOKTOR"); },
       texts::kExplainNotPharmacyTarget},
  };
  for (const auto& c : cases) {
    for (auto mode : {transfer::RunMode::kPerRowCommit, transfer::RunMode::kSingleTransaction}) {
      SCOPED_TRACE(c.what);
      Pharmacy ph;
      c.provoke(ph);
      scenario::Snapshot before;
      {
        Conn t(ph.target());
        before = scenario::Tables(t);
      }
      {
        Program p(ph.dir.folder(), ph.source());
        p.engine.SetRunMode(mode);
        ASSERT_TRUE(p.engine.OpenTargetDatabase());
        try {
          p.engine.RunTransfer();
          ADD_FAILURE() << "the run did not fail";
        } catch (const std::exception& e) {
          EXPECT_EQ(transfer::ExplainError(e), c.line) << e.what();
          const std::string report = transfer::ErrorReportText(e, p.engine.UnfinishedRunState());
          const std::string head =
              std::string(texts::kStateNothingChanged) + "\r" + c.line + "\r\r" + fb::MessageToUtf8(e.what());
          EXPECT_EQ(report.substr(0, head.size()), head) << report;
        }
      }
      Conn t(ph.target());
      EXPECT_TRUE(scenario::SameContent(scenario::Tables(t), before));
    }
  }
}

// Kills the server as the payment warning stage starts, once the purge is
// committed (in the program's own mode).
class ServerKillingWindow : public support::RecordingWindow {
 public:
  explicit ServerKillingWindow(int pid) : pid_(pid) {}
  void StageStarted(const transfer::Stage& stage, long) override {
    if (stage.number != 2) return;
    ::kill(pid_, SIGKILL);
    for (int i = 0; i < 500 && ::kill(pid_, 0) == 0 && !Zombie(); ++i) usleep(10000);
  }

 private:
  bool Zombie() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, name, state;
    return stat >> pid >> name >> state && state == "Z";
  }
  int pid_;
};

TEST(ErrorTexts, AConnectionThatBreaksMidRunIsExplained) {
  for (auto mode : {transfer::RunMode::kPerRowCommit, transfer::RunMode::kSingleTransaction}) {
    SCOPED_TRACE(mode == transfer::RunMode::kPerRowCommit ? "per row" : "one transaction");
    TempDir state;
    server::OwnServer own(state.folder() + "own.env", platform::ExecutableFolder());
    Pharmacy ph(own.server().Name());
    ServerKillingWindow window(own.server().pid);
    window.folder = ph.dir.folder();
    transfer::Engine engine(window, eczlib::LoadSettings());
    engine.SetRunMode(mode);
    engine.SetSourcePath(ph.source());
    ASSERT_TRUE(engine.OpenTargetDatabase());
    try {
      engine.RunTransfer();
      ADD_FAILURE() << "the run did not fail";
    } catch (const std::exception& e) {
      EXPECT_EQ(transfer::ExplainError(e), texts::kExplainConnectionLost) << e.what();
      // What the data is in: the purge was committed in the program's own
      // mode; in one transaction the server discards everything.
      EXPECT_STREQ(engine.UnfinishedRunState(), mode == transfer::RunMode::kPerRowCommit
                                                    ? texts::kStateIncomplete
                                                    : texts::kStateRolledBack);
    }
  }
}

// The console: the line above the engine's text in the report of the error
// that ended the run, the ending below the summary; and the connection box.
TEST(ErrorTexts, TheConsoleShowsTheLineAboveTheEnginesText) {
  Pharmacy ph;
  std::filesystem::copy_file(ph.target(), ph.source(), std::filesystem::copy_options::overwrite_existing);
  child::Result r = child::Run(AKTARIM_CLI, {"--program-folder", ph.dir.folder(), "--data", ph.source()});
  EXPECT_EQ(r.status, 2) << r.err;
  // About the file given with --data, not about DATA.FDB beside the program.
  const std::string report = "aktarim-cli: Kaynak veritabanı " + ph.source() +
                             " bir ödeme bilgileri veritabanı değil (beklenen tablo ya da sütun yok): --data ile "
                             "doğru dosyayı veriniz.\n\nDynamic SQL Error\n";
  EXPECT_TRUE(Contains(r.err, report)) << r.err;
  EXPECT_TRUE(Contains(r.err, std::string(texts::kStateNothingChanged) + "\n")) << r.err;

  // The target held by the server: the console's box has the same text as the window's.
  Conn holder(server::Server().Path(ph.target()));
  r = child::Run(AKTARIM_CLI, {"--program-folder", ph.dir.folder(), "--data", ph.source()});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, std::string("Database Bağlantısı Sağlanamadı\n\n") + texts::kExplainInUseTarget + "\n"))
      << r.err;
  EXPECT_FALSE(Contains(r.err, "Firewall")) << r.err;
}

// Another program (as a second Aktarım would, with its engine) holds the
// source file: the report names that file and the likely holder.
TEST(ErrorTexts, ASourceHeldByAnotherProgramIsNamed) {
  Pharmacy ph;
  Conn holder(ph.source());
  child::Result r = child::Run(AKTARIM_CLI, {"--program-folder", ph.dir.folder(), "--data", ph.source()});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, std::string(texts::kExplainInUseSourcePrefix) + ph.source() +
                                  texts::kExplainInUseSourceSuffix + "\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, std::string(texts::kStateNothingChanged) + "\n")) << r.err;
}

}  // namespace
