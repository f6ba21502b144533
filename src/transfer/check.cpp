#include "transfer/check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "db/text.h"
#include "eczlib/eczlib.h"
#include "transfer/catalogue.h"
#include "transfer/error_texts.h"
#include "transfer/texts.h"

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

// The report's width: an 80-column terminal, whose last column stays free.
constexpr size_t kWidth = 79;

size_t Characters(const std::string& utf8) { return fb::Utf8Length(utf8); }

// `first` followed by `items` joined by `separator`, broken into lines of at
// most kWidth characters, each continuation line indented by `indent`; an
// item is never broken (one longer than a line stands on a line of its own).
// Ends with a line break.
std::string Wrapped(const std::string& first, const std::vector<std::string>& items, const std::string& separator,
                    const std::string& indent, const std::string& last = "") {
  std::string out, line = first;
  size_t on_line = 0;  // items on the line so far
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string piece = items[i] + (i + 1 < items.size() ? separator : last);
    const std::string trimmed = piece.substr(0, piece.find_last_not_of(' ') + 1);
    if (Characters(line) + Characters(trimmed) > kWidth && on_line > 0) {
      out += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
      line = indent;
      on_line = 0;
    }
    line += piece;
    ++on_line;
  }
  if (items.empty()) line += last;
  return out + line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
}

// A text's words, for Wrapped.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find(' ', start);
    const std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!word.empty()) words.push_back(word);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

// `head` and `text` on one line; where that is too wide, `text` broken
// between its words, the continuation lines indented by `indent`.
std::string FittedLine(const std::string& head, const std::string& text, const std::string& indent) {
  if (Characters(head + text) <= kWidth) return head + text + "\n";
  return Wrapped(head, Words(text), " ", indent);
}

// A failed write for the text report: the box's text with its caption, its
// lines as lines (the engine's own line breaks as well as the box's), each
// indented under the first and shown as a value; then the stock item the
// row was written for.
std::string ShownFailedWrite(const FailedWriteReport& w) {
  std::string out;
  const std::string& box = w.box;
  size_t start = 0;
  bool first = true;
  for (;;) {
    const size_t end = box.find_first_of("\r\n", start);
    const std::string line = box.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "\r\n" is one line break.
    const bool pair = end != std::string::npos && box[end] == '\r' && end + 1 < box.size() && box[end + 1] == '\n';
    const std::string head = first ? "  " + std::string(texts::kCaptionAttention) + ": " : "    ";
    out += FittedLine(head, Shown(line), "      ");
    first = false;
    if (end == std::string::npos) break;
    start = end + (pair ? 2 : 1);
  }
  if (w.product.code != 0)
    out += FittedLine("    Ürün: ",
                      std::to_string(w.product.code) + "-" + Shown(w.product.name) + ", barkod " +
                          Shown(w.product.barcode),
                      "      ");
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


// The stock item of a failed write; null when none was named.
std::string JsonProduct(const Product& p) {
  if (p.code == 0) return "null";
  return "{\"code\":" + std::to_string(p.code) + ",\"name\":" + Json(p.name) + ",\"barcode\":" + Json(p.barcode) +
         "}";
}

}  // namespace

bool CheckReport::Changes() const {
  if (prescription_type_changes > 0) return true;
  return std::any_of(tables.begin(), tables.end(),
                     [](const TableChange& t) { return t.added > 0 || t.removed > 0; });
}

namespace {

bool SetHeaderItems(Engine& engine, bool header_items) {
  fb::ConnectParams params = engine.connect_params();
  const bool was = params.header_items;
  params.header_items = header_items;
  engine.SetConnectParams(params);
  return was;
}

}  // namespace

Check::Check(Engine& engine)
    : engine_(engine),
      header_items_(SetHeaderItems(engine, false)),
      query_(engine.TargetQuery()) {}

Check::~Check() {
  engine_.SetRunObserver(nullptr);
  SetHeaderItems(engine_, header_items_);
}

const CheckReport& Check::Run() {
  report_ = CheckReport{};
  for (const Stage& stage : kStages)
    if (!stage.stock_items) report_.unreached.push_back({stage.number, stage.name, 0, 0, {}});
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
  engine_.RunTransfer();
  report_.completed = engine_.last_run_end() == RunEnd::kCompleted;
  if (report_.completed) SettleDiagnoses();
  return report_;
}

