#include "db/statement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "db/transaction.h"

namespace fb {

namespace {

// A column the statement's result does not have: the server's own code for
// an unknown column, which is what it means to the one who asked.
[[noreturn]] void NoSuchColumn(const std::string& name) {
  throw Error("Column \"" + name + "\" not found", isc_dsql_field_err);
}

}  // namespace

namespace {

std::string Upper(std::string s) {
  for (auto& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

XSQLDA* Sqlda(std::vector<char>& mem, short n) {
  mem.assign(XSQLDA_LENGTH(std::max<short>(n, 1)), 0);
  auto* da = reinterpret_cast<XSQLDA*>(mem.data());
  da->version = SQLDA_VERSION1;
  da->sqln = std::max<short>(n, 1);
  return da;
}

// Firebird dates count days from 17 Nov 1858.
void CivilFromMjd(int mjd, int& y, int& m, int& d) {
  long z = static_cast<long>(mjd) - 40587 + 719468;  // days since 0000-03-01
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

std::string FormatScaled(std::int64_t value, short scale) {
  if (scale >= 0) {
    std::string s = std::to_string(value);
    if (value != 0) s.append(static_cast<size_t>(scale), '0');
    return s;
  }
  bool neg = value < 0;
  unsigned long long magnitude =
      neg ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  size_t frac = static_cast<size_t>(-scale);
  if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
  digits.insert(digits.size() - frac, ".");
  return neg ? "-" + digits : digits;
}

// The longest text a text parameter carries: its length is a 16-bit count.
constexpr size_t kMaxTextParameter = 32767;

// A text blob parameter is described in the character set in which the
// server expects its bytes (the connection's, or the column's own NONE or
// OCTETS). Text named in that set makes the server build the same blob, and
// store it the same way (transliterated into the column's set, or refused
// where it cannot be), as a blob the client writes itself.
bool IsTextBlob(const XSQLVAR& described) { return described.sqlsubtype == isc_blob_text; }

}  // namespace

Statement::Statement(Database& db, Transaction& tr, const std::string& sql) : db_(db), tr_(tr) {
  db_.statements_.push_back(this);
  if (!sql.empty()) SetText(sql);
}

Statement::~Statement() {
  try {
    Close();
    DropHandle();
  } catch (...) {
  }
  auto& v = db_.statements_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void Statement::SetText(const std::string& sql) {
  Close();
  if (sql != text_ || translated_.sql.empty()) {
    text_ = sql;
    translated_ = TranslateParams(sql);
    names_ = translated_.names;
    prepared_ = false;
  }
  // The parameter list is rebuilt either way: values set before are gone.
  params_.assign(names_.size(), Param{});
}

size_t Statement::ParamIndex(const std::string& name) const {
  std::string u = Upper(name);
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == u) return i;
  throw Error("Parameter \"" + name + "\" not found");
}

void Statement::SetParamText(const std::string& name, std::string value) {
  Param& p = params_[ParamIndex(name)];
  p.kind = Param::kText;
  p.text = std::move(value);
}

void Statement::SetParamInt(const std::string& name, std::int32_t value) {
  Param& p = params_[ParamIndex(name)];
  p.kind = Param::kInt;
  p.integer = value;
}

void Statement::SetParamNull(const std::string& name) { SetParamNull(ParamIndex(name)); }

void Statement::SetParamNull(size_t index) {
  Param& p = params_.at(index);
  p.kind = Param::kNull;
  p.text.clear();
}

void Statement::ClearParams() {
  for (size_t i = 0; i < params_.size(); ++i) SetParamNull(i);
}

void Statement::DropHandle() {
  if (handle_ && db_.Connected()) {
    ISC_STATUS_ARRAY status{};
    db_.client_.Invoke(db_.client_.dsql_free_statement, status, &handle_, static_cast<unsigned short>(DSQL_drop));
  }
  handle_ = 0;
  prepared_ = false;
  open_ = false;
  singleton_ = false;
  eof_ = true;
  recno_ = 0;
}

void Statement::EnsurePrepared() {
  if (!db_.Connected()) throw Error("Database not connected");
  if (!tr_.Active()) throw Error("Transaction is not active");
  if (prepared_ && prepared_serial_ == db_.serial_ && !db_.client_.naive_prepare) return;
  Prepare();
}

void Statement::Prepare() {
  Client& c = db_.client_;
  if (prepared_serial_ != db_.serial_) handle_ = 0;  // belonged to an earlier attachment
  prepared_ = false;
  if (!handle_) c.Check(c.dsql_allocate_statement, db_.handle(), &handle_);

  XSQLDA* out = Sqlda(out_sqlda_mem_, 16);
  ++c.stats().prepares;
  ++prepares_;
  c.Check(c.dsql_prepare, tr_.handle(), &handle_, static_cast<unsigned short>(translated_.sql.size()),
          translated_.sql.c_str(), kDialect, out);
  if (out->sqld > out->sqln) {
    out = Sqlda(out_sqlda_mem_, out->sqld);
    c.Check(c.dsql_describe, &handle_, kDialect, out);
  }

  // Statement type decides between open and execute.
  char item = isc_info_sql_stmt_type;
  char info[16]{};
  c.Check(c.dsql_sql_info, &handle_, static_cast<short>(1), &item, static_cast<short>(sizeof info), info);
  int type = 0;
  if (info[0] == isc_info_sql_stmt_type) {
    short len = static_cast<short>(c.vax_integer(info + 1, 2));
    type = static_cast<int>(c.vax_integer(info + 3, len));
  }
  is_select_ = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;

  // Output buffers: one block, each value aligned to 8 bytes.
  columns_.clear();
  size_t total = 0;
  for (short i = 0; i < out->sqld; ++i) {
    XSQLVAR& v = out->sqlvar[i];
    Column col;
    col.name = Upper(std::string(v.aliasname, static_cast<size_t>(v.aliasname_length)));
    col.type = static_cast<short>(v.sqltype & ~1);
    col.scale = v.sqlscale;
    col.subtype = v.sqlsubtype;
    col.len = v.sqllen;
    col.offset = total;
    size_t size = static_cast<size_t>(v.sqllen) + (col.type == SQL_VARYING ? 2 : 0);
    total += (size + 7) & ~size_t{7};
    columns_.push_back(col);
  }
  out_buf_.assign(std::max<size_t>(total, 8), 0);
  out_ind_.assign(columns_.size(), 0);
  for (short i = 0; i < out->sqld; ++i) {
    XSQLVAR& v = out->sqlvar[i];
    v.sqldata = out_buf_.data() + columns_[static_cast<size_t>(i)].offset;
    v.sqlind = &out_ind_[static_cast<size_t>(i)];
    v.sqltype = static_cast<short>(v.sqltype | 1);  // always report nulls
    columns_[static_cast<size_t>(i)].ind = &out_ind_[static_cast<size_t>(i)];
  }

  // Input: remember the described types; values are laid out at each bind.
  short nin = static_cast<short>(translated_.positions.size());
  XSQLDA* in = Sqlda(in_sqlda_mem_, nin);
  c.Check(c.dsql_describe_bind, &handle_, kDialect, in);
  if (in->sqld > in->sqln) {
    in = Sqlda(in_sqlda_mem_, in->sqld);
    c.Check(c.dsql_describe_bind, &handle_, kDialect, in);
  }
  if (in->sqld != nin)
    throw Error("Parameter count mismatch: the server expects " + std::to_string(in->sqld) + ", the text has " +
                std::to_string(nin));
  in_described_.assign(in->sqlvar, in->sqlvar + in->sqld);

  prepared_ = true;
  prepared_serial_ = db_.serial_;
}

void Statement::BindInput() {
  Client& c = db_.client_;
  auto* in = reinterpret_cast<XSQLDA*>(in_sqlda_mem_.data());
  const size_t n = translated_.positions.size();
  in->sqld = static_cast<short>(n);
  in_ind_.assign(n, 0);
  in_blobs_.assign(n, ISC_QUAD{});

  // Lay out every value first, then point the variables into the buffer.
  size_t total = 0;
  std::vector<size_t> offsets(n);
  for (size_t i = 0; i < n; ++i) {
    const Param& p = params_[static_cast<size_t>(translated_.positions[i])];
    offsets[i] = total;
    size_t size = p.kind == Param::kText ? p.text.size() : (p.kind == Param::kInt ? 12 : 0);
    total += (size + 8) & ~size_t{7};
  }
  in_buf_.assign(std::max<size_t>(total, 8), 0);

  for (size_t i = 0; i < n; ++i) {
    const Param& p = params_[static_cast<size_t>(translated_.positions[i])];
    XSQLVAR& v = in->sqlvar[i];
    v = in_described_[i];
    const short described = static_cast<short>(v.sqltype & ~1);
    v.sqlind = &in_ind_[i];
    char* data = in_buf_.data() + offsets[i];
    if (p.kind == Param::kNull) {
      in_ind_[i] = -1;
      v.sqltype = static_cast<short>(described | 1);
      v.sqldata = data;
      continue;
    }
    std::string text = p.kind == Param::kText ? p.text : std::to_string(p.integer);
    if (described == SQL_BLOB && c.blob_text_as_text && text.size() <= kMaxTextParameter && IsTextBlob(v)) {
      // The server makes the blob from the text: no calls of the client's
      // own for it, and through a network no round trips.
      std::memcpy(data, text.data(), text.size());
      const short charset = static_cast<short>(v.sqlscale & 0xFF);
      v.sqltype = SQL_TEXT | 1;
      v.sqllen = static_cast<short>(text.size());
      v.sqlscale = 0;
      v.sqlsubtype = charset;
      v.sqldata = data;
      continue;
    }
    if (described == SQL_BLOB) {
      // Text into a blob parameter: write the blob and pass its id.
      isc_blob_handle blob = 0;
      ISC_QUAD& id = in_blobs_[i];
      c.Check(c.create_blob2, db_.handle(), tr_.handle(), &blob, &id, static_cast<short>(0),
              static_cast<const ISC_SCHAR*>(nullptr));
      for (size_t off = 0; off < text.size(); off += 32768) {
        auto len = static_cast<unsigned short>(std::min<size_t>(32768, text.size() - off));
        ISC_STATUS_ARRAY status{};
        c.Invoke(c.put_segment, status, &blob, len, text.data() + off);
        if (status[0] == 1 && status[1] != 0) {
          ISC_STATUS_ARRAY ignore{};
          c.Invoke(c.cancel_blob, ignore, &blob);
          c.Raise(status);
        }
      }
      c.Check(c.close_blob, &blob);
      v.sqltype = SQL_BLOB | 1;
      v.sqldata = reinterpret_cast<char*>(&id);
      continue;
    }
    if (p.kind == Param::kInt) {
      std::memcpy(data, &p.integer, sizeof p.integer);
      v.sqltype = SQL_LONG | 1;
      v.sqllen = sizeof(ISC_LONG);
      v.sqlscale = 0;
      v.sqlsubtype = 0;
      v.sqldata = data;
      continue;
    }
    if (text.size() > kMaxTextParameter) {
      // No column compared with or written from a text parameter can hold
      // it: the server's own truncation, in the client's own words.
      const ISC_STATUS truncation[] = {isc_arg_gds,    isc_arith_except,
                                       isc_arg_gds,    isc_string_truncation,
                                       isc_arg_gds,    isc_trunc_limits,
                                       isc_arg_number, static_cast<ISC_STATUS>(kMaxTextParameter),
                                       isc_arg_number, static_cast<ISC_STATUS>(text.size()),
                                       isc_arg_end};
      c.Raise(truncation);
    }
    std::memcpy(data, text.data(), text.size());
    // Text keeps the described character set (the connection's), so that the
    // bytes are taken as WIN1254; text bound to a non-text parameter is
    // converted by the server.
    short charset = (described == SQL_TEXT || described == SQL_VARYING) ? v.sqlsubtype : 0;
    v.sqltype = SQL_TEXT | 1;
    v.sqllen = static_cast<short>(text.size());
    v.sqlscale = 0;
    v.sqlsubtype = charset;
    v.sqldata = data;
  }
}

XSQLDA* Statement::BeginExecute(bool query, bool singleton) {
  Close();
  EnsurePrepared();
  // A write that returns values (INSERT ... RETURNING) gives its one row to
  // a singleton only.
  if (query && !is_select_ && !(singleton && !columns_.empty()))
    throw Error("The statement returns no rows and cannot be opened");
  BindInput();
  return translated_.positions.empty() ? nullptr : reinterpret_cast<XSQLDA*>(in_sqlda_mem_.data());
}

void Statement::Open() {
  XSQLDA* in = BeginExecute(true);
  Client& c = db_.client_;
  c.Check(c.dsql_execute, tr_.handle(), &handle_, kDialect, in);
  open_ = true;
  eof_ = false;
  recno_ = 0;
  Fetch();
}

void Statement::OpenSingleton() {
  XSQLDA* in = BeginExecute(true, true);
  Client& c = db_.client_;
  auto* out = reinterpret_cast<XSQLDA*>(out_sqlda_mem_.data());
  ISC_STATUS_ARRAY status{};
  const ISC_STATUS r = c.Invoke(c.dsql_execute2, status, tr_.handle(), &handle_, kDialect, in, out);
  if (r == isc_sing_select_err) {
    Open();
    return;
  }
  if (r == 100 || r == isc_stream_eof) {
    open_ = true;
    singleton_ = true;
    eof_ = true;
    recno_ = 0;
    return;
  }
  if (status[0] == 1 && status[1] != 0) c.Raise(status);
  open_ = true;
  singleton_ = true;
  eof_ = false;
  recno_ = 1;
}

void Statement::Fetch() {
  Client& c = db_.client_;
  auto* out = reinterpret_cast<XSQLDA*>(out_sqlda_mem_.data());
  ISC_STATUS_ARRAY status{};
  ISC_STATUS r = c.Invoke(c.dsql_fetch, status, &handle_, kDialect, out);
  if (r == 100) {
    eof_ = true;
    return;
  }
  if (status[0] == 1 && status[1] != 0) c.Raise(status);
  ++recno_;
}

void Statement::Next() {
  if (!open_) throw Error("The statement is not open");
  if (eof_) return;
  if (singleton_) {
    eof_ = true;
    return;
  }
  Fetch();
}

void Statement::Close() {
  const bool was_open = open_ && !singleton_ && handle_ && db_.Connected();
  open_ = false;
  singleton_ = false;
  eof_ = true;
  recno_ = 0;
  if (was_open) CloseCursor();
}

void Statement::CloseCursor() {
  Client& c = db_.client_;
  ISC_STATUS_ARRAY status{};
  c.Invoke(c.dsql_free_statement, status, &handle_, static_cast<unsigned short>(DSQL_close));
  // A cursor the server has closed already is no error; anything else (a lost
  // connection, say) is the caller's to hear, or the next open would meet a
  // cursor the client still takes as open and report that instead.
  if (status[0] == 1 && status[1] != 0 && status[1] != isc_dsql_cursor_close_err) c.Raise(status);
}

void Statement::Execute() {
  XSQLDA* in = BeginExecute(false);
  Client& c = db_.client_;
  c.Check(c.dsql_execute, tr_.handle(), &handle_, kDialect, in);
  if (is_select_) CloseCursor();
}

const Statement::Column* Statement::FindColumn(const std::string& name) const {
  std::string u = Upper(name);
  for (const auto& col : columns_)
    if (col.name == u) return &col;
  return nullptr;
}

std::vector<std::string> Statement::FieldNames() const {
  std::vector<std::string> names;
  for (const auto& col : columns_) names.push_back(col.name);
  return names;
}

ColumnType Statement::FieldType(const std::string& name) {
  EnsurePrepared();
  const Column* col = FindColumn(name);
  if (!col) NoSuchColumn(name);
  return ColumnType{col->type, col->scale};
}

bool Statement::FieldIsNull(const std::string& name) {
  const Column* col = FindColumn(name);
  if (!col) NoSuchColumn(name);
  return !HasCurrentRow() || *col->ind < 0;
}

std::string Statement::ColumnText(const Column& col) {
  const char* data = out_buf_.data() + col.offset;
  switch (col.type) {
    case SQL_TEXT: {
      size_t len = static_cast<size_t>(col.len);
      while (len > 0 && data[len - 1] == ' ') --len;
      return std::string(data, len);
    }
    case SQL_VARYING: {
      unsigned short len;
      std::memcpy(&len, data, 2);
      return std::string(data + 2, len);
    }
    case SQL_SHORT: {
      std::int16_t v;
      std::memcpy(&v, data, 2);
      return FormatScaled(v, col.scale);
    }
    case SQL_LONG: {
      std::int32_t v;
      std::memcpy(&v, data, 4);
      return FormatScaled(v, col.scale);
    }
    case SQL_INT64: {
      std::int64_t v;
      std::memcpy(&v, data, 8);
      return FormatScaled(v, col.scale);
    }
    case SQL_FLOAT: {
      float v;
      std::memcpy(&v, data, 4);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
      return buf;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double v;
      std::memcpy(&v, data, 8);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.15g", v);
      return buf;
    }
    case SQL_BOOLEAN:
      return *data ? "True" : "False";
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIME: {
      ISC_LONG days = 0;
      ISC_ULONG time = 0;
      if (col.type == SQL_TYPE_DATE) std::memcpy(&days, data, 4);
      else if (col.type == SQL_TYPE_TIME) std::memcpy(&time, data, 4);
      else {
        std::memcpy(&days, data, 4);
        std::memcpy(&time, data + 4, 4);
      }
      char buf[64];
      unsigned secs = time / 10000;
      if (col.type == SQL_TYPE_TIME) {
        std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", secs / 3600, secs / 60 % 60, secs % 60);
        return buf;
      }
      int y, m, d;
      CivilFromMjd(days, y, m, d);
      if (col.type == SQL_TYPE_DATE) std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
      else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02u:%02u:%02u", y, m, d, secs / 3600, secs / 60 % 60,
                      secs % 60);
      return buf;
    }
    case SQL_BLOB: {
      Client& c = db_.client_;
      ISC_QUAD id;
      std::memcpy(&id, data, sizeof id);
      isc_blob_handle blob = 0;
      c.Check(c.open_blob2, db_.handle(), tr_.handle(), &blob, &id, static_cast<ISC_USHORT>(0),
              static_cast<const ISC_UCHAR*>(nullptr));
      const auto fail = [&](const ISC_STATUS* status) {
        ISC_STATUS_ARRAY ignore{};
        c.Invoke(c.close_blob, ignore, &blob);
        c.Raise(status);
      };
      // Read by the blob's total length, so that no call ends in the end of
      // the blob or a segment cut short: the client library answers both
      // with a status it makes by throwing and catching an exception, which
      // cost more than the rest of the reading. A request never stops inside
      // a segment: it asks for what is left, up to the longest segment.
      ISC_STATUS_ARRAY status{};
      const char items[] = {isc_info_blob_total_length};
      char info[32] = {};
      c.Invoke(c.blob_info, status, &blob, static_cast<short>(sizeof items), items, static_cast<short>(sizeof info),
               info);
      if (status[0] == 1 && status[1] != 0) fail(status);
      // A library that does not tell the length is read up to the end.
      const bool known = info[0] == isc_info_blob_total_length;
      std::uint64_t total = 0;
      if (known) {
        const auto len = static_cast<unsigned>(static_cast<unsigned char>(info[1]) |
                                               static_cast<unsigned char>(info[2]) << 8);
        for (unsigned i = len; i > 0 && i <= 8; --i) total = total << 8 | static_cast<unsigned char>(info[2 + i]);
      }
      std::string text(static_cast<size_t>(total), '\0');
      size_t off = 0;
      while (!known || off < text.size()) {
        if (!known && text.size() - off < 65535) text.resize(off + 65535);
        unsigned short got = 0;
        const auto want = static_cast<unsigned short>(std::min<size_t>(text.size() - off, 65535));
        const ISC_STATUS r = c.Invoke(c.get_segment, status, &blob, &got, want, text.data() + off);
        if (r == 0 || r == isc_segment) {
          off += got;
          continue;
        }
        // The end (sooner than said, if the length was told).
        if (r == isc_segstr_eof) break;
        fail(status);
      }
      text.resize(off);
      c.Check(c.close_blob, &blob);
      return text;
    }
    default:
      throw Error("Column \"" + col.name + "\" has a type that cannot be read as text");
  }
}

std::string Statement::FieldText(const std::string& name) {
  const Column* col = FindColumn(name);
  if (!col) NoSuchColumn(name);
  if (!HasCurrentRow() || *col->ind < 0) return {};
  return ColumnText(*col);
}

std::int32_t Statement::FieldInt(const std::string& name) {
  const Column* col = FindColumn(name);
  if (!col) NoSuchColumn(name);
  if (!HasCurrentRow() || *col->ind < 0) return 0;
  const char* data = out_buf_.data() + col->offset;
  auto scaled = [&](std::int64_t v) -> std::int32_t {
    for (short s = col->scale; s < 0; ++s) v /= 10;
    for (short s = col->scale; s > 0; --s) v *= 10;
    if (v < INT32_MIN || v > INT32_MAX) throw Error("Integer overflow reading column \"" + col->name + "\"");
    return static_cast<std::int32_t>(v);
  };
  switch (col->type) {
    case SQL_SHORT: {
      std::int16_t v;
      std::memcpy(&v, data, 2);
      return scaled(v);
    }
    case SQL_LONG: {
      std::int32_t v;
      std::memcpy(&v, data, 4);
      return scaled(v);
    }
    case SQL_INT64: {
      std::int64_t v;
      std::memcpy(&v, data, 8);
      return scaled(v);
    }
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double v;
      if (col->type == SQL_FLOAT) {
        float f;
        std::memcpy(&f, data, 4);
        v = f;
      } else {
        std::memcpy(&v, data, 8);
      }
      v = std::round(v);
      if (!(v >= INT32_MIN && v <= INT32_MAX)) throw Error("Integer overflow reading column \"" + col->name + "\"");
      return static_cast<std::int32_t>(v);
    }
    default: {
      std::string t = ColumnText(*col);
      size_t b = t.find_first_not_of(" \t");
      size_t e = t.find_last_not_of(" \t");
      if (b == std::string::npos) return 0;
      t = t.substr(b, e - b + 1);
      char* end = nullptr;
      long long v = std::strtoll(t.c_str(), &end, 10);
      if (*end != '\0' || v < INT32_MIN || v > INT32_MAX)
        throw Error("'" + t + "' is not a valid integer value (column \"" + col->name + "\")");
      return static_cast<std::int32_t>(v);
    }
  }
}

}  // namespace fb
