// The diagnosis stage through whole transfer runs: which stock item receives
// which source diagnosis in the two passes, in which order, and how a failed
// write is reported and passed over. The random cases run in every mode
// (tests/support/modes.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "modes.h"
#include "pharmacy.h"

using support::Conn;
using support::Opt;
using support::Pharmacy;

namespace {

using Rows = std::vector<std::string>;

const char* const kDiagnoses = "SELECT KAYNO, SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS ORDER BY KAYNO";
const char* const kDiagnosesInOrder = "SELECT SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS ORDER BY KAYNO";

Rows Statuses(const Rows& texts) {
  Rows out;
  for (const auto& t : texts) out.push_back("status|" + t);
  return out;
}

// Every rule of the two passes in one pharmacy:
//  10 and 20 share the first barcode A: only 10 gets A's rows; 20 gets the rows
//    of its own second barcode S1, which is nobody's first barcode.
//  30 got rows through its first barcode B, so its second barcode S2 is passed
//    over.
//  40's second barcode is 10's first barcode, 45's is its own: both passed over.
//  50 and 60 share the uncovered second barcode S3: each gets a copy of both
//    rows. 60 has no name.
//  70's first barcode is the empty text, yet the rows with an empty or a
//    missing barcode are no product's: 70 gets none. Its empty second barcode
//    and 80's missing ones take no part in the second pass.
//  90's second barcode S4 has no source rows: it is never shown.
//  Barcodes are matched exactly: "c" is not C, "Z" is nobody's.
void Populate(Pharmacy& p) {
  p.AddStock(90, "Doksan", "E", "S4");
  p.AddStock(10, "On", "A", std::nullopt);
  p.AddStock(20, "Yirmi", "A", "S1");
  p.AddStock(30, "Otuz", "B", "S2");
  p.AddStock(40, "Kırk", "C", "A");
  p.AddStock(45, "Kırkbeş", "K", "K");
  p.AddStock(50, "Elli", std::nullopt, "S3");
  p.AddStock(60, std::nullopt, "D", "S3");
  p.AddStock(70, "Yetmiş", "", "");
  p.AddStock(80, "Seksen", std::nullopt, std::nullopt);

  p.AddSourceDiagnosis("A", "DrA", "Tanı 1");
  p.AddSourceDiagnosis("S1", "DrS1", "Tanı 2");
  p.AddSourceDiagnosis(std::nullopt, "DrN", "Tanı 3");
  p.AddSourceDiagnosis("B", std::nullopt, std::nullopt);
  p.AddSourceDiagnosis("S2", "DrS2", "Tanı 5");
  p.AddSourceDiagnosis("A", "DrA", "Tanı 1");
  p.AddSourceDiagnosis("S3", "DrS3", "Tanı 7");
  p.AddSourceDiagnosis("", "DrE", "Tanı 8");
  p.AddSourceDiagnosis("Z", "DrZ", "Tanı 9");
  p.AddSourceDiagnosis("S3", "DrS3b", "Tanı 10");
  p.AddSourceDiagnosis("c", "Drc", "Tanı 11");
}

// Its rows (SKOD|DOKTOR|ACIKLAMA) and status texts, in the order of insertion:
// the first pass in source order, then the second pass by stock code.
const Rows kRows{
    "10|DrA|Tanı 1",  "30||",           "10|DrA|Tanı 1",     "20|DrS1|Tanı 2",
    "50|DrS3|Tanı 7", "50|DrS3b|Tanı 10", "60|DrS3|Tanı 7", "60|DrS3b|Tanı 10",
};
const Rows kStatuses{
    "Stok : 10-On",   "Stok : 30-Otuz", "Stok : 10-On", "Stok : 20-Yirmi",
    "Stok : 50-Elli", "Stok : 50-Elli", "Stok : 60-",   "Stok : 60-",
};

TEST(DiagnosisStage, BothPassesGiveEveryRowToTheRightStockItemInOrder) {
  Pharmacy p;
  Populate(p);

  p.engine.RunTransfer();

  EXPECT_EQ(p.window.events, support::CompletedRunEvents(Statuses(kStatuses)));
  Rows expected;
  for (size_t i = 0; i < kRows.size(); ++i) expected.push_back(std::to_string(i + 1) + "|" + kRows[i]);
  EXPECT_EQ(p.target().Rows(kDiagnoses), expected);
  // Missing source texts are written as empty texts, not as nulls.
  EXPECT_EQ(p.target().Scalar("SELECT COUNT(*) FROM URUNTESHIS WHERE DOKTOR IS NULL OR ACIKLAMA IS NULL"), "0");
}

TEST(DiagnosisStage, EmptySourceWritesAndShowsNothing) {
  Pharmacy p;
  p.AddStock(1, "Bir", "A", "S");
  p.AddStock(2, "İki", "B", "A");

  p.engine.RunTransfer();

  EXPECT_EQ(p.window.events, support::CompletedRunEvents({}));
  EXPECT_EQ(p.target().Rows(kDiagnoses), Rows{});
}

TEST(DiagnosisStage, FailedWriteIsReportedOnceAndEveryOtherRowIsCommitted) {
  const std::string long_doctor(250, 'd');
  struct Case {
    std::string name;
    std::string target_ddl;
    std::string source_ddl;
    Opt extra_doctor;  // one more source row under S1, received by 20 after its first
    int provoke_code;  // a row of the test's own that fails the same way
    std::string provoke_doctor;
    std::string says;  // part of the client's text
    size_t failing;    // the failing row's place in the run's order
  };
  const Case cases[] = {
      {"trigger refuses the first row of the first pass (its twin is still written)",
       "CREATE TRIGGER URUNTESHIS_RED FOR URUNTESHIS BEFORE INSERT AS BEGIN "
       "IF (NEW.SKOD = 10 AND NEW.KAYNO < 2) THEN EXCEPTION TESHIS_RED; END",
       "", std::nullopt, 10, "DrA", "Teşhis reddedildi", 0},
      {"trigger refuses a row of the second pass, amid the walk over the stock list",
       "CREATE TRIGGER URUNTESHIS_RED FOR URUNTESHIS BEFORE INSERT AS BEGIN "
       "IF (NEW.SKOD = 50 AND NEW.DOKTOR = 'DrS3') THEN EXCEPTION TESHIS_RED; END",
       "", std::nullopt, 50, "DrS3", "Teşhis reddedildi", 4},
      {"doctor text longer than the target's column", "", "ALTER TABLE URUNTESHIS ALTER DOKTOR TYPE VARCHAR(300)",
       long_doctor, 20, long_doctor, "string right truncation", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pharmacy p;
    p.target().Exec("CREATE EXCEPTION TESHIS_RED " + support::Lit("Teşhis reddedildi"));
    if (!c.target_ddl.empty()) p.target().Exec(c.target_ddl);
    if (!c.source_ddl.empty()) p.source().Exec(c.source_ddl);
    Populate(p);
    Rows rows = kRows, statuses = kStatuses;
    if (c.extra_doctor) {
      p.AddSourceDiagnosis("S1", c.extra_doctor, "Tanı uzun");
      rows.insert(rows.begin() + 4, "20|" + *c.extra_doctor + "|Tanı uzun");
      statuses.insert(statuses.begin() + 4, "Stok : 20-Yirmi");
    }
    const std::string client_text = support::ClientError(
        p.target(),
        "INSERT INTO URUNTESHIS (KAYNO, SKOD, DOKTOR) VALUES (-1, " + std::to_string(c.provoke_code) + ", :DOKTOR)",
        {{"DOKTOR", c.provoke_doctor}});
    ASSERT_NE(client_text.find(c.says), std::string::npos) << client_text;

    p.engine.RunTransfer();

    Rows during = Statuses(statuses);
    during.insert(during.begin() + static_cast<long>(c.failing) + 1,
                  "box|Dikkat|Ürün Ödeme Teşhis Bilgileri Aktarılamadı\r" + client_text);
    EXPECT_EQ(p.window.events, support::CompletedRunEvents(during));
    rows.erase(rows.begin() + static_cast<long>(c.failing));
    // Read through another connection: everything else is committed.
    EXPECT_EQ(p.target().Rows(kDiagnosesInOrder), rows);
  }
}

// ------------------------------------------------------------ randomized

struct StockItem {
  int code;
  Opt name, barcode1, barcode2;
};
struct SourceRow {
  Opt barcode, doctor, text;
};
struct Outcome {
  Rows statuses;     // one per row inserted
  Rows rows;         // SKOD|DOKTOR|ACIKLAMA in the order of insertion
  size_t first = 0;  // how many of them the first pass wrote
};

// The rules of the stage stated over sets, apart from the engine's walks:
// a source row goes to the smallest stock code whose first barcode is its
// barcode, when that code is above 0 and the barcode is neither missing nor
// empty nor blank; then each stock item, by ascending code, whose second barcode is
// neither blank nor missing, is no stock item's first barcode (a lookup that
// lands on code 0 counts as none), and that received nothing yet, receives
// every source row under its second barcode.
Outcome Expect(const std::vector<StockItem>& stock, const std::vector<SourceRow>& source) {
  std::map<int, const StockItem*> by_code;
  for (const auto& s : stock) by_code[s.code] = &s;
  auto blank = [](const std::string& barcode) { return barcode.find_first_not_of(' ') == std::string::npos; };
  auto owner = [&](const std::string& barcode) {
    if (blank(barcode)) return 0;
    for (const auto& [code, s] : by_code)
      if (s->barcode1 == barcode) return code;
    return 0;
  };
  Outcome out;
  std::map<int, int> received;
  auto give = [&](const StockItem& s, const SourceRow& r) {
    out.statuses.push_back("Stok : " + std::to_string(s.code) + "-" + s.name.value_or(""));
    out.rows.push_back(std::to_string(s.code) + "|" + r.doctor.value_or("") + "|" + r.text.value_or(""));
    ++received[s.code];
  };
  for (const auto& r : source) {
    const int code = owner(r.barcode.value_or(""));
    if (code > 0) give(*by_code[code], r);
  }
  out.first = out.rows.size();
  for (const auto& [code, s] : by_code) {
    if (!s->barcode2 || blank(*s->barcode2) || owner(*s->barcode2) != 0 || received[code] > 0) continue;
    for (const auto& r : source)
      if (r.barcode == s->barcode2) give(*s, r);
  }
  return out;
}

Opt Parse(const std::string& value) { return value == "<null>" ? Opt() : Opt(value); }

Rows Split(const std::string& row) {
  Rows parts;
  size_t from = 0;
  for (size_t bar; (bar = row.find('|', from)) != std::string::npos; from = bar + 1)
    parts.push_back(row.substr(from, bar - from));
  parts.push_back(row.substr(from));
  return parts;
}

std::string Show(const Opt& v) { return v ? "'" + *v + "'" : "null"; }

TEST(DiagnosisStage, AgreesWithTheRulesOnRandomData) {
  const Opt barcodes[] = {std::nullopt, "", "  ", "A", "B", "C", "a"};
  const Opt doctors[] = {std::nullopt, "", "d1", "d2", "Dr Ş"};
  const Opt texts[] = {std::nullopt, "", "t1", "t2"};
  const int codes[] = {-2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

  // Every mode on a pharmacy of its own, filled anew for each seed.
  support::TempDir shop;
  support::CreatePharmacy(shop);
  modes::Programs programs(shop.path());
  for (unsigned seed = 1; seed <= 100 && !::testing::Test::HasFailure(); ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](const auto& options) {
      return options[std::uniform_int_distribution<size_t>(0, std::size(options) - 1)(rng)];
    };
    std::vector<int> pool(std::begin(codes), std::end(codes));
    std::shuffle(pool.begin(), pool.end(), rng);
    std::vector<StockItem> stock(std::uniform_int_distribution<size_t>(0, 7)(rng));
    for (size_t i = 0; i < stock.size(); ++i) {
      const int code = pool[i];
      stock[i] = {code, rng() % 5 ? Opt("N" + std::to_string(code)) : Opt(), pick(barcodes), pick(barcodes)};
    }
    std::vector<SourceRow> rows(std::uniform_int_distribution<size_t>(0, 8)(rng));
    for (auto& r : rows) r = {pick(barcodes), pick(doctors), pick(texts)};

    std::string described = "seed " + std::to_string(seed) + "\nstock:";
    for (const auto& s : stock)
      described +=
          " (" + std::to_string(s.code) + " " + Show(s.name) + " " + Show(s.barcode1) + " " + Show(s.barcode2) + ")";
    described += "\nsource:";
    for (const auto& r : rows) described += " (" + Show(r.barcode) + " " + Show(r.doctor) + " " + Show(r.text) + ")";
    SCOPED_TRACE(described);

    // The stage walks the source in the server's own order; so does the model.
    std::vector<SourceRow> in_server_order;
    const modes::Runs runs = programs.RunEveryMode(
        [&](Conn& target) {
          // And what the last seed's runs wrote: the three start alike.
          for (const char* table : {"STOK", "URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
            target.Exec(std::string("DELETE FROM ") + table);
          for (const char* generator : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
            target.Exec(std::string("SET GENERATOR ") + generator + " TO 0");
          for (const auto& s : stock) support::AddStock(target, s.code, s.name, s.barcode1, s.barcode2);
        },
        [&](Conn& source) {
          source.Exec("DELETE FROM URUNTESHIS");
          for (const auto& r : rows) support::AddSourceDiagnosis(source, r.barcode, r.doctor, r.text);
          for (const auto& row : source.Rows("SELECT BARKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS")) {
            const Rows v = Split(row);
            in_server_order.push_back({Parse(v[0]), Parse(v[1]), Parse(v[2])});
          }
        });
    const Outcome want = Expect(stock, in_server_order);

    // The check agrees with the default mode (RunEveryMode); the modes that
    // write give the rows the rules give.
    for (const auto mode : {transfer::RunMode::kPerRowCommit, transfer::RunMode::kSingleTransaction}) {
      SCOPED_TRACE(modes::ModeName(mode));
      const modes::Outcome& o = runs.in(mode);
      EXPECT_EQ(o.Shown(), support::CompletedRunEvents(Statuses(want.statuses)));
      Rows got = o.Rows(kDiagnosesInOrder);
      ASSERT_EQ(got.size(), want.rows.size());
      // The first pass's order is the source's; within one stock item of the
      // second pass the source rows come in no defined order.
      Rows want_rows = want.rows;
      std::sort(got.begin() + static_cast<long>(want.first), got.end());
      std::sort(want_rows.begin() + static_cast<long>(want.first), want_rows.end());
      EXPECT_EQ(got, want_rows);
    }
  }
}

}  // namespace
