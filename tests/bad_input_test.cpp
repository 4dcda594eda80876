// Every class of broken input, run through the built command: the user gets
// exit status 1 and one line "stripconv: FILE: MESSAGE" on stderr, and an
// earlier output stays exactly as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "fixtures/run_command.h"
#include "fixtures/strip_meshes.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::FileExists;
using fixtures::PutU32;
using fixtures::RunCommand;
using fixtures::TempDir;

const Bytes kOldOutput = {'o', 'l', 'd'};

// Builds a model that converts as it stands: a 16 by 16 square of four vertices, cut into two
// triangles along the diagonal 0-2. Callers change one field of their own copy, so a refusal can
// be put down to that field.
fixtures::ModelFixture QuadFixture() {
  fixtures::ModelFixture model;
  model.vertices = {{0, 0, 0}, {16, 0, 0}, {16, 16, 0}, {0, 16, 0}};
  model.AddFace(0, 1, 2);
  model.AddFace(0, 2, 3);
  return model;
}

Bytes Quad() { return QuadFixture().Build(); }

// Builds a root and one child whose ranges, 0 to 2 and 2 to 4, together cover the four vertex
// table entries, one for each vertex of QuadFixture. The parent text "Root Node" marks the root;
// the tests for a missing and a second root change just that text.
fixtures::SkeletonFixture RigFixture() {
  fixtures::SkeletonFixture rig;
  rig.vertexTable = {0, 1, 2, 3};
  rig.bones.push_back({"Hips", "Root Node", 0, 2, {}, {}});
  rig.bones.push_back({"Leg", "Hips", 2, 4, {}, {}});
  return rig;
}

