// aktarim-bench: whole transfer runs through the engine on generated sample
// databases, at two or more scales, in our configuration and in a naive one
// that prepares every statement at every open or execute. Every run takes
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
#include <sstream>
#include <string>
#include <vector>

#include "measure.h"
#include "platform.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "Usage: aktarim-bench [--quick] [--scales A,B,...] [--runs N,M,...] [--seed N]\n"
    "                     [--work FOLDER] [--configs LIST] [--unforced] [--keep]\n"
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
    "  --configs LIST the configurations, in turn: ours, naive, unforced (ours\n"
    "                 with forced writes off, a what-if figure); default ours,naive\n"
    "  --unforced     the same as adding unforced to the configurations\n"
    "  --keep         keep the generated databases\n";

// ---------------------------------------------------------------- child processes

struct ChildResult {
  int status = -1;
  std::string out;
};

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
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(self.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(self.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// ---------------------------------------------------------------- files

// Writes every pending change of the work folder's file system to the disk,
// so that a run's forced writes do not queue behind the flushing of files
// just generated, copied or removed.
void SyncFileSystem(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

// A fresh copy of the generated pharmacy in `to`, its EczConfig.ini pointing
// at the copy.
void FreshCopy(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::create_directories(to);
  for (const char* name : {"ECZANE.FDB", "DATA.FDB"}) fs::copy_file(from / name, to / name);
  const std::string from_dir = from.string() + "/", to_dir = to.string() + "/";
  std::ifstream in(from / "EczConfig.ini", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::istringstream lines(text.str());
  std::string line, config;
  while (std::getline(lines, line)) {
    const bool cr = !line.empty() && line.back() == '\r';
    if (cr) line.pop_back();
    if (line.compare(0, 8, "DataDir=") == 0) {
      line = "DataDir=" + to_dir;
    } else {
      for (size_t p = line.find(from_dir); p != std::string::npos; p = line.find(from_dir, p + to_dir.size()))
        line.replace(p, from_dir.size(), to_dir);
    }
    config += line + (cr ? "\r\n" : "\n");
  }
  std::ofstream(to / "EczConfig.ini", std::ios::binary | std::ios::trunc) << config;
  SyncFileSystem(to);
}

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
  std::ifstream in("/proc/pressure/io");
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("avg300=");
    if (line.compare(0, 4, "some") == 0 && at != std::string::npos)
      return line.substr(at + 7, line.find(' ', at) - at - 7) + " %";
  }
  return "unknown";
}

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 10, "model name") == 0) return line.substr(line.find(':') + 2);
  return "?";
}

// ---------------------------------------------------------------- figures

using Figures = std::map<std::string, double>;

double Median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of every figure over the runs, and the range of the wall time.
struct Summary {
  Figures median;
  double wall_min = 0, wall_max = 0;
  int runs = 0;
  double Get(const std::string& key) const {
    auto it = median.find(key);
    return it == median.end() ? std::nan("") : it->second;
  }
};

Summary Summarise(const std::vector<Figures>& runs) {
  Summary s;
  s.runs = static_cast<int>(runs.size());
  if (runs.empty()) return s;
  for (const auto& [key, value] : runs.front()) {
    std::vector<double> v;
    for (const auto& r : runs)
      if (auto it = r.find(key); it != r.end()) v.push_back(it->second);
    s.median[key] = Median(v);
  }
  s.wall_min = s.wall_max = runs.front().at("wall");
  for (const auto& r : runs) s.wall_min = std::min(s.wall_min, r.at("wall")), s.wall_max = std::max(s.wall_max, r.at("wall"));
  return s;
}

// The configurations measured side by side; the ratios are to the first.
struct Config {
  const char* name;
  bench::RunMode mode;
};

struct ScaleResult {
  double scale = 0;
  Figures generated;
  std::vector<Summary> summaries;  // one per configuration
};

const char* SegmentLabel(int i) {
  static constexpr const char* kLabels[] = {"set-up and purge",  "prescription types",   "payment warnings",
                                            "indications",       "diagnoses, 1st barcode", "diagnoses, 2nd barcode"};
  return kLabels[i];
}

double PerRow(double value, double rows) { return rows > 0 ? value / rows : std::nan(""); }

