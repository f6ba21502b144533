// aktarim-cli end to end: the built program run as a child process on
// generated sample databases with the embedded engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "../server/scenario.h"
#include "child.h"
#include "sample.h"
#include "support.h"

namespace fs = std::filesystem;
using support::Conn;
using support::TempDir;

namespace {

const std::string kCli = AKTARIM_CLI;
const std::string kCompletionBox = "Uyarı: İşlem Tamam\n";
const std::string kConnectionFailure =
    "aktarim-cli: Database Bağlantısı Sağlanamadı\n"
    "Eğer Sisteminizde Firewall Varsa Programa Geçiş İzni Veriniz\n"
    "Ağ Protokollerini Ve Ip Ayarlarınızı Kontrol Ediniz\n"
    "Config Programındaki Ayarları Kontrol Ediniz\n"
    "Veya Destek Aldığınız Firmaya Başvurunuz\n"
    "\n";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

struct SummaryRow {
  std::string name;
  long walked = 0, written = 0, skipped = 0, failed = 0;
};

// The rows of the summary table that follows its "Aşama" header line.
std::vector<SummaryRow> Summary(const std::string& out) {
  std::vector<SummaryRow> rows;
  bool in_table = false;
  for (const auto& line : Lines(out)) {
    if (StartsWith(line, "Aşama ")) {
      in_table = true;
      continue;
    }
    if (!in_table || line.empty()) continue;
    // name, walked, written, skipped, failed, seconds, "sn"
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() < 7 || words.back() != "sn") {
      ADD_FAILURE() << "not a summary row: " << line;
      continue;
    }
    const size_t n = words.size();
    SummaryRow r;
    for (size_t i = 0; i + 6 < n; ++i) r.name += (i ? " " : "") + words[i];
    r.walked = std::stol(words[n - 6]);
    r.written = std::stol(words[n - 5]);
    r.skipped = std::stol(words[n - 4]);
    r.failed = std::stol(words[n - 3]);
    rows.push_back(r);
  }
  return rows;
}

long Count(const std::string& db, const std::string& sql) {
  Conn c(db);
  return std::stol(c.Scalar(sql));
}

class CliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new TempDir;
    sample::Options o;
    o.scale = 0.01;
    o.seed = 5;
    sample::Generate(support::Client(), support::Params(), base_->str(), o);
  }
  static void TearDownTestSuite() { delete base_; }

  // The sample's target with an EczConfig.ini pointing at it in
  // `target_folder`, its source in `source_folder`.
  static void CopySample(const std::string& target_folder, const std::string& source_folder) {
    fs::copy_file(base_->folder() + "ECZANE.FDB", target_folder + "ECZANE.FDB");
    fs::copy_file(base_->folder() + "DATA.FDB", source_folder + "DATA.FDB");
    support::WriteFile(target_folder + "EczConfig.ini",
                       "[ECZ_CONFIG]\r\nDataDir=" + target_folder + "\r\nServerTip=1\r\n");
  }
  static void CopySample(const TempDir& dir) { CopySample(dir.folder(), dir.folder()); }

  static std::vector<std::string> Standard(const TempDir& dir) {
    return {"--program-folder", dir.folder(), "--data", dir.folder() + "DATA.FDB"};
  }

  static void ExpectNoPassword(const child::Result& r) {
    const std::string password = support::Params().password;
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(r.out.find(password), std::string::npos);
    EXPECT_EQ(r.err.find(password), std::string::npos);
  }

  static TempDir* base_;
};

TempDir* CliTest::base_ = nullptr;

