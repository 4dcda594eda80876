// Loads and checks a skeleton file, and poses the mesh builder's vertices with it.

#include "skeleton/skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "io/little_endian.h"

namespace stripconv {

// Reads a skeleton file into bones ordered from the root, and uses them to find a vertex's bone
// and to move vertices into the pose. LoadBytes decodes the records, links them by parent name,
// orders them and links the ordered copies again; the other methods take bone indices in that
// order. The file's vertex ranges are positions in the vertex table and answer BoneOfVertex.
// SetBoneVertexRange replaces them with output ranges for BoneOfOutputVertex, PoseVertices and the
// pose file. Loading resets the object, so shifts, ranges, normals and lists are set after it.
std::string QuotedBoneName(const char* name) { return "\"" + std::string(name) + "\""; }

namespace {

constexpr size_t kNameSize = 32;

// Copies a name field; false when it has no terminating zero. The bytes after
// the terminator are cleared, as the pose file writes them.
bool ReadName(const uint8_t* p, char (&name)[kNameSize]) {
  const void* end = std::memchr(p, 0, kNameSize);
  if (end == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(end) - p);
  std::memset(name, 0, kNameSize);
  // The copy stops short of the terminator; the zero after the name is left from the memset.
  std::memcpy(name, p, length);
  return true;
}

// The two names fill the first 64 bytes, so the vertex range starts at 64, four angles at 72 and
// three 32-bit translations at 80. The caller must make sure that bytes up to 91 are there.
BoneRecord ReadBoneRecord(const uint8_t* p) {
  BoneRecord bone{};
  bone.vertexBegin = LoadLittleEndian<int32_t>(p + 64);
  bone.vertexEnd = LoadLittleEndian<int32_t>(p + 68);
  for (int k = 0; k < 4; ++k) bone.rotation[k] = LoadLittleEndian<int16_t>(p + 72 + 2 * k);
  for (int k = 0; k < 3; ++k) bone.translation[k] = LoadLittleEndian<int32_t>(p + 80 + 4 * k);
  return bone;  // names are read and checked by the caller
}

// Finds the first record, in array order, with a given name. Sorted once, so
// files with many bones do not load in quadratic time.
class BoneNameIndex {
 public:
  // The entries view the name arrays inside records, so the vector must not grow or go away while
  // the index is in use. Changing links does not disturb it.
  explicit BoneNameIndex(const std::vector<BoneRecord>& records) {
    byName_.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      byName_.push_back({std::string_view(records[i].name), static_cast<int32_t>(i)});
    }
    // Stable, so the first record of each name stays first.
    std::stable_sort(byName_.begin(), byName_.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  }

  int32_t FindBoneByName(const char* name) const {
    const std::string_view key(name);
    // lower_bound stops at the first of several equal names, which the stable sort made the one
    // with the lowest index.
    const auto it = std::lower_bound(byName_.begin(), byName_.end(), key,
                                     [](const Entry& e, std::string_view k) { return e.name < k; });
    return it != byName_.end() && it->name == key ? it->index : kNoBone;
  }

