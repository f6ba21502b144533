// The check: a run performed and rolled back, reporting what it would change.
// It must change no table, show the run's own boxes, and agree with what a run
// afterwards does, table by table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "pharmacy.h"
#include "transfer/check.h"
#include "transfer/texts.h"

using support::Conn;
using support::Pharmacy;

namespace {

using Rows = std::vector<std::string>;

// Every table the run may touch, every column, keys included.
Rows Everything(Conn& c) {
  Rows all;
  for (const char* sql : {"SELECT * FROM STOK ORDER BY SKOD", "SELECT * FROM URUNUYARI ORDER BY KAYNO",
                          "SELECT * FROM URUNTESHIS ORDER BY KAYNO", "SELECT * FROM ENDIKASYON ORDER BY KAYNO",
                          "SELECT * FROM STOKTANIM ORDER BY KAYNO"}) {
    all.push_back(sql);
    for (auto& r : c.Rows(sql)) all.push_back(std::move(r));
  }
  return all;
}

// The tables' content without keys, as the check compares it.
std::map<std::string, Rows> Content(Conn& c) {
  return {{"URUNUYARI", c.Rows("SELECT SKOD, ACIKLAMA FROM URUNUYARI")},
          {"URUNTESHIS", c.Rows("SELECT SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS")},
          {"ENDIKASYON", c.Rows("SELECT E.SKOD, T.ADI FROM ENDIKASYON E JOIN STOKTANIM T ON T.KAYNO = E.ENDID")},
          {"STOKTANIM", c.Rows("SELECT ADI FROM STOKTANIM WHERE TIP = 4")}};
}

// What a run did to one table: rows before and after, added, removed, kept.
transfer::TableChange Did(Rows before, Rows after) {
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  Rows kept;
  std::set_intersection(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(kept));
  transfer::TableChange t;
  t.before = static_cast<long>(before.size());
  t.after = static_cast<long>(after.size());
  t.unchanged = static_cast<long>(kept.size());
  t.added = t.after - t.unchanged;
  t.removed = t.before - t.unchanged;
  return t;
}

// A pharmacy whose refresh adds, removes and keeps rows in every table,
// changes one prescription type, meets source rows that reach nobody, and
// has one diagnosis the target refuses.
void Populate(Pharmacy& p) {
  p.AddStock(1, "Aspirin", "111", "");
  p.AddStock(2, "Parol", "222", "");
  p.AddStock(3, "Majezik", "333", "");
  Conn& t = p.target();
  t.Exec("UPDATE STOK SET RECTIP = SKOD");
  t.Exec("INSERT INTO URUNUYARI VALUES (10, 1, " + support::Lit("Eski uyarı") + ")");
  t.Exec("INSERT INTO URUNUYARI VALUES (11, 2, " + support::Lit("Aynı uyarı") + ")");
  t.Exec("INSERT INTO URUNTESHIS VALUES (10, 1, 'Dr', 'Eski')");
  t.Exec("INSERT INTO STOKTANIM VALUES (20, 4, " + support::Lit("Ağrı") + ")");
  t.Exec("INSERT INTO STOKTANIM VALUES (21, 3, " + support::Lit("Kalıcı") + ")");
  t.Exec("INSERT INTO ENDIKASYON VALUES (10, 2, 20)");
  t.Exec("SET GENERATOR STOKTANIM TO 30");
  t.Exec("CREATE EXCEPTION RED 'reddedildi'");
  t.Exec("CREATE TRIGGER TESHIS_RED FOR URUNTESHIS BEFORE INSERT AS BEGIN IF (NEW.DOKTOR = 'RED') THEN EXCEPTION RED; END");
  Conn& s = p.source();
  s.Exec("INSERT INTO RECETETIPI VALUES ('111', 1)");
  s.Exec("INSERT INTO RECETETIPI VALUES ('222', 5)");
  s.Exec("INSERT INTO RECETETIPI VALUES ('999', 7)");
  s.Exec("INSERT INTO RECETETIPI VALUES ('999', 8)");
  s.Exec("INSERT INTO URUNUYARI VALUES ('222', " + support::Lit("Aynı uyarı") + ")");
  s.Exec("INSERT INTO URUNUYARI VALUES ('333', " + support::Lit("Yeni uyarı") + ")");
  s.Exec("INSERT INTO URUNENDIKASYON VALUES ('222', " + support::Lit("Ağrı") + ")");
  s.Exec("INSERT INTO URUNENDIKASYON VALUES ('333', " + support::Lit("Ateş") + ")");
  s.Exec("INSERT INTO URUNENDIKASYON VALUES ('', 'x')");
  p.AddSourceDiagnosis("111", "Dr", "Eski");
  p.AddSourceDiagnosis("333", "Dr3", "Yeni");
  p.AddSourceDiagnosis("222", "RED", "t");
}

const char* const kGenerators =
    "SELECT GEN_ID(URUNUYARI, 0) AS A, GEN_ID(URUNTESHIS, 0) AS B, GEN_ID(ENDIKASYON, 0) AS C, "
    "GEN_ID(STOKTANIM, 0) AS D FROM RDB$DATABASE";

// The generators as a report gives them, in the same form as Rows(kGenerators).
std::string Generators(const transfer::CheckReport& r, bool after) {
  std::string row;
  for (const auto& g : r.generators) row += (row.empty() ? "" : "|") + std::to_string(after ? g.after : g.before);
  return row;
}

TEST(Check, ChangesNoTableAndAgreesWithTheRunThatFollows) {
  Pharmacy p;
  Populate(p);
  const Rows everything = Everything(p.target());
  const auto content_before = Content(p.target());
  const Rows generators_before = p.target().Rows(kGenerators);

  transfer::Check check(p.engine);
  const transfer::CheckReport& report = check.Run();

  ASSERT_TRUE(report.completed);
  EXPECT_EQ(Everything(p.target()), everything);
  // Every table changed back, but not the generators, and the report says so.
  ASSERT_EQ(report.generators.size(), 4u);
  const char* const generator_names[] = {"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(report.generators[i].name, generator_names[i]);
    EXPECT_GT(report.generators[i].after, report.generators[i].before) << generator_names[i];
  }
  EXPECT_EQ(Rows{Generators(report, false)}, generators_before);
  EXPECT_EQ(Rows{Generators(report, true)}, p.target().Rows(kGenerators));
  EXPECT_NE(transfer::CheckReportText(report).find("Anahtar üreteçleri (generator) geri alınmaz, ilerledi: URUNUYARI +"),
            std::string::npos);
  // The run's own box for the refused diagnosis, and no completion box.
  const Rows boxes = p.window.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Dikkat|Ürün Ödeme Teşhis Bilgileri Aktarılamadı\r", 0), 0u) << boxes[0];
  ASSERT_EQ(report.failed_writes.size(), 1u);
  EXPECT_EQ(report.failed_writes[0].stage, 4);
  EXPECT_EQ("Dikkat|" + report.failed_writes[0].box, boxes[0]);
  EXPECT_TRUE(report.Changes());
  EXPECT_EQ(report.prescription_type_changes, 1);
  ASSERT_EQ(report.first_prescription_type_changes.size(), 1u);
  const auto& change = report.first_prescription_type_changes[0];
  EXPECT_EQ(change.code, 2);
  EXPECT_EQ(change.name, "Parol");
  EXPECT_EQ(change.before, "2");
  EXPECT_EQ(change.after, "5");
  ASSERT_EQ(report.unreached.size(), 4u);
  EXPECT_EQ(report.unreached[0].count, 2);  // one barcode, listed once
  EXPECT_EQ(report.unreached[0].first, Rows{"999"});
  EXPECT_EQ(report.unreached[1].count, 0);
  // A blank barcode is counted, not listed.
  EXPECT_EQ(report.unreached[2].count, 1);
  EXPECT_EQ(report.unreached[2].blank, 1);
  EXPECT_TRUE(report.unreached[2].first.empty());
  EXPECT_EQ(report.unreached[3].count, 0);

  // The run the check foresaw.
  p.window.events.clear();
  p.engine.RunTransfer();
  ASSERT_EQ(p.engine.last_run_end(), transfer::RunEnd::kCompleted);
  EXPECT_EQ(p.window.Boxes(), (Rows{boxes[0], "Uyarı|İşlem Tamam"}));
  const auto content_after = Content(p.target());
  ASSERT_EQ(report.tables.size(), 4u);
  for (const auto& t : report.tables) {
    SCOPED_TRACE(t.table);
    const transfer::TableChange did = Did(content_before.at(t.table), content_after.at(t.table));
    EXPECT_EQ(t.before, did.before);
    EXPECT_EQ(t.after, did.after);
    EXPECT_EQ(t.added, did.added);
    EXPECT_EQ(t.removed, did.removed);
    EXPECT_EQ(t.unchanged, did.unchanged);
  }
  // Not all alike: the fixture adds in every table and removes a warning.
  EXPECT_EQ(report.tables[0].removed, 1);
  for (const auto& t : report.tables) EXPECT_EQ(t.added, 1) << t.table;
  EXPECT_EQ(p.target().Scalar("SELECT RECTIP FROM STOK WHERE SKOD = 2"), "5");

  // Once refreshed, a check finds nothing left to change.
  p.window.events.clear();
  const transfer::CheckReport& again = check.Run();
  ASSERT_TRUE(again.completed);
  EXPECT_FALSE(again.Changes());
  for (const auto& t : again.tables) EXPECT_EQ(t.unchanged, t.before) << t.table;
  EXPECT_EQ(again.failed_writes.size(), 1u);  // the refused diagnosis is refused again
  // The engine goes back to its own mode.
  EXPECT_EQ(p.engine.run_mode(), transfer::RunMode::kPerRowCommit);
}

TEST(Check, ACheckThatCannotCompleteChangesNothing) {
  Pharmacy p;
  Populate(p);
  const Rows everything = Everything(p.target());
  p.source().Exec("DROP TABLE URUNTESHIS");  // the last stage's walk fails

  transfer::Check check(p.engine);
  EXPECT_THROW(check.Run(), std::exception);

  EXPECT_FALSE(check.report().completed);
  EXPECT_EQ(Everything(p.target()), everything);
  // Nothing is left pending that the program's end would commit.
  p.engine.Shutdown();
  Conn fresh(p.target_path());
  EXPECT_EQ(Everything(fresh), everything);
}

// A check stopped inside its stages: the engine's own mode is back after it,
// but what the check left is told by the mode it ran in, its one transaction.
TEST(Check, AStoppedCheckIsToldByItsOwnMode) {
  Pharmacy p;
  Populate(p);
  const Rows everything = Everything(p.target());
  p.window.on_box = [](const std::string&, const std::string& caption) {
    if (caption == texts::kCaptionAttention) throw transfer::RunStopped();
  };
  transfer::Check check(p.engine);
  EXPECT_THROW(check.Run(), transfer::RunStopped);

  EXPECT_FALSE(check.report().completed);
  ASSERT_EQ(p.engine.run_mode(), transfer::RunMode::kPerRowCommit);
  EXPECT_STREQ(p.engine.UnfinishedRunState(), texts::kStateRolledBack);
  EXPECT_EQ(Everything(p.target()), everything);
}

TEST(CheckReport, TextAndJsonSayTheSame) {
  transfer::CheckReport r;
  r.completed = true;
  r.tables.push_back({"URUNUYARI", "Ödeme uyarıları", 2, 3, 2, 1, 1});
  r.prescription_type_changes = 1;
  r.first_prescription_type_changes.push_back({7, "İlaç \"A\"", "", "3"});
  r.unreached.push_back({1, "Reçete Tipleri", 3, 1, {"869", "870"}});
  // The engine's own line breaks are lines of the text report too.
  r.failed_writes.push_back({2, "Ürün Ödeme Uyarı Bilgileri Aktarılamadı\rbad\nEX_REDDET", {12, "AĞRI KESİCİ", "8690012"}});
  r.generators.push_back({"URUNUYARI", 2, 5});
  r.target = "sunucu:C:\\VERİ\\ECZANE.FDB";
  EXPECT_EQ(transfer::CheckReportJson(r),
            "{\"completed\":true,\"changes\":true,\"tables\":[{\"table\":\"URUNUYARI\",\"title\":\"Ödeme "
            "uyarıları\",\"before\":2,\"after\":3,\"added\":2,\"removed\":1,\"unchanged\":1}],"
            "\"prescription_types\":{\"changes\":1,\"first\":[{\"code\":7,\"name\":\"İlaç \\\"A\\\"\","
            "\"before\":null,\"after\":3}]},\"unreached\":[{\"stage\":1,\"title\":\"Reçete Tipleri\",\"count\":3,"
            "\"blank\":1,\"first\":[\"869\",\"870\"]}],\"failed_writes\":[{\"stage\":2,\"caption\":\"Dikkat\",\"text\":\"Ürün "
            "Ödeme Uyarı Bilgileri Aktarılamadı\\rbad\\nEX_REDDET\",\"product\":{\"code\":12,\"name\":\"AĞRI KESİCİ\","
            "\"barcode\":\"8690012\"}}],\"generators\":[{\"name\":\"URUNUYARI\",\"before\":2,"
            "\"after\":5}],\"target\":\"sunucu:C:\\\\VERİ\\\\ECZANE.FDB\"}\n");
  const std::string text = transfer::CheckReportText(r);
  for (const char* part : {"\nVeritabanı: sunucu:C:\\VERİ\\ECZANE.FDB\n","Ödeme uyarıları (URUNUYARI)", "Reçete tipi değişecek stok kartı: 1",
                           "  7 İlaç \"A\": (boş) -> 3", "  Reçete Tipleri: 3 (boş barkod: 1 satır; 869, 870)\n",
                           "Yazılamayacak kayıtlar: 1",
                           "  Dikkat: Ürün Ödeme Uyarı Bilgileri Aktarılamadı\n    bad\n    EX_REDDET\n"
                           "    Ürün: 12-AĞRI KESİCİ, barkod 8690012\n",
                           "Anahtar üreteçleri (generator) geri alınmaz, ilerledi: URUNUYARI +3 (",
                           "Sonuç: bir aktarım veritabanını değiştirir."})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

// The second diagnosis pass writes what the first pass missed: a row whose
// barcode a stock item carries as its second barcode reaches it, and is not
// reported as reaching nobody; only rows that neither pass brings anywhere are.
TEST(Check, DiagnosesTheSecondPassWritesAreNotUnreached) {
  Pharmacy p;
  p.AddStock(1, "Aspirin", "111", "");
  p.AddStock(2, "Parol", "222", "B2");
  p.AddStock(3, "Majezik", "333", "B3  ");  // blanks after it do not count
  p.AddSourceDiagnosis("B2", "Dr", "ikinci barkodla");
  p.AddSourceDiagnosis("B2", "Dr", "bir daha");
  p.AddSourceDiagnosis("B3", "Dr", "boşluklu");
  p.AddSourceDiagnosis("YOK", "Dr", "hiç kimse");
  p.AddSourceDiagnosis("YOK", "Dr", "yine kimse");
  p.AddSourceDiagnosis("", "Dr", "boş");
  p.AddSourceDiagnosis("111", "Dr", "ilk barkod");

  transfer::Check check(p.engine);
  const transfer::CheckReport& report = check.Run();
  ASSERT_TRUE(report.completed);
  const transfer::Unreached& d = report.unreached[3];
  EXPECT_EQ(d.count, 3);  // YOK twice, the blank once
  EXPECT_EQ(d.blank, 1);
  EXPECT_EQ(d.first, Rows{"YOK"});

  // The run that follows writes every row the check did not call unreached.
  p.engine.RunTransfer();
  ASSERT_EQ(p.engine.last_run_end(), transfer::RunEnd::kCompleted);
  EXPECT_EQ(p.target().Scalar("SELECT COUNT(*) FROM URUNTESHIS"), "4");
}

// Rows are compared by content: values that hold the bytes a joined text
// would use as separators, or a null against a text, must not pass for one
// another. Each case's target row differs from what the run writes, so the
// check must find a change.
TEST(Check, RowsThatDifferNeverCompareEqual) {
  struct Case {
    const char* what;
    std::string target_doctor, target_text;  // SQL expressions
    std::string source_doctor, source_text;
  } cases[] = {
      {"a separator moved between columns", "'a' || ASCII_CHAR(31) || 'b'", "'c'", "'a'", "'b' || ASCII_CHAR(31) || 'c'"},
      {"a null against a one-byte text", "NULL", "'x'", "ASCII_CHAR(30)", "'x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pharmacy p;
    p.AddStock(1, "Aspirin", "111", "");
    p.target().Exec("INSERT INTO URUNTESHIS VALUES (1, 1, " + c.target_doctor + ", " + c.target_text + ")");
    p.source().Exec("INSERT INTO URUNTESHIS (BARKOD, DOKTOR, ACIKLAMA) VALUES ('111', " + c.source_doctor + ", " +
                    c.source_text + ")");
    transfer::Check check(p.engine);
    const transfer::CheckReport& report = check.Run();
    ASSERT_TRUE(report.completed);
    EXPECT_TRUE(report.Changes());
    EXPECT_EQ(report.tables[1].added, 1);
    EXPECT_EQ(report.tables[1].removed, 1);
  }
  // A link to a missing indication name against a name that reads like its key.
  Pharmacy p;
  p.AddStock(1, "Aspirin", "111", "");
  p.target().Exec("INSERT INTO STOKTANIM VALUES (7, 4, '#8')");
  p.target().Exec("INSERT INTO ENDIKASYON VALUES (1, 1, 8)");  // no name 8
  p.target().Exec("SET GENERATOR STOKTANIM TO 10");
  p.source().Exec("INSERT INTO URUNENDIKASYON VALUES ('111', '#8')");
  transfer::Check check(p.engine);
  const transfer::CheckReport& report = check.Run();
  ASSERT_TRUE(report.completed);
  EXPECT_EQ(report.tables[2].added, 1);
  EXPECT_EQ(report.tables[2].removed, 1);
}

// A refresh whose only effect is to remove rows (the source lost them) is a change.
TEST(Check, RemovalsAloneAreAChange) {
  Pharmacy p;
  p.AddStock(1, "Aspirin", "111", "");
  p.target().Exec("INSERT INTO URUNUYARI VALUES (1, 1, 'eski')");
  transfer::Check check(p.engine);
  const transfer::CheckReport& report = check.Run();
  ASSERT_TRUE(report.completed);
  EXPECT_EQ(report.tables[0].removed, 1);
  EXPECT_EQ(report.tables[0].added, 0);
  EXPECT_TRUE(report.Changes());
  EXPECT_NE(transfer::CheckReportText(report).find("Sonuç: bir aktarım veritabanını değiştirir."), std::string::npos);
  EXPECT_EQ(transfer::CheckReportJson(report).rfind("{\"completed\":true,\"changes\":true,", 0), 0u);
}

// Values reach the terminal with their control bytes made visible, the JSON
// with every one of them escaped; long lists stop with their total.
TEST(CheckReport, ControlBytesNeverGoOutRawAndListsAreBounded) {
  std::string every;
  for (int c = 0; c < 0x20; ++c) every += static_cast<char>(c);
  every += "\x7f\xc2\x85";  // DEL and the C1 control NEL in UTF-8
  transfer::CheckReport r;
  r.completed = true;
  r.prescription_type_changes = 1;
  r.first_prescription_type_changes.push_back({7, "A" + every + "B", "1", "2"});
  r.unreached.push_back({1, "Reçete Tipleri", 1, 0, {every}});
  for (int i = 0; i < 25; ++i)
    r.failed_writes.push_back({2, "Ürün Ödeme Uyarı Bilgileri Aktarılamadı\rbad\x1f", {7, "A" + every + "B", every}});

  const std::string text = transfer::CheckReportText(r);
  for (unsigned char c : text) EXPECT_TRUE(c >= 0x20 || c == '\n') << static_cast<int>(c);
  EXPECT_EQ(text.find("\x7f"), std::string::npos);
  EXPECT_EQ(text.find("\xc2\x85"), std::string::npos);
  EXPECT_NE(text.find("A\\x00\\x01"), std::string::npos) << text;
  EXPECT_NE(text.find("\\x1F\\x7F\\u0085B"), std::string::npos) << text;
  EXPECT_NE(text.find("  ... (toplam 25)\n"), std::string::npos) << text;
  size_t boxes = 0;
  for (size_t pos = text.find("  Dikkat: "); pos != std::string::npos; pos = text.find("  Dikkat: ", pos + 1)) ++boxes;
  EXPECT_EQ(boxes, transfer::kCheckExamples);

  const std::string json = transfer::CheckReportJson(r);
  ASSERT_EQ(json.back(), '\n');
  for (size_t i = 0; i + 1 < json.size(); ++i)
    EXPECT_GE(static_cast<unsigned char>(json[i]), 0x20) << "raw control byte at " << i;
  EXPECT_NE(json.find("\\u0000\\u0001"), std::string::npos);
  EXPECT_NE(json.find("\\u001f"), std::string::npos);
  // The JSON lists every failed write.
  size_t listed = 0;
  for (size_t pos = json.find("\"caption\""); pos != std::string::npos; pos = json.find("\"caption\"", pos + 1)) ++listed;
  EXPECT_EQ(listed, 25u);

  transfer::CheckReport failed;
  failed.error = "Kaynak\nyok";
  EXPECT_EQ(transfer::CheckReportJson(failed).rfind("{\"completed\":false,\"error\":\"Kaynak\\nyok\",", 0), 0u);
}

// A check that did not complete has no answer: whatever it saw before it
// stopped is no figure of what a run would do, and `changes` is no "false".
TEST(CheckReport, ACheckThatDidNotCompleteGivesNoFigures) {
  transfer::CheckReport r;
  r.completed = false;
  r.error = "Aktarım kullanıcı tarafından durduruldu";
  r.tables.push_back({"URUNUYARI", "Ödeme uyarıları", 2, 0, 0, 2, 0});
  r.unreached.push_back({1, "Reçete Tipleri", 3, 0, {"869"}});
  r.failed_writes.push_back({2, "x", {}});
  r.generators.push_back({"URUNUYARI", 2, 5});
  EXPECT_EQ(transfer::CheckReportJson(r),
            "{\"completed\":false,\"error\":\"Aktarım kullanıcı tarafından durduruldu\",\"changes\":null,"
            "\"tables\":null,\"prescription_types\":null,\"unreached\":null,\"failed_writes\":null,"
            "\"generators\":null,\"target\":null}\n");
  EXPECT_EQ(transfer::CheckReportText(r), std::string(transfer::kCheckNotCompletedLine) + "\n");
}

// The text report fits an 80-column terminal: the table, long lists of
// barcodes, long boxes and names are broken between their items, never
// inside a value.
TEST(CheckReport, TheTextFitsEightyColumns) {
  transfer::CheckReport r;
  r.completed = true;
  for (const char* table : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
    r.tables.push_back({table, "Endikasyon bağlantıları", 123456, 123456, 123456, 123456, 0});
  r.prescription_type_changes = 1;
  r.first_prescription_type_changes.push_back({2147483647, std::string(60, 'N') + " İLAÇ ADI", "1", "2"});
  std::vector<std::string> barcodes;
  for (int i = 0; i < 10; ++i) barcodes.push_back("86900000000" + std::to_string(10 + i));
  barcodes.push_back(std::string(100, '9'));  // longer than a line: alone on its own
  r.unreached.push_back({1, "Reçete Tipleri", 1234, 12, barcodes});
  r.failed_writes.push_back({4, "Ürün Ödeme Teşhis Bilgileri Aktarılamadı\rviolation of FOREIGN KEY constraint "
                                "\"FK_URUNTESHIS_STOK\" on table \"URUNTESHIS\" Foreign key reference target does not exist",
                             {7, "ÇOK UZUN ADLI BİR İLAÇ 500 MG FİLM KAPLI TABLET 20 ADET, KUTU İÇİNDE, HASTANE AMBALAJI",
                              "8690007"}});
  for (const char* generator : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
    r.generators.push_back({generator, 2147483000, 2147483647});
  const std::string text = transfer::CheckReportText(r);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t chars = 0;
    for (unsigned char c : line) chars += (c & 0xC0) != 0x80;
    if (line.find(std::string(100, '9')) == std::string::npos) {
      EXPECT_LE(chars, 79u) << line;
    }
  }
  // Every barcode whole, and the long one on a line of its own.
  for (const auto& b : barcodes) EXPECT_NE(text.find(b), std::string::npos) << b;
  EXPECT_NE(text.find("\n      " + std::string(100, '9')), std::string::npos) << text;
  EXPECT_NE(text.find("FK_URUNTESHIS_STOK"), std::string::npos) << text;
  EXPECT_NE(text.find("Ürün: 7-ÇOK UZUN ADLI"), std::string::npos) << text;
  EXPECT_NE(text.find("barkod 8690007\n"), std::string::npos) << text;
}

}  // namespace
