// The literal decoder of genomes into strips, for tests and benchmarks.

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "strip/genetic/strip_builder.h"
#include "strip/genetic/strip_genome.h"

namespace stripconv {

// The literal decoder: it turns a genome into joined and cut edges with a
// corner label table, then walks the joined edges, rescanning the triangle
// list for every strip start. Its quadratic decode makes it far too slow for
// production, so it is kept only as the reference that StripDecoder is tested
// against: both must give the same counts and strips for every genome.
class ReferenceStripDecoder : public GenomeEvaluator {
 public:
  // The builder must be split already and outlive the decoder.
  ReferenceStripDecoder(const StripBuilder& builder, int32_t maxStripLength);

  int32_t GeneCount() const { return builder_.InteriorCount(); }

  // Sets vertexTotal, swapCount and cost.
  void Evaluate(Genome& genome) override;
  // Replaces the strips with those of the genome.
  void BuildFromGenome(const Genome& genome);

  // Strips are listed newest first: StripAt(0) is the strip made last.
  int32_t StripCount() const { return static_cast<int32_t>(strips_.size()); }
  const BuilderStrip& StripAt(int32_t k) const { return strips_[strips_.size() - 1 - static_cast<std::size_t>(k)]; }

  // The state the last decoding left on an edge.
  int32_t EdgeState(int32_t edge) const { return edgeState_[edge]; }

 private:
  struct Cursor {
    BuilderStrip* strip = nullptr;  // null in the counting walk
    int32_t last = -1;
    int32_t secondLast = -1;
    int32_t count = 0;
  };

  void ResetDecoding();
  void DecodeOrder(const Genome& genome);
  void DecideEdges();
  bool WouldClose(int32_t triangle, int32_t edge) const;
  int32_t JoinedCount(int32_t triangle) const;
  int32_t FindStart(int32_t joined) const;
  int32_t CrossEdge(int32_t edge, int32_t from);
  void CountStrips(int32_t& vertexTotal, int32_t& swapCount);
  void BuildStrips();
  // Returns the number of entries the walk appended after its last restart.
  int32_t WalkStrip(int32_t start, bool building, int32_t& swapCount);

  void Append(Cursor& cursor, int32_t corner) const;
  void OpenStrip(Cursor& cursor, int32_t first, int32_t second);
  bool SwapNeeded(const BuilderTriangle& triangle, int32_t k, int32_t count) const;
  static int32_t EdgeIndexBetween(const BuilderTriangle& triangle, int32_t a, int32_t b);

  const StripBuilder& builder_;
  int32_t maxStripLength_;
  std::vector<int32_t> triangles_;  // connected, front first
  std::vector<int32_t> isolated_;   // front first
  std::vector<int32_t> edges_;      // interior, front first

  // Per decoding, indexed by edge, triangle or corner number.
  std::vector<int32_t> edgeState_;
  std::vector<int32_t> edgeLabel_;
  std::vector<uint8_t> edgeTaken_;
  std::vector<uint8_t> used_;
  std::vector<int32_t> cornerLabel_;
  std::vector<int32_t> edgeOrder_;  // interior edges in gene order
  std::vector<uint8_t> cutFlags_;

  std::vector<BuilderStrip> strips_;  // oldest first
};

}  // namespace stripconv
