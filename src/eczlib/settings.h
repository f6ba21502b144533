#pragma once
// The program's own settings: database user name and password, and the
// client library's name, and whether a run refreshes in one transaction. Read
// from aktarim.ini beside the executable, each overridable from the
// environment (AKTARIM_DB_USER, AKTARIM_DB_PASSWORD, AKTARIM_CLIENT_LIBRARY,
// AKTARIM_SINGLE_TRANSACTION). Where neither the file nor those variables name
// a user or a password, ISC_USER and ISC_PASSWORD do, as for Firebird's own
// tools. The password is never written to any output.
#include <optional>
#include <stdexcept>
#include <string>

#include "db/database.h"

namespace eczlib {

struct Settings {
  std::string user_name;
  std::string password;
  std::string client_library;  // may list several names separated by ';'
  // The installation's choice of a refresh in one transaction ([Transfer]
  // SingleTransaction=1, or 0; empty: not given); the command line wins over it.
  bool single_transaction = false;
};

inline constexpr const char* kSettingsFileName = "aktarim.ini";

// A value the program does not understand: its text (Turkish) names the
// setting, where it came from (the file or the environment variable) and the
// values it takes.
class SettingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `folder` ends with a separator; the executable's folder by default.
// Throws SettingError for a value not understood.
Settings LoadSettings(const std::string& folder);
Settings LoadSettings();

// The connection parameter list with the settings' user name and password.
fb::ConnectParams ConnectParamsFrom(const Settings& settings);

}  // namespace eczlib
