// The database layer against the real embedded engine.
#include <gtest/gtest.h>

#include "db/database.h"
#include "db/script.h"
#include "db/sqltext.h"
#include "db/statement.h"
#include "db/text.h"
#include "db/transaction.h"
#include "support.h"
#include "transfer/catalogue.h"

using support::Conn;
using support::TempDir;

namespace {

TEST(SqlText, TranslatesMarkersOutsideQuotesAndComments) {
  struct Case {
    std::string in, sql;
    std::vector<std::string> names;
    std::vector<int> positions;
  } cases[] = {
      {"SELECT * FROM T WHERE A=:A", "SELECT * FROM T WHERE A=?", {"A"}, {0}},
      {"WHERE (B1 = :BARKOD) OR (B2 = :barkod)", "WHERE (B1 = ?) OR (B2 = ?)", {"BARKOD"}, {0, 0}},
      {"VALUES (:X,:Y,:X)", "VALUES (?,?,?)", {"X", "Y"}, {0, 1, 0}},
      {"WHERE A=':NOT' AND B=:B", "WHERE A=':NOT' AND B=?", {"B"}, {0}},
      {"WHERE A='it''s :NOT' AND B=:B", "WHERE A='it''s :NOT' AND B=?", {"B"}, {0}},
      {"SELECT \":Q\" FROM T /* :C */ -- :D\nWHERE E=:E", "SELECT \":Q\" FROM T /* :C */ -- :D\nWHERE E=?", {"E"}, {0}},
      {"SELECT 1 FROM T WHERE A = : B", "SELECT 1 FROM T WHERE A = : B", {}, {}},
      {"SELECT * FROM URUNTESHIS \r\n/*ORDER BY BARKOD*/", "SELECT * FROM URUNTESHIS \r\n/*ORDER BY BARKOD*/", {}, {}},
      // A block's own variables are no parameters: only its input list's are.
      {"execute block (P1_A INTEGER = :P1_A, BAS VARCHAR(2) = :bas) RETURNS (K INTEGER)\r\nAS BEGIN K = :P1_A; "
       "INSERT INTO T VALUES (:K, ':AS'); END",
       "execute block (P1_A INTEGER = ?, BAS VARCHAR(2) = ?) RETURNS (K INTEGER)\r\nAS BEGIN K = :P1_A; "
       "INSERT INTO T VALUES (:K, ':AS'); END",
       {"P1_A", "BAS"},
       {0, 1}},
  };
  for (const auto& c : cases) {
    auto t = fb::TranslateParams(c.in);
    EXPECT_EQ(t.sql, c.sql) << c.in;
    EXPECT_EQ(t.names, c.names) << c.in;
    EXPECT_EQ(t.positions, c.positions) << c.in;
  }
}

TEST(SqlText, SplitsScriptAtTerminatorOutsideQuotes) {
  EXPECT_EQ(fb::SplitScript(catalogue::kIBScript1),
            (std::vector<std::string>{"DELETE FROM URUNUYARI", "DELETE FROM URUNTESHIS", "DELETE FROM ENDIKASYON",
                                      "DELETE FROM STOKTANIM WHERE TIP=4"}));
  EXPECT_EQ(fb::SplitScript("INSERT INTO T VALUES ('a;b'); /* x; */ DELETE FROM T;;\n"),
            (std::vector<std::string>{"INSERT INTO T VALUES ('a;b')", "/* x; */ DELETE FROM T"}));
}

TEST(Dpb, ListBecomesParameterBlockInOrder) {
  fb::ConnectParams p;
  p.user_name = "SYSDBA";
  p.password = "pw";
  std::string expected;
  expected += '\x01';                                   // isc_dpb_version1
  expected += std::string("\x1c\x06", 2) + "SYSDBA";    // user name
  expected += std::string("\x1d\x02", 2) + "pw";        // password
  expected += std::string("\x30\x07", 2) + "WIN1254";   // lc_ctype
  expected += std::string("\x16\x04\x20\x4e\x00\x00", 6);  // sweep 20000, little-endian
  expected += std::string("\x18\x01\x01", 3);           // force_write 1
  EXPECT_EQ(fb::BuildDpb(p), expected);
  // Without the header items: the same list up to the character set.
  p.header_items = false;
  EXPECT_EQ(fb::BuildDpb(p), expected.substr(0, expected.size() - 9));
}

TEST(Dpb, ProvidersFollowTheListAsAConfigurationItem) {
  fb::ConnectParams p;
  p.user_name = "SYSDBA";
  p.password = "pw";
  const std::string plain = fb::BuildDpb(p);
  EXPECT_EQ(fb::BuildDpb(p, ""), plain);
  const std::string item = "Providers=Loopback";
  EXPECT_EQ(fb::BuildDpb(p, "Loopback"),
            plain + static_cast<char>(isc_dpb_config) + static_cast<char>(item.size()) + item);
}

// A list of providers: the next one takes the database only where the one
// before reached no server. Remote serves no plain file name, so the engine
// of this process opens it; the engine alone opens it too; Remote alone
// cannot, and says so.
TEST(Providers, TheNextProviderTakesOnlyWhatThePreviousCouldNotReach) {
  support::TempDir dir;
  const std::string path = dir.folder() + "P.FDB";
  support::CreateDatabase(path);
  struct Case {
    std::vector<std::string> providers;
    bool opens;
  } cases[] = {
      {{}, true},
      {{"Engine12"}, true},
      {{"Remote", "Engine12"}, true},
      {{"Remote"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.providers));
    fb::Database db(support::Client());
    db.SetParams(support::Params());
    db.SetName(path);
    db.SetProviders(c.providers);
    if (c.opens) {
      db.Connect();
      EXPECT_TRUE(db.Connected());
      db.Ping();
      db.CommitAndDisconnect();
    } else {
      try {
        db.Connect();
        ADD_FAILURE() << "opened";
      } catch (const fb::Error& e) {
        EXPECT_EQ(e.gdscode(), isc_unavailable) << e.what();
      }
      EXPECT_FALSE(db.Connected());
    }
  }
}

TEST(Client, MissingLibraryIsReportedByName) {
  try {
    fb::Client c("libno-such-client.so.9");
    FAIL() << "loaded a library that does not exist";
  } catch (const fb::ClientLoadError& e) {
    EXPECT_NE(std::string(e.what()).find("libno-such-client.so.9"), std::string::npos);
  }
}

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.folder() + "T.FDB";
    support::CreateDatabase(path);
    conn = std::make_unique<Conn>(path);
    conn->Exec(
        "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, C CHAR(10), V VARCHAR(300), B BLOB SUB_TYPE TEXT, "
        "S SMALLINT, N NUMERIC(15,2), D DATE)");
  }
  TempDir dir;
  std::string path;
  std::unique_ptr<Conn> conn;
};

