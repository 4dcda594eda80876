// Decodes the used materials' images and lays them out as TIM images in video memory.

#include "import/scene_textures.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "import/frame_buffer_packer.h"
#include "import/image_load.h"
#include "import/image_lookup.h"
#include "import/library_text.h"
#include "import/recording_io_system.h"
#include "import/tim_encode.h"
#include "math/fixed_point.h"

namespace stripconv {

namespace {

// The index is always shown because the name may be missing or shared by several materials: index
// 3 named Wood gives material 3 "Wood", without a name just material 3. The index must be below
// mNumMaterials, as it is not checked here.
std::string MaterialLabel(const aiScene& scene, unsigned index) {
  aiString name;
  std::string label = "material " + std::to_string(index);
  if (scene.mMaterials[index]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0) {
    label += " \"" + PrintableText(name.C_Str()) + "\"";
  }
  return label;
}

// The import library's OBJ reader names this image for materials it makes up.
constexpr char kPlaceholderImage[] = "$texture_dummy.bmp";

// Takes the first diffuse texture, or failing that the first base colour texture. An empty name or
// the placeholder counts as none, so the search moves on to the next type. On false, path is left
// as it was.
bool DiffusePath(const aiMaterial& material, std::string& path) {
  aiString found;
  for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}) {
    if (material.GetTexture(type, 0, &found) == AI_SUCCESS && found.length > 0 &&
        std::string(found.C_Str()) != kPlaceholderImage) {
      path = found.C_Str();
      return true;
    }
  }
  return false;
}

// Handles both layouts the import library uses for embedded textures: a height of 0 means a whole
// image file held in memory, any other height means raw texels, four bytes each.
ImageLoad LoadEmbedded(const aiTexture& texture, RgbaImage& image, std::string& error) {
  if (texture.mHeight == 0) {  // compressed file bytes, mWidth of them
    return LoadImageBytes(reinterpret_cast<const uint8_t*>(texture.pcData), texture.mWidth, image, error);
  }
  // The limit must be checked before the buffer is sized, since the width and height come straight
  // from the scene.
  if (OverPixelLimit(texture.mWidth, texture.mHeight, error)) return ImageLoad::kTooLarge;
  image.width = static_cast<int32_t>(texture.mWidth);
  image.height = static_cast<int32_t>(texture.mHeight);
  // One factor is widened first so that the product is not computed in 32 bits.
  const size_t count = size_t{texture.mWidth} * texture.mHeight;
  image.pixels.resize(count * 4);
  // Copied channel by channel because aiTexel stores blue first, while the image wants red first.
  for (size_t i = 0; i < count; ++i) {
    const aiTexel& t = texture.pcData[i];
    image.pixels[i * 4 + 0] = t.r;
    image.pixels[i * 4 + 1] = t.g;
    image.pixels[i * 4 + 2] = t.b;
    image.pixels[i * 4 + 3] = t.a;
  }
  return ImageLoad::kLoaded;
}

ImageLoad LoadExternal(const std::string& modelPath, const std::string& texturePath, RgbaImage& image,
                       std::string& error, std::vector<std::string>& filesRead) {
  // Messages name the image as the scene spells it, not the path where it was found.
  const std::string name = "image file \"" + PrintableText(texturePath) + "\"";
  const ImageLookup lookup = FindImageFile(modelPath, texturePath);
  const std::string& found = lookup.found;
  if (found.empty()) {
    error = name + " is not there (" + lookup.looked + ")";
    return ImageLoad::kUnusable;
  }
  std::error_code ignored;
  // Noted before decoding, so a file that turns out to be unreadable as an image still counts as
  // read. The error_code overload keeps the test from throwing.
  if (std::filesystem::is_regular_file(found, ignored)) NoteFileRead(filesRead, found);
  const ImageLoad loaded = LoadImageFile(found, image, error);
  if (loaded != ImageLoad::kLoaded) error = name + ": " + error;
  return loaded;
}

