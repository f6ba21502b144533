#include "settings.h"

#include "ini.h"
#include "platform.h"

namespace eczlib {

namespace {

void Override(std::string& value, const char* variable) {
  if (auto v = platform::EnvironmentVariable(variable)) value = *v;
}

}  // namespace

Settings LoadSettings(const std::string& folder) {
  IniFile ini(folder + kSettingsFileName);
  Settings s;
  s.user_name = ini.ReadString("Database", "UserName", "SYSDBA");
  s.password = ini.ReadString("Database", "Password", "");
  s.client_library = ini.ReadString("Database", "ClientLibrary", "");
  Override(s.user_name, "AKTARIM_DB_USER");
  Override(s.password, "AKTARIM_DB_PASSWORD");
  Override(s.client_library, "AKTARIM_CLIENT_LIBRARY");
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