TEST_F(DbTest, TextRoundTripsEveryHighByteThroughCharVarcharAndBlob) {
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  std::string small = bytes.substr(0x7A);  // the last six bytes, for the CHAR(10) column

  fb::Statement ins(conn->db(), conn->tr(), "INSERT INTO T (ID, C, V, B) VALUES (:ID, :C, :V, :B)");
  ins.SetParamInt("ID", 1);
  ins.SetParamText("C", small);
  ins.SetParamText("V", bytes);
  std::string big(100000, 'x');
  big += bytes;
  ins.SetParamText("B", big);
  ins.Execute();
  conn->Commit();

  fb::Statement q(conn->db(), conn->tr(), "SELECT * FROM T WHERE ID = :ID");
  q.SetParamInt("ID", 1);
  q.Open();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.FieldText("C"), small);  // trailing blanks of CHAR removed
  EXPECT_EQ(q.FieldText("V"), bytes);
  EXPECT_EQ(q.FieldText("B"), big);
  EXPECT_EQ(q.RecNo(), 1);
}

TEST_F(DbTest, NullsAndMissingRowsReadAsEmptyOrZero) {
  conn->Exec("INSERT INTO T (ID, C, S, N, D) VALUES (1, '  ab  ', -7, 12.5, '2024-02-29')");
  conn->Exec("INSERT INTO T (ID) VALUES (2)");
  fb::Statement q(conn->db(), conn->tr(), "SELECT * FROM T ORDER BY ID");
  q.Open();
  EXPECT_EQ(q.FieldText("C"), "  ab");
  EXPECT_EQ(q.FieldText("s"), "-7");
  EXPECT_EQ(q.FieldInt("S"), -7);
  EXPECT_EQ(q.FieldText("N"), "12.5");  // dialect 1 keeps NUMERIC(15,2) as double
  EXPECT_EQ(q.FieldText("D"), "2024-02-29 00:00:00");  // dialect 1 DATE is a timestamp
  EXPECT_EQ(q.FieldInt("ID"), 1);
  q.Next();
  EXPECT_EQ(q.RecNo(), 2);
  EXPECT_EQ(q.FieldText("V"), "");
  EXPECT_EQ(q.FieldText("B"), "");
  EXPECT_EQ(q.FieldInt("S"), 0);
  q.Next();
  EXPECT_TRUE(q.Eof());

  fb::Statement none(conn->db(), conn->tr(), "SELECT ID, V FROM T WHERE ID = :ID");
  none.SetParamInt("ID", 99);
  none.Open();
  EXPECT_TRUE(none.Eof());
  EXPECT_EQ(none.RecNo(), 0);
  EXPECT_EQ(none.FieldInt("ID"), 0);
  EXPECT_EQ(none.FieldText("V"), "");
  EXPECT_THROW(none.FieldText("NO_SUCH_COLUMN"), fb::Error);
}

