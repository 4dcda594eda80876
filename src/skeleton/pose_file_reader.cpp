// A strict reader of pose files.

#include "skeleton/pose_file_reader.h"

#include <algorithm>
#include <cstring>

#include "io/binary_file.h"
#include "io/little_endian.h"

namespace stripconv {

namespace {

// Decodes a pose file held in memory and rejects it at the first inconsistency, with the cause as
// text. ReadPoseFile clears the result, then ReadPose goes front to back: header, 64-byte bone
// records, two normal lists per bone, shared vertex list. Bone records are copied by offset; the
// rest goes through one ByteCursor, whose position carries over from list to list. Sizes are
// compared with the bytes left before a container grows. The links are checked before the normals
// are read, and the sharing check comes last, since it needs all the lists.
constexpr size_t kHeaderSize = 8;
constexpr size_t kBoneRecordSize = 64;
constexpr size_t kNameSize = 32;
constexpr size_t kNormalSize = 8;

std::string Str(uint64_t value) { return std::to_string(value); }

}  // namespace

// Works byte by byte, so a newline becomes \x0a and a quote \x22. The backslash is escaped too, so
// an escape in the output cannot be confused with the same characters in a name.
std::string PrintableBoneName(const std::string& name) {
  std::string text;
  for (const char c : name) {
    // Where char is signed, a byte from 0x80 up would be negative, and byte >> 4 would index
    // before kHex.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      text += c;
    } else {
      static const char kHex[] = "0123456789abcdef";
      text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 15]};
    }
  }
  return text;
}

