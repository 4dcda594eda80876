// The fast decoder of genomes into strips.

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "strip/genetic/edge_rank_set.h"
#include "strip/genetic/strip_builder.h"
#include "strip/genetic/strip_genome.h"

namespace stripconv {

inline constexpr int32_t kNoSide = -1;

// The split graph in the flat form the decoder's hot loop reads. Interior
// edges are numbered by their position in the builder's edge list. Triangles
// are laid out breadth first over the joins, so that a walk, which goes from
// a triangle to a neighbour, stays within a few cache lines; listOrder keeps
// the order of the builder's connected list, in which strip starts are
// sought. Read-only once made, so every worker can share one.
struct DecoderGraph {
  explicit DecoderGraph(const StripBuilder& builder);

  int32_t TriangleCount() const { return static_cast<int32_t>(corners.size()); }
  int32_t EdgeCount() const { return static_cast<int32_t>(edgeSides.size()); }

  // A side is named 4 * triangle + k; side k runs from corner k to k + 1.
  std::vector<std::array<int32_t, 3>> corners;    // per triangle
  std::vector<std::array<int32_t, 3>> across;     // per triangle: the side across each side, or kNoSide
  std::vector<int32_t> listOrder;                 // the triangles in the builder's order
  std::vector<int32_t> listPosition;              // per triangle: its place in listOrder
  std::vector<std::array<int32_t, 2>> edgeSides;  // per interior edge: forward side, reverse side
  std::vector<std::array<int32_t, 3>> isolated;   // corners of each isolated triangle, front first
  std::vector<int32_t> interiorOf;                // builder edge -> interior edge, or kNoEdge
  int32_t acceptedCount = 0;

  EdgeRankSet fullRankSet;  // every edge present
};

// Turns a genome into joined and cut edges and walks them, in time close to
// linear in the group size and without allocating per genome:
// - an ordinal gene picks the ordinal-th edge not yet taken, found in a
//   two-level rank set of 64-bit words (see EdgeRankSet);
// - an edge is joined unless its cut flag is set or one of its two triangles
//   already has both of its other edges joined, which a per-triangle mask of
//   joined sides answers at once;
// - the counting walk's totals follow from each triangle's joined sides and
//   those of its neighbours, so only rings are walked (see CountStrips).
// It gives the same vertexTotal, swapCount, cost and strips as
// ReferenceStripDecoder for every genome.
class StripDecoder : public GenomeEvaluator {
 public:
  // The graph must be split already and outlive the decoder.
  StripDecoder(const StripBuilder& builder, int32_t maxStripLength);
  // A decoder with its own scratch over a graph that others share.
  StripDecoder(std::shared_ptr<const DecoderGraph> graph, int32_t maxStripLength);

  int32_t GeneCount() const { return graph_->EdgeCount(); }

  // Sets vertexTotal, swapCount and cost.
  void Evaluate(Genome& genome) override;
  // Replaces the strips with those of the genome.
  void BuildFromGenome(const Genome& genome);

  // Strips are listed newest first: StripAt(0) is the strip made last.
  int32_t StripCount() const { return static_cast<int32_t>(strips_.size()); }
  const BuilderStrip& StripAt(int32_t k) const { return strips_[strips_.size() - 1 - static_cast<std::size_t>(k)]; }

  // Picks the instructions the order is decoded with; a kernel this
  // processor lacks falls back to the best one it runs.
  void SetKernel(DecodeKernel kernel);

  // The state the last decoding left on a builder edge.
  int32_t EdgeState(int32_t builderEdge) const;

 private:
  struct Cursor {
    BuilderStrip* strip = nullptr;
    int32_t last = -1;
    int32_t secondLast = -1;
    int32_t count = 0;
  };

  void Decode(const Genome& genome);
  void LinkPaths(const std::array<int32_t, 2>* joined, int32_t joinedCount);
  void CountStrips(int32_t& vertexTotal, int32_t& swapCount);
  void BuildStrips();
  int32_t CountWalk(int32_t start, int32_t& swapCount);
  int32_t FirstOnRing(int32_t t) const;
  void WalkRings(int32_t& vertexTotal, int32_t& swapCount);
  void BuildWalk(int32_t start);
  void Append(Cursor& cursor, int32_t corner) const;
  void OpenStrip(Cursor& cursor, int32_t first, int32_t second);

  std::shared_ptr<const DecoderGraph> graph_;
  int32_t maxStripLength_;

  DecodeKernel kernel_;

  // Scratch of one decoding, reused for every genome.
  EdgeRankSet rankSet_;  // edges not yet taken
  static constexpr int32_t kOrderPart = 256;
  std::vector<int32_t> order_;                      // the edges a part of the genes picked
  std::vector<std::array<int32_t, 2>> orderSides_;  // and their sides
  // Per triangle: bits 0-2 its sides joined and not yet crossed, bits 3-5 its
  // sides joined by the deciding, bit 6 used by a walk, bit 7 a ring closed
  // at it. Counting then turns them into the facts of chain_count.h. Padded
  // for the counting's reads.
  std::vector<uint8_t> marks_;
  std::vector<std::array<int32_t, 2>> joined_;  // the triangles of a part's joined edges
  // Per triangle at the end of a path of joined edges: the path's other end
  // (stale elsewhere).
  std::vector<int32_t> pathEnd_;

  std::vector<BuilderStrip> strips_;  // oldest first
};

}  // namespace stripconv
