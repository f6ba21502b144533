#include "engine.h"
#include "text.h"
#include "texts.h"

namespace transfer {

// ------------------------------------------------------------ writes

void Engine::ClearParams(fb::Statement& statement) {
  for (size_t i = 0; i < statement.ParamCount(); ++i) statement.SetParamNull(i);
}

void Engine::CommitWrite() {
  if (!OneTransaction()) IBTR.CommitRetaining();
}

void Engine::ReportFailedWrite(const char* failure_text, const std::exception& error) {
  // In one transaction there is nothing to undo: the statement that failed
  // left nothing behind, and everything before it belongs to the run. But a
  // write that failed because the connection is gone is no refused row: the
  // rollback would meet that in the other mode and end the run; here the
  // server is asked once, with the same effect.
  if (!OneTransaction())
    IBTR.RollbackRetaining();
  else
    IBDB.Ping();
  const std::string text = std::string(failure_text) + "\r" + fb::MessageToUtf8(error.what());
  // Counted once its box is shown: a console asked to stop shows none (the
  // write failed because its call was cancelled), and the row is then the
  // one under way when the run stopped, not a failed write.
  window_.FailedWriteProduct(product_);
  window_.ShowModalMessage(text, texts::kCaptionAttention);
  if (!stats_.empty()) ++stats_.back().failed;
  ++failure_boxes_;
  if (observer_) observer_->FailedWrite(stage_, text, product_);
}

bool Engine::PerRecordWrite(fb::Statement& statement, const std::vector<std::pair<std::string, std::string>>& texts,
                            const std::vector<std::pair<std::string, std::int32_t>>& integers,
                            const char* failure_text) {
  statement.Close();
  ClearParams(statement);
  CommitWrite();
  for (const auto& [name, value] : texts) statement.SetParamText(name, value);
  for (const auto& [name, value] : integers) statement.SetParamInt(name, value);
  try {
    statement.Execute();
  } catch (const std::exception& e) {
    ReportFailedWrite(failure_text, e);
    return false;
  }
  CommitWrite();
  if (!stats_.empty()) ++stats_.back().written;
  return true;
}

int Engine::WarningExists(std::int32_t stock_code) {
  QGEN.Close();
  QGEN.SetText(catalogue::kQGEN_WarningCheck);
  QGEN.SetParamInt("SKOD", stock_code);
  // At most one warning per stock item (the stage writes one only where none
  // is): a singleton, unless there are more after all.
  QGEN.OpenSingleton();
  return QGEN.RecNo();
}

int Engine::IndicationExists(std::int32_t stock_code, std::int32_t indication_id) {
  QGEN.Close();
  QGEN.SetText(catalogue::kQGEN_IndicationCheck);
  QGEN.SetParamInt("SKOD", stock_code);
  QGEN.SetParamInt("ENDID", indication_id);
  // One link per pair, as the stage writes one only where none is.
  QGEN.OpenSingleton();
  return QGEN.RecNo();
}

bool Engine::InsertDiagnosis(std::int32_t stock_code, const std::string& description, const std::string& doctor) {
  QINSTESHIS.Close();
  ClearParams(QINSTESHIS);
  QINSTESHIS.SetParamText("ACIKLAMA", description);
  QINSTESHIS.SetParamText("DOKTOR", doctor);
  QINSTESHIS.SetParamInt("SKOD", stock_code);
  try {
    QINSTESHIS.Execute();
  } catch (const std::exception& e) {
    ReportFailedWrite(texts::kDiagnosisFailed, e);
    return false;
  }
  return true;
}

bool Engine::DiagnosisCovered(std::int32_t stock_code, const std::string& barcode2) {
  if (FindStockByBarcode1(barcode2) != 0) return true;
  QTESHISARA.Close();
  QTESHISARA.SetParamInt("SKOD", stock_code);
  QTESHISARA.Open();
  return !QTESHISARA.Eof();
}

}  // namespace transfer
