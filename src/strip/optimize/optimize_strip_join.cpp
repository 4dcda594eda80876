// Joining a run's strips end to end where their end triangles meet.

#include "strip/optimize/optimize_strip_join.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "strip/optimize/optimize_redraw.h"

namespace stripconv {
namespace {

constexpr std::size_t kMaxEntries = static_cast<std::size_t>(kMaxStripLength);
// A strip joined in one round may join again in the next, so three pieces
// become one over two rounds; after a few rounds hardly any joins are left.
constexpr int32_t kMaxRounds = 6;
// Runs whose strips average more than this many entries are left alone:
// their groups are smooth, where the greedy pass seldom leaves ends that
// meet, and on the benchmark every join of such a run (bunny.obj,
// horse.3ds, cat.3ds, asteroid-high.3ds) cost more loads than the entries
// it saved, while the trial took a seventh of the run's time.
constexpr std::size_t kLongRunStripEntries = 20;
// Strip ends met on one edge beyond this many (a non-manifold fan) are not paired.
constexpr std::size_t kMaxEndsOnEdge = 6;

// Edge k of t runs from t[k] to t[k + 1]; the one from x to y, or -1.
int32_t DirectedEdge(const CornerTriangle& t, int32_t x, int32_t y) {
  for (int32_t k = 0; k < 3; ++k) {
    if (t[static_cast<std::size_t>(k)] == x && t[static_cast<std::size_t>((k + 1) % 3)] == y) return k;
  }
  return -1;
}

// The triangle that entry j closes, in model winding; none for a swap.
std::optional<CornerTriangle> TriangleAt(const std::vector<int32_t>& e, std::size_t j) {
  if (e[j] == e[j - 2] || e[j] == e[j - 1] || e[j - 1] == e[j - 2]) return std::nullopt;
  return j % 2 == 0 ? CornerTriangle{e[j - 2], e[j - 1], e[j]} : CornerTriangle{e[j - 2], e[j], e[j - 1]};
}

uint64_t EdgeKey(int32_t x, int32_t y) {
  const auto [low, high] = std::minmax(x, y);
  return (static_cast<uint64_t>(static_cast<uint32_t>(low)) << 32) | static_cast<uint32_t>(high);
}

struct StripEnd {
  uint64_t edge;
  int32_t strip;
  int32_t back;  // 1 for the last triangle, 0 for the first
  bool operator<(const StripEnd& o) const { return std::tie(edge, strip, back) < std::tie(o.edge, o.strip, o.back); }
};

struct Join {
  int32_t saved;
  int32_t first, second;  // strips, first < second
  int32_t firstBack, secondBack;
};

// The triangles of a chain, in a buffer a strip always fits.
struct ChainBuffer {
  std::array<CornerTriangle, 2 * kMaxEntries> triangles;
  std::size_t size = 0;
  std::span<const CornerTriangle> View() const { return std::span(triangles).first(size); }
  void Append(const std::vector<int32_t>& entries, bool turned) {
    const std::size_t from = size;
    for (std::size_t j = 2; j < entries.size(); ++j) {
      if (const auto t = TriangleAt(entries, j)) triangles[size++] = *t;
    }
    if (turned) {
      std::reverse(triangles.begin() + static_cast<std::ptrdiff_t>(from),
                   triangles.begin() + static_cast<std::ptrdiff_t>(size));
    }
  }
  void Turn() { std::reverse(triangles.begin(), triangles.begin() + static_cast<std::ptrdiff_t>(size)); }
};

// The entries of strip a's end endA followed by strip b's end endB, or of
// the same chain turned round when that is shorter; a single triangle is
// either end. False, with out unset, when the triangles alone overflow a strip.
bool JoinedEntries(const std::vector<int32_t>& a, int32_t endA, const std::vector<int32_t>& b, int32_t endB,
                   ChainBuffer& chain, std::vector<int32_t>& out, std::vector<int32_t>& scratch) {
  chain.size = 0;
  chain.Append(a, endA == 0);
  chain.Append(b, endB == 1);
  if (chain.size + 2 > kMaxEntries) return false;
  ChainStripEntries(chain.View(), out);
  chain.Turn();
  ChainStripEntries(chain.View(), scratch);
  if (scratch.size() < out.size()) std::swap(out, scratch);
  return out.size() <= kMaxEntries;
}

// The end triangle of a strip and its neighbour inside the strip: the first
// drawn triangle and its exit edge {e1, e2}, or the last and its entry edge
// {e[n - 3], e[n - 2]}; none for a single triangle.
struct EndTriangle {
  CornerTriangle triangle;
  bool alone;
  int32_t x, y;  // the inner edge
  bool Inner(int32_t p, int32_t q) const { return !alone && ((p == x && q == y) || (p == y && q == x)); }
};

EndTriangle EndOf(const std::vector<int32_t>& e, int32_t back) {
  const std::size_t n = e.size();
  EndTriangle end{*TriangleAt(e, back ? n - 1 : 2), n == 3, 0, 0};
  if (!end.alone) {
    end.x = back ? e[n - 3] : e[1];
    end.y = back ? e[n - 2] : e[2];
  }
  return end;
}

// Whether a strip may go on from end a into end b: they run opposite ways
// along a shared edge that neither uses inside its own strip.
bool CanFollow(const EndTriangle& a, const EndTriangle& b) {
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t x = a.triangle[static_cast<std::size_t>(k)];
    const int32_t y = a.triangle[static_cast<std::size_t>((k + 1) % 3)];
    if (DirectedEdge(b.triangle, y, x) < 0) continue;
    return !a.Inner(x, y) && !b.Inner(x, y);
  }
  return false;
}

// Triangles a strip draws: its entries less the first two and its swaps.
int32_t TriangleCount(const std::vector<int32_t>& e) {
  int32_t count = 0;
  for (std::size_t j = 2; j < e.size(); ++j) count += TriangleAt(e, j).has_value() ? 1 : 0;
  return count;
}

// The run's strips while they are joined: their entries, taken from the
// run's strips (origin) until joined, when they go back, so that the run is
// whole again for a join that is not kept.
struct JoinedStrips {
  std::vector<std::vector<int32_t>> entries;
  std::vector<int32_t> origin;     // the run's strip, or -1 for a joined one
  std::vector<char> fresh;         // joined in the last round, or all at first
  std::vector<int32_t> triangles;  // drawn by each
  std::vector<OptimizedStrip>& run;

