#!/usr/bin/env python3
"""Damages real scenes from Debian's assimp-testmodels and runs each through the built tools.

Every case copies one scene with its side files into a temporary folder, damages it there
(file cut short, numbers or indices replaced, a block repeated or removed, bytes flipped,
a texture missing, corrupt, a folder, a FIFO or far too large) and runs stripconv, or
stripconv-export, under a 2 GiB address-space limit and a 30 s timeout. A case passes when
the tool exits 0 with outputs that stripconv-inspect accepts, or exits 1 with exactly one
stderr line that names the scene and leaves nothing in the output folder. The cases come
from a fixed seed, so a failing case can be run again alone with --only.

    tests/scene_mutation.py --build build --cases 2000
"""

import argparse
import collections
import concurrent.futures
import os
import random
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import zlib

MODELS = "/usr/share/assimp/models"

# (format, scene, side files), all under MODELS. Small scenes: a successful case runs the
# whole strip search.
SCENES = [
    ("obj", "OBJ/box.obj", []),
    ("obj", "OBJ/cube_usemtl.obj", ["OBJ/cube_usemtl.mtl"]),
    ("obj", "OBJ/spider.obj", ["OBJ/spider.mtl", "OBJ/SpiderTex.jpg", "OBJ/drkwood2.jpg",
                               "OBJ/engineflare1.jpg", "OBJ/wal67ar_small.jpg",
                               "OBJ/wal69ar_small.jpg"]),
    ("ply", "PLY/cube.ply", []),
    ("ply", "PLY/cube_binary.ply", []),
    ("ply", "PLY/cube_uv.ply", []),
    ("stl", "STL/triangle_with_two_solids.stl", []),
    ("off", "OFF/Cube.off", []),
    ("3ds", "3DS/cube_with_diffuse_texture.3DS", ["3DS/test.png"]),
    ("3ds", "3DS/fels.3ds", []),
    ("dae", "Collada/cube_triangulate.dae", []),
    ("dae", "Collada/kwxport_test_vcolors.dae", ["X/top.tga", "X/bottom.tga", "X/updown.tga"]),
    ("x", "X/test_cube_text.x", []),
    ("x", "X/test_cube_binary.x", []),
    ("x", "X/test.x", ["X/test.png"]),
    ("fbx", "FBX/box.fbx", []),
    ("fbx", "FBX/box_orphant_embedded_texture.fbx", []),
    ("gltf2", "glTF2/BoxTextured-glTF/BoxTextured.gltf",
     ["glTF2/BoxTextured-glTF/BoxTextured0.bin", "glTF2/BoxTextured-glTF/CesiumLogoFlat.png"]),
    ("glb", "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", []),
    ("gltf2", "glTF2/simple_skin/simple_skin.gltf", []),
    ("md5", "MD5/SimpleCube.md5mesh", []),
    ("ase", "ASE/ThreeCubesGreen.ASE", []),
    ("ms3d", "MS3D/twospheres_withmats.ms3d", []),
    ("smd", "SMD/triangle.smd", []),
    ("md2", "MD2/faerie.md2", ["MD2/faerie2.bmp"]),
    ("amf", "AMF/test_with_mat.amf", []),
    ("3mf", "3MF/box.3mf", []),
    ("ogex", "OpenGEX/Example.ogex", []),
    ("xgl", "XGL/sample_official.xgl", []),
]

IMAGE_EXTENSIONS = (".png", ".jpg", ".jpeg", ".tga", ".bmp")
MUTATIONS = ["truncate", "number", "index", "repeat", "delete", "flip", "texture"]
NUMBERS = ["0", "-1", "65536", "2147483648", "4294967295", "-2147483649", "1e38", "-1e38",
           "1e-45", "nan", "inf", "Infinity", "-inf", "99999999999", "0.5", "3"]
INDICES = ["65536", "2147483648", "4294967295", "-1", "1000000", "256", "32768", "65535"]
BINARY_WORDS = [struct.pack("<i", v) for v in (0, -1, 0x7FFFFFFF, -0x80000000, 0xFFFF, 0x10000,
                                               1 << 24)] + \
               [struct.pack("<f", v) for v in (float("nan"), float("inf"), 1e38, -1e38)]
