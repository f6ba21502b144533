// aktarim-bench: whole transfer runs through the engine on generated sample
// databases, at two or more scales, in the program's per-row configuration,
// in one transaction (single), and in a naive one that prepares every
// statement at every open or execute; embedded, or with the target reached
// through a private Firebird server on 127.0.0.1 (--server). Every run takes
// place in a fresh child process (this program started again with --run-one)
// on a fresh copy of the generated files, so that the peak memory is the
// run's own and no cache of the engine carries over from one run to the next.
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/platform.h"
#include "floor.h"
#include "measure.h"
#include "model.h"
#include "relay.h"

namespace fs = std::filesystem;

namespace {

// Printed to stdout for --help, and to stderr after a message when an argument is rejected, which
// ends the program with 64. The defaults named in this text are repeated as the starting values of
// scales, runs, seed, work and configs in main, so a change there has to be made here too. The
// child modes that main tests first (--run-one, --generate and so on) are not listed.
constexpr const char* kUsage =
    "Usage: aktarim-bench [--quick] [--scales A,B,...] [--runs N,M,...] [--seed N]\n"
    "                     [--work FOLDER] [--configs LIST] [--unforced] [--server]\n"
    "                     [--latency US,...] [--keep]\n"
    "\n"
    "Generates sample databases at each scale, runs whole transfers on fresh\n"
    "copies of them in child processes, the configurations in turn, and prints\n"
    "the medians per scale with the ratios to the first configuration.\n"
    "  --quick        scales 0.05,0.2 with 3 runs each (a few minutes)\n"
    "  --scales       scales of the generator (1.0: a real pharmacy); default\n"
    "                 0.5,2 (the second four times the rows of the first)\n"
    "  --runs         runs per configuration, one number per scale (the last one\n"
    "                 repeats); default 3,1\n"
    "  --seed N       the generator's seed; default 42\n"
    "  --work FOLDER  where the databases go (a real disk: forced writes are the\n"
    "                 point); default bench-work beside the build's bin folder\n"
    "  --configs LIST the configurations, in turn: ours (every written row\n"
    "                 committed on its own), single (the engine in one\n"
    "                 transaction, committed once at the end), naive (ours,\n"
    "                 preparing at every open or execute), unforced (ours with\n"
    "                 forced writes off, a what-if figure), floor (the engine's\n"
    "                 floor for the same changes: the purge's deletes, the\n"
    "                 final rows inserted from side tables, the changed\n"
    "                 prescription types, the source read whole, in one\n"
    "                 transaction; embedded only); default ours,single,floor;\n"
    "                 NAME@S/T/... runs NAME at the scales S, T, ... only (for\n"
    "                 example ours@1,single with --scales 1,4)\n"
    "  --unforced     the same as adding unforced to the configurations\n"
    "  --server       the target through a private Firebird server on 127.0.0.1\n"
    "                 (scripts/test-server; a fresh one for every run): every\n"
    "                 client call on the target is a round trip; the source\n"
    "                 stays embedded, as the program attaches it\n"
    "  --latency US,... with --server: every configuration also through a relay\n"
    "                 on 127.0.0.1 that holds each chunk it passes on for US\n"
    "                 microseconds in each direction (a LAN; 0: the relay\n"
    "                 alone), beside the direct connection in the same run\n"
    "  --keep         keep the generated databases\n";

// ---------------------------------------------------------------- child processes

struct ChildResult {
  // Stays -1 when the pipe or the fork failed, so a caller that compares with 0 sees those as
  // failures too. main also uses a default ChildResult for a step it skipped because the one
  // before it failed.
  int status = -1;
  std::string out;
};

// Runs this same program with `args` and blocks until it has ended, collecting everything it
// writes to stdout. The child's stderr is not redirected, so its messages reach the terminal at
// once and do not mix with the figures that bench::ParseResult later reads from `out`.
ChildResult RunChild(const std::vector<std::string>& args) {
  ChildResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  const std::string self = platform::ExecutablePath();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return r;
  }
  if (pid == 0) {
    // The child's stdout becomes the pipe's writing end. Both original descriptors can then be
    // closed, because the copy on STDOUT_FILENO keeps the pipe open across execv.
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    // The array holds bare pointers into `self` and `args`, which live until execv replaces the
    // process. The casts are needed because execv takes pointers to non-const char; the closing
    // nullptr marks the end of the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    // Reached only if execv failed; 127 is the shell's usual status for a command that could not
    // be run. _exit leaves out the flushing of stdio, since the buffers copied by fork may hold
    // the parent's report text, which would then come out twice.
    _exit(127);
  }
  // The parent must give up its own writing end: while it is open, read never reports the end of
  // the stream and the loop below would hang. The pipe is also emptied before waitpid, because a
  // child with more output than the pipe holds would block in write and never exit.
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its own code and a death by signal 128 plus the signal's number, as a
  // shell reports it: a child killed by signal 9 gives 137. Either way a failure differs from 0.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// ---------------------------------------------------------------- files

// Writes every pending change of the work folder's file system to the disk,
// so that a run's forced writes do not queue behind the flushing of files
// just generated, copied or removed.
void SyncFileSystem(const fs::path& path) {
  // syncfs needs some open descriptor on the file system, and the folder itself serves. It flushes
  // the whole file system and not just this folder, so files removed elsewhere on it are covered
  // as well. A folder that cannot be opened is passed over: the flush steadies the timing, and no
  // result depends on it.
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

// A fresh copy of the generated pharmacy in `to`, its EczConfig.ini pointing
// at the copy; with a `server_name` ("127.0.0.1/PORT"), through that server
// (ServerTip=2, the copy's absolute folder as DataDir).
void FreshCopy(const fs::path& from, const fs::path& to, const std::string& server_name = "") {
  // Clears whatever the preceding run left in the folder, so that no file of it meets the new
  // copy. These filesystem calls are the throwing kind and main catches nothing, so a database
  // that cannot be copied ends the program before a run can start on half a copy.
  fs::remove_all(to);
  fs::create_directories(to);
  for (const char* name : {"ECZANE.FDB", "DATA.FDB"}) fs::copy_file(from / name, to / name);
  const std::string from_dir = from.string() + "/", to_dir = to.string() + "/";
  // Read and later written in binary mode, so that the line endings pass through unchanged. Each
  // line's carriage return is taken off for the comparisons below and put back when the line is
  // stored.
  std::ifstream in(from / "EczConfig.ini", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::istringstream lines(text.str());
  std::string line, config;
  while (std::getline(lines, line)) {
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    // DataDir is replaced whole, whatever it held, while ServerTip and ServerName change only when
    // a server name was given. The numbers 8, 10 and 11 are the lengths of the keys with their
    // equals signs and have to follow the literals.
    if (line.compare(0, 8, "DataDir=") == 0) {
      line = "DataDir=" + to_dir;
    } else if (!server_name.empty() && line.compare(0, 10, "ServerTip=") == 0) {
      line = "ServerTip=2";
    } else if (!server_name.empty() && line.compare(0, 11, "ServerName=") == 0) {
      line = "ServerName=" + server_name;
    } else {
      // Any other line may name the old folder more than once, so each occurrence is replaced. The
      // search goes on behind the inserted text: with /w/a/ replaced by /w/a/b/, starting again at
      // the same position would find /w/a/ in the new text and never end.
      for (size_t p = line.find(from_dir); p != std::string::npos; p = line.find(from_dir, p + to_dir.size()))
        line.replace(p, from_dir.size(), to_dir);
    }
    config += line + (cr ? "\r\n" : "\n");
  }
  // The stream is a temporary, destroyed at the end of this statement. The file is therefore
  // flushed and closed before SyncFileSystem sends it to the disk.
  std::ofstream(to / "EczConfig.ini", std::ios::binary | std::ios::trunc) << config;
  SyncFileSystem(to);
}

// ---------------------------------------------------------------- the server

// A private Firebird server on 127.0.0.1 (scripts/test-server), started for
// one run and stopped after it, so that no cache of the server carries over
// and its peak memory is the run's.
class PrivateServer {
 public:
  // Starts the server through the script and waits for the script to return, then takes the port
  // and the process number from the state file. The script's stdout is sent to stderr to keep it
  // out of the report. On failure nothing is thrown: both numbers stay 0 and ok() is false, so
  // callers must ask ok() before using the object.
  explicit PrivateServer(fs::path state_file) : state_(std::move(state_file)) {
    const std::string command = "'" + Script() + "' start '" + state_.string() + "' '" +
                                platform::ExecutableFolder() + "' 1>&2";
    if (std::system(command.c_str()) != 0) return;
    std::ifstream in(state_);
    for (std::string line; std::getline(in, line);) {
      // rfind with position 0 tests whether the line starts with the key; 20 and 19 are the
      // lengths of the two keys, so atoi starts at the value. A value that is not a number gives
      // 0, which ok() turns down.
      if (line.rfind("AKTARIM_SERVER_PORT=", 0) == 0) port_ = std::atoi(line.c_str() + 20);
      if (line.rfind("AKTARIM_SERVER_PID=", 0) == 0) pid_ = std::atoi(line.c_str() + 19);
    }
  }
  ~PrivateServer() {
    // Decided by the state file and not by ok(), so that the stop script also runs after a start
    // that failed but left the file behind. Its normal output is dropped to keep the report clean.
    if (fs::exists(state_)) std::system(("'" + Script() + "' stop '" + state_.string() + "' >/dev/null").c_str());
  }
  // A copy would run the stop script a second time for the same state file, so the object cannot
  // be copied; main holds it in a unique_ptr.
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  bool ok() const { return port_ > 0 && pid_ > 0; }
  int pid() const { return pid_; }
  int port() const { return port_; }
  // The host/port form that FreshCopy writes as ServerName. A run through the relay uses the same
  // form with the relay's port instead.
  std::string Name() const { return "127.0.0.1/" + std::to_string(port_); }

 private:
  static std::string Script() { return std::string(AKTARIM_SOURCE_DIR) + "/scripts/test-server"; }
  fs::path state_;
  int port_ = 0, pid_ = 0;
};

// Used for the report's first line and also for a decision: main looks for the word tmpfs in the
// result to tell whether forced writes cost anything. That word must therefore stay in its label.
// A type without a label is shown as its hexadecimal number.
std::string FileSystemName(const fs::path& path) {
  struct statfs s {};
  if (statfs(path.c_str(), &s) != 0) return "?";
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53: return "ext2/3/4";
    case 0x01021994: return "tmpfs (no disk: forced writes cost nothing)";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlayfs";
    default: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "type 0x%lx", static_cast<unsigned long>(s.f_type));
      return buf;
    }
  }
}

