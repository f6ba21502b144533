/*
 * Measures how long the Firebird engine itself needs to apply a finished run's changes.
 * PrepareFloor compares a target database from before the run with one from after it and stores
 * the final rows in side tables inside the first. RunFloor then replays those rows with set-based
 * SQL, between clock readings that split the wall time into stages. The two share the side table
 * list, so preparation must have committed on a folder before the timed part can work there. Each
 * reports one RESULT line on stdout, or an error on stderr and status 1.
 */
#include "floor.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "db/client.h"
#include "db/database.h"
#include "db/script.h"
#include "db/statement.h"
#include "db/text.h"
#include "db/transaction.h"
#include "eczlib/settings.h"
#include "transfer/catalogue.h"
#include "transfer/texts.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// A table of the run's final rows: where the run writes them, the columns
// its insert names (the key among them), and which of them the side table
// holds as what. The types are the generated sample's (tools/sample_schema.h),
// which is all the benchmark runs on.
struct SideTable {
  const char* table;      // the program's table
  const char* side;       // the benchmark's copy of its final rows
  const char* columns;    // the columns the program's insert names
  const char* side_ddl;   // the copy's columns
  const char* condition;  // which of the final rows are the run's
};

// Both functions walk this in array order, so the order here is also the order of the timed
// inserts. A condition is appended straight after the table name and so needs its leading space.
// Names in the column list must match those in the side DDL, as the same list serves the select,
// the insert and the parameter names.
constexpr SideTable kSideTables[] = {
    {"URUNUYARI", "BENCH_FLOOR_URUNUYARI", "KAYNO, SKOD, ACIKLAMA",
     "KAYNO INTEGER, SKOD INTEGER, ACIKLAMA VARCHAR(2000)", ""},
    {"STOKTANIM", "BENCH_FLOOR_STOKTANIM", "KAYNO, TIP, ADI", "KAYNO INTEGER, TIP SMALLINT, ADI VARCHAR(250)",
     " WHERE TIP=4"},
    {"ENDIKASYON", "BENCH_FLOOR_ENDIKASYON", "KAYNO, SKOD, ENDID", "KAYNO INTEGER, SKOD INTEGER, ENDID INTEGER", ""},
    {"URUNTESHIS", "BENCH_FLOOR_URUNTESHIS", "KAYNO, SKOD, DOKTOR, ACIKLAMA",
     "KAYNO INTEGER, SKOD INTEGER, DOKTOR VARCHAR(200), ACIKLAMA BLOB SUB_TYPE TEXT SEGMENT SIZE 80", ""},
};
// The prescription types of the stock items whose type the run changes.
constexpr const char* kSideRectip = "BENCH_FLOOR_RECTIP";

// Cuts at commas and strips leading spaces only: "KAYNO, SKOD" gives "KAYNO" and "SKOD". An empty
// list gives no names.
std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> names;
  std::istringstream in(list);
  for (std::string name; std::getline(in, name, ',');) {
    name.erase(0, name.find_first_not_of(' '));
    names.push_back(name);
  }
  return names;
}

// Linux reports this in kilobytes. It is a high-water mark for the whole process, so it is printed
// as it stands and not as a difference.
long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// User and system time of the whole process, all threads included; 2 s and 500000 us count as 2.5.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts the process's write system calls so far, from the "syscw:" line of the Linux I/O
// accounting. Lines that don't match leave the count untouched, and if the file can't be opened
// the result is 0.
long WriteCalls() {
  long calls = 0;
  if (std::FILE* f = std::fopen("/proc/self/io", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "syscw: %ld", &calls) == 1) break;
    std::fclose(f);
  }
  return calls;
}

// The prescription type of every stock item, null as none.
std::map<std::int32_t, std::optional<std::int32_t>> StockTypes(fb::Database& db, fb::Transaction& tr) {
  // A key with an empty optional is an item whose type is null, which stays distinct from an item
  // that isn't in the table.
  std::map<std::int32_t, std::optional<std::int32_t>> types;
  fb::Statement q(db, tr, "SELECT SKOD, RECTIP FROM STOK");
  for (q.Open(); !q.Eof(); q.Next())
    types[q.FieldInt("SKOD")] = q.FieldIsNull("RECTIP") ? std::nullopt : std::optional<std::int32_t>(q.FieldInt("RECTIP"));
  q.Close();
  return types;
}

}  // namespace

