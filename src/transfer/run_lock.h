#pragma once
// One transfer at a time per database, from whichever computer, front end or
// mode: a run (or a check) holds the target's payment information tables
// reserved for protected write from before it changes anything until it
// ends (catalogue::kRunReservedTables), and marks its attachment as their
// holder. A second run's reservation fails at once; where the holder's mark
// shows it is another run, that run is refused with nothing changed and the
// first goes on undisturbed. The server keeps the reservation with the
// connection: a holder that is killed, powered off or cut from the network
// frees it as soon as the server sees its connection gone.
//
// Where the reservation fails and no mark is seen (another program holds a
// write to one of the tables, or a run under another user name, whose mark
// the server shows only to SYSDBA and the owner), the run goes on without
// it, as runs always did: its purge then meets what the other holds. A run
// holding the reservation lets no other write those tables, so that purge
// fails and changes nothing; a program's commit-retained write of long ago
// (which keeps its table's lock but no row's) lets it through.
//
// Apart from the engine because the reservation is a property of the run's
// transaction, taken and given back around the run however it ends.
#include <string>

#include "db/statement.h"
#include "transfer/connections.h"

namespace transfer {

class RunLock {
 public:
  explicit RunLock(Connections& connections);
  // The run's end, after a Take: what IBTR still holds uncommitted is rolled
  // back and IBTR started afresh without the reservation
  // (Connections::ReleaseAfterRun); the mark goes.
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  enum class Outcome {
    kTaken,      // reserved and marked
    kRefused,    // another run or check holds it: Refusal() says which and where
    kNotTaken,   // held by a connection that shows no mark: the run goes on without
  };
  // For a run (`check`: for a check). Any error of the target other than the
  // reservation's conflict is thrown, with IBTR active as before.
  Outcome Take(bool check);
  const std::string& Refusal() const { return refusal_; }

 private:
  // Who holds the reservation, as the server's monitoring tables tell it to
  // this user, in the operator's words; empty where they show no mark.
  std::string DescribeHolder();

  Connections& connections_;
  fb::Statement QRUNMARK;
  bool engaged_ = false;
  bool marked_ = false;
  std::string refusal_;
};

}  // namespace transfer
