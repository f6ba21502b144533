#include "measure.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <set>
#include <sstream>
#include <vector>

#include "catalogue.h"
#include "client.h"
#include "engine.h"
#include "sample.h"
#include "settings.h"
#include "text.h"
#include "texts.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // kilobytes on Linux
}

// Processor time of the whole process (every thread of the embedded engine
// included), user and system, in seconds. Unlike the wall time it does not
// wait for the disk, so it shows the work itself when the disk is shared.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The resident memory now, in kilobytes.
long RssNowKb() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Write system calls this process has made: with forced writes, each page
// the engine writes is one synchronous write.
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

// A point of the run at which the counters are read.
struct Mark {
  fb::CallStats stats;
  Clock::time_point time;
  long shown = 0;  // stock status texts shown so far
  long rss_kb = 0;
  long writes = 0;
  double cpu_s = 0;
};

// The window of an unattended run: it does nothing but read the layer's
// counters where a stage begins and where the run ends, and count the stock
// status texts (one per stock item a lookup found, or per diagnosis written
// in the second pass), which the expected-call model needs.
class QuietWindow : public transfer::Window {
 public:
  explicit QuietWindow(std::string folder) : folder_(std::move(folder)) {}

  void ShowModalMessage(const std::string& text, const std::string& caption) override {
    ++boxes;
    if (caption != texts::kCaptionWarning) {
      ++failure_boxes;
      last_failure = text;
    }
  }
  void ShowProgress(const std::string& text) override {
    if (text.compare(0, 6, "Stok :") == 0) ++shown_;
  }
  void SetTransferEnabled(bool) override {}
  std::string FolderText() override { return folder_; }
  void FocusFolder() override {}
  void StageStarted(int, const std::string&, long) override { Take(); }
  void RunEnded() override { Take(); }

  void Take() {
    marks.push_back(Mark{client->stats(), Clock::now(), shown_, RssNowKb(), WriteCalls(), CpuSeconds()});
  }

  fb::Client* client = nullptr;
  std::vector<Mark> marks;
  long boxes = 0;
  long failure_boxes = 0;
  std::string last_failure;

 private:
  std::string folder_;
  long shown_ = 0;
};

// Statement texts a run prepares: the fixed statements and the two texts of
// each scratch statement it uses (the warning and the indication check of
// QGEN, the name lookup of QKONTROL).
int DistinctStatementTexts() {
  const std::set<std::string> texts = {
      catalogue::kQRECETETIPI,        catalogue::kQARA,          catalogue::kQUPDATESTOK,
      catalogue::kQURUNUYARI,         catalogue::kQGEN_WarningCheck, catalogue::kQINSUYARI,
      catalogue::kQURUNENDIKASYON,    catalogue::kQKONTROL_IndicationName, catalogue::kQINSSTOKTANIM,
      catalogue::kQGEN_IndicationCheck, catalogue::kQINSENDIKASYON, catalogue::kQURUNTESHIS,
      catalogue::kQGEN1,              catalogue::kQINSTESHIS,     catalogue::kQSTOKBARKOD2,
      catalogue::kQTESHISARA,         catalogue::kQTESHISBAK};
  return static_cast<int>(texts.size());
}

// One integer from a query on the target, after the run.
long Scalar(transfer::Engine& engine, const std::string& sql, long k1 = 0) {
  fb::Statement q(engine.IBDB, engine.IBTR, sql);
  if (q.ParamCount() > 0) q.SetParamInt("K1", static_cast<std::int32_t>(k1));
  q.Open();
  const long n = q.FieldInt("N");
  q.Close();
  return n;
}

}  // namespace

// Client calls that the algorithm needs, stage by stage. The unit costs:
//   a source walk      execute once, then one fetch per row and one more for
//                      its end;
//   a lookup or an     close the previous cursor, execute, fetch the first
//   existence test     row: 3;
//   a per-record write commit-retaining, execute, commit-retaining: 3;
//   a diagnosis text   read from the source blob: open, one segment, the end
//                      of the blob, close: 4; written to the target blob:
//                      create, one segment, close: 3 (a missing text: none
//                      read, an empty blob of 2 calls written, so 5 fewer).
// Preparing statements is left out: it does not depend on the rows, and the
// difference between measured and expected calls shows it.
struct Expected {
  double purge = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
};

