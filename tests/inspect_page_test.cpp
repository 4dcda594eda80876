// The inspection page in a real browser: headless Chromium renders it with
// SwiftShader's WebGL; the screenshot must show the model and the console no
// script error.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/mesh_file_fixture.h"
#include "fixtures/run_command.h"
#include "inspect/html_page.h"
#include "inspect/mesh_textures.h"
#include "inspect/report.h"
#include "inspect/vertex_frame.h"
#include "mesh/mesh_file_reader.h"
#include "sample_model/fixture_writer.h"

namespace stripconv {
namespace {

using fixtures::CommandResult;
using fixtures::TempDir;

constexpr char kChromium[] = "/usr/bin/chromium";
constexpr int kWidth = 1000, kHeight = 800;
constexpr uint8_t kPageBackground[3] = {0x18, 0x1a, 0x20};

std::string ToolPath(const std::string& relative) {
  return (std::filesystem::path(STRIPCONV_BINARY).parent_path() / relative).string();
}

// Opens the page offline with a fresh profile of its own (a profile still
// locked by an earlier run would change what the browser does), waits for
// it to settle and writes output (a screenshot or the DOM); the console goes
// to stderr.
CommandResult OpenPage(const std::string& url, const std::string& output, const std::string& profile) {
  std::filesystem::create_directory(profile);
  std::vector<std::string> args = {"--headless",
                                   "--disable-gpu",
                                   "--use-angle=swiftshader",
                                   "--enable-unsafe-swiftshader",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile,
                                   "--enable-logging=stderr",
                                   "--v=0",
                                   "--virtual-time-budget=10000",
                                   "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight),
                                   output};
  // The sandbox cannot start as root; users are not root.
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back(url);
  return fixtures::RunCommand(kChromium, args);
}

// Share of the pixels around the middle that differ from the page's background.
double ModelShareInTheMiddle(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
  const int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
  size_t model = 0, all = 0;
  // Below the panel in the top-left corner.
  for (int y = height / 2 - 150; y < height / 2 + 150; ++y) {
    for (int x = width / 2 - 150; x < width / 2 + 150; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      int difference = 0;
      for (int c = 0; c < 3; ++c) difference += std::abs(p[c] - kPageBackground[c]);
      model += difference > 24;
      ++all;
    }
  }
  return static_cast<double>(model) / static_cast<double>(all);
}

TEST(InspectPage, ShowsRigidTexturedAndSkinnedModelsWithoutScriptErrors) {
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
  const char* const scenes[] = {
      "/usr/share/glmark2/models/cube.3ds",                         // rigid
      "/usr/share/assimp/models/Collada/kwxport_test_vcolors.dae",  // textured, coloured
      "/usr/share/assimp/models/X/BCN_Epileptic.X",                 // skinned
  };
  for (const char* scene : scenes) {
    SCOPED_TRACE(scene);
    if (!std::filesystem::exists(scene)) GTEST_SKIP() << scene << " is missing";
    TempDir dir;
    const CommandResult convert = fixtures::RunCommand(STRIPCONV_BINARY, {"--optimize", scene, dir / "m"});
    ASSERT_EQ(convert.exitStatus, 0) << convert.err;
    std::vector<std::string> inspectArgs = {dir / "m.dsm"};
    if (fixtures::FileExists(dir / "m.dbp")) inspectArgs.push_back(dir / "m.dbp");
    inspectArgs.insert(inspectArgs.end(), {"--html", dir / "page.html"});
    const CommandResult inspect = fixtures::RunCommand(ToolPath("tools/inspect/stripconv-inspect"), inspectArgs);
    ASSERT_EQ(inspect.exitStatus, 0) << inspect.err;
    // Everything is in the page: it names no other place to load from.
    const fixtures::Bytes html = fixtures::ReadFile(dir / "page.html");
    EXPECT_EQ(std::string(html.begin(), html.end()).find("://"), std::string::npos);

    const std::string page = "file://" + dir / "page.html";
    const CommandResult browser = OpenPage(page, "--screenshot=" + dir / "shot.png", dir / "shot-profile");
    ASSERT_EQ(browser.exitStatus, 0) << browser.err;
    EXPECT_NE(browser.err.find("\"stripconv-page: ok: "), std::string::npos) << browser.err;
    EXPECT_EQ(browser.err.find("Uncaught"), std::string::npos) << browser.err;
    EXPECT_EQ(browser.err.find("stripconv-page: error"), std::string::npos) << browser.err;
    EXPECT_GT(ModelShareInTheMiddle(dir / "shot.png"), 0.05);

    // A crafted link is ignored: the model still draws.
    if (scene == scenes[0]) {
      const CommandResult hostile = OpenPage(page + "#mode=%22%5D&strip=x&hover=1,%22",
                                             "--screenshot=" + dir / "hostile.png", dir / "hostile-profile");
      ASSERT_EQ(hostile.exitStatus, 0) << hostile.err;
      EXPECT_NE(hostile.err.find("\"stripconv-page: ok: "), std::string::npos) << hostile.err;
      EXPECT_EQ(hostile.err.find("Uncaught"), std::string::npos) << hostile.err;
      EXPECT_GT(ModelShareInTheMiddle(dir / "hostile.png"), 0.05);
    }

    // Hovering the middle of the picture finds a strip and shows its figures.
    const CommandResult dom =
        OpenPage(page + "#mode=loads&wire=1&hover=" + std::to_string(kWidth / 2) + "," + std::to_string(kHeight / 2),
                 "--dump-dom", dir / "dom-profile");
    ASSERT_EQ(dom.exitStatus, 0) << dom.err;
    const size_t status = dom.out.find("id=\"status\"");
    EXPECT_NE(dom.out.find("data-status=\"ok: "), std::string::npos)
        << (status == std::string::npos ? dom.out.substr(0, 2000) : dom.out.substr(status, 200)) << "\n"
        << dom.err;
    const size_t hover = dom.out.find("id=\"hover\"");
    ASSERT_NE(hover, std::string::npos);
    EXPECT_NE(dom.out.find(" strip ", hover), std::string::npos);
    EXPECT_NE(dom.out.find(" entries, ", hover), std::string::npos);
    EXPECT_NE(dom.out.find("loads (vertex&gt;slot): ", hover), std::string::npos);
  }
}

// A hand-made file of a small flat triangle beside a square strip with a
// swap: hovering the middle, which the square covers, names the square's
// strip with its own figures, and the table holds each group's.
TEST(InspectPage, HoveringTheMiddleShowsTheStripUnderIt) {
  if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
  fixtures::MeshFileFixture fixture;
  fixture.vertices = {MeshVertex{160, 160, 0, 0, 0, 0, 4096, 0},  MeshVertex{176, 160, 0, 0, 0, 0, 4096, 0},
                      MeshVertex{160, 176, 0, 0, 0, 0, 4096, 0},  MeshVertex{-160, -160, 0, 0, 0, 0, 4096, 0},
                      MeshVertex{160, -160, 0, 0, 0, 0, 4096, 0}, MeshVertex{-160, 160, 0, 0, 0, 0, 4096, 0},
                      MeshVertex{160, 160, 0, 0, 0, 0, 4096, 0}};
  fixtures::MeshStripFixture corner, square;
  corner.loads = {{0, 0}, {1, 1}, {2, 2}};
  corner.slots = {0, 1, 2};
  square.loads = {{3, 3}, {4, 4}, {5, 5}, {6, 6}};
  square.slots = {3, 4, 5, 6, 6};
  fixture.groups.push_back({0, 0, {corner}});
  fixture.groups.push_back({1, 0, {square}});
  fixture.FillFaceNormals();
  TempDir dir;
  ASSERT_TRUE(fixtures::WriteFile(dir / "m.dsm", fixture.Build()));
  const CommandResult inspect =
      fixtures::RunCommand(ToolPath("tools/inspect/stripconv-inspect"), {dir / "m.dsm", "--html", dir / "page.html"});
  ASSERT_EQ(inspect.exitStatus, 0) << inspect.err;
  const CommandResult dom =
      OpenPage("file://" + dir / "page.html#hover=" + std::to_string(kWidth / 2) + "," + std::to_string(kHeight / 2),
               "--dump-dom", dir / "profile");
  ASSERT_EQ(dom.exitStatus, 0) << dom.err;
  EXPECT_NE(dom.out.find("data-status=\"ok: 3 drawn triangles\""), std::string::npos) << dom.err;
  EXPECT_NE(dom.out.find("group 1 strip 0: 5 entries, 4 loads, 2 drawn triangles, 3 strip triangles (1 swaps)\n"
                         "2.500 entries and 2.000 loads per drawn triangle\n"
                         "entries (slots): 3 4 5 6 6\n"
                         "loads (vertex&gt;slot): v3&gt;s3 v4&gt;s4 v5&gt;s5 v6&gt;s6"),
            std::string::npos)
      << dom.out.substr(dom.out.find("id=\"hover\""), 300);
  for (const char* row :
       {"<td>0</td><td>flat</td><td>1</td><td>1</td><td>3.000</td><td>3.000</td>",
        "<td>1</td><td>smooth</td><td>1</td><td>2</td><td>2.500</td><td>2.000</td>",
        "<tr class=\"total\"><td>total</td><td></td><td>2</td><td>3</td><td>2.667</td><td>2.333</td>"}) {
    EXPECT_NE(dom.out.find(row), std::string::npos) << row;
  }
}

TEST(InspectPage, Base64MatchesTheStandardAlphabetAndPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [text, encoded] : cases) {
    EXPECT_EQ(inspect::Base64(reinterpret_cast<const uint8_t*>(text.data()), text.size()), encoded);
  }
}

// The page's model data, as the script element holds it.
std::string ModelData(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"model-data\">";
  const size_t begin = page.find(open) + open.size();
  return page.substr(begin, page.find("</script>", begin) - begin);
}

// The raw text of one field of the data after the summary, which starts
// its own line: up to the next field.
std::string Field(const std::string& data, const std::string& name) {
  const std::string key = "\n\"" + name + "\":";
  const size_t begin = data.find(key);
  if (begin == std::string::npos) return "missing";
  const size_t end = data.find(",\n\"", begin);
  return data.substr(begin + key.size(), end == std::string::npos ? std::string::npos : end - begin - key.size());
}

// A base64 field decoded into values of type T.
template <typename T>
std::vector<T> Decoded(const std::string& data, const std::string& name) {
  const std::string text = Field(data, name);
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text.substr(1, text.size() - 2)) {
    if (c == '=') break;
    bits = bits << 6 | static_cast<uint32_t>(kDigits.find(c));
    if ((count += 6) >= 8) bytes.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
  }
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// Two groups: a smooth, coloured strip whose last two triangles are swaps,
// and a textured, coloured flat strip over a 160 by 3 texel image; vertex 4 is drawn by
// neither, so the bounds leave it out; they hold no origin either.
TEST(InspectPage, TheModelDataHoldsTheMeshAsDrawn) {
  fixtures::MeshFileFixture fixture;
  fixture.vertices = {MeshVertex{160, 320, 480, 0x12, 0, 4096, 0, 0x3456}, MeshVertex{-32, 16, 8, 0, 0, 0, 0, 0},
                      MeshVertex{48, -64, 32, 0, 0, 0, -2048, 0}, MeshVertex{16, 16, 16, 0, 300, 400, 0, 0},
                      MeshVertex{3200, 3200, 3200, 0, 0, 4096, 0, 0}};
  fixtures::MeshStripFixture smooth, textured;
  smooth.loads = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  smooth.slots = {0, 1, 2, 2, 3};
  textured.slots = {1, 2, 3};
  textured.uvs = {0x0000, 0x0296, 0x0103};
  fixture.groups.push_back({1 | 4, 0, {smooth}});
  fixture.groups.push_back({2 | 4, 0, {textured}});
  fixture.textures.push_back({"skin", fixtures::BuildTim(fixtures::FourBitTim(40, 3))});
  fixture.FillFaceNormals();
  const fixtures::Bytes bytes = fixture.Build();
  MeshFileContents mesh;
  ASSERT_TRUE(ReadMeshFile(bytes.data(), bytes.size(), "m.dsm", mesh).ok());
  inspect::MeshSummary summary;
  ASSERT_TRUE(inspect::SummariseMesh(mesh, summary).ok());
  std::vector<DrawnTriangle> drawn;
  ASSERT_TRUE(DecodeMeshTriangles(mesh, drawn).ok());
  std::map<size_t, RgbaImage> textures;
  ASSERT_TRUE(inspect::DecodeUsedTextures(mesh, textures).ok());
  ASSERT_EQ(textures.at(0).width, 160);
  ASSERT_EQ(textures.at(0).height, 3);
  std::string page;
  ASSERT_TRUE(
      inspect::BuildPage(mesh, inspect::StoredFrame(mesh, false), drawn, textures, summary, nullptr, page).ok());
  const std::string data = ModelData(page);

  EXPECT_EQ(Decoded<float>(data, "positions"),
            (std::vector<float>{10, 20, 30, -2, 1, 0.5f, 3, -4, 2, 1, 1, 1, 200, 200, 200}));
  EXPECT_EQ(Decoded<float>(data, "normals"), (std::vector<float>{0, 1, 0, 0, 0, 0, 0, 0, -1, 0.6f, 0.8f, 0, 0, 1, 0}));
  EXPECT_EQ(Decoded<uint8_t>(data, "colours"),
            (std::vector<uint8_t>{0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Decoded<uint16_t>(data, "triangles"), (std::vector<uint16_t>{0, 1, 2, 1, 2, 3}));
  EXPECT_EQ(Decoded<uint32_t>(data, "triangleStrip"), (std::vector<uint32_t>{0, 1}));
  // Texel centres, u across the 160 columns and v down the 3 rows.
  EXPECT_EQ(Decoded<float>(data, "uvs"),
            (std::vector<float>{0, 0, 0, 0, 0, 0, 0.5f / 160, 0.5f / 3, 150.5f / 160, 2.5f / 3, 3.5f / 160, 1.5f / 3}));
  EXPECT_EQ(Field(data, "bounds"), "[[-2,-4,0.5],[10,20,30]]");
  EXPECT_EQ(Field(data, "groups"),
            "[{\"smooth\":true,\"textured\":false,\"coloured\":true,\"texture\":null,\"overlapped\":false},"
            "{\"smooth\":false,\"textured\":true,\"coloured\":true,\"texture\":\"0\",\"overlapped\":false}]");
  // Per strip: group, index, entries, loads, triangles, swaps, slots, loads.
  EXPECT_EQ(Field(data, "strips"),
            "[\n[0,0,5,4,3,2,[0,1,2,2,3],[[0,0],[1,1],[2,2],[3,3]]],\n[1,0,3,0,1,0,[1,2,3],[]]]");
  EXPECT_EQ(Field(data, "file"), "\"m.dsm\"");
  EXPECT_EQ(Field(data, "textures").rfind("{\"0\":\"data:image/png;base64,", 0), 0u);
}

TEST(InspectPage, AFileNameCannotEndTheScriptOrFillAMarker) {
  fixtures::MeshFileFixture fixture;
  fixture.AddVertices(3);
  fixtures::MeshStripFixture strip;
  strip.loads = {{0, 0}, {1, 1}, {2, 2}};
  strip.slots = {0, 1, 2};
  fixture.groups.push_back({0, 0, {strip}});
  fixture.FillFaceNormals();
  const fixtures::Bytes bytes = fixture.Build();
  const std::string name = "a</script><script>alert(1)</script>@VIEWER_SCRIPT@.dsm";
  MeshFileContents mesh;
  ASSERT_TRUE(ReadMeshFile(bytes.data(), bytes.size(), name, mesh).ok());
  inspect::MeshSummary summary;
  ASSERT_TRUE(inspect::SummariseMesh(mesh, summary).ok());
  std::vector<DrawnTriangle> drawn;
  ASSERT_TRUE(DecodeMeshTriangles(mesh, drawn).ok());
  std::string page;
  ASSERT_TRUE(inspect::BuildPage(mesh, inspect::StoredFrame(mesh, true), drawn, {}, summary, nullptr, page).ok());
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("a&lt;/script&gt;"), std::string::npos);  // the title
  EXPECT_NE(page.find("a\\u003c/script>"), std::string::npos);  // the data
  EXPECT_NE(page.find("\\u003c/script>@VIEWER_SCRIPT@.dsm"), std::string::npos);
  // The markup's own two scripts, the data and the viewer, and no other.
  size_t scripts = 0;
  for (size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1)) {
    ++scripts;
  }
  EXPECT_EQ(scripts, 2u);
}

}  // namespace
}  // namespace stripconv
