// The pharmacy's surroundings, each made for real: a DATA.FDB set read-only,
// a Firebird user who does not own the database, a check that must leave the
// header pages alone, folders with Turkish letters under a Turkish locale, and
// a full disk, a shut down or read-only database, missing rights.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "../cli/child.h"
#include "db/platform.h"
#include "db/text.h"
#include "scenario.h"
#include "server_env.h"
#include "transfer/check.h"
#include "transfer/error_texts.h"

using scenario::Program;
using scenario::Template;
using support::Conn;
using support::TempDir;

namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// One of Firebird's tools on a local file, the settings' login in its
// environment (never on its command line); what it wrote.
std::string Tool(const std::string& command) {
  const eczlib::Settings settings = eczlib::LoadSettings();
  setenv("ISC_USER", settings.user_name.c_str(), 1);
  setenv("ISC_PASSWORD", settings.password.c_str(), 1);
  std::string out;
  std::FILE* f = popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  for (size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  const int status = f ? pclose(f) : -1;
  unsetenv("ISC_USER");
  unsetenv("ISC_PASSWORD");
  EXPECT_EQ(status, 0) << command << "\n" << out;
  return out;
}

// The header's forced writes, read-only mode and sweep interval, as
// `fbstat -h` shows them.
std::string HeaderItems(const std::string& file) {
  std::istringstream in(Tool("fbstat -h " + Quoted(file)));
  std::string items;
  for (std::string line; std::getline(in, line);)
    if (Contains(line, "Attributes") || Contains(line, "Sweep interval")) items += line + "\n";
  return items;
}

std::string RandomName(const std::string& prefix) {
  std::random_device rd;
  return prefix + std::to_string(rd() % 1000000);
}

struct Pharmacy {
  explicit Pharmacy(const std::string& server_name = "", const std::string& prefix = "aktarim-test-") : dir(prefix) {
    Template::Get().CopyTo(dir);
    scenario::WriteConfig(dir.folder(), dir.folder(), server_name);
    server = server_name;
  }
  std::string target() const { return dir.folder() + texts::kTargetFileName; }
  std::string source() const { return dir.folder() + texts::kSourceFileName; }
  // The target as another connection reaches it.
  std::string reached() const { return server.empty() ? target() : server + ":" + target(); }
  TempDir dir;
  std::string server;
};

enum class Mode { kPerRow, kOneTransaction, kCheck };
const Mode kModes[] = {Mode::kPerRow, Mode::kOneTransaction, Mode::kCheck};
const char* Name(Mode m) { return m == Mode::kPerRow ? "per row" : m == Mode::kCheck ? "check" : "one transaction"; }

// A whole run (or check) on the pharmacy, as the console makes it: the check
// exists before the target is opened. An error that escapes fails the test.
void RunWhole(Pharmacy& ph, Mode mode, const eczlib::Settings& settings = eczlib::LoadSettings(),
              bool* header_refused = nullptr) {
  Program p(ph.dir.folder(), ph.source(), settings);
  std::unique_ptr<transfer::Check> check;
  if (mode == Mode::kCheck) check = std::make_unique<transfer::Check>(p.engine);
  if (mode == Mode::kOneTransaction) p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
  ASSERT_TRUE(p.engine.OpenTargetDatabase()) << ::testing::PrintToString(p.window.Boxes());
  if (header_refused) *header_refused = p.engine.target().header_items_refused();
  try {
    if (check) {
      EXPECT_TRUE(check->Run().completed);
    } else {
      p.engine.RunTransfer();
      EXPECT_EQ(p.window.Boxes().back(), "Uyarı|İşlem Tamam");
    }
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
}

void ExpectContent(const Pharmacy& ph, Mode mode) {
  Conn t(ph.reached());
  EXPECT_TRUE(scenario::SameContent(scenario::Content(t), mode == Mode::kCheck ? Template::Get().before()
                                                                                : Template::Get().expected()));
}

// A DATA.FDB meant for read-only media is only read: every mode uses it,
// and its header stays as it was.
TEST(Environment, AReadOnlySourceIsReadInEveryMode) {
  for (const std::string& server_name : {std::string(), server::Server().Name()}) {
    for (Mode mode : kModes) {
      SCOPED_TRACE(std::string(Name(mode)) + (server_name.empty() ? ", embedded" : ", through the server"));
      Pharmacy ph(server_name);
      Tool("gfix -mode read_only " + Quoted(ph.source()));
      const std::string before = HeaderItems(ph.source());
      ASSERT_TRUE(Contains(before, "read only")) << before;
      RunWhole(ph, mode);
      ExpectContent(ph, mode);
      EXPECT_EQ(HeaderItems(ph.source()), before);
    }
  }
}

// The check promises to write nothing: not even the header items a run's
// connection sets (forced writes, the sweep interval). A run still sets them.
TEST(Environment, ACheckLeavesTheHeadersAsTheyWere) {
  Pharmacy ph;
  for (const std::string& file : {ph.target(), ph.source()}) {
    Tool("gfix -write async " + Quoted(file));
    Tool("gfix -housekeeping 0 " + Quoted(file));
  }
  const std::string target = HeaderItems(ph.target()), source = HeaderItems(ph.source());
  ASSERT_FALSE(Contains(target, "force write")) << target;
  RunWhole(ph, Mode::kCheck);
  EXPECT_EQ(HeaderItems(ph.target()), target);
  EXPECT_EQ(HeaderItems(ph.source()), source);

  RunWhole(ph, Mode::kPerRow);
  EXPECT_TRUE(Contains(HeaderItems(ph.target()), "force write"));
  EXPECT_TRUE(Contains(HeaderItems(ph.target()), "Sweep interval:\t\t20000"));
}

// A Firebird user of the server's own security database who owns neither
// database, granted what the run needs, runs every mode; the headers stay.
// Without a grant on one table the run ends, explained.
class NonOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = RandomName("ECZACI");
    std::random_device rd;
    for (int i = 0; i < 16; ++i) password_ += "abcdefghkmnpqrstuvwxyz23456789"[rd() % 30];
    Conn admin(ph_.reached());
    admin.Exec("CREATE USER " + name_ + " PASSWORD '" + password_ + "'");
    created_ = true;
  }
  void TearDown() override {
    if (created_) Conn(ph_.reached()).Exec("DROP USER " + name_);
  }
  void Grant(const std::vector<std::string>& target_tables) {
    {
      Conn t(ph_.reached());
      for (const auto& table : target_tables) t.Exec("GRANT ALL ON " + table + " TO " + name_);
      for (const char* g : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
        t.Exec(std::string("GRANT USAGE ON GENERATOR ") + g + " TO " + name_);
    }
    Conn s(ph_.source());
    for (const char* table : {"RECETETIPI", "URUNUYARI", "URUNENDIKASYON", "URUNTESHIS"})
      s.Exec(std::string("GRANT SELECT ON ") + table + " TO " + name_);
  }
  eczlib::Settings Settings() const {
    eczlib::Settings s = eczlib::LoadSettings();
    s.user_name = name_;
    s.password = password_;
    return s;
  }
  Pharmacy ph_{server::Server().Name()};
  std::string name_, password_;
  bool created_ = false;
};

TEST_F(NonOwner, RunsEveryModeWithItsGrants) {
  Grant({"STOK", "URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"});
  const std::string header = HeaderItems(ph_.target());
  for (Mode mode : {Mode::kCheck, Mode::kPerRow, Mode::kOneTransaction}) {
    SCOPED_TRACE(Name(mode));
    bool refused = false;
    RunWhole(ph_, mode, Settings(), &refused);
    EXPECT_EQ(refused, mode != Mode::kCheck) << "the check sends no header items";
    ExpectContent(ph_, mode);
    EXPECT_EQ(HeaderItems(ph_.target()), header);
  }
}

TEST_F(NonOwner, WithoutAGrantTheRunEndsExplained) {
  Grant({"STOK", "URUNUYARI", "ENDIKASYON", "STOKTANIM"});
  Program p(ph_.dir.folder(), ph_.source(), Settings());
  ASSERT_TRUE(p.engine.OpenTargetDatabase());
  try {
    p.engine.RunTransfer();
    ADD_FAILURE() << "the run did not fail";
  } catch (const std::exception& e) {
    EXPECT_EQ(transfer::ExplainError(e), texts::kExplainNoRights) << e.what();
  }
}

// The opening of a database the server keeps shut, or that is read-only: the
// run's first write, or the opening itself, says so, without the advice on
// firewalls and networks.
TEST(Environment, AShutDownOrReadOnlyTargetIsExplained) {
  for (const std::string& server_name : {std::string(), server::Server().Name()}) {
    SCOPED_TRACE(server_name.empty() ? "embedded" : "through the server");
    {
      Pharmacy ph(server_name);
      Tool("gfix -shut full -force 0 " + Quoted(ph.target()));
      Program p(ph.dir.folder(), ph.source());
      EXPECT_FALSE(p.engine.OpenTargetDatabase());
      ASSERT_EQ(p.window.Boxes().size(), 1u);
      EXPECT_TRUE(Contains(p.window.Boxes()[0], std::string("\r\r") + texts::kExplainShutdown + "\r"))
          << p.window.Boxes()[0];
      EXPECT_FALSE(Contains(p.window.Boxes()[0], "Firewall"));
    }
    {
      Pharmacy ph(server_name);
      Tool("gfix -mode read_only " + Quoted(ph.target()));
      Program p(ph.dir.folder(), ph.source());
      ASSERT_TRUE(p.engine.OpenTargetDatabase());
      EXPECT_FALSE(scenario::Run(p.engine).escaped);
      ASSERT_EQ(p.window.Boxes().size(), 1u);
      const std::string head = eczlib::ApplicationTitle() + "|" + texts::kPurgeFailed + "\r" +
                               texts::kExplainReadOnlyTarget + "\rattempted update on read-only database";
      EXPECT_EQ(p.window.Boxes()[0].substr(0, head.size()), head) << p.window.Boxes()[0];
    }
  }
}

// ECZANE.FDB alone on a small file system that fills during the run.
class SmallDisk {
 public:
  SmallDisk() {
    if (::mount("tmpfs", dir_.str().c_str(), "tmpfs", 0, "size=4m") != 0) throw std::runtime_error("mount failed");
  }
  ~SmallDisk() { ::umount2(dir_.str().c_str(), MNT_DETACH); }
  std::string folder() const { return dir_.folder(); }

 private:
  TempDir dir_;
};

TEST(Environment, AFullDiskIsExplained) {
  for (const std::string& server_name : {std::string(), server::Server().Name()}) {
    SCOPED_TRACE(server_name.empty() ? "embedded" : "through the server");
    Pharmacy ph(server_name);
    // Diagnoses that need more pages than the disk has left.
    Conn(ph.source()).Exec("INSERT INTO URUNTESHIS SELECT '" + scenario::Barcode1(1) +
                           "', 'Dr', LPAD(A.RDB$RELATION_ID * 1000 + B.RDB$RELATION_ID, 1000, 'x') "
                           "FROM RDB$RELATIONS A, RDB$RELATIONS B");
    SmallDisk disk;
    std::filesystem::copy_file(ph.target(), disk.folder() + texts::kTargetFileName);
    scenario::WriteConfig(ph.dir.folder(), disk.folder(), server_name);
    // What is left is far less than the run writes.
    const auto space = std::filesystem::space(disk.folder());
    support::WriteFile(disk.folder() + "filler", std::string(space.available - 64 * 1024, 'x'));
    Program p(ph.dir.folder(), ph.source());
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    try {
      p.engine.RunTransfer();
      ADD_FAILURE() << "the run did not fail" << ::testing::PrintToString(p.window.Boxes());
    } catch (const std::exception& e) {
      EXPECT_EQ(transfer::KindOf(e), transfer::ErrorKind::kDiskFull) << e.what();
      EXPECT_EQ(transfer::ExplainError(e, transfer::ErrorSide::kTarget), texts::kExplainDiskFullTarget);
    }
  }
}

// A stock item whose name holds a letter code page 1254 lacks (its column in
// UTF8) ends the run in every mode, the check's included, naming the item and
// its barcode: where a first stage's lookup finds it, and where only the
// second diagnosis pass's walk of the stock items with a second barcode reads
// it (item 39: no source row names its barcodes; an item of its own before
// every other), embedded and through the server, whose client fetches rows
// ahead.
TEST(Environment, AStockNameCodePage1254CannotShowNamesTheItem) {
  const std::string omega = "_UTF8 X'CEA9'";  // a Greek letter
  struct Case {
    const char* what;
    std::string made;  // the item, after STOKADI became UTF8
    std::string named;
    bool server;
  } cases[] = {
      {"found by a first stage's lookup", "UPDATE STOK SET STOKADI = STOKADI || " + omega + " WHERE SKOD = 10",
       "Stok 10, barkod " + scenario::Barcode1(1), false},
      {"read by the second pass's walk", "UPDATE STOK SET STOKADI = STOKADI || " + omega + " WHERE SKOD = 390",
       "Stok 390, barkod " + scenario::Barcode1(39), false},
      {"read by the second pass's walk, through the server",
       "UPDATE STOK SET STOKADI = STOKADI || " + omega + " WHERE SKOD = 390", "Stok 390, barkod " + scenario::Barcode1(39),
       true},
      {"the first item of the second pass's walk",
       "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (1, _UTF8 'İLK ' || " + omega + ", '111', 'BK2-1')",
       "Stok 1, barkod BK2-1", false},
  };
  for (const Case& c : cases) {
    for (Mode mode : kModes) {
      SCOPED_TRACE(std::string(c.what) + ", " + Name(mode));
      Pharmacy ph(c.server ? server::Server().Name() : std::string());
      {
        Conn t(ph.target());
        t.Exec("ALTER TABLE STOK ADD STOKADI_UTF8 VARCHAR(60) CHARACTER SET UTF8");
        t.Exec("UPDATE STOK SET STOKADI_UTF8 = STOKADI");
        t.Exec("ALTER TABLE STOK DROP STOKADI");
        t.Exec("ALTER TABLE STOK ALTER STOKADI_UTF8 TO STOKADI");
        t.Exec(c.made);
      }
      Program p(ph.dir.folder(), ph.source());
      std::unique_ptr<transfer::Check> check;
      if (mode == Mode::kCheck) check = std::make_unique<transfer::Check>(p.engine);
      if (mode == Mode::kOneTransaction) p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
      ASSERT_TRUE(p.engine.OpenTargetDatabase());
      try {
        if (check)
          check->Run();
        else
          p.engine.RunTransfer();
        ADD_FAILURE() << "the run did not fail";
      } catch (const std::exception& e) {
        EXPECT_EQ(transfer::KindOf(e), transfer::ErrorKind::kStockText) << e.what();
        EXPECT_TRUE(Contains(transfer::ExplainError(e), ": " + c.named + ". ")) << transfer::ExplainError(e);
        if (c.made.find("SKOD = 10") == std::string::npos) continue;
        // The same error where only the item's code, or only a barcode, is known.
        const auto* error = dynamic_cast<const fb::Error*>(&e);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(Contains(transfer::ExplainError(transfer::StockTextError(*error, 10, "")), ": Stok 10. "));
        EXPECT_TRUE(Contains(transfer::ExplainError(transfer::StockTextError(*error, 0, "869")), ": barkod 869. "));
      }
    }
  }
}

// Folders with Turkish letters, under the C locale and a Turkish one: the
// console opens them (directly and through the server), and make-sample
// writes into one.
TEST(Environment, FoldersWithTurkishLettersOpenUnderEveryLocale) {
  // A missing locale would leave the children in C's, silently.
  locale_t turkish = newlocale(LC_ALL_MASK, "tr_TR.UTF-8", locale_t(0));
  ASSERT_NE(turkish, locale_t(0)) << "no tr_TR.UTF-8 locale (scripts/setup makes it)";
  freelocale(turkish);
  for (const std::string& server_name : {std::string(), server::Server().Name()}) {
    for (const char* locale : {"C", "tr_TR.UTF-8"}) {
      SCOPED_TRACE(std::string(locale) + (server_name.empty() ? ", embedded" : ", through the server"));
      Pharmacy ph(server_name, "Eczane Şube Masaüstü ığüşöç-");
      child::Result r = child::Run(AKTARIM_CLI, {"--program-folder", ph.dir.folder(), "--data", ph.source()},
                                   {{"LC_ALL", locale}});
      EXPECT_EQ(r.status, 0) << r.err;
      ExpectContent(ph, Mode::kPerRow);
    }
  }
  TempDir dir("Masaüstü Şube-");
  child::Result r = child::Run(AKTARIM_MAKE_SAMPLE, {"--scale", "0.001", dir.str()}, {{"LC_ALL", "tr_TR.UTF-8"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(platform::FileExists(dir.folder() + texts::kTargetFileName));
  EXPECT_TRUE(platform::FileExists(dir.folder() + texts::kSourceFileName));
}

}  // namespace