// Overwrites four bytes in place and keeps the length, for faults in a finished file. Nothing
// checks the offset: offset + 4 must not exceed bytes.size().
void SetU32(Bytes& bytes, size_t offset, uint32_t value) {
  Bytes word;
  PutU32(word, value);
  std::copy(word.begin(), word.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Appends a 12-byte chunk header and the payload to a finished model. The declared length is
// written as given, so it can disagree with payload.size(). With the 184-byte quad and the default
// 52-byte TIM the file ends at 184 + 12 + 52 = 248, the size that the expected messages quote.
Bytes WithChunk(Bytes model, uint32_t declaredLength, const Bytes& payload) {
  PutU32(model, 0x52545854);  // "TXTR"
  PutU32(model, declaredLength);
  PutU32(model, 0);
  model.insert(model.end(), payload.begin(), payload.end());
  return model;
}

Bytes Tim(const fixtures::TimImage& image = {}) { return fixtures::BuildTim(image); }

// One broken input and the refusal it must cause. In the tables below, {} as the second member is
// an empty model file, while {} as the third is an absent optional: the command then runs without
// a skeleton argument.
struct Case {
  std::string name;
  Bytes model;
  std::optional<Bytes> skeleton;
  std::string message;  // expected after "stripconv: FILE: "
  bool blamesSkeleton = false;
};

// GoogleTest makes a new fixture object for each test, so tests do not share a folder, but the
// cases inside one test do. Expect turns a Case into files and arguments and passes them to
// ExpectRefusal, which runs the command and does the checks; tests with unusual paths call
// ExpectRefusal themselves.
class BadInput : public ::testing::Test {
 protected:
  // Runs the command on the case's files, over an earlier output.
  void Expect(const Case& c) {
    // A failed ASSERT returns only from this helper, so the caller's loop goes on with the next
    // case; the trace tells which case a failure belongs to.
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", c.model));
    std::vector<std::string> args = {dir / "model.bin"};
    if (c.skeleton) {
      ASSERT_TRUE(fixtures::WriteFile(dir / "bones.bin", *c.skeleton));
      args.push_back(dir / "bones.bin");
    }
    args.push_back(dir / "out");
    const std::string blamed = c.blamesSkeleton ? dir / "bones.bin" : dir / "model.bin";
    ExpectRefusal(args, blamed + ": " + c.message);
  }

  // Takes `line` as the whole of stderr apart from the program name and the newline, so an extra
  // warning fails too. Both outputs are reset on each call: the old mesh must survive byte for
  // byte, and the pose file, removed first, must not appear.
  void ExpectRefusal(const std::vector<std::string>& args, const std::string& line) {
    ASSERT_TRUE(fixtures::WriteFile(dir / "out.dsm", kOldOutput));
    std::filesystem::remove(dir / "out.dbp");
    const fixtures::CommandResult result = RunCommand(STRIPCONV_BINARY, args);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "stripconv: " + line + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(fixtures::ReadFile(dir / "out.dsm"), kOldOutput);
    EXPECT_FALSE(FileExists(dir / "out.dbp"));
    EXPECT_EQ(StagedFiles(), 0);
  }

  // Counts what an unfinished write to the base name "out" would leave behind. The bool from
  // starts_with adds 0 or 1.
  int StagedFiles() const {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      count += entry.path().filename().string().starts_with(".out.");
    }
    return count;
  }

  TempDir dir;
};

TEST_F(BadInput, ModelsThatAreEmptyTruncatedOrReachPastTheirEnd) {
  const Bytes quad = Quad();  // 40-byte header, 4 vertices at 40, 2 faces at 72; 184 bytes
  Bytes cutFaces(quad.begin(), quad.end() - 10);
  Bytes farVertices = quad;
  // The stored offset counts from byte 12 of the file: 0xFFFFFFF0 is 4294967280, and the message
  // names byte 4294967292.
  SetU32(farVertices, 12, 0xFFFFFFF0u);
  Bytes manyFaces = quad;
  // In 32-bit arithmetic, 4294967295 records of 56 bytes from byte 72 on would end at byte 16,
  // which looks well inside the file. The extent has to be worked out without that wrap.
  SetU32(manyFaces, 32, 0xFFFFFFFFu);
  Bytes farNormals = quad;
  SetU32(farNormals, 24, 1);
  // 172 + 12 = 184 is exactly the file size, so it is the record's own eight bytes that reach past
  // the end.
  SetU32(farNormals, 20, 172);
  const std::vector<Case> cases = {
      {"empty", {}, {}, "is 0 bytes long, too short for the 40-byte header"},
      {"cut header", Bytes(quad.begin(), quad.begin() + 39), {}, "is 39 bytes long, too short for the 40-byte header"},
      {"cut faces",
       cutFaces,
       {},
       "the face array (2 records of 56 bytes at byte 72) reaches past the end of the file (174 bytes)"},
      {"offset past end",
       farVertices,
       {},
       "the vertex array (4 records of 8 bytes at byte 4294967292) reaches past the end of the file "
       "(184 bytes)"},
      {"count past end",
       manyFaces,
       {},
       "the face array (4294967295 records of 56 bytes at byte 72) reaches past the end of the file "
       "(184 bytes)"},
      {"array over the end",
       farNormals,
       {},
       "the normal array (1 records of 8 bytes at byte 184) reaches past the end of the file "
       "(184 bytes)"},
  };
  for (const Case& c : cases) Expect(c);
}

TEST_F(BadInput, IndicesOutOfRange) {
  fixtures::ModelFixture position = QuadFixture();
  position.faces[1].position[2] = 9;
  fixtures::ModelFixture normal = QuadFixture();
  normal.normals = {{0, 0, 4096}};
  // The plain quad converts with no normals at all, so the face needs this flag for its normal
  // indices to count. With one normal, index 1 is the first one out of range.
  normal.faces[0].flags = fixtures::kSmooth;
  normal.faces[0].normal[1] = 1;
  // A skipped face's indices are never used, so they are not checked.
  fixtures::ModelFixture skipped = QuadFixture();
  skipped.AddFace(70000, 0, 0, fixtures::kSkip).textureIndex = 7;
  // Index 4 is the first past the four vertices. The message must name this kept face 0, not the
  // skipped face 2, whose position and texture indices are out of range as well.
  skipped.faces[0].position[0] = 4;
  const std::vector<Case> cases = {
      {"position", position.Build(), {}, "face 1: position index 9 is beyond the 4 vertices"},
      {"normal", normal.Build(), {}, "face 0: normal index 1 is beyond the 1 normals"},
      {"skipped face does not hide a kept one",
       skipped.Build(),
       {},
       "face 0: position index 4 is beyond the 4 vertices"},
  };
  for (const Case& c : cases) Expect(c);
}

TEST_F(BadInput, BrokenTextureChunksAndTimHeaders) {
  const Bytes quad = Quad();
  Bytes negative = Tim();
  // The height follows 8 bytes of file header, a 4-byte block length and the 2-byte x, y and
  // width. As a signed 16-bit number 0xFFFF is -1.
  negative[18] = negative[19] = 0xFF;  // the image block's height: -1
  fixtures::TimImage clut;
  clut.clut = true;
  clut.clutWidth = 16;
  Bytes cutTim = Tim();
  cutTim.resize(cutTim.size() - 2);
  Bytes cutClut = Tim(clut);
  // The CLUT block comes before the image. After 8 + 12 bytes of headers, 10 bytes are left of the
  // 32 that 16 colours of 2 bytes need.
  cutClut.resize(30);
  Bytes notTim;
  PutU32(notTim, 0x11);
  PutU32(notTim, 0);
  fixtures::ModelFixture tooMany = QuadFixture();
  tooMany.textures.assign(101, Tim());
  Bytes cutHeader = quad;
  PutU32(cutHeader, 0x52545854);
  PutU32(cutHeader, 8);
  const std::string at = "texture chunk 0 at byte 184: ";
  const std::vector<Case> cases = {
      {"chunk header cut", cutHeader, {}, at + "the chunk header is cut short (8 of 12 bytes)"},
      {"payload past end",
       WithChunk(quad, 1000, Tim()),
       {},
       at + "the payload of 1000 bytes reaches past the end of the file (248 bytes)"},
      {"payload length near 4 GiB",
       WithChunk(quad, 0xFFFFFFFFu, Tim()),
       {},
       at + "the payload of 4294967295 bytes reaches past the end of the file (248 bytes)"},
      {"not a TIM", WithChunk(quad, 8, notTim), {}, at + "payload is not a TIM image (identifier 17, expected 16)"},
      {"empty payload", WithChunk(quad, 0, {}), {}, at + "TIM image: identifier needs 4 bytes, but only 0 remain"},
      {"negative size", WithChunk(quad, 32, negative), {}, at + "TIM image: image size 4 x -1 is negative"},
      {"image data cut",
       WithChunk(quad, static_cast<uint32_t>(cutTim.size()), cutTim),
       {},
       at + "TIM image: image data needs 32 bytes, but only 30 remain"},
      {"CLUT data cut",
       WithChunk(quad, static_cast<uint32_t>(cutClut.size()), cutClut),
       {},
       at + "TIM image: CLUT data needs 32 bytes, but only 10 remain"},
      {"more than 100", tooMany.Build(), {}, "more than 100 texture chunks"},
  };
  for (const Case& c : cases) Expect(c);
}

TEST_F(BadInput, PositionsThatDoNotFit16BitsAfterQuantisation) {
  fixtures::ModelFixture wide = QuadFixture();
  // With shift 0 the output is 16 times the stored coordinate. 2047 would give 32752 and fit, so
  // 2048 is the first positive x that does not.
  wide.coordinateShift = 0;
  wide.vertices[1].x = 2048;  // 2048 * 16 = 32768
  fixtures::ModelFixture low = QuadFixture();
  low.coordinateShift = 0;
  // The plain product is -2049 * 16 = -32784; the message is expected to show the converted value,
  // one higher. Both lie below -32768.
  low.vertices[2].y = -2049;
  // A vertex that no kept face uses may wrap; it is never drawn.
  fixtures::ModelFixture unused = QuadFixture();
  unused.coordinateShift = 0;
  unused.vertices.push_back({32767, 0, 0});
  const std::vector<Case> cases = {
      {"x", wide.Build(), {}, "vertex 1: x = 32768 does not fit 16 bits after quantisation"},
      {"y", low.Build(), {}, "vertex 2: y = -32783 does not fit 16 bits after quantisation"},
  };
  for (const Case& c : cases) Expect(c);
  ASSERT_TRUE(fixtures::WriteFile(dir / "unused.bin", unused.Build()));
  EXPECT_EQ(RunCommand(STRIPCONV_BINARY, {dir / "unused.bin", dir / "ok"}).exitStatus, 0);
}

// What the mesh or pose file could not hold whatever strips the search finds
// is refused before the search (mesh_limits_test counts its generations).
TEST_F(BadInput, LimitsThatNoStripsCouldMeet) {
  // 199 * 199 cells of two triangles each make 79202, more than the 65536 values of a 16-bit
  // normal index.
  ASSERT_TRUE(
      fixtures::WriteFile(dir / "grid.bin", fixtures::ModelOf(fixtures::Grid(199, 199)).Build()));  // 79202 flat
  ExpectRefusal({dir / "grid.bin", dir / "out"},
                dir /
                    "grid.bin: more than 65536 flat-shaded triangles before the last strip; its face "
                    "normal index does not fit 16 bits; simplify it to fit, e.g. --max-triangles 65536");
  // 33124 triangles of which no two share an edge: a strip each.
  ASSERT_TRUE(fixtures::WriteFile(dir / "soup.bin", fixtures::ModelOf(fixtures::EdgeDisjoint(182)).Build()));
  // 182 * 182 = 33124 strips exceed 32767, but the triangles stay below 65536, so the limit tested
  // before does not come first.
  ExpectRefusal({dir / "soup.bin", dir / "out"},
                dir /
                    "soup.bin: material group 0 has at least 33124 strips (33124 triangles), more than the "
                    "32767 a group holds");
  // Both inputs are well formed here and only the output field is too narrow, so the message names
  // out.dbp. The old out.dsm must survive although the fault is in the pose alone.
  fixtures::SkeletonFixture far = RigFixture();
  far.bones[1].translation[2] = -40000;
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", Quad()));
  ASSERT_TRUE(fixtures::WriteFile(dir / "far.bin", far.Build()));
  ExpectRefusal({dir / "model.bin", dir / "far.bin", dir / "out"},
                dir /
                    "out.dbp: bone \"Leg\": translation z -40000 becomes -39999 in output units, beyond a "
                    "16-bit field");
}

TEST_F(BadInput, SkeletonsWithEachStructuralFault) {
  const Bytes quad = Quad();
  auto rig = [](const std::function<void(fixtures::SkeletonFixture&)>& edit) {
    fixtures::SkeletonFixture s = RigFixture();
    edit(s);
    return s.Build();
  };
  Bytes negative = RigFixture().Build();
  SetU32(negative, 0, 0xFFFFFFFFu);
  Bytes longTable = RigFixture().Build();
  SetU32(longTable, 0, 1000);
  const std::vector<Case> cases = {
      {"too short", quad, Bytes{4, 0, 0}, "is 3 bytes long, too short for the vertex table count", true},
      {"negative count", quad, negative, "vertex table count -1 is negative", true},
      {"table past end", quad, longTable, "vertex table of 1000 entries needs 4004 bytes, but the file has 228", true},
      {"no bones", quad, rig([](auto& s) { s.bones.clear(); }), "no bone whose parent is \"Root Node\"", true},
      {"unterminated name", quad, rig([](auto& s) { s.bones[1].name = std::string(32, 'L'); }),
       "bone record 1: name has no terminating zero in its 32 bytes", true},
      {"unterminated parent", quad, rig([](auto& s) { s.bones[1].parentName = std::string(40, 'H'); }),
       "bone \"Leg\": parent name has no terminating zero in its 32 bytes", true},
      {"missing parent", quad, rig([](auto& s) { s.bones[1].parentName = "Knee"; }),
       "bone \"Leg\": parent \"Knee\" is not in the file", true},
      {"two roots", quad, rig([](auto& s) { s.bones[1].parentName = "Root Node"; }),
       "bones \"Hips\" and \"Leg\" both have the parent \"Root Node\"", true},
      {"no root", quad, rig([](auto& s) { s.bones[0].parentName = "Leg"; }), "no bone whose parent is \"Root Node\"",
       true},
      {"cycle", quad, rig([](auto& s) {
         // Knee and Shin name each other while Hips stays the one root. Each parent exists, so
         // only following the links shows that these two never reach Hips.
         s.bones.push_back({"Knee", "Shin", 0, 0, {}, {}});
         s.bones.push_back({"Shin", "Knee", 0, 0, {}, {}});
       }),
       "bone \"Knee\": its parent links form a cycle that the root \"Hips\" does not reach", true},
      {"vertex in no bone", quad, rig([](auto& s) { s.vertexTable[3] = 9; }),
       "model vertex 3 is in no bone's part of the vertex table", true},
  };
  for (const Case& c : cases) Expect(c);
}

TEST_F(BadInput, MissingUnreadableAndSpecialInputFiles) {
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", Quad()));
  ASSERT_TRUE(fixtures::WriteFile(dir / "bones.bin", RigFixture().Build()));
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{dir / "missing", dir / "out"}, dir / "missing: No such file or directory"},
      {{dir / "model.bin", dir / "missing", dir / "out"}, dir / "missing: No such file or directory"},
      {{dir.path(), dir / "out"}, dir.path() + ": is a directory, not a file"},
      // Opening a FIFO would wait for a writer forever.
      {{dir / "fifo", dir / "out"}, dir / "fifo: is not a regular file"},
      {{dir / "model.bin", dir / "fifo", dir / "out"}, dir / "fifo: is not a regular file"},
      {{"/dev/zero", dir / "out"}, "/dev/zero: is not a regular file"},
  };
  for (const auto& [args, line] : cases) ExpectRefusal(args, line);
}

