// The run in one transaction of the target, on the embedded engine: a
// completed run leaves exactly what the program's own way (every row
// committed on its own) leaves, keys and boxes included, and a check reports
// it (tests/support/modes.h); a refused write undoes only itself; a run that
// does not complete leaves the target exactly as it was. Killed runs, a dying
// server and locks of other users are in tests/server.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "modes.h"
#include "sample.h"
#include "server/scenario.h"

using scenario::Program;
using scenario::RunOutcome;
using scenario::Snapshot;
using scenario::Template;
using support::Conn;
using support::TempDir;
using transfer::RunMode;

namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string TargetOf(const TempDir& dir) { return dir.folder() + texts::kTargetFileName; }
std::string SourceOf(const TempDir& dir) { return dir.folder() + texts::kSourceFileName; }

void CopyPharmacy(const TempDir& from, const TempDir& to) {
  for (const char* f : {texts::kTargetFileName, texts::kSourceFileName})
    fs::copy_file(from.path() / f, to.path() / f, fs::copy_options::overwrite_existing);
  scenario::WriteConfig(to.folder(), to.folder());
}

void ExecAll(const std::string& path, const std::vector<std::string>& statements) {
  Conn c(path);
  for (const auto& sql : statements) c.Exec(sql);
}

// ------------------------------------------------------------ same result

// A generated pharmacy of a few hundred stock items with its DATA.FDB, made
// once for the suite; each run works on a copy.
class SameResult : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sample_ = new TempDir;
    sample::Options o;
    o.scale = 0.02;
    o.seed = 20261215;
    sample::Generate(support::Client(), support::Params(), sample_->str(), o);
  }
  static void TearDownTestSuite() {
    delete sample_;
    sample_ = nullptr;
  }

  // Every mode on copies of the sample, prepared by `prepare`, each run while
  // `around` holds whatever it holds (another user's lock); the default
  // mode's run completes.
  static modes::Runs EveryMode(
      const std::function<void(const TempDir&)>& prepare = {},
      const std::function<void(const std::string&, const std::function<void()>&)>& around = {}) {
    TempDir dir;
    CopyPharmacy(*sample_, dir);
    if (prepare) prepare(dir);
    modes::Options options;
    options.around = around;
    modes::Runs runs = modes::RunEveryMode(dir.path(), options);
    EXPECT_FALSE(runs.per_row.escaped) << runs.per_row.error;
    EXPECT_EQ(runs.per_row.end, transfer::RunEnd::kCompleted);
    return runs;
  }

  static TempDir* sample_;
};

TempDir* SameResult::sample_ = nullptr;

