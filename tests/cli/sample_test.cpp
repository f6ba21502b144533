// The sample database generator: its files opened with the real engine and
// their content checked for what a transfer has to meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <stdexcept>

#include "db/text.h"
#include "eczlib/ini.h"
#include "sample.h"
#include "support.h"

using support::Conn;
using support::TempDir;

namespace {

// These tables exist in ECZANE.FDB. URUNUYARI and URUNTESHIS are in DATA.FDB too, so a table name
// alone does not tell which file is meant.
constexpr const char* kTargetTables[] = {"STOK", "STOKTANIM", "URUNUYARI", "ENDIKASYON", "URUNTESHIS"};
constexpr const char* kSourceTables[] = {"RECETETIPI", "URUNUYARI", "URUNENDIKASYON", "URUNTESHIS"};

// With force left false, a second call on a folder that already holds the generated files throws.
sample::Result Make(const TempDir& dir, double scale, std::uint64_t seed, bool force = false) {
  sample::Options o;
  o.scale = scale;
  o.seed = seed;
  o.force = force;
  return sample::Generate(support::Client(), support::Params(), dir.str(), o);
}

// Every value of the query's first column as stored (WIN1254 bytes).
std::vector<std::optional<std::string>> Raw(Conn& c, const std::string& sql) {
  fb::Statement q(c.db(), c.tr(), sql);
  q.Open();
  const std::string column = q.FieldNames().at(0);
  std::vector<std::optional<std::string>> values;
  // Null is kept apart from empty text here because FieldText alone gives "" for both, and the
  // callers count or skip nulls separately.
  for (; !q.Eof(); q.Next())
    values.push_back(q.FieldIsNull(column) ? std::nullopt : std::optional<std::string>(q.FieldText(column)));
  return values;
}

// std::stol throws on text that does not begin with a number, so the query must yield a numeric
// first value.
long Count(Conn& c, const std::string& sql) { return std::stol(c.Scalar(sql)); }

bool IsTurkishEan13(const std::string& b) {
  // The length is checked first because the code below indexes up to b[12].
  if (b.size() != 13 || b.compare(0, 3, "869") != 0) return false;
  if (!std::all_of(b.begin(), b.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return false;
  int sum = 0;
  // Weights run 1, 3, 1, 3 from the left. For 869000000000 the sum is 8 + 18 + 9 = 35, so the
  // check digit is 5. For 869050000000 it is 40, where 10 - 0 gives 10 and the outer % 10 turns
  // that into the digit 0.
  for (int i = 0; i < 12; ++i) sum += (b[static_cast<size_t>(i)] - '0') * (i % 2 ? 3 : 1);
  return b[12] - '0' == (10 - sum % 10) % 10;
}

// Every row of every table, sorted, for comparing two generated folders.
std::vector<std::string> Dump(const std::string& folder) {
  std::vector<std::string> all;
  // The parameter is generic because the two table arrays differ in length, and taking them by
  // reference keeps them iterable.
  auto dump = [&](const std::string& file, const auto& tables) {
    Conn c(folder + file);
    for (const char* table : tables) {
      auto rows = c.Rows(std::string("SELECT * FROM ") + table);
      // The query has no ORDER BY, so the engine may return rows in any order; sorting makes two
      // dumps comparable.
      std::sort(rows.begin(), rows.end());
      // The file name in the prefix keeps rows of same-named tables in the two databases distinct.
      for (auto& r : rows) all.push_back(file + "." + table + "|" + r);
    }
  };
  dump("ECZANE.FDB", kTargetTables);
  dump("DATA.FDB", kSourceTables);
  return all;
}

// Generates one sample folder for the whole suite and shares it through static members. Each test
// opens its own connections and only reads, so the result does not depend on test order; a test
// that writes would break this.
class SampleTest : public ::testing::Test {
 protected:
  static constexpr double kScale = 0.05;
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    result_ = new sample::Result(Make(*dir_, kScale, 7));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete dir_;
  }
  static std::string Target() { return dir_->folder() + "ECZANE.FDB"; }
  static std::string Source() { return dir_->folder() + "DATA.FDB"; }
  static TempDir* dir_;
  static sample::Result* result_;
};

TempDir* SampleTest::dir_ = nullptr;
sample::Result* SampleTest::result_ = nullptr;

TEST_F(SampleTest, RowCountsFollowTheScaleAndTheConfigurationNamesTheFolder) {
  struct Case {
    const char* file;
    const char* table;
    // Row count at scale 1.
    long base;
  } cases[] = {{"ECZANE.FDB", "STOK", 20000},       {"DATA.FDB", "RECETETIPI", 10000},
               {"DATA.FDB", "URUNUYARI", 8000},      {"DATA.FDB", "URUNENDIKASYON", 25000},
               {"DATA.FDB", "URUNTESHIS", 60000}};
  for (const auto& c : cases) {
    // At scale 0.05 this gives 1000, 500, 400, 1250 and 3000 rows. Rounding matters because 0.05
    // has no exact binary form and truncation could lose a row.
    const long expected = std::lround(static_cast<double>(c.base) * kScale);
    EXPECT_EQ(result_->Rows(c.file, c.table), expected) << c.file << " " << c.table;
    Conn conn(dir_->folder() + c.file);
    EXPECT_EQ(Count(conn, std::string("SELECT COUNT(*) FROM ") + c.table), expected) << c.file << " " << c.table;
  }
  // The target also holds what an earlier transfer left, as the report says.
  Conn target(Target());
  // These counts are not tied to the scale here; they need only be positive and agree with the
  // report.
  for (const char* table : {"STOKTANIM", "URUNUYARI", "ENDIKASYON", "URUNTESHIS"}) {
    EXPECT_GT(result_->Rows("ECZANE.FDB", table), 0) << table;
    EXPECT_EQ(Count(target, std::string("SELECT COUNT(*) FROM ") + table), result_->Rows("ECZANE.FDB", table))
        << table;
  }
  EXPECT_EQ(result_->folder, dir_->folder());
  eczlib::IniFile ini(dir_->folder() + "EczConfig.ini");
  EXPECT_EQ(ini.ReadString("ECZ_CONFIG", "DataDir", ""), dir_->folder());
  EXPECT_EQ(ini.ReadString("ECZ_CONFIG", "ServerTip", ""), "1");
}

TEST_F(SampleTest, BarcodesAreThirteenDigitTurkishEanCodes) {
  std::vector<std::optional<std::string>> barcodes;
  {
    Conn c(Target());
    for (const char* sql : {"SELECT BARKOD1 FROM STOK", "SELECT BARKOD2 FROM STOK"}) {
      auto v = Raw(c, sql);
      barcodes.insert(barcodes.end(), v.begin(), v.end());
    }
  }
  {
    Conn c(Source());
    for (const char* table : kSourceTables) {
      auto v = Raw(c, std::string("SELECT BARKOD FROM ") + table);
      barcodes.insert(barcodes.end(), v.begin(), v.end());
    }
  }
  long checked = 0;
  for (const auto& b : barcodes) {
    if (!b || b->empty()) continue;
    ++checked;
    EXPECT_TRUE(IsTurkishEan13(*b)) << *b;
  }
  // Nulls and empty barcodes were skipped, so this floor keeps the test from passing on almost no
  // data. At this scale about 7150 values are read: 2 × 1000 from STOK and 5150 from the source.
  EXPECT_GT(checked, 5000);
}

TEST_F(SampleTest, TurkishLettersAreStoredAsWin1254Bytes) {
  std::string raw;
  auto collect = [&](Conn& c, const char* sql) {
    for (const auto& v : Raw(c, sql))
      if (v) raw += *v;
  };
  {
    Conn c(Target());
    collect(c, "SELECT STOKADI FROM STOK");
    collect(c, "SELECT FIRMA FROM STOK");
  }
  {
    Conn c(Source());
    collect(c, "SELECT ACIKLAMA FROM URUNUYARI");
    collect(c, "SELECT ACIKLAMA FROM URUNENDIKASYON");
    collect(c, "SELECT DOKTOR FROM URUNTESHIS");
  }
  for (const char* letter : {"ş", "ğ", "ı", "İ", "ü", "ö", "ç", "Ş", "Ü", "Ö", "Ç"}) {
    const std::string byte = fb::Utf8ToWin1254(letter);
    // This must stop the test on failure: searching for an empty string succeeds at once, so the
    // check below would prove nothing.
    ASSERT_EQ(byte.size(), 1u) << letter;
    EXPECT_NE(raw.find(byte), std::string::npos) << letter;
  }
  // UTF-8 bytes of ş and ı would mean the text was stored unconverted.
  EXPECT_EQ(raw.find("\xC5\x9F"), std::string::npos);
  // Read as WIN1254 these two bytes are Ä and ±, a pair Turkish text has no use for.
  EXPECT_EQ(raw.find("\xC4\xB1"), std::string::npos);
}

TEST_F(SampleTest, ContainsTheCasesATransferMeets) {
  std::set<std::string> firsts, seconds;
  {
    Conn c(Target());
    EXPECT_GT(Count(c, "SELECT COUNT(*) FROM STOK WHERE BARKOD2 IS NULL OR BARKOD2 = ''"), 0);
    EXPECT_GT(Count(c, "SELECT COUNT(*) FROM (SELECT BARKOD1 FROM STOK WHERE BARKOD1 IS NOT NULL "
                       "GROUP BY BARKOD1 HAVING COUNT(*) > 1)"),
              0)
        << "a first barcode shared by two stock items";
    // The SKOD comparison leaves out an item whose own two barcodes are equal.
    EXPECT_GT(Count(c, "SELECT COUNT(*) FROM STOK A WHERE EXISTS "
                       "(SELECT 1 FROM STOK B WHERE B.BARKOD1 = A.BARKOD2 AND B.SKOD <> A.SKOD)"),
              0)
        << "a second barcode that is another item's first";
    // The transfer's delete script removes STOKTANIM rows with TIP=4 only, so the sample needs
    // rows on both sides of that condition.
    EXPECT_GT(Count(c, "SELECT COUNT(*) FROM STOKTANIM WHERE TIP = 4"), 0);
    EXPECT_GT(Count(c, "SELECT COUNT(*) FROM STOKTANIM WHERE TIP <> 4"), 0);
    for (const auto& v : Raw(c, "SELECT BARKOD1 FROM STOK"))
      if (v && !v->empty()) firsts.insert(*v);
    for (const auto& v : Raw(c, "SELECT BARKOD2 FROM STOK"))
      if (v && !v->empty()) seconds.insert(*v);
  }
  EXPECT_GT(std::count_if(seconds.begin(), seconds.end(), [&](const std::string& b) { return !firsts.count(b); }), 0);

  Conn c(Source());
  long null_barcodes = 0;
  for (const char* table : kSourceTables) {
    long matched = 0, unmatched = 0;
    for (const auto& v : Raw(c, std::string("SELECT BARKOD FROM ") + table)) {
      // Null barcodes count as neither matched nor unmatched, so they do not affect the ratio
      // below.
      if (!v) {
        ++null_barcodes;
        continue;
      }
      (firsts.count(*v) || seconds.count(*v) ? matched : unmatched)++;
    }
    EXPECT_GT(unmatched, 0) << table << ": source barcodes that match nothing";
    // More than two thirds of the non-null barcodes must match: 100 unmatched need at least 201
    // matched.
    EXPECT_GT(matched, 2 * unmatched) << table;
    // Nulls are excluded because GROUP BY would gather them into one group that looks like a
    // duplicate.
    EXPECT_GT(Count(c, std::string("SELECT COUNT(*) FROM (SELECT BARKOD FROM ") + table +
                           " WHERE BARKOD IS NOT NULL GROUP BY BARKOD HAVING COUNT(*) > 1)"),
              0)
        << table << ": duplicate barcodes";
  }
  // Summed over the four source tables, so a single table may have none.
  EXPECT_GT(null_barcodes, 0);

  // Diagnoses reached only through a stock item's second barcode.
  long second_only = 0;
  // A lookup by BARKOD1 alone would miss these rows.
  for (const auto& v : Raw(c, "SELECT BARKOD FROM URUNTESHIS"))
    if (v && seconds.count(*v) && !firsts.count(*v)) ++second_only;
  EXPECT_GT(second_only, 0);

  EXPECT_GT(Count(c, "SELECT COUNT(*) FROM URUNUYARI WHERE ACIKLAMA IS NULL"), 0);
  EXPECT_GT(Count(c, "SELECT COUNT(*) FROM URUNTESHIS WHERE DOKTOR IS NULL"), 0);
  EXPECT_GT(Count(c, "SELECT COUNT(*) FROM URUNTESHIS WHERE ACIKLAMA IS NULL"), 0);
  EXPECT_GT(Count(c, "SELECT MAX(OCTET_LENGTH(ACIKLAMA)) FROM URUNTESHIS"), 2000);

  // Indication names: a pool shared by many products, some with blanks around.
  EXPECT_GE(Count(c, "SELECT COUNT(DISTINCT ACIKLAMA) FROM URUNENDIKASYON"), 100);
  // Counting distinct barcodes keeps repeated rows of one product from passing as many products.
  EXPECT_GE(Count(c, "SELECT MAX(N) FROM (SELECT ACIKLAMA, COUNT(DISTINCT BARKOD) AS N FROM URUNENDIKASYON "
                     "GROUP BY ACIKLAMA)"),
            10);
  EXPECT_GT(Count(c, "SELECT COUNT(*) FROM URUNENDIKASYON WHERE ACIKLAMA STARTING WITH ' ' "
                     "OR ACIKLAMA STARTING WITH ASCII_CHAR(9)"),
            0);
}

TEST(SampleGenerator, SameSeedGivesTheSameContent) {
  TempDir a, b, c;
  Make(a, 0.01, 11);
  Make(b, 0.01, 11);
  Make(c, 0.01, 12);
  // Only table rows are compared; EczConfig.ini names its own folder and so differs between runs.
  const auto dump_a = Dump(a.folder());
  // Guards against two empty dumps comparing equal. At scale 0.01 the source and STOK alone give
  // about 1230 rows.
  EXPECT_GT(dump_a.size(), 1000u);
  EXPECT_TRUE(dump_a == Dump(b.folder()));
  EXPECT_FALSE(dump_a == Dump(c.folder()));
}

TEST(SampleGenerator, ReplacesExistingFilesOnlyWhenForced) {
  TempDir dir;
  Make(dir, 0.002, 1);
  EXPECT_THROW(Make(dir, 0.002, 2), std::runtime_error);
  {
    Conn c(dir.folder() + "ECZANE.FDB");  // untouched by the refused attempt
    EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM STOK"), "40");
  }
  // The doubled scale makes the replacement visible: 20000 × 0.002 = 40 stock rows before, 20000 ×
  // 0.004 = 80 after.
  Make(dir, 0.004, 2, true);
  Conn c(dir.folder() + "ECZANE.FDB");
  EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM STOK"), "80");
}

}  // namespace
