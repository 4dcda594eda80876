// Tests of the benchmark's level reader: IBSP faces into triangles, zip entries, and bad files refused.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "bsp_level.h"
#include "io/little_endian.h"
#include "level_meshes.h"
#include "zip_archive.h"

namespace stripconv::bench {
namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the host's byte order, so 0x04034b50 comes out as 50 4b 03
// 04.
void Put32(Bytes& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void Put16(Bytes& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void PutFloat(Bytes& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Put32(out, bits);
}

struct FaceFixture {
  int32_t texture, type, firstVertex, vertexCount, firstMeshVert, meshVertCount;
};

// A level of two textures (the second drawn as nothing), a square of four
// vertices, and the faces given; its four lumps come last, faces at the end.
struct BspFixture {
  // Face 0 is a polygon of two triangles, face 1 a patch, face 2 uses the texture drawn as
  // nothing, and face 3 is a mesh starting at vertex 1. Tests address these by position, so a new
  // face belongs at the end.
  std::vector<FaceFixture> faces = {{0, 1, 0, 4, 0, 6}, {0, 2, 0, 4, 0, 0}, {1, 1, 0, 4, 0, 6}, {0, 3, 1, 3, 6, 3}};
  // The first six entries serve the polygons and the last three serve face 3. They are relative to
  // the face's first vertex: 0, 1, 2 in face 3 mean vertices 1, 2, 3.
  std::vector<int32_t> meshVerts = {0, 1, 2, 0, 2, 3, 0, 1, 2};
  int32_t version = 46;

  Bytes Write() const {
    Bytes textures, vertices, meshes, faceBytes;
    for (const char* name : {"textures/base/wall", "textures/common/caulk"}) {
      Bytes record(72, 0);
      // The terminator is not copied; the zeros that fill the record end the name.
      std::memcpy(record.data(), name, std::strlen(name));
      // "textures/" is nine characters long, so name[9] is the first letter after it: 'b' for the
      // wall and 'c' for the second texture, which alone gets the flag.
      StoreLittleEndian<int32_t>(record.data() + 64, name[9] == 'c' ? 0x80 : 0);
      textures.insert(textures.end(), record.begin(), record.end());
    }
    for (int v = 0; v < 4; ++v) {
      // The bits of v give the corner: 0 to 3 are (0,0), (1,0), (0,1) and (1,1). u grows by 0.5
      // per vertex from 2, and the last three floats are the normal. Ten floats and the four bytes
      // after them make a 44-byte record.
      for (float c : {float(v & 1), float(v >> 1), 0.0f, 2 + 0.5f * float(v), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f})
        PutFloat(vertices, c);
      Put32(vertices, 0xffffffffu);
    }
    for (int32_t m : meshVerts) Put32(meshes, static_cast<uint32_t>(m));
    for (const FaceFixture& f : faces) {
      for (int32_t word : {f.texture, -1, f.type, f.firstVertex, f.vertexCount, f.firstMeshVert, f.meshVertCount}) {
        Put32(faceBytes, static_cast<uint32_t>(word));
      }
      // Seven words, 28 bytes, have been written; zeros fill the face up to its 104 bytes.
      faceBytes.resize(faceBytes.size() + 104 - 28, 0);
    }
    Bytes out = {'I', 'B', 'S', 'P'};
    Put32(out, static_cast<uint32_t>(version));
    const std::vector<std::pair<int, const Bytes*>> lumps = {
        {1, &textures}, {10, &vertices}, {11, &meshes}, {13, &faceBytes}};
    // The lumps start after the 8-byte header and 17 directory entries of 8 bytes, at byte 144.
    // With the default contents the textures take 144 bytes, so the vertices begin at 288.
    uint32_t offset = 8 + 8 * 17;
    // Lumps without content keep length 0 at a valid offset, so they do not trip the range checks.
    std::vector<std::pair<uint32_t, uint32_t>> directory(17, {offset, 0});
    for (const auto& [lump, bytes] : lumps) {
      directory[static_cast<std::size_t>(lump)] = {offset, static_cast<uint32_t>(bytes->size())};
      offset += static_cast<uint32_t>(bytes->size());
    }
    for (const auto& [at, length] : directory) {
      Put32(out, at);
      Put32(out, length);
    }
    // Must follow the order in which the offsets were handed out above.
    for (const auto& lump : lumps) out.insert(out.end(), lump.second->begin(), lump.second->end());
    return out;
  }
};

TEST(BspLevel, PolygonsAndMeshesGiveTrianglesOfTheFacesOwnVertices) {
  BspLevel level;
  ASSERT_TRUE(ParseBsp(BspFixture().Write(), "square.bsp", level).ok());
  ASSERT_EQ(level.textures.size(), 2u);
  EXPECT_EQ(level.textures[0], "textures/base/wall");
  ASSERT_EQ(level.vertices.size(), 4u);
  EXPECT_EQ(level.vertices[3].position, (std::array<float, 3>{1, 1, 0}));
  EXPECT_EQ(level.vertices[3].uv, (std::array<float, 2>{3.5f, 0}));
  EXPECT_EQ(level.vertices[3].normal, (std::array<float, 3>{0, 0, 1}));
  // The patch and the face drawn as nothing are left out; the mesh face's
  // mesh vertices count from its first vertex.
  EXPECT_EQ(level.skippedFaces, 2);
  // Two triangles come from face 0 and one from face 3. The face number checked below counts the
  // skipped faces too.
  ASSERT_EQ(level.triangles.size(), 3u);
  EXPECT_EQ(level.triangles[1].vertex, (std::array<int32_t, 3>{0, 2, 3}));
  EXPECT_EQ(level.triangles[2].vertex, (std::array<int32_t, 3>{1, 2, 3}));
  EXPECT_EQ(level.triangles[2].face, 3);
}

TEST(BspLevel, BadCountsAndIndicesAreRefusedByName) {
  // A case damages the fixture before it is written, or one header word afterwards. The second way
  // is for offsets and lengths, which Write works out itself.
  struct Case {
    const char* what;
    void (*spoil)(BspFixture&);
    std::size_t headerByte;  // where to store headerValue in the written file, if not 0
    int32_t headerValue;
    const char* message;
  };
  const auto keep = [](BspFixture&) {};
  // The directory entry of lump n starts at byte 8 + 8n with its offset, and its length follows
  // four bytes later. So 8 + 8 * 13 = 112 is the offset of the faces, and 12 + 8 * 10 = 92 the
  // length of the vertices.
  const Case cases[] = {
      {"version", [](BspFixture& f) { f.version = 47; }, 0, 0, "IBSP version 47, not 46"},
      {"texture", [](BspFixture& f) { f.faces[0].texture = 2; }, 0, 0, "face 0: texture 2 is beyond the 2 textures"},
      {"vertices", [](BspFixture& f) { f.faces[3].vertexCount = 4; }, 0, 0,
       "face 3: vertices 1 + 4 run past the 4 vertices"},
      {"mesh vertex", [](BspFixture& f) { f.meshVerts[8] = 3; }, 0, 0,
       "face 3: mesh vertex 3 is beyond the face's 3 vertices"},
      {"negative", [](BspFixture& f) { f.meshVerts[0] = -1; }, 0, 0, "face 0: mesh vertex -1 is beyond"},
      {"whole triangles", [](BspFixture& f) { f.faces[0].meshVertCount = 5; }, 0, 0, "are not whole triangles"},
      {"mesh vertex range", [](BspFixture& f) { f.faces[3].firstMeshVert = 7; }, 0, 0, "face 3: mesh vertices 7 + 3"},
      {"lump past the end", keep, 8 + 8 * 13, 1 << 30, "lump 13 (offset 1073741824"},
      {"negative lump", keep, 12 + 8 * 11, -4, "lump 11 (offset"},
      {"lump length", keep, 12 + 8 * 10, 43, "lump 10 is 43 bytes, not a whole number of 44-byte records"},
  };
  for (const Case& c : cases) {
    BspFixture fixture;
    c.spoil(fixture);
    Bytes bytes = fixture.Write();
    if (c.headerByte != 0) StoreLittleEndian<int32_t>(bytes.data() + c.headerByte, c.headerValue);
    BspLevel level;
    const Status status = ParseBsp(bytes, "bad.bsp", level);
    EXPECT_EQ(status.file, "bad.bsp") << c.what;
    EXPECT_NE(status.message.find(c.message), std::string::npos) << c.what << ": " << status.message;
  }
}

TEST(BspLevel, EveryPrefixFailsCleanly) {
  // The faces are the last lump and not empty, so cutting even one byte leaves their declared
  // range past the end. With an empty lump or padding last, the longest prefixes could parse.
  const Bytes good = BspFixture().Write();
  for (std::size_t size = 0; size < good.size(); ++size) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    BspLevel level;
    EXPECT_FALSE(ParseBsp(prefix, "cut.bsp", level).ok()) << size;
  }
}

TEST(LevelMesh, FacesGoThroughTheConvertersWeldAndUvWrap) {
  BspLevel level;
  ASSERT_TRUE(ParseBsp(BspFixture().Write(), "square.bsp", level).ok());
  BenchMesh mesh;
  ASSERT_TRUE(LevelMesh(level, "square.bsp", mesh).ok());
  ASSERT_EQ(mesh.records.size(), 3u);
  // u runs 2, 2.5, 3, 3.5 over the four vertices: the first triangle is
  // shifted into one repeat of the 256-texel image; the other two span more,
  // stay where they are and are clamped to its edge.
  const std::array<int32_t, 3> uvs[] = {{0, 128, 255}, {255, 255, 255}, {255, 255, 255}};
  for (std::size_t t = 0; t < 3; ++t) {
    const TriangleRecord& r = mesh.records[t];
    EXPECT_EQ((std::array<int32_t, 3>{r.uv[0], r.uv[1], r.uv[2]}), uvs[t]) << t;
    EXPECT_EQ(r.textureIndex, 0);
    // Equality also shows that no smooth flag is set. The first triangle's own normal comes out as
    // (0, 0, -1) against corner normals of (0, 0, 1), so it is flat just because its corners agree
    // with each other.
    EXPECT_EQ(r.materialFlags, kMaterialTextured) << "one normal on all corners is flat";
  }
  // The corners of all faces weld into the square's four vertices.
  EXPECT_EQ((std::array<int32_t, 3>{mesh.records[2].vertex[0], mesh.records[2].vertex[1], mesh.records[2].vertex[2]}),
            (std::array<int32_t, 3>{mesh.records[0].vertex[1], mesh.records[0].vertex[2], mesh.records[1].vertex[2]}));
}

// A zip of the given entries, the second and later deflated.
Bytes Zip(const std::vector<std::pair<std::string, Bytes>>& files) {
  Bytes out, directory;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [name, data] = files[i];
    Bytes stored = data;
    const uint16_t method = i == 0 ? 0 : 8;
    if (method == 8) {
      z_stream stream{};
      // Negative window bits give raw deflate data without the zlib header and trailer, which is
      // what a zip entry holds.
      deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      // Room for the worst case lets the single deflate call with Z_FINISH complete; the buffer is
      // then trimmed to total_out.
      stored.resize(deflateBound(&stream, data.size()));
      stream.next_in = const_cast<Bytef*>(data.data());
      stream.avail_in = static_cast<uInt>(data.size());
      stream.next_out = stored.data();
      stream.avail_out = static_cast<uInt>(stored.size());
      deflate(&stream, Z_FINISH);
      stored.resize(stream.total_out);
      deflateEnd(&stream);
    }
    const uint32_t crc = static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
    // Taken before the local header is written, since the directory entry must point at that
    // header's first byte.
    const uint32_t local = static_cast<uint32_t>(out.size());
    // The 22 bytes that both headers share, from the method to the extra length. With what
    // surrounds them, the local header comes to 30 bytes and the directory entry to 46, before the
    // name.
    const auto fields = [&](Bytes& b, uint16_t extraLength) {
      Put16(b, method);
      Put16(b, 0);
      Put16(b, 0);
      Put32(b, crc);
      Put32(b, static_cast<uint32_t>(stored.size()));
      Put32(b, static_cast<uint32_t>(data.size()));
      Put16(b, static_cast<uint16_t>(name.size()));
      Put16(b, extraLength);
    };
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, 0);
    // The extra field is 5 bytes here and 4 in the directory, so a reader that finds the data by
    // the directory's length lands one byte off.
    fields(out, 5);
    out.insert(out.end(), name.begin(), name.end());
    for (uint8_t extra : Bytes{0x55, 0x54, 1, 0, 0}) out.push_back(extra);
    out.insert(out.end(), stored.begin(), stored.end());
    Put32(directory, 0x02014b50);
    Put16(directory, 20);
    Put16(directory, 20);
    Put16(directory, 0);
    // Both headers carry extra fields and the directory a comment, as real archives' do.
    fields(directory, 4);
    Put16(directory, 3);
    Put16(directory, 0);
    Put16(directory, 0);
    Put32(directory, 0);
    Put32(directory, local);
    directory.insert(directory.end(), name.begin(), name.end());
    for (uint8_t extra : Bytes{0x55, 0x54, 0, 0, 'o', 'l', 'd'}) directory.push_back(extra);
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(out, 0x06054b50);
  Put32(out, 0);
  Put16(out, static_cast<uint16_t>(files.size()));
  Put16(out, static_cast<uint16_t>(files.size()));
  Put32(out, static_cast<uint32_t>(directory.size()));
  Put32(out, directoryOffset);
  Put16(out, 0);
  return out;
}

TEST(ZipArchive, StoredAndDeflatedEntriesComeBackWhole) {
  const Bytes level = BspFixture().Write();
  const Bytes zip = Zip({{"readme.txt", Bytes{'h', 'i'}}, {"maps/square.bsp", level}});
  std::vector<ZipEntry> entries;
  ASSERT_EQ(ListZip(zip, "maps.pk3", entries).ToString(), "");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "maps/square.bsp");
  Bytes out;
  ASSERT_TRUE(ExtractZip(zip, "maps.pk3", entries[0], out).ok());
  EXPECT_EQ(out, (Bytes{'h', 'i'}));
  // The buffer still holds "hi" from the first entry, so the comparison below also shows that
  // extraction replaces the old contents.
  ASSERT_TRUE(ExtractZip(zip, "maps.pk3", entries[1], out).ok());
  EXPECT_EQ(out, level);
  // More than the caller allows is refused before inflating.
  const uint32_t size = static_cast<uint32_t>(level.size());
  // The limit is inclusive: exactly the entry's size passes, one byte less is refused.
  EXPECT_TRUE(ExtractZip(zip, "maps.pk3", entries[1], out, size).ok());
  EXPECT_NE(
      ExtractZip(zip, "maps.pk3", entries[1], out, size - 1).message.find("more than the " + std::to_string(size - 1)),
      std::string::npos);
}

