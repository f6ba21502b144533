#pragma once
// What an error that ends an opening or a run means to the operator: one
// Turkish line, chosen by the error's codes, that the window and the console
// both show above the database engine's own (English) text. The kinds are the
// ones an operator meets in practice; any other error keeps the engine's text
// alone.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "db/error.h"

namespace transfer {

// Which database an error met, where the one who reports it knows.
enum class ErrorSide { kUnknown, kTarget, kSource };

// An error of the database layer, marked with the database it met, so that
// its explanation can name the file to look at. `named_source`: for the
// source, the file as the operator named it (the console's --data); the
// source's lines then name it instead of sending the operator to DATA.FDB
// beside the program. Empty (the default): DATA.FDB beside the program.
class DatabaseError : public fb::Error {
 public:
  DatabaseError(const fb::Error& error, ErrorSide side, std::string named_source = {})
      : fb::Error(error), side_(side), named_source_(std::move(named_source)) {}
  ErrorSide side() const { return side_; }
  const std::string& named_source() const { return named_source_; }

 private:
  ErrorSide side_;
  std::string named_source_;
};

enum class ErrorKind {
  kOther,
  kFileMissing,         // the database file is not where its name says
  kNotADatabase,        // the file is no Firebird database, or a damaged one
  kInUse,               // another program holds the database file
  kRowLocked,           // another connection is changing the rows a statement wants
  kServerUnreachable,   // no answer from the database server
  kLogin,               // the server refused the user name or password
  kUnexpectedLayout,    // a table or column the program reads is missing
  kConnectionLost,      // the connection broke while in use
  kDiskFull,            // no space left for the database file
  kReadOnly,            // a read-only database, or a file the program may not write
  kShutdown,            // the database is shut down
  kNoRights,            // the user lacks a right, or the ownership a task needs
  kStockText,           // a stored text that code page 1254 cannot show
};

// The error of reading a stock item whose stored text the connection's code
// page cannot show, with the item it met: its stock code (0 when it could not
// be told) and the barcode looked up (WIN1254).
class StockTextError : public DatabaseError {
 public:
  StockTextError(const fb::Error& error, std::int32_t stock_code, std::string barcode_win1254)
      : DatabaseError(error, ErrorSide::kTarget), stock_code_(stock_code), barcode_(std::move(barcode_win1254)) {}
  std::int32_t stock_code() const { return stock_code_; }
  const std::string& barcode_win1254() const { return barcode_; }

 private:
  std::int32_t stock_code_;
  std::string barcode_;
};

// The kind, by the error's codes; kOther for anything that is no fb::Error.
ErrorKind KindOf(const std::exception& error);

// The Turkish line for the error, or the empty text for kOther. A
// DatabaseError's own side wins over `side`.
std::string ExplainError(const std::exception& error, ErrorSide side = ErrorSide::kUnknown);

// The text of the connection failure box of the target's opening: the fixed
// first line; the general advice (firewall, network, configuration), except
// for a database that another program holds, where it would send the
// operator the wrong way (nor for a full disk, a read-only or shut down
// database, or missing rights, where the network is not the cause); an empty
// line; the explanation; the client's text.
std::string ConnectionFailureText(const std::exception& error);

// The text of the top-level error report: `state` (what the data is in, when
// known), the explanation, an empty line when either was given, then the
// error's own text with the report's full stop. Lines end with a carriage
// return.
std::string ErrorReportText(const std::exception& error, const std::string& state = "");

}  // namespace transfer
