// The transfer run as the operator meets it, and the barcode lookups, against
// the embedded engine on real database files.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "eczlib/eczlib.h"
#include "pharmacy.h"
#include "transfer/one_off_questions.h"
#include "transfer/texts.h"
#include "transfer/stock_lookup.h"

using support::Conn;
using support::Pharmacy;

namespace {

const char* const kStock = "SELECT SKOD, STOKADI, BARKOD1, BARKOD2, RECTIP FROM STOK ORDER BY SKOD";
const char* const kWarnings = "SELECT KAYNO, SKOD, ACIKLAMA FROM URUNUYARI ORDER BY KAYNO";
const char* const kDiagnoses = "SELECT KAYNO, SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS ORDER BY KAYNO";
const char* const kLinks = "SELECT KAYNO, SKOD, ENDID FROM ENDIKASYON ORDER BY KAYNO";
const char* const kDefinitions = "SELECT KAYNO, TIP, ADI FROM STOKTANIM ORDER BY KAYNO";

using Rows = std::vector<std::string>;

struct Contents {
  Rows stock, warnings, diagnoses, links, definitions;
  bool operator==(const Contents&) const = default;
};

Contents Read(Conn& c) {
  return {c.Rows(kStock), c.Rows(kWarnings), c.Rows(kDiagnoses), c.Rows(kLinks), c.Rows(kDefinitions)};
}

void PrintTo(const Contents& t, std::ostream* os) {
  for (const Rows* rows : {&t.stock, &t.warnings, &t.diagnoses, &t.links, &t.definitions}) {
    *os << "\n  [";
    for (const auto& r : *rows) *os << " {" << r << "}";
    *os << " ]";
  }
}

// What an earlier run left behind, beside a definition of another kind that
// is not the transfer's to remove.
void AddEarlierTransfer(Conn& target) {
  target.Exec("INSERT INTO URUNUYARI (KAYNO, SKOD, ACIKLAMA) VALUES (100, 1, 'eski uyari')");
  target.Exec("INSERT INTO URUNTESHIS (KAYNO, SKOD, DOKTOR, ACIKLAMA) VALUES (100, 2, 'eski', 'eski teshis')");
  target.Exec("INSERT INTO URUNTESHIS (KAYNO, SKOD, DOKTOR, ACIKLAMA) VALUES (101, 1, 'eski2', 'eski teshis2')");
  target.Exec("INSERT INTO ENDIKASYON (KAYNO, SKOD, ENDID) VALUES (100, 1, 100)");
  target.Exec("INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (100, 4, 'Eski')");
  target.Exec("INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (101, 3, " + support::Lit("Kalıcı") + ")");
}

// Three stock items and one source row for every stage; one diagnosis row
// reaches no stock item.
void AddSmallTransfer(Pharmacy& p) {
  p.AddStock(1, "Aspirin", "111", "222");
  p.AddStock(2, "İlaç Ş", "333", std::nullopt);
  p.AddStock(3, "Üçüncü", "444", std::nullopt);
  p.target().Exec("UPDATE STOK SET RECTIP = 5 WHERE SKOD = 3");
  p.target().Exec("SET GENERATOR STOKTANIM TO 50");
  AddEarlierTransfer(p.target());
  Conn& s = p.source();
  s.Exec("INSERT INTO RECETETIPI (BARKOD, RECTIP) VALUES ('111', 2)");
  s.Exec("INSERT INTO URUNUYARI (BARKOD, ACIKLAMA) VALUES ('333', " + support::Lit("Ödeme uyarısı") + ")");
  s.Exec("INSERT INTO URUNENDIKASYON (BARKOD, ACIKLAMA) VALUES ('222', " + support::Lit(" Ağrı ") + ")");
  p.AddSourceDiagnosis("111", "Dr Çağ", "Baş ağrısı");
  p.AddSourceDiagnosis("333", std::nullopt, std::nullopt);
  p.AddSourceDiagnosis("999", "x", "y");
}

TEST(TransferRun, RefusesWithoutTargetDatabaseAndTouchesNothing) {
  support::TempDir dir;
  support::CreatePharmacy(dir);
  support::RecordingWindow window;
  window.folder = dir.folder();
  transfer::Engine engine(window, eczlib::LoadSettings());
  engine.SetSourcePath(dir.folder() + "DATA.FDB");

  engine.RunTransfer();

  EXPECT_EQ(window.events, (Rows{"box|Dikkat|Aktarılacak Database Seçilmelidir"}));
  EXPECT_FALSE(engine.source().Connected());
  EXPECT_FALSE(engine.target().Connected());
}

TEST(TransferRun, RefusesWithoutSourceFileAndTouchesNothing) {
  Pharmacy p;
  AddEarlierTransfer(p.target());
  const Contents before = Read(p.target());
  p.engine.SetSourcePath(p.dir.folder() + "elsewhere/DATA.FDB");

  p.engine.RunTransfer();

  EXPECT_EQ(p.window.events, (Rows{"box|Dikkat|DATA.FDB Dosyası Programın Çalıştığı Klasörde Olmalıdır"}));
  EXPECT_FALSE(p.engine.source().Connected());
  // Whatever the run left pending in the target would show once committed
  // (Shutdown commits it).
  p.engine.Shutdown();
  EXPECT_EQ(Read(p.target()), before);
}

TEST(TransferRun, CompleteRunReportsEveryStepAndRunsRepeatToTheSameContents) {
  Pharmacy p;
  AddSmallTransfer(p);

  p.engine.RunTransfer();

  const Rows events = support::CompletedRunEvents({
      "status|Stok : 1-Aspirin",  // prescription type
      "status|Stok :  2-İlaç Ş",  // payment warning
      "status|Stok : 1-Aspirin",  // indication, through the second barcode
      "status|Stok : 1-Aspirin",  // diagnoses
      "status|Stok : 2-İlaç Ş",
  });
  EXPECT_EQ(p.window.events, events);
  const Rows stock{"1|Aspirin|111|222|2", "2|İlaç Ş|333|<null>|<null>", "3|Üçüncü|444|<null>|5"};
  EXPECT_EQ(Read(p.target()), (Contents{stock,
                                        {"1|2|Ödeme uyarısı"},
                                        {"1|1|Dr Çağ|Baş ağrısı", "2|2||"},
                                        {"1|1|51"},
                                        {"51|4|Ağrı", "101|3|Kalıcı"}}));
  EXPECT_TRUE(p.engine.target_transaction().Active());
  EXPECT_TRUE(p.engine.source_transaction().Active());

  // The second run rebuilds the same rows under new keys.
  p.window.events.clear();
  p.engine.RunTransfer();

  EXPECT_EQ(p.window.events, events);
  EXPECT_EQ(Read(p.target()), (Contents{stock,
                                        {"2|2|Ödeme uyarısı"},
                                        {"3|1|Dr Çağ|Baş ağrısı", "4|2||"},
                                        {"2|1|52"},
                                        {"52|4|Ağrı", "101|3|Kalıcı"}}));
}

TEST(TransferRun, PurgeBlockedByAnotherConnectionUndoesItselfAndRunsNoStage) {
  eczlib::SetApplicationTitle("Aktarim");
  Pharmacy p;
  AddSmallTransfer(p);
  const Contents before = Read(p.target());

  // Another user of the pharmacy program holds a diagnosis row. The purge
  // empties URUNUYARI first, so its undoing shows too.
  Conn holder(p.target_path());
  holder.ExecNoCommit("UPDATE URUNTESHIS SET DOKTOR = 'tutuldu' WHERE KAYNO = 101");
  const std::string holder_tx = holder.Scalar("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");

  p.engine.RunTransfer();

  EXPECT_EQ(p.window.events,
            (Rows{"enable|0", "status|İşlem Yapılıyor, Lütfen Bekleyiniz",
                  "box|Aktarim|Eski Bilgiler Silinemedi, İşlem Devam Edemez\r" + std::string(texts::kExplainRowLocked) +
                      "\rdeadlock\nupdate conflicts with concurrent update\nconcurrent transaction number is " +
                      holder_tx,
                  "enable|1", "status|"}));
  holder.Rollback();
  // Nothing of the purge may be left pending for a later commit to make real
  // (Shutdown commits it).
  p.engine.Shutdown();
  EXPECT_EQ(Read(p.target()), before);
}

TEST(TransferRun, ErrorInsideAStageEscapesAndKeepsWhatWasCommitted) {
  Pharmacy p;
  AddSmallTransfer(p);
  // Every diagnosis written gets a note the connection's code page cannot
  // show: the second pass's look at the diagnoses already there fails.
  p.target().Exec("ALTER TABLE URUNTESHIS ADD NOTU VARCHAR(10) CHARACTER SET UTF8 DEFAULT _UTF8 x'CEB2' NOT NULL");

  EXPECT_THROW(p.engine.RunTransfer(), fb::Error);

  EXPECT_EQ(p.window.events, (Rows{"enable|0", "status|İşlem Yapılıyor, Lütfen Bekleyiniz", "status|Stok : 1-Aspirin",
                                   "status|Stok :  2-İlaç Ş", "status|Stok : 1-Aspirin", "status|Stok : 1-Aspirin",
                                   "status|Stok : 2-İlaç Ş"}));
  EXPECT_FALSE(p.window.enabled);
  EXPECT_FALSE(p.engine.running());
  // Seen from another connection: the purge, the first three stages and the
  // diagnoses by first barcode are committed.
  EXPECT_EQ(Read(p.target()), (Contents{{"1|Aspirin|111|222|2", "2|İlaç Ş|333|<null>|<null>", "3|Üçüncü|444|<null>|5"},
                                        {"1|2|Ödeme uyarısı"},
                                        {"1|1|Dr Çağ|Baş ağrısı", "2|2||"},
                                        {"1|1|51"},
                                        {"51|4|Ağrı", "101|3|Kalıcı"}}));
}

TEST(TransferRun, SourceThatIsNoDatabaseEscapesBeforeTheButtonIsDisabled) {
  Pharmacy p;
  AddEarlierTransfer(p.target());
  const Contents before = Read(p.target());
  std::filesystem::create_directory(p.dir.path() / "bad");
  support::WriteFile(p.dir.folder() + "bad/DATA.FDB", "this is no database");
  p.engine.SetSourcePath(p.dir.folder() + "bad/DATA.FDB");

  EXPECT_THROW(p.engine.RunTransfer(), fb::Error);

  EXPECT_EQ(p.window.events, Rows{});
  EXPECT_TRUE(p.window.enabled);
  EXPECT_FALSE(p.engine.source().Connected());
  p.engine.Shutdown();
  EXPECT_EQ(Read(p.target()), before);
}

// A target opened without its transaction (the server refused to start it):
// the run starts it itself, so a start refused again escapes before the
// purge instead of passing for a failed purge, and once the server lets it
// start, the run completes.
TEST(TransferRun, RunAfterAnOpeningWithoutATransactionStartsOne) {
  support::TempDir dir;
  support::CreatePharmacy(dir);
  // The server refuses every transaction but the test's own while G_REFUSE is 1.
  Conn admin(dir.folder() + "ECZANE.FDB");
  AddEarlierTransfer(admin);
  admin.Rows("SELECT RDB$SET_CONTEXT('USER_SESSION', 'ALLOW', '1') FROM RDB$DATABASE");
  admin.Exec("CREATE GENERATOR G_REFUSE");
  admin.Exec("SET GENERATOR G_REFUSE TO 1");
  admin.Exec("CREATE EXCEPTION E_NO_TRANSACTION 'no new transactions here'");
  admin.Exec(
      "CREATE TRIGGER T_NO_TRANSACTION ACTIVE ON TRANSACTION START AS BEGIN "
      "IF (RDB$GET_CONTEXT('USER_SESSION', 'ALLOW') IS NULL AND GEN_ID(G_REFUSE, 0) = 1) "
      "THEN EXCEPTION E_NO_TRANSACTION; END");
  const Contents before = Read(admin);
  support::RecordingWindow window;
  window.folder = dir.folder();
  transfer::Engine engine(window, eczlib::LoadSettings());
  engine.SetSourcePath(dir.folder() + "DATA.FDB");
  ASSERT_TRUE(engine.OpenTargetDatabase());
  ASSERT_FALSE(engine.target_transaction().Active());
  window.events.clear();

  try {
    engine.RunTransfer();
    ADD_FAILURE() << "the refused start did not end the run";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("no new transactions here"), std::string::npos) << e.what();
  }
  // Refused before anything of the run, the button never rested.
  EXPECT_EQ(window.events, Rows{});
  EXPECT_EQ(Read(admin), before);