TEST_F(CliTest, CompletedRunExitsZeroWithProgressLinesAndASummaryThatMatchesTheTarget) {
  TempDir dir;
  CopySample(dir);
  const auto r = child::Run(kCli, Standard(dir));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kCompletionBox);
  ExpectNoPassword(r);
  // Not a terminal: plain lines, nothing drawn in place.
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
  EXPECT_EQ(r.out.find('\033'), std::string::npos);

  const std::string source = dir.folder() + "DATA.FDB", target = dir.folder() + "ECZANE.FDB";
  struct Stage {
    std::string prefix, table;
  } stages[] = {{"[1/4] Reçete Tipleri", "RECETETIPI"},
                {"[2/4] Ödeme Uyarıları", "URUNUYARI"},
                {"[3/4] Endikasyonlar", "URUNENDIKASYON"},
                {"[4/4] Teşhisler", "URUNTESHIS"}};
  const auto lines = Lines(r.out);
  auto has_line = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  for (const auto& s : stages) {
    const long total = Count(source, "SELECT COUNT(*) FROM " + s.table);
    EXPECT_TRUE(has_line(s.prefix + ": " + std::to_string(total) + " satır")) << s.prefix;
    // One line per completed tenth, each with its own percentage.
    std::vector<std::string> tenths;
    for (const auto& line : lines)
      if (StartsWith(line, s.prefix + ": ") && line.find("/" + std::to_string(total) + " (%") != std::string::npos)
        tenths.push_back(line);
    ASSERT_EQ(tenths.size(), 10u) << s.prefix;
    for (int k = 1; k <= 10; ++k) EXPECT_NE(tenths[k - 1].find("(%" + std::to_string(10 * k) + ")"), std::string::npos);
    EXPECT_TRUE(StartsWith(tenths[9], s.prefix + ": " + std::to_string(total) + "/" + std::to_string(total) + " (%100) "));
  }
  const long second_barcodes = Count(target, "SELECT COUNT(*) FROM STOK WHERE BARKOD2 <> ''");
  EXPECT_TRUE(has_line("[4/4] Teşhisler (ikinci barkod): başladı"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) {
                            return StartsWith(l, "[4/4] Teşhisler (ikinci barkod): " +
                                                     std::to_string(second_barcodes) + " satır, ");
                          }),
            1);

  const auto summary = Summary(r.out);
  ASSERT_EQ(summary.size(), 6u) << r.out;
  const char* names[] = {"Reçete Tipleri", "Ödeme Uyarıları", "Endikasyonlar", "Teşhisler",
                         "Teşhisler (ikinci barkod)", "Toplam"};
  SummaryRow sum;
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(summary[i].name, names[i]);
    EXPECT_EQ(summary[i].failed, 0);
    if (i < 5) {
      sum.walked += summary[i].walked;
      sum.written += summary[i].written;
      sum.skipped += summary[i].skipped;
    }
  }
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(summary[i].walked, Count(source, "SELECT COUNT(*) FROM " + stages[i].table)) << names[i];
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(summary[i].written + summary[i].skipped, summary[i].walked) << names[i];
  EXPECT_EQ(summary[4].walked, second_barcodes);
  EXPECT_GT(summary[0].written, 0);
  EXPECT_GT(summary[4].written, 0);
  EXPECT_EQ(summary[1].written, Count(target, "SELECT COUNT(*) FROM URUNUYARI"));
  EXPECT_EQ(summary[2].written, Count(target, "SELECT COUNT(*) FROM ENDIKASYON"));
  EXPECT_EQ(summary[3].written + summary[4].written, Count(target, "SELECT COUNT(*) FROM URUNTESHIS"));
  EXPECT_EQ(summary[5].walked, sum.walked);
  EXPECT_EQ(summary[5].written, sum.written);
  EXPECT_EQ(summary[5].skipped, sum.skipped);
}

TEST_F(CliTest, FailedWritesShowTheirBoxesAndExitOne) {
  TempDir dir;
  CopySample(dir);
  const std::string target = dir.folder() + "ECZANE.FDB";
  // A stock item that the prescription type stage updates, locked by a trigger.
  std::vector<std::string> barcodes;
  {
    Conn s(dir.folder() + "DATA.FDB");
    barcodes = s.Rows("SELECT BARKOD FROM RECETETIPI WHERE BARKOD <> '' ORDER BY BARKOD");
  }
  std::string skod, rectip;
  {
    Conn t(target);
    for (const auto& b : barcodes) {
      skod = t.Scalar("SELECT FIRST 1 SKOD FROM STOK WHERE BARKOD1 = " + support::Lit(b) +
                      " OR BARKOD2 = " + support::Lit(b) + " ORDER BY SKOD");
      if (!skod.empty()) break;
    }
    ASSERT_FALSE(skod.empty());
    rectip = t.Scalar("SELECT RECTIP FROM STOK WHERE SKOD = " + skod);
    t.Exec("CREATE EXCEPTION STOK_KILITLI " + support::Lit("Stok kartı kilitli"));
    t.Exec("CREATE TRIGGER STOK_KILIT FOR STOK BEFORE UPDATE AS BEGIN IF (NEW.SKOD = " + skod +
           ") THEN EXCEPTION STOK_KILITLI; END");
  }

  const auto r = child::Run(kCli, Standard(dir));
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string box = "Dikkat: Reçete Tipleri Güncellenemedi\n";
  const size_t boxes = Occurrences(r.err, box);
  EXPECT_GE(boxes, 1u);
  EXPECT_TRUE(StartsWith(r.err, box)) << r.err;
  // The box carries the server's message, its WIN1254 text shown as UTF-8.
  EXPECT_EQ(Occurrences(r.err, "Stok kartı kilitli"), boxes) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
  ASSERT_GE(r.err.size(), kCompletionBox.size());
  EXPECT_EQ(r.err.substr(r.err.size() - kCompletionBox.size()), kCompletionBox);

  const auto summary = Summary(r.out);
  ASSERT_EQ(summary.size(), 6u) << r.out;
  EXPECT_EQ(summary[0].failed, static_cast<long>(boxes));
  EXPECT_GT(summary[0].written, 0);
  for (size_t i = 1; i < 5; ++i) EXPECT_EQ(summary[i].failed, 0);
  EXPECT_EQ(summary[5].failed, static_cast<long>(boxes));
  Conn t(target);
  EXPECT_EQ(t.Scalar("SELECT RECTIP FROM STOK WHERE SKOD = " + skod), rectip);
}

