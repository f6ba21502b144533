/*
 * Builds the throwaway Firebird databases the tests run on, and gives the tests connections to
 * fill, query and slow them down. CreatePharmacy makes both database files, lays the tables
 * through short-lived connections and writes the settings file last. Each Conn holds one
 * attachment and one transaction, over a client library loaded once for the process.
 * RecordingWindow stands in for the operator's window and keeps what it is shown as prefixed
 * strings in one ordered list, which Boxes and Statuses filter. The two slowing functions alter a
 * finished database, so the schema must exist before they are called.
 */
#include "support.h"

#include <fstream>
#include <random>
#include <stdexcept>

#include "db/platform.h"
#include "db/text.h"
#include "eczlib/settings.h"

namespace support {

// create_directory gives false when the folder already exists, so the loop draws another number
// and never shares a folder. Other failures throw, which keeps an unwritable temp directory from
// looping for good.
TempDir::TempDir(const std::string& prefix) {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / (prefix + std::to_string(rd()));
    if (std::filesystem::create_directory(path_)) break;
  }
}

// The error_code overload keeps a file that cannot be deleted from throwing out of the destructor;
// what is left then stays on disk.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// The settings are read at the first call only; a library path changed later has no effect in this
// process.
fb::Client& Client() {
  static fb::Client client(eczlib::LoadSettings().client_library);
  return client;
}

fb::ConnectParams Params() { return eczlib::ConnectParamsFrom(eczlib::LoadSettings()); }

// The transaction is started here, so statements can run at once.
Conn::Conn(const std::string& path) : db_(Client()), tr_(db_) {
  db_.SetName(path);
  db_.SetParams(Params());
  db_.SetDefaultTransaction(&tr_);
  db_.Connect();
  tr_.Start();
}

// Work not committed by Exec or Commit is rolled back here, and errors are swallowed because a
// destructor must not throw.
Conn::~Conn() {
  try {
    if (tr_.Active()) tr_.Rollback();
    db_.CommitAndDisconnect();
  } catch (...) {
  }
}

// No parameters are passed, so values must stand in the text (see Lit). The length is passed in 16
// bits: keep a statement under 65,536 bytes.
void Conn::ExecNoCommit(const std::string& sql) {
  fb::Client& c = Client();
  c.Check(c.dsql_execute_immediate, db_.handle(), tr_.handle(), static_cast<unsigned short>(sql.size()),
          sql.c_str(), static_cast<unsigned short>(1), static_cast<const XSQLDA*>(nullptr));
}

void Conn::Exec(const std::string& sql) {
  ExecNoCommit(sql);
  tr_.CommitRetaining();
}

void Conn::Commit() { tr_.CommitRetaining(); }
void Conn::Rollback() { tr_.RollbackRetaining(); }

// A null reads as "<null>" and an empty text as nothing, so 1, null, 'x' gives "1|<null>|x". A "|"
// inside a value is not escaped.
std::vector<std::string> Conn::Rows(const std::string& sql) {
  fb::Statement q(db_, tr_, sql);
  q.Open();
  std::vector<std::string> rows;
  auto names = q.FieldNames();
  while (!q.Eof()) {
    std::string row;
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) row += "|";
      row += q.FieldIsNull(names[i]) ? "<null>" : fb::Win1254ToUtf8(q.FieldText(names[i]));
    }
    rows.push_back(row);
    q.Next();
  }
  return rows;
}

// No row gives an empty string, the same as one row with an empty text; a null gives "<null>".
std::string Conn::Scalar(const std::string& sql) {
  auto rows = Rows(sql);
  return rows.empty() ? std::string() : rows.front();
}

void CreateDatabase(const std::string& path) { fb::Database::Create(Client(), path, Params()); }

