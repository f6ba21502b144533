// The run plan as the target's catalogue decides it: each fast path of a run
// in one transaction, and the schemas that turn it off, read from real
// databases by the plan's own reader. What each path then gives (the same
// rows as the default mode) is the mode tests' (tests/server/).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "transfer/run_plan.h"
#include "transfer/one_off_questions.h"

namespace {

using transfer::RunMode;
using transfer::RunPlan;


using Fields = std::set<std::string>;

// The fields of a plan that are on, named, so that a failure says which
// decision differs.
Fields On(const RunPlan& p) {
  const std::pair<const char*, bool> fields[] = {
      {"one_transaction", p.one_transaction},
      {"barcode1_is_text", p.barcode1_is_text},
      {"barcode2_is_text", p.barcode2_is_text},
      {"sort_matches", p.sort_matches},
      {"triggers_may_fire", p.triggers_may_fire},
      {"batch_lookups", p.batch_lookups},
      {"map_stock_lookups", p.map_stock_lookups},
      {"answer_warning_tests", p.answer_warning_tests},
      {"answer_link_tests", p.answer_link_tests},
      {"answer_diagnosis_tests", p.answer_diagnosis_tests},
      {"local_names", p.local_names},
      {"register_ahead", p.register_ahead},
      {"savepoint_registrations", p.savepoint_registrations},
  };
  Fields on;
  for (const auto& [name, value] : fields)
    if (value) on.insert(name);
  return on;
}

// Every fast path of one transaction, as the tests' schema allows them all.
const Fields kAll = {"one_transaction",   "barcode1_is_text",  "barcode2_is_text",       "sort_matches",
                     "batch_lookups",     "map_stock_lookups", "answer_warning_tests", "answer_link_tests", "answer_diagnosis_tests",
                     "local_names",       "register_ahead"};
// The default mode's: the lookups' texts and their order, nothing else.
const Fields kPerRow = {"barcode1_is_text", "barcode2_is_text", "sort_matches"};

Fields AllBut(const Fields& off) {
  Fields on;
  for (const auto& f : kAll)
    if (!off.count(f)) on.insert(f);
  return on;
}

TEST(RunPlan, EachFastPathAsTheTargetsCatalogueDecidesIt) {
  const struct {
    const char* name;
    std::vector<std::string> sql;  // on the tests' target schema
    Fields one_transaction;  // the plan's fields that are on
    Fields per_row;
  } cases[] = {
      {"the tests' schema", {}, kAll, kPerRow},
      {"a trigger on a written table",
       {"CREATE TRIGGER T1 FOR URUNUYARI BEFORE INSERT AS BEGIN END"},
       {"one_transaction", "barcode1_is_text", "barcode2_is_text", "sort_matches", "triggers_may_fire",
        "savepoint_registrations"},
       kPerRow},
      {"stock codes as text",
       {"DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK",
        "CREATE TABLE STOK (SKOD VARCHAR(10) NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 NUMERIC(15,0), "
        "BARKOD2 VARCHAR(20), RECTIP SMALLINT)"},
       AllBut({"sort_matches", "barcode1_is_text", "map_stock_lookups"}),
       {"barcode2_is_text"}},
      {"stock codes as a smaller integer, barcodes as text blobs",
       {"DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK",
        "CREATE TABLE STOK (SKOD SMALLINT NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 BLOB SUB_TYPE TEXT, "
        "BARKOD2 BLOB SUB_TYPE TEXT, RECTIP SMALLINT)"},
       AllBut({"map_stock_lookups"}),
       kPerRow},
      // The stock lookups answered from one read only where both barcode
      // columns compare as their bytes and the four columns read are stored.
      {"barcodes of no character set, as bytes, as ASCII",
       {"DROP INDEX STOK_BARKOD1", "ALTER TABLE STOK DROP BARKOD1",
        "ALTER TABLE STOK ADD BARKOD1 CHAR(13) CHARACTER SET NONE", "DROP INDEX STOK_BARKOD2",
        "ALTER TABLE STOK DROP BARKOD2", "ALTER TABLE STOK ADD BARKOD2 CHAR(20) CHARACTER SET OCTETS",
        "ALTER TABLE STOK ALTER STOKADI TYPE VARCHAR(60) CHARACTER SET ASCII"},
       kAll,
       kPerRow},
      {"a first barcode as a number",
       {"DROP INDEX STOK_BARKOD1", "ALTER TABLE STOK DROP BARKOD1", "ALTER TABLE STOK ADD BARKOD1 NUMERIC(15,0)"},
       AllBut({"barcode1_is_text", "map_stock_lookups"}),
       {"barcode2_is_text", "sort_matches"}},
      {"a second barcode in a collation of its set's",
       {"DROP INDEX STOK_BARKOD2", "ALTER TABLE STOK DROP BARKOD2",
        "ALTER TABLE STOK ADD BARKOD2 VARCHAR(20) CHARACTER SET WIN1254 COLLATE PXW_TURK"},
       AllBut({"map_stock_lookups"}),
       kPerRow},
      {"a first barcode of a domain whose collation ignores case",
       {"CREATE DOMAIN BARKOD AS VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI", "DROP INDEX STOK_BARKOD1",
        "ALTER TABLE STOK DROP BARKOD1", "ALTER TABLE STOK ADD BARKOD1 BARKOD"},
       AllBut({"map_stock_lookups"}),
       kPerRow},
      {"barcodes of several bytes to a character",
       {"DROP INDEX STOK_BARKOD1", "ALTER TABLE STOK DROP BARKOD1",
        "ALTER TABLE STOK ADD BARKOD1 VARCHAR(20) CHARACTER SET UTF8"},
       AllBut({"map_stock_lookups"}),
       kPerRow},
      {"a computed stock name",
       {"ALTER TABLE STOK DROP STOKADI", "ALTER TABLE STOK ADD STOKADI COMPUTED BY (UPPER(BARKOD1))"},
       AllBut({"map_stock_lookups"}),
       kPerRow},
      {"warnings tested by a number with decimals",
       {"DROP INDEX URUNUYARI_SKOD", "DROP TABLE URUNUYARI",
        "CREATE TABLE URUNUYARI (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD NUMERIC(9,2), ACIKLAMA VARCHAR(2000))"},
       AllBut({"answer_warning_tests"}),
       kPerRow},
      {"warnings tested by a smaller integer",
       {"DROP INDEX URUNUYARI_SKOD", "DROP TABLE URUNUYARI",
        "CREATE TABLE URUNUYARI (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD SMALLINT, ACIKLAMA VARCHAR(2000))"},
       AllBut({"answer_warning_tests"}),
       kPerRow},
      {"a computed column in the links",
       {"ALTER TABLE ENDIKASYON ADD IKI COMPUTED BY (SKOD * 2)"},
       AllBut({"answer_link_tests"}),
       kPerRow},
      {"diagnoses in a view",
       {"DROP TABLE URUNTESHIS", "CREATE TABLE TESHISLER (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, "
                                 "DOKTOR VARCHAR(200), ACIKLAMA BLOB SUB_TYPE TEXT)",
        "CREATE VIEW URUNTESHIS AS SELECT KAYNO, SKOD, DOKTOR, ACIKLAMA FROM TESHISLER"},
       AllBut({"answer_diagnosis_tests"}),
       kPerRow},
      {"names that a collation compares",
       {"DROP INDEX STOKTANIM_ADI", "DROP TABLE STOKTANIM",
        "CREATE TABLE STOKTANIM (KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, "
        "ADI VARCHAR(250) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI)"},
       AllBut({"local_names", "register_ahead"}),
       kPerRow},
      {"names in a text blob",
       {"DROP INDEX STOKTANIM_ADI", "DROP TABLE STOKTANIM",
        "CREATE TABLE STOKTANIM (KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, ADI BLOB SUB_TYPE TEXT)"},
       AllBut({"local_names", "register_ahead"}),
       kPerRow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    support::CreatePharmacy(dir);
    support::Conn t(dir.folder() + "ECZANE.FDB");
    for (const auto& sql : c.sql) t.Exec(sql);
    transfer::OneOffQuestions scratch({t.db(), t.tr()});
    EXPECT_EQ(On(transfer::ReadRunPlan(RunMode::kSingleTransaction, scratch)), c.one_transaction);
    EXPECT_EQ(On(transfer::ReadRunPlan(RunMode::kCheck, scratch)), c.one_transaction);
    EXPECT_EQ(On(transfer::ReadRunPlan(RunMode::kPerRowCommit, scratch)), c.per_row);
  }
}

// The lookups' order by SKOD+0, in every mode, only where no two stock items
// can share a code. Where codes may repeat, the index that ORDER BY SKOD walks
// gives tied rows in its order and a sort in its own, so the first row may
// differ (what the modes then give: LookupModes in tests/server/).
TEST(RunPlan, LookupsSortTheirMatchesOnlyWhereNoTwoStockItemsShareACode) {
  const auto stok = [](const std::string& code) {
    return "CREATE TABLE STOK (" + code +
           ", STOKADI VARCHAR(60), BARKOD1 VARCHAR(20), BARKOD2 VARCHAR(20), RECTIP SMALLINT, FIYAT NUMERIC(15,2))";
  };
  const struct {
    const char* name;
    std::vector<std::string> sql;  // after the tests' STOK is dropped
    bool sorted;
  } cases[] = {
      {"a primary key", {stok("SKOD INTEGER NOT NULL PRIMARY KEY")}, true},
      {"a unique constraint, not null", {stok("SKOD INTEGER NOT NULL UNIQUE")}, true},
      {"a unique constraint on a domain that is not null",
       {"CREATE DOMAIN KOD AS NUMERIC(9,0) NOT NULL", stok("SKOD KOD, CONSTRAINT STOK_SKOD UNIQUE (SKOD)")}, true},
      {"a unique index of its own, descending, not null",
       {stok("SKOD SMALLINT NOT NULL"), "CREATE UNIQUE DESCENDING INDEX STOK_SKOD ON STOK (SKOD)"}, true},
      {"no key: codes may repeat", {stok("SKOD INTEGER NOT NULL"), "CREATE INDEX STOK_SKOD ON STOK (SKOD)"}, false},
      {"a unique constraint on a code that may be null (nulls repeat)", {stok("SKOD INTEGER UNIQUE")}, false},
      {"a unique index on a code that may be null",
       {stok("SKOD INTEGER"), "CREATE UNIQUE INDEX STOK_SKOD ON STOK (SKOD)"}, false},
      {"an inactive unique index",
       {stok("SKOD INTEGER NOT NULL"), "CREATE UNIQUE INDEX STOK_SKOD ON STOK (SKOD)",
        "ALTER INDEX STOK_SKOD INACTIVE"},
       false},
      {"a primary key of the code with another column",
       {stok("SKOD INTEGER NOT NULL, SUBE INTEGER NOT NULL, PRIMARY KEY (SKOD, SUBE)")}, false},
      {"a primary key on another column", {stok("KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER NOT NULL")}, false},
      {"a unique index on an expression of the code",
       {stok("SKOD INTEGER NOT NULL"), "CREATE UNIQUE INDEX STOK_SKOD ON STOK COMPUTED BY (SKOD)"}, false},
      {"a unique SKOD of another table",
       {stok("SKOD INTEGER NOT NULL"), "DROP INDEX URUNUYARI_SKOD", "CREATE UNIQUE INDEX UYARI_SKOD ON URUNUYARI (SKOD)"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    support::CreatePharmacy(dir);
    support::Conn t(dir.folder() + "ECZANE.FDB");
    for (const char* sql : {"DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK"}) t.Exec(sql);
    for (const auto& sql : c.sql) t.Exec(sql);
    transfer::OneOffQuestions scratch({t.db(), t.tr()});
    for (RunMode mode : {RunMode::kPerRowCommit, RunMode::kSingleTransaction, RunMode::kCheck})
      EXPECT_EQ(transfer::ReadRunPlan(mode, scratch).sort_matches, c.sorted) << static_cast<int>(mode);
  }
}

}  // namespace
