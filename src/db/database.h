#pragma once
// Small RAII objects over the Firebird client API: a database (one attachment),
// its transactions, statements with named parameters, and scripts. Every
// failing call raises fb::Error with the client's own message.
#include <ibase.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client.h"
#include "error.h"
#include "sqltext.h"

namespace fb {

class Transaction;
class Statement;

// Every statement is prepared and executed in SQL dialect 1.
inline constexpr unsigned short kDialect = 1;

// The connection parameter list, turned into the attach call's parameter block
// in exactly this order.
struct ConnectParams {
  std::string user_name;
  std::string password;
  std::string lc_ctype = "WIN1254";
  std::int32_t sweep_interval = 20000;
  int force_write = 1;
  // The two items above are stored by the server in the database's header.
  // Cleared, they are not sent: the header stays as it is (a check, which
  // promises to write nothing).
  bool header_items = true;
};

// Builds the database parameter block: version, user name, password,
// character set, sweep interval (4 bytes, little-endian), forced writes (these
// two only with `header_items`); then, when `providers` names any, the
// configuration item "Providers=..." that makes the client try only those
// (Firebird 3).
std::string BuildDpb(const ConnectParams& params, const std::string& providers = "");

// True when a server refused an attachment only because it may not store the
// header items: the database is read-only, or the user is neither its owner
// nor SYSDBA. Attached without them, the same user may read and write its
// tables as its rights allow.
bool RefusedHeaderItems(const ISC_STATUS* status);

class Database {
 public:
  explicit Database(Client& client);
  ~Database();  // disconnects; what an active transaction holds is committed
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void SetName(const std::string& name) { name_ = name; }
  const std::string& name() const { return name_; }
  void SetParams(const ConnectParams& params) { params_ = params; }
  const ConnectParams& params() const { return params_; }
  // The Firebird providers that may serve this database, tried one at a time
  // in this order; the next is tried only when the previous reached no
  // server (nothing answered, or the provider does not serve such a name).
  // None: the client's own configuration decides, as its tools do.
  void SetProviders(const std::vector<std::string>& providers) { providers_ = providers; }
  const std::vector<std::string>& providers() const { return providers_; }
  int dialect() const { return kDialect; }

  // Attaches. Where the server refuses the header items (RefusedHeaderItems),
  // attaches again without them, and the header is left as it is.
  void Connect();
  // The last attachment was made without the header items the parameters
  // asked for, because the server refused them.
  bool header_items_refused() const { return header_items_refused_; }
  // Plain disconnect: closes every open result, ends every active transaction
  // by its default action (commit), detaches. Does nothing when not connected.
  void Disconnect();
  bool Connected() const { return handle_ != 0; }
  // Asks the server something trivial: raises the client's error when the
  // attachment no longer answers (a lost connection, a server gone).
  void Ping();

  // Ends every open result of every statement of this database.
  void CloseAllResults();
  const std::vector<Transaction*>& transactions() const { return transactions_; }

  Transaction* DefaultTransaction() const { return default_transaction_; }
  void SetDefaultTransaction(Transaction* t) { default_transaction_ = t; }

  Client& client() { return client_; }
  isc_db_handle* handle() { return &handle_; }
  // Changes with every attach, so that statements know their prepared handle
  // belongs to an earlier attachment.
  std::uint64_t attachment_serial() const { return serial_; }

  // Creates a new dialect-1 database file (used by tests and tools) and leaves
  // it detached.
  static void Create(Client& client, const std::string& path, const ConnectParams& params,
                     const std::string& charset = "WIN1254", int page_size = 8192);

 private:
  friend class Transaction;
  friend class Statement;
  Client& client_;
  std::string name_;
  ConnectParams params_;
  std::vector<std::string> providers_;
  isc_db_handle handle_ = 0;
  std::uint64_t serial_ = 0;
  bool header_items_refused_ = false;
  Transaction* default_transaction_ = nullptr;
  std::vector<Transaction*> transactions_;
  std::vector<Statement*> statements_;
};

// A read-committed, record-version, no-wait transaction whose default action
// at disconnect is commit.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();  // commits an active transaction, as its default action
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void Start();
  void Commit();
  void Rollback();
  void CommitRetaining();
  void RollbackRetaining();
  bool Active() const { return handle_ != 0; }

  Database& database() { return db_; }
  isc_tr_handle* handle() { return &handle_; }

  static const std::string& Tpb();
  // For a database the program only reads: from the next start on, one
  // read-only snapshot (concurrency, no wait) instead of read committed, so
  // that everything read in the transaction sees the same rows, whatever
  // others commit meanwhile.
  void SetReadOnlySnapshot() { read_only_snapshot_ = true; }
  static const std::string& ReadOnlySnapshotTpb();

 private:
  void RequireActive(const char* what);
  Database& db_;
  isc_tr_handle handle_ = 0;
  bool read_only_snapshot_ = false;
};

