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
