// The prescription type, payment warning and indication stages, through whole
// transfer runs of the engine on real embedded databases: what each stage
// leaves in the target tables, what it shows, and how it meets failed writes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "db/text.h"
#include "eczlib/settings.h"
#include "support.h"
#include "transfer/engine.h"

namespace {

using Rows = std::vector<std::string>;

// A literal for a text value given in UTF-8, or NULL.
std::string Value(const char* utf8) { return utf8 ? support::Lit(utf8) : std::string("NULL"); }

void Insert(support::Conn& c, const std::string& into, std::initializer_list<const char*> values, bool commit = true) {
  std::string sql = "INSERT INTO " + into + " VALUES (";
  const char* sep = "";
  for (const char* v : values) {
    sql += sep + Value(v);
    sep = ",";
  }
  sql += ")";
  if (commit)
    c.Exec(sql);
  else
    c.ExecNoCommit(sql);
}

// The stock status texts, spelled out here rather than taken from the program.
std::string S(int code, const std::string& name) { return "Stok : " + std::to_string(code) + "-" + name; }
std::string W(int code, const std::string& name) { return "Stok :  " + std::to_string(code) + "-" + name; }

const std::string kWorking = "İşlem Yapılıyor, Lütfen Bekleyiniz";
const std::string kDone = "İşlem Tamamlandı";
const std::string kDoneBox = "Uyarı|İşlem Tamam";

// A pharmacy folder with both databases, the test's own connections to them,
// a recording window and the engine pointed at the folder.
struct Pharmacy {
  support::TempDir dir;
  std::unique_ptr<support::Conn> target, source;
  support::RecordingWindow window;
  std::unique_ptr<transfer::Engine> engine;

  Pharmacy() {
    support::CreatePharmacy(dir);
    target = std::make_unique<support::Conn>(dir.folder() + "ECZANE.FDB");
    source = std::make_unique<support::Conn>(dir.folder() + "DATA.FDB");
    window.folder = dir.folder();
    engine = std::make_unique<transfer::Engine>(window, eczlib::LoadSettings());
    engine->SetSourcePath(dir.folder() + "DATA.FDB");
  }
  ~Pharmacy() {
    engine.reset();
    source.reset();
    target.reset();
  }

  void Stock(const char* skod, const char* name, const char* b1, const char* b2, const char* rectip) {
    Insert(*target, "STOK (SKOD,STOKADI,BARKOD1,BARKOD2,RECTIP)", {skod, name, b1, b2, rectip});
  }
  void Src(const std::string& table, std::initializer_list<const char*> values) { Insert(*source, table, values); }

  // Stock items most cases share: item 1 carries two barcodes, item 2 has no
  // name, items 5 and 6 are reached only where a case says so.
  void StandardStock() {
    Stock("1", "Ağrı Kesici", "A1", "Z1", "1");
    Stock("2", nullptr, "B2", nullptr, "2");
    Stock("3", "Şurup", "C3", nullptr, "9");
    Stock("4", "Dokunulmaz", "D4", "E4", "4");
    Stock("5", "Boş", "F5", nullptr, nullptr);
    Stock("6", "Damla", "G6", nullptr, nullptr);
  }

  // The text the client reports when `sql` fails on the target: the exact
  // tail of the engine's failure boxes for the same refusal.
  std::string Refusal(const std::string& sql) {
    try {
      target->ExecNoCommit(sql);
    } catch (const std::exception& e) {
      target->Rollback();
      return fb::MessageToUtf8(e.what());
    }
    target->Rollback();
    ADD_FAILURE() << "not refused: " << sql;
    return {};
  }

  void Transfer() {
    if (!engine->target().Connected()) {
      ASSERT_TRUE(engine->OpenTargetDatabase());
    }
    engine->RunTransfer();
  }

  Rows Stok() { return target->Rows("SELECT SKOD, RECTIP FROM STOK ORDER BY SKOD"); }
  Rows Warnings() { return target->Rows("SELECT KAYNO, SKOD, ACIKLAMA FROM URUNUYARI ORDER BY KAYNO"); }
  Rows Definitions() { return target->Rows("SELECT KAYNO, TIP, ADI FROM STOKTANIM ORDER BY KAYNO"); }
  Rows Links() { return target->Rows("SELECT KAYNO, SKOD, ENDID FROM ENDIKASYON ORDER BY KAYNO"); }
  Rows Diagnoses() { return target->Rows("SELECT KAYNO, SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS ORDER BY KAYNO"); }

