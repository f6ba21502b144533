#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "db/column.h"
#include "db/database.h"
#include "db/sqltext.h"

namespace fb {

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
  // Every parameter null again; the text and its prepared form stay. A write
  // that binds only some of its parameters thus takes none from the last row.
  void ClearParams();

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
  // An output column's type as the server describes it, the statement
  // prepared first when it is not.
  ColumnType FieldType(const std::string& name);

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

}  // namespace fb