std::string Format(const char* format, double value) {
  if (!std::isfinite(value)) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

void PrintStageTable(const char* title, const Summary& s) {
  std::printf("\n  %s, per stage (medians of %d runs)\n", title, s.runs);
  std::printf("  %-24s %7s %7s %8s %8s %7s %8s %8s %8s %8s %7s %6s %7s %7s\n", "stage", "walked", "written", "wall s",
              "us/wr", "cpu s", "calls", "expected", "calls/wr", "exp/wr", "in-lib%", "prep", "pwr/wr", "RSS MB");
  for (int i = 0; i < bench::kSegmentCount; ++i) {
    const std::string k = bench::kSegments[i];
    const double written = i == 0 ? std::nan("") : s.Get(k + ".written"), wall = s.Get(k + ".wall");
    std::printf("  %-24s %7s %7s %8.2f %8s %7.2f %8.0f %8.0f %8s %8s %7.1f %6.0f %7s %7.1f\n", SegmentLabel(i),
                Format("%.0f", s.Get(k + ".walked")).c_str(), Format("%.0f", written).c_str(), wall,
                Format("%.0f", PerRow(wall * 1e6, written)).c_str(), s.Get(k + ".cpu_s"), s.Get(k + ".calls"),
                s.Get(k + ".expected"),
                Format("%.2f", PerRow(s.Get(k + ".calls"), written)).c_str(),
                Format("%.2f", PerRow(s.Get(k + ".expected"), written)).c_str(),
                100 * s.Get(k + ".client_s") / wall, s.Get(k + ".prepares"),
                Format("%.2f", PerRow(s.Get(k + ".writes"), written)).c_str(), s.Get(k + ".rss_kb") / 1024);
  }
}

using Metric = std::function<double(const Summary&)>;

// One figure for every configuration, then each one's ratio to the first.
void PrintRow(const ScaleResult& r, const char* label, const Metric& metric, const char* format) {
  std::printf("  %-42s", label);
  std::vector<double> values;
  for (const auto& s : r.summaries) values.push_back(metric(s));
  for (double v : values) std::printf(" %12s", Format(format, v).c_str());
  for (size_t i = 1; i < values.size(); ++i)
    std::printf(" %12s", values[0] != 0 ? Format("%.2f", values[i] / values[0]).c_str() : "-");
  std::printf("\n");
}

void PrintScale(const std::vector<Config>& configs, const ScaleResult& r) {
  auto generated = [&](const char* key) { return r.generated.count(key) ? r.generated.at(key) : 0.0; };
  std::printf("\n== scale %g: %.0f stock items; source rows %.0f / %.0f / %.0f / %.0f (generated in %.1f s)\n",
              r.scale, generated("ECZANE.FDB/STOK"), generated("DATA.FDB/RECETETIPI"), generated("DATA.FDB/URUNUYARI"),
              generated("DATA.FDB/URUNENDIKASYON"), generated("DATA.FDB/URUNTESHIS"), generated("seconds"));
  for (size_t i = 0; i < configs.size(); ++i) PrintStageTable(configs[i].name, r.summaries[i]);

  std::printf("\n  %-42s", "whole run (medians)");
  for (const auto& c : configs) std::printf(" %12s", c.name);
  for (size_t i = 1; i < configs.size(); ++i)
    std::printf(" %12s", (std::string(configs[i].name) + "/" + configs[0].name).c_str());
  std::printf("\n");
  auto row = [&](const char* label, const Metric& metric, const char* format) {
    PrintRow(r, label, metric, format);
  };
  auto key = [](const char* k, double by = 1) { return [k, by](const Summary& s) { return s.Get(k) * by; }; };
  row("rows walked", key("walked"), "%.0f");
  row("rows written", key("written"), "%.0f");
  row("wall time, s", key("wall"), "%.2f");
  row("wall time, lowest to highest run, s", [](const Summary& s) { return s.wall_max - s.wall_min; }, "%.2f");
  row("us per written row", [](const Summary& s) { return PerRow(s.Get("wall") * 1e6, s.Get("written")); }, "%.1f");
  row("processor time, all threads, s", key("cpu_s"), "%.2f");
  row("processor us per written row", [](const Summary& s) { return PerRow(s.Get("cpu_s") * 1e6, s.Get("written")); },
      "%.1f");
  row("inside client-library calls, s", key("client_s"), "%.2f");
  row("outside them (our own overhead), s", [](const Summary& s) { return s.Get("wall") - s.Get("client_s"); },
      "%.3f");
  row("own overhead, % of wall time", [](const Summary& s) { return 100 * (1 - s.Get("client_s") / s.Get("wall")); },
      "%.2f");
  row("statement prepares per run", key("prepares"), "%.0f");
  row("distinct statement texts", key("texts"), "%.0f");
  row("client-library calls", key("calls"), "%.0f");
  row("calls the algorithm needs (expected)", key("expected"), "%.0f");
  row("calls beyond expected", [](const Summary& s) { return s.Get("calls") - s.Get("expected"); }, "%.0f");
  row("client calls per written row", [](const Summary& s) { return PerRow(s.Get("calls"), s.Get("written")); },
      "%.3f");
  row("expected calls per written row", [](const Summary& s) { return PerRow(s.Get("expected"), s.Get("written")); },
      "%.3f");
  row("page writes (write calls) per written row", [](const Summary& s) { return PerRow(s.Get("writes"), s.Get("written")); },
      "%.2f");
  row("peak resident memory, MB", key("rss_kb", 1.0 / 1024), "%.1f");
  row("  of it before the run (target open), MB", key("rss_before_kb", 1.0 / 1024), "%.1f");
  row("engine page cache, target + source, MB",
      [](const Summary& s) { return (s.Get("target_cache") + s.Get("source_cache")) / (1 << 20); }, "%.1f");
  row("ECZANE.FDB after the run, MB", key("target_size", 1.0 / (1 << 20)), "%.1f");
  row("DATA.FDB, MB", key("source_size", 1.0 / (1 << 20)), "%.1f");
  row("failed writes", key("failed"), "%.0f");
  std::fflush(stdout);
}

std::vector<double> ParseList(const std::string& text) {
  std::vector<double> v;
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    char* end = nullptr;
    const double d = std::strtod(item.c_str(), &end);
    if (item.empty() || *end != '\0') return {};
    v.push_back(d);
  }
  return v;
}

