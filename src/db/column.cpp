/*
 * Classifies a column by plain comparisons of its type code and scale, without calling the client.
 */
#include "db/column.h"

#include <ibase.h>

namespace fb {

bool ColumnType::IsText() const { return sql_type == SQL_TEXT || sql_type == SQL_VARYING || sql_type == SQL_BLOB; }

bool ColumnType::IsExactNumber() const {
  return sql_type == SQL_SHORT || sql_type == SQL_LONG || sql_type == SQL_INT64;
}

// SMALLINT stops at 32767, and scale -2 leaves an INTEGER column at most 21474836.47.
bool ColumnType::HoldsEveryInt32() const { return (sql_type == SQL_LONG || sql_type == SQL_INT64) && scale == 0; }

}  // namespace fb
