/*
 * Writes a made-up pharmacy into a folder: a target database, a source database and the
 * configuration that points to them. Generate checks the options and clears old files, Builder
 * composes the content in memory as a Model, and WriteTarget, WriteSource and WriteConfig put it
 * on disk, the databases through a Loader that commits in portions. Builder and WriteTarget draw
 * from one shared Rng, so the order of draws is part of the result: a draw added, removed or moved
 * changes what the same seed gives from there on.
 */
#include "sample.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <unordered_set>

#include "db/platform.h"
#include "db/script.h"
#include "db/statement.h"
#include "db/text.h"
#include "db/transaction.h"
#include "sample_schema.h"

namespace sample {

namespace {

namespace fs = std::filesystem;

using Text = std::optional<std::string>;  // a nullable column value, UTF-8

// xoshiro256** seeded through splitmix64: the same sequence on every platform
// and compiler, which the standard distributions do not promise.
class Rng {
 public:
  // The generator would stay at zero forever if its four words were all zero. The mixing maps
  // different inputs to different outputs and the four inputs differ, so at most one word can be
  // zero, even for seed 0.
  explicit Rng(std::uint64_t seed) {
    for (auto& s : s_) {
      seed += 0x9E3779B97F4A7C15ULL;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      s = z ^ (z >> 31);
    }
  }
  // The order of the steps matters: the result and t are taken from s_[1] before it changes, and
  // the later xors use words that the earlier ones have already updated.
  std::uint64_t Next() {
    const std::uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // 0 <= r < n (the modulo bias is far below anything a sample shows).
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
  // Both ends are included: Range(2, 5) is 2 plus Below(4). hi must not be less than lo, or the
  // count would turn into a huge unsigned number.
  long Range(long lo, long hi) { return lo + static_cast<long>(Below(static_cast<std::size_t>(hi - lo + 1))); }
  // The upper 53 bits, as many as a double holds exactly, scaled to 0 <= u < 1. Chance(0) is
  // therefore never true and Chance(1) always is.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
  template <std::size_t N>
  const char* Pick(const char* const (&items)[N]) { return items[Below(N)]; }
  // The list must not be empty: Below(0) returns 0, and there would be no element at that index.
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(items.size())]; }
  template <typename T>
  void Shuffle(std::vector<T>& v) {
    // Runs from the end down, swapping the last open place with one at or before it. A list of n
    // elements takes n - 1 draws, an empty one or a single element none.
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[Below(i)]);
  }

 private:
  // k must lie between 1 and 63; for 0 the right shift would be by 64, which is undefined.
  static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  std::uint64_t s_[4];
};

// ------------------------------------------------------------ word pools (UTF-8)

constexpr const char* kBrandHeads[] = {"AR", "BE", "ÇE", "DO", "FE", "GÜ", "HE", "İ", "KA", "LO", "MA", "NE", "Ö",
                                       "PA", "RE", "SE", "ŞA", "TE", "Ü", "VE", "YA", "ZO", "KO", "DE", "Mİ", "NO"};
// The length of a pool enters each Pick as the modulus, so adding or removing an entry changes
// what an existing seed produces.
constexpr const char* kBrandMiddles[] = {"LO", "Rİ", "KA", "TO", "VA", "ĞU", "NE", "SO", "ME", "LI", "ZE", "RA",
                                         "Dİ", "FU", "Gİ", "PO", "TI", "CA", "BU", "ÇI"};
constexpr const char* kBrandTails[] = {"MAKS", "FEN", "SİL", "PRİL", "TAN", "ZOL", "MİSİN", "ÇEF", "DERM", "GEŞ",
                                       "VİT", "LAK", "NOL", "SAR", "TİN", "PAM", "FORT", "JEN", "KUR", "ÖZ"};
constexpr const char* kStrengths[] = {"5 MG",  "10 MG",  "20 MG",  "25 MG",       "40 MG",       "50 MG",
                                      "100 MG", "250 MG", "500 MG", "1000 MG",     "1 G",         "%0,1",
                                      "%1",    "%2",     "%5",     "125 MG/5 ML", "250 MG/5 ML", "40 MG/ML"};
constexpr const char* kPacks[] = {"10", "14", "20", "28", "30", "50", "100 ML", "150 ML", "5 ML", "15 G", "30 G", "2X10"};
constexpr const char* kForms[] = {"TABLET",          "FİLM TABLET",     "EFERVESAN TABLET", "KAPSÜL",
                                  "ŞURUP",           "SÜSPANSİYON",     "GÖZ DAMLASI",      "BURUN SPREYİ",
                                  "KREM",            "POMAD",           "JEL",              "AMPUL",
                                  "FLAKON",          "ÇİĞNEME TABLETİ", "GÖZ MERHEMİ",      "İNHALER",
                                  "SAŞE",            "DİSPERSE TABLET", "ORAL ÇÖZELTİ",     "ENJEKTABL SOLÜSYON",
                                  "FİTİL",           "DAMLA"};
constexpr const char* kSupplies[] = {"BEBEK BEZİ MAXİ 4 NUMARA 30'LU", "GÜNEŞ KORUYUCU KREM SPF 50+ 50 ML",
                                     "ŞIRINGA 5 ML 100'LÜ",            "DİŞ FIRÇASI YUMUŞAK",
                                     "ÇOCUK VİTAMİNİ ŞURUP 150 ML",    "PAMUK 100 G",
                                     "GAZLI BEZ 10X10 CM",             "TANSİYON ALETİ DİJİTAL",
                                     "KOLONYA LİMON 400 ML",           "DUDAK KORUYUCU STİK",
                                     "İDRAR TORBASI 2000 ML",          "ŞEKER ÖLÇÜM ÇUBUĞU 50'Lİ",
                                     "YARA BANDI ŞEFFAF 20'Lİ",        "ÖKSÜRÜK PASTİLİ BALLI",
                                     "EL DEZENFEKTANI 500 ML",         "TERMOMETRE DİJİTAL",
                                     "KOMPRESYON ÇORABI DİZ ALTI",     "BİBERON 250 ML"};