TEST_F(DbTest, NameUsedTwiceTakesOneValueAndEmptyTextIsNotNull) {
  conn->Exec("INSERT INTO T (ID, C, V) VALUES (1, 'x', '')");
  conn->Exec("INSERT INTO T (ID, C, V) VALUES (2, 'y', NULL)");
  conn->Exec("INSERT INTO T (ID, C, V) VALUES (3, 'z', 'q')");
  fb::Statement q(conn->db(), conn->tr(), "SELECT ID FROM T WHERE (C = :K) OR (V = :K) ORDER BY ID");
  q.SetParamText("K", "");
  q.Open();
  EXPECT_EQ(q.FieldInt("ID"), 1);  // only the empty text, never null
  q.Next();
  EXPECT_TRUE(q.Eof());
  q.SetParamText("k", "q");
  q.Open();
  EXPECT_EQ(q.FieldInt("ID"), 3);

  fb::Statement ins(conn->db(), conn->tr(), "INSERT INTO T (ID, V) VALUES (:ID, :V)");
  ins.SetParamInt("ID", 4);
  ins.SetParamText("V", "");
  ins.Execute();
  ins.SetParamInt("ID", 5);
  ins.SetParamNull("V");
  ins.Execute();
  // Cleared, every value is null again, the prepared form kept.
  ins.SetParamText("V", "w");
  ins.ClearParams();
  ins.SetParamInt("ID", 6);
  ins.Execute();
  EXPECT_EQ(ins.prepare_count(), 1u);
  EXPECT_EQ(conn->Rows("SELECT ID, V FROM T WHERE ID > 3 ORDER BY ID"),
            (std::vector<std::string>{"4|", "5|<null>", "6|<null>"}));
  EXPECT_THROW(ins.SetParamInt("NOPE", 1), fb::Error);
}

TEST_F(DbTest, CursorKeepsFetchingAcrossRetainingCommitAndRollbackWhileInserting) {
  for (int i = 1; i <= 50; ++i) conn->Exec("INSERT INTO T (ID, S) VALUES (" + std::to_string(i) + ", 1)");
  fb::Statement walk(conn->db(), conn->tr(), "SELECT ID FROM T WHERE S = 1 ORDER BY ID");
  fb::Statement ins(conn->db(), conn->tr(), "INSERT INTO T (ID, S) VALUES (:ID, 2)");
  walk.Open();
  std::vector<int> seen;
  while (!walk.Eof()) {
    int id = walk.FieldInt("ID");
    seen.push_back(id);
    conn->tr().CommitRetaining();
    ins.SetParamInt("ID", 1000 + id);
    ins.Execute();
    if (id % 2) conn->tr().CommitRetaining();
    else conn->tr().RollbackRetaining();
    walk.Next();
  }
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(conn->Scalar("SELECT COUNT(*) FROM T WHERE S = 2"), "25");
}

