// aktarim-cli end to end: the built program run as a child process on
// generated sample databases with the embedded engine.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <set>
#include <sstream>

#include "../server/scenario.h"
#include "child.h"
#include "sample.h"
#include "silent_server.h"
#include "support.h"

namespace fs = std::filesystem;
using support::Conn;
using support::TempDir;

namespace {

const std::string kCli = AKTARIM_CLI;
const std::string kCompletionBox = "Uyarı: İşlem Tamam\n";
// The endings of a run that does not complete, as the mode knows the target's state.
const char* const kNothingChanged = "Aktarım tamamlanmadı: veritabanında hiçbir şey değiştirilmedi.";
const char* const kRolledBack = "Aktarım tamamlanmadı: tek işlem geri alındı, veritabanı olduğu gibi kaldı.";
const char* const kIncomplete = "Aktarım tamamlanmadı: ödeme bilgileri şimdi eksik; tam bir aktarım tamamlar.";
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
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

struct SummaryRow {
  std::string name;
  long walked = 0, written = 0, skipped = 0, failed = 0;
  double seconds = 0;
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
    if (!in_table) continue;
    if (line.empty()) break;  // the notes below the table
    // The closing commit of one transaction: a time, nothing counted.
    if (StartsWith(line, "Kaydetme ") || StartsWith(line, "Geri alma ")) continue;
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
    r.seconds = std::stod(words[n - 2]);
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
  // The database opened, named once, first.
  EXPECT_TRUE(StartsWith(r.out, "Eczane veritabanı: " + dir.folder() + "ECZANE.FDB\n")) << r.out;
  EXPECT_EQ(Occurrences(r.out, "ECZANE.FDB"), 1u) << r.out;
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
  // The second pass counts its stock items before it starts, like the stages their rows.
  const long second_barcodes = Count(target, "SELECT COUNT(*) FROM STOK WHERE BARKOD2 <> ''");
  const std::string second = "[4/4] Teşhisler (ikinci barkod): ";
  EXPECT_TRUE(has_line(second + std::to_string(second_barcodes) + " satır"));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return StartsWith(l, second + std::to_string(second_barcodes) + "/" + std::to_string(second_barcodes) + " (%100) ");
  }));

  const auto summary = Summary(r.out);
  ASSERT_EQ(summary.size(), 6u) << r.out;
  const char* names[] = {"Reçete Tipleri", "Ödeme Uyarıları", "Endikasyonlar", "Teşhisler",
                         "Teşhisler (ikinci barkod)*", "Toplam"};
  SummaryRow sum;
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(summary[i].name, names[i]);
    EXPECT_EQ(summary[i].failed, 0);
    if (i < 5) sum.written += summary[i].written;
    // The totals count source rows: the second pass's stock items are not among them.
    if (i < 4) {
      sum.walked += summary[i].walked;
      sum.skipped += summary[i].skipped;
    }
  }
  EXPECT_NE(r.out.find("* ikinci barkod: Okunan ve Atlanan stok kartı sayısıdır"), std::string::npos) << r.out;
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
  std::string skod, rectip, name;
  {
    Conn t(target);
    for (const auto& b : barcodes) {
      skod = t.Scalar("SELECT FIRST 1 SKOD FROM STOK WHERE BARKOD1 = " + support::Lit(b) +
                      " OR BARKOD2 = " + support::Lit(b) + " ORDER BY SKOD");
      if (!skod.empty()) break;
    }
    ASSERT_FALSE(skod.empty());
    rectip = t.Scalar("SELECT RECTIP FROM STOK WHERE SKOD = " + skod);
    name = t.Scalar("SELECT STOKADI FROM STOK WHERE SKOD = " + skod);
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
  // The ending, last: the completion box, then how many writes failed.
  EXPECT_TRUE(EndsWith(r.err, kCompletionBox + "Aktarım tamamlandı, " + std::to_string(boxes) +
                                  " kayıt yazılamadı (kutuları yukarıda; özette Hatalı sütunu).\n"))
      << r.err;
  // Each box is followed by the product it was for, as the window's status
  // line names it behind the box, with the barcode the row reached it by.
  const std::string product = "\nÜrün: " + skod + "-" + name + ", barkod ";
  EXPECT_EQ(Occurrences(r.err, product), boxes) << r.err;
  // The check reports the same product with each failed write.
  auto check_args = Standard(dir);
  check_args.insert(check_args.begin(), "--check");
  const auto check = child::Run(kCli, check_args);
  EXPECT_EQ(Occurrences(check.out, "\n    Ürün: " + skod + "-" + name + ", barkod "), boxes) << check.out;
  check_args.push_back("--json");
  const auto json = child::Run(kCli, check_args);
  EXPECT_EQ(Occurrences(json.out, "\"product\":{\"code\":" + skod + ",\"name\":"), boxes) << json.out;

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
  const std::string kModeLine = "Aktarım tek işlemle yapılıyor";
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
    // The closing commit is a phase of its own, by name, with its own row.
    EXPECT_EQ(r.out.find("Tek işlem: kaydediliyor…\n") != std::string::npos, c.single) << r.out;
    EXPECT_EQ(r.out.find("\nKaydetme (tek işlem) ") != std::string::npos, c.single) << r.out;
    EXPECT_EQ(content(dir.folder() + "ECZANE.FDB"), content(per_row.folder() + "ECZANE.FDB"));
  }
}

