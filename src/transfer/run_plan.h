#pragma once
// The run plan: every decision about a run's fast paths, taken once before
// the purge and only read after, each field with its reason. Read from the
// run's mode and the target's catalogue in one place (ReadRunPlan); the parts
// that take a fast path are each told by a field here. Where the server then
// refuses a fast path (a batch statement it cannot prepare, a batch it will
// not run, a registration ahead whose row is not the walk's), that part goes
// back to single statements by itself: every fast path gives the rows the
// default mode's single statements give, so only the calls differ.
#include "transfer/one_off_questions.h"

namespace transfer {

// How a run commits. The stages and their rules are the same in every mode;
// only the commits differ.
enum class RunMode {
  // Every write committed on its own, the purge first: the program's way.
  kPerRowCommit,
  // The purge and every write in one transaction of the target, committed once
  // when the run completes; a run that does not complete leaves the target as
  // it was. A failed write still undoes only itself (a statement that fails
  // leaves nothing behind).
  kSingleTransaction,
  // As kSingleTransaction, but rolled back at the end: nothing is committed.
  kCheck,
};

struct RunPlan {
  // The mode: every write committed on its own (commit-retaining before and
  // after it), or the run in one transaction. Every fast path below but the
  // lookups' order needs one transaction: the default mode's rows are each
  // committed as the walk reaches them, which is what a stop leaves.
  bool one_transaction = false;

  // Whether BARKOD1 and BARKOD2 hold text: only a text column can be blank,
  // and a number is compared as a number (catalogue::BarcodeCondition). So
  // the stock lookups' texts.
  bool barcode1_is_text = true;
  bool barcode2_is_text = true;

  // In every mode, where SKOD is an exact number that no two stock items
  // can share (catalogue::kUniqueStockCode), the stock lookups order their
  // matches by SKOD+0 (catalogue::StockOrder): the same first row, without
  // walking the stock table in key order for every barcode. Where codes may
  // repeat, tied rows could come out in another order, so ORDER BY SKOD.
  bool sort_matches = false;

  // A write of the run may fire a trigger of the pharmacy's (an active one
  // on a table the run writes, or one of the database's at a transaction's
  // start, commit or rollback), which could then change what a lookup
  // answers or what an existence test finds: a stock item's barcode, an
  // indication name, a row the run did not write. Then the run's own writes
  // alone do not decide those answers, and nothing answered before a write
  // may stand for after it. Asked in one transaction only: the default mode
  // takes no fast path it would forbid.
  bool triggers_may_fire = false;

  // The stock and name lookups answered by batches of the keys the walk
  // reaches next, read ahead on cursors of their own (LookupBatch); and the
  // prescription types written in batches (their UPDATE is tested by
  // nothing). In one transaction where no trigger may fire: a batch answers
  // as the tables stood when it ran, and only a trigger could change that
  // (the run writes no barcode and no stock name).
  bool batch_lookups = false;

  // The stock lookups answered from one read of STOK (its codes, names and
  // barcodes, in the lookups' order), at the run's first lookup: with batch
  // lookups (one transaction, no trigger, so the run changes no code, name
  // or barcode after the read), sorted matches (a code no two items share,
  // so "the smallest code first" has one answer), STOK a plain table whose
  // four read columns are stored, not computed, and each barcode column a
  // CHAR or VARCHAR of NONE, OCTETS, ASCII or WIN1254 in the set's own
  // collation, where two values are equal exactly when their bytes are once
  // the shorter is padded (with blanks; OCTETS with zero bytes): on the
  // engine, every pair of single bytes and the padding were compared.
  // A value that could compare otherwise, or fail, in the server (a byte
  // outside printable ASCII, longer than a column holds) is looked up as
  // without the map, and so is every value where the read fails (a name the
  // connection cannot show: the lookup names the item only if it finds it).
  bool map_stock_lookups = false;
  // With the map: how each barcode column holds a value.
  struct BarcodeBytes {
    int length = 0;      // bytes
    char pad = ' ';      // what a shorter value is padded with
    bool octets_char = false;  // a CHAR of OCTETS, which the client would trim of blanks
  };
  BarcodeBytes barcode1_bytes, barcode2_bytes;

  // The tests before a write that the run answers from what it wrote, its
  // writes then going in batches (WriteBatch): a test compares the written
  // table's columns with the values the run binds (integers); where such a
  // column is an exact integer, a row matches exactly when the run wrote one
  // with those values, since after the purge, in one transaction and with no
  // trigger to write them, the run's own writes are all the rows those tables
  // hold for it. Another type (a text, a smaller integer that a code may not
  // fit) is compared by the server, and its writes go one at a time, so that
  // each test sees the writes before it. So are the rows of a table that a
  // test might not read back (not a plain table: catalogue::kPlainTestedTables,
  // where a computed column that fails on a row ends the run when the test
  // meets the row).
  bool answer_warning_tests = false;    // URUNUYARI.SKOD
  bool answer_link_tests = false;       // ENDIKASYON.SKOD and ENDID
  bool answer_diagnosis_tests = false;  // URUNTESHIS.SKOD

  // An indication name's registration answers the lookup after it with the
  // key it took, and a name waiting in a batch keeps its answer: without a
  // trigger, in a plain STOKTANIM, the lookup right after a registration
  // finds the row it wrote (the name was not there before, and the row holds
  // the very value the lookup compares). Where ADI compares characters as
  // they are (the character set's own collation, not OCTETS, a CHAR or
  // VARCHAR), what the registration changes for another name is known too:
  // nothing (the stage's names are trimmed of blanks, so two of them are the
  // same there exactly when their bytes are).
  bool local_names = false;

  // With local names: the names the next rows register, registered together
  // in one statement ahead of the walk, each taking its key from the
  // generator in the order the default mode's rows would
  // (IndicationNames::RegisterAhead).
  bool register_ahead = false;

  // In one transaction where a trigger may fire: a registration whose name
  // is then not found is undone to a savepoint, as the default mode's
  // rollback undoes it (only a trigger's write can make the name go missing).
  bool savepoint_registrations = false;
};

// The plan of a run in `mode`, read from the target's catalogue through its
// one-off questions; nothing but the catalogue is read.
RunPlan ReadRunPlan(RunMode mode, OneOffQuestions& target);

}  // namespace transfer