// The share of the last five minutes in which some task of the machine
// waited for the disk: the runs share the disk with whatever else runs.
std::string DiskPressure() {
  // The kernel's pressure file has a line starting with "some" that carries averages over 10, 60
  // and 300 seconds. Where the file does not exist, the loop reads nothing and the answer is
  // "unknown".
  std::ifstream in("/proc/pressure/io");
  std::string line;
  while (std::getline(in, line)) {
    // The value starts 7 characters on, behind "avg300=", and runs to the next space. For
    // "avg300=1.23 total=" the space lies 11 characters after `at`, so 11 - 7 = 4 characters are
    // taken: 1.23.
    const size_t at = line.find("avg300=");
    if (line.compare(0, 4, "some") == 0 && at != std::string::npos)
      return line.substr(at + 7, line.find(' ', at) - at - 7) + " %";
  }
  return "unknown";
}

std::string CpuModel() {
  // The first core's entry is enough for the report. The value starts two characters after the
  // colon, behind the space; a processor whose entry has no "model name" line gives "?".
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 10, "model name") == 0) return line.substr(line.find(':') + 2);
  return "?";
}

// ---------------------------------------------------------------- figures

using Figures = std::map<std::string, double>;

// Takes its own copy, because sorting would otherwise disturb the caller's round order. An even
// count averages the middle two: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. An empty list gives NaN,
// which Format shows as a dash.
double Median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of every figure over the runs, and the range of the wall time.
struct Summary {
  // Each figure's median is taken on its own, so two medians in one summary may come from
  // different runs. A difference such as wall minus client_s is therefore one of medians and need
  // not equal that of any single run.
  Figures median;
  double wall_min = 0, wall_max = 0;
  // 0 marks a configuration that did not run at this scale. The printing and judging code tests
  // this before it uses the summary's other figures.
  int runs = 0;
  // A figure that is missing gives NaN and not 0, so that sums and ratios built on it turn to NaN
  // too and appear as a dash instead of a plausible number.
  double Get(const std::string& key) const {
    auto it = median.find(key);
    return it == median.end() ? std::nan("") : it->second;
  }
};

// Condenses the runs of one configuration at one scale. The first run decides which figures exist:
// one that appears only in a later run is left out, and one missing from a later run has its
// median taken over the runs that hold it.
Summary Summarise(const std::vector<Figures>& runs) {
  Summary s;
  s.runs = static_cast<int>(runs.size());
  if (runs.empty()) {
    s.wall_min = s.wall_max = std::nan("");
    return s;
  }
  for (const auto& [key, value] : runs.front()) {
    std::vector<double> v;
    for (const auto& r : runs)
      if (auto it = r.find(key); it != r.end()) v.push_back(it->second);
    s.median[key] = Median(v);
  }
  // at() throws when a run has no "wall". main reads f["wall"] for its progress line before it
  // stores a run, and that access creates the entry, so every stored run has one.
  s.wall_min = s.wall_max = runs.front().at("wall");
  for (const auto& r : runs) s.wall_min = std::min(s.wall_min, r.at("wall")), s.wall_max = std::max(s.wall_max, r.at("wall"));
  return s;
}

// The configurations measured side by side; the ratios are to the first.
struct Config {
  // More than a heading: index_of finds configurations by this text, and the relayed ones are
  // looked up as "single+250us". The name and its later lookups must be built in the same way.
  std::string name;
  bench::RunMode mode;
  std::vector<double> only_scales = {};  // empty: every scale
  long latency_us = -1;                  // through the relay holding each chunk that long; -1: direct
  bool floor = false;                    // the engine's floor (bench/floor.h), not a run of the program
  // Compares with a small tolerance instead of exact equality of doubles. A scale named after @
  // that is missing from --scales has no effect, since main walks through the list of --scales
  // alone.
  bool RunsAt(double scale) const {
    return only_scales.empty() || std::any_of(only_scales.begin(), only_scales.end(),
                                              [&](double s) { return std::fabs(s - scale) < 1e-9; });
  }
};

struct ScaleResult {
  double scale = 0;
  // What the generating child printed: its row counts under "DATABASE/TABLE" and the time it took
  // under "seconds".
  Figures generated;
  Figures floor_rows;              // the final rows the floor's side tables hold
  Figures source;                  // the source's figures for the call model (bench/model.h)
  // The position is the configuration's index in main's list. A configuration skipped at this
  // scale still has its entry, with runs at 0, so that the indices stay aligned.
  std::vector<Summary> summaries;  // one per configuration
  std::vector<std::vector<double>> walls;  // per configuration, each run's wall time in round order
};

// The labels follow the order of bench::kSegments, and the caller counts up to
// bench::kSegmentCount. A segment added there needs its label here at the same position, or the
// index would run past the array.
const char* SegmentLabel(int i) {
  static constexpr const char* kLabels[] = {"set-up and purge",  "prescription types",   "payment warnings",
                                            "indications",       "diagnoses, 1st barcode", "diagnoses, 2nd barcode",
                                            "commit at the end"};
  return kLabels[i];
}

// Zero rows give NaN instead of a division by zero, and so does a NaN count, because its
// comparison with 0 is false. A stage without rows thus shows a dash.
double PerRow(double value, double rows) { return rows > 0 ? value / rows : std::nan(""); }

