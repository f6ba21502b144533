#include "modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "eczlib/settings.h"
#include "transfer/texts.h"

namespace modes {

using support::Conn;
using support::Snapshot;
using support::Sorted;
using transfer::RunEnd;
using transfer::TargetState;

namespace {

namespace fs = std::filesystem;

const char* const kTargetFile = "ECZANE.FDB";
const char* const kSourceFile = "DATA.FDB";

// The recording window, with the calls a front end gets beyond the status
// line and the boxes.
class Window : public support::RecordingWindow {
 public:
  void FailedWrite(const std::string& text, const transfer::Product& p) override {
    events.push_back("product|" + std::to_string(p.code) + "|" + p.name + "|" + p.barcode);
    RecordingWindow::FailedWrite(text, p);
  }
  void StageStarted(const transfer::Stage& stage, long total) override {
    events.push_back("stage|" + std::to_string(stage.number) + "|" + stage.name + "|" + std::to_string(total));
  }
  void RunClosing(bool committing) override { events.push_back(std::string("closing|") + (committing ? "1" : "0")); }
  void RunEnded() override { events.push_back("ended"); }
};

class Observer : public transfer::RunObserver {
 public:
  void Unmatched(int stage, const std::string& barcode) override {
    observed.push_back("unmatched|" + std::to_string(stage) + "|" + barcode);
  }
  void SecondBarcode(const std::string& barcode2) override { observed.push_back("second|" + barcode2); }
  void FailedWrite(int stage, const std::string& text, const transfer::Product& product) override {
    failures.push_back(Failure(stage, text, product));
  }
  static std::string Failure(int stage, const std::string& text, const transfer::Product& p) {
    return std::to_string(stage) + "|" + std::to_string(p.code) + "|" + p.name + "|" + p.barcode + "|" + text;
  }
  std::vector<std::string> failures, observed;
};

std::string Error(const std::exception& e) { return std::string("<unreadable: ") + e.what() + ">"; }

// A table's rows. Where SELECT * fails (a stored text code page 1254 cannot
// show, a computed column that fails for some row), the stored columns
// alone, text in other character sets as its bytes.
std::vector<std::string> TableRows(Conn& t, const std::string& table) {
  try {
    return Sorted(t.Rows("SELECT * FROM " + table));
  } catch (const std::exception&) {
  }
  std::string columns;
  try {
    // 14 CHAR, 37 VARCHAR; character sets 0 NONE, 1 OCTETS, 2 ASCII, 55 WIN1254.
    for (const auto& row : t.Rows(
             "SELECT TRIM(RF.RDB$FIELD_NAME) || '|' || "
             "IIF(F.RDB$FIELD_TYPE IN (14, 37) AND COALESCE(F.RDB$CHARACTER_SET_ID, 0) NOT IN (0, 1, 2, 55), "
             "F.RDB$FIELD_LENGTH, 0) FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = "
             "RF.RDB$FIELD_SOURCE WHERE RF.RDB$RELATION_NAME = '" + table +
             "' AND F.RDB$COMPUTED_BLR IS NULL ORDER BY RF.RDB$FIELD_POSITION")) {
      const size_t bar = row.find('|');
      const std::string name = row.substr(0, bar), bytes = row.substr(bar + 1);
      columns += columns.empty() ? "" : ", ";
      columns += bytes == "0" ? name : "CAST(" + name + " AS VARCHAR(" + bytes + ") CHARACTER SET OCTETS)";
    }
    return Sorted(t.Rows("SELECT " + columns + " FROM " + table));
  } catch (const std::exception& e) {
    return {Error(e)};
  }
}

// A query's rows, or one row saying why it could not be read.
std::vector<std::string> RowsOrWhy(Conn& t, const std::string& sql) {
  try {
    return Sorted(t.Rows(sql));
  } catch (const std::exception& e) {
    return {Error(e)};
  }
}

// The stock items as "SKOD|STOKADI|RECTIP". A name code page 1254 cannot
// show fails the whole query: then each item's name is read alone, and such
// a name stands as unreadable.
std::vector<std::string> StockRows(Conn& t) {
  try {
    return Sorted(t.Rows("SELECT SKOD, STOKADI, RECTIP FROM STOK"));
  } catch (const std::exception&) {
  }
  std::vector<std::string> rows;
  try {
    for (const std::string& row : t.Rows("SELECT SKOD, RECTIP FROM STOK")) {
      const size_t bar = row.find('|');
      const std::string code = row.substr(0, bar);
      std::string name;
      try {
        // As text, which the server compares in SKOD's own type.
        const std::vector<std::string> names = t.Rows("SELECT STOKADI FROM STOK WHERE SKOD = " + support::Lit(code));
        name = names.empty() ? std::string() : names.front();
      } catch (const std::exception&) {
        name = "<unreadable>";
      }
      rows.push_back(code + "|" + name + row.substr(bar));
    }
  } catch (const std::exception& e) {
    return {Error(e)};
  }
  return Sorted(rows);
}

// Parts of a row of Conn::Rows whose first and last values hold no '|'.
struct StockRow {
  long code;
  std::string name, rectip;
};
std::map<long, StockRow> Stock(const std::vector<std::string>& rows) {
  std::map<long, StockRow> out;
  for (const auto& r : rows) {
    const size_t first = r.find('|'), last = r.rfind('|');
    if (first == std::string::npos || first == last) continue;
    StockRow s{std::stol(r.substr(0, first)), r.substr(first + 1, last - first - 1), r.substr(last + 1)};
    if (s.name == "<null>") s.name.clear();
    if (s.rectip == "<null>") s.rectip.clear();
    out[s.code] = s;
  }
  return out;
}

long long GeneratorValue(const std::vector<std::string>& generators, const std::string& name) {
  for (const auto& g : generators)
    if (g.starts_with(name + "=")) return std::stoll(g.substr(name.size() + 1));
  ADD_FAILURE() << "no generator " << name;
  return -1;
}

// A barcode as the server compares it: trailing blanks do not count.
std::string Compared(const std::string& barcode) {
  const size_t end = barcode.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : barcode.substr(0, end + 1);
}

// The check's report against what the default mode changed, read from the
// target before and after its run and heard by its observer.
void ExpectReportOf(const Outcome& per_row, const transfer::CheckReport& report) {
  const bool completed = per_row.end == RunEnd::kCompleted;
  EXPECT_EQ(report.completed, completed) << "the report's completed";
  if (!completed) return;

  std::vector<std::string> tables;
  for (const auto& t : report.tables) {
    SCOPED_TRACE("the report's " + t.table);
    tables.push_back(t.table);
    if (!per_row.before.content.count(t.table)) continue;
    const std::vector<std::string>& before = per_row.before.content.at(t.table);
    const std::vector<std::string>& after = per_row.after.content.at(t.table);
    std::vector<std::string> kept;
    std::set_intersection(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(kept));
    EXPECT_EQ(t.before, static_cast<long>(before.size()));
    EXPECT_EQ(t.after, static_cast<long>(after.size()));
    EXPECT_EQ(t.unchanged, static_cast<long>(kept.size()));
    EXPECT_EQ(t.added, static_cast<long>(after.size() - kept.size()));
    EXPECT_EQ(t.removed, static_cast<long>(before.size() - kept.size()));
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"}));

  // The prescription types the run changed, by stock code.
  const auto before = Stock(per_row.before.content.at("STOK")), after = Stock(per_row.after.content.at("STOK"));
  std::vector<std::string> changed;
  for (const auto& [code, s] : before) {
    const auto later = after.find(code);
    if (later != after.end() && later->second.rectip != s.rectip)
      changed.push_back(std::to_string(code) + "|" + s.name + "|" + s.rectip + "|" + later->second.rectip);
  }
  EXPECT_EQ(report.prescription_type_changes, static_cast<long>(changed.size()));
  changed.resize(std::min(changed.size(), transfer::kCheckExamples));
  std::vector<std::string> listed;
  for (const auto& c : report.first_prescription_type_changes)
    listed.push_back(std::to_string(c.code) + "|" + c.name + "|" + c.before + "|" + c.after);
  ExpectSameList(listed, changed, "the report's first prescription type changes");

  std::vector<std::string> generators;
  for (const auto& g : report.generators) {
    generators.push_back(g.name);
    EXPECT_EQ(g.before, GeneratorValue(per_row.before.generators, g.name)) << g.name << " before";
    EXPECT_EQ(g.after, GeneratorValue(per_row.after.generators, g.name)) << g.name << " after";
  }
  EXPECT_EQ(generators, (std::vector<std::string>{"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"}));

  std::vector<std::string> failures;
  for (const auto& f : report.failed_writes) failures.push_back(Observer::Failure(f.stage, f.box, f.product));
  ExpectSameList(failures, per_row.failures, "the report's failed writes");

  // The source rows that reached no stock item: those of the stages 1 to 3
  // the default mode did not match; of the diagnoses' first pass those whose
  // barcode is blank or no walked stock item's second barcode.
  long count[4] = {}, blank[4] = {};
  std::set<std::string> second;
  for (const auto& o : per_row.observed)
    if (o.starts_with("second|")) second.insert(Compared(o.substr(7)));
  for (const auto& o : per_row.observed) {
    if (!o.starts_with("unmatched|")) continue;
    const int stage = std::stoi(o.substr(10, 1));
    const std::string barcode = Compared(o.substr(12));
    if (stage < 1 || stage > 4) continue;
    if (barcode.empty()) ++blank[stage - 1];
    if (stage < 4 || barcode.empty() || !second.count(barcode)) ++count[stage - 1];
  }
  ASSERT_EQ(report.unreached.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(report.unreached[i].count, count[i]) << "the report's unreached rows of stage " << i + 1;
    EXPECT_EQ(report.unreached[i].blank, blank[i]) << "the report's blank barcodes of stage " << i + 1;
  }
}

}  // namespace

std::string ModeName(RunMode mode) {
  switch (mode) {
    case RunMode::kPerRowCommit:
      return "default mode";
    case RunMode::kSingleTransaction:
      return "one transaction";
    case RunMode::kCheck:
      return "check";
  }
  return "?";
}

Target Read(Conn& t) {
  Target r;
  for (const auto& table : t.Rows("SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                  "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL"))
    r.tables[table] = TableRows(t, table);
  for (const auto& name : Sorted(t.Rows("SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS "
                                        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0")))
    r.generators.push_back(name + "=" + t.Scalar("SELECT GEN_ID(" + name + ", 0) FROM RDB$DATABASE"));
  // As the check reads them (src/transfer/check.cpp), in the tests' own words.
  r.content["URUNUYARI"] = RowsOrWhy(t, "SELECT SKOD, ACIKLAMA FROM URUNUYARI");
  r.content["URUNTESHIS"] = RowsOrWhy(t, "SELECT SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS");
  r.content["ENDIKASYON"] = RowsOrWhy(t,
      "SELECT E.SKOD, IIF(T.ADI IS NULL, E.ENDID, NULL), T.ADI "
      "FROM ENDIKASYON E LEFT JOIN STOKTANIM T ON T.KAYNO = E.ENDID AND T.TIP = 4");
  r.content["STOKTANIM"] = RowsOrWhy(t, "SELECT ADI FROM STOKTANIM WHERE TIP = 4");
  r.content["STOK"] = StockRows(t);
  return r;
}

std::vector<std::string> Outcome::Shown() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.starts_with("status|") || e.starts_with("box|") || e.starts_with("enable|") || e == "focus")
      out.push_back(e);
  return out;
}

std::vector<std::string> Outcome::Boxes() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.starts_with("box|")) out.push_back(e.substr(4));
  return out;
}

std::vector<std::string> Outcome::Statuses() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.starts_with("status|")) out.push_back(e.substr(7));
  return out;
}

std::vector<std::string> Outcome::Figures() const {
  std::vector<std::string> out;
  for (const auto& s : stats)
    out.push_back(s.name + "|" + std::to_string(s.walked) + "|" + std::to_string(s.written) + "|" +
                  std::to_string(s.skipped) + "|" + std::to_string(s.failed) + "|" + std::to_string(s.interrupted));
  return out;
}

std::vector<std::string> Outcome::Rows(const std::string& sql) const {
  Conn t(target);
  return t.Rows(sql);
}

// An engine kept on a copy of a pharmacy, with the window and the observer
// that record its runs, and a connection of the test's own to the copy's
// target: kept open, it also keeps the database file open between the
// engine's attachments and the reads, which would otherwise open it anew.
class Program {
 public:
  // `source`: the source database the engine reads; empty: the copy's.
  Program(const fs::path& filled, RunMode mode, const Options& options, const std::string& source = {})
      : mode_(mode), options_(options), dir_(std::make_shared<support::TempDir>()) {
    const std::string folder = dir_->folder();
    for (const char* f : {kTargetFile, kSourceFile}) fs::copy_file(filled / f, dir_->path() / f);
    support::WriteFile(folder + "EczConfig.ini", "[ECZ_CONFIG]\r\nDataDir=" + folder + "\r\n" +
                                                     (options.server.empty()
                                                          ? "ServerTip=1\r\n"
                                                          : "ServerTip=2\r\nServerName=" + options.server + "\r\n"));
    target_ = (options.server.empty() ? "" : options.server + ":") + folder + kTargetFile;
    reader_ = std::make_unique<Conn>(target_);
    window_.folder = folder;
    engine_ = std::make_unique<transfer::Engine>(window_, eczlib::LoadSettings());
    source_ = source.empty() ? folder + kSourceFile : source;
    engine_->SetSourcePath(source_);
    // As the console does it: the check made before the target is opened.
    if (mode == RunMode::kCheck) check_.emplace(*engine_);
    opened_ = engine_->OpenTargetDatabase();
    EXPECT_TRUE(opened_) << "the target did not open";
  }