// A setting whose value is not understood stops the program before it opens
// anything, in a run or a check: the message names the variable and the
// values it takes; nothing changed.
TEST_F(CliTest, ASettingNotUnderstoodStopsBeforeAnything) {
  TempDir dir;
  CopySample(dir);
  const auto tables = [&] {
    Conn t(dir.folder() + "ECZANE.FDB");
    return scenario::Tables(t);
  };
  const scenario::Snapshot before = tables();
  for (const bool check : {false, true}) {
    SCOPED_TRACE(check ? "--check" : "run");
    auto args = Standard(dir);
    if (check) args.insert(args.begin(), "--check");
    const auto r = child::Run(kCli, args, {{"AKTARIM_SINGLE_TRANSACTION", "evet"}});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(StartsWith(r.err, "aktarim-cli: Ayar anlaşılmadı: ortam değişkeni AKTARIM_SINGLE_TRANSACTION=evet"))
        << r.err;
    EXPECT_NE(r.err.find("Alabileceği değerler: 1 "), std::string::npos) << r.err;
    EXPECT_TRUE(EndsWith(r.err, std::string(check ? "Denetim tamamlanamadı: veritabanında hiçbir şey değiştirilmedi."
                                                  : kNothingChanged) +
                                    "\n"))
        << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(scenario::SameContent(tables(), before));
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
  EXPECT_EQ(Occurrences(text.out, "\nVeritabanı: " + target + "\n"), 1u) << text.out;
  ExpectNoPassword(text);
  EXPECT_EQ(everything(), before);

  const auto json = check({"--json"});
  EXPECT_EQ(json.status, 1) << json.err;
  // The document alone on standard output, the progress on standard error.
  EXPECT_TRUE(StartsWith(json.out, "{\"completed\":true,\"changes\":true,\"tables\":[")) << json.out;
  // Both reports name the database the check opened.
  EXPECT_TRUE(EndsWith(json.out, ",\"target\":\"" + target + "\"}\n")) << json.out;
  EXPECT_EQ(Occurrences(json.out, "\n"), 1u);
  EXPECT_NE(json.err.find("[1/4] Reçete Tipleri"), std::string::npos);
  EXPECT_NE(json.err.find("Tek işlem: geri alınıyor…\n"), std::string::npos) << json.err;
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
  EXPECT_EQ(refused.err, "Dikkat: Kaynak Veritabanı Dosyası Bulunamadı: " + dir.folder() + "YOK.FDB\n");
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
       "Hata: Program Klasöründe EczConfig.ini Dosyası Bulunamadı, İşlem Yapılamaz\nAranan klasör: {dir}\n", true, "",
       {}, nullptr},
      {"empty program folder",
       [](const TempDir& d) { return std::vector<std::string>{"--program-folder", "", "--data", d.folder() + "DATA.FDB"}; },
       "Hata: Program Klasörü Seçilmemiş, İşlem Yapılamaz\n", true, "", {}, nullptr},
      {"no source file",
       [](const TempDir& d) {
         return std::vector<std::string>{"--program-folder", d.folder(), "--data", d.folder() + "YOK.FDB"};
       },
       // The console names the file it was given, not the program's folder.
       "Dikkat: Kaynak Veritabanı Dosyası Bulunamadı: {dir}YOK.FDB\n", true, "", {}, nullptr},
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
       // About the file given, not DATA.FDB beside the program.
       "aktarim-cli: Kaynak veritabanı {dir}BOZUK.FDB bir veritabanı dosyası değil ya da bozuk: --data ile doğru "
       "ödeme bilgileri veritabanını veriniz.\n",
       false, "BOZUK.FDB", {}, nullptr, true},
      {"CONFIG=2 without its section: the defaults, and the box says so",
       [](const TempDir& d) {
         auto args = Standard(d);
         args.push_back("CONFIG=2");
         return args;
       },
       kConnectionFailure + "EczConfig.ini içinde [ECZ_CONFIG2] bölümü bulunamadı: varsayılan ayarlar kullanıldı "
                            "(DataDir=C:\\TELVIR\\DATABASE\\, ServerTip=1).\nVeritabanı sunucusuna ulaşılamadı",
       false, "host \"C\"", {}, nullptr},
      {"EczConfig.ini saved as UTF-16",
       [](const TempDir& d) {
         std::string utf16 = "\xFF\xFE";
         for (char ch : "[ECZ_CONFIG]\r\nDataDir=" + d.folder() + "\r\n") utf16 += std::string{ch, '\0'};
         support::WriteFile(d.folder() + "EczConfig.ini", utf16);
         return Standard(d);
       },
       kConnectionFailure + "EczConfig.ini UTF-16 olarak kaydedilmiş, [ECZ_CONFIG] bölümü okunamadı: varsayılan "
                            "ayarlar kullanıldı",
       false, "", {}, nullptr},
      {"client library missing", [](const TempDir& d) { return Standard(d); }, "aktarim-cli: ", false,
       "libfbclient-yok.so.9", Env{{"AKTARIM_CLIENT_LIBRARY", "libfbclient-yok.so.9"}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    CopySample(dir);
    const auto r = child::Run(kCli, c.prepare(dir), c.env);
    EXPECT_EQ(r.status, 2) << r.err;
    auto in_dir = [&](std::string text) {
      if (const size_t at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir.folder());
      return text;
    };
    // Every one ends saying that nothing was changed.
    const std::string ending = std::string(kNothingChanged) + "\n";
    if (c.exact)
      EXPECT_EQ(r.err, in_dir(c.err_start) + ending);
    else
      EXPECT_TRUE(StartsWith(r.err, in_dir(c.err_start))) << r.err;
    ASSERT_GE(r.err.size(), ending.size());
    EXPECT_EQ(r.err.substr(r.err.size() - ending.size()), ending) << r.err;
    const std::string report = r.err.substr(0, r.err.size() - ending.size());
    EXPECT_NE(report.find(c.err_contains), std::string::npos) << r.err;
    if (c.full_stop) {
      EXPECT_EQ(report.substr(report.size() - 2), ".\n") << r.err;
    }
    // No stage ran: at most the database opened was named.
    for (const auto& line : Lines(r.out))
      EXPECT_EQ(line, "Eczane veritabanı: " + dir.folder() + "ECZANE.FDB") << r.out;
    ExpectNoPassword(r);
    if (c.check) c.check(dir);
  }
}

