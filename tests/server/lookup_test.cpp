// How a source row finds its stock item, on schemas the pharmacy program
// allows but the other tests do not use: a found row that cannot be read,
// barcode columns of different widths, a text stock code, barcode columns in
// a collation that ignores characters. Whole runs in every mode, embedded and
// through the server: the modes agree (tests/support/modes.h), and the
// default mode and the run in one transaction give the result the lookup
// rules give.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "db/text.h"
#include "modes.h"
#include "server_env.h"
#include "transfer/texts.h"

using support::Conn;
using support::Lit;
using support::TempDir;

namespace {

enum class Via { kEmbedded, kServer };

std::string ViaName(const ::testing::TestParamInfo<Via>& info) {
  return info.param == Via::kServer ? "Server" : "Embedded";
}

using Rows = std::vector<std::string>;

// The modes that write the target: the rows the rules give are asked of
// these; the check agrees with the default mode (modes::RunEveryMode).
const transfer::RunMode kModes[] = {transfer::RunMode::kPerRowCommit, transfer::RunMode::kSingleTransaction};

// A pharmacy folder of the test fixtures' schema, its target reached directly
// or through the test server.
class Shop {
 public:
  explicit Shop(Via via) : via_(via) {
    support::CreatePharmacy(dir_);
  }
  std::string source_path() const { return dir_.folder() + texts::kSourceFileName; }
  std::string target_path() const {
    const std::string file = dir_.folder() + texts::kTargetFileName;
    return via_ == Via::kServer ? server::Server().Path(file) : file;
  }
  void Target(const std::vector<std::string>& sql) const {
    Conn c(target_path());
    for (const auto& s : sql) c.Exec(s);
  }
  void Source(const std::vector<std::string>& sql) const {
    Conn c(source_path());
    for (const auto& s : sql) c.Exec(s);
  }
  // Every mode on copies of the pharmacy as it stands now.
  modes::Runs RunEveryMode() const {
    modes::Options options;
    if (via_ == Via::kServer) options.server = server::Server().Name();
    return modes::RunEveryMode(dir_.path(), options);
  }