  admin.Exec("SET GENERATOR G_REFUSE TO 0");
  window.events.clear();
  engine.RunTransfer();
  EXPECT_EQ(engine.last_run_end(), transfer::RunEnd::kCompleted);
  EXPECT_TRUE(engine.target_transaction().Active());
  EXPECT_EQ(admin.Rows(kWarnings), Rows{});  // purged and committed
  EXPECT_EQ(admin.Rows(kDefinitions), Rows{"101|3|Kalıcı"});
}

// ------------------------------------------------------------ barcode lookups

// The stock lookup on the test's own connection to the target: as the
// default mode asks it (one barcode at a time, in key order), and as a run in
// one transaction does (by batches, the matches sorted).
class StockLookup : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    p.AddStock(5, "Beş", "X", "Y");
    p.AddStock(3, "Üç", "Y", "Z");
    p.AddStock(2, "İki", "P", "X");
    p.AddStock(7, std::nullopt, "Q", "R");
    p.AddStock(9, "Dokuz", "", std::nullopt);
    p.AddStock(4, "Dört", std::nullopt, "");
    p.AddStock(8, "Sekiz", std::nullopt, std::nullopt);
    Conn& t = p.target();
    fits = std::make_unique<transfer::OneOffQuestions>(transfer::Side(t.db(), t.tr()));
    lookup = std::make_unique<transfer::StockLookup>(transfer::Side(t.db(), t.tr()), *fits);
    if (GetParam()) {
      transfer::RunPlan plan;
      plan.one_transaction = plan.sort_matches = plan.batch_lookups = true;
      lookup->Start(plan);
    }
    lookup->BeginStage(nullptr);
  }
  static std::int32_t Code(const std::optional<transfer::StockMatch>& m) { return m ? m->code : 0; }
  static std::string Name(const std::optional<transfer::StockMatch>& m) {
    return m ? fb::Win1254ToUtf8(m->name) : std::string();
  }
  Pharmacy p;
  std::unique_ptr<transfer::OneOffQuestions> fits;
  std::unique_ptr<transfer::StockLookup> lookup;
};

