#pragma once
// A small but complete pharmacy for the fault tests: stock items reached by
// either barcode, earlier transferred rows that the purge must remove, the
// pharmacy's own STOKTANIM rows, and source rows for all four stages (with
// Turkish text, nulls, repeated barcodes and diagnoses known only by a second
// barcode). Built once per test process; each test copies the files.
//
// Header-only so that the embedded fault tests in tests/ and the server tests
// here share it without a library of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "eczlib/settings.h"
#include "snapshot.h"
#include "support.h"
#include "transfer/engine.h"
#include "transfer/texts.h"

namespace scenario {

using support::Conn;
using support::Lit;
using support::TempDir;

inline constexpr int kStockItems = 40;
// A stock item that every source table names in exactly one row, by its
// first barcode, and that has no second barcode.
inline constexpr int kLoneItem = 2;
inline constexpr int kLoneStockCode = kLoneItem * 10;

inline std::string Barcode1(int i) {
  std::string n = std::to_string(i);
  return "8690000000" + std::string(3 - n.size(), '0') + n;
}

// The pharmacy program's database as it stands before a run: its stock and
// definitions, and what an earlier transfer left.
inline void FillTarget(Conn& t) {
  for (int i = 1; i <= kStockItems; ++i) {
    std::string b2 = "NULL";
    if (i % 5 == 0) b2 = "'BK2-" + std::to_string(i) + "'";   // known to the source by this barcode
    else if (i % 7 == 0) b2 = "''";                               // no second barcode
    else if (i % 3 == 0) b2 = "'" + Barcode1(i) + "'";            // the same as its first one
    t.Exec("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2, RECTIP, FIYAT) VALUES (" + std::to_string(i * 10) +
           ", " + Lit("İLAÇ " + std::to_string(i) + " ŞURUP ğüöçı") + ", '" + Barcode1(i) + "', " + b2 + ", 9, " +
           std::to_string(i) + ".25)");
  }
  t.Exec("INSERT INTO STOK (SKOD, STOKADI, RECTIP) VALUES (999, NULL, 1)");  // no barcode, no name
  t.Exec("INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (1, 1, " + Lit("KATEGORİ A") + ")");
  t.Exec("INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (2, 2, " + Lit("ÜRETİCİ B") + ")");
  t.Exec("INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (3, 4, " + Lit("ESKİ ENDİKASYON") + ")");
  t.Exec("INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (4, 4, " + Lit("DİYABET") + ")");
  t.Exec("INSERT INTO URUNUYARI (KAYNO, SKOD, ACIKLAMA) VALUES (1, 10, " + Lit("eski uyarı") + ")");
  t.Exec("INSERT INTO URUNUYARI (KAYNO, SKOD, ACIKLAMA) VALUES (2, 30, " + Lit("eski uyarı 2") + ")");
  t.Exec("INSERT INTO URUNTESHIS (KAYNO, SKOD, DOKTOR, ACIKLAMA) VALUES (1, 10, 'Dr. Eski', " + Lit("eski teşhis") +
         ")");
  t.Exec("INSERT INTO ENDIKASYON (KAYNO, SKOD, ENDID) VALUES (1, 10, 3)");
  t.Exec("INSERT INTO ENDIKASYON (KAYNO, SKOD, ENDID) VALUES (2, 20, 4)");
  t.Exec("SET GENERATOR URUNUYARI TO 2");
  t.Exec("SET GENERATOR URUNTESHIS TO 1");
  t.Exec("SET GENERATOR ENDIKASYON TO 2");
  t.Exec("SET GENERATOR STOKTANIM TO 4");
}

inline void FillSource(Conn& s) {
  const char* names[] = {"HİPERTANSİYON", "DİYABET", "ASTIM", "KOAH", "MİGREN"};
  for (int i = 1; i <= 36; ++i)
    s.Exec("INSERT INTO RECETETIPI VALUES ('" + Barcode1(i) + "', " + std::to_string(i % 4 + 1) + ")");
  s.Exec("INSERT INTO RECETETIPI VALUES ('0000000000000', 2)");  // no such stock item
  s.Exec("INSERT INTO RECETETIPI VALUES (NULL, 3)");
  s.Exec("INSERT INTO RECETETIPI VALUES ('BK2-40', 4)");           // item 40 by its second barcode

  for (int i = 1; i <= 30; ++i) {
    const std::string text = i == 7 ? "NULL" : Lit("Ödeme uyarısı " + std::to_string(i) + ": ÇĞİÖŞÜ çğıöşü");
    s.Exec("INSERT INTO URUNUYARI VALUES ('" + Barcode1(i) + "', " + text + ")");
    if (i % 4 == 0) s.Exec("INSERT INTO URUNUYARI VALUES ('" + Barcode1(i) + "', 'passed over')");
  }
  for (int i = 1; i <= 30; ++i) {
    s.Exec("INSERT INTO URUNENDIKASYON VALUES ('" + Barcode1(i) + "', " + Lit(names[i % 5]) + ")");
    if (i % 3 == 0) s.Exec("INSERT INTO URUNENDIKASYON VALUES ('" + Barcode1(i) + "', " + Lit(names[(i + 2) % 5]) + ")");
  }
  s.Exec("INSERT INTO URUNENDIKASYON VALUES ('0000000000000', 'KIMSESIZ')");

  const std::string long_text = [] {
    std::string t;
    for (int k = 0; k < 12; ++k) t += "Teşhis açıklaması, ilaç kullanım koşulu ğüşıöç. ";
    return t;
  }();
  for (int i = 1; i <= 30; ++i) {
    s.Exec("INSERT INTO URUNTESHIS VALUES ('" + Barcode1(i) + "', " + Lit("Dr. Ayşe Öztürk " + std::to_string(i)) +
           ", " + Lit(std::to_string(i) + ". " + long_text) + ")");
    if (i % 6 == 0) s.Exec("INSERT INTO URUNTESHIS VALUES ('" + Barcode1(i) + "', NULL, 'ikinci')");
  }
  for (int i = 5; i <= kStockItems; i += 5) {
    s.Exec("INSERT INTO URUNTESHIS VALUES ('BK2-" + std::to_string(i) + "', 'Uzman', " +
           Lit("ikinci barkod " + std::to_string(i)) + ")");
    s.Exec("INSERT INTO URUNTESHIS VALUES ('BK2-" + std::to_string(i) + "', 'Uzman 2', NULL)");
  }
}

// The target's content as the operator would compare it: every stock item,
// every definition and every transferred row, without the generated keys
// (a second run gives the same content under new keys). Indication links are
// shown by the name they point to.
using support::Snapshot;
using support::Sorted;

inline Snapshot Content(Conn& t) {
  Snapshot s;
  s["STOK"] = Sorted(t.Rows("SELECT SKOD, STOKADI, BARKOD1, BARKOD2, RECTIP, FIYAT FROM STOK"));
  s["STOKTANIM"] = Sorted(t.Rows("SELECT TIP, ADI FROM STOKTANIM"));
  s["URUNUYARI"] = Sorted(t.Rows("SELECT SKOD, ACIKLAMA FROM URUNUYARI"));
  s["URUNTESHIS"] = Sorted(t.Rows("SELECT SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS"));
  s["ENDIKASYON"] =
      Sorted(t.Rows("SELECT E.SKOD, T.TIP, T.ADI FROM ENDIKASYON E LEFT JOIN STOKTANIM T ON T.KAYNO = E.ENDID"));
  return s;
}

// Every column of every table the program reads or writes, the keys
// included: for runs that must leave the target exactly as it was, or give
// exactly what another run gives.
inline Snapshot Tables(Conn& t) {
  Snapshot s;
  for (const char* table : {"STOK", "STOKTANIM", "URUNUYARI", "URUNTESHIS", "ENDIKASYON"})
    s[table] = Sorted(t.Rows(std::string("SELECT * FROM ") + table));
  return s;
}

// What belongs to the pharmacy and must never be harmed: the stock items
// (apart from the prescription type that the transfer writes) and the
// definitions that are not indications.
inline Snapshot StockItems(Conn& t) {
  Snapshot s;
  s["STOK"] = Sorted(t.Rows("SELECT SKOD, STOKADI, BARKOD1, BARKOD2, FIYAT FROM STOK"));
  s["STOKTANIM"] = Sorted(t.Rows("SELECT KAYNO, TIP, ADI FROM STOKTANIM WHERE TIP <> 4"));
  return s;
}

using support::SameContent;

// Whether every row of `part` also stands in `full`, counted as multisets
// (both sorted).
inline bool IsSubset(const std::vector<std::string>& part, const std::vector<std::string>& full) {
  return std::includes(full.begin(), full.end(), part.begin(), part.end());
}

inline void WriteConfig(const std::string& folder, const std::string& data_dir, const std::string& server_name = {}) {
  std::string ini = "[ECZ_CONFIG]\r\nPrgDir=C:\\TELVIR\\\r\nDataDir=" + data_dir + "\r\n";
  ini += server_name.empty() ? "ServerTip=1\r\n" : "ServerTip=2\r\nServerName=" + server_name + "\r\n";
  support::WriteFile(folder + texts::kConfigFileName, ini);
}

// The outcome of one press of the transfer button: an error that escapes it
// is what the window's top-level error report shows.
struct RunOutcome {
  bool escaped = false;
  std::string error;
};

inline RunOutcome Run(transfer::Engine& engine) {
  RunOutcome r;
  try {
    engine.RunTransfer();
  } catch (const std::exception& e) {
    r.escaped = true;
    r.error = e.what();
  }
  return r;
}

// An engine on a pharmacy folder, with a window that records.
struct Program {
  Program(const std::string& folder, const std::string& source, eczlib::Settings s = eczlib::LoadSettings())
      : settings(std::move(s)), engine(window, settings) {
    window.folder = folder;
    engine.SetSourcePath(source);
  }
  support::RecordingWindow window;
  eczlib::Settings settings;
  transfer::Engine engine;
};

class Template {
 public:
  static const Template& Get() {
    static Template t;
    return t;
  }