// Whether the material names an image that is there, without decoding it.
bool HasImage(const aiScene& scene, const std::string& modelPath, const aiMaterial& material) {
  // Looks in the same order as Decode: images embedded in the scene first, then files on disk. A
  // lookup that finds nothing yields an empty path, which is not a regular file, so the answer is
  // false.
  std::string path;
  if (!DiffusePath(material, path)) return false;
  std::error_code ignored;
  return scene.GetEmbeddedTexture(path.c_str()) ||
         std::filesystem::is_regular_file(FindImageFile(modelPath, path).found, ignored);
}

// Maps 0..1 to 0..255, clamping first so that the result fits a byte: 0.6 gives 153, and 1.7 gives
// 255.
uint8_t ColourByte(float c) {
  const double clamped = std::clamp(static_cast<double>(c), 0.0, 1.0);
  return static_cast<uint8_t>(TruncateToInt32(RoundHalfUp(clamped * 255.0)));
}

// The diffuse colour word of a material that names no image, for its faces.
// White colours nothing, nor do the materials that the import library makes up
// for faces without one (the OBJ reader's is a 0.6 grey named "Default"); with
// an image, the colour is meant to tint it, and a face without the image stays plain.
bool DiffuseColour(const aiMaterial& material, uint32_t& word) {
  std::string image;
  aiColor4D colour(1, 1, 1, 1);
  // The image test comes first, so a material that names an image gets no colour even if that
  // image later fails to load.
  if (DiffusePath(material, image) || material.Get(AI_MATKEY_COLOR_DIFFUSE, colour) != AI_SUCCESS) return false;
  aiString name;
  material.Get(AI_MATKEY_NAME, name);
  const std::string named = name.C_Str();
  const bool objDefault = named == "Default" && colour.r == 0.6f && colour.g == 0.6f && colour.b == 0.6f;
  if (named == AI_DEFAULT_MATERIAL_NAME || objDefault) return false;
  // Red goes in the low byte, then green, then blue: pure red is 0x0000FF, pure blue 0xFF0000.
  // White is judged on the rounded word, so a colour that only rounds to white is dropped too. In
  // that case word has been written although the result is false.
  word = uint32_t{ColourByte(colour.r)} | uint32_t{ColourByte(colour.g)} << 8 | uint32_t{ColourByte(colour.b)} << 16;
  return word != 0xFFFFFF;
}

// A used material's image before scaling.
struct SourceSize {
  int32_t width = 1, height = 1;
};

// Palette entries per image: 4-bit and 8-bit pixels index a colour table, 16-bit pixels hold their
// colours themselves and need none.
int32_t ClutEntries(int32_t depth) { return depth == 4 ? 16 : depth == 8 ? 256 : 0; }

// Returns one block per size in the same order, so index i of the resulting plan belongs to
// sizes[i]. It starts from the source sizes, which lets FitAdvice try other limits without
// decoding or scaling anything again.
std::vector<TextureBlock> BlocksFor(const std::vector<SourceSize>& sizes, int32_t depth, int32_t maxSide) {
  std::vector<TextureBlock> blocks;
  for (const SourceSize& size : sizes) {
    int32_t width = 0, height = 0;
    FittedSize(size.width, size.height, maxSide, width, height);
    blocks.push_back({TimStoredWidth(width, depth), height, ClutEntries(depth)});
  }
  return blocks;
}

bool FitsWith(const std::vector<SourceSize>& sizes, int32_t depth, int32_t maxSide) {
  return PlanFrameBuffer(BlocksFor(sizes, depth, maxSide)).Fits();
}

