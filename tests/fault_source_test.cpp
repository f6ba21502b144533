// A broken DATA.FDB: whatever is wrong with it, the operator sees the client's
// reason, what the target had committed stays, the stock items stay as they
// were, and a run with a sound DATA.FDB rebuilds the full content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "pharmacy.h"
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

// The source's diagnoses with the doctor in UTF8.
const char* const kUtf8Doctors =
    "CREATE TABLE URUNTESHIS (BARKOD VARCHAR(20), DOKTOR VARCHAR(200) CHARACTER SET UTF8, ACIKLAMA BLOB SUB_TYPE TEXT)";

// A value a stage reads that it cannot read as it needs it (a prescription
// type that is no integer, or too large for one; a text code page 1254
// cannot show): every value is read before the purge as its stage reads
// it, so the run ends with the target untouched.
TEST_F(FaultSource, UnreadableValueIsFoundBeforeThePurge) {
  const SourceFault faults[] = {
      {"a prescription type of letters",
       [](const std::string& p) {
         Drop(p, "ALTER TABLE RECETETIPI ALTER RECTIP TYPE VARCHAR(10)");
         Drop(p, "INSERT INTO RECETETIPI VALUES ('8690000000001', 'A')");
       },
       "'A' is not a valid integer value (column \"RECTIP\")", -1, false, true},
      {"a prescription type of 5,000,000,000",
       [](const std::string& p) {
         Drop(p, "ALTER TABLE RECETETIPI ALTER RECTIP TYPE DOUBLE PRECISION");
         Drop(p, "INSERT INTO RECETETIPI VALUES ('8690000000001', 5000000000)");
       },
       "Integer overflow reading column \"RECTIP\"", -1, false, true},
      {"a doctor in UTF8 with a Greek letter",
       [](const std::string& p) {
         Drop(p, "DROP TABLE URUNTESHIS");
         Drop(p, kUtf8Doctors);
         Drop(p, "INSERT INTO URUNTESHIS VALUES ('8690000000001', 'Dr', 'x')");
         Drop(p, "INSERT INTO URUNTESHIS VALUES ('8690000000001', _UTF8 x'CEB2', 'x')");
       },
       "Cannot transliterate character between character sets", -1, false, true},
  };
  for (const auto& f : faults) Check(f);
}

// Rows committed to DATA.FDB by someone else while a run is under way (here
// when the first failed write's box is shown, after the purge) are no part of
// that run: the source is read as one snapshot, so they neither arrive nor
// end the run with a value it cannot read.
TEST(SourceSnapshot, RowsCommittedDuringTheRunAreNotSeen) {
  for (const auto mode : {transfer::RunMode::kPerRowCommit, transfer::RunMode::kSingleTransaction}) {
    SCOPED_TRACE(mode == transfer::RunMode::kPerRowCommit ? "every row committed" : "one transaction");
    support::Pharmacy p;
    p.engine.SetRunMode(mode);
    p.AddStock(1, "Bir", "111", std::nullopt);
    p.AddStock(2, "Iki", "222", std::nullopt);
    p.target().Exec("ALTER TABLE STOK ADD CONSTRAINT STOK_RECTIP CHECK (RECTIP IS NULL OR RECTIP <> 9)");
    p.source().Exec("DROP TABLE URUNTESHIS");
    p.source().Exec(kUtf8Doctors);
    p.source().Exec("INSERT INTO RECETETIPI VALUES ('111', 9)");  // refused: its box comes after the purge
    p.source().Exec("INSERT INTO RECETETIPI VALUES ('222', 3)");
    p.AddSourceDiagnosis("111", "Dr", "t");
    bool committed = false;
    p.window.on_box = [&](const std::string&, const std::string& caption) {
      if (committed || caption != "Dikkat") return;
      committed = true;
      Conn other(p.source_path());
      other.Exec("INSERT INTO URUNUYARI VALUES ('222', 'sonradan')");
      other.Exec("INSERT INTO URUNTESHIS VALUES ('222', _UTF8 x'CEB2', 'okunamaz')");
    };
    const RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_TRUE(committed);
    ASSERT_EQ(p.window.Boxes().size(), 2u);
    EXPECT_EQ(p.window.Boxes()[1], "Uyarı|İşlem Tamam");
    EXPECT_EQ(p.target().Rows("SELECT SKOD, RECTIP FROM STOK ORDER BY SKOD"), (std::vector<std::string>{"1|<null>", "2|3"}));
    EXPECT_EQ(p.target().Rows("SELECT SKOD FROM URUNUYARI"), std::vector<std::string>{});
    EXPECT_EQ(p.target().Rows("SELECT SKOD, DOKTOR FROM URUNTESHIS"), std::vector<std::string>{"1|Dr"});
  }
}

}  // namespace