 private:
  struct Entry {
    std::string_view name;
    int32_t index;
  };
  std::vector<Entry> byName_;
};

// Links every record into its parent's child chain, children in array order,
// and finds the one root. parent[i] is the record that i hangs under.
Status LinkHierarchy(std::vector<BoneRecord>& records, const std::string& file, int32_t& root,
                     std::vector<int32_t>& parent) {
  // Old links are cleared because LoadBytes also runs this on the reordered copies, whose links
  // still hold file-order indices.
  for (BoneRecord& r : records) r.firstChild = r.nextSibling = kNoBone;
  parent.assign(records.size(), kNoBone);
  // lastChild[p] is the end of p's child chain, so appending a child needs no walk along the
  // chain.
  std::vector<int32_t> lastChild(records.size(), kNoBone);
  const BoneNameIndex names(records);
  root = kNoBone;
  for (size_t i = 0; i < records.size(); ++i) {
    BoneRecord& r = records[i];
    const int32_t self = static_cast<int32_t>(i);
    if (std::strcmp(r.parentName, kRootParentName) == 0) {
      if (root != kNoBone) {
        return Status::Fail(file, "bones " + QuotedBoneName(records[static_cast<size_t>(root)].name) + " and " +
                                      QuotedBoneName(r.name) + " both have the parent \"" + kRootParentName + "\"");
      }
      root = self;
      continue;
    }
    // The index covers all records, so a parent may come after its child. A bone can also find
    // itself or a descendant here; such a cycle is caught later by CheckEveryBoneReached.
    const int32_t p = names.FindBoneByName(r.parentName);
    if (p == kNoBone) {
      return Status::Fail(
          file, "bone " + QuotedBoneName(r.name) + ": parent " + QuotedBoneName(r.parentName) + " is not in the file");
    }
    parent[i] = p;
    // tail is a reference, so the assignment at the end of the loop updates lastChild. With
    // records 1 and 2 both under 0, record 1 becomes the firstChild of 0, then record 2 the
    // nextSibling of 1.
    int32_t& tail = lastChild[static_cast<size_t>(p)];
    if (tail == kNoBone) {
      records[static_cast<size_t>(p)].firstChild = self;
    } else {
      records[static_cast<size_t>(tail)].nextSibling = self;
    }
    tail = self;
  }
  if (root == kNoBone) {
    return Status::Fail(file, std::string("no bone whose parent is \"") + kRootParentName + "\"");
  }
  return Status::Ok();
}

// Pre-order from the root: a bone, its children's subtrees in chain order.
std::vector<int32_t> OrderSubtree(const std::vector<BoneRecord>& records, int32_t root) {
  std::vector<int32_t> order;
  std::vector<int32_t> pending{root};
  // Every record sits in at most one chain, so each is visited at most once.
  while (!pending.empty() && order.size() < records.size()) {
    const int32_t r = pending.back();
    pending.pop_back();
    order.push_back(r);
    const BoneRecord& bone = records[static_cast<size_t>(r)];
    // The child is pushed last and so popped first, which puts a bone's whole subtree before its
    // next sibling.
    if (bone.nextSibling != kNoBone) pending.push_back(bone.nextSibling);
    if (bone.firstChild != kNoBone) pending.push_back(bone.firstChild);
  }
  return order;
}

// A bone on the parent cycle above an unreached bone.
int32_t BoneOnCycle(const std::vector<int32_t>& parent, int32_t start) {
  // start must be a bone the root does not reach. Its parent chain then never arrives at the root,
  // whose kNoBone parent is no valid index. The first repeated bone lies on the cycle even if
  // start only hangs from it: with parents 3 -> 4, 4 -> 5 and 5 -> 4, starting at 3 returns 4.
  std::vector<bool> seen(parent.size(), false);
  int32_t b = start;
  while (!seen[static_cast<size_t>(b)]) {
    seen[static_cast<size_t>(b)] = true;
    b = parent[static_cast<size_t>(b)];
  }
  return b;
}

// The leading count and vertex table; bonesOffset is where the bone records start.
Status ReadVertexTable(const std::vector<uint8_t>& bytes, const std::string& displayName, std::vector<int32_t>& table,
                       size_t& bonesOffset) {
  const size_t size = bytes.size();
  if (size < 4) {
    return Status::Fail(displayName,
                        "is " + std::to_string(size) + " bytes long, too short for the vertex table count");
  }
  const int32_t tableCount = LoadLittleEndian<int32_t>(bytes.data());
  if (tableCount < 0) {
    return Status::Fail(displayName, "vertex table count " + std::to_string(tableCount) + " is negative");
  }
  // Taken in 64 bits, because 1073741824 entries need 4294967296 bytes, which would wrap to 0 in
  // 32 bits.
  const uint64_t tableBytes = 4 * uint64_t(uint32_t(tableCount));
  if (tableBytes > size - 4) {
    return Status::Fail(displayName, "vertex table of " + std::to_string(tableCount) + " entries needs " +
                                         std::to_string(tableBytes + 4) + " bytes, but the file has " +
                                         std::to_string(size));
  }
  table.resize(static_cast<size_t>(tableCount));
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (tableCount > 0) std::memcpy(table.data(), bytes.data() + 4, tableBytes);
  // The count and the table come before the bones: with 10 entries they start at 4 + 40 = 44.
  bonesOffset = 4 + static_cast<size_t>(tableBytes);
  return Status::Ok();
}

Status ReadBoneRecords(const std::vector<uint8_t>& bytes, size_t bonesOffset, const std::string& displayName,
                       std::vector<BoneRecord>& bones) {
  // Bytes after the last whole record are ignored.
  const size_t boneCount = (bytes.size() - bonesOffset) / kBoneRecordSize;
  // Zero records are accepted here; LinkHierarchy then reports that there is no root.
  bones.reserve(boneCount);
  for (size_t i = 0; i < boneCount; ++i) {
    const uint8_t* p = bytes.data() + bonesOffset + i * kBoneRecordSize;
    BoneRecord bone = ReadBoneRecord(p);
    // The bone's own name is checked first, because the message about the parent name quotes it.
    if (!ReadName(p, bone.name)) {
      return Status::Fail(displayName,
                          "bone record " + std::to_string(i) + ": name has no terminating zero in its 32 bytes");
    }
    if (!ReadName(p + kNameSize, bone.parentName)) {
      return Status::Fail(
          displayName, "bone " + QuotedBoneName(bone.name) + ": parent name has no terminating zero in its 32 bytes");
    }
    bones.push_back(bone);
  }
  return Status::Ok();
}

// Fails when the order from the root leaves out bones, which then hang on a cycle.
Status CheckEveryBoneReached(const std::vector<BoneRecord>& bones, const std::vector<int32_t>& order,
                             const std::vector<int32_t>& parent, int32_t root, const std::string& displayName) {
  if (order.size() == bones.size()) return Status::Ok();
  std::vector<bool> reached(bones.size(), false);
  for (int32_t b : order) reached[static_cast<size_t>(b)] = true;
  // order is shorter than bones and has no repeats, so at least one entry is false and find cannot
  // return end().
  const auto unreached = std::find(reached.begin(), reached.end(), false);
  const int32_t cycle = BoneOnCycle(parent, static_cast<int32_t>(unreached - reached.begin()));
  return Status::Fail(displayName, "bone " + QuotedBoneName(bones[static_cast<size_t>(cycle)].name) +
                                       ": its parent links form a cycle that the root " +
                                       QuotedBoneName(bones[static_cast<size_t>(root)].name) + " does not reach");
}

}  // namespace

Status Skeleton::LoadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  STRIPCONV_RETURN_IF_ERROR(ReadWholeFile(path, bytes));
  return LoadBytes(bytes, path);
}