  // ECZANE.FDB and DATA.FDB as before any run, and EczConfig.ini for the
  // direct form, in `dir`.
  void CopyTo(const TempDir& dir) const {
    for (const char* f : {texts::kTargetFileName, texts::kSourceFileName})
      std::filesystem::copy_file(dir_.path() / f, dir.path() / f, std::filesystem::copy_options::overwrite_existing);
    WriteConfig(dir.folder(), dir.folder());
  }
  // The sound DATA.FDB.
  std::filesystem::path source() const { return dir_.path() / texts::kSourceFileName; }
  const Snapshot& before() const { return before_; }
  const Snapshot& expected() const { return expected_; }
  const Snapshot& stock() const { return stock_; }

 private:
  Template() {
    support::CreatePharmacy(dir_);
    {
      Conn t(dir_.folder() + texts::kTargetFileName);
      FillTarget(t);
      before_ = Content(t);
      stock_ = StockItems(t);
    }
    {
      Conn s(dir_.folder() + texts::kSourceFileName);
      FillSource(s);
    }
    // The full content: one complete run on a copy, on the embedded engine.
    TempDir run;
    CopyTo(run);
    {
      Program p(run.folder(), run.folder() + texts::kSourceFileName);
      EXPECT_TRUE(p.engine.OpenTargetDatabase());
      RunOutcome r = Run(p.engine);
      EXPECT_FALSE(r.escaped) << r.error;
      EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    }
    Conn t(run.folder() + texts::kTargetFileName);
    expected_ = Content(t);
  }
  TempDir dir_;
  Snapshot before_, expected_, stock_;
};

// The content after a run whose purge went through and whose first `stages`
// stages completed before it stopped; -1: nothing changed at all.
inline Snapshot AfterStages(int stages) {
  const Template& t = Template::Get();
  if (stages < 0) return t.before();
  Snapshot s = t.expected();
  if (stages < 1) s["STOK"] = t.before().at("STOK");
  if (stages < 2) s["URUNUYARI"].clear();
  if (stages < 3) {
    s["ENDIKASYON"].clear();
    s["STOKTANIM"].clear();
    for (const auto& row : t.before().at("STOKTANIM"))
      if (row.rfind("4|", 0) != 0) s["STOKTANIM"].push_back(row);
  }
  if (stages < 4) s["URUNTESHIS"].clear();
  return s;
}

// The five lines, the empty line and the client's text of a failed connection.
inline const std::string& ConnectionFailurePrefix() {
  static const std::string p =
      "Database Bağlantısı Sağlanamadı\r"
      "Eğer Sisteminizde Firewall Varsa Programa Geçiş İzni Veriniz\r"
      "Ağ Protokollerini Ve Ip Ayarlarınızı Kontrol Ediniz\r"
      "Config Programındaki Ayarları Kontrol Ediniz\r"
      "Veya Destek Aldığınız Firmaya Başvurunuz\r"
      "\r";
  return p;
}

}  // namespace scenario