constexpr const char* kSurnames[] = {"Yılmaz", "Şahin",  "Öztürk", "Çelik",  "Doğan",     "Güneş",   "Aksoy",
                                     "Koç",    "Erdoğan", "Özdemir", "Kılıç", "Aydın",     "Arslan",  "Çakır",
                                     "Güler",  "Türkoğlu", "Karakaş", "Ünal", "İnce",      "Şimşek"};
constexpr const char* kFirmKinds[] = {" İlaç", " Ecza", " Sağlık Ürünleri", " Farma", " Laboratuvarları"};
constexpr const char* kFirmForms[] = {" A.Ş.", " San. ve Tic. A.Ş.", " Ltd. Şti."};
constexpr const char* kBranches[] = {"Kardiyoloji",
                                     "İç Hastalıkları",
                                     "Göğüs Hastalıkları",
                                     "Nöroloji",
                                     "Psikiyatri",
                                     "Çocuk Sağlığı ve Hastalıkları",
                                     "Göz Hastalıkları",
                                     "Dermatoloji",
                                     "Üroloji",
                                     "Endokrinoloji ve Metabolizma Hastalıkları",
                                     "Romatoloji",
                                     "Gastroenteroloji",
                                     "Tıbbi Onkoloji",
                                     "Nefroloji",
                                     "Kadın Hastalıkları ve Doğum",
                                     "Kulak Burun Boğaz Hastalıkları",
                                     "Fiziksel Tıp ve Rehabilitasyon",
                                     "Enfeksiyon Hastalıkları"};
constexpr const char* kDiseases[] = {
    "Esansiyel hipertansiyon", "Tip 2 diyabet", "Tip 1 diyabet", "Kronik obstrüktif akciğer hastalığı", "Astım",
    "Alzheimer hastalığı", "Parkinson hastalığı", "Epilepsi", "Majör depresif bozukluk", "Şizofreni",
    "Bipolar bozukluk", "Romatoid artrit", "Osteoartrit", "Osteoporoz", "Gastroözofageal reflü hastalığı",
    "Peptik ülser", "Ülseratif kolit", "Crohn hastalığı", "Kronik böbrek yetmezliği", "Konjestif kalp yetmezliği",
    "Koroner arter hastalığı", "Atriyal fibrilasyon", "Hiperlipidemi", "Hipotiroidi", "Hipertiroidi",
    "Benign prostat hiperplazisi", "Glokom", "Kuru göz sendromu", "Alerjik rinit", "Atopik dermatit",
    "Sedef hastalığı (psoriazis)", "Akne vulgaris", "İdrar yolu enfeksiyonu", "Toplum kökenli pnömoni",
    "Akut otitis media", "Tonsillofarenjit", "Demir eksikliği anemisi", "B12 vitamini eksikliği", "Migren",
    "Multipl skleroz", "Kronik hepatit B", "Kronik hepatit C", "Meme kanseri", "Prostat kanseri",
    "Kolorektal kanser", "Akciğer kanseri", "Kronik miyeloid lösemi", "Ankilozan spondilit", "Gut hastalığı",
    "Derin ven trombozu", "Pulmoner emboli", "Dikkat eksikliği ve hiperaktivite bozukluğu",
    "Obsesif kompulsif bozukluk", "Yaygın anksiyete bozukluğu", "Uykusuzluk", "Nöropatik ağrı", "Fibromiyalji",
    "Aşırı aktif mesane", "Erektil disfonksiyon", "Menopoz semptomları", "İnfertilite",
    "Büyüme hormonu eksikliği", "Kistik fibrozis", "Pulmoner arteriyel hipertansiyon", "Makula dejenerasyonu",
    "Diyabetik retinopati", "Diyabetik nöropati", "Hepatik ensefalopati", "Kronik pankreatit", "Çölyak hastalığı",
    "İrritabl bağırsak sendromu", "Helikobakter pilori eradikasyonu", "Onikomikoz", "Vajinal kandidiyazis",
    "Herpes zoster", "Su çiçeği", "İnfluenza", "Tüberküloz", "HIV enfeksiyonu", "Sıtma profilaksisi",
    "Kemoterapiye bağlı bulantı ve kusma", "Kronik kabızlık", "Akut ishal", "Hemoroid", "Kronik venöz yetmezlik",
    "Kanser ağrısı", "Bronşiektazi", "İdiyopatik pulmoner fibrozis", "Sarkoidoz", "Sistemik lupus eritematozus",
    "Behçet hastalığı", "Ailevi Akdeniz ateşi", "Talasemi", "Hemofili A", "Orak hücreli anemi", "Nötropeni",
    "İmmün trombositopeni", "Kronik ürtiker", "Akromegali", "Cushing sendromu", "Addison hastalığı",
    "Hiperparatiroidi", "Raşitizm", "Morbid obezite", "Sigara bağımlılığı", "Alkol bağımlılığı",
    "Opioid bağımlılığı", "Şiddetli kronik ağrı"};
constexpr const char* kQualifiers[] = {"ilk basamak tedavi",       "ikinci basamak tedavi",
                                       "idame tedavisi",           "akut atak",
                                       "kronik dönem",             "çocuklarda",
                                       "yetişkinlerde",            "65 yaş üstü hastalarda",
                                       "monoterapi",               "kombinasyon tedavisi",
                                       "metformine yanıtsız",      "diğer tedavilere dirençli",
                                       "hafif-orta şiddette",      "şiddetli",
                                       "profilaksi",               "nüks önleme",
                                       "hastane yatışı sonrası",   "gebelikte",
                                       "böbrek yetmezliği olanlarda", "karaciğer yetmezliği olanlarda",
                                       "uzman raporu ile",         "sağlık kurulu raporu ile",
                                       "tedaviye başlama",         "doz artırımı",
                                       "ek tedavi",                "semptomatik tedavi",
                                       "ağrılı dönem",             "komplikasyonlu",
                                       "komplikasyonsuz"};
