#pragma once
// Every fixed SQL text the program runs, in one place. Multi-line texts keep
// their line breaks (CR LF) as written.
#include <cctype>
#include <string>
#include <vector>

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

// Where the stock code is an exact number that no two stock items share
// (RunPlan::sort_matches), the lookups order by SKOD+0: ordering by an
// expression keeps the server from walking the stock table's key in order for
// every barcode: it finds the matching rows through the barcode columns and
// sorts only those. For an exact number SKOD+0 orders as SKOD does, and
// with no two rows alike there is no tie whose order could differ, so the
// same first row; for a text it would order as numbers, not as the text does.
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

// Target: whether no two stock items can share a stock code: an active unique
// index on SKOD alone (a primary key's, a unique constraint's or one of its
// own), and SKOD never null (a primary key, or NOT NULL on the column or its
// domain; a unique index lets nulls repeat). Where codes can repeat, an
// ORDER BY SKOD that walks an index gives tied rows in the index's order and
// a sort in its own, so the first row may differ.
inline constexpr const char* kUniqueStockCode =
    "SELECT COUNT(*) AS N FROM RDB$INDICES I\r\n"
    "WHERE I.RDB$RELATION_NAME = 'STOK' AND I.RDB$UNIQUE_FLAG = 1 AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0\r\n"
    "AND I.RDB$SEGMENT_COUNT = 1\r\n"
    "AND EXISTS (SELECT 1 FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME\r\n"
    "AND S.RDB$FIELD_NAME = 'SKOD')\r\n"
    "AND (EXISTS (SELECT 1 FROM RDB$RELATION_CONSTRAINTS C WHERE C.RDB$INDEX_NAME = I.RDB$INDEX_NAME\r\n"
    "AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY')\r\n"
    "OR EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\r\n"
    "WHERE RF.RDB$RELATION_NAME = 'STOK' AND RF.RDB$FIELD_NAME = 'SKOD'\r\n"
    "AND (RF.RDB$NULL_FLAG = 1 OR F.RDB$NULL_FLAG = 1)))";

// Target: how the stock table and the four columns a stock lookup reads are
// stored, for answering the lookups from one read of the table
// (RunPlan::map_stock_lookups): no row where STOK is not a plain table (a
// view, a temporary or external table); for each column its type, character
// set, collation (0: the set's own), length in bytes, and whether it is
// computed (an expression of the pharmacy's, which need not give the same
// value twice).
inline constexpr const char* kStockLookupColumns =
    "SELECT TRIM(RF.RDB$FIELD_NAME) AS NAME, F.RDB$FIELD_TYPE AS FIELD_TYPE,\r\n"
    "COALESCE(F.RDB$CHARACTER_SET_ID, 0) AS CHARACTER_SET_ID,\r\n"
    "COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) AS COLLATION_ID,\r\n"
    "COALESCE(F.RDB$FIELD_LENGTH, 0) AS FIELD_LENGTH,\r\n"
    "CASE WHEN F.RDB$COMPUTED_BLR IS NULL THEN 0 ELSE 1 END AS COMPUTED\r\n"
    "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\r\n"
    "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = RF.RDB$RELATION_NAME\r\n"
    "WHERE RF.RDB$RELATION_NAME = 'STOK' AND RF.RDB$FIELD_NAME IN ('SKOD', 'STOKADI', 'BARKOD1', 'BARKOD2')\r\n"
    "AND R.RDB$VIEW_BLR IS NULL AND COALESCE(R.RDB$RELATION_TYPE, 0) = 0";

// Target, in a run that answers its stock lookups from one read
// (RunPlan::map_stock_lookups): every stock item's code, name and barcodes,
// in the lookups' order, so that the first item read with a barcode is the
// one the lookup answers. The codes are unique there, so ORDER BY SKOD gives
// the order of SKOD+0; it walks the unique index on SKOD instead of sorting
// the whole table in the engine's memory. A fixed-width column of OCTETS is
// read whole, its padding included (the client would trim blanks, which
// OCTETS keeps).
inline std::string QSTOKOKUText(const std::string& barcode1, const std::string& barcode2) {
  return "SELECT SKOD, STOKADI, " + barcode1 + " AS BARKOD1, " + barcode2 + " AS BARKOD2 FROM STOK\r\n" +
         StockOrder(false);
}

// Target: prescription type of a stock item.
inline constexpr const char* kQUPDATESTOK = "UPDATE STOK SET RECTIP=:RECTIP WHERE SKOD=:SKOD";

