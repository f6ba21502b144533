#pragma once
// The run's stages, described once, in the order a run takes them: what each
// walks and reads, how its rows reach a stock item, what it writes, what the
// time left weighs its rows at. (The tables a stage writes are named in the
// purge, the trigger question and the tested tables' question of
// catalogue.h.) The engine's walks, the preparation before
// the purge, the report's figures, the time left, the check and both front
// ends read this table, so that a stage is added here and in the loop that
// says what it does with a row (engine.cpp), not in a dozen places. The
// diagnosis stage's second pass is a phase of its own here, shown to the
// operator under the diagnosis stage's number.
#include <array>
#include <cstddef>

#include "transfer/texts.h"

namespace transfer {

// How a stage's row reaches a stock item.
enum class StockBy {
  kEitherBarcode,  // the source row's barcode, as the first or the second barcode (QARA)
  kFirstBarcode,   // the source row's barcode, as the first barcode only (QGEN1)
  kWalk,           // the walk's rows are the stock items themselves
};

// Seconds per row of a phase relative to a prescription type row of the
// same run: the expected weight, and the least and the most measured
// (time_left.cpp says how).
struct RowWeight {
  double mid, low, high;
};

struct Stage {
  std::size_t phase;  // its place in kStages, the order a run takes them
  int number;         // as the operator counts the stages, 1 to kStageCount
  const char* name;   // the status line's and the summary's
  // The walk: of the source (the statement named `walk`, catalogue.h), or,
  // for the second pass, the target's stock items (QSTOKBARKOD2).
  bool walks_source;
  const char* walk;
  // The columns a row is read by: as text, and the one read as an integer.
  std::array<const char*, 3> text_columns;
  const char* integer_column;
  // The column whose values the stock lookups' batches read ahead.
  const char* read_ahead;
  StockBy stock_by;
  const char* status_prefix;     // the status line's, before the stock item
  const char* failure_text;      // a failed write's box
  bool stock_items;              // its rows walked and skipped count stock items, not source rows
  RowWeight per_row_commit;      // the time left's weights, default mode
  RowWeight one_transaction;     // and in one transaction
};

inline constexpr int kStageCount = 4;

inline constexpr std::array<Stage, 5> kStages = {{
    {0, 1, texts::kStagePrescriptionTypes, true, "QRECETETIPI", {"BARKOD"}, "RECTIP", "BARKOD",
     StockBy::kEitherBarcode, texts::kStockPrefix, texts::kPrescriptionTypeFailed, false, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
    {1, 2, texts::kStageWarnings, true, "QURUNUYARI", {"BARKOD", "ACIKLAMA"}, nullptr, "BARKOD",
     StockBy::kEitherBarcode, texts::kStockPrefixWarning, texts::kWarningFailed, false, {1.5, 1.1, 2.1}, {0.75, 0.35, 1.4}},
    {2, 3, texts::kStageIndications, true, "QURUNENDIKASYON", {"BARKOD", "ACIKLAMA"}, nullptr, "BARKOD",
     StockBy::kEitherBarcode, texts::kStockPrefix, texts::kIndicationFailed, false, {1.8, 1.35, 2.35}, {1.1, 0.55, 2.3}},
    {3, 4, texts::kStageDiagnoses, true, "QURUNTESHIS", {"BARKOD", "DOKTOR", "ACIKLAMA"}, nullptr, "BARKOD",
     StockBy::kFirstBarcode, texts::kStockPrefix, texts::kDiagnosisFailed, false, {1.6, 1.3, 2.0}, {0.9, 0.4, 2.0}},
    {4, 4, texts::kStageDiagnoses2, false, "QSTOKBARKOD2", {"BARKOD2", "STOKADI"}, "SKOD", "BARKOD2",
     StockBy::kWalk, texts::kStockPrefix, texts::kDiagnosisFailed, true, {2.2, 1.55, 2.65}, {1.5, 1.0, 2.5}},
}};

inline constexpr const Stage& kPrescriptionTypes = kStages[0];
inline constexpr const Stage& kWarnings = kStages[1];
inline constexpr const Stage& kIndications = kStages[2];
inline constexpr const Stage& kDiagnoses = kStages[3];
inline constexpr const Stage& kDiagnosesBySecondBarcode = kStages[4];

}  // namespace transfer
