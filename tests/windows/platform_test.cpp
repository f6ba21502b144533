// What Windows does differently, in-process: UTF-8 paths through the wide
// functions, the ANSI code page of database names and of EczConfig.ini, the
// environment, the executable's place, and the client library's loading.
// Run with Windows' ANSI code page 1254, as on a Turkish system.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "db/client.h"
#include "db/database.h"
#include "db/error.h"
#include "db/platform.h"
#include "eczlib/eczlib.h"
#include "eczlib/ini.h"
#include "eczlib/settings.h"
#include "winsupport.h"

using winsupport::TurkishTempDir;
using winsupport::WriteBytes;

namespace {

const std::string kProgramFolder = "C:\\Eczane Programı\\";
const std::string kDataDir = "C:\\Eczane Programı\\VERİ\\";

// ---------------------------------------------------------------- code pages

TEST(CodePages, NamesGoToTheClientInTheGivenCodePage) {
  struct Case {
    std::string utf8;
    unsigned code_page;
    std::string bytes;
  } cases[] = {
      {kDataDir + "ECZANE.FDB", 1254, "C:\\Eczane Program\xFD\\VER\xDD\\ECZANE.FDB"},
      // 1252 lacks ı and İ: a question mark, never the look-alike i and I,
      // which would name another file.
      {kDataDir + "ECZANE.FDB", 1252, "C:\\Eczane Program?\\VER?\\ECZANE.FDB"},
      {"ÇÖÜçöü", 1254, "\xC7\xD6\xDC\xE7\xF6\xFC"},
      {"ÇÖÜçöü", 1252, "\xC7\xD6\xDC\xE7\xF6\xFC"},
      {"ğĞşŞıİ", 1254, "\xF0\xD0\xFE\xDE\xFD\xDD"},
      {"ğĞşŞıİ", 1252, "??????"},
      {"SUNUCU/3050:D:\\VERİ\\ECZANE.FDB", 1254, "SUNUCU/3050:D:\\VER\xDD\\ECZANE.FDB"},
      {kDataDir, 65001, kDataDir},
      {"", 1254, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::Utf8ToCodePage(c.utf8, c.code_page), c.bytes) << c.utf8 << " in " << c.code_page;
    if (c.bytes.find('?') == std::string::npos) {
      EXPECT_EQ(platform::CodePageToUtf8(c.bytes, c.code_page), c.utf8) << c.utf8 << " back from " << c.code_page;
    }
  }
}

TEST(CodePages, TheClientGetsTheSystemsAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1254u) << "run with a Turkish locale (LC_ALL=tr_TR.UTF-8 under Wine)";
  EXPECT_EQ(platform::ClientFileName(kDataDir + "ECZANE.FDB"), "C:\\Eczane Program\xFD\\VER\xDD\\ECZANE.FDB");
  EXPECT_EQ(platform::ClientFileName("C:\\TELVIR\\DATABASE\\ECZANE.FDB"), "C:\\TELVIR\\DATABASE\\ECZANE.FDB");
}

// The user name and password reach the client in the code page it reads them
// in, as the file name does: a Turkish letter is one byte of code page 1254.
TEST(CodePages, TheLoginGoesToTheClientInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1254u);
  fb::ConnectParams p;
  p.user_name = "ECZACI_İŞ";
  p.password = "şifre-ğüı";
  const std::string dpb = fb::BuildDpb(p);
  const std::string user = "ECZACI_\xDD\xDE", password = "\xFEifre-\xF0\xFC\xFD";
  EXPECT_NE(dpb.find(std::string(1, static_cast<char>(isc_dpb_user_name)) + static_cast<char>(user.size()) + user),
            std::string::npos);
  EXPECT_NE(dpb.find(std::string(1, static_cast<char>(isc_dpb_password)) + static_cast<char>(password.size()) +
                     password),
            std::string::npos);
}

