// The import child: each way it can end, what it holds, the strict reading of
// its reply, and the printable form of library text.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "import/child_process.h"
#include "import/import_reply.h"
#include "import/import_sandbox.h"
#include "import/library_text.h"

namespace stripconv {
namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
// Runs small functions in a child process through RunInChild and checks how the parent describes
// the ending and what reply it hands back. What holds inside the child can be seen only through
// that reply, so some functions pack their findings into bytes that the test unpacks again. The
// reply tests then encode a sample import result, damage the bytes and expect the decoder to
// refuse them. The last tests join the pieces by comparing the isolated import with the direct one
// on installed models, and are skipped when those are missing.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Small enough that the hanging and the memory-hungry child end quickly. Tests below depend on the
// numbers: 512 MiB is read back from inside the child, and reply sizes are tried at 1 << 20 and
// one byte more.
ChildLimits ShortLimits() {
  ChildLimits limits;
  limits.memoryBytes = uint64_t{512} << 20;
  limits.timeout = 2s;
  limits.maxReplyBytes = 1 << 20;
  return limits;
}

// Writes the low byte first, so 512 becomes 00 02 00 00. The descriptor test copies the bytes
// straight back into 32-bit integers, which fits a little-endian machine.
std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(w >> (8 * k)));
  }
  return bytes;
}

TEST(ChildProcess, EveryEndingIsTold) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> work;
    ChildEnding ending;
    int detail;
  };
  // detail is the signal's number or the exit status, and 0 for endings that have neither. An
  // exception that leaves the work function is expected as exit status 4.
  const std::vector<Case> cases = {
      {"reply",
       [] {
         return std::vector<uint8_t>{1, 2, 3};
       },
       ChildEnding::kReplied, 0},
      {"segfault",
       [] {
         std::raise(SIGSEGV);
         return std::vector<uint8_t>{};
       },
       ChildEnding::kSignal, SIGSEGV},
      {"abort", []() -> std::vector<uint8_t> { std::abort(); }, ChildEnding::kSignal, SIGABRT},
      {"hang",
       []() -> std::vector<uint8_t> {
         // Sleeping uses almost no processor time, so only a limit on elapsed time can end this
         // child.
         for (;;) std::this_thread::sleep_for(1s);
       },
       ChildEnding::kTimeout, 0},
      {"exit", []() -> std::vector<uint8_t> { ::_exit(7); }, ChildEnding::kExitStatus, 7},
      {"exit after part of a reply",
       []() -> std::vector<uint8_t> {
         // Descriptor 3 is the child's end of the pipe. Status 9 would tell a failed write from
         // the intended case, in which four bytes arrive and the child still ends with 7.
         if (::write(3, "part", 4) != 4) ::_exit(9);
         ::_exit(7);
       },
       ChildEnding::kExitStatus, 7},
      {"exception", []() -> std::vector<uint8_t> { throw std::runtime_error("x"); }, ChildEnding::kExitStatus, 4},
      {"too large", [] { return std::vector<uint8_t>((1 << 20) + 1, 0); }, ChildEnding::kReplyTooLarge, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const ChildOutcome outcome = RunInChild(ShortLimits(), c.work);
    // The sanitizers catch SIGSEGV themselves and end the child their own way.
    if (!(kSanitized && c.detail == SIGSEGV)) {
      EXPECT_EQ(outcome.ending, c.ending);
      EXPECT_EQ(outcome.detail, c.detail);
    }
    // Far above the 2 s limit, so it fails only if the parent goes on waiting for a child that
    // should have been stopped.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Every ending but a full reply must come with no bytes, including the case that wrote "part"
    // before it left.
    const std::vector<uint8_t> reply =
        c.ending == ChildEnding::kReplied ? std::vector<uint8_t>{1, 2, 3} : std::vector<uint8_t>{};
    EXPECT_EQ(outcome.reply, reply);
  }
  // A reply of exactly the largest size still counts.
  const ChildOutcome full = RunInChild(ShortLimits(), [] { return std::vector<uint8_t>(1 << 20, 5); });
  // 1048576 bytes pass here, while the table's case with one byte more ends as too large.
  EXPECT_EQ(full.ending, ChildEnding::kReplied);
  EXPECT_EQ(full.reply.size(), size_t{1} << 20);
}

