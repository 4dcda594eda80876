// Stripping a group piece by piece: a small piece exactly (every strip it can hold, then the cheapest cover), a larger one in chains.

#include "strip/optimize/optimize_small_pieces.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "strip/optimize/optimize_strip_join.h"

namespace stripconv {

namespace {

// Neighbours kept per triangle of a piece: three edges, a few triangles
// on a non-manifold one.
constexpr std::size_t kMaxLinks = 12;
// Path steps a piece may spend; a piece of bare fans and ribbons needs a
// few hundred. Past it the cover still exists, since every triangle alone
// is a strip, but may not be the cheapest.
constexpr int32_t kMaxSteps = 20000;
constexpr int16_t kNone = 0x7fff;
// Pieces larger than this start each chain at their first free triangle:
// searching a piece for the fewest free neighbours before every chain costs
// square time (a grid of 40,000 triangles took 0.19 s instead of 0.04 s).
constexpr std::ptrdiff_t kSearchedPiece = 1024;

// A triangle drawn both ways round meets its twin on every edge; the two
// cannot follow each other in a strip. Across edge k of t, entry a of the
// mesh's lists is the twin when its third corner is t's own.
bool IsTwin(const GroupMesh& mesh, std::size_t t, int32_t k, int32_t a) {
  const CornerTriangle& own = mesh.corners[t];
  const CornerTriangle& other = mesh.corners[static_cast<std::size_t>(mesh.across[static_cast<std::size_t>(a)])];
  const int32_t edge = mesh.acrossEdge[static_cast<std::size_t>(a)];
  return other[static_cast<std::size_t>((edge + 2) % 3)] == own[static_cast<std::size_t>((k + 2) % 3)];
}

struct Link {
  int8_t to;     // local triangle
  int8_t edge;   // edge of this triangle
  int8_t entry;  // edge of the other
};

// One piece: its triangles, their links, and the cheapest strip on every
// set of triangles that one strip can draw.
class PieceCover {
 public:
  explicit PieceCover(const GroupMesh& mesh) : mesh_(mesh), local_(mesh.corners.size(), -1) {}

  // Appends the piece's strips to strips.
  void Cover(const int32_t* begin, const int32_t* end, std::vector<OptimizedStrip>& strips) {
    size_ = static_cast<int32_t>(end - begin);
    for (int32_t i = 0; i < size_; ++i) {
      triangles_[static_cast<std::size_t>(i)] = begin[i];
      local_[static_cast<std::size_t>(begin[i])] = static_cast<int8_t>(i);
    }
    FindLinks();
    const std::size_t masks = std::size_t{1} << size_;
    if (stripCost_.size() < masks) {
      // Every entry is kNone between pieces: each piece resets what it set.
      stripCost_.resize(masks, kNone);
      stripPath_.resize(masks);
      coverCost_.resize(masks, kNone);
      choice_.resize(masks);
    }
    steps_ = 0;
    for (int32_t s = 0; s < size_; ++s) Record(Bit(s), 3, Path{}.With(s, 0));
    for (int32_t s = 0; s < size_; ++s) StartFrom(s);
    ListStrips();
    coverCost_[0] = 0;
    const uint32_t full = static_cast<uint32_t>(masks - 1);
    Best(full);
    for (uint32_t left = full; left != 0; left &= ~choice_[left]) {
      ChainStripEntries(Chain(stripPath_[choice_[left]]), entries_);
      strips.emplace_back().corners.assign(entries_.begin(), entries_.end());
    }
    for (int32_t i = 0; i < size_; ++i) local_[static_cast<std::size_t>(begin[i])] = -1;
    for (const uint32_t mask : recorded_) stripCost_[mask] = kNone;
    for (const uint32_t mask : covered_) coverCost_[mask] = kNone;
    recorded_.clear();
    covered_.clear();
  }

 private:
  // Up to kExactPiece local triangles, four bits each.
  struct Path {
    uint64_t bits = 0;
    int32_t length = 0;
    Path With(int32_t t, int32_t at) const { return {bits | (static_cast<uint64_t>(t) << (4 * at)), at + 1}; }
    int32_t At(int32_t i) const { return static_cast<int32_t>((bits >> (4 * i)) & 15); }
  };

  static uint32_t Bit(int32_t t) { return uint32_t{1} << t; }
  const CornerTriangle& Corners(int32_t t) const {
    return mesh_.corners[static_cast<std::size_t>(triangles_[static_cast<std::size_t>(t)])];
  }