// Source: payment warnings.
inline constexpr const char* kQURUNUYARI = "SELECT * FROM URUNUYARI ORDER BY BARKOD";

// Target, QGEN (its text set before each use): warning check.
inline constexpr const char* kQGEN_WarningCheck = "SELECT * FROM URUNUYARI WHERE SKOD=:SKOD";

// Target: payment warning insert.
inline constexpr const char* kQINSUYARI =
    "INSERT INTO URUNUYARI\r\n"
    "(KAYNO,SKOD,ACIKLAMA)\r\n"
    "VALUES\r\n"
    "(GEN_ID(URUNUYARI,1),:SKOD,:ACIKLAMA)";

// Source: indications.
inline constexpr const char* kQURUNENDIKASYON = "SELECT * FROM URUNENDIKASYON ORDER BY BARKOD";

// Target, QKONTROL (its text set before each use): indication name lookup,
// the name bound as ADI's own type (see BarcodeCondition).
inline constexpr const char* kQKONTROL_IndicationName =
    "SELECT * FROM STOKTANIM WHERE ADI=CAST(:ADI AS TYPE OF COLUMN STOKTANIM.ADI) AND TIP=4";

// Target: registration of an indication name.
inline constexpr const char* kQINSSTOKTANIM =
    "INSERT INTO STOKTANIM\r\n"
    "(KAYNO,TIP,ADI)\r\n"
    "VALUES\r\n"
    "(GEN_ID(STOKTANIM,1),:TIP,:ADI)";

// Target, QGEN (its text set before each use): indication link check.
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

// Target: a stock lookup above without the name, for naming the item whose
// name the connection's code page cannot show; empty for another text.
inline std::string StockLookupWithoutName(const std::string& lookup) {
  static const std::string kWithName = "SELECT SKOD, STOKADI FROM STOK";
  if (lookup.compare(0, kWithName.size(), kWithName) != 0) return {};
  return "SELECT SKOD FROM STOK" + lookup.substr(kWithName.size());
}

// Target: the walk above without the name, from the stock item after
// :SKOD (`after`) or from the first: which item the walk was reaching when
// it could not read that item's name.
inline std::string QSTOKBARKOD2ReachedText(bool text2, bool after) {
  return std::string("SELECT SKOD, BARKOD2 FROM STOK WHERE \r\n") + (text2 ? "BARKOD2 <> ''" : "BARKOD2 IS NOT NULL") +
         (after ? " AND SKOD > :SKOD" : "") + " ORDER BY SKOD ROWS 1";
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

// Source, in one transaction: how many rows a stage's walk (its text) will
// read, only for the progress display; the walk's text as a derived table,
// so the count is of the very rows the walk reads.
inline std::string CountOf(const std::string& walk_text) {
  return "SELECT COUNT(*) AS N FROM (" + walk_text + "\r\n)";
}

// Target, in one transaction: an indication name's registration, kept or
// undone as a whole (the savepoint's guard in indication_names.cpp).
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
inline constexpr const char* kCheckStock = "SELECT SKOD, RECTIP FROM STOK";
inline constexpr const char* kCheckStockName = "SELECT STOKADI FROM STOK WHERE SKOD = :SKOD";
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

// `text` with every parameter marker :FROM (a whole name) made :TO.
inline std::string RenameParam(std::string text, const std::string& from, const std::string& to) {
  const std::string marker = ":" + from;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
    const size_t after = at + marker.size();
    if (after < text.size() && (std::isalnum(static_cast<unsigned char>(text[after])) || text[after] == '_'))
      continue;
    text.replace(at, marker.size(), ":" + to);
  }
  return text;
}

