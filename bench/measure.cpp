#include "measure.h"

#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "db/client.h"
#include "db/text.h"
#include "eczlib/settings.h"
#include "sample.h"
#include "transfer/catalogue.h"
#include "transfer/engine.h"
#include "transfer/texts.h"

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

// What a Firebird server process has done so far, read from /proc: its
// processor time (all threads, user and system), its write calls (the pages
// it wrote, synchronously with forced writes) and its resident memory now and
// at its peak.
struct ServerFigures {
  double cpu_s = 0;
  long writes = 0;
  long rss_kb = 0;
  long peak_rss_kb = 0;
};

ServerFigures ReadServer(int pid) {
  ServerFigures f;
  if (pid <= 0) return f;
  const std::string base = "/proc/" + std::to_string(pid) + "/";
  {
    std::ifstream in(base + "stat");
    std::string text;
    std::getline(in, text);
    // The fields after the command name, which is in parentheses: state is
    // field 3, utime and stime are fields 14 and 15.
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
      std::istringstream fields(text.substr(close + 2));
      std::string field;
      double utime = 0, stime = 0;
      for (int i = 3; i <= 15 && (fields >> field); ++i) {
        if (i == 14) utime = std::strtod(field.c_str(), nullptr);
        if (i == 15) stime = std::strtod(field.c_str(), nullptr);
      }
      f.cpu_s = (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  {
    std::ifstream in(base + "io");
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, 6, "syscw:") == 0) f.writes = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  {
    std::ifstream in(base + "status");
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 6, "VmRSS:") == 0) f.rss_kb = std::strtol(line.c_str() + 6, nullptr, 10);
      if (line.compare(0, 6, "VmHWM:") == 0) f.peak_rss_kb = std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return f;
}

// What this process's TCP connections have carried so far (through a
// server, the target's connection): data segments sent and received, and
// bytes. On the loopback every request of the client fits in one segment, so
// the segments sent count the requests, that is the round trips (the client
// library may defer a packet that needs no answer and send it with the next).
struct NetFigures {
  double sends = 0, receives = 0, bytes_out = 0, bytes_in = 0;
};

NetFigures TcpTraffic() {
  NetFigures n;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return n;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) continue;
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) continue;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (getsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) continue;
    n.sends += info.tcpi_data_segs_out;
    n.receives += info.tcpi_data_segs_in;
    n.bytes_out += static_cast<double>(info.tcpi_bytes_acked);
    n.bytes_in += static_cast<double>(info.tcpi_bytes_received);
  }
  closedir(dir);
  return n;
}

// A point of the run at which the counters are read.
struct Mark {
  fb::CallStats stats;
  Clock::time_point time;
  long shown = 0;  // stock status texts shown so far
  long rss_kb = 0;
  long writes = 0;
  double cpu_s = 0;
  ServerFigures server;  // zero without a server
  NetFigures net;
};

// The window of an unattended run: it does nothing but read the layer's
// counters where a stage begins and where the run ends, and count the stock
// status texts (one per stock item a lookup found, or per diagnosis written
// in the second pass), which the expected-call model needs.
class QuietWindow : public transfer::Window {
 public:
  QuietWindow(std::string folder, int server_pid) : folder_(std::move(folder)), server_pid_(server_pid) {}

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
  void StageStarted(const transfer::Stage&, long) override { Take(); }
  void RunEnded() override { Take(); }

  void Take() {
    marks.push_back(Mark{client->stats(), Clock::now(), shown_, RssNowKb(), WriteCalls(), CpuSeconds(),
                         ReadServer(server_pid_), server_pid_ > 0 ? TcpTraffic() : NetFigures{}});
  }

  fb::Client* client = nullptr;
  std::vector<Mark> marks;
  long boxes = 0;
  long failure_boxes = 0;
  std::string last_failure;

 private:
  std::string folder_;
  int server_pid_ = 0;
  long shown_ = 0;
};