TEST(CodePages, FilesOfOtherProgramsReadAsUtf8) {
  ASSERT_EQ(GetACP(), 1254u);
  struct Case {
    std::string bytes, utf8;
  } cases[] = {
      {"DataDir=C:\\Eczane Program\xFD\\VER\xDD\\", "DataDir=" + kDataDir},  // ANSI
      {"DataDir=" + kDataDir, "DataDir=" + kDataDir},                       // already UTF-8
      {"DataDir=C:\\TELVIR\\", "DataDir=C:\\TELVIR\\"},
      {"\xC7\xD6\xDC", "ÇÖÜ"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::TextFileToUtf8(c.bytes), c.utf8) << c.utf8;
}

// --------------------------------------------------------------------- paths

TEST(WindowsPaths, BackslashIsTheSeparator) {
  EXPECT_EQ(platform::kPathSeparator, '\\');
  struct Case {
    std::string in, with_separator, root;
  } cases[] = {
      {"C:\\Eczane Programı\\ARAÇ\\AKTAR\\", "C:\\Eczane Programı\\ARAÇ\\AKTAR\\", kProgramFolder},
      {"C:\\Eczane Programı\\ARAÇ\\AKTAR", "C:\\Eczane Programı\\ARAÇ\\AKTAR\\", kProgramFolder},
      {"C:\\Eczane Programı", "C:\\Eczane Programı\\", "C:\\Eczane Programı\\"},
      {"\\\\SUNUCU\\Paylaşım\\Eczane\\ARAÇ\\AKTAR\\", "\\\\SUNUCU\\Paylaşım\\Eczane\\ARAÇ\\AKTAR\\",
       "\\\\SUNUCU\\Paylaşım\\Eczane\\"},
      {"D:", "D:\\", "D:\\"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eczlib::AddTrailingBackslash(c.in), c.with_separator) << c.in;
    EXPECT_EQ(eczlib::ProgramRootFolder(c.in), c.root) << c.in;
  }
  EXPECT_EQ(eczlib::BuildDatabasePath("SUNUCU", "2", kDataDir, "ECZANE.FDB"), "SUNUCU:" + kDataDir + "ECZANE.FDB");
  EXPECT_EQ(eczlib::BuildDatabasePath("SUNUCU", "1", kDataDir, "ECZANE.FDB"), kDataDir + "ECZANE.FDB");
  EXPECT_EQ(eczlib::ApplicationTitle("C:\\Eczane Programı\\ARAÇ\\AKTARIM.EXE"), "Aktarim");
  EXPECT_EQ(eczlib::ApplicationTitle("C:\\Eczane Programı\\ARAÇ\\AKTARIMÇI.EXE"), "Aktarimçi");
}

TEST(WindowsPaths, TheExecutableKnowsItsFolder) {
  const std::string exe = platform::ExecutablePath();
  const std::string folder = platform::ExecutableFolder();
  ASSERT_GE(exe.size(), 3u);
  EXPECT_EQ(exe.substr(1, 2), ":\\") << exe;
  EXPECT_EQ(exe.substr(exe.size() - 4), ".exe") << exe;
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(exe.compare(0, folder.size(), folder), 0) << exe;
  EXPECT_TRUE(platform::FileExists(exe));
  EXPECT_FALSE(platform::FileExists(folder));
  EXPECT_EQ(eczlib::ApplicationTitle(), "platform_test");
}

// ----------------------------------------------------------------- files

class TurkishFolder : public ::testing::Test {
 protected:
  TurkishTempDir dir;
  const std::string program = dir.folder() + "Eczane Programı\\";
};

TEST_F(TurkishFolder, EczConfigIsFoundAndReadInEveryEncoding) {
  const std::string text = "[ECZ_CONFIGş]\r\nDataDir=" + kDataDir + "\r\nServerName=Sunucu Ğ\r\nServerTip=2\r\n";
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"ANSI", platform::Utf8ToCodePage(text, 1254)},
      {"UTF-8", text},
      {"UTF-8 with byte-order mark", "\xEF\xBB\xBF" + text},
  };
  winsupport::MakeFolders(program);
  const std::string path = program + "EczConfig.ini";
  EXPECT_FALSE(platform::FileExists(path));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(path, c.bytes);
    EXPECT_TRUE(platform::FileExists(path));
    const eczlib::IniFile ini(path);
    const std::string section = eczlib::ConfigSectionName({"CONFIG=ş"});
    EXPECT_EQ(ini.ReadString(section, "DataDir", "<none>"), kDataDir);
    EXPECT_EQ(ini.ReadString(section, "ServerName", "<none>"), "Sunucu Ğ");
    EXPECT_EQ(ini.ReadString("ECZ_CONFIG", "DataDir", "<none>"), "<none>");
  }
  EXPECT_FALSE(platform::FileExists(program));  // a folder is no file
  EXPECT_FALSE(platform::FileExists(dir.folder() + "Eczane Programi\\EczConfig.ini"));
}

TEST_F(TurkishFolder, SettingsBesideTheExecutable) {
  winsupport::MakeFolders(program);
  WriteBytes(program + "aktarim.ini", "[Database]\r\nUserName=ECZACI\r\nPassword=şifre\r\n"
                                      "ClientLibrary=C:\\Program Files\\Firebird Türkçe\\fbclient.dll\r\n");
  const eczlib::Settings s = eczlib::LoadSettings(program);
  EXPECT_EQ(s.user_name, "ECZACI");
  EXPECT_EQ(s.password, "şifre");
  EXPECT_EQ(s.client_library, "C:\\Program Files\\Firebird Türkçe\\fbclient.dll");
}

