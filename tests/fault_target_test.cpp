// A target column too short for a source text: the write (or the registration
// of an indication name) loses only its own row, with the stage's box and the
// client's reason, and the run goes on. Nothing committed is lost, and once
// the column is wide enough a run gives the full content.
#include <gtest/gtest.h>

#include <functional>

#include "server/scenario.h"

using scenario::Program;
using scenario::Snapshot;
using scenario::Template;
using support::Conn;
using support::Lit;
using support::TempDir;

namespace {

// The stock item whose rows are made too long: one row in each source table,
// and no second barcode.
const std::string kCode = std::to_string(scenario::kLoneStockCode);
const std::string kBarcode = scenario::Barcode1(scenario::kLoneItem);

// `row` with its field `field` (0-based, "|"-separated) replaced.
std::string WithField(const std::string& row, size_t field, const std::string& value) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = row.find('|', start);
    parts.push_back(row.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  parts.at(field) = value;
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
  return out;
}

// Applies `change` to the rows of `table` that belong to the stock item.
void ForItem(Snapshot& s, const std::string& table, const std::function<std::string(const std::string&)>& change) {
  std::vector<std::string> rows;
  for (const auto& r : s[table]) {
    if (r.rfind(kCode + "|", 0) != 0) {
      rows.push_back(r);
      continue;
    }
    std::string c = change(r);
    if (!c.empty()) rows.push_back(c);
  }
  s[table] = scenario::Sorted(rows);
}

struct ShortColumn {
  std::string name;
  std::string source_sql;  // makes the source text longer than the target column
  std::string widen_sql;   // the fix: the target column made wide enough
  std::string box;         // the stage's failure text
  // The full content once the column is wide enough.
  std::function<void(Snapshot&)> full;
  // The content after the failed run, from the full content.
  std::function<void(Snapshot&)> after_fault;
};

TEST(FaultTarget, ColumnTooShortForASourceText) {
  const std::string warning(2100, 'W');
  const std::string doctor = "Dr. " + std::string(246, 'D');
  const std::string indication = "ENDİKASYON " + std::string(289, 'E');

  const ShortColumn cases[] = {
      {"payment warning",
       "ALTER TABLE URUNUYARI ALTER ACIKLAMA TYPE VARCHAR(4000);"
       "UPDATE URUNUYARI SET ACIKLAMA = '" + warning + "' WHERE BARKOD = '" + kBarcode + "'",
       "ALTER TABLE URUNUYARI ALTER ACIKLAMA TYPE VARCHAR(4000)", texts::kWarningFailed,
       [&](Snapshot& s) { ForItem(s, "URUNUYARI", [&](const std::string& r) { return WithField(r, 1, warning); }); },
       [&](Snapshot& s) { ForItem(s, "URUNUYARI", [](const std::string&) { return std::string(); }); }},
      {"diagnosis doctor",
       "ALTER TABLE URUNTESHIS ALTER DOKTOR TYPE VARCHAR(400);"
       "UPDATE URUNTESHIS SET DOKTOR = '" + doctor + "' WHERE BARKOD = '" + kBarcode + "'",
       "ALTER TABLE URUNTESHIS ALTER DOKTOR TYPE VARCHAR(400)", texts::kDiagnosisFailed,
       [&](Snapshot& s) { ForItem(s, "URUNTESHIS", [&](const std::string& r) { return WithField(r, 1, doctor); }); },
       [&](Snapshot& s) { ForItem(s, "URUNTESHIS", [](const std::string&) { return std::string(); }); }},
      {"indication name",
       "ALTER TABLE URUNENDIKASYON ALTER ACIKLAMA TYPE VARCHAR(400);"
       "UPDATE URUNENDIKASYON SET ACIKLAMA = " + Lit(indication) + " WHERE BARKOD = '" + kBarcode + "'",
       "ALTER TABLE STOKTANIM ALTER ADI TYPE VARCHAR(400)", texts::kIndicationFailed,
       [&](Snapshot& s) {
         ForItem(s, "ENDIKASYON", [&](const std::string& r) { return WithField(r, 2, indication); });
         s["STOKTANIM"].push_back("4|" + indication);
         s["STOKTANIM"] = scenario::Sorted(s["STOKTANIM"]);
       },
       [&](Snapshot& s) { ForItem(s, "ENDIKASYON", [](const std::string&) { return std::string(); }); }},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Template::Get().CopyTo(dir);
    {
      Conn src(dir.folder() + texts::kSourceFileName);
      size_t start = 0;
      for (size_t semi; (semi = c.source_sql.find(';', start)) != std::string::npos; start = semi + 1)
        src.Exec(c.source_sql.substr(start, semi - start));
      src.Exec(c.source_sql.substr(start));
    }
    Snapshot full = Template::Get().expected();
    c.full(full);

    {
      Program p(dir.folder(), dir.folder() + texts::kSourceFileName);
      ASSERT_TRUE(p.engine.OpenTargetDatabase());
      scenario::RunOutcome r = scenario::Run(p.engine);
      Conn t(dir.folder() + texts::kTargetFileName);
      const Snapshot now = scenario::Content(t);
      EXPECT_FALSE(r.escaped) << r.error;
      const auto boxes = p.window.Boxes();
      ASSERT_EQ(boxes.size(), 2u);  // the row's box, then "İşlem Tamam"
      const std::string head = std::string("Dikkat|") + c.box + "\r";
      EXPECT_EQ(boxes[0].substr(0, head.size()), head) << boxes[0];
      EXPECT_NE(boxes[0].find("string right truncation"), std::string::npos) << boxes[0];
      EXPECT_EQ(boxes[1], "Uyarı|İşlem Tamam");
      Snapshot expected = Template::Get().expected();
      c.after_fault(expected);
      EXPECT_TRUE(scenario::SameContent(now, expected));
      EXPECT_TRUE(scenario::SameContent(scenario::StockItems(t), Template::Get().stock()));
    }

    {
      Conn t(dir.folder() + texts::kTargetFileName);
      t.Exec(c.widen_sql);
    }
    Program p(dir.folder(), dir.folder() + texts::kSourceFileName);
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    scenario::RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
    Conn t(dir.folder() + texts::kTargetFileName);
    EXPECT_TRUE(scenario::SameContent(scenario::Content(t), full));
  }
}

}  // namespace