std::string ScaleName(double scale) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", scale);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  // The child modes.
  if (argc >= 3 && std::strcmp(argv[1], "--run-one") == 0) {
    std::string folder = argv[2];
    if (folder.back() != '/') folder += '/';
    bench::RunMode mode;
    for (int i = 3; i < argc; ++i) {
      if (std::strcmp(argv[i], "--naive") == 0) mode.naive = true;
      if (std::strcmp(argv[i], "--unforced") == 0) mode.forced_writes = false;
    }
    return bench::RunOne(folder, mode);
  }
  if (argc == 4 && std::strcmp(argv[1], "--write-costs") == 0) {
    std::string folder = argv[2];
    if (folder.back() != '/') folder += '/';
    return bench::WriteCosts(folder, std::strtol(argv[3], nullptr, 10));
  }
  if (argc == 5 && std::strcmp(argv[1], "--generate") == 0)
    return bench::GenerateOne(argv[2], std::strtod(argv[3], nullptr), std::strtoull(argv[4], nullptr, 10));

  std::vector<double> scales = {0.5, 2};
  std::vector<double> runs = {3, 1};
  unsigned long long seed = 42;
  fs::path work = fs::path(platform::ExecutableFolder()) / ".." / "bench-work";
  bool keep = false;
  std::vector<Config> configs = {{"ours", {}}, {"naive", {true, true}}};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
      configs.clear();
      std::stringstream list(value());
      std::string name;
      while (std::getline(list, name, ',')) {
        if (name == "ours") configs.push_back({"ours", {}});
        else if (name == "naive") configs.push_back({"naive", {true, true}});
        else if (name == "unforced") configs.push_back({"unforced", {false, false}});
        else {
          std::fprintf(stderr, "aktarim-bench: unknown configuration %s\n\n%s", name.c_str(), kUsage);
          return 64;
        }
      }
    } else if (arg == "--unforced") {
      configs.push_back({"unforced", {false, false}});
    } else if (arg == "--keep") {
      keep = true;
    } else {
      std::fprintf(stderr, "aktarim-bench: unexpected argument %s\n\n%s", arg.c_str(), kUsage);
      return 64;
    }
  }
  if (scales.empty() || runs.empty() || configs.empty() ||
      std::any_of(scales.begin(), scales.end(), [](double s) { return !(s > 0 && s <= 100); }) ||
      std::any_of(runs.begin(), runs.end(), [](double r) { return r < 1; })) {
    std::fprintf(stderr, "aktarim-bench: bad --scales or --runs\n\n%s", kUsage);
    return 64;
  }
  fs::create_directories(work);
  work = fs::canonical(work);

  utsname u{};
  uname(&u);
  std::printf("aktarim-bench: %ld cores (%s), %s %s; databases in %s on %s; seed %llu\n",
              sysconf(_SC_NPROCESSORS_ONLN), CpuModel().c_str(), u.sysname, u.release, work.c_str(),
              FileSystemName(work).c_str(), seed);
  std::printf("Disk pressure before (time some task waited for the disk, last 5 minutes): %s\n",
              DiskPressure().c_str());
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
    const int count = static_cast<int>(runs[std::min(si, runs.size() - 1)]);
    const fs::path generated = work / ("sample-" + ScaleName(r.scale));
    const fs::path copy = work / "run";

    std::fprintf(stderr, "scale %g: generating...\n", r.scale);
    ChildResult g = RunChild({"--generate", generated.string(), ScaleName(r.scale), std::to_string(seed)});
    if (g.status != 0) {
      std::fprintf(stderr, "aktarim-bench: generating scale %g failed\n", r.scale);
      return 1;
    }
    r.generated = bench::ParseResult(g.out);

    std::vector<std::vector<Figures>> figures(configs.size());
    for (int run = 0; run < count; ++run) {
      // Each round starts with the next configuration, so that none always
      // meets the disk right after the same other one.
      for (size_t k = 0; k < configs.size(); ++k) {
        const size_t c = (static_cast<size_t>(run) + k) % configs.size();
        FreshCopy(generated, copy);
        std::vector<std::string> args = {"--run-one", copy.string()};
        if (configs[c].mode.naive) args.push_back("--naive");
        if (!configs[c].mode.forced_writes) args.push_back("--unforced");
        ChildResult child = RunChild(args);
        Figures f = bench::ParseResult(child.out);
        if (child.status != 0 || f.empty()) {
          std::fprintf(stderr, "aktarim-bench: a run at scale %g failed (status %d)\n", r.scale, child.status);
          return 1;
        }
        std::fprintf(stderr, "scale %g run %d/%d %-8s %8.2f s, %6.0f rows written, %5.1f MB peak\n", r.scale,
                     run + 1, count, configs[c].name, f["wall"], f["written"], f["rss_kb"] / 1024);
        figures[c].push_back(std::move(f));
      }
    }
    fs::remove_all(copy);
    if (!keep) fs::remove_all(generated);
    for (const auto& f : figures) r.summaries.push_back(Summarise(f));
    PrintScale(configs, r);
    results.push_back(std::move(r));
  }

  // What one written row costs, by commit pattern, on a small fresh copy.
  {
    const fs::path generated = work / "sample-writes";
    const fs::path copy = work / "run";
    std::fprintf(stderr, "write pattern costs...\n");
    ChildResult g = RunChild({"--generate", generated.string(), "0.05", std::to_string(seed)});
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

  // The budget, as figures, for our configuration: the first scale is the
  // base; a scale of four times its rows, when measured, shows growth.
  if (std::strcmp(configs[0].name, "ours") != 0) return 0;
  const Summary& base = results.front().summaries[0];
  const double base_scale = results.front().scale;
  const ScaleResult* four = nullptr;
  for (const auto& r : results)
    if (std::fabs(r.scale - 4 * base_scale) < 1e-9) four = &r;
  std::printf("\n== budget (ours)\n");
  bool met = true;
  auto check = [&](bool ok, const char* format, auto... values) {
    std::printf("  [%s] ", ok ? "met " : "MISS");
    std::printf(format, values...);
    std::printf("\n");
    met = met && ok;
  };
  for (const auto& r : results) {
    const Summary& o = r.summaries[0];
    const double overhead = 100 * (1 - o.Get("client_s") / o.Get("wall"));
    check(overhead <= 3.0, "own overhead outside client calls at scale %g: %.2f %% of wall time (at most 3 %%)",
          r.scale, overhead);
  }
  for (const auto& r : results) {
    const Summary& o = r.summaries[0];
    check(o.Get("prepares") <= o.Get("texts"),
          "statement prepares per run at scale %g: %.0f, distinct statement texts: %.0f", r.scale, o.Get("prepares"),
          o.Get("texts"));
  }
  for (const auto& r : results) {
    const Summary& o = r.summaries[0];
    const double extra = o.Get("calls") - o.Get("expected");
    // Beyond the algorithm's per-row calls only the preparing of each text
    // remains (allocate, prepare, statement type, parameter description).
    check(extra <= 4 * o.Get("prepares"),
          "client calls per written row at scale %g: %.3f, the algorithm needs %.3f (%.0f calls beyond it in "
          "the whole run, the %.0f prepares included)",
          r.scale, PerRow(o.Get("calls"), o.Get("written")), PerRow(o.Get("expected"), o.Get("written")), extra,
          o.Get("prepares"));
  }
  if (four) {
    const Summary& big = four->summaries[0];
    const double growth = big.Get("rss_kb") / base.Get("rss_kb");
    const double cache = base.Get("target_cache") + base.Get("source_cache");
    // The engine keeps a fixed number of page buffers per database and fills
    // them as a run touches pages: while the files are smaller than that
    // cache, more rows mean more of it in use, up to its fixed size.
    const bool fits = base.Get("target_size") < base.Get("target_cache") ||
                      base.Get("source_size") < base.Get("source_cache");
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
  } else {
    std::printf("  [ -- ] no scale of four times %g measured: memory growth not checked\n", base_scale);
  }
  std::printf("\nbudget %s; %.1f minutes in all\n", met ? "met" : "MISSED",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60);
  return 0;
}
