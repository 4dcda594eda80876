/*
 * Exercises reading a mesh file from memory or disk and decoding its strips into triangles. A
 * fixture describes a mesh and builds its bytes, optionally reporting where each section landed,
 * so expected offsets come from the writer and not from the reader under test. ReadMeshFile checks
 * structure and fills MeshFileContents; DecodeMeshTriangles then replays the vertex cache over
 * groups and strips in file order. That cache carries over from strip to strip, so a strip may
 * draw vertices loaded by an earlier one. Malformed input has to end in an error status.
 */
#include "mesh/mesh_file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

#include "fixtures/mesh_file_fixture.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::Bytes;
using fixtures::MeshFileFixture;
using fixtures::MeshFileLayout;
using fixtures::MeshGroupFixture;
using fixtures::MeshStripFixture;

// The kinds combine as bits, so smooth and textured together make 3. A flat group is one without
// the smooth bit, and its triangles take face normals from the file.
constexpr int16_t kFlat = 0;
constexpr int16_t kSmooth = 1;
constexpr int16_t kTextured = 2;

// Loads vertex i into slot i for each listed vertex and reads those slots.
MeshStripFixture FreshStrip(std::vector<uint16_t> vertices) {
  MeshStripFixture strip;
  for (uint16_t v : vertices) {
    bool loaded = false;
    // A repeated vertex is loaded once but still gets its own entry: 0, 1, 2, 1, 3 gives four
    // loads and five slots. Since slot and vertex number are equal here, vertex numbers must stay
    // within the valid slots; the reader rejects 62.
    for (const auto& load : strip.loads) loaded = loaded || load.first == v;
    if (!loaded) strip.loads.emplace_back(v, v);
    strip.slots.push_back(v);
  }
  return strip;
}

// One untextured flat group (a quad as one strip), then one textured smooth
// group that reuses two cached vertices and brings one new one, then a texture.
MeshFileFixture SampleMesh() {
  MeshFileFixture mesh;
  mesh.AddVertices(5);
  mesh.groups.push_back({kFlat, 0, {FreshStrip({0, 1, 2, 3})}});
  MeshStripFixture textured;
  textured.loads = {{4, 4}};
  // Slots 2 and 3 still hold vertices from the flat strip, so only vertex 4 is loaded. Decoding
  // this strip without the earlier one would find those slots empty.
  textured.slots = {2, 3, 4};
  textured.uvs = {0x0102, 0x0304, 0x0506};
  mesh.groups.push_back({kSmooth | kTextured, 0, {textured}});
  // Has to follow the groups, because the number of normals depends on the flat strips present:
  // two for this quad.
  mesh.FillFaceNormals();
  mesh.textures.push_back({"Bollocks", fixtures::BuildTim(fixtures::FourBitTim(8, 16))});
  return mesh;
}

// The fixed name lets tests check that errors name the file they were given.
Status Read(const Bytes& bytes, MeshFileContents& out) {
  return ReadMeshFile(bytes.data(), bytes.size(), "m.dsm", out);
}

// Drops everything but the corner order, so winding can be compared with a plain list.
std::vector<std::array<uint16_t, 3>> Corners(const std::vector<DrawnTriangle>& triangles) {
  std::vector<std::array<uint16_t, 3>> corners;
  for (const DrawnTriangle& t : triangles) corners.push_back({t.vertex[0], t.vertex[1], t.vertex[2]});
  return corners;
}