namespace {

// Names come from the file: escaped so that a message stays on one line.
std::string BoneName(const PoseFileContents& pose, size_t bone) {
  return "bone " + Str(bone) + " (\"" + PrintableBoneName(pose.bones[bone].name) + "\")";
}

bool ReadBone(const uint8_t* record, size_t index, PoseFileBone& bone, std::string& error) {
  // The search stops at 32 bytes, so an unterminated name cannot run on into the rotation that
  // follows it.
  const void* end = std::memchr(record, 0, kNameSize);
  if (end == nullptr) {
    error = "bone " + Str(index) + ": the name has no terminating zero within 32 bytes";
    return false;
  }
  bone.name.assign(reinterpret_cast<const char*>(record),
                   static_cast<size_t>(static_cast<const uint8_t*>(end) - record));
  // The fields sit at the offsets WriteBoneRecords uses. The translation ends at byte 54 and the
  // vertex range starts at 56, so the two bytes between are not looked at.
  std::memcpy(bone.rotation.data(), record + 32, 8);
  std::memcpy(bone.quaternion.data(), record + 40, 8);
  std::memcpy(bone.translation.data(), record + 48, 6);
  std::memcpy(&bone.vertexBegin, record + 56, 2);
  std::memcpy(&bone.vertexEnd, record + 58, 2);
  std::memcpy(&bone.firstChild, record + 60, 2);
  std::memcpy(&bone.nextSibling, record + 62, 2);
  return true;
}

// The records must be in pre-order: the root, then each bone's subtree right
// after it with the children in chain order. Walking the links with an
// explicit stack must therefore meet the bones as 0, 1, 2 and so on, which
// also rules out cycles and unreachable bones.
bool CheckHierarchy(const PoseFileContents& pose, std::string& error) {
  const size_t count = pose.bones.size();
  for (size_t b = 0; b < count; ++b) {
    const PoseFileBone& bone = pose.bones[b];
    // A link of 0 passes, since count is at least 1 here. The walk below indexes bones by link, so
    // this loop has to finish first.
    if (bone.firstChild >= count || bone.nextSibling >= count) {
      error = BoneName(pose, b) + ": links to bone " + Str(std::max(bone.firstChild, bone.nextSibling)) +
              ", beyond the " + Str(count) + " bones";
      return false;
    }
    if (bone.vertexBegin > bone.vertexEnd) {
      error = BoneName(pose, b) + ": vertex range " + Str(bone.vertexBegin) + " to " + Str(bone.vertexEnd) +
              " runs backwards";
      return false;
    }
  }
  // The walk would accept bone 1 as a sibling of the root, because the numbers would still come as
  // 0, 1. The single root needs its own test.
  if (pose.bones[0].nextSibling != 0) {
    error = BoneName(pose, 0) + ": the root has a next sibling";
    return false;
  }
  std::vector<uint16_t> stack = {0};
  size_t expected = 0;
  while (!stack.empty()) {
    const uint16_t b = stack.back();
    stack.pop_back();
    // Each accepted bone raises expected, so a link back to an earlier bone fails here and the
    // loop ends after at most count steps.
    if (b != expected) {
      error = BoneName(pose, b) + ": linked where bone " + Str(expected) + " should come in hierarchy order";
      return false;
    }
    ++expected;
    // The sibling goes in first so that the child's subtree comes out before it. If 0 has child 1,
    // and 1 has child 2 and sibling 3, popping 1 pushes 3 and then 2, and the walk meets 0, 1, 2,
    // 3.
    if (pose.bones[b].nextSibling != 0) stack.push_back(pose.bones[b].nextSibling);
    if (pose.bones[b].firstChild != 0) stack.push_back(pose.bones[b].firstChild);
  }
  // The walk met bones 0 to expected - 1, so expected is the lowest unreached bone and a valid
  // index for the message.
  if (expected != count) {
    error = BoneName(pose, expected) + ": not reachable from the root";
    return false;
  }
  return true;
}

// The field is signed, so a list holds at most 32767 entries. After success the callers can widen
// count without a sign problem.
bool ReadCount(ByteCursor& cursor, const std::string& what, int16_t& count, std::string& error) {
  if (!cursor.Has(2)) {
    error = what + ": the file ends before its count";
    return false;
  }
  count = cursor.Next<int16_t>();
  if (count < 0) {
    error = what + ": count " + std::to_string(count) + " is negative";
    return false;
  }
  return true;
}

bool ReadNormals(ByteCursor& cursor, const std::string& what, std::vector<PoseFileNormal>& out, std::string& error) {
  int16_t count = 0;
  if (!ReadCount(cursor, what, count, error)) return false;
  // Compared with the remaining bytes before the resize, so a wrong count fails without allocating
  // for it. Three normals need 3 * 8 = 24 bytes.
  const uint64_t bytes = uint64_t{static_cast<uint16_t>(count)} * kNormalSize;
  if (!cursor.Has(bytes)) {
    error = what + ": " + Str(static_cast<uint16_t>(count)) + " normals need " + Str(bytes) + " bytes, only " +
            Str(cursor.Remaining()) + " remain";
    return false;
  }
  out.resize(static_cast<size_t>(count));
  for (PoseFileNormal& n : out) {
    n.nx = cursor.Next<int16_t>();
    n.ny = cursor.Next<int16_t>();
    n.nz = cursor.Next<int16_t>();
    n.vertex = cursor.Next<uint16_t>();
  }
  return true;
}

bool ReadSharedList(ByteCursor& cursor, PoseFileContents& out, std::string& error) {
  out.sharedListOffset = cursor.Position();
  int16_t count = 0;
  if (!ReadCount(cursor, "shared vertex list", count, error)) return false;
  const uint64_t bytes = uint64_t{static_cast<uint16_t>(count)} * 2;
  if (!cursor.Has(bytes)) {
    error = "shared vertex list: " + Str(static_cast<uint16_t>(count)) + " vertices need " + Str(bytes) +
            " bytes, only " + Str(cursor.Remaining()) + " remain";
    return false;
  }
  out.sharedVertices.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < out.sharedVertices.size(); ++i) {
    out.sharedVertices[i] = cursor.Next<uint16_t>();
    // Equal neighbours fail as well, so the list has no duplicates and CheckSharing can use a
    // binary search on it.
    if (i > 0 && out.sharedVertices[i] <= out.sharedVertices[i - 1]) {
      error = "shared vertex list: vertex " + Str(out.sharedVertices[i]) + " at position " + Str(i) +
              " does not follow " + Str(out.sharedVertices[i - 1]) + " in ascending order";
      return false;
    }
  }
  if (cursor.Remaining() != 0) {
    error = "the file should end at " + Str(cursor.Position()) + " after the shared vertex list, " +
            Str(cursor.Remaining()) + " bytes follow";
    return false;
  }
  return true;
}

// A vertex written as exclusive lies in exactly one bone's list; one written
// as shared lies in several, and in the shared list.
bool CheckSharing(const PoseFileContents& pose, std::string& error) {
  // One slot for each uint16_t value, so a vertex number from the file needs no range check.
  // Entries are counted, not bones, as ListMembership does when writing.
  std::vector<uint32_t> uses(65536, 0);
  for (const PoseFileBoneNormals& section : pose.normals) {
    for (const PoseFileNormal& n : section.shared) ++uses[n.vertex];
    for (const PoseFileNormal& n : section.exclusive) ++uses[n.vertex];
  }
  for (size_t b = 0; b < pose.normals.size(); ++b) {
    for (const PoseFileNormal& n : pose.normals[b].exclusive) {
      if (uses[n.vertex] != 1) {
        error = BoneName(pose, b) + ": vertex " + Str(n.vertex) + " is written as exclusive but appears " +
                Str(uses[n.vertex]) + " times";
        return false;
      }
    }
    for (const PoseFileNormal& n : pose.normals[b].shared) {
      const bool listed = std::binary_search(pose.sharedVertices.begin(), pose.sharedVertices.end(), n.vertex);
      if (uses[n.vertex] < 2 || !listed) {
        error = BoneName(pose, b) + ": vertex " + Str(n.vertex) + " is written as shared but " +
                (listed ? "no other bone holds it" : "is not in the shared vertex list");
        return false;
      }
    }
  }
  for (uint16_t v : pose.sharedVertices) {
    // A count of 0 is accepted, because WriteBoneNormals also lists vertices that no bone holds.
    if (uses[v] == 1) {
      error = "shared vertex list: vertex " + Str(v) + " belongs to one bone only";
      return false;
    }
  }
  return true;
}

