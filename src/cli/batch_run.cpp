// Converts many models into one folder: one stripconv process per model, as
// many at once as there are threads, their messages printed model by model.

#include "cli/batch_run.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "io/escaped_text.h"
#include "strip/strip_options.h"

// Converts a batch by starting this program again for each model and passing on what the runs
// print. RunBatch shares the threads out among the runs, may first ask the models for their
// scales, and hands argument lists to RunAll, whose workers call RunSelf; that starts the child,
// and Drain collects its output. Outcomes come back on the calling thread in list order, so
// printing and the final status need no lock. CheckBatch stands apart and finds models that would
// write the same output.
extern char** environ;

namespace stripconv {

namespace {

struct RunOutcome {
  // Starts as a failure, so only a child's own exit status can turn it into a success.
  int exitStatus = 1;
  std::string out, err;
};

// Reads both pipes to their end, so that neither fills while the other waits.
void Drain(int outFd, int errFd, RunOutcome& outcome) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writer has gone may report a hang-up without POLLIN, so any event leads to a
      // read, which then returns 0 at the end.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll passes over negative descriptors; the real one is still closed by RunSelf.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// This very program again, with the arguments of one run.
RunOutcome NotStarted(int error) {
  return {1, "", std::string("stripconv: cannot start a run: ") + std::strerror(error) + "\n"};
}

RunOutcome RunSelf(const std::vector<std::string>& args) {
  RunOutcome outcome;
  int out[2], err[2];
  // Other workers start children at the same time. Close-on-exec keeps these ends out of them,
  // since a stray copy of a write end would keep Drain from seeing the end. The copies made by
  // dup2 below lose the flag, so the child keeps its output.
  if (::pipe2(out, O_CLOEXEC) != 0) return NotStarted(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(out[0]);
    ::close(out[1]);
    return NotStarted(error);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  std::vector<char*> argv;
  std::string self = "/proc/self/exe";
  argv.push_back(self.data());
  // argv needs writable characters, so the strings are copied; the copies must stay unchanged and
  // alive until posix_spawn returns.
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The write ends had to be closed first: while this process held them, the pipes would not end.
  // Reading also comes before waitpid, as a child stuck on a full pipe would not exit.
  if (spawned == 0) Drain(out[0], err[0], outcome);
  ::close(out[0]);
  ::close(err[0]);
  if (spawned != 0) return NotStarted(spawned);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A run ended by a signal has no exit status of its own and counts as 1.
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (WIFSIGNALED(status)) {
    const std::string& model = args[args.size() - 2];  // the arguments end in MODEL OUT
    outcome.err += "stripconv: " + model + ": its run ended on signal " + std::to_string(WTERMSIG(status)) + "\n";
  }
  return outcome;
}

// Runs every argument list, `parallel` at a time; `done` sees each outcome
// in the order of the lists, as soon as it and those before it have ended.
void RunAll(const std::vector<std::vector<std::string>>& runs, int32_t parallel,
            const std::function<void(size_t, const RunOutcome&)>& done) {
  // Sized in advance, so each worker fills its own slot and no slot moves.
  std::vector<RunOutcome> outcomes(runs.size());
  std::vector<bool> ended(runs.size(), false);
  std::mutex mutex;
  std::condition_variable changed;
  size_t next = 0;
  std::vector<std::thread> workers;
  for (int32_t w = 0; w < parallel; ++w) {
    workers.emplace_back([&] {
      for (;;) {
        size_t i;
        {
          std::lock_guard lock(mutex);
          if (next == runs.size()) return;
          i = next++;
        }
        // Runs without the lock; holding it would let only one child run at a time.
        RunOutcome outcome = RunSelf(runs[i]);
        std::lock_guard lock(mutex);
        outcomes[i] = std::move(outcome);
        ended[i] = true;
        changed.notify_all();
      }
    });
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    std::unique_lock lock(mutex);
    // The condition also covers a run that ended before this wait began.
    changed.wait(lock, [&] { return ended[i]; });
    lock.unlock();
    // No worker touches slot i once it is marked as ended, so it can be read without the lock, and
    // slow printing does not hold up the workers.
    done(i, outcomes[i]);
  }
  for (std::thread& w : workers) w.join();
}

std::vector<std::string> RunArguments(const BatchRequest& request, const std::vector<std::string>& extra, int32_t jobs,
                                      const std::string& model) {
  std::vector<std::string> args = request.options;
  args.insert(args.end(), extra.begin(), extra.end());
  // The "--" keeps a model name that starts with a dash from being taken for an option. RunSelf
  // counts on the model being the last argument but one.
  args.insert(args.end(), {"--jobs", std::to_string(jobs), "--", model, BatchOutputBase(request.outDir, model)});
  return args;
}

void Print(const RunOutcome& outcome) {
  std::fputs(outcome.err.c_str(), stderr);
  std::fflush(stderr);
  std::fputs(outcome.out.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string BatchOutputBase(const std::string& outDir, const std::string& model) {
  // Only the last extension goes: "in/ship.v2.obj" with the folder "out" gives "out/ship.v2".
  return (std::filesystem::path(outDir) / std::filesystem::path(model).stem()).string();
}

std::string CheckBatch(const BatchRequest& request) {
  if (request.models.empty()) return "--out-dir: give one or more MODEL files";
  std::map<std::string, std::string> byBase;
  for (const std::string& model : request.models) {
    // try_emplace keeps the earlier model, so the message can name both.
    const auto [at, added] = byBase.try_emplace(BatchOutputBase(request.outDir, model), model);
    if (!added) return at->second + " and " + model + " would both write " + at->first + ".dsm";
  }
  return {};
}

int RunBatch(const BatchRequest& request) {
  std::error_code error;
  std::filesystem::create_directories(request.outDir, error);
  if (error) {
    std::fprintf(stderr, "stripconv: %s: cannot make the folder: %s\n", PrintableName(request.outDir).c_str(),
                 error.message().c_str());
    return 1;
  }
  const int32_t threads = request.jobs > 0 ? request.jobs : UsableCoreCount();
  // 8 threads and 3 models make 3 runs at once with 8 / 3 = 2 jobs each; 20 models make 8 runs
  // with 1 job each.
  const int32_t parallel =
      std::max<int32_t>(1, std::min<int32_t>(threads, static_cast<int32_t>(request.models.size())));
  const int32_t jobsEach = std::max<int32_t>(1, threads / parallel);
  int worst = 0;
  std::vector<bool> failed(request.models.size(), false);
  std::vector<std::string> extra = {"--summary-line"};

  if (request.sameScale) {
    // Each scene's own scale first; the smallest lets the largest part fit.
    std::vector<std::vector<std::string>> probes;
    for (const std::string& model : request.models) {
      probes.push_back(RunArguments(request, {"--print-scale"}, jobsEach, model));
    }
    // 0 means that no scale is known yet; strtof also gives 0 for text without a number, which the
    // test below passes over.
    float smallest = 0;
    RunAll(probes, parallel, [&](size_t i, const RunOutcome& outcome) {
      const float scale = std::strtof(outcome.out.c_str(), nullptr);
      if (outcome.exitStatus != 0) {
        Print({outcome.exitStatus, "", outcome.err});
        worst = std::max(worst, outcome.exitStatus);
        // A model whose probe failed is left out of the conversion runs, but its status still
        // counts in worst.
        failed[i] = true;
      } else if (scale > 0 && (smallest == 0 || scale < smallest)) {
        smallest = scale;
      }
    });
    if (smallest > 0) {
      char text[32];
      // Nine digits carry the float to the runs exactly.
      std::snprintf(text, sizeof text, "%.9g", smallest);
      extra.insert(extra.end(), {"--scale", text});
    }
  }

  std::vector<std::vector<std::string>> runs;
  for (size_t i = 0; i < request.models.size(); ++i) {
    if (!failed[i]) runs.push_back(RunArguments(request, extra, jobsEach, request.models[i]));
  }
  // The index counts runs, not models, and the two differ once a probe has failed, so it is left
  // unused.
  RunAll(runs, parallel, [&](size_t, const RunOutcome& outcome) {
    Print(outcome);
    worst = std::max(worst, outcome.exitStatus);
  });
  return worst;
}

}  // namespace stripconv