TEST(MeshFileReader, ReadsEverySectionOfASampleFile) {
  MeshFileLayout layout;
  const MeshFileFixture mesh = SampleMesh();
  const Bytes bytes = mesh.Build(&layout);
  MeshFileContents contents;
  // The second Read runs only if the assertion fails, to supply the message.
  ASSERT_TRUE(Read(bytes, contents).ok()) << Read(bytes, contents).ToString();

  EXPECT_EQ(contents.header.vertexCount, 5);
  // A 32-byte header and five 16-byte vertices put the face normals at 112.
  EXPECT_EQ(contents.header.faceNormalOffset, 32 + 5 * 16);
  ASSERT_EQ(contents.vertices.size(), 5u);
  EXPECT_EQ(contents.vertices[3].y, 6);
  EXPECT_EQ(contents.vertices[3].colourLow, 0x00FF);
  ASSERT_EQ(contents.faceNormals.size(), 2u);
  EXPECT_EQ(contents.faceNormals[1].nx, 1);

  ASSERT_EQ(contents.groups.size(), 2u);
  const MeshFileStrip& flat = contents.groups[0].strips.at(0);
  EXPECT_EQ(flat.offset, layout.stripOffsets[0]);
  EXPECT_EQ(flat.length, 4);
  EXPECT_EQ(flat.loads.size(), 4u);
  EXPECT_TRUE(flat.uvs.empty());
  const MeshFileStrip& textured = contents.groups[1].strips.at(0);
  // The group record points at the group's first strip.
  EXPECT_EQ(contents.groups[1].record.stripOffset, static_cast<int32_t>(layout.stripOffsets[1]));
  EXPECT_EQ(textured.uvs, (std::vector<uint16_t>{0x0102, 0x0304, 0x0506}));
  EXPECT_EQ(contents.padWord, layout.padWord);
  EXPECT_EQ(static_cast<size_t>(contents.header.groupOffset), layout.groupOffset);

  ASSERT_EQ(contents.textures.size(), 1u);
  const MeshFileTexture& texture = contents.textures[0];
  EXPECT_EQ(texture.offset, layout.textureOffsets[0]);
  // Ten bytes are compared, so the padding after the eight letters must be zero as well.
  EXPECT_EQ(std::memcmp(texture.name.data(), "Bollocks\0\0", 10), 0);
  EXPECT_EQ(texture.tim, mesh.textures[0].tim);
  EXPECT_EQ(texture.geometry.bitsPerPixel, 4u);
  EXPECT_EQ(texture.geometry.width, 32);
  // The TIM takes 8 bytes of header, 12 + 32 for the palette block and 12 + 256 for the image
  // block: 320 in all. Eight stored 16-bit words per row hold 32 four-bit pixels.
  EXPECT_EQ(texture.geometry.byteSize, 320u);
}

TEST(MeshFileReader, DecodesStripsThroughTheCarriedCache) {
  MeshFileContents contents;
  ASSERT_TRUE(Read(SampleMesh().Build(), contents).ok());
  std::vector<DrawnTriangle> triangles;
  ASSERT_TRUE(DecodeMeshTriangles(contents, triangles).ok());
  // Odd entries close their triangle with the last two corners swapped.
  EXPECT_EQ(Corners(triangles), (std::vector<std::array<uint16_t, 3>>{{0, 1, 2}, {1, 3, 2}, {2, 3, 4}}));
  // Flat triangles take consecutive normals. The smooth one has none and reports -1.
  EXPECT_EQ(triangles[0].faceNormal, 0);
  EXPECT_EQ(triangles[1].faceNormal, 1);
  EXPECT_EQ(triangles[2].faceNormal, -1);
  EXPECT_EQ(triangles[2].group, 1);
  EXPECT_EQ(triangles[2].uv[0], 0x0102);
  EXPECT_EQ(triangles[2].uv[2], 0x0506);
  // Without texture coordinates in the strip, the UV reads as 0.
  EXPECT_EQ(triangles[1].uv[0], 0);
}

TEST(MeshFileReader, SwapTrianglesAreFlaggedAndStillTakeAFaceNormal) {
  MeshFileFixture mesh;
  mesh.AddVertices(4);
  // Entries a b c b d: the fourth entry repeats the second, a swap.
  mesh.groups.push_back({kFlat, 0, {FreshStrip({0, 1, 2, 1, 3})}});
  mesh.groups.push_back({kFlat, 0, {FreshStrip({0, 1, 3})}});
  mesh.FillFaceNormals();
  MeshFileContents contents;
  ASSERT_TRUE(Read(mesh.Build(), contents).ok());

  std::vector<DrawnTriangle> drawn;
  ASSERT_TRUE(DecodeMeshTriangles(contents, drawn).ok());
  // Entry 3 would close a triangle using vertex 1 twice, so it is left out by default. Leaving it
  // out does not shift the alternation: entry 4 is even and closes 2, 1, 3 unswapped.
  EXPECT_EQ(Corners(drawn), (std::vector<std::array<uint16_t, 3>>{{0, 1, 2}, {2, 1, 3}, {0, 1, 3}}));
  // The omitted triangle still used up normal 1, so the next is 2 and the following strip starts
  // at 3.
  EXPECT_EQ(drawn[1].faceNormal, 2);
  EXPECT_EQ(drawn[2].faceNormal, 3);

  std::vector<DrawnTriangle> all;
  // This option keeps the degenerate triangles in the list, flagged, which brings the count from
  // three to four.
  ASSERT_TRUE(DecodeMeshTriangles(contents, all, DecodeOptions{true}).ok());
  ASSERT_EQ(all.size(), 4u);
  EXPECT_TRUE(all[1].degenerate);
  EXPECT_EQ(all[1].faceNormal, 1);
  EXPECT_FALSE(all[2].degenerate);
}

