#include "eczlib/settings.h"

#include <stdexcept>
#include <vector>

#include "db/platform.h"
#include "eczlib/eczlib.h"
#include "eczlib/ini.h"

namespace eczlib {

namespace {

// A variable that is set names its value, even the empty one.
bool Override(std::string& value, const char* variable) {
  const auto v = platform::EnvironmentVariable(variable);
  if (v) value = *v;
  return v.has_value();
}

// The values a switch takes, for the message that refuses another.
constexpr const char* kSwitchValues =
    "Alabileceği değerler: 1 (tek işlemle aktarım) ya da 0 (her kayıt ayrı ayrı kaydedilir).";

// "1" or "0", blanks around it allowed; an empty value gives none. Anything
// else is refused: a guess ("evet", "true") would run the mode not meant,
// the slow one unseen.
std::optional<bool> SwitchValue(const std::string& raw, const std::string& where) {
  const std::string value = TrimControls(raw);
  if (value.empty()) return std::nullopt;
  if (value == "1" || value == "0") return value == "1";
  throw SettingError("Ayar anlaşılmadı: " + where + "=" + value + " değeri tanınmıyor. " + kSwitchValues);
}

// Names as the reader compares them: ASCII letters in any case.
std::string Upper(std::string text) {
  for (auto& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// A key the program does not know in one of its sections is most likely a
// misspelt one (SingleTransacton=1): refused, not passed over, or the
// setting it meant would silently keep its default.
void RefuseUnknownKeys(const IniFile& ini, const std::string& file, const std::string& section,
                       const std::vector<std::string>& known) {
  for (const std::string& key : ini.Keys(section)) {
    bool found = false;
    std::string names;
    for (const std::string& k : known) {
      found = found || Upper(k) == Upper(key);
      names += (names.empty() ? "" : ", ") + k;
    }
    if (!found)
      throw SettingError("Ayar anlaşılmadı: " + file + " dosyasında [" + section + "] bölümünde " + key +
                         " diye bir ayar yok. Bu bölümün ayarları: " + names + ".");
  }
}

// The program's sections, with their keys.
struct Section {
  const char* name;
  std::vector<std::string> keys;
};
const Section kSections[] = {
    {"Database", {"UserName", "Password", "ClientLibrary"}},
    {"Transfer", {"SingleTransaction"}},
};

// A section the program does not read is most likely a misspelt one
// ([Transfr]): refused as an unknown key is, or the settings under it would
// silently keep their defaults.
void RefuseUnknownSections(const IniFile& ini, const std::string& file) {
  for (const std::string& section : ini.Sections()) {
    bool found = false;
    std::string names;
    for (const Section& known : kSections) {
      found = found || Upper(section) == Upper(known.name);
      names += std::string(names.empty() ? "" : ", ") + "[" + known.name + "]";
    }
    if (!found)
      throw SettingError("Ayar anlaşılmadı: " + file + " dosyasında [" + section +
                         "] diye bir bölüm yok. Programın okuduğu bölümler: " + names + ".");
  }
}

}  // namespace

Settings LoadSettings(const std::string& folder) {
  IniFile ini(folder + kSettingsFileName);
  Settings s;
  s.user_name = ini.ReadString("Database", "UserName", "");
  s.password = ini.ReadString("Database", "Password", "");
  s.client_library = ini.ReadString("Database", "ClientLibrary", "");
  const std::string file = folder + kSettingsFileName;
  RefuseUnknownSections(ini, file);
  for (const Section& section : kSections) RefuseUnknownKeys(ini, file, section.name, section.keys);
  s.single_transaction =
      SwitchValue(ini.ReadString("Transfer", "SingleTransaction", ""), file + " dosyasında [Transfer] SingleTransaction")
          .value_or(false);
  bool user_named = !s.user_name.empty(), password_named = !s.password.empty();
  user_named |= Override(s.user_name, "AKTARIM_DB_USER");
  password_named |= Override(s.password, "AKTARIM_DB_PASSWORD");
  Override(s.client_library, "AKTARIM_CLIENT_LIBRARY");
  // Where neither names them, the variables Firebird's own tools read.
  if (!user_named && !Override(s.user_name, "ISC_USER")) s.user_name = "SYSDBA";
  if (!password_named) Override(s.password, "ISC_PASSWORD");
  // An empty variable leaves the file's choice.
  if (const auto v = platform::EnvironmentVariable("AKTARIM_SINGLE_TRANSACTION"))
    s.single_transaction = SwitchValue(*v, "ortam değişkeni AKTARIM_SINGLE_TRANSACTION").value_or(s.single_transaction);
  return s;
}

Settings LoadSettings() { return LoadSettings(platform::ExecutableFolder()); }

fb::ConnectParams ConnectParamsFrom(const Settings& settings) {
  fb::ConnectParams p;
  p.user_name = settings.user_name;
  p.password = settings.password;
  return p;
}

}  // namespace eczlib