// Counts the source rows whose barcode is blank (null, empty or only
// blanks): the engine looks them up in no statement, so such a row costs only
// the close of the lookup's previous cursor, and the next lookup has none to
// close: 3 calls fewer than a lookup.
// In one transaction it also reads the counters once every stage has run,
// before the commit at the end, so that the commit has figures of its own.
class RunMarks : public transfer::RunObserver {
 public:
  explicit RunMarks(QuietWindow& window) : window_(window) {}
  void Unmatched(int stage, const std::string& barcode) override {
    if (barcode.find_first_not_of(' ') == std::string::npos && stage >= 1 && stage <= 4) ++per_stage[stage - 1];
  }
  void BeforeEnd() override { window_.Take(); }
  long per_stage[4] = {0, 0, 0, 0};

 private:
  QuietWindow& window_;
};

// Statement texts a run prepares: the fixed statements and the two texts of
// each statement that holds one text at a time (the warning and the indication check of
// QGEN, the name lookup of QKONTROL), the barcode lookups in their
// sort-matches texts (the sample's SKOD is a unique integer; one question of
// the catalogue tells, asked in both modes). In one transaction three batch
// texts come on top (the two stock lookups', the indication names'); there the
// read-ahead cursors prepare the walks' texts a second time (the four source
// walks, the stock items of the second diagnosis pass, the indications for
// the names), the catalogue's trigger question is asked once, and the single
// lookups, all served by batches, are not prepared: prepares = texts + 6 + 1
// + 1 - 2. In both modes the stock table's column types are described and
// whether its codes can repeat is asked, once each (two more prepares).
int DistinctStatementTexts(bool single) {
  const std::set<std::string> texts = {
      catalogue::kQRECETETIPI,        catalogue::QARAText(true, true, true), catalogue::kQUPDATESTOK,
      catalogue::kQURUNUYARI,         catalogue::kQGEN_WarningCheck, catalogue::kQINSUYARI,
      catalogue::kQURUNENDIKASYON,    catalogue::kQKONTROL_IndicationName, catalogue::kQINSSTOKTANIM,
      catalogue::kQGEN_IndicationCheck, catalogue::kQINSENDIKASYON, catalogue::kQURUNTESHIS,
      catalogue::QGEN1Text(true, true), catalogue::kQINSTESHIS,     catalogue::QSTOKBARKOD2Text(true),
      catalogue::kQTESHISARA,         catalogue::QTESHISBAKText(true)};
  return static_cast<int>(texts.size()) + (single ? 3 : 0);
}

// One integer from a query on the target, after the run.
long Scalar(transfer::Engine& engine, const std::string& sql, long k1 = 0) {
  const std::unique_ptr<fb::Statement> q = engine.TargetQuery(sql);
  if (q->ParamCount() > 0) q->SetParamInt("K1", static_cast<std::int32_t>(k1));
  q->Open();
  const long n = q->FieldInt("N");
  q->Close();
  return n;
}

}  // namespace

// Client calls that the algorithm needs, stage by stage. The unit costs:
//   a source walk      execute once, then one fetch per row and one more for
//                      its end (the cursor stays open after its stage);
//   a stock lookup     close the previous cursor, execute, fetch the first
//                      row: 3;
//   an existence test  a singleton execute: 1 (it leaves no cursor to close);
//   or a name lookup
//   a per-record write commit-retaining, execute, commit-retaining: 3;
//   a diagnosis text   read from the source blob: open, its length, one
//                      segment, close: 4 (a missing text: none), for
//                      every source row the stage walks; handed
//                      to the target's insert as text: none of its own (a
//                      text longer than a text parameter takes: create, its
//                      segments, close);
//   a blank barcode    no lookup: only the close of the previous cursor,
//                      and the next lookup has no cursor to close: 3 fewer.
// Preparing statements is left out: it does not depend on the rows, and the
// difference between measured and expected calls shows it.
// In one transaction (the single configuration) the units are the same less
// the commits: a write is its execute alone (1), the purge is not committed
// on its own, the source is not walked before it but counted, and the run
// ends with one commit-retaining, which falls in the last stage's figures.
struct Expected {
  double purge = 0, s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0, end = 0;
};

