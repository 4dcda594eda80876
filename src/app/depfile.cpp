// Writes the Make-style list of the files a run read, for build tools.

#include "app/depfile.h"

#include <set>

namespace stripconv {

namespace {

Status CheckListable(const std::string& depfilePath, const std::string& path) {
  if (path.find_first_of("\t\r\n") == std::string::npos) return Status::Ok();
  return Status::Fail(depfilePath, "cannot list \"" + path +
                                       "\": a depfile cannot hold a tab or a line break in a path");
}

}  // namespace

std::string EscapeDepfilePath(const std::string& path) {
  std::string out;
  size_t backslashes = 0;  // run of backslashes just before the current character
  for (const char c : path) {
    if (c == ' ' || c == '#' || c == ':') {
      out.append(backslashes, '\\');  // 2N+1 backslashes stand for N and the character
      out += '\\';
    } else if (c == '$') {
      out += '$';
    }
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

Status FormatDepfile(const std::vector<std::string>& targets,
                     const std::vector<std::string>& inputs, BinaryFileWriter& out) {
  for (const std::vector<std::string>* list : {&targets, &inputs}) {
    for (const std::string& path : *list) {
      STRIPCONV_RETURN_IF_ERROR(CheckListable(out.Path(), path));
    }
  }
  std::string text;
  for (const std::string& target : targets) {
    if (target.empty()) continue;
    if (!text.empty()) text += ' ';
    text += EscapeDepfilePath(target);
  }
  text += ':';
  std::set<std::string> listed;
  for (const std::string& input : inputs) {
    if (input.empty() || !listed.insert(input).second) continue;
    text += " \\\n  " + EscapeDepfilePath(input);
  }
  text += '\n';
  out.Write(text.data(), text.size());
  return Status::Ok();
}

Status CheckDepfilePath(const std::string& path, const std::vector<std::string>& targets) {
  for (const std::string& target : targets) {
    if (path == target)
      return Status::Fail(path, "is an output of the run, so it cannot be the depfile too");
  }
  return CheckWritableOutput(path);
}

}  // namespace stripconv
