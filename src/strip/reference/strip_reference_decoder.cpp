// The literal decoder that the fast one is tested and timed against.

#include "strip/reference/strip_reference_decoder.h"

#include <algorithm>

namespace stripconv {

ReferenceStripDecoder::ReferenceStripDecoder(const StripBuilder& builder, int32_t maxStripLength)
    : builder_(builder),
      maxStripLength_(maxStripLength),
      triangles_(builder.Triangles()),
      isolated_(builder.IsolatedTriangles()),
      edges_(builder.Edges()),
      edgeState_(static_cast<std::size_t>(builder.EdgeRecordCount()), kEdgeCut),
      edgeLabel_(static_cast<std::size_t>(builder.EdgeRecordCount()), -1),
      edgeTaken_(static_cast<std::size_t>(builder.EdgeRecordCount()), 0),
      used_(static_cast<std::size_t>(builder.TriangleRecordCount()), 0),
      cornerLabel_(static_cast<std::size_t>(builder.CornerSpan()), -1),
      edgeOrder_(edges_.size(), kNoEdge),
      cutFlags_(edges_.size(), 0) {}

void ReferenceStripDecoder::ResetDecoding() {
  for (int32_t e : edges_) {
    edgeState_[e] = kEdgeOpen;
    edgeLabel_[e] = -1;
    edgeTaken_[e] = 0;
  }
  for (int32_t t : triangles_) used_[t] = 0;
}

void ReferenceStripDecoder::DecodeOrder(const Genome& genome) {
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const int32_t ordinal = GeneOrdinal(genome.genes[i]);
    int32_t seen = 0;
    for (int32_t e : edges_) {
      if (edgeTaken_[e]) continue;
      if (++seen == ordinal) {
        edgeOrder_[i] = e;
        edgeTaken_[e] = 1;
        break;
      }
    }
    cutFlags_[i] = GeneCut(genome.genes[i]) ? 1 : 0;
  }
}

// Labels name the connected sets of corners linked by joined edges. An edge
// whose ends already share a label would close a loop; it is cut when it
// would give one of its triangles a third joined edge.
void ReferenceStripDecoder::DecideEdges() {
  std::fill(cornerLabel_.begin(), cornerLabel_.end(), -1);
  int32_t nextLabel = 0;
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const int32_t e = edgeOrder_[i];
    const BuilderEdge& edge = builder_.Edge(e);
    if (cutFlags_[i]) {
      edgeState_[e] = kEdgeCut;
      edgeLabel_[e] = -1;
      continue;
    }
    const int32_t la = cornerLabel_[edge.first];
    const int32_t lb = cornerLabel_[edge.second];
    if (la == -1 && lb == -1) {
      cornerLabel_[edge.first] = nextLabel;
      cornerLabel_[edge.second] = nextLabel;
      edgeLabel_[e] = nextLabel;
      ++nextLabel;
      edgeState_[e] = kEdgeJoined;
    } else if (la == lb) {
      edgeState_[e] = kEdgeJoined;
      edgeLabel_[e] = la;
      if (edge.reverse != kNoTriangle && WouldClose(edge.reverse, e)) {
        edgeState_[e] = kEdgeCut;
        edgeLabel_[e] = -1;
      }
      if (edge.forward != kNoTriangle && WouldClose(edge.forward, e)) {
        edgeState_[e] = kEdgeCut;
        edgeLabel_[e] = -1;
      }
    } else {
      edgeState_[e] = kEdgeJoined;
      edgeLabel_[e] = la;
      if (la != -1 && lb != -1) {
        for (int32_t& label : cornerLabel_) {
          if (label == la) label = lb;
        }
        for (int32_t other : edges_) {
          if (edgeLabel_[other] == la) edgeLabel_[other] = lb;
        }
      } else if (la == -1) {
        cornerLabel_[edge.first] = lb;
        edgeLabel_[e] = lb;
      } else {
        cornerLabel_[edge.second] = la;
      }
    }
  }
}

bool ReferenceStripDecoder::WouldClose(int32_t triangle, int32_t edge) const {
  const BuilderTriangle& t = builder_.Triangle(triangle);
  const BuilderEdge& target = builder_.Edge(edge);
  const int32_t k = EdgeIndexBetween(t, target.first, target.second);
  const int32_t label = edgeLabel_[edge];
  return edgeLabel_[t.triangleEdges[(k + 1) % 3]] == label && edgeLabel_[t.triangleEdges[(k + 2) % 3]] == label;
}

int32_t ReferenceStripDecoder::EdgeIndexBetween(const BuilderTriangle& triangle, int32_t a, int32_t b) {
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t p = triangle.corners[k];
    const int32_t q = triangle.corners[k + 1];
    if ((p == a && q == b) || (p == b && q == a)) return k;
  }
  return -1;  // unreachable: a walk only asks about a triangle's own corners
}

int32_t ReferenceStripDecoder::JoinedCount(int32_t triangle) const {
  const BuilderTriangle& t = builder_.Triangle(triangle);
  int32_t joined = 0;
  for (int32_t e : t.triangleEdges) {
    if (edgeState_[e] == kEdgeJoined) ++joined;
  }
  return joined;
}

int32_t ReferenceStripDecoder::FindStart(int32_t joined) const {
  for (int32_t t : triangles_) {
    if (!used_[t] && JoinedCount(t) == joined) return t;
  }
  return kNoTriangle;
}

