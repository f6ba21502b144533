#pragma once
// Shared test fixtures: temporary folders, dialect-1 WIN1254 databases made by
// the real embedded engine, the program's tables, and a window that records.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/statement.h"
#include "db/transaction.h"
#include "transfer/window.h"

namespace support {

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
 public:
  // Under the system's temporary folder, named `prefix` and a number.
  explicit TempDir(const std::string& prefix = "aktarim-test-");
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // The folder as a program folder text: with a trailing separator.
  std::string folder() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

// The client library, loaded once per test process.
fb::Client& Client();
// The connection parameters of the settings beside the test executables.
fb::ConnectParams Params();

// One connection with its transaction, for setting up and inspecting
// databases around the code under test.
class Conn {
 public:
  explicit Conn(const std::string& path);
  ~Conn();
  // Runs one statement (DDL or DML) and commits it.
  void Exec(const std::string& sql);
  // Runs one statement without committing.
  void ExecNoCommit(const std::string& sql);
  void Commit();
  void Rollback();
  // Every row as "A|B|C" with each value as text; null is <null>.
  std::vector<std::string> Rows(const std::string& sql);
  std::string Scalar(const std::string& sql);
  fb::Database& db() { return db_; }
  fb::Transaction& tr() { return tr_; }

 private:
  fb::Database db_;
  fb::Transaction tr_;
};

// Creates an empty dialect-1 WIN1254 database file.
void CreateDatabase(const std::string& path);

// The pharmacy program's tables and generators as the tests lay them out.
void CreateTargetSchema(Conn& c);
// The source tables.
void CreateSourceSchema(Conn& c);

// Creates <dir>/ECZANE.FDB with the target schema, <dir>/DATA.FDB with the
// source schema, and <dir>/EczConfig.ini pointing DataDir at <dir>/.
void CreatePharmacy(const TempDir& dir);

// Writes a file with exactly these bytes.
void WriteFile(const std::string& path, const std::string& bytes);

// SQL literal of WIN1254 text given in UTF-8: 'it''s'.
std::string Lit(const std::string& utf8);

// Records every call the engine makes of its window, in order.
class RecordingWindow : public transfer::Window {
 public:
  void ShowModalMessage(const std::string& text, const std::string& caption) override;
  void ShowProgress(const std::string& text) override;
  void SetTransferEnabled(bool enabled) override;
  std::string FolderText() override { return folder; }
  void FocusFolder() override;

  std::string folder;
  bool enabled = true;
  std::string status;
  // "box|caption|text", "status|text", "enable|0/1", "focus"
  std::vector<std::string> events;
  std::vector<std::string> Boxes() const;     // "caption|text" of every box
  std::vector<std::string> Statuses() const;  // every status text shown
  // Called at every box, before it is recorded (to act as an operator would).
  std::function<void(const std::string& text, const std::string& caption)> on_box;
};

// A commit that takes seconds on the server: a trigger on the transaction's
// commit waits three seconds when the transaction wrote a diagnosis.
void SlowClosingCommit(const std::string& target);

// A source whose diagnoses take `ms_per_row` milliseconds each to read, as
// a large source's walks before the purge take seconds: its URUNTESHIS
// becomes a view of a procedure that waits before each row. The source must
// not be attached by anyone else.
void SlowSourceWalk(const std::string& source, int ms_per_row);

}  // namespace support
