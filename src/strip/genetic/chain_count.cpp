// The counting walk's totals from per-triangle facts, portable and wide kernels.

#include "strip/genetic/chain_count.h"

#include "strip/genetic/kernel_target.h"

namespace stripconv {

namespace {

// A bit of a mark, not of a fact: in a mark, bit 6 says the triangle lies on a ring, while bit 6
// of a fact is kFactInside.
constexpr uint32_t kUsed = 0x40;

// No branches in either loop: how many sides a triangle has joined, and
// whether an edge is joined, are close to random.
uint8_t TriangleFacts(uint32_t mark, bool start, uint32_t& entries) {
  // 0u - off is all ones off a ring and zero on one, so a ring's triangle gets no sides, no flags
  // and no entries without a branch.
  const uint32_t off = static_cast<uint32_t>((mark & kUsed) == 0);
  const uint32_t sides = ((mark >> 3) & kFactSides) & (0u - off);
  const uint32_t count = (sides & 1) + ((sides >> 1) & 1) + (sides >> 2);
  // A strip of its own, a chain's end (its two ends share the two opening
  // entries), a triangle inside a chain.
  entries += (3 - count) & (0u - off);
  // Bit k stays set if the next side is joined too, side 0 following side 2. A mark of 0x28 gives
  // sides 5 (sides 0 and 2); the shifted copies mask to 6, so turns is 4: side 2 is followed by
  // side 0. With kFactInside the fact is 5 | 32 | 64 = 0x65.
  const uint32_t turns = sides & (((sides >> 1) | (sides << 2)) & kFactSides);
  return static_cast<uint8_t>(sides | turns << kFactTurnShift | (count == 2 ? kFactInside : 0u) |
                              ((count == 1 && start) ? kFactStart : 0u));
}

// Returns 1 for a swap, else 0. Both turn bits are taken relative to the shared side, by which a
// walk leaves one triangle and enters the other, so triangles that turn alike have different bits,
// hence the xor. Entering A by sideA + 1 (turnA 1) and leaving B by sideB + 2 (turnB 0) is a swap.
// A start triangle has no turn, so its neighbour's bit decides alone.
uint32_t EdgeSwaps(uint32_t a, uint32_t sideA, uint32_t b, uint32_t sideB) {
  const uint32_t joined = (a >> sideA) & 1;
  const uint32_t turnA = (a >> (kFactTurnShift + sideA)) & 1;
  const uint32_t turnB = (b >> (kFactTurnShift + sideB)) & 1;
  const uint32_t insideA = (a >> 6) & 1;
  const uint32_t insideB = (b >> 6) & 1;
  const uint32_t startA = a >> 7;
  const uint32_t startB = b >> 7;
  return joined & ((insideA & insideB & (turnA ^ turnB)) | (startA & insideB & turnB) | (startB & insideA & turnA));
}

uint32_t GatherPortable(const uint8_t* marks, const int32_t* pathEnd, const int32_t* position, int32_t begin,
                        int32_t end, uint8_t* facts) {
  uint32_t entries = 0;
  // The end that comes first in list order is the chain's start. pathEnd[t] is used as an index
  // for every triangle, even where the comparison is then ignored, so each entry must be a valid
  // triangle.
  for (int32_t t = begin; t < end; ++t) facts[t] = TriangleFacts(marks[t], position[t] < position[pathEnd[t]], entries);
  return entries;
}

uint32_t SwapsPortable(const std::array<int32_t, 2>* sides, int32_t begin, int32_t end, const uint8_t* facts) {
  uint32_t swaps = 0;
  for (int32_t e = begin; e < end; ++e) {
    const std::array<int32_t, 2> edge = sides[e];
    // A side code of 22 is side 2 of triangle 5: 22 >> 2 is 5 and 22 & 3 is 2.
    swaps += EdgeSwaps(facts[edge[0] >> 2], static_cast<uint32_t>(edge[0] & 3), facts[edge[1] >> 2],
                       static_cast<uint32_t>(edge[1] & 3));
  }
  return swaps;
}

#if defined(STRIPCONV_X86)
STRIPCONV_WIDE uint32_t SumLanes(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

// Eight triangles at a time, as TriangleFacts.
STRIPCONV_WIDE uint32_t GatherWide(const uint8_t* marks, const int32_t* pathEnd, const int32_t* position,
                                   int32_t triangleCount, uint8_t* facts) {
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i three = _mm256_set1_epi32(3);
  // Byte 0 of each 32-bit lane into the lane's first four bytes.
  const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                            0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  __m256i entries = _mm256_setzero_si256();
  int32_t t = 0;
  for (; t + 8 <= triangleCount; t += 8) {
    const __m256i mark = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(marks + t)));
    const __m256i off = _mm256_cmpeq_epi32(_mm256_and_si256(mark, _mm256_set1_epi32(kUsed)), _mm256_setzero_si256());
    const __m256i sides = _mm256_and_si256(_mm256_and_si256(_mm256_srli_epi32(mark, 3), seven), off);
    const __m256i count = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_and_si256(sides, one), _mm256_and_si256(_mm256_srli_epi32(sides, 1), one)),
        _mm256_srli_epi32(sides, 2));
    entries = _mm256_add_epi32(entries, _mm256_and_si256(_mm256_sub_epi32(three, count), off));
    const __m256i turns = _mm256_and_si256(
        sides, _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi32(sides, 1), _mm256_slli_epi32(sides, 2)), seven));
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(position + t));
    const __m256i ends = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pathEnd + t));
    const __m256i there = _mm256_i32gather_epi32(position, ends, 4);
    // The operands are swapped because AVX2 compares only for greater than; this is position[t] <
    // position[pathEnd[t]].
    const __m256i start = _mm256_and_si256(_mm256_cmpeq_epi32(count, one), _mm256_cmpgt_epi32(there, here));
    const __m256i inside = _mm256_cmpeq_epi32(count, _mm256_set1_epi32(2));
    const __m256i fact = _mm256_or_si256(_mm256_or_si256(sides, _mm256_slli_epi32(turns, kFactTurnShift)),
                                         _mm256_or_si256(_mm256_and_si256(inside, _mm256_set1_epi32(kFactInside)),
                                                         _mm256_and_si256(start, _mm256_set1_epi32(kFactStart))));
    // The byte shuffle works within each 128-bit half, leaving four facts at the bottom of each;
    // the unpack joins them in triangle order. The store writes exactly eight bytes, so it stays
    // within triangleCount.
    const __m256i bytes = _mm256_shuffle_epi8(fact, lowBytes);
    const __m128i packed = _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(facts + t), packed);
  }
  // The portable loop takes the last triangleCount % 8 triangles: of 21, the loop above does 0 to
  // 15 and leaves t at 16 for the other five.
  return SumLanes(entries) + GatherPortable(marks, pathEnd, position, t, triangleCount, facts);
}