  void GiveBack(std::size_t k) {
    if (origin[k] >= 0) run[static_cast<std::size_t>(origin[k])].corners = std::move(entries[k]);
    origin[k] = -1;
  }
};

// One round: every pair of strip ends across an edge weighed, at least one
// of them in a strip marked fresh, then the joins that save most taken,
// each strip in at most one. Joined strips replace the earlier of each
// pair and are the next round's fresh ones. Returns whether any was taken.
bool JoinRound(JoinedStrips& pieces) {
  std::vector<std::vector<int32_t>>& strips = pieces.entries;
  std::vector<char>& fresh = pieces.fresh;
  // A strip that cannot take one more triangle joins nothing.
  constexpr int32_t kMostTriangles = kMaxStripLength - 2;
  std::vector<int32_t>& triangles = pieces.triangles;
  std::vector<StripEnd> ends;
  ends.reserve(6 * strips.size());
  for (std::size_t s = 0; s < strips.size(); ++s) {
    if (triangles[s] >= kMostTriangles) continue;
    for (int32_t back = 0; back < (strips[s].size() == 3 ? 1 : 2); ++back) {
      const EndTriangle end = EndOf(strips[s], back);
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t x = end.triangle[static_cast<std::size_t>(k)];
        const int32_t y = end.triangle[static_cast<std::size_t>((k + 1) % 3)];
        if (!end.Inner(x, y)) ends.push_back({EdgeKey(x, y), static_cast<int32_t>(s), back});
      }
    }
  }
  std::sort(ends.begin(), ends.end());
  std::vector<Join> joins;
  ChainBuffer chain;
  std::vector<int32_t> joined, scratch;
  for (std::size_t i = 0; i < ends.size();) {
    std::size_t j = i;
    while (j < ends.size() && ends[j].edge == ends[i].edge) ++j;
    for (std::size_t p = i; p < j && j - i <= kMaxEndsOnEdge; ++p) {
      for (std::size_t q = p + 1; q < j; ++q) {
        const StripEnd& a = ends[p];
        const StripEnd& b = ends[q];
        const std::size_t sa = static_cast<std::size_t>(a.strip);
        const std::size_t sb = static_cast<std::size_t>(b.strip);
        if (sa == sb || (!fresh[sa] && !fresh[sb]) || triangles[sa] + triangles[sb] > kMostTriangles) continue;
        if (!CanFollow(EndOf(strips[sa], a.back), EndOf(strips[sb], b.back))) continue;
        const std::size_t before = strips[sa].size() + strips[sb].size();
        if (!JoinedEntries(strips[sa], a.back, strips[sb], b.back, chain, joined, scratch) || joined.size() >= before) {
          continue;
        }
        joins.push_back({static_cast<int32_t>(before - joined.size()), a.strip, b.strip, a.back, b.back});
      }
    }
    i = j;
  }
  if (joins.empty()) return false;
  std::sort(joins.begin(), joins.end(), [](const Join& x, const Join& y) {
    return std::tie(y.saved, x.first, x.second) < std::tie(x.saved, y.first, y.second);
  });
  std::vector<char> touched(strips.size(), 0);
  std::vector<char> gone(strips.size(), 0);
  for (const Join& join : joins) {
    const std::size_t a = static_cast<std::size_t>(join.first);
    const std::size_t b = static_cast<std::size_t>(join.second);
    if (touched[a] || touched[b]) continue;
    touched[a] = touched[b] = 1;
    JoinedEntries(strips[a], join.firstBack, strips[b], join.secondBack, chain, joined, scratch);
    pieces.GiveBack(a);
    pieces.GiveBack(b);
    strips[a] = joined;
    triangles[a] += triangles[b];
    gone[b] = 1;
  }
  std::size_t kept = 0;
  fresh.clear();
  for (std::size_t s = 0; s < strips.size(); ++s) {
    if (gone[s]) continue;
    if (kept != s) {
      strips[kept] = std::move(strips[s]);
      pieces.origin[kept] = pieces.origin[s];
      triangles[kept] = triangles[s];
    }
    fresh.push_back(touched[s]);
    ++kept;
  }
  strips.resize(kept);
  pieces.origin.resize(kept);
  triangles.resize(kept);
  return true;
}

}  // namespace

