// Values that no stock item can carry, amid ordinary rows, through whole runs:
// a barcode that is null, empty or blank, one longer than the column it is
// compared with or not representable in its character set, and an indication
// name the target cannot hold. The run completes, every ordinary row arrives,
// nothing lands on a product that merely has an empty barcode, and the stock
// items keep their other columns.
#include <gtest/gtest.h>

#include "pharmacy.h"

using support::Opt;
using support::Pharmacy;

namespace {

using Rows = std::vector<std::string>;

std::string S(int code, const std::string& name) { return "status|Stok : " + std::to_string(code) + "-" + name; }
std::string W(int code, const std::string& name) { return "status|Stok :  " + std::to_string(code) + "-" + name; }

const char* const kStock = "SELECT SKOD, STOKADI, BARKOD1, BARKOD2, RECTIP, FIYAT FROM STOK ORDER BY SKOD";
const char* const kWarnings = "SELECT KAYNO, SKOD, ACIKLAMA FROM URUNUYARI ORDER BY KAYNO";
const char* const kDefinitions = "SELECT KAYNO, TIP, ADI FROM STOKTANIM ORDER BY KAYNO";
const char* const kLinks = "SELECT KAYNO, SKOD, ENDID FROM ENDIKASYON ORDER BY KAYNO";
const char* const kDiagnoses = "SELECT KAYNO, SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS ORDER BY KAYNO";

void AddSource(Pharmacy& p, const std::string& table, const Opt& barcode, const std::string& values) {
  p.source().Exec("INSERT INTO " + table + " VALUES (" + support::SqlValue(barcode) + ", " + values + ")");
}

TEST(UnmatchableValues, BarcodesNoProductCarriesAndATooLongNamePassBetweenOrdinaryRows) {
  Pharmacy p;
  const std::string too_long = "86900000000000000000000001";  // 26 characters; the stock's columns hold 20
  const std::string long_name = "Endikasyon " + std::string(289, 'E');  // STOKTANIM.ADI holds 250
  for (const char* widen : {"ALTER TABLE RECETETIPI ALTER BARKOD TYPE VARCHAR(30)",
                            "ALTER TABLE URUNUYARI ALTER BARKOD TYPE CHAR(30)",
                            "ALTER TABLE URUNENDIKASYON ALTER BARKOD TYPE VARCHAR(30)",
                            "ALTER TABLE URUNENDIKASYON ALTER ACIKLAMA TYPE VARCHAR(400)",
                            "ALTER TABLE URUNTESHIS ALTER BARKOD TYPE VARCHAR(30)"})
    p.source().Exec(widen);

  // Most products have an empty second barcode; 2 has an empty first one and
  // 4 a blank one: none of them may receive a row without a barcode.
  p.AddStock(1, "Aspirin", "111", "");
  p.AddStock(2, "Boş Barkodlu", "", std::nullopt);
  p.AddStock(3, "Damla", "333", "");
  p.AddStock(4, "Krem", "   ", "444");
  p.AddStock(5, "Uzun", "86912345678901234567", std::nullopt);  // as long as the column
  p.target().Exec("UPDATE STOK SET RECTIP = SKOD + 10, FIYAT = SKOD * 1.5");
  p.target().Exec("INSERT INTO URUNUYARI VALUES (100, 2, 'eski')");
  p.target().Exec("INSERT INTO URUNTESHIS VALUES (100, 2, 'eski', 'eski')");
  p.target().Exec("INSERT INTO ENDIKASYON VALUES (100, 2, 100)");
  p.target().Exec("INSERT INTO STOKTANIM VALUES (100, 4, 'Eski')");
  p.target().Exec("INSERT INTO STOKTANIM VALUES (101, 3, " + support::Lit("Kalıcı") + ")");
  p.target().Exec("SET GENERATOR STOKTANIM TO 50");

  const Opt unmatchable[] = {std::nullopt, "", "   ", too_long};
  for (const Opt& barcode : unmatchable) {
    AddSource(p, "RECETETIPI", barcode, "1");
    AddSource(p, "URUNUYARI", barcode, "'u'");
    AddSource(p, "URUNENDIKASYON", barcode, "'e'");
    AddSource(p, "URUNTESHIS", barcode, "'d', 't'");
  }
  AddSource(p, "RECETETIPI", "111", "5");
  AddSource(p, "RECETETIPI", "444", "6");
  // Blanks past the column's length are no part of the value: still 5's.
  AddSource(p, "RECETETIPI", "86912345678901234567     ", "8");
  AddSource(p, "URUNUYARI", "111", support::Lit("Uyarı 1"));
  AddSource(p, "URUNUYARI", "444", support::Lit("Uyarı 4"));
  AddSource(p, "URUNENDIKASYON", "111", support::Lit("Ağrı"));
  AddSource(p, "URUNENDIKASYON", "333", support::Lit(long_name));
  AddSource(p, "URUNENDIKASYON", "444", support::Lit("Ağrı"));
  AddSource(p, "URUNTESHIS", "111", "'Dr', " + support::Lit("Tanı 1"));
  AddSource(p, "URUNTESHIS", "444", "'Dr4', " + support::Lit("Tanı 4"));

  const Rows stock_before = p.target().Rows(kStock);
  const std::string refusal = support::ClientError(
      p.target(), "INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (-1, 4, :ADI)", {{"ADI", long_name}});
  ASSERT_NE(refusal.find("string right truncation"), std::string::npos) << refusal;

  p.engine.RunTransfer();

  EXPECT_EQ(p.window.events,
            support::CompletedRunEvents({
                S(1, "Aspirin"), S(4, "Krem"),  // prescription types; 444 is 4's second barcode
                S(5, "Uzun"),
                W(1, "Aspirin"), W(4, "Krem"),  // payment warnings
                S(1, "Aspirin"), S(3, "Damla"), "box|Dikkat|Ürün Endikasyon Bilgileri Aktarılamadı\r" + refusal,
                S(4, "Krem"),                   // indications: the refused name costs only its row
                S(1, "Aspirin"), S(4, "Krem"),  // diagnoses: first pass, then 4 by its second barcode
            }));
  Rows stock = stock_before;
  stock[0].replace(stock[0].find("|11|"), 4, "|5|");
  stock[3].replace(stock[3].find("|14|"), 4, "|6|");
  stock[4].replace(stock[4].find("|15|"), 4, "|8|");
  EXPECT_EQ(p.target().Rows(kStock), stock);
  EXPECT_EQ(p.target().Rows(kWarnings), (Rows{"1|1|Uyarı 1", "2|4|Uyarı 4"}));
  // The refused name took generator value 52 with it.
  EXPECT_EQ(p.target().Rows(kDefinitions), (Rows{"51|4|Ağrı", "101|3|Kalıcı"}));
  EXPECT_EQ(p.target().Rows(kLinks), (Rows{"1|1|51", "2|4|51"}));
  EXPECT_EQ(p.target().Rows(kDiagnoses), (Rows{"1|1|Dr|Tanı 1", "2|4|Dr4|Tanı 4"}));
  EXPECT_EQ(p.engine.failure_boxes(), 1);
}

TEST(UnmatchableValues, SecondBarcodeLongerThanTheSourceColumnHasNoDiagnoses) {
  Pharmacy p;
  p.source().Exec("DROP TABLE URUNTESHIS");
  p.source().Exec("CREATE TABLE URUNTESHIS (BARKOD VARCHAR(13), DOKTOR VARCHAR(200), ACIKLAMA BLOB SUB_TYPE TEXT)");
  p.AddStock(1, "Bir", "111", "86900000000000000001");  // 20 characters
  p.AddStock(2, "İki", "222", "S2");
  p.AddStock(3, "Üç", "333", std::nullopt);
  // The long second barcode's first 13 characters: a prefix is no match.
  p.AddSourceDiagnosis("8690000000000", "Drx", "tx");
  p.AddSourceDiagnosis("S2", "Dr2", "t2");
  p.AddSourceDiagnosis("333", "Dr3", "t3");

  p.engine.RunTransfer();

  EXPECT_EQ(p.window.events, support::CompletedRunEvents({S(3, "Üç"), S(2, "İki")}));
  EXPECT_EQ(p.target().Rows(kDiagnoses), (Rows{"1|3|Dr3|t3", "2|2|Dr2|t2"}));
}

// The server compares text of different character sets without complaint, but
// refuses to store a character the column's set lacks: such a barcode finds
// nothing, and such an indication name is reported and costs only its row.
TEST(UnmatchableValues, ValuesNotConvertibleToTheColumnsCharacterSet) {
  Pharmacy p;
  for (const char* sql : {"DROP INDEX STOK_BARKOD1", "DROP INDEX STOK_BARKOD2", "DROP TABLE STOK",
                          "CREATE TABLE STOK (SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), "
                          "BARKOD1 VARCHAR(20) CHARACTER SET UTF8, BARKOD2 VARCHAR(20) CHARACTER SET UTF8, "
                          "RECTIP SMALLINT, FIYAT NUMERIC(15,2))",
                          "DROP INDEX STOKTANIM_ADI", "DROP TABLE STOKTANIM",
                          "CREATE TABLE STOKTANIM (KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, "
                          "ADI VARCHAR(250) CHARACTER SET ISO8859_1)"})
    p.target().Exec(sql);
  p.AddStock(1, "Bir", "111", "S1");
  p.AddStock(2, "İki", "222", std::nullopt);
  // "869", byte 0x81 (no character in code page 1254), "12": stored and read
  // back unchanged, but not convertible to another character set.
  const std::string odd = "x'383639813132'";
  p.source().Exec("INSERT INTO RECETETIPI VALUES (" + odd + ", 7)");
  p.source().Exec("INSERT INTO URUNENDIKASYON VALUES (" + odd + ", 'e')");
  p.source().Exec("INSERT INTO URUNTESHIS VALUES (" + odd + ", 'Drx', 'tx')");
  AddSource(p, "RECETETIPI", "111", "5");
  AddSource(p, "URUNENDIKASYON", "111", support::Lit("Şeker"));  // Ş is not in ISO 8859-1
  AddSource(p, "URUNENDIKASYON", "222", "'E2'");
  p.AddSourceDiagnosis("111", "Dr1", "t1");
  const std::string refusal = support::ClientError(
      p.target(), "INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (-1, 4, :ADI)", {{"ADI", fb::Utf8ToWin1254("Şeker")}});
  ASSERT_NE(refusal.find("Cannot transliterate"), std::string::npos) << refusal;

  p.engine.RunTransfer();

  EXPECT_EQ(p.window.events,
            support::CompletedRunEvents({S(1, "Bir"), S(1, "Bir"),
                                         "box|Dikkat|Ürün Endikasyon Bilgileri Aktarılamadı\r" + refusal, S(2, "İki"),
                                         S(1, "Bir")}));
  EXPECT_EQ(p.target().Rows("SELECT SKOD, RECTIP FROM STOK ORDER BY SKOD"), (Rows{"1|5", "2|<null>"}));
  EXPECT_EQ(p.target().Rows(kDefinitions), (Rows{"2|4|E2"}));
  EXPECT_EQ(p.target().Rows(kLinks), (Rows{"1|2|2"}));
  EXPECT_EQ(p.target().Rows(kDiagnoses), (Rows{"1|1|Dr1|t1"}));
}

}  // namespace