// Returns text, so that the callers' columns keep their width through %8s and the like whether a
// number or the dash stands there. Both NaN and infinity become the dash.
std::string Format(const char* format, double value) {
  if (!std::isfinite(value)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

// With a server, "cpu s" and "cpu us/src" are the client's and the server's
// processor time together, and "trips" the requests the client sent.
void PrintStageTable(const char* title, const Summary& s, bool server) {
  std::printf("\n  %s, per stage (medians of %d runs; the commit at the end per row written in the run)\n", title, s.runs);
  std::printf("  %-24s %7s %7s %8s %8s %7s %9s %8s %8s %8s %8s %7s %6s %7s %7s", "stage", "walked", "written",
              "wall s", "us/wr", "cpu s", "cpu us/src", "calls", "expected", "calls/wr", "exp/wr", "in-lib%", "prep",
              "pwr/wr", "RSS MB");
  if (server) std::printf(" %8s %8s %7s", "trips", "trips/wr", "srv MB");
  std::printf("\n");
  for (int i = 0; i < bench::kSegmentCount; ++i) {
    // The stage's figures are keyed by segment name, a dot and the figure's name. Segment 0 has no
    // rows written, so its per-row columns show dashes; segment 6, the commit, is divided by the
    // rows of the whole run. A commit of 0.5 s after 10000 rows would show 50 us per row.
    const std::string k = bench::kSegments[i];
    // The commit at the end is shown per row written in the whole run.
    const double written = i == 0 ? std::nan("") : i == 6 ? s.Get("written") : s.Get(k + ".written");
    const double wall = s.Get(k + ".wall");
    // The server's share is added only with a server: without one its figure may be missing, and
    // the NaN would wipe out the client's time as well.
    const double cpu = s.Get(k + ".cpu_s") + (server ? s.Get(k + ".srv_cpu_s") : 0);
    std::printf("  %-24s %7s %7s %8.2f %8s %7.2f %9s %8.0f %8.0f %8s %8s %7.1f %6.0f %7s %7.1f", SegmentLabel(i),
                Format("%.0f", s.Get(k + ".walked")).c_str(), Format("%.0f", i == 6 ? std::nan("") : written).c_str(), wall,
                Format("%.0f", PerRow(wall * 1e6, written)).c_str(), cpu,
                Format("%.1f", PerRow(cpu * 1e6, s.Get(k + ".walked"))).c_str(), s.Get(k + ".calls"),
                s.Get(k + ".expected"), Format("%.2f", PerRow(s.Get(k + ".calls"), written)).c_str(),
                Format("%.2f", PerRow(s.Get(k + ".expected"), written)).c_str(),
                100 * s.Get(k + ".client_s") / wall, s.Get(k + ".prepares"),
                Format("%.2f", PerRow(s.Get(k + ".writes"), written)).c_str(), s.Get(k + ".rss_kb") / 1024);
    // Follows the same condition as the three extra headings above the loop; both have to change
    // together or the columns shift.
    if (server)
      std::printf(" %8.0f %8s %7.1f", s.Get(k + ".trips"), Format("%.2f", PerRow(s.Get(k + ".trips"), written)).c_str(),
                  s.Get(k + ".srv_rss_kb") / 1024);
    std::printf("\n");
  }
}

// The floor's parts: it has no stages, and its rows are the run's final
// rows, not the run's writes (every prescription type the run writes, even
// where it stays the same, against the stock items whose type changes).
void PrintFloorTable(const ScaleResult& r, const Summary& s) {
  // Looks the key up with count and at because the result is const, where operator[] does not
  // exist. A missing table gives NaN here.
  auto held = [&](const char* key) { return r.floor_rows.count(key) ? r.floor_rows.at(key) : std::nan(""); };
  std::printf("\n  floor (medians of %d runs): the target as it was and the final rows of a complete run in side\n"
              "  tables (%.0f warnings, %.0f indication names, %.0f links, %.0f diagnoses, %.0f stock items whose\n"
              "  prescription type the run changes); timed, in one transaction:\n",
              s.runs, held("URUNUYARI"), held("STOKTANIM"), held("ENDIKASYON"), held("URUNTESHIS"), held("RECTIP"));
  std::printf("  %-58s %8s\n", "part", "wall s");
  std::printf("  %-58s %8.2f\n",
              ("the source's four tables read whole (" + Format("%.0f", s.Get("walked")) + " rows, blobs too)").c_str(),
              s.Get("floor.read_s"));
  std::printf("  %-58s %8.2f\n", "the purge's four deletes", s.Get("floor.purge_s"));
  std::printf("  %-58s %8.2f\n", "the prescription types (MERGE), the inserts (INSERT SELECT)", s.Get("floor.write_s"));
  std::printf("  %-58s %8.2f\n", "the commits", s.Get("floor.commit_s"));
  std::printf("  %-58s %8.2f  (processor %.2f s, %.0f client calls)\n", "in all", s.Get("wall"), s.Get("cpu_s"),
              s.Get("calls"));
}

using Metric = std::function<double(const Summary&)>;

// One figure for every configuration, then each one's ratio to the first.
void PrintRow(const ScaleResult& r, const char* label, const Metric& metric, const char* format) {
  std::printf("  %-42s", label);
  // All values are worked out before printing, since the ratios need the first one again. A ratio
  // is the value divided by the first configuration's: with 200 s for the first and 10 s for the
  // second, the second's ratio is 0.05. A first value of 0 gives a dash, and a single
  // configuration gives no ratio column.
  std::vector<double> values;
  for (const auto& s : r.summaries) values.push_back(metric(s));
  for (double v : values) std::printf(" %12s", Format(format, v).c_str());
  for (size_t i = 1; i < values.size(); ++i)
    std::printf(" %12s", values[0] != 0 ? Format("%.2f", values[i] / values[0]).c_str() : "-");
  std::printf("\n");
}

// Processor time of a run or of a stage: through a server, the client's and
// the server's together.
double Cpu(const Summary& s, const std::string& prefix = "") {
  // An embedded run may have no server figure; its NaN then counts as 0 instead of spoiling the
  // sum. The prefix is a segment's name with its dot, such as "s1.", or empty for the whole run.
  const double server = s.Get(prefix + "srv_cpu_s");
  return s.Get(prefix + "cpu_s") + (std::isfinite(server) ? server : 0);
}

// Processor time per source row of the prescription-type stage: one barcode
// lookup for every row, and for three rows in four a stock item's update.
double LookupCpuPerRow(const Summary& s) { return PerRow(Cpu(s, "s1.") * 1e6, s.Get("s1.walked")); }

// Prints everything measured at one scale: the generated sizes, one table per configuration, then
// the whole-run rows with their ratios. `configs` and r.summaries are read with the same index, so
// both must have the same length and order.
void PrintScale(const std::vector<Config>& configs, const ScaleResult& r, bool server) {
  auto generated = [&](const char* key) { return r.generated.count(key) ? r.generated.at(key) : 0.0; };
  std::printf("\n== scale %g: %.0f stock items; source rows %.0f / %.0f / %.0f / %.0f (generated in %.1f s)\n",
              r.scale, generated("ECZANE.FDB/STOK"), generated("DATA.FDB/RECETETIPI"), generated("DATA.FDB/URUNUYARI"),
              generated("DATA.FDB/URUNENDIKASYON"), generated("DATA.FDB/URUNTESHIS"), generated("seconds"));
  // A configuration that did not run here has no table of its own, but it keeps its column in the
  // whole-run part, filled with dashes, so that the headings fit.
  for (size_t i = 0; i < configs.size(); ++i) {
    if (r.summaries[i].runs == 0) continue;
    if (configs[i].floor)
      PrintFloorTable(r, r.summaries[i]);
    else
      PrintStageTable(configs[i].name.c_str(), r.summaries[i], server);
  }

  std::printf("\n  %-42s", "whole run (medians)");
  for (const auto& c : configs) std::printf(" %12s", c.name.c_str());
  for (size_t i = 1; i < configs.size(); ++i) std::printf(" %12s", (configs[i].name + "/" + configs[0].name).c_str());
  std::printf("\n");
  auto row = [&](const char* label, const Metric& metric, const char* format) {
    PrintRow(r, label, metric, format);
  };
  // Builds a metric that reads one figure and scales it: 1.0 / 1024 turns kilobytes into megabytes
  // and 1.0 / (1 << 20) turns bytes into them. It keeps the bare pointer, which is enough because
  // the callers pass string literals.
  auto key = [](const char* k, double by = 1) { return [k, by](const Summary& s) { return s.Get(k) * by; }; };
  row("rows walked", key("walked"), "%.0f");
  row("rows written", key("written"), "%.0f");
  row("wall time, s", key("wall"), "%.2f");
  // The spread between the fastest and the slowest run, not the two times themselves. With one run
  // it is 0, and if that is the first configuration, the ratios in this row are dashes.
  row("wall time, lowest to highest run, s", [](const Summary& s) { return s.wall_max - s.wall_min; }, "%.2f");
  row("us per written row", [](const Summary& s) { return PerRow(s.Get("wall") * 1e6, s.Get("written")); }, "%.1f");
  row(server ? "processor time, client process, s" : "processor time, all threads, s", key("cpu_s"), "%.2f");
  if (server) {
    row("processor time, server process, s", key("srv_cpu_s"), "%.2f");
    row("processor us per written row, both", [](const Summary& s) { return PerRow(Cpu(s) * 1e6, s.Get("written")); },
        "%.1f");
  } else {
    row("processor us per written row", [](const Summary& s) { return PerRow(Cpu(s) * 1e6, s.Get("written")); },
        "%.1f");
  }
  row("processor us per source row, prescr. types", LookupCpuPerRow, "%.1f");
  row("inside client-library calls, s", key("client_s"), "%.2f");
  row("outside them (our own overhead), s", [](const Summary& s) { return s.Get("wall") - s.Get("client_s"); },
      "%.3f");
  // The share of the wall time that client calls do not account for: with 10 s of wall time and
  // 9.5 s inside the library it is 100 * (1 - 0.95) = 5 %.
  row("own overhead, % of wall time", [](const Summary& s) { return 100 * (1 - s.Get("client_s") / s.Get("wall")); },
      "%.2f");
  row("statement prepares per run", key("prepares"), "%.0f");
  row("statement prepares the run needs", key("prepares_needed"), "%.0f");
  row("client-library calls", key("calls"), "%.0f");
  row("calls the algorithm needs (expected)", key("expected"), "%.0f");
  row("calls beyond expected", [](const Summary& s) { return s.Get("calls") - s.Get("expected"); }, "%.0f");
  row("client calls per written row", [](const Summary& s) { return PerRow(s.Get("calls"), s.Get("written")); },
      "%.3f");
  row("expected calls per written row", [](const Summary& s) { return PerRow(s.Get("expected"), s.Get("written")); },
      "%.3f");
  if (server) {
    row("round trips (requests sent to the server)", key("trips"), "%.0f");
    row("round trips per written row", [](const Summary& s) { return PerRow(s.Get("trips"), s.Get("written")); },
        "%.3f");
    row("us per round trip (wall / trips)", [](const Summary& s) { return PerRow(s.Get("wall") * 1e6, s.Get("trips")); },
        "%.1f");
    row("bytes sent per written row", [](const Summary& s) { return PerRow(s.Get("bytes_out"), s.Get("written")); },
        "%.0f");
    row("bytes received per written row", [](const Summary& s) { return PerRow(s.Get("bytes_in"), s.Get("written")); },
        "%.0f");
    row("relay: chunks passed on per written row", [](const Summary& s) { return PerRow(s.Get("relay_chunks"), s.Get("written")); },
        "%.3f");
    row("relay: exchanges (a request and its answer) per written row",
        [](const Summary& s) { return PerRow(s.Get("relay_exchanges"), s.Get("written")); }, "%.3f");
    row("relay: mean time a chunk was held, us", key("relay_hold_us"), "%.1f");
  }
  row("page writes (write calls) per written row", [](const Summary& s) { return PerRow(s.Get("writes"), s.Get("written")); },
      "%.2f");
  row(server ? "peak resident memory, client, MB" : "peak resident memory, MB", key("rss_kb", 1.0 / 1024), "%.1f");
  row("  of it before the run (target open), MB", key("rss_before_kb", 1.0 / 1024), "%.1f");
  if (server) {
    row("server's peak resident memory, MB", key("srv_rss_kb", 1.0 / 1024), "%.1f");
    row("  of it before the run (target open), MB", key("srv_rss_before_kb", 1.0 / 1024), "%.1f");
  }
  row("engine page cache, target + source, MB",
      [](const Summary& s) { return (s.Get("target_cache") + s.Get("source_cache")) / (1 << 20); }, "%.1f");
  row("ECZANE.FDB after the run, MB", key("target_size", 1.0 / (1 << 20)), "%.1f");
  row("DATA.FDB, MB", key("source_size", 1.0 / (1 << 20)), "%.1f");
  row("failed writes", key("failed"), "%.0f");
  // Shows a finished scale at once even when stdout is a file or a pipe and so fully buffered; the
  // next scale may take long.
  std::fflush(stdout);
}

// Turns "0.5,2" into 0.5 and 2. One bad item makes the whole list empty, and the callers treat an
// empty list as a wrong argument, so a typing error never shortens a list unnoticed.
std::vector<double> ParseList(const std::string& text) {
  std::vector<double> v;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    char* end = nullptr;
    const double d = std::strtod(item.c_str(), &end);
    // The empty item needs its own test, because strtod on empty text leaves `end` at the
    // terminating zero, just as after a number read in full. "1,,2" is thus turned down, as is
    // "2x", where `end` stops at the x.
    if (item.empty() || *end != '\0') return {};
    v.push_back(d);
  }
  return v;
}

// The short form, 0.5 or 2, serves both as part of the folder's name and as the argument handed to
// the generating child, so the child generates exactly the scale that the folder is named after.
std::string ScaleName(double scale) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", scale);
  return buf;
}

}  // namespace