int RunOne(const std::string& folder, const RunMode& mode) {
  try {
    const eczlib::Settings settings = eczlib::LoadSettings();
    QuietWindow window(folder);
    transfer::Engine engine(window, settings);
    window.client = &engine.client();
    engine.client().naive_prepare = mode.naive;
    engine.client().stats().timing = true;
    if (!mode.forced_writes) {
      fb::ConnectParams p = engine.IBDB.params();
      p.force_write = 0;
      engine.IBDB.SetParams(p);
      engine.IBDBDATA.SetParams(p);
    }
    engine.SetSourcePath(folder + texts::kSourceFileName);
    if (!engine.OpenTargetDatabase()) {
      std::fprintf(stderr, "aktarim-bench: the target database in %s did not open\n", folder.c_str());
      return 2;
    }
    const long rss_before = PeakRssKb();

    window.Take();
    const auto t0 = Clock::now();
    engine.Button1Click();
    const auto t1 = Clock::now();
    const fb::CallStats end = engine.client().stats();
    const long rss_peak = PeakRssKb();

    if (engine.last_run_end() != transfer::RunEnd::kCompleted) {
      std::fprintf(stderr, "aktarim-bench: the run did not complete\n");
      return 2;
    }
    const auto& stages = engine.last_run_stats();
    if (stages.size() != 5 || window.marks.size() != 7) {
      std::fprintf(stderr, "aktarim-bench: unexpected stage layout (%zu stages, %zu marks)\n", stages.size(),
                   window.marks.size());
      return 2;
    }

    // Counts for the expected-call model, read from the target after the run
    // (and after the counters were taken).
    auto attempted = [&](int i) { return static_cast<double>(stages[i].written + stages[i].failed); };
    const long new_names = Scalar(engine, "SELECT COUNT(*) AS N FROM STOKTANIM WHERE TIP=4");
    const long first_key = Scalar(engine, "SELECT MIN(KAYNO) AS N FROM URUNTESHIS");
    const long k1 = first_key + stages[3].written + stages[3].failed - 1;  // last key of the first pass
    const long covered_by_first = Scalar(
        engine,
        "SELECT COUNT(*) AS N FROM STOK S WHERE S.BARKOD2 <> '' AND "
        "EXISTS (SELECT 1 FROM STOK F WHERE F.BARKOD1 = S.BARKOD2)");
    const long covered_by_rows = Scalar(
        engine,
        "SELECT COUNT(*) AS N FROM STOK S WHERE S.BARKOD2 <> '' AND "
        "NOT EXISTS (SELECT 1 FROM STOK F WHERE F.BARKOD1 = S.BARKOD2) AND "
        "EXISTS (SELECT 1 FROM URUNTESHIS T WHERE T.SKOD = S.SKOD AND T.KAYNO <= :K1)",
        k1);
    const long empty_first =
        Scalar(engine, "SELECT COUNT(*) AS N FROM URUNTESHIS WHERE KAYNO <= :K1 AND CHAR_LENGTH(ACIKLAMA) = 0", k1);
    const long empty_second =
        Scalar(engine, "SELECT COUNT(*) AS N FROM URUNTESHIS WHERE KAYNO > :K1 AND CHAR_LENGTH(ACIKLAMA) = 0", k1);

    // The engine's page cache against the files' sizes: the cache fills as a
    // run touches pages, up to its fixed number of buffers per database.
    auto cache_bytes = [](fb::Database& db, fb::Transaction& tr) {
      fb::Statement q(db, tr, "SELECT MON$PAGE_BUFFERS AS N, MON$PAGE_SIZE AS S FROM MON$DATABASE");
      q.Open();
      const double bytes = static_cast<double>(q.FieldInt("N")) * q.FieldInt("S");
      q.Close();
      return bytes;
    };
    const double target_cache = cache_bytes(engine.IBDB, engine.IBTR);
    const double source_cache = cache_bytes(engine.IBDBDATA, engine.IBTRDATA);
    std::error_code ec;
    const double target_size = static_cast<double>(std::filesystem::file_size(folder + texts::kTargetFileName, ec));
    const double source_size = static_cast<double>(std::filesystem::file_size(folder + texts::kSourceFileName, ec));

    auto found = [&](int segment) {
      return static_cast<double>(window.marks[segment + 1].shown - window.marks[segment].shown);
    };
    auto walk = [](double rows) { return 1 + (rows + 1); };
    const double w1 = stages[0].walked, w2 = stages[1].walked, w3 = stages[2].walked, w4 = stages[3].walked,
                 w5 = stages[4].walked;
    Expected e;
    // Source attach and transaction start, commit-retaining, the four purge
    // statements, commit-retaining.
    e.purge = 2 + 1 + 4 + 1;
    e.s1 = walk(w1) + 3 * w1 + 3 * attempted(0);
    e.s2 = walk(w2) + 3 * w2 + 3 * found(2) + 3 * attempted(1);
    e.s3 = walk(w3) + 3 * w3 + 6 * found(3) + 4 * static_cast<double>(new_names) + 3 * attempted(2);
    e.s4 = walk(w4) + 3 * w4 + 10 * attempted(3) - 5 * static_cast<double>(empty_first);
    const double checked = w5 - static_cast<double>(covered_by_first);
    const double uncovered = checked - static_cast<double>(covered_by_rows);
    e.s5 = walk(w5) + 3 * w5 + 3 * checked + 3 * uncovered + 11 * attempted(4) - 5 * static_cast<double>(empty_second);
    const double expected[] = {e.purge, e.s1, e.s2, e.s3, e.s4, e.s5};

    std::ostringstream out;
    out.precision(12);
    long written = 0, walked = 0, failed = 0;
    for (const auto& s : stages) written += s.written, walked += s.walked, failed += s.failed;
    const fb::CallStats& start = window.marks[0].stats;
    out << "RESULT"
        << " wall=" << std::chrono::duration<double>(t1 - t0).count() << " calls=" << (end.calls - start.calls)
        << " prepares=" << (end.prepares - start.prepares) << " client_s=" << (end.nanos - start.nanos) * 1e-9
        << " written=" << written << " walked=" << walked << " failed=" << failed << " boxes=" << window.boxes
        << " failure_boxes=" << window.failure_boxes << " rss_kb=" << rss_peak << " rss_before_kb=" << rss_before
        << " texts=" << DistinctStatementTexts() << " new_names=" << new_names
        << " covered_by_first=" << covered_by_first << " covered_by_rows=" << covered_by_rows
        << " target_cache=" << target_cache << " source_cache=" << source_cache << " target_size=" << target_size
        << " source_size=" << source_size << " writes=" << (window.marks.back().writes - window.marks.front().writes)
        << " cpu_s=" << (window.marks.back().cpu_s - window.marks.front().cpu_s);
    double expected_total = 0;
    for (int i = 0; i < kSegmentCount; ++i) {
      const Mark& a = window.marks[static_cast<size_t>(i)];
      const Mark& b = window.marks[static_cast<size_t>(i + 1)];
      const std::string k = kSegments[i];
      out << " " << k << ".wall=" << std::chrono::duration<double>(b.time - a.time).count() << " " << k
          << ".calls=" << (b.stats.calls - a.stats.calls) << " " << k << ".prepares=" << (b.stats.prepares - a.stats.prepares)
          << " " << k << ".client_s=" << (b.stats.nanos - a.stats.nanos) * 1e-9 << " " << k
          << ".expected=" << expected[i] << " " << k << ".found=" << (b.shown - a.shown) << " " << k
          << ".rss_kb=" << b.rss_kb << " " << k << ".writes=" << (b.writes - a.writes) << " " << k
          << ".cpu_s=" << (b.cpu_s - a.cpu_s);
      if (i > 0) {
        const auto& s = stages[static_cast<size_t>(i - 1)];
        out << " " << k << ".walked=" << s.walked << " " << k << ".written=" << s.written << " " << k
            << ".failed=" << s.failed;
      }
      expected_total += expected[i];
    }
    out << " expected=" << expected_total << "\n";
    std::fputs(out.str().c_str(), stdout);
    if (!window.last_failure.empty())
      std::fprintf(stderr, "aktarim-bench: a write failed: %s\n", window.last_failure.c_str());
    std::fflush(stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "aktarim-bench: %s\n", fb::MessageToUtf8(e.what()).c_str());
    return 1;
  }
}