TEST_F(DbTest, RollbackRetainingUndoesOnlyWhatFollowedTheLastCommit) {
  conn->ExecNoCommit("INSERT INTO T (ID) VALUES (1)");
  conn->tr().CommitRetaining();
  conn->ExecNoCommit("INSERT INTO T (ID) VALUES (2)");
  conn->tr().RollbackRetaining();
  EXPECT_TRUE(conn->tr().Active());
  EXPECT_EQ(conn->Rows("SELECT ID FROM T"), (std::vector<std::string>{"1"}));
}

TEST_F(DbTest, ScriptStopsAtFailingStatementLeavingEarlierWorkPending) {
  conn->Exec("CREATE TABLE A (X INTEGER)");
  conn->Exec("INSERT INTO A VALUES (1)");
  conn->Exec("INSERT INTO T (ID) VALUES (1)");
  fb::Script script(conn->db(), conn->tr(), "DELETE FROM A;\r\nDELETE FROM NO_SUCH_TABLE;\r\nDELETE FROM T;");
  try {
    script.Run();
    FAIL() << "script ran through";
  } catch (const fb::Error& e) {
    EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos) << e.what();
  }
  EXPECT_EQ(conn->Scalar("SELECT COUNT(*) FROM A"), "0");  // pending, seen by its own transaction
  EXPECT_EQ(conn->Scalar("SELECT COUNT(*) FROM T"), "1");  // never ran
  conn->Rollback();
  EXPECT_EQ(conn->Scalar("SELECT COUNT(*) FROM A"), "1");
}

TEST_F(DbTest, PreparedOnceAndAgainOnlyWhenTheTextChanges) {
  conn->Exec("INSERT INTO T (ID) VALUES (1)");
  fb::Statement q(conn->db(), conn->tr());
  for (int i = 0; i < 5; ++i) {
    q.Close();
    q.SetText("SELECT * FROM T WHERE ID=:ID");
    q.SetParamInt("ID", 1);
    q.Open();
    EXPECT_EQ(q.RecNo(), 1);
  }
  EXPECT_EQ(q.prepare_count(), 1u);
  q.SetText("SELECT * FROM T WHERE ID=:ID AND S IS NULL");
  q.SetParamInt("ID", 1);
  q.Open();
  EXPECT_EQ(q.prepare_count(), 2u);
  // Setting the text rebuilds the parameters: an old value does not linger.
  q.SetText("SELECT * FROM T WHERE ID=:ID AND S IS NULL");
  q.Open();
  EXPECT_EQ(q.RecNo(), 0);
  EXPECT_EQ(q.prepare_count(), 2u);
}

TEST_F(DbTest, ErrorsCarryTheClientsMessage) {
  fb::Statement q(conn->db(), conn->tr(), "SELECT * FROM NO_SUCH_TABLE");
  try {
    q.Open();
    FAIL();
  } catch (const fb::Error& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("Table unknown"), std::string::npos) << m;
    EXPECT_NE(m.find("NO_SUCH_TABLE"), std::string::npos) << m;
  }
  conn->Exec("INSERT INTO T (ID) VALUES (1)");
  fb::Statement dup(conn->db(), conn->tr(), "INSERT INTO T (ID, C) VALUES (:ID, :C)");
  dup.SetParamInt("ID", 2);
  dup.SetParamText("C", "12345678901");
  try {
    dup.Execute();
    FAIL();
  } catch (const fb::Error& e) {
    EXPECT_NE(std::string(e.what()).find("string right truncation"), std::string::npos) << e.what();
  }
}

TEST_F(DbTest, PlainDisconnectCommitsAndReconnectPreparesAgain) {
  fb::Database db(support::Client());
  fb::Transaction tr(db);
  db.SetDefaultTransaction(&tr);
  db.SetName(path);
  db.SetParams(support::Params());
  conn.reset();
  db.Connect();
  tr.Start();
  EXPECT_THROW(tr.Start(), fb::Error);
  fb::Statement ins(db, tr, "INSERT INTO T (ID) VALUES (:ID)");
  ins.SetParamInt("ID", 7);
  ins.Execute();
  db.CommitAndDisconnect();
  EXPECT_FALSE(tr.Active());
  db.Connect();
  tr.Start();
  fb::Statement q(db, tr, "SELECT ID FROM T");
  q.Open();
  EXPECT_EQ(q.FieldInt("ID"), 7);
  ins.SetParamInt("ID", 8);
  ins.Execute();  // prepared anew on the new attachment
  EXPECT_EQ(ins.prepare_count(), 2u);
}

}  // namespace

