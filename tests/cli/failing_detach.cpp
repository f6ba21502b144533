// A client library for the tests whose detach reports a failure after it has
// detached: every other call is the real client's (this library needs it, so
// a lookup through this library finds the real functions behind it).
#include <dlfcn.h>
#include <ibase.h>

extern "C" ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS* status, isc_db_handle* db) {
  using Detach = ISC_STATUS (*)(ISC_STATUS*, isc_db_handle*);
  static const auto real = reinterpret_cast<Detach>(dlsym(RTLD_NEXT, "isc_detach_database"));
  const ISC_STATUS result = real(status, db);
  if (result) return result;
  static const char kText[] = "detach refused by the test library";
  status[0] = isc_arg_gds;
  status[1] = isc_random;
  status[2] = isc_arg_string;
  status[3] = reinterpret_cast<ISC_STATUS>(kText);
  status[4] = isc_arg_end;
  return status[1];
}
