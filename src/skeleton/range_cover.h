// The first of a list of ranges that holds a value.

#pragma once

#include <cstdint>
#include <vector>

namespace stripconv {

// Answers "which is the first range, in the order given, that holds x" in
// O(log n), so that callers asking once per vertex stay fast on big models.
class FirstCoveringRange {
 public:
  struct Range {
    int32_t begin;  // inclusive
    int32_t end;    // exclusive; begin >= end holds nothing
  };

  void Build(const std::vector<Range>& ranges);
  // The index of the first range with begin <= x < end, or -1.
  int32_t Find(int32_t x) const;

 private:
  // Elementary segments [points_[s], points_[s + 1]) and the first range
  // that covers each.
  std::vector<int32_t> points_;
  std::vector<int32_t> owner_;
};

}  // namespace stripconv