// On failure the members filled so far stay in place, so the status must be checked before the
// skeleton is used.
Status Skeleton::LoadBytes(const std::vector<uint8_t>& bytes, const std::string& displayName) {
  *this = Skeleton();
  displayName_ = displayName;
  size_t bonesOffset = 0;
  STRIPCONV_RETURN_IF_ERROR(ReadVertexTable(bytes, displayName, vertexTable_, bonesOffset));
  STRIPCONV_RETURN_IF_ERROR(ReadBoneRecords(bytes, bonesOffset, displayName, fileBones_));

  int32_t root = kNoBone;
  std::vector<int32_t> parent;
  STRIPCONV_RETURN_IF_ERROR(LinkHierarchy(fileBones_, displayName, root, parent));
  // root and parent are indices into fileBones_ up to here. The second LinkHierarchy call
  // overwrites them with indices into bones_.
  const std::vector<int32_t> order = OrderSubtree(fileBones_, root);
  STRIPCONV_RETURN_IF_ERROR(CheckEveryBoneReached(fileBones_, order, parent, root, displayName));
  bones_.reserve(order.size());
  for (int32_t b : order) bones_.push_back(fileBones_[static_cast<size_t>(b)]);
  // The links among the ordered copies are rebuilt by name, which with
  // duplicate names can pick another parent than the file order did.
  STRIPCONV_RETURN_IF_ERROR(LinkHierarchy(bones_, displayName, root, parent));

  // One empty list for each bone, so SetBoneVertexList and the pose writer can index by bone
  // without a size test.
  boneVertexLists_.assign(bones_.size(), {});
  BuildVertexLookup();
  return Status::Ok();
}

