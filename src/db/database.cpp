#include "db/database.h"

#include <algorithm>

#include "db/platform.h"
#include "db/statement.h"
#include "db/transaction.h"

namespace fb {

namespace {

void AppendItem(std::string& dpb, char item, const std::string& value) {
  dpb += item;
  dpb += static_cast<char>(std::min<size_t>(value.size(), 255));
  dpb.append(value, 0, std::min<size_t>(value.size(), 255));
}

}  // namespace

std::string BuildDpb(const ConnectParams& p, const std::string& providers) {
  std::string dpb;
  dpb += static_cast<char>(isc_dpb_version1);
  // UTF-8 inside the program; the client reads these in its own code page.
  AppendItem(dpb, isc_dpb_user_name, platform::ClientLoginText(p.user_name));
  AppendItem(dpb, isc_dpb_password, platform::ClientLoginText(p.password));
  AppendItem(dpb, isc_dpb_lc_ctype, p.lc_ctype);
  if (p.header_items) {
    dpb += static_cast<char>(isc_dpb_sweep_interval);
    dpb += static_cast<char>(4);
    auto sweep = static_cast<std::uint32_t>(p.sweep_interval);
    for (int i = 0; i < 4; ++i) dpb += static_cast<char>((sweep >> (8 * i)) & 0xFF);
    dpb += static_cast<char>(isc_dpb_force_write);
    dpb += static_cast<char>(1);
    dpb += static_cast<char>(p.force_write);
  }
  if (!providers.empty()) AppendItem(dpb, isc_dpb_config, "Providers=" + providers);
  return dpb;
}

bool RefusedHeaderItems(const ISC_STATUS* status) {
  // The server checks the header items before anything else of the
  // attachment, and answers with this one code alone.
  if (status[0] != 1) return false;
  return status[1] == isc_read_only_database || status[1] == isc_adm_task_denied;
}

Database::Database(Client& client) : client_(client) {}

Database::~Database() {
  try {
    CommitAndDisconnect();
  } catch (...) {
    // Nothing is left to report to at this point.
  }
  for (auto* s : statements_) s->handle_ = 0, s->prepared_ = false;
}

void Database::Connect() {
  if (Connected()) return;
  // On Windows the client reads the name in the ANSI code page.
  const std::string name = platform::ClientFileName(name_);
  const std::vector<std::string> providers = providers_.empty() ? std::vector<std::string>{""} : providers_;
  header_items_refused_ = false;
  for (size_t i = 0; i < providers.size(); ++i) {
    ConnectParams params = params_;
    isc_db_handle h = 0;
    ISC_STATUS_ARRAY status{};
    auto attach = [&] {
      const std::string dpb = BuildDpb(params, providers[i]);
      client_.Invoke(client_.attach_database, status, static_cast<short>(name.size()), name.c_str(), &h,
                     static_cast<short>(dpb.size()), dpb.data());
    };
    attach();
    if (params.header_items && RefusedHeaderItems(status)) {
      // A database on read-only media, or a user the pharmacy granted its
      // tables but not the database: the run needs no header item.
      params.header_items = false;
      h = 0;
      attach();
      header_items_refused_ = status[0] != 1 || status[1] == 0;
    }
    if (status[0] == 1 && status[1] != 0) {
      // Only where no server answered may the next provider take the file:
      // a server that answered and refused (a password, a file it cannot
      // open) has the last word, and its reason is the one reported.
      const bool no_server = status[1] == isc_unavailable || status[1] == isc_network_error;
      if (no_server && i + 1 < providers.size()) continue;
      client_.Raise(status);
    }
    handle_ = h;
    ++serial_;
    return;
  }
}

void Database::Ping() {
  if (!Connected()) throw Error("Database not connected");
  const char item = isc_info_ods_version;
  char answer[16]{};
  client_.Check(client_.database_info, &handle_, static_cast<short>(1), &item, static_cast<short>(sizeof answer),
                answer);
}

void Database::CloseAllResults() {
  for (auto* s : statements_) s->Close();
}

void Database::CommitAndDisconnect() {
  if (!Connected()) return;
  CloseAllResults();
  for (auto* t : transactions_)
    if (t->Active()) t->Commit();
  for (auto* s : statements_) s->DropHandle();
  ISC_STATUS_ARRAY status{};
  client_.Invoke(client_.detach_database, status, &handle_);
  if (status[0] == 1 && status[1] != 0) {
    // The attachment is unusable either way (a lost server, say); forget it so
    // that a later connect starts clean, and report why.
    handle_ = 0;
    client_.Raise(status);
  }
  handle_ = 0;
}

void Database::Create(Client& client, const std::string& path, const ConnectParams& params,
                      const std::string& charset, int page_size) {
  auto quoted = [](const std::string& s) {
    std::string q = "'";
    for (char ch : s) q += ch == '\'' ? std::string("''") : std::string(1, ch);
    return q + "'";
  };
  std::string sql = "CREATE DATABASE " + quoted(platform::ClientFileName(path)) + " USER " +
                    quoted(params.user_name) + " PASSWORD " + quoted(params.password) + " PAGE_SIZE " +
                    std::to_string(page_size) + " DEFAULT CHARACTER SET " + charset;
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  client.Check(client.dsql_execute_immediate, &db, &tr, static_cast<unsigned short>(0), sql.c_str(),
               kDialect, static_cast<const XSQLDA*>(nullptr));
  ISC_STATUS_ARRAY status{};
  client.Invoke(client.detach_database, status, &db);
}

}  // namespace fb