  Conn& target() { return *reader_; }
  const std::string& source_path() const { return source_; }

  // One run on the copy as it stands; `after` is left to the caller.
  Outcome Run() {
    Outcome o;
    o.mode = mode_;
    o.dir = dir_;
    o.target = target_;
    o.opened = opened_;
    o.before = Read(*reader_);
    window_.events.clear();
    Observer observer;
    const auto run = [&] {
      try {
        if (check_) {
          check_->Run();
        } else {
          engine_->SetRunMode(mode_);
          engine_->SetRunObserver(&observer);
          engine_->RunTransfer();
        }
      } catch (const std::exception& e) {
        o.escaped = true;
        o.error = e.what();
        o.kind = transfer::KindOf(e);
        o.explained = transfer::ExplainError(e);
      }
      engine_->SetRunObserver(nullptr);
    };
    if (options_.around)
      options_.around(dir_->folder(), run);
    else
      run();
    o.events = window_.events;
    o.stats = engine_->last_run_stats();
    o.end = engine_->last_run_end();
    o.failure_boxes = engine_->failure_boxes();
    o.state = engine_->target_state();
    if (check_) {
      o.report = check_->report();
      for (const auto& f : o.report->failed_writes) o.failures.push_back(Observer::Failure(f.stage, f.box, f.product));
    } else {
      o.failures = observer.failures;
      o.observed = observer.observed;
    }
    return o;
  }

