#include "model.h"

#include <cstdio>
#include <exception>
#include <set>

#include "db/client.h"
#include "db/database.h"
#include "db/statement.h"
#include "db/text.h"
#include "db/transaction.h"
#include "eczlib/settings.h"
#include "transfer/catalogue.h"
#include "transfer/texts.h"

namespace bench {

namespace {

double Get(const std::map<std::string, double>& figures, const std::string& key) {
  const auto it = figures.find(key);
  return it == figures.end() ? 0 : it->second;
}

// The run lock (transfer::RunLock): before the run, the commit of the
// target's open transaction, the start of the one that reserves the purged
// tables, and the execute of the statement that sets the run's mark; after
// the last stage's figures, the rollback that frees the reservation, the
// start of the next transaction and the execute that clears the mark.
constexpr double kLockCallsBefore = 3;
constexpr double kLockCallsAfter = 3;

// Prepares a run needs: every statement text it uses once, and a text
// again wherever a statement that another text took in between, or a second
// cursor, needs it.
int PreparesNeeded(bool single) {
  std::set<std::string> texts = {
      // The run's mark, set and cleared (RunLock).
      catalogue::kSetRunMark, catalogue::kClearRunMark,
      // The run plan's questions (the target's one-off questions, QASK): the stock
      // table's column types, whether its codes can repeat.
      catalogue::kStockColumns, catalogue::kUniqueStockCode,
      // The four source walks and the second pass's source lookup.
      catalogue::kQRECETETIPI, catalogue::kQURUNUYARI, catalogue::kQURUNENDIKASYON, catalogue::kQURUNTESHIS,
      catalogue::QTESHISBAKText(true),
      // The stock lookups (the sample's SKOD is a unique integer: the
      // sort-matches texts), the second barcode's own included, and the
      // second pass's stock walk.
      catalogue::QARAText(true, true, true), catalogue::QARA2Text(true, true), catalogue::QGEN1Text(true, true),
      catalogue::QSTOKBARKOD2Text(true),
      // The writes.
      catalogue::kQUPDATESTOK, catalogue::kQINSUYARI, catalogue::kQINSSTOKTANIM, catalogue::kQINSENDIKASYON,
      catalogue::kQINSTESHIS,
      // The tests before a write and the indication name lookup.
      catalogue::kQGEN_WarningCheck, catalogue::kQGEN_IndicationCheck, catalogue::kQKONTROL_IndicationName,
      catalogue::kQTESHISARA};
  if (!single) {
    // QGEN holds one text at a time: before the purge
    // it prepares the indication check, then the warning check; the
    // indication stage prepares its check again.
    return static_cast<int>(texts.size()) + 1;
  }
  // In one transaction: the plan's further questions (triggers, the tested
  // columns and tables, how names compare) and the registration that
  // answers with its key.
  for (const char* t : {catalogue::kTriggersOnWrittenTables, catalogue::kTestedColumns, catalogue::kPlainTestedTables,
                        catalogue::kNameCollation})
    texts.insert(t);
  texts.insert(catalogue::kQINSSTOKTANIM_Key);
  // The sample's barcode columns compare as their bytes, so the stock
  // lookups are answered from one read of STOK (RunPlan::map_stock_lookups):
  // the plan's question on the stock columns, and the read.
  texts.insert(catalogue::kStockLookupColumns);
  texts.insert(catalogue::QSTOKOKUText("BARKOD1", "BARKOD2"));
  // The batch statements: five write batches (prescription types, names
  // registered ahead, warnings, links, diagnoses), the four inserts with
  // their key bound (a refused part's write again, on its own), one lookup
  // batch (the names; the stock lookups' are not run beside the map). The
  // walks read ahead on their own cursors, which need no text of their own.
  const int batches = 5 + 4 + 1;
  // The source walks counted before the purge, instead of walked.
  for (const char* walk : {catalogue::kQRECETETIPI, catalogue::kQURUNUYARI, catalogue::kQURUNENDIKASYON,
                           catalogue::kQURUNTESHIS})
    texts.insert(catalogue::CountOf(walk));
  return static_cast<int>(texts.size()) + batches;
}

}  // namespace

int SourceCounts(const std::string& folder) {
  try {
    const eczlib::Settings settings = eczlib::LoadSettings();
    fb::Client client(settings.client_library);
    fb::Database db(client);
    fb::Transaction tr(db);
    db.SetName(folder + texts::kSourceFileName);
    db.SetParams(eczlib::ConnectParamsFrom(settings));
    db.Connect();
    tr.Start();
    // A diagnosis text read from its blob: open, its total length, one
    // segment call per 32,768 bytes (the segments the texts are stored in),
    // close; a missing text costs nothing.
    fb::Statement q(db, tr,
                    "SELECT CAST(COALESCE(SUM(3 + CEILING(OCTET_LENGTH(ACIKLAMA) / 32768.0)), 0) AS INTEGER) AS N "
                    "FROM URUNTESHIS WHERE ACIKLAMA IS NOT NULL");
    q.Open();
    const long calls = q.FieldInt("N");
    q.Close();
    tr.Commit();
    db.CommitAndDisconnect();
    std::printf("RESULT walk_blob_calls=%ld\n", calls);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "aktarim-bench: %s\n", fb::MessageToUtf8(e.what()).c_str());
    return 1;
  }
}

void CompleteModel(std::map<std::string, double>& figures, const std::map<std::string, double>& source, bool single) {
  // The diagnosis stage reads every source row's text; in the default mode
  // the walks before the purge read every value as its stage will, so every
  // diagnosis text is read there too.
  const double texts = Get(source, "walk_blob_calls");
  const double before = (single ? 0 : texts) + kLockCallsBefore;
  figures["purge.expected"] += before;
  figures["s4.expected"] += texts;
  figures["expected"] += before + texts + kLockCallsAfter;
  figures["prepares_needed"] = PreparesNeeded(single);
}

}  // namespace bench