NUMBER_TOKEN = re.compile(rb"-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?")
INTEGER_TOKEN = re.compile(rb"(?<![\d.\-])\d+(?![\d.])")
ADDRESS_SPACE = 2 << 30  # sanitizer builds, which map terabytes of shadow, run without
CASE_TIMEOUT = 30
MAX_LINE = 1200  # a message: our words around library text cut to about 200 bytes


def is_text(data):
    return b"\0" not in data[:4096]


def replace_tokens(rng, data, pattern, values):
    tokens = list(pattern.finditer(data))
    if not tokens:
        return flip_bytes(rng, data)
    out = bytearray(data)
    for match in sorted(rng.sample(tokens, min(len(tokens), rng.randint(1, 3))),
                        key=lambda m: -m.start()):
        out[match.start():match.end()] = rng.choice(values).encode()
    return bytes(out)


def overwrite_words(rng, data, words):
    if len(data) < 4:
        return flip_bytes(rng, data)
    out = bytearray(data)
    for _ in range(rng.randint(1, 3)):
        at = rng.randrange(len(data) - 3)
        out[at:at + 4] = rng.choice(words)
    return bytes(out)


def flip_bytes(rng, data):
    if not data:
        return b"\xff"
    out = bytearray(data)
    for _ in range(rng.randint(1, 8)):
        out[rng.randrange(len(out))] ^= 1 << rng.randrange(8)
    return bytes(out)


def pick_block(rng, data):
    if is_text(data):
        starts = [0] + [m.end() for m in re.finditer(rb"\n", data)]
        first = rng.randrange(len(starts))
        last = min(len(starts) - 1, first + rng.randint(1, 40))
        end = starts[last] if last > first else len(data)
        return starts[first], end
    start = rng.randrange(max(1, len(data)))
    return start, min(len(data), start + rng.randint(1, 4096))


def mutate_bytes(rng, kind, data):
    text = is_text(data)
    if kind == "truncate":
        return data[:rng.randrange(max(1, len(data)))]
    if kind == "number":
        return replace_tokens(rng, data, NUMBER_TOKEN, NUMBERS) if text else \
            overwrite_words(rng, data, BINARY_WORDS)
    if kind == "index":
        return replace_tokens(rng, data, INTEGER_TOKEN, INDICES) if text else \
            overwrite_words(rng, data, BINARY_WORDS[:7])
    if kind == "repeat":
        start, end = pick_block(rng, data)
        return data[:end] + data[start:end] * rng.randint(1, 8) + data[end:]
    if kind == "delete":
        start, end = pick_block(rng, data)
        return data[:start] + data[end:]
    return flip_bytes(rng, data)


def huge_png(path):
    """A 20000 x 20000 grey PNG of about 400 KB: the header alone shows it is too large."""
    deflate = zlib.compressobj(9)
    row = b"\0" * 20001  # filter byte and pixels
    body = b"".join(deflate.compress(row) for _ in range(20000)) + deflate.flush()

    def chunk(tag, payload):
        return struct.pack(">I", len(payload)) + tag + payload + \
            struct.pack(">I", zlib.crc32(tag + payload) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", 20000, 20000, 8, 0, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", body) +
                  chunk(b"IEND", b""))


def damage_texture(rng, folder, images, big_png):
    image = os.path.join(folder, rng.choice(images))
    how = rng.choice(["missing", "truncate", "flip", "directory", "fifo", "huge"])
    with open(image, "rb") as f:
        data = f.read()
    os.remove(image)
    if how == "directory":
        os.mkdir(image)
    elif how == "fifo":
        os.mkfifo(image)
    elif how == "huge":
        os.link(big_png, image)
    elif how != "missing":
        with open(image, "wb") as f:
            f.write(mutate_bytes(rng, how, data))
    return "texture " + how