// Text for a blob parameter goes to the server as text, which makes the
// blob; a text longer than a text parameter takes goes through a blob the
// client writes. Both ways must store byte for byte the same value in every
// character set (the server transliterates into the column's set), or be
// refused with the same message.
TEST(BlobText, StoresTheSameBytesAsABlobTheClientWrites) {
  TempDir dir;
  const std::string path = dir.folder() + "B.FDB";
  support::CreateDatabase(path);
  Conn conn(path);
  const std::vector<std::string> sets = {"WIN1254", "NONE", "OCTETS", "UTF8", "WIN1252", "ISO8859_9"};
  for (size_t i = 0; i < sets.size(); ++i)
    conn.Exec("CREATE TABLE T" + std::to_string(i) +
              " (ID INTEGER NOT NULL PRIMARY KEY, B BLOB SUB_TYPE TEXT CHARACTER SET " + sets[i] + ")");

  // Turkish text as the program has it (WIN1254), and every byte value (some
  // of which WIN1254 or the column's set does not define).
  std::string turkish, all;
  while (turkish.size() < 40000) turkish += "\xdd\xe7 hastal\xfd\xf0\xfd, \xfe\xfcpheli \xd6\xdc\xc7\xde\xd0; ";
  for (int i = 0; all.size() < 40000; ++i) all += static_cast<char>(i % 256);
  struct Text {
    std::string name, bytes;
  };
  std::vector<Text> texts;
  for (size_t size : {0, 1, 32000, 32767, 32768, 40000}) {
    texts.push_back({"turkish " + std::to_string(size), turkish.substr(0, size)});
    texts.push_back({"all bytes " + std::to_string(size), all.substr(0, size)});
  }

  // The stored bytes, read through a connection that transliterates nothing.
  fb::ConnectParams raw_params = support::Params();
  raw_params.lc_ctype = "NONE";
  auto stored = [&](size_t table, int id) {
    fb::Database raw(support::Client());
    fb::Transaction tr(raw);
    raw.SetName(path);
    raw.SetParams(raw_params);
    raw.Connect();
    tr.Start();
    fb::Statement q(raw, tr, "SELECT B FROM T" + std::to_string(table) + " WHERE ID = :ID");
    q.SetParamInt("ID", id);
    q.Open();
    return q.Eof() ? std::string("<no row>") : q.FieldIsNull("B") ? std::string("<null>") : q.FieldText("B");
  };

  fb::Client& client = support::Client();
  int id = 0;
  for (size_t i = 0; i < sets.size(); ++i) {
    fb::Statement ins(conn.db(), conn.tr(), "INSERT INTO T" + std::to_string(i) + " (ID, B) VALUES (:ID, :B)");
    for (const auto& t : texts) {
      std::string outcome[2];
      const int first = id + 1;
      for (int way = 0; way < 2; ++way) {
        client.blob_text_as_text = way == 0;
        ins.SetParamInt("ID", ++id);
        ins.SetParamText("B", t.bytes);
        const auto calls = client.stats().calls;
        try {
          ins.Execute();
          outcome[way] = "stored";
        } catch (const fb::Error& e) {
          outcome[way] = std::string("refused: ") + e.what();
        }
        // As text, the execute alone (after the first, which prepares).
        if (way == 0 && &t != &texts.front() && t.bytes.size() <= 32767) {
          EXPECT_EQ(client.stats().calls - calls, 1u) << t.name;
        }
        conn.Commit();
      }
      const std::string where = t.name + " in " + sets[i];
      EXPECT_EQ(outcome[0], outcome[1]) << where;
      const std::string as_text = stored(i, first), by_client = stored(i, first + 1);
      EXPECT_EQ(as_text.size(), by_client.size()) << where;
      EXPECT_TRUE(as_text == by_client) << where;
      // In WIN1254, NONE and OCTETS, and for text WIN1254 defines, the bytes as bound.
      if (i < 3 || (t.name.rfind("turkish", 0) == 0 && outcome[0] == "stored" && i != 3)) {
        EXPECT_TRUE(as_text == t.bytes) << where;
      }
    }
  }
  client.blob_text_as_text = true;
}

