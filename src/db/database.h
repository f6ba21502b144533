#pragma once
// Small RAII objects over the Firebird client API, one file each: a database
// (one attachment, here), its transactions (transaction.h), statements with
// named parameters (statement.h) and scripts (script.h). Every failing call
// raises fb::Error with the client's own message.
#include <cstdint>
#include <string>
#include <vector>

#include "db/client.h"
#include "db/error.h"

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
  // The plain disconnect: closes every open result, commits every active
  // transaction (their default action), detaches. Does nothing when not
  // connected. Its counterpart that rolls back is
  // eczlib::RollBackAndDisconnect.
  void CommitAndDisconnect();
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
  const isc_db_handle* handle() const { return &handle_; }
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

}  // namespace fb
