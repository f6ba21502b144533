/*
 * Builds the program's texts and paths (title, root folder, configuration section, database name,
 * error texts) and opens or drops its database connection. The text helpers work from their
 * arguments alone, apart from the program's title, which is kept in one static string and captions
 * the message boxes. Connecting first rolls back and detaches what was open, then names the
 * database, connects and starts the default transaction; an error from those last two steps ends
 * in a message box.
 */
#include "eczlib/eczlib.h"

#include "db/text.h"
#include "db/transaction.h"

namespace eczlib {

namespace {

// Created on first use, so it is ready even for code that runs during static initialization. Empty
// means no title has been set or derived yet.
std::string& TitleStorage() {
  static std::string title;
  return title;
}

// Length of the UTF-8 character starting at s[i] (1 for a stray byte).
size_t CharLength(const std::string& s, size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Broken or cut-off characters count as one byte, so a caller stepping by the result always
  // advances and never passes the end. `i` must be inside the text.
  if (i + len > s.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

// Lower case of the letters a file name is likely to hold: ASCII, Latin-1 and
// Latin Extended-A (which has the Turkish Ğ, İ and Ş).
char32_t LowerLatin(char32_t c) {
  // Here lower case lies 0x20 above upper case; 0xD7 is the multiplication sign, not a letter.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  // Must come before the pair rule below, which would turn İ (0x130) into the dotless ı (0x131).
  if (c == 0x130) return 'i';
  if (c == 0x178) return 0xFF;
  // In these ranges capitals are even and their small letters follow: 0x11E becomes 0x11F, while
  // 0x11F stays.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  // Here the capitals are the odd ones: 0x179 becomes 0x17A.
  if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && (c & 1)) return c + 1;
  return c;
}

}  // namespace

std::string TrimControls(const std::string& s) {
  // The casts to unsigned matter: where char is signed, UTF-8 bytes from 0x80 up would be negative
  // and get trimmed as controls.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

namespace {

size_t Utf8Characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::string PadRight(const std::string& utf8, size_t width) {
  const size_t n = Utf8Characters(utf8);
  // The subtraction is reached only when n is below width, so it cannot wrap around.
  return n >= width ? utf8 : utf8 + std::string(width - n, ' ');
}

std::string PadLeft(const std::string& utf8, size_t width) {
  const size_t n = Utf8Characters(utf8);
  return n >= width ? utf8 : std::string(width - n, ' ') + utf8;
}

std::string ApplicationTitle(const std::string& executable_path, char separator) {
  size_t slash = executable_path.find_last_of(separator);
  std::string name = slash == std::string::npos ? executable_path : executable_path.substr(slash + 1);
  // The first full stop counts, not the last: "my.app.exe" gives "my", and a name starting with
  // one gives an empty title.
  if (size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  if (name.empty()) return name;
  size_t first = CharLength(name, 0);
  std::string title = name.substr(0, first);
  for (size_t i = first; i < name.size();) {
    size_t len = CharLength(name, i);
    // For two bytes this is the code point: 0xC4 0x9E gives 0x11E. For longer characters the value
    // means nothing, and the length test below sets it aside.
    char32_t cp = len == 1 ? static_cast<unsigned char>(name[i])
                           : ((static_cast<unsigned char>(name[i]) & 0x1Fu) << 6) | (name[i + 1] & 0x3F);
    if (len > 2 || (len == 1 && cp >= 0x80) || (len == 2 && cp < 0x80)) {
      title.append(name, i, len);  // left as it is: no letter this lowers, or not UTF-8
    } else if ((cp = LowerLatin(cp)) < 0x80) {
      // The title can get shorter than the name: İ takes two bytes, its "i" one.
      title += static_cast<char>(cp);
    } else {
      title += static_cast<char>(0xC0 | (cp >> 6));
      title += static_cast<char>(0x80 | (cp & 0x3F));
    }
    i += len;
  }
  return title;
}

const std::string& ApplicationTitle() {
  std::string& t = TitleStorage();
  // Derived from the executable only while nothing is stored, so a title set earlier wins.
  if (t.empty()) t = ApplicationTitle(platform::ExecutablePath());
  return t;
}

void SetApplicationTitle(const std::string& title) { TitleStorage() = title; }

std::string AddTrailingBackslash(const std::string& path, char separator) {
  if (path.empty() || path.back() == separator) return path;
  return path + separator;
}

std::string ProgramRootFolder(const std::string& path, char separator) {
  // The added separator counts as the first of the three: "/opt/ecz/bin" becomes "/opt/ecz/bin/"
  // and is cut to "/opt/". "/bin" has only two and comes back as "/bin/".
  std::string p = AddTrailingBackslash(path, separator);
  int count = 0;
  for (size_t i = p.size(); i-- > 0;) {
    if (p[i] == separator && ++count == 3) return p.substr(0, i + 1);
  }
  return p;
}

std::string ConfigSectionName(const std::vector<std::string>& args) {
  std::string name = "ECZ_CONFIG";
  for (const auto& raw : args) {
    std::string arg = TrimControls(raw);
    for (auto& c : arg)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The first match ends the search, even without a value: a bare "CONFIG=" gives the plain name
    // and later arguments are ignored.
    if (arg.compare(0, 7, "CONFIG=") != 0) continue;
    // Takes a whole UTF-8 character, not a byte: "config=25" gives "ECZ_CONFIG2".
    if (arg.size() > 7) name += arg.substr(7, CharLength(arg, 7));
    break;
  }
  return name;
}

std::string BuildDatabasePath(const std::string& server_name, const std::string& server_type,
                              const std::string& folder, const std::string& file_name) {
  // No separator is put in between, so the folder must bring its own: type "2", "srv", "/data/"
  // and "a.fdb" give "srv:/data/a.fdb".
  std::string name = folder + file_name;
  if (server_type == "2") name = server_name + ":" + name;
  return name;
}

void RollBackAndDisconnect(fb::Database& db) {
  if (!db.Connected()) return;
  db.CloseAllResults();
  // Rolling back here leaves nothing active for the disconnect to commit. Rollback does not change
  // the list being walked.
  for (auto* t : db.transactions())
    if (t->Active()) t->Rollback();
  db.CommitAndDisconnect();  // nothing left for its commit
}

std::string ConnectionFailureText(const std::string& error_text, const std::string& explanation,
                                  bool general_advice) {
  std::string text = "Database Bağlantısı Sağlanamadı\r";
  if (general_advice)
    text +=
        "Eğer Sisteminizde Firewall Varsa Programa Geçiş İzni Veriniz\r"
        "Ağ Protokollerini Ve Ip Ayarlarınızı Kontrol Ediniz\r"
        "Config Programındaki Ayarları Kontrol Ediniz\r"
        "Veya Destek Aldığınız Firmaya Başvurunuz\r";
  text += "\r";
  if (!explanation.empty()) text += explanation + "\r";
  return text + error_text;
}

void ConnectDatabase(fb::Database& db, MessageBoxes& boxes, const std::string& server_name,
                     const std::string& server_type, const std::string& folder, const std::string& file_name,
                     const FailureText& failure_text) {
  RollBackAndDisconnect(db);
  db.SetName(BuildDatabasePath(server_name, server_type, folder, file_name));
  // Through the named server as its name says; a file on this computer as
  // this platform reaches one.
  db.SetProviders(server_type == "2" ? std::vector<std::string>{} : platform::LocalTargetProviders());
  try {
    db.Connect();
    if (auto* t = db.DefaultTransaction()) t->Start();
  } catch (const std::exception& e) {
    // The default text converts the message because the boxes take UTF-8; a `failure_text` gets
    // the raw exception and must convert it itself.
    boxes.ShowModalMessage(failure_text ? failure_text(e) : ConnectionFailureText(fb::MessageToUtf8(e.what())),
                           ApplicationTitle());
  }
}

void ShowMessageBox(MessageBoxes& boxes, const std::string& text) { boxes.ShowModalMessage(text, ApplicationTitle()); }

std::string ErrorReportText(const std::string& message) {
  if (message.empty()) return message;
  auto last = static_cast<unsigned char>(message.back());
  // "Failed" gets a full stop. "Done!" stays, since "!" sorts before ".", but "Why?" becomes
  // "Why?.".
  if (last >= 0x80 || last > '.') return message + ".";
  return message;
}

}  // namespace eczlib
