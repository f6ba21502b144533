// What a program started on Windows learns of its place and its command line,
// up to the database name it would give the client: the steps of opening the
// target database that come before the client library. One "name=value" line
// each, in UTF-8; the tests run it from folders with Turkish letters.
#include <cstdio>
#include <string>

#include "db/platform.h"
#include "eczlib/eczlib.h"
#include "eczlib/ini.h"

namespace {

void Line(const char* name, const std::string& value) { std::printf("%s=%s\n", name, value.c_str()); }

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareConsole();
  const auto args = platform::CommandLineArguments(argc, argv);
  // The way out of an interrupted console program: at once, the console's
  // code page put back.
  if (args.size() == 2 && args[0] == "--exit-now") {
    std::printf("Durduruldu: ğüşıöçİ\n");
    platform::ExitNow(std::stoi(args[1]));
  }
  const std::string folder = eczlib::ProgramRootFolder(platform::ExecutableFolder());
  const std::string config = folder + "EczConfig.ini";
  const std::string section = eczlib::ConfigSectionName(args);
  const eczlib::IniFile ini(config);
  const std::string server_tip = eczlib::TrimControls(ini.ReadString(section, "ServerTip", "1"));
  const std::string database =
      eczlib::BuildDatabasePath(ini.ReadString(section, "ServerName", ""), server_tip.substr(0, 1),
                                ini.ReadString(section, "DataDir", "<none>"), "ECZANE.FDB");

  Line("executable", platform::ExecutablePath());
  Line("title", eczlib::ApplicationTitle());
  Line("folder", folder);
  Line("config", platform::FileExists(config) ? "found" : "missing");
  Line("section", section);
  Line("database", database);
  Line("client-name", Hex(platform::ClientFileName(database)));
  for (const auto& a : args) Line("arg", a);
  std::fflush(stdout);
  return 0;
}
