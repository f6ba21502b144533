// A target column too short for a source text: the write (or the registration
// of an indication name) loses only its own row, with the stage's box and the
// client's reason, and the run goes on. Nothing committed is lost, and once
// the column is wide enough a run gives the full content.
// A fault of the database itself (the disk under ECZANE.FDB full, a file
// read-only or shut down) is no refused row: it ends the run at once, in
// every mode, with no box.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

#include "server/scenario.h"
#include "transfer/check.h"
#include "transfer/error_texts.h"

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

namespace {

// A file system of its own, small enough to fill: a tmpfs mounted for the
// test and unmounted after it.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size = "size=4m") {
    mounted_ = ::mount("tmpfs", dir_.str().c_str(), "tmpfs", 0, size) == 0;
  }
  ~SmallDisk() {
    std::filesystem::remove(filler(), ec_);
    if (mounted_) ::umount2(dir_.str().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  std::string folder() const { return dir_.folder(); }
  // Takes all the free space but `leave` bytes.
  void FillLeaving(unsigned long leave) {
    struct statvfs v {};
    ASSERT_EQ(::statvfs(dir_.str().c_str(), &v), 0);
    const unsigned long free = v.f_bavail * v.f_frsize;
    std::ofstream out(filler(), std::ios::binary | std::ios::app);
    const std::string block(4096, 'x');
    for (unsigned long n = leave; n + block.size() <= free; n += block.size()) out.write(block.data(), block.size());
  }
  void Free() { std::filesystem::remove(filler(), ec_); }

 private:
  std::string filler() const { return dir_.folder() + "dolu"; }
  TempDir dir_;
  bool mounted_ = false;
  std::error_code ec_;
};

// Runs `sql` on `c` and returns the error it fails with.
std::optional<fb::Error> Failure(Conn& c, const std::string& sql) {
  try {
    c.ExecNoCommit(sql);
  } catch (const fb::Error& e) {
    c.Rollback();
    return e;
  }
  c.Rollback();
  return std::nullopt;
}

std::optional<fb::Error> AttachFailure(const std::string& path) {
  try {
    Conn c(path);
  } catch (const fb::Error& e) {
    return e;
  }
  return std::nullopt;
}

// The classification, on errors the engine gives for real: the row's own
// refusals stay failed writes, the database's faults do not.
TEST(FaultTarget, DatabaseFaultsAreToldFromTheRowsOwnRefusals) {
  TempDir dir;
  const std::string path = dir.folder() + "T.FDB";
  support::CreateDatabase(path);
  {
    Conn c(path);
    c.Exec("CREATE TABLE T (K INTEGER NOT NULL PRIMARY KEY, S VARCHAR(3), N INTEGER CHECK (N <> 13))");
    c.Exec("CREATE EXCEPTION REDDEDILDI 'satir reddedildi'");
    c.Exec("CREATE TRIGGER T_RED FOR T BEFORE INSERT AS BEGIN IF (NEW.N = 7) THEN EXCEPTION REDDEDILDI; END");
    c.Exec("INSERT INTO T VALUES (1, 'a', 1)");
    Conn other(path);
    other.ExecNoCommit("UPDATE T SET N = 2 WHERE K = 1");  // another user's lock, held
    const struct {
      const char* what;
      const char* sql;
    } refusals[] = {
        {"a key that is taken", "INSERT INTO T VALUES (1, 'b', 1)"},
        {"null in a NOT NULL column", "INSERT INTO T VALUES (NULL, 'b', 1)"},
        {"a check constraint", "INSERT INTO T VALUES (2, 'b', 13)"},
        {"a text too long", "INSERT INTO T VALUES (3, 'uzun', 1)"},
        {"a value that is no number", "INSERT INTO T VALUES (4, 'b', 'x')"},
        {"a number too large", "INSERT INTO T VALUES (5, 'b', 99999999999)"},
        {"a trigger's exception", "INSERT INTO T VALUES (6, 'b', 7)"},
        {"a row another user holds", "UPDATE T SET N = 3 WHERE K = 1"},
    };
    for (const auto& r : refusals) {
      SCOPED_TRACE(r.what);
      const auto e = Failure(c, r.sql);
      ASSERT_TRUE(e);
      EXPECT_FALSE(fb::IsDatabaseFault(*e)) << e->what();
    }
  }

  // Read-only: it opens (for reading), and its first write is refused.
  const std::string ro = dir.folder() + "RO.FDB", shut = dir.folder() + "SHUT.FDB";
  std::filesystem::copy_file(path, ro);
  std::filesystem::copy_file(path, shut);
  ASSERT_EQ(std::system(("gfix -mode read_only '" + ro + "'").c_str()), 0);
  {
    SCOPED_TRACE("read-only");
    Conn c(ro);
    const auto e = Failure(c, "INSERT INTO T VALUES (9, 'b', 1)");
    ASSERT_TRUE(e);
    EXPECT_TRUE(fb::IsDatabaseFault(*e)) << e->what();
  }
  // Shut down: no attachment gets as far as a write.
  ASSERT_EQ(std::system(("gfix -shut full -force 0 '" + shut + "'").c_str()), 0);
  {
    SCOPED_TRACE("shut down");
    const auto e = AttachFailure(shut);
    ASSERT_TRUE(e);
    EXPECT_TRUE(fb::IsDatabaseFault(*e)) << e->what();
  }

  // A full disk under the database: a write that needs a new page.
  SmallDisk disk;
  ASSERT_TRUE(disk.mounted());
  const std::string full = disk.folder() + "FULL.FDB";
  std::filesystem::copy_file(path, full);
  Conn c(full);
  c.Exec("CREATE TABLE B (S VARCHAR(8000))");
  disk.FillLeaving(0);
  std::optional<fb::Error> e;
  for (int i = 0; i < 2000 && !e; ++i) {
    try {
      c.Exec("INSERT INTO B VALUES ('" + std::string(7000, 'd') + "')");
    } catch (const fb::Error& error) {
      e = error;
      c.Rollback();
    }
  }
  ASSERT_TRUE(e);
  EXPECT_TRUE(fb::IsDatabaseFault(*e)) << e->what();
  EXPECT_NE(std::string(e->what()).find("No space left on device"), std::string::npos) << e->what();
}

// The scenario's pharmacy, its target alone on a small disk, with many more
// diagnoses to write than the disk holds.
struct FullDiskPharmacy {
  FullDiskPharmacy() {
    Template::Get().CopyTo(source);
    if (!disk.mounted()) return;
    std::filesystem::copy_file(source.folder() + texts::kTargetFileName, disk.folder() + texts::kTargetFileName);
    scenario::WriteConfig(disk.folder(), disk.folder());
    Conn s(source.folder() + texts::kSourceFileName);
    for (int i = 0; i < 3000; ++i)
      s.ExecNoCommit("INSERT INTO URUNTESHIS VALUES ('" + scenario::Barcode1(1 + i % 30) + "', 'Dr. " +
                     std::to_string(i) + "', '" + std::string(900, 'T') + "')");
    s.Commit();
  }
  std::string target() const { return disk.folder() + texts::kTargetFileName; }
  std::string data() const { return source.folder() + texts::kSourceFileName; }
  TempDir source;
  // Room for a whole run once the filler is gone.
  SmallDisk disk{"size=16m"};
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The disk under ECZANE.FDB fills during the diagnoses: the first write that
// meets it ends the run with the engine's error, in every mode, and no row is
// reported as refused. The default mode keeps what it committed (the
// payment information incomplete); a run in one transaction leaves the
// target as it was; a check does not complete. Once there is room again, a
// run completes.
TEST(FaultTarget, AFullDiskEndsTheRunAtOnceInEveryMode) {
  for (auto mode : {transfer::RunMode::kPerRowCommit, transfer::RunMode::kSingleTransaction, transfer::RunMode::kCheck}) {
    SCOPED_TRACE(mode == transfer::RunMode::kPerRowCommit       ? "per-row commit"
                 : mode == transfer::RunMode::kSingleTransaction ? "single transaction"
                                                                 : "check");
    FullDiskPharmacy ph;
    ASSERT_TRUE(ph.disk.mounted());
    Snapshot before;
    {
      Conn t(ph.target());
      before = scenario::Tables(t);
    }
    ph.disk.FillLeaving(256 * 1024);
    {
      Program p(ph.disk.folder(), ph.data());
      p.engine.SetRunMode(mode);
      ASSERT_TRUE(p.engine.OpenTargetDatabase());
      std::string error;
      bool completed = false;
      if (mode == transfer::RunMode::kCheck) {
        transfer::Check check(p.engine);
        try {
          completed = check.Run().completed;
        } catch (const std::exception& e) {
          error = e.what();
        }
        EXPECT_TRUE(check.report().failed_writes.empty());
      } else {
        scenario::RunOutcome r = scenario::Run(p.engine);
        error = r.error;
        completed = !r.escaped;
      }
      EXPECT_FALSE(completed);
      EXPECT_TRUE(Contains(error, "No space left on device")) << error;
      EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{});
      EXPECT_EQ(p.engine.failure_boxes(), 0);
      EXPECT_NE(p.engine.last_run_end(), transfer::RunEnd::kCompleted);
      // It stopped in the diagnoses, at one row, with nothing failed.
      const auto& stats = p.engine.last_run_stats();
      ASSERT_EQ(stats.size(), 4u);
      for (const auto& s : stats) EXPECT_EQ(s.failed, 0) << s.name;
      EXPECT_GT(stats[3].interrupted, 0);
      EXPECT_STREQ(p.engine.UnfinishedRunState(), mode == transfer::RunMode::kPerRowCommit
                                                      ? texts::kStateIncomplete
                                                      : texts::kStateRolledBack);
    }
    ph.disk.Free();
    {
      Conn t(ph.target());
      if (mode != transfer::RunMode::kPerRowCommit) {
        EXPECT_TRUE(scenario::SameContent(scenario::Tables(t), before));
      }
    }
    Program p(ph.disk.folder(), ph.data());
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    scenario::RunOutcome r = scenario::Run(p.engine);
    EXPECT_FALSE(r.escaped) << r.error;
    EXPECT_EQ(p.window.Boxes(), std::vector<std::string>{"Uyarı|İşlem Tamam"});
  }
}

// Writes refused for their rows, then the disk full: the refused rows' boxes
// are shown and counted before the run ends, as the single writes of the
// default mode show them; in one transaction also those that waited in a
// batch with the write that met the full disk (write_batch_test shows which
// rows of a batch are decided when it meets one).
TEST(FaultTarget, RowsRefusedBeforeTheDiskFilledAreShownInEveryMode) {
  std::vector<std::string> shown[2];
  long failed[2] = {};
  for (int m = 0; m < 2; ++m) {
    const auto mode = m == 0 ? transfer::RunMode::kPerRowCommit : transfer::RunMode::kSingleTransaction;
    SCOPED_TRACE(m == 0 ? "per-row commit" : "single transaction");
    FullDiskPharmacy ph;
    ASSERT_TRUE(ph.disk.mounted());
    {
      // Every diagnosis of the first stock item is refused, one row in 30.
      Conn t(ph.target());
      t.Exec("ALTER TABLE URUNTESHIS ADD CONSTRAINT TESHIS_RED CHECK (SKOD <> 10)");
    }
    ph.disk.FillLeaving(256 * 1024);
    Program p(ph.disk.folder(), ph.data());
    p.engine.SetRunMode(mode);
    ASSERT_TRUE(p.engine.OpenTargetDatabase());
    scenario::RunOutcome r = scenario::Run(p.engine);
    EXPECT_TRUE(r.escaped);
    EXPECT_TRUE(Contains(r.error, "No space left on device")) << r.error;
    shown[m] = p.window.Boxes();
    for (const auto& box : shown[m]) {
      EXPECT_EQ(box.rfind(std::string("Dikkat|") + texts::kDiagnosisFailed + "\r", 0), 0u) << box;
      EXPECT_TRUE(Contains(box, "TESHIS_RED")) << box;
    }
    const auto& stats = p.engine.last_run_stats();
    ASSERT_EQ(stats.size(), 4u);
    failed[m] = stats[3].failed;
    // The default mode stops at the row that met the full disk; in one
    // transaction the rows of its batch that were decided before it count
    // as written or failed (here the disk fills inside a batch), only the
    // rest is under way.
    if (m == 0)
      EXPECT_EQ(stats[3].interrupted, 1);
    else
      EXPECT_LT(stats[3].interrupted, transfer::WriteBatch::kParts);
    EXPECT_EQ(p.engine.failure_boxes(), static_cast<long>(shown[m].size()));
    EXPECT_EQ(stats[3].walked, stats[3].written + stats[3].skipped + stats[3].failed + stats[3].interrupted);
  }
  // Where the disk fills differs between the modes (what one transaction
  // keeps is not what commits keep), so the counts do too.
  for (int m = 0; m < 2; ++m) {
    EXPECT_GT(shown[m].size(), 1u);
    EXPECT_EQ(failed[m], static_cast<long>(shown[m].size()));
  }
}

}  // namespace
