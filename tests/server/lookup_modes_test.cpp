// The runs in one transaction answer their lookups in batches (the stock
// lookups and the indication names, read ahead of the walks). On schemas the
// generated sample does not have, the run in one transaction and the check
// must still give exactly what the default mode gives (tests/support/modes.h):
// every row with its key, every status text and every box, the figures and
// the check's report, embedded and through a server.
#include <gtest/gtest.h>

#include "modes.h"
#include "scenario.h"
#include "server_env.h"

using scenario::Program;
using support::Conn;
using support::Lit;
using support::TempDir;

namespace {

enum class Via { kEmbedded, kServer };

struct Schema {
  std::string name;
  std::string stok;  // the stock table's columns
  // More of the pharmacy's own: statements on the target after the rows,
  // and source rows.
  std::vector<std::string> target = {};
  std::vector<std::string> source = {};
  // Whether the run in one transaction answers its stock lookups from one
  // read of STOK (RunPlan::map_stock_lookups).
  bool map = false;
};

// Stock items that batches must tell apart exactly: barcodes shared by
// several items (the smallest SKOD wins, in SKOD's own order), a barcode only
// the wider column can hold, one that fits neither, letters that a collation
// may take as equal, blanks and empty columns, names of every kind; and
// enough rows that each walk needs several batches.
void Fill(const TempDir& dir, const Schema& schema) {
  Conn t(dir.folder() + texts::kTargetFileName);
  t.Exec("DROP TABLE STOK");
  t.Exec("CREATE TABLE STOK (" + schema.stok + ", RECTIP SMALLINT, FIYAT NUMERIC(15,2))");
  t.Exec("CREATE INDEX STOK_BARKOD1 ON STOK (BARKOD1)");
  t.Exec("CREATE INDEX STOK_BARKOD2 ON STOK (BARKOD2)");
  auto item = [&](int skod, const std::string& name, const std::string& b1, const std::string& b2) {
    t.Exec("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2, FIYAT) VALUES ('" + std::to_string(skod) + "', " +
           name + ", " + b1 + ", " + b2 + ", 1)");
  };
  for (int i = 1; i <= 160; ++i) {
    const std::string b2 = i % 3 == 0 ? "'2" + std::to_string(i) + "'" : i % 3 == 1 ? "NULL" : "''";
    item(i, i % 17 == 0 ? "NULL" : Lit("İlaç " + std::to_string(i) + " ğüşıöç"), "'869" + std::to_string(1000 + i) + "'",
         b2);
  }
  // As text 1000 sorts before 200 and 999; as a number, after them.
  item(200, Lit("ortak A"), "'ORTAK'", "NULL");
  item(999, Lit("ortak B"), "'999-1'", "'ORTAK'");
  item(1000, Lit("ortak C"), "'1000-1'", "'ORTAK'");
  item(1001, Lit("ortak D"), "'ORTAK'", "'ORTAK2'");
  item(300, Lit("geniş"), "'300-1'", "'1234567890123456'");
  item(301, Lit("harfler"), "'ABC-301'", "'ıiIİ'");
  item(302, Lit("boş"), "''", "''");
  item(303, Lit("boşluk"), "' '", "NULL");
  // Found by the second barcode on a smaller code than by the first; both
  // barcodes alike; blanks stored after a barcode; a code of 0 (no stock
  // item) first, and a negative one, before an item with the same barcode.
  item(305, Lit("ikinciyle önce"), "'305-1'", "'IKINCI'");
  item(306, Lit("birinciyle sonra"), "'IKINCI'", "NULL");
  item(307, Lit("aynı"), "'AYNI'", "'AYNI'");
  item(308, Lit("boşluklu"), "'BOSLUK  '", "NULL");
  item(0, Lit("kodsuz"), "'SIFIR'", "NULL");
  item(309, Lit("sıfırdan sonra"), "'309-1'", "'SIFIR'");
  item(-7, Lit("eksi"), "'8691008'", "NULL");
  t.Exec("ALTER TABLE URUNTESHIS ADD CONSTRAINT URUNTESHIS_REFUSED CHECK (MOD(SKOD, 7) <> 3)");
  t.Exec("ALTER TABLE STOK ADD CONSTRAINT STOK_RECTIP_REFUSED CHECK (RECTIP IS NULL OR RECTIP <> 9)");
  for (const auto& sql : schema.target) t.Exec(sql);

  Conn s(dir.folder() + texts::kSourceFileName);
  s.Exec("ALTER TABLE RECETETIPI ALTER BARKOD TYPE VARCHAR(30)");
  s.Exec("ALTER TABLE URUNENDIKASYON ALTER BARKOD TYPE VARCHAR(30)");
  s.Exec("ALTER TABLE URUNENDIKASYON ALTER ACIKLAMA TYPE VARCHAR(300)");
  s.Exec("ALTER TABLE URUNTESHIS ALTER BARKOD TYPE VARCHAR(30)");
  const std::vector<std::string> special = {"'ORTAK'",  "'1234567890123456'", "'123456789012345678901234'",
                                            "'abc-301'", Lit("ÂBC-301"),          "'ABC-301'",
                                            Lit("IiIİ"), "''",                    "' '",
                                            "NULL",      "ASCII_CHAR(1)",        "'999-1'",
                                            "'2'",       "'IKINCI'",             "'AYNI'",
                                            "'BOSLUK'",  "'BOSLUK '",            "'SIFIR'",
                                            "'ORTAK '",  "'ORTAK2' || ASCII_CHAR(0)"};
  std::vector<std::string> barcodes;
  for (int i = 1; i <= 170; ++i) barcodes.push_back("'" + std::to_string(i % 3 == 0 ? 2 : 869) +
                                                    std::to_string(i % 3 == 0 ? i : 1000 + i) + "'");
  for (size_t i = 0; i < special.size(); ++i) barcodes.insert(barcodes.begin() + static_cast<long>(i * 9), special[i]);
  const std::vector<std::string> names = {"KOAH", "koah", " KOAH\t", "Astım", "ASTIM", "", "Hipertansiyon",
                                          std::string(260, 'U'), "Diyabet ", "Migren"};
  int n = 0;
  for (const auto& b : barcodes) {
    ++n;
    s.Exec("INSERT INTO RECETETIPI VALUES (" + b + ", " + std::to_string(n % 11) + ")");
    if (n % 2 == 0) s.Exec("INSERT INTO URUNUYARI VALUES (LEFT(" + b + ", 13), " + Lit("uyarı " + std::to_string(n)) + ")");
    for (int k = 0; k < 2; ++k)
      s.Exec("INSERT INTO URUNENDIKASYON VALUES (" + b + ", " + Lit(names[static_cast<size_t>(n + k * 3) % names.size()]) +
             ")");
    s.Exec("INSERT INTO URUNTESHIS VALUES (" + b + ", 'Uzman', " + Lit("teşhis " + std::to_string(n)) + ")");
  }
  for (const auto& sql : schema.source) s.Exec(sql);
}

// Items that repeat the codes of Fill's own, each tied with it on a barcode
// the source holds, and then the index on the codes.
std::vector<std::string> RepeatedCodes() {
  std::vector<std::string> sql;
  auto item = [&](int skod, const std::string& name, const std::string& b1, const std::string& b2) {
    sql.push_back("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2, FIYAT) VALUES (" + std::to_string(skod) + ", " +
                  Lit(name) + ", " + b1 + ", " + b2 + ", 1)");
  };
  // By the first barcode (i not a multiple of 3: the source holds 869…),
  // then by the second (a multiple: the source holds 2…); odd codes thrice.
  for (int i : {4, 11, 20, 25, 32, 47, 61, 74, 88, 101, 113, 130, 9, 27, 51, 78, 99, 120}) {
    const std::string n = std::to_string(i);
    for (int k = 1; k <= 1 + i % 2; ++k)
      item(i, "eş " + n + "/" + std::to_string(k), i % 3 ? "'869" + std::to_string(1000 + i) + "'" : "'x" + n + "'",
           i % 3 ? "NULL" : "'2" + n + "'");
  }
  sql.push_back("CREATE INDEX STOK_SKOD ON STOK (SKOD)");
  return sql;
}

class LookupModes : public ::testing::TestWithParam<Via> {};

TEST_P(LookupModes, OneTransactionAndCheckGiveWhatTheDefaultModeGives) {
  const Schema schemas[] = {
      {"text SKOD", "SKOD VARCHAR(10) NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 VARCHAR(20), "
                    "BARKOD2 VARCHAR(20)"},
      {"barcode columns of different widths",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 CHAR(13), BARKOD2 VARCHAR(20)", {}, {}, true},
      // Columns that compare as their bytes, padded with blanks (OCTETS: with
      // zero bytes, so that a blank after a barcode counts): the map answers.
      {"WIN1254 barcodes, fixed and varying",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 VARCHAR(20) CHARACTER SET WIN1254, "
       "BARKOD2 CHAR(16) CHARACTER SET WIN1254",
       {}, {}, true},
      {"barcodes of no character set",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 CHAR(13) CHARACTER SET NONE, "
       "BARKOD2 VARCHAR(20) CHARACTER SET NONE",
       {}, {}, true},
      {"barcodes as bytes",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 CHAR(13) CHARACTER SET OCTETS, "
       "BARKOD2 VARCHAR(20) CHARACTER SET OCTETS",
       {}, {}, true},
      // Columns the map must leave to the server: a collation that takes
      // other bytes as equal, a set of several bytes to a character.
      {"a collation that ignores case and accents",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), "
       "BARKOD1 VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI, "
       "BARKOD2 VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI_AI"},
      {"the first barcode in a Turkish dictionary's collation",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), "
       "BARKOD1 VARCHAR(20) CHARACTER SET WIN1254 COLLATE PXW_TURK, BARKOD2 VARCHAR(20)"},
      {"the second barcode ignoring case",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 VARCHAR(20), "
       "BARKOD2 VARCHAR(20) CHARACTER SET UTF8 COLLATE UNICODE_CI"},
      {"UTF8 barcodes", "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), "
                        "BARKOD1 VARCHAR(20) CHARACTER SET UTF8, BARKOD2 VARCHAR(20) CHARACTER SET UTF8"},
      // A name the connection cannot show, on an item no lookup reaches: the
      // read fails, and the batches answer instead.
      {"an unshowable name no barcode reaches",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60) CHARACTER SET UTF8, BARKOD1 VARCHAR(20), "
       "BARKOD2 VARCHAR(20)",
       {"INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2, FIYAT) VALUES (777, _UTF8 x'D096', 'ULASILMAZ', NULL, 1)"},
       {},
       true},
      // Stock codes that repeat, an index on them: items of one code that
      // share a barcode are tied, and the index that ORDER BY SKOD walks gives
      // them in its order, a sort in its own; every mode must name the same
      // one of them (by the first barcode and by the second, in groups of two
      // and of three).
      {"stock codes that repeat",
       "SKOD INTEGER NOT NULL, STOKADI VARCHAR(60), BARKOD1 VARCHAR(20), BARKOD2 VARCHAR(20)",
       RepeatedCodes()},
      // The pharmacy's triggers change what a later lookup finds: a stock
      // item's first barcode trimmed when the run sets its prescription type
      // (by its second barcode first, then by the trimmed first one, next in
      // the walk), and an indication name registered when the run writes
      // that item's link, right after the run registered a name and before
      // the walk reaches the trigger's name.
      {"triggers on the tables the run writes",
       "SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), BARKOD1 VARCHAR(20), BARKOD2 VARCHAR(20)",
       {"INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2, FIYAT) VALUES (400, 'Kirpik', ' 1112', '1111', 1)",
        "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2, FIYAT) VALUES (401, 'Tetik', '1113', NULL, 1)",
        "CREATE TRIGGER STOK_KIRP FOR STOK BEFORE UPDATE AS BEGIN NEW.BARKOD1 = TRIM(NEW.BARKOD1); END",
        "CREATE TRIGGER ENDIKASYON_AD FOR ENDIKASYON AFTER INSERT AS BEGIN "
        "IF (NEW.SKOD = 400 AND NOT EXISTS (SELECT 1 FROM STOKTANIM WHERE ADI = 'Tetik' AND TIP = 4)) THEN "
        "INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (GEN_ID(STOKTANIM, 1), 4, 'Tetik'); END"},
       {"INSERT INTO RECETETIPI VALUES ('1111', 5)", "INSERT INTO RECETETIPI VALUES ('1112', 7)",
        "INSERT INTO URUNENDIKASYON VALUES ('1111', 'Migren')", "INSERT INTO URUNENDIKASYON VALUES ('1113', 'Tetik')"}},
  };
  for (const auto& schema : schemas) {
    SCOPED_TRACE(schema.name);
    TempDir filled;
    support::CreatePharmacy(filled);
    Fill(filled, schema);
    {
      scenario::WriteConfig(filled.folder(), filled.folder(),
                            GetParam() == Via::kServer ? server::Server().Name() : "");
      Program p(filled.folder(), filled.folder() + texts::kSourceFileName);
      p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
      ASSERT_TRUE(p.engine.OpenTargetDatabase());
      EXPECT_EQ(p.engine.PlanRun().map_stock_lookups, schema.map);
    }
    modes::Options options;
    if (GetParam() == Via::kServer) options.server = server::Server().Name();
    const modes::Runs runs = modes::RunEveryMode(filled.path(), options);
    const modes::Outcome& per_row = runs.per_row;
    EXPECT_FALSE(per_row.escaped) << per_row.error;
    // The fixture reaches every kind of row, refused writes included.
    for (const char* table : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON"})
      EXPECT_GT(per_row.after.tables.at(table).size(), 40u) << table;
    EXPECT_NE(std::find_if(per_row.events.begin(), per_row.events.end(),
                           [](const std::string& e) { return e.starts_with("box|Dikkat|"); }),
              per_row.events.end());
  }
}