  // The program's end: what the engine's transaction still holds is
  // committed as it closes.
  void End() {
    check_.reset();
    engine_.reset();
  }

 private:
  RunMode mode_;
  Options options_;
  std::shared_ptr<support::TempDir> dir_;
  std::string target_, source_;
  std::unique_ptr<Conn> reader_;
  Window window_;
  bool opened_ = false;
  std::unique_ptr<transfer::Engine> engine_;
  std::optional<transfer::Check> check_;
};

Outcome RunIn(const fs::path& filled, RunMode mode, const Options& options) {
  Program p(filled, mode, options);
  Outcome o = p.Run();
  // Read once the program has ended, as the pharmacy would find the target.
  p.End();
  o.after = Read(p.target());
  return o;
}

Expectation Expected(const Outcome& per_row, RunMode mode) {
  Expectation e{per_row.events, per_row.after.tables, per_row.after.generators,
                per_row.Figures(), per_row.failures, per_row.observed, per_row.failure_boxes, per_row.state};
  if (mode == RunMode::kPerRowCommit) return e;
  // A check is its run's observer itself: what it hears goes into its
  // report, which ExpectReportOf holds against the default mode's record.
  if (mode == RunMode::kCheck) e.observed.clear();
  const bool completed = per_row.end == RunEnd::kCompleted;
  if (completed) {
    // The runs in one transaction close it when the stages have run: a phase
    // of its own for the window, before the run's end is shown.
    const auto finished = std::find(e.events.rbegin(), e.events.rend(),
                                    std::string("status|") + texts::kRunFinishedStatus);
    if (finished != e.events.rend())
      e.events.insert(finished.base() - 1, mode == RunMode::kCheck ? "closing|0" : "closing|1");
  }
  if (mode == RunMode::kCheck) {
    // A check changed nothing, so it shows no box that says it is done.
    const std::string done = std::string("box|") + texts::kCaptionWarning + "|" + texts::kRunFinishedBox;
    if (completed && !e.events.empty() && e.events.back() == done) e.events.pop_back();
    // And it commits nothing: the target stays as it was.
    e.tables = per_row.before.tables;
    e.state = TargetState::kUnchanged;
  } else if (completed) {
    // Committed once, at the end.
    e.state = TargetState::kCommitted;
  } else {
    // A run in one transaction that does not complete is rolled back.
    e.tables = per_row.before.tables;
    e.state = TargetState::kUnchanged;
  }
  // The generators are not transactional: wherever a run in one transaction
  // ends, and for a check too, they stand where the default mode's run took
  // them.
  return e;
}

void ExpectSameList(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                    const std::string& what) {
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  EXPECT_TRUE(i == expected.size() && actual.size() == expected.size())
      << what << " part at " << i << " of " << expected.size() << ":\n  expected: "
      << (i < expected.size() ? expected[i] : "(end)") << "\n  given:    " << (i < actual.size() ? actual[i] : "(end)");
}

void ExpectAgree(const Outcome& per_row, const Outcome& other) {
  SCOPED_TRACE(ModeName(other.mode) + " against the default mode");
  // The same start, or the comparison means nothing.
  EXPECT_TRUE(support::SameContent(other.before.tables, per_row.before.tables)) << "the target before the run";
  ExpectSameList(other.before.generators, per_row.before.generators, "the generators before the run");
  const Expectation e = Expected(per_row, other.mode);
  EXPECT_EQ(other.opened, per_row.opened) << "the target's opening";
  ExpectSameList(other.events, e.events, "the window's record");
  EXPECT_TRUE(support::SameContent(other.after.tables, e.tables)) << "the target's tables";
  ExpectSameList(other.after.generators, e.generators, "the generators");
  ExpectSameList(other.Figures(), e.figures, "the stages' figures");
  ExpectSameList(other.failures, e.failures, "the failed writes");
  ExpectSameList(other.observed, e.observed, "the observer's record");
  EXPECT_EQ(static_cast<int>(other.end), static_cast<int>(per_row.end)) << "the run's end (transfer::RunEnd)";
  EXPECT_EQ(other.escaped, per_row.escaped) << other.error;
  EXPECT_EQ(other.error, per_row.error) << "the error that ended the run";
  EXPECT_EQ(static_cast<int>(other.kind), static_cast<int>(per_row.kind)) << "the error's kind (transfer::ErrorKind)";
  EXPECT_EQ(other.explained, per_row.explained) << "the operator's line about the error";
  EXPECT_EQ(other.failure_boxes, e.failure_boxes) << "the failure boxes";
  EXPECT_EQ(static_cast<int>(other.state), static_cast<int>(e.state)) << "the target's state (transfer::TargetState)";
  if (other.mode == RunMode::kCheck) {
    if (other.report)
      ExpectReportOf(per_row, *other.report);
    else
      ADD_FAILURE() << "the check gave no report";
  }
}

const Outcome& Runs::in(RunMode mode) const {
  return mode == RunMode::kPerRowCommit ? per_row : mode == RunMode::kSingleTransaction ? single : check;
}

Runs RunEveryMode(const fs::path& filled, const Options& options) {
  Runs r{RunIn(filled, RunMode::kPerRowCommit, options), RunIn(filled, RunMode::kSingleTransaction, options),
         RunIn(filled, RunMode::kCheck, options)};
  ExpectAgree(r.per_row, r.single);
  ExpectAgree(r.per_row, r.check);
  return r;
}

Programs::Programs(const fs::path& filled, const Options& options) {
  for (RunMode mode : {RunMode::kPerRowCommit, RunMode::kSingleTransaction, RunMode::kCheck})
    programs_.push_back(std::make_unique<Program>(filled, mode, options,
                                                  programs_.empty() ? "" : programs_[0]->source_path()));
}

Programs::~Programs() = default;

Runs Programs::RunEveryMode(const std::function<void(Conn& target)>& fill_target,
                            const std::function<void(Conn& source)>& fill_source) {
  {
    Conn source(programs_[0]->source_path());
    fill_source(source);
  }
  Outcome outcomes[3];
  for (size_t i = 0; i < 3; ++i) {
    Program& p = *programs_[i];
    fill_target(p.target());
    outcomes[i] = p.Run();
    outcomes[i].after = Read(p.target());
  }
  Runs r{outcomes[0], outcomes[1], outcomes[2]};
  ExpectAgree(r.per_row, r.single);
  ExpectAgree(r.per_row, r.check);
  return r;
}

}  // namespace modes
