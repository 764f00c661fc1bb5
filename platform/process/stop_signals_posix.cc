#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include "platform/process/stop_signals.h"

namespace zantivo {

// Every signal whose default is to end the process and that another program
// may send a door: a board's hang-up, a sysop's kill, a shell's Ctrl-C or
// Ctrl-\, a stray timer, a CPU limit. The crash signals (SIGSEGV and the
// like) are left alone: they mean the door itself is broken.
const int kStopSignals[kStopSignalCount] = {
    SIGHUP,  SIGTERM,   SIGINT,  SIGQUIT, SIGUSR1,
    SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
};

namespace {

volatile sig_atomic_t g_stop_signal = 0;
bool g_installed = false;
sigset_t g_wait_mask;

void OnStopSignal(int signal_number) {
  if (g_stop_signal == 0) g_stop_signal = signal_number;
}

}  // namespace

void InstallStopSignals(std::span<const int> signals) {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : signals) {
    sigaction(s, &action, nullptr);
    sigaddset(&stop, s);
  }
  sigprocmask(SIG_BLOCK, &stop, &g_wait_mask);
  for (int s : signals) sigdelset(&g_wait_mask, s);
  g_installed = true;
}

int StopSignalReceived() { return g_stop_signal; }

int PollLettingInStops(struct pollfd* fds, int count, int64_t timeout_ms) {
  if (g_stop_signal != 0) return 0;
  struct timespec timeout;
  struct timespec* limit = nullptr;
  if (timeout_ms >= 0) {
    timeout = {static_cast<time_t>(timeout_ms / 1000),
               static_cast<long>(timeout_ms % 1000) * 1000000L};
    limit = &timeout;
  }
  int ready = ::ppoll(fds, static_cast<nfds_t>(count), limit,
                      g_installed ? &g_wait_mask : nullptr);
  if (ready < 0 && errno == EINTR) return 0;
  return ready;
}

}  // namespace zantivo
