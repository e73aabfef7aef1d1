/*
 * Turns a raw wait status into text for replies, using fixed lower-case signal names rather than
 * strsignal and exit codes as numbers, and tests for a zero exit.
 */
#include "platform/wait_status.h"

#include <signal.h>
#include <sys/wait.h>

namespace orvel {

namespace {

// Our own names: strsignal's wording differs between systems ("Killed" here,
// "Killed: 9" there), and these texts end up in replies.
const char* signalName(int sig) {
  switch (sig) {
    case SIGHUP: return "hangup";
    case SIGINT: return "interrupt";
    case SIGQUIT: return "quit";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "trace/breakpoint trap";
    case SIGABRT: return "aborted";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGKILL: return "killed";
    case SIGUSR1: return "user defined signal 1";
    case SIGSEGV: return "segmentation fault";
    case SIGUSR2: return "user defined signal 2";
    case SIGPIPE: return "broken pipe";
    case SIGALRM: return "alarm clock";
    case SIGTERM: return "terminated";
    case SIGXCPU: return "cputime limit exceeded";
    case SIGXFSZ: return "file size limit exceeded";
    // Signals without a name here come back as null, and the caller prints their number instead.
    default: return nullptr;
  }
}

}  // namespace

// An end by a signal and a nonzero exit both give false.
bool exitedWithZero(int waitStatus) { return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0; }

std::string describeWaitStatus(int waitStatus) {
  if (WIFEXITED(waitStatus)) return "exit status " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus)) {
    const int sig = WTERMSIG(waitStatus);
    const char* name = signalName(sig);
    std::string text = "signal: ";
    // For example, a child ended by SIGKILL reads "signal: killed", and one ended by an unnamed
    // signal reads "signal: signal N".
    text += name ? name : "signal " + std::to_string(sig);
#if defined(WCOREDUMP)
    if (WCOREDUMP(waitStatus)) text += " (core dumped)";
#endif
    return text;
  }
  // A status that is neither an exit nor a signal, such as a stop, shows its raw number.
  return "wait status " + std::to_string(waitStatus);
}

}  // namespace orvel
