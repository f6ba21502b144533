#pragma once
// Every fixed SQL text the program runs, in one place. Multi-line texts keep
// their line breaks (CR LF) as written.
#include <cctype>
#include <string>

namespace catalogue {

// Target: the purge script, terminator ';'.
inline constexpr const char* kIBScript1 =
    "DELETE FROM URUNUYARI;\r\n"
    "DELETE FROM URUNTESHIS;\r\n"
    "DELETE FROM ENDIKASYON;\r\n"
    "DELETE FROM STOKTANIM WHERE TIP=4;";

// Source: prescription types.
inline constexpr const char* kQRECETETIPI = "SELECT * FROM RECETETIPI ORDER BY BARKOD";

// Target: stock item by either barcode. Each compared value is bound as
// the compared column's own type, so that the server converts the value,
// never a stored row: a row of another character set is then compared as it
// is stored, and a value the column cannot hold fails by itself, whatever the
// rows (told by the kFits texts). A text column matches only where it is not
// empty as the column's own collation compares: a collation that ignores
// some characters takes a barcode made only of them as equal to the empty
// text, and such a barcode is no product's. For any other value the
// condition changes nothing, since a column equal to it is then not empty
// either. A column of numbers has no blank (and cannot be compared with '').
inline std::string BarcodeCondition(const char* column, const char* param, bool text) {
  std::string c = std::string(column) + " = CAST(:" + param + " AS TYPE OF COLUMN STOK." + column + ")";
  if (text) c += std::string(" AND ") + column + " <> ''";
  return c;
}

// In one transaction, where the stock code is an exact number
// (Engine::LookupsMaySortMatches), the lookups order by SKOD+0: ordering by
// an expression keeps the server from walking the stock table's key in
// order for every barcode: it finds the matching rows through the barcode
// columns and sorts only those. For an exact number SKOD+0 orders as SKOD
// does, so the same first row; for a text it would order as numbers, not as
// the text does.
inline std::string StockOrder(bool sort_matches) { return sort_matches ? "ORDER BY SKOD+0" : "ORDER BY SKOD"; }

// QARA: either barcode; `text1`, `text2`: whether BARKOD1, BARKOD2 hold text.
inline std::string QARAText(bool text1, bool text2, bool sort_matches) {
  return "SELECT SKOD, STOKADI FROM STOK\r\nWHERE (" + BarcodeCondition("BARKOD1", "BARKOD", text1) + ") OR (" +
         BarcodeCondition("BARKOD2", "BARKOD", text2) + ")\r\n" + StockOrder(sort_matches);
}

// QGEN1: the first barcode only.
inline std::string QGEN1Text(bool text1, bool sort_matches) {
  return "SELECT SKOD, STOKADI FROM STOK WHERE " + BarcodeCondition("BARKOD1", "BARKOD", text1) + " " +
         StockOrder(sort_matches);
}

// QARA2: the second barcode alone, for a barcode that only the second column
// can hold (the first column is asked with QGEN1).
inline std::string QARA2Text(bool text2, bool sort_matches) {
  return "SELECT SKOD, STOKADI FROM STOK WHERE " + BarcodeCondition("BARKOD2", "BARKOD", text2) + " " +
         StockOrder(sort_matches);
}

// Target: the stock code's and the barcode columns' types as the server
// describes them; no row is read.
inline constexpr const char* kStockColumns = "SELECT SKOD, BARKOD1, BARKOD2 FROM STOK";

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

// Target, scratch statement QKONTROL: indication name lookup, the name bound
// as ADI's own type (see BarcodeCondition).
inline constexpr const char* kQKONTROL_IndicationName =
    "SELECT * FROM STOKTANIM WHERE ADI=CAST(:ADI AS TYPE OF COLUMN STOKTANIM.ADI) AND TIP=4";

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

// Target: diagnosis insert.
inline constexpr const char* kQINSTESHIS =
    "INSERT INTO URUNTESHIS\r\n"
    "(KAYNO,SKOD,DOKTOR,ACIKLAMA)\r\n"
    "VALUES\r\n"
    "(GEN_ID(URUNTESHIS,1),:SKOD,:DOKTOR,:ACIKLAMA)";

// Target: stock items that have a second barcode (a text one not blank; a
// number any but none).
inline std::string QSTOKBARKOD2Text(bool text2) {
  return std::string("SELECT SKOD, STOKADI, BARKOD2 FROM STOK WHERE \r\n") +
         (text2 ? "BARKOD2 <> ''" : "BARKOD2 IS NOT NULL") + " ORDER BY SKOD";
}

// Target: diagnoses already present for a stock item.
inline constexpr const char* kQTESHISARA = "SELECT * FROM URUNTESHIS WHERE SKOD=:SKOD";

// Source: diagnoses of one barcode, bound as the source column's own type
// (blank as in QARAText, in the source column's collation).
inline std::string QTESHISBAKText(bool text) {
  return std::string("SELECT * FROM URUNTESHIS WHERE BARKOD=CAST(:BARKOD AS TYPE OF COLUMN URUNTESHIS.BARKOD)") +
         (text ? " AND BARKOD <> ''" : "");
}

}  // namespace catalogue