inline std::string LookupPart(const std::string& lookup, const std::string& param, int n) {
  return RenameParam(lookup, param, "P" + std::to_string(n));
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

namespace catalogue {

// Target, in the runs in one transaction: many rows' writes in one
// statement. Part n is the single write's own text, its parameters renamed
// Pn_NAME and declared as the written table's columns of the same name (the
// types the single write's parameters are described as, so a value is
// converted, or refused, as it would be alone). A key the single write takes
// from its generator is taken into KEY_NO first, so that a part that fails
// says which key its write consumed. A part that fails undoes only itself
// (its own block) and ends the batch: FAILED names it, with its key; the
// parts before it are written, those after it not run. CNT says how many
// parts run, so that one prepared text serves every batch.
inline constexpr const char* kWriteBatchFailed = "FAILED";
inline constexpr const char* kWriteBatchKey = "KEY_NO";
inline constexpr const char* kWriteBatchCount = "CNT";

// The generator call of a write text (GEN_ID(NAME,1)), or npos.
inline size_t GeneratorCall(const std::string& write, size_t* length) {
  const size_t at = write.find("GEN_ID(");
  if (at == std::string::npos) return at;
  const size_t end = write.find(')', at);
  if (end == std::string::npos) return std::string::npos;
  *length = end + 1 - at;
  return at;
}

// The single write with its key bound as :KEY_NO instead of taken from the
// generator: the same write of a part that failed, run again on its own
// with the key it consumed, for the server's own words about it. The key
// comes as the integer the generator gives, not as a parameter of the key
// column's type: a key that column cannot hold is then refused by the write
// itself, in the words the single write gets, not as a parameter.
inline std::string WithBoundKey(std::string write) {
  size_t length = 0;
  const size_t at = GeneratorCall(write, &length);
  if (at != std::string::npos)
    write.replace(at, length, std::string("CAST(:") + kWriteBatchKey + " AS INTEGER)");
  return write;
}

// With `each_key`, every part written returns a row with its PART_NO and the
// KEY_NO it took (the keys of a generator others use too need not follow one
// another), and a refused part's row ends the rows.
inline constexpr const char* kWriteBatchPart = "PART_NO";

inline std::string WriteBatchOf(const std::string& write, const std::string& table,
                                const std::vector<std::string>& params, int parts, bool each_key = false) {
  std::string head = "EXECUTE BLOCK (" + std::string(kWriteBatchCount) + " INTEGER = :" + kWriteBatchCount;
  std::string body;
  size_t length = 0;
  const size_t generator = GeneratorCall(write, &length);
  for (int n = 1; n <= parts; ++n) {
    const std::string p = "P" + std::to_string(n) + "_";
    std::string part = write;
    std::string key;
    if (generator != std::string::npos) {
      key = std::string(kWriteBatchKey) + " = NULL;\r\n" + kWriteBatchKey + " = " + write.substr(generator, length) +
            ";\r\n";
      part.replace(generator, length, std::string(":") + kWriteBatchKey);
    }
    for (const auto& name : params) {
      head += ",\r\n" + p + name + " TYPE OF COLUMN " + table + "." + name + " = :" + p + name;
      part = RenameParam(part, name, p + name);
    }
    const std::string number = std::to_string(n);
    const std::string part_no = each_key ? std::string(kWriteBatchPart) + " = " + number + "; " : "";
    body += "IF (:" + std::string(kWriteBatchCount) + " >= " + number + ") THEN BEGIN\r\n" + key + part + ";\r\n" +
            (each_key ? part_no + "SUSPEND;\r\n" : "") + "WHEN ANY DO BEGIN " + kWriteBatchFailed + " = " + number +
            "; " + part_no + "SUSPEND; EXIT; END\r\nEND\r\n";
  }
  return head + ")\r\nRETURNS (" + kWriteBatchFailed + " INTEGER, " + kWriteBatchKey + " INTEGER" +
         (each_key ? std::string(", ") + kWriteBatchPart + " INTEGER" : "") + ")\r\nAS\r\nBEGIN\r\n" +
         kWriteBatchFailed + " = 0;\r\n" + body + (each_key ? "" : "SUSPEND;\r\n") + "END";
}

// Target: the compared columns of the tests before a write, described (no
// row read): where each is an exact integer, the run's own writes answer
// the tests (see RunPlan::answer_warning_tests).
inline constexpr const char* kTestedColumns =
    "SELECT U.SKOD AS UYARI_SKOD, E.SKOD AS ENDIKASYON_SKOD, E.ENDID AS ENDIKASYON_ENDID, T.SKOD AS TESHIS_SKOD\r\n"
    "FROM URUNUYARI U, ENDIKASYON E, URUNTESHIS T";

// Target, in the runs in one transaction: an indication name's
// registration that answers with the key it took, so that the lookup right
// after it is answered without asking (RunPlan::local_names).
inline const std::string kQINSSTOKTANIM_Key = std::string(kQINSSTOKTANIM) + "\r\nRETURNING KAYNO";

// Target: how STOKTANIM.ADI compares: its character set and collation
// (0: the set's own, which compares the characters as they are, blanks at
// the end aside) and its type.
inline constexpr const char* kNameCollation =
    "SELECT COALESCE(RF.RDB$COLLATION_ID, F.RDB$COLLATION_ID, 0) AS COLLATION_ID,\r\n"
    "COALESCE(F.RDB$CHARACTER_SET_ID, 0) AS CHARACTER_SET_ID, F.RDB$FIELD_TYPE AS FIELD_TYPE\r\n"
    "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\r\n"
    "WHERE RF.RDB$RELATION_NAME = 'STOKTANIM' AND RF.RDB$FIELD_NAME = 'ADI'";

// Target: which of the tested tables are plain tables whose every row the
// run writes can be read back: no view, no temporary table, no computed
// column (an expression of the pharmacy's that may fail on a row, as a test
// that reads the row would), no text column whose default the connection's
// WIN1254 may not be able to show (of a character set other than WIN1254,
// NONE, OCTETS and ASCII).
inline constexpr const char* kPlainTestedTables =
    "SELECT TRIM(R.RDB$RELATION_NAME) AS T FROM RDB$RELATIONS R\r\n"
    "WHERE R.RDB$RELATION_NAME IN ('URUNUYARI', 'ENDIKASYON', 'URUNTESHIS', 'STOKTANIM')\r\n"
    "AND R.RDB$VIEW_BLR IS NULL AND COALESCE(R.RDB$RELATION_TYPE, 0) = 0\r\n"
    "AND NOT EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS F JOIN RDB$FIELDS D ON D.RDB$FIELD_NAME = F.RDB$FIELD_SOURCE\r\n"
    "WHERE F.RDB$RELATION_NAME = R.RDB$RELATION_NAME AND (D.RDB$COMPUTED_BLR IS NOT NULL\r\n"
    "OR ((F.RDB$DEFAULT_VALUE IS NOT NULL OR D.RDB$DEFAULT_VALUE IS NOT NULL) AND D.RDB$FIELD_TYPE IN (14, 37, 261)\r\n"  // CHAR, VARCHAR, BLOB
    "AND COALESCE(D.RDB$CHARACTER_SET_ID, 0) NOT IN (0, 1, 2, 55))))";  // NONE, OCTETS, ASCII, WIN1254

// Target: one run at a time per database, from whichever computer. A run's
// transaction reserves for protected write the tables the purge empties
// whole (RunLock): another run's, or a check's, reservation then fails at
// once, and so does any other transaction's write to them; reading them stays
// free. Nothing of the pharmacy's schema is added for it, and the server
// frees the reservation with a connection that ends or dies.
inline constexpr const char* kRunReservedTables[] = {"URUNUYARI", "URUNTESHIS", "ENDIKASYON"};
// The holder's mark, a variable of its own attachment, so that a refused run
// can tell who holds the reservation: "transfer" or "check", a blank, the
// server's time of the run's start (HH:MM). Only the server's monitoring
// tables show it, to SYSDBA, the database's owner and the same user name.
inline constexpr const char* kSetRunMark =
    "SELECT RDB$SET_CONTEXT('USER_SESSION', 'AKTARIM_RUN', CAST(:KIND AS VARCHAR(10)) || ' ' ||\r\n"
    "LPAD(EXTRACT(HOUR FROM CURRENT_TIMESTAMP), 2, '0') || ':' ||\r\n"
    "LPAD(EXTRACT(MINUTE FROM CURRENT_TIMESTAMP), 2, '0')) AS SET_ FROM RDB$DATABASE";
inline constexpr const char* kClearRunMark =
    "SELECT RDB$SET_CONTEXT('USER_SESSION', 'AKTARIM_RUN', NULL) AS SET_ FROM RDB$DATABASE";
inline constexpr const char* kRunMarkHolders =
    "SELECT A.MON$REMOTE_HOST AS HOST, A.MON$REMOTE_ADDRESS AS ADDRESS, V.MON$VARIABLE_VALUE AS MARK,\r\n"
    "(SELECT B.MON$REMOTE_HOST FROM MON$ATTACHMENTS B WHERE B.MON$ATTACHMENT_ID = CURRENT_CONNECTION) AS OWN_HOST\r\n"
    "FROM MON$CONTEXT_VARIABLES V JOIN MON$ATTACHMENTS A ON A.MON$ATTACHMENT_ID = V.MON$ATTACHMENT_ID\r\n"
    "WHERE V.MON$VARIABLE_NAME = 'AKTARIM_RUN' AND V.MON$ATTACHMENT_ID <> CURRENT_CONNECTION";

}  // namespace catalogue
