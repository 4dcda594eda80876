// Writes the Make-style list of the files a run read, for build tools.

#include "app/depfile.h"

#include <cstdio>
#include <set>
#include <string_view>

namespace stripconv {

namespace {

std::string Shown(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string("'") + c + "'";
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  return text;
}

// What in path make or ninja would read as something else, or empty. Ninja
// has no escape for these characters; make would take them as a recipe
// (';'), an assignment ('='), order-only inputs ('|'), a pattern ('%' in a
// target, "[...]"), a home folder (a leading '~') or an archive member.
std::string Misread(const std::string& path, bool target) {
  static constexpr std::string_view kUnreadable = "\"&'*;<>?^`|=";
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || kUnreadable.find(c) != std::string_view::npos || (target && c == '%')) {
      return "the " + Shown(c) + " in its name";
    }
    if (c == '\\' && (i + 1 == path.size() || std::string_view("#:$").find(path[i + 1]) != std::string_view::npos)) {
      return i + 1 == path.size() ? "a name ending in '\\'" : "a '\\' before " + Shown(path[i + 1]);
    }
  }
  if (path.empty()) return {};
  if (path.back() == ':' || path.back() == ' ') return "a name ending in " + Shown(path.back());
  if (path.front() == '~') return "a name starting with '~'";
  const size_t open = path.find('[');
  if (open != std::string::npos && path.find(']', open) != std::string::npos) return "the \"[...]\" in its name";
  if (path.back() == ')' && path.find('(') != std::string::npos) return "a name ending in \"(...)\"";
  return {};
}

}  // namespace

Status CheckDepfileNames(const std::vector<std::string>& targets, const std::vector<std::string>& inputs) {
  for (const std::vector<std::string>* list : {&targets, &inputs}) {
    for (const std::string& path : *list) {
      const std::string why = Misread(path, list == &targets);
      if (!why.empty()) {
        return Status::Fail(path, "cannot be listed in the depfile: make and ninja cannot both read " + why);
      }
    }
  }
  return Status::Ok();
}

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

Status FormatDepfile(const std::vector<std::string>& targets, const std::vector<std::string>& inputs,
                     BinaryFileWriter& out) {
  STRIPCONV_RETURN_IF_ERROR(CheckDepfileNames(targets, inputs));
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
    if (path == target) return Status::Fail(path, "is an output of the run, so it cannot be the depfile too");
  }
  return CheckWritableOutput(path);
}

}  // namespace stripconv