// The keys in braces are filled in by Fill. A key that occurs twice in one text gets the same
// value both times, since the value is drawn once.
constexpr const char* kWarningSentences[] = {
    "Uzman hekim raporuna dayanılarak tüm hekimlerce reçete edilebilir.",
    "Ayakta tedavide yalnızca {B} uzman hekimlerince reçete edildiğinde bedeli ödenir.",
    "Günlük maksimum doz {N} mg'ı geçemez; aşan kısmın bedeli ödenmez.",
    "Sağlık Uygulama Tebliği'nin 4.2.{N} maddesi kapsamında ödenir.",
    "Kullanım talimatına uygun olarak, 3 aylık dozu aşmayacak şekilde reçete edilmelidir.",
    "Çocuklarda (18 yaş altı) kullanımı halinde {B} uzmanı raporu gereklidir.",
    "Eşdeğer ilaç uygulaması kapsamında fiyat farkı hasta tarafından ödenir.",
    "{B} uzmanınca düzenlenen sağlık kurulu raporu ile ödenir.",
    "Yatarak tedavide kullanılması halinde bedeli ödenir; ayakta tedavide ödenmez.",
    "Reçetede hastanın kilosu ve günlük doz belirtilmelidir.",
    "İlk reçeteleme {B} uzmanınca yapılır, devamı aile hekimince yazılabilir.",
    "Kırmızı reçeteye tabidir; reçete 2 gün içinde eczaneye ibraz edilmelidir."};
constexpr const char* kDiagnosisSentences[] = {
    "{D} tanısı almış hastalarda, tedaviye başlanmadan önce son 3 ay içinde yapılmış tetkik sonuçları raporda "
    "belirtilmelidir.",
    "Hastanın vücut ağırlığı, günlük kullanım dozu ve tedavi süresi rapora yazılır.",
    "Tedaviye yanıt alınamaması halinde ilaç kesilir; devamı gerekiyorsa yeni rapor düzenlenir.",
    "Rapor süresi en fazla 1 yıldır; her yenilemede güncel laboratuvar değerleri eklenmelidir.",
    "Aynı etken maddeyi içeren ilaçlarla birlikte kullanımında bedeli ödenmez.",
    "Böbrek fonksiyon testleri (kreatinin, eGFR) ve karaciğer enzimleri (ALT, AST) düzenli izlenmelidir.",
    "Çocuk hastalarda doz, kilogram başına hesaplanır ve üst sınırı aşamaz.",
    "Gebelik ve emzirme döneminde kullanımı hekim değerlendirmesine bağlıdır.",
    "İlaç, en az {N} ay süreyle uygulanan ilk basamak tedaviye rağmen hedef değerlere ulaşılamayan hastalarda "
    "kullanılır.",
    "HbA1c değerinin %{N} üzerinde olduğu raporda belgelenmelidir.",
    "Göz içi basıncı {N} mmHg üzerinde olan hastalarda göz hastalıkları uzmanınca başlanır.",
    "Şüpheli yan etki görüldüğünde tedavi durdurulur ve Türkiye Farmakovijilans Merkezi'ne (TÜFAM) bildirilir.",
    "{D} için düzenlenen raporda ICD-10 kodu ve tanının konduğu tarih yer almalıdır.",
    "Tedavinin 6. ayında yapılan değerlendirmede klinik yanıt gösterilemezse ödeme durdurulur.",
    "{B} uzman hekiminin yer aldığı sağlık kurulu raporu ile reçete edilir."};
// {B} and {B2} are drawn independently and can turn out to be the same branch.
constexpr const char* kDoctorTexts[] = {"{B} Uzmanı",
                                        "Uzman Hekim Raporu: {B}, {B2}",
                                        "Tüm Hekimler (uzman hekim raporuna dayanarak)",
                                        "Sağlık Kurulu Raporu ({B})",
                                        "Aile Hekimi; ilk reçete {B} uzmanınca",
                                        "{B} veya {B2} Uzman Hekimlerince"};
// Definitions of the pharmacy program by kind (STOKTANIM.TIP); 4 is the
// indication, which the transfer owns.
constexpr const char* kDefinitionsForm[] = {"Tablet", "Film Tablet", "Kapsül", "Şurup", "Süspansiyon",
                                            "Göz Damlası", "Krem", "Pomad", "Ampul", "Flakon", "Saşe", "Fitil"};
constexpr const char* kDefinitionsGroup[] = {"Antibiyotik", "Ağrı Kesici", "Antihipertansif", "Antidiyabetik",
                                             "Antidepresan", "Antihistaminik", "Vitamin ve Mineral", "Göz İlacı",
                                             "Cilt Ürünü", "Bebek Ürünü", "Medikal Malzeme", "Kozmetik"};
constexpr const char* kDefinitionsStorage[] = {"Buzdolabı (2-8 °C)", "Oda Sıcaklığı", "Kilitli Dolap",
                                               "Işıktan Koruyunuz", "Nemden Koruyunuz"};
constexpr const char* kDefinitionsUse[] = {"Ağızdan", "Göze", "Buruna", "Cilde", "Kas İçine", "Damar İçine",
                                           "Makattan", "Solunum Yoluyla"};

// ------------------------------------------------------------ model

struct StockItem {
  std::int32_t skod = 0;
  std::string name;
  // An absent barcode is written as NULL, an empty one as an empty string. BuildStock produces
  // both for the second barcode.
  Text barcode1, barcode2;
  // Absent means NULL in the table, which is not the same as the value 0.
  std::optional<int> rectip;
  // Price and date are kept as text, such as 12.05 and 2015-03-09, and are bound as text too.
  std::string firm, atc, price, shelf, date;
  int vat = 10;
  int quantity = 0;
  bool drug = true;
};

// One shape serves the four source tables: WriteSource decides which column text1 goes to, and
// text2 is filled for diagnoses alone.
struct SourceRow {
  Text barcode;
  Text text1;  // RECTIP (as text), ACIKLAMA or DOKTOR
  Text text2;  // diagnosis ACIKLAMA
};

// stock is in rising order of skod. The names are a common pool for the source's indications and
// for those an earlier transfer left in the target, so the two can meet.
struct Model {
  std::vector<StockItem> stock;
  std::vector<std::string> indication_names;
  std::vector<SourceRow> prescription_types, warnings, indications, diagnoses;
};

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  // The search goes on after the inserted value, so a value containing the key is not replaced
  // again. key must not be empty.
  for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size()))
    text.replace(pos, key.size(), value);
  return text;
}

