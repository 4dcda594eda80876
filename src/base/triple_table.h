// An insertion-ordered table of three-word keys in which kUnset matches anything.

#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/mesh_types.h"

namespace stripconv {

using TripleKey = std::array<int32_t, 3>;

// An insertion-ordered table of three-word keys in which kUnset is a wildcard.
// FindOrAdd returns the first stored entry that does not contradict the key,
// after filling that entry's unset words from it, or appends the key. The
// returned indices number output vertices, groups and strip corners, so the
// first-match rule and the order of calls are part of the output.
class TripleTable {
 public:
  explicit TripleTable(int32_t capacity = 0);

  int32_t FindOrAdd(const TripleKey& key);
  static void ClearKey(TripleKey& key) { key = {kUnset, kUnset, kUnset}; }

  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TripleKey& Entry(int32_t index) const { return items_[index]; }
  // All entries in index order.
  const std::vector<TripleKey>& Export() const { return items_; }

 private:
  bool Matches(const TripleKey& key, int32_t index) const;
  int32_t Claim(const TripleKey& key, int32_t index);
  int32_t ScanAll(const TripleKey& key) const;
  int32_t ScanIndexed(const TripleKey& key) const;

  std::vector<TripleKey> items_;
  // Entries by their set first word, each list ascending. Entries whose first
  // word is still unset are in unsetFirst_; together they let a key with a set
  // first word skip every entry it cannot match while keeping first-match order.
  std::unordered_map<int32_t, std::vector<int32_t>> byFirst_;
  std::vector<int32_t> unsetFirst_;
};

}  // namespace stripconv
