// Reads IQM joints and blend arrays, bounded and validated against the file's size.

#include "import/iqm_reader.h"

#include <cmath>
#include <cstring>

#include "io/little_endian.h"
#include "math/fixed_point.h"

namespace stripconv {

namespace {

// The 15 letters and their terminating zero fill the 16 bytes, and the zero is compared too.
constexpr char kMagic[16] = "INTERQUAKEMODEL";
// The magic and 27 words of 32 bits, 124 bytes in all. ReadHeader takes the first 15 words, up to
// byte 76.
constexpr size_t kHeaderSize = 16 + 27 * 4;
// The distance in bytes from one record to the next in the file, including fields that are not
// read here.
constexpr uint64_t kMeshSize = 24;
constexpr uint64_t kVertexArraySize = 20;
constexpr uint64_t kJointSize = 48;
// As many bones as a pose file holds; more joints than that cannot convert,
// and each becomes a scene node of about a kilobyte.
constexpr uint32_t kMaxJoints = 32768;

enum : uint32_t { kPosition = 0, kBlendIndexes = 4, kBlendWeights = 5 };
// The order is the file's numbering of formats, from kByte = 0 to kDouble = 8, so an enumerator
// must not be moved or inserted.
enum : uint32_t { kByte, kUByte, kShort, kUShort, kInt, kUInt, kHalf, kFloat, kDouble };

struct Header {
  uint32_t version, fileSize, flags;
  uint32_t textCount, textOffset;
  uint32_t meshCount, meshOffset;
  uint32_t arrayCount, vertexCount, arrayOffset;
  uint32_t triangleCount, triangleOffset, adjacencyOffset;
  uint32_t jointCount, jointOffset;
};

struct VertexArray {
  uint32_t type = 0, format = 0, size = 0, offset = 0;
  bool present = false;
};

uint32_t U32(const uint8_t* data, size_t at) { return LoadLittleEndian<uint32_t>(data + at); }

// Needs at least kHeaderSize bytes, which Run checks first. A field's place in the list sets its
// offset: jointCount has index 13 and is read at 16 + 4 * 13 = 68.
Header ReadHeader(const uint8_t* data) {
  Header h;
  uint32_t* fields[] = {&h.version,       &h.fileSize,       &h.flags,           &h.textCount,   &h.textOffset,
                        &h.meshCount,     &h.meshOffset,     &h.arrayCount,      &h.vertexCount, &h.arrayOffset,
                        &h.triangleCount, &h.triangleOffset, &h.adjacencyOffset, &h.jointCount,  &h.jointOffset};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = U32(data, 16 + 4 * i);
  return h;
}

// Zero marks an unknown format, which ReadArray refuses before it computes a stride.
size_t ComponentSize(uint32_t format) {
  switch (format) {
    case kByte:
    case kUByte: return 1;
    case kShort:
    case kUShort:
    case kHalf: return 2;
    case kInt:
    case kUInt:
    case kFloat: return 4;
    case kDouble: return 8;
    default: return 0;
  }
}

// A double holds every 32-bit integer exactly, so blend indexes pass through unchanged. Numbers
// are not scaled: a kUByte of 255 gives 255. The default case reads eight bytes, so ReadArray has
// to turn away kHalf and unknown formats beforehand.
double Component(const uint8_t* at, uint32_t format) {
  switch (format) {
    case kByte: return LoadLittleEndian<int8_t>(at);
    case kUByte: return LoadLittleEndian<uint8_t>(at);
    case kShort: return LoadLittleEndian<int16_t>(at);
    case kUShort: return LoadLittleEndian<uint16_t>(at);
    case kInt: return LoadLittleEndian<int32_t>(at);
    case kUInt: return LoadLittleEndian<uint32_t>(at);
    case kFloat: return LoadLittleEndian<float>(at);
    default: return LoadLittleEndian<double>(at);
  }
}

// Borrows the file's bytes, the path and the output, so all three must outlive the parser. The
// steps write into out_ as they go, and Run empties it again if one of them fails.
class IqmParser {
 public:
  IqmParser(const uint8_t* data, size_t size, const std::string& path, IqmSkeleton& out)
      : data_(data), size_(size), path_(path), out_(out) {}

  Status Run();

