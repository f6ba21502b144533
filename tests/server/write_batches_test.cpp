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

#include "modes.h"
#include "server_env.h"
#include "transfer/texts.h"

using support::Conn;
using support::Lit;
using support::TempDir;
using transfer::RunMode;

namespace {

enum class Via { kEmbedded, kServer };
void PrintTo(Via via, std::ostream* os) { *os << (via == Via::kServer ? "server" : "embedded"); }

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

modes::Options OptionsFor(Via via) {
  modes::Options o;
  if (via == Via::kServer) o.server = server::Server().Name();
  return o;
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

// A schema's name in the test's name and in gtest's messages.
void PrintTo(const Schema& schema, std::ostream* os) { *os << schema.name; }

class WriteBatches : public ::testing::TestWithParam<std::tuple<Via, Schema>> {};

TEST_P(WriteBatches, OneTransactionAndCheckGiveWhatTheDefaultModeGives) {
  const auto& [via, schema] = GetParam();
  TempDir filled;
  Fill(filled, schema);

  const modes::Runs runs = modes::RunEveryMode(filled.path(), OptionsFor(via));
  const modes::Outcome& per_row = runs.per_row;
  ASSERT_EQ(per_row.error, "");
  ASSERT_EQ(per_row.end, transfer::RunEnd::kCompleted);
  // The fixture reaches every kind of row: writes of every stage, refused
  // ones where the schema refuses, and only there.
  ASSERT_EQ(per_row.stats.size(), 5u);
  for (const char* table : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON"})
    EXPECT_GT(per_row.after.tables.at(table).size(), 100u) << table;
  std::vector<int> failing;
  for (size_t i = 0; i < per_row.stats.size(); ++i)
    if (per_row.stats[i].failed > 0) failing.push_back(static_cast<int>(i));
  EXPECT_EQ(failing, schema.failing) << "the stages with failed writes in the default mode: the fixture of "
                                     << schema.name << " does not reach the refusals it is meant to show";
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
    const modes::Runs runs = modes::RunEveryMode(filled.path(), OptionsFor(GetParam()));
    for (RunMode mode : {RunMode::kPerRowCommit, RunMode::kSingleTransaction, RunMode::kCheck}) {
      SCOPED_TRACE(modes::ModeName(mode));
      const modes::Outcome& o = runs.in(mode);
      EXPECT_TRUE(o.escaped);
      EXPECT_NE(o.error.find("Cannot transliterate character between character sets"), std::string::npos) << o.error;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, UnreadableRows, ::testing::Values(Via::kEmbedded, Via::kServer),
                         [](const ::testing::TestParamInfo<Via>& info) {
                           return info.param == Via::kServer ? "Server" : "Embedded";
                         });

std::string Name(const ::testing::TestParamInfo<std::tuple<Via, Schema>>& info) {
  return std::string(std::get<0>(info.param) == Via::kServer ? "Server_" : "Embedded_") + std::get<1>(info.param).name;
}

// Every schema of the table, through both ways to the target.
INSTANTIATE_TEST_SUITE_P(Schemas, WriteBatches,
                         ::testing::Combine(::testing::Values(Via::kEmbedded, Via::kServer),
                                            ::testing::ValuesIn(Schemas())),
                         Name);

}  // namespace