// A named-parameter SQL statement bound to one database and one transaction.
// It is prepared on first use and prepared again only when its text changes
// (or the database was attached anew).
class Statement {
 public:
  Statement(Database& db, Transaction& tr, const std::string& sql = {});
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  const std::string& text() const { return text_; }
  // Replaces the text; parameters are rebuilt from its markers. The same text
  // again keeps the parameters' names and the prepared form.
  void SetText(const std::string& sql);

  // Parameters, by name (letter case ignored). Unset parameters are null.
  size_t ParamCount() const { return names_.size(); }
  const std::string& ParamName(size_t i) const { return names_.at(i); }
  void SetParamText(const std::string& name, std::string value);
  void SetParamInt(const std::string& name, std::int32_t value);
  void SetParamNull(const std::string& name);
  void SetParamNull(size_t index);

  // Executes a query and positions on its first row; Eof() at once when there
  // is none. A previous result is closed first.
  void Open();
  // The same for a query that as a rule returns at most one row: the row
  // comes back with the execute, in one call instead of an execute, a fetch
  // and a later close (through a network, still one round trip). When it
  // returns more rows after all, it is opened as a cursor, so the result is
  // Open()'s in every case.
  // Also a write that returns its values (INSERT ... RETURNING).
  void OpenSingleton();
  void Next();
  bool Eof() const { return eof_; }
  bool IsOpen() const { return open_; }
  // 1 for the first row, counting up; 0 when the result has no row.
  int RecNo() const { return recno_; }
  // Closes the result. A close the server refuses (a lost connection) raises
  // its error; a cursor the server closed already is none.
  void Close();

  // Runs a write statement once; it does not commit.
  void Execute();

  // Columns of the current row by name; a null column or no current row reads
  // as the empty text or 0.
  std::string FieldText(const std::string& name);
  std::int32_t FieldInt(const std::string& name);
  bool FieldIsNull(const std::string& name);
  std::vector<std::string> FieldNames() const;
  // An output column's type as the server describes it (SQL_LONG, SQL_VARYING,
  // ...), the statement prepared first when it is not.
  short FieldType(const std::string& name);
  // Its scale (0 for an integer; -2 for NUMERIC(9,2)).
  short FieldScale(const std::string& name);

  std::uint64_t prepare_count() const { return prepares_; }
  // Prepares the statement now unless it is prepared already (the server
  // checks its tables, columns and parameters).
  void EnsurePrepared();

 private:
  friend class Database;
  friend class Transaction;
  struct Param {
    enum Kind { kNull, kText, kInt } kind = kNull;
    std::string text;
    std::int32_t integer = 0;
  };
  struct Column {
    std::string name;
    short type = 0;
    short scale = 0;
    short subtype = 0;
    short len = 0;
    size_t offset = 0;
    short* ind = nullptr;
  };

  void Prepare();
  void DropHandle();  // the attachment is going away
  void BindInput();
  // Ends any open result, prepares and binds; the input descriptor to pass
  // (none for a text without parameters). `query`: the text must return rows.
  XSQLDA* BeginExecute(bool query, bool singleton = false);
  void Fetch();
  void CloseCursor();
  const Column* FindColumn(const std::string& name) const;
  std::string ColumnText(const Column& c);
  size_t ParamIndex(const std::string& name) const;
  bool HasCurrentRow() const { return open_ && !eof_ && recno_ > 0; }

  Database& db_;
  Transaction& tr_;
  std::string text_;
  TranslatedSql translated_;
  std::vector<std::string> names_;
  std::vector<Param> params_;

  isc_stmt_handle handle_ = 0;
  std::uint64_t prepared_serial_ = 0;
  bool prepared_ = false;
  bool is_select_ = false;
  std::uint64_t prepares_ = 0;

  std::vector<char> out_sqlda_mem_;
  std::vector<char> out_buf_;
  std::vector<short> out_ind_;
  std::vector<Column> columns_;

  std::vector<char> in_sqlda_mem_;
  std::vector<XSQLVAR> in_described_;
  std::vector<char> in_buf_;
  std::vector<short> in_ind_;
  std::vector<ISC_QUAD> in_blobs_;

  bool open_ = false;
  bool singleton_ = false;  // the result came with the execute: no cursor to close
  bool eof_ = true;
  int recno_ = 0;
};

// A script of statements separated by a terminator, run one after the other in
// a transaction (started first when it is not active). Nothing is committed by
// the script itself; on a failing statement it stops with that statement's
// error and leaves the work of the statements before it pending.
class Script {
 public:
  Script(Database& db, Transaction& tr, std::string text, char terminator = ';');
  void Run();
  const std::vector<std::string>& statements() const { return statements_; }

 private:
  Database& db_;
  Transaction& tr_;
  std::vector<std::string> statements_;
};

}  // namespace fb
