/*
 * Turns a run's mode and answers from the target's catalogue into the flags that allow or forbid
 * each fast path. ReadRunPlan works from the general to the particular: the mode and the triggers
 * decide whether batches are possible at all, and only then are the finer questions about single
 * tables and columns asked. Each question goes through the same OneOffQuestions statement, so an
 * answer has to be read out before the next one is asked.
 */
#include "transfer/run_plan.h"

#include <set>
#include <string>

#include "db/column.h"
#include "transfer/catalogue.h"

namespace transfer {

namespace {

// Whether a count on the target's catalogue finds anything.
bool Any(OneOffQuestions& target, const char* count) {
  fb::Statement& q = target.Ask(count);
  q.OpenSingleton();
  const bool any = q.FieldInt("N") > 0;
  q.Close();
  return any;
}

// Whether the stock lookups may be answered from one read of STOK, as far as
// its columns decide it (RunPlan::map_stock_lookups); each barcode column's
// bytes into `plan`.
bool StockComparesAsBytes(OneOffQuestions& target, RunPlan& plan) {
  namespace codes = fb::system_codes;
  constexpr int kCharsetNone = 0, kCharsetAscii = 2, kCharsetWin1254 = 55;
  fb::Statement& q = target.Ask(catalogue::kStockLookupColumns);
  // Counts the catalogue's rows, because a column the target lacks gives no row and so could not
  // clear `bytes`. With three rows found the answer is no, even if all three pass.
  int seen = 0;
  bool bytes = true;
  for (q.Open(); !q.Eof(); q.Next()) {
    ++seen;
    if (q.FieldInt("COMPUTED") != 0) bytes = false;
    const std::string name = q.FieldText("NAME");
    // The other columns only have to exist and be stored, as barcodes alone are compared by their
    // bytes.
    if (name != "BARKOD1" && name != "BARKOD2") continue;
    const int type = q.FieldInt("FIELD_TYPE"), charset = q.FieldInt("CHARACTER_SET_ID");
    RunPlan::BarcodeBytes& column = name == "BARKOD1" ? plan.barcode1_bytes : plan.barcode2_bytes;
    column.length = q.FieldInt("FIELD_LENGTH");
    column.pad = charset == codes::kCharsetOctets ? '\0' : ' ';
    column.octets_char = charset == codes::kCharsetOctets && type == codes::kFieldChar;
    if ((type != codes::kFieldChar && type != codes::kFieldVarchar) || q.FieldInt("COLLATION_ID") != 0 ||
        (charset != kCharsetNone && charset != codes::kCharsetOctets && charset != kCharsetAscii &&
         charset != kCharsetWin1254) ||
        column.length <= 0)
      bytes = false;
  }
  q.Close();
  return bytes && seen == 4;
}

}  // namespace

RunPlan ReadRunPlan(RunMode mode, OneOffQuestions& target) {
  RunPlan plan;
  plan.one_transaction = mode != RunMode::kPerRowCommit;
  // `stock` is the shared statement itself, not a copy. Its three column types must be read before
  // Any sets another text, which is why SKOD's type stands left of the && below.
  fb::Statement& stock = target.Ask(catalogue::kStockColumns);
  plan.barcode1_is_text = stock.FieldType("BARKOD1").IsText();
  plan.barcode2_is_text = stock.FieldType("BARKOD2").IsText();
  // An exact number orders as SKOD+0 does (a text would order as numbers),
  // and only codes that cannot repeat leave no tie to come out otherwise.
  plan.sort_matches = stock.FieldType("SKOD").IsExactNumber() && Any(target, catalogue::kUniqueStockCode);
  // For example, kCheck with a trigger found gives savepoints and no batches, without one batches
  // and no savepoints; kPerRowCommit gives neither and skips the question.
  plan.triggers_may_fire = plan.one_transaction && Any(target, catalogue::kTriggersOnWrittenTables);
  plan.batch_lookups = plan.one_transaction && !plan.triggers_may_fire;
  plan.savepoint_registrations = plan.one_transaction && !plan.batch_lookups;
  // The fields not yet set keep their false defaults.
  if (!plan.batch_lookups) return plan;
  plan.map_stock_lookups = plan.sort_matches && StockComparesAsBytes(target, plan);

  fb::Statement& tested = target.Ask(catalogue::kTestedColumns);
  bool exact[4] = {};
  const char* columns[] = {"UYARI_SKOD", "ENDIKASYON_SKOD", "ENDIKASYON_ENDID", "TESHIS_SKOD"};
  // Copied into `exact` now, since the next Ask replaces the text that `tested` refers to. The
  // indexes follow `columns`: 1 and 2 are the link's two halves and are needed together.
  for (int i = 0; i < 4; ++i) exact[i] = tested.FieldType(columns[i]).HoldsEveryInt32();
  std::set<std::string> plain;
  fb::Statement& tables = target.Ask(catalogue::kPlainTestedTables);
  for (tables.Open(); !tables.Eof(); tables.Next()) plain.insert(tables.FieldText("T"));
  tables.Close();
  plan.answer_warning_tests = exact[0] && plain.count("URUNUYARI");
  plan.answer_link_tests = exact[1] && exact[2] && plain.count("ENDIKASYON");
  plan.answer_diagnosis_tests = exact[3] && plain.count("URUNTESHIS");

  if (plain.count("STOKTANIM")) {
    fb::Statement& name = target.Ask(catalogue::kNameCollation);
    name.OpenSingleton();
    const int collation = name.FieldInt("COLLATION_ID"), charset = name.FieldInt("CHARACTER_SET_ID");
    const int type = name.FieldInt("FIELD_TYPE");
    name.Close();
    namespace codes = fb::system_codes;
    plan.local_names = collation == 0 && charset != codes::kCharsetOctets &&
                       (type == codes::kFieldChar || type == codes::kFieldVarchar);
  }
  plan.register_ahead = plan.local_names;
  return plan;
}

}  // namespace transfer
