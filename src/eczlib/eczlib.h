#pragma once
// UnitEczLib: the path, configuration and connection helpers. Free functions
// that know nothing of the window; message boxes go through MessageBoxes.
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/platform.h"

namespace eczlib {

// The one window service these helpers need: a modal box with a text, a
// caption and a single OK button, without icon. Texts are UTF-8; a carriage
// return in the text starts a new line.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual void ShowModalMessage(const std::string& text, const std::string& caption) = 0;
};

// Removes every leading and trailing character whose code is 32 or less
// (blanks and control characters); inner characters stay.
std::string TrimControls(const std::string& s);

// UTF-8 text padded with blanks to `width` characters (not bytes), for the
// console's columns; text already that wide stays as it is.
std::string PadRight(const std::string& utf8, size_t width);
std::string PadLeft(const std::string& utf8, size_t width);

// The executable's file name without extension (cut at the first full stop),
// every character after the first in lower case: "AKTARIM.EXE" -> "Aktarim".
std::string ApplicationTitle(const std::string& executable_path, char separator = platform::kPathSeparator);

// The title of this running program (set once at start; defaults to the
// running executable's).
const std::string& ApplicationTitle();
void SetApplicationTitle(const std::string& title);

// "" stays ""; a text ending with the separator stays; otherwise one is added.
std::string AddTrailingBackslash(const std::string& path, char separator = platform::kPathSeparator);

// The folder two levels above, when the path is that deep (cut after the
// third separator from the end); otherwise the path with a trailing separator.
std::string ProgramRootFolder(const std::string& path, char separator = platform::kPathSeparator);

// "ECZ_CONFIG", or "ECZ_CONFIG" and the eighth character of the first argument
// that starts with CONFIG= (any case). `args` excludes the program's own path.
std::string ConfigSectionName(const std::vector<std::string>& args);

// The folder followed by the file name; with server type exactly "2", the
// server name and a colon in front.
std::string BuildDatabasePath(const std::string& server_name, const std::string& server_type,
                              const std::string& folder, const std::string& file_name);

// The connection failure box's text: "Database Bağlantısı Sağlanamadı", the
// four lines of general advice (unless `general_advice` is false), an empty
// line, `explanation` on a line of its own when it is given, and the client's
// text.
std::string ConnectionFailureText(const std::string& error_text, const std::string& explanation = "",
                                  bool general_advice = true);

// Disconnects the database (RollBackAndDisconnect), names it, connects it
// and starts its default transaction. Reports a failure in a box itself and never passes it on; the
// box's text is `failure_text` of the error, by default ConnectionFailureText
// of its message.
using FailureText = std::function<std::string(const std::exception&)>;
void ConnectDatabase(fb::Database& db, MessageBoxes& boxes, const std::string& server_name,
                     const std::string& server_type, const std::string& folder, const std::string& file_name,
                     const FailureText& failure_text = {});

// The program's DisconnectDatabase: closes every open result, rolls back
// every active transaction, detaches. Its counterpart that commits is
// fb::Database::CommitAndDisconnect.
void RollBackAndDisconnect(fb::Database& db);

// A modal box captioned with the application title.
void ShowMessageBox(MessageBoxes& boxes, const std::string& text);

// The text of the top-level error report: the message with a full stop
// appended when its last character sorts after ".".
std::string ErrorReportText(const std::string& message);

}  // namespace eczlib