TEST(ZipArchive, DamagedArchivesAreRefusedByName) {
  // The first entry is stored and the second deflated, so damage to each kind of data can be
  // tried.
  const Bytes good = Zip({{"a", Bytes(300, 'a')}, {"b", Bytes(3000, 'b')}});
  std::vector<ZipEntry> entries;
  ASSERT_EQ(ListZip(good, "good.pk3", entries).ToString(), "");
  struct Case {
    const char* what;
    std::size_t at;  // the byte to change
    uint8_t value;
    const char* message;
  };
  // The end record is 22 bytes without a comment. Its total entry count is at byte 10 and the
  // directory offset at byte 16, so byte 19 is the offset's highest byte.
  const std::size_t end = good.size() - 22;
  // Skips the 30-byte local header, the one-letter name and the 5 extra bytes. Writing 0xff there
  // sets the block type bits to 3, which deflate does not define.
  const std::size_t secondData = entries[1].localOffset + 30 + 1 + 5;
  // The first directory entry takes 46 + 1 + 4 + 3 = 54 bytes, and byte 26 of the second is the
  // third byte of its full size. Setting it to 0xff turns 3000 into 0xff0bb8 = 16714680.
  const Case cases[] = {
      {"directory offset", end + 19, 0x7f, "the central directory lies outside the archive"},
      {"entry count", end + 10, 9, "central directory entry 2 is damaged"},
      {"deflated data", secondData, 0xff, "b: the deflated data is damaged"},
      {"stored data", entries[0].localOffset + 30 + 1 + 5 + 7, 'x', "a: the CRC does not match"},
      {"declared size", LoadLittleEndian<uint32_t>(good.data() + end + 16) + 54 + 26, 0xff,
       "b: declares 16714680 bytes from"},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.at] = c.value;
    Status status = ListZip(bad, "bad.pk3", entries);
    // Damage may show when listing or just when extracting, so this goes on until the first
    // failure and keeps that status. The offsets in the cases were worked out beforehand, so
    // refilling entries does no harm.
    for (std::size_t i = 0; status.ok() && i < entries.size(); ++i) {
      Bytes out;
      status = ExtractZip(bad, "bad.pk3", entries[i], out);
    }
    EXPECT_EQ(status.file, "bad.pk3") << c.what;
    EXPECT_NE(status.message.find(c.message), std::string::npos) << c.what << ": " << status.message;
  }
  // The end record closes the archive, so every cut removes at least part of it.
  for (std::size_t size = 0; size < good.size(); ++size) {
    const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_FALSE(ListZip(prefix, "cut.pk3", entries).ok()) << size;
  }
}

}  // namespace
}  // namespace stripconv::bench