// A program that ignores SIGCHLD has its children reaped by the kernel; the
// whole reply still counts.
TEST(ChildProcess, ReplyCountsWhenTheChildIsReapedElsewhere) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  // The old action is saved and put back straight after the run, before the checks, so that later
  // tests can again learn how their children ended.
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  const ChildOutcome outcome = RunInChild(ShortLimits(), [] { return std::vector<uint8_t>{7, 8}; });
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(outcome.ending, ChildEnding::kReplied);
  EXPECT_EQ(outcome.reply, (std::vector<uint8_t>{7, 8}));
}

TEST(ChildProcess, AllocationPastTheAddressSpaceLimitIsTheMemoryEnding) {
  const ChildOutcome outcome = RunInChild(ShortLimits(), [] {
    // Keeping the pointers stops the blocks from being freed. Eight blocks of 64 MiB would fill
    // the 512 MiB alone, and the process itself needs room, so the eighth must fail at the latest.
    // The failure has to be told as the memory ending, not as exit status 4 like the other
    // exception.
    std::vector<std::unique_ptr<char[]>> hog;  // reserved, never touched
    for (;;) hog.emplace_back(new char[size_t{64} << 20]);
    // Not reached, but it gives the lambda the return type that RunInChild's work needs.
    return std::vector<uint8_t>{};
  });
  // The sanitizers' allocator reports its own out-of-memory and aborts.
  if (kSanitized && outcome.ending == ChildEnding::kSignal) GTEST_SKIP() << "sanitizer build";
  EXPECT_EQ(outcome.ending, ChildEnding::kMemory);
}

// The child reports, as its reply, the descriptors it holds, its limits and
// the signal it gets when its parent dies.
TEST(ChildProcess, HoldsOnlyItsPipeAndDiesWithItsParent) {
  const int extra = ::open("/dev/null", O_RDONLY);  // not inherited although open here
  ASSERT_GE(extra, 0);
  const ChildOutcome outcome = RunInChild(ShortLimits(), [] {
    std::vector<uint32_t> facts;
    // F_GETFD fails on a descriptor that is not open, so the loop lists the open ones among the
    // first 1024.
    for (int fd = 0; fd < 1024; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) facts.push_back(static_cast<uint32_t>(fd));
    }
    // Marks the end of the descriptor list, whose length is not known beforehand.
    facts.push_back(0xFFFFFFFF);
    int deathSignal = 0;
    ::prctl(PR_GET_PDEATHSIG, &deathSignal);
    facts.push_back(static_cast<uint32_t>(deathSignal));
    rlimit space{}, core{}, written{};
    ::getrlimit(RLIMIT_AS, &space);
    ::getrlimit(RLIMIT_CORE, &core);
    ::getrlimit(RLIMIT_FSIZE, &written);
    // Counted in MiB so that the value fits 32 bits: 512 MiB is reported as 512.
    facts.push_back(static_cast<uint32_t>(space.rlim_cur >> 20));
    facts.push_back(static_cast<uint32_t>(core.rlim_cur));
    facts.push_back(static_cast<uint32_t>(written.rlim_cur));
    facts.push_back(static_cast<uint32_t>(::prctl(PR_GET_DUMPABLE)));
    return Words(facts);
  });
  ::close(extra);
  ASSERT_EQ(outcome.ending, ChildEnding::kReplied);
  std::vector<uint32_t> facts(outcome.reply.size() / 4);
  std::memcpy(facts.data(), outcome.reply.data(), facts.size() * 4);
  // One descriptor, the marker and five facts. An inherited descriptor would make it eight, and
  // the assertion stops the test before the fixed positions below are read wrongly.
  ASSERT_EQ(facts.size(), 7u);
  EXPECT_EQ(facts[0], 3u);  // the pipe alone; stdin, stdout and stderr are closed
  EXPECT_EQ(facts[1], 0xFFFFFFFFu);
  // SIGKILL cannot be caught or ignored, so code running in the child cannot outlive the parent by
  // handling the signal.
  EXPECT_EQ(facts[2], static_cast<uint32_t>(SIGKILL));
  // AddressSanitizer reserves far more address space than 512 MiB, so this value is checked only
  // in a plain build.
  if (!kSanitized) {
    EXPECT_EQ(facts[3], 512u);
  }
  EXPECT_EQ(facts[4], 0u);
  EXPECT_EQ(facts[5], 0u);  // it may write no file
  EXPECT_EQ(facts[6], 0u);  // nor be read by a debugger or a core handler
}

