// Decodes a genome into strips and counts them, over a compact copy of the graph.

#include "strip/genetic/strip_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

#include "strip/genetic/chain_count.h"

namespace stripconv {

namespace {

constexpr uint8_t kUsed = 0x40;
constexpr uint32_t kRingBit = 7;  // a ring closed at the triangle
constexpr uint8_t kLive = 0x07;
constexpr std::array<uint8_t, 8> kSideCount = {0, 1, 1, 2, 1, 2, 2, 3};
constexpr std::array<int32_t, 3> kNext = {1, 2, 0};
constexpr std::array<int32_t, 3> kPrev = {2, 0, 1};

}  // namespace

// Breadth first over the interior edges, each component from its first
// triangle in list order: layoutOf[list position] is the triangle's number.
static std::vector<int32_t> BreadthFirstLayout(const std::vector<std::array<int32_t, 3>>& across) {
  std::vector<int32_t> layoutOf(across.size(), kNoTriangle);
  std::vector<int32_t> queue;
  queue.reserve(across.size());
  for (std::size_t root = 0; root < across.size(); ++root) {
    if (layoutOf[root] != kNoTriangle) continue;
    std::size_t head = queue.size();
    layoutOf[root] = static_cast<int32_t>(queue.size());
    queue.push_back(static_cast<int32_t>(root));
    for (; head < queue.size(); ++head) {
      for (int32_t side : across[static_cast<std::size_t>(queue[head])]) {
        if (side == kNoSide || layoutOf[static_cast<std::size_t>(side / 4)] != kNoTriangle) continue;
        layoutOf[static_cast<std::size_t>(side / 4)] = static_cast<int32_t>(queue.size());
        queue.push_back(side / 4);
      }
    }
  }
  return layoutOf;
}

DecoderGraph::DecoderGraph(const StripBuilder& builder) : acceptedCount(builder.AcceptedCount()) {
  const std::vector<int32_t> connected = builder.Triangles();
  const std::vector<int32_t>& edges = builder.Edges();
  std::vector<int32_t> triangleOf(static_cast<std::size_t>(builder.TriangleRecordCount()), kNoTriangle);
  for (std::size_t t = 0; t < connected.size(); ++t)
    triangleOf[static_cast<std::size_t>(connected[t])] = static_cast<int32_t>(t);
  interiorOf.assign(static_cast<std::size_t>(builder.EdgeRecordCount()), kNoEdge);
  for (std::size_t e = 0; e < edges.size(); ++e)
    interiorOf[static_cast<std::size_t>(edges[e])] = static_cast<int32_t>(e);

  // First in list order, then renumbered.
  std::vector<std::array<int32_t, 3>> listCorners(connected.size());
  std::vector<std::array<int32_t, 2>> listSides(edges.size(), {kNoSide, kNoSide});
  for (std::size_t t = 0; t < connected.size(); ++t) {
    const BuilderTriangle& record = builder.Triangle(connected[t]);
    for (int k = 0; k < 3; ++k) {
      listCorners[t][k] = record.corners[k];
      const int32_t e = interiorOf[static_cast<std::size_t>(record.triangleEdges[k])];
      if (e == kNoEdge) continue;
      const bool forward =
          triangleOf[static_cast<std::size_t>(builder.Edge(edges[static_cast<std::size_t>(e)]).forward)] ==
          static_cast<int32_t>(t);
      listSides[static_cast<std::size_t>(e)][forward ? 0 : 1] = 4 * static_cast<int32_t>(t) + k;
    }
  }
  std::vector<std::array<int32_t, 3>> listAcross(connected.size(), {kNoSide, kNoSide, kNoSide});
  for (const std::array<int32_t, 2>& sides : listSides) {
    listAcross[static_cast<std::size_t>(sides[0] / 4)][static_cast<std::size_t>(sides[0] % 4)] = sides[1];
    listAcross[static_cast<std::size_t>(sides[1] / 4)][static_cast<std::size_t>(sides[1] % 4)] = sides[0];
  }

  const std::vector<int32_t> layoutOf = BreadthFirstLayout(listAcross);
  const auto relaid = [&](int32_t side) {
    return side == kNoSide ? kNoSide : 4 * layoutOf[static_cast<std::size_t>(side / 4)] + side % 4;
  };
  corners.resize(connected.size());
  across.resize(connected.size());
  listOrder = layoutOf;
  listPosition.resize(connected.size());
  for (std::size_t r = 0; r < layoutOf.size(); ++r)
    listPosition[static_cast<std::size_t>(layoutOf[r])] = static_cast<int32_t>(r);
  for (std::size_t t = 0; t < connected.size(); ++t) {
    const std::size_t at = static_cast<std::size_t>(layoutOf[t]);
    corners[at] = listCorners[t];
    for (int k = 0; k < 3; ++k) across[at][k] = relaid(listAcross[t][k]);
  }
  edgeSides.resize(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) edgeSides[e] = {relaid(listSides[e][0]), relaid(listSides[e][1])};
  for (int32_t t : builder.IsolatedTriangles()) {
    const BuilderTriangle& record = builder.Triangle(t);
    isolated.push_back({record.corners[0], record.corners[1], record.corners[2]});
  }

  fullRankSet = EdgeRankSet(EdgeCount());
}

StripDecoder::StripDecoder(const StripBuilder& builder, int32_t maxStripLength)
    : StripDecoder(std::make_shared<const DecoderGraph>(builder), maxStripLength) {}

StripDecoder::StripDecoder(std::shared_ptr<const DecoderGraph> graph, int32_t maxStripLength)
    : graph_(std::move(graph)),
      maxStripLength_(maxStripLength),
      kernel_(BestDecodeKernel()),
      rankSet_(graph_->fullRankSet),
      order_(kOrderPart),
      orderSides_(kOrderPart),
      marks_(static_cast<std::size_t>(graph_->TriangleCount() + kFactPadding), 0),
      joined_(kOrderPart + 1),
      pathEnd_(static_cast<std::size_t>(graph_->TriangleCount())) {}

void StripDecoder::SetKernel(DecodeKernel kernel) { kernel_ = DecodeKernelRuns(kernel) ? kernel : BestDecodeKernel(); }

int32_t StripDecoder::EdgeState(int32_t builderEdge) const {
  const int32_t e = graph_->interiorOf[static_cast<std::size_t>(builderEdge)];
  if (e == kNoEdge) return kEdgeCut;
  const int32_t side = graph_->edgeSides[static_cast<std::size_t>(e)][0];
  const uint8_t mark = marks_[static_cast<std::size_t>(side / 4)];
  if (((mark >> 3) & (1 << (side % 4))) == 0) return kEdgeCut;
  return (mark & (1 << (side % 4))) != 0 ? kEdgeJoined : kEdgeCrossed;
}

// The two ends of each path of joined edges, and the rings. The joined
// edges make paths and rings whatever their order, so each edge taken links
// two ends: a triangle's edges are at most two, and before its last one is
// taken it has at most one. Every triangle starts as a path of its own.
void StripDecoder::LinkPaths(const std::array<int32_t, 2>* joined, int32_t joinedCount) {
  int32_t* pathEnd = pathEnd_.data();
  uint8_t* marks = marks_.data();
  for (int32_t j = 0; j < joinedCount; ++j) {
    const auto [a, b] = joined[j];
    const int32_t endA = pathEnd[a];
    const int32_t endB = pathEnd[b];
    pathEnd[endA] = endB;
    pathEnd[endB] = endA;
    // The two ends of one path: a ring closes.
    marks[a] = static_cast<uint8_t>(marks[a] | static_cast<uint32_t>(endA == b) << kRingBit);
  }
}

// Decodes the order and decides the edges, a part of the genes at a time:
// an edge's fate depends only on the edges decided before it. Joining an edge whose ends
// are already linked would close a loop; that loop is a triangle's other two
// edges exactly when those two are joined, which is what the label rule of
// the reference tests as well.
void StripDecoder::Decode(const Genome& genome) {
  const DecoderGraph& graph = *graph_;
  rankSet_ = graph.fullRankSet;  // same sizes: copied in place
  std::iota(pathEnd_.begin(), pathEnd_.end(), 0);
  std::fill(marks_.begin(), marks_.end(), 0);
  const std::array<int32_t, 2>* sides = graph.edgeSides.data();
  uint8_t* marks = marks_.data();
  int32_t* order = order_.data();
  std::array<int32_t, 2>* orderSides = orderSides_.data();
  std::array<int32_t, 2>* joined = joined_.data();
  const int32_t edgeCount = graph.EdgeCount();
  // A part of the order, then its deciding: short loops keep more of each
  // in flight than one long one, and a part stays in the first-level cache.
  for (int32_t begin = 0; begin < edgeCount; begin += kOrderPart) {
    const int32_t count = std::min(kOrderPart, edgeCount - begin);
    const Gene* genes = genome.genes.data() + begin;
    DecodeEdgeOrder(kernel_, genes, count, edgeCount - begin, rankSet_, order);
    // The sides are gathered first, so that the deciding knows where each
    // mark it stores goes as soon as the instruction is seen: a processor
    // that has seen a store alias a later load otherwise holds loads until
    // the addresses of the stores before them are known.
    for (int32_t j = 0; j < count; ++j) orderSides[j] = sides[order[j]];
    int32_t joinedCount = 0;
    for (int32_t j = 0; j < count; ++j) {
      const std::array<int32_t, 2> edge = orderSides[j];
      const int32_t ta = edge[0] >> 2;
      const int32_t tb = edge[1] >> 2;
      const uint32_t a = marks[ta];
      const uint32_t b = marks[tb];
      // Masks rather than a branch: whether an edge joins is close to random.
      // m & (m - 1) is zero when at most one side is joined.
      const uint32_t blocked = (a & (a - 1u)) | (b & (b - 1u)) | (genes[j] & kGeneCutBit);
      const uint32_t joins = static_cast<uint32_t>(blocked == 0);
      marks[ta] = static_cast<uint8_t>(a | (joins << (edge[0] & 3)));
      marks[tb] = static_cast<uint8_t>(b | (joins << (edge[1] & 3)));
      // Listed without a branch; the slot past the last joined edge takes
      // the others.
      joined[joinedCount] = {ta, tb};
      joinedCount += static_cast<int32_t>(joins);
    }
    LinkPaths(joined, joinedCount);
  }
  // Keep the decided sides: a byte's bits 0-2 shift into its own bits 3-5.
  const std::size_t triangles = static_cast<std::size_t>(graph.TriangleCount());
  for (std::size_t t = 0; t + 8 <= triangles; t += 8) {
    uint64_t bytes;
    std::memcpy(&bytes, marks + t, 8);
    bytes |= (bytes & 0x0707070707070707u) << 3;
    std::memcpy(marks + t, &bytes, 8);
  }
  for (std::size_t t = triangles / 8 * 8; t < triangles; ++t) {
    marks[t] = static_cast<uint8_t>(marks[t] | (marks[t] & kLive) << 3);
  }
}

void StripDecoder::Append(Cursor& cursor, int32_t corner) const {
  cursor.secondLast = cursor.last;
  cursor.last = corner;
  ++cursor.count;
  cursor.strip->corners.push_back(corner);
}

void StripDecoder::OpenStrip(Cursor& cursor, int32_t first, int32_t second) {
  strips_.emplace_back();
  cursor = Cursor{&strips_.back(), -1, -1, 0};
  Append(cursor, first);
  Append(cursor, second);
}

// Crosses the exit side of triangle t if it is joined, taking the edge out of
// both triangles' joined sides: the side entered, or kNoSide where the strip
// ends.
[[gnu::always_inline]] inline static int32_t Cross(uint8_t* marks, const std::array<int32_t, 3>& across, int32_t t,
                                                   int32_t exit) {
  uint8_t& mark = marks[t];
  if (((mark >> exit) & 1) == 0) return kNoSide;
  mark = static_cast<uint8_t>(mark & ~(1u << exit));
  const int32_t entered = across[static_cast<std::size_t>(exit)];
  uint8_t& next = marks[entered >> 2];
  next = static_cast<uint8_t>(next & ~(1u << (entered & 3)));
  return (next & kUsed) != 0 ? kNoSide : entered;
}

// The walk of the reference, counting only; it now runs on rings alone (see
// CountStrips). A triangle entered across its side s shares that side's
// corners with the strip's last two (edges join corner numbers, and an
// interior edge runs the other way in the triangle across), so the corner it
// adds is m = s + 2, and which of corners m + 1 and m + 2 the strip ended on
// is all the walk needs to know of the corners.
int32_t StripDecoder::CountWalk(int32_t start, int32_t& swapCount) {
  const std::array<int32_t, 3>* across = graph_->across.data();
  uint8_t* marks = marks_.data();
  // The strip opens on corners i - 1 and i of the first joined side i.
  int32_t m = kNext[static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(marks[start] & kLive)))];
  bool lastIsNext = false;  // the last corner is corner m + 1, else m + 2
  int32_t count = 2;
  int32_t swaps = 0;
  for (int32_t t = start;;) {
    uint8_t& mark = marks[t];
    mark = static_cast<uint8_t>(mark | kUsed);
    // The side between the next to last corner and corner m.
    const bool swap = ((mark >> ((count & 1) != 0 ? kPrev[static_cast<std::size_t>(m)] : m)) & 1) != 0;
    count += swap ? 2 : 1;
    swaps += swap ? 1 : 0;
    lastIsNext = lastIsNext != swap;
    // The strip leaves across the side between corner m and the corner it
    // ended on before m; it then ends on the other corner of the next side.
    const int32_t exit = lastIsNext ? m : kPrev[static_cast<std::size_t>(m)];
    const int32_t entered = Cross(marks, across[t], t, exit);
    if (entered == kNoSide) break;
    lastIsNext = !lastIsNext;
    t = entered >> 2;
    m = kPrev[static_cast<std::size_t>(entered & 3)];
  }
  swapCount += swaps;
  return count;
}

