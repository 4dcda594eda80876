// The counting walk's totals over chains of joined edges.

#pragma once

#include <array>
#include <cstdint>

#include "strip/genetic/decode_kernel.h"

namespace stripconv {

// The counting walk's totals over the chains of joined edges, from facts
// about each triangle and its neighbours rather than from walks (see
// StripDecoder::CountStrips). Bits of a triangle's facts:
inline constexpr uint32_t kFactSides = 0x07;      // its joined sides (none on a ring)
inline constexpr uint32_t kFactTurnShift = 3;     // bit 3 + k: sides k and k + 1 both joined
inline constexpr uint32_t kFactInside = 1u << 6;  // two joined sides: inside a chain
inline constexpr uint32_t kFactStart = 1u << 7;   // the end of a chain a walk starts at

// Facts need this many bytes past the last triangle, which are read but
// not used.
inline constexpr int32_t kFactPadding = 3;

// Writes the facts of each triangle and returns the strip entries of those
// off rings. marks hold the decided sides in bits 3-5 and a ring's
// triangles have bit 6 set; pathEnd is the other end of the path at each
// path end; position is the place of each triangle in list order.
uint32_t GatherTriangleFacts(DecodeKernel kernel, const uint8_t* marks, const int32_t* pathEnd, const int32_t* position,
                             int32_t triangleCount, uint8_t* facts);

// The swaps of all walks from chain ends: one where a walk crosses an edge
// into the second triangle of its chain and that triangle's exit is the
// side after the one entered, and one for each edge inside a chain whose
// two triangles turn alike. sides holds each interior edge's two sides
// (4 * triangle + side).
uint32_t CountChainSwaps(DecodeKernel kernel, const std::array<int32_t, 2>* sides, int32_t edgeCount,
                         const uint8_t* facts);

}  // namespace stripconv