int WriteCosts(const std::string& folder, long rows) {
  try {
    const eczlib::Settings settings = eczlib::LoadSettings();
    fb::Client client(settings.client_library);
    fb::ConnectParams params = eczlib::ConnectParamsFrom(settings);
    fb::Database db(client);
    fb::Transaction tr(db);
    db.SetName(folder + texts::kTargetFileName);
    db.SetDefaultTransaction(&tr);
    fb::Statement insert(db, tr, catalogue::kQINSTESHIS);

    // A diagnosis of the usual size: a few sentences and a doctor's line.
    std::string text;
    while (text.size() < 400) text += "Hastanin vucut agirligi, gunluk kullanim dozu ve tedavi suresi rapora yazilir. ";
    const std::string doctor = "Uzman Hekim Raporu: Kardiyoloji, Ic Hastaliklari";

    std::ostringstream out;
    out.precision(12);
    out << "RESULT";
    auto micros = [](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2];
    };
    // The patterns take turns in rounds, so that a slow spell of the disk
    // does not fall on one of them only.
    struct Pattern {
      const char* name;
      bool forced;
      long commit_every;  // 0: the program's, a commit before and after every insert
      std::vector<double> first, execute, second, row;
      long writes = 0;
      double total_us = 0;
    };
    std::vector<Pattern> patterns = {{"ours", true, 0, {}, {}, {}, {}, 0, 0},
                                     {"single", true, 1, {}, {}, {}, {}, 0, 0},
                                     {"batch", true, 100, {}, {}, {}, {}, 0, 0},
                                     {"unforced", false, 0, {}, {}, {}, {}, 0, 0}};
    constexpr int kRounds = 4;
    const long per_round = std::max(1L, rows / kRounds);
    for (int round = 0; round < kRounds; ++round) {
      for (auto& p : patterns) {
        params.force_write = p.forced ? 1 : 0;
        db.Disconnect();
        db.SetParams(params);
        db.Connect();
        tr.Start();
        const long writes0 = WriteCalls();
        const auto start = Clock::now();
        for (long i = 0; i < per_round; ++i) {
          const auto t0 = Clock::now();
          if (p.commit_every == 0) tr.CommitRetaining();
          const auto t1 = Clock::now();
          transfer::Engine::ClearParams(insert);
          insert.SetParamText("ACIKLAMA", text);
          insert.SetParamText("DOKTOR", doctor);
          insert.SetParamInt("SKOD", static_cast<std::int32_t>(1 + i % 100));
          insert.Execute();
          const auto t2 = Clock::now();
          if (p.commit_every == 0 || (i + 1) % p.commit_every == 0) tr.CommitRetaining();
          const auto t3 = Clock::now();
          p.first.push_back(micros(t1 - t0));
          p.execute.push_back(micros(t2 - t1));
          p.second.push_back(micros(t3 - t2));
          p.row.push_back(micros(t3 - t0));
        }
        tr.CommitRetaining();
        p.total_us += micros(Clock::now() - start);
        p.writes += WriteCalls() - writes0;
        tr.Commit();
      }
    }
    const double n = static_cast<double>(per_round * kRounds);
    out << " rows=" << per_round * kRounds;
    for (auto& p : patterns) {
      const std::string k = p.name;
      out << " " << k << ".mean_us=" << p.total_us / n << " " << k << ".median_us=" << median(p.row) << " " << k
          << ".writes=" << static_cast<double>(p.writes) / n << " " << k << ".first_us=" << median(p.first) << " "
          << k << ".execute_us=" << median(p.execute) << " " << k << ".second_us=" << median(p.second);
    }
    db.Disconnect();
    out << "\n";
    std::fputs(out.str().c_str(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "aktarim-bench: %s\n", fb::MessageToUtf8(e.what()).c_str());
    return 1;
  }
}

int GenerateOne(const std::string& folder, double scale, unsigned long long seed) {
  try {
    const eczlib::Settings settings = eczlib::LoadSettings();
    fb::Client client(settings.client_library);
    const fb::ConnectParams params = eczlib::ConnectParamsFrom(settings);
    sample::Options options;
    options.scale = scale;
    options.seed = seed;
    options.force = true;
    const sample::Result r = sample::Generate(client, params, folder, options);
    std::printf("RESULT seconds=%.3f", r.seconds);
    for (const auto& c : r.counts) std::printf(" %s/%s=%ld", c.database.c_str(), c.table.c_str(), c.rows);
    std::printf("\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "aktarim-bench: %s\n", fb::MessageToUtf8(e.what()).c_str());
    return 1;
  }
}

std::map<std::string, double> ParseResult(const std::string& output) {
  std::map<std::string, double> figures;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 7, "RESULT ") != 0) continue;
    std::istringstream words(line.substr(7));
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      if (eq == std::string::npos) continue;
      figures[word.substr(0, eq)] = std::strtod(word.c_str() + eq + 1, nullptr);
    }
  }
  return figures;
}

}  // namespace bench