// The same walk, keeping the corners and splitting strips at the length
// limit.
void StripDecoder::BuildWalk(int32_t start) {
  const DecoderGraph& graph = *graph_;
  uint8_t* marks = marks_.data();
  const std::array<int32_t, 3>& first = graph.corners[static_cast<std::size_t>(start)];
  const int32_t i = std::countr_zero(static_cast<unsigned>(marks[start] & kLive));
  Cursor cursor;
  OpenStrip(cursor, first[kPrev[i]], first[i]);

  const int32_t evenLimit = maxStripLength_ - maxStripLength_ % 2;
  int32_t m = kNext[i];
  for (int32_t t = start;;) {
    const std::array<int32_t, 3>& c = graph.corners[static_cast<std::size_t>(t)];
    const uint8_t mark = marks[t];
    if (cursor.count == evenLimit) OpenStrip(cursor, cursor.secondLast, cursor.last);
    bool swap = (mark >> (cursor.count % 2 == 0 ? m : kPrev[m])) & 1;
    if (swap && cursor.count == maxStripLength_ - 1) {
      OpenStrip(cursor, cursor.last, cursor.secondLast);
      swap = (mark >> (cursor.count % 2 == 0 ? m : kPrev[m])) & 1;
    }
    if (swap) Append(cursor, cursor.secondLast);
    Append(cursor, c[m]);
    marks[t] = static_cast<uint8_t>(mark | kUsed);
    const int32_t exit = cursor.secondLast == c[kNext[m]] ? m : kPrev[m];
    const int32_t entered = Cross(marks, graph.across[static_cast<std::size_t>(t)], t, exit);
    if (entered == kNoSide) break;
    t = entered >> 2;
    m = kPrev[entered & 3];
  }
}