  // The value column of the rows of `barcode` in the stage's own walk order.
  Rows WalkValues(const std::string& walk_sql, const std::string& barcode) {
    Rows out;
    for (const auto& r : source->Rows(walk_sql))
      if (r.rfind(barcode + "|", 0) == 0) out.push_back(r.substr(barcode.size() + 1));
    return out;
  }
};

// The statuses of a completed run whose stages showed `stage_statuses`.
Rows RunStatuses(const Rows& stage_statuses) {
  Rows s{kWorking};
  s.insert(s.end(), stage_statuses.begin(), stage_statuses.end());
  s.push_back(kDone);
  s.push_back("");
  return s;
}

class Stages : public ::testing::Test, protected Pharmacy {};

TEST_F(Stages, PrescriptionTypeOfTheRowWalkedLastStaysAndUnreachedItemsKeepTheirs) {
  StandardStock();
  // Inserted out of barcode order: the walk must sort them.
  Src("RECETETIPI", {"Z1", "7"});  // item 1 by its second barcode, walked after A1
  Src("RECETETIPI", {"B2", "5"});
  Src("RECETETIPI", {"NOPE", "3"});
  Src("RECETETIPI", {"A1", "3"});
  Src("RECETETIPI", {"B2", "6"});
  Src("RECETETIPI", {"C3", nullptr});

  Transfer();

  // Equal barcodes come in whatever order the walk's own query gives them.
  const Rows b2 = WalkValues("SELECT * FROM RECETETIPI ORDER BY BARKOD", "B2");
  ASSERT_EQ(b2.size(), 2u);
  EXPECT_EQ(Stok(), (Rows{"1|7", "2|" + b2.back(), "3|0", "4|4", "5|<null>", "6|<null>"}));
  EXPECT_EQ(window.Statuses(), RunStatuses({S(1, "Ağrı Kesici"), S(2, ""), S(2, ""), S(3, "Şurup"),
                                            S(1, "Ağrı Kesici")}));
  EXPECT_EQ(window.Boxes(), Rows{kDoneBox});
}

TEST_F(Stages, FirstWarningInBarcodeOrderIsInsertedAndLaterOnesOnlyShown) {
  StandardStock();
  target->Exec("INSERT INTO URUNUYARI VALUES (1, 5, 'eski')");
  target->Exec("SET GENERATOR URUNUYARI TO 10");
  Src("URUNUYARI", {"Z1", "ikinci"});  // item 1 again, after A1
  Src("URUNUYARI", {"B2", "x"});
  Src("URUNUYARI", {"NOPE", "yok"});
  Src("URUNUYARI", {"A1", "İlk uyarı: ödeme ğüşıöçİ"});
  Src("URUNUYARI", {"B2", "y"});
  Src("URUNUYARI", {"C3", nullptr});
  Src("URUNUYARI", {"D4", "   "});
  Src("URUNUYARI", {"E4", "sonra"});  // item 4 again, after D4

  Transfer();

  const Rows b2 = WalkValues("SELECT * FROM URUNUYARI ORDER BY BARKOD", "B2");
  ASSERT_EQ(b2.size(), 2u);
  EXPECT_EQ(Warnings(), (Rows{"11|1|İlk uyarı: ödeme ğüşıöçİ", "12|2|" + b2.front(), "13|3|", "14|4|   "}));
  EXPECT_EQ(window.Statuses(),
            RunStatuses({W(1, "Ağrı Kesici"), W(2, ""), W(2, ""), W(3, "Şurup"), W(4, "Dokunulmaz"),
                         W(4, "Dokunulmaz"), W(1, "Ağrı Kesici")}));
  EXPECT_EQ(window.Boxes(), Rows{kDoneBox});
}

TEST_F(Stages, IndicationNamesAreTrimmedRegisteredOnceAndLinkedOncePerItem) {
  StandardStock();
  target->Exec("INSERT INTO STOKTANIM VALUES (1, 1, 'Kutu')");
  target->Exec("INSERT INTO STOKTANIM VALUES (2, 4, 'Eski')");
  target->Exec("INSERT INTO STOKTANIM VALUES (3, 2, " + support::Lit("Ağrı") + ")");
  target->Exec("INSERT INTO STOKTANIM VALUES (5, 4, " + support::Lit("Ağrı") + ")");
  target->Exec("SET GENERATOR STOKTANIM TO 5");
  target->Exec("INSERT INTO ENDIKASYON VALUES (1, 1, 5)");
  target->Exec("SET GENERATOR ENDIKASYON TO 1");
  // Rows with equal barcodes are arranged so that their order changes nothing.
  Src("URUNENDIKASYON", {"Z1", "\tAteş \t düşürücü\r\n"});
  Src("URUNENDIKASYON", {"C3", "\r\nAğrı"});
  Src("URUNENDIKASYON", {"A1", " Ağrı "});
  Src("URUNENDIKASYON", {"NOPE", "Hiç"});
  Src("URUNENDIKASYON", {"B2", "Ağrı\t\r\n"});
  Src("URUNENDIKASYON", {"C3", "Ağrı"});
  Src("URUNENDIKASYON", {"D4", nullptr});
  Src("URUNENDIKASYON", {"E4", "   "});
  Src("URUNENDIKASYON", {"E4", ""});
  Src("URUNENDIKASYON", {"G6", ""});
  Src("URUNENDIKASYON", {"Z1", "Ağrı"});

  Transfer();

  EXPECT_EQ(Definitions(), (Rows{"1|1|Kutu", "3|2|Ağrı", "6|4|Ağrı", "7|4|", "8|4|Ateş \t düşürücü"}));
  EXPECT_EQ(Links(), (Rows{"2|1|6", "3|2|6", "4|3|6", "5|4|7", "6|6|7", "7|1|8"}));
  EXPECT_EQ(Stok(), (Rows{"1|1", "2|2", "3|9", "4|4", "5|<null>", "6|<null>"}));
  EXPECT_EQ(window.Statuses(),
            RunStatuses({S(1, "Ağrı Kesici"), S(2, ""), S(3, "Şurup"), S(3, "Şurup"), S(4, "Dokunulmaz"),
                         S(4, "Dokunulmaz"), S(4, "Dokunulmaz"), S(6, "Damla"), S(1, "Ağrı Kesici"),
                         S(1, "Ağrı Kesici")}));
  EXPECT_EQ(window.Boxes(), Rows{kDoneBox});
}

// Writes refused by triggers that consult FAIL (table name, stock code); the
// operator's closing of a box lifts the refusal for that table, so the rows
// after it show whether the stage tries again.
TEST_F(Stages, FailedWritesShowOneBoxEachAndLaterRowsTryAgain) {
  StandardStock();
  target->Exec("CREATE EXCEPTION REFUSED 'refused by test'");
  target->Exec("CREATE TABLE FAIL (TBL VARCHAR(31), SKOD INTEGER)");
  for (const char* t : {"STOK BEFORE UPDATE", "URUNUYARI BEFORE INSERT", "ENDIKASYON BEFORE INSERT"}) {
    const std::string table(t, std::string(t).find(' '));
    target->Exec("CREATE TRIGGER " + table + "_FAIL FOR " + t +
                 " AS BEGIN IF (EXISTS(SELECT 1 FROM FAIL WHERE TBL='" + table +
                 "' AND SKOD=NEW.SKOD)) THEN EXCEPTION REFUSED; END");
  }
  target->Exec("INSERT INTO FAIL VALUES ('STOK', 2)");
  target->Exec("INSERT INTO FAIL VALUES ('URUNUYARI', 1)");
  target->Exec("INSERT INTO FAIL VALUES ('ENDIKASYON', 2)");
  const std::string stok_refusal = Refusal("UPDATE STOK SET RECTIP=1 WHERE SKOD=2");
  const std::string warning_refusal = Refusal("INSERT INTO URUNUYARI VALUES (999, 1, 'x')");
  const std::string link_refusal = Refusal("INSERT INTO ENDIKASYON VALUES (999, 2, 999)");

  Src("RECETETIPI", {"A1", "3"});
  Src("RECETETIPI", {"B2", "5"});
  Src("RECETETIPI", {"C3", "6"});
  Src("URUNUYARI", {"A1", "ilk"});
  Src("URUNUYARI", {"C3", "üç"});
  Src("URUNUYARI", {"Z1", "ikinci"});
  Src("URUNENDIKASYON", {"A1", "Yeni"});
  Src("URUNENDIKASYON", {"B2", "Başka"});
  Src("URUNENDIKASYON", {"B2", "Başka"});

  std::vector<Rows> at_link_box;
  window.on_box = [&](const std::string& text, const std::string&) {
    if (text.rfind("Ürün Ödeme Uyarı", 0) == 0) target->Exec("DELETE FROM FAIL WHERE TBL='URUNUYARI'");
    if (text.rfind("Ürün Endikasyon", 0) == 0) {
      // What another connection sees while the box is up: the registration
      // of the row is committed, its link is not there.
      at_link_box = {Definitions(), Links()};
      target->Exec("DELETE FROM FAIL WHERE TBL='ENDIKASYON'");
    }
  };

  Transfer();

  EXPECT_EQ(window.events,
            (Rows{"enable|0", "status|" + kWorking,
                  "status|" + S(1, "Ağrı Kesici"), "status|" + S(2, ""),
                  "box|Dikkat|Reçete Tipleri Güncellenemedi\r" + stok_refusal,
                  "status|" + S(3, "Şurup"),
                  "status|" + W(1, "Ağrı Kesici"),
                  "box|Dikkat|Ürün Ödeme Uyarı Bilgileri Aktarılamadı\r" + warning_refusal,
                  "status|" + W(3, "Şurup"), "status|" + W(1, "Ağrı Kesici"),
                  "status|" + S(1, "Ağrı Kesici"), "status|" + S(2, ""),
                  "box|Dikkat|Ürün Endikasyon Bilgileri Aktarılamadı\r" + link_refusal,
                  "status|" + S(2, ""),
                  "status|" + kDone, "enable|1", "status|", "box|" + kDoneBox}));
  EXPECT_EQ(at_link_box, (std::vector<Rows>{{"1|4|Yeni", "2|4|Başka"}, {"1|1|1"}}));
  EXPECT_EQ(Stok(), (Rows{"1|3", "2|2", "3|6", "4|4", "5|<null>", "6|<null>"}));
  // A refused insert has already drawn its key from the generator.
  EXPECT_EQ(Warnings(), (Rows{"2|3|üç", "3|1|ikinci"}));
  EXPECT_EQ(Definitions(), (Rows{"1|4|Yeni", "2|4|Başka"}));
  EXPECT_EQ(Links(), (Rows{"1|1|1", "3|2|2"}));
}

TEST_F(Stages, FailedRegistrationIsReportedLikeAFailedLinkAndTheRunGoesOn) {
  StandardStock();
  target->Exec("CREATE EXCEPTION REFUSED 'refused by test'");
  target->Exec(
      "CREATE TRIGGER STOKTANIM_FAIL FOR STOKTANIM BEFORE INSERT AS BEGIN "
      "IF (NEW.ADI = 'Bozuk') THEN EXCEPTION REFUSED; END");
  const std::string refusal = Refusal("INSERT INTO STOKTANIM VALUES (999, 4, 'Bozuk')");
  Src("RECETETIPI", {"A1", "3"});
  Src("URUNUYARI", {"A1", "uyarı"});
  Src("URUNENDIKASYON", {"A1", "İyi"});
  Src("URUNENDIKASYON", {"B2", "Bozuk"});
  Src("URUNENDIKASYON", {"C3", "Sonra"});
  Src("URUNTESHIS", {"A1", "Dr", "teşhis"});

  Transfer();

  EXPECT_EQ(window.events,
            (Rows{"enable|0", "status|" + kWorking, "status|" + S(1, "Ağrı Kesici"), "status|" + W(1, "Ağrı Kesici"),
                  "status|" + S(1, "Ağrı Kesici"), "status|" + S(2, ""),
                  "box|Dikkat|Ürün Endikasyon Bilgileri Aktarılamadı\r" + refusal, "status|" + S(3, "Şurup"),
                  "status|" + S(1, "Ağrı Kesici"), "status|" + kDone, "enable|1", "status|", "box|" + kDoneBox}));
  EXPECT_EQ(Stok(), (Rows{"1|3", "2|2", "3|9", "4|4", "5|<null>", "6|<null>"}));
  EXPECT_EQ(Warnings(), (Rows{"1|1|uyarı"}));
  // The refused name took its generator value with it.
  EXPECT_EQ(Definitions(), (Rows{"1|4|İyi", "3|4|Sonra"}));
  EXPECT_EQ(Links(), (Rows{"1|1|1", "2|3|3"}));
  EXPECT_EQ(Diagnoses(), (Rows{"1|1|Dr|teşhis"}));
}

TEST_F(Stages, AllFourStagesInOneRun) {
  StandardStock();
  target->Exec("INSERT INTO URUNUYARI VALUES (1, 3, 'eski')");
  target->Exec("INSERT INTO URUNTESHIS VALUES (1, 3, 'eski', 'eski')");
  target->Exec("INSERT INTO STOKTANIM VALUES (1, 1, 'Kutu')");
  target->Exec("INSERT INTO STOKTANIM VALUES (2, 4, 'Eski')");
  target->Exec("INSERT INTO ENDIKASYON VALUES (1, 3, 2)");
  for (const char* g : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
    target->Exec(std::string("SET GENERATOR ") + g + " TO 20");

  Src("RECETETIPI", {"D4", nullptr});
  Src("RECETETIPI", {"A1", "3"});
  Src("RECETETIPI", {"NOPE", "1"});
  Src("URUNUYARI", {"Z1", nullptr});
  Src("URUNUYARI", {"B2", "Ödeme uyarısı"});
  Src("URUNENDIKASYON", {"G6", " Ağrı "});
  Src("URUNENDIKASYON", {"A1", "Ağrı"});
  Src("URUNTESHIS", {"A1", "Dr. Ö", "Teşhis 1"});
  Src("URUNTESHIS", {"NOPE", "Dr. X", "yok"});
  Src("URUNTESHIS", {"E4", "Dr. E", nullptr});  // item 4 only by its second barcode
  Src("URUNTESHIS", {"Z1", "Dr. Z", "yok"});     // item 1 is served by A1 already

  Transfer();

  EXPECT_EQ(Stok(), (Rows{"1|3", "2|2", "3|9", "4|0", "5|<null>", "6|<null>"}));
  EXPECT_EQ(Warnings(), (Rows{"21|2|Ödeme uyarısı", "22|1|"}));
  EXPECT_EQ(Definitions(), (Rows{"1|1|Kutu", "21|4|Ağrı"}));
  EXPECT_EQ(Links(), (Rows{"21|1|21", "22|6|21"}));
  EXPECT_EQ(Diagnoses(), (Rows{"21|1|Dr. Ö|Teşhis 1", "22|4|Dr. E|"}));
  EXPECT_EQ(window.events,
            (Rows{"enable|0", "status|" + kWorking,
                  "status|" + S(1, "Ağrı Kesici"), "status|" + S(4, "Dokunulmaz"),
                  "status|" + W(2, ""), "status|" + W(1, "Ağrı Kesici"),
                  "status|" + S(1, "Ağrı Kesici"), "status|" + S(6, "Damla"),
                  "status|" + S(1, "Ağrı Kesici"), "status|" + S(4, "Dokunulmaz"),
                  "status|" + kDone, "enable|1", "status|", "box|" + kDoneBox}));
}

// QGEN and QKONTROL get their text before every use; setting the same text
// again must not prepare the statement again, whatever the number of rows.
// The engine's whole run is counted: every statement text once, QGEN's two
// texts and QKONTROL's one among them (see kRunPrepares).
TEST(ScratchStatements, PreparedOncePerTextWhateverTheRowCount) {
  // The opening's none; the run's: the stock table's column types (QASK),
  // the four source walks and QTESHISBAK described, QARA, QARA2, QGEN1,
  // QUPDATESTOK, QINSUYARI, QINSSTOKTANIM, QINSENDIKASYON, QINSTESHIS,
  // QSTOKBARKOD2, QTESHISARA, the link check's text on QASK, QGEN with the
  // warning check, QKONTROL; then QGEN with the link check in its stage; the
  // question whether stock codes can repeat (QASK); the run's mark on its
  // connection, set and cleared (QRUNMARK). (The purge's statements are
  // executed at once, unprepared.)
  constexpr std::uint64_t kRunPrepares = 1 + 5 + 10 + 1 + 1 + 1 + 1 + 1 + 2;
  auto run = [](int rows) {
    Pharmacy p;
    for (int i = 1; i <= rows; ++i) {
      const std::string n = std::to_string(i), barcode = "B" + n, name = "Endikasyon " + std::to_string(i % 7);
      Insert(*p.target, "STOK (SKOD,STOKADI,BARKOD1)", {n.c_str(), n.c_str(), barcode.c_str()}, false);
      Insert(*p.source, "RECETETIPI", {barcode.c_str(), "1"}, false);
      Insert(*p.source, "URUNUYARI", {barcode.c_str(), n.c_str()}, false);
      Insert(*p.source, "URUNENDIKASYON", {barcode.c_str(), name.c_str()}, false);
    }
    p.target->Commit();
    p.source->Commit();
    p.Transfer();
    EXPECT_EQ(p.Warnings().size(), static_cast<size_t>(rows));
    EXPECT_EQ(p.Links().size(), static_cast<size_t>(rows));
    return p.engine->client().stats().prepares;
  };
  const std::uint64_t small = run(10);
  const std::uint64_t large = run(100);
  EXPECT_EQ(small, kRunPrepares);
  EXPECT_EQ(small, large);
}

}  // namespace
