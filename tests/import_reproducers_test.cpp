// Scenes on which the import library crashes, hangs or asks for gigabytes,
// each made in the test from a file of Debian's assimp-testmodels (or from a
// few bytes), and images too large to decode: both tools end each in one
// line that names the scene, exit status 1 and no output, well within 30 s.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/run_command.h"
#include "import/image_load.h"
#include "import/scene_import.h"
#include "import/scene_precheck.h"
#include "import_test_files.h"

namespace stripconv {
namespace {

using import_test::WriteText;

// Builds small scenes in a temporary folder, most by editing one spot of an installed model file,
// and checks how the import ends on them. A row of the reproducer table writes its scene and
// returns the name, which the parameterized test hands to a shared check that runs both
// command-line tools on it. An empty text or name is carried through the helpers and turns into a
// skipped test, because the model files may not be installed. The later tests cover limits given
// as options, warnings, the PLY header check and texture files, some of them by calling the import
// functions directly in the test process.
constexpr char kModels[] = "/usr/share/assimp/models/";
// Stops right after the first letters of the signal's name, so a crash by one signal matches as
// well as a crash by another.
constexpr char kCrash[] = "the import library crashed on this file (SIG";

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro under -fsanitize=address. The flag only switches off the check of
// unsanitizedPart; exit status, single line and empty output folder are checked in both builds.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A file that cannot be opened reads as an empty string, which Edited relies on to report a
// missing model. Binary mode and the stream buffer iterators keep the bytes as they are, white
// space included.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The model file's text with its first `from` after `after` replaced, or ""
// when either is not there.
std::string Edited(const std::string& model, const std::string& after, const std::string& from, const std::string& to) {
  std::string text = ReadText(kModels + model);
  const size_t anchor = text.find(after);
  // Searching from the anchor on skips equal text earlier in the file. In the X file, for example,
  // "3;0,2,1;" is taken from behind "MeshNormals", not from a list that comes before it. A missing
  // anchor passes npos on, so one test below covers both failures.
  const size_t at = anchor == std::string::npos ? anchor : text.find(from, anchor);
  if (at == std::string::npos) return {};
  // The replacement may differ in length: offset="0" becomes offset="2147483648", and the rest of
  // the file moves back by nine bytes.
  return text.replace(at, from.size(), to);
}

// Most significant byte first, the order PNG requires for its integers: 20000 is 0x4E20 and goes
// out as 00 00 4E 20.
void PutBig(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length field counts the payload alone, while the CRC covers tag and payload together. That
// is why the two are joined in body before the checksum is taken. The tag must have at least four
// characters, and its first four are used.
void PutChunk(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& payload) {
  PutBig(out, static_cast<uint32_t>(payload.size()));
  std::vector<uint8_t> body(tag, tag + 4);
  body.insert(body.end(), payload.begin(), payload.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBig(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// A valid grey PNG, side x side, of zero pixels: about 390 KB at 20000.
void WriteGreyPng(const std::string& path, uint32_t side) {
  z_stream z{};
  // A single deflate stream spans the whole image, fed row by row. Only one raw row and the
  // compressed bytes are held, although 20000 rows of 20001 bytes make about 400 MB of raw data.
  deflateInit(&z, 1);
  // One byte more than the pixels: a PNG row starts with its filter type, and 0 there means no
  // filter.
  std::vector<uint8_t> row(side + 1, 0), compressed, buffer(1 << 16);
  // The loop runs side + 1 times: once for each row, then once more without input to finish the
  // stream.
  for (uint32_t y = 0; y <= side; ++y) {
    const bool last = y == side;
    // deflate moves next_in forward, so it is set back to the same zero row on every round.
    z.next_in = row.data();
    z.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // A completely filled buffer means that more output may be waiting, so deflate is called again
    // until it leaves room. Stopping earlier could lose the end of the stream.
    do {
      z.next_out = buffer.data();
      z.avail_out = static_cast<uInt>(buffer.size());
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      // next_out now points just past the last byte written, so the range holds what this call
      // produced and no stale bytes.
      compressed.insert(compressed.end(), buffer.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBig(header, side);
  PutBig(header, side);
  // Together with the two 4-byte sides these five bytes make the 13 bytes an IHDR payload must
  // have.
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", compressed);
  PutChunk(png, "IEND", {});
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// The image name goes into the material file as given and nothing here creates the image. Callers
// add a PNG, a folder or a FIFO under that name, or leave it missing.
void WriteTexturedObj(const fixtures::TempDir& dir, const std::string& image) {
  WriteText(dir / "scene.obj",
            "mtllib scene.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl grey\n"
            "f 1/1 2/2 3/3\n");
  WriteText(dir / "scene.mtl", "newmtl grey\nmap_Kd " + image + "\n");
}

// One row of the table. The writer is a plain function pointer, so the lambdas in the table cannot
// capture anything and get the folder as their argument.
struct Reproducer {
  const char* name;
  // Writes the scene into dir and returns its name there; "" skips the case
  // (the Debian file is missing or changed).
  std::string (*write)(const fixtures::TempDir& dir);
  const char* part;  // of the message; "" for any
  // Without sanitizers, whose own reports end a child in their own ways.
  const char* unsanitizedPart = "";
};

// GoogleTest finds this overload by argument type and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const Reproducer& r, std::ostream* out) { *out << r.name; }

// Empty text, the sign of a failed edit, writes no file and is passed on as an empty name, which
// makes the test skip.
std::string WriteEdited(const fixtures::TempDir& dir, const std::string& name, const std::string& text) {
  if (text.empty()) return {};
  WriteText(dir / name, text);
  return name;
}

// A row fills either part, checked in both builds, or unsanitizedPart when the ending depends on
// the build; the row with neither only has to meet the general checks. In PlyBinaryFormatCutShort
// the explicit length of 20 keeps the two zero bytes, which a plain C string would drop.
const Reproducer kReproducers[] = {
    {"PlyWithoutEndHeader",
     [](const fixtures::TempDir& dir) { return WriteEdited(dir, "h.ply", "ply\nformat ascii 1.0\n"); }, "end_header"},
    {"PlyBinaryFormatCutShort",
     [](const fixtures::TempDir& dir) { return WriteEdited(dir, "s.ply", std::string("ply\nformat binary_\0\0", 20)); },
     ""},
    {"PlyWithoutFaceData",
     [](const fixtures::TempDir& dir) {
       // The header is complete and promises one face, but the data stops after the three
       // vertices. The scene therefore gets past the end_header check and is refused by the
       // validation message expected below.
       return WriteEdited(dir, "f.ply",
                          "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n"
                          "property float y\nproperty float z\nelement face 1\n"
                          "property list uchar int vertex_indices\nend_header\n0 0 0\n1 0 0\n0 1 0\n");
     },
     "Validation failed: aiMesh::mFaces[0].mNumIndices is 0"},
    {"GltfSkinWithoutInverseBindMatrices",
     [](const fixtures::TempDir& dir) {
       // The new key is as long as the old one and leaves the JSON well formed, but the skin no
       // longer has an entry under the name a reader looks for.
       return WriteEdited(dir, "skin.gltf",
                          Edited("glTF2/simple_skin/simple_skin.gltf", "\"skins\"", "\"inverseBindMatrices\"",
                                 "\"inverseBindMatrice_\""));
     },
     "", kCrash},
    {"ColladaAccessorOffsetPastInt32",
     [](const fixtures::TempDir& dir) {
       // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
       return WriteEdited(
           dir, "cube.dae",
           Edited("Collada/cube_triangulate.dae", "<accessor count=\"24\"", "offset=\"0\"", "offset=\"2147483648\""));
     },
     "", kCrash},
    {"XNormalFaceIndex65536",
     [](const fixtures::TempDir& dir) {
       return WriteEdited(dir, "cube.x", Edited("X/test_cube_text.x", "MeshNormals", "3;0,2,1;", "3;65536,2,1;"));
     },
     "", kCrash},
    {"FbxEmbeddedContentCorrupted",
     [](const fixtures::TempDir& dir) {
       return WriteEdited(dir, "box.fbx",
                          Edited("FBX/box_orphant_embedded_texture.fbx", "Content: ,\n \"", "AAAK", "A-AK"));
     },
     "", kCrash},
    {"ColladaIndexInfinity",
     [](const fixtures::TempDir& dir) {
       // The word takes the place of the first index in the list. This row expects the memory
       // limit's message rather than a crash, with the 2048 MiB that apply when no option is
       // given.
       return WriteEdited(dir, "vcolors.dae",
                          Edited("Collada/kwxport_test_vcolors.dae", "<triangles", "<p>0 ", "<p>Infinity "));
     },
     "", "needs more than its 2048 MiB of memory; --import-memory MIB allows more"},
    {"Md5TriangleOfAMissingVertex",
     [](const fixtures::TempDir& dir) {
       return WriteEdited(dir, "cube.md5mesh",
                          Edited("MD5/SimpleCube.md5mesh", "numtris", "tri 0 2 1 0", "tri 0 99999999 1 0"));
     },
     "", kCrash},
    {"SceneThatIsAFifo",
     [](const fixtures::TempDir& dir) -> std::string {
       // Opening a FIFO for reading blocks while nobody writes to it, so the refusal has to come
       // from the file's type and not from an attempt to read it.
       return ::mkfifo((dir / "fifo.obj").c_str(), 0600) == 0 ? "fifo.obj" : "";
     },
     "fifo.obj: is not a regular file"},
    {"SceneThatIsAFolder",
     [](const fixtures::TempDir& dir) -> std::string {
       return std::filesystem::create_directory(dir / "folder.gltf") ? "folder.gltf" : "";
     },
     "folder.gltf: is a directory, not a file"},
    {"ObjTextureOf20000x20000Pixels",
     [](const fixtures::TempDir& dir) -> std::string {
       // 20000 x 20000 is 400000000 pixels, about six times the limit. The oversized image fails
       // the whole run, whereas a missing one only causes a warning.
       WriteTexturedObj(dir, "grey.png");
       WriteGreyPng(dir / "grey.png", 20000);
       return "scene.obj";
     },
     "image file \"grey.png\": is 20000x20000 pixels, over the limit of 67108864 pixels"},
};

// Runs both tools on the scene and checks the one-line ending.
void ExpectOneLineUnderBothTools(const fixtures::TempDir& dir, const std::string& scene,
                                 const std::vector<std::string>& options, const std::string& part,
                                 const std::string& unsanitizedPart) {
  // stripconv lies in the build folder itself and stripconv-export in the tools folder below it.
  const std::filesystem::path build = std::filesystem::path(STRIPCONV_BINARY).parent_path();
  for (const std::string tool : {"stripconv", "stripconv-export"}) {
    SCOPED_TRACE(tool);
    const std::string binary = (tool == "stripconv" ? build : build / "tools") / tool;
    // On the second round the folder is already there, which create_directory accepts without an
    // error. It is empty again because the end of the first round checked that.
    std::filesystem::create_directory(dir / "out");
    std::vector<std::string> args = options;
    args.insert(args.end(), {scene, dir / "out/o"});
    const auto start = std::chrono::steady_clock::now();
    const fixtures::CommandResult result = fixtures::RunCommand(binary, args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "");
    const std::string prefix = tool + ": " + scene + ": ";
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
    // The first line break must be the last byte, which means exactly one line. With no output at
    // all both sides equal npos, and it is the prefix check above that fails.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    // An empty part is found at position 0, so rows without a message pass here.
    EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
    if (!kSanitized) {
      EXPECT_NE(result.err.find(unsanitizedPart), std::string::npos) << result.err;
    }
    // A failed run must leave nothing behind, not even a partly written file.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
  }
}

class SceneReproducer : public ::testing::TestWithParam<Reproducer> {};

TEST_P(SceneReproducer, EndsInOneLineNamingTheSceneUnderBothTools) {
  fixtures::TempDir dir;
  const std::string name = GetParam().write(dir);
  // Skipping keeps the suite usable on machines without the model package, or with another state
  // of its files.
  if (name.empty()) GTEST_SKIP() << "the assimp-testmodels file is missing or changed";
  ExpectOneLineUnderBothTools(dir, dir / name, {}, GetParam().part, GetParam().unsanitizedPart);
}

// The limits as given on the command line: an SMD whose node list never
// ends makes the library loop forever.
TEST(SceneLimits, TimeAndMemoryLimitsNameTheirOptions) {
  fixtures::TempDir dir;
  // The list lacks its closing end line. A limit of 1 s keeps this endless case short.
  WriteText(dir / "nodes.smd", "version 1\n\nnodes\n  0 \"TriangleTest0\"  -1\n");
  ExpectOneLineUnderBothTools(dir, dir / "nodes.smd", {"--import-timeout", "1"},
                              "the import did not finish within 1 s; --import-timeout S allows longer", "");
  // Comes after the SMD part, which needs no installed file and so still runs when this model is
  // missing.
  const std::string text = Edited("Collada/kwxport_test_vcolors.dae", "<triangles", "<p>0 ", "<p>Infinity ");
  if (text.empty()) GTEST_SKIP() << "the assimp-testmodels file is missing or changed";
  WriteText(dir / "vcolors.dae", text);
  // 256 differs from the 2048 in the table, which shows that the message takes its number from the
  // option.
  ExpectOneLineUnderBothTools(dir, dir / "vcolors.dae", {"--import-memory", "256"}, "",
                              "the import needs more than its 256 MiB of memory; --import-memory MIB "
                              "allows more");
}

// The case name becomes the last part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenes, SceneReproducer, ::testing::ValuesIn(kReproducers),
                         [](const auto& info) { return std::string(info.param.name); });

// A scene's warnings (here a missing image) are printed when the run succeeds
// and left out of a failure, which stays one line.
TEST(SceneLimits, WarningsOnlyFollowASuccess) {
  fixtures::TempDir dir;
  WriteTexturedObj(dir, "gone.png");
  const std::string scene = dir / "scene.obj";
  const auto ok = fixtures::RunCommand(STRIPCONV_BINARY, {scene, dir / "o"});
  EXPECT_EQ(ok.exitStatus, 0);
  // Comparing the whole text also proves that the warning is printed once and that nothing else
  // is.
  EXPECT_EQ(ok.err, "stripconv: " + scene +
                        ": warning: material 1 \"grey\": image file \"gone.png\" is "
                        "not there (looked in \"" +
                        dir.path() +
                        "\" for \"gone.png\" in any case, with any image "
                        "extension); its faces are untextured\n");
  // The same scene, so the warning arises again, but the output folder does not exist and the run
  // fails.
  const auto failed = fixtures::RunCommand(STRIPCONV_BINARY, {scene, dir / "missing/o"});
  EXPECT_EQ(failed.exitStatus, 1);
  EXPECT_EQ(failed.err.find('\n'), failed.err.size() - 1) << failed.err;
  EXPECT_EQ(failed.err.find("warning"), std::string::npos) << failed.err;
}

// The library reads a PLY header line by line until a line whose first word
// is end_header, and never stops when there is none.
TEST(SceneChecks, PlyHeaderNeedsALineThatStartsWithEndHeader) {
  struct Case {
    const char* text;
    bool refused;
  };
  const std::string start = "ply\nformat ascii 1.0\nelement vertex 0\n";
  // Blanks around the word, a carriage return and a missing final line break are accepted. The
  // word must come first and match whole: a comment line holding it, a longer word and a shorter
  // one are refused.
  for (const Case& c : {Case{"end_header\n", false}, Case{"  end_header\r\n", false}, Case{"end_header", false},
                        Case{"end_header \n", false}, Case{"comment end_header\n", true}, Case{"end_headers\n", true},
                        Case{"end_head\n", true}, Case{"", true}}) {
    fixtures::TempDir dir;
    WriteText(dir / "h.ply", start + c.text);
    // Only the check is called, not the library, so a header without an end cannot hang the test.
    const Status status = CheckSceneBeforeImport(dir / "h.ply");
    EXPECT_EQ(!status.ok(), c.refused) << c.text;
  }
  fixtures::TempDir dir;
  WriteText(dir / "other.ply", "solid not a ply\n");  // left to the library
  EXPECT_TRUE(CheckSceneBeforeImport(dir / "other.ply").ok());
  // A file that is not there passes too, so its error is left to a later step.
  EXPECT_TRUE(CheckSceneBeforeImport(dir / "missing.ply").ok());
}

// A texture path that names a folder or a FIFO is named as such; the faces
// stay untextured, as for a missing image.
TEST(SceneTextures, FolderAndFifoTexturesAreNamedAsSuch) {
  struct Case {
    const char* kind;
    const char* message;
  };
  for (const Case& c : {Case{"folder", "image file \"tex\": is a directory, not a file"},
                        Case{"fifo", "image file \"tex\": is not a regular file"},
                        Case{"none", "image file \"tex\" is not there (looked in \""}}) {
    SCOPED_TRACE(c.kind);
    fixtures::TempDir dir;
    WriteTexturedObj(dir, "tex");
    if (std::string(c.kind) == "folder") std::filesystem::create_directory(dir / "tex");
    if (std::string(c.kind) == "fifo") {
      // Asserted, because a FIFO that could not be made would turn this into the missing-image
      // case.
      ASSERT_EQ(::mkfifo((dir / "tex").c_str(), 0600), 0);
    }
    ImportResult result;
    const Status status = ImportScene(dir / "scene.obj", {}, result);
    ASSERT_TRUE(status.ok()) << status.ToString();
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_EQ(result.warnings[0].rfind(std::string("material 1 \"grey\": ") + c.message, 0), 0u) << result.warnings[0];
    EXPECT_NE(result.warnings[0].find("; its faces are untextured"), std::string::npos);
  }
}

// The limit is read from the header: an image just over it is refused
// before any decoding.
TEST(SceneTextures, PixelLimitComesFromTheImageHeader) {
  fixtures::TempDir dir;
  WriteTexturedObj(dir, "grey.png");
  // 8193 is the smallest side whose square is over the limit: 67125249 against 67108864.
  WriteGreyPng(dir / "grey.png", 8193);
  ImportResult result;
  const Status status = ImportScene(dir / "scene.obj", {}, result);
  EXPECT_EQ(status.message,
            "material 1 \"grey\": image file \"grey.png\": is 8193x8193 pixels, "
            "over the limit of 67108864 pixels (8192x8192)");
  struct Case {
    int64_t width, height;
    bool over;
  };
  // The product counts, not the sides: 2^26 x 1 is exactly at the limit and one column more is
  // over. A zero side gives zero pixels, whatever the other side is.
  for (const Case& c : {Case{8192, 8192, false}, Case{8193, 8192, true}, Case{1 << 26, 1, false},
                        Case{(1 << 26) + 1, 1, true}, Case{0, 1 << 30, false}}) {
    std::string error;
    EXPECT_EQ(OverPixelLimit(c.width, c.height, error), c.over) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace stripconv