  void FindLinks() {
    for (int32_t i = 0; i < size_; ++i) {
      const std::size_t t = static_cast<std::size_t>(triangles_[static_cast<std::size_t>(i)]);
      std::size_t& count = linkCount_[static_cast<std::size_t>(i)];
      count = 0;
      for (int32_t k = 0; k < 3; ++k) {
        for (int32_t a = mesh_.edgeStart[3 * t + static_cast<std::size_t>(k)];
             a < mesh_.edgeStart[3 * t + static_cast<std::size_t>(k) + 1]; ++a) {
          const int32_t u = mesh_.across[static_cast<std::size_t>(a)];
          if (IsTwin(mesh_, t, k, a) || count == kMaxLinks) continue;
          links_[static_cast<std::size_t>(i)][count++] = {local_[static_cast<std::size_t>(u)], static_cast<int8_t>(k),
                                                          mesh_.acrossEdge[static_cast<std::size_t>(a)]};
        }
      }
    }
  }

  void Record(uint32_t mask, int32_t entries, const Path& path) {
    if (entries >= stripCost_[mask]) return;
    if (stripCost_[mask] == kNone) recorded_.push_back(mask);
    stripCost_[mask] = static_cast<int16_t>(entries);
    stripPath_[mask] = path;
  }

  // The chain's first two triangles fix its first three entries: the first
  // triangle in its winding, ending on its edge to the second.
  void StartFrom(int32_t s) {
    const CornerTriangle& c = Corners(s);
    for (std::size_t l = 0; l < linkCount_[static_cast<std::size_t>(s)]; ++l) {
      const Link& link = links_[static_cast<std::size_t>(s)][l];
      Grow(Path{}.With(s, 0).With(link.to, 1), Bit(s) | Bit(link.to), link.entry,
           OpeningEntries(c, Corners(link.to))[2], 3);
    }
  }

  // The chain ends at its last triangle, entered across edge entry; newest
  // is the strip's last entry before that triangle's own, which decides
  // whether going on needs a swap.
  void Grow(const Path& path, uint32_t mask, int32_t entry, int32_t newest, int32_t entries) {
    Record(mask, entries + 1, path);
    if (++steps_ > kMaxSteps || path.length == size_) return;
    const int32_t last = path.At(path.length - 1);
    const int32_t r = ThirdOf(Corners(last), Corners(path.At(path.length - 2)));
    for (std::size_t l = 0; l < linkCount_[static_cast<std::size_t>(last)]; ++l) {
      const Link& link = links_[static_cast<std::size_t>(last)][l];
      if (link.edge == entry || (mask & Bit(link.to)) != 0) continue;
      const bool swap = !Holds(Corners(link.to), newest);
      Grow(path.With(link.to, path.length), mask | Bit(link.to), link.entry, r, entries + 1 + (swap ? 1 : 0));
    }
  }

  // Every drawable set by its lowest triangle, ascending (which decides
  // ties): a cover's strip that holds the cover's lowest triangle has it as
  // its own lowest.
  void ListStrips() {
    for (auto& list : stripsFrom_) list.clear();
    std::sort(recorded_.begin(), recorded_.end());
    for (const uint32_t mask : recorded_) stripsFrom_[static_cast<std::size_t>(std::countr_zero(mask))].push_back(mask);
  }

  // The fewest entries that cover mask; the strip holding its lowest
  // triangle goes to choice_.
  int32_t Best(uint32_t mask) {
    if (coverCost_[mask] != kNone) return coverCost_[mask];
    int32_t best = kNone;
    for (const uint32_t strip : stripsFrom_[static_cast<std::size_t>(std::countr_zero(mask))]) {
      if ((strip & ~mask) != 0) continue;
      const int32_t cost = stripCost_[strip] + Best(mask & ~strip);
      if (cost < best) {
        best = cost;
        choice_[mask] = strip;
      }
    }
    coverCost_[mask] = static_cast<int16_t>(best);
    covered_.push_back(mask);
    return best;
  }

  std::span<const CornerTriangle> Chain(const Path& path) {
    for (int32_t i = 0; i < path.length; ++i) chain_[static_cast<std::size_t>(i)] = Corners(path.At(i));
    return std::span(chain_).first(static_cast<std::size_t>(path.length));
  }

