#include "strip/strip_decoder.h"

#include <algorithm>
#include <bit>

namespace stripconv {

// Bit counts without relying on a popcount instruction, which the baseline
// target lacks: the bytes' counts, then their running sums.
static uint64_t ByteCounts(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555u);
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  return (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
}
static int32_t PopCount(uint64_t w) { return static_cast<int32_t>((ByteCounts(w) * 0x0101010101010101u) >> 56); }

static constexpr std::array<std::array<uint8_t, 8>, 256> MakeSelectInByte() {
  std::array<std::array<uint8_t, 8>, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if ((value >> bit) & 1) table[static_cast<std::size_t>(value)][static_cast<std::size_t>(r++)] = static_cast<uint8_t>(bit);
    }
  }
  return table;
}
static constexpr std::array<std::array<uint8_t, 8>, 256> kSelectInByte = MakeSelectInByte();

// The position of the r-th set bit of w, r from 1 to its bit count: the byte
// whose running count first reaches r, then a table within that byte.
static int32_t SelectBit(uint64_t w, int32_t r) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kHigh = 0x8080808080808080u;
  const uint64_t sums = ByteCounts(w) * kOnes;  // byte i: set bits in bytes 0 to i
  // Byte i of the difference keeps its high bit exactly when sums_i >= r.
  const uint64_t reached = ((sums | kHigh) - static_cast<uint64_t>(r) * kOnes) & kHigh;
  const int32_t byte = std::countr_zero(reached) / 8;
  const int32_t before = static_cast<int32_t>(((sums << 8) >> (8 * byte)) & 0xff);
  const uint8_t value = static_cast<uint8_t>(w >> (8 * byte));
  return 8 * byte + kSelectInByte[value][static_cast<std::size_t>(r - before - 1)];
}

DecoderGraph::DecoderGraph(const StripBuilder& graph) : acceptedCount(graph.AcceptedCount()) {
  const std::vector<int32_t> triangles = graph.Triangles();
  const std::vector<int32_t>& edges = graph.Edges();
  std::vector<int32_t> triangleOf(static_cast<std::size_t>(graph.TriangleRecordCount()), kNoTriangle);
  for (std::size_t t = 0; t < triangles.size(); ++t) triangleOf[static_cast<std::size_t>(triangles[t])] = static_cast<int32_t>(t);
  interiorOf.assign(static_cast<std::size_t>(graph.EdgeRecordCount()), kNoEdge);
  for (std::size_t e = 0; e < edges.size(); ++e) interiorOf[static_cast<std::size_t>(edges[e])] = static_cast<int32_t>(e);

  corners.resize(triangles.size());
  triangleEdges.resize(triangles.size());
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    const BuilderTriangle& record = graph.Triangle(triangles[t]);
    for (int k = 0; k < 3; ++k) {
      corners[t][k] = record.corners[k];
      triangleEdges[t][k] = interiorOf[static_cast<std::size_t>(record.triangleEdges[k])];
    }
  }
  edgeTriangles.resize(edges.size());
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const BuilderEdge& record = graph.Edge(edges[e]);
    edgeTriangles[e] = {triangleOf[static_cast<std::size_t>(record.forward)],
                        triangleOf[static_cast<std::size_t>(record.reverse)]};
  }
  for (int32_t t : graph.IsolatedTriangles()) {
    const BuilderTriangle& record = graph.Triangle(t);
    isolated.push_back({record.corners[0], record.corners[1], record.corners[2]});
  }

  // The word count is padded to a power of two so that the descent in
  // TakeEdge needs no bounds test; padding words hold no edges.
  const std::size_t edgeCount = edges.size();
  const std::size_t wordCount = edgeCount == 0 ? 0 : std::bit_ceil((edgeCount + 63) / 64);
  fullWords.assign(wordCount, 0);
  for (std::size_t e = 0; e < edgeCount; ++e) fullWords[e / 64] |= uint64_t{1} << (e % 64);
  fullTree.assign(wordCount + 1, 0);
  for (std::size_t i = 1; i <= wordCount; ++i) {
    fullTree[i] += PopCount(fullWords[i - 1]);
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= wordCount) fullTree[parent] += fullTree[i];
  }
}

StripDecoder::StripDecoder(const StripBuilder& graph, int32_t maxStripLength)
    : StripDecoder(std::make_shared<const DecoderGraph>(graph), maxStripLength) {}

StripDecoder::StripDecoder(std::shared_ptr<const DecoderGraph> graph, int32_t maxStripLength)
    : graph_(std::move(graph)),
      maxStripLength_(maxStripLength),
      words_(graph_->fullWords.size()),
      tree_(graph_->fullTree.size()),
      state_(static_cast<std::size_t>(graph_->EdgeCount()), kEdgeOpen),
      joined_(static_cast<std::size_t>(graph_->TriangleCount()), 0),
      used_(static_cast<std::size_t>(graph_->TriangleCount()), 0) {}