 private:
  Status Fail(const std::string& message) const { return Status::Fail(path_, "IQM file: " + message); }
  bool Fits(uint32_t offset, uint64_t count, uint64_t recordSize) const {
    // A vertex array's stride times the vertex count can pass 2^64.
    if (recordSize > 0 && count > size_ / recordSize) return false;
    // The product cannot overflow here, because the division has bounded it by size_. In a file of
    // 1000 bytes, 41 records of 24 bytes (984) get this far and 42 do not; the offset then decides
    // whether they fit.
    return FitsWithin(offset, count * recordSize, size_);
  }
  Status Table(const char* what, uint32_t offset, uint32_t count, uint64_t recordSize) const;
  Status Text(uint32_t offset, const std::string& owner, std::string& text) const;
  Status ReadMeshes();
  Status FindArrays(VertexArray& position, VertexArray& index, VertexArray& weight) const;
  Status ReadArray(const VertexArray& array, const char* what, size_t components, bool integral,
                   std::vector<double>& values) const;
  Status ReadJoints();
  Status CheckHierarchy() const;
  Status ReadBlend(const VertexArray& index, const VertexArray& weight);

  const uint8_t* data_;
  size_t size_;
  const std::string& path_;
  IqmSkeleton& out_;
  Header header_{};
};

Status IqmParser::Table(const char* what, uint32_t offset, uint32_t count, uint64_t recordSize) const {
  if (Fits(offset, count, recordSize)) return Status::Ok();
  return Fail(std::string("the ") + what + " (" + std::to_string(count) + " records of " + std::to_string(recordSize) +
              " bytes at byte " + std::to_string(offset) + ") reach past the end of the file (" +
              std::to_string(size_) + " bytes)");
}

// Relies on Run having checked the text block against the file, since only the offset within that
// block is tested here. A file with no text may still have joints: offset 0 then gives an empty
// name.
Status IqmParser::Text(uint32_t offset, const std::string& owner, std::string& text) const {
  if (header_.textCount == 0 && offset == 0) {
    text.clear();
    return Status::Ok();
  }
  if (offset >= header_.textCount) {
    return Fail(owner + ": name at text offset " + std::to_string(offset) + " is outside the " +
                std::to_string(header_.textCount) + " bytes of text");
  }
  const char* begin = reinterpret_cast<const char*>(data_ + header_.textOffset + offset);
  // The search stops at the end of the text block, not of the file: with 10 bytes of text and
  // offset 7, three bytes are searched.
  const void* end = std::memchr(begin, 0, header_.textCount - offset);
  if (!end) return Fail(owner + ": name has no terminating zero inside the text");
  text.assign(begin, static_cast<const char*>(end));
  return Status::Ok();
}

Status IqmParser::ReadMeshes() {
  Status status = Table("meshes", header_.meshOffset, header_.meshCount, kMeshSize);
  if (!status.ok()) return status;
  // Table has passed, so the count is at most the file's size divided by 24 and the allocation
  // stays in proportion to the file.
  out_.meshes.resize(header_.meshCount);
  for (uint32_t m = 0; m < header_.meshCount; ++m) {
    const size_t at = header_.meshOffset + m * kMeshSize;
    IqmMeshRange& mesh = out_.meshes[m];
    mesh.firstVertex = U32(data_, at + 8);
    mesh.vertexCount = U32(data_, at + 12);
    // Added in 64 bits: a first vertex of 4294967295 and a count of 2 would wrap to 1 in 32 bits
    // and pass.
    if (uint64_t{mesh.firstVertex} + mesh.vertexCount > header_.vertexCount) {
      return Fail("mesh " + std::to_string(m) + ": vertices " + std::to_string(mesh.firstVertex) + " to " +
                  std::to_string(uint64_t{mesh.firstVertex} + mesh.vertexCount) + " are beyond the " +
                  std::to_string(header_.vertexCount) + " vertices");
    }
  }
  return Status::Ok();
}

// The first array of each kind counts; later ones of the same kind are ignored.
Status IqmParser::FindArrays(VertexArray& position, VertexArray& index, VertexArray& weight) const {
  Status status = Table("vertex arrays", header_.arrayOffset, header_.arrayCount, kVertexArraySize);
  if (!status.ok()) return status;
  for (uint32_t a = 0; a < header_.arrayCount; ++a) {
    const size_t at = header_.arrayOffset + a * kVertexArraySize;
    VertexArray array{U32(data_, at), U32(data_, at + 8), U32(data_, at + 12), U32(data_, at + 16), true};
    // Other types get a null slot and are skipped, so an array that is not used here cannot fail
    // the file, even if its offset is bad.
    VertexArray* slot = array.type == kPosition       ? &position
                        : array.type == kBlendIndexes ? &index
                        : array.type == kBlendWeights ? &weight
                                                      : nullptr;
    if (slot && !slot->present) *slot = array;
  }
  return Status::Ok();
}

// values gets `components` numbers per vertex; missing components are 0.
Status IqmParser::ReadArray(const VertexArray& array, const char* what, size_t components, bool integral,
                            std::vector<double>& values) const {
  const size_t componentSize = ComponentSize(array.format);
  // Blend indexes must be integers, while positions and weights may be integers or floats.
  const bool usable =
      componentSize > 0 && array.format != kHalf && (!integral || (array.format != kFloat && array.format != kDouble));
  if (!usable)
    return Fail(std::string("the ") + what + " array has format " + std::to_string(array.format) +
                ", which is not read");
  // A zero size would make the stride zero, and Fits would then accept any vertex count, leaving
  // the allocation below without a bound.
  if (array.size == 0) return Fail(std::string("the ") + what + " array has no components");
  const uint64_t stride = uint64_t{array.size} * componentSize;
  if (!Fits(array.offset, header_.vertexCount, stride)) {
    return Fail(std::string("the ") + what + " array (" + std::to_string(header_.vertexCount) + " vertices of " +
                std::to_string(stride) + " bytes at byte " + std::to_string(array.offset) +
                ") reaches past the end of the file (" + std::to_string(size_) + " bytes)");
  }
  values.assign(size_t{header_.vertexCount} * components, 0.0);
  // Extra components in the file are stepped over by the stride. If the file has fewer, the rest
  // keep the zero from assign, so missing weights bind nothing.
  const size_t used = std::min<size_t>(components, array.size);
  for (size_t v = 0; v < header_.vertexCount; ++v) {
    const uint8_t* at = data_ + array.offset + v * stride;
    for (size_t c = 0; c < used; ++c) values[v * components + c] = Component(at + c * componentSize, array.format);
  }
  return Status::Ok();
}

Status IqmParser::ReadJoints() {
  if (header_.jointCount > kMaxJoints) {
    return Fail("has " + std::to_string(header_.jointCount) + " joints, more than the " + std::to_string(kMaxJoints) +
                " bones a pose file holds");
  }
  // The count limit and this check both come before the resize, so neither a large count nor a
  // short file leads to a large allocation.
  Status status = Table("joints", header_.jointOffset, header_.jointCount, kJointSize);
  if (!status.ok()) return status;
  out_.joints.resize(header_.jointCount);
  for (uint32_t j = 0; j < header_.jointCount; ++j) {
    const size_t at = header_.jointOffset + j * kJointSize;
    IqmJoint& joint = out_.joints[j];
    const std::string owner = "joint " + std::to_string(j);
    // The name is read first because the messages below quote it.
    status = Text(U32(data_, at), owner, joint.name);
    if (!status.ok()) return status;
    joint.parent = LoadLittleEndian<int32_t>(data_ + at + 4);
    float* fields[] = {joint.translate, joint.rotate, joint.scale};
    const int counts[] = {3, 4, 3};
    // Runs on through all three arrays: ten floats from byte 8 end at byte 48, which is
    // kJointSize.
    size_t field = at + 8;
    for (int f = 0; f < 3; ++f) {
      for (int k = 0; k < counts[f]; ++k, field += 4) {
        fields[f][k] = LoadLittleEndian<float>(data_ + field);
        if (!std::isfinite(fields[f][k]))
          return Fail(owner + " \"" + joint.name + "\": a transform value is not finite");
      }
    }
    // A parent may come later in the file, or be the joint itself; both pass here, and
    // CheckHierarchy, run once all joints are read, finds the cycles.
    if (joint.parent < -1 || joint.parent >= static_cast<int64_t>(header_.jointCount)) {
      return Fail(owner + " \"" + joint.name + "\": parent " + std::to_string(joint.parent) + " is not one of the " +
                  std::to_string(header_.jointCount) + " joints");
    }
    if (joint.parent < 0) joint.parent = -1;
  }
  return CheckHierarchy();
}

// Each chain of parents is walked once: a joint met again on the walk that
// reached it closes a cycle.
Status IqmParser::CheckHierarchy() const {
  enum : uint8_t { kUnseen, kOnWalk, kDone };
  std::vector<uint8_t> state(out_.joints.size(), kUnseen);
  std::vector<size_t> walk;
  for (size_t start = 0; start < out_.joints.size(); ++start) {
    walk.clear();
    int32_t j = static_cast<int32_t>(start);
    // Ends at a root, at a joint finished by an earlier walk, or at one from this walk. The
    // indexing relies on ReadJoints having checked each parent's range.
    while (j >= 0 && state[static_cast<size_t>(j)] == kUnseen) {
      state[static_cast<size_t>(j)] = kOnWalk;
      walk.push_back(static_cast<size_t>(j));
      j = out_.joints[static_cast<size_t>(j)].parent;
    }
    // With joint 0 under 1 and 1 under 0, the walk from 0 marks both and comes back to 0, still
    // kOnWalk. A joint that is its own parent is caught the same way after one step.
    if (j >= 0 && state[static_cast<size_t>(j)] == kOnWalk) {
      return Fail("joint " + std::to_string(j) + " \"" + out_.joints[static_cast<size_t>(j)].name +
                  "\": its parent links form a cycle");
    }
    // Without this a later walk that joins the chain would take it for a cycle. It also means that
    // each joint is walked only once, however deep the chains are.
    for (size_t w : walk) state[w] = kDone;
  }
  return Status::Ok();
}

// Both arrays come back with kIqmInfluences values per vertex, whatever the file stores, so one i
// addresses an index and its weight, and i / kIqmInfluences is the vertex.
Status IqmParser::ReadBlend(const VertexArray& index, const VertexArray& weight) {
  std::vector<double> indices, weights;
  Status status = ReadArray(index, "blend index", kIqmInfluences, true, indices);
  if (status.ok()) status = ReadArray(weight, "blend weight", kIqmInfluences, false, weights);
  if (!status.ok()) return status;
  // New elements are zero, so an influence skipped for its zero weight keeps index 0.
  out_.blendIndex.resize(indices.size());
  out_.blendWeight.resize(weights.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    // A zero weight binds nothing, whatever its index says.
    const double w = weights[i];
    if (!std::isfinite(w))
      return Fail("vertex " + std::to_string(i / kIqmInfluences) + ": a blend weight is not finite");
    out_.blendWeight[i] = static_cast<float>(w);
    if (w == 0) continue;
    // Compared as doubles, before any conversion, so a kUInt index above the int32 range is
    // refused and not wrapped into a valid one.
    if (indices[i] < 0 || indices[i] >= static_cast<double>(header_.jointCount)) {
      return Fail("vertex " + std::to_string(i / kIqmInfluences) + ": blend index " +
                  std::to_string(TruncateToInt32(indices[i])) + " is not one of the " +
                  std::to_string(header_.jointCount) + " joints");
    }
    // The index is below jointCount, at most 32768 here, so the conversion is exact.
    out_.blendIndex[i] = static_cast<uint32_t>(TruncateToInt32(indices[i]));
  }
  return Status::Ok();
}

// The order matters: the header gives the counts and offsets, the text block must be checked
// before joint names are read, and the arrays must be found before they are read. After the
// header, each step runs only if status is still ok, so the first error is the one reported.
Status IqmParser::Run() {
  // Cleared first, so that the early returns below also leave the output empty.
  out_ = {};
  if (!LooksLikeIqm(data_, size_)) return Fail("the magic \"INTERQUAKEMODEL\" is missing");
  if (size_ < kHeaderSize) {
    return Fail("is " + std::to_string(size_) + " bytes long, too short for the " + std::to_string(kHeaderSize) +
                "-byte header");
  }
  header_ = ReadHeader(data_);
  if (header_.version != 2) return Fail("version " + std::to_string(header_.version) + " is not 2");
  Status status = Table("text", header_.textOffset, header_.textCount, 1);
  if (status.ok()) status = ReadMeshes();
  VertexArray position, index, weight;
  if (status.ok()) status = FindArrays(position, index, weight);
  // Three float positions per vertex also bound the vertex count by the file's size.
  if (status.ok() && header_.vertexCount > 0 &&
      (!position.present || position.size < 3 || (position.format != kFloat && position.format != kDouble))) {
    status = Fail("has no position array of three floats per vertex");
  }
  std::vector<double> positions;
  if (status.ok() && position.present) status = ReadArray(position, "position", 3, false, positions);
  if (status.ok()) status = ReadJoints();
  // A file without joints, or with only one of the two arrays, is not an error: blendIndex and
  // blendWeight stay empty.
  if (status.ok() && index.present && weight.present && header_.jointCount > 0) status = ReadBlend(index, weight);
  if (!status.ok()) {
    out_ = {};
    return status;
  }
  // Done last, so positions are handed over only when every step has passed.
  out_.positions.assign(positions.begin(), positions.end());
  return Status::Ok();
}

}  // namespace

// The size is tested first, so a shorter buffer is never compared. A match says nothing about the
// rest of the header, whose length Run checks separately.
bool LooksLikeIqm(const uint8_t* data, size_t size) {
  return size >= sizeof kMagic && std::memcmp(data, kMagic, sizeof kMagic) == 0;
}

// On failure out is left empty, and the Status names path.
Status ReadIqmSkeleton(const uint8_t* data, size_t size, const std::string& path, IqmSkeleton& out) {
  return IqmParser(data, size, path, out).Run();
}

}  // namespace stripconv