  const GroupMesh& mesh_;
  std::vector<int8_t> local_;  // per triangle of the group, its number in the piece
  int32_t size_ = 0;
  int32_t steps_ = 0;
  std::array<int32_t, kExactPiece> triangles_{};
  std::array<std::array<Link, kMaxLinks>, kExactPiece> links_{};
  std::array<std::size_t, kExactPiece> linkCount_{};
  // Per set of the piece's triangles; sized for the largest piece so far.
  std::vector<int16_t> stripCost_;
  std::vector<Path> stripPath_;
  std::vector<int16_t> coverCost_;
  std::vector<uint32_t> choice_;
  std::array<std::vector<uint32_t>, kExactPiece> stripsFrom_;
  std::array<CornerTriangle, kExactPiece> chain_{};
  std::vector<int32_t> entries_;              // one strip's, then copied at their size
  std::vector<uint32_t> recorded_, covered_;  // the sets given a cost, to reset
};

// Strips a large piece as chains of neighbours: each from the free triangle
// with the fewest free neighbours (a rim, or a ribbon's end), grown into
// the free neighbour that needs no swap, then the one with the fewest free
// neighbours, while the strip fits; each drawn the shorter way round.
class ChainCover {
 public:
  explicit ChainCover(const GroupMesh& mesh) : mesh_(mesh), used_(mesh.corners.size(), 0) {}

  void Cover(const int32_t* begin, const int32_t* end, std::vector<OptimizedStrip>& strips) {
    if (end - begin > kSearchedPiece) {
      for (const int32_t* t = begin; t != end; ++t) {
        if (used_[static_cast<std::size_t>(*t)] == 0) Chain(*t, strips);
      }
      return;
    }
    for (;;) {
      const int32_t* start = end;
      int32_t fewest = 4;
      for (const int32_t* t = begin; t != end; ++t) {
        if (used_[static_cast<std::size_t>(*t)] != 0) continue;
        const int32_t free = FreeNeighbours(*t);
        if (free < fewest) {
          fewest = free;
          start = t;
          if (free == 0) break;
        }
      }
      if (start == end) return;
      Chain(*start, strips);
    }
  }

 private:
  // Whether the triangle of entry i, across edge k of t, can follow t.
  bool Free(int32_t t, int32_t k, int32_t i) const {
    const int32_t u = mesh_.across[static_cast<std::size_t>(i)];
    return used_[static_cast<std::size_t>(u)] == 0 && u != t && !IsTwin(mesh_, static_cast<std::size_t>(t), k, i);
  }

  int32_t FreeNeighbours(int32_t t) const {
    int32_t count = 0;
    const std::size_t at = 3 * static_cast<std::size_t>(t);
    for (int32_t k = 0; k < 3; ++k) {
      for (int32_t i = mesh_.edgeStart[at + static_cast<std::size_t>(k)];
           i < mesh_.edgeStart[at + static_cast<std::size_t>(k) + 1]; ++i) {
        count += Free(t, k, i) ? 1 : 0;
      }
    }
    return std::min(count, 3);
  }

  // Appends the chain from t, drawn the shorter way round.
  void Chain(int32_t t, std::vector<OptimizedStrip>& strips) {
    Grow(t);
    ChainStripEntries(chain_, entries_);
    std::reverse(chain_.begin(), chain_.end());
    ChainStripEntries(chain_, turned_);
    const std::vector<int32_t>& shorter = turned_.size() < entries_.size() ? turned_ : entries_;
    strips.emplace_back().corners.assign(shorter.begin(), shorter.end());
  }

  // The chain from t, counting the strip's entries as they would run:
  // newest is the last entry before the last triangle's own.
  void Grow(int32_t t) {
    chain_.clear();
    used_[static_cast<std::size_t>(t)] = 1;
    chain_.push_back(mesh_.corners[static_cast<std::size_t>(t)]);
    int32_t entry = -1, newest = -1, entries = 3;
    while (entries < kMaxStripLength) {
      int32_t best = -1, bestEntry = -1, bestRank = 1 << 20;
      bool bestSwap = false;
      const std::size_t at = 3 * static_cast<std::size_t>(t);
      for (int32_t k = 0; k < 3; ++k) {
        if (k == entry) continue;
        for (int32_t i = mesh_.edgeStart[at + static_cast<std::size_t>(k)];
             i < mesh_.edgeStart[at + static_cast<std::size_t>(k) + 1]; ++i) {
          const int32_t u = mesh_.across[static_cast<std::size_t>(i)];
          if (!Free(t, k, i)) continue;
          const bool swap = chain_.size() > 1 && !Holds(mesh_.corners[static_cast<std::size_t>(u)], newest);
          used_[static_cast<std::size_t>(u)] = 1;
          const int32_t rank = (swap ? 8 : 0) + FreeNeighbours(u);
          used_[static_cast<std::size_t>(u)] = 0;
          if (rank < bestRank) {
            best = u;
            bestEntry = mesh_.acrossEdge[static_cast<std::size_t>(i)];
            bestRank = rank;
            bestSwap = swap;
          }
        }
      }
      if (best < 0 || (bestSwap && entries + 2 > kMaxStripLength)) return;
      const CornerTriangle& c = mesh_.corners[static_cast<std::size_t>(t)];
      const CornerTriangle& next = mesh_.corners[static_cast<std::size_t>(best)];
      if (chain_.size() == 1) {
        newest = OpeningEntries(c, next)[2];
      } else {
        newest = ThirdOf(c, chain_[chain_.size() - 2]);
        entries += bestSwap ? 1 : 0;
      }
      entries += 1;
      used_[static_cast<std::size_t>(best)] = 1;
      chain_.push_back(next);
      t = best;
      entry = bestEntry;
    }
  }