// One program in two parts: a first argument that names a child mode does that single job and
// returns its status, and otherwise the measuring parent runs. The parent parses its options, then
// per scale generates, prepares the floor, runs the rounds and prints, and finally judges all
// scales together. It returns 64 for bad arguments and 1 for a step that failed.
int main(int argc, char** argv) {
  // The child modes.
  if (argc >= 3 && std::strcmp(argv[1], "--run-one") == 0) {
    std::string folder = argv[2];
    // The child functions get the folder with a closing slash, whether or not the caller typed
    // one; the other child modes do the same.
    if (folder.back() != '/') folder += '/';
    bench::RunMode mode;
    for (int i = 3; i < argc; ++i) {
      // These are the flags the parent puts together in its round loop, so both places must agree
      // on their spelling. A flag not known here is passed over without a message. --server-pid
      // uses up the argument after it.
      if (std::strcmp(argv[i], "--naive") == 0) mode.naive = true;
      if (std::strcmp(argv[i], "--unforced") == 0) mode.forced_writes = false;
      if (std::strcmp(argv[i], "--single") == 0) mode.single = true;
      if (std::strcmp(argv[i], "--server-pid") == 0 && i + 1 < argc) mode.server_pid = std::atoi(argv[++i]);
    }
    return bench::RunOne(folder, mode);
  }
  if (argc == 4 && std::strcmp(argv[1], "--write-costs") == 0) {
    std::string folder = argv[2];
    if (folder.back() != '/') folder += '/';
    return bench::WriteCosts(folder, std::strtol(argv[3], nullptr, 10));
  }
  // The relay alone, for trying it by hand: prints its port, then serves
  // until it is ended.
  if (argc == 4 && std::strcmp(argv[1], "--relay") == 0) {
    // The arguments are the port to pass on to and the holding time in microseconds, in the order
    // in which the parent also constructs its relay.
    bench::LatencyRelay relay(std::atoi(argv[2]), std::atol(argv[3]));
    if (!relay.ok()) return 1;
    std::printf("%d\n", relay.port());
    // Without the flush a port number written to a pipe would stay in the buffer, as this process
    // never reaches a normal exit. pause returns after each handled signal, hence the endless
    // loop, which also keeps the relay object alive.
    std::fflush(stdout);
    for (;;) pause();
  }
  if (argc == 3 && std::strcmp(argv[1], "--source-counts") == 0) {
    std::string folder = argv[2];
    if (folder.back() != '/') folder += '/';
    return bench::SourceCounts(folder);
  }
  if (argc == 4 && std::strcmp(argv[1], "--floor-prepare") == 0) {
    // The first folder is the one to be given the side tables, the second one holds the finished
    // transfer whose final rows they take.
    std::string folder = argv[2], done = argv[3];
    if (folder.back() != '/') folder += '/';
    if (done.back() != '/') done += '/';
    return bench::PrepareFloor(folder, done);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--floor") == 0) {
    std::string folder = argv[2];
    if (folder.back() != '/') folder += '/';
    // Forced writes stay on unless --unforced stands directly after the folder. That is where the
    // parent would put it, since the floor's mode has no --naive to come before it.
    return bench::RunFloor(folder, !(argc >= 4 && std::strcmp(argv[3], "--unforced") == 0));
  }
  if (argc == 5 && std::strcmp(argv[1], "--generate") == 0)
    return bench::GenerateOne(argv[2], std::strtod(argv[3], nullptr), std::strtoull(argv[4], nullptr, 10));

  std::vector<double> scales = {0.5, 2};
  std::vector<double> runs = {3, 1};
  unsigned long long seed = 42;
  fs::path work = fs::path(platform::ExecutableFolder()) / ".." / "bench-work";
  bool keep = false;
  bool server = false;
  std::vector<double> latencies;
  bool configs_given = false;
  // The ready-made configurations that the default list and --configs draw on. The order in the
  // list matters: the first entry is the one every ratio is taken to.
  const Config ours{"ours", {}}, single{"single", {.single = true}}, naive{"naive", {.naive = true}},
      unforced{"unforced", {.forced_writes = false}}, floor{"floor", {}, {}, -1, true};
  std::vector<Config> configs = {ours, single, floor};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Fetches the option's value and moves the outer loop's index on, which it holds by reference,
    // so that the value is not read as an option afterwards. At the end of the arguments it leaves
    // the program with 64.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "aktarim-bench: %s needs a value\n\n%s", arg.c_str(), kUsage);
        std::exit(64);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--quick") {
      // Options act in the order given, so a later one wins: "--quick --runs 5" makes five runs
      // per scale, while "--runs 5 --quick" makes three.
      scales = {0.05, 0.2};
      runs = {3};
    } else if (arg == "--scales") {
      scales = ParseList(value());
    } else if (arg == "--runs") {
      runs = ParseList(value());
    } else if (arg == "--seed") {
      seed = std::strtoull(value().c_str(), nullptr, 10);
    } else if (arg == "--work") {
      work = value();
    } else if (arg == "--configs") {
      // Drops what the list holds so far, the defaults as well as an unforced added by an earlier
      // --unforced; one that follows is appended.
      configs.clear();
      configs_given = true;
      std::stringstream list(value());
      std::string name;
      while (std::getline(list, name, ',')) {
        std::vector<double> only;
        if (const size_t at = name.find('@'); at != std::string::npos) {
          std::string list_of_scales = name.substr(at + 1);
          // Commas already separate the configurations, so the scales of one are written with
          // slashes and turned into commas for ParseList. "ours@1/4" gives the name ours and the
          // scales 1 and 4.
          std::replace(list_of_scales.begin(), list_of_scales.end(), '/', ',');
          only = ParseList(list_of_scales);
          name.resize(at);
          if (only.empty()) {
            std::fprintf(stderr, "aktarim-bench: bad scales after @ in --configs\n\n%s", kUsage);
            return 64;
          }
        }
        const size_t before = configs.size();
        if (name == "ours") configs.push_back(ours);
        else if (name == "single") configs.push_back(single);
        else if (name == "naive") configs.push_back(naive);
        else if (name == "unforced") configs.push_back(unforced);
        else if (name == "floor") configs.push_back(floor);
        else {
          std::fprintf(stderr, "aktarim-bench: unknown configuration %s\n\n%s", name.c_str(), kUsage);
          return 64;
        }
        if (configs.size() > before) configs.back().only_scales = only;
      }
    } else if (arg == "--unforced") {
      configs.push_back(unforced);
    } else if (arg == "--server") {
      server = true;
    } else if (arg == "--latency") {
      latencies = ParseList(value());
      // A latency of 0 is allowed on purpose: it measures what the relay itself costs. An empty
      // list means that some item was not a number.
      if (latencies.empty() || std::any_of(latencies.begin(), latencies.end(), [](double l) { return l < 0; })) {
        std::fprintf(stderr, "aktarim-bench: bad --latency\n\n%s", kUsage);
        return 64;
      }
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "aktarim-bench: unexpected argument %s\n\n%s", arg.c_str(), kUsage);
      return 64;
    }
  }
  // The test for a scale is written as "not within range" so that NaN, which strtod accepts, fails
  // it as well; "s <= 0 or s > 100" would let NaN through.
  if (scales.empty() || runs.empty() || configs.empty() ||
      std::any_of(scales.begin(), scales.end(), [](double s) { return !(s > 0 && s <= 100); }) ||
      std::any_of(runs.begin(), runs.end(), [](double r) { return r < 1; })) {
    std::fprintf(stderr, "aktarim-bench: bad --scales or --runs\n\n%s", kUsage);
    return 64;
  }
  // A floor that the user asked for by name is an error here, while the one in the default list is
  // quietly taken out, so that a plain --server works without --configs.
  if (server && std::any_of(configs.begin(), configs.end(), [](const Config& c) { return c.floor; })) {
    if (configs_given) {
      std::fprintf(stderr, "aktarim-bench: the floor is measured embedded only, not with --server\n\n%s", kUsage);
      return 64;
    }
    configs.erase(std::remove_if(configs.begin(), configs.end(), [](const Config& c) { return c.floor; }),
                  configs.end());
  }
  if (!latencies.empty() && !server) {
    std::fprintf(stderr, "aktarim-bench: --latency needs --server\n\n%s", kUsage);
    return 64;
  }
  // Every configuration through the relay at each latency, after the direct ones.
  {
    // A copy is walked through because the loop appends to `configs`, which may move its elements
    // and invalidate the iterators. Appending also keeps the direct configurations in front, so
    // index 0 remains the base of the ratios.
    const std::vector<Config> direct = configs;
    for (double l : latencies)
      for (Config c : direct) {
        // Rounded to whole microseconds, and the name is built from the rounded number: single at
        // 250 becomes "single+250us". The relay part at the end of main builds the same text to
        // find it again.
        c.latency_us = std::lround(l);
        c.name += "+" + std::to_string(c.latency_us) + "us";
        configs.push_back(c);
      }
  }
  fs::create_directories(work);
  // canonical needs an existing path, so the folder is created first. The result is absolute and
  // free of "..", which matters because it is written into the configuration files and FreshCopy
  // compares folders as plain text.
  work = fs::canonical(work);

  utsname u{};
  uname(&u);
  std::printf("aktarim-bench: %ld cores (%s), %s %s; databases in %s on %s; seed %llu\n",
              sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(), u.sysname, u.release, work.c_str(),
              FileSystemName(work).c_str(), seed);
  std::printf("Disk pressure before (time some task waited for the disk, last 5 minutes): %s\n",
              DiskPressure().c_str());
  if (server)
    std::printf("The target through a private Firebird server on 127.0.0.1 (scripts/test-server, SuperServer, a\n"
                "fresh one per run): every client call on the target is a round trip. The source stays embedded\n"
                "in the client, as the program attaches it. \"trips\" are the requests the client sent (TCP data\n"
                "segments); \"pwr/wr\" counts the server's page writes; \"cpu\" is client and server together;\n"
                "\"RSS MB\" is the client's memory, \"srv MB\" the server's.\n");
  std::printf("Every run: a fresh child process on a fresh copy of the generated files; the configurations\n"
              "take turns. \"cpu s\" is processor time, which unlike the wall time does not wait for a\n"
              "shared disk. \"in-lib%%\" is the share of wall time spent inside client-library calls (with\n"
              "the embedded engine that is all database work, the disk included); \"pwr/wr\" the write\n"
              "calls (pages the engine wrote, synchronously with forced writes) per written row; \"RSS MB\"\n"
              "the resident memory at the stage's end.\n");
  std::fflush(stdout);

  const auto start = std::chrono::steady_clock::now();
  std::vector<ScaleResult> results;
  for (size_t si = 0; si < scales.size(); ++si) {
    ScaleResult r;
    r.scale = scales[si];
    // Scales beyond the end of the list use its last number: three scales with runs 3,1 get 3, 1
    // and 1. A fraction is cut off.
    const int count = static_cast<int>(runs[std::min(si, runs.size() - 1)]);
    const fs::path generated = work / ("sample-" + ScaleName(r.scale));
    // Every run uses this one path, so the runs differ in no part of their file names; FreshCopy
    // empties it each time.
    const fs::path copy = work / "run";

    std::fprintf(stderr, "scale %g: generating...\n", r.scale);
    ChildResult g = RunChild({"--generate", generated.string(), ScaleName(r.scale), std::to_string(seed)});
    if (g.status != 0) {
      std::fprintf(stderr, "aktarim-bench: generating scale %g failed\n", r.scale);
      return 1;
    }
    r.generated = bench::ParseResult(g.out);
    // The status is not looked at: a child that failed before printing its figures leaves the map
    // empty, and the next test catches that.
    r.source = bench::ParseResult(RunChild({"--source-counts", generated.string()}).out);
    if (r.source.empty()) {
      std::fprintf(stderr, "aktarim-bench: reading the source's figures at scale %g failed\n", r.scale);
      return 1;
    }

    // The floor starts from the target as it was with the final rows of a
    // complete run (one in one transaction, whose rows are every mode's) in
    // side tables; every configuration of the scale then runs on copies of
    // that same file, which the program's runs do not read.
    fs::path start_from = generated;
    const fs::path floor_start = work / ("floor-" + ScaleName(r.scale));
    if (std::any_of(configs.begin(), configs.end(), [&](const Config& c) { return c.floor && c.RunsAt(r.scale); })) {
      std::fprintf(stderr, "scale %g: the floor's side tables...\n", r.scale);
      const fs::path done = work / "floor-done";
      FreshCopy(generated, done);
      FreshCopy(generated, floor_start);
      // Carries out one complete transfer in `done`, whose final rows --floor-prepare then brings
      // into floor_start. If the transfer failed, the second child is not started and the default
      // result, with status -1, leads to the error below.
      const ChildResult run = RunChild({"--run-one", done.string(), "--single"});
      const ChildResult prepared =
          run.status == 0 ? RunChild({"--floor-prepare", floor_start.string(), done.string()}) : ChildResult{};
      fs::remove_all(done);
      r.floor_rows = bench::ParseResult(prepared.out);
      if (prepared.status != 0 || r.floor_rows.empty()) {
        std::fprintf(stderr, "aktarim-bench: preparing the floor at scale %g failed\n", r.scale);
        return 1;
      }
      start_from = floor_start;
    }

    // One list per configuration, by the same index as `configs`. A configuration skipped at this
    // scale leaves its list empty, which Summarise turns into a summary with 0 runs.
    std::vector<std::vector<Figures>> figures(configs.size());
    r.walls.resize(configs.size());
    for (int run = 0; run < count; ++run) {
      // Each round starts with the next configuration, so that none always
      // meets the disk right after the same other one.
      for (size_t k = 0; k < configs.size(); ++k) {
        // Rotates the order by one place per round. With three configurations round 0 runs 0, 1,
        // 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0, 1.
        const size_t c = (static_cast<size_t>(run) + k) % configs.size();
        if (!configs[c].RunsAt(r.scale)) continue;
        std::vector<std::string> args = {configs[c].floor ? "--floor" : "--run-one", copy.string()};
        if (configs[c].mode.naive) args.push_back("--naive");
        if (!configs[c].mode.forced_writes) args.push_back("--unforced");
        if (configs[c].mode.single) args.push_back("--single");
        // Declared before the relay, so on an early return the relay is destroyed first and the
        // server after it. That is the same order as the explicit resets further down, and it
        // stops the server on the error paths too.
        std::unique_ptr<PrivateServer> private_server;
        std::unique_ptr<bench::LatencyRelay> relay;
        if (server) {
          // The server has to start before the copy is made, because the copy's EczConfig.ini must
          // name the port, which is known only now.
          private_server = std::make_unique<PrivateServer>(work / "server.state");
          if (!private_server->ok()) {
            std::fprintf(stderr, "aktarim-bench: the private server did not start (scripts/test-server)\n");
            return 1;
          }
          std::string name = private_server->Name();
          if (configs[c].latency_us >= 0) {
            relay = std::make_unique<bench::LatencyRelay>(private_server->port(), configs[c].latency_us);
            if (!relay->ok()) {
              std::fprintf(stderr, "aktarim-bench: the relay did not start\n");
              return 1;
            }
            // The child then connects to the relay without knowing it: only the port in the
            // configuration differs. The process number passed on below is still the server's own.
            name = "127.0.0.1/" + std::to_string(relay->port());
          }
          FreshCopy(start_from, copy, name);
          args.push_back("--server-pid");
          args.push_back(std::to_string(private_server->pid()));
        } else {
          FreshCopy(start_from, copy);
        }
        ChildResult child = RunChild(args);
        Figures f = bench::ParseResult(child.out);
        // Read after the child has ended, when its traffic is complete, and before the relay is
        // destroyed. The figures join the run's own, so Summarise takes their medians like any
        // others.
        if (relay) {
          const bench::RelayFigures rf = relay->Figures();
          f["relay_chunks"] = rf.chunks;
          f["relay_exchanges"] = rf.exchanges;
          f["relay_hold_us"] = rf.mean_hold_us;
          relay.reset();
        }
        private_server.reset();
        if (child.status != 0 || f.empty()) {
          std::fprintf(stderr, "aktarim-bench: a run at scale %g failed (status %d)\n", r.scale, child.status);
          return 1;
        }
        // Progress goes to stderr, so that stdout holds the report alone and can be sent to a
        // file.
        std::fprintf(stderr, "scale %g run %d/%d %-8s %8.2f s, %6.0f rows written, %5.1f MB peak\n", r.scale,
                     run + 1, count, configs[c].name.c_str(), f["wall"], f["written"], f["rss_kb"] / 1024);
        // Has to come before f is moved into the list below. The floor is left out because it has
        // no stages to which the source's counts could be applied.
        if (!configs[c].floor) bench::CompleteModel(f, r.source, configs[c].mode.single);
        // Kept apart from the summaries because the order matters later: entry k of two
        // configurations belongs to the same round, and the comparison with the floor pairs them.
        r.walls[c].push_back(f["wall"]);
        figures[c].push_back(std::move(f));
      }
    }
    // The run's copy and the floor's starting files go in every case; --keep holds back the
    // generated folder alone.
    fs::remove_all(copy);
    fs::remove_all(floor_start);
    if (!keep) fs::remove_all(generated);
    for (const auto& f : figures) r.summaries.push_back(Summarise(f));
    PrintScale(configs, r, server);
    results.push_back(std::move(r));
  }

  // What one written row costs, by commit pattern, on a small fresh copy.
  {
    const fs::path generated = work / "sample-writes";
    const fs::path copy = work / "run";
    std::fprintf(stderr, "write pattern costs...\n");
    ChildResult g = RunChild({"--generate", generated.string(), "0.05", std::to_string(seed)});
    // Copied without a server name and run without a server's process number, so these costs are
    // measured embedded even when --server was given.
    FreshCopy(generated, copy);
    const long rows = 800;
    ChildResult c = g.status == 0 ? RunChild({"--write-costs", copy.string(), std::to_string(rows)}) : ChildResult{};
    Figures f = bench::ParseResult(c.out);
    fs::remove_all(copy);
    fs::remove_all(generated);
    if (c.status != 0 || f.empty()) {
      std::fprintf(stderr, "aktarim-bench: measuring the write patterns failed\n");
      return 1;
    }
    std::printf("\n== what a written row costs: %.0f diagnosis inserts (a 400-byte text) per pattern in four\n"
                "   alternating rounds, forced writes on unless said\n",
                f["rows"]);
    std::printf("  %-58s %10s %10s %11s\n", "pattern", "median us", "mean us", "writes/row");
    // Prints the three figures that each pattern has under its key. The pattern "ours" is broken
    // down further below into its two commits and the insert.
    auto line = [&](const char* label, const std::string& k) {
      std::printf("  %-58s %10.1f %10.1f %11.2f\n", label, f[k + ".median_us"], f[k + ".mean_us"], f[k + ".writes"]);
    };
    line("commit-retaining, insert, commit-retaining (the program's)", "ours");
    std::printf("  %-58s %10.1f\n", "  the first commit-retaining (nothing to commit), median", f["ours.first_us"]);
    std::printf("  %-58s %10.1f\n", "  the insert, median", f["ours.execute_us"]);
    std::printf("  %-58s %10.1f\n", "  the second commit-retaining, median", f["ours.second_us"]);
    line("insert, commit-retaining", "single");
    line("100 inserts, then one commit-retaining", "batch");
    line("the program's pattern with forced writes off", "unforced");
    std::fflush(stdout);
  }

  std::printf("\nDisk pressure after (time some task waited for the disk, last 5 minutes): %s\n",
              DiskPressure().c_str());

  // The program in one transaction against the engine's floor for the same
  // changes, on the same starting file. The runs took turns, so each round's
  // pair met the machine in about the same mood: the ratio of a round's two
  // runs says more than the ratio of the medians on a shared machine.
  {
    // -1 stands for a configuration that was not chosen; both are needed for the comparison. The
    // name test matches the direct single alone, since relayed ones carry a suffix.
    int single_index = -1, floor_index = -1;
    for (size_t i = 0; i < configs.size(); ++i) {
      if (configs[i].floor) floor_index = static_cast<int>(i);
      if (configs[i].name == "single") single_index = static_cast<int>(i);
    }
    if (floor_index >= 0 && single_index >= 0) {
      std::printf("\n== one transaction (ours) against the engine's floor for the same changes\n");
      for (const auto& r : results) {
        const auto& ours_walls = r.walls[static_cast<size_t>(single_index)];
        const auto& floor_walls = r.walls[static_cast<size_t>(floor_index)];
        if (ours_walls.empty() || floor_walls.empty()) continue;
        std::vector<double> ratios;
        // Divides round by round. With ours at 12 and 10 s and the floor at 6 and 4 s the ratios
        // are 2.0 and 2.5 and their median is 2.25, where the ratio of the medians would be 11 / 5
        // = 2.2.
        for (size_t k = 0; k < std::min(ours_walls.size(), floor_walls.size()); ++k)
          if (floor_walls[k] > 0) ratios.push_back(ours_walls[k] / floor_walls[k]);
        const Summary& o = r.summaries[static_cast<size_t>(single_index)];
        const Summary& f = r.summaries[static_cast<size_t>(floor_index)];
        // minmax_element on an empty list returns its end, which must not be dereferenced below.
        if (ratios.empty()) continue;
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("  [info] scale %g: ours %.2f s (%.2f-%.2f), floor %.2f s (%.2f-%.2f); ours / floor %.2f "
                    "(median of %zu rounds, %.2f-%.2f); processor time ours / floor %.2f\n",
                    r.scale, o.Get("wall"), o.wall_min, o.wall_max, f.Get("wall"), f.wall_min, f.wall_max,
                    Median(ratios), ratios.size(), *low, *high, Cpu(o) / Cpu(f));
      }
    }
  }

  // The budget, as figures, for the program's configuration (ours) and the
  // one transaction (single): the first scale is the base; a scale of four
  // times its rows, when measured, shows growth.
  const double base_scale = results.front().scale;
  // Points into `results`, which is complete by now; adding another entry after this would leave
  // the pointer dangling.
  const ScaleResult* four = nullptr;
  for (const auto& r : results)
    if (std::fabs(r.scale - 4 * base_scale) < 1e-9) four = &r;
  auto index_of = [&](const std::string& name) -> int {
    for (size_t i = 0; i < configs.size(); ++i)
      if (configs[i].name == name) return static_cast<int>(i);
    return -1;
  };
  // Forced writes cost something only on a real disk.
  const bool disk_costs = FileSystemName(work).find("tmpfs") == std::string::npos;
  // The messages below spell out "scale 0.5" in their text, so a change of this value needs a
  // change there.
  constexpr double kFixedCostsScale = 0.5;
  bool met = true;
  // Prints one budget line and remembers a miss, which no later line can undo. A comparison with a
  // missing figure, a NaN, is false and so counts as a miss. The values go to printf unchecked by
  // the compiler, so each must fit its format: %.0f for the doubles, even where they are counts.
  auto check = [&](bool ok, const char* format, auto... values) {
    std::printf("  [%s] ", ok ? "met " : "MISS");
    std::printf(format, values...);
    std::printf("\n");
    met = met && ok;
  };
  bool any = false;
  for (const char* name : {"ours", "single"}) {
    const int c = index_of(name);
    if (c < 0) continue;
    any = true;
    std::printf("\n== budget (%s%s)\n", name, server ? ", through the server" : "");
    // Our own time outside client calls is a share of a wall time that the
    // disk and the machine's other work make: the share says more about
    // them than about our code, so it is shown, not judged.
    for (const auto& r : results) {
      const Summary& o = r.summaries[static_cast<size_t>(c)];
      if (o.runs == 0) continue;
      // With 100 s of wall time, 99 s of it inside client calls and 50000 rows written, this shows
      // 1 % and 1 s / 50000 = 20 us per row.
      const double outside = o.Get("wall") - o.Get("client_s");
      std::printf("  [info] own overhead outside client calls at scale %g: %.2f %% of wall time, %.1f us per written "
                  "row\n",
                  r.scale, 100 * outside / o.Get("wall"), PerRow(outside * 1e6, o.Get("written")));
    }
    // Prepares do not depend on the rows or the machine: any one beyond
    // what the run needs (bench/model.cpp) is a regression.
    for (const auto& r : results) {
      const Summary& o = r.summaries[static_cast<size_t>(c)];
      if (o.runs == 0) continue;
      check(o.Get("prepares") <= o.Get("prepares_needed"),
            "statement prepares per run at scale %g: %.0f, the run needs %.0f", r.scale, o.Get("prepares"),
            o.Get("prepares_needed"));
    }
    for (const auto& r : results) {
      const Summary& o = r.summaries[static_cast<size_t>(c)];
      if (o.runs == 0) continue;
      // The number of calls the run made over those the model counts for its rows. It is judged
      // for ours alone; single only shows its two figures and goes on.
      const double extra = o.Get("calls") - o.Get("expected");
      if (std::string(name) == "single") {
        // The model counts every stock and name lookup on its own; in one
        // transaction batches answer them, fed by the walk's own cursor
        // reading ahead.
        std::printf("  [info] client calls per written row at scale %g: %.3f; the model of single lookups gives %.3f "
                    "(the batches replace its lookups)\n",
                    r.scale, PerRow(o.Get("calls"), o.Get("written")), PerRow(o.Get("expected"), o.Get("written")));
        continue;
      }
      // Beyond the algorithm's per-row calls only the preparing of each text
      // remains (allocate, prepare, statement type, parameter description).
      check(extra <= 4 * o.Get("prepares"),
            "client calls per written row at scale %g: %.3f, the algorithm needs %.3f (%.0f calls beyond it in "
            "the whole run, the %.0f prepares included)",
            r.scale, PerRow(o.Get("calls"), o.Get("written")), PerRow(o.Get("expected"), o.Get("written")), extra,
            o.Get("prepares"));
    }
    // Growth needs the configuration at both scales; a form such as ours@1 may have left one of
    // them out, and then the line below says so instead of judging.
    const bool both = four && results.front().summaries[static_cast<size_t>(c)].runs > 0 &&
                      four->summaries[static_cast<size_t>(c)].runs > 0;
    if (four && !both) {
      std::printf("  [ -- ] %s not measured at both scale %g and scale %g: growth not checked\n", name, base_scale,
                  four->scale);
    } else if (four) {
      const Summary& base = results.front().summaries[static_cast<size_t>(c)];
      const Summary& big = four->summaries[static_cast<size_t>(c)];
      const double growth = big.Get("rss_kb") / base.Get("rss_kb");
      const double cache = base.Get("target_cache") + base.Get("source_cache");
      // The engine keeps a fixed number of page buffers per database and
      // fills them as a run touches pages: while the files are smaller than
      // that cache, more rows mean more of it in use, up to its fixed size.
      const bool fits = base.Get("target_size") < base.Get("target_cache") ||
                        base.Get("source_size") < base.Get("source_cache");
      // The way out is taken only when the limit was exceeded. A growth within 1.2 is judged as
      // met even with small files, because the filling cache could only have made it larger.
      if (fits && growth > 1.2) {
        std::printf("  [n/a ] peak resident memory at scale %g: %.1f MB, at scale %g: %.1f MB (x%.3f): at scale %g the\n"
                    "         files (%.1f + %.1f MB) are smaller than the engine's page cache (%.1f MB), which fills\n"
                    "         with the data up to its fixed size; compare scales whose files exceed it\n",
                    four->scale, big.Get("rss_kb") / 1024, base_scale, base.Get("rss_kb") / 1024, growth, base_scale,
                    base.Get("target_size") / (1 << 20), base.Get("source_size") / (1 << 20), cache / (1 << 20));
      } else {
        check(growth <= 1.2, "peak resident memory at scale %g: %.1f MB, at scale %g: %.1f MB (x%.3f, at most x1.2)",
              four->scale, big.Get("rss_kb") / 1024, base_scale, base.Get("rss_kb") / 1024, growth);
      }
      if (server) {
        // For information only: it is printed without check, so it has no part in the verdict.
        const double server_growth = big.Get("srv_rss_kb") / base.Get("srv_rss_kb");
        std::printf("  [info] the server's peak resident memory at scale %g: %.1f MB, at scale %g: %.1f MB (x%.3f)\n",
                    four->scale, big.Get("srv_rss_kb") / 1024, base_scale, base.Get("srv_rss_kb") / 1024,
                    server_growth);
      }
    } else {
      std::printf("  [ -- ] no scale of four times %g measured: memory growth not checked\n", base_scale);
    }
    // What follows compares single with ours, so the pass for ours ends here.
    if (std::string(name) != "single") continue;

    // What the one transaction must show beside the program's way. The
    // ratio is the forced writes' (a commit per row against one), so it is
    // judged only where they cost something, and only from the scale at
    // which a run's fixed costs (attaching, the plan's questions, compiling
    // the batch statements: a few tenths of a second) are a small part of
    // one transaction's time; below it they, not the rows, set the ratio.
    const int o = index_of("ours");
    // Without ours there is nothing to compare with, so the loop ends at once; a scale at which
    // one of the two did not run is passed over.
    for (const auto& r : results) {
      if (o < 0) break;
      if (r.summaries[static_cast<size_t>(o)].runs == 0 || r.summaries[static_cast<size_t>(c)].runs == 0) continue;
      const double ours_wall = r.summaries[static_cast<size_t>(o)].Get("wall");
      const double single_wall = r.summaries[static_cast<size_t>(c)].Get("wall");
      // How many times longer the per-row mode took: 200 s against 8 s gives 25, which meets the
      // 20 asked for below.
      const double ratio = ours_wall / single_wall;
      if (!disk_costs || r.scale < kFixedCostsScale) {
        std::printf("  [n/a ] wall time at scale %g: ours %.2f s, single %.2f s: %.1f times faster (at least 20 where "
                    "judged): %s\n",
                    r.scale, ours_wall, single_wall, ratio,
                    !disk_costs ? "the databases are on tmpfs, where the forced writes cost nothing"
                                : "below scale 0.5 the run's fixed costs set the ratio");
        continue;
      }
      check(ratio >= 20, "wall time at scale %g: ours %.2f s, single %.2f s: %.1f times faster (at least 20)", r.scale,
            ours_wall, single_wall, ratio);
    }
    // Uses the base scale, as the fixed costs weigh most there: spread over few rows they raise
    // its time per row, and a real growth at the larger scale could still stay under the limit.
    if (both && base_scale < kFixedCostsScale) {
      std::printf("  [n/a ] growth of the wall time per written row and of the lookup's processor time per source row\n"
                  "         from scale %g to %g: below scale 0.5 a run's fixed costs (attaching, the plan's questions,\n"
                  "         compiling the batch statements) weigh more at the smaller scale and hide a growth\n",
                  base_scale, four->scale);
    } else if (both) {
      const Summary& base = results.front().summaries[static_cast<size_t>(c)];
      const Summary& big = four->summaries[static_cast<size_t>(c)];
      // Times per row can be compared although the larger scale has four times the rows: with 100
      // us at the base, up to 120 us passes.
      const double us_base = PerRow(base.Get("wall") * 1e6, base.Get("written"));
      const double us_big = PerRow(big.Get("wall") * 1e6, big.Get("written"));
      check(us_big <= 1.2 * us_base,
            "wall time per written row at scale %g: %.1f us, at scale %g: %.1f us (x%.3f, at most x1.2)", four->scale,
            us_big, base_scale, us_base, us_big / us_base);
      const double l_base = LookupCpuPerRow(base), l_big = LookupCpuPerRow(big);
      check(l_big <= 1.2 * l_base,
            "processor time per source row of the prescription-type stage (the lookup) at scale %g: %.1f us, at "
            "scale %g: %.1f us (x%.3f, at most x1.2)",
            four->scale, l_big, base_scale, l_base, l_big / l_base);
    }
    // Aims, not budget lines, through a server.
    for (const auto& r : results) {
      const Summary& s1 = r.summaries[static_cast<size_t>(c)];
      if (s1.runs == 0) continue;
      if (!server) continue;
      // Aims are printed directly and not through check, so an "over" leaves the verdict as it is.
      // The same holds for the aims of the relay part.
      const double trips = PerRow(s1.Get("trips"), s1.Get("written"));
      std::printf("  [%s] round trips per written row at scale %g: %.3f (aim: at most 1.5)\n", trips <= 1.5 ? "aim " : "over",
                  r.scale, trips);
      if (o >= 0 && r.summaries[static_cast<size_t>(o)].runs > 0) {
        // The inverse view of the ratio above: 6 s for single against 100 s for ours is a share of
        // 0.06 and reaches the aim of 0.07.
        const double share = s1.Get("wall") / r.summaries[static_cast<size_t>(o)].Get("wall");
        std::printf("  [%s] wall time at scale %g: %.3f of the per-row mode's (aim: at most 0.07)\n",
                    share <= 0.07 ? "aim " : "over", r.scale, share);
      }
    }
  }

  // Through the relay: what each latency added to each configuration, against
  // what the round trips predict (each one holds a request and its answer).
  for (double l : latencies) {
    // Rounded just as when the relayed names were made, so that index_of finds them.
    const long us = std::lround(l);
    std::printf("\n== through the relay holding every chunk %ld us each way\n", us);
    for (const auto& r : results) {
      for (const char* base_name : {"ours", "single"}) {
        const int d = index_of(base_name), v = index_of(std::string(base_name) + "+" + std::to_string(us) + "us");
        if (d < 0 || v < 0) continue;
        const Summary& direct = r.summaries[static_cast<size_t>(d)];
        const Summary& relayed = r.summaries[static_cast<size_t>(v)];
        if (direct.runs == 0 || relayed.runs == 0) continue;
        const double added = relayed.Get("wall") - direct.Get("wall");
        // Each exchange is held twice, once each way: 1000 exchanges at 250 us predict 1000 * 2 *
        // 250 us = 0.5 s. The line also gives the prediction with the time really held, which can
        // be set against the time added.
        const double exchanges = relayed.Get("relay_exchanges");
        std::printf("  [info] %s at scale %g: %.2f s direct, %.2f s through the relay (%+.2f s); %.0f exchanges x "
                    "2 x %ld us = %.2f s (x 2 x the %.1f us really held = %.2f s); %.3f exchanges and %.3f segments "
                    "sent per written row\n",
                    base_name, r.scale, direct.Get("wall"), relayed.Get("wall"), added, exchanges, us,
                    exchanges * 2 * static_cast<double>(us) * 1e-6, relayed.Get("relay_hold_us"),
                    exchanges * 2 * relayed.Get("relay_hold_us") * 1e-6, PerRow(exchanges, relayed.Get("written")),
                    PerRow(relayed.Get("trips"), relayed.Get("written")));
        // Below 250 us these two aims are not shown, and ours has none of its own here.
        if (std::string(base_name) == "single" && us >= 250) {
          const double per_row = PerRow(exchanges, relayed.Get("written"));
          std::printf("  [%s] single at scale %g: %.3f exchanges per written row (aim: at most 0.1)\n",
                      per_row <= 0.1 ? "aim " : "over", r.scale, per_row);
          const double slower = relayed.Get("wall") / direct.Get("wall");
          std::printf("  [%s] single at scale %g through the relay: %.2f times its direct time (aim: at most 1.5)\n",
                      slower <= 1.5 ? "aim " : "over", r.scale, slower);
        }
      }
      // Here both sides go through the relay, so the ratio compares the two modes under the same
      // delay, while the lines above compare each mode with its own direct time.
      const int o = index_of("ours+" + std::to_string(us) + "us"), c = index_of("single+" + std::to_string(us) + "us");
      if (o < 0 || c < 0 || r.summaries[static_cast<size_t>(o)].runs == 0 || r.summaries[static_cast<size_t>(c)].runs == 0)
        continue;
      const double ratio = r.summaries[static_cast<size_t>(o)].Get("wall") / r.summaries[static_cast<size_t>(c)].Get("wall");
      std::printf("  [%s] single %.1f times faster than ours at scale %g through the relay (aim at 250 us: at least 10)\n",
                  us < 250 ? "info" : ratio >= 10 ? "aim " : "over", ratio, r.scale);
    }
  }
  // With neither ours nor single measured nothing was judged, so no verdict is printed.
  if (!any) return 0;
  // The verdict is text only: the program returns 0 after a missed budget too, so a script has to
  // read this line to learn of it.
  std::printf("\nbudget %s; %.1f minutes in all\n", met ? "met" : "MISSED",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60);
  return 0;
}