def build_case(index, seed, root, big_png):
    """Writes case `index` into root; returns (format, scene path, tool, description)."""
    rng = random.Random(seed * 1000003 + index)
    fmt, scene, sides = SCENES[index % len(SCENES)]
    folder = os.path.join(root, "scene")
    os.mkdir(folder)
    for name in [scene] + sides:
        shutil.copyfile(os.path.join(MODELS, name), os.path.join(folder, os.path.basename(name)))
    images = [os.path.basename(s) for s in sides if s.lower().endswith(IMAGE_EXTENSIONS)]
    others = [os.path.basename(s) for s in sides if not s.lower().endswith(IMAGE_EXTENSIONS)]
    kind = rng.choice(MUTATIONS)
    if kind == "texture" and images:
        description = damage_texture(rng, folder, images, big_png)
    else:
        if kind == "texture":
            kind = "flip"
        target = os.path.basename(scene)
        if others and rng.random() < 0.25:
            target = rng.choice(others)
        path = os.path.join(folder, target)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(mutate_bytes(rng, kind, data))
        description = kind + " " + target
    tool = "stripconv-export" if index % 6 == 5 else "stripconv"
    return fmt, os.path.join(folder, os.path.basename(scene)), tool, description


def run(command, cwd):
    limits = ["--as=%d" % ADDRESS_SPACE] if ADDRESS_SPACE else []
    limited = ["prlimit"] + limits + ["--core=0", "--"] + command
    process = subprocess.Popen(limited, cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        out, err = process.communicate(timeout=CASE_TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        return None, b"", b""
    return process.returncode, out, err


def files_in(folder):
    return sorted(os.listdir(folder))


def bad_text(line):
    return len(line) > MAX_LINE or any(c < 0x20 or c == 0x7F for c in line)


def check_lines(tool, scene, code, out, err):
    """The fault in a run's exit status and text, or None."""
    if code is None:
        return "no end within %d s" % CASE_TIMEOUT
    if code < 0:
        return "killed by signal %d" % -code
    if out:
        return "wrote to stdout: %r" % out[:200]
    lines = err.split(b"\n")
    if lines[-1] != b"":
        return "stderr does not end with a newline: %r" % err[-200:]
    lines = lines[:-1]
    prefix = (tool + ": " + scene + ": ").encode()
    for line in lines:
        if bad_text(line):
            return "an unprintable or overlong stderr line: %r" % line[:300]
    if code == 1:
        if len(lines) != 1:
            return "exit 1 with %d stderr lines: %r" % (len(lines), err[:600])
        if not lines[0].startswith(prefix):
            return "the message does not name the scene: %r" % lines[0][:300]
        return None
    if code != 0:
        return "exit status %d: %r" % (code, err[:300])
    for line in lines:
        if not line.startswith(prefix + b"warning: "):
            return "exit 0 with a line that is not a warning: %r" % line[:300]
    return None


def check_outputs(args, tool, code, root, out_dir):
    """The fault in what a run left in its output folder, or None."""
    left = files_in(out_dir)
    if code == 1:
        return "left %s behind" % left if left else None
    mesh, pose = "o.dsm", "o.dbp"
    if tool == "stripconv-export":
        if left not in (["o.model"], ["o.model", "o.skeleton"]):  # sorted
            return "export wrote %s" % left
        converted = os.path.join(root, "converted")
        os.mkdir(converted)
        inputs = [os.path.join(out_dir, name) for name in left]
        code, out, err = run([args.stripconv, "-j", "2"] + inputs + [os.path.join(converted, "o")],
                             root)
        fault = check_lines("stripconv", inputs[0], code, out, err)
        if fault or code == 1:
            return ("its export does not convert: " + fault) if fault else None
        out_dir, left = converted, files_in(converted)
    if left not in ([mesh], [pose, mesh]):  # sorted
        return "wrote %s" % left
    outputs = [os.path.join(out_dir, name) for name in (mesh, pose) if name in left]
    code, _, err = run([args.inspect] + outputs, root)
    if code != 0:
        return "stripconv-inspect refuses the outputs: %r" % err[:300]
    return None


def outcome_of(code, err):
    if code == 0:
        return "converted"
    message = err.decode("utf-8", "replace")
    for words, name in (("crashed", "crash"), ("was killed", "crash"),
                        ("did not finish", "timeout"), ("needs more than", "memory"),
                        ("cannot be imported", "library error")):
        if words in message:
            return name
    return "refused"


def run_case(args, index, big_png):
    root = tempfile.mkdtemp(prefix="stripconv-mutation-")
    try:
        fmt, scene, tool, description = build_case(index, args.seed, root, big_png)
        out_dir = os.path.join(root, "out")
        os.mkdir(out_dir)
        binary = args.stripconv if tool == "stripconv" else args.export
        command = [binary, "--import-timeout", str(args.import_timeout)]
        if tool == "stripconv":
            command += ["-j", "2"]
        code, out, err = run(command + [scene, os.path.join(out_dir, "o")], root)
        fault = check_lines(tool, scene, code, out, err) or \
            check_outputs(args, tool, code, root, out_dir)
        if fault and args.keep:
            kept = os.path.join(args.keep, "case-%d" % index)
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(os.path.join(root, "scene"), kept, symlinks=True,
                            ignore_dangling_symlinks=True,
                            copy_function=lambda s, d: None if stat.S_ISFIFO(os.stat(s).st_mode)
                            else shutil.copy2(s, d))
        outcome = "FAILED" if fault else outcome_of(code, err)
        return index, fmt, tool, description, outcome, fault, err
    finally:
        for path, dirs, _ in os.walk(root):
            for d in dirs:
                os.chmod(os.path.join(path, d), 0o700)
        shutil.rmtree(root, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="the build folder")
    parser.add_argument("--cases", type=int,
                        default=int(os.environ.get("SCENE_MUTATION_CASES", "300")))
    parser.add_argument("--seed", type=int, default=14)
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--import-timeout", type=int, default=5,
                        help="the tools' --import-timeout, so that a hang becomes a message")
    parser.add_argument("--sanitized", action="store_true",
                        help="the build uses the sanitizers: no address-space limit")
    parser.add_argument("--only", type=int, action="append", help="run only this case")
    parser.add_argument("--keep", help="copy each failing case's scene folder here")
    args = parser.parse_args()
    if args.sanitized:
        global ADDRESS_SPACE
        ADDRESS_SPACE = 0
    args.build = os.path.abspath(args.build)
    args.stripconv = os.path.join(args.build, "stripconv")
    args.export = os.path.join(args.build, "tools", "stripconv-export")
    args.inspect = os.path.join(args.build, "tools", "inspect", "stripconv-inspect")
    missing = [s for _, s, sides in SCENES for s in [s] + sides
               if not os.path.exists(os.path.join(MODELS, s))]
    if missing:
        print("scene_mutation: install assimp-testmodels; missing %s" % missing[0])
        return 77  # skipped
    with tempfile.TemporaryDirectory(prefix="stripconv-mutation-png-") as shared:
        big_png = os.path.join(shared, "huge.png")
        huge_png(big_png)
        cases = args.only or range(args.cases)
        with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
            results = sorted(pool.map(lambda i: run_case(args, i, big_png), cases))
    counts = collections.defaultdict(collections.Counter)
    outcomes = ["converted", "refused", "library error", "crash", "timeout", "memory", "FAILED"]
    for index, fmt, tool, description, outcome, fault, err in results:
        counts[fmt][outcome] += 1
        if fault:
            print("case %d (%s, %s, %s): %s" % (index, fmt, tool, description, fault))
    print("%-8s %6s " % ("format", "cases") + " ".join("%9s" % o[:9] for o in outcomes))
    total = collections.Counter()
    for fmt in sorted(counts):
        total.update(counts[fmt])
        print("%-8s %6d " % (fmt, sum(counts[fmt].values())) +
              " ".join("%9d" % counts[fmt][o] for o in outcomes))
    print("%-8s %6d " % ("total", sum(total.values())) +
          " ".join("%9d" % total[o] for o in outcomes))
    return 1 if total["FAILED"] else 0


if __name__ == "__main__":
    sys.exit(main())