TEST_F(BadInput, UnreadableModel) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root from reading";
  ASSERT_TRUE(fixtures::WriteFile(dir / "secret.bin", Quad()));
  ::chmod((dir / "secret.bin").c_str(), 0);
  ExpectRefusal({dir / "secret.bin", dir / "out"}, dir / "secret.bin: cannot be opened for reading");
}

// Sparse files: the size is refused before anything is read or allocated.
TEST_F(BadInput, InputsOverTheSizeLimit) {
  for (const char* name : {"huge.model", "huge.skl"}) {
    ASSERT_TRUE(fixtures::WriteFile(dir / name, Quad()));
    // Lengthening with truncate leaves a hole, so the file takes hardly any disk space. 256 << 20
    // is 268435456, the limit itself, and the size is one byte over it.
    ASSERT_EQ(::truncate((dir / name).c_str(), (off_t{256} << 20) + 1), 0);
  }
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", Quad()));
  const std::string over = ": is 268435457 bytes, over the limit of 268435456 bytes";
  ExpectRefusal({dir / "huge.model", dir / "out"}, dir / "huge.model" + over);
  ExpectRefusal({dir / "model.bin", dir / "huge.skl", dir / "out"}, dir / "huge.skl" + over);
}

TEST_F(BadInput, OutputsThatCannotBeWritten) {
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", Quad()));
  ASSERT_TRUE(fixtures::WriteFile(dir / "bones.bin", RigFixture().Build()));
  ASSERT_TRUE(fixtures::WriteFile(dir / "plain", kOldOutput));
  std::filesystem::create_directory(dir / "dbp.dbp");
  const std::string model = dir / "model.bin", bones = dir / "bones.bin";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{model, dir / "missing/out"}, dir / "missing/out.dsm: cannot be written: No such file or directory"},
      {{model, dir / "plain/out"}, dir / "plain/out.dsm: cannot be written: Not a directory"},
      // The mesh file is fine, the pose file is a folder: neither is written.
      {{model, bones, dir / "dbp"}, dir / "dbp.dbp: cannot be written: is a directory"},
      {{model, dir / std::string(252, 'n')},
       dir / std::string(252, 'n') + ".dsm: cannot be written: File name too long"},
      {{model, dir / "loop"}, dir / "loop.dsm: cannot be written: Too many levels of symbolic links"},
      {{model, dir / "null"}, dir / "null.dsm: cannot be written: is not a regular file"},
  };
  // The table above holds only text, so the links may be made this late, but they must exist
  // before the loop. loop.dsm points at itself, and null.dsm leads to a device. The row of 252
  // letters needs no setup: with ".dsm" it is 256 bytes, one over the usual Linux limit for a
  // name.
  std::filesystem::create_symlink("loop.dsm", dir / "loop.dsm");
  std::filesystem::create_symlink("/dev/null", dir / "null.dsm");
  for (const auto& [args, line] : cases) ExpectRefusal(args, line);
  // ExpectRefusal looks only at the base name "out", so the mesh of this base needs its own check.
  EXPECT_FALSE(FileExists(dir / "dbp.dsm"));
}

TEST_F(BadInput, ReadOnlyOutputFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root from writing";
  ASSERT_TRUE(fixtures::WriteFile(dir / "model.bin", Quad()));
  const std::string model = dir / "model.bin";
  // Mode 0500, set next, lets the folder be listed and entered but takes no new entries, so the
  // failure comes from creating a file in it.
  std::filesystem::create_directory(dir / "locked");
  ::chmod((dir / "locked").c_str(), 0500);
  ExpectRefusal({model, dir / "locked/out"}, dir / "locked/out.dsm: cannot be written: Permission denied");
}

}  // namespace
}  // namespace stripconv
