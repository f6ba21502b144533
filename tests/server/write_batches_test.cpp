// The runs in one transaction send their writes in batches of up to 50 rows
// and answer the tests before a write from their own writes. Whatever the
// pharmacy's schema refuses, wherever in a batch, the run in one transaction
// and the check must give exactly what the default mode gives: every row with
// its key, where the generators stand, every status text and box in order,
// the counts of every stage and the check's report; embedded and through a
// server.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "scenario.h"
#include "server_env.h"
#include "transfer/check.h"

using scenario::Program;
using scenario::Snapshot;
using support::Conn;
using support::Lit;
using support::TempDir;
using transfer::RunMode;

namespace {

enum class Via { kEmbedded, kServer };

// The stock items 1 to 260 each have one row in every source table, by their
// first barcode, in the stock code's order, so that item i is the i-th write
// of a stage: a batch of 50 holds items 1 to 50, the next 51 to 100, and so on.
// These items' writes are the ones the schemas refuse: the first and the last
// of a batch (1, 100, 200, 250), the first of the next (101), three in a row
// across two batches (150 to 152), and one written twice (its warning has a
// second row).
constexpr const char* kRefused = "1, 100, 101, 150, 151, 152, 200, 250";

struct Schema {
  std::string name;
  // Tables of the pharmacy's that the schema lays out otherwise: dropped
  // and created with these columns.
  std::vector<std::pair<std::string, std::string>> tables = {};
  // Statements on the target after the rows (constraints, triggers, rows of
  // the pharmacy's own).
  std::vector<std::string> target = {};
  // The stages (0 to 4, the second diagnosis pass 4) in which the default
  // mode meets a failed write: the fixture must reach them.
  std::vector<int> failing = {};
  // Source rows of the schema's own.
  std::vector<std::string> source = {};
};

const std::string kLongName = "Kronik obstrüktif akciğer hastalığı ve astım";

std::string Barcode(const std::string& i) { return "'869' || LPAD(" + i + ", 5, '0')"; }

void Fill(const TempDir& dir, const Schema& schema) {
  support::CreatePharmacy(dir);
  Conn t(dir.folder() + texts::kTargetFileName);
  for (const auto& [table, columns] : schema.tables) {
    t.Exec("DROP TABLE " + table);
    t.Exec("CREATE TABLE " + table + " (" + columns + ")");
  }
  // Items 261 to 270 are known to the source only by their second barcode.
  t.Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 270) DO BEGIN "
         "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2, FIYAT) VALUES (:I, " + Lit("İlaç ") + " || :I, " +
         Barcode(":I") + ", IIF(MOD(:I, 10) = 0, 'B2-' || :I, NULL), 1); I = I + 1; END END");
  for (const auto& sql : schema.target) t.Exec(sql);

  Conn s(dir.folder() + texts::kSourceFileName);
  // Indication names that differ only in case, accents or blanks at the end,
  // and one too long for a narrowed column.
  const std::string names = "DECODE(MOD(:I, 9), 0, 'KOAH', 1, 'koah', 2, 'KOAH ', 3, " + Lit("Astım") +
                            ", 4, 'ASTIM', 5, 'Astim', 6, 'Migren', 7, " + Lit(kLongName) + ", 8, " +
                            Lit("Astım  ") + ")";
  s.Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 260) DO BEGIN "
         "INSERT INTO RECETETIPI VALUES (" + Barcode(":I") + ", MOD(:I, 8) + 1); "
         "INSERT INTO URUNUYARI VALUES (" + Barcode(":I") + ", " + Lit("uyarı ") + " || :I || "
         "IIF(:I IN (5, 130, 131, 199, 240), " + Lit(" ve daha uzun bir açıklama") + ", '')); "
         "IF (:I IN (240, 250)) THEN INSERT INTO URUNUYARI VALUES (" + Barcode(":I") + ", " + Lit("ikinci uyarı") + "); "
         "INSERT INTO URUNENDIKASYON VALUES (" + Barcode(":I") + ", " + names + "); "
         "IF (:I = 245) THEN INSERT INTO URUNENDIKASYON VALUES (" + Barcode(":I") + ", " + names + "); "
         "INSERT INTO URUNTESHIS VALUES (" + Barcode(":I") + ", IIF(:I IN (7, 120, 121, 180), " +
         Lit("Dr. Ayşe Öztürk Yılmaz") + ", 'Dr. ' || MOD(:I, 7)), " + Lit("teşhis ") + " || :I); "
         // The same doctor again: a unique (SKOD, DOKTOR) refuses the second.
         "IF (:I IN (210, 211, 230)) THEN INSERT INTO URUNTESHIS VALUES (" + Barcode(":I") + ", 'Dr. ' || MOD(:I, 7), "
         "'tekrar'); "
         "I = I + 1; END "
         "I = 10; WHILE (I <= 270) DO BEGIN "
         "INSERT INTO URUNTESHIS VALUES ('B2-' || :I, 'Uzman', 'ikinci barkod ' || :I); "
         "IF (:I > 260) THEN INSERT INTO URUNTESHIS VALUES ('B2-' || :I, NULL, 'ikinci'); "
         "I = I + 10; END END");
  // Rows that reach no stock item, among the others.
  s.Exec("INSERT INTO RECETETIPI VALUES ('86900150X', 3)");
  s.Exec("INSERT INTO URUNUYARI VALUES ('8690015', 'yok')");
  s.Exec("INSERT INTO URUNENDIKASYON VALUES ('86900099X', 'KOAH')");
  for (const auto& sql : schema.source) s.Exec(sql);
}

