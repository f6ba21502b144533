#pragma once
// The Firebird client library, loaded at run time so that a machine without it
// gets a clear message instead of a loader failure before main().
#include <ibase.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "db/error.h"

namespace platform { class SharedLibrary; }

namespace fb {

// Counters that the benchmark reads; kept always because they cost a few
// nanoseconds against calls that cost microseconds.
struct CallStats {
  std::uint64_t calls = 0;      // client library calls made
  std::uint64_t prepares = 0;   // isc_dsql_prepare calls
  std::uint64_t nanos = 0;      // time spent inside client library calls
  std::uint64_t failed = 0;     // calls that answered with an error status (each one an
                                // exception thrown and caught inside the library)
  bool timing = false;          // measure nanos (two clock reads per call)
};

class Client {
 public:
  // Loads the first library of `names` (separated by ';') that loads.
  // Throws ClientLoadError naming every library tried.
  explicit Client(const std::string& names);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const std::string& library_name() const { return library_name_; }
  CallStats& stats() { return stats_; }

  // When set, every open or execute prepares its statement again, as a
  // component library does that re-prepares whenever a statement is reopened.
  // Only the benchmark's naive configuration turns this on.
  bool naive_prepare = false;

  // Text for a blob parameter is handed to the server as text, which makes
  // the blob itself, wherever that stores exactly the same bytes (see
  // Statement); otherwise the client writes the blob first (create, segments,
  // close: calls and round trips of their own). Cleared, the client writes
  // every such blob itself, which tests use to compare both ways.
  bool blob_text_as_text = true;

  // Calls one client function; raises Error with the client's message on failure.
  template <typename Fn, typename... Args>
  void Check(Fn fn, Args... args) {
    ISC_STATUS_ARRAY status{};
    Invoke(fn, status, args...);
    if (status[0] == 1 && status[1] != 0) Raise(status);
  }

  // Calls one client function and returns its status vector without raising.
  template <typename Fn, typename... Args>
  ISC_STATUS Invoke(Fn fn, ISC_STATUS* status, Args... args) {
    ++stats_.calls;
    ISC_STATUS r;
    if (!stats_.timing) {
      r = fn(status, args...);
    } else {
      auto t0 = std::chrono::steady_clock::now();
      r = fn(status, args...);
      stats_.nanos += static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count());
    }
    if (status[0] == 1 && status[1] != 0) ++stats_.failed;
    return r;
  }

  // Asks the server to stop the call now running on `db`; may be called from
  // another thread while that call runs, which then fails with "operation was
  // cancelled". False when the client cannot or there was nothing to stop.
  bool CancelOperation(isc_db_handle* db);

  [[noreturn]] void Raise(const ISC_STATUS* status);
  std::string Interpret(const ISC_STATUS* status);

  // The client API, as function pointers resolved at load time.
  decltype(&isc_attach_database) attach_database = nullptr;
  decltype(&isc_detach_database) detach_database = nullptr;
  decltype(&isc_database_info) database_info = nullptr;
  decltype(&isc_start_multiple) start_multiple = nullptr;
  decltype(&isc_commit_retaining) commit_retaining = nullptr;
  decltype(&isc_rollback_retaining) rollback_retaining = nullptr;
  decltype(&isc_commit_transaction) commit_transaction = nullptr;
  decltype(&isc_rollback_transaction) rollback_transaction = nullptr;
  decltype(&isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
  decltype(&isc_dsql_prepare) dsql_prepare = nullptr;
  decltype(&isc_dsql_describe) dsql_describe = nullptr;
  decltype(&isc_dsql_describe_bind) dsql_describe_bind = nullptr;
  decltype(&isc_dsql_execute) dsql_execute = nullptr;
  decltype(&isc_dsql_execute2) dsql_execute2 = nullptr;
  decltype(&isc_dsql_execute_immediate) dsql_execute_immediate = nullptr;
  decltype(&isc_dsql_fetch) dsql_fetch = nullptr;
  decltype(&isc_dsql_free_statement) dsql_free_statement = nullptr;
  decltype(&isc_dsql_sql_info) dsql_sql_info = nullptr;
  decltype(&isc_open_blob2) open_blob2 = nullptr;
  decltype(&isc_create_blob2) create_blob2 = nullptr;
  decltype(&isc_blob_info) blob_info = nullptr;
  decltype(&isc_get_segment) get_segment = nullptr;
  decltype(&isc_put_segment) put_segment = nullptr;
  decltype(&isc_close_blob) close_blob = nullptr;
  decltype(&isc_cancel_blob) cancel_blob = nullptr;
  decltype(&fb_interpret) interpret = nullptr;
  decltype(&isc_sqlcode) sqlcode = nullptr;
  decltype(&isc_vax_integer) vax_integer = nullptr;
  decltype(&fb_cancel_operation) cancel_operation = nullptr;  // may be missing

 private:
  std::unique_ptr<platform::SharedLibrary> lib_;
  std::string library_name_;
  CallStats stats_;
};

}  // namespace fb