// Eight edges at a time, as EdgeSwaps. The shuffles take the edges in the
// order 0, 1, 4, 5, 2, 3, 6, 7, which a sum does not mind.
STRIPCONV_WIDE uint32_t SwapsWide(const std::array<int32_t, 2>* sides, int32_t edgeCount, const uint8_t* facts) {
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i three = _mm256_set1_epi32(3);
  const __m256i byte = _mm256_set1_epi32(0xff);
  const int* base = reinterpret_cast<const int*>(facts);
  __m256i swaps = _mm256_setzero_si256();
  int32_t e = 0;
  for (; e + 8 <= edgeCount; e += 8) {
    const __m256 low = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sides + e)));
    const __m256 high = _mm256_castsi256_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sides + e + 4)));
    const __m256i sa = _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i sb = _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    // With scale 1 the triangle index is a byte offset, and each lane reads four bytes from it.
    // For the last triangle that is three bytes past its fact, which is why facts needs
    // kFactPadding; the mask then drops the neighbours' bytes.
    const __m256i a = _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_srai_epi32(sa, 2), 1), byte);
    const __m256i b = _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_srai_epi32(sb, 2), 1), byte);
    const __m256i ka = _mm256_and_si256(sa, three);
    const __m256i kb = _mm256_and_si256(sb, three);
    const __m256i joined = _mm256_and_si256(_mm256_srlv_epi32(a, ka), one);
    // From here on only bit 0 of each lane matters. The turn, inside and start values keep stray
    // higher bits, which the final AND with joined, already cut to bit 0, clears before the sum.
    const __m256i turnA = _mm256_srlv_epi32(a, _mm256_add_epi32(ka, three));
    const __m256i turnB = _mm256_srlv_epi32(b, _mm256_add_epi32(kb, three));
    const __m256i insideA = _mm256_srli_epi32(a, 6);
    const __m256i insideB = _mm256_srli_epi32(b, 6);
    const __m256i startA = _mm256_srli_epi32(a, 7);
    const __m256i startB = _mm256_srli_epi32(b, 7);
    const __m256i within = _mm256_and_si256(_mm256_and_si256(insideA, insideB), _mm256_xor_si256(turnA, turnB));
    const __m256i second = _mm256_or_si256(_mm256_and_si256(_mm256_and_si256(startA, insideB), turnB),
                                           _mm256_and_si256(_mm256_and_si256(startB, insideA), turnA));
    swaps = _mm256_add_epi32(swaps, _mm256_and_si256(joined, _mm256_or_si256(within, second)));
  }
  return SumLanes(swaps) + SwapsPortable(sides, e, edgeCount, facts);
}
#endif

}  // namespace

uint32_t GatherTriangleFacts(DecodeKernel kernel, const uint8_t* marks, const int32_t* pathEnd, const int32_t* position,
                             int32_t triangleCount, uint8_t* facts) {
#if defined(STRIPCONV_X86)
  if (UseAvx2(kernel)) {
    return GatherWide(marks, pathEnd, position, triangleCount, facts);
  }
#endif
  return GatherPortable(marks, pathEnd, position, 0, triangleCount, facts);
}

// Needs the facts GatherTriangleFacts wrote for the same triangles, so that call comes first. The
// kernel changes only the speed, not the total, and no edges give 0.
uint32_t CountChainSwaps(DecodeKernel kernel, const std::array<int32_t, 2>* sides, int32_t edgeCount,
                         const uint8_t* facts) {
#if defined(STRIPCONV_X86)
  if (UseAvx2(kernel)) return SwapsWide(sides, edgeCount, facts);
#endif
  return SwapsPortable(sides, 0, edgeCount, facts);
}

}  // namespace stripconv
