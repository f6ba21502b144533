// The EczConfig.ini reader and the SQL text functions on hostile input: every
// input kept in fuzz/corpus/ (seeds, and each failure scripts/fuzz has found)
// must keep the invariants of fuzz/invariants.h, with the ordinary build.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../fuzz/invariants.h"

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(AKTARIM_SOURCE_DIR) / "fuzz" / "corpus";

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void ReplayCorpus(const char* target, std::string (*check)(const std::string&)) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(kCorpus / target)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(check(ReadFile(entry.path())), "") << entry.path();
  }
  EXPECT_GT(files, 0u) << "no corpus under " << (kCorpus / target);
}

TEST(FaultParse, EczConfigReaderKeepsItsInvariantsOnTheCorpus) {
  ReplayCorpus("ini", invariants::CheckIni);
  // Inputs too large to keep as files.
  EXPECT_EQ(invariants::CheckIni(std::string(1 << 20, '[')), "");
  EXPECT_EQ(invariants::CheckIni("[ECZ_CONFIG]\nDataDir=" + std::string(100000, 'v') + "\n"), "");
  std::remove(invariants::ScratchFile().c_str());
}

TEST(FaultParse, SqlTextKeepsItsInvariantsOnTheCorpus) {
  ReplayCorpus("sqltext", invariants::CheckSqlText);
  std::string many;
  for (int i = 0; i < 5000; ++i) many += ":P" + std::to_string(i % 700) + ",'x;'" + (i % 3 ? ";" : "/*;*/");
  EXPECT_EQ(invariants::CheckSqlText(many), "");
}

}  // namespace