int RunOne(const std::string& folder, const RunMode& mode) {
  try {
    const eczlib::Settings settings = eczlib::LoadSettings();
    QuietWindow window(folder, mode.server_pid);
    transfer::Engine engine(window, settings);
    if (mode.single) engine.SetRunMode(transfer::RunMode::kSingleTransaction);
    RunMarks blanks(window);
    engine.SetRunObserver(&blanks);
    window.client = &engine.client();
    engine.client().naive_prepare = mode.naive;
    engine.client().stats().timing = true;
    if (!mode.forced_writes) {
      fb::ConnectParams p = engine.connect_params();
      p.force_write = 0;
      engine.SetConnectParams(p);
    }
    engine.SetSourcePath(folder + texts::kSourceFileName);
    if (!engine.OpenTargetDatabase()) {
      std::fprintf(stderr, "aktarim-bench: the target database in %s did not open\n", folder.c_str());
      return 2;
    }
    const long rss_before = PeakRssKb();

    window.Take();
    const auto t0 = Clock::now();
    engine.RunTransfer();
    const auto t1 = Clock::now();
    const fb::CallStats end = engine.client().stats();
    const long rss_peak = PeakRssKb();

    if (engine.last_run_end() != transfer::RunEnd::kCompleted) {
      std::fprintf(stderr, "aktarim-bench: the run did not complete\n");
      return 2;
    }
    const auto& stages = engine.last_run_stats();
    // Per row, nothing happens between the last stage and the run's end: the
    // commit at the end is then an empty segment.
    if (!mode.single && window.marks.size() == 7) window.marks.push_back(window.marks.back());
    if (stages.size() != 5 || window.marks.size() != 8) {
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
    const long empty_second =
        Scalar(engine, "SELECT COUNT(*) AS N FROM URUNTESHIS WHERE KAYNO > :K1 AND CHAR_LENGTH(ACIKLAMA) = 0", k1);
    // Texts too long for a text parameter: the client writes their blob
    // (create, segments of at most 32,768 bytes, close).
    const long long_blob_calls = Scalar(
        engine,
        "SELECT COALESCE(SUM(2 + (OCTET_LENGTH(ACIKLAMA) + 32767) / 32768), 0) AS N FROM URUNTESHIS "
        "WHERE OCTET_LENGTH(ACIKLAMA) > 32767");

    // The engine's page cache against the files' sizes: the cache fills as a
    // run touches pages, up to its fixed number of buffers per database.
    auto cache_bytes = [](fb::Statement& q) {
      q.SetText("SELECT MON$PAGE_BUFFERS AS N, MON$PAGE_SIZE AS S FROM MON$DATABASE");
      q.Open();
      const double bytes = static_cast<double>(q.FieldInt("N")) * q.FieldInt("S");
      q.Close();
      return bytes;
    };
    const double target_cache = cache_bytes(*engine.TargetQuery());
    const double source_cache = cache_bytes(*engine.SourceQuery());
    std::error_code ec;
    const double target_size = static_cast<double>(std::filesystem::file_size(folder + texts::kTargetFileName, ec));
    const double source_size = static_cast<double>(std::filesystem::file_size(folder + texts::kSourceFileName, ec));

    auto found = [&](int segment) {
      return static_cast<double>(window.marks[segment + 1].shown - window.marks[segment].shown);
    };
    auto walk = [](double rows) { return 1 + (rows + 1); };
    const double w1 = stages[0].walked, w2 = stages[1].walked, w3 = stages[2].walked, w4 = stages[3].walked,
                 w5 = stages[4].walked;
    // A write's commits: a commit-retaining before and after it, or none in
    // one transaction.
    const double commits = mode.single ? 0 : 2;
    Expected e;
    // Source attach and transaction start, commit-retaining, every source
    // table walked once before the purge (its walk and the cursor's close;
    // in one transaction instead counted: execute, fetch, close), the four
    // purge statements, commit-retaining (not in one transaction).
    e.purge = 2 + 1 +
              (mode.single ? 4 * 3 : (walk(w1) + 1) + (walk(w2) + 1) + (walk(w3) + 1) + (walk(w4) + 1)) + 4 +
              (mode.single ? 0 : 1);
    auto lookups = [&](double walked, int stage) { return 3 * (walked - static_cast<double>(blanks.per_stage[stage - 1])); };
    e.s1 = walk(w1) + lookups(w1, 1) + (1 + commits) * attempted(0);
    e.s2 = walk(w2) + lookups(w2, 2) + found(2) + (1 + commits) * attempted(1);
    e.s3 = walk(w3) + lookups(w3, 3) + 2 * found(3) + 2 * static_cast<double>(new_names) + (1 + commits) * attempted(2);
    // The stage reads every row's text, whether it writes it or not: the
    // source's blob calls are added by the parent (CompleteModel).
    e.s4 = walk(w4) + lookups(w4, 4) + (1 + commits) * attempted(3) + static_cast<double>(long_blob_calls);
    const double checked = w5 - static_cast<double>(covered_by_first);
    const double uncovered = checked - static_cast<double>(covered_by_rows);
    e.s5 = walk(w5) + 3 * w5 + 3 * checked + 3 * uncovered + (6 + commits) * attempted(4) -
           4 * static_cast<double>(empty_second);
    // One commit-retaining at the end in one transaction.
    e.end = mode.single ? 1 : 0;
    const double expected[] = {e.purge, e.s1, e.s2, e.s3, e.s4, e.s5, e.end};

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
        << " blanks=" << (blanks.per_stage[0] + blanks.per_stage[1] + blanks.per_stage[2] + blanks.per_stage[3])
        << " texts=" << DistinctStatementTexts(mode.single) << " new_names=" << new_names
        << " covered_by_first=" << covered_by_first << " covered_by_rows=" << covered_by_rows
        << " target_cache=" << target_cache << " source_cache=" << source_cache << " target_size=" << target_size
        << " source_size=" << source_size;
    const Mark& first = window.marks.front();
    const Mark& last = window.marks.back();
    // The pages written: through a server, by the server and by this process
    // (the source's few writes) together.
    auto page_writes = [](const Mark& a, const Mark& b) {
      return (b.writes - a.writes) + (b.server.writes - a.server.writes);
    };
    out << " writes=" << page_writes(first, last) << " cpu_s=" << (last.cpu_s - first.cpu_s);
    if (mode.server_pid > 0) {
      out << " server=1 srv_cpu_s=" << (last.server.cpu_s - first.server.cpu_s)
          << " srv_rss_kb=" << last.server.peak_rss_kb << " srv_rss_before_kb=" << first.server.rss_kb
          << " trips=" << (last.net.sends - first.net.sends) << " trips_in=" << (last.net.receives - first.net.receives)
          << " bytes_out=" << (last.net.bytes_out - first.net.bytes_out)
          << " bytes_in=" << (last.net.bytes_in - first.net.bytes_in);
    }
    double expected_total = 0;
    for (int i = 0; i < kSegmentCount; ++i) {
      const Mark& a = window.marks[static_cast<size_t>(i)];
      const Mark& b = window.marks[static_cast<size_t>(i + 1)];
      const std::string k = kSegments[i];
      out << " " << k << ".wall=" << std::chrono::duration<double>(b.time - a.time).count() << " " << k
          << ".calls=" << (b.stats.calls - a.stats.calls) << " " << k << ".prepares=" << (b.stats.prepares - a.stats.prepares)
          << " " << k << ".client_s=" << (b.stats.nanos - a.stats.nanos) * 1e-9 << " " << k
          << ".expected=" << expected[i] << " " << k << ".found=" << (b.shown - a.shown) << " " << k
          << ".rss_kb=" << b.rss_kb << " " << k << ".writes=" << page_writes(a, b) << " " << k
          << ".cpu_s=" << (b.cpu_s - a.cpu_s);
      if (mode.server_pid > 0)
        out << " " << k << ".srv_cpu_s=" << (b.server.cpu_s - a.server.cpu_s) << " " << k
            << ".srv_rss_kb=" << b.server.rss_kb << " " << k << ".trips=" << (b.net.sends - a.net.sends);
      if (i > 0 && i <= 5) {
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
        db.CommitAndDisconnect();
        db.SetParams(params);
        db.Connect();
        tr.Start();
        const long writes0 = WriteCalls();
        const auto start = Clock::now();
        for (long i = 0; i < per_round; ++i) {
          const auto t0 = Clock::now();
          if (p.commit_every == 0) tr.CommitRetaining();
          const auto t1 = Clock::now();
          insert.ClearParams();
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
    db.CommitAndDisconnect();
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