  const GroupMesh& mesh_;
  std::vector<char> used_;
  std::vector<CornerTriangle> chain_;
  std::vector<int32_t> entries_, turned_;
};

// A piece of one triangle, or of two across an edge: most of a level's
// faces, not worth the cover's tables.
void StripPair(const GroupMesh& mesh, const int32_t* begin, const int32_t* end, std::vector<OptimizedStrip>& strips) {
  const CornerTriangle& a = mesh.corners[static_cast<std::size_t>(begin[0])];
  if (end - begin == 1) {
    strips.emplace_back().corners.assign(a.begin(), a.end());
    return;
  }
  const CornerTriangle& b = mesh.corners[static_cast<std::size_t>(begin[1])];
  if (Holds(b, a[0]) && Holds(b, a[1]) && Holds(b, a[2])) {  // twins: no strip holds both
    strips.emplace_back().corners.assign(a.begin(), a.end());
    strips.emplace_back().corners.assign(b.begin(), b.end());
    return;
  }
  const std::array<int32_t, 3> opening = OpeningEntries(a, b);
  strips.emplace_back().corners = {opening[0], opening[1], opening[2], ThirdOf(b, a)};
}

}  // namespace

GroupPieces FindPieces(const GroupMesh& mesh) {
  const std::size_t n = mesh.corners.size();
  GroupPieces pieces;
  pieces.triangles.reserve(n);
  pieces.start.push_back(0);
  std::vector<char> seen(n, 0);
  for (std::size_t first = 0; first < n; ++first) {
    if (seen[first] != 0) continue;
    seen[first] = 1;
    const std::size_t from = pieces.triangles.size();
    pieces.triangles.push_back(static_cast<int32_t>(first));
    for (std::size_t at = from; at < pieces.triangles.size(); ++at) {
      const std::size_t t = static_cast<std::size_t>(pieces.triangles[at]);
      for (int32_t i = mesh.edgeStart[3 * t]; i < mesh.edgeStart[3 * t + 3]; ++i) {
        const int32_t u = mesh.across[static_cast<std::size_t>(i)];
        if (seen[static_cast<std::size_t>(u)] != 0) continue;
        seen[static_cast<std::size_t>(u)] = 1;
        pieces.triangles.push_back(u);
      }
    }
    std::sort(pieces.triangles.begin() + static_cast<std::ptrdiff_t>(from), pieces.triangles.end());
    pieces.start.push_back(static_cast<int32_t>(pieces.triangles.size()));
  }
  return pieces;
}

bool MayBeSmallPieceGroup(int32_t triangleCount, int64_t fewestStrips) {
  return triangleCount <= kSmallPieceMean * fewestStrips;
}

bool IsSmallPieceGroup(const GroupPieces& pieces) {
  return pieces.Count() > 0 &&
         static_cast<int64_t>(pieces.triangles.size()) <= kSmallPieceMean * static_cast<int64_t>(pieces.Count());
}

std::vector<OptimizedStrip> StripPieceByPiece(const GroupMesh& mesh, const GroupPieces& pieces) {
  PieceCover cover(mesh);
  ChainCover chains(mesh);
  std::vector<OptimizedStrip> strips;
  strips.reserve(pieces.Count());
  for (std::size_t p = 0; p < pieces.Count(); ++p) {
    const int32_t* begin = pieces.triangles.data() + pieces.start[p];
    const int32_t* end = pieces.triangles.data() + pieces.start[p + 1];
    if (end - begin <= 2) {
      StripPair(mesh, begin, end, strips);
    } else if (end - begin <= kExactPiece) {
      cover.Cover(begin, end, strips);
    } else {
      chains.Cover(begin, end, strips);
    }
  }
  return strips;
}

}  // namespace stripconv
