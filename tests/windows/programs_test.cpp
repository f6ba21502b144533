// The programs started as Windows starts them: a UTF-16 command line with
// Turkish letters, from a folder with Turkish letters. aktarim-cli has no
// Firebird client here, which is itself a case: it must say so and stop.
#include <gtest/gtest.h>
#include <windows.h>

#include "db/platform.h"
#include "winsupport.h"

using winsupport::Result;
using winsupport::TurkishTempDir;

namespace {

// The folder of the running test program; file names are appended to it directly, so it has to end
// in a separator.
const std::string kBin = platform::ExecutableFolder();
const std::string kCli = kBin + "aktarim-cli.exe";

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  // High nibble first: 0xFE, which is ş in code page 1254, becomes "fe". The loop variable is
  // unsigned so that bytes from 0x80 up give an index from 0 to 15 and not a negative one.
  for (unsigned char c : bytes) h += std::string{digits[c >> 4], digits[c & 15]};
  return h;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A pharmacy program's folder with Turkish letters, its EczConfig.ini in the
// ANSI code page as the pharmacy program writes it, and our programs two
// levels below it.
class Installation : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on without its
    // installation.
    ASSERT_EQ(GetACP(), 1254u) << "run with a Turkish locale (LC_ALL=tr_TR.UTF-8 under Wine)";
    winsupport::MakeFolders(tools);
    // The sections lead to different database names, so a wrong choice shows in the result. The
    // plain one leaves out ServerTip and so meets the probe's default of 1, ş states 1, and Ç has
    // a server name with ServerTip 2.
    winsupport::WriteBytes(program + "EczConfig.ini",
                           platform::Utf8ToCodePage("[ECZ_CONFIG]\r\nDataDir=C:\\TELVIR\\DATABASE\\\r\n"
                                                    "[ECZ_CONFIGş]\r\nDataDir=" + data_dir + "\r\nServerTip=1\r\n"
                                                    "[ECZ_CONFIGÇ]\r\nDataDir=" + data_dir + "\r\n"
                                                    "ServerName=Sunucu Ğ/3050\r\nServerTip=2\r\n",
                                                    1254));
  }

  // Must stay the first member: members are initialised in declaration order, and the paths below
  // are built from its folder.
  TurkishTempDir dir;
  const std::string program = dir.folder() + "Eczane Programı\\";
  const std::string tools = program + "ARAÇ\\AKTAR\\";
  const std::string data_dir = program + "VERİ\\";
};