// The command line wins over the installation's choice; both runs end with
// the same content as a run that commits every row.
TEST_F(CliTest, SingleTransactionFromTheCommandLineOrTheSettings) {
  const std::string kModeLine = "Aktarım tek işlemle (transaction) yapılıyor";
  auto content = [](const std::string& target) {
    Conn t(target);
    std::vector<std::string> all;
    for (const char* sql : {"SELECT SKOD, RECTIP FROM STOK ORDER BY SKOD",
                            "SELECT KAYNO, SKOD, ACIKLAMA FROM URUNUYARI ORDER BY KAYNO",
                            "SELECT KAYNO, SKOD, ENDID FROM ENDIKASYON ORDER BY KAYNO",
                            "SELECT KAYNO, TIP, ADI FROM STOKTANIM ORDER BY KAYNO",
                            "SELECT KAYNO, SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS ORDER BY KAYNO"})
      for (auto& row : t.Rows(sql)) all.push_back(std::move(row));
    return all;
  };
  TempDir per_row;
  CopySample(per_row);
  const auto reference = child::Run(kCli, Standard(per_row));
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(reference.out.find(kModeLine), std::string::npos);

  struct Case {
    const char* what;
    std::vector<std::string> extra_args;
    const char* setting;
    bool single;
  } cases[] = {
      {"switch", {"--single-transaction"}, nullptr, true},
      {"setting", {}, "1", true},
      {"the command line wins", {"--no-single-transaction"}, "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopySample(dir);
    auto args = Standard(dir);
    args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
    std::vector<std::pair<std::string, std::string>> env;
    if (c.setting) env.emplace_back("AKTARIM_SINGLE_TRANSACTION", c.setting);
    const auto r = child::Run(kCli, args, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kCompletionBox);
    EXPECT_EQ(StartsWith(r.out, kModeLine), c.single) << r.out;
    EXPECT_EQ(content(dir.folder() + "ECZANE.FDB"), content(per_row.folder() + "ECZANE.FDB"));
  }
}

// The check answers like diff: 1 when a run would change the pharmacy's
// database, 0 when it would not, 2 when it could not tell; and it changes
// nothing itself.
TEST_F(CliTest, CheckExitsLikeDiffAndChangesNothing) {
  TempDir dir;
  CopySample(dir);
  const std::string target = dir.folder() + "ECZANE.FDB";
  auto everything = [&] {
    Conn t(target);
    std::vector<std::string> all;
    for (const char* table : {"STOK", "URUNUYARI", "URUNTESHIS", "ENDIKASYON", "STOKTANIM"})
      for (auto& row : t.Rows(std::string("SELECT * FROM ") + table + " ORDER BY 1")) all.push_back(std::move(row));
    return all;
  };
  const auto before = everything();
  auto check = [&](std::vector<std::string> extra) {
    auto args = Standard(dir);
    args.insert(args.begin(), "--check");
    args.insert(args.end(), extra.begin(), extra.end());
    return child::Run(kCli, args);
  };

  const auto text = check({});
  EXPECT_EQ(text.status, 1) << text.err;
  EXPECT_EQ(text.err, "");  // no completion box: nothing was done
  EXPECT_NE(text.out.find("Sonuç: bir aktarım veritabanını değiştirir.\n"), std::string::npos) << text.out;
  ExpectNoPassword(text);
  EXPECT_EQ(everything(), before);

  const auto json = check({"--json"});
  EXPECT_EQ(json.status, 1) << json.err;
  // The document alone on standard output, the progress on standard error.
  EXPECT_TRUE(StartsWith(json.out, "{\"completed\":true,\"changes\":true,\"tables\":[")) << json.out;
  EXPECT_EQ(Occurrences(json.out, "\n"), 1u);
  EXPECT_NE(json.err.find("[1/4] Reçete Tipleri"), std::string::npos);
  EXPECT_EQ(everything(), before);

  ASSERT_EQ(child::Run(kCli, Standard(dir)).status, 0);
  const auto after_run = check({});
  EXPECT_EQ(after_run.status, 0) << after_run.err;
  EXPECT_NE(after_run.out.find("Sonuç: bir aktarım veritabanında hiçbir şeyi değiştirmez.\n"), std::string::npos);

  auto args = Standard(dir);
  args.back() = dir.folder() + "YOK.FDB";
  args.insert(args.begin(), "--check");
  const auto refused = child::Run(kCli, args);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "Dikkat: DATA.FDB Dosyası Programın Çalıştığı Klasörde Olmalıdır\n");
  EXPECT_NE(refused.out.find("Denetim tamamlanamadı"), std::string::npos) << refused.out;

  const auto json_alone = child::Run(kCli, {"--json"});
  EXPECT_EQ(json_alone.status, 64);
}