TEST(MeshFileReader, FaceNormalBasesRunOverFlatGroupsOnly) {
  MeshFileFixture mesh;
  mesh.AddVertices(6);
  mesh.groups.push_back({kFlat, 0, {FreshStrip({0, 1, 2, 3, 4}), FreshStrip({0, 1, 2, 3})}});
  mesh.groups.push_back({kSmooth, 0, {FreshStrip({0, 1, 2})}});
  mesh.groups.push_back({kFlat, 0, {FreshStrip({0, 1, 2, 3, 4, 5})}});
  mesh.FillFaceNormals();
  MeshFileContents contents;
  ASSERT_TRUE(Read(mesh.Build(), contents).ok());
  // A strip of n entries makes n - 2 triangles. The flat strips give 3 + 2 + 4 = 9, and the smooth
  // strip adds none.
  EXPECT_EQ(contents.faceNormals.size(), 9u);
  EXPECT_EQ(contents.groups[0].strips[1].faceNormalBase, 3);
  // The base continues at 3 + 2 = 5, as if the smooth group between were not there.
  EXPECT_EQ(contents.groups[2].strips[0].faceNormalBase, 5);

  std::vector<DrawnTriangle> triangles;
  ASSERT_TRUE(DecodeMeshTriangles(contents, triangles).ok());
  ASSERT_EQ(triangles.size(), 10u);
  // Index 5 is the smooth group's single triangle, after the five of group 0.
  EXPECT_EQ(triangles[5].faceNormal, -1);
  EXPECT_EQ(triangles[6].faceNormal, 5);
  EXPECT_EQ(triangles[9].faceNormal, 8);
}

TEST(MeshFileReader, PadWordOnlyWhenTheStripsEndOffFourByteAlignment) {
  // 32 header bytes, no vertices: a flat strip of n entries with no loads
  // takes 2 * (3 + n) bytes. Decode is not the point here.
  for (const int length : {3, 4}) {
    MeshFileFixture mesh;
    MeshStripFixture strip;
    strip.slots.assign(static_cast<size_t>(length), 0);
    // A smooth group needs no face normals, which keeps the section before the strips at 32 bytes.
    mesh.groups.push_back({kSmooth, 0, {strip}});
    MeshFileLayout layout;
    const Bytes bytes = mesh.Build(&layout);
    MeshFileContents contents;
    ASSERT_TRUE(Read(bytes, contents).ok()) << Read(bytes, contents).ToString();
    // Three entries end at 32 + 12 = 44, already aligned. Four end at 46 and need one 2-byte pad
    // word to reach 48.
    const bool pad = (32 + 2 * (3 + length)) % 4 == 2;
    EXPECT_EQ(contents.padWord, pad) << length;
    // The section size leaves out the pad word.
    EXPECT_EQ(contents.stripSectionSize, static_cast<size_t>(2 * (3 + length)));
    EXPECT_EQ(contents.header.groupOffset % 4, 0);
  }
}

TEST(MeshFileReader, EmptyModelIsAHeaderOnly) {
  const Bytes bytes = MeshFileFixture{}.Build();
  // With no content there are no tables and no padding, yet reading and decoding both succeed with
  // empty results.
  ASSERT_EQ(bytes.size(), 32u);
  MeshFileContents contents;
  ASSERT_TRUE(Read(bytes, contents).ok());
  EXPECT_TRUE(contents.groups.empty());
  EXPECT_FALSE(contents.padWord);
  std::vector<DrawnTriangle> triangles;
  EXPECT_TRUE(DecodeMeshTriangles(contents, triangles).ok());
  EXPECT_TRUE(triangles.empty());
}

// Copies bytes because an offset need not suit the value's alignment. Nothing checks the range, so
// offset plus value size must lie inside the buffer.
void PutU16At(Bytes& bytes, size_t offset, uint16_t value) { std::memcpy(bytes.data() + offset, &value, sizeof value); }
void PutI32At(Bytes& bytes, size_t offset, int32_t value) { std::memcpy(bytes.data() + offset, &value, sizeof value); }

