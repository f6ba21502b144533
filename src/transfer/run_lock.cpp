#include "transfer/run_lock.h"

#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "db/text.h"
#include "transfer/catalogue.h"
#include "transfer/texts.h"

namespace transfer {

namespace {
constexpr std::chrono::milliseconds kReservationPatience{3000};
constexpr std::chrono::milliseconds kRetryWait{100};
}  // namespace

RunLock::RunLock(Connections& connections)
    : connections_(connections), QRUNMARK(connections.target().Statement()) {}

RunLock::~RunLock() {
  if (!engaged_) return;
  connections_.ReleaseAfterRun();
  if (!marked_) return;
  // The attachment stays (the window keeps the target open): its mark goes,
  // or a refused run elsewhere would name a holder that holds nothing.
  try {
    if (connections_.target_transaction().Active()) {
      QRUNMARK.Close();
      QRUNMARK.SetText(catalogue::kClearRunMark);
      QRUNMARK.OpenSingleton();
      QRUNMARK.Close();
    }
  } catch (const std::exception&) {
    // The connection is gone, and its mark with it.
  }
}

RunLock::Outcome RunLock::Take(bool check) {
  const std::vector<std::string> tables(std::begin(catalogue::kRunReservedTables),
                                        std::end(catalogue::kRunReservedTables));
  // A run's holder that has just died (a program killed a moment ago) keeps
  // the reservation, and its mark, until the server has noticed its
  // connection gone: while a mark is seen, asked again for a little while
  // before the refusal counts. Without a mark the answer is at once.
  const auto give_up = std::chrono::steady_clock::now() + kReservationPatience;
  for (;;) {
    try {
      connections_.ReserveForRun(tables);
      break;
    } catch (const fb::Error& e) {
      if (!fb::IsLockConflict(e)) throw;
      // IBTR is active again, without the reservation, in a new transaction:
      // the monitoring tables answer afresh.
      engaged_ = true;
      refusal_ = DescribeHolder();
      if (refusal_.empty()) return Outcome::kNotTaken;
      if (std::chrono::steady_clock::now() >= give_up) return Outcome::kRefused;
      std::this_thread::sleep_for(kRetryWait);
    }
  }
  refusal_.clear();
  engaged_ = true;
  QRUNMARK.Close();
  QRUNMARK.SetText(catalogue::kSetRunMark);
  QRUNMARK.SetParamText("KIND", check ? "check" : "transfer");
  QRUNMARK.OpenSingleton();
  QRUNMARK.Close();
  marked_ = true;
  return Outcome::kTaken;
}

std::string RunLock::DescribeHolder() {
  std::string host, address, mark, own_host;
  bool found = false;
  try {
    QRUNMARK.Close();
    QRUNMARK.SetText(catalogue::kRunMarkHolders);
    QRUNMARK.Open();
    if (!QRUNMARK.Eof()) {
      found = true;
      host = fb::Win1254ToUtf8(QRUNMARK.FieldText("HOST"));
      address = fb::Win1254ToUtf8(QRUNMARK.FieldText("ADDRESS"));
      mark = QRUNMARK.FieldText("MARK");
      own_host = fb::Win1254ToUtf8(QRUNMARK.FieldText("OWN_HOST"));
    }
    // The monitoring tables answer from a snapshot that lasts as long as
    // the transaction: the next run's start ends it.
    QRUNMARK.Close();
  } catch (const std::exception&) {
    // A name the code page cannot show, a server that will not tell: no
    // holder is known.
    found = false;
  }
  if (!found) return std::string();

  // The mark: "transfer" or "check", a blank, the start's time (HH:MM).
  const bool is_check = mark.rfind("check", 0) == 0;
  const size_t blank = mark.find(' ');
  const std::string since = blank == std::string::npos ? std::string() : mark.substr(blank + 1);
  // The port says nothing to an operator.
  if (const size_t slash = address.rfind('/'); slash != std::string::npos) address.erase(slash);
  std::string where;
  if (!host.empty() && host == own_host)
    where = "bu bilgisayarda";
  else if (!host.empty())
    where = host + (address.empty() ? std::string() : " (" + address + ")") + " bilgisayarında";
  else if (!address.empty())
    where = address + " adresindeki bilgisayarda";
  std::string text = is_check ? texts::kAnotherCheck : texts::kAnotherRun;
  if (!where.empty() || !since.empty()) {
    text += " (" + where;
    if (!since.empty()) text += std::string(where.empty() ? "" : ", ") + "başlangıç " + since;
    text += ")";
  }
  return text + ". " + texts::kAnotherRunAdvice;
}

}  // namespace transfer