// A 13-digit EAN barcode: the Turkish prefix 869, nine digits of `number`,
// the check digit.
std::string Barcode(std::uint64_t number) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "869%09llu", static_cast<unsigned long long>(number % 1000000000ULL));
  // The digits are weighted 1 and 3 in turn. Number 1 gives 869000000001 with the sum 8 + 18 + 9 +
  // 3 = 38, so the check digit is 2. The outer % 10 turns the 10 of a sum that is already a
  // multiple of ten into 0.
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (buf[i] - '0') * (i % 2 ? 3 : 1);
  buf[12] = static_cast<char>('0' + (10 - sum % 10) % 10);
  buf[13] = 0;
  return buf;
}

// Keeps a reference to the Rng, which must outlive it. After Build the same object supplies
// WriteTarget with the texts of old rows, so those continue the sequence that Build began.
class Builder {
 public:
  Builder(Rng& rng, double scale) : rng_(rng), scale_(scale) {}

  Model Build() {
    Model m;
    BuildStock(m);
    BuildIndicationNames(m);
    // Comes last because it reads the barcodes of the stock and the pool of names.
    BuildSource(m);
    return m;
  }

  // Texts for the leftovers of an earlier transfer in the target.
  std::string OldWarning() { return WarningText(); }
  std::string OldDiagnosis() { return LongText(80, 400); }
  std::string OldDoctor() { return Fill(rng_.Pick(kDoctorTexts)); }

 private:
  // Barcode keeps nine digits of the number, so two draws can collide; used_ holds what was given
  // out and a repeat is drawn again. Two items therefore share a barcode only where one is copied
  // on purpose.
  std::string FreshBarcode() {
    for (;;) {
      std::string b = Barcode(rng_.Next());
      if (used_.insert(b).second) return b;
    }
  }

  std::string Fill(std::string text) {
    // The four values are drawn whether or not the text contains their keys, so each call uses up
    // four draws.
    text = Replace(std::move(text), "{B2}", rng_.Pick(kBranches));
    text = Replace(std::move(text), "{B}", rng_.Pick(kBranches));
    text = Replace(std::move(text), "{D}", rng_.Pick(kDiseases));
    text = Replace(std::move(text), "{N}", std::to_string(rng_.Range(2, 40)));
    return text;
  }

  // For example AR, LO and MAKS with 20 MG, 28 and KAPSÜL give "ARLOMAKS 20 MG 28 KAPSÜL". Unlike
  // barcodes, names are not checked for repeats.
  std::string DrugName() {
    std::string brand = rng_.Pick(kBrandHeads);
    brand += rng_.Pick(kBrandMiddles);
    if (rng_.Chance(0.5)) brand += rng_.Pick(kBrandMiddles);
    brand += rng_.Pick(kBrandTails);
    std::string name = brand + " " + rng_.Pick(kStrengths) + " " + rng_.Pick(kPacks) + " " + rng_.Pick(kForms);
    return Cut(name, 60);
  }

  // Cuts UTF-8 text to at most `chars` characters (the column's length in WIN1254).
  static std::string Cut(const std::string& utf8, size_t chars) {
    // The first byte of a character tells its length, so the cut falls between characters: "ŞİŞE"
    // cut to 2 keeps the four bytes of "Şİ". The text must be valid UTF-8.
    size_t count = 0, i = 0;
    while (i < utf8.size() && count < chars) {
      auto b = static_cast<unsigned char>(utf8[i]);
      i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      ++count;
    }
    return utf8.substr(0, std::min(i, utf8.size()));
  }

  void BuildStock(Model& m) {
    const long n = ScaledRows(20000, scale_);
    m.stock.reserve(static_cast<size_t>(n));
    std::int32_t skod = 0;
    for (long i = 0; i < n; ++i) {
      StockItem s;
      // The step is at least 1, so codes rise strictly and stay unique; a step of 5 leaves four
      // codes out.
      skod += rng_.Chance(0.9) ? 1 : static_cast<std::int32_t>(rng_.Range(2, 5));  // deleted items leave gaps
      s.skod = skod;
      s.drug = rng_.Chance(0.85);
      s.name = s.drug ? DrugName() : Cut(std::string(rng_.Pick(kSurnames)) + " " + rng_.Pick(kSupplies), 60);
      // Shared first barcodes (an item entered twice), items without one.
      if (i > 0 && rng_.Chance(0.015))
        s.barcode1 = m.stock[rng_.Below(static_cast<size_t>(i))].barcode1;
      // A barcode copied above is kept, because the first condition fails. If the copied item had
      // none, this item is treated like a fresh one, and 0.5 percent of those stay without.
      if (!s.barcode1 && !rng_.Chance(0.005)) s.barcode1 = FreshBarcode();
      // Second barcodes: a product's older barcode; sometimes another item's first.
      if (rng_.Chance(0.25)) {
        s.barcode2 = FreshBarcode();
      } else if (i > 0 && rng_.Chance(0.02)) {
        const StockItem& other = m.stock[rng_.Below(static_cast<size_t>(i))];
        // The comparison keeps an item from carrying its own first barcode as its second, which a
        // shared first barcode would otherwise allow.
        if (other.barcode1 && other.barcode1 != s.barcode1) s.barcode2 = other.barcode1;
      } else if (rng_.Chance(0.5)) {
        // Of the items that reach this branch half get an empty string and the others stay NULL,
        // so both forms of a missing second barcode occur.
        s.barcode2 = "";
      }
      // About 30 percent stay NULL, 49 percent get 0 and 21 percent a value from 1 to 5.
      if (rng_.Chance(0.7)) s.rectip = rng_.Chance(0.7) ? 0 : static_cast<int>(rng_.Range(1, 5));
      s.firm = Cut(std::string(rng_.Pick(kSurnames)) + rng_.Pick(kFirmKinds) + rng_.Pick(kFirmForms), 60);
      char buf[32];
      // The 14 passed to Below is the number of these letters; sizeof would count the terminating
      // zero as well. A result looks like C09AA03, and it is composed for supplies too, then
      // dropped.
      static constexpr char kAtcGroups[] = "ABCDGHJLMNPRSV";
      std::snprintf(buf, sizeof buf, "%c%02ld%c%c%02ld", kAtcGroups[rng_.Below(14)], rng_.Range(1, 16),
                    static_cast<char>('A' + rng_.Below(8)), static_cast<char>('A' + rng_.Below(8)),
                    rng_.Range(1, 20));
      s.atc = s.drug ? buf : "";
      std::snprintf(buf, sizeof buf, "%ld.%02ld", rng_.Range(3, 2500), rng_.Range(0, 99));
      s.price = buf;
      s.vat = s.drug ? 10 : 20;
      s.quantity = static_cast<int>(rng_.Range(0, 60));
      std::snprintf(buf, sizeof buf, "%c%ld-%ld", static_cast<char>('A' + rng_.Below(6)), rng_.Range(1, 9),
                    rng_.Range(1, 40));
      s.shelf = buf;
      // Days end at 28, so the date is valid in any month without a calendar.
      std::snprintf(buf, sizeof buf, "%ld-%02ld-%02ld", rng_.Range(2008, 2024), rng_.Range(1, 12), rng_.Range(1, 28));
      s.date = buf;
      m.stock.push_back(std::move(s));
    }
    // Needs the finished stock, as it looks for cases across all the items.
    EnsureFeatures(m);
  }