TEST(MeshFileReader, MalformedFilesGiveOneCleanError) {
  // Strip 0 (flat, untextured) lies at stripOffsets[0]: load count, 4 loads
  // of (vertex, slot), length, base, 4 slots. Strip 1 (textured smooth): 1
  // load, length, base, 3 x (slot, uv).
  struct Case {
    const char* name;
    // Gets a fresh copy of the file and the layout of the undamaged one, so positions stay valid
    // whatever is overwritten.
    std::function<void(Bytes&, const MeshFileLayout&)> damage;
    const char* message;
  };
  // Header offsets used here: vertex count 0, vertex offset 4, face normal offset 12, group count
  // 16, group offset 20, texture count 24, texture table offset 28. A group record is 16 bytes,
  // with its strip count at 8 and strip offset at 12. In strip 0 the count and four loads take 2 +
  // 4 * 4 = 18 bytes, so the length is at 18 and the base at 20. Strip 1 has one load, which puts
  // its first entry at 10. A texture's TIM starts 32 bytes after the texture's own offset.
  const Case cases[] = {
      {"negative vertex count", [](Bytes& b, auto&) { PutI32At(b, 0, -1); }, "negative"},
      {"vertex offset", [](Bytes& b, auto&) { PutI32At(b, 4, 36); }, "vertex section offset"},
      {"huge vertex count", [](Bytes& b, auto&) { PutI32At(b, 0, 0x7FFFFFFF); }, "only"},
      {"face normal offset", [](Bytes& b, auto&) { PutI32At(b, 12, 0); }, "face normal section"},
      {"group offset unaligned", [](Bytes& b, auto& l) { PutI32At(b, 20, int32_t(l.groupOffset) + 2); },
       "multiple of 4"},
      {"group offset past end", [](Bytes& b, auto&) { PutI32At(b, 20, 1 << 30); }, "outside"},
      {"group count too big", [](Bytes& b, auto&) { PutI32At(b, 16, 1000); }, "groups"},
      {"strip offset", [](Bytes& b, auto& l) { PutI32At(b, l.groupOffset + 16 + 12, 7); },
       "group 1: strips start at 7"},
      {"strip count too big", [](Bytes& b, auto& l) { PutU16At(b, l.groupOffset + 8, 900); }, "cannot fit"},
      {"load slot", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[0] + 4, 62); }, "slot 62"},
      {"load vertex", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[0] + 2, 5); },
       "vertex 5, beyond the 5 vertices"},
      {"same slot twice", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[0] + 8, 0); }, "second time"},
      {"too many loads", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[0], 63); }, "63 loads"},
      {"loads past the section", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[1], 40); }, "past the end"},
      {"length 2", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[0] + 18, 2); }, "length 2"},
      {"length 0", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[0] + 18, 0); }, "length 0"},
      {"length 63", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[0] + 18, 63); }, "length 63"},
      {"face normal base", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[0] + 20, 1); },
       "face normal base 1, expected 0"},
      {"entry slot", [](Bytes& b, auto& l) { PutU16At(b, l.stripOffsets[1] + 10, 70); }, "slot 70"},
      {"texture table offset", [](Bytes& b, auto&) { PutI32At(b, 28, 40); }, "texture offset table"},
      {"texture listed elsewhere",
       [](Bytes& b, auto& l) { PutI32At(b, l.textureTableOffset, int32_t(l.textureOffsets[0]) + 2); }, "listed at"},
      {"not a TIM", [](Bytes& b, auto& l) { PutI32At(b, l.textureOffsets[0] + 32, 17); }, "not 16"},
      {"TIM larger than the file",
       [](Bytes& b, auto& l) { PutU16At(b, l.textureOffsets[0] + 32 + 8 + 12 + 32 + 10, 3000); }, "image data"},
      {"negative CLUT width", [](Bytes& b, auto& l) { PutU16At(b, l.textureOffsets[0] + 32 + 16, 0xFFFF); },
       "negative"},
      {"texture count too big", [](Bytes& b, auto&) { PutI32At(b, 24, 50); }, "cannot fit"},
      {"trailing byte", [](Bytes& b, auto&) { b.push_back(0); }, "should end at"},
  };
  MeshFileLayout layout;
  const Bytes good = SampleMesh().Build(&layout);
  for (const Case& c : cases) {
    // Starting from the good bytes keeps damage from piling up, so each failure has one cause.
    Bytes bytes = good;
    c.damage(bytes, layout);
    MeshFileContents contents;
    const Status status = Read(bytes, contents);
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.file, "m.dsm") << c.name;
    // Matching part of the message shows that the intended check fired, not just some other one.
    EXPECT_NE(status.message.find(c.message), std::string::npos) << c.name << ": " << status.message;
    // A failed read must not leave half-parsed groups for a caller to use.
    EXPECT_TRUE(contents.groups.empty()) << c.name;
  }
}