// ------------------------------------------------------------ environment

TEST(Environment, ValuesComeInUtf8) {
  const wchar_t* name = L"AKTARIM_CLIENT_LIBRARY";
  SetEnvironmentVariableW(name, L"C:\\İstemci Ğ\\fbclient.dll");
  EXPECT_EQ(platform::EnvironmentVariable("AKTARIM_CLIENT_LIBRARY"), "C:\\İstemci Ğ\\fbclient.dll");
  EXPECT_EQ(eczlib::LoadSettings("C:\\yok\\").client_library, "C:\\İstemci Ğ\\fbclient.dll");
  SetEnvironmentVariableW(name, L"");
  EXPECT_EQ(platform::EnvironmentVariable("AKTARIM_CLIENT_LIBRARY"), "");
  SetEnvironmentVariableW(name, nullptr);
  EXPECT_EQ(platform::EnvironmentVariable("AKTARIM_CLIENT_LIBRARY"), std::nullopt);
}

// ---------------------------------------------------------- client library

TEST_F(TurkishFolder, LibrariesLoadByUtf8Path) {
  // Not named fbclient.dll: once loaded, a library answers every later load
  // by its bare name in this process, and the default names are tried below.
  const std::string library = program + "İstemci Ğ\\Firebird İstemcisi.dll";
  winsupport::Copy(platform::ExecutableFolder() + "not_a_client.dll", library);

  platform::SharedLibrary lib(library);
  EXPECT_NE(lib.Symbol("aktarim_not_a_client"), nullptr);
  EXPECT_EQ(lib.Symbol("isc_attach_database"), nullptr);

  // A library that loads but is no client: named by its path.
  try {
    fb::Client client(library);
    FAIL() << "loaded as a client";
  } catch (const fb::ClientLoadError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Veritabanı istemci kütüphanesi " + library + " içinde isc_attach_database bulunamadı");
  }

  // Missing libraries: every name tried, each with the system's reason.
  const std::string missing = program + "Yok Ş\\gds32.dll";
  struct Case {
    std::string setting;
    std::vector<std::string> tried;
  } cases[] = {
      {"", {"fbclient.dll", "gds32.dll"}},
      {missing, {missing}},
      {missing + ";" + library, {}},  // the second loads, and is no client
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    try {
      fb::Client client(c.setting);
      FAIL() << "loaded";
    } catch (const fb::ClientLoadError& e) {
      std::string expected;
      for (const auto& name : c.tried)
        expected += (expected.empty() ? "" : "\n") + std::string("Veritabanı istemci kütüphanesi yüklenemedi: ") +
                    name + " (" + platform::SystemErrorText(ERROR_MOD_NOT_FOUND) + ")";
      if (c.tried.empty()) expected = "Veritabanı istemci kütüphanesi " + library + " içinde isc_attach_database bulunamadı";
      EXPECT_EQ(std::string(e.what()), expected);
    }
  }
}

// ---------------------------------------------------------------- the session's end

std::atomic<int> g_told{0};
std::atomic<int> g_told_what{0};
void Told(platform::Interrupt what) {
  g_told_what = static_cast<int>(what);
  ++g_told;
}

// A logoff or shutdown as Windows tells the program's windows: its hidden
// window agrees to the end (WM_QUERYENDSESSION) and tells the program once,
// at WM_ENDSESSION, as a console's close is told; it returns (and Windows
// ends the program) once the program has written its ending, or after a
// few seconds.
TEST(SessionEnd, TheHiddenWindowTellsTheProgramOnceAndWaitsForItsEnding) {
  platform::WatchInterrupts(Told);
  HWND window = nullptr;
  for (int i = 0; i < 200 && !window; ++i) {
    window = FindWindowW(platform::kSessionWindowClass, nullptr);
    if (!window) Sleep(25);
  }
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
  EXPECT_EQ(g_told, 0);  // only asked
  // Not ending after all: nothing is told.
  SendMessageW(window, WM_ENDSESSION, FALSE, ENDSESSION_LOGOFF);
  EXPECT_EQ(g_told, 0);

  std::atomic<bool> handled{false};
  std::thread program([&] {
    while (g_told == 0) Sleep(10);
    Sleep(300);
    handled = true;
    platform::InterruptHandled();
  });
  SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_TRUE(handled);  // the answer waited for the program's ending
  program.join();
  EXPECT_EQ(g_told, 1);
  EXPECT_EQ(g_told_what, static_cast<int>(platform::Interrupt::kConsoleClosed));
  // Told again (a second window message, or the console's own event): once.
  SendMessageW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  EXPECT_EQ(g_told, 1);
}

}  // namespace
