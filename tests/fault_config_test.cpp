// A damaged EczConfig.ini: the reader never fails; what it cannot find takes
// the default, and a wrong database name ends in the connection failure box
// with the client's reason. A corrected file is read anew at the next press.
#include <gtest/gtest.h>

#include <random>

#include "server/scenario.h"

using scenario::Program;
using scenario::Template;
using support::Conn;
using support::TempDir;

namespace {

std::string Garbage(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

struct ConfigCase {
  std::string name;
  std::string ini;
  // Empty: the target opens. Otherwise part of the client's text in the
  // connection failure box.
  std::string failure;
};

TEST(FaultConfig, DamagedFileNeverBreaksTheProgram) {
  TempDir dir;
  Template::Get().CopyTo(dir);
  const std::string sound = "[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + "\r\nServerTip=1\r\n";
  const std::string missing = dir.folder() + "nowhere/";
  // The built-in folder is a Windows path; on this system the client reads
  // its "C:" as a host name.
  const std::string default_folder = "Unable to complete network request to host \"C\"";

  const ConfigCase cases[] = {
      {"binary garbage", Garbage(20000, 1), default_folder},
      {"garbage around a sound section", Garbage(5000, 2) + "\r\n" + sound + Garbage(5000, 3), ""},
      {"byte-order mark", "\xEF\xBB\xBF" + sound, ""},
      {"byte-order mark before garbage only", "\xEF\xBB\xBF" + Garbage(300, 4), default_folder},
      {"a very long line before the section", std::string(1 << 20, 'x') + "\r\n" + sound, ""},
      {"a very long key", "[ECZ_CONFIG]\r\n" + std::string(100000, 'K') + "=1\r\nDataDir=" + dir.folder() + "\r\n", ""},
      {"a value longer than the reader takes",
       "[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + std::string(5000, 'd') + "/\r\n",
       "I/O error during \"open\" operation"},
      {"key repeated, the first one sound", sound + "DataDir=" + missing + "\r\n", ""},
      {"key repeated, the first one wrong", "[ECZ_CONFIG]\r\nDataDir=" + missing + "\r\n" + sound.substr(14),
       "No such file or directory"},
      {"section repeated, the first one wrong", "[ECZ_CONFIG]\r\nDataDir=" + missing + "\r\n" + sound,
       "No such file or directory"},
      {"section missing", "[ECZ_CONFIG2]\r\nDataDir=" + dir.folder() + "\r\n", default_folder},
      {"empty file", "", default_folder},
      {"NUL inside the value line", "[ECZ_CONFIG]\r\nDataDir=" + dir.folder() + std::string("\0junk", 5) + "\r\n", ""},
      {"lone carriage returns", "[ECZ_CONFIG]\rDataDir=" + dir.folder() + "\rServerTip=1\r", ""},
  };

  const std::string config = dir.folder() + texts::kConfigFileName;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::WriteFile(config, c.ini);
    Program p(dir.folder(), dir.folder() + texts::kSourceFileName);
    const bool opened = p.engine.OpenTargetDatabase();
    if (c.failure.empty()) {
      EXPECT_TRUE(opened);
      EXPECT_TRUE(p.window.Boxes().empty()) << p.window.Boxes().front();
      continue;
    }
    EXPECT_FALSE(opened);
    ASSERT_EQ(p.window.Boxes().size(), 1u);
    const std::string box = p.window.Boxes().front();
    const std::string head = eczlib::ApplicationTitle() + "|" + scenario::ConnectionFailurePrefix();
    EXPECT_EQ(box.substr(0, head.size()), head) << box;
    EXPECT_NE(box.find(c.failure, head.size()), std::string::npos) << box;
    // The operator corrects the file and presses "Database Aç" again.
    support::WriteFile(config, sound);
    EXPECT_TRUE(p.engine.OpenTargetDatabase());
    EXPECT_EQ(p.window.Boxes().size(), 1u);
  }

  // None of it touched the target; a run now gives the full content.
  {
    Conn t(dir.folder() + texts::kTargetFileName);
    EXPECT_TRUE(scenario::SameContent(scenario::Content(t), Template::Get().before()));
  }
  support::WriteFile(config, sound);
  Program p(dir.folder(), dir.folder() + texts::kSourceFileName);
  ASSERT_TRUE(p.engine.OpenTargetDatabase());
  scenario::RunOutcome r = scenario::Run(p.engine);
  EXPECT_FALSE(r.escaped) << r.error;
  Conn t(dir.folder() + texts::kTargetFileName);
  EXPECT_TRUE(scenario::SameContent(scenario::Content(t), Template::Get().expected()));
}

}  // namespace