TEST(MeshFileReader, PadWordMustBePresentAndHoldFFFF) {
  MeshFileFixture mesh;
  mesh.AddVertices(4);
  // 80 bytes before the strips, then 15 words of strip: the strips end at 110.
  mesh.groups.push_back({kSmooth, 0, {FreshStrip({0, 1, 2, 3})}});
  MeshFileLayout layout;
  Bytes bytes = mesh.Build(&layout);
  // Everything below edits the pad word, so the test stops here if the mesh does not produce one.
  ASSERT_TRUE(layout.padWord);
  MeshFileContents contents;
  ASSERT_TRUE(Read(bytes, contents).ok());

  Bytes wrongPad = bytes;
  // The two bytes are still there but hold the wrong value, so presence alone must not be enough.
  PutU16At(wrongPad, layout.stripSectionEnd, 0);
  EXPECT_NE(Read(wrongPad, contents).message.find("pad word"), std::string::npos);

  // The group table moved back over the pad word.
  Bytes noPad = bytes;
  noPad.erase(noPad.begin() + static_cast<std::ptrdiff_t>(layout.stripSectionEnd),
              noPad.begin() + static_cast<std::ptrdiff_t>(layout.stripSectionEnd) + 2);
  // Removing two bytes shifts all that follows, so both header offsets move back with it. Strip
  // offsets stay valid because the strips lie before the gap. The error text is left open; only
  // the refusal counts.
  PutI32At(noPad, 20, static_cast<int32_t>(layout.stripSectionEnd));
  PutI32At(noPad, 28, static_cast<int32_t>(layout.textureTableOffset) - 2);
  EXPECT_FALSE(Read(noPad, contents).ok());
}

TEST(MeshFileReader, FaceNormalCountMustMatchTheFlatTriangles) {
  MeshFileFixture mesh = SampleMesh();
  // Removed after SampleMesh has filled the normals and before Build, so the file is consistent in
  // layout and wrong only in the count: one normal for the two triangles of the flat quad.
  mesh.faceNormals.pop_back();
  MeshFileContents contents;
  const Status status = Read(mesh.Build(), contents);
  EXPECT_NE(status.message.find("draw 2 triangles, but the file holds 1 face normals"), std::string::npos)
      << status.message;
}

TEST(MeshFileReader, EveryTruncatedPrefixFailsCleanly) {
  const Bytes whole = SampleMesh().Build();
  // Starts at the empty input and stops one byte short of the whole file, which would read
  // successfully.
  for (size_t n = 0; n < whole.size(); ++n) {
    // Each prefix in its own allocation, so a sanitizer sees any overread.
    std::unique_ptr<uint8_t[]> prefix(new uint8_t[n == 0 ? 1 : n]);
    std::memcpy(prefix.get(), whole.data(), n);
    MeshFileContents contents;
    const Status status = ReadMeshFile(prefix.get(), n, "m.dsm", contents);
    EXPECT_FALSE(status.ok()) << n;
  }
}

TEST(MeshFileReader, DecodeRejectsAnEntryOnAnEmptySlot) {
  MeshFileFixture mesh;
  mesh.AddVertices(3);
  MeshStripFixture strip = FreshStrip({0, 1, 2});
  strip.slots[2] = 9;  // nothing was ever loaded there
  mesh.groups.push_back({kSmooth, 0, {strip}});
  MeshFileContents contents;
  // Slot 9 is a valid number, so reading succeeds. Whether a slot holds a vertex is known only
  // once the loads are replayed, which makes this the decoder's error.
  ASSERT_TRUE(Read(mesh.Build(), contents).ok());
  std::vector<DrawnTriangle> triangles;
  const Status status = DecodeMeshTriangles(contents, triangles);
  EXPECT_EQ(status.ToString(), "m.dsm: group 0 strip 0: entry 2 reads slot 9, which holds no vertex");
}