// Which of the pharmacy's triggers make the runs in one transaction serve
// their lookups one at a time: those that a write of the run may fire.
TEST_P(LookupModes, WritesMayFireTriggersOnlyWhereAWriteFiresOne) {
  const struct {
    const char* name;
    std::vector<std::string> sql;
    bool fires;
  } cases[] = {
      {"none", {}, false},
      {"constraints: a check, a foreign key that cascades",
       {"ALTER TABLE STOK ADD CONSTRAINT STOK_RECTIP CHECK (RECTIP IS NULL OR RECTIP <> 9)",
        "CREATE TABLE FIYATLAR (SIRA INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER REFERENCES STOK (SKOD) "
        "ON UPDATE CASCADE ON DELETE CASCADE)"},
       false},
      {"an inactive trigger on STOK",
       {"CREATE TRIGGER STOK_KAPALI FOR STOK INACTIVE BEFORE UPDATE AS BEGIN NEW.BARKOD1 = TRIM(NEW.BARKOD1); END"},
       false},
      {"a trigger on a table the run does not write",
       {"CREATE TABLE GUNLUK (NOTU VARCHAR(20))",
        "CREATE TRIGGER GUNLUK_YAZ FOR GUNLUK BEFORE INSERT AS BEGIN NEW.NOTU = UPPER(NEW.NOTU); END"},
       false},
      {"a trigger of the database at connecting", {"CREATE TRIGGER BAGLAN ON CONNECT AS BEGIN END"}, false},
      {"on STOK", {"CREATE TRIGGER T1 FOR STOK AFTER UPDATE AS BEGIN END"}, true},
      {"on URUNUYARI", {"CREATE TRIGGER T1 FOR URUNUYARI BEFORE INSERT AS BEGIN END"}, true},
      {"on URUNTESHIS", {"CREATE TRIGGER T1 FOR URUNTESHIS AFTER INSERT AS BEGIN END"}, true},
      {"on ENDIKASYON", {"CREATE TRIGGER T1 FOR ENDIKASYON AFTER INSERT AS BEGIN END"}, true},
      {"on STOKTANIM", {"CREATE TRIGGER T1 FOR STOKTANIM BEFORE INSERT OR UPDATE OR DELETE AS BEGIN END"}, true},
      {"of the database at a commit", {"CREATE TRIGGER T1 ON TRANSACTION COMMIT AS BEGIN END"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    support::CreatePharmacy(dir);
    {
      Conn t(dir.folder() + texts::kTargetFileName);
      for (const auto& sql : c.sql) t.Exec(sql);
    }
    scenario::WriteConfig(dir.folder(), dir.folder(), GetParam() == Via::kServer ? server::Server().Name() : "");
    Program p(dir.folder(), dir.folder() + texts::kSourceFileName);
    p.engine.SetRunMode(transfer::RunMode::kSingleTransaction);
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    EXPECT_EQ(p.engine.PlanRun().triggers_may_fire, c.fires);
  }
}

INSTANTIATE_TEST_SUITE_P(Batches, LookupModes, ::testing::Values(Via::kEmbedded, Via::kServer),
                         [](const ::testing::TestParamInfo<Via>& info) {
                           return info.param == Via::kServer ? "Server" : "Embedded";
                         });

}  // namespace