int32_t ReferenceStripDecoder::CrossEdge(int32_t edge, int32_t from) {
  if (edgeState_[edge] != kEdgeJoined) return kNoTriangle;
  edgeState_[edge] = kEdgeCrossed;
  const BuilderEdge& record = builder_.Edge(edge);
  int32_t other = kNoTriangle;
  if (record.forward == from) {
    other = record.reverse;
  } else if (record.reverse == from) {
    other = record.forward;
  }
  if (other == kNoTriangle || used_[other]) return kNoTriangle;
  return other;
}

void ReferenceStripDecoder::Append(Cursor& cursor, int32_t corner) const {
  cursor.secondLast = cursor.last;
  cursor.last = corner;
  ++cursor.count;
  if (cursor.strip != nullptr) cursor.strip->corners.push_back(corner);
}

void ReferenceStripDecoder::OpenStrip(Cursor& cursor, int32_t first, int32_t second) {
  strips_.emplace_back();
  cursor = Cursor{&strips_.back(), -1, -1, 0};
  Append(cursor, first);
  Append(cursor, second);
}

// Edge (k + d) of the triangle lies between secondLast and the corner about
// to be appended; when it is the joined one, repeating secondLast turns the
// strip so that it leaves over that edge.
bool ReferenceStripDecoder::SwapNeeded(const BuilderTriangle& triangle, int32_t k, int32_t count) const {
  const int32_t d = count % 2 == 0 ? 2 : 1;
  return edgeState_[triangle.triangleEdges[(k + d) % 3]] == kEdgeJoined;
}

int32_t ReferenceStripDecoder::WalkStrip(int32_t start, bool building, int32_t& swapCount) {
  const BuilderTriangle& first = builder_.Triangle(start);
  int32_t i = 0;
  while (i < 3 && edgeState_[first.triangleEdges[i]] != kEdgeJoined) ++i;
  // Entering with corners (i + 2) and i keeps the start in its own winding and
  // leaves it over edge i once corner i + 1 follows.
  Cursor cursor;
  if (building) {
    OpenStrip(cursor, first.corners[(i + 2) % 3], first.corners[i]);
  } else {
    Append(cursor, first.corners[(i + 2) % 3]);
    Append(cursor, first.corners[i]);
  }

  const int32_t evenLimit = maxStripLength_ - maxStripLength_ % 2;
  int32_t t = start;
  while (t != kNoTriangle) {
    const BuilderTriangle& triangle = builder_.Triangle(t);
    // A cut at an even count keeps the parity, so the new strip starts with
    // the old strip's last two entries in their order.
    if (building && cursor.count == evenLimit) OpenStrip(cursor, cursor.secondLast, cursor.last);
    const int32_t k = EdgeIndexBetween(triangle, cursor.last, cursor.secondLast);
    bool swap = SwapNeeded(triangle, k, cursor.count);
    // A swap here would take the strip past the limit. The new strip starts
    // with the last two entries reversed, which turns it as the swap would
    // have, so the test is made again at the new parity.
    if (swap && building && cursor.count == maxStripLength_ - 1) {
      OpenStrip(cursor, cursor.last, cursor.secondLast);
      swap = SwapNeeded(triangle, k, cursor.count);
    }
    if (swap) {
      Append(cursor, cursor.secondLast);
      ++swapCount;
    }
    for (int32_t l = 0; l < 3; ++l) {
      const int32_t corner = triangle.corners[l];
      if (corner != cursor.last && corner != cursor.secondLast) {
        Append(cursor, corner);
        break;
      }
    }
    used_[t] = 1;
    t = CrossEdge(triangle.triangleEdges[EdgeIndexBetween(triangle, cursor.secondLast, cursor.last)], t);
  }
  return cursor.count;
}

void ReferenceStripDecoder::CountStrips(int32_t& vertexTotal, int32_t& swapCount) {
  vertexTotal = 0;
  swapCount = 0;
  for (int32_t t = FindStart(0); t != kNoTriangle; t = FindStart(0)) {
    vertexTotal += 3;
    used_[t] = 1;
  }
  vertexTotal += 3 * static_cast<int32_t>(isolated_.size());
  for (int32_t joined = 1; joined <= 2; ++joined) {
    for (int32_t t = FindStart(joined); t != kNoTriangle; t = FindStart(joined)) {
      vertexTotal += WalkStrip(t, false, swapCount);
    }
  }
}

void ReferenceStripDecoder::BuildStrips() {
  strips_.clear();
  for (int32_t t = FindStart(0); t != kNoTriangle; t = FindStart(0)) {
    const BuilderTriangle& triangle = builder_.Triangle(t);
    strips_.push_back(BuilderStrip{{triangle.corners[0], triangle.corners[1], triangle.corners[2]}});
    used_[t] = 1;
  }
  for (int32_t t : isolated_) {
    const BuilderTriangle& triangle = builder_.Triangle(t);
    strips_.push_back(BuilderStrip{{triangle.corners[0], triangle.corners[1], triangle.corners[2]}});
  }
  int32_t swaps = 0;  // the building walk's swaps are not scored
  for (int32_t joined = 1; joined <= 2; ++joined) {
    for (int32_t t = FindStart(joined); t != kNoTriangle; t = FindStart(joined)) {
      WalkStrip(t, true, swaps);
    }
  }
}

void ReferenceStripDecoder::Evaluate(Genome& genome) {
  ResetDecoding();
  DecodeOrder(genome);
  DecideEdges();
  int32_t vertexTotal = 0;
  int32_t swapCount = 0;
  CountStrips(vertexTotal, swapCount);
  SetScore(genome, vertexTotal, swapCount, builder_.AcceptedCount());
}

void ReferenceStripDecoder::BuildFromGenome(const Genome& genome) {
  ResetDecoding();
  DecodeOrder(genome);
  DecideEdges();
  BuildStrips();
}

}  // namespace stripconv
