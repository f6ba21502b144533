// A batch of writes gives each row what its own write would have given: the
// same outcome and message, the same key, the generator where the single
// writes leave it; whichever of a block's parts the server refuses, and when
// it refuses a whole block (a value too long) in the middle of a batch.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "support.h"
#include "transfer/catalogue.h"
#include "transfer/write_batch.h"

using support::Conn;
using support::TempDir;
using transfer::WriteBatch;

namespace {

struct Result {
  std::vector<std::string> outcomes;  // "" written, or the server's message
  std::vector<std::string> rows;      // KAYNO|SKOD|ACIKLAMA
  std::string generator;
};

class WriteBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::CreatePharmacy(dir_);
    c_ = std::make_unique<Conn>(dir_.folder() + "ECZANE.FDB");
    c_->Exec("DROP TABLE URUNUYARI");
    c_->Exec("CREATE TABLE URUNUYARI (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER, ACIKLAMA VARCHAR(12))");
    // The stock codes listed here are refused.
    c_->Exec("CREATE TABLE REDDET (SKOD INTEGER NOT NULL PRIMARY KEY)");
    c_->Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT URUNUYARI_RED CHECK "
             "(NOT EXISTS (SELECT 1 FROM REDDET R WHERE R.SKOD = URUNUYARI.SKOD))");
    // A key the pharmacy took already: the write that draws it is refused.
    c_->Exec("INSERT INTO URUNUYARI (KAYNO, SKOD, ACIKLAMA) VALUES (1000007, 0, 'eski')");
  }

  // Rows 1..n with stock codes 1..n; `refused` codes fail their check,
  // `long_texts` codes carry a text too long for the column.
  Result Write(bool batched, int n, const std::set<int>& refused, const std::set<int>& long_texts) {
    c_->Exec("DELETE FROM URUNUYARI WHERE SKOD <> 0");
    c_->Exec("DELETE FROM REDDET");
    for (int r : refused) c_->Exec("INSERT INTO REDDET VALUES (" + std::to_string(r) + ")");
    c_->Exec("SET GENERATOR URUNUYARI TO " + std::to_string(generator_start_));
    auto text = [&](int i) { return long_texts.count(i) ? std::string("uzun uzun uzun ") + std::to_string(i) : "u" + std::to_string(i); };
    Result r;
    fb::Statement single(c_->db(), c_->tr(), catalogue::kQINSUYARI);
    if (batched) {
      WriteBatch batch({c_->db(), c_->tr()}, single, "URUNUYARI");
      EXPECT_TRUE(batch.Start(true, true));
      for (int i = 1; i <= n; ++i) batch.Add({{"ACIKLAMA", text(i)}}, {{"SKOD", i}}, static_cast<std::uint64_t>(i));
      for (const auto& o : batch.Run()) r.outcomes.push_back(o ? *o : "");
      for (int i = 1; i <= n; ++i) EXPECT_EQ(batch.Written(static_cast<std::uint64_t>(i)), r.outcomes[i - 1].empty());
    } else {
      for (int i = 1; i <= n; ++i) {
        single.Close();
        single.SetParamText("ACIKLAMA", text(i));
        single.SetParamInt("SKOD", i);
        try {
          single.Execute();
          r.outcomes.push_back("");
        } catch (const std::exception& e) {
          r.outcomes.push_back(e.what());
        }
      }
    }
    c_->Commit();
    r.rows = c_->Rows("SELECT KAYNO, SKOD, ACIKLAMA FROM URUNUYARI ORDER BY KAYNO");
    r.generator = c_->Scalar("SELECT GEN_ID(URUNUYARI, 0) FROM RDB$DATABASE");
    return r;
  }

  void ExpectSame(int n, const std::set<int>& refused, const std::set<int>& long_texts = {}) {
    const Result one = Write(false, n, refused, long_texts);
    const Result batch = Write(true, n, refused, long_texts);
    EXPECT_EQ(batch.outcomes, one.outcomes);
    EXPECT_EQ(batch.rows, one.rows);
    EXPECT_EQ(batch.generator, one.generator);
  }

  TempDir dir_;
  std::unique_ptr<Conn> c_;
  long generator_start_ = 1000000;
};

TEST_F(WriteBatchTest, ARefusedPartAnywhereInABlockCostsOnlyItsOwnRowAndKey) {
  for (int at = 1; at <= WriteBatch::kParts; ++at) {
    SCOPED_TRACE("refused at " + std::to_string(at));
    ExpectSame(WriteBatch::kParts, {at});
  }
  const std::set<int> several[] = {{1, 2, 3}, {98, 99, 100}, {1, 50, 100, 101, 150, 200}, {}};
  for (const auto& refused : several) ExpectSame(2 * WriteBatch::kParts + 17, refused);
  std::set<int> all;
  for (int i = 1; i <= WriteBatch::kParts + 3; ++i) all.insert(i);
  ExpectSame(WriteBatch::kParts + 3, all);
}

TEST_F(WriteBatchTest, ABlockRefusedAsAWholeIsWrittenRowByRowAndTheRestInBlocks) {
  // A text too long in the second block, refused parts before it, in it and
  // after it (and in every case the key the pharmacy took, which the
  // seventh write draws).
  ExpectSame(250, {50, 120, 180, 230}, {150});
  ExpectSame(250, {}, {101, 200, 201});
  ExpectSame(30, {30}, {1});
}

