#pragma once

// Make-style dependency files, which tell Make and Ninja every file a run read.

#include <string>
#include <vector>

#include "io/binary_file.h"
#include "io/status.h"

namespace stripconv {

// A path as Make and Ninja both read it in a rule: a space gets a backslash
// (and the backslashes before it are doubled, as before '#' and ':'), '#' and
// ':' get a backslash, '$' is doubled.
std::string EscapeDepfilePath(const std::string& path);

// Writes the rule "TARGET...: INPUT..." into out, one input a line, each
// input once, in the order given; empty paths are left out. Names refused
// by CheckDepfileNames are refused here too.
Status FormatDepfile(const std::vector<std::string>& targets, const std::vector<std::string>& inputs,
                     BinaryFileWriter& out);

// Refuses, naming it and what is wrong, the first name that make and ninja
// could not both read back exactly from a depfile, or that make could turn
// into something other than a file name (a recipe, a variable, a pattern).
Status CheckDepfileNames(const std::vector<std::string>& targets, const std::vector<std::string>& inputs);

// Whether a depfile for these targets can be written at path: it is none of
// them, and a file can be created there.
Status CheckDepfilePath(const std::string& path, const std::vector<std::string>& targets);

}  // namespace stripconv