// The options that make the images fit, found by packing them again: a lower
// depth alone, a smaller size alone, else the largest size with some depth.
std::string FitAdvice(const std::vector<SourceSize>& sizes, int32_t depth, int32_t maxSide) {
  // Both searches go from the mildest change to the harshest and stop at the first that fits, so
  // the advice costs the least quality. From depth 16 and size 256 the first tries are depth 8,
  // then 4, and separately size 128, then 64 and so on.
  std::vector<std::string> ways;
  for (int32_t lower : {8, 4}) {
    if (lower < depth && FitsWith(sizes, lower, maxSide)) {
      ways.push_back("--texture-depth " + std::to_string(lower));
      break;
    }
  }
  for (int32_t side = maxSide / 2; side >= kMinTextureSize; side /= 2) {
    if (FitsWith(sizes, depth, side)) {
      ways.push_back("--texture-size " + std::to_string(side));
      break;
    }
  }
  if (ways.size() == 2) return ways[0] + " or " + ways[1] + " makes them fit";
  if (ways.size() == 1) return ways[0] + " makes them fit";
  // Reached only when neither change is enough alone. Size is the outer loop, so a larger image at
  // a lower depth wins: 128 with depth 4 is offered before 64 with depth 8.
  for (int32_t side = maxSide / 2; side >= kMinTextureSize; side /= 2) {
    for (int32_t lower : {8, 4}) {
      if (lower < depth && FitsWith(sizes, lower, side)) {
        return "--texture-depth " + std::to_string(lower) + " with --texture-size " + std::to_string(side) +
               " makes them fit";
      }
    }
  }
  return "not even --texture-depth 4 with --texture-size " + std::to_string(kMinTextureSize) + " makes them fit";
}

// A unit is two bytes, and the result is rounded up: 512 units are 1 KiB, 513 units are 2 KiB.
std::string KiB(int64_t units) { return std::to_string((units * 2 + 1023) / 1024) + " KiB"; }

// Names the images that found no room, a few of them at most, so that the
// warning stays one readable line.
std::string OverlapWarning(const std::vector<std::string>& homeless, size_t imageCount, int64_t homelessUnits,
                           const std::string& advice) {
  // With six images left over, the text lists four labels and then "and 2 more".
  constexpr size_t kNamed = 4;
  std::string names;
  for (size_t i = 0; i < std::min(homeless.size(), kNamed); ++i) names += (i ? ", " : "") + homeless[i];
  if (homeless.size() > kNamed) names += " and " + std::to_string(homeless.size() - kNamed) + " more";
  const bool one = homeless.size() == 1;
  return "the textures do not fit beside the display area: " + std::to_string(homeless.size()) + " of the " +
         std::to_string(imageCount) + " images (" + KiB(homelessUnits) + ") find" + (one ? "s" : "") +
         " no room and lie" + (one ? "s" : "") + " over others: " + names + "; " + advice;
}

// A cache entry for one image path. Either load is kLoaded and the image and source size are set,
// or the image is empty and error says why.
struct DecodedImage {
  ImageLoad load = ImageLoad::kUnusable;
  RgbaImage image;  // fitted within the texture size
  int32_t sourceWidth = 0, sourceHeight = 0;
  std::string error;
};

// Each image is decoded once however many materials name it.
const DecodedImage& Decode(const aiScene& scene, const std::string& modelPath, const std::string& path, int32_t maxSide,
                           std::map<std::string, DecodedImage>& cache, std::vector<std::string>& filesRead) {
  // Failures are cached as well, so a bad image is not tried again for the next material. Map
  // entries do not move when others are added, so the returned reference stays valid as long as
  // the cache does.
  const auto [at, added] = cache.try_emplace(path);
  DecodedImage& out = at->second;
  if (!added) return out;
  const aiTexture* embedded = scene.GetEmbeddedTexture(path.c_str());
  out.load = embedded ? LoadEmbedded(*embedded, out.image, out.error)
                      : LoadExternal(modelPath, path, out.image, out.error, filesRead);
  if (embedded && out.load != ImageLoad::kLoaded) out.error = "embedded image: " + out.error;
  // An image without pixels is turned into a failure here, before its sides are used for scaling.
  if (out.load == ImageLoad::kLoaded && (out.image.width <= 0 || out.image.height <= 0)) {
    out.load = ImageLoad::kUnusable;
    out.error = std::string(embedded ? "embedded image" : "image") + ": has no pixels";
  }
  if (out.load != ImageLoad::kLoaded) {
    out.image = {};
    return out;
  }
  // Kept from before the scaling: the scaling warning quotes these sizes, and the packing and its
  // advice work from them.
  out.sourceWidth = out.image.width;
  out.sourceHeight = out.image.height;
  if (std::max(out.image.width, out.image.height) > maxSide) out.image = FitWithin(out.image, maxSide);
  return out;
}

}  // namespace

