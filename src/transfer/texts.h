#pragma once
// The program's own texts, shown to the operator exactly as they stand.
namespace texts {

inline constexpr const char* kCaptionError = "Hata";
inline constexpr const char* kCaptionAttention = "Dikkat";
inline constexpr const char* kCaptionWarning = "Uyarı";

inline constexpr const char* kNoProgramFolder = "Program Klasörü Seçilmemiş, İşlem Yapılamaz";
inline constexpr const char* kNoEczConfig = "Program Klasöründe EczConfig.ini Dosyası Bulunamadı, İşlem Yapılamaz";

inline constexpr const char* kNoTargetDatabase = "Aktarılacak Database Seçilmelidir";
inline constexpr const char* kNoSourceFile = "DATA.FDB Dosyası Programın Çalıştığı Klasörde Olmalıdır";
inline constexpr const char* kWorking = "İşlem Yapılıyor, Lütfen Bekleyiniz";
inline constexpr const char* kPurgeFailed = "Eski Bilgiler Silinemedi, İşlem Devam Edemez";
inline constexpr const char* kRunFinishedStatus = "İşlem Tamamlandı";
inline constexpr const char* kRunFinishedBox = "İşlem Tamam";

inline constexpr const char* kPrescriptionTypeFailed = "Reçete Tipleri Güncellenemedi";
inline constexpr const char* kWarningFailed = "Ürün Ödeme Uyarı Bilgileri Aktarılamadı";
inline constexpr const char* kIndicationFailed = "Ürün Endikasyon Bilgileri Aktarılamadı";
inline constexpr const char* kDiagnosisFailed = "Ürün Ödeme Teşhis Bilgileri Aktarılamadı";

inline constexpr const char* kStockPrefix = "Stok : ";
inline constexpr const char* kStockPrefixWarning = "Stok :  ";

inline constexpr const char* kSourceFileName = "DATA.FDB";
inline constexpr const char* kTargetFileName = "ECZANE.FDB";
inline constexpr const char* kConfigFileName = "EczConfig.ini";
inline constexpr const char* kDefaultDataDir = "C:\\TELVIR\\DATABASE\\";

// What the pharmacy's data is in after a run that did not complete.
inline constexpr const char* kStateNothingChanged = "Aktarım tamamlanmadı: veritabanında hiçbir şey değiştirilmedi.";
inline constexpr const char* kStateRolledBack =
    "Aktarım tamamlanmadı: tek işlem geri alındı, veritabanı olduğu gibi kaldı.";
inline constexpr const char* kStateIncomplete =
    "Aktarım tamamlanmadı: ödeme bilgileri şimdi eksik; tam bir aktarım tamamlar.";
// A commit whose answer never came, and no rollback could tell.
inline constexpr const char* kStateUnknown =
    "Aktarım tamamlanmadı: kaydetmenin sonucu alınamadı; veritabanının durumu bilinmiyor.";
// Everything was committed; what failed came after.
inline constexpr const char* kStateCommitted = "Aktarımın tamamı kaydedildi; hata kaydetmeden sonra oluştu.";
// A program that ends at once, without waiting for its rollback, in one
// transaction: the server discards the transaction itself.
inline constexpr const char* kStateNotCommitted =
    "Aktarım durduruldu: tek işlem kaydedilmedi, veritabanı olduğu gibi kaldı.";
// A stop asked for while the closing commit was under way: the commit went through.
inline constexpr const char* kStateCompletedAfterStop =
    "Aktarım tamamlandı: durdurma isteği kaydetme sırasında geldi; aktarımın tamamı kaydedildi.";

// What an error means and what to do, above the engine's own text.
inline constexpr const char* kExplainFileMissingTarget =
    "Veritabanı dosyası bulunamadı ya da açılamadı: EczConfig.ini içindeki DataDir klasörünü ve ECZANE.FDB "
    "dosyasının orada olduğunu kontrol ediniz.";
inline constexpr const char* kExplainFileMissingSource =
    "DATA.FDB dosyası açılamadı, bulunamadı: DATA.FDB dosyasını programın klasörüne yeniden kopyalayınız.";
inline constexpr const char* kExplainFileMissing =
    "Veritabanı dosyası bulunamadı ya da açılamadı: dosyanın adını ve klasörünü kontrol ediniz.";
inline constexpr const char* kExplainNotADatabaseTarget =
    "Açılan dosya bir veritabanı değil ya da bozuk: EczConfig.ini içindeki DataDir ayarını kontrol ediniz; "
    "dosya bozuksa destek aldığınız firmaya başvurunuz.";
inline constexpr const char* kExplainNotADatabaseSource =
    "DATA.FDB bir veritabanı dosyası değil ya da bozuk: doğru DATA.FDB dosyasını programın klasörüne yeniden "
    "kopyalayınız.";
inline constexpr const char* kExplainNotADatabase =
    "Dosya bir veritabanı değil ya da bozuk: destek aldığınız firmaya başvurunuz.";
// An embedded engine of another process holds the file: the pharmacy
// program's own, or another Aktarım's (both open the file directly).
inline constexpr const char* kExplainInUseTarget =
    "ECZANE.FDB dosyası başka bir program tarafından kullanılıyor: eczane programı ya da başka bir Aktarım "
    "(bu bilgisayarda ya da veritabanını doğrudan açan başka bir bilgisayarda) açık olabilir. Eczane "
    "programını ve öteki Aktarım pencerelerini bütün bilgisayarlarda kapatıp yeniden deneyiniz.";
inline constexpr const char* kExplainInUse =
    "Veritabanı dosyası başka bir program tarafından kullanılıyor: eczane programı ya da başka bir Aktarım "
    "açık olabilir. Onları bütün bilgisayarlarda kapatıp yeniden deneyiniz.";
// Followed by the source file's name (DATA.FDB, or the one given) and kExplainInUseSourceSuffix.
inline constexpr const char* kExplainInUseSourcePrefix = "Kaynak veritabanı ";
inline constexpr const char* kExplainInUseSourceSuffix =
    " başka bir program tarafından kullanılıyor: büyük olasılıkla aynı dosyayla çalışan başka bir Aktarım "
    "açık. Onu kapatıp ya da bitmesini bekleyip yeniden deneyiniz.";
// Another connection is changing the rows a statement of the run wants.
inline constexpr const char* kExplainRowLocked =
    "Başka bir program aynı bilgileri şu anda değiştiriyor (eczane programı ya da başka bir bilgisayarda "
    "süren bir aktarım): eczane programını bütün bilgisayarlarda kapatıp, bir aktarım sürüyorsa bitmesini "
    "bekleyip yeniden deneyiniz.";
inline constexpr const char* kExplainServerUnreachable =
    "Veritabanı sunucusuna ulaşılamadı: sunucu bilgisayarın açık olduğunu, ağ bağlantısını ve EczConfig.ini "
    "içindeki ServerName ayarını kontrol ediniz.";
inline constexpr const char* kExplainLogin =
    "Veritabanı kullanıcı adı ya da şifresi kabul edilmedi: aktarim.ini içindeki UserName ve Password "
    "ayarlarını kontrol ediniz.";
inline constexpr const char* kExplainNotPaymentSource =
    "DATA.FDB bir ödeme bilgileri veritabanı değil (beklenen tablo ya da sütun yok): doğru DATA.FDB dosyasını "
    "programın klasörüne kopyalayınız.";
inline constexpr const char* kExplainNotPharmacyTarget =
    "Açılan veritabanı eczane programının veritabanı değil (beklenen tablo ya da sütun yok): EczConfig.ini "
    "içindeki DataDir ayarını kontrol ediniz.";
inline constexpr const char* kExplainConnectionLost =
    "Veritabanı bağlantısı koptu: ağ bağlantısını ve sunucuyu kontrol edip aktarımı yeniden başlatınız.";

inline constexpr const char* kExplainDiskFullTarget =
    "ECZANE.FDB dosyasının bulunduğu diskte yer kalmadı: diskte yer açıp aktarımı yeniden başlatınız.";
inline constexpr const char* kExplainDiskFull =
    "Veritabanı dosyasının bulunduğu diskte yer kalmadı: diskte yer açıp yeniden deneyiniz.";
inline constexpr const char* kExplainReadOnlyTarget =
    "ECZANE.FDB salt okunur ya da program bu dosyaya yazamıyor: dosyanın ve bulunduğu diskin yazılabilir "
    "olduğunu, veritabanının salt okunur (read only) kipte olmadığını kontrol ediniz.";
inline constexpr const char* kExplainReadOnly =
    "Veritabanı salt okunur ya da program bu dosyaya yazamıyor: dosyanın ve bulunduğu diskin yazılabilir "
    "olduğunu kontrol ediniz.";
inline constexpr const char* kExplainShutdown =
    "Veritabanı kapatılmış (shutdown), kullanıma kapalı: veritabanını yeniden kullanıma açtırıp (online) "
    "aktarımı yeniden başlatınız; gerekirse destek aldığınız firmaya başvurunuz.";
inline constexpr const char* kExplainNoRights =
    "Veritabanı kullanıcısının bu işlem için yetkisi yok (tablolar ve sayaçlar üzerinde haklar ya da "
    "veritabanının sahibi olmak gerekiyor): aktarim.ini içindeki UserName ayarını ve kullanıcının "
    "yetkilerini kontrol ediniz.";
// Between them the item as far as it is known (StockTextError): "Stok" and
// its code, "barkod" and the barcode a row reached it by, either alone.
inline constexpr const char* kExplainStockTextPrefix =
    "Stok kartının adı ya da bir bilgisi 1254 kod sayfasının gösteremediği bir karakter içeriyor: ";
inline constexpr const char* kExplainStockTextSuffix =
    ". Eczane programında bu stok kartının adını düzeltip aktarımı yeniden başlatınız.";

// A run refused because another run or check holds the database's payment
// information tables (RunLock): which, then where, then the advice.
inline constexpr const char* kAnotherRun = "Bu veritabanında başka bir aktarım sürüyor";
inline constexpr const char* kAnotherCheck = "Bu veritabanında bir denetim (--check) sürüyor";
inline constexpr const char* kAnotherRunAdvice =
    "Aynı veritabanına aynı anda tek aktarım yapılabilir: o bitince yeniden deneyiniz.";

// Stage names for the progress display.
inline constexpr const char* kStagePrescriptionTypes = "Reçete Tipleri";
inline constexpr const char* kStageWarnings = "Ödeme Uyarıları";
inline constexpr const char* kStageIndications = "Endikasyonlar";
inline constexpr const char* kStageDiagnoses = "Teşhisler";
inline constexpr const char* kStageDiagnoses2 = "Teşhisler (ikinci barkod)";

// The reason shown for a name that cannot be found right after it was
// registered (a trigger changed or removed it).
inline constexpr const char* kRegisteredNameMissing = "Kaydedilen endikasyon adı hemen ardından bulunamadı";

}  // namespace texts
