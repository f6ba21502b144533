#pragma once
// Every fixed SQL text the program runs, in one place. Multi-line texts keep
// their line breaks (CR LF) as written.
namespace catalogue {

// Target: the purge script, terminator ';'.
inline constexpr const char* kIBScript1 =
    "DELETE FROM URUNUYARI;\r\n"
    "DELETE FROM URUNTESHIS;\r\n"
    "DELETE FROM ENDIKASYON;\r\n"
    "DELETE FROM STOKTANIM WHERE TIP=4;";

// Source: prescription types.
inline constexpr const char* kQRECETETIPI = "SELECT * FROM RECETETIPI ORDER BY BARKOD";

// Target: stock item by either barcode. A column matches only where it is not
// empty as the column's own collation compares: a collation that ignores some
// characters takes a barcode made only of them as equal to the empty text,
// and such a barcode is no product's. For any other value the condition
// changes nothing, since a column equal to it is then not empty either.
inline constexpr const char* kQARA =
    "SELECT SKOD, STOKADI FROM STOK\r\n"
    "WHERE (BARKOD1 = :BARKOD AND BARKOD1 <> '') OR (BARKOD2 = :BARKOD AND BARKOD2 <> '')\r\n"
    "ORDER BY SKOD";

// Target: the same lookup for runs in one transaction, where the stock code is
// an exact number (Engine::LookupsMaySortMatches). Ordering by an expression
// keeps the server from walking the stock table's key in order for every
// barcode: it finds the matching rows through the barcode columns and sorts
// only those. For an exact number SKOD+0 orders as SKOD does, so the same
// first row; for a text it would order as numbers, not as the text does.
inline constexpr const char* kQARA_SortMatches =
    "SELECT SKOD, STOKADI FROM STOK\r\n"
    "WHERE (BARKOD1 = :BARKOD AND BARKOD1 <> '') OR (BARKOD2 = :BARKOD AND BARKOD2 <> '')\r\n"
    "ORDER BY SKOD+0";

// Target: stock item by the second barcode alone, for a barcode that only the
// second column can hold (the first column is asked with kQGEN1).
inline constexpr const char* kQARA2 =
    "SELECT SKOD, STOKADI FROM STOK WHERE BARKOD2 = :BARKOD AND BARKOD2 <> '' ORDER BY SKOD";
inline constexpr const char* kQARA2_SortMatches =
    "SELECT SKOD, STOKADI FROM STOK WHERE BARKOD2 = :BARKOD AND BARKOD2 <> '' ORDER BY SKOD+0";

// Target: prescription type of a stock item.
inline constexpr const char* kQUPDATESTOK = "UPDATE STOK SET RECTIP=:RECTIP WHERE SKOD=:SKOD";

// Source: payment warnings.
inline constexpr const char* kQURUNUYARI = "SELECT * FROM URUNUYARI ORDER BY BARKOD";

// Target, scratch statement QGEN: warning check.
inline constexpr const char* kQGEN_WarningCheck = "SELECT * FROM URUNUYARI WHERE SKOD=:SKOD";

// Target: payment warning insert.
inline constexpr const char* kQINSUYARI =
    "INSERT INTO URUNUYARI\r\n"
    "(KAYNO,SKOD,ACIKLAMA)\r\n"
    "VALUES\r\n"
    "(GEN_ID(URUNUYARI,1),:SKOD,:ACIKLAMA)";

// Source: indications.
inline constexpr const char* kQURUNENDIKASYON = "SELECT * FROM URUNENDIKASYON ORDER BY BARKOD";

// Target, scratch statement QKONTROL: indication name lookup.
inline constexpr const char* kQKONTROL_IndicationName = "SELECT * FROM STOKTANIM WHERE ADI=:ADI AND TIP=4";

// Target: registration of an indication name.
inline constexpr const char* kQINSSTOKTANIM =
    "INSERT INTO STOKTANIM\r\n"
    "(KAYNO,TIP,ADI)\r\n"
    "VALUES\r\n"
    "(GEN_ID(STOKTANIM,1),:TIP,:ADI)";

// Target, scratch statement QGEN: indication link check.
inline constexpr const char* kQGEN_IndicationCheck = "SELECT * FROM ENDIKASYON WHERE SKOD=:SKOD AND ENDID=:ENDID";

// Target: indication link insert.
inline constexpr const char* kQINSENDIKASYON =
    "INSERT INTO ENDIKASYON\r\n"
    "(KAYNO,SKOD,ENDID)\r\n"
    "VALUES\r\n"
    "(GEN_ID(ENDIKASYON,1),:SKOD,:ENDID)";

// Source: diagnoses, in the server's own order (the ordering is commented out).
inline constexpr const char* kQURUNTESHIS =
    "SELECT * FROM URUNTESHIS \r\n"
    "/*ORDER BY BARKOD*/";

// Target: stock item by first barcode only (blank as in kQARA).
inline constexpr const char* kQGEN1 =
    "SELECT SKOD, STOKADI FROM STOK WHERE BARKOD1 = :BARKOD AND BARKOD1 <> '' ORDER BY SKOD";

// Target: the same for runs in one transaction (see kQARA_SortMatches).
inline constexpr const char* kQGEN1_SortMatches =
    "SELECT SKOD, STOKADI FROM STOK WHERE BARKOD1 = :BARKOD AND BARKOD1 <> '' ORDER BY SKOD+0";

// Target: diagnosis insert.
inline constexpr const char* kQINSTESHIS =
    "INSERT INTO URUNTESHIS\r\n"
    "(KAYNO,SKOD,DOKTOR,ACIKLAMA)\r\n"
    "VALUES\r\n"
    "(GEN_ID(URUNTESHIS,1),:SKOD,:DOKTOR,:ACIKLAMA)";

// Target: stock items that have a second barcode.
inline constexpr const char* kQSTOKBARKOD2 =
    "SELECT SKOD, STOKADI, BARKOD2 FROM STOK WHERE \r\n"
    "BARKOD2 <> '' ORDER BY SKOD";

// Target: diagnoses already present for a stock item.
inline constexpr const char* kQTESHISARA = "SELECT * FROM URUNTESHIS WHERE SKOD=:SKOD";

// Source: diagnoses of one barcode (blank as in kQARA, in the source column's
// collation).
inline constexpr const char* kQTESHISBAK = "SELECT * FROM URUNTESHIS WHERE BARKOD=:BARKOD AND BARKOD <> ''";

}  // namespace catalogue

