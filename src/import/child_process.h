#pragma once

// Runs a piece of work in a forked child under an address-space and a time
// limit, and collects the bytes it sends back. The caller treats those bytes
// as untrusted: the child may have been corrupted by what it read.

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace stripconv {

struct ChildLimits {
  uint64_t memoryBytes = uint64_t{2048} << 20;  // the child's address space; 0: no limit
  std::chrono::milliseconds timeout{120000};
  uint64_t maxReplyBytes = uint64_t{2048} << 20;
};

enum class ChildEnding {
  kReplied,        // exited normally after its reply; `reply` holds it
  kSignal,         // `detail` is the signal
  kTimeout,        // killed at the time limit
  kMemory,         // an allocation failed under the memory limit
  kExitStatus,     // exited with status `detail` without replying
  kReplyTooLarge,  // killed when its reply passed maxReplyBytes
  kNotStarted,     // pipe or fork failed; `detail` is errno
};

struct ChildOutcome {
  ChildEnding ending = ChildEnding::kNotStarted;
  int detail = 0;
  std::vector<uint8_t> reply;
};

// The work returns the reply. It runs with no descriptors but its pipe
// (stdin, stdout and stderr are closed), dies with its parent, and never
// returns into the caller: the child ends with _exit. Fork before any thread
// is started: only the calling thread exists in the child.
ChildOutcome RunInChild(const ChildLimits& limits, const std::function<std::vector<uint8_t>()>& work);

}  // namespace stripconv