int PrepareFloor(const std::string& folder, const std::string& done) {
  try {
    const eczlib::Settings settings = eczlib::LoadSettings();
    fb::Client client(settings.client_library);
    fb::ConnectParams params = eczlib::ConnectParamsFrom(settings);
    // Set-up only: the timed floor attaches with forced writes again.
    params.force_write = 0;
    fb::Database target(client), final_target(client);
    fb::Transaction tr(target), final_tr(final_target);
    // Folder and file name are joined as they stand; no separator is added here.
    target.SetName(folder + texts::kTargetFileName);
    final_target.SetName(done + texts::kTargetFileName);
    target.SetParams(params);
    final_target.SetParams(params);
    target.Connect();
    final_target.Connect();

    // The side tables get a transaction of their own, because Firebird completes table creation at
    // commit and the inserts below need the tables in place. Preparing the same folder twice fails
    // here, since the tables already exist.
    tr.Start();
    for (const auto& t : kSideTables) {
      fb::Statement ddl(target, tr, std::string("CREATE TABLE ") + t.side + " (" + t.side_ddl + ")");
      ddl.Execute();
    }
    // The primary key allows one row per stock item, so the MERGE in RunFloor finds at most one
    // source row for each.
    fb::Statement(target, tr, std::string("CREATE TABLE ") + kSideRectip +
                                  " (SKOD INTEGER NOT NULL PRIMARY KEY, RECTIP SMALLINT)")
        .Execute();
    tr.Commit();

    tr.Start();
    final_tr.Start();
    // The line is collected here and printed after both commits, so a failed preparation leaves no
    // RESULT on stdout.
    std::ostringstream out;
    out << "RESULT";
    for (const auto& t : kSideTables) {
      const std::vector<std::string> columns = Split(t.columns);
      std::string values;
      // Builds the named parameters: KAYNO and SKOD become ":KAYNO, :SKOD".
      for (const auto& c : columns) values += (values.empty() ? ":" : ", :") + c;
      fb::Statement read(final_target, final_tr,
                         std::string("SELECT ") + t.columns + " FROM " + t.table + t.condition);
      fb::Statement write(target, tr,
                          std::string("INSERT INTO ") + t.side + " (" + t.columns + ") VALUES (" + values + ")");
      long rows = 0;
      for (read.Open(); !read.Eof(); read.Next()) {
        // The statement is reused for each row and null columns are not set below, so the clearing
        // keeps a previous row's value from standing in for a null.
        write.ClearParams();
        for (const auto& c : columns)
          if (!read.FieldIsNull(c)) write.SetParamText(c, read.FieldText(c));
        write.Execute();
        ++rows;
      }
      read.Close();
      out << " " << t.table << "=" << rows;
    }
    // The stock items whose prescription type the run changed.
    const auto before = StockTypes(target, tr);
    const auto after = StockTypes(final_target, final_tr);
    fb::Statement write(target, tr, std::string("INSERT INTO ") + kSideRectip + " (SKOD, RECTIP) VALUES (:SKOD, :RECTIP)");
    long changed = 0;
    for (const auto& [code, type] : after) {
      const auto it = before.find(code);
      // Optionals compare equal when both are empty, so null to null and 3 to 3 are skipped, while
      // null to 3 and 3 to null are kept.
      if (it != before.end() && it->second == type) continue;
      write.ClearParams();
      write.SetParamInt("SKOD", code);
      // An empty type leaves the parameter unset, so that the change to null is recorded too.
      if (type) write.SetParamInt("RECTIP", *type);
      write.Execute();
      ++changed;
    }
    out << " RECTIP=" << changed << "\n";
    final_tr.Commit();
    tr.Commit();
    final_target.CommitAndDisconnect();
    target.CommitAndDisconnect();
    std::fputs(out.str().c_str(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "aktarim-bench: %s\n", fb::MessageToUtf8(e.what()).c_str());
    return 1;
  }
}

// The changes are committed, so a second run on the same folder would start from the already
// changed target. Prepare a fresh copy for each measurement.
int RunFloor(const std::string& folder, bool forced_writes) {
  try {
    const eczlib::Settings settings = eczlib::LoadSettings();
    fb::Client client(settings.client_library);
    fb::ConnectParams params = eczlib::ConnectParamsFrom(settings);
    params.force_write = forced_writes ? 1 : 0;
    fb::Database target(client), source(client);
    fb::Transaction tr(target), source_tr(source);
    target.SetName(folder + texts::kTargetFileName);
    source.SetName(folder + texts::kSourceFileName);
    target.SetParams(params);
    source.SetParams(params);
    // The program's target is open before its run starts; its source is
    // attached by the run.
    target.Connect();
    client.stats().timing = true;
    // The counters are cumulative, so copies from before and after are subtracted. The clock is
    // read last here and first at the end, which keeps the cost of reading the other counters out
    // of the wall time.
    const fb::CallStats calls0 = client.stats();
    const long writes0 = WriteCalls();
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();

    // The source's four tables whole, every column of every row read as
    // text (a diagnosis's blob included), in the program's own queries.
    source.Connect();
    source_tr.Start();
    long source_rows = 0;
    for (const char* text : {catalogue::kQRECETETIPI, catalogue::kQURUNUYARI, catalogue::kQURUNENDIKASYON,
                             catalogue::kQURUNTESHIS}) {
      fb::Statement walk(source, source_tr, text);
      walk.Open();
      // The queries differ in their columns, so the names come from the open cursor, once per
      // query.
      const std::vector<std::string> names = walk.FieldNames();
      for (; !walk.Eof(); walk.Next()) {
        ++source_rows;
        for (const auto& name : names) walk.FieldText(name);
      }
      walk.Close();
    }
    const auto t_read = Clock::now();

    // The purge, the program's own statements.
    tr.Start();
    // Shares the transaction with the changes below, so purge and new rows land in one commit.
    fb::Script(target, tr, catalogue::kIBScript1).Run();
    const auto t_purge = Clock::now();

    // The same changes, in the order of the program's stages.
    long written = 0;
    // COUNT without grouping returns exactly one row, even for an empty table, so no end check is
    // needed.
    auto count = [&](const std::string& table) {
      fb::Statement q(target, tr, "SELECT COUNT(*) AS N FROM " + table);
      q.Open();
      const long n = q.FieldInt("N");
      q.Close();
      return n;
    };
    // Joins on the stock code and touches matched items only; a null in the side table overwrites
    // the old type with null.
    fb::Statement(target, tr,
                  std::string("MERGE INTO STOK S USING ") + kSideRectip +
                      " F ON S.SKOD = F.SKOD WHEN MATCHED THEN UPDATE SET RECTIP = F.RECTIP")
        .Execute();
    // One INSERT ... SELECT per table keeps the rows inside the engine, with no round trip per
    // row. Using one column list on both sides keeps the positions aligned and carries the KAYNO
    // keys over unchanged.
    for (const auto& t : kSideTables)
      fb::Statement(target, tr,
                    std::string("INSERT INTO ") + t.table + " (" + t.columns + ") SELECT " + t.columns + " FROM " +
                        t.side)
          .Execute();
    const auto t_write = Clock::now();

    // Both commits fall inside the measured time, as the commit stage.
    tr.Commit();
    source_tr.Commit();
    const auto t1 = Clock::now();
    const fb::CallStats calls1 = client.stats();
    const double cpu1 = CpuSeconds();
    const long writes1 = WriteCalls();

    // What was written, counted after the clock stopped.
    tr.Start();
    // Counts the side tables, not the program's, since STOKTANIM may also hold rows outside the
    // run's condition.
    written = count(kSideRectip);
    for (const auto& t : kSideTables) written += count(t.side);
    tr.Commit();
    source.CommitAndDisconnect();
    target.CommitAndDisconnect();

    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::ostringstream out;
    // The default of six significant digits would print 1234.56789 as 1234.57.
    out.precision(12);
    // The four stages share their boundary readings, so they add up to the wall time: 2 s read, 1
    // s purge, 4 s write and 3 s commit make 10 s.
    out << "RESULT floor=1 wall=" << seconds(t1 - t0) << " floor.read_s=" << seconds(t_read - t0)
        << " floor.purge_s=" << seconds(t_purge - t_read) << " floor.write_s=" << seconds(t_write - t_purge)
        << " floor.commit_s=" << seconds(t1 - t_write) << " written=" << written << " walked=" << source_rows
        << " calls=" << (calls1.calls - calls0.calls) << " prepares=" << (calls1.prepares - calls0.prepares)
        << " client_s=" << (calls1.nanos - calls0.nanos) * 1e-9 << " cpu_s=" << (cpu1 - cpu0)
        << " writes=" << (writes1 - writes0) << " rss_kb=" << PeakRssKb() << "\n";
    std::fputs(out.str().c_str(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "aktarim-bench: %s\n", fb::MessageToUtf8(e.what()).c_str());
    return 1;
  }
}

}  // namespace bench