// The probe is copied under a Turkish name so that its path and title carry such letters too. The
// expected folder is `program` in each case although one case alone passes --program-folder: the
// probe derives it from its own location.
TEST_F(Installation, ProgramLearnsItsPlaceAndArgumentsInUtf8) {
  const std::string probe = tools + "Sınama.exe";
  winsupport::Copy(kBin + "probe.exe", probe);
  // CONFIG=ş selects ECZ_CONFIGş and config=Çayır selects ECZ_CONFIGÇ: the keyword may be in
  // either case, and of the value the first letter counts, even where UTF-8 needs two bytes for
  // it. No argument gives the plain section.
  struct Case {
    std::vector<std::string> args;
    std::string section, database;
  } cases[] = {
      {{"CONFIG=ş", "--program-folder", program, "ı ş \"tırnak\" ğ", ""}, "ECZ_CONFIGş", data_dir + "ECZANE.FDB"},
      {{"config=Çayır"}, "ECZ_CONFIGÇ", "Sunucu Ğ/3050:" + data_dir + "ECZANE.FDB"},
      {{}, "ECZ_CONFIG", "C:\\TELVIR\\DATABASE\\ECZANE.FDB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.section);
    const Result r = winsupport::Run(probe, c.args);
    ASSERT_EQ(r.status, 0u) << r.err;
    // Compared as a whole, so a missing, extra or reordered line fails, and the empty argument
    // must appear as a bare "arg=". The client name is in hex because its bytes are in code page
    // 1254 while the rest is UTF-8.
    std::string expected = "executable=" + probe + "\n" + "title=Sınama\n" + "folder=" + program + "\n" +
                           "config=found\n" + "section=" + c.section + "\n" + "database=" + c.database + "\n" +
                           "client-name=" + Hex(platform::Utf8ToCodePage(c.database, 1254)) + "\n";
    for (const auto& a : c.args) expected += "arg=" + a + "\n";
    EXPECT_EQ(r.out, expected);
  }
}

TEST_F(Installation, CliCommandLineInUtf8) {
  struct Case {
    std::vector<std::string> args;
    unsigned long status;
    std::string out_contains, err_start;
  } cases[] = {
      {{"--help"}, 0, "Çıkış kodu: 0 aktarım tamamlandı", ""},
      {{"--göster"}, 64, "", "aktarim-cli: bilinmeyen seçenek: --göster\nSeçenekler için: aktarim-cli --help\n"},
      {{program}, 64, "", "aktarim-cli: beklenmeyen argüman: " + program + "\n"},
      {{"--program-folder"}, 64, "", "aktarim-cli: --program-folder için bir değer gerekli\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Result r = winsupport::Run(kCli, c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // An empty out_contains is found at position 0, so the usage errors leave standard output
    // unchecked. An empty err_start would match anything in the same way, hence the separate check
    // for silence below.
    EXPECT_NE(r.out.find(c.out_contains), std::string::npos) << r.out;
    EXPECT_TRUE(StartsWith(r.err, c.err_start)) << r.err;
    if (c.err_start.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
}

// Without a client library nothing can be done: exit status 2, every name
// tried in the message, nothing on standard output.
TEST_F(Installation, CliWithoutClientLibraryStops) {
  // This library exists but lacks the client's entry points, while nothing is created at
  // `missing`; the two must produce different messages.
  const std::string library = program + "İstemci Ğ\\fbclient.dll";
  winsupport::Copy(kBin + "not_a_client.dll", library);
  const std::string missing = program + "Yok Ş\\gds32.dll";
  const std::string not_found = " (" + platform::SystemErrorText(ERROR_MOD_NOT_FOUND) + ")";

  // Our programs copied into the installation, with settings beside them.
  const std::string cli = tools + "Aktarım-cli.exe";
  // The copy finds aktarim.ini in its own folder, and its new name must show up as the prefix of
  // its messages.
  winsupport::Copy(kCli, cli);
  winsupport::WriteBytes(tools + "aktarim.ini", "[Database]\r\nUserName=SYSDBA\r\nPassword=gizli-şifre\r\nClientLibrary=" + library + "\r\n");

  const std::vector<std::string> args = {"--program-folder", program, "--data", data_dir + "DATA.FDB", "CONFIG=ş"};
  struct Case {
    const char* name;
    std::string program;
    winsupport::Env env;
    std::string err;
  } cases[] = {
      {"the system's default names", kCli, {},
       "aktarim-cli: Veritabanı istemci kütüphanesi yüklenemedi: fbclient.dll" + not_found +
           "\nVeritabanı istemci kütüphanesi yüklenemedi: gds32.dll" + not_found + "\n"},
      {"the environment names a missing one", kCli, {{"AKTARIM_CLIENT_LIBRARY", missing}},
       "aktarim-cli: Veritabanı istemci kütüphanesi yüklenemedi: " + missing + not_found + "\n"},
      {"the settings beside the program name one that is no client", cli, {},
       "Aktarım-cli: Veritabanı istemci kütüphanesi " + library + " içinde isc_attach_database bulunamadı.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winsupport::Env env = c.env;
    // Removes the variable from the child's environment, so that one set on the test machine
    // cannot stand in for the default names or the settings file.
    if (env.empty()) env.push_back({"AKTARIM_CLIENT_LIBRARY", std::nullopt});
    const Result r = winsupport::Run(c.program, args, env);
    EXPECT_EQ(r.status, 2u);
    // Then the ending: nothing was changed.
    EXPECT_EQ(r.err, c.err + "Aktarım tamamlanmadı: veritabanında hiçbir şey değiştirilmedi.\n");
    EXPECT_EQ(r.out, "");
    // The settings file above holds a password containing this word; it must not surface in an
    // error message.
    EXPECT_EQ(r.err.find("gizli"), std::string::npos);
  }
}

TEST(CommandLine, QuotingReadsBack) {
  // The children's command lines are only as good as this quoting.
  const std::vector<std::wstring> args = {L"a", L"", L"b c", L"C:\\Eczane Programı\\", L"\"", L"a\\\"b", L"x\\\\",
                                          L"\\\\SUNUCU\\Paylaşım"};
  // The first word is read by other rules than the rest, so a plain name stands there and the
  // arguments come back from index 1.
  std::wstring line = L"prog.exe";
  for (const auto& a : args) line += L" " + winsupport::QuoteArgument(a);
  int n = 0;
  wchar_t** back = CommandLineToArgvW(line.c_str(), &n);
  ASSERT_EQ(n, static_cast<int>(args.size()) + 1);
  for (size_t i = 0; i < args.size(); ++i) EXPECT_TRUE(args[i] == back[i + 1]) << i;
  LocalFree(back);
}

}  // namespace
