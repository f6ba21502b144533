/*
 * Turns the arguments of aktarim-cli into an Options value and holds the help text shown to the
 * user. ParseOptions walks the arguments once from left to right and writes each recognised one
 * straight into the caller's Options, so after a refusal that struct may be partly filled. Rules
 * that span several options are checked only after the walk.
 */
#include "cli/options.h"

namespace cli {

// Nothing ties this text to the parser: an option added, renamed or dropped in ParseOptions has to
// be changed here by hand too.
const char* const kUsage =
    "Kullanım: aktarim-cli [--program-folder KLASÖR] [--data DOSYA]\n"
    "          [--single-transaction | --no-single-transaction]\n"
    "          [--check [--json]] [CONFIG=x] [--help]\n"
    "\n"
    "Ürün ödeme bilgilerini DATA.FDB'den eczane programının veritabanına\n"
    "aktarır: önce veritabanını açar (Database Aç), sonra bir aktarım yapar.\n"
    "\n"
    "  --program-folder KLASÖR  EczConfig.ini dosyasının bulunduğu program\n"
    "                           klasörü; verilmezse programın klasörünün iki üstü\n"
    "  --data DOSYA             kaynak veritabanı; verilmezse programın yanındaki\n"
    "                           DATA.FDB\n"
    "  --single-transaction     aktarımı veritabanında tek işlemle (transaction)\n"
    "                           yapar: ya hepsi ya hiçbiri; yarıda kalan aktarım\n"
    "                           eski bilgileri olduğu gibi bırakır; çok hızlıdır\n"
    "  --no-single-transaction  her kaydı ayrı ayrı kaydeder (aktarim.ini ne derse\n"
    "                           desin)\n"
    "  --check                  denetim: aktarımı tek işlemle yapar, sonucunu okur\n"
    "                           ve geri alır; hiçbir şey kaydetmeden, bir aktarımın\n"
    "                           neyi değiştireceğini raporlar; sürdüğü\n"
    "                           boyunca, tek işlem gibi, eczanenin aktarılan\n"
    "                           kayıtlarını kilitli tutar\n"
    "  --json                   denetim raporunu tek bir JSON belgesi olarak yazar;\n"
    "                           tamamlanamayan denetimde rakamlar null\n"
    "  CONFIG=x                 EczConfig.ini içindeki [ECZ_CONFIGx] bölümünü okur\n"
    "  --help                   bu metni gösterir\n"
    "\n"
    "Ayarlar: programın yanındaki aktarim.ini ([Database] kullanıcı adı, parola,\n"
    "istemci kütüphanesi; [Transfer] SingleTransaction=1). Ortam değişkenleri\n"
    "dosyadaki değerin yerine geçer:\n"
    "  AKTARIM_DB_USER, AKTARIM_DB_PASSWORD  veritabanı kullanıcı adı ve parolası\n"
    "  AKTARIM_CLIENT_LIBRARY                Firebird istemci kütüphanesi\n"
    "  AKTARIM_SINGLE_TRANSACTION            1: tek işlemle aktarım; 0: her kayıt\n"
    "                                        ayrı (boşsa aktarim.ini geçerli)\n"
    "  ISC_USER, ISC_PASSWORD                kullanıcı adı ve parola, başka hiçbir\n"
    "                                        yerde verilmemişse (Firebird gibi)\n"
    "Anlaşılmayan bir değer (ör. SingleTransaction=evet), tanınmayan bir ayar\n"
    "ya da bölüm adı hiçbir şey yapılmadan reddedilir. Parola hiçbir çıktıda\n"
    "gösterilmez.\n"
    "\n"
    "Çıkış kodu: 0 aktarım tamamlandı; 1 tamamlandı, ama yazılamayan kayıtlar\n"
    "var; 2 aktarım tamamlanmadı; 64 komut satırı hatalı.\n"
    "Denetimde (diff gibi): 0 aktarım hiçbir şeyi değiştirmez; 1 değiştirir;\n"
    "2 denetim tamamlanamadı.\n"
    "\n"
    "Ctrl+C aktarımı durdurur (tek işlemde her şey geri alınır): çıkış kodu 130;\n"
    "SIGTERM, SIGHUP, Ctrl+Break ya da konsolun kapatılması: 2. Tek işlemin\n"
    "kaydı başlamışsa program sonucunu bekler ve onu bildirir (kaydedildiyse\n"
    "aktarım tamamdır, çıkış kodu 0 ya da 1). İkinci Ctrl+C beklemeden çıkar;\n"
    "kayıt sürerken çıkılırsa veritabanının durumu bilinmez: --check söyler.\n"
    "Standart çıktı kapanırsa (ör. | head) aktarım sürer; ilerleme ve özet\n"
    "yazılamaz, sonuç standart hataya yazılır.\n";

namespace {

// Cuts bytes up to 32 from both ends and raises only a to z, so the result does not depend on the
// locale and the bytes of UTF-8 letters stay as they are. " config=2 " gives "CONFIG=2"; a text of
// blanks only gives an empty one.
std::string UpperTrimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  std::string u = s.substr(b, e - b);
  for (auto& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return u;
}

}  // namespace

// `error` must be empty on entry: after an option with a value, any text in it is taken as a
// failure. Where a single-valued option is repeated, the last one wins, while CONFIG= arguments
// accumulate.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // --name VALUE or --name=VALUE
    auto value_of = [&](const std::string& name, std::optional<std::string>& out) {
      if (arg == name) {
        // The next option is no value: "--data --check" lacks the file.
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
          // True here means only that the option was recognised; the caller tells failure by
          // `error`.
          error = name + " için bir değer gerekli";
          return true;
        }
        // Moves the outer loop's index, captured by reference, past the value so that it is not
        // parsed as an argument itself.
        out = args[++i];
        return true;
      }
      // The "=" belongs to the match, so "--database=x" is not taken for --data. This form accepts
      // what the other refuses: "--data=--x" gives "--x", and "--data=" a value that is present
      // but empty.
      if (arg.rfind(name + "=", 0) == 0) {
        out = arg.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a bad argument after --help is still refused.
      options.help = true;
    } else if (arg == "--check") {
      options.check = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--single-transaction") {
      options.single_transaction = true;
    } else if (arg == "--no-single-transaction") {
      options.single_transaction = false;
    } else if (value_of("--program-folder", options.program_folder) || value_of("--data", options.data)) {
      if (!error.empty()) return false;
    } else if (UpperTrimmed(arg).rfind("CONFIG=", 0) == 0) {
      // Kept as typed; the trimmed, upper-case copy serves only the test.
      options.config_args.push_back(arg);
    } else if (!arg.empty() && arg[0] == '-') {
      // Flags are compared whole, so "--check=1" ends here too.
      error = "bilinmeyen seçenek: " + arg;
      return false;
    } else {
      error = "beklenmeyen argüman: " + arg;
      return false;
    }
  }
  // Tested after the loop so that --json may come before --check.
  if (options.json && !options.check) {
    error = "--json yalnızca --check ile kullanılır";
    return false;
  }
  return true;
}

}  // namespace cli