// "materials 2, 3 and 7 to 16": runs of three or more as ranges.
std::string MaterialList(const std::vector<unsigned>& materials) {
  // Needs ascending indices without repeats, which the material loop in BuildSceneTextures
  // provides. For 2, 3, 7..16 the first run has only two members and is written out, the second
  // becomes "7 to 16".
  std::vector<std::string> parts;
  for (size_t i = 0; i < materials.size();) {
    size_t j = i;
    while (j + 1 < materials.size() && materials[j + 1] == materials[j] + 1) ++j;
    if (j >= i + 2) {
      parts.push_back(std::to_string(materials[i]) + " to " + std::to_string(materials[j]));
    } else {
      for (size_t k = i; k <= j; ++k) parts.push_back(std::to_string(materials[k]));
    }
    i = j + 1;
  }
  std::string text = "materials ";
  for (size_t i = 0; i < parts.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return text;
}

// One warning for each thing said of an image, naming every material that
// uses it: a file whose many materials share one missing image says so once.
class ImageWarnings {
 public:
  // Entries match only if both the text and the untextured flag agree, since the flag decides how
  // the line ends. They keep the order in which they were first added.
  void Add(unsigned material, const std::string& what, bool untextured) {
    for (Entry& entry : entries_) {
      if (entry.what == what && entry.untextured == untextured) {
        entry.materials.push_back(material);
        return;
      }
    }
    entries_.push_back({what, untextured, {material}});
  }

  // A single material is shown with its name, several only by their indices, so that a long list
  // stays short.
  void AppendTo(const aiScene& scene, std::vector<std::string>& warnings) const {
    for (const Entry& e : entries_) {
      const bool one = e.materials.size() == 1;
      std::string text = (one ? MaterialLabel(scene, e.materials[0]) : MaterialList(e.materials)) + ": " + e.what;
      if (e.untextured) text += one ? "; its faces are untextured" : "; their faces are untextured";
      warnings.push_back(text);
    }
  }

 private:
  struct Entry {
    std::string what;
    bool untextured;
    std::vector<unsigned> materials;
  };
  std::vector<Entry> entries_;
};

// Works in passes over the used materials: colours, the count limit, decoding, then packing and
// encoding. Missing images and images that do not fit only add warnings; too many materials, an
// image over the pixel limit or a failed encoding end the import, and out may then be partly
// filled.
Status BuildSceneTextures(const aiScene& scene, const std::string& modelPath, int32_t depth, int32_t maxSide,
                          const std::vector<bool>& used, SceneTextures& out, std::vector<std::string>& warnings) {
  out = {};
  out.materials.resize(scene.mNumMaterials);
  // The list may be shorter than the scene's materials; those beyond its end count as unused.
  auto isUsed = [&used](unsigned m) { return m < used.size() && used[m]; };
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    if (isUsed(m)) out.materials[m].coloured = DiffuseColour(*scene.mMaterials[m], out.materials[m].colour);
  }
  // The limit counts the materials that faces use, before any image is decoded.
  unsigned usedCount = 0;
  bool anyImage = false;
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    if (!isUsed(m)) continue;
    ++usedCount;
    // Once one image is found, the remaining materials are no longer looked up on disk.
    anyImage = anyImage || HasImage(scene, modelPath, *scene.mMaterials[m]);
  }
  // The count includes used materials without an image, but a scene with no image at all may have
  // any number of them.
  if (anyImage && usedCount > static_cast<unsigned>(kMaxModelTextures)) {
    return Status::Fail(modelPath, "has " + std::to_string(usedCount) +
                                       " materials in use with textures among them; a model holds at "
                                       "most " +
                                       std::to_string(kMaxModelTextures) + " textures");
  }
  // Both lists are indexed by material, so unused and untextured materials leave default entries
  // that the packing pass skips.
  std::vector<RgbaImage> images(scene.mNumMaterials);
  std::vector<SourceSize> sourceSizes(scene.mNumMaterials);
  std::map<std::string, DecodedImage> decodedByPath;
  ImageWarnings imageWarnings;
  bool anyTextured = false;
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    std::string path, error;
    if (!isUsed(m) || !DiffusePath(*scene.mMaterials[m], path)) continue;
    const DecodedImage& decoded = Decode(scene, modelPath, path, maxSide, decodedByPath, out.imageFiles);
    if (decoded.load == ImageLoad::kTooLarge) {
      return Status::Fail(modelPath, MaterialLabel(scene, m) + ": " + decoded.error);
    }
    if (decoded.load != ImageLoad::kLoaded) {
      imageWarnings.Add(m, decoded.error, true);
      continue;
    }
    const RgbaImage& image = decoded.image;
    if (decoded.sourceWidth != image.width || decoded.sourceHeight != image.height) {
      imageWarnings.Add(m,
                        "image is " + std::to_string(decoded.sourceWidth) + "x" + std::to_string(decoded.sourceHeight) +
                            ", scaled down to " + std::to_string(image.width) + "x" + std::to_string(image.height),
                        false);
    }
    out.materials[m] = {true, image.width, image.height, 0};
    sourceSizes[m] = {decoded.sourceWidth, decoded.sourceHeight};
    // Materials that share an image share its decoding, but each gets its own copy here and later
    // its own TIM image and place in video memory.
    images[m] = image;
    anyTextured = true;
  }
  // Must come before the early return, so that a scene whose images all failed still reports them.
  imageWarnings.AppendTo(scene, warnings);
  if (!anyTextured) return Status::Ok();
  std::vector<unsigned> placed;  // the used materials with an image, each one TIM image
  std::vector<SourceSize> sizes;
  for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
    if (!isUsed(m) || !out.materials[m].textured) continue;
    placed.push_back(m);
    sizes.push_back(sourceSizes[m]);
  }
  // The plan's indices refer to placed, not to the scene's materials. With images on materials 0,
  // 2 and 5, plan index 1 means material 2.
  const FrameBufferPlan plan = PlanFrameBuffer(BlocksFor(sizes, depth, maxSide));
  for (size_t i = 0; i < placed.size(); ++i) {
    const unsigned m = placed[i];
    std::vector<uint8_t> tim;
    std::string error;
    if (!EncodeTim(images[m], depth, plan.places[i], tim, error)) {
      return Status::Fail(modelPath, MaterialLabel(scene, m) + ": " + error);
    }
    // Taken before the push, so the slot is the index the TIM image is about to get.
    out.materials[m].slot = static_cast<uint32_t>(out.tims.size());
    out.tims.push_back(std::move(tim));
  }
  // Images without room have been encoded like the rest by now, so an overlap warns and the import
  // still succeeds.
  if (!plan.Fits()) {
    std::vector<std::string> homeless;
    for (size_t i : plan.homeless) homeless.push_back(MaterialLabel(scene, placed[i]));
    warnings.push_back(OverlapWarning(homeless, placed.size(), plan.homelessUnits, FitAdvice(sizes, depth, maxSide)));
  }
  return Status::Ok();
}

}  // namespace stripconv
