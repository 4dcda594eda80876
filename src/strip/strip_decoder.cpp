#include "strip/strip_decoder.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace stripconv {

namespace {

// The rank set keeps edge e as bit e % 64 of word e / 64, the words in blocks
// of kBlockWords. Per word it holds the edges left in the words before it in
// its block, per block the edges left in the blocks before it: both counts
// run from 0 and never fall, and the padding past the last edge holds the
// full count. The entries below the ordinal are then exactly those before
// its block (or word), and every entry at or past it loses the edge taken:
// one pass of compares answers the one and updates the other, with no chain
// of dependent loads as in a tree descent.
constexpr int32_t kBlockWords = 32;  // 2048 edges: a word's count fits 16 bits

constexpr uint8_t kUsed = 0x40;
constexpr uint8_t kLive = 0x07;
constexpr std::array<uint8_t, 8> kSideCount = {0, 1, 1, 2, 1, 2, 2, 3};
constexpr std::array<int32_t, 3> kNext = {1, 2, 0};
constexpr std::array<int32_t, 3> kPrev = {2, 0, 1};

// The entries of prefix (size a multiple of 4) below value; each other entry
// drops by one.
int32_t RankAndDrop(int32_t* prefix, int32_t size, int32_t value) {
#if defined(__SSE2__)
  const __m128i v = _mm_set1_epi32(value);
  const __m128i ones = _mm_set1_epi32(-1);
  __m128i below = _mm_setzero_si128();
  for (int32_t i = 0; i < size; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(prefix + i);
    const __m128i x = _mm_loadu_si128(p);
    const __m128i lt = _mm_cmplt_epi32(x, v);
    below = _mm_sub_epi32(below, lt);
    _mm_storeu_si128(p, _mm_add_epi32(x, _mm_xor_si128(lt, ones)));
  }
  below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(1, 0, 3, 2)));
  below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(below);
#else
  int32_t below = 0;
  for (int32_t i = 0; i < size; ++i) {
    const bool lt = prefix[i] < value;
    below += lt;
    prefix[i] -= !lt;
  }
  return below;
#endif
}

