// Imports a scene in a child process and turns each way it can end into one message.

#include "import/import_sandbox.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <new>

#include "import/child_process.h"
#include "import/import_reply.h"
#include "import/library_text.h"

namespace stripconv {

namespace {

// A reply's message holds our own words around pieces of library text that
// are already cut; this only keeps a corrupted child from printing pages.
constexpr size_t kMaxReplyLine = 1000;
constexpr uint64_t kUnlimitedReplyBytes = uint64_t{4} << 30;

std::string SignalName(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

ChildLimits LimitsOf(const ImportOptions& options) {
  ChildLimits limits;
  limits.memoryBytes = std::min<uint64_t>(options.memoryLimitMib, uint64_t{1} << 40) << 20;
  // A year stands for no limit.
  limits.timeout = options.timeoutSeconds > 0 ? std::chrono::seconds(options.timeoutSeconds)
                                              : std::chrono::seconds(int64_t{365} * 24 * 3600);
  // The child cannot have built more than its address space holds.
  limits.maxReplyBytes = limits.memoryBytes > 0 ? limits.memoryBytes : kUnlimitedReplyBytes;
  return limits;
}

std::string EndingMessage(const ChildOutcome& outcome, const ImportOptions& options) {
  switch (outcome.ending) {
    case ChildEnding::kSignal:
      if (outcome.detail == SIGKILL) return "the import was killed (SIGKILL)";
      return "the import library crashed on this file (" + SignalName(outcome.detail) + ")";
    case ChildEnding::kTimeout:
      return "the import did not finish within " + std::to_string(options.timeoutSeconds) +
             " s; --import-timeout S allows longer";
    case ChildEnding::kMemory:
      return "the import needs more than its " + std::to_string(options.memoryLimitMib) +
             " MiB of memory; --import-memory MIB allows more";
    case ChildEnding::kExitStatus:
      return "the import ended with exit status " + std::to_string(outcome.detail) + " and no reply";
    case ChildEnding::kReplyTooLarge: return "the import's reply is larger than its memory limit";
    case ChildEnding::kNotStarted:
      return std::string("the import could not be started: ") + std::strerror(outcome.detail);
    case ChildEnding::kReplied: break;
  }
  return {};
}

std::vector<uint8_t> ImportInChild(const std::string& path, const ImportOptions& options) {
  ImportResult result;
  Status status;
  try {
    status = ImportScene(path, options, result);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    status = Status::Fail(path, "cannot be imported: " + PrintableText(error.what()));
  }
  return EncodeImportReply(status, result);
}

}  // namespace

Status ImportSceneIsolated(const std::string& path, const ImportOptions& options, ImportResult& result) {
  result = {};
  const ChildOutcome outcome = RunInChild(LimitsOf(options), [&] { return ImportInChild(path, options); });
  if (outcome.ending != ChildEnding::kReplied) return Status::Fail(path, EndingMessage(outcome, options));
  Status status;
  std::string error;
  if (!DecodeImportReply(outcome.reply, status, result, error)) {
    return Status::Fail(path, "the import's reply is malformed: " + error);
  }
  if (!status.ok()) {
    result = {};
    // The scene is named as the caller gave it, whatever file the child names.
    return Status::Fail(path, PrintableText(status.message, kMaxReplyLine));
  }
  for (std::string& warning : result.warnings) warning = PrintableText(warning, kMaxReplyLine);
  return Status::Ok();
}

}  // namespace stripconv
