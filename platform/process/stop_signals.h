#ifndef ZANTIVO_PLATFORM_PROCESS_STOP_SIGNALS_H_
#define ZANTIVO_PLATFORM_PROCESS_STOP_SIGNALS_H_

#include <cstdint>
#include <span>

struct pollfd;

namespace zantivo {

// The signals that end the door. Each one only sets a flag; they stay
// blocked except inside PollLettingInStops, so one that arrives between a
// check of the flag and the wait still wakes the wait, and no other call is
// ever interrupted half-way.
inline constexpr int kStopSignalCount = 10;
extern const int kStopSignals[kStopSignalCount];

// Installs the handlers and blocks `signals`, the door's stop signals
// unless a program names its own (the sysop's console leaves on three);
// ignores SIGPIPE and SIGXFSZ, so that a write to a closed line or beyond a
// size limit fails with an error instead of killing the program. Call once,
// before anything that can block.
void InstallStopSignals(std::span<const int> signals = kStopSignals);

// The stop signal received first, or 0.
int StopSignalReceived();

// ppoll(2) over `fds` for at most `timeout_ms` (negative: no limit), with
// the stop signals let in. Every wait that may be long is one of these (a
// lock another process holds is tried between pauses here), so the stop
// signals are never open anywhere else. Before InstallStopSignals the
// signal mask is left as it is. Returns what ppoll returns; 0 also when a
// stop signal cut the wait short, so callers test StopSignalReceived.
int PollLettingInStops(struct pollfd* fds, int count, int64_t timeout_ms);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_PROCESS_STOP_SIGNALS_H_