// Exec commits each statement, so a table exists for good before its index is created.
void CreateTargetSchema(Conn& c) {
  c.Exec(
      "CREATE TABLE STOK (SKOD INTEGER NOT NULL PRIMARY KEY, STOKADI VARCHAR(60), "
      "BARKOD1 VARCHAR(20), BARKOD2 VARCHAR(20), RECTIP SMALLINT, FIYAT NUMERIC(15,2))");
  c.Exec("CREATE INDEX STOK_BARKOD1 ON STOK (BARKOD1)");
  c.Exec("CREATE INDEX STOK_BARKOD2 ON STOK (BARKOD2)");
  c.Exec("CREATE TABLE URUNUYARI (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, ACIKLAMA VARCHAR(2000))");
  c.Exec("CREATE INDEX URUNUYARI_SKOD ON URUNUYARI (SKOD)");
  c.Exec(
      "CREATE TABLE URUNTESHIS (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, DOKTOR VARCHAR(200), "
      "ACIKLAMA BLOB SUB_TYPE TEXT)");
  c.Exec("CREATE INDEX URUNTESHIS_SKOD ON URUNTESHIS (SKOD)");
  c.Exec("CREATE TABLE ENDIKASYON (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, ENDID INTEGER)");
  c.Exec("CREATE INDEX ENDIKASYON_SKOD ON ENDIKASYON (SKOD, ENDID)");
  c.Exec("CREATE TABLE STOKTANIM (KAYNO INTEGER NOT NULL PRIMARY KEY, TIP SMALLINT, ADI VARCHAR(250))");
  c.Exec("CREATE INDEX STOKTANIM_ADI ON STOKTANIM (ADI)");
  for (const char* g : {"URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
    c.Exec(std::string("CREATE GENERATOR ") + g);
}

void CreateSourceSchema(Conn& c) {
  c.Exec("CREATE TABLE RECETETIPI (BARKOD VARCHAR(20), RECTIP SMALLINT)");
  // CHAR pads with blanks: an 8-character barcode is held here with five trailing blanks, unlike
  // in the VARCHAR columns of the other tables.
  c.Exec("CREATE TABLE URUNUYARI (BARKOD CHAR(13), ACIKLAMA VARCHAR(2000))");
  c.Exec("CREATE TABLE URUNENDIKASYON (BARKOD VARCHAR(20), ACIKLAMA VARCHAR(250))");
  c.Exec("CREATE TABLE URUNTESHIS (BARKOD VARCHAR(20), DOKTOR VARCHAR(200), ACIKLAMA BLOB SUB_TYPE TEXT)");
  c.Exec("CREATE INDEX URUNTESHIS_BARKOD ON URUNTESHIS (BARKOD)");
}

void CreatePharmacy(const TempDir& dir) {
  CreateDatabase(dir.folder() + "ECZANE.FDB");
  {
    Conn c(dir.folder() + "ECZANE.FDB");
    CreateTargetSchema(c);
  }
  CreateDatabase(dir.folder() + "DATA.FDB");
  {
    Conn c(dir.folder() + "DATA.FDB");
    CreateSourceSchema(c);
  }
  WriteFile(dir.folder() + "EczConfig.ini", "[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + "\r\nServerTip=1\r\n");
}

// Binary mode keeps "\r\n" as given on every platform.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Converts to code page 1254 first, then doubles quotes: O'Neil becomes 'O''Neil'. The result is
// already in database bytes and must not be converted again.
std::string Lit(const std::string& utf8) {
  std::string w = fb::Utf8ToWin1254(utf8);
  std::string out = "'";
  for (char ch : w) {
    if (ch == '\'') out += '\'';
    out += ch;
  }
  return out + "'";
}

// The callback runs before the box is recorded, so it sees only the events that came earlier.
void RecordingWindow::ShowModalMessage(const std::string& text, const std::string& caption) {
  if (on_box) on_box(text, caption);
  events.push_back("box|" + caption + "|" + text);
}

void RecordingWindow::ShowProgress(const std::string& text) {
  status = text;
  events.push_back("status|" + text);
}

void RecordingWindow::SetTransferEnabled(bool e) {
  enabled = e;
  events.push_back(std::string("enable|") + (e ? "1" : "0"));
}

void RecordingWindow::FocusFolder() { events.push_back("focus"); }

std::vector<std::string> RecordingWindow::Boxes() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.rfind("box|", 0) == 0) out.push_back(e.substr(4));
  return out;
}

std::vector<std::string> RecordingWindow::Statuses() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (e.rfind("status|", 0) == 0) out.push_back(e.substr(7));
  return out;
}

// A commit that takes seconds on the server: a trigger on the transaction's
// commit waits three seconds when the transaction wrote a diagnosis (the
// run's closing commit in one transaction; nothing else the tests commit).
void SlowClosingCommit(const std::string& target) {
  Conn t(target);
  t.Exec("CREATE TRIGGER YAVAS_ISARET FOR URUNTESHIS AFTER INSERT AS "
         "BEGIN RDB$SET_CONTEXT('USER_TRANSACTION', 'YAVAS', '1'); END");
  // CAST('NOW') is evaluated anew on each pass, where CURRENT_TIMESTAMP would stand still and the
  // loop never end. Clearing the mark afterwards means a transaction that goes on after a
  // retaining commit waits again only after another insert.
  t.Exec("CREATE TRIGGER YAVAS_KAYIT ON TRANSACTION COMMIT AS DECLARE T0 TIMESTAMP; "
         "BEGIN IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'YAVAS') = '1') THEN BEGIN "
         "T0 = CAST('NOW' AS TIMESTAMP); "
         "WHILE (DATEDIFF(MILLISECOND FROM T0 TO CAST('NOW' AS TIMESTAMP)) < 3000) DO T0 = T0; "
         "RDB$SET_CONTEXT('USER_TRANSACTION', 'YAVAS', NULL); END END");
}

// Replaces the table with a view of the same name over a procedure that waits before each row, so
// queries need no change: 100 rows at 20 ms take at least two seconds. Fill the table first, since
// only the rows copied here are served and the view takes no inserts. The barcode index goes with
// the dropped table.
void SlowSourceWalk(const std::string& source, int ms_per_row) {
  Conn s(source);
  s.Exec("CREATE TABLE URUNTESHIS_KAYIT (BARKOD VARCHAR(20), DOKTOR VARCHAR(200), ACIKLAMA BLOB SUB_TYPE TEXT)");
  s.Exec("INSERT INTO URUNTESHIS_KAYIT SELECT BARKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS");
  s.Exec("DROP TABLE URUNTESHIS");
  s.Exec("CREATE PROCEDURE URUNTESHIS_YAVAS RETURNS (BARKOD VARCHAR(20), DOKTOR VARCHAR(200), "
         "ACIKLAMA BLOB SUB_TYPE TEXT) AS DECLARE T0 TIMESTAMP; BEGIN "
         "FOR SELECT BARKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS_KAYIT INTO :BARKOD, :DOKTOR, :ACIKLAMA DO BEGIN "
         "T0 = CAST('NOW' AS TIMESTAMP); "
         "WHILE (DATEDIFF(MILLISECOND FROM T0 TO CAST('NOW' AS TIMESTAMP)) < " +
         std::to_string(ms_per_row) + ") DO T0 = T0; SUSPEND; END END");
  s.Exec("CREATE VIEW URUNTESHIS AS SELECT BARKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS_YAVAS");
}

}  // namespace support
