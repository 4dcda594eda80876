// The insertion-ordered table of three-word keys with wildcards.

#include "base/triple_table.h"

#include <algorithm>

namespace stripconv {

// Numbers three-word keys in the order they first appear. FindOrAdd looks for the lowest matching
// index, through the index lists when the key's first word is set and through all entries
// otherwise; Claim then fills that entry's gaps, or the key is appended. items_ holds the keys,
// while byFirst_ and unsetFirst_ must between them hold each index exactly once, in ascending
// lists.
TripleTable::TripleTable(int32_t capacity) {
  if (capacity > 0) items_.reserve(static_cast<size_t>(capacity));
}

bool TripleTable::Matches(const TripleKey& key, int32_t index) const {
  const TripleKey& entry = items_[index];
  for (int k = 0; k < 3; ++k) {
    if (key[k] != kUnset && entry[k] != kUnset && key[k] != entry[k]) return false;
  }
  return true;
}

int32_t TripleTable::ScanAll(const TripleKey& key) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (Matches(key, i)) return i;
  }
  return -1;
}

// Walks the entries that share the key's first word and those whose first word
// is unset, merged in index order: no other entry can match.
int32_t TripleTable::ScanIndexed(const TripleKey& key) const {
  static const std::vector<int32_t> kNone;
  const auto found = byFirst_.find(key[0]);
  const std::vector<int32_t>& same = found == byFirst_.end() ? kNone : found->second;
  size_t a = 0, b = 0;
  while (a < same.size() || b < unsetFirst_.size()) {
    // Takes the lower of the two heads: lists {2, 7} and {4} are tried as 2, 4, 7.
    const bool takeSame = b == unsetFirst_.size() || (a < same.size() && same[a] < unsetFirst_[b]);
    const int32_t index = takeSame ? same[a++] : unsetFirst_[b++];
    if (Matches(key, index)) return index;
  }
  return -1;
}

int32_t TripleTable::Claim(const TripleKey& key, int32_t index) {
  TripleKey& entry = items_[index];
  // The entry is about to get its first word, so its index moves to the other list, at its sorted
  // place, since the merge and lower_bound both need ascending order.
  if (entry[0] == kUnset && key[0] != kUnset) {
    unsetFirst_.erase(std::lower_bound(unsetFirst_.begin(), unsetFirst_.end(), index));
    std::vector<int32_t>& list = byFirst_[key[0]];
    list.insert(std::lower_bound(list.begin(), list.end(), index), index);
  }
  for (int k = 0; k < 3; ++k) {
    if (key[k] != kUnset) entry[k] = key[k];
  }
  return index;
}

int32_t TripleTable::FindOrAdd(const TripleKey& key) {
  const int32_t found = key[0] == kUnset ? ScanAll(key) : ScanIndexed(key);
  if (found >= 0) return Claim(key, found);

  const int32_t index = Count();
  items_.push_back(key);
  if (key[0] == kUnset) {
    // The new index is the highest so far, so appending keeps either list sorted.
    unsetFirst_.push_back(index);
  } else {
    byFirst_[key[0]].push_back(index);
  }
  return index;
}

}  // namespace stripconv