// A blob is read by its total length: the same bytes whatever its shape
// (null, empty, one short segment, many small or empty segments, the longest
// segments, a stream blob, over 64 KB), and no call of the reading answers
// with an error status (the end of the blob, a segment cut short: each one an
// exception inside the client library), but for a stream blob longer than one
// request (65,535 bytes), whose every full request answers that more of the
// same "segment" follows. A blob as the source's diagnosis
// texts are stored, one segment per 32,768 bytes, costs what the benchmark's
// model counts: open, its length, a call per segment, close.
TEST(BlobText, ReadsEveryShapeOfBlobByItsLengthWithNoFailingCall) {
  TempDir dir;
  const std::string path = dir.folder() + "R.FDB";
  support::CreateDatabase(path);
  Conn conn(path);
  conn.Exec("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, B BLOB SUB_TYPE TEXT CHARACTER SET NONE)");
  fb::Client& c = support::Client();
  // Stores the pieces as one blob the client writes: segments as given, or a
  // stream blob, which keeps no segment boundaries.
  auto store = [&](int id, const std::vector<std::string>& pieces, bool stream) {
    isc_blob_handle blob = 0;
    ISC_QUAD blob_id{};
    const ISC_SCHAR bpb[] = {isc_bpb_version1, isc_bpb_type, 1, isc_bpb_type_stream};
    c.Check(c.create_blob2, conn.db().handle(), conn.tr().handle(), &blob, &blob_id,
            static_cast<short>(stream ? sizeof bpb : 0), stream ? bpb : static_cast<const ISC_SCHAR*>(nullptr));
    for (const std::string& piece : pieces)
      c.Check(c.put_segment, &blob, static_cast<unsigned short>(piece.size()), piece.data());
    c.Check(c.close_blob, &blob);
    std::vector<char> mem(XSQLDA_LENGTH(1));
    auto* in = reinterpret_cast<XSQLDA*>(mem.data());
    in->version = SQLDA_VERSION1;
    in->sqln = in->sqld = 1;
    in->sqlvar[0].sqltype = SQL_BLOB;
    in->sqlvar[0].sqllen = sizeof blob_id;
    in->sqlvar[0].sqldata = reinterpret_cast<ISC_SCHAR*>(&blob_id);
    const std::string sql = "INSERT INTO T (ID, B) VALUES (" + std::to_string(id) + ", ?)";
    c.Check(c.dsql_execute_immediate, conn.db().handle(), conn.tr().handle(), static_cast<unsigned short>(0),
            sql.c_str(), static_cast<unsigned short>(1), static_cast<const XSQLDA*>(in));
    conn.Commit();
  };
  std::string bytes;
  for (int i = 0; bytes.size() < 300000; ++i) bytes += static_cast<char>(i * 7 % 256);
  auto cut = [&](size_t size, size_t piece) {
    std::vector<std::string> pieces;
    for (size_t off = 0; off < size; off += piece) pieces.push_back(bytes.substr(off, std::min(piece, size - off)));
    return pieces;
  };
  struct Shape {
    int id;
    std::string name;
    std::vector<std::string> pieces;
    bool stream;
    long calls;  // to read it, where it is what the model counts; else -1
    long failed = 0;
  };
  std::vector<std::string> small_and_empty;
  for (int i = 0; i < 500; ++i) {
    small_and_empty.push_back(bytes.substr(static_cast<size_t>(i) * 80, 80));
    if (i % 7 == 0) small_and_empty.push_back("");
  }
  small_and_empty.push_back("");
  std::vector<std::string> longest = cut(3 * 65535 + 7, 65535);
  const std::vector<Shape> shapes = {
      {2, "no segment", {}, false, 3},
      {3, "one empty segment", {""}, false, -1},
      {4, "one byte", {bytes.substr(0, 1)}, false, 4},
      {5, "80-byte and empty segments", small_and_empty, false, -1},
      {6, "32,768-byte segments over 64 KB", cut(100000, 32768), false, 3 + 4},
      {7, "the longest segments", longest, false, -1},
      {8, "a stream over 64 KB", cut(200000, 1000), false, -1},
      {9, "a stream over 64 KB", cut(200000, 1000), true, -1, 3},
      {10, "an empty stream", {}, true, -1},
  };
  conn.Exec("INSERT INTO T (ID, B) VALUES (1, NULL)");
  for (const Shape& shape : shapes) store(shape.id, shape.pieces, shape.stream);
  conn.Exec("INSERT INTO T (ID, B) VALUES (11, '')");
  conn.Exec("INSERT INTO T (ID, B) VALUES (12, 'made by the server')");

  fb::Statement q(conn.db(), conn.tr(), "SELECT ID, B FROM T ORDER BY ID");
  int rows = 0;
  for (q.Open(); !q.Eof(); q.Next()) {
    ++rows;
    const int id = q.FieldInt("ID");
    const fb::CallStats before = c.stats();
    const std::string text = q.FieldText("B");
    const long calls = static_cast<long>(c.stats().calls - before.calls);
    const long failed = static_cast<long>(c.stats().failed - before.failed);
    if (id == 1) {
      EXPECT_TRUE(q.FieldIsNull("B"));
      EXPECT_EQ(text, "");
      EXPECT_EQ(calls, 0);
      EXPECT_EQ(failed, 0);
    } else if (id == 11) {
      EXPECT_EQ(text, "");
      EXPECT_EQ(calls, 3);
      EXPECT_EQ(failed, 0);
    } else if (id == 12) {
      EXPECT_EQ(text, "made by the server");
      EXPECT_EQ(calls, 4);
      EXPECT_EQ(failed, 0);
    } else {
      const Shape& shape = shapes[static_cast<size_t>(id - 2)];
      std::string want;
      for (const std::string& piece : shape.pieces) want += piece;
      EXPECT_EQ(text.size(), want.size()) << shape.name;
      EXPECT_TRUE(text == want) << shape.name;
      EXPECT_EQ(failed, shape.failed) << shape.name;
      if (shape.calls >= 0) {
        EXPECT_EQ(calls, shape.calls) << shape.name;
      }
    }
  }
  EXPECT_EQ(rows, 12);
}