struct Outcome {
  Snapshot tables;  // with the keys, and the generators
  std::vector<std::string> events;
  std::vector<std::string> stages;    // name|walked|written|skipped|failed|interrupted
  std::vector<std::string> failures;  // stage|stock code|box, as the observer hears them
  transfer::CheckReport report;       // the check's
  std::string error;                  // what ended the run, when it did not complete
};

std::string Generators(Conn& t) {
  return t.Scalar("SELECT GEN_ID(URUNUYARI, 0) || '|' || GEN_ID(URUNTESHIS, 0) || '|' || GEN_ID(ENDIKASYON, 0) || "
                  "'|' || GEN_ID(STOKTANIM, 0) FROM RDB$DATABASE");
}

class FailureLog : public transfer::RunObserver {
 public:
  void FailedWrite(int stage, const std::string& text, const transfer::Product& product) override {
    failures.push_back(std::to_string(stage) + "|" + std::to_string(product.code) + "|" + text);
  }
  std::vector<std::string> failures;
};

// `tables`: whether the target's tables can be read afterwards.
Outcome RunOn(const TempDir& filled, Via via, RunMode mode, bool tables = true) {
  TempDir dir;
  for (const char* f : {texts::kTargetFileName, texts::kSourceFileName})
    std::filesystem::copy_file(filled.path() / f, dir.path() / f);
  scenario::WriteConfig(dir.folder(), dir.folder(), via == Via::kServer ? server::Server().Name() : "");
  const std::string file = dir.folder() + texts::kTargetFileName;
  const std::string target = via == Via::kServer ? server::Server().Path(file) : file;
  Snapshot before;
  if (tables) {
    Conn t(target);
    before = scenario::Tables(t);
  }
  Outcome o;
  {
    Program p(dir.folder(), dir.folder() + texts::kSourceFileName);
    EXPECT_TRUE(p.engine.OpenTargetDatabase());
    p.window.events.clear();
    if (mode == RunMode::kCheck) {
      transfer::Check check(p.engine);
      try {
        o.report = check.Run();
        o.error = o.report.error;
      } catch (const std::exception& e) {
        o.error = e.what();
      }
      for (const auto& f : o.report.failed_writes)
        o.failures.push_back(std::to_string(f.stage) + "|" + std::to_string(f.product.code) + "|" + f.box);
    } else {
      FailureLog log;
      p.engine.SetRunMode(mode);
      p.engine.SetRunObserver(&log);
      const scenario::RunOutcome r = scenario::Run(p.engine);
      p.engine.SetRunObserver(nullptr);
      o.error = r.error;
      o.failures = log.failures;
    }
    if (p.engine.last_run_end() != transfer::RunEnd::kCompleted && o.error.empty()) o.error = "not completed";
    o.events = p.window.events;
    for (const auto& s : p.engine.last_run_stats())
      o.stages.push_back(s.name + "|" + std::to_string(s.walked) + "|" + std::to_string(s.written) + "|" +
                         std::to_string(s.skipped) + "|" + std::to_string(s.failed) + "|" +
                         std::to_string(s.interrupted));
  }
  if (!tables) return o;
  Conn t(target);
  o.tables = scenario::Tables(t);
  // A check changes no table (its generators move, as the run's would).
  if (mode == RunMode::kCheck) {
    EXPECT_TRUE(scenario::SameContent(o.tables, before));
  }
  o.tables["generators"] = {Generators(t)};
  return o;
}

