// Opening the target database from EczConfig.ini, end to end against the
// embedded engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "eczlib/eczlib.h"
#include "eczlib/settings.h"
#include "support.h"
#include "transfer/engine.h"

using support::TempDir;
using support::WriteFile;

namespace {

const std::string kNoFolderBox = "Hata|Program Klasörü Seçilmemiş, İşlem Yapılamaz";
const std::string kNoConfigBox = "Hata|Program Klasöründe EczConfig.ini Dosyası Bulunamadı, İşlem Yapılamaz";
const std::string kFailurePrefix =
    "Aktarim|"
    "Database Bağlantısı Sağlanamadı\r"
    "Eğer Sisteminizde Firewall Varsa Programa Geçiş İzni Veriniz\r"
    "Ağ Protokollerini Ve Ip Ayarlarınızı Kontrol Ediniz\r"
    "Config Programındaki Ayarları Kontrol Ediniz\r"
    "Veya Destek Aldığınız Firmaya Başvurunuz\r"
    "\r";

// Also counts how often the folder chooser's text is read.
class CountingWindow : public support::RecordingWindow {
 public:
  std::string FolderText() override {
    ++folder_reads;
    return RecordingWindow::FolderText();
  }
  int folder_reads = 0;
};

class OpenTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    eczlib::SetApplicationTitle("Aktarim");
    // Opening needs only a database file to attach, not the pharmacy's tables.
    support::CreateDatabase(Target());
    WriteConfig("[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + "\r\nServerTip=1\r\n");
    window.folder = dir.folder();
    NewEngine();
  }
  // A freshly started program: nothing open yet.
  void NewEngine() {
    engine.reset();
    window.events.clear();
    engine = std::make_unique<transfer::Engine>(window, eczlib::LoadSettings());
  }
  void WriteConfig(const std::string& body) { WriteFile(dir.folder() + "EczConfig.ini", body); }
  std::string Target() const { return dir.folder() + "ECZANE.FDB"; }

  // The client's own text after the five fixed lines and the empty one.
  ::testing::AssertionResult IsFailureBox(const std::string& box) {
    if (box.rfind(kFailurePrefix, 0) != 0) return ::testing::AssertionFailure() << "not the failure box: " << box;
    if (box.size() == kFailurePrefix.size()) return ::testing::AssertionFailure() << "no error text";
    const std::string password = eczlib::LoadSettings().password;
    if (!password.empty() && box.find(password) != std::string::npos)
      return ::testing::AssertionFailure() << "the box shows the password";
    return ::testing::AssertionSuccess();
  }

  TempDir dir;
  CountingWindow window;
  std::unique_ptr<transfer::Engine> engine;
};

TEST_F(OpenTarget, NoFolderTextFocusesChooserAndRefuses) {
  for (const std::string text : {"", "   ", " \t\r\n"}) {
    window.folder = text;
    window.events.clear();
    EXPECT_FALSE(engine->OpenTargetDatabase());
    EXPECT_EQ(window.events, (std::vector<std::string>{"focus", "box|" + kNoFolderBox})) << "[" << text << "]";
    EXPECT_FALSE(engine->target().Connected());
  }
}

TEST_F(OpenTarget, NoConfigFileRefuses) {
  TempDir other;
  std::filesystem::create_directory(other.path() / "EczConfig.ini");
  // No file at all; only a folder of that name; the folder text is used untrimmed
  // and unchanged, so a missing separator or a blank misses the file.
  for (const std::string& folder : {other.folder() + "sub/", other.folder(), dir.str(), dir.folder() + " "}) {
    window.folder = folder;
    window.events.clear();
    EXPECT_FALSE(engine->OpenTargetDatabase());
    EXPECT_EQ(window.events, (std::vector<std::string>{"box|" + kNoConfigBox})) << folder;
    EXPECT_FALSE(engine->target().Connected());
  }
}

TEST_F(OpenTarget, OpensSilentlyThenReturnsAtOnceForTheSameFolderOrNone) {
  EXPECT_TRUE(engine->OpenTargetDatabase());
  EXPECT_TRUE(window.events.empty());
  EXPECT_TRUE(engine->target().Connected());
  EXPECT_TRUE(engine->target_transaction().Active());
  EXPECT_EQ(engine->target().name(), Target());

  // The same folder, even with its EczConfig.ini gone, or no folder at all:
  // the open database stays, with the same attachment and no box.
  std::filesystem::remove(dir.folder() + "EczConfig.ini");
  const isc_db_handle handle = *engine->target().handle();
  for (const std::string& folder : {window.folder, std::string()}) {
    window.folder = folder;
    EXPECT_TRUE(engine->OpenTargetDatabase());
    EXPECT_TRUE(window.events.empty());
    EXPECT_TRUE(engine->target_transaction().Active());
    EXPECT_EQ(engine->target().name(), Target());
    EXPECT_EQ(*engine->target().handle(), handle);
  }
}

