// The console shows Turkish letters as written. Runs in a real console (under
// Wine: inside a pseudo-terminal, see CMakeLists.txt) and reads back what the
// console holds, as a person would see it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "db/platform.h"
#include "winsupport.h"

namespace {

// Every row of the console's screen buffer, in UTF-8, blanks at the end cut.
std::vector<std::string> Screen() {
  HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(h, &info);
  std::vector<std::string> rows;
  std::wstring row(static_cast<size_t>(info.dwSize.X), L' ');
  for (SHORT y = 0; y < info.dwSize.Y; ++y) {
    DWORD read = 0;
    ReadConsoleOutputCharacterW(h, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
    std::wstring r = row.substr(0, read);
    while (!r.empty() && r.back() == L' ') r.pop_back();
    rows.push_back(platform::Narrow(r));
  }
  CloseHandle(h);
  return rows;
}

bool OnScreen(const std::string& text) {
  for (const auto& row : Screen())
    if (row.find(text) != std::string::npos) return true;
  return false;
}

class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD mode = 0;
    ASSERT_TRUE(GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode)) << "standard output is no console";
  }
};

// aktarim-cli in the user's console, whose code page is the OEM one (857 on a
// Turkish system): the letters show, and the console gets its code page back.
TEST_F(Console, CliOutputIsReadableAndTheCodePageComesBack) {
  ASSERT_TRUE(SetConsoleOutputCP(857));
  std::fflush(stdout);
  const unsigned long status =
      winsupport::RunInConsole(platform::ExecutableFolder() + "aktarim-cli.exe", {"--göster-ığüşöçİ"});
  EXPECT_EQ(status, 64u);
  EXPECT_TRUE(OnScreen("aktarim-cli: bilinmeyen seçenek: --göster-ığüşöçİ"));
  EXPECT_TRUE(OnScreen("Seçenekler için: aktarim-cli --help"));
  EXPECT_EQ(GetConsoleOutputCP(), 857u);
}

TEST_F(Console, ThisProgramsOutputIsReadable) {
  platform::PrepareConsole();
  EXPECT_EQ(GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
  EXPECT_TRUE(platform::IsTerminal(stdout));
  std::printf("Ürün Ödeme Bilgilerini Aktar: ğüşıöçĞÜŞİÖÇ\n");
  std::fprintf(stderr, "Eski Bilgiler Silinemedi, İşlem Devam Edemez\n");
  std::fflush(stdout);
  std::fflush(stderr);
  EXPECT_TRUE(OnScreen("Ürün Ödeme Bilgilerini Aktar: ğüşıöçĞÜŞİÖÇ"));
  EXPECT_TRUE(OnScreen("Eski Bilgiler Silinemedi, İşlem Devam Edemez"));
}

// An interrupted console program leaves at once with its status, its output
// written and the console's code page as it found it. (Wine cannot send this
// console a Ctrl+C or Ctrl+Break: GenerateConsoleCtrlEvent fails here.)
TEST_F(Console, LeavingAtOnceGivesTheCodePageBack) {
  ASSERT_TRUE(SetConsoleOutputCP(857));
  std::fflush(stdout);
  const unsigned long status =
      winsupport::RunInConsole(platform::ExecutableFolder() + "probe.exe", {"--exit-now", "130"});
  EXPECT_EQ(status, 130u);
  EXPECT_TRUE(OnScreen("Durduruldu: ğüşıöçİ"));
  EXPECT_EQ(GetConsoleOutputCP(), 857u);
}

}  // namespace
