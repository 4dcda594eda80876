// Converts many models into one folder, each in a stripconv process of its own.

#pragma once

#include <string>
#include <vector>

namespace stripconv {

struct BatchRequest {
  std::vector<std::string> models;
  std::string outDir;
  bool sameScale = false;            // every scene at the smallest of their own scales
  int32_t jobs = 0;                  // threads in all; 0: every core
  std::vector<std::string> options;  // for each run, as given on the command line
};

// The output base name of a model in the folder: its file name without the extension.
std::string BatchOutputBase(const std::string& outDir, const std::string& model);

// What makes the batch a usage error (two models for one output), or "".
std::string CheckBatch(const BatchRequest& request);

// Runs the conversions, at most one per thread at a time, and prints each
// model's messages and one summary line, in the order given. Returns the worst
// exit status of the runs.
int RunBatch(const BatchRequest& request);

}  // namespace stripconv
