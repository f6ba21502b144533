#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "catalogue.h"
#include "eczlib.h"
#include "text.h"
#include "texts.h"

namespace transfer {

namespace {

// The tables a check compares by content, in the order it reports them.
struct Compared {
  const char* table;
  const char* title;
  const char* sql;
};
const Compared kCompared[] = {
    {"URUNUYARI", "Ödeme uyarıları", catalogue::kCheckWarnings},
    {"URUNTESHIS", "Teşhisler", catalogue::kCheckDiagnoses},
    {"ENDIKASYON", "Endikasyon bağlantıları", catalogue::kCheckLinks},
    {"STOKTANIM", "Endikasyon adları", catalogue::kCheckIndicationNames},
};

const char* const kStageTitles[] = {texts::kStagePrescriptionTypes, texts::kStageWarnings, texts::kStageIndications,
                                    texts::kStageDiagnoses};

// One field of a row's content: whether it is null, then its length, then its
// bytes, so that no two different rows give the same text whatever bytes
// their values hold.
void AddField(std::string& key, char kind, const std::string& value) {
  key += kind;
  key += std::to_string(value.size());
  key += ':';
  key += value;
}
void AddField(std::string& key, bool null, const std::string& value) {
  if (null)
    key += 'N';
  else
    AddField(key, 'V', value);
}

std::string Json(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A barcode as the server compares it: trailing blanks do not count.
std::string ComparedBarcode(const std::string& barcode) {
  const size_t end = barcode.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : barcode.substr(0, end + 1);
}

// A value for the terminal: control characters (C0, DEL, C1) and NUL shown
// as escapes, never written raw; an empty value shown as "(boş)".
std::string Shown(const std::string& utf8) {
  if (utf8.empty()) return "(boş)";
  std::string out;
  char buf[16];
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7f) {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else if (c == 0xc2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9f) {
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned char>(utf8[i + 1]));
      out += buf;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A box's text: its lines as lines, indented under the first, each shown
// as a value.
std::string ShownBox(const std::string& box) {
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t end = box.find('\r', start);
    const std::string line = box.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (start) out += "\n    ";
    if (!line.empty()) out += Shown(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// "  ... (toplam N)" after a list that shows only its first entries.
std::string More(long total, size_t shown) {
  return total > static_cast<long>(shown) ? "  ... (toplam " + std::to_string(total) + ")\n" : std::string();
}

// A RECTIP as JSON: a number as it stands, anything else as text.
std::string JsonValue(const std::string& value) {
  if (value.empty()) return "null";
  const bool number = value.find_first_not_of("-0123456789") == std::string::npos && value != "-";
  return number ? value : Json(value);
}


}  // namespace

bool CheckReport::Changes() const {
  if (prescription_type_changes > 0) return true;
  return std::any_of(tables.begin(), tables.end(),
                     [](const TableChange& t) { return t.added > 0 || t.removed > 0; });
}

Check::Check(Engine& engine) : engine_(engine), query_(engine.IBDB, engine.IBTR) {}

Check::~Check() { engine_.SetRunObserver(nullptr); }

const CheckReport& Check::Run() {
  report_ = CheckReport{};
  for (int stage = 1; stage <= 4; ++stage) report_.unreached.push_back({stage, kStageTitles[stage - 1], 0, 0, {}});
  const RunMode mode = engine_.run_mode();
  // Put back as it was however the run ends.
  struct Restore {
    Engine& engine;
    RunMode mode;
    ~Restore() {
      engine.SetRunMode(mode);
      engine.SetRunObserver(nullptr);
    }
  } restore{engine_, mode};
  engine_.SetRunMode(RunMode::kCheck);
  engine_.SetRunObserver(this);
  for (auto& listed : listed_) listed.clear();
  diagnosis_misses_.clear();
  diagnosis_miss_rows_.clear();
  second_barcodes_.clear();
  engine_.Button1Click();
  report_.completed = engine_.last_run_end() == RunEnd::kCompleted;
  if (report_.completed) SettleDiagnoses();
  return report_;
}

void Check::BeforePurge() { before_ = Read(); }

void Check::BeforeEnd() { Compare(before_, Read()); }

void Check::Unmatched(int stage, const std::string& barcode_win1254) {
  if (stage < 1 || stage > 4) return;
  Unreached& u = report_.unreached[static_cast<size_t>(stage - 1)];
  const std::string key = ComparedBarcode(barcode_win1254);
  if (stage == 4 && !key.empty()) {
    // Known only after the second pass: whether a stock item carries it as
    // its second barcode.
    if (diagnosis_miss_rows_[key]++ == 0) diagnosis_misses_.emplace_back(key, barcode_win1254);
    return;
  }
  ++u.count;
  if (key.empty())
    ++u.blank;
  else if (u.first.size() < kCheckExamples && listed_[static_cast<size_t>(stage - 1)].insert(key).second)
    u.first.push_back(fb::Win1254ToUtf8(barcode_win1254));
}

void Check::SecondBarcode(const std::string& barcode2_win1254) {
  second_barcodes_.insert(ComparedBarcode(barcode2_win1254));
}

void Check::SettleDiagnoses() {
  Unreached& u = report_.unreached[3];
  for (const auto& [key, barcode] : diagnosis_misses_) {
    if (second_barcodes_.count(key)) continue;
    u.count += diagnosis_miss_rows_[key];
    if (u.first.size() < kCheckExamples) u.first.push_back(fb::Win1254ToUtf8(barcode));
  }
}

void Check::FailedWrite(int stage, const std::string& text) { report_.failed_writes.push_back({stage, text}); }

Check::Snapshot Check::Read() {
  Snapshot s;
  for (const Compared& c : kCompared) {
    std::unordered_map<std::string, long> rows;
    const bool links = c.sql == catalogue::kCheckLinks;
    query_.Close();
    query_.SetText(c.sql);
    query_.Open();
    const std::vector<std::string> columns = query_.FieldNames();
    while (!query_.Eof()) {
      std::string key;
      if (links) {
        // A link counts by its stock item and its indication's name; one whose
        // indication is missing, by the key it points at.
        AddField(key, query_.FieldIsNull("SKOD"), query_.FieldText("SKOD"));
        if (query_.FieldIsNull("ADI"))
          AddField(key, 'K', query_.FieldText("ENDID"));
        else
          AddField(key, false, query_.FieldText("ADI"));
      } else {
        for (const std::string& column : columns) AddField(key, query_.FieldIsNull(column), query_.FieldText(column));
      }
      ++rows[key];
      query_.Next();
    }
    s.tables.push_back(std::move(rows));
  }
  query_.Close();
  query_.SetText(catalogue::kCheckStock);
  query_.Open();
  while (!query_.Eof()) {
    s.stock[query_.FieldInt("SKOD")] = {query_.FieldText("STOKADI"),
                                        query_.FieldIsNull("RECTIP") ? std::string() : query_.FieldText("RECTIP")};
    query_.Next();
  }
  query_.Close();
  query_.SetText(catalogue::kCheckGenerators);
  query_.Open();
  for (const std::string& name : query_.FieldNames())
    s.generators.emplace_back(name, std::strtoll(query_.FieldText(name).c_str(), nullptr, 10));
  query_.Close();
  return s;
}

void Check::Compare(const Snapshot& before, const Snapshot& after) {
  report_.tables.clear();
  for (size_t i = 0; i < std::size(kCompared); ++i) {
    TableChange t;
    t.table = kCompared[i].table;
    t.title = kCompared[i].title;
    for (const auto& [key, n] : before.tables[i]) t.before += n;
    for (const auto& [key, n] : after.tables[i]) {
      t.after += n;
      const auto found = before.tables[i].find(key);
      const long common = found == before.tables[i].end() ? 0 : std::min(n, found->second);
      t.unchanged += common;
      t.added += n - common;
    }
    t.removed = t.before - t.unchanged;
    report_.tables.push_back(t);
  }
  report_.generators.clear();
  for (size_t i = 0; i < before.generators.size() && i < after.generators.size(); ++i)
    report_.generators.push_back({before.generators[i].first, before.generators[i].second, after.generators[i].second});
  // The run never adds or removes stock items; it only sets RECTIP.
  for (const auto& [code, now] : before.stock) {
    const auto later = after.stock.find(code);
    if (later == after.stock.end() || later->second.second == now.second) continue;
    ++report_.prescription_type_changes;
    if (report_.first_prescription_type_changes.size() < kCheckExamples)
      report_.first_prescription_type_changes.push_back(
          {code, fb::Win1254ToUtf8(now.first), now.second, later->second.second});
  }
}

std::string CheckReportText(const CheckReport& r) {
  std::string out;
  char buf[256];
  if (!r.completed) return std::string(kCheckNotCompletedLine) + "\n";
  out += "Denetim: bir aktarımın veritabanında yapacağı değişiklikler (hiçbir şey kaydedilmedi).\n\n";
  out += eczlib::PadRight("Tablo", 38);
  for (const char* column : {"Şimdi", "Sonra", "Eklenecek", "Silinecek", "Aynı"}) out += " " + eczlib::PadLeft(column, 9);
  out += "\n";
  for (const auto& t : r.tables) {
    std::snprintf(buf, sizeof buf, " %9ld %9ld %9ld %9ld %9ld\n", t.before, t.after, t.added, t.removed, t.unchanged);
    out += eczlib::PadRight(t.title + " (" + t.table + ")", 38) + buf;
  }
  std::snprintf(buf, sizeof buf, "\nReçete tipi değişecek stok kartı: %ld\n", r.prescription_type_changes);
  out += buf;
  for (const auto& c : r.first_prescription_type_changes) {
    out += "  " + std::to_string(c.code) + " " + Shown(c.name) + ": " + Shown(c.before) + " -> " + Shown(c.after) +
           "\n";
  }
  out += More(r.prescription_type_changes, r.first_prescription_type_changes.size());
  out += "\nHiçbir stok kartına ulaşmayan kaynak satırları:\n";
  for (const auto& u : r.unreached) {
    out += "  " + u.title + ": " + std::to_string(u.count);
    std::vector<std::string> parts;
    if (u.blank > 0) parts.push_back("boş barkod: " + std::to_string(u.blank) + " satır");
    if (!u.first.empty()) {
      std::string listed;
      for (size_t i = 0; i < u.first.size(); ++i) listed += (i ? ", " : "") + Shown(u.first[i]);
      // More rows than listed: more barcodes, or a barcode met more than once.
      if (u.count - u.blank > static_cast<long>(u.first.size())) listed += ", ...";
      parts.push_back(listed);
    }
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "; " : " (") + parts[i];
    out += parts.empty() ? "\n" : ")\n";
  }
  out += "\nYazılamayacak kayıtlar: " + std::to_string(r.failed_writes.size()) + "\n";
  for (size_t i = 0; i < r.failed_writes.size() && i < kCheckExamples; ++i)
    out += "  " + std::string(texts::kCaptionAttention) + ": " + ShownBox(r.failed_writes[i].box) + "\n";
  out += More(static_cast<long>(r.failed_writes.size()), kCheckExamples);
  if (!r.generators.empty()) {
    // The one thing a check leaves behind: a gap in the next keys.
    std::string moved;
    for (const auto& g : r.generators)
      moved += (moved.empty() ? "" : ", ") + g.name + " +" + std::to_string(g.after - g.before);
    out += "\nAnahtar üreteçleri (generator) geri alınmaz, ilerledi: " + moved +
           " (sonraki anahtarlarda boşluk kalır; STOKTANIM'ınki eczanenin diğer tanımlarıyla ortaktır).\n";
  }
  out += r.Changes() ? "\nSonuç: bir aktarım veritabanını değiştirir.\n"
                     : "\nSonuç: bir aktarım veritabanında hiçbir şeyi değiştirmez.\n";
  return out;
}

std::string CheckReportJson(const CheckReport& r) {
  std::string out = "{\"completed\":" + std::string(r.completed ? "true" : "false");
  if (!r.completed) out += ",\"error\":" + Json(r.error);
  out += ",\"changes\":" + std::string(r.completed && r.Changes() ? "true" : "false");
  out += ",\"tables\":[";
  for (size_t i = 0; i < r.tables.size(); ++i) {
    const auto& t = r.tables[i];
    out += (i ? "," : "") + std::string("{\"table\":") + Json(t.table) + ",\"title\":" + Json(t.title) +
           ",\"before\":" + std::to_string(t.before) + ",\"after\":" + std::to_string(t.after) +
           ",\"added\":" + std::to_string(t.added) + ",\"removed\":" + std::to_string(t.removed) +
           ",\"unchanged\":" + std::to_string(t.unchanged) + "}";
  }
  out += "],\"prescription_types\":{\"changes\":" + std::to_string(r.prescription_type_changes) + ",\"first\":[";
  for (size_t i = 0; i < r.first_prescription_type_changes.size(); ++i) {
    const auto& c = r.first_prescription_type_changes[i];
    out += (i ? "," : "") + std::string("{\"code\":") + std::to_string(c.code) + ",\"name\":" + Json(c.name) +
           ",\"before\":" + JsonValue(c.before) + ",\"after\":" + JsonValue(c.after) + "}";
  }
  out += "]},\"unreached\":[";
  for (size_t i = 0; i < r.unreached.size(); ++i) {
    const auto& u = r.unreached[i];
    out += (i ? "," : "") + std::string("{\"stage\":") + std::to_string(u.stage) + ",\"title\":" + Json(u.title) +
           ",\"count\":" + std::to_string(u.count) + ",\"blank\":" + std::to_string(u.blank) + ",\"first\":[";
    for (size_t k = 0; k < u.first.size(); ++k) out += (k ? "," : "") + Json(u.first[k]);
    out += "]}";
  }
  out += "],\"failed_writes\":[";
  for (size_t i = 0; i < r.failed_writes.size(); ++i)
    out += (i ? "," : "") + std::string("{\"stage\":") + std::to_string(r.failed_writes[i].stage) +
           ",\"caption\":" + Json(texts::kCaptionAttention) + ",\"text\":" + Json(r.failed_writes[i].box) + "}";
  out += "],\"generators\":[";
  for (size_t i = 0; i < r.generators.size(); ++i)
    out += (i ? "," : "") + std::string("{\"name\":") + Json(r.generators[i].name) +
           ",\"before\":" + std::to_string(r.generators[i].before) +
           ",\"after\":" + std::to_string(r.generators[i].after) + "}";
  out += "]}\n";
  return out;
}

}  // namespace transfer
