// The helper unit: path helpers, the configuration section, the database name,
// the EczConfig.ini reader, the application title and the program's settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>

#include "db/platform.h"
#include "eczlib/eczlib.h"
#include "eczlib/ini.h"
#include "eczlib/settings.h"
#include "support.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

using support::TempDir;
using support::WriteFile;

namespace {

// The environment as the program reads it. Windows' C library cannot hold a
// variable set to the empty text; the system's own environment can.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  SetEnvironmentVariableA(name, value.c_str());
#else
  // The last argument lets a new value replace an old one. The switch test relies on this when it
  // sets the same variable to "true" in one case and to "2" in the next.
  setenv(name, value.c_str(), 1);
#endif
}

// Takes the variable away altogether. This is not the same as setting it to the empty text: an
// empty AKTARIM_DB_PASSWORD still overrides the file, an absent one does not.
void UnsetVariable(const char* name) {
#ifdef _WIN32
  // The null value is what removes the variable; an empty text would leave it set.
  SetEnvironmentVariableA(name, nullptr);
#else
  unsetenv(name);
#endif
}

// Gives the slash form of a Windows path, so that one row of the path table serves both
// separators. It works on its own copy; the row stays as written.
std::string Posix(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

TEST(PathHelpers, TrailingSeparatorAndProgramRootInBothForms) {
  struct Case {
    std::string in, with_separator, root;
  } cases[] = {
      {R"(C:\TELVIR\ARAC\AKTAR\)", R"(C:\TELVIR\ARAC\AKTAR\)", R"(C:\TELVIR\)"},
      {R"(C:\TELVIR\ARAC\AKTAR)", R"(C:\TELVIR\ARAC\AKTAR\)", R"(C:\TELVIR\)"},
      {R"(C:\A\B\C\D\)", R"(C:\A\B\C\D\)", R"(C:\A\B\)"},
      {R"(C:\A\B\)", R"(C:\A\B\)", R"(C:\)"},
      {R"(C:\AKTAR\)", R"(C:\AKTAR\)", R"(C:\AKTAR\)"},
      {R"(C:\TELVIR)", R"(C:\TELVIR\)", R"(C:\TELVIR\)"},
      {R"(C:\)", R"(C:\)", R"(C:\)"},
      {"D:", R"(D:\)", R"(D:\)"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eczlib::AddTrailingBackslash(c.in, '\\'), c.with_separator) << c.in;
    EXPECT_EQ(eczlib::ProgramRootFolder(c.in, '\\'), c.root) << c.in;
    // The same row again with slashes. The drive letter stays, since the helpers look at
    // separators and not at what stands before them.
    const std::string p = Posix(c.in);
    EXPECT_EQ(eczlib::AddTrailingBackslash(p, '/'), Posix(c.with_separator)) << p;
    EXPECT_EQ(eczlib::ProgramRootFolder(p, '/'), Posix(c.root)) << p;
  }
  // Absolute POSIX paths count their leading separator too.
  EXPECT_EQ(eczlib::ProgramRootFolder("/opt/telvir/arac/aktar/", '/'), "/opt/telvir/");
  // "/a/b" first becomes "/a/b/", whose third separator from the end is the leading one, so only
  // "/" is left. "/aktar/" below has two separators and is kept.
  EXPECT_EQ(eczlib::ProgramRootFolder("/a/b", '/'), "/");
  EXPECT_EQ(eczlib::ProgramRootFolder("/aktar/", '/'), "/aktar/");
  EXPECT_EQ(eczlib::ProgramRootFolder("/", '/'), "/");
  // Only the given separator counts.
  EXPECT_EQ(eczlib::AddTrailingBackslash(R"(C:\A\)", '/'), R"(C:\A\/)");
}

// An argument is trimmed of blanks and control characters, then must begin with CONFIG= in any
// letter case. The first that does ends the search, and the one character after the equals sign is
// added to the section name: "CONFIG=ab" gives ECZ_CONFIGA. ASCII letters are raised; ç and ı stay
// as they are and are taken as whole characters, not as single bytes.
TEST(ConfigSection, FirstConfigArgumentDecides) {
  struct Case {
    std::vector<std::string> args;
    std::string section;
  } cases[] = {
      {{}, "ECZ_CONFIG"},
      {{"config=2"}, "ECZ_CONFIG2"},
      {{"CONFIG=ab"}, "ECZ_CONFIGA"},
      {{"CONFIG=", "CONFIG=3"}, "ECZ_CONFIG"},
      {{" \t\x01" "CONFIG=5\r\n "}, "ECZ_CONFIG5"},
      {{"CONFIG= ", "CONFIG=3"}, "ECZ_CONFIG"},  // trimmed to "CONFIG=": no character, yet it stops
      {{"config= 2"}, "ECZ_CONFIG "},            // the eighth character, even a blank
      {{"Config=x"}, "ECZ_CONFIGX"},
      {{"config=ç"}, "ECZ_CONFIGç"},
      {{"config=ı"}, "ECZ_CONFIGı"},
      {{"-x", "XCONFIG=1", "CONFIG", "CONFIG:2", "config=7", "CONFIG=8"}, "ECZ_CONFIG7"},
  };
  // The brackets make blanks and the bounds between arguments visible when a case fails.
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(eczlib::ConfigSectionName(c.args), c.section) << shown;
  }
}