 private:
  Via via_;
  TempDir dir_;
};

// The error that ended a run, as the operator reads it.
std::string ErrorOf(const modes::Outcome& o) { return fb::MessageToUtf8(o.error); }

// The stock table made anew with these column types.
std::vector<std::string> StockTable(const std::string& skod, const std::string& name, const std::string& barcode1,
                                    const std::string& barcode2) {
  return {"DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK",
          "CREATE TABLE STOK (SKOD " + skod + " NOT NULL PRIMARY KEY, STOKADI " + name + ", BARKOD1 " + barcode1 +
              ", BARKOD2 " + barcode2 + ", RECTIP SMALLINT, FIYAT NUMERIC(15,2))",
          "CREATE INDEX STOK_BARKOD1 ON STOK (BARKOD1)", "CREATE INDEX STOK_BARKOD2 ON STOK (BARKOD2)"};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const char* const kStock = "SELECT SKOD, RECTIP FROM STOK ORDER BY SKOD";
const char* const kWarnings = "SELECT SKOD, ACIKLAMA FROM URUNUYARI ORDER BY KAYNO";
const char* const kLinks = "SELECT E.SKOD, T.ADI FROM ENDIKASYON E JOIN STOKTANIM T ON T.KAYNO = E.ENDID ORDER BY E.KAYNO";
const char* const kDiagnoses = "SELECT SKOD, DOKTOR FROM URUNTESHIS ORDER BY KAYNO";

class Lookups : public ::testing::TestWithParam<Via> {};

// A found row that cannot be read (a name column in UTF8 holding a letter
// that code page 1254 lacks) is no "found nothing": the run ends with the
// client's own error and never reports "İşlem Tamam", whichever lookup meets
// it. Before, the item was skipped in silence, or its diagnoses went to the
// item whose second barcode it is, or an indication name was registered again.
TEST_P(Lookups, AFoundRowThatCannotBeReadEndsTheRun) {
  const std::string beta = "_UTF8 x'CEB22D6B61726F74656E'";  // "β-karoten"
  const auto utf8_name = StockTable("INTEGER", "VARCHAR(60) CHARACTER SET UTF8", "VARCHAR(20)", "VARCHAR(20)");
  struct Case {
    const char* name;
    std::function<void(const Shop&)> setup;
  } cases[] = {
      {"the stock item by either barcode",
       [&](const Shop& s) {
         s.Target(utf8_name + std::vector<std::string>{
                                  "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (1, 'Bir', '111')",
                                  "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (2, " + beta + ", '222')"});
         s.Source({"INSERT INTO RECETETIPI VALUES ('111', 1)", "INSERT INTO RECETETIPI VALUES ('222', 2)"});
       }},
      {"the stock item by first barcode, also asked for a second barcode's diagnoses",
       [&](const Shop& s) {
         s.Target(utf8_name + std::vector<std::string>{
                                  "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (1, " + beta + ", '111')",
                                  "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (2, 'Iki', '222', '111')"});
         s.Source({"INSERT INTO URUNTESHIS VALUES ('111', 'Dr', 't')"});
       }},
      {"the indication name",
       [&](const Shop& s) {
         s.Target({"ALTER TABLE STOKTANIM ADD NOTU VARCHAR(20) CHARACTER SET UTF8 DEFAULT _UTF8 x'CEB2' NOT NULL",
                   "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (1, 'Bir', '111')"});
         s.Source({"INSERT INTO URUNENDIKASYON VALUES ('111', " + Lit("Ağrı") + ")"});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shop shop(GetParam());
    c.setup(shop);
    const modes::Runs runs = shop.RunEveryMode();
    for (auto mode : kModes) {
      SCOPED_TRACE(modes::ModeName(mode));
      const modes::Outcome& o = runs.in(mode);
      EXPECT_TRUE(o.escaped);
      EXPECT_NE(ErrorOf(o).find("Cannot transliterate character between character sets"), std::string::npos)
          << ErrorOf(o);
      EXPECT_EQ(o.Boxes(), std::vector<std::string>{});
      // Every walked row is accounted for: those under way when the run
      // stopped (in one transaction also the writes still waiting in a batch)
      // were neither written nor skipped.
      ASSERT_FALSE(o.stats.empty());
      const transfer::StageStats& cut = o.stats.back();
      EXPECT_EQ(cut.walked, cut.written + cut.skipped + cut.failed + cut.interrupted) << cut.name;
      EXPECT_GE(cut.interrupted, 1) << cut.name;
    }
  }
}

// The same stock name that code page 1254 cannot show, but no source row
// reaches its item: the run completes in every mode, and the check reports
// what the run changes.
TEST_P(Lookups, AStockNameNoRowReachesEndsNeitherTheRunNorTheCheck) {
  const std::string beta = "_UTF8 x'CEB22D6B61726F74656E'";  // "β-karoten"
  Shop shop(GetParam());
  shop.Target(StockTable("INTEGER", "VARCHAR(60) CHARACTER SET UTF8", "VARCHAR(20)", "VARCHAR(20)") +
              std::vector<std::string>{"INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (1, 'Bir', '111')",
                                       "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (2, " + beta + ", '222')"});
  shop.Source({"INSERT INTO RECETETIPI VALUES ('111', 1)", "INSERT INTO URUNTESHIS VALUES ('111', 'Dr', 't')"});
  const modes::Runs runs = shop.RunEveryMode();
  for (auto mode : kModes) {
    SCOPED_TRACE(modes::ModeName(mode));
    const modes::Outcome& o = runs.in(mode);
    EXPECT_FALSE(o.escaped) << ErrorOf(o);
    EXPECT_EQ(o.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    EXPECT_EQ(o.Rows(kStock), (Rows{"1|1", "2|<null>"}));
  }
  ASSERT_TRUE(runs.check.report);
  EXPECT_TRUE(runs.check.report->completed) << ErrorOf(runs.check);
}

// BARKOD1 holds 13 characters, BARKOD2 20: a barcode of 16 is looked up in the
// second column alone, with the smallest stock code there, and one of 21 is
// nobody's. The first-barcode lookup of the diagnoses finds nothing for it;
// the pass over second barcodes gives the diagnoses to their item.
TEST_P(Lookups, ABarcodeOnlyOneColumnCanHoldIsLookedUpInThatColumn) {
  const std::string b16 = "8690000000000016";
  const std::string b21 = "869000000000000000021";
  Shop shop(GetParam());
  shop.Target(StockTable("INTEGER", "VARCHAR(60)", "VARCHAR(13)", "VARCHAR(20)") + std::vector<std::string>{
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (7, 'Yedi', '111', '" + b16 + "')",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (5, 'Bes', '555', '" + b16 + "')",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (9, 'Dokuz', '999', NULL)"});
  shop.Source({"ALTER TABLE URUNUYARI ALTER BARKOD TYPE CHAR(30)",
               "ALTER TABLE RECETETIPI ALTER BARKOD TYPE VARCHAR(30)",
               "ALTER TABLE URUNENDIKASYON ALTER BARKOD TYPE VARCHAR(30)",
               "ALTER TABLE URUNTESHIS ALTER BARKOD TYPE VARCHAR(30)",
               "INSERT INTO RECETETIPI VALUES ('" + b16 + "', 3)", "INSERT INTO RECETETIPI VALUES ('" + b21 + "', 4)",
               "INSERT INTO RECETETIPI VALUES ('999', 6)", "INSERT INTO URUNUYARI VALUES ('" + b16 + "', 'u')",
               "INSERT INTO URUNENDIKASYON VALUES ('" + b16 + "', 'e')",
               "INSERT INTO URUNTESHIS VALUES ('" + b16 + "', 'Dr', 't')"});
  const modes::Runs runs = shop.RunEveryMode();
  for (auto mode : kModes) {
    SCOPED_TRACE(modes::ModeName(mode));
    const modes::Outcome& o = runs.in(mode);
    EXPECT_FALSE(o.escaped) << ErrorOf(o);
    EXPECT_EQ(o.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    EXPECT_EQ(o.Rows(kStock), (Rows{"5|3", "7|<null>", "9|6"}));
    EXPECT_EQ(o.Rows(kWarnings), (Rows{"5|u"}));
    EXPECT_EQ(o.Rows(kLinks), (Rows{"5|e"}));
    EXPECT_EQ(o.Rows(kDiagnoses), (Rows{"5|Dr", "7|Dr"}));
  }
}

// A text stock code: items '9' and '10' share a barcode, and ORDER BY SKOD
// puts '10' first. Both modes give the item the text order gives.
TEST_P(Lookups, ATextStockCodeGivesTheSameItemInEveryMode) {
  Shop shop(GetParam());
  shop.Target(StockTable("VARCHAR(10)", "VARCHAR(60)", "VARCHAR(20)", "VARCHAR(20)") + std::vector<std::string>{
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES ('9', 'Dokuz', '111', '222')",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES ('10', 'On', '111', '222')"});
  shop.Source({"INSERT INTO RECETETIPI VALUES ('111', 3)", "INSERT INTO RECETETIPI VALUES ('222', 4)",
               "INSERT INTO URUNUYARI VALUES ('222', 'u')", "INSERT INTO URUNENDIKASYON VALUES ('111', 'e')",
               "INSERT INTO URUNTESHIS VALUES ('111', 'Dr', 't')"});
  const modes::Runs runs = shop.RunEveryMode();
  for (auto mode : kModes) {
    SCOPED_TRACE(modes::ModeName(mode));
    const modes::Outcome& o = runs.in(mode);
    EXPECT_FALSE(o.escaped) << ErrorOf(o);
    EXPECT_EQ(o.Rows("SELECT SKOD, RECTIP FROM STOK ORDER BY SKOD"), (Rows{"10|4", "9|<null>"}));
    EXPECT_EQ(o.Rows(kWarnings), (Rows{"10|u"}));
    EXPECT_EQ(o.Rows(kLinks), (Rows{"10|e"}));
    EXPECT_EQ(o.Rows(kDiagnoses), (Rows{"10|Dr"}));
  }
}

// Barcode columns in UTF8 under UNICODE_CI_AI, which takes a barcode made of
// ignorable characters (a control character, a soft hyphen) as equal to the
// empty text: such a source row reaches no stock item, though some have empty
// barcodes. And a source whose barcode column ignores them gives a stock
// item's second barcode made of them no diagnosis with an empty barcode.
TEST_P(Lookups, ABarcodeTheCollationTakesAsEmptyReachesNoStockItem) {
  const std::string ignorable[] = {"ASCII_CHAR(1)", "x'AD'"};
  Shop shop(GetParam());
  const std::string ci_ai = "VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI";
  shop.Target(StockTable("INTEGER", "VARCHAR(60)", ci_ai, ci_ai) + std::vector<std::string>{
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (1, 'Bir', '111', '')",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (2, 'Iki', '', NULL)",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (3, 'Uc', '333', '')"});
  std::vector<std::string> source = {
      "INSERT INTO RECETETIPI VALUES ('111', 5)", "INSERT INTO URUNTESHIS VALUES ('111', 'Dr', 't')"};
  for (const auto& b : ignorable)
    for (const std::string& row : {"INSERT INTO RECETETIPI VALUES (" + b + ", 7)",
                                   "INSERT INTO URUNUYARI VALUES (" + b + ", 'u')",
                                   "INSERT INTO URUNENDIKASYON VALUES (" + b + ", 'e')",
                                   "INSERT INTO URUNTESHIS VALUES (" + b + ", 'Drx', 'tx')"})
      source.push_back(row);
  shop.Source(source);
  const modes::Runs runs = shop.RunEveryMode();
  for (auto mode : kModes) {
    SCOPED_TRACE(modes::ModeName(mode));
    const modes::Outcome& o = runs.in(mode);
    EXPECT_FALSE(o.escaped) << ErrorOf(o);
    EXPECT_EQ(o.Rows(kStock), (Rows{"1|5", "2|<null>", "3|<null>"}));
    EXPECT_EQ(o.Rows(kWarnings), Rows{});
    EXPECT_EQ(o.Rows(kLinks), Rows{});
    EXPECT_EQ(o.Rows(kDiagnoses), (Rows{"1|Dr"}));
  }
  {
    SCOPED_TRACE("the source's column ignores them");
    Shop shop(GetParam());
    shop.Target({"INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (1, 'Bir', '111', ASCII_CHAR(1))",
                 "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (2, 'Iki', '222', x'AD')"});
    shop.Source({"DROP TABLE URUNTESHIS",
                 "CREATE TABLE URUNTESHIS (BARKOD VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI, "
                 "DOKTOR VARCHAR(200), ACIKLAMA BLOB SUB_TYPE TEXT)",
                 "CREATE INDEX URUNTESHIS_BARKOD ON URUNTESHIS (BARKOD)",
                 "INSERT INTO URUNTESHIS VALUES ('', 'Drx', 'tx')", "INSERT INTO URUNTESHIS VALUES (NULL, 'Dry', 'ty')",
                 "INSERT INTO URUNTESHIS VALUES ('222', 'Dr', 't')"});
    const modes::Runs runs = shop.RunEveryMode();
    for (auto mode : kModes) {
      SCOPED_TRACE(modes::ModeName(mode));
      const modes::Outcome& o = runs.in(mode);
      EXPECT_FALSE(o.escaped) << ErrorOf(o);
      EXPECT_EQ(o.Rows(kDiagnoses), (Rows{"2|Dr"}));
    }
  }
}

// Barcode columns that are text blobs, here under a collation that takes a
// control character as nothing: text as much as a VARCHAR, so a barcode
// equal to the empty text is no barcode. The source's row with such a
// barcode reaches neither the item whose first barcode is empty nor the one
// whose second is; the second diagnosis pass does not walk the latter.
TEST_P(Lookups, TextBlobBarcodeColumnsAreTextLikeAnyOther) {
  Shop shop(GetParam());
  const std::string blob = "BLOB SUB_TYPE TEXT CHARACTER SET UTF8 COLLATE UNICODE_CI_AI";
  shop.Target({"DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK",
               "CREATE TABLE STOK (SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 " + blob +
                   ", BARKOD2 " + blob + ", RECTIP SMALLINT, FIYAT NUMERIC(15,2))",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (1, 'Bir', '', NULL)",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (2, 'Iki', '222', '')",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (3, 'Uc', '333', '334')"});
  shop.Source({"INSERT INTO RECETETIPI VALUES (ASCII_CHAR(1), 7)", "INSERT INTO RECETETIPI VALUES ('334', 6)",
               "INSERT INTO URUNUYARI VALUES (ASCII_CHAR(1), 'u')",
               "INSERT INTO URUNTESHIS VALUES (ASCII_CHAR(1), 'Drx', 'tx')",
               "INSERT INTO URUNTESHIS VALUES ('334', 'Dr', 't')"});
  const modes::Runs runs = shop.RunEveryMode();
  for (auto mode : kModes) {
    SCOPED_TRACE(modes::ModeName(mode));
    const modes::Outcome& o = runs.in(mode);
    EXPECT_FALSE(o.escaped) << ErrorOf(o);
    EXPECT_EQ(o.Rows(kStock), (Rows{"1|<null>", "2|<null>", "3|6"}));
    EXPECT_EQ(o.Rows(kWarnings), Rows{});
    EXPECT_EQ(o.Rows(kDiagnoses), (Rows{"3|Dr"}));
  }
}

// A stored row that code page 1254 cannot show (a Greek letter in a UTF8
// column) in the table a lookup compares with: the compared value is bound
// as the column's own type, so the row is compared as it is stored and never
// converted; it neither ends the run nor passes for "found nothing". With and
// without an index, the odd row stored first and last.
TEST_P(Lookups, AStoredRowCodePage1254CannotShowIsComparedAsStored) {
  const std::string beta = "_UTF8 x'CEB22D31'";                // "β-1"
  const std::string beta_name = "_UTF8 x'CEB22D626C6F6B6572'";  // "β-bloker"
  for (const bool indexed : {true, false}) {
    for (const bool odd_first : {true, false}) {
      SCOPED_TRACE(std::string(indexed ? "indexed" : "no index") + (odd_first ? ", odd row first" : ", odd row last"));
      Shop shop(GetParam());
      const std::string utf8 = "VARCHAR(20) CHARACTER SET UTF8";
      std::vector<std::string> target = {
          "DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK",
          "CREATE TABLE STOK (SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 " + utf8 +
              ", BARKOD2 " + utf8 + ", RECTIP SMALLINT, FIYAT NUMERIC(15,2))",
          "DROP INDEX STOKTANIM_ADI", "DROP TABLE STOKTANIM",
          "CREATE TABLE STOKTANIM (KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, ADI VARCHAR(100) CHARACTER SET UTF8)"};
      if (indexed)
        for (const char* index : {"CREATE INDEX STOK_BARKOD1 ON STOK (BARKOD1)", "CREATE INDEX STOK_BARKOD2 ON STOK (BARKOD2)",
                                  "CREATE INDEX STOKTANIM_ADI ON STOKTANIM (ADI)"})
          target.push_back(index);
      const std::vector<std::string> odd = {
          "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (" + std::string(odd_first ? "1" : "9") + ", 'Beta', " +
              beta + ")",
          "INSERT INTO STOKTANIM VALUES (" + std::string(odd_first ? "1" : "90") + ", 3, " + beta_name + ")"};
      const std::vector<std::string> items = {
          "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (2, 'Iki', '8690000000002')",
          "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (3, 'Uc', '333', '8690000000003')",
          "SET GENERATOR STOKTANIM TO 50"};
      shop.Target(odd_first ? target + odd + items : target + items + odd);
      shop.Source({"INSERT INTO RECETETIPI VALUES ('8690000000002', 5)",
                   "INSERT INTO RECETETIPI VALUES ('8690000000003', 6)",
                   "INSERT INTO URUNUYARI VALUES ('8690000000002', 'u')",
                   "INSERT INTO URUNENDIKASYON VALUES ('8690000000002', 'Diyabet')",
                   "INSERT INTO URUNENDIKASYON VALUES ('8690000000003', 'Diyabet')",
                   "INSERT INTO URUNENDIKASYON VALUES ('8690000000003', " + Lit("Astım") + ")",
                   "INSERT INTO URUNTESHIS VALUES ('8690000000002', 'Dr', 't')",
                   "INSERT INTO URUNTESHIS VALUES ('8690000000003', 'Dr3', 't3')"});
      const modes::Runs runs = shop.RunEveryMode();
      for (auto mode : kModes) {
        SCOPED_TRACE(modes::ModeName(mode));
        const modes::Outcome& o = runs.in(mode);
        EXPECT_FALSE(o.escaped) << ErrorOf(o);
        EXPECT_EQ(o.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
        EXPECT_EQ(o.Rows("SELECT SKOD, RECTIP FROM STOK WHERE SKOD IN (2, 3) ORDER BY SKOD"),
                  (Rows{"2|5", "3|6"}));
        EXPECT_EQ(o.Rows(kWarnings), (Rows{"2|u"}));
        // Each name registered once; every link to a registered name.
        EXPECT_EQ(o.Rows("SELECT ADI FROM STOKTANIM WHERE TIP = 4 ORDER BY KAYNO"), (Rows{"Diyabet", "Astım"}));
        EXPECT_EQ(o.Rows("SELECT COUNT(*) FROM ENDIKASYON"), Rows{"3"});
        Rows links = o.Rows(kLinks);
        std::sort(links.begin(), links.end());
        EXPECT_EQ(links, (Rows{"2|Diyabet", "3|Astım", "3|Diyabet"}));
        // The first pass by the first barcode, the second by item 3's second one.
        EXPECT_EQ(o.Rows(kDiagnoses), (Rows{"2|Dr", "3|Dr3"}));
      }
    }
  }
}

// Barcode columns of numbers: blank is no question there; a source barcode
// the column's type cannot take ('ABC-1') finds nothing, digits find their
// item, also in the second diagnosis pass. And the same for a source whose
// diagnosis barcode is a number, against a second barcode of letters.
TEST_P(Lookups, NumericBarcodeColumnsFindTheirItemsByDigits) {
  const std::string numeric = "NUMERIC(18,0)";
  {
    SCOPED_TRACE("the stock's barcodes numbers");
    Shop shop(GetParam());
    shop.Target(StockTable("INTEGER", "VARCHAR(60)", numeric, numeric) + std::vector<std::string>{
                 "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (1, 'Bir', 8690000000001)",
                 "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (2, 'Iki', 8690000000002, 8690000000009)",
                 "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (3, 'Uc', 333, 0)"});
    shop.Source({"INSERT INTO RECETETIPI VALUES ('8690000000001', 3)", "INSERT INTO RECETETIPI VALUES ('ABC-1', 4)",
                 "INSERT INTO RECETETIPI VALUES ('8690000000009', 5)", "INSERT INTO RECETETIPI VALUES ('', 6)",
                 "INSERT INTO URUNUYARI VALUES ('ABC-1', 'x')", "INSERT INTO URUNUYARI VALUES ('8690000000002', 'u')",
                 "INSERT INTO URUNENDIKASYON VALUES ('ABC-1', 'y')",
                 "INSERT INTO URUNENDIKASYON VALUES ('8690000000009', 'e')",
                 "INSERT INTO URUNTESHIS VALUES ('8690000000001', 'Dr', 't')",
                 "INSERT INTO URUNTESHIS VALUES ('ABC-1', 'Drx', 'tx')",
                 "INSERT INTO URUNTESHIS VALUES ('8690000000009', 'Dr9', 't9')"});
    const modes::Runs runs = shop.RunEveryMode();
    for (auto mode : kModes) {
      SCOPED_TRACE(modes::ModeName(mode));
      const modes::Outcome& o = runs.in(mode);
      EXPECT_FALSE(o.escaped) << ErrorOf(o);
      EXPECT_EQ(o.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
      EXPECT_EQ(o.Rows(kStock), (Rows{"1|3", "2|5", "3|<null>"}));
      EXPECT_EQ(o.Rows(kWarnings), (Rows{"2|u"}));
      EXPECT_EQ(o.Rows(kLinks), (Rows{"2|e"}));
      EXPECT_EQ(o.Rows(kDiagnoses), (Rows{"1|Dr", "2|Dr9"}));
    }
  }
  {
    SCOPED_TRACE("the source's diagnosis barcode a number");
    Shop shop(GetParam());
    shop.Target({"INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (1, 'Bir', '111', 'ABC-2')",
                 "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (2, 'Iki', '222', '8690000000009')"});
    shop.Source({"DROP TABLE URUNTESHIS",
                 "CREATE TABLE URUNTESHIS (BARKOD NUMERIC(18,0), DOKTOR VARCHAR(200), ACIKLAMA BLOB SUB_TYPE TEXT)",
                 "INSERT INTO URUNTESHIS VALUES (8690000000009, 'Dr9', 't9')",
                 "INSERT INTO URUNTESHIS VALUES (NULL, 'Drx', 'tx')"});
    const modes::Runs runs = shop.RunEveryMode();
    for (auto mode : kModes) {
      SCOPED_TRACE(modes::ModeName(mode));
      const modes::Outcome& o = runs.in(mode);
      EXPECT_FALSE(o.escaped) << ErrorOf(o);
      EXPECT_EQ(o.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
      EXPECT_EQ(o.Rows(kDiagnoses), (Rows{"2|Dr9"}));
    }
  }
}

// A text longer than any text parameter (a source blob of 35,000 bytes) is a
// truncation like any other: as an indication name it finds nothing and its
// registration is a failed write with its box, as a warning its insert is;
// the run goes on.
TEST_P(Lookups, AValueLongerThanAnyTextParameterIsAFailedWriteOfItsRow) {
  const std::string long_text = "CAST(LPAD('', 30000, 'A') AS BLOB SUB_TYPE TEXT) || LPAD('', 5000, 'A')";
  Shop shop(GetParam());
  shop.Target({"INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (1, 'Bir', '111')",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (2, 'Iki', '222')"});
  shop.Source({"DROP TABLE URUNENDIKASYON", "CREATE TABLE URUNENDIKASYON (BARKOD VARCHAR(20), ACIKLAMA BLOB SUB_TYPE TEXT)",
               "DROP TABLE URUNUYARI", "CREATE TABLE URUNUYARI (BARKOD CHAR(13), ACIKLAMA BLOB SUB_TYPE TEXT)",
               "INSERT INTO URUNUYARI VALUES ('111', " + long_text + ")",
               "INSERT INTO URUNUYARI VALUES ('222', 'u')",
               "INSERT INTO URUNENDIKASYON VALUES ('111', " + long_text + ")",
               "INSERT INTO URUNENDIKASYON VALUES ('111', " + Lit("Ağrı") + ")",
               "INSERT INTO URUNENDIKASYON VALUES ('222', " + Lit("Ağrı") + ")"});
  const modes::Runs runs = shop.RunEveryMode();
  for (auto mode : kModes) {
    SCOPED_TRACE(modes::ModeName(mode));
    const modes::Outcome& o = runs.in(mode);
    EXPECT_FALSE(o.escaped) << ErrorOf(o);
    const std::string truncation =
        "arithmetic exception, numeric overflow, or string truncation\nstring right truncation\n"
        "expected length 32767, actual 35000";
    EXPECT_EQ(o.Boxes(), (std::vector<std::string>{"Dikkat|Ürün Ödeme Uyarı Bilgileri Aktarılamadı\r" + truncation,
                                                 "Dikkat|Ürün Endikasyon Bilgileri Aktarılamadı\r" + truncation,
                                                 "Uyarı|İşlem Tamam"}));
    EXPECT_EQ(o.Rows(kWarnings), (Rows{"2|u"}));
    EXPECT_EQ(o.Rows("SELECT ADI FROM STOKTANIM WHERE TIP = 4"), (Rows{"Ağrı"}));
    EXPECT_EQ(o.Rows(kLinks), (Rows{"1|Ağrı", "2|Ağrı"}));
  }
}

// A trigger that changes an indication name as it is registered: the name
// then cannot be found right after its registration. That row's write failed
// (its box, its registration undone), never a link to key 0; a later row
// with the name as stored finds nothing either, and is registered and linked.
TEST_P(Lookups, ARegisteredNameThatCannotBeFoundIsAFailedWrite) {
  Shop shop(GetParam());
  shop.Target({"INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (1, 'Bir', '111')",
               "INSERT INTO STOK (SKOD, STOKADI, BARKOD1) VALUES (2, 'Iki', '222')",
               "CREATE TRIGGER STOKTANIM_BUYUK FOR STOKTANIM BEFORE INSERT AS BEGIN NEW.ADI = UPPER(NEW.ADI); END",
               "SET GENERATOR STOKTANIM TO 10"});
  shop.Source({"INSERT INTO URUNENDIKASYON VALUES ('111', 'koah')",
               "INSERT INTO URUNENDIKASYON VALUES ('222', 'KOAH')"});
  const modes::Runs runs = shop.RunEveryMode();
  for (auto mode : kModes) {
    SCOPED_TRACE(modes::ModeName(mode));
    const modes::Outcome& o = runs.in(mode);
    EXPECT_FALSE(o.escaped) << ErrorOf(o);
    EXPECT_EQ(o.Boxes(), (std::vector<std::string>{
                           "Dikkat|Ürün Endikasyon Bilgileri Aktarılamadı\rKaydedilen endikasyon adı hemen ardından bulunamadı",
                           "Uyarı|İşlem Tamam"}));
    // The first registration (key 11) undone; the second one's stays.
    EXPECT_EQ(o.Rows("SELECT KAYNO, ADI FROM STOKTANIM WHERE TIP = 4"), (Rows{"12|KOAH"}));
    EXPECT_EQ(o.Rows("SELECT SKOD, ENDID FROM ENDIKASYON E WHERE NOT EXISTS "
                              "(SELECT 1 FROM STOKTANIM T WHERE T.KAYNO = E.ENDID)"),
              Rows{});
    EXPECT_EQ(o.Rows(kLinks), (Rows{"2|KOAH"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Schemas, Lookups, ::testing::Values(Via::kEmbedded, Via::kServer), ViaName);

}  // namespace