  // At small scales chance alone may miss a case that the transfer must meet;
  // put one of each in place.
  void EnsureFeatures(Model& m) {
    auto& st = m.stock;
    // The repairs below use items 0 to 4 and the last one, so with six or more items each repair
    // has items of its own. A scale of 0.0002 gives 4 items, and such a stock is left as it is.
    if (st.size() < 6) return;
    std::unordered_set<std::string> firsts;
    bool shared = false;
    for (const auto& s : st)
      if (s.barcode1 && !firsts.insert(*s.barcode1).second) shared = true;
    if (!shared) {
      if (!st[0].barcode1) st[0].barcode1 = FreshBarcode();
      st.back().barcode1 = st[0].barcode1;
      // The barcode may have been made just now; the check of second barcodes below must know it
      // as a first one.
      firsts.insert(*st[0].barcode1);
    }
    // Three cases of second barcode: missing or empty, equal to some item's first barcode, and not
    // known as a first barcode. The conditional expression in the loop selects the flag to set.
    bool without_second = false, with_second = false, second_is_first = false;
    for (const auto& s : st) {
      if (!s.barcode2 || s.barcode2->empty())
        without_second = true;
      else
        (firsts.count(*s.barcode2) ? second_is_first : with_second) = true;
    }
    if (!without_second) st[1].barcode2.reset();
    if (!with_second) {
      if (!st[2].barcode1) st[2].barcode1 = FreshBarcode();
      st[2].barcode2 = FreshBarcode();
      // BuildSource passes over supplies and items without a first barcode. With both settled,
      // this item can enter the source under its second barcode.
      st[2].drug = true;
    }
    if (!second_is_first) {
      if (!st[4].barcode1) st[4].barcode1 = FreshBarcode();
      st[3].barcode2 = st[4].barcode1;
    }
  }

