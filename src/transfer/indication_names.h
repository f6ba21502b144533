#pragma once
// The indication names: STOKTANIM's rows of TIP 4, which the indication
// stage's links (ENDIKASYON.ENDID) point to by their key (KAYNO). A name's
// key is looked up (QKONTROL), and where the name is missing it is
// registered (QINSSTOKTANIM) and its key taken. In one transaction, as the
// run plan says: looked up by batches of the names the walk reaches next, a
// registration answering with its key (QINSSTOKTANIMKEY), and the names of
// the rows ahead registered together (QREGISTERAHEAD). Apart because a
// registration changes what the next lookups answer, and only this class
// keeps track of that.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "db/statement.h"
#include "transfer/connections.h"
#include "transfer/lookup_batch.h"
#include "transfer/one_off_questions.h"
#include "transfer/run_plan.h"
#include "transfer/stage_walk.h"
#include "transfer/stock_lookup.h"
#include "transfer/writer.h"

namespace transfer {

class IndicationNames {
 public:
  // `questions`: the target's one-off questions; `stocks`: the stock lookup
  // whose last batch tells which rows ahead reach a stock item; `writer`:
  // where a refused registration is reported, as a failed write of its row.
  IndicationNames(Connections& connections, OneOffQuestions& questions, const StockLookup& stocks, Writer& writer);

  // Before a run: the statements the plan needs prepared; nothing of an
  // earlier run's registrations is remembered.
  void Start(const RunPlan& plan);
  // Before the purge: the registration, and the lookup, prepared.
  void PrepareRegistration();
  void PrepareLookup();
  // A stage's start: the last batch's answers dropped; for the indication
  // stage (`walk`: its walk; null for another stage), the names it reaches
  // next read ahead where the plan batches the lookups.
  void BeginStage(StageWalk* walk);
  // A stage's end: the walk no longer read ahead.
  void EndStage();

  // The key of the indication `name` (trimmed, WIN1254) for the walk's `row`
  // (numbered as StageWalk counts them), registered first when it is
  // missing; nothing when its registration was refused (and reported as a
  // failed write of the row).
  std::optional<std::int32_t> FindIndicationId(const Row& row, const std::string& name);

 private:
  // The name's key when a row of TIP 4 carries it.
  std::optional<std::int32_t> LookUp(const std::string& name);
  // A missing name registered, in one transaction where names are kept
  // locally: its key, taken by the registration itself.
  std::optional<std::int32_t> Register(const Row& row, const std::string& name);
  // The names the next rows register, registered now in one statement; the
  // key of `name`'s, or nothing (then it is registered on its own).
  std::optional<std::int32_t> RegisterAhead(const std::string& name, long row);
  std::int32_t Registered(const std::string& name, std::int32_t key);

  OneOffQuestions& questions_;
  const StockLookup& stocks_;
  Writer& writer_;
  RunPlan plan_;
  bool register_ahead_ = false;  // the plan's, until the server refuses it

  fb::Statement QKONTROL;            // the name's lookup, its text set before each use
  fb::Statement QINSSTOKTANIM;       // the registration
  fb::Statement QINSSTOKTANIMKEY;    // the registration, answering with its key
  fb::Statement QINSSTOKTANIMBOUND;  // the registration with a key taken before
  fb::Statement QREGISTERAHEAD;      // the registrations of the rows ahead

  // The names in batches of those the indication walk reaches next. A name
  // found stays found; that a name was not found holds only until the run
  // registers a name.
  LookupBatch name_batch_;
  ReadAhead name_ahead_;
  std::uint64_t registrations_ = 0;
  std::uint64_t name_batch_registrations_ = 0;
  // The indication walk, whose rows ahead plan the registrations ahead; a
  // registration refused there, with the key it took, waits for its row.
  StageWalk* walk_ = nullptr;
  std::optional<std::pair<std::string, std::int32_t>> refused_registration_;
};

}  // namespace transfer
