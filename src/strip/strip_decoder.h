#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "strip/strip_builder.h"
#include "strip/strip_genome.h"

namespace stripconv {

// The split graph in the flat form the decoder's hot loop reads. Triangles
// are numbered by their position in the builder's connected list and interior
// edges by their position in its edge list, so "first from the front" becomes
// "lowest number". Read-only once made, so every worker can share one.
struct DecoderGraph {
  explicit DecoderGraph(const StripBuilder& graph);

  int32_t TriangleCount() const { return static_cast<int32_t>(corners.size()); }
  int32_t EdgeCount() const { return static_cast<int32_t>(edgeTriangles.size()); }

  std::vector<std::array<int32_t, 3>> corners;        // per connected triangle, in the order given
  std::vector<std::array<int32_t, 3>> triangleEdges;  // interior edge of side k, or kNoEdge on the boundary
  std::vector<std::array<int32_t, 2>> edgeTriangles;  // forward, reverse per interior edge
  std::vector<std::array<int32_t, 3>> isolated;       // corners of each isolated triangle, front first
  std::vector<int32_t> interiorOf;                    // builder edge -> interior edge, or kNoEdge
  int32_t acceptedCount = 0;

  // The order-statistic set over the interior edges with every edge present:
  // one bit per edge, 64 to a word, and a Fenwick tree of the words' counts.
  std::vector<uint64_t> fullWords;
  std::vector<int32_t> fullTree;  // 1-based, fullTree[0] unused
};

// Turns a genome into joined and cut edges and walks them, in time close to
// linear in the group size and without allocating per genome:
// - an ordinal gene picks the ordinal-th edge not yet taken; a Fenwick tree
//   over 64-bit words finds it by binary lifting in O(log E);
// - an edge is joined unless its cut flag is set or one of its two triangles
//   already has both of its other edges joined, which a per-triangle count of
//   joined edges answers at once;
// - strip starts come from cursors that never move back (see CountStrips).
// It gives the same vertexTotal, swapCount, cost and strips as
// ReferenceStripDecoder for every genome.
class StripDecoder : public GenomeEvaluator {
 public:
  // The graph must be split already and outlive the decoder.
  StripDecoder(const StripBuilder& graph, int32_t maxStripLength);
  // A decoder with its own scratch over a graph that others share.
  StripDecoder(std::shared_ptr<const DecoderGraph> graph, int32_t maxStripLength);

  int32_t GeneCount() const { return graph_->EdgeCount(); }
  const std::shared_ptr<const DecoderGraph>& Graph() const { return graph_; }

  // Sets vertexTotal, swapCount and cost.
  void Evaluate(Genome& genome) override;
  // Replaces the strips with those of the genome.
  void BuildFromGenome(const Genome& genome);

  // Strips are listed newest first: StripAt(0) is the strip made last.
  int32_t StripCount() const { return static_cast<int32_t>(strips_.size()); }
  const BuilderStrip& StripAt(int32_t k) const { return strips_[strips_.size() - 1 - static_cast<std::size_t>(k)]; }

  // The state the last decoding left on a builder edge.
  int32_t EdgeState(int32_t builderEdge) const;

 private:
  struct Cursor {
    BuilderStrip* strip = nullptr;  // null in the counting walk
    int32_t last = -1;
    int32_t secondLast = -1;
    int32_t count = 0;
  };

  void Decode(const Genome& genome);
  int32_t TakeEdge(int32_t ordinal);
  bool Joined(int32_t edge) const { return edge != kNoEdge && state_[static_cast<std::size_t>(edge)] == kEdgeJoined; }
  int32_t CrossEdge(int32_t edge, int32_t from);
  void CountStrips(int32_t& vertexTotal, int32_t& swapCount);
  void BuildStrips();
  int32_t WalkStrip(int32_t start, bool building, int32_t& swapCount);
  void Append(Cursor& cursor, int32_t corner) const;
  void OpenStrip(Cursor& cursor, int32_t first, int32_t second);

  std::shared_ptr<const DecoderGraph> graph_;
  int32_t maxStripLength_;

  // Scratch of one decoding, reused for every genome.
  std::vector<uint64_t> words_;  // edges not yet taken
  std::vector<int32_t> tree_;
  std::vector<uint8_t> state_;   // per interior edge
  std::vector<uint8_t> joined_;  // per triangle: joined edges after deciding, before any walk
  std::vector<uint8_t> used_;    // per triangle

  std::vector<BuilderStrip> strips_;  // oldest first
};

}  // namespace stripconv