// 0 asks for no memory limit: the child keeps the address space it was forked with.
TEST(ChildProcess, NoMemoryLimitLeavesTheAddressSpaceAsItWas) {
  // Read in the parent as the value to compare with, so the test also works where the test process
  // itself runs under a limit.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  ChildLimits limits = ShortLimits();
  limits.memoryBytes = 0;
  const ChildOutcome outcome = RunInChild(limits, [] {
    rlimit space{};
    ::getrlimit(RLIMIT_AS, &space);
    // 1 stands for no limit, as the infinite value does not fit 32 bits even in MiB. The expected
    // side uses the same rule.
    return Words({static_cast<uint32_t>(space.rlim_cur == RLIM_INFINITY ? 1 : space.rlim_cur >> 20)});
  });
  ASSERT_EQ(outcome.ending, ChildEnding::kReplied);
  EXPECT_EQ(outcome.reply,
            Words({static_cast<uint32_t>(before.rlim_cur == RLIM_INFINITY ? 1 : before.rlim_cur >> 20)}));
}

// The damage tests compute offsets from these contents, so the five model bytes and two skeleton
// bytes must stay in step with them. The empty and the non-ASCII warning test that lengths count
// bytes, and 0.25 is exact in binary, so it can be compared with ==.
ImportResult SampleResult() {
  ImportResult result;
  result.model = {1, 2, 3, 4, 5};
  result.skeleton = {9, 8};
  result.warnings = {"first", "", "third \xe2\x80\x94 with UTF-8"};
  result.filesRead = {"scene.gltf", "scene.bin"};
  result.scale = 0.25f;
  return result;
}

TEST(ImportReply, RoundTripsSuccessAndFailure) {
  Status status;
  ImportResult back;
  std::string error;
  // An empty status means success, so the result part is what has to come back.
  ASSERT_TRUE(DecodeImportReply(EncodeImportReply({}, SampleResult()), status, back, error)) << error;
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(back.model, SampleResult().model);
  EXPECT_EQ(back.skeleton, SampleResult().skeleton);
  EXPECT_EQ(back.warnings, SampleResult().warnings);
  EXPECT_EQ(back.filesRead, SampleResult().filesRead);
  EXPECT_EQ(back.scale, 0.25f);

  const Status failed = Status::Fail("a.obj", "cannot be imported: junk");
  ASSERT_TRUE(DecodeImportReply(EncodeImportReply(failed, {}), status, back, error)) << error;
  EXPECT_EQ(status.file, "a.obj");
  EXPECT_EQ(status.message, "cannot be imported: junk");
  // back still held the sample from the first round, so the decoder must clear it and not merely
  // leave it alone.
  EXPECT_TRUE(back.model.empty());

  // A failure without a message would read as a success with nothing in it.
  std::vector<uint8_t> silent = {'I', 'M', 'P', 'R', 0};
  for (const std::string& field : {std::string("a.obj"), std::string()}) {
    // Builds a string by hand: its length in eight bytes, low byte first, then its characters.
    // "a.obj" gives 05, seven zero bytes and the five letters; the empty message gives eight zero
    // bytes.
    for (int k = 0; k < 8; ++k) silent.push_back(static_cast<uint8_t>(field.size() >> (8 * k)));
    silent.insert(silent.end(), field.begin(), field.end());
  }
  EXPECT_FALSE(DecodeImportReply(silent, status, back, error));
  EXPECT_NE(error.find("failure without a message"), std::string::npos) << error;
}