// A bad command line gets its one-line error and a pointer to the help, not
// the whole help, which would scroll the error away.
TEST_F(CliTest, BadCommandLineExits64WithTheErrorAndAPointerToTheHelp) {
  const std::vector<std::string> cases[] = {{"--bogus"},
                                            {"--data"},
                                            {"--program-folder"},
                                            {"--data", "--check"},
                                            {"stray"},
                                            {"--program-folder", "/tmp/", "extra"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    const auto r = child::Run(kCli, args);
    EXPECT_EQ(r.status, 64);
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    EXPECT_TRUE(StartsWith(lines[0], "aktarim-cli: ")) << r.err;
    EXPECT_EQ(lines[1], "Seçenekler için: aktarim-cli --help");
    EXPECT_EQ(r.out, "");
  }
  const auto missing = child::Run(kCli, {"--data"});
  EXPECT_EQ(Lines(missing.err)[0], "aktarim-cli: --data için bir değer gerekli") << missing.err;
  const auto help = child::Run(kCli, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(StartsWith(help.out, "Kullanım: aktarim-cli")) << help.out;
  // Where the settings come from.
  for (const char* name : {"aktarim.ini", "AKTARIM_DB_USER", "AKTARIM_DB_PASSWORD", "AKTARIM_CLIENT_LIBRARY",
                           "AKTARIM_SINGLE_TRANSACTION", "ISC_USER", "ISC_PASSWORD", "130"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
  EXPECT_EQ(help.err, "");
  // The usage lines (up to the first empty one) name every option the help
  // explains (an indented line that starts with it).
  std::string usage;
  std::vector<std::string> explained;
  bool in_usage = true;
  for (const auto& line : Lines(help.out)) {
    if (line.empty()) in_usage = false;
    if (in_usage) usage += line + "\n";
    const size_t start = line.find_first_not_of(' ');
    if (!in_usage && start == 2 && (line.compare(2, 2, "--") == 0 || line.compare(2, 7, "CONFIG=") == 0))
      explained.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  EXPECT_GE(explained.size(), 7u) << help.out;
  // An option is named whole: "--single-transaction" within
  // "--no-single-transaction" does not count.
  const auto names = [&](const std::string& option) {
    for (size_t at = usage.find(option); at != std::string::npos; at = usage.find(option, at + 1)) {
      const char before = usage[at - 1], after = usage[at + option.size()];
      if ((before == '[' || before == ' ') && (after == ']' || after == ' ' || after == '\n')) return true;
    }
    return false;
  };
  for (const auto& option : explained) EXPECT_TRUE(names(option)) << option << " is not in the usage:\n" << usage;
  // It fits an 80-column terminal.
  for (const auto& line : Lines(help.out)) {
    size_t chars = 0;
    for (unsigned char c : line) chars += (c & 0xC0) != 0x80;
    EXPECT_LE(chars, 79u) << line;
  }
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
  // No DATA.FDB beside the program yet: the box says where it was looked
  // for and how to name another file.
  const auto missing = child::Run((exe_dir / "aktarim-cli").string(), {});
  EXPECT_EQ(missing.status, 2) << missing.err;
  EXPECT_NE(missing.err.find("\nAranan klasör: " + exe_dir.string() + "/\nBaşka bir dosya --data DOSYA ile verilir.\n"),
            std::string::npos)
      << missing.err;
  fs::rename(program_dir / "DATA.FDB", exe_dir / "DATA.FDB");

  const auto r = child::Run((exe_dir / "aktarim-cli").string(), {});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kCompletionBox);
  const auto summary = Summary(r.out);
  ASSERT_EQ(summary.size(), 6u) << r.out;
  EXPECT_GT(summary[0].written, 0);
}

// A source without one of its tables stops the run before the purge, with
// the server's reason, in either mode: the target stays exactly as it was,
// although the program commits what its transaction holds when it ends.
TEST_F(CliTest, ARunWhoseSourceLacksATableChangesNothing) {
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
    EXPECT_TRUE(EndsWith(r.err, std::string(kNothingChanged) + "\n")) << r.err;
    EXPECT_TRUE(scenario::SameContent(tables(), before));
  }
}

// A run that stops inside a stage (a payment warning the run wrote cannot be
// read back) says what it leaves: in one transaction the target as it was,
// with nothing shown as written; row by row, what was committed.
TEST_F(CliTest, SingleTransactionRunThatStopsLeavesTheTargetAsItWas) {
  for (const bool single : {true, false}) {
    SCOPED_TRACE(single ? "--single-transaction" : "--no-single-transaction");
    TempDir dir;
    CopySample(dir);
    const std::string target = dir.folder() + "ECZANE.FDB";
    std::string barcode, last_key;
    {
      Conn t(target);
      barcode = t.Scalar("SELECT FIRST 1 BARKOD1 FROM STOK WHERE BARKOD1 <> '' ORDER BY SKOD");
      last_key = t.Scalar("SELECT GEN_ID(URUNUYARI, 0) FROM RDB$DATABASE");
      t.Exec("ALTER TABLE URUNUYARI ADD BOZUK COMPUTED BY (CASE WHEN KAYNO > " + last_key + " THEN 1/0 ELSE 0 END)");
    }
    {
      // Two warnings for one stock item: the second one's look at the first fails.
      Conn s(dir.folder() + "DATA.FDB");
      for (const char* text : {"bir", "iki"})
        s.Exec("INSERT INTO URUNUYARI (BARKOD, ACIKLAMA) VALUES ('" + barcode + "', '" + text + "')");
    }
    const auto tables = [&] {
      Conn t(target);
      return scenario::Tables(t);
    };
    const scenario::Snapshot before = tables();
    auto args = Standard(dir);
    args.push_back(single ? "--single-transaction" : "--no-single-transaction");
    const auto r = child::Run(kCli, args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(EndsWith(r.err, std::string(single ? kRolledBack : kIncomplete) + "\n")) << r.err;
    const auto summary = Summary(r.out);
    ASSERT_EQ(summary.size(), 3u) << r.out;  // the first stage, the second cut short, the totals
    // Every row adds up: the stage cut short has its row under way, noted.
    EXPECT_EQ(summary[0].walked, summary[0].written + summary[0].skipped + summary[0].failed) << r.out;
    EXPECT_EQ(summary[1].walked, summary[1].written + summary[1].skipped + summary[1].failed + 1) << r.out;
    EXPECT_NE(r.out.find("\nÖdeme Uyarıları: okunan son satır işlenirken aktarım durdu; o satır yazılmadı.\n"),
              std::string::npos)
        << r.out;
    EXPECT_LE(summary[0].seconds + summary[1].seconds, summary[2].seconds + 0.1) << r.out;
    if (single) {
      EXPECT_TRUE(scenario::SameContent(tables(), before));
      // Rolled back: no column says written, and a note says what was undone.
      EXPECT_NE(r.out.find(" Geri alınan "), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Yazılan"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("Tek işlem geri alındı: yapılan " + std::to_string(summary[2].written) + " yazma"),
                std::string::npos)
          << r.out;
    } else {
      // The purge and the warnings written before the failure are committed.
      Conn t(target);
      EXPECT_EQ(t.Scalar("SELECT COUNT(*) FROM URUNUYARI WHERE KAYNO <= " + last_key), "0");
      EXPECT_NE(t.Scalar("SELECT COUNT(*) FROM URUNUYARI"), "0");
      EXPECT_GT(summary[0].written, 0);
    }
  }
}

// A check whose only finding is rows that a run would remove (the source lost
// them) reports a change.
TEST_F(CliTest, ACheckThatFindsOnlyRemovalsExitsOne) {
  TempDir dir;
  support::CreatePharmacy(dir);
  {
    Conn t(dir.folder() + "ECZANE.FDB");
    t.Exec("INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2) VALUES (1, 'A', '111', '')");
    t.Exec("INSERT INTO URUNUYARI VALUES (1, 1, 'eski')");
  }
  const auto r = child::Run(kCli, {"--check", "--program-folder", dir.folder(), "--data", dir.folder() + "DATA.FDB"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Sonuç: bir aktarım veritabanını değiştirir."), std::string::npos) << r.out;
}

// A check whose purge fails after its first delete leaves every table as it
// was, even after the program's end (which commits what is still pending),
// and says why inside its JSON.
TEST_F(CliTest, ACheckWhosePurgeFailsPartWayChangesNothingAndSaysWhyInTheJson) {
  TempDir dir;
  CopySample(dir);
  const std::string target = dir.folder() + "ECZANE.FDB";
  {
    Conn t(target);
    t.Exec("CREATE EXCEPTION SILINEMEZ 'no delete'");
    t.Exec("CREATE TRIGGER TESHIS_SILME FOR URUNTESHIS BEFORE DELETE AS BEGIN EXCEPTION SILINEMEZ; END");
  }
  const auto tables = [&] {
    Conn t(target);
    return scenario::Tables(t);
  };
  const scenario::Snapshot before = tables();
  auto args = Standard(dir);
  args.insert(args.begin(), {"--check", "--json"});
  const auto r = child::Run(kCli, args);
  EXPECT_EQ(r.status, 2) << r.err;
  // The reason alone, without the program's name; no figures.
  EXPECT_TRUE(StartsWith(r.out, "{\"completed\":false,\"error\":\"Eski Bilgiler Silinemedi")) << r.out;
  EXPECT_NE(r.out.find(",\"changes\":null,\"tables\":null,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("no delete"), std::string::npos) << r.out;
  EXPECT_TRUE(EndsWith(r.err, "Denetim tamamlanamadı: veritabanında hiçbir şey değiştirilmedi.\n")) << r.err;
  EXPECT_TRUE(scenario::SameContent(tables(), before));
}

// Ctrl+C, SIGTERM: the run stops, the database call under way is cancelled
// (here an insert whose trigger would never end), what one transaction holds
// is rolled back, and the program ends with the line that tells the state.
TEST_F(CliTest, InterruptedRunsStopCleanlyAndSayWhatIsLeft) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    int signal;
    int status;
    std::string ending;  // last line of standard error; empty: a check's JSON
    bool unchanged;
  } cases[] = {
      {"Ctrl+C, every row committed", {}, SIGINT, 130, kIncomplete, false},
      {"Ctrl+C, one transaction", {"--single-transaction"}, SIGINT, 130, kRolledBack, true},
      {"SIGTERM, one transaction", {"--single-transaction"}, SIGTERM, 2, kRolledBack, true},
      {"SIGHUP, every row committed", {}, SIGHUP, 2, kIncomplete, false},
      {"Ctrl+C, a check", {"--check", "--json"}, SIGINT, 130,
       "Denetim tamamlanamadı: veritabanında hiçbir şey değiştirilmedi.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopySample(dir);
    const std::string target = dir.folder() + "ECZANE.FDB";
    {
      Conn t(target);
      t.Exec("CREATE TRIGGER SONSUZ FOR ENDIKASYON BEFORE INSERT AS DECLARE I INTEGER = 0; "
             "BEGIN WHILE (1 = 1) DO I = I + 1; END");
    }
    const auto tables = [&] {
      Conn t(target);
      return scenario::Tables(t);
    };
    const scenario::Snapshot before = tables();
    auto args = Standard(dir);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::atomic<pid_t> signalled{0};
    std::atomic<bool> ended{false};
    child::Options o;
    o.watch = [&](const child::Running& running, const child::Result& so_far) {
      if (signalled || (so_far.out + so_far.err).find("[3/4]") == std::string::npos) return;
      // Into the endless insert, then the signal.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(running.pid, c.signal);
      signalled = running.pid;
    };
    // A program that ignored the signal would wait for the trigger for ever.
    std::thread watchdog([&] {
      for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ended && signalled) kill(signalled, SIGKILL);
    });
    const auto r = child::Run(kCli, args, {}, o);
    ended = true;
    watchdog.join();
    ASSERT_NE(signalled.load(), 0) << r.out << r.err;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(EndsWith(r.err, c.ending + "\n")) << r.err;
    // Nothing of the client's own English shutdown or cancellation texts,
    // and no failed-write box for the cancelled insert.
    EXPECT_EQ(r.err.find("shutdown"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cancel"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Aktarılamadı"), std::string::npos) << r.err;
    if (c.unchanged)
      EXPECT_TRUE(scenario::SameContent(tables(), before));
    else
      EXPECT_FALSE(scenario::SameContent(tables(), before));
    if (c.extra.size() == 2) {
      EXPECT_TRUE(StartsWith(r.out, "{\"completed\":false,\"error\":\"Aktarım kullanıcı tarafından durduruldu\","
                                    "\"changes\":null,"))
          << r.out;
    } else {
      // The stage that was cut short shows the time it ran, never more than the whole run.
      const auto summary = Summary(r.out);
      ASSERT_EQ(summary.size(), 4u) << r.out;
      EXPECT_EQ(summary[2].name, "Endikasyonlar");
      EXPECT_GE(summary[2].seconds, 0.3) << r.out;
      EXPECT_LE(summary[0].seconds + summary[1].seconds + summary[2].seconds, summary[3].seconds + 0.1) << r.out;
      // Every row adds up; the cancelled insert is the row under way, noted
      // as such, not a failed write.
      for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(summary[i].walked,
                  summary[i].written + summary[i].skipped + summary[i].failed + (i == 2 ? 1 : 0))
            << summary[i].name << "\n" << r.out;
      EXPECT_EQ(summary[3].failed, 0) << r.out;
      EXPECT_NE(r.out.find("\nEndikasyonlar: okunan son satır işlenirken aktarım durdu"), std::string::npos)
          << r.out;
      // The progress said that the program was stopping.
      EXPECT_NE(r.out.find("Durduruluyor"), std::string::npos) << r.out;
    }
  }
}

// SIGTERM, SIGHUP and Ctrl+C at other moments than a stage's database call,
// in both modes: before the target answers (a server that never does),
// during the preparation (a source slow to read: the stop comes before the
// purge), right after a failed write's box, and the terminal closed under a
// stage (the kernel's SIGHUP; the output fails from then on). Each stops as
// Ctrl+C does, within seconds, the state line last and the data as it says.
TEST_F(CliTest, SignalsAtSeveralMomentsStopTheRunAndSayWhatIsLeft) {
  const std::string kStoppedBeforeStart = "Aktarım başlamadan durduruldu: veritabanında hiçbir şey değiştirilmedi.";
  enum class Moment { kBeforeOpen, kPreparation, kAfterABox, kTerminalClosed };
  struct Case {
    const char* what;
    Moment moment;
    bool one_transaction;
    int signal;  // 0: the terminal's own
    int status;
    std::string ending;
    bool unchanged;
  } cases[] = {
      {"before the target answers", Moment::kBeforeOpen, false, SIGTERM, 2, kStoppedBeforeStart, true},
      {"before the target answers, one transaction", Moment::kBeforeOpen, true, SIGHUP, 2, kStoppedBeforeStart,
       true},
      {"the preparation", Moment::kPreparation, false, SIGHUP, 2, kNothingChanged, true},
      {"the preparation, one transaction", Moment::kPreparation, true, SIGINT, 130, kNothingChanged, true},
      {"after a failed write's box", Moment::kAfterABox, false, SIGTERM, 2, kIncomplete, false},
      {"after a failed write's box, one transaction", Moment::kAfterABox, true, SIGHUP, 2, kRolledBack, true},
      {"the terminal closed", Moment::kTerminalClosed, false, 0, 2, kIncomplete, false},
      {"the terminal closed, one transaction", Moment::kTerminalClosed, true, 0, 2, kRolledBack, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopySample(dir);
    const std::string target = dir.folder() + "ECZANE.FDB";
    support::SilentServer server;
    switch (c.moment) {
      case Moment::kBeforeOpen:
        scenario::WriteConfig(dir.folder(), "/eczane/", server.name());
        break;
      case Moment::kPreparation:
        support::SlowSourceWalk(dir.folder() + "DATA.FDB", 200);
        break;
      case Moment::kAfterABox:
        Conn(target).Exec("ALTER TABLE URUNUYARI ADD CONSTRAINT UCUN_KATI CHECK (MOD(SKOD, 3) <> 0)");
        break;
      case Moment::kTerminalClosed:
        Conn(target).Exec("CREATE TRIGGER SONSUZ FOR ENDIKASYON BEFORE INSERT AS DECLARE I INTEGER = 0; "
                          "BEGIN WHILE (1 = 1) DO I = I + 1; END");
        break;
    }
    const auto tables = [&] {
      Conn t(target);
      return scenario::Tables(t);
    };
    const scenario::Snapshot before = tables();
    auto args = Standard(dir);
    if (c.one_transaction) args.push_back("--single-transaction");

    std::atomic<pid_t> child_pid{0};
    std::atomic<bool> signalled{false}, ended{false};
    std::chrono::steady_clock::time_point signalled_at;
    const auto signal = [&](pid_t pid, int ms) {
      if (signalled.exchange(true)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      signalled_at = std::chrono::steady_clock::now();
      kill(pid, c.signal);
    };
    std::thread later;
    child::Options o;
    o.started = [&](const child::Running& running) {
      child_pid = running.pid;
      if (c.moment == Moment::kBeforeOpen) later = std::thread([&, pid = running.pid] { signal(pid, 1000); });
    };
    o.watch = [&](const child::Running& running, const child::Result& so_far) {
      if (c.moment == Moment::kPreparation && so_far.out.find("Eczane veritabanı:") != std::string::npos)
        signal(running.pid, 500);
      if (c.moment == Moment::kAfterABox && so_far.err.find("Dikkat: ") != std::string::npos) signal(running.pid, 0);
    };
    if (c.moment == Moment::kTerminalClosed) {
      o.terminal_columns = 80;
      o.close_out = [&](const child::Result& so_far) {
        if (signalled || so_far.out.find("[3/4]") == std::string::npos) return false;
        // Into the endless insert, then the terminal goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        signalled_at = std::chrono::steady_clock::now();
        signalled = true;
        return true;
      };
    }
    std::thread watchdog([&] {
      for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ended && child_pid) kill(child_pid, SIGKILL);
    });
    const auto r = child::Run(kCli, args, {}, o);
    const auto exited = std::chrono::steady_clock::now();
    ended = true;
    watchdog.join();
    if (later.joinable()) later.join();

    ASSERT_TRUE(signalled) << r.out << r.err;
    EXPECT_LT(exited - signalled_at, std::chrono::seconds(10));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(EndsWith(r.err, c.ending + "\n")) << r.err;
    for (const char* never : {"shutdown", "cancel", "koptu", "kapatılamadı"})
      EXPECT_EQ(r.err.find(never), std::string::npos) << r.err;
    // Said before the summary, not after it.
    if (const size_t stopping = r.out.find("Durduruluyor"); stopping != std::string::npos)
      EXPECT_LT(stopping, r.out.find("\nAşama ")) << r.out;
    if (c.unchanged)
      EXPECT_TRUE(scenario::SameContent(tables(), before));
    else
      EXPECT_FALSE(scenario::SameContent(tables(), before));
  }
}

// One Ctrl+C in one transaction: the progress says once that the program is
// stopping, before the rollback it waits for, and ends with what came of it.
// On a terminal the screen keeps one line for it all.
TEST_F(CliTest, OneCtrlCInOneTransactionSaysItIsStoppingOnce) {
  const std::string kStoppingLine = "Durduruluyor: tek işlem geri alınacak…";
  for (const int columns : {0, 80}) {
    SCOPED_TRACE(columns ? "terminal" : "pipe");
    TempDir dir;
    CopySample(dir);
    {
      Conn t(dir.folder() + "ECZANE.FDB");
      t.Exec("CREATE TRIGGER SONSUZ FOR ENDIKASYON BEFORE INSERT AS DECLARE I INTEGER = 0; "
             "BEGIN WHILE (1 = 1) DO I = I + 1; END");
    }
    auto args = Standard(dir);
    args.push_back("--single-transaction");
    std::atomic<pid_t> signalled{0};
    std::atomic<bool> ended{false};
    child::Options o;
    o.terminal_columns = columns;
    o.watch = [&](const child::Running& running, const child::Result& so_far) {
      if (signalled || so_far.out.find("[3/4]") == std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      kill(running.pid, SIGINT);
      signalled = running.pid;
    };
    std::thread watchdog([&] {
      for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ended && signalled) kill(signalled, SIGKILL);
    });
    const auto r = child::Run(kCli, args, {}, o);
    ended = true;
    watchdog.join();
    ASSERT_NE(signalled.load(), 0) << r.out << r.err;
    EXPECT_EQ(r.status, 130) << r.err;
    if (columns == 0) {
      EXPECT_EQ(Occurrences(r.out, kStoppingLine), 1u) << r.out;
      const size_t stopping = r.out.find(kStoppingLine + "\n");
      const size_t rolling_back = r.out.find("Durduruluyor: tek işlem geri alınıyor…\n");
      const size_t rolled_back = r.out.find("Tek işlem: geri alındı, ");
      EXPECT_LT(stopping, rolling_back) << r.out;
      EXPECT_LT(rolling_back, rolled_back) << r.out;
      EXPECT_NE(rolled_back, std::string::npos) << r.out;
    } else {
      // What the screen keeps: each finished line as last drawn.
      std::vector<std::string> screen;
      for (std::string line : Lines(r.out)) {
        while (!line.empty() && line.back() == '\r') line.pop_back();
        line = line.substr(line.rfind('\r') == std::string::npos ? 0 : line.rfind('\r') + 1);
        for (size_t k; (k = line.find("\033[K")) != std::string::npos;) line.erase(k, 3);
        screen.push_back(line);
      }
      size_t stopping_lines = 0;
      for (const auto& line : screen) stopping_lines += line.find("Durduruluyor") != std::string::npos;
      EXPECT_EQ(stopping_lines, 0u) << r.out;
      EXPECT_EQ(std::count_if(screen.begin(), screen.end(),
                              [](const std::string& l) { return StartsWith(l, "Tek işlem: geri alındı "); }),
                1)
          << r.out;
    }
  }
}

// On a terminal the progress is one line redrawn in place that never wraps:
// fitted to 80 columns, and to 40 once the terminal is made narrower.
TEST_F(CliTest, TheProgressLineFitsTheTerminalAndFollowsItsWidth) {
  TempDir dir;
  CopySample(dir);
  {
    // Slow enough that the line is drawn many times after the resize.
    Conn t(dir.folder() + "ECZANE.FDB");
    t.Exec("CREATE TRIGGER YAVAS FOR ENDIKASYON BEFORE INSERT AS DECLARE I INTEGER = 0; "
           "BEGIN WHILE (I < 20000) DO I = I + 1; END");
  }
  size_t resized_at = std::string::npos;
  child::Options o;
  o.terminal_columns = 80;
  o.watch = [&](const child::Running& running, const child::Result& so_far) {
    if (resized_at == std::string::npos && so_far.out.find("[2/4]") != std::string::npos) {
      running.Resize(40);
      resized_at = so_far.out.size();
    }
  };
  const auto r = child::Run(kCli, Standard(dir), {}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NE(resized_at, std::string::npos);
  // Everything between the database's name and the summary is the one
  // progress line, redrawn.
  const size_t begin = r.out.find('\n') + 1;
  ASSERT_TRUE(StartsWith(r.out, "Eczane veritabanı: ")) << r.out;
  const size_t end = r.out.find('\n', begin);
  ASSERT_NE(end, std::string::npos);
  EXPECT_NE(r.out.find("Aşama", end), std::string::npos);
  const std::string progress = r.out.substr(begin, end - begin);
  size_t narrow = 0, draws = 0;
  for (size_t start = 0; start < progress.size();) {
    size_t next = progress.find('\r', start + 1);
    if (next == std::string::npos) next = progress.size();
    std::string segment = progress.substr(start, next - start);
    const size_t at = start;
    start = next;
    for (size_t k; (k = segment.find("\033[K")) != std::string::npos;) segment.erase(k, 3);
    if (!segment.empty() && segment[0] == '\r') segment.erase(0, 1);
    if (segment.empty()) continue;
    size_t chars = 0;
    for (unsigned char ch : segment) chars += (ch & 0xC0) != 0x80;
    ++draws;
    // Drawn after the resize was seen: the narrow terminal's width.
    const size_t limit = at > resized_at ? 39 : 79;
    if (at > resized_at) ++narrow;
    EXPECT_LE(chars, limit) << segment;
  }
  EXPECT_GT(draws, 10u);
  EXPECT_GT(narrow, 5u);
}

// A run that completed and committed keeps its status when only the
// disconnection at its end fails; standard error says so.
TEST_F(CliTest, AFailedDisconnectionAfterACompletedRunKeepsItsStatus) {
  const std::vector<std::pair<std::string, std::string>> env{{"AKTARIM_CLIENT_LIBRARY", AKTARIM_FAILING_CLIENT},
                                                             {"AKTARIM_TEST_FAIL", "detach"}};
  TempDir dir;
  CopySample(dir);
  auto check_args = Standard(dir);
  check_args.insert(check_args.begin(), "--check");
  const auto check = child::Run(kCli, check_args, env);
  EXPECT_EQ(check.status, 1) << check.err;
  const auto run = child::Run(kCli, Standard(dir), env);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto* r : {&check, &run}) {
    EXPECT_NE(r->err.find("aktarim-cli: Veritabanı bağlantısı kapatılamadı: detach refused by the test library"),
              std::string::npos)
        << r->err;
    EXPECT_EQ(r->err.find("tamamlanmadı"), std::string::npos) << r->err;
  }
  EXPECT_TRUE(StartsWith(run.err, kCompletionBox)) << run.err;
}

// A cursor that the client cannot close (a connection lost under it) ends the
// run with the client's own reason, not with a later "reopen an open cursor";
// here the first close, before the purge, so nothing changes.
TEST_F(CliTest, AFailedCloseEndsTheRunWithItsOwnError) {
  TempDir dir;
  CopySample(dir);
  const auto tables = [&] {
    Conn t(dir.folder() + "ECZANE.FDB");
    return scenario::Tables(t);
  };
  const scenario::Snapshot before = tables();
  const auto r = child::Run(kCli, Standard(dir),
                            {{"AKTARIM_CLIENT_LIBRARY", AKTARIM_FAILING_CLIENT}, {"AKTARIM_TEST_FAIL", "close"}});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("close refused by the test library"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("reopen"), std::string::npos) << r.err;
  EXPECT_TRUE(EndsWith(r.err, std::string(kNothingChanged) + "\n")) << r.err;
  EXPECT_TRUE(scenario::SameContent(tables(), before));
}

}  // namespace

namespace {


void DropSlowCommit(const std::string& target) {
  Conn t(target);
  t.Exec("DROP TRIGGER YAVAS_KAYIT");
  t.Exec("DROP TRIGGER YAVAS_ISARET");
}

}  // namespace

// Ctrl+C while the closing commit of one transaction is under way: the
// program waits for the commit's answer and says what the database holds
// (the commit went through: the run is complete). A second Ctrl+C ends it at
// once: then the state is not known, and the ending says so and how to find
// out, never guessing. Either way the progress says that the program is
// stopping and the ending line is there.
TEST_F(CliTest, CtrlCDuringTheClosingCommitWaitsForItsAnswer) {
  const std::string kUnknown = "veritabanının durumu bilinmiyor.";
  struct Case {
    const char* what;
    int signals;
    int terminal_columns;
  } cases[] = {
      {"one Ctrl+C", 1, 0},
      {"two Ctrl+C, on a terminal", 2, 80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopySample(dir);
    const std::string target = dir.folder() + "ECZANE.FDB";
    support::SlowClosingCommit(target);
    const auto tables = [&] {
      Conn t(target);
      return scenario::Tables(t);
    };
    const scenario::Snapshot before = tables();
    auto args = Standard(dir);
    args.push_back("--single-transaction");
    std::atomic<pid_t> signalled{0};
    std::atomic<bool> ended{false};
    child::Options o;
    o.terminal_columns = c.terminal_columns;
    o.watch = [&](const child::Running& running, const child::Result& so_far) {
      if (signalled || so_far.out.find("Tek işlem: kaydediliyor…") == std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      kill(running.pid, SIGINT);
      if (c.signals == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(running.pid, SIGINT);
      }
      signalled = running.pid;
    };
    std::thread watchdog([&] {
      for (int i = 0; i < 600 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!ended && signalled) kill(signalled, SIGKILL);
    });
    const auto r = child::Run(kCli, args, {}, o);
    ended = true;
    watchdog.join();
    ASSERT_NE(signalled.load(), 0) << r.out << r.err;
    // The progress says that the program is stopping and waits for the commit.
    EXPECT_NE(r.out.find("Durduruluyor: kaydetme sürüyor, sonucu bekleniyor…"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("geri alındı"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("geri alındı"), std::string::npos) << r.out;
    if (c.signals == 1) {
      // The commit went through: a complete run, with its box, its summary
      // and an ending that says so.
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(StartsWith(r.err, kCompletionBox)) << r.err;
      EXPECT_TRUE(EndsWith(r.err, "Aktarım tamamlandı: durdurma isteği kaydetme sırasında geldi; aktarımın tamamı "
                                  "kaydedildi.\n"))
          << r.err;
      EXPECT_NE(r.out.find("\nKaydetme (tek işlem) "), std::string::npos) << r.out;
      EXPECT_FALSE(scenario::SameContent(tables(), before));
      // What a check then finds: nothing left to change.
      DropSlowCommit(target);
      auto check_args = Standard(dir);
      check_args.insert(check_args.begin(), "--check");
      EXPECT_EQ(child::Run(kCli, check_args).status, 0);
    } else {
      // Ended at once, while the commit's answer was awaited: no guess.
      EXPECT_EQ(r.status, 130) << r.err;
      const auto lines = Lines(r.err);
      ASSERT_GE(lines.size(), 3u) << r.err;
      EXPECT_NE(lines[lines.size() - 3].find(kUnknown), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("--check"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("tamamlandı"), std::string::npos) << r.err;
      // The terminal's line ends as the stopping line, not a stage's, and is
      // finished before the program ends (the terminal shows "\r\n").
      EXPECT_TRUE(EndsWith(r.out, "\n")) << r.out;
      std::string drawn = r.out;
      while (!drawn.empty() && (drawn.back() == '\n' || drawn.back() == '\r')) drawn.pop_back();
      const size_t last = drawn.rfind('\r');
      ASSERT_NE(last, std::string::npos) << r.out;
      EXPECT_NE(drawn.find("Durduruluyor: kaydetme sürüyor", last), std::string::npos) << drawn.substr(last);
      EXPECT_EQ(drawn.find("[4/4]", last), std::string::npos) << drawn.substr(last);
    }
  }
}

// Standard output and error into one pipe that nobody reads, filled by the
// boxes of refused writes: the run blocks on its output for good. A second
// Ctrl+C still ends the program at once, and the target is left as the
// README says of a program so ended: in one transaction nothing changed;
// otherwise the purge stands and the payment information is incomplete.
TEST_F(CliTest, ASecondCtrlCEndsAProgramWhoseOutputNobodyReads) {
  struct Case {
    const char* what;
    std::vector<std::string> extra;
    bool unchanged;
  } cases[] = {
      {"every row committed", {}, false},
      {"one transaction", {"--single-transaction"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CopySample(dir);
    const std::string target = dir.folder() + "ECZANE.FDB";
    {
      Conn t(target);
      t.Exec("CREATE EXCEPTION UYARI_YOK 'no warnings here'");
      t.Exec("CREATE TRIGGER UYARI_RED FOR URUNUYARI BEFORE INSERT AS BEGIN EXCEPTION UYARI_YOK; END");
    }
    const auto tables = [&] {
      Conn t(target);
      return scenario::Tables(t);
    };
    const scenario::Snapshot before = tables();
    auto args = Standard(dir);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    std::vector<std::string> arg_strings{kCli};
    arg_strings.insert(arg_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : arg_strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The smallest pipe the system gives: a few boxes fill it.
    const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      close(fds[0]);
      close(fds[1]);
      execv(kCli.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    // Until the run waits for the pipe to take its next line.
    const auto blocked = [&] {
      std::string wchan;
      std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
      std::getline(in, wchan);
      return wchan.find("pipe_write") != std::string::npos;
    };
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 600 && !blocked(); ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(ended) << "ended before its output filled the pipe";
    ASSERT_TRUE(blocked());
    // Two presses, the second once the first was taken: two signals that
    // wait together are one.
    const auto pending = [&] {
      std::ifstream in("/proc/" + std::to_string(pid) + "/status");
      for (std::string line; std::getline(in, line);)
        if (StartsWith(line, "ShdPnd:")) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
      return 0ull;
    };
    kill(pid, SIGINT);
    for (int i = 0; i < 100 && pending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    // Generous: a program that waits for its output never ends by itself.
    for (int i = 0; i < 300 && !ended; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid)
        ended = true;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(fds[0]);
    EXPECT_TRUE(ended) << "still running after two Ctrl+C";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_EQ(scenario::SameContent(tables(), before), c.unchanged);
  }
}

// A closed standard output (a pipe whose reader went away, as "| head")
// does not end the run: it goes on to its end, and standard error says that
// the progress and the summary could not be written, then the ending.
TEST_F(CliTest, AClosedOutputDoesNotEndTheRun) {
  for (const bool single : {false, true}) {
    SCOPED_TRACE(single ? "--single-transaction" : "row by row");
    TempDir dir;
    CopySample(dir);
    auto args = Standard(dir);
    if (single) args.push_back("--single-transaction");
    child::Options o;
    // Closed once the first stage has started, after the purge.
    o.close_out = [](const child::Result& so_far) { return so_far.out.find("[1/4]") != std::string::npos; };
    const auto r = child::Run(kCli, args, {}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // The ending (here the completion box) is last.
    EXPECT_EQ(r.err, "Standart çıktı kapandı: ilerleme ve özet yazılamadı; aktarım sürdürüldü.\n" + kCompletionBox);
    // The pharmacy's data is complete: a check finds nothing to change.
    auto check_args = Standard(dir);
    check_args.insert(check_args.begin(), "--check");
    EXPECT_EQ(child::Run(kCli, check_args).status, 0);
  }
}

namespace {

// A closing commit that the database refuses (a trigger of its own on the
// commit): the progress says that the one transaction was not saved but
// rolled back, as the ending does, never "kaydedildi".
TEST_F(CliTest, ARefusedClosingCommitIsNotReportedAsSaved) {
  TempDir dir;
  CopySample(dir);
  const std::string target = dir.folder() + "ECZANE.FDB";
  {
    Conn t(target);
    t.Exec("CREATE EXCEPTION KAYIT_RED 'kayit reddedildi'");
    t.Exec("CREATE TRIGGER KAYIT_ISARET FOR URUNTESHIS AFTER INSERT AS "
           "BEGIN RDB$SET_CONTEXT('USER_TRANSACTION', 'YAZDI', '1'); END");
    t.Exec("CREATE TRIGGER KAYIT_REDDI ON TRANSACTION COMMIT AS "
           "BEGIN IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'YAZDI') = '1') THEN EXCEPTION KAYIT_RED; END");
  }
  const auto tables = [&] {
    Conn t(target);
    return scenario::Tables(t);
  };
  const scenario::Snapshot before = tables();
  auto args = Standard(dir);
  args.push_back("--single-transaction");
  const auto r = child::Run(kCli, args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.out.find("Tek işlem: kaydediliyor…\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Tek işlem: kaydedilemedi, geri alındı, "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Tek işlem: kaydedildi"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("kayit reddedildi"), std::string::npos) << r.err;
  EXPECT_TRUE(EndsWith(r.err, std::string(kRolledBack) + "\n")) << r.err;
  EXPECT_TRUE(scenario::SameContent(tables(), before));
}

}  // namespace

namespace {

// ECZANE.FDB alone on a disk that fills during the run: in every mode the
// first write that meets the full disk ends the run with exit status 2, one
// report and the mode's true ending; no write is reported as refused, and a
// check says it did not complete.
TEST_F(CliTest, AFullDiskEndsEveryModeWithOneReport) {
  const struct {
    const char* mode;
    const char* ending;
  } modes[] = {{nullptr, kIncomplete},
               {"--single-transaction", kRolledBack},
               {"--check", "Denetim tamamlanamadı: veritabanında hiçbir şey değiştirilmedi."}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.mode ? m.mode : "per-row commit");
    TempDir disk, source;
    ASSERT_EQ(::mount("tmpfs", disk.str().c_str(), "tmpfs", 0, "size=4m"), 0);
    struct Unmount {
      std::string path;
      ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk.str()};
    CopySample(disk.folder(), source.folder());
    {
      // The disk full but for a few pages.
      std::ofstream fill(disk.folder() + "dolu", std::ios::binary);
      const std::string block(4096, 'x');
      while (fill.write(block.data(), block.size()) && fill.flush()) {
      }
    }
    fs::resize_file(disk.folder() + "dolu", fs::file_size(disk.folder() + "dolu") - 48 * 1024);
    std::vector<std::string> args = {"--program-folder", disk.folder(), "--data", source.folder() + "DATA.FDB"};
    if (m.mode) args.push_back(m.mode);
    if (m.mode && std::string(m.mode) == "--check") args.push_back("--json");
    const auto r = child::Run(kCli, args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(Occurrences(r.err, "No space left on device"), 1u) << r.err;
    EXPECT_EQ(r.err.find("Aktarılamadı"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Güncellenemedi"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Silinemedi"), std::string::npos) << r.err;
    EXPECT_TRUE(EndsWith(r.err, std::string(m.ending) + "\n")) << r.err;
    if (m.mode && std::string(m.mode) == "--check") {
      EXPECT_NE(r.out.find("\"changes\":null"), std::string::npos) << r.out;
    }
  }
}

}  // namespace