bool ReadPose(const uint8_t* data, size_t size, PoseFileContents& out, std::string& error) {
  if (size < kHeaderSize) {
    error = "is " + Str(size) + " bytes, shorter than the 8-byte header";
    return false;
  }
  std::memcpy(&out.boneCount, data, 4);
  std::memcpy(&out.modelShift, data + 4, 4);
  if (out.boneCount < 1) {
    error = "bone count " + std::to_string(out.boneCount) + ": a pose file holds at least the root";
    return false;
  }
  // boneCount is positive here, so the cast keeps its value, and the 64-bit product cannot wrap.
  // For 3 bones it is 192, and the normals start at byte 8 + 192 = 200.
  const uint64_t recordBytes = uint64_t{static_cast<uint32_t>(out.boneCount)} * kBoneRecordSize;
  if (recordBytes > size - kHeaderSize) {
    error = Str(static_cast<uint32_t>(out.boneCount)) + " bone records need " + Str(recordBytes) + " bytes, only " +
            Str(size - kHeaderSize) + " remain";
    return false;
  }
  out.bones.resize(static_cast<size_t>(out.boneCount));
  for (size_t b = 0; b < out.bones.size(); ++b) {
    if (!ReadBone(data + kHeaderSize + b * kBoneRecordSize, b, out.bones[b], error)) return false;
  }
  if (!CheckHierarchy(out, error)) return false;
  ByteCursor cursor(data, size, kHeaderSize + static_cast<size_t>(recordBytes));
  out.normals.resize(out.bones.size());
  for (size_t b = 0; b < out.bones.size(); ++b) {
    PoseFileBoneNormals& section = out.normals[b];
    section.offset = cursor.Position();
    const std::string where = BoneName(out, b);
    // The shared normals come first in each section. The || stops at the first failure, so error
    // keeps the message of the list that failed.
    if (!ReadNormals(cursor, where + " shared normals", section.shared, error) ||
        !ReadNormals(cursor, where + " exclusive normals", section.exclusive, error)) {
      return false;
    }
  }
  return ReadSharedList(cursor, out, error) && CheckSharing(out, error);
}

}  // namespace

Status ReadPoseFile(const uint8_t* data, size_t size, const std::string& displayName, PoseFileContents& out) {
  out = PoseFileContents{};
  out.fileSize = size;
  std::string error;
  if (!ReadPose(data, size, out, error)) {
    // ReadPose fills out as it goes, so a failure can leave bones or normals behind. They are
    // dropped here.
    out = PoseFileContents{};
    return Status::Fail(displayName, error);
  }
  return Status::Ok();
}

Status ReadPoseFile(const std::string& path, PoseFileContents& out) {
  std::vector<uint8_t> bytes;
  STRIPCONV_RETURN_IF_ERROR(ReadWholeFile(path, bytes));
  return ReadPoseFile(bytes.data(), bytes.size(), path, out);
}

// Depths are passed on along the links: a first child gets its parent's depth plus 1, a next
// sibling the same depth. If 0 has child 1, and 1 has child 2 and sibling 3, the result is 0, 1,
// 2, 1.
std::vector<int32_t> PoseBoneDepths(const PoseFileContents& pose) {
  std::vector<int32_t> depths(pose.bones.size(), 0);
  // Pre-order: every bone comes after its parent and before its later siblings.
  for (size_t b = 0; b < pose.bones.size(); ++b) {
    const PoseFileBone& bone = pose.bones[b];
    // The bounds test skips a link outside the bones when pose did not come from a successful
    // read.
    if (bone.firstChild != 0 && bone.firstChild < depths.size()) {
      depths[bone.firstChild] = depths[b] + 1;
    }
    if (bone.nextSibling != 0 && bone.nextSibling < depths.size()) {
      depths[bone.nextSibling] = depths[b];
    }
  }
  return depths;
}

}  // namespace stripconv