void ExpectSameList(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                    const char* what) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  EXPECT_TRUE(i == expected.size() && actual.size() == expected.size())
      << what << " part at " << i << " of " << expected.size() << ":\n  default mode: "
      << (i < expected.size() ? expected[i] : "(end)") << "\n  this mode:    " << (i < actual.size() ? actual[i] : "(end)");
}

const std::vector<Schema>& Schemas() {
  static const std::vector<Schema> schemas = {
      {"refusals_in_every_write",
       {},
       {std::string("ALTER TABLE STOK ADD CONSTRAINT STOK_RECTIP_REFUSED CHECK (RECTIP IS NULL OR SKOD NOT IN (") +
            kRefused + "))",
        std::string("ALTER TABLE URUNUYARI ADD CONSTRAINT URUNUYARI_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))",
        std::string("ALTER TABLE ENDIKASYON ADD CONSTRAINT ENDIKASYON_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))",
        std::string("ALTER TABLE URUNTESHIS ADD CONSTRAINT URUNTESHIS_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))",
        "ALTER TABLE URUNTESHIS ADD CONSTRAINT URUNTESHIS_DOKTOR UNIQUE (SKOD, DOKTOR)",
        // Links only to the names registered first, second, fourth and fifth.
        "CREATE TABLE IZINLI (ID INTEGER NOT NULL PRIMARY KEY)",
        "INSERT INTO IZINLI VALUES (1)", "INSERT INTO IZINLI VALUES (2)", "INSERT INTO IZINLI VALUES (4)",
        "INSERT INTO IZINLI VALUES (5)",
        "ALTER TABLE ENDIKASYON ADD CONSTRAINT ENDIKASYON_IZINLI FOREIGN KEY (ENDID) REFERENCES IZINLI (ID)"},
       {0, 1, 2, 3, 4}},
      // A value too long for its column: the batch that holds it is refused
      // as a whole and written row by row, the refused rows among them.
      {"values_too_long",
       {{"URUNUYARI", "KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, ACIKLAMA VARCHAR(20)"},
        {"URUNTESHIS", "KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, DOKTOR VARCHAR(10), "
                       "ACIKLAMA BLOB SUB_TYPE TEXT"},
        {"STOKTANIM", "KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, ADI VARCHAR(20)"}},
       {std::string("ALTER TABLE URUNUYARI ADD CONSTRAINT URUNUYARI_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))",
        std::string("ALTER TABLE URUNTESHIS ADD CONSTRAINT URUNTESHIS_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))"},
       {1, 2, 3, 4}},
      // The pharmacy's triggers refuse rows: every write goes on its own.
      {"refusing_triggers",
       {},
       {"CREATE EXCEPTION REDDEDILDI 'reddedildi'",
        std::string("CREATE TRIGGER URUNUYARI_RED FOR URUNUYARI BEFORE INSERT AS BEGIN IF (NEW.SKOD IN (") + kRefused +
            ")) THEN EXCEPTION REDDEDILDI; END",
        std::string("CREATE TRIGGER ENDIKASYON_RED FOR ENDIKASYON BEFORE INSERT AS BEGIN IF (NEW.SKOD IN (") +
            kRefused + ")) THEN EXCEPTION REDDEDILDI; END",
        std::string("CREATE TRIGGER URUNTESHIS_RED FOR URUNTESHIS BEFORE INSERT AS BEGIN IF (NEW.SKOD IN (") +
            kRefused + ")) THEN EXCEPTION REDDEDILDI; END",
        "CREATE TRIGGER STOKTANIM_RED FOR STOKTANIM BEFORE INSERT AS BEGIN IF (NEW.ADI = 'Migren') THEN "
        "EXCEPTION REDDEDILDI; END"},
       {1, 2, 3, 4}},
      // Stock codes as text: the tests before a write are the server's.
      {"text_stock_codes",
       {{"URUNUYARI", "KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD VARCHAR(10), ACIKLAMA VARCHAR(2000)"},
        {"ENDIKASYON", "KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD VARCHAR(10), ENDID INTEGER"},
        {"URUNTESHIS", "KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD CHAR(6), DOKTOR VARCHAR(200), "
                       "ACIKLAMA BLOB SUB_TYPE TEXT"}},
       {std::string("ALTER TABLE URUNUYARI ADD CONSTRAINT URUNUYARI_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))",
        std::string("ALTER TABLE ENDIKASYON ADD CONSTRAINT ENDIKASYON_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))",
        std::string("ALTER TABLE URUNTESHIS ADD CONSTRAINT URUNTESHIS_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))"},
       {1, 2, 3, 4}},
      // Stock codes in a smaller integer: the tests are the server's.
      {"smallint_stock_codes",
       {{"URUNUYARI", "KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD SMALLINT, ACIKLAMA VARCHAR(2000)"},
        {"ENDIKASYON", "KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD SMALLINT, ENDID SMALLINT"}},
       {std::string("ALTER TABLE URUNUYARI ADD CONSTRAINT URUNUYARI_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))",
        std::string("ALTER TABLE ENDIKASYON ADD CONSTRAINT ENDIKASYON_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))"},
       {1, 2}},
      // A computed column: the tests read the table, as the server computes it.
      {"computed_column",
       {{"URUNUYARI", "KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, ACIKLAMA VARCHAR(2000), "
                      "IKI COMPUTED BY (SKOD * 2)"}},
       {std::string("ALTER TABLE URUNUYARI ADD CONSTRAINT URUNUYARI_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))"},
       {1}},
      // Names that the collation takes as equal (case, accents, blanks at
      // the end), and a definition of the pharmacy's that a registration's
      // key runs into.
      {"names_ignoring_case_and_accents",
       {{"STOKTANIM", "KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, "
                      "ADI VARCHAR(250) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI"}},
       {"INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (3, 1, 'KATEGORI')"},
       {2}},
      // Names padded with blanks to the column's width.
      {"names_in_a_fixed_width_column",
       {{"STOKTANIM", "KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, ADI CHAR(60)"}},
       {std::string("ALTER TABLE ENDIKASYON ADD CONSTRAINT ENDIKASYON_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))"},
       {2}},
      // A definition of the pharmacy's (not an indication) whose key lies
      // ahead of the generator: the registration that draws that key is
      // refused, and the next one draws the key after it.
      {"definition_ahead_of_the_generator",
       {},
       {"INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (3, 1, 'KATEGORI')",
        "INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (6, 2, " + Lit("ÜRETİCİ") + ")"},
       {2}},
      // Barcode columns of different widths: the first too narrow for some
      // of the source's barcodes.
      {"barcode_columns_of_different_widths",
       {{"STOK", "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 CHAR(8), BARKOD2 VARCHAR(30), "
                 "RECTIP SMALLINT, FIYAT NUMERIC(15,2)"}},
       {std::string("ALTER TABLE STOK ADD CONSTRAINT STOK_RECTIP_REFUSED CHECK (RECTIP IS NULL OR SKOD NOT IN (") +
            kRefused + "))",
        std::string("ALTER TABLE URUNTESHIS ADD CONSTRAINT URUNTESHIS_REFUSED CHECK (SKOD NOT IN (") + kRefused + "))"},
       {0, 3, 4},
       // By the second barcode, and one that fits only the second column.
       {"INSERT INTO RECETETIPI VALUES ('B2-260', 4)", "INSERT INTO RECETETIPI VALUES ('8690000100000000', 5)",
        "INSERT INTO URUNUYARI VALUES ('B2-270', " + Lit("ikinci barkodla uyarı") + ")",
        "INSERT INTO URUNENDIKASYON VALUES ('B2-270', 'Migren')"}},
  };
  return schemas;
}

class WriteBatches : public ::testing::TestWithParam<std::tuple<Via, size_t>> {};

TEST_P(WriteBatches, OneTransactionAndCheckGiveWhatTheDefaultModeGives) {
  const auto [via, index] = GetParam();
  const Schema& schema = Schemas().at(index);
  TempDir filled;
  Fill(filled, schema);

  const Outcome per_row = RunOn(filled, via, RunMode::kPerRowCommit);
  ASSERT_EQ(per_row.error, "");
  // The fixture reaches every kind of row: writes of every stage, refused
  // ones where the schema refuses.
  ASSERT_EQ(per_row.stages.size(), 5u);
  for (const char* table : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON"}) EXPECT_GT(per_row.tables.at(table).size(), 100u);
  std::vector<int> failing;
  for (size_t i = 0; i < per_row.stages.size(); ++i) {
    // name|walked|written|skipped|failed|interrupted
    const std::string& s = per_row.stages[i];
    const size_t end = s.rfind('|');
    if (std::stol(s.substr(s.rfind('|', end - 1) + 1)) > 0) failing.push_back(static_cast<int>(i));
  }
  EXPECT_EQ(failing, schema.failing) << "stages with failed writes in the default mode";

  const Outcome single = RunOn(filled, via, RunMode::kSingleTransaction);
  EXPECT_EQ(single.error, "");
  EXPECT_TRUE(scenario::SameContent(single.tables, per_row.tables));
  ExpectSameList(single.events, per_row.events, "the window's record");
  ExpectSameList(single.stages, per_row.stages, "the stages' counts");
  ExpectSameList(single.failures, per_row.failures, "the failed writes");

  // The check shows the same, without the completion box, changes no table,
  // moves the generators as the run does, and reports what the run did.
  const Outcome check = RunOn(filled, via, RunMode::kCheck);
  EXPECT_EQ(check.error, "");
  std::vector<std::string> expected = per_row.events;
  expected.erase(std::remove(expected.begin(), expected.end(), std::string("box|Uyarı|İşlem Tamam")), expected.end());
  ExpectSameList(check.events, expected, "the window's record");
  ExpectSameList(check.stages, per_row.stages, "the stages' counts");
  ExpectSameList(check.failures, per_row.failures, "the failed writes");
  EXPECT_EQ(check.tables.at("generators"), per_row.tables.at("generators"));
  std::string generators;
  for (const auto& g : check.report.generators) generators += (generators.empty() ? "" : "|") + std::to_string(g.after);
  EXPECT_EQ(std::vector<std::string>{generators}, per_row.tables.at("generators"));
  for (const auto& t : check.report.tables) {
    SCOPED_TRACE(t.table);
    ASSERT_TRUE(per_row.tables.count(t.table));
    // Of the definitions, the report counts the indications (KAYNO|TIP|ADI).
    const auto& rows = per_row.tables.at(t.table);
    const auto n = t.table != "STOKTANIM" ? rows.size()
                                          : static_cast<size_t>(std::count_if(rows.begin(), rows.end(), [](const std::string& r) {
                                              return r.substr(r.find('|'), 3) == "|4|";
                                            }));
    EXPECT_EQ(static_cast<size_t>(t.after), n);
  }
}

// A row the run wrote that cannot be read back (a column of the pharmacy's
// in UTF8 whose default, a Greek letter, code page 1254 lacks): the default
// mode's test before a write (a second warning for an item, a link again,
// the diagnoses of an item whose first barcode brought some) or the lookup
// after a name's registration reads that row and ends the run with the
// client's error. The runs in one transaction must end there too, with the
// same record before it, not answer from their own writes and complete.
class UnreadableRows : public ::testing::TestWithParam<Via> {};

TEST_P(UnreadableRows, ATestThatWouldReadAnUnreadableRowEndsTheRunInEveryMode) {
  for (const char* table : {"URUNUYARI", "ENDIKASYON", "URUNTESHIS", "STOKTANIM"}) {
    SCOPED_TRACE(table);
    TempDir filled;
    Fill(filled, Schema{"unreadable", {},
                        {std::string("ALTER TABLE ") + table +
                         " ADD NOTU VARCHAR(20) CHARACTER SET UTF8 DEFAULT _UTF8 x'CEB2' NOT NULL"}});
    const Outcome per_row = RunOn(filled, GetParam(), RunMode::kPerRowCommit, false);
    EXPECT_NE(per_row.error.find("Cannot transliterate character between character sets"), std::string::npos)
        << per_row.error;
    for (RunMode mode : {RunMode::kSingleTransaction, RunMode::kCheck}) {
      SCOPED_TRACE(mode == RunMode::kCheck ? "check" : "one transaction");
      const Outcome o = RunOn(filled, GetParam(), mode, false);
      EXPECT_NE(o.error.find("Cannot transliterate character between character sets"), std::string::npos) << o.error;
      ExpectSameList(o.events, per_row.events, "the window's record");
      ExpectSameList(o.stages, per_row.stages, "the stages' counts");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, UnreadableRows, ::testing::Values(Via::kEmbedded, Via::kServer),
                         [](const ::testing::TestParamInfo<Via>& info) {
                           return info.param == Via::kServer ? "Server" : "Embedded";
                         });

std::string Name(const ::testing::TestParamInfo<std::tuple<Via, size_t>>& info) {
  return std::string(std::get<0>(info.param) == Via::kServer ? "Server_" : "Embedded_") +
         Schemas().at(std::get<1>(info.param)).name;
}

INSTANTIATE_TEST_SUITE_P(Schemas, WriteBatches,
                         ::testing::Combine(::testing::Values(Via::kEmbedded, Via::kServer),
                                            ::testing::Range<size_t>(0, 10)),
                         Name);

}  // namespace
