#pragma once
// What the program decides by a column's type, in the layer's own terms: the
// layers above need none of the client's type codes.
namespace fb {

// An output column's type as the server describes it.
struct ColumnType {
  short sql_type = 0;  // the client's code (SQL_TEXT, SQL_LONG, ...)
  short scale = 0;     // 0 for an integer; -2 for NUMERIC(9,2)

  // CHAR, VARCHAR or a blob: compared as text, and a value may be blank.
  bool IsText() const;
  // SMALLINT, INTEGER or BIGINT, whatever the scale: compared and ordered as
  // exact numbers.
  bool IsExactNumber() const;
  // INTEGER or BIGINT without a scale: every 32-bit integer is held as it is,
  // so a row matches a bound integer exactly when it holds that integer.
  bool HoldsEveryInt32() const;
};

// Codes of the system tables, as RDB$FIELDS and RDB$CHARACTER_SETS store them.
namespace system_codes {
inline constexpr int kFieldChar = 14;
inline constexpr int kFieldVarchar = 37;
inline constexpr int kFieldBlob = 261;
// OCTETS: bytes of no character set, compared as bytes.
inline constexpr int kCharsetOctets = 1;
}  // namespace system_codes

}  // namespace fb