int32_t StripDecoder::EdgeState(int32_t builderEdge) const {
  const int32_t e = graph_->interiorOf[static_cast<std::size_t>(builderEdge)];
  return e == kNoEdge ? kEdgeCut : state_[static_cast<std::size_t>(e)];
}

// The ordinal-th edge, counting from the front, of those not yet taken. The
// Fenwick node at word + step counts the edges of the words just after word;
// the descent goes past it when the ordinal lies beyond, and otherwise the
// edge lies under it and will be taken, so its count drops on the way down.
int32_t StripDecoder::TakeEdge(int32_t ordinal) {
  int32_t word = 0;
  int32_t rest = ordinal;
  int32_t* tree = tree_.data();
  for (int32_t step = static_cast<int32_t>(words_.size()); step > 0; step /= 2) {
    const int32_t node = word + step;
    const int32_t count = tree[node];
    // All ones when the edge lies past the node. Masks rather than a branch:
    // the direction is random, so a branch would mispredict half the time.
    const int32_t past = -static_cast<int32_t>(count < rest);
    word += step & past;
    rest -= count & past;
    tree[node] = count - 1 - past;
  }
  uint64_t& bits = words_[static_cast<std::size_t>(word)];
  const int32_t bit = SelectBit(bits, rest);
  bits &= ~(uint64_t{1} << bit);
  return 64 * word + bit;
}

// Decodes the order and decides every edge in the same pass: an edge's fate
// depends only on the edges decided before it. Joining an edge whose ends
// are already linked would close a loop; that loop is a triangle's other two
// edges exactly when those two are joined, which is what the label rule of
// the reference tests as well.
void StripDecoder::Decode(const Genome& genome) {
  const DecoderGraph& graph = *graph_;
  std::copy(graph.fullWords.begin(), graph.fullWords.end(), words_.begin());
  std::copy(graph.fullTree.begin(), graph.fullTree.end(), tree_.begin());
  std::fill(joined_.begin(), joined_.end(), 0);
  std::fill(used_.begin(), used_.end(), 0);
  const int32_t edgeCount = graph.EdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    const Gene gene = genome.genes[static_cast<std::size_t>(i)];
    // Genomes made by the search always hold valid ordinals; clamping keeps
    // a hand-made one inside the edges that are left.
    const int32_t ordinal = std::clamp(GeneOrdinal(gene), 1, edgeCount - i);
    const int32_t e = TakeEdge(ordinal);
    uint8_t& state = state_[static_cast<std::size_t>(e)];
    const std::array<int32_t, 2>& sides = graph.edgeTriangles[static_cast<std::size_t>(e)];
    uint8_t& a = joined_[static_cast<std::size_t>(sides[0])];
    uint8_t& b = joined_[static_cast<std::size_t>(sides[1])];
    if (!GeneCut(gene) && a < 2 && b < 2) {
      state = kEdgeJoined;
      ++a;
      ++b;
    } else {
      state = kEdgeCut;
    }
  }
}

int32_t StripDecoder::CrossEdge(int32_t edge, int32_t from) {
  if (!Joined(edge)) return kNoTriangle;
  state_[static_cast<std::size_t>(edge)] = kEdgeCrossed;
  const std::array<int32_t, 2>& sides = graph_->edgeTriangles[static_cast<std::size_t>(edge)];
  const int32_t other = sides[0] == from ? sides[1] : sides[0];
  return used_[static_cast<std::size_t>(other)] ? kNoTriangle : other;
}

void StripDecoder::Append(Cursor& cursor, int32_t corner) const {
  cursor.secondLast = cursor.last;
  cursor.last = corner;
  ++cursor.count;
  if (cursor.strip != nullptr) cursor.strip->corners.push_back(corner);
}

void StripDecoder::OpenStrip(Cursor& cursor, int32_t first, int32_t second) {
  strips_.emplace_back();
  cursor = Cursor{&strips_.back(), -1, -1, 0};
  Append(cursor, first);
  Append(cursor, second);
}