TEST_F(WriteBatchTest, AKeyItsColumnCannotHoldIsRefusedInTheSingleWritesWords) {
  // The generator passes what the key column holds in the middle of a
  // block: each write from there on is refused for its key alone, as the
  // single write is, not as a parameter the server cannot take.
  const struct {
    const char* key;
    long start;
  } columns[] = {{"SMALLINT", 32760}, {"VARCHAR(3)", 990}};
  for (const auto& column : columns) {
    SCOPED_TRACE(column.key);
    c_->Exec("DROP TABLE URUNUYARI");
    c_->Exec(std::string("CREATE TABLE URUNUYARI (KAYNO ") + column.key +
             " NOT NULL PRIMARY KEY, SKOD INTEGER, ACIKLAMA VARCHAR(12))");
    c_->Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT URUNUYARI_RED CHECK "
             "(NOT EXISTS (SELECT 1 FROM REDDET R WHERE R.SKOD = URUNUYARI.SKOD))");
    generator_start_ = column.start;
    const Result one = Write(false, 30, {3}, {});
    ASSERT_GT(one.outcomes.size(), 20u);
    EXPECT_NE(one.outcomes[20], "");
    EXPECT_EQ(one.outcomes[20].find("-303"), std::string::npos) << one.outcomes[20];
    ExpectSame(30, {3});
  }
}

// A batch that meets a full disk: the error escapes, and every row before
// the one that met it keeps its outcome, as the single writes before the
// same error would have: the refused ones their messages, the written ones
// their rows.
TEST(WriteBatchFault, RowsDecidedBeforeAFullDiskKeepTheirOutcomes) {
  TempDir dir;
  ASSERT_EQ(::mount("tmpfs", dir.str().c_str(), "tmpfs", 0, "size=4m"), 0);
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{dir.str()};
  const std::string path = dir.folder() + "ECZANE.FDB";
  support::CreateDatabase(path);
  Conn c(path);
  c.Exec("CREATE TABLE URUNUYARI (KAYNO INTEGER NOT NULL PRIMARY KEY, SKOD INTEGER CHECK (MOD(SKOD, 7) <> 0), "
         "ACIKLAMA VARCHAR(2000))");
  c.Exec("CREATE GENERATOR URUNUYARI");
  {
    // Everything but a few pages taken.
    std::ofstream fill(dir.folder() + "dolu", std::ios::binary);
    const std::string block(4096, 'x');
    while (fill.write(block.data(), block.size()) && fill.flush()) {
    }
  }
  std::filesystem::resize_file(dir.folder() + "dolu", std::filesystem::file_size(dir.folder() + "dolu") - 65536);
  fb::Statement single(c.db(), c.tr(), catalogue::kQINSUYARI);
  WriteBatch batch({c.db(), c.tr()}, single, "URUNUYARI");
  ASSERT_TRUE(batch.Start(true, true));
  std::vector<std::optional<std::string>> out;
  size_t decided = 0;
  bool full = false;
  for (int round = 0; round < 100 && !full; ++round) {
    for (int i = 1; i <= WriteBatch::kParts; ++i)
      batch.Add({{"ACIKLAMA", std::string(1900, 'u')}}, {{"SKOD", round * WriteBatch::kParts + i}},
                static_cast<std::uint64_t>(round * WriteBatch::kParts + i));
    try {
      // One transaction, as the runs that batch their writes.
      batch.Run(out, decided);
    } catch (const fb::Error& e) {
      full = true;
      EXPECT_TRUE(fb::IsDatabaseFault(e)) << e.what();
      // Within the batch, the rows before the one that met the disk.
      ASSERT_LT(decided, out.size());
      long written = 0;
      for (size_t i = 0; i < decided; ++i) {
        const int skod = round * WriteBatch::kParts + static_cast<int>(i) + 1;
        EXPECT_EQ(static_cast<bool>(out[i]), skod % 7 == 0) << skod;
        if (out[i]) {
          EXPECT_NE(out[i]->find("CHECK"), std::string::npos) << *out[i];
        }
        if (!out[i]) ++written;
        EXPECT_EQ(batch.Written(static_cast<std::uint64_t>(skod)), !out[i]) << skod;
      }
      EXPECT_GT(decided, 7u);
      EXPECT_TRUE(batch.empty());
      EXPECT_EQ(c.Scalar("SELECT COUNT(*) FROM URUNUYARI WHERE SKOD > " + std::to_string(round * WriteBatch::kParts)),
                std::to_string(written));
    }
  }
  EXPECT_TRUE(full);
  c.Rollback();
}

}  // namespace

namespace {

// The keys a run's tests are answered from, across the merges of the newest
// into the sorted ones: every key written is found, none other.
TEST(WrittenKeys, FindsEveryKeyWrittenAndNoOther) {
  transfer::WrittenKeys keys;
  std::vector<std::uint64_t> written;
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    written.push_back(x % 50000 * 2);  // even keys only, some twice
    keys.insert(written.back());
  }
  for (std::uint64_t k : written) EXPECT_TRUE(keys.contains(k)) << k;
  for (std::uint64_t k = 1; k < 100000; k += 2) ASSERT_FALSE(keys.contains(k)) << k;
  keys.clear();
  EXPECT_FALSE(keys.contains(written.front()));
}

}  // namespace