void Check::BeforePurge() { before_ = Read(); }

void Check::BeforeEnd() { Compare(before_, Read()); }

void Check::Unmatched(int stage, const std::string& barcode_win1254) {
  if (stage < 1 || stage > kStageCount) return;
  Unreached& u = report_.unreached[static_cast<size_t>(stage - 1)];
  const std::string key = ComparedBarcode(barcode_win1254);
  if (stage == kDiagnoses.number && !key.empty()) {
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

void Check::FailedWrite(int stage, const std::string& text, const Product& product) {
  report_.failed_writes.push_back({stage, text, product});
}

std::string Check::StockName(std::int32_t code) {
  query_->Close();
  query_->SetText(catalogue::kCheckStockName);
  query_->SetParamInt("SKOD", code);
  std::string name;
  try {
    query_->OpenSingleton();
    name = query_->FieldText("STOKADI");
  } catch (const fb::Error& e) {
    // The run set this item's prescription type after a lookup that read
    // its name: a name the code page cannot show would have ended the run
    // there, naming the item. Named here all the same.
    if (fb::IsUnshowableText(e)) throw StockTextError(e, code, std::string());
    throw;
  }
  query_->Close();
  return name;
}

Check::Snapshot Check::Read() {
  Snapshot s;
  for (const Compared& c : kCompared) {
    std::unordered_map<std::string, long> rows;
    const bool links = c.sql == catalogue::kCheckLinks;
    query_->Close();
    query_->SetText(c.sql);
    query_->Open();
    const std::vector<std::string> columns = query_->FieldNames();
    while (!query_->Eof()) {
      std::string key;
      if (links) {
        // A link counts by its stock item and its indication's name; one whose
        // indication is missing, by the key it points at.
        AddField(key, query_->FieldIsNull("SKOD"), query_->FieldText("SKOD"));
        if (query_->FieldIsNull("ADI"))
          AddField(key, 'K', query_->FieldText("ENDID"));
        else
          AddField(key, false, query_->FieldText("ADI"));
      } else {
        for (const std::string& column : columns) AddField(key, query_->FieldIsNull(column), query_->FieldText(column));
      }
      ++rows[key];
      query_->Next();
    }
    s.tables.push_back(std::move(rows));
  }
  query_->Close();
  // Without the names: a stock item that no row of the run reaches may hold
  // a name the connection's code page cannot show, and the run completes
  // all the same. The report names only the first items whose type changes.
  query_->SetText(catalogue::kCheckStock);
  for (query_->Open(); !query_->Eof(); query_->Next())
    s.stock[query_->FieldInt("SKOD")] = query_->FieldIsNull("RECTIP") ? std::string() : query_->FieldText("RECTIP");
  query_->Close();
  query_->SetText(catalogue::kCheckGenerators);
  query_->Open();
  for (const std::string& name : query_->FieldNames())
    s.generators.emplace_back(name, std::strtoll(query_->FieldText(name).c_str(), nullptr, 10));
  query_->Close();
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
    if (later == after.stock.end() || later->second == now) continue;
    ++report_.prescription_type_changes;
    if (report_.first_prescription_type_changes.size() < kCheckExamples)
      report_.first_prescription_type_changes.push_back(
          {code, fb::Win1254ToUtf8(StockName(code)), now, later->second});
  }
}

std::string CheckReportText(const CheckReport& r) {
  std::string out;
  char buf[256];
  if (!r.completed) return std::string(kCheckNotCompletedLine) + "\n";
  out += "Denetim: bir aktarımın veritabanında yapacağı değişiklikler\n(hiçbir şey kaydedilmedi).\n";
  if (!r.target.empty()) out += FittedLine("", "Veritabanı: " + r.target, "  ");
  out += "\n";
  // The rows kept are the rows now less the removed ones: the JSON gives
  // them, the table leaves them out to fit 80 columns.
  out += eczlib::PadRight("Tablo", 38);
  for (const char* column : {"Şimdi", "Sonra", "Eklenecek", "Silinecek"}) out += " " + eczlib::PadLeft(column, 9);
  out += "\n";
  for (const auto& t : r.tables) {
    std::snprintf(buf, sizeof buf, " %9ld %9ld %9ld %9ld\n", t.before, t.after, t.added, t.removed);
    out += eczlib::PadRight(t.title + " (" + t.table + ")", 38) + buf;
  }
  std::snprintf(buf, sizeof buf, "\nReçete tipi değişecek stok kartı: %ld\n", r.prescription_type_changes);
  out += buf;
  for (const auto& c : r.first_prescription_type_changes) {
    out += FittedLine("  ", std::to_string(c.code) + " " + Shown(c.name) + ": " + Shown(c.before) + " -> " +
                                Shown(c.after), "    ");
  }
  out += More(r.prescription_type_changes, r.first_prescription_type_changes.size());
  out += "\nHiçbir stok kartına ulaşmayan kaynak satırları:\n";
  for (const auto& u : r.unreached) {
    const std::string head = "  " + u.title + ": " + std::to_string(u.count);
    std::vector<std::string> items;
    if (u.blank > 0) items.push_back("boş barkod: " + std::to_string(u.blank) + " satır" + (u.first.empty() ? "" : ";"));
    for (const std::string& barcode : u.first) items.push_back(Shown(barcode));
    // More rows than listed: more barcodes, or a barcode met more than once.
    if (!u.first.empty() && u.count - u.blank > static_cast<long>(u.first.size())) items.push_back("...");
    if (items.empty()) {
      out += head + "\n";
      continue;
    }
    items.front() = "(" + items.front();
    // The blank count ends with its own ";", the barcodes are joined by ", ".
    std::vector<std::string> joined;
    for (size_t i = 0; i < items.size(); ++i) {
      const bool blank_count = i == 0 && u.blank > 0;
      joined.push_back(items[i] + (i + 1 < items.size() && !blank_count ? "," : ""));
    }
    out += Wrapped(head + " ", joined, " ", "      ", ")");
  }
  out += "\nYazılamayacak kayıtlar: " + std::to_string(r.failed_writes.size()) + "\n";
  for (size_t i = 0; i < r.failed_writes.size() && i < kCheckExamples; ++i) out += ShownFailedWrite(r.failed_writes[i]);
  out += More(static_cast<long>(r.failed_writes.size()), kCheckExamples);
  if (!r.generators.empty()) {
    // The one thing a check leaves behind: a gap in the next keys.
    std::string moved;
    for (const auto& g : r.generators)
      moved += (moved.empty() ? "" : ", ") + g.name + " +" + std::to_string(g.after - g.before);
    out += "\n" + FittedLine("Anahtar üreteçleri (generator) geri alınmaz, ilerledi: ",
                            moved + " (sonraki anahtarlarda boşluk kalır; STOKTANIM'ınki eczanenin diğer "
                                    "tanımlarıyla ortaktır).",
                            "  ");
  }
  out += r.Changes() ? "\nSonuç: bir aktarım veritabanını değiştirir.\n"
                     : "\nSonuç: bir aktarım veritabanında hiçbir şeyi değiştirmez.\n";
  return out;
}

std::string CheckReportJson(const CheckReport& r) {
  std::string out = "{\"completed\":" + std::string(r.completed ? "true" : "false");
  if (!r.completed) {
    // What a check that did not complete saw is no answer: every figure is
    // null, so that a script reading only `changes` cannot take it for "no
    // change".
    return out + ",\"error\":" + Json(r.error) +
           ",\"changes\":null,\"tables\":null,\"prescription_types\":null,\"unreached\":null,"
           "\"failed_writes\":null,\"generators\":null,\"target\":" + (r.target.empty() ? "null" : Json(r.target)) +
           "}\n";
  }
  out += ",\"changes\":" + std::string(r.Changes() ? "true" : "false");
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
           ",\"caption\":" + Json(texts::kCaptionAttention) + ",\"text\":" + Json(r.failed_writes[i].box) +
           ",\"product\":" + JsonProduct(r.failed_writes[i].product) + "}";
  out += "],\"generators\":[";
  for (size_t i = 0; i < r.generators.size(); ++i)
    out += (i ? "," : "") + std::string("{\"name\":") + Json(r.generators[i].name) +
           ",\"before\":" + std::to_string(r.generators[i].before) +
           ",\"after\":" + std::to_string(r.generators[i].after) + "}";
  out += "],\"target\":" + (r.target.empty() ? std::string("null") : Json(r.target)) + "}\n";
  return out;
}

}  // namespace transfer
