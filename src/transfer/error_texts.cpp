#include "error_texts.h"

#include <ibase.h>

#include <cerrno>

#include "eczlib.h"
#include "text.h"
#include "texts.h"

namespace transfer {

namespace {

// Windows error codes, as a Windows server or client puts them in the status.
constexpr long kWinFileNotFound = 2;
constexpr long kWinPathNotFound = 3;
constexpr long kWinSharingViolation = 32;
constexpr long kWinLockViolation = 33;

bool SystemErrorIs(const fb::Error& e, long unix_code, long windows_code) {
  if (e.system_error() == 0) return false;
  return e.system_error_is_windows() ? e.system_error() == windows_code : e.system_error() == unix_code;
}

std::string& GivenSourceName() {
  static std::string name;
  return name;
}

// The source-side lines: about DATA.FDB beside the program, or about the
// file the operator named instead.
std::string SourceText(ErrorKind kind) {
  const std::string& given = GivenSourceName();
  if (given.empty()) {
    return kind == ErrorKind::kFileMissing    ? texts::kExplainFileMissingSource
           : kind == ErrorKind::kNotADatabase ? texts::kExplainNotADatabaseSource
                                              : texts::kExplainNotPaymentSource;
  }
  switch (kind) {
    case ErrorKind::kFileMissing:
      return "Kaynak veritabanı " + given + " açılamadı, bulunamadı: --data ile verilen dosyanın adını ve "
             "klasörünü kontrol ediniz.";
    case ErrorKind::kNotADatabase:
      return "Kaynak veritabanı " + given + " bir veritabanı dosyası değil ya da bozuk: --data ile doğru "
             "ödeme bilgileri veritabanını veriniz.";
    default:
      return "Kaynak veritabanı " + given + " bir ödeme bilgileri veritabanı değil (beklenen tablo ya da "
             "sütun yok): --data ile doğru dosyayı veriniz.";
  }
}

}  // namespace

void SetGivenSourceName(const std::string& path) { GivenSourceName() = path; }

ErrorKind KindOf(const std::exception& error) {
  const auto* e = dynamic_cast<const fb::Error*>(&error);
  if (!e) return ErrorKind::kOther;
  // A broken connection first: its status also carries the network error
  // that an unreachable server gives.
  if (e->Has(isc_conn_lost) || e->Has(isc_lost_db_connection) || e->Has(isc_net_read_err) ||
      e->Has(isc_net_write_err) || e->Has(isc_att_shutdown))
    return ErrorKind::kConnectionLost;
  if (e->Has(isc_network_error) || e->Has(isc_net_connect_err) || e->Has(isc_connect_reject))
    return ErrorKind::kServerUnreachable;
  if (e->Has(isc_login)) return ErrorKind::kLogin;
  // The embedded engine of another process (the pharmacy program's own, or
  // a server) holds the file: Firebird says so itself; Windows answers a
  // file held open by another program with a sharing violation.
  if (e->Has(isc_already_opened) || SystemErrorIs(*e, -1, kWinSharingViolation) ||
      SystemErrorIs(*e, -1, kWinLockViolation))
    return ErrorKind::kInUse;
  // A server passes the system's reason on as text only: there a file that
  // cannot be opened is taken as missing, its commonest cause.
  if (e->Has(isc_io_error) && e->Has(isc_io_open_err) &&
      (e->system_error() == 0 || SystemErrorIs(*e, ENOENT, kWinFileNotFound) ||
       SystemErrorIs(*e, ENOTDIR, kWinPathNotFound)))
    return ErrorKind::kFileMissing;
  // A file that is no database: one whose first page is no header page, or
  // one too short to hold one ("File size is less than expected", a reason
  // that comes as text with the general code).
  if (e->Has(isc_bad_db_format) || (e->Has(isc_io_error) && (e->Has(isc_io_read_err) || e->Has(isc_random))))
    return ErrorKind::kNotADatabase;
  if (e->Has(isc_dsql_relation_err) || e->Has(isc_dsql_field_err)) return ErrorKind::kUnexpectedLayout;
  return ErrorKind::kOther;
}

std::string ExplainError(const std::exception& error, ErrorSide side) {
  if (const auto* marked = dynamic_cast<const DatabaseError*>(&error)) side = marked->side();
  switch (KindOf(error)) {
    case ErrorKind::kFileMissing:
      return side == ErrorSide::kTarget   ? texts::kExplainFileMissingTarget
             : side == ErrorSide::kSource ? SourceText(ErrorKind::kFileMissing)
                                          : texts::kExplainFileMissing;
    case ErrorKind::kNotADatabase:
      return side == ErrorSide::kTarget   ? texts::kExplainNotADatabaseTarget
             : side == ErrorSide::kSource ? SourceText(ErrorKind::kNotADatabase)
                                          : texts::kExplainNotADatabase;
    case ErrorKind::kInUse:
      return texts::kExplainInUse;
    case ErrorKind::kServerUnreachable:
      return texts::kExplainServerUnreachable;
    case ErrorKind::kLogin:
      return texts::kExplainLogin;
    case ErrorKind::kUnexpectedLayout:
      // Only where it is known which database lacks it: a statement of a
      // stage that meets a missing column of either says nothing by itself.
      return side == ErrorSide::kTarget   ? texts::kExplainNotPharmacyTarget
             : side == ErrorSide::kSource ? SourceText(ErrorKind::kUnexpectedLayout)
                                          : std::string();
    case ErrorKind::kConnectionLost:
      return texts::kExplainConnectionLost;
    case ErrorKind::kOther:
      break;
  }
  return std::string();
}

std::string ConnectionFailureText(const std::exception& error) {
  return eczlib::ConnectionFailureText(fb::MessageToUtf8(error.what()), ExplainError(error, ErrorSide::kTarget),
                                       KindOf(error) != ErrorKind::kInUse);
}

std::string ErrorReportText(const std::exception& error, const std::string& state) {
  std::string head;
  if (!state.empty()) head += state + "\r";
  const std::string explanation = ExplainError(error);
  if (!explanation.empty()) head += explanation + "\r";
  if (!head.empty()) head += "\r";
  return head + eczlib::ErrorReportText(fb::MessageToUtf8(error.what()));
}

}  // namespace transfer
