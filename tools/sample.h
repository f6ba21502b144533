#pragma once
// Generates a pharmacy's database (ECZANE.FDB with its EczConfig.ini) and a
// payment information file (DATA.FDB) with realistic content, for trying the
// programs, for end-to-end tests and for the benchmark. The same seed and
// scale give the same content, byte for byte in every table.
#include <cstdint>
#include <string>
#include <vector>

#include "db/database.h"

namespace sample {

struct Options {
  // 1.0 is about a real pharmacy: 20,000 stock items and 10,000 / 8,000 /
  // 25,000 / 60,000 rows of prescription types, warnings, indications and
  // diagnoses in the source.
  double scale = 1.0;
  std::uint64_t seed = 42;
  // Replace existing files; without it, existing files are an error.
  bool force = false;
};

struct TableCount {
  std::string database;  // "ECZANE.FDB" or "DATA.FDB"
  std::string table;
  long rows = 0;
};

struct Result {
  std::string folder;  // absolute, ending with the separator
  std::vector<TableCount> counts;
  double seconds = 0;
  long Rows(const std::string& database, const std::string& table) const;
};

// Rows of a source table at a scale (at least one).
long ScaledRows(long base, double scale);

// Creates `folder` when missing and writes ECZANE.FDB, DATA.FDB and
// EczConfig.ini (whose DataDir names the folder) into it. `params` are used to
// create and attach the files; forced writes are switched off while loading.
// Throws std::runtime_error for bad options or existing files, fb::Error for
// database failures.
Result Generate(fb::Client& client, const fb::ConnectParams& params, const std::string& folder,
                const Options& options);

}  // namespace sample