  void BuildIndicationNames(Model& m) {
    // Each disease stands once alone and once with each qualifier, hence the + 1.
    const size_t combos = std::size(kDiseases) * (std::size(kQualifiers) + 1);
    const size_t n = std::min<size_t>(combos, static_cast<size_t>(std::max<long>(10, ScaledRows(3000, scale_))));
    std::vector<size_t> order(combos);
    for (size_t i = 0; i < combos; ++i) order[i] = i;
    // Shuffling the list of combinations and taking its first n means that no pair of disease and
    // qualifier comes up twice.
    rng_.Shuffle(order);
    m.indication_names.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // One number holds both choices: with D diseases, D + 2 means disease 2 and q = 1, the first
      // qualifier. q = 0 is the disease alone, which is why the qualifier is read at q - 1.
      const size_t d = order[i] % std::size(kDiseases), q = order[i] / std::size(kDiseases);
      std::string name = kDiseases[d];
      if (q > 0) name += std::string(", ") + kQualifiers[q - 1];
      m.indication_names.push_back(name);
    }
  }

  // A popular name far more often than a rare one: many products share the
  // first names of the pool.
  const std::string& SkewedName(const Model& m) {
    // Squaring pulls the index towards the front: with 3000 names u = 0.1 gives 30 and u = 0.5
    // gives 750, so half of the draws fall in the first quarter. The pool must not be empty, and
    // BuildIndicationNames provides at least ten names.
    const double u = rng_.Unit();
    return m.indication_names[std::min(m.indication_names.size() - 1,
                                       static_cast<size_t>(u * u * static_cast<double>(m.indication_names.size())))];
  }

  std::string LongText(size_t min_chars, size_t max_chars) {
    // Mostly a few sentences, now and then a very long text.
    size_t target = min_chars + rng_.Below(max_chars - min_chars + 1);
    // One text in twenty aims at six times its length, so a limit of 700 can become 4200.
    if (rng_.Chance(0.05)) target *= 6;
    std::string text;
    // size() counts bytes, in which a Turkish letter such as ş weighs two, and the last sentence
    // is kept whole. The limits are therefore aims, and a text can run past its target.
    while (text.size() < target) {
      if (!text.empty()) text += rng_.Chance(0.2) ? "\r\n" : " ";
      text += Fill(rng_.Pick(kDiagnosisSentences));
    }
    return text;
  }

  std::string WarningText() {
    std::string text = Fill(rng_.Pick(kWarningSentences));
    for (long k = rng_.Range(0, 3); k > 0; --k) text += " " + Fill(rng_.Pick(kWarningSentences));
    return Cut(text, 1900);
  }

  // Source rows: a product's barcode, now and then a duplicate of an earlier
  // row, a null or an empty barcode.
  template <typename MakeRow>
  std::vector<SourceRow> Rows(long count, const std::vector<std::string>& products, MakeRow make) {
    std::vector<SourceRow> rows;
    rows.reserve(static_cast<size_t>(count));
    for (long i = 0; i < count; ++i) {
      if (i > 0 && rng_.Chance(0.02)) {
        // The whole row is repeated, its texts and a missing barcode included. The product whose
        // turn it was is passed over.
        SourceRow copy = rows[rng_.Below(rows.size())];
        rows.push_back(std::move(copy));
        continue;
      }
      // The products are walked again from the start when they run out: with 100 of them, row 250
      // takes number 50. The list must not be empty, as the modulus would be zero.
      SourceRow r = make(products[static_cast<size_t>(i) % products.size()]);
      if (rng_.Chance(0.003)) r.barcode.reset();
      else if (rng_.Chance(0.002)) r.barcode = "";
      rows.push_back(std::move(r));
    }
    // Until here a duplicate stands somewhere after its original and the rows follow the order of
    // the products.
    rng_.Shuffle(rows);
    return rows;
  }

  void BuildSource(Model& m) {
    // The products the source knows: most stocked medicines, some only by
    // their second barcode, and products this pharmacy does not stock.
    std::vector<std::string> products;
    std::unordered_set<std::string> known;
    std::unordered_set<std::string> firsts;
    for (const auto& s : m.stock)
      if (s.barcode1) firsts.insert(*s.barcode1);
    for (const auto& s : m.stock) {
      // The tenth left out at random gives the target medicines that the source knows nothing
      // about.
      if (!s.drug || !s.barcode1 || rng_.Chance(0.1)) continue;
      std::string key = *s.barcode1;
      // A second barcode is taken as the key only if it is no item's first barcode. Such a product
      // can be found in the stock through its second barcode and in no other way.
      if (s.barcode2 && !s.barcode2->empty() && !firsts.count(*s.barcode2) && rng_.Chance(0.4)) key = *s.barcode2;
      // Items that share a first barcode give the same key, which enters the list once.
      if (known.insert(key).second) products.push_back(key);
    }
    // FreshBarcode does not return a barcode the stock already has, so these products match no
    // item. There is at least one, which keeps the list from being empty for Rows.
    for (long i = ScaledRows(5000, scale_); i > 0; --i) products.push_back(FreshBarcode());
    rng_.Shuffle(products);

    // Every table walks the products in its own order, from its own start.
    auto walk = [&](size_t share_divisor) {
      std::vector<std::string> p = products;
      rng_.Shuffle(p);
      // Despite its name the parameter is the number of products to keep, at least one; 0 or 1
      // keeps them all.
      if (share_divisor > 1) p.resize(std::max<size_t>(1, std::min(p.size(), share_divisor)));
      return p;
    };

    {
      auto p = walk(0);
      m.prescription_types = Rows(ScaledRows(10000, scale_), p, [&](const std::string& b) {
        SourceRow r;
        r.barcode = b;
        // The limits are cumulative: 80 percent get 1, 5 percent 2, 5 percent 3, 3 percent 4 and
        // the remaining 7 percent 5. u is drawn even for a row that ends up without a value.
        const double u = rng_.Unit();
        if (!rng_.Chance(0.003)) r.text1 = std::to_string(u < 0.8 ? 1 : u < 0.85 ? 2 : u < 0.9 ? 3 : u < 0.93 ? 4 : 5);
        return r;
      });
    }
    {
      auto p = walk(0);
      m.warnings = Rows(ScaledRows(8000, scale_), p, [&](const std::string& b) {
        SourceRow r;
        r.barcode = b;
        if (!rng_.Chance(0.01)) r.text1 = WarningText();
        return r;
      });
    }
    {
      const long count = ScaledRows(25000, scale_);
      // At scale 1.0 this keeps up to 25000 / 3 = 8333 products, for about three rows each on
      // average.
      auto p = walk(static_cast<size_t>(std::max<long>(1, count / 3)));
      m.indications = Rows(count, p, [&](const std::string&) {
        SourceRow r;
        // The product handed in by Rows is ignored and one is drawn from the same list, so the
        // rows spread unevenly and some products get none.
        r.barcode = rng_.Pick(p);
        if (rng_.Chance(0.002)) return r;
        r.text1 = SkewedName(m);
        // One name in a hundred is wrapped in blanks or a tab, so the source has names that differ
        // from another's in nothing but the space around them.
        if (rng_.Chance(0.01)) r.text1 = (rng_.Chance(0.5) ? " " : "\t") + *r.text1 + " ";
        return r;
      });
    }
    {
      const long count = ScaledRows(60000, scale_);
      auto p = walk(static_cast<size_t>(std::max<long>(1, count / 6)));
      m.diagnoses = Rows(count, p, [&](const std::string&) {
        SourceRow r;
        r.barcode = rng_.Pick(p);
        // The two texts are left out independently, so a row can lack either or both.
        if (!rng_.Chance(0.01)) r.text1 = Cut(Fill(rng_.Pick(kDoctorTexts)), 200);
        if (!rng_.Chance(0.005)) r.text2 = LongText(80, 700);
        return r;
      });
    }
  }

  Rng& rng_;
  double scale_;
  std::unordered_set<std::string> used_;
};

// ------------------------------------------------------------ loading

// One attachment with forced writes off, committing every few thousand rows.
class Loader {
 public:
  Loader(fb::Client& client, const fb::ConnectParams& params, const std::string& path) : db_(client), tr_(db_) {
    // A copy, so that the caller's parameters keep their own setting for forced writes.
    fb::ConnectParams p = params;
    p.force_write = 0;
    db_.SetName(path);
    db_.SetParams(p);
    db_.SetDefaultTransaction(&tr_);
    db_.Connect();
    tr_.Start();
  }

  template <std::size_t N>
  void Ddl(const char* const (&statements)[N]) {
    for (const char* sql : statements) Exec(sql);
  }
  void Exec(const std::string& sql) {
    fb::Script script(db_, tr_, sql);
    script.Run();
    // Committed at once because Firebird makes a new table usable by later statements when the
    // transaction that created it commits.
    tr_.CommitRetaining();
  }
  // To be called after each insert. CommitRetaining makes the rows permanent but keeps the
  // transaction going, so the caller can continue with the same statement. The count runs on from
  // one table to the next, and a remainder below 5000 waits for the next commit.
  void Row() {
    if (++pending_ >= 5000) {
      tr_.CommitRetaining();
      pending_ = 0;
    }
  }
  void Finish() {
    tr_.Commit();
    db_.CommitAndDisconnect();
  }
  fb::Database& db() { return db_; }
  fb::Transaction& tr() { return tr_; }

 private:
  // Declared before tr_, which is constructed from it and is destroyed before it.
  fb::Database db_;
  fb::Transaction tr_;
  long pending_ = 0;
};