TEST_F(OpenTarget, CommandLineChoosesTheSection) {
  WriteConfig("[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + "missing/\r\n[ecz_config2]\r\nDATADIR=" + dir.folder() +
              "\r\n");
  engine->SetConfigSection(eczlib::ConfigSectionName({"CONFIG=2"}));
  EXPECT_TRUE(engine->OpenTargetDatabase());
  EXPECT_TRUE(window.events.empty());
  EXPECT_EQ(engine->target().name(), Target());
}

TEST_F(OpenTarget, FailedConnectionIsReportedAndALaterPressReadsTheFileAgain) {
  WriteConfig("[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + "missing/\r\n");
  EXPECT_FALSE(engine->OpenTargetDatabase());
  ASSERT_EQ(window.Boxes().size(), 1u);
  EXPECT_EQ(window.events.size(), 1u);  // no focus, no status
  const std::string box = window.Boxes()[0];
  EXPECT_TRUE(IsFailureBox(box));
  EXPECT_NE(box.find(dir.folder() + "missing/ECZANE.FDB", kFailurePrefix.size()), std::string::npos) << box;
  EXPECT_FALSE(engine->target().Connected());
  EXPECT_FALSE(engine->target_transaction().Active());

  WriteConfig("[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + "\r\n");
  window.events.clear();
  EXPECT_TRUE(engine->OpenTargetDatabase());
  EXPECT_TRUE(window.events.empty());
  EXPECT_TRUE(engine->target_transaction().Active());
}

TEST_F(OpenTarget, ServerTipChoosesTheForm) {
  struct Case {
    const char* line;  // the ServerTip line, or nullptr for none
    bool server;
  } cases[] = {
      {"ServerTip= 2 ", true}, {"ServerTip=20", true}, {"ServerTip=\t2", true}, {"ServerTip='2'", true},
      {"ServerTip=1", false},  {"ServerTip=", false},  {"ServerTip=3", false},  {"ServerTip=12", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    const std::string shown = c.line ? c.line : "(no ServerTip)";
    WriteConfig("[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + "\r\n" + (c.line ? std::string(c.line) + "\r\n" : ""));
    NewEngine();
    if (c.server) {
      // No ServerName: the name starts with the colon, and that is no file.
      EXPECT_FALSE(engine->OpenTargetDatabase()) << shown;
      EXPECT_EQ(engine->target().name(), ":" + Target()) << shown;
      ASSERT_EQ(window.Boxes().size(), 1u) << shown;
      EXPECT_TRUE(IsFailureBox(window.Boxes()[0])) << shown;
    } else {
      EXPECT_TRUE(engine->OpenTargetDatabase()) << shown;
      EXPECT_EQ(engine->target().name(), Target()) << shown;
      EXPECT_TRUE(window.events.empty()) << shown;
    }
  }
}

TEST_F(OpenTarget, MissingSectionTriesTheDefaultDatabase) {
  WriteConfig("[ECZ_CONFIG2]\r\nDataDir=" + dir.folder() + "\r\n");
  EXPECT_FALSE(engine->OpenTargetDatabase());
  EXPECT_EQ(engine->target().name(), "C:\\TELVIR\\DATABASE\\ECZANE.FDB");
  ASSERT_EQ(window.Boxes().size(), 1u);
  EXPECT_TRUE(IsFailureBox(window.Boxes()[0]));
  EXPECT_FALSE(engine->target().Connected());
}

// A database trigger that refuses every new transaction lets the attach
// succeed while starting IBTR fails: the database stays open without one.
TEST_F(OpenTarget, OpenWithoutATransaction) {
  {
    support::Conn c(Target());
    c.Exec("CREATE EXCEPTION E_NO_TRANSACTION 'no new transactions here'");
    c.Exec("CREATE TRIGGER T_NO_TRANSACTION ACTIVE ON TRANSACTION START AS BEGIN EXCEPTION E_NO_TRANSACTION; END");
  }
  EXPECT_TRUE(engine->OpenTargetDatabase());
  ASSERT_EQ(window.Boxes().size(), 1u);
  EXPECT_TRUE(IsFailureBox(window.Boxes()[0]));
  EXPECT_NE(window.Boxes()[0].find("no new transactions here"), std::string::npos) << window.Boxes()[0];
  EXPECT_TRUE(engine->target().Connected());
  EXPECT_FALSE(engine->target_transaction().Active());

  window.events.clear();
  EXPECT_TRUE(engine->OpenTargetDatabase());
  EXPECT_TRUE(window.events.empty());
}

}  // namespace