TEST(ImportReply, EveryPrefixAndAnyTrailingOrWrongByteIsRefused) {
  for (const Status& status : {Status{}, Status::Fail("a.obj", "bad")}) {
    const std::vector<uint8_t> reply = EncodeImportReply(status, SampleResult());
    // Starts with no bytes at all and ends one byte short of the full reply, so a cut inside a
    // length, a string or a number is covered.
    for (size_t size = 0; size < reply.size(); ++size) {
      const std::vector<uint8_t> prefix(reply.begin(), reply.begin() + static_cast<ptrdiff_t>(size));
      Status decoded;
      ImportResult result;
      std::string error;
      EXPECT_FALSE(DecodeImportReply(prefix, decoded, result, error)) << size;
      EXPECT_FALSE(error.empty());
      // A refused reply must not show the caller a part already read. For the failing status this
      // means that decoded still says ok, so the return value has to be looked at first.
      EXPECT_TRUE(decoded.ok() && result.model.empty() && result.warnings.empty());
    }
    std::vector<uint8_t> longer = reply;
    longer.push_back(0);
    Status decoded;
    ImportResult result;
    std::string error;
    EXPECT_FALSE(DecodeImportReply(longer, decoded, result, error));
    EXPECT_NE(error.find("follow its end"), std::string::npos) << error;
  }
  // A length or count far past the reply, and an unknown kind.
  std::vector<uint8_t> reply = EncodeImportReply({}, SampleResult());
  struct Case {
    size_t offset;
    uint8_t value;
    const char* part;
  };
  // Four tag bytes and the kind put the model's length at 5. Its eight bytes and the five of the
  // model lead to 18, the skeleton's length. Another eight and two lead to 28, where the count of
  // warnings starts.
  const size_t modelLength = 5, skeletonLength = 13 + 5, warningCount = skeletonLength + 8 + 2;
  // Offset 7 is the highest byte of an eight-byte length, so 0x80 there adds 2^63 and 0x01 adds
  // 2^56. Offset 6 with 0x10 adds 2^52 to the count of warnings.
  for (const Case& c :
       {Case{4, 7, "kind 7"}, Case{modelLength + 7, 0x80, "model of"}, Case{skeletonLength + 7, 0x01, "skeleton of"},
        Case{warningCount + 6, 0x10, "warnings cannot fit"}}) {
    std::vector<uint8_t> bad = reply;
    bad[c.offset] = c.value;
    Status decoded;
    ImportResult result;
    std::string error;
    EXPECT_FALSE(DecodeImportReply(bad, decoded, result, error)) << c.part;
    EXPECT_NE(error.find(c.part), std::string::npos) << error;
  }
  // One warning more than the bytes left could hold at eight each is refused
  // before any is made room for.
  const size_t left = reply.size() - (warningCount + 8);
  std::vector<uint8_t> bad = reply;
  for (int k = 0; k < 8; ++k)
    bad[warningCount + static_cast<size_t>(k)] = static_cast<uint8_t>((left / 8 + 1) >> (8 * k));
  Status decoded;
  ImportResult result;
  std::string error;
  EXPECT_FALSE(DecodeImportReply(bad, decoded, result, error));
  EXPECT_EQ(error, std::to_string(left / 8 + 1) + " warnings cannot fit the " + std::to_string(left) + " bytes left");
}