// The first triangle in list order of the ring through t: the ring's walk
// starts there, as a scan of the list from the front would find it.
int32_t StripDecoder::FirstOnRing(int32_t t) const {
  const DecoderGraph& graph = *graph_;
  int32_t first = t;
  int32_t previous = kNoTriangle;
  // A ring has at most every triangle; the bound only guards the loop.
  for (int32_t at = t, steps = 0; steps < graph.TriangleCount(); ++steps) {
    const uint32_t decided = (marks_[static_cast<std::size_t>(at)] >> 3) & kLive;
    int32_t next = kNoTriangle;
    for (uint32_t sides = decided; sides != 0 && (next == kNoTriangle || next == previous); sides &= sides - 1) {
      next = graph.across[static_cast<std::size_t>(at)][static_cast<std::size_t>(std::countr_zero(sides))] >> 2;
    }
    previous = at;
    at = next;
    if (at == t || at == kNoTriangle) break;
    const std::vector<int32_t>& position = graph.listPosition;
    if (position[static_cast<std::size_t>(at)] < position[static_cast<std::size_t>(first)]) first = at;
  }
  return first;
}

// Each ring is walked from its first triangle in list order, which marks it
// used. Rings are rare: whole words of marks without a ring bit are
// skipped.
void StripDecoder::WalkRings(int32_t& vertexTotal, int32_t& swapCount) {
  const std::size_t triangles = static_cast<std::size_t>(graph_->TriangleCount());
  for (std::size_t t = 0; t < triangles; t += 8) {
    uint64_t bytes = 0;
    std::memcpy(&bytes, marks_.data() + t, std::min<std::size_t>(8, triangles - t));
    for (bytes &= 0x8080808080808080u; bytes != 0; bytes &= bytes - 1) {
      const int32_t ring = static_cast<int32_t>(t) + std::countr_zero(bytes) / 8;
      vertexTotal += CountWalk(FirstOnRing(ring), swapCount);
    }
  }
}

