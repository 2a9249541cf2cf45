#pragma once
// Runs a piece of code in a child process under ptrace, sees every system call it makes and
// can kill it, or fail one call with an error, at the entry of any of them. x86-64 Linux.
//
// The child's calls are numbered from 0 in the order they are made; the last call seen is
// an end mark made after the code returns, so a kill there is a kill after its last call.

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace test {

#if defined(__x86_64__) && defined(__linux__)
inline constexpr bool kCanTrace = true;
#else
inline constexpr bool kCanTrace = false;
#endif

// System call numbers no kernel knows: they return ENOSYS and mark the traced stretch.
inline constexpr long kBeginMark = 0x5a5a0001;
inline constexpr long kEndMark = 0x5a5a0002;

struct Syscall {
  long number = 0;
  std::array<uint64_t, 6> args{};
  int64_t result = 0;  // as the kernel returned it: -errno on failure
};

struct Decision {
  enum { kGoOn, kKill, kFail } verdict = kGoOn;
  int error = 0;  // for kFail: the call returns -1 with this errno without being made
};

struct Traced {
  bool killed = false;  // by the decision; otherwise the child ran to its end
  bool sound = false;   // the child exited normally, or was killed as decided
  std::vector<Syscall> calls;
};

// Runs body in a child process; decide sees each call's number and arguments at its entry.
inline Traced trace(const std::function<void()>& body,
                    const std::function<Decision(const Syscall&, size_t index)>& decide) {
  Traced traced;
#if defined(__x86_64__) && defined(__linux__)
  const pid_t child = ::fork();
  if (child == 0) {
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    ::syscall(kBeginMark);
    body();
    ::syscall(kEndMark);
    ::_exit(0);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return traced;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool inside = false;
  bool failing = false;  // the call under way is to return an error
  int error = 0;
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, signal);
    signal = 0;
    if (::waitpid(child, &status, 0) != child) return traced;
    if (WIFEXITED(status)) {
      traced.sound = WEXITSTATUS(status) == 0;
      return traced;
    }
    if (WIFSIGNALED(status)) return traced;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);  // passed on
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info) <= 0) return traced;
    if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
      user_regs_struct regs{};
      if (failing && ::ptrace(PTRACE_GETREGS, child, nullptr, &regs) == 0) {
        regs.rax = static_cast<uint64_t>(-static_cast<int64_t>(error));
        ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
        info.exit.rval = -error;
      }
      failing = false;
      if (inside && !traced.calls.empty()) traced.calls.back().result = info.exit.rval;
      continue;
    }
    if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
    const long number = static_cast<long>(info.entry.nr);
    if (number == kBeginMark) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    Syscall call{.number = number};
    for (size_t i = 0; i < call.args.size(); ++i) call.args[i] = info.entry.args[i];
    traced.calls.push_back(call);
    const Decision decision = decide(call, traced.calls.size() - 1);
    if (number == kEndMark) inside = false;
    if (decision.verdict == Decision::kKill) {
      ::kill(child, SIGKILL);
      while (::waitpid(child, &status, 0) == child && !WIFEXITED(status) && !WIFSIGNALED(status)) {
      }
      traced.killed = traced.sound = true;
      return traced;
    }
    if (decision.verdict == Decision::kFail) {
      user_regs_struct regs{};
      ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
      regs.orig_rax = static_cast<uint64_t>(-1);  // no call at all
      ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
      failing = true;
      error = decision.error;
    }
  }
#else
  (void)body;
  (void)decide;
  return traced;
#endif
}

}  // namespace test