namespace catalogue {

// The conditions of a lookup with nothing of a row read, for telling a value
// the server refuses from a found row that cannot be read: both fail with the
// same error codes, and through a server the refusal of a query's value
// arrives only with its first row. Each has the same source, conditions and
// parameter as the lookup it stands for.
inline constexpr const char* kQGEN1_Probe = "SELECT 1 AS N FROM STOK WHERE BARKOD1 = :BARKOD AND BARKOD1 <> ''";
inline constexpr const char* kQARA2_Probe = "SELECT 1 AS N FROM STOK WHERE BARKOD2 = :BARKOD AND BARKOD2 <> ''";
inline constexpr const char* kQKONTROL_Probe = "SELECT 1 AS N FROM STOKTANIM WHERE ADI=:ADI AND TIP=4";
inline constexpr const char* kQTESHISBAK_Probe = "SELECT 1 AS N FROM URUNTESHIS WHERE BARKOD=:BARKOD AND BARKOD <> ''";

}  // namespace catalogue

namespace catalogue {

// Target: what a check compares before and after a run, by content (keys left
// out: a run gives every row a new one). Indication links are compared by the
// indication's name, since its key is new too.
inline constexpr const char* kCheckWarnings = "SELECT SKOD, ACIKLAMA FROM URUNUYARI";
inline constexpr const char* kCheckDiagnoses = "SELECT SKOD, DOKTOR, ACIKLAMA FROM URUNTESHIS";
inline constexpr const char* kCheckLinks =
    "SELECT E.SKOD, E.ENDID, T.ADI FROM ENDIKASYON E\r\n"
    "LEFT JOIN STOKTANIM T ON T.KAYNO = E.ENDID AND T.TIP = 4";
inline constexpr const char* kCheckIndicationNames = "SELECT ADI FROM STOKTANIM WHERE TIP=4";
inline constexpr const char* kCheckStock = "SELECT SKOD, STOKADI, RECTIP FROM STOK";

}  // namespace catalogue