// The same walk as the reference, on the flat graph. Side k of a triangle
// runs from corner k to corner k + 1, so the side between the two corners
// other than corner m is side m + 1.
int32_t StripDecoder::WalkStrip(int32_t start, bool building, int32_t& swapCount) {
  const DecoderGraph& graph = *graph_;
  const std::array<int32_t, 3>& first = graph.corners[static_cast<std::size_t>(start)];
  const std::array<int32_t, 3>& firstEdges = graph.triangleEdges[static_cast<std::size_t>(start)];
  int32_t i = 0;
  while (i < 3 && !Joined(firstEdges[static_cast<std::size_t>(i)])) ++i;
  Cursor cursor;
  if (building) {
    OpenStrip(cursor, first[(i + 2) % 3], first[i]);
  } else {
    Append(cursor, first[(i + 2) % 3]);
    Append(cursor, first[i]);
  }

  const int32_t evenLimit = maxStripLength_ - maxStripLength_ % 2;
  int32_t t = start;
  while (t != kNoTriangle) {
    const std::array<int32_t, 3>& c = graph.corners[static_cast<std::size_t>(t)];
    const std::array<int32_t, 3>& sides = graph.triangleEdges[static_cast<std::size_t>(t)];
    if (building && cursor.count == evenLimit) OpenStrip(cursor, cursor.secondLast, cursor.last);
    int32_t m = 0;
    while (c[m] == cursor.last || c[m] == cursor.secondLast) ++m;
    const int32_t k = (m + 1) % 3;
    // Side k + d lies between secondLast and the corner about to be appended.
    bool swap = Joined(sides[(k + (cursor.count % 2 == 0 ? 2 : 1)) % 3]);
    if (swap && building && cursor.count == maxStripLength_ - 1) {
      OpenStrip(cursor, cursor.last, cursor.secondLast);
      swap = Joined(sides[(k + (cursor.count % 2 == 0 ? 2 : 1)) % 3]);
    }
    if (swap) {
      Append(cursor, cursor.secondLast);
      ++swapCount;
    }
    Append(cursor, c[m]);
    used_[static_cast<std::size_t>(t)] = 1;
    const int32_t exit = cursor.secondLast == c[(m + 1) % 3] ? m : (m + 2) % 3;
    t = CrossEdge(sides[exit], t);
  }
  return cursor.count;
}

// Finding strip starts without rescanning. Crossing an edge lowers the joined
// count of the triangles on both sides: the one the walk leaves is used, and
// the one on the far side is the triangle the walk enters next, or one that
// is already used (an interior edge always has a triangle on each side; edges
// shared in the same direction are boundary edges). So between walks every
// unused triangle still has the count it had after deciding, and the first
// unused triangle with k joined edges never lies before the previous one: a
// cursor that only moves forward finds what a scan from the front would.
void StripDecoder::CountStrips(int32_t& vertexTotal, int32_t& swapCount) {
  const int32_t triangleCount = graph_->TriangleCount();
  vertexTotal = 3 * static_cast<int32_t>(graph_->isolated.size());
  swapCount = 0;
  for (int32_t t = 0; t < triangleCount; ++t) {
    if (joined_[static_cast<std::size_t>(t)] == 0) vertexTotal += 3;
  }
  for (uint8_t joined = 1; joined <= 2; ++joined) {
    for (int32_t t = 0; t < triangleCount; ++t) {
      if (!used_[static_cast<std::size_t>(t)] && joined_[static_cast<std::size_t>(t)] == joined) {
        vertexTotal += WalkStrip(t, false, swapCount);
      }
    }
  }
}

void StripDecoder::BuildStrips() {
  const DecoderGraph& graph = *graph_;
  const int32_t triangleCount = graph.TriangleCount();
  strips_.clear();
  for (int32_t t = 0; t < triangleCount; ++t) {
    if (joined_[static_cast<std::size_t>(t)] != 0) continue;
    const std::array<int32_t, 3>& c = graph.corners[static_cast<std::size_t>(t)];
    strips_.push_back(BuilderStrip{{c[0], c[1], c[2]}});
    used_[static_cast<std::size_t>(t)] = 1;
  }
  for (const std::array<int32_t, 3>& c : graph.isolated) strips_.push_back(BuilderStrip{{c[0], c[1], c[2]}});
  int32_t swaps = 0;  // the building walk's swaps are not scored
  for (uint8_t joined = 1; joined <= 2; ++joined) {
    for (int32_t t = 0; t < triangleCount; ++t) {
      if (!used_[static_cast<std::size_t>(t)] && joined_[static_cast<std::size_t>(t)] == joined) WalkStrip(t, true, swaps);
    }
  }
}

void StripDecoder::Evaluate(Genome& genome) {
  Decode(genome);
  int32_t vertexTotal = 0;
  int32_t swapCount = 0;
  CountStrips(vertexTotal, swapCount);
  genome.vertexTotal = vertexTotal;
  genome.swapCount = swapCount;
  // A swap entry weighs the same as any other entry.
  const double weighted = static_cast<double>(vertexTotal - swapCount) + 1.0 * static_cast<double>(swapCount);
  genome.cost = static_cast<float>(weighted / static_cast<double>(graph_->acceptedCount));
}

void StripDecoder::BuildFromGenome(const Genome& genome) {
  Decode(genome);
  BuildStrips();
}

}  // namespace stripconv