// The point where the model's UTF-8 becomes the WIN1254 bytes given to the database. An absent
// value becomes NULL, while an empty string stays an empty string.
void SetText(fb::Statement& q, const char* name, const Text& value) {
  if (value)
    q.SetParamText(name, fb::Utf8ToWin1254(*value));
  else
    q.SetParamNull(name);
}

void WriteTarget(fb::Client& client, const fb::ConnectParams& params, const std::string& path, const Model& m,
                 Builder& builder, Rng& rng, double scale, Result& result) {
  fb::Database::Create(client, path, params);
  Loader l(client, params, path);
  l.Ddl(sample_schema::kTargetTables);

  {
    // Kept in a block of its own, so the statement is gone before the indexes are created and the
    // connection is closed.
    fb::Statement q(l.db(), l.tr(),
                    "INSERT INTO STOK (SKOD, STOKADI, BARKOD1, BARKOD2, RECTIP, FIRMA, ATCKODU, FIYAT, KDV, MIKTAR, "
                    "RAFYERI, KAYITTARIHI) VALUES (:SKOD, :STOKADI, :BARKOD1, :BARKOD2, :RECTIP, :FIRMA, :ATCKODU, "
                    ":FIYAT, :KDV, :MIKTAR, :RAFYERI, :KAYITTARIHI)");
    for (const auto& s : m.stock) {
      q.SetParamInt("SKOD", s.skod);
      SetText(q, "STOKADI", s.name);
      SetText(q, "BARKOD1", s.barcode1);
      SetText(q, "BARKOD2", s.barcode2);
      if (s.rectip) q.SetParamInt("RECTIP", *s.rectip);
      else q.SetParamNull("RECTIP");
      SetText(q, "FIRMA", s.firm);
      SetText(q, "ATCKODU", s.atc);
      q.SetParamText("FIYAT", s.price);
      q.SetParamInt("KDV", s.vat);
      q.SetParamInt("MIKTAR", s.quantity);
      SetText(q, "RAFYERI", s.shelf);
      q.SetParamText("KAYITTARIHI", s.date);
      q.Execute();
      l.Row();
    }
  }
  result.counts.push_back({"ECZANE.FDB", "STOK", static_cast<long>(m.stock.size())});

  // Definitions of every kind, then the indications of an earlier transfer.
  std::int32_t definition_key = 0;
  std::vector<std::int32_t> old_indication_keys;
  {
    fb::Statement q(l.db(), l.tr(), "INSERT INTO STOKTANIM (KAYNO, TIP, ADI) VALUES (:KAYNO, :TIP, :ADI)");
    auto add = [&](int tip, const std::string& name) {
      q.SetParamInt("KAYNO", ++definition_key);
      q.SetParamInt("TIP", tip);
      q.SetParamText("ADI", fb::Utf8ToWin1254(name));
      q.Execute();
      l.Row();
    };
    for (const char* name : kDefinitionsForm) add(1, name);
    for (const char* name : kDefinitionsGroup) add(2, name);
    for (const char* name : kDefinitionsStorage) add(3, name);
    for (long i = ScaledRows(150, scale); i > 0; --i) {
      add(4, m.indication_names[rng.Below(m.indication_names.size())]);
      // add has just used this key. The old ENDIKASYON rows draw their ENDID from this list, so
      // they refer to definitions of kind 4 that exist; ScaledRows keeps the list from being
      // empty.
      old_indication_keys.push_back(definition_key);
    }
    for (const char* name : kDefinitionsUse) add(5, name);
  }
  result.counts.push_back({"ECZANE.FDB", "STOKTANIM", definition_key});

  // Drawn with repetition, so an item can carry several old rows while another has none.
  auto any_stock = [&]() { return m.stock[rng.Below(m.stock.size())].skod; };
  const long old_warnings = ScaledRows(400, scale);
  {
    fb::Statement q(l.db(), l.tr(), "INSERT INTO URUNUYARI (KAYNO, SKOD, ACIKLAMA) VALUES (:KAYNO, :SKOD, :ACIKLAMA)");
    for (long i = 1; i <= old_warnings; ++i) {
      q.SetParamInt("KAYNO", static_cast<std::int32_t>(i));
      q.SetParamInt("SKOD", any_stock());
      q.SetParamText("ACIKLAMA", fb::Utf8ToWin1254(builder.OldWarning()));
      q.Execute();
      l.Row();
    }
  }
  result.counts.push_back({"ECZANE.FDB", "URUNUYARI", old_warnings});

  const long old_links = ScaledRows(1200, scale);
  {
    fb::Statement q(l.db(), l.tr(), "INSERT INTO ENDIKASYON (KAYNO, SKOD, ENDID) VALUES (:KAYNO, :SKOD, :ENDID)");
    for (long i = 1; i <= old_links; ++i) {
      q.SetParamInt("KAYNO", static_cast<std::int32_t>(i));
      q.SetParamInt("SKOD", any_stock());
      q.SetParamInt("ENDID", old_indication_keys[rng.Below(old_indication_keys.size())]);
      q.Execute();
      l.Row();
    }
  }
  result.counts.push_back({"ECZANE.FDB", "ENDIKASYON", old_links});

  const long old_diagnoses = ScaledRows(3000, scale);
  {
    fb::Statement q(l.db(), l.tr(),
                    "INSERT INTO URUNTESHIS (KAYNO, SKOD, DOKTOR, ACIKLAMA) VALUES (:KAYNO, :SKOD, :DOKTOR, :ACIKLAMA)");
    for (long i = 1; i <= old_diagnoses; ++i) {
      q.SetParamInt("KAYNO", static_cast<std::int32_t>(i));
      q.SetParamInt("SKOD", any_stock());
      q.SetParamText("DOKTOR", fb::Utf8ToWin1254(builder.OldDoctor()));
      q.SetParamText("ACIKLAMA", fb::Utf8ToWin1254(builder.OldDiagnosis()));
      q.Execute();
      l.Row();
    }
  }
  result.counts.push_back({"ECZANE.FDB", "URUNTESHIS", old_diagnoses});

  // Commits the rows that Row has not committed yet. The indexes come after them, so each is built
  // once over a full table and not kept up to date through thousands of inserts.
  l.tr().CommitRetaining();
  l.Ddl(sample_schema::kTargetIndexes);
  // The keys above were counted from 1 without the generators. Each generator is moved to the
  // highest key used: after 400 old warnings the next key drawn with a step of 1 is 401, where an
  // untouched generator would collide with existing rows.
  l.Exec("SET GENERATOR URUNUYARI TO " + std::to_string(old_warnings));
  l.Exec("SET GENERATOR ENDIKASYON TO " + std::to_string(old_links));
  l.Exec("SET GENERATOR URUNTESHIS TO " + std::to_string(old_diagnoses));
  l.Exec("SET GENERATOR STOKTANIM TO " + std::to_string(definition_key));
  l.Finish();
}

