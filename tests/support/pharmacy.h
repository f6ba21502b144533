#pragma once
// A pharmacy on disk with the engine's target database open: ECZANE.FDB,
// DATA.FDB and EczConfig.ini in a temporary folder, the engine pointed at
// them, and separate connections of the test's own to set up and inspect both
// databases (the embedded engine lets one process attach a file twice).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/text.h"
#include "eczlib/settings.h"
#include "support.h"
#include "transfer/engine.h"

namespace support {

// A database value that may be null.
using Opt = std::optional<std::string>;

inline std::string SqlValue(const Opt& utf8) { return utf8 ? Lit(*utf8) : std::string("NULL"); }

// A stock item of the target, and a diagnosis row of the source.
inline void AddStock(Conn& target, int skod, const Opt& name, const Opt& barcode1, const Opt& barcode2) {
  target.Exec("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (" + std::to_string(skod) + ", " +
              SqlValue(name) + ", " + SqlValue(barcode1) + ", " + SqlValue(barcode2) + ")");
}
inline void AddSourceDiagnosis(Conn& source, const Opt& barcode, const Opt& doctor, const Opt& text) {
  source.Exec("INSERT INTO URUNTESHIS (BARKOD, DOKTOR, ACIKLAMA) VALUES (" + SqlValue(barcode) + ", " +
              SqlValue(doctor) + ", " + SqlValue(text) + ")");
}

class Pharmacy {
 public:
  Pharmacy() : engine(window, eczlib::LoadSettings()) {
    CreatePharmacy(dir);
    window.folder = dir.folder();
    engine.SetSourcePath(source_path());
    if (!engine.OpenTargetDatabase()) throw std::runtime_error("the pharmacy's database did not open");
    window.events.clear();
  }

  std::string target_path() const { return dir.folder() + "ECZANE.FDB"; }
  std::string source_path() const { return dir.folder() + "DATA.FDB"; }

  // Opened on first use, so that a test can still replace DATA.FDB before.
  Conn& target() {
    if (!target_) target_ = std::make_unique<Conn>(target_path());
    return *target_;
  }
  Conn& source() {
    if (!source_) source_ = std::make_unique<Conn>(source_path());
    return *source_;
  }

  void AddStock(int skod, const Opt& name, const Opt& barcode1, const Opt& barcode2) {
    support::AddStock(target(), skod, name, barcode1, barcode2);
  }
  void AddSourceDiagnosis(const Opt& barcode, const Opt& doctor, const Opt& text) {
    support::AddSourceDiagnosis(source(), barcode, doctor, text);
  }

  TempDir dir;
  RecordingWindow window;
  transfer::Engine engine;

 private:
  std::unique_ptr<Conn> target_;
  std::unique_ptr<Conn> source_;
};

// The client's message for a statement that must fail, as the engine passes it
// on to the operator; the statement's work is undone. Values given as text
// parameters fail the way the engine's bound values do.
inline std::string ClientError(Conn& c, const std::string& sql,
                               const std::vector<std::pair<std::string, std::string>>& texts = {}) {
  std::string message;
  try {
    fb::Statement s(c.db(), c.tr(), sql);
    for (const auto& [name, value] : texts) s.SetParamText(name, value);
    s.Execute();
  } catch (const fb::Error& e) {
    message = fb::MessageToUtf8(e.what());
  }
  c.Rollback();
  if (message.empty()) ADD_FAILURE() << "expected to fail: " << sql;
  return message;
}

// The window's record of a run that got through the purge and all stages,
// with `during` (full events: "status|...", "box|...") between its start and
// its end.
inline std::vector<std::string> CompletedRunEvents(const std::vector<std::string>& during) {
  // The operator's texts are spelled out here rather than taken from the
  // program, so that a changed text shows.
  std::vector<std::string> events{"enable|0", "status|İşlem Yapılıyor, Lütfen Bekleyiniz"};
  events.insert(events.end(), during.begin(), during.end());
  events.insert(events.end(), {"status|İşlem Tamamlandı", "enable|1", "status|", "box|Uyarı|İşlem Tamam"});
  return events;
}

}  // namespace support