// The same over one block's kBlockWords word counts.
int32_t RankAndDropBlock(int16_t* prefix, int32_t value) {
#if defined(__SSE2__)
  static_assert(kBlockWords % 8 == 0);
  const __m128i v = _mm_set1_epi16(static_cast<int16_t>(value));
  const __m128i ones = _mm_set1_epi16(-1);
  __m128i below = _mm_setzero_si128();
  for (int32_t i = 0; i < kBlockWords; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(prefix + i);
    const __m128i x = _mm_loadu_si128(p);
    const __m128i lt = _mm_cmplt_epi16(x, v);
    below = _mm_sub_epi16(below, lt);
    _mm_storeu_si128(p, _mm_add_epi16(x, _mm_xor_si128(lt, ones)));
  }
  below = _mm_madd_epi16(below, _mm_set1_epi16(1));
  below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(1, 0, 3, 2)));
  below = _mm_add_epi32(below, _mm_shuffle_epi32(below, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(below);
#else
  int32_t below = 0;
  for (int32_t i = 0; i < kBlockWords; ++i) {
    const bool lt = prefix[i] < value;
    below += lt;
    prefix[i] = static_cast<int16_t>(prefix[i] - !lt);
  }
  return below;
#endif
}

// Bit counts without relying on a popcount instruction, which the baseline
// target lacks: the bytes' counts, then their running sums.
uint64_t ByteCounts(uint64_t w) {
  w = w - ((w >> 1) & 0x5555555555555555u);
  w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
  return (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
}
int32_t PopCount(uint64_t w) { return static_cast<int32_t>((ByteCounts(w) * 0x0101010101010101u) >> 56); }

constexpr std::array<std::array<uint8_t, 8>, 256> MakeSelectInByte() {
  std::array<std::array<uint8_t, 8>, 256> table{};
  for (int value = 0; value < 256; ++value) {
    int r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if ((value >> bit) & 1) table[static_cast<std::size_t>(value)][static_cast<std::size_t>(r++)] = static_cast<uint8_t>(bit);
    }
  }
  return table;
}
constexpr std::array<std::array<uint8_t, 8>, 256> kSelectInByte = MakeSelectInByte();

// The position of the r-th set bit of w, r from 1 to its bit count: the byte
// whose running count first reaches r, then a table within that byte.
int32_t SelectBit(uint64_t w, int32_t r) {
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

}  // namespace

DecoderGraph::DecoderGraph(const StripBuilder& graph) : acceptedCount(graph.AcceptedCount()) {
  const std::vector<int32_t> connected = graph.Triangles();
  const std::vector<int32_t>& edges = graph.Edges();
  std::vector<int32_t> triangleOf(static_cast<std::size_t>(graph.TriangleRecordCount()), kNoTriangle);
  for (std::size_t t = 0; t < connected.size(); ++t) triangleOf[static_cast<std::size_t>(connected[t])] = static_cast<int32_t>(t);
  interiorOf.assign(static_cast<std::size_t>(graph.EdgeRecordCount()), kNoEdge);
  for (std::size_t e = 0; e < edges.size(); ++e) interiorOf[static_cast<std::size_t>(edges[e])] = static_cast<int32_t>(e);

  edgeSides.assign(edges.size(), {kNoSide, kNoSide});
  triangles.resize(connected.size());
  for (std::size_t t = 0; t < connected.size(); ++t) {
    const BuilderTriangle& record = graph.Triangle(connected[t]);
    for (int k = 0; k < 3; ++k) {
      triangles[t].corners[k] = record.corners[k];
      const int32_t e = interiorOf[static_cast<std::size_t>(record.triangleEdges[k])];
      if (e == kNoEdge) continue;
      const bool forward = triangleOf[static_cast<std::size_t>(graph.Edge(edges[static_cast<std::size_t>(e)]).forward)] ==
                           static_cast<int32_t>(t);
      edgeSides[static_cast<std::size_t>(e)][forward ? 0 : 1] = 4 * static_cast<int32_t>(t) + k;
    }
  }
  for (DecoderTriangle& triangle : triangles) triangle.across = {kNoSide, kNoSide, kNoSide};
  for (const std::array<int32_t, 2>& sides : edgeSides) {
    triangles[static_cast<std::size_t>(sides[0] / 4)].across[static_cast<std::size_t>(sides[0] % 4)] = sides[1];
    triangles[static_cast<std::size_t>(sides[1] / 4)].across[static_cast<std::size_t>(sides[1] % 4)] = sides[0];
  }
  for (int32_t t : graph.IsolatedTriangles()) {
    const BuilderTriangle& record = graph.Triangle(t);
    isolated.push_back({record.corners[0], record.corners[1], record.corners[2]});
  }

  const std::size_t edgeCount = edges.size();
  const std::size_t blockCount = (edgeCount + 64 * kBlockWords - 1) / (64 * kBlockWords);
  fullWords.assign(blockCount * kBlockWords, 0);
  for (std::size_t e = 0; e < edgeCount; ++e) fullWords[e / 64] |= uint64_t{1} << (e % 64);
  fullWordPrefix.assign(fullWords.size(), 0);
  fullBlockPrefix.assign((blockCount + 3) / 4 * 4, static_cast<int32_t>(edgeCount));
  int32_t before = 0;
  for (std::size_t w = 0; w < fullWords.size(); ++w) {
    if (w % kBlockWords == 0) fullBlockPrefix[w / kBlockWords] = before;
    fullWordPrefix[w] = static_cast<int16_t>(before - fullBlockPrefix[w / kBlockWords]);
    before += PopCount(fullWords[w]);
  }
}

StripDecoder::StripDecoder(const StripBuilder& graph, int32_t maxStripLength)
    : StripDecoder(std::make_shared<const DecoderGraph>(graph), maxStripLength) {}

StripDecoder::StripDecoder(std::shared_ptr<const DecoderGraph> graph, int32_t maxStripLength)
    : graph_(std::move(graph)),
      maxStripLength_(maxStripLength),
      words_(graph_->fullWords.size()),
      wordPrefix_(graph_->fullWordPrefix.size()),
      blockPrefix_(graph_->fullBlockPrefix.size()),
      marks_(static_cast<std::size_t>(graph_->TriangleCount()), 0) {}

int32_t StripDecoder::EdgeState(int32_t builderEdge) const {
  const int32_t e = graph_->interiorOf[static_cast<std::size_t>(builderEdge)];
  if (e == kNoEdge) return kEdgeCut;
  const int32_t side = graph_->edgeSides[static_cast<std::size_t>(e)][0];
  const uint8_t mark = marks_[static_cast<std::size_t>(side / 4)];
  if (((mark >> 3) & (1 << (side % 4))) == 0) return kEdgeCut;
  return (mark & (1 << (side % 4))) != 0 ? kEdgeJoined : kEdgeCrossed;
}

// The ordinal-th edge, counting from the front, of those not yet taken.
int32_t StripDecoder::TakeEdge(int32_t ordinal) {
  int32_t* blocks = blockPrefix_.data();
  const int32_t block = RankAndDrop(blocks, static_cast<int32_t>(blockPrefix_.size()), ordinal) - 1;
  int32_t rest = ordinal - blocks[block];
  int16_t* words = wordPrefix_.data() + static_cast<std::ptrdiff_t>(kBlockWords) * block;
  const int32_t inBlock = RankAndDropBlock(words, rest) - 1;
  rest -= words[inBlock];
  const int32_t word = kBlockWords * block + inBlock;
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
  std::copy(graph.fullWordPrefix.begin(), graph.fullWordPrefix.end(), wordPrefix_.begin());
  std::copy(graph.fullBlockPrefix.begin(), graph.fullBlockPrefix.end(), blockPrefix_.begin());
  std::fill(marks_.begin(), marks_.end(), 0);
  const std::array<int32_t, 2>* sides = graph.edgeSides.data();
  uint8_t* marks = marks_.data();
  const int32_t edgeCount = graph.EdgeCount();
  for (int32_t i = 0; i < edgeCount; ++i) {
    const Gene gene = genome.genes[static_cast<std::size_t>(i)];
    // Genomes made by the search always hold valid ordinals; clamping keeps
    // a hand-made one inside the edges that are left.
    const int32_t ordinal = std::clamp(GeneOrdinal(gene), 1, edgeCount - i);
    const std::array<int32_t, 2>& edge = sides[TakeEdge(ordinal)];
    uint8_t& a = marks[edge[0] >> 2];
    uint8_t& b = marks[edge[1] >> 2];
    // Masks rather than a branch: whether an edge joins is close to random.
    // m & (m - 1) is zero when at most one side is joined.
    const bool join = !GeneCut(gene) && (a & (a - 1)) == 0 && (b & (b - 1)) == 0;
    const unsigned keep = join ? ~0u : 0u;
    a = static_cast<uint8_t>(a | ((1u << (edge[0] & 3)) & keep));
    b = static_cast<uint8_t>(b | ((1u << (edge[1] & 3)) & keep));
  }
  for (uint8_t& mark : marks_) mark = static_cast<uint8_t>(mark | mark << 3);
}

template <bool kBuilding>
void StripDecoder::Append(Cursor& cursor, int32_t corner) const {
  cursor.secondLast = cursor.last;
  cursor.last = corner;
  ++cursor.count;
  if constexpr (kBuilding) cursor.strip->corners.push_back(corner);
}

void StripDecoder::OpenStrip(Cursor& cursor, int32_t first, int32_t second) {
  strips_.emplace_back();
  cursor = Cursor{&strips_.back(), -1, -1, 0};
  Append<true>(cursor, first);
  Append<true>(cursor, second);
}

// The same walk as the reference, on the flat graph. Side k of a triangle
// runs from corner k to corner k + 1. A triangle entered across its side s
// shares that side's two corners with the strip's last two, so the corner it
// adds is m = s + 2; the reference finds the same corner by comparing.
template <bool kBuilding>
int32_t StripDecoder::WalkStrip(int32_t start, int32_t& swapCount) {
  const DecoderTriangle* triangles = graph_->triangles.data();
  uint8_t* marks = marks_.data();
  const DecoderTriangle& first = triangles[start];
  const int32_t i = std::countr_zero(static_cast<unsigned>(marks[start] & kLive));  // the first joined side
  Cursor cursor;
  if constexpr (kBuilding) {
    OpenStrip(cursor, first.corners[kPrev[i]], first.corners[i]);
  } else {
    Append<false>(cursor, first.corners[kPrev[i]]);
    Append<false>(cursor, first.corners[i]);
  }

  const int32_t evenLimit = maxStripLength_ - maxStripLength_ % 2;
  int32_t t = start;
  int32_t m = kNext[i];
  for (;;) {
    const DecoderTriangle& triangle = triangles[t];
    uint8_t& mark = marks[t];
    if (kBuilding && cursor.count == evenLimit) OpenStrip(cursor, cursor.secondLast, cursor.last);
    // The side between secondLast and the corner about to be appended.
    bool swap = (mark >> (cursor.count % 2 == 0 ? m : kPrev[m])) & 1;
    if (kBuilding && swap && cursor.count == maxStripLength_ - 1) {
      OpenStrip(cursor, cursor.last, cursor.secondLast);
      swap = (mark >> (cursor.count % 2 == 0 ? m : kPrev[m])) & 1;
    }
    if (swap) {
      Append<kBuilding>(cursor, cursor.secondLast);
      ++swapCount;
    }
    Append<kBuilding>(cursor, triangle.corners[m]);
    mark = static_cast<uint8_t>(mark | kUsed);
    const int32_t exit = cursor.secondLast == triangle.corners[kNext[m]] ? m : kPrev[m];
    if (((mark >> exit) & 1) == 0) break;
    // Crossing takes the edge out of both triangles' joined sides.
    mark = static_cast<uint8_t>(mark & ~(1u << exit));
    const int32_t across = triangle.across[exit];
    uint8_t& next = marks[across >> 2];
    next = static_cast<uint8_t>(next & ~(1u << (across & 3)));
    if (next & kUsed) break;
    t = across >> 2;
    m = kPrev[across & 3];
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
// Walks never enter a triangle without joined edges, so those are counted
// in the same pass as the first walks.
void StripDecoder::CountStrips(int32_t& vertexTotal, int32_t& swapCount) {
  const int32_t triangleCount = graph_->TriangleCount();
  const uint8_t* marks = marks_.data();
  vertexTotal = 3 * static_cast<int32_t>(graph_->isolated.size());
  swapCount = 0;
  for (int32_t t = 0; t < triangleCount; ++t) {
    const uint8_t mark = marks[t];
    if (mark == 0) {
      vertexTotal += 3;
    } else if ((mark & kUsed) == 0 && kSideCount[mark & kLive] == 1) {
      vertexTotal += WalkStrip<false>(t, swapCount);
    }
  }
  for (int32_t t = 0; t < triangleCount; ++t) {
    const uint8_t mark = marks[t];
    if ((mark & kUsed) == 0 && kSideCount[mark & kLive] == 2) vertexTotal += WalkStrip<false>(t, swapCount);
  }
}

void StripDecoder::BuildStrips() {
  const DecoderGraph& graph = *graph_;
  const int32_t triangleCount = graph.TriangleCount();
  strips_.clear();
  for (int32_t t = 0; t < triangleCount; ++t) {
    uint8_t& mark = marks_[static_cast<std::size_t>(t)];
    if (mark != 0) continue;
    const std::array<int32_t, 3>& c = graph.triangles[static_cast<std::size_t>(t)].corners;
    strips_.push_back(BuilderStrip{{c[0], c[1], c[2]}});
    mark = kUsed;
  }
  for (const std::array<int32_t, 3>& c : graph.isolated) strips_.push_back(BuilderStrip{{c[0], c[1], c[2]}});
  int32_t swaps = 0;  // the building walk's swaps are not scored
  for (uint8_t joined = 1; joined <= 2; ++joined) {
    for (int32_t t = 0; t < triangleCount; ++t) {
      const uint8_t mark = marks_[static_cast<std::size_t>(t)];
      if ((mark & kUsed) == 0 && kSideCount[mark & kLive] == joined) WalkStrip<true>(t, swaps);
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
