// The check: a run performed and rolled back, reporting what it would change.
// It must change no table, show the run's own boxes, and agree with what a run
// afterwards does, table by table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "check.h"
#include "pharmacy.h"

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
  s.Exec("INSERT INTO URUNUYARI VALUES ('222', " + support::Lit("Aynı uyarı") + ")");
  s.Exec("INSERT INTO URUNUYARI VALUES ('333', " + support::Lit("Yeni uyarı") + ")");
  s.Exec("INSERT INTO URUNENDIKASYON VALUES ('222', " + support::Lit("Ağrı") + ")");
  s.Exec("INSERT INTO URUNENDIKASYON VALUES ('333', " + support::Lit("Ateş") + ")");
  s.Exec("INSERT INTO URUNENDIKASYON VALUES ('', 'x')");
  p.AddSourceDiagnosis("111", "Dr", "Eski");
  p.AddSourceDiagnosis("333", "Dr3", "Yeni");
  p.AddSourceDiagnosis("222", "RED", "t");
}

TEST(Check, ChangesNoTableAndAgreesWithTheRunThatFollows) {
  Pharmacy p;
  Populate(p);
  const Rows everything = Everything(p.target());
  const auto content_before = Content(p.target());

  transfer::Check check(p.engine);
  const transfer::CheckReport& report = check.Run();

  ASSERT_TRUE(report.completed);
  EXPECT_EQ(Everything(p.target()), everything);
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
  EXPECT_EQ(report.unreached[0].count, 1);
  EXPECT_EQ(report.unreached[0].first, Rows{"999"});
  EXPECT_EQ(report.unreached[1].count, 0);
  EXPECT_EQ(report.unreached[2].first, Rows{""});
  EXPECT_EQ(report.unreached[3].count, 0);

  // The run the check foresaw.
  p.window.events.clear();
  p.engine.Button1Click();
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

TEST(CheckReport, TextAndJsonSayTheSame) {
  transfer::CheckReport r;
  r.completed = true;
  r.tables.push_back({"URUNUYARI", "Ödeme uyarıları", 2, 3, 2, 1, 1});
  r.prescription_type_changes = 1;
  r.first_prescription_type_changes.push_back({7, "İlaç \"A\"", "", "3"});
  r.unreached.push_back({1, "Reçete Tipleri", 2, {"", "869"}});
  r.failed_writes.push_back({2, "Ürün Ödeme Uyarı Bilgileri Aktarılamadı\rbad"});
  EXPECT_EQ(transfer::CheckReportJson(r),
            "{\"completed\":true,\"changes\":true,\"tables\":[{\"table\":\"URUNUYARI\",\"title\":\"Ödeme "
            "uyarıları\",\"before\":2,\"after\":3,\"added\":2,\"removed\":1,\"unchanged\":1}],"
            "\"prescription_types\":{\"changes\":1,\"first\":[{\"code\":7,\"name\":\"İlaç \\\"A\\\"\","
            "\"before\":null,\"after\":3}]},\"unreached\":[{\"stage\":1,\"title\":\"Reçete Tipleri\",\"count\":2,"
            "\"first\":[\"\",\"869\"]}],\"failed_writes\":[{\"stage\":2,\"caption\":\"Dikkat\",\"text\":\"Ürün "
            "Ödeme Uyarı Bilgileri Aktarılamadı\\rbad\"}]}\n");
  const std::string text = transfer::CheckReportText(r);
  for (const char* part : {"Ödeme uyarıları (URUNUYARI)", "Reçete tipi değişecek stok kartı: 1",
                           "  7 İlaç \"A\": (boş) -> 3", "  Reçete Tipleri: 2 ((boş), 869)",
                           "Yazılamayacak kayıtlar: 1", "  Dikkat: Ürün Ödeme Uyarı Bilgileri Aktarılamadı\nbad",
                           "Sonuç: bir aktarım veritabanını değiştirir."})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

}  // namespace
