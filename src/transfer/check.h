#pragma once
// What a run would change in the pharmacy's database, without changing it:
// the run itself, in one transaction that is rolled back at its end, with a
// look at the target before the purge and before the rollback.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "transfer/engine.h"

namespace transfer {

struct TableChange {
  std::string table;  // the target table, as the operator knows it
  std::string title;  // its Turkish name
  long before = 0, after = 0;
  long added = 0, removed = 0, unchanged = 0;
};

struct PrescriptionTypeChange {
  std::int32_t code = 0;
  std::string name;  // UTF-8
  std::string before, after;  // the RECTIP as read; empty for null
};

struct Unreached {
  int stage = 0;
  std::string title;
  long count = 0;                  // every source row that reaches no stock item
  long blank = 0;                  // of which with a blank barcode (null, empty or blanks)
  std::vector<std::string> first;  // distinct UTF-8 barcodes, as read; blanks not among them
};

struct FailedWriteReport {
  int stage = 0;
  std::string box;  // the box's text (UTF-8), as shown
  Product product;  // the stock item the row was written for
};

// A key generator the check moved: a rollback does not put it back.
struct GeneratorMove {
  std::string name;
  long long before = 0, after = 0;
};

struct CheckReport {
  bool completed = false;
  // Why a check did not complete: the reason's text as standard error shows
  // it, without the program's name or a box's caption before it. A report
  // that did not complete has no figures: its JSON gives them as null.
  std::string error;
  std::vector<TableChange> tables;
  long prescription_type_changes = 0;
  std::vector<PrescriptionTypeChange> first_prescription_type_changes;
  std::vector<Unreached> unreached;  // stages 1 to 4
  std::vector<FailedWriteReport> failed_writes;
  // The four generators of the written tables, before the purge and at the
  // run's end.
  std::vector<GeneratorMove> generators;
  // The pharmacy's database the check opened, as handed to the client
  // (server:path or a file); empty when none was opened.
  std::string target;
  // Whether a run would change anything in the target.
  bool Changes() const;
};

// The line that ends a check that did not complete.
inline constexpr const char* kCheckNotCompletedLine = "Denetim tamamlanamadı: veritabanında hiçbir şey değiştirilmedi.";

// How many examples a report lists of each kind.
inline constexpr size_t kCheckExamples = 10;

// Runs a check on an engine whose target database is open: the engine's run in
// check mode, watched. Errors that end the run escape as they do from a run.
// While it lives, both databases are attached without the header items of the
// connection (fb::ConnectParams::header_items), so that a check writes nothing
// there either: it is made before the target is opened.
class Check : public RunObserver {
 public:
  explicit Check(Engine& engine);
  ~Check() override;
  Check(const Check&) = delete;
  Check& operator=(const Check&) = delete;

  // The whole check; the report says whether it completed.
  const CheckReport& Run();
  const CheckReport& report() const { return report_; }

  // RunObserver
  void BeforePurge() override;
  void Unmatched(int stage, const std::string& barcode_win1254) override;
  void SecondBarcode(const std::string& barcode2_win1254) override;
  void FailedWrite(int stage, const std::string& text, const Product& product) override;
  void BeforeEnd() override;

 private:
  struct Snapshot {
    std::vector<std::unordered_map<std::string, long>> tables;  // content -> rows
    std::map<std::int32_t, std::string> stock;  // code -> RECTIP
    std::vector<std::pair<std::string, long long>> generators;          // name -> value
  };
  Snapshot Read();
  // A stock item's name as stored (WIN1254), read in the run's transaction.
  std::string StockName(std::int32_t code);
  void Compare(const Snapshot& before, const Snapshot& after);
  // The diagnosis rows that neither pass brings to a stock item.
  void SettleDiagnoses();

  Engine& engine_;
  bool header_items_;
  std::unique_ptr<fb::Statement> query_;  // on the target, in the run's transaction
  Snapshot before_;
  CheckReport report_;
  // The first pass's misses, by barcode as the server compares it (trailing
  // blanks do not count), in the order first met, with their rows.
  std::vector<std::pair<std::string, std::string>> diagnosis_misses_;  // key, barcode as read
  std::unordered_map<std::string, long> diagnosis_miss_rows_;
  std::unordered_set<std::string> second_barcodes_;
  // The barcodes listed so far, per stage: a barcode is listed once however
  // many of its rows miss.
  std::unordered_set<std::string> listed_[kStageCount];
};

// The report as Turkish text for the console, its lines at most 79
// characters wide (a value longer than a line on a line of its own), and as
// one JSON document.
std::string CheckReportText(const CheckReport& report);
std::string CheckReportJson(const CheckReport& report);

}  // namespace transfer
