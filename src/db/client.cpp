#include "db/client.h"

#include <sstream>

#include "db/platform.h"

namespace fb {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  size_t e = s.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

Client::Client(const std::string& names) {
  // Before the library's first call: it settles its file name conversion then.
  platform::UseEngineLocale();
  std::string list = names.empty() ? platform::DefaultClientLibraries() : names;
  std::string reasons;
  std::stringstream ss(list);
  std::string name;
  while (std::getline(ss, name, ';')) {
    name = Trim(name);
    if (name.empty()) continue;
    try {
      lib_ = std::make_unique<platform::SharedLibrary>(name);
      library_name_ = name;
      break;
    } catch (const std::exception& e) {
      if (!reasons.empty()) reasons += "\n";
      reasons += e.what();
    }
  }
  if (!lib_) throw ClientLoadError(reasons.empty() ? "Veritabanı istemci kütüphanesi belirtilmemiş" : reasons);

  auto resolve = [&](auto& fn, const char* symbol) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib_->Symbol(symbol));
    if (!fn)
      throw ClientLoadError("Veritabanı istemci kütüphanesi " + library_name_ + " içinde " + symbol +
                            " bulunamadı");
  };
  resolve(attach_database, "isc_attach_database");
  resolve(detach_database, "isc_detach_database");
  resolve(database_info, "isc_database_info");
  resolve(start_multiple, "isc_start_multiple");
  resolve(commit_retaining, "isc_commit_retaining");
  resolve(rollback_retaining, "isc_rollback_retaining");
  resolve(commit_transaction, "isc_commit_transaction");
  resolve(rollback_transaction, "isc_rollback_transaction");
  resolve(dsql_allocate_statement, "isc_dsql_allocate_statement");
  resolve(dsql_prepare, "isc_dsql_prepare");
  resolve(dsql_describe, "isc_dsql_describe");
  resolve(dsql_describe_bind, "isc_dsql_describe_bind");
  resolve(dsql_execute, "isc_dsql_execute");
  resolve(dsql_execute2, "isc_dsql_execute2");
  resolve(dsql_execute_immediate, "isc_dsql_execute_immediate");
  resolve(dsql_fetch, "isc_dsql_fetch");
  resolve(dsql_free_statement, "isc_dsql_free_statement");
  resolve(dsql_sql_info, "isc_dsql_sql_info");
  resolve(open_blob2, "isc_open_blob2");
  resolve(create_blob2, "isc_create_blob2");
  resolve(blob_info, "isc_blob_info");
  resolve(get_segment, "isc_get_segment");
  resolve(put_segment, "isc_put_segment");
  resolve(close_blob, "isc_close_blob");
  resolve(cancel_blob, "isc_cancel_blob");
  resolve(interpret, "fb_interpret");
  resolve(sqlcode, "isc_sqlcode");
  resolve(vax_integer, "isc_vax_integer");
  // Older clients (InterBase's gds32.dll) cannot cancel: the run then stops
  // at its next row instead.
  cancel_operation = reinterpret_cast<decltype(cancel_operation)>(lib_->Symbol("fb_cancel_operation"));
}

bool Client::CancelOperation(isc_db_handle* db) {
  if (!cancel_operation || !db || !*db) return false;
  ISC_STATUS_ARRAY status{};
  cancel_operation(status, db, fb_cancel_raise);
  // Refused when nothing runs on the connection, or by an old server: the
  // caller stops at its next step either way.
  return !(status[0] == 1 && status[1] != 0);
}

Client::~Client() = default;

std::string Client::Interpret(const ISC_STATUS* status) {
  std::string text;
  const ISC_STATUS* p = status;
  char buf[1024];
  while (interpret(buf, sizeof buf, &p) > 0) {
    if (!text.empty()) text += "\n";
    text += buf;
  }
  return text;
}

void Client::Raise(const ISC_STATUS* status) {
  std::string text = Interpret(status);
  long code = sqlcode(status);
  // Every error code of the vector, so that callers can tell one kind of
  // refusal from another whatever the first code says.
  std::vector<std::intptr_t> codes;
  long system_error = 0;
  bool system_error_is_windows = false;
  for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
    const ISC_STATUS kind = *p++;
    switch (kind) {
      case isc_arg_gds:
        codes.push_back(static_cast<std::intptr_t>(*p++));
        break;
      case isc_arg_unix:
      case isc_arg_win32:
        if (system_error == 0) {
          system_error = static_cast<long>(*p);
          system_error_is_windows = kind == isc_arg_win32;
        }
        ++p;
        break;
      case isc_arg_cstring:
        p += 2;
        break;
      default:
        ++p;
        break;
    }
  }
  throw Error(text, status[1], code, std::move(codes), system_error, system_error_is_windows);
}

bool IsValueNotComparable(const Error& error) {
  return error.Has(isc_string_truncation) || error.Has(isc_transliteration_failed) ||
         error.Has(isc_malformed_string) || error.Has(isc_convert_error) || error.Has(isc_numeric_out_of_range);
}

bool IsCancelled(const Error& error) { return error.Has(isc_cancelled); }

bool IsUnshowableText(const Error& error) { return error.Has(isc_transliteration_failed); }

bool IsLockConflict(const Error& error) { return error.Has(isc_lock_conflict); }

bool IsDatabaseFault(const Error& error) {
  static const std::intptr_t kCodes[] = {
      // The file: every I/O error (a full disk, a file not writable, a
      // failing medium) comes with the general code.
      isc_io_error, isc_read_only_database, isc_db_corrupt, isc_badblk,
      // Shut down, or going down, under the run.
      isc_shutdown, isc_shutinprog, isc_att_shutdown, isc_net_server_shutdown,
      // The connection.
      isc_conn_lost, isc_lost_db_connection, isc_net_read_err, isc_net_write_err, isc_network_error,
      isc_bad_db_handle, isc_bad_trans_handle,
      // The engine itself, or the system under it.
      isc_bug_check, isc_virmemexh, isc_sys_request, isc_unavailable,
  };
  for (std::intptr_t code : kCodes)
    if (error.Has(code)) return true;
  return false;
}

}  // namespace fb
