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
#include "transfer/scratch.h"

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
                     "batch_lookups",     "answer_warning_tests", "answer_link_tests", "answer_diagnosis_tests",
                     "local_names",       "register_ahead"};
const Fields kTextBarcodes = {"barcode1_is_text", "barcode2_is_text"};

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
      {"the tests' schema", {}, kAll, kTextBarcodes},
      {"a trigger on a written table",
       {"CREATE TRIGGER T1 FOR URUNUYARI BEFORE INSERT AS BEGIN END"},
       {"one_transaction", "barcode1_is_text", "barcode2_is_text", "sort_matches", "triggers_may_fire",
        "savepoint_registrations"},
       kTextBarcodes},
      {"stock codes as text",
       {"DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK",
        "CREATE TABLE STOK (SKOD VARCHAR(10) NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 NUMERIC(15,0), "
        "BARKOD2 VARCHAR(20), RECTIP SMALLINT)"},
       AllBut({"sort_matches", "barcode1_is_text"}),
       {"barcode2_is_text"}},
      {"stock codes as a smaller integer, barcodes as text blobs",
       {"DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK",
        "CREATE TABLE STOK (SKOD SMALLINT NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 BLOB SUB_TYPE TEXT, "
        "BARKOD2 BLOB SUB_TYPE TEXT, RECTIP SMALLINT)"},
       kAll,
       kTextBarcodes},
      {"warnings tested by a number with decimals",
       {"DROP INDEX URUNUYARI_SKOD", "DROP TABLE URUNUYARI",
        "CREATE TABLE URUNUYARI (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD NUMERIC(9,2), ACIKLAMA VARCHAR(2000))"},
       AllBut({"answer_warning_tests"}),
       kTextBarcodes},
      {"warnings tested by a smaller integer",
       {"DROP INDEX URUNUYARI_SKOD", "DROP TABLE URUNUYARI",
        "CREATE TABLE URUNUYARI (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD SMALLINT, ACIKLAMA VARCHAR(2000))"},
       AllBut({"answer_warning_tests"}),
       kTextBarcodes},
      {"a computed column in the links",
       {"ALTER TABLE ENDIKASYON ADD IKI COMPUTED BY (SKOD * 2)"},
       AllBut({"answer_link_tests"}),
       kTextBarcodes},
      {"diagnoses in a view",
       {"DROP TABLE URUNTESHIS", "CREATE TABLE TESHISLER (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, "
                                 "DOKTOR VARCHAR(200), ACIKLAMA BLOB SUB_TYPE TEXT)",
        "CREATE VIEW URUNTESHIS AS SELECT KAYNO, SKOD, DOKTOR, ACIKLAMA FROM TESHISLER"},
       AllBut({"answer_diagnosis_tests"}),
       kTextBarcodes},
      {"names that a collation compares",
       {"DROP INDEX STOKTANIM_ADI", "DROP TABLE STOKTANIM",
        "CREATE TABLE STOKTANIM (KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, "
        "ADI VARCHAR(250) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI)"},
       AllBut({"local_names", "register_ahead"}),
       kTextBarcodes},
      {"names in a text blob",
       {"DROP INDEX STOKTANIM_ADI", "DROP TABLE STOKTANIM",
        "CREATE TABLE STOKTANIM (KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, ADI BLOB SUB_TYPE TEXT)"},
       AllBut({"local_names", "register_ahead"}),
       kTextBarcodes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    support::CreatePharmacy(dir);
    support::Conn t(dir.folder() + "ECZANE.FDB");
    for (const auto& sql : c.sql) t.Exec(sql);
    transfer::Scratch scratch(t.db(), t.tr());
    EXPECT_EQ(On(transfer::ReadRunPlan(RunMode::kSingleTransaction, scratch)), c.one_transaction);
    EXPECT_EQ(On(transfer::ReadRunPlan(RunMode::kCheck, scratch)), c.one_transaction);
    EXPECT_EQ(On(transfer::ReadRunPlan(RunMode::kPerRowCommit, scratch)), c.per_row);
  }
}

}  // namespace