TEST(LibraryText, EscapesControlBytesAndCutsOnACharacterBoundary) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  };
  // The limit counts bytes of output without the closing dots. In the case "ab" plus a line feed
  // with limit 4, the escape \x0a needs four bytes after the two letters, so it is left out whole.
  // Bytes that do not form valid UTF-8 are escaped one by one.
  const std::vector<Case> cases = {
      {"plain words \"quoted\" \\ kept", 200, "plain words \"quoted\" \\ kept"},
      {"two\nlines\r\tand\x1b[31m\x7f", 200, "two\\x0alines\\x0d\\x09and\\x1b[31m\\x7f"},
      {"caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80", 200, "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x98\x80"},
      {"c1 \xc2\x9b and bad \xc3 \xff \xed\xa0\x80 \xc0\xaf", 200,
       "c1 \\xc2\\x9b and bad \\xc3 \\xff \\xed\\xa0\\x80 \\xc0\\xaf"},
      {"abcdefgh", 5, "abcde..."},
      {"ab\xe2\x80\x94", 4, "ab..."},  // the dash does not fit whole
      {"ab\n", 4, "ab..."},            // nor does an escape
      // Code points at each edge of what is printable, then just past it.
      {"\xc2\xa0 \xed\x9f\xbf \xee\x80\x80 \xe0\xa0\x80 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf", 200,
       "\xc2\xa0 \xed\x9f\xbf \xee\x80\x80 \xe0\xa0\x80 \xf0\x90\x80\x80 \xf4\x8f\xbf\xbf"},
      {"\xc2\x9f \xed\xbf\xbf \xe0\x9f\xbf \xf0\x8f\xbf\xbf \xf4\x90\x80\x80", 200,
       "\\xc2\\x9f \\xed\\xbf\\xbf \\xe0\\x9f\\xbf \\xf0\\x8f\\xbf\\xbf \\xf4\\x90\\x80\\x80"},
      {std::string(10000, 'x'), kMaxLibraryText, std::string(kMaxLibraryText, 'x') + "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrintableText(c.in, c.max), c.out) << c.in.substr(0, 40);
    // Escaping twice must not change the text again. This works because a backslash is kept as it
    // is: the \x0a made from a line feed is plain text to the second call.
    EXPECT_EQ(PrintableText(PrintableText(c.in)), PrintableText(c.in));  // idempotent
  }
}

// The child's answer is the in-process import's, byte for byte.
TEST(ImportSandbox, GivesTheSameResultAsTheImportInProcess) {
  for (const char* path :
       {"/usr/share/assimp/models/Collada/duck.dae", "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf"}) {
    // The skip leaves the whole test, so when the first file is missing the second is not tried
    // either.
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
    // Declared inside the loop, so the second model starts with empty results.
    ImportResult direct, isolated;
    ASSERT_TRUE(ImportScene(path, {}, direct).ok());
    const Status status = ImportSceneIsolated(path, {}, isolated);
    ASSERT_TRUE(status.ok()) << status.ToString();
    EXPECT_EQ(isolated.model, direct.model);
    EXPECT_EQ(isolated.skeleton, direct.skeleton);
    EXPECT_EQ(isolated.warnings, direct.warnings);
    EXPECT_EQ(isolated.filesRead, direct.filesRead);
    EXPECT_EQ(isolated.scale, direct.scale);
  }
}

// 0 stands for no limit on memory or time, not for none at all.
TEST(ImportSandbox, ZeroLimitsLetTheImportRun) {
  const char* path = "/usr/share/assimp/models/Collada/duck.dae";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
  ImportOptions options;
  // Read literally, 0 would leave no memory to import with and, as a timeout, would end the child
  // at once.
  options.memoryLimitMib = 0;
  options.timeoutSeconds = 0;
  ImportResult result;
  const Status status = ImportSceneIsolated(path, options, result);
  ASSERT_TRUE(status.ok()) << status.ToString();
  // A success with an empty model would not show that the import really ran.
  EXPECT_FALSE(result.model.empty());
}

}  // namespace
}  // namespace stripconv