// The counting walk's totals without walking, except for rings; why that
// agrees with the walk: docs/architecture.md, "Counting without walking".
void StripDecoder::CountStrips(int32_t& vertexTotal, int32_t& swapCount) {
  const DecoderGraph& graph = *graph_;
  vertexTotal = 3 * static_cast<int32_t>(graph.isolated.size());
  swapCount = 0;
  WalkRings(vertexTotal, swapCount);

  const int32_t entries = static_cast<int32_t>(GatherTriangleFacts(
      kernel_, marks_.data(), pathEnd_.data(), graph.listPosition.data(), graph.TriangleCount(), marks_.data()));
  const int32_t swaps =
      static_cast<int32_t>(CountChainSwaps(kernel_, graph.edgeSides.data(), graph.EdgeCount(), marks_.data()));
  vertexTotal += entries + swaps;
  swapCount += swaps;
}

void StripDecoder::BuildStrips() {
  const DecoderGraph& graph = *graph_;
  strips_.clear();
  for (int32_t t : graph.listOrder) {
    uint8_t& mark = marks_[static_cast<std::size_t>(t)];
    if (mark != 0) continue;
    const std::array<int32_t, 3>& c = graph.corners[static_cast<std::size_t>(t)];
    strips_.push_back(BuilderStrip{{c[0], c[1], c[2]}});
    mark = kUsed;
  }
  for (const std::array<int32_t, 3>& c : graph.isolated) strips_.push_back(BuilderStrip{{c[0], c[1], c[2]}});
  for (uint8_t joined = 1; joined <= 2; ++joined) {
    for (int32_t t : graph.listOrder) {
      const uint8_t mark = marks_[static_cast<std::size_t>(t)];
      if ((mark & kUsed) == 0 && kSideCount[mark & kLive] == joined) BuildWalk(t);
    }
  }
}

void StripDecoder::Evaluate(Genome& genome) {
  Decode(genome);
  int32_t vertexTotal = 0;
  int32_t swapCount = 0;
  CountStrips(vertexTotal, swapCount);
  SetScore(genome, vertexTotal, swapCount, graph_->acceptedCount);
}

void StripDecoder::BuildFromGenome(const Genome& genome) {
  Decode(genome);
  BuildStrips();
}

}  // namespace stripconv
