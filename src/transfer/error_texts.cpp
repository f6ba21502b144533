#include "transfer/error_texts.h"

#include <ibase.h>

#include <cerrno>
#include <string>

#include "db/text.h"
#include "eczlib/eczlib.h"
#include "transfer/texts.h"

namespace transfer {

namespace {

// Windows error codes, as a Windows server or client puts them in the status.
constexpr long kWinFileNotFound = 2;
constexpr long kWinPathNotFound = 3;
constexpr long kWinSharingViolation = 32;
constexpr long kWinLockViolation = 33;
constexpr long kWinAccessDenied = 5;
constexpr long kWinWriteProtect = 19;
constexpr long kWinHandleDiskFull = 39;
#ifdef EDQUOT
constexpr long kQuotaExceeded = EDQUOT;
#else
constexpr long kQuotaExceeded = -1;  // the C library of Windows has none
#endif
constexpr long kWinDiskFull = 112;

bool SystemErrorIs(const fb::Error& e, long unix_code, long windows_code) {
  if (e.system_error() == 0) return false;
  return e.system_error_is_windows() ? e.system_error() == windows_code : e.system_error() == unix_code;
}

bool Says(const fb::Error& e, const char* part) { return std::string(e.what()).find(part) != std::string::npos; }

// A write of the database file that found no space. A server passes the
// system's reason on as its text only (the server's own, in English on
// Firebird's platforms); a client or engine of this process, as its code.
bool DiskFull(const fb::Error& e) {
  if (e.Has(isc_out_of_temp_space)) return true;
  if (!e.Has(isc_io_error)) return false;
  if (SystemErrorIs(e, ENOSPC, kWinDiskFull) || SystemErrorIs(e, kQuotaExceeded, kWinHandleDiskFull)) return true;
  return e.system_error() == 0 && (Says(e, "No space left on device") || Says(e, "Disk quota exceeded") ||
                                   Says(e, "There is not enough space on the disk"));
}

// The rights of a user name objects ("no permission for INSERT access to
// TABLE STOK"); where the object is the database itself ("... read-write
// access to database ..."), the file is what the engine may not write. The
// system's own refusals of a file come with their codes.
bool FileNotWritable(const fb::Error& e) {
  if (e.Has(isc_no_priv) && Says(e, "access to database ")) return true;
  return e.Has(isc_io_error) && (SystemErrorIs(e, EROFS, kWinWriteProtect) || SystemErrorIs(e, EACCES, kWinAccessDenied));
}

// The source file as the operator named it, where the error carries it.
std::string NamedSource(const std::exception& error) {
  const auto* marked = dynamic_cast<const DatabaseError*>(&error);
  return marked ? marked->named_source() : std::string();
}

// The source-side lines: about DATA.FDB beside the program, or about the
// file the operator named instead (`given`).
std::string SourceText(ErrorKind kind, const std::string& given) {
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
  if (e->Has(isc_shutdown) || e->Has(isc_shutinprog)) return ErrorKind::kShutdown;
  if (DiskFull(*e)) return ErrorKind::kDiskFull;
  if (e->Has(isc_read_only_database) || FileNotWritable(*e)) return ErrorKind::kReadOnly;
  if (e->Has(isc_no_priv) || e->Has(isc_adm_task_denied) || e->Has(isc_not_rel_owner))
    return ErrorKind::kNoRights;
  if (e->Has(isc_transliteration_failed) && dynamic_cast<const StockTextError*>(e))
    return ErrorKind::kStockText;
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
  // A table the run reserves that is not there is a missing table too.
  if (e->Has(isc_dsql_relation_err) || e->Has(isc_dsql_field_err) || e->Has(isc_tpb_reserv_relnotfound) ||
      e->Has(isc_tpb_reserv_baserelnotfound))
    return ErrorKind::kUnexpectedLayout;
  // Read committed and no wait: a row another transaction has changed and
  // not committed yet, or a table it writes that the run would reserve.
  if (e->Has(isc_update_conflict) || e->Has(isc_deadlock) || e->Has(isc_lock_conflict)) return ErrorKind::kRowLocked;
  return ErrorKind::kOther;
}

std::string ExplainError(const std::exception& error, ErrorSide side) {
  if (const auto* marked = dynamic_cast<const DatabaseError*>(&error)) side = marked->side();
  switch (KindOf(error)) {
    case ErrorKind::kFileMissing:
      return side == ErrorSide::kTarget   ? texts::kExplainFileMissingTarget
             : side == ErrorSide::kSource ? SourceText(ErrorKind::kFileMissing, NamedSource(error))
                                          : texts::kExplainFileMissing;
    case ErrorKind::kNotADatabase:
      return side == ErrorSide::kTarget   ? texts::kExplainNotADatabaseTarget
             : side == ErrorSide::kSource ? SourceText(ErrorKind::kNotADatabase, NamedSource(error))
                                          : texts::kExplainNotADatabase;
    case ErrorKind::kInUse:
      if (side == ErrorSide::kTarget) return texts::kExplainInUseTarget;
      if (side == ErrorSide::kSource) {
        const std::string given = NamedSource(error);
        return texts::kExplainInUseSourcePrefix + (given.empty() ? std::string(texts::kSourceFileName) : given) +
               texts::kExplainInUseSourceSuffix;
      }
      return texts::kExplainInUse;
    case ErrorKind::kRowLocked:
      return texts::kExplainRowLocked;
    case ErrorKind::kServerUnreachable:
      return texts::kExplainServerUnreachable;
    case ErrorKind::kLogin:
      return texts::kExplainLogin;
    case ErrorKind::kUnexpectedLayout:
      // Only where it is known which database lacks it: a statement of a
      // stage that meets a missing column of either says nothing by itself.
      return side == ErrorSide::kTarget   ? texts::kExplainNotPharmacyTarget
             : side == ErrorSide::kSource ? SourceText(ErrorKind::kUnexpectedLayout, NamedSource(error))
                                          : std::string();
    case ErrorKind::kConnectionLost:
      return texts::kExplainConnectionLost;
    case ErrorKind::kDiskFull:
      return side == ErrorSide::kSource ? texts::kExplainDiskFull : texts::kExplainDiskFullTarget;
    case ErrorKind::kReadOnly:
      return side == ErrorSide::kTarget ? texts::kExplainReadOnlyTarget : texts::kExplainReadOnly;
    case ErrorKind::kShutdown:
      return texts::kExplainShutdown;
    case ErrorKind::kNoRights:
      return texts::kExplainNoRights;
    case ErrorKind::kStockText: {
      const auto& s = dynamic_cast<const StockTextError&>(error);
      // The item by what is known of it: its code, the barcode a row reached
      // it by (none where it was read by its code alone).
      std::string item = s.stock_code() ? "Stok " + std::to_string(s.stock_code()) : std::string();
      if (!s.barcode_win1254().empty())
        item += (item.empty() ? "" : ", ") + std::string("barkod ") + fb::Win1254ToUtf8(s.barcode_win1254());
      return texts::kExplainStockTextPrefix + item + texts::kExplainStockTextSuffix;
    }
    case ErrorKind::kOther:
      break;
  }
  return std::string();
}

std::string ConnectionFailureText(const std::exception& error) {
  const ErrorKind kind = KindOf(error);
  // The advice on the firewall, the network and the configuration, only
  // where one of those may be the cause.
  const bool general_advice = kind != ErrorKind::kInUse && kind != ErrorKind::kDiskFull &&
                              kind != ErrorKind::kReadOnly && kind != ErrorKind::kShutdown &&
                              kind != ErrorKind::kNoRights;
  return eczlib::ConnectionFailureText(fb::MessageToUtf8(error.what()), ExplainError(error, ErrorSide::kTarget),
                                       general_advice);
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
