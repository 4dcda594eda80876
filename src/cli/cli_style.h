#pragma once

// The command-line style that stripconv and stripconv-export share: value
// checks whose errors name the option and the value, and help that shows
// plain value names and defaults instead of the parser's type names.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace stripconv::cli {

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// CLI11 prefixes the option's name: "--jobs: 'abc' is not a whole number".
inline CLI::Validator WholeNumber(long long low, long long high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        long long value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || stop != end) return Quoted(text) + " is not a whole number";
        if (value < low || value > high) {
          return Quoted(text) + " is not between " + std::to_string(low) + " and " + std::to_string(high);
        }
        return {};
      },
      "", "whole number");
}

inline CLI::Validator Number(double low, double high) {
  return CLI::Validator(
      [low, high](std::string& text) -> std::string {
        double value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) {
          return Quoted(text) + " is not a number";
        }
        if (value < low || value > high) {
          char range[64];
          std::snprintf(range, sizeof range, "%g and %g", low, high);
          return Quoted(text) + " is not between " + range;
        }
        return {};
      },
      "", "number");
}

inline CLI::Validator OneOf(std::vector<std::string> choices) {
  return CLI::Validator(
      [choices](std::string& text) -> std::string {
        std::string list;
        for (const std::string& c : choices) {
          if (c == text) return {};
          list += (list.empty() ? "" : ", ") + c;
        }
        return Quoted(text) + " is not one of " + list;
      },
      "", "one of");
}

// Options show their value name up to any validator text CLI11 appends
// ("INT:INT in [1 - 256]" shows as "INT"); positionals are left to the usage
// line, which the caller writes.
class HelpFormatter : public CLI::Formatter {
 public:
  explicit HelpFormatter(std::string usage) : usage_(std::move(usage)) { column_width(24); }

  std::string make_usage(const CLI::App*, std::string) const override { return "\nUsage: " + usage_ + "\n"; }
  std::string make_footer(const CLI::App*) const override { return {}; }
  // The description wrapped to 80 columns beside the option.
  std::string make_option(const CLI::Option* option, bool positional) const override {
    constexpr size_t kIndent = 24, kWidth = 79;
    std::string text = "  " + make_option_name(option, positional) + make_option_opts(option);
    text += text.size() + 1 < kIndent ? std::string(kIndent - text.size(), ' ') : "\n" + std::string(kIndent, ' ');
    size_t column = kIndent;
    std::istringstream words(make_option_desc(option));
    bool first = true;
    for (std::string word; words >> word; first = false) {
      if (!first && column + 1 + word.size() > kWidth) {
        text += "\n" + std::string(kIndent, ' ');
        column = kIndent;
      } else if (!first) {
        text += ' ';
        ++column;
      }
      text += word;
      column += word.size();
    }
    return text + "\n";
  }
  std::string make_positionals(const CLI::App*) const override { return {}; }
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    if (option->get_type_size() == 0) return {};
    const std::string type = option->get_type_name();
    return " " + type.substr(0, type.find(':'));
  }

 private:
  std::string usage_;
};

// CLI11 lists every argument it could not place; an unknown option is the
// likely cause, so it is named first.
inline std::string ExtrasMessage(const CLI::ExtrasError& error) {
  const std::string text = error.what();
  const size_t list = text.find(": ");
  if (list == std::string::npos) return text;
  std::string options, others;
  std::istringstream words(text.substr(list + 2));
  for (std::string word; words >> word;) {
    std::string& to = word.size() > 1 && word[0] == '-' ? options : others;
    to += (to.empty() ? "" : " ") + word;
  }
  if (!options.empty())
    return (options.find(' ') == std::string::npos ? "unknown option " : "unknown options ") + options;
  return "too many files: " + others;
}

// Writes text to a stream and reports whether all of it got there, so that
// `--help > /dev/full` fails instead of claiming success.
inline bool WriteAll(std::FILE* out, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fflush(out) == 0 && written && !std::ferror(out);
}

// Writes text to stdout; returns 0, or 1 after one line on stderr, in the
// tool's name, that says why it did not all get there.
inline int PrintToStdout(const char* tool, const std::string& text) {
  errno = 0;
  if (WriteAll(stdout, text)) return 0;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", tool,
               errno != 0 ? std::strerror(errno) : "write error");
  return 1;
}

}  // namespace stripconv::cli