void Skeleton::BuildVertexLookup() {
  firstTablePosition_.clear();
  firstTablePosition_.reserve(vertexTable_.size());
  for (size_t i = 0; i < vertexTable_.size(); ++i) {
    firstTablePosition_.emplace_back(vertexTable_[i], static_cast<int32_t>(i));
  }
  // Sorting by (vertex, position) puts each vertex's first occurrence first.
  std::sort(firstTablePosition_.begin(), firstTablePosition_.end());
  // unique keeps the first of equal vertices. A table of 7, 3, 7 gives the pairs (7, 0), (3, 1),
  // (7, 2), and after sorting and thinning out (3, 1) and (7, 0) remain.
  firstTablePosition_.erase(std::unique(firstTablePosition_.begin(), firstTablePosition_.end(),
                                        [](const auto& a, const auto& b) { return a.first == b.first; }),
                            firstTablePosition_.end());

  std::vector<FirstCoveringRange::Range> slices;
  slices.reserve(bones_.size());
  // Where slices overlap, the bone that comes first in bones_ owns the position.
  for (const BoneRecord& bone : bones_) slices.push_back({bone.vertexBegin, bone.vertexEnd});
  sliceOwners_.Build(slices);
  rangeOwnersStale_ = true;
}

// Goes from vertex to its first table position, then from position to bone. The slices are the
// ranges as loaded, so later SetBoneVertexRange calls do not change the answer. A vertex missing
// from the table gives kNoBone; a position outside the slices gives Find's -1.
int32_t Skeleton::BoneOfVertex(int32_t modelVertex) const {
  const auto it = std::lower_bound(firstTablePosition_.begin(), firstTablePosition_.end(), modelVertex,
                                   [](const std::pair<int32_t, int32_t>& entry, int32_t v) { return entry.first < v; });
  if (it == firstTablePosition_.end() || it->first != modelVertex) return kNoBone;
  return sliceOwners_.Find(it->second);
}