TEST_F(SameResult, CompletedRunLeavesWhatThePerRowRunLeaves) {
  const modes::Runs runs = EveryMode();
  // The sample reaches every stage, or the comparison proves little.
  for (const char* table : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON"})
    EXPECT_GT(runs.per_row.after.tables.at(table).size(), 50u) << table;
}

// Refusals in every written table: a constraint on the stock items'
// prescription type, texts too long for their column (warnings, indication
// names, doctors), a trigger that refuses some indication names, one that
// refuses some indication links after writing a row elsewhere, a constraint
// on diagnoses; and a stock item that another user holds locked.
TEST_F(SameResult, RefusedWritesInEveryStageAreReportedAndLostAlike) {
  const auto prepare = [](const TempDir& dir) {
    ExecAll(SourceOf(dir), {
        "ALTER TABLE URUNUYARI ALTER ACIKLAMA TYPE VARCHAR(4000)",
        "UPDATE URUNUYARI SET ACIKLAMA = ACIKLAMA || '" + std::string(2000, 'W') +
            "' WHERE MOD(CHAR_LENGTH(ACIKLAMA), 5) = 0",
        "ALTER TABLE URUNENDIKASYON ALTER ACIKLAMA TYPE VARCHAR(600)",
        "UPDATE URUNENDIKASYON SET ACIKLAMA = ACIKLAMA || '" + std::string(260, 'E') +
            "' WHERE MOD(CHAR_LENGTH(ACIKLAMA), 7) = 3",
        "ALTER TABLE URUNTESHIS ALTER DOKTOR TYPE VARCHAR(600)",
        "UPDATE URUNTESHIS SET DOKTOR = DOKTOR || '" + std::string(210, 'D') +
            "' WHERE MOD(CHAR_LENGTH(DOKTOR), 6) = 1",
    });
    ExecAll(TargetOf(dir), {
        "CREATE TABLE SPUR (TABLENAME VARCHAR(31), KEYVALUE INTEGER)",
        "CREATE EXCEPTION REFUSED 'refused by the pharmacy program'",
        "ALTER TABLE STOK ADD CONSTRAINT STOK_RECTIP_REFUSED CHECK (MOD(SKOD, 11) <> 4 OR RECTIP IS NULL)",
        "CREATE TRIGGER STOKTANIM_REFUSED FOR STOKTANIM AFTER INSERT AS BEGIN "
        "IF (NEW.TIP = 4 AND MOD(CHAR_LENGTH(NEW.ADI), 4) = 1) THEN EXCEPTION REFUSED; END",
        "CREATE TRIGGER ENDIKASYON_REFUSED FOR ENDIKASYON AFTER INSERT AS BEGIN "
        "IF (MOD(NEW.SKOD, 9) = 2) THEN BEGIN INSERT INTO SPUR VALUES ('ENDIKASYON', NEW.KAYNO); "
        "EXCEPTION REFUSED; END END",
        "ALTER TABLE URUNTESHIS ADD CONSTRAINT URUNTESHIS_REFUSED CHECK (MOD(SKOD, 7) <> 3)",
    });
  };
  // The first stock item the prescription type stage updates that no
  // constraint refuses.
  const auto locked_item = [](const std::string& folder) {
    Conn s(folder + texts::kSourceFileName), t(folder + texts::kTargetFileName);
    for (const auto& barcode : s.Rows("SELECT DISTINCT BARKOD FROM RECETETIPI WHERE BARKOD <> '' ORDER BY 1")) {
      const std::string skod = t.Scalar("SELECT FIRST 1 SKOD FROM STOK WHERE BARKOD1 = '" + barcode +
                                        "' OR BARKOD2 = '" + barcode + "' ORDER BY SKOD");
      if (!skod.empty() && std::stoi(skod) % 11 != 4) return skod;
    }
    ADD_FAILURE() << "no stock item to lock";
    return std::string("0");
  };
  const auto during = [&](const std::string& folder, const std::function<void()>& run) {
    Conn user(folder + texts::kTargetFileName);
    user.ExecNoCommit("UPDATE STOK SET FIYAT = FIYAT WHERE SKOD = " + locked_item(folder));
    run();
    user.Rollback();
  };
  const modes::Runs runs = EveryMode(prepare, during);
  const modes::Outcome& per_row = runs.per_row;

  // Every stage met its refusals, of every kind made: boxes by stage text and
  // reason.
  ASSERT_EQ(per_row.stats.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_GT(per_row.stats[i].failed, 0) << "nothing refused in " << per_row.stats[i].name;
  std::map<std::string, int> kinds;
  for (const auto& e : per_row.events) {
    const size_t cr = e.find('\r');
    if (!e.starts_with("box|Dikkat|") || cr == std::string::npos) continue;
    const std::string stage = e.substr(11, cr - 11);
    if (Contains(e, "update conflicts with concurrent update")) ++kinds[stage + ": lock"];
    if (Contains(e, "string right truncation")) ++kinds[stage + ": too long"];
    if (Contains(e, "refused by the pharmacy program")) ++kinds[stage + ": trigger"];
    if (Contains(e, "CHECK constraint")) ++kinds[stage + ": check"];
  }
  const std::string type = texts::kPrescriptionTypeFailed, warning = texts::kWarningFailed,
                    indication = texts::kIndicationFailed, diagnosis = texts::kDiagnosisFailed;
  EXPECT_EQ(kinds[type + ": lock"], 1);
  for (const auto& kind : {type + ": check", warning + ": too long", indication + ": too long",
                           indication + ": trigger", diagnosis + ": too long", diagnosis + ": check"})
    EXPECT_GT(kinds[kind], 0) << kind;
  // The links' trigger wrote elsewhere before refusing: undone with them.
  for (RunMode mode : {RunMode::kPerRowCommit, RunMode::kSingleTransaction})
    EXPECT_EQ(runs.in(mode).after.tables.at("SPUR"), std::vector<std::string>{}) << modes::ModeName(mode);
}

// ------------------------------------------------------------ a failed write undoes only itself

// Triggers on every written table refuse the rows of one stock item (and one
// indication name) after writing a row elsewhere and changing a stock item of
// the pharmacy's: all of it must go with the refused write, and nothing else.
TEST(SingleTransaction, RefusedWriteUndoesOnlyItselfAndWhatItsTriggerDid) {
  const std::string code = std::to_string(scenario::kLoneStockCode);
  const std::string side_effects = "INSERT INTO SPUR VALUES ('%T', NEW.KAYNO); "
                                   "UPDATE STOK SET FIYAT = 0, STOKADI = 'harmed' WHERE SKOD = 999; ";
  auto trigger = [&](const std::string& table, const char* event, const std::string& condition,
                     const char* key = "KAYNO") {
    std::string body = side_effects;
    body.replace(body.find("%T"), 2, table);
    body.replace(body.find("KAYNO"), 5, key);
    return "CREATE TRIGGER " + table + "_REFUSED FOR " + table + " AFTER " + event + " AS BEGIN IF (" + condition +
           ") THEN BEGIN " + body + "EXCEPTION REFUSED; END END";
  };

  Snapshot expected = Template::Get().expected();
  auto drop = [&](const std::string& table, const std::function<bool(const std::string&)>& refused) {
    std::vector<std::string> kept;
    for (const auto& row : expected[table])
      if (!refused(row)) kept.push_back(row);
    expected[table] = kept;
  };
  for (const char* table : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON"})
    drop(table, [&](const std::string& row) { return row.starts_with(code + "|"); });
  drop("ENDIKASYON", [](const std::string& row) { return row.ends_with("|4|KOAH"); });
  drop("STOKTANIM", [](const std::string& row) { return row == "4|KOAH"; });
  drop("STOK", [&](const std::string& row) { return row.starts_with(code + "|"); });
  for (const auto& row : Template::Get().before().at("STOK"))
    if (row.starts_with(code + "|")) expected["STOK"].push_back(row);
  expected["STOK"] = scenario::Sorted(expected["STOK"]);

  TempDir dir;
  Template::Get().CopyTo(dir);
  ExecAll(TargetOf(dir), {
      "CREATE TABLE SPUR (TABLENAME VARCHAR(31), KEYVALUE INTEGER)",
      "CREATE EXCEPTION REFUSED 'refused by the pharmacy program'",
      trigger("STOK", "UPDATE", "NEW.SKOD = " + code, "SKOD"),
      trigger("URUNUYARI", "INSERT", "NEW.SKOD = " + code),
      trigger("STOKTANIM", "INSERT", "NEW.TIP = 4 AND NEW.ADI = 'KOAH'"),
      trigger("ENDIKASYON", "INSERT", "NEW.SKOD = " + code),
      trigger("URUNTESHIS", "INSERT", "NEW.SKOD = " + code),
  });
  const modes::Runs runs = modes::RunEveryMode(dir.path());
  for (RunMode mode : {RunMode::kSingleTransaction, RunMode::kPerRowCommit}) {
    SCOPED_TRACE(modes::ModeName(mode));
    const modes::Outcome& o = runs.in(mode);
    EXPECT_FALSE(o.escaped) << o.error;
    const std::vector<std::string> boxes = o.Boxes();
    // One box per refused write, with the stage's text and the trigger's
    // reason: the item's row in each stage, and each source row naming KOAH
    // (its registration is tried anew every time).
    std::map<std::string, int> per_text;
    for (const auto& box : boxes) {
      if (box == "Uyarı|İşlem Tamam") continue;
      const size_t cr = box.find('\r');
      ASSERT_NE(cr, std::string::npos) << box;
      EXPECT_TRUE(Contains(box, "refused by the pharmacy program")) << box;
      ++per_text[box.substr(0, cr)];
    }
    EXPECT_EQ(per_text, (std::map<std::string, int>{{std::string("Dikkat|") + texts::kPrescriptionTypeFailed, 1},
                                                    {std::string("Dikkat|") + texts::kWarningFailed, 1},
                                                    {std::string("Dikkat|") + texts::kIndicationFailed, 1 + 8},
                                                    {std::string("Dikkat|") + texts::kDiagnosisFailed, 1}}));
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "Uyarı|İşlem Tamam");

    Conn t(o.target);
    EXPECT_TRUE(scenario::SameContent(scenario::Content(t), expected));
    EXPECT_TRUE(scenario::SameContent(scenario::StockItems(t), Template::Get().stock()));
    EXPECT_EQ(t.Rows("SELECT * FROM SPUR"), std::vector<std::string>{});
  }
}

// ------------------------------------------------------------ a run that does not complete

// An error that escapes a stage, at the start of each stage, in the middle of
// three, and at the final commit: the target afterwards is exactly as before
// the run, also once the program has ended (its end commits what its
// transaction still holds), and the next program start with the fault mended
// gives the full content. The faults in the middle are target rows that a
// stage's own check reads back and that the server cannot deliver: a
// computed column that fails for them. Up to the error, the run in one
// transaction and the check give what the default mode gives.
TEST(SingleTransaction, ErrorEscapingAStageLeavesTheTargetAsItWas) {
  const auto failing_for = [](const std::string& table, const std::string& condition) {
    return "ALTER TABLE " + table + " ADD UNREADABLE COMPUTED BY (CASE WHEN " + condition +
           " THEN CAST(CAST(KAYNO AS VARCHAR(12)) || 'x' AS INTEGER) ELSE 0 END)";
  };
  const struct {
    std::string name;
    std::vector<std::string> source_sql, target_sql, mend_target_sql;
    std::string error;  // part of the escaping error's text
    // Whether the other modes meet the same error: not at the closing
    // commit, which only the run in one transaction has (the default mode
    // commits every row, which the trigger then refuses from the 21st
    // diagnosis on; a check rolls back).
    bool every_mode = true;
  } cases[] = {
      {"no RECETETIPI: right after the purge", {"DROP TABLE RECETETIPI"}, {}, {}, "RECETETIPI"},
      {"no URUNUYARI: after the prescription types", {"DROP TABLE URUNUYARI"}, {}, {}, "URUNUYARI"},
      {"a warning that its stock item's second source row reads back",
       {}, {failing_for("URUNUYARI", "SKOD = 120")}, {"ALTER TABLE URUNUYARI DROP UNREADABLE"},
       "conversion error"},
      {"an indication name read back right after its registration",
       {}, {failing_for("STOKTANIM", "ADI = 'KOAH'")}, {"ALTER TABLE STOKTANIM DROP UNREADABLE"},
       "conversion error"},
      {"URUNTESHIS without DOKTOR: after three stages", {"ALTER TABLE URUNTESHIS DROP DOKTOR"}, {}, {}, "DOKTOR"},
      {"the final commit refused, after every stage",
       {},
       {"CREATE EXCEPTION REFUSED 'refused by the pharmacy program'",
        "CREATE TRIGGER REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN "
        "IF ((SELECT COUNT(*) FROM URUNTESHIS) > 20) THEN EXCEPTION REFUSED; END"},
       {"DROP TRIGGER REFUSE_COMMIT"},
       "refused by the pharmacy program",
       false},
      {"a diagnosis that the second barcode pass reads back",
       {}, {failing_for("URUNTESHIS", "SKOD = 50")}, {"ALTER TABLE URUNTESHIS DROP UNREADABLE"},
       "conversion error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Template::Get().CopyTo(dir);
    ExecAll(SourceOf(dir), c.source_sql);
    ExecAll(TargetOf(dir), c.target_sql);
    const modes::Outcome single = c.every_mode ? modes::RunEveryMode(dir.path()).single
                                               : modes::RunIn(dir.path(), RunMode::kSingleTransaction);
    ASSERT_TRUE(single.escaped) << "the run ended as if nothing were wrong";
    EXPECT_TRUE(Contains(single.error, c.error)) << single.error;
    EXPECT_EQ(single.Boxes(), std::vector<std::string>{});
    EXPECT_NE(single.end, transfer::RunEnd::kCompleted);
    // Every table as it was; generators are not transactional: the keys the
    // run drew stay drawn.
    EXPECT_TRUE(scenario::SameContent(single.after.tables, single.before.tables));

    ExecAll(TargetOf(*single.dir), c.mend_target_sql);
    fs::remove(SourceOf(*single.dir));
    fs::copy_file(Template::Get().source(), SourceOf(*single.dir));
    Program p(single.dir->folder(), SourceOf(*single.dir));
    p.engine.SetRunMode(RunMode::kSingleTransaction);
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    Conn t(TargetOf(*single.dir));
    EXPECT_TRUE(scenario::SameContent(scenario::Content(t), Template::Get().expected()));
  }
}

}  // namespace

namespace {

// A value a stage cannot read as it needs it, on a source row that reaches
// no stock item. The default mode reads the whole source before its purge,
// which it commits on its own, and refuses there. A run in one transaction
// and a check read the source once, in their stages, every value of every
// row whether it reaches a stock item or not: the same error ends them at
// that row, and the rollback leaves the target as it was.
TEST(SingleTransaction, AValueAStageCannotReadEndsEveryModeAndChangesNothing) {
  const char* const unmatched = "'8690000000001'";
  const struct {
    std::string name;
    std::vector<std::string> source_sql;
    std::string error;
    std::string last_stage;  // the last stage's figures, where they tell the order
  } cases[] = {
      {"a prescription type of letters",
       {"ALTER TABLE RECETETIPI ALTER RECTIP TYPE VARCHAR(10)",
        std::string("INSERT INTO RECETETIPI VALUES (") + unmatched + ", 'A')"},
       "'A' is not a valid integer value (column \"RECTIP\")"},
      {"a prescription type of 5,000,000,000",
       {"ALTER TABLE RECETETIPI ALTER RECTIP TYPE DOUBLE PRECISION",
        std::string("INSERT INTO RECETETIPI VALUES (") + unmatched + ", 5000000000)"},
       "Integer overflow reading column \"RECTIP\""},
      // Read ahead by the stock lookups' batches, after rows that reach stock
      // items: the rows before it are done first, then it ends the run.
      {"a diagnosis' doctor in UTF8 with a Greek letter, after rows that reach stock items",
       {"DROP TABLE URUNTESHIS",
        "CREATE TABLE URUNTESHIS (BARKOD VARCHAR(20), DOKTOR VARCHAR(200) CHARACTER SET UTF8, "
        "ACIKLAMA BLOB SUB_TYPE TEXT)",
        "INSERT INTO URUNTESHIS VALUES ('@1', 'Dr', 'bir')", "INSERT INTO URUNTESHIS VALUES ('@2', 'Dr', 'iki')",
        std::string("INSERT INTO URUNTESHIS VALUES (") + unmatched + ", _UTF8 x'CEB2', 'x')",
        "INSERT INTO URUNTESHIS VALUES ('@3', 'Dr', 'uc')"},
       "Cannot transliterate character between character sets",
       "Teşhisler|2|2|0|0|0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Template::Get().CopyTo(dir);
    // @1, @2, @3: barcodes of the template's stock items.
    const std::vector<std::string> barcodes =
        Conn(TargetOf(dir)).Rows("SELECT FIRST 3 BARKOD1 FROM STOK WHERE BARKOD1 <> '' ORDER BY SKOD");
    ASSERT_EQ(barcodes.size(), 3u);
    std::vector<std::string> source_sql = c.source_sql;
    for (std::string& sql : source_sql)
      for (size_t i = 0; i < barcodes.size(); ++i)
        for (size_t at; (at = sql.find("@" + std::to_string(i + 1))) != std::string::npos;)
          sql.replace(at, 2, barcodes[i]);
    ExecAll(SourceOf(dir), source_sql);
    const modes::Outcome per_row = modes::RunIn(dir.path(), RunMode::kPerRowCommit);
    ASSERT_TRUE(per_row.escaped);
    EXPECT_TRUE(Contains(per_row.error, c.error)) << per_row.error;
    for (const RunMode mode : {RunMode::kSingleTransaction, RunMode::kCheck}) {
      SCOPED_TRACE(mode == RunMode::kCheck ? "a check" : "one transaction");
      const modes::Outcome o = modes::RunIn(dir.path(), mode);
      ASSERT_TRUE(o.escaped) << "the run ended as if nothing were wrong";
      EXPECT_EQ(o.error, per_row.error);
      EXPECT_EQ(static_cast<int>(o.kind), static_cast<int>(per_row.kind));
      EXPECT_EQ(o.explained, per_row.explained) << "the operator's line about the error";
      EXPECT_NE(o.end, transfer::RunEnd::kCompleted);
      EXPECT_EQ(static_cast<int>(o.state), static_cast<int>(transfer::TargetState::kUnchanged));
      EXPECT_TRUE(scenario::SameContent(o.after.tables, o.before.tables)) << "a table changed";
      if (!c.last_stage.empty()) EXPECT_EQ(o.Figures().back(), c.last_stage);
    }
  }
}

}  // namespace