std::vector<CornerTriangle> StripTriangles(const std::vector<int32_t>& entries) {
  std::vector<CornerTriangle> out;
  for (std::size_t j = 2; j < entries.size(); ++j) {
    if (const auto t = TriangleAt(entries, j)) out.push_back(*t);
  }
  return out;
}

std::array<int32_t, 3> OpeningEntries(const CornerTriangle& first, const CornerTriangle& second) {
  const int32_t third = ThirdOf(first, second);
  std::size_t k = 0;
  while (k < 2 && first[(k + 2) % 3] != third) ++k;
  return {third, first[k], first[(k + 1) % 3]};
}

void ChainStripEntries(std::span<const CornerTriangle> chain, std::vector<int32_t>& out) {
  out.clear();
  if (chain.empty()) return;
  const CornerTriangle& c = chain[0];
  if (chain.size() == 1) {
    out.assign(c.begin(), c.end());
    return;
  }
  const std::array<int32_t, 3> opening = OpeningEntries(c, chain[1]);
  out.assign(opening.begin(), opening.end());
  int32_t older = out[1];
  int32_t newest = out[2];
  for (std::size_t i = 1; i < chain.size(); ++i) {
    const int32_t r = ThirdOf(chain[i], chain[i - 1]);
    if (i + 1 < chain.size() && !Holds(chain[i + 1], newest)) {
      out.push_back(older);
    } else {
      older = newest;
    }
    newest = r;
    out.push_back(r);
  }
}

void JoinStripEnds(GroupRunResult& run, const std::vector<int32_t>& cornerVertex, const OptimizerCache& startCache,
                   double loadWeight) {
  const std::size_t n = run.strips.size();
  if (run.entries > static_cast<int64_t>(kLongRunStripEntries * n)) return;
  JoinedStrips pieces{{}, std::vector<int32_t>(n), std::vector<char>(n, 1), std::vector<int32_t>(n), run.strips};
  pieces.entries.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    pieces.triangles[k] = TriangleCount(run.strips[k].corners);
    pieces.entries.push_back(std::move(run.strips[k].corners));
    pieces.origin[k] = static_cast<int32_t>(k);
  }
  bool joined = false;
  for (int32_t round = 0; round < kMaxRounds && JoinRound(pieces); ++round) joined = true;
  const auto keepRun = [&pieces] {
    for (std::size_t k = 0; k < pieces.entries.size(); ++k) pieces.GiveBack(k);
  };
  if (!joined) return keepRun();
  StripRedraw redraw(startCache);
  int64_t entries = 0;
  std::vector<int32_t> vertices;
  for (const std::vector<int32_t>& corners : pieces.entries) {
    vertices.clear();
    for (int32_t corner : corners) vertices.push_back(cornerVertex[static_cast<std::size_t>(corner)]);
    redraw.Draw(vertices);
    entries += static_cast<int64_t>(corners.size());
  }
  if (static_cast<double>(entries) + loadWeight * static_cast<double>(redraw.Loads()) >= run.Cost(loadWeight)) {
    return keepRun();
  }
  std::vector<OptimizedStrip> strips(pieces.entries.size());
  for (std::size_t k = 0; k < strips.size(); ++k) {
    OptimizedStrip& strip = strips[k];
    if (pieces.origin[k] >= 0) strip = std::move(run.strips[static_cast<std::size_t>(pieces.origin[k])]);
    strip.corners = std::move(pieces.entries[k]);
    redraw.Fill(k, strip);
  }
  run.strips = std::move(strips);
  run.cache = redraw.Cache();
  run.entries = entries;
  run.loads = redraw.Loads();
}

}  // namespace stripconv