TEST(MeshFileReader, LoadsOverwriteEarlierResidents) {
  MeshFileFixture mesh;
  mesh.AddVertices(4);
  MeshStripFixture second;
  // Slot 0 is refilled before the entries are read, so 1, 2, 0 now means vertices 1, 2, 3.
  // Resolving slots against the first strip's loads would give vertex 0 as the last corner.
  second.loads = {{3, 0}};  // evicts vertex 0, which this strip does not use
  second.slots = {1, 2, 0};
  mesh.groups.push_back({kSmooth, 0, {FreshStrip({0, 1, 2}), second}});
  MeshFileContents contents;
  ASSERT_TRUE(Read(mesh.Build(), contents).ok());
  std::vector<DrawnTriangle> triangles;
  ASSERT_TRUE(DecodeMeshTriangles(contents, triangles).ok());
  EXPECT_EQ(Corners(triangles), (std::vector<std::array<uint16_t, 3>>{{0, 1, 2}, {1, 2, 3}}));
}

TEST(MeshFileReader, TimGeometryOfEachPixelMode) {
  struct Case {
    fixtures::TimImage image;
    uint32_t bpp;
    int32_t width;
    size_t pixelOffset, pixelSize, byteSize, clutSize;
  };
  // Width is given in stored 16-bit words, not pixels. The palette is 16 entries of two bytes when
  // present, and the extra bits are for flags beside the mode.
  auto image = [](uint32_t mode, bool clut, int16_t w, int16_t h, uint32_t extra = 0) {
    fixtures::TimImage t;
    t.mode = mode;
    t.clut = clut;
    t.clutWidth = 16;
    t.storedWidth = w;
    t.height = h;
    t.extraFlags = extra;
    return t;
  };
  // Pixels per row follow from the stored words: 8 words hold 32 pixels at 4 bits, 16 hold 32 at 8
  // bits, 10 hold 10 at 16 bits, and 9 words are 18 bytes or 6 pixels at 24 bits. Pixel data
  // starts at 8 + 12 = 20 without a palette and at 8 + 12 + 32 + 12 = 64 with one.
  const Case cases[] = {
      {image(0, true, 8, 16), 4, 32, 64, 256, 320, 32},   {image(1, false, 16, 16), 8, 32, 20, 512, 532, 0},
      {image(2, false, 10, 10), 16, 10, 20, 200, 220, 0}, {image(3, false, 9, 2), 24, 6, 20, 36, 56, 0},
      {image(0, false, 2, 2, 4), 4, 8, 20, 8, 28, 0},  // bit 2 is not part of the mode
  };
  for (const Case& c : cases) {
    const Bytes tim = fixtures::BuildTim(c.image);
    TimGeometry geometry;
    std::string error;
    ASSERT_TRUE(ReadTimGeometry(tim.data(), tim.size(), geometry, error)) << error;
    EXPECT_EQ(geometry.bitsPerPixel, c.bpp);
    EXPECT_EQ(geometry.width, c.width);
    EXPECT_EQ(geometry.pixelDataOffset, c.pixelOffset);
    EXPECT_EQ(geometry.pixelDataSize, c.pixelSize);
    EXPECT_EQ(geometry.byteSize, c.byteSize);
    // The computed size must cover the built image exactly, as the end of one texture is found
    // from it.
    EXPECT_EQ(geometry.byteSize, tim.size());
    EXPECT_EQ(geometry.clutDataSize, c.clutSize);
  }
}

TEST(MeshFileReader, ReadingByPathNamesTheFile) {
  MeshFileContents contents;
  // The directory does not exist, so the file cannot be opened; the status must still carry the
  // full path.
  const Status missing = ReadMeshFile("/nonexistent/dir/m.dsm", contents);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.file, "/nonexistent/dir/m.dsm");

  // The process id keeps test processes running at the same time from writing to one file.
  const std::string path = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_reader_sample.dsm";
  ASSERT_TRUE(fixtures::WriteFile(path, SampleMesh().Build()));
  EXPECT_TRUE(ReadMeshFile(path, contents).ok());
  // Reading by path takes the path itself as the display name.
  EXPECT_EQ(contents.displayName, path);
}

}  // namespace
}  // namespace stripconv
