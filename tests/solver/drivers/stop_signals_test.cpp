// The signals that stop a run: the first of SIGINT, SIGTERM and SIGHUP asks the run to stop after
// its cycle; a second one, of any of the three, ends the process at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "solver/drivers/solution_driver.hpp"

namespace kes::solver {
namespace {

bool default_action(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

TEST(StopSignals, FirstAsksTheRunToStopAndASecondEndsItAtOnce) {
  for (int first : {SIGINT, SIGTERM, SIGHUP}) {
    for (int second : {SIGINT, SIGTERM, SIGHUP}) {
      std::fflush(nullptr);
      const pid_t pid = ::fork();
      if (pid == 0) {
        const StopSignals signals;
        if (interrupt_requested()) ::_exit(10);
        ::raise(first);  // handled: the run goes on to the end of its cycle
        if (!interrupt_requested() || signals.received() != first) ::_exit(11);
        for (int s : {SIGINT, SIGTERM, SIGHUP})
          if (!default_action(s)) ::_exit(12);
        ::raise(second);  // ends the process here
        ::_exit(0);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status)) << first << " then " << second << ": exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), second) << first << " then " << second;
    }
  }
  // The handlers go with the object: the previous ones are back.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, nullptr);
  { const StopSignals signals; }
  struct sigaction now {};
  sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace kes::solver