// Takes no Rng, since the Model already holds what is written here; a change in this function does
// not shift any random draw.
void WriteSource(fb::Client& client, const fb::ConnectParams& params, const std::string& path, const Model& m,
                 Result& result) {
  fb::Database::Create(client, path, params);
  Loader l(client, params, path);
  l.Ddl(sample_schema::kSourceTables);

  // The table name is a label for the counts, while the SQL names the table that is filled, so the
  // two must agree. bind sets the columns other than BARKOD.
  auto load = [&](const char* table, const char* sql, const std::vector<SourceRow>& rows, auto bind) {
    fb::Statement q(l.db(), l.tr(), sql);
    for (const auto& r : rows) {
      SetText(q, "BARKOD", r.barcode);
      bind(q, r);
      q.Execute();
      l.Row();
    }
    result.counts.push_back({"DATA.FDB", table, static_cast<long>(rows.size())});
  };
  load("RECETETIPI", "INSERT INTO RECETETIPI (BARKOD, RECTIP) VALUES (:BARKOD, :RECTIP)", m.prescription_types,
       [](fb::Statement& q, const SourceRow& r) {
         // text1 was made with std::to_string in BuildSource, so it holds a plain number that stoi
         // can read.
         if (r.text1) q.SetParamInt("RECTIP", std::stoi(*r.text1));
         else q.SetParamNull("RECTIP");
       });
  load("URUNUYARI", "INSERT INTO URUNUYARI (BARKOD, ACIKLAMA) VALUES (:BARKOD, :ACIKLAMA)", m.warnings,
       [](fb::Statement& q, const SourceRow& r) { SetText(q, "ACIKLAMA", r.text1); });
  load("URUNENDIKASYON", "INSERT INTO URUNENDIKASYON (BARKOD, ACIKLAMA) VALUES (:BARKOD, :ACIKLAMA)", m.indications,
       [](fb::Statement& q, const SourceRow& r) { SetText(q, "ACIKLAMA", r.text1); });
  load("URUNTESHIS", "INSERT INTO URUNTESHIS (BARKOD, DOKTOR, ACIKLAMA) VALUES (:BARKOD, :DOKTOR, :ACIKLAMA)",
       m.diagnoses, [](fb::Statement& q, const SourceRow& r) {
         SetText(q, "DOKTOR", r.text1);
         SetText(q, "ACIKLAMA", r.text2);
       });

  l.tr().CommitRetaining();
  l.Ddl(sample_schema::kSourceIndexes);
  l.Finish();
}

void WriteConfig(const std::string& path, const std::string& folder) {
  // Binary mode, so the CR LF pairs below reach the file unchanged on any platform.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "[ECZ_CONFIG]\r\n"
      << "PrgDir=" << folder << "\r\n"
      << "DataDir=" << folder << "\r\n"
      << "DataWinDir=" << folder << "\r\n"
      << "RaporDir=" << folder << "RAPOR" << platform::kPathSeparator << "\r\n"
      << "LocalDir=" << folder << "\r\n"
      << "ServerName=\r\n"
      << "ServerTip=1\r\n";
  // A failed open or write leaves the stream in a failed state, so one check after the last output
  // covers the steps above.
  if (!out) throw std::runtime_error(path + " yazılamadı");
}

}  // namespace

long ScaledRows(long base, double scale) {
  // Rounds to the nearest number but not below 1: 150 at scale 0.1 is 15, at 0.001 it is 0.15 and
  // so 1. The functions above rely on this when they draw from a list that must not be empty.
  return std::max<long>(1, std::lround(static_cast<double>(base) * scale));
}

long Result::Rows(const std::string& database, const std::string& table) const {
  // The database is compared as well because URUNUYARI and URUNTESHIS exist in both. -1 marks a
  // pair that was not written, as distinct from a count of rows.
  for (const auto& c : counts)
    if (c.database == database && c.table == table) return c.rows;
  return -1;
}

Result Generate(fb::Client& client, const fb::ConnectParams& params, const std::string& folder,
                const Options& options) {
  // Written as a negation so that NaN, for which each comparison is false, is refused too. Nothing
  // on disk has been touched yet.
  if (!(options.scale > 0) || options.scale > 100) throw std::runtime_error("ölçek 0'dan büyük, en çok 100 olmalı");
  const auto start = std::chrono::steady_clock::now();

  // Absolute, because this path is written into the configuration and must not depend on the
  // current folder.
  std::string dir = fs::absolute(fs::path(folder)).lexically_normal().string();
  while (dir.size() > 1 && dir.back() == platform::kPathSeparator) dir.pop_back();
  fs::create_directories(dir);
  // File names here and RAPOR in WriteConfig are joined directly to dir, so it must end in a
  // separator.
  dir += platform::kPathSeparator;

  const std::string target = dir + "ECZANE.FDB", source = dir + "DATA.FDB", config = dir + "EczConfig.ini";
  for (const auto& path : {target, source, config}) {
    if (!fs::exists(path)) continue;
    // Without force the first existing file ends the run before anything has been removed.
    if (!options.force) throw std::runtime_error(path + " zaten var (yerine yenisi için --force)");
    fs::remove(path);
  }

  Rng rng(options.seed);
  Builder builder(rng, options.scale);
  Model model = builder.Build();

  Result result;
  result.folder = dir;
  WriteTarget(client, params, target, model, builder, rng, options.scale, result);
  WriteSource(client, params, source, model, result);
  // Comes last, so a run that fails on either database leaves no new configuration behind.
  WriteConfig(config, dir);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace sample