TEST_F(CliTest, RefusalsAndFailuresExitTwo) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string name;
    // Prepares the folder and returns the arguments.
    std::function<std::vector<std::string>(const TempDir&)> prepare;
    std::string err_start;
    bool exact;                   // the whole of stderr is err_start
    std::string err_contains;     // besides
    Env env;
    std::function<void(const TempDir&)> check;  // afterwards
    bool full_stop = false;  // a top-level error report, whose text ends with a full stop
  };
  const Case cases[] = {
      {"no EczConfig.ini in the program folder",
       [](const TempDir& d) {
         fs::remove(d.folder() + "EczConfig.ini");
         return Standard(d);
       },
       "Hata: Program Klasöründe EczConfig.ini Dosyası Bulunamadı, İşlem Yapılamaz\n", true, "", {}, nullptr},
      {"empty program folder",
       [](const TempDir& d) { return std::vector<std::string>{"--program-folder", "", "--data", d.folder() + "DATA.FDB"}; },
       "Hata: Program Klasörü Seçilmemiş, İşlem Yapılamaz\n", true, "", {}, nullptr},
      {"no source file",
       [](const TempDir& d) {
         return std::vector<std::string>{"--program-folder", d.folder(), "--data", d.folder() + "YOK.FDB"};
       },
       "Dikkat: DATA.FDB Dosyası Programın Çalıştığı Klasörde Olmalıdır\n", true, "", {}, nullptr},
      {"target database missing",
       [](const TempDir& d) {
         support::WriteFile(d.folder() + "EczConfig.ini", "[ECZ_CONFIG]\r\nDataDir=" + d.folder() + "yok/\r\n");
         return Standard(d);
       },
       kConnectionFailure, false, "yok/ECZANE.FDB", {}, nullptr},
      {"CONFIG=2 reads its own section",
       [](const TempDir& d) {
         support::WriteFile(d.folder() + "EczConfig.ini", "[ECZ_CONFIG]\r\nDataDir=" + d.folder() +
                                                              "\r\n[ECZ_CONFIG2]\r\nDataDir=" + d.folder() + "iki/\r\n");
         auto args = Standard(d);
         args.push_back("config=2");
         return args;
       },
       kConnectionFailure, false, "iki/ECZANE.FDB", {}, nullptr},
      {"purge fails",
       [](const TempDir& d) {
         Conn t(d.folder() + "ECZANE.FDB");
         t.Exec("CREATE EXCEPTION SILINEMEZ 'no delete'");
         t.Exec("CREATE TRIGGER TESHIS_SILME FOR URUNTESHIS BEFORE DELETE AS BEGIN EXCEPTION SILINEMEZ; END");
         return Standard(d);
       },
       "aktarim-cli: Eski Bilgiler Silinemedi, İşlem Devam Edemez\n", false, "no delete", {},
       [](const TempDir& d) {
         // The warnings deleted before the failing statement are back.
         EXPECT_EQ(Count(d.folder() + "ECZANE.FDB", "SELECT COUNT(*) FROM URUNUYARI"),
                   Count(base_->folder() + "ECZANE.FDB", "SELECT COUNT(*) FROM URUNUYARI"));
       }},
      {"source is not a database (an escaping error)",
       [](const TempDir& d) {
         support::WriteFile(d.folder() + "BOZUK.FDB", std::string(100, 'x'));
         return std::vector<std::string>{"--program-folder", d.folder(), "--data", d.folder() + "BOZUK.FDB"};
       },
       "aktarim-cli: ", false, "BOZUK.FDB", {}, nullptr, true},
      {"client library missing", [](const TempDir& d) { return Standard(d); }, "aktarim-cli: ", false,
       "libfbclient-yok.so.9", Env{{"AKTARIM_CLIENT_LIBRARY", "libfbclient-yok.so.9"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CopySample(dir);
    const auto r = child::Run(kCli, c.prepare(dir), c.env);
    EXPECT_EQ(r.status, 2) << r.err;
    if (c.exact)
      EXPECT_EQ(r.err, c.err_start);
    else
      EXPECT_TRUE(StartsWith(r.err, c.err_start)) << r.err;
    EXPECT_NE(r.err.find(c.err_contains), std::string::npos) << r.err;
    if (c.full_stop) {
      EXPECT_EQ(r.err.substr(r.err.size() - 2), ".\n") << r.err;
    }
    EXPECT_EQ(r.out, "") << "no stage ran";
    ExpectNoPassword(r);
    if (c.check) c.check(dir);
  }
}

TEST_F(CliTest, BadCommandLineExits64WithUsage) {
  const std::vector<std::string> cases[] = {
      {"--bogus"}, {"--data"}, {"--program-folder"}, {"stray"}, {"--program-folder", "/tmp/", "extra"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const auto r = child::Run(kCli, args);
    EXPECT_EQ(r.status, 64);
    EXPECT_TRUE(StartsWith(r.err, "aktarim-cli: ")) << r.err;
    EXPECT_NE(r.err.find("Kullanım: aktarim-cli"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const auto help = child::Run(kCli, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(StartsWith(help.out, "Kullanım: aktarim-cli")) << help.out;
  EXPECT_EQ(help.err, "");
}

TEST_F(CliTest, WithoutOptionsTheFoldersComeFromTheExecutable) {
  // <root>/a/b/c/aktarim-cli proposes <root>/a/ as the program folder and
  // reads DATA.FDB beside itself.
  TempDir root;
  const fs::path program_dir = root.path() / "a", exe_dir = program_dir / "b" / "c";
  fs::create_directories(exe_dir);
  fs::copy_file(kCli, exe_dir / "aktarim-cli");
  fs::permissions(exe_dir / "aktarim-cli", fs::perms::owner_all);
  fs::copy_file(fs::path(kCli).parent_path() / "aktarim.ini", exe_dir / "aktarim.ini");
  sample::Options o;
  o.scale = 0.002;
  sample::Generate(support::Client(), support::Params(), program_dir.string(), o);
  fs::rename(program_dir / "DATA.FDB", exe_dir / "DATA.FDB");

  const auto r = child::Run((exe_dir / "aktarim-cli").string(), {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kCompletionBox);
  const auto summary = Summary(r.out);
  ASSERT_EQ(summary.size(), 6u) << r.out;
  EXPECT_GT(summary[0].written, 0);
}

// A source without its second stage's table stops the run with exit status 2
// and the server's reason, in either mode before the purge: the target stays
// exactly as it was, although the program commits what its transaction holds
// when it ends.
TEST_F(CliTest, SingleTransactionRunThatStopsLeavesTheTargetAsItWas) {
  for (const bool single : {true, false}) {
    SCOPED_TRACE(single ? "--single-transaction" : "--no-single-transaction");
    TempDir dir;
    CopySample(dir);
    {
      Conn s(dir.folder() + "DATA.FDB");
      s.Exec("DROP TABLE URUNUYARI");
    }
    const auto tables = [&] {
      Conn t(dir.folder() + "ECZANE.FDB");
      return scenario::Tables(t);
    };
    const scenario::Snapshot before = tables();
    auto args = Standard(dir);
    args.push_back(single ? "--single-transaction" : "--no-single-transaction");
    const auto r = child::Run(kCli, args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("URUNUYARI"), std::string::npos) << r.err;
    // The missing table is found before the purge, in either mode.
    EXPECT_TRUE(scenario::SameContent(tables(), before));
  }
}

}  // namespace
