#!/usr/bin/env bash
# Installs the release build into a temporary prefix and builds examples/game
# against it, as a game would: with Ninja, and with Make when it is there.
# Checks that the models converted at build time and by the library API have
# the command line's bytes, that touching one texture reconverts exactly its
# model, and that a built tree is a no-op.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "test_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in bin/stripconv bin/stripconv-inspect bin/stripconv-export include/stripconv/stripconv.h \
         share/man/man1/stripconv.1 share/man/man1/stripconv-inspect.1 share/man/man1/stripconv-export.1 \
         lib/cmake/stripconv/stripconvConfig.cmake lib/cmake/stripconv/stripconvConfigVersion.cmake; do
  [ -e "$work/prefix/$f" ] || fail "$f was not installed"
done

# The example's own scenes with a texture from glmark2-data, a real model
# from assimp-testmodels, and a scene whose file names have spaces.
scenes=$work/scenes
cp -r examples/game/scenes "$scenes"
cp /usr/share/glmark2/textures/crate-base.png "$scenes/crate.png"
obj=/usr/share/assimp/models/OBJ
cp "$obj/spider.obj" "$obj/spider.mtl" "$obj"/{wal67ar_small,wal69ar_small,SpiderTex,drkwood2,engineflare1}.jpg "$scenes/"
sed 's/crate\.mtl/old barrel.mtl/' "$scenes/crate.obj" >"$scenes/old barrel.obj"
sed 's/crate\.png/old barrel.png/' "$scenes/crate.mtl" >"$scenes/old barrel.mtl"
cp /usr/share/glmark2/textures/jellyfish256.png "$scenes/old barrel.png"
models=(crate pyramid spider "old barrel")
mkdir "$scenes/skinned"  # a skinned scene, converted with its pose file
cp /usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf "$scenes/skinned/"

later() { sleep 1; touch "$1"; }  # past any timestamp granularity
converted() { grep -c '^\[.*Converting' || true; }

check_bytes() {  # the build's outputs against the command line and the library
  local game=$1 name
  mkdir -p "$work/cli" "$work/api" "$work/export"
  for name in "${models[@]}"; do
    "$work/prefix/bin/stripconv" --jobs 1 "$scenes/$name.obj" "$work/cli/$name" 2>/dev/null
    "$build/stripconv" "$scenes/$name.obj" "$work/cli/$name.tree" 2>/dev/null
    "$game/convert_in_process" "$scenes/$name.obj" "$work/api/$name" >/dev/null 2>&1
    cmp "$game/models/$name.dsm" "$work/cli/$name.dsm" || fail "$name: the build's bytes differ"
    cmp "$work/cli/$name.dsm" "$work/cli/$name.tree.dsm" || fail "$name: the installed tool differs"
    cmp "$work/api/$name.dsm" "$work/cli/$name.dsm" || fail "$name: ConvertScene's bytes differ"
    # A model export through Convert.
    "$work/prefix/bin/stripconv-export" "$scenes/$name.obj" "$work/export/$name" 2>/dev/null
    "$work/prefix/bin/stripconv" "$work/export/$name.model" "$work/cli/$name.export"
    "$work/prefix/bin/stripconv" --optimize "$work/export/$name.model" "$work/cli/$name.optimized"
    "$game/convert_in_process" "$work/export/$name.model" "$work/api/$name.export" >/dev/null
    "$game/convert_in_process" --optimize "$work/export/$name.model" "$work/api/$name.optimized" >/dev/null
    cmp "$work/cli/$name.export.dsm" "$work/cli/$name.dsm" || fail "$name: the model export differs"
    cmp "$work/api/$name.export.dsm" "$work/cli/$name.dsm" || fail "$name: Convert's bytes differ"
    cmp "$work/api/$name.optimized.dsm" "$work/cli/$name.optimized.dsm" ||
      fail "$name: Convert's optimized bytes differ"
  done
}

# Ninja: the build converts every model, a second build does nothing, and a
# touched texture reconverts its model alone.
game=$work/game-ninja
cmake -S examples/game -B "$game" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DGAME_SCENES="$scenes" >/dev/null
[ "$(ninja -C "$game" 2>&1 | converted)" = 5 ] || fail "ninja did not convert the five models"
[ -e "$game/models/simple_skin.dbp" ] || fail "the skinned scene has no pose file"
check_bytes "$game"
ninja -C "$game" -n | grep -q "no work to do" || fail "ninja -n after a full build has work to do"
for texture in crate.png "old barrel.png" SpiderTex.jpg; do
  later "$scenes/$texture"
  plan=$(ninja -C "$game" -n | grep Converting || true)
  [ "$(echo "$plan" | converted)" = 1 ] || fail "touching $texture: ninja plans: $plan"
  ninja -C "$game" >/dev/null 2>&1
  ninja -C "$game" -n | grep -q "no work to do" || fail "ninja has work left after $texture"
done
echo "$plan" | grep -q "spider.obj" || fail "touching SpiderTex.jpg reconverts: $plan"

# The other forms: a model export with its skeleton, optimized, and a scene
# with bones that declares its pose file.
skin=/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf
"$work/prefix/bin/stripconv-export" "$skin" "$work/export/walker"
mkdir -p "$work/forms"
cat >"$work/forms/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(forms LANGUAGES NONE)
find_package(stripconv REQUIRED)
stripconv_add_model(walker SOURCE "$work/export/walker.model" SKELETON "$work/export/walker.skeleton"
                    OUTPUT walker OPTIMIZE)
stripconv_add_model(skin SOURCE "$skin" OUTPUT skin POSE)
CMAKE
cmake -S "$work/forms" -B "$work/forms/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
ninja -C "$work/forms/build" >/dev/null
"$work/prefix/bin/stripconv" --optimize "$work/export/walker.model" "$work/export/walker.skeleton" "$work/cli/walker"
"$work/prefix/bin/stripconv" "$skin" "$work/cli/skin"
for name in walker skin; do
  for suffix in dsm dbp; do
    cmp "$work/forms/build/$name.$suffix" "$work/cli/$name.$suffix" || fail "$name.$suffix differs"
  done
done
ninja -C "$work/forms/build" -n | grep -q "no work to do" || fail "the forms have work left"
later "$work/export/walker.skeleton"
plan=$(ninja -C "$work/forms/build" -n | grep Converting || true)
[ "$(echo "$plan" | converted)" = 1 ] && echo "$plan" | grep -q walker.model ||
  fail "touching the skeleton: ninja plans: $plan"

# Make: the same, through the Makefile generator's depfile support.
if command -v make >/dev/null; then
  game=$work/game-make
  cmake -S examples/game -B "$game" -G "Unix Makefiles" -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DGAME_SCENES="$scenes" >/dev/null
  [ "$(make -C "$game" -j2 2>&1 | converted)" = 5 ] || fail "make did not convert the five models"
  [ "$(make -C "$game" 2>&1 | converted)" = 0 ] || fail "make after a full build converts again"
  later "$scenes/old barrel.png"
  out=$(make -C "$game" 2>&1)
  [ "$(echo "$out" | converted)" = 1 ] && echo "$out" | grep -q "old barrel.obj" ||
    fail "touching old barrel.png: make ran: $(echo "$out" | grep Converting)"
fi
echo "test_install: installed package, stripconv_add_model, depfiles and the library API agree"
