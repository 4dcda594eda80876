#!/usr/bin/env bash
# stripconv_add_model in small projects, with Ninja and with Make, each built
# twice: a scene with bones and POSE, and one without either, build and then
# are a no-op; a scene whose bones do not match POSE fails its first build
# with one line that says what to add or remove, and fails the same way again.
# Usage: add_model_test.sh SOURCE_DIR STRIPCONV_BINARY
set -euo pipefail
source_dir=$1
stripconv=$2
skin=/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf
[ -e "$skin" ] || { echo "install assimp-testmodels"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "add_model_test: $*" >&2; exit 1; }

printf 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n' >"$work/plain.obj"
cat >"$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(models LANGUAGES NONE)
add_executable(stripconv::stripconv-cli IMPORTED)
set_target_properties(stripconv::stripconv-cli PROPERTIES IMPORTED_LOCATION "$stripconv")
include("$source_dir/cmake/stripconv_add_model.cmake")
if(CASE STREQUAL "skinned")
  stripconv_add_model(m SOURCE "$skin" OUTPUT models/m POSE)
elseif(CASE STREQUAL "plain")
  stripconv_add_model(m SOURCE plain.obj OUTPUT models/m)
elseif(CASE STREQUAL "skinned-without-pose")
  stripconv_add_model(m SOURCE "$skin" OUTPUT models/m)
elseif(CASE STREQUAL "plain-with-pose")
  stripconv_add_model(m SOURCE plain.obj OUTPUT models/m POSE)
endif()
CMAKE

build() {  # generator folder: prints the build's output, returns its status
  if [ "$1" = Ninja ]; then ninja -C "$2" 2>&1; else make -C "$2" 2>&1; fi
}
converted() { grep -c 'Converting' || true; }

generators=(Ninja)
command -v make >/dev/null && generators+=("Unix Makefiles")
for generator in "${generators[@]}"; do
  for case in skinned plain skinned-without-pose plain-with-pose; do
    dir="$work/build-${generator// /-}-$case"
    cmake -S "$work" -B "$dir" -G "$generator" -DCASE=$case >/dev/null || fail "$generator $case: configure"
    first_status=0 second_status=0
    first=$(build "$generator" "$dir") || first_status=$?
    second=$(build "$generator" "$dir") || second_status=$?
    case $case in
      skinned | plain)
        [ "$first_status" = 0 ] || fail "$generator $case: the first build failed: $first"
        [ "$second_status" = 0 ] || fail "$generator $case: the second build failed: $second"
        [ -e "$dir/models/m.dsm" ] || fail "$generator $case: no mesh"
        if [ $case = skinned ]; then [ -e "$dir/models/m.dbp" ] || fail "$generator $case: no pose file"; fi
        [ "$(echo "$second" | converted)" = 0 ] || fail "$generator $case: the second build converts again: $second"
        if [ "$generator" = Ninja ]; then
          ninja -C "$dir" -n | grep -q "no work to do" || fail "$generator $case: a third build has work"
        fi
        ;;
      *)
        want="remove POSE"
        [ $case = skinned-without-pose ] && want="add POSE"
        for run in "$first_status:$first" "$second_status:$second"; do
          [ "${run%%:*}" != 0 ] || fail "$generator $case: a build passed: ${run#*:}"
          [ "$(echo "${run#*:}" | grep -c "stripconv: .*: has .*bones.*$want")" = 1 ] ||
            fail "$generator $case: no one line saying '$want': ${run#*:}"
        done
        [ ! -e "$dir/models/m.dsm" ] || fail "$generator $case: a mesh was written"
        ;;
    esac
  done
done
echo "add_model_test: POSE and the scene's bones agree, or the build says what to change"
