#pragma once
// The window program's end that is not its operator's close: SIGTERM (a
// desktop's logout or shutdown), SIGHUP (its terminal closed), Ctrl+C on the
// terminal it was started from, and on Windows the session's end (logoff,
// shutdown). Each is a stop as the operator's own ("Durdur" at the window's
// close): the run under way stops where it would, what the target holds
// uncommitted is rolled back, and the window closes, without a question and
// whatever box is open; what a box would have said (the state line among it)
// goes to standard error, and the program's exit status says whether a run
// was cut short. The same watch as the console's (platform::WatchInterrupts).
#include <chrono>

class TFrmAktarim;

namespace app {

// Call first in main: before QApplication and before the database client is
// loaded, so that no thread of theirs takes the signals. If the program has
// not ended by itself `deadline` after the first of them (a call that cannot
// be cancelled: a commit's answer, a connection to a server that does not
// answer), or at a second one, it ends at once, with what it knows of the
// target on standard error. Tests, which must not pass by ending, may have
// `at_deadline` called instead.
void WatchSessionEnd(std::chrono::milliseconds deadline = std::chrono::seconds(5), void (*at_deadline)() = nullptr);

// The window the end reaches: from its creation to its release (nullptr).
void SetSessionWindow(TFrmAktarim* window);

// Whether the end was asked for (before there was a window, too).
bool SessionEnding();

// The program has ended by itself (its main returns `status`): no deadline
// any more; another signal ends it at once with the same status.
void SessionEndDone(int status);

// Tests, which end one window after another: the end is forgotten, a signal
// is a first one again and boxes are shown again.
void ForgetSessionEnd();

}  // namespace app