// A query that as a rule returns at most one row, in one call; with more
// rows after all, the same first row as a cursor gives, and the rows after it.
TEST_F(DbTest, SingletonGivesWhatACursorGivesInOneCall) {
  conn->Exec("INSERT INTO T (ID, S, V) VALUES (1, 1, 'one')");
  conn->Exec("INSERT INTO T (ID, S, V) VALUES (2, 2, 'two')");
  conn->Exec("INSERT INTO T (ID, S, V) VALUES (3, 2, 'three')");
  fb::Client& client = support::Client();
  fb::Statement q(conn->db(), conn->tr(), "SELECT ID, V FROM T WHERE S = :S ORDER BY ID");
  fb::Statement cursor(conn->db(), conn->tr(), "SELECT ID, V FROM T WHERE S = :S ORDER BY ID");
  bool prepared = false;
  for (int s : {0, 1, 2, 0, 1}) {
    q.SetParamInt("S", s);
    cursor.SetParamInt("S", s);
    cursor.Open();
    q.Close();
    const auto calls = client.stats().calls;
    q.OpenSingleton();
    if (s < 2 && prepared) {
      EXPECT_EQ(client.stats().calls - calls, 1u) << s;
    }
    prepared = true;
    std::vector<std::string> got, want;
    for (; !q.Eof(); q.Next()) got.push_back(std::to_string(q.RecNo()) + q.FieldText("V") + q.FieldText("ID"));
    for (; !cursor.Eof(); cursor.Next())
      want.push_back(std::to_string(cursor.RecNo()) + cursor.FieldText("V") + cursor.FieldText("ID"));
    EXPECT_EQ(got, want) << s;
    EXPECT_EQ(q.RecNo(), cursor.RecNo()) << s;
    EXPECT_EQ(q.FieldText("V"), "") << s;  // no current row after the end
  }
  q.Close();
  q.Close();
}
