// Runs work in a forked child under memory and time limits, and reads its reply over a pipe.

#include "import/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <thread>

#include "io/binary_file.h"

namespace stripconv {

namespace {

constexpr int kReplyFd = 3;
constexpr int kMemoryExit = 3;
constexpr int kFailureExit = 4;
constexpr size_t kReadChunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

// Sanitizer builds map terabytes of shadow memory before main; their limit
// counts from what is mapped at the fork, so that the import still gets its
// allowance (large allocations are then bounded, small ones come from the
// sanitizer's own reserve).
uint64_t MappedBytesAtFork() {
#if defined(__SANITIZE_ADDRESS__)
  unsigned long long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
#else
  return 0;
#endif
}

void CloseAllBut(int keep) {
  for (int fd = 0; fd < keep; ++fd) ::close(fd);
  if (::close_range(static_cast<unsigned>(keep) + 1, ~0u, 0) == 0) return;
  rlimit files{};
  const rlim_t last = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                          ? std::min<rlim_t>(files.rlim_cur, 1 << 20)
                          : 1 << 16;
  for (rlim_t fd = static_cast<rlim_t>(keep) + 1; fd < last; ++fd) ::close(static_cast<int>(fd));
}

// Never above the hard limit the process already has, which it cannot raise.
void SetLimit(int resource, uint64_t bytes) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return;
  const rlim_t wanted = static_cast<rlim_t>(bytes);
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max = wanted;
  ::setrlimit(resource, &limit);
}

[[noreturn]] void RunChild(int replyFd, pid_t parent, uint64_t addressSpace,
                           const std::function<std::vector<uint8_t>()>& work) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kFailureExit);  // the parent died before the prctl
  if (replyFd != kReplyFd) {
    if (::dup2(replyFd, kReplyFd) < 0) ::_exit(kFailureExit);
    replyFd = kReplyFd;
  }
  CloseAllBut(kReplyFd);
  ::signal(SIGPIPE, SIG_DFL);
  // A crash on a bad file leaves no core behind, also where cores go to a program.
  SetLimit(RLIMIT_CORE, 0);
  ::prctl(PR_SET_DUMPABLE, 0);
  SetLimit(RLIMIT_FSIZE, 0);  // the import reads; it never writes a file
  if (addressSpace > 0) SetLimit(RLIMIT_AS, addressSpace);
  // Every failed allocation ends the child at once, also where a library
  // would catch std::bad_alloc and carry on half-built.
  std::set_new_handler([] { ::_exit(kMemoryExit); });
  std::vector<uint8_t> reply;
  try {
    reply = work();
  } catch (const std::bad_alloc&) {
    ::_exit(kMemoryExit);
  } catch (...) {
    ::_exit(kFailureExit);
  }
  ::_exit(WriteAllToDescriptor(replyFd, reply.data(), reply.size()) ? 0 : kFailureExit);
}

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
}

enum class ReadEnd { kEof, kTimeout, kTooLarge };

ReadEnd ReadReply(int fd, Clock::time_point deadline, uint64_t cap, std::vector<uint8_t>& reply) {
  for (;;) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return ReadEnd::kTimeout;
    if (ready < 0) return ReadEnd::kEof;
    const size_t old = reply.size();
    reply.resize(old + kReadChunk);
    const ssize_t got = ::read(fd, reply.data() + old, kReadChunk);
    const int error = errno;
    reply.resize(old + static_cast<size_t>(std::max<ssize_t>(got, 0)));
    if (got < 0 && error == EINTR) continue;
    if (got <= 0) return ReadEnd::kEof;
    if (reply.size() > cap) return ReadEnd::kTooLarge;
  }
}

// After the end of its reply the child is about to exit; it gets what is left
// of its time to do so.
bool WaitUntil(pid_t pid, Clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) {
      status = -1;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void Kill(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ChildOutcome RunInChild(const ChildLimits& limits, const std::function<std::vector<uint8_t>()>& work) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.detail = errno;
    return outcome;
  }
  const uint64_t addressSpace = limits.memoryBytes == 0 ? 0 : limits.memoryBytes + MappedBytesAtFork();
  const pid_t parent = ::getpid();
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.detail = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], parent, addressSpace, work);
  }
  ::close(fds[1]);
  const ReadEnd end = ReadReply(fds[0], deadline, limits.maxReplyBytes, outcome.reply);
  ::close(fds[0]);
  int status = 0;
  if (end != ReadEnd::kEof || !WaitUntil(pid, deadline, status)) {
    Kill(pid);
    outcome.reply.clear();
    outcome.ending = end == ReadEnd::kTooLarge ? ChildEnding::kReplyTooLarge : ChildEnding::kTimeout;
    return outcome;
  }
  if (status == -1) {
    // Reaped elsewhere (SIGCHLD ignored by the program): the reply's framing
    // alone tells whether it is whole.
    outcome.ending = outcome.reply.empty() ? ChildEnding::kExitStatus : ChildEnding::kReplied;
    outcome.detail = outcome.reply.empty() ? -1 : 0;
  } else if (WIFSIGNALED(status)) {
    outcome.ending = ChildEnding::kSignal;
    outcome.detail = WTERMSIG(status);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.ending = ChildEnding::kReplied;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kMemoryExit) {
    outcome.ending = ChildEnding::kMemory;
  } else {
    outcome.ending = ChildEnding::kExitStatus;
    outcome.detail = WEXITSTATUS(status);
  }
  if (outcome.ending != ChildEnding::kReplied) outcome.reply.clear();
  return outcome;
}

}  // namespace stripconv
