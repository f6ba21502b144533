// A broken DATA.FDB: whatever is wrong with it, the operator sees the client's
// reason, what the target had committed stays, the stock items stay as they
// were, and a run with a sound DATA.FDB rebuilds the full content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "server/scenario.h"

using scenario::Program;
using scenario::RunOutcome;
using scenario::Template;
using support::Conn;
using support::TempDir;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string RandomBytes(size_t n) {
  std::mt19937 gen(12345);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

struct SourceFault {
  std::string name;
  std::function<void(const std::string& data_fdb)> damage;
  std::string expected;  // part of the error text (or the whole box text)
  int stages_done;       // stages complete when it stopped; -1: nothing changed
  bool refused = false;  // a precondition box instead of an escaping error
  bool started = false;  // found once the run was under way (the button disabled)
};

void Drop(const std::string& path, const std::string& sql) {
  Conn c(path);
  c.Exec(sql);
}

// Every table of the target as the template has it, with its keys.
const scenario::Snapshot& TemplateTables() {
  static const scenario::Snapshot tables = [] {
    TempDir dir;
    Template::Get().CopyTo(dir);
    Conn t(dir.folder() + texts::kTargetFileName);
    return scenario::Tables(t);
  }();
  return tables;
}

class FaultSource : public ::testing::Test {
 protected:
  // Damages DATA.FDB, runs, checks the outcome, then runs again on a sound
  // DATA.FDB in a later program start.
  void Check(const SourceFault& f) {
    SCOPED_TRACE(f.name);
    TempDir dir;
    Template::Get().CopyTo(dir);
    const std::string data = dir.folder() + texts::kSourceFileName;
    f.damage(data);
    {
      Program p(dir.folder(), data);
      ASSERT_TRUE(p.engine.OpenTargetDatabase());
      RunOutcome r = scenario::Run(p.engine);
      if (f.refused) {
        EXPECT_FALSE(r.escaped) << r.error;
        EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Dikkat|" + f.expected});
        EXPECT_EQ(p.window.Statuses(), std::vector<std::string>{});
      } else {
        ASSERT_TRUE(r.escaped) << "the run ended as if nothing were wrong";
        EXPECT_NE(r.error.find(f.expected), std::string::npos) << r.error;
        // The top-level error report shows the client's own text, not ours.
        EXPECT_TRUE(p.window.Boxes().empty()) << p.window.Boxes().front();
        // Before the button was disabled it stays enabled; after, it stays
        // disabled until the program ends.
        EXPECT_EQ(p.window.enabled, f.stages_done < 0 && !f.started);
      }
      // What was committed is visible to another connection now, and the
      // stock items are as they were.
      Conn t(dir.folder() + texts::kTargetFileName);
      if (f.stages_done < 0) {
        const scenario::Snapshot before = scenario::Tables(t);
        EXPECT_TRUE(scenario::SameContent(before, TemplateTables())) << "a table changed";
      }
      EXPECT_TRUE(scenario::SameContent(scenario::Content(t), scenario::AfterStages(f.stages_done)));
      EXPECT_TRUE(scenario::SameContent(scenario::StockItems(t), Template::Get().stock()));
    }
    // At program end pending work is committed: still nothing lost or broken.
    {
      Conn t(dir.folder() + texts::kTargetFileName);
      EXPECT_TRUE(scenario::SameContent(scenario::Content(t), scenario::AfterStages(f.stages_done)));
    }
    // A sound DATA.FDB, a new program start: the full content again.
    std::filesystem::remove_all(data);
    std::filesystem::copy_file(Template::Get().source(), data);
    Program p(dir.folder(), data);
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    Conn t(dir.folder() + texts::kTargetFileName);
    EXPECT_TRUE(scenario::SameContent(scenario::Content(t), Template::Get().expected()));
  }
};

TEST_F(FaultSource, FileThatIsNoDatabaseIsRefusedBeforeAnythingChanges) {
  const SourceFault faults[] = {
      {"random bytes",
       [](const std::string& p) { support::WriteFile(p, RandomBytes(64 * 1024)); },
       "is not a valid database", -1},
      {"a short text file",
       [](const std::string& p) { support::WriteFile(p, "[ECZ_CONFIG]\r\nDataDir=C:\\\r\n"); },
       "File size is less than expected", -1},
      {"an empty file",
       [](const std::string& p) { support::WriteFile(p, ""); },
       "I/O error during \"read\" operation", -1},
      {"a folder named DATA.FDB",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::create_directory(p);
       },
       texts::kNoSourceFile, -1, true},
  };
  for (const auto& f : faults) Check(f);
}

TEST_F(FaultSource, TruncatedFile) {
  const SourceFault faults[] = {
      {"cut to its header page",
       [](const std::string& p) { support::WriteFile(p, ReadFile(p).substr(0, 8192)); },
       "I/O error during \"read\" operation", -1},
      {"cut in half",
       [](const std::string& p) {
         std::string b = ReadFile(p);
         support::WriteFile(p, b.substr(0, b.size() / 2));
       },
       "I/O error during \"read\" operation", -1},
  };
  for (const auto& f : faults) Check(f);
}

// Every source table is read once before the purge: a table or column that
// is not there, or a DATA.FDB that is no payment information database at
// all, ends the run with the server's reason before anything changes.
TEST_F(FaultSource, MissingTableIsFoundBeforeThePurge) {
  const SourceFault faults[] = {
      {"no RECETETIPI", [](const std::string& p) { Drop(p, "DROP TABLE RECETETIPI"); }, "RECETETIPI", -1, false, true},
      {"no URUNUYARI", [](const std::string& p) { Drop(p, "DROP TABLE URUNUYARI"); }, "URUNUYARI", -1, false, true},
      {"no URUNENDIKASYON", [](const std::string& p) { Drop(p, "DROP TABLE URUNENDIKASYON"); }, "URUNENDIKASYON", -1, false, true},
      {"no URUNTESHIS", [](const std::string& p) { Drop(p, "DROP TABLE URUNTESHIS"); }, "URUNTESHIS", -1, false, true},
      {"a copy of ECZANE.FDB",
       [](const std::string& p) {
         std::filesystem::remove(p);
         std::filesystem::copy_file(std::filesystem::path(p).parent_path() / texts::kTargetFileName, p);
       },
       "Table unknown\nRECETETIPI", -1, false, true},
  };
  for (const auto& f : faults) Check(f);
}

TEST_F(FaultSource, MissingColumnIsFoundBeforeThePurge) {
  const SourceFault faults[] = {
      {"RECETETIPI without RECTIP", [](const std::string& p) { Drop(p, "ALTER TABLE RECETETIPI DROP RECTIP"); },
       "RECTIP", -1, false, true},
      {"URUNUYARI without ACIKLAMA", [](const std::string& p) { Drop(p, "ALTER TABLE URUNUYARI DROP ACIKLAMA"); },
       "ACIKLAMA", -1, false, true},
      {"URUNENDIKASYON without BARKOD",
       [](const std::string& p) { Drop(p, "ALTER TABLE URUNENDIKASYON DROP BARKOD"); }, "BARKOD", -1, false, true},
      {"URUNTESHIS without DOKTOR", [](const std::string& p) { Drop(p, "ALTER TABLE URUNTESHIS DROP DOKTOR"); },
       "DOKTOR", -1, false, true},
  };
  for (const auto& f : faults) Check(f);
}

}  // namespace
