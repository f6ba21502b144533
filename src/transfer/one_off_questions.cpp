#include "transfer/one_off_questions.h"

#include "db/error.h"

namespace transfer {

fb::Statement& OneOffQuestions::Ask(const std::string& text) {
  statement_.SetText(text);
  return statement_;
}

bool OneOffQuestions::Fits(const char* fits_text, const char* param, const std::string& value) {
  statement_.SetText(fits_text);
  statement_.SetParamText(param, value);
  try {
    statement_.OpenSingleton();
  } catch (const fb::Error& e) {
    if (!fb::IsValueNotComparable(e)) throw;
    statement_.Close();
    return false;
  }
  statement_.Close();
  return true;
}

bool OneOffQuestions::OpenLookup(fb::Statement& query, const char* fits_text, const char* param, const std::string& value,
                         bool singleton) {
  try {
    if (singleton)
      query.OpenSingleton();
    else
      query.Open();
    return true;
  } catch (const fb::Error& e) {
    // A value the column cannot hold is carried by no row. Anything else (a
    // lost connection, a broken database, a found row that cannot be read)
    // is the run's end, as before.
    if (!fb::IsValueNotComparable(e)) throw;
    query.Close();
    if (Fits(fits_text, param, value)) throw;
    return false;
  }
}

void OneOffQuestions::Exec(const char* text) {
  statement_.SetText(text);
  statement_.Execute();
}

void OneOffQuestions::Prepare(const char* text) {
  statement_.SetText(text);
  statement_.EnsurePrepared();
}

}  // namespace transfer