void Skeleton::SetBoneVertexRange(int32_t bone, int32_t first, int32_t count) {
  if (bone < 0 || bone >= BoneCount()) return;
  BoneRecord& record = bones_[static_cast<size_t>(bone)];
  record.vertexBegin = first;
  // first + count can leave the int32 range, so the sum is taken in 64 bits and clamped. A
  // negative count puts the end at or before the start, which the lookups treat as an empty range.
  const int64_t end = int64_t{first} + count;
  record.vertexEnd = static_cast<int32_t>(
      std::clamp<int64_t>(end, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  rangeOwnersStale_ = true;
}

void Skeleton::SetCoordinateShifts(int32_t modelShift, int32_t positionShift) {
  // The shifts are masked like a 32-bit shift count, so any word is safe.
  const float down = static_cast<float>(std::ldexp(1.0, -(modelShift & 31)));
  // Both factors are powers of two: model shift 4 and position shift 1 give 0.0625 * 2 = 0.125, so
  // a translation of 80 becomes 10.
  const float up = std::ldexp(1.0f, positionShift & 31);
  translationScale_ = down * up;
  // Kept as given, not masked, because WritePose puts this word in the header.
  modelShift_ = modelShift;
}

// Although const, this rebuilds rangeOwners_ after a range has changed, so that first call must
// not run on two threads at once. Setting many ranges in a row costs one rebuild.
int32_t Skeleton::BoneOfOutputVertex(int32_t outputVertex) const {
  if (rangeOwnersStale_) {
    std::vector<FirstCoveringRange::Range> ranges;
    ranges.reserve(bones_.size());
    for (const BoneRecord& bone : bones_) ranges.push_back({bone.vertexBegin, bone.vertexEnd});
    rangeOwners_.Build(ranges);
    rangeOwnersStale_ = false;
  }
  return rangeOwners_.Find(outputVertex);
}

// bone must be a valid index, as it is not tested here. The product order x, y, z has to match
// BoneRotationQuaternion, or the written quaternion would describe another rotation.
Matrix4 Skeleton::BoneLocalMatrix(int32_t bone) const {
  const BoneRecord& b = bones_[static_cast<size_t>(bone)];
  Vector3 t{static_cast<float>(b.translation[0]), static_cast<float>(b.translation[1]),
            static_cast<float>(b.translation[2])};
  t.Scale(translationScale_);
  Matrix4 x, y, z;
  x.SetRotationX(AngleToRadians(b.rotation[0]));
  y.SetRotationY(AngleToRadians(b.rotation[1]));
  z.SetRotationZ(AngleToRadians(b.rotation[2]));
  Matrix4 m = x.Multiply(y).Multiply(z);
  m.AddTranslation(t);
  return m;
}

std::vector<Matrix4> Skeleton::WorldMatrices() const {
  std::vector<Matrix4> world(bones_.size());
  for (size_t i = 0; i < bones_.size(); ++i) world[i] = BoneLocalMatrix(static_cast<int32_t>(i));
  // Parents precede their children, so each parent's matrix is final here.
  for (size_t i = 0; i < bones_.size(); ++i) {
    // A child starts as its local matrix and is multiplied in place by its parent's world matrix.
    // It sits in one chain, so this happens once: for the chain 0, 1, 2, step 0 makes W1 = L0 * L1
    // and step 1 makes W2 = W1 * L2.
    for (int32_t k = bones_[i].firstChild; k != kNoBone; k = bones_[static_cast<size_t>(k)].nextSibling) {
      world[static_cast<size_t>(k)] = world[i].Multiply(world[static_cast<size_t>(k)]);
    }
  }
  return world;
}

void Skeleton::PoseVertices(const std::vector<MeshVertex>& vertices, std::vector<Vector3>& out) const {
  // out grows but never shrinks. Vertices outside the bone ranges keep the value they had, or zero
  // when newly added.
  if (out.size() < vertices.size()) out.resize(vertices.size(), Vector3{0, 0, 0});
  const std::vector<Matrix4> world = WorldMatrices();
  const int64_t count = static_cast<int64_t>(vertices.size());
  for (size_t i = 0; i < bones_.size(); ++i) {
    // Both ends are clamped to the vertex array, so a range that reaches outside it reads nothing
    // there. Where ranges overlap, the later bone overwrites the earlier one's result.
    const int64_t begin = std::max<int64_t>(bones_[i].vertexBegin, 0);
    const int64_t end = std::min<int64_t>(bones_[i].vertexEnd, count);
    for (int64_t s = begin; s < end; ++s) {
      const MeshVertex& v = vertices[static_cast<size_t>(s)];
      out[static_cast<size_t>(s)] = TransformPoint(world[i], {float(v.x), float(v.y), float(v.z)});
    }
  }
}

// The position in the array is the output vertex number that the bone vertex lists refer to; a
// list reaching beyond it makes CheckPoseFits fail. A negative count keeps no normals.
void Skeleton::KeepVertexNormals(int32_t count, const Vector3* normals) {
  normals_.assign(normals, normals + std::max(count, 0));
}

// Replaces the bone's earlier list and ignores a bone index out of range. The vertex numbers are
// not tested until CheckPoseFits.
void Skeleton::SetBoneVertexList(int32_t bone, int32_t count, const int32_t* vertices) {
  if (bone < 0 || bone >= BoneCount()) return;
  boneVertexLists_[static_cast<size_t>(bone)].assign(vertices, vertices + std::max(count, 0));
}

}  // namespace stripconv