TEST_P(StockLookup, SmallestStockCodeOfEitherOrFirstBarcode) {
  struct Case {
    std::string barcode;
    std::int32_t either;
    std::string either_name;
    std::int32_t first;
    std::string first_name;
  } cases[] = {
      {"X", 2, "İki", 5, "Beş"},    // BARKOD2 of 2, BARKOD1 of 5
      {"Y", 3, "Üç", 3, "Üç"},      // BARKOD1 of 3, BARKOD2 of 5
      {"Z", 3, "Üç", 0, ""},        // only a second barcode
      {"Q", 7, "", 7, ""},          // a stock item without a name
      {"", 0, "", 0, ""},           // an empty barcode is nobody's, though 9 and 4 store one
      {"   ", 0, "", 0, ""},        // nor one of blanks, which the server takes as empty
      {"x", 0, "", 0, ""},          // letter case counts
      {"NONE", 0, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("barcode '" + c.barcode + "'");
    const std::string barcode = fb::Utf8ToWin1254(c.barcode);
    const std::optional<transfer::StockMatch> either = lookup->FindStockByBarcode(barcode);
    EXPECT_EQ(Code(either), c.either);
    EXPECT_EQ(Name(either), c.either_name);
    const std::optional<transfer::StockMatch> first = lookup->FindStockByBarcode1(barcode);
    EXPECT_EQ(Code(first), c.first);
    EXPECT_EQ(Name(first), c.first_name);
  }
}

TEST_P(StockLookup, EachMatchKeepsItsOwnCodeAndName) {
  const auto x = lookup->FindStockByBarcode("X");
  const auto q = lookup->FindStockByBarcode1("Q");
  ASSERT_EQ(Code(x), 2);
  ASSERT_EQ(Code(q), 7);
  EXPECT_EQ(Name(x), "İki");
  const auto y = lookup->FindStockByBarcode("Y");
  ASSERT_EQ(Code(y), 3);
  EXPECT_EQ(Name(y), "Üç");
  EXPECT_EQ(Code(x), 2);
  EXPECT_EQ(Name(x), "İki");
  EXPECT_EQ(Code(q), 7);
  EXPECT_EQ(q->name, "");
  // A lookup that finds nothing carries nothing.
  EXPECT_FALSE(lookup->FindStockByBarcode("NONE"));
}

INSTANTIATE_TEST_SUITE_P(Modes, StockLookup, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "InBatches" : "OneAtATime";
                         });

TEST(StockStatusText, PrefixCodeHyphenName) {
  using transfer::StockStatusText;
  const auto text = [](const transfer::Stage& stage, std::int32_t code, const std::string& name_win1254) {
    return StockStatusText(stage, transfer::ProductOf(code, name_win1254, "B"));
  };
  EXPECT_EQ(text(transfer::kPrescriptionTypes, 125, "ABC"), "Stok : 125-ABC");
  EXPECT_EQ(text(transfer::kWarnings, 125, "ABC"), "Stok :  125-ABC");
  EXPECT_EQ(text(transfer::kIndications, 125, ""), "Stok : 125-");
  EXPECT_EQ(text(transfer::kDiagnosesBySecondBarcode, 1000000, fb::Utf8ToWin1254("İlaç Ş")), "Stok : 1000000-İlaç Ş");
  EXPECT_EQ(text(transfer::kDiagnoses, -4, "A"), "Stok : -4-A");
}

}  // namespace
