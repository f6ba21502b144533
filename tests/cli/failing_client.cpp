// A client library for the tests that makes one kind of call fail, chosen by
// AKTARIM_TEST_FAIL: "detach" reports a failure after the real detach, "close"
// refuses to close a cursor (as a connection lost under it would) and leaves
// it open. Every other call is the real client's (this library needs it, so a
// lookup through this library finds the real functions behind it).
#include <dlfcn.h>
#include <ibase.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Failing(const char* what) {
  const char* fail = std::getenv("AKTARIM_TEST_FAIL");
  return fail && std::strcmp(fail, what) == 0;
}

ISC_STATUS Refuse(ISC_STATUS* status, const char* text) {
  status[0] = isc_arg_gds;
  status[1] = isc_random;
  status[2] = isc_arg_string;
  status[3] = reinterpret_cast<ISC_STATUS>(text);
  status[4] = isc_arg_end;
  return status[1];
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS* status, isc_db_handle* db) {
  static const auto real = Real<ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*)>("isc_detach_database");
  const ISC_STATUS result = real(status, db);
  if (result || !Failing("detach")) return result;
  return Refuse(status, "detach refused by the test library");
}

extern "C" ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS* status, isc_stmt_handle* statement,
                                                         unsigned short option) {
  if (option == DSQL_close && Failing("close")) return Refuse(status, "close refused by the test library");
  static const auto real =
      Real<ISC_STATUS (*)(ISC_STATUS*, isc_stmt_handle*, unsigned short)>("isc_dsql_free_statement");
  return real(status, statement, option);
}
