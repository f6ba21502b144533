#include "settings.h"

#include "eczlib.h"
#include "ini.h"
#include "platform.h"

namespace eczlib {

namespace {

// A variable that is set names its value, even the empty one.
bool Override(std::string& value, const char* variable) {
  const auto v = platform::EnvironmentVariable(variable);
  if (v) value = *v;
  return v.has_value();
}

}  // namespace

Settings LoadSettings(const std::string& folder) {
  IniFile ini(folder + kSettingsFileName);
  Settings s;
  s.user_name = ini.ReadString("Database", "UserName", "");
  s.password = ini.ReadString("Database", "Password", "");
  s.client_library = ini.ReadString("Database", "ClientLibrary", "");
  s.single_transaction = TrimControls(ini.ReadString("Transfer", "SingleTransaction", "0")) == "1";
  bool user_named = !s.user_name.empty(), password_named = !s.password.empty();
  user_named |= Override(s.user_name, "AKTARIM_DB_USER");
  password_named |= Override(s.password, "AKTARIM_DB_PASSWORD");
  Override(s.client_library, "AKTARIM_CLIENT_LIBRARY");
  // Where neither names them, the variables Firebird's own tools read.
  if (!user_named && !Override(s.user_name, "ISC_USER")) s.user_name = "SYSDBA";
  if (!password_named) Override(s.password, "ISC_PASSWORD");
  if (const auto v = platform::EnvironmentVariable("AKTARIM_SINGLE_TRANSACTION"))
    s.single_transaction = TrimControls(*v) == "1";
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