// The type is compared as exact text, so "20" and " 2" both give the local form. The folder and
// the file name are joined as they stand: a folder without its trailing separator yields
// DATABASEECZANE.FDB, so the caller must add it first. An empty server with type 2 still leaves
// the colon in front.
TEST(DatabasePath, ServerFormOnlyForTypeTwo) {
  struct Case {
    std::string server, type, folder, name;
  } cases[] = {
      {"SRV", "2", R"(C:\TELVIR\DATABASE\)", R"(SRV:C:\TELVIR\DATABASE\ECZANE.FDB)"},
      {"", "2", R"(C:\TELVIR\DATABASE\)", R"(:C:\TELVIR\DATABASE\ECZANE.FDB)"},
      {"SRV", "1", R"(C:\TELVIR\DATABASE\)", R"(C:\TELVIR\DATABASE\ECZANE.FDB)"},
      {"SRV", "", R"(C:\TELVIR\DATABASE\)", R"(C:\TELVIR\DATABASE\ECZANE.FDB)"},
      {"SRV", "20", R"(C:\TELVIR\DATABASE\)", R"(C:\TELVIR\DATABASE\ECZANE.FDB)"},
      {"SRV", " 2", R"(C:\TELVIR\DATABASE\)", R"(C:\TELVIR\DATABASE\ECZANE.FDB)"},
      {"SRV", "1", R"(C:\TELVIR\DATABASE)", R"(C:\TELVIR\DATABASEECZANE.FDB)"},
      {"127.0.0.1/3050", "2", "/srv/db/", "127.0.0.1/3050:/srv/db/ECZANE.FDB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(eczlib::BuildDatabasePath(c.server, c.type, c.folder, "ECZANE.FDB"), c.name)
        << c.server << " " << c.type << " " << c.folder;
}

// --------------------------------------------------------------- IniFile

class IniTest : public ::testing::Test {
 protected:
  // Every call in a test writes to the same path, so the tests finish with one reader before they
  // write the bytes for the next. The path is returned to be passed straight to IniFile.
  std::string Write(const std::string& bytes) {
    std::string path = dir.folder() + "EczConfig.ini";
    WriteFile(path, bytes);
    return path;
  }
  // GoogleTest builds a new fixture object for each test, so no test sees a file left by another.
  TempDir dir;
};

// A value is trimmed, loses one pair of matching quotes, and is then cut to 2047 bytes. The order
// shows in LongQuoted: cutting first would lose the closing quote and leave the opening one in the
// value. Blanks inside the quotes survive, as in QuotedBlanks, because trimming comes before the
// quotes go.
TEST_F(IniTest, ReadsAsTheWindowsProfileFunctionsDo) {
  const std::string x3000(3000, 'x'), y3000(3000, 'y');
  std::string s1500, s1023;  // "ş" is two bytes: byte 2047 would split one
  for (int i = 0; i < 1500; ++i) s1500 += "ş";
  // 1023 letters take 2046 bytes. The next letter would need bytes 2047 and 2048, one past the
  // limit, so the cut falls back to the last whole letter.
  for (int i = 0; i < 1023; ++i) s1023 += "ş";
  const std::vector<std::string> lines = {
      "[ecz_config]",
      "  DATADIR  =  C:\\TELVIR\\DATABASE\\  ",
      "ServerName = \"srv\"",
      "ServerTip='2'",
      "Eq=a=b=c",
      "Empty=",
      "Blank=   \t",
      "Mixed=\"abc'",
      "Lone=\"",
      "QuotedEmpty=\"\"",
      "Inner=a \"b\" c",
      "QuotedBlanks=\" a b \"",
      "Dup=first",
      "Dup=second",
      "Long=" + x3000,
      "LongQuoted=\"" + y3000 + "\"",
      "LongTurkish=" + s1500,
      "; a comment",
      "no equals sign here",
      "",
      "[Other]",
      "DataDir=other",
      "[ECZ_CONFIG2]",
      "Only2=yes",
  };
  // The default is a text no line holds, which keeps a missing key apart from one that is present
  // but empty: Missing gives <default>, Empty and Blank give the empty text.
  struct Case {
    std::string section, key, expected;
  } cases[] = {
      {"ECZ_CONFIG", "DataDir", "C:\\TELVIR\\DATABASE\\"},
      {"Ecz_Config", "datadir", "C:\\TELVIR\\DATABASE\\"},
      {"ECZ_CONFIG", "ServerName", "srv"},
      {"ECZ_CONFIG", "ServerTip", "2"},
      {"ECZ_CONFIG", "Eq", "a=b=c"},
      {"ECZ_CONFIG", "Empty", ""},
      {"ECZ_CONFIG", "Blank", ""},
      {"ECZ_CONFIG", "Mixed", "\"abc'"},
      {"ECZ_CONFIG", "Lone", "\""},
      {"ECZ_CONFIG", "QuotedEmpty", ""},
      {"ECZ_CONFIG", "Inner", "a \"b\" c"},
      {"ECZ_CONFIG", "QuotedBlanks", " a b "},
      {"ECZ_CONFIG", "Dup", "first"},
      {"ECZ_CONFIG", "Long", std::string(2047, 'x')},
      {"ECZ_CONFIG", "LongQuoted", std::string(2047, 'y')},
      {"ECZ_CONFIG", "LongTurkish", s1023},
      {"ECZ_CONFIG", "Missing", "<default>"},
      {"ECZ_CONFIG", "Only2", "<default>"},
      {"ECZ_CONFIG2", "Only2", "yes"},
      {"ECZ_CONFIG2", "DataDir", "<default>"},
      {"Other", "DataDir", "other"},
      {"ECZ_CONFIG3", "DataDir", "<default>"},
  };
  for (const char* eol : {"\r\n", "\n"}) {
    // The byte order mark stands directly before [ecz_config], so a reader that took it for part
    // of the line would miss that section and every key in it.
    for (bool bom : {false, true}) {
      std::string bytes = bom ? "\xEF\xBB\xBF" : "";
      for (const auto& l : lines) bytes += l + eol;
      eczlib::IniFile ini(Write(bytes));
      for (const auto& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected)
            << "[" << c.section << "] " << c.key << (bom ? " with BOM" : "") << (eol[0] == '\r' ? " CRLF" : " LF");
    }
  }
}

// Nothing to read is no error here: the caller's default comes back and no exception is raised.
TEST_F(IniTest, MissingFileOrFolderGivesDefaults) {
  EXPECT_EQ(eczlib::IniFile(dir.folder() + "none.ini").ReadString("ECZ_CONFIG", "DataDir", "d"), "d");
  EXPECT_EQ(eczlib::IniFile(dir.str()).ReadString("ECZ_CONFIG", "DataDir", "d"), "d");
  EXPECT_EQ(eczlib::IniFile(Write("")).ReadString("ECZ_CONFIG", "DataDir", "d"), "d");
}

// Whether a section is there, by the rules that read its keys; a file saved
// as UTF-16 has none that can be read, and says it is UTF-16.
TEST_F(IniTest, TellsWhetherASectionIsThere) {
  // The UTF-16 row states its length because the text is full of zero bytes and would otherwise
  // end at the first one: 2 bytes of mark and 12 characters of 2 bytes each make 26.
  struct Case {
    std::string bytes, section;
    bool has, utf16;
  } cases[] = {
      {"[ECZ_CONFIG]\r\nDataDir=x\r\n", "ecz_config", true, false},
      {"[ECZ_CONFIG2]\r\n", "ECZ_CONFIG2", true, false},  // present, no key
      {"[ECZ_CONFIG]\r\nDataDir=x\r\n", "ECZ_CONFIG2", false, false},
      {"", "ECZ_CONFIG", false, false},
      {std::string("\xFF\xFE[\0E\0C\0Z\0_\0C\0O\0N\0F\0I\0G\0]\0", 26), "ECZ_CONFIG", false, true},
  };
  for (const auto& c : cases) {
    const eczlib::IniFile ini(Write(c.bytes));
    EXPECT_EQ(ini.HasSection(c.section), c.has) << c.section << " in " << c.bytes;
    EXPECT_EQ(ini.IsUtf16(), c.utf16) << c.bytes;
  }
  EXPECT_FALSE(eczlib::IniFile(dir.folder() + "none.ini").HasSection("ECZ_CONFIG"));
}

TEST_F(IniTest, GarbageAndHugeLinesAreSurvived) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 rng(1254);
  std::string garbage(1 << 16, '\0');
  for (auto& ch : garbage) ch = static_cast<char>(rng() & 0xFF);
  // Adds what the random bytes may not contain in this order: zero bytes around and inside a
  // section header, a lone carriage return, and an equals sign with no key. The length is given so
  // that the zeros are kept.
  garbage += std::string("\0\0[\0]\r=\0", 8);

  eczlib::IniFile only_garbage(Write(garbage));
  EXPECT_EQ(only_garbage.ReadString("ECZ_CONFIG", "DataDir", "d"), "d");

  // The leading line break ends whatever line the garbage left open; without it the header would
  // not start a line of its own.
  eczlib::IniFile garbage_then_section(Write(garbage + "\r\n[ECZ_CONFIG]\r\nDataDir=ok\r\n"));
  EXPECT_EQ(garbage_then_section.ReadString("ECZ_CONFIG", "DataDir", "d"), "ok");
  EXPECT_EQ(garbage_then_section.ReadString("ECZ_CONFIG", "ServerTip", "1"), "1");

  // 102400 bytes, used in turn as a line before any section, a line without an equals sign, a
  // value and a key. DataDir comes after all of them, so reading "after" proves that none was
  // split into false lines or ended the reading early.
  const std::string huge(100 * 1024, 'h');
  eczlib::IniFile long_lines(Write(huge + "\r\n[ECZ_CONFIG]\r\n" + huge + "\r\nServerName=" + huge +
                                   "\r\n" + huge + "=v\r\nDataDir=after\r\n"));
  EXPECT_EQ(long_lines.ReadString("ECZ_CONFIG", "ServerName", "d"), std::string(2047, 'h'));
  EXPECT_EQ(long_lines.ReadString("ECZ_CONFIG", "DataDir", "d"), "after");
  EXPECT_EQ(long_lines.ReadString("ECZ_CONFIG", "ServerTip", "1"), "1");
}

// ------------------------------------------------ title and error report

TEST(ApplicationTitle, FileNameCutAtFirstFullStopRestLowered) {
  struct Case {
    std::string path;
    char separator;
    std::string title;
  } cases[] = {
      {"/opt/x/AKTARIM.EXE", '/', "Aktarim"},
      {R"(C:\P\Ak.tar.exe)", '\\', "Ak"},
      {"aktarim-cli", '/', "aktarim-cli"},
      {R"(C:\PRG.V2\AKTARIM)", '\\', "Aktarim"},
      {"/opt/x/aKTARIM", '/', "aktarim"},
      {"/opt/x/ÇAKTARIM.EXE", '/', "Çaktarim"},
      {"/opt/x/AKTARIMÇŞĞÜÖİI.EXE", '/', "Aktarimçşğüöii"},
      {"/opt/x/.hidden", '/', ""},
  };
  for (const auto& c : cases) EXPECT_EQ(eczlib::ApplicationTitle(c.path, c.separator), c.title) << c.path;
}

// Only the last character matters. In ASCII order '-' comes just before the full stop and '/' just
// after it, so "x-" stays and "x/" gets one. The last byte of "ş" is above 127 and must count as
// greater, which a comparison of signed chars would get wrong.
TEST(ErrorReport, FullStopOnlyAfterCharactersSortingAfterIt) {
  struct Case {
    std::string message, shown;
  } cases[] = {
      {"abc", "abc."},       {"abc.", "abc."}, {"x)", "x)"},           {"x\n", "x\n"},
      {"", ""},              {"x-", "x-"},     {"x/", "x/."},          {"E 12", "E 12."},
      {"hata oluştu", "hata oluştu."},         {"dosya: Ş", "dosya: Ş."},
  };
  for (const auto& c : cases) EXPECT_EQ(eczlib::ErrorReportText(c.message), c.shown) << c.message;
}

// -------------------------------------------------------------- settings

// Clears the override variables for one test and puts them back afterwards.
class SettingsTest : public ::testing::Test {
 protected:
  // The ISC names belong here too, since the settings fall back on them: a login set on the
  // machine would otherwise change what the tests see.
  static constexpr const char* kVars[] = {"AKTARIM_DB_USER", "AKTARIM_DB_PASSWORD", "AKTARIM_CLIENT_LIBRARY",
                                          "AKTARIM_SINGLE_TRANSACTION", "ISC_USER", "ISC_PASSWORD"};
  void SetUp() override {
    for (const char* v : kVars) {
      // The value is saved before the variable is removed. An absent one is saved as no value, so
      // that it can be told from an empty one later.
      saved_.push_back(platform::EnvironmentVariable(v));
      UnsetVariable(v);
    }
  }
  // Runs after a failed test as well, so changed variables do not leak into the tests that follow.
  void TearDown() override {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) SetVariable(kVars[i], *saved_[i]);
      else UnsetVariable(kVars[i]);
    }
  }
  TempDir dir;
  // Holds one entry for each name in kVars, in the same order; TearDown pairs them by index.
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(SettingsTest, FileThenEnvironment) {
  WriteFile(dir.folder() + "aktarim.ini",
            "[database]\r\nusername=OPERATOR\r\nPassword = \"s3cret\" \r\nClientLibrary=libx.so;liby.so\r\n");
  eczlib::Settings s = eczlib::LoadSettings(dir.folder());
  EXPECT_EQ(s.user_name, "OPERATOR");
  EXPECT_EQ(s.password, "s3cret");
  EXPECT_EQ(s.client_library, "libx.so;liby.so");

  SetVariable("AKTARIM_DB_USER", "ENVUSER");
  SetVariable("AKTARIM_DB_PASSWORD", "");  // set but empty still overrides
  SetVariable("AKTARIM_CLIENT_LIBRARY", "libz.so");
  // The file is unchanged since the first load, so every difference comes from the variables.
  s = eczlib::LoadSettings(dir.folder());
  EXPECT_EQ(s.user_name, "ENVUSER");
  EXPECT_EQ(s.password, "");
  EXPECT_EQ(s.client_library, "libz.so");
}

