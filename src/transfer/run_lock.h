#pragma once
// One transfer at a time per database, from whichever computer, front end or
// mode: a run (or a check) holds the target's payment information tables
// reserved for protected write from before it changes anything until it
// ends (catalogue::kRunReservedTables). A second run's reservation fails at
// once and that run is refused with nothing changed; the first is not
// disturbed. The server keeps the reservation with the connection: a holder
// that is killed, powered off or cut from the network frees it as soon as
// the server sees its connection gone. Apart from the engine because the
// reservation is a property of the run's transaction, taken and given back
// around the run however it ends.
#include <string>

#include "db/statement.h"
#include "transfer/connections.h"

namespace transfer {

class RunLock {
 public:
  explicit RunLock(Connections& connections);
  // Gives the reservation back (Connections::ReleaseAfterRun) if taken.
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the reservation for a run (`check`: for a check), marking this
  // connection as its holder. False when another connection holds the tables:
  // Refusal() then says who, as far as the server tells. Any other error of
  // the target is thrown, with IBTR active as before.
  bool Take(bool check);
  // The refusal's text for the operator, after Take returned false.
  const std::string& Refusal() const { return refusal_; }

 private:
  // Who holds the reservation, as the server's monitoring tables tell it to
  // this user, in the operator's words; the server's own text where they do
  // not tell.
  std::string DescribeHolder(const std::string& server_text);

  Connections& connections_;
  fb::Statement QRUNMARK;
  bool taken_ = false;
  std::string refusal_;
};

}  // namespace transfer