namespace catalogue {

// Whether a value can be held by a compared column: the value cast to the
// column's type, on the one row of RDB$DATABASE, no row of the column's
// table read. A lookup that fails for a reason a value can cause is "found
// nothing" only when its value fails this too; otherwise the failure was a
// row's and ends the run.
inline constexpr const char* kFitsBARKOD1 =
    "SELECT 1 AS N FROM RDB$DATABASE WHERE CAST(:BARKOD AS TYPE OF COLUMN STOK.BARKOD1) IS NOT NULL";
inline constexpr const char* kFitsBARKOD2 =
    "SELECT 1 AS N FROM RDB$DATABASE WHERE CAST(:BARKOD AS TYPE OF COLUMN STOK.BARKOD2) IS NOT NULL";
inline constexpr const char* kFitsADI =
    "SELECT 1 AS N FROM RDB$DATABASE WHERE CAST(:ADI AS TYPE OF COLUMN STOKTANIM.ADI) IS NOT NULL";
// Source.
inline constexpr const char* kFitsTESHISBARKOD =
    "SELECT 1 AS N FROM RDB$DATABASE WHERE CAST(:BARKOD AS TYPE OF COLUMN URUNTESHIS.BARKOD) IS NOT NULL";

// Target: how many stock items the diagnosis stage's second pass walks, only
// for the progress display.
inline std::string CountSTOKBARKOD2Text(bool text2) {
  return std::string("SELECT COUNT(*) AS N FROM STOK WHERE ") + (text2 ? "BARKOD2 <> ''" : "BARKOD2 IS NOT NULL");
}

// Target, in one transaction: an indication name's registration, kept or
// undone as a whole.
inline constexpr const char* kSavepointRegistration = "SAVEPOINT KAYIT";
inline constexpr const char* kUndoRegistration = "ROLLBACK TO SAVEPOINT KAYIT";
inline constexpr const char* kKeepRegistration = "RELEASE SAVEPOINT KAYIT ONLY";

// Target: whether a trigger may write when the run writes: an active trigger
// of the pharmacy's own (not a constraint's) on a table the run writes, or
// one of the database's that fires at a transaction's start, commit or
// rollback.
inline constexpr const char* kTriggersOnWrittenTables =
    "SELECT COUNT(*) AS N FROM RDB$TRIGGERS\r\n"
    "WHERE COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0\r\n"
    "AND (RDB$RELATION_NAME IN ('STOK', 'URUNUYARI', 'URUNTESHIS', 'STOKTANIM', 'ENDIKASYON')\r\n"
    "OR (RDB$RELATION_NAME IS NULL AND RDB$TRIGGER_TYPE IN (8194, 8195, 8196)))";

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
// Target: where the run's four key generators stand (not transactional: a
// rollback leaves them where the run's inserts took them).
inline constexpr const char* kCheckGenerators =
    "SELECT GEN_ID(URUNUYARI, 0) AS URUNUYARI, GEN_ID(URUNTESHIS, 0) AS URUNTESHIS,\r\n"
    "GEN_ID(ENDIKASYON, 0) AS ENDIKASYON, GEN_ID(STOKTANIM, 0) AS STOKTANIM FROM RDB$DATABASE";

}  // namespace catalogue

namespace catalogue {

// Target, in the runs in one transaction: many lookups in one statement.
// Part n is the single lookup's own text, its one parameter renamed Pn; the
// column LOOKUP_NO names the part a row answers. A stock lookup's part is
// limited to its first row, so it gives exactly the row its lookup gives
// alone. An indication name's part gives every row of its lookup, every
// column read as the lookup reads it: where there is one row (the rule), that
// is the lookup's row; where there are more, the name is looked up on its
// own.
inline constexpr const char* kLookupBatchPart = "LOOKUP_NO";

inline std::string LookupPart(std::string lookup, const std::string& param, int n) {
  const std::string marker = ":" + param;
  for (size_t at = lookup.find(marker); at != std::string::npos; at = lookup.find(marker, at + 1)) {
    const size_t after = at + marker.size();
    if (after < lookup.size() && (std::isalnum(static_cast<unsigned char>(lookup[after])) || lookup[after] == '_'))
      continue;
    lookup.replace(at, marker.size(), ":P" + std::to_string(n));
  }
  return lookup;
}

inline std::string StockLookupBatchOf(const std::string& lookup, int parts) {
  std::string text;
  for (int n = 1; n <= parts; ++n) {
    if (n > 1) text += "\r\nUNION ALL ";
    text += "SELECT " + std::to_string(n) + " AS " + kLookupBatchPart + ", D.SKOD, D.STOKADI FROM (" +
            LookupPart(lookup, "BARKOD", n) + "\r\nROWS 1) D";
  }
  return text;
}

inline std::string NameLookupBatchOf(const std::string& lookup, int parts) {
  std::string text;
  for (int n = 1; n <= parts; ++n) {
    if (n > 1) text += "\r\nUNION ALL ";
    text += "SELECT " + std::to_string(n) + " AS " + kLookupBatchPart + ", D.* FROM (" + LookupPart(lookup, "ADI", n) +
            ") D";
  }
  return text;
}

}  // namespace catalogue