// User and password are settled separately, each by the first source that names it: the AKTARIM
// variable even if empty, then a file key that is not empty, then the ISC variable. A file with
// only UserName=U therefore gives U together with iscpass.
TEST_F(SettingsTest, FirebirdsOwnVariablesOnlyWhereNothingElseNamesTheLogin) {
  SetVariable("ISC_USER", "ISCUSER");
  SetVariable("ISC_PASSWORD", "iscpass");
  struct Case {
    const char* what;
    const char* file;
    const char* aktarim_user;
    const char* aktarim_password;
    const char* user;
    const char* password;
  } cases[] = {
      {"nothing else names them", "", nullptr, nullptr, "ISCUSER", "iscpass"},
      {"empty keys name nothing", "[Database]\r\nUserName=\r\nPassword=\r\n", nullptr, nullptr, "ISCUSER", "iscpass"},
      {"the file names them", "[Database]\r\nUserName=U\r\nPassword=p\r\n", nullptr, nullptr, "U", "p"},
      {"the file names the user only", "[Database]\r\nUserName=U\r\n", nullptr, nullptr, "U", "iscpass"},
      {"our variables name them, even empty", "", "AU", "", "AU", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(dir.folder() + "aktarim.ini", c.file);
    // A null in the table means not set, so the variable is removed and not left as an earlier
    // case had it.
    for (const auto& [name, value] : {std::pair{"AKTARIM_DB_USER", c.aktarim_user},
                                      std::pair{"AKTARIM_DB_PASSWORD", c.aktarim_password}}) {
      if (value)
        SetVariable(name, value);
      else
        UnsetVariable(name);
    }
    const eczlib::Settings s = eczlib::LoadSettings(dir.folder());
    EXPECT_EQ(s.user_name, c.user);
    EXPECT_EQ(s.password, c.password);
  }
}

TEST_F(SettingsTest, TheInstallationChoosesARunInOneTransaction) {
  WriteFile(dir.folder() + "aktarim.ini", "[Transfer]\r\nSingleTransaction=1\r\n");
  EXPECT_TRUE(eczlib::LoadSettings(dir.folder()).single_transaction);
  // The variable wins in the direction of "off" too: the file still says 1.
  SetVariable("AKTARIM_SINGLE_TRANSACTION", "0");
  EXPECT_FALSE(eczlib::LoadSettings(dir.folder()).single_transaction);
  WriteFile(dir.folder() + "aktarim.ini", "[Transfer]\r\nSingleTransaction=0\r\n");
  UnsetVariable("AKTARIM_SINGLE_TRANSACTION");
  EXPECT_FALSE(eczlib::LoadSettings(dir.folder()).single_transaction);
}

// A switch takes 1 or 0 (blanks around allowed; empty: not given). Any other
// value is refused, naming the setting, where it came from and the values it
// takes: a guess would run the mode not meant.
TEST_F(SettingsTest, ASwitchValueNotUnderstoodIsRefusedByName) {
  struct Case {
    const char* file_value;   // nullptr: no such line
    const char* variable;     // nullptr: not set
    std::optional<bool> single;  // nullopt: refused
    std::vector<std::string> named;
  } cases[] = {
      {" 1 ", nullptr, true, {}},
      {"0", nullptr, false, {}},
      {"", nullptr, false, {}},
      {"1", "", true, {}},  // an empty variable leaves the file's choice
      {"0", "1", true, {}},
      {"evet", nullptr, std::nullopt, {"aktarim.ini", "[Transfer] SingleTransaction=evet", "1 (", "0 ("}},
      {"2", nullptr, std::nullopt, {"aktarim.ini", "SingleTransaction=2"}},
      {"1", "yes", std::nullopt, {"ortam değişkeni AKTARIM_SINGLE_TRANSACTION=yes", "1 (", "0 ("}},
      {nullptr, "true", std::nullopt, {"AKTARIM_SINGLE_TRANSACTION=true"}},
      {nullptr, "2", std::nullopt, {"AKTARIM_SINGLE_TRANSACTION=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file_value ? c.file_value : "(none)") + " / " + (c.variable ? c.variable : "(unset)"));
    // A null file value writes an empty file, without even the [Transfer] header; an empty value
    // writes the key with nothing after the equals sign.
    WriteFile(dir.folder() + "aktarim.ini",
              c.file_value ? std::string("[Transfer]\r\nSingleTransaction=") + c.file_value + "\r\n" : "");
    if (c.variable)
      SetVariable("AKTARIM_SINGLE_TRANSACTION", c.variable);
    else
      UnsetVariable("AKTARIM_SINGLE_TRANSACTION");
    if (c.single) {
      EXPECT_EQ(eczlib::LoadSettings(dir.folder()).single_transaction, *c.single);
      continue;
    }
    // Only a SettingError counts as a refusal. Any other exception leaves the test body and fails
    // the test.
    try {
      eczlib::LoadSettings(dir.folder());
      ADD_FAILURE() << "accepted";
    } catch (const eczlib::SettingError& e) {
      // For "1" with "yes" the variable is at fault, so the file's name must be absent; for "evet"
      // with no variable it must be there.
      const std::string text = e.what();
      for (const auto& part : c.named) EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
      // The file's value is not blamed for the variable's, nor the other way round.
      EXPECT_EQ(text.find("aktarim.ini") != std::string::npos, c.variable == nullptr || *c.variable == '\0') << text;
    }
  }
}

// A section the program does not read, and a key the program does not know in
// its own sections, is refused by name, with the file and what it reads: a
// misspelt [Transfer] or SingleTransaction would otherwise leave the slow mode
// on unseen. Comments, and names in any letter case, are no such thing.
TEST_F(SettingsTest, AnUnknownSectionOrKeyIsRefusedByName) {
  // Each line here is one that a strict check might wrongly refuse: comments of both kinds that
  // contain an equals sign, names in other letter cases, blanks inside the brackets and a comment
  // after the header.
  WriteFile(dir.folder() + "aktarim.ini",
            "; açıklama = yorum\r\n[database]\r\nusername=A\r\n# x=y\r\n[ TRANSFER ] ; yorum\r\nsingletransaction=1\r\n");
  EXPECT_TRUE(eczlib::LoadSettings(dir.folder()).single_transaction);
  const std::string sections = " Programın okuduğu bölümler: [Database], [Transfer].";
  // In the [Başka] case both the section and its key are unknown, and the section is the one
  // reported. [Veritabanı] has no keys and is refused all the same.
  struct Case {
    std::string file, named;
  } cases[] = {
      {"[Transfr]\r\nSingleTransaction=1\r\n",
       dir.folder() + "aktarim.ini dosyasında [Transfr] diye bir bölüm yok." + sections},
      {"[Database]\r\nUserName=A\r\n\r\n[Başka]\r\nNe=olursa\r\n", "[Başka] diye bir bölüm yok." + sections},
      {"[Transfer]\r\nSingleTransaction=0\r\n[Veritabanı]\r\n", "[Veritabanı] diye bir bölüm yok." + sections},
      {"[Transfer]\r\nSingleTransacton=1\r\n",
       dir.folder() +
           "aktarim.ini dosyasında [Transfer] bölümünde SingleTransacton diye bir ayar yok. Bu bölümün ayarları: "
           "SingleTransaction."},
      {"[Database]\r\nUser=ECZACI\r\n", "[Database] bölümünde User diye bir ayar yok. Bu bölümün ayarları: UserName, "
                                          "Password, ClientLibrary."},
  };
  for (const auto& c : cases) {
    WriteFile(dir.folder() + "aktarim.ini", c.file);
    try {
      eczlib::LoadSettings(dir.folder());
      ADD_FAILURE() << "accepted: " << c.file;
    } catch (const eczlib::SettingError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

// SetUp has removed the ISC variables, so neither they nor a file can supply a login and the
// built-in values show.
TEST_F(SettingsTest, MissingFileGivesBuiltInUserAndNoPassword) {
  eczlib::Settings s = eczlib::LoadSettings(dir.folder());
  EXPECT_EQ(s.user_name, "SYSDBA");
  EXPECT_EQ(s.password, "");
  EXPECT_EQ(s.client_library, "");
}

TEST_F(SettingsTest, BuildPutsTheSettingsFileBesideTheExecutables) {
  // Stops the test at once if the file is not there; the loads below would quietly fall back on
  // the built-in values.
  ASSERT_TRUE(platform::FileExists(platform::ExecutableFolder() + eczlib::kSettingsFileName));
  eczlib::Settings s = eczlib::LoadSettings();
  EXPECT_EQ(s.user_name, "SYSDBA");
  // This shows that the file was really read: SYSDBA is also the built-in user, but the built-in
  // password is empty.
  EXPECT_FALSE(s.password.empty());
  // One file for every system: the client library is left to the system's
  // own default, which must be what a client then loads.
  EXPECT_EQ(s.client_library, "");
  EXPECT_EQ(platform::DefaultClientLibraries(),
#ifdef _WIN32
            "fbclient.dll;gds32.dll"
#else
            "libfbclient.so.2"
#endif
  );
}

}  // namespace
