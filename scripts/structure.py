#!/usr/bin/env python3
"""The tree's structure in figures: library targets and the folders each
compiles, #include lines that cross folders, folders and files that include
each other both ways, and source files over 1,000 lines.

    scripts/structure.py [BUILD_DIR]     (default: build)

The targets come from CMake's file API: the script asks for the code model
and reconfigures BUILD_DIR once. Includes are read from the sources: a
quoted include is looked up beside the file, then from the tree's root.
A folder is the nearest directory with a CMakeLists.txt of its own (or the
file's own directory where none is). A file and its header count as one
unit, and so do a class's split files (name_part.cpp beside name.h).
"""
import collections
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCT = ("app", "audio", "browser", "controllers", "effecteditor", "library",
           "mainwindow", "platform", "resources", "settings", "skin")
# The composition root: the files that make the objects and wire them
# together, the only ones whose includes may point up.
ROOT_FILES = ("app/main.cpp", "app/maincontroller.cpp", "app/maincontroller.h")
SOURCE_EXT = (".h", ".hpp", ".cpp", ".c", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def product_files():
    for top in PRODUCT:
        for base, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_EXT):
                    yield os.path.relpath(os.path.join(base, name), ROOT)


def folder_of(path, folders):
    d = os.path.dirname(path)
    while d:
        if d in folders:
            return d
        d = os.path.dirname(d)
    return os.path.dirname(path)


def unit_of(path, existing):
    stem, _ = os.path.splitext(path)
    d, base = os.path.split(stem)
    while "_" in base:
        base = base.rsplit("_", 1)[0]
        if os.path.join(d, base + ".h") in existing:
            return os.path.join(d, base)
    return stem


def resolve(includer, name, existing):
    for cand in (os.path.normpath(os.path.join(os.path.dirname(includer), name)),
                 os.path.normpath(name)):
        if cand in existing:
            return cand
    return None


def cycles(graph):
    """Strongly connected components with more than one member."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(out)


def targets(build):
    query = os.path.join(build, ".cmake", "api", "v1", "query", "codemodel-v2")
    os.makedirs(os.path.dirname(query), exist_ok=True)
    open(query, "a").close()
    subprocess.run(["cmake", build], check=True, stdout=subprocess.DEVNULL)
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    index = max(f for f in os.listdir(reply) if f.startswith("index-"))
    with open(os.path.join(reply, index)) as f:
        model = json.load(f)["reply"]["codemodel-v2"]["jsonFile"]
    with open(os.path.join(reply, model)) as f:
        config = json.load(f)["configurations"][0]
    result = {}
    for ref in config["targets"]:
        with open(os.path.join(reply, ref["jsonFile"])) as f:
            t = json.load(f)
        if not t["type"].endswith("_LIBRARY") or t["type"] == "INTERFACE_LIBRARY":
            continue
        if not t["paths"]["source"].split("/")[0] in PRODUCT:
            continue
        srcs = [s["path"] for s in t.get("sources", [])
                if not s.get("isGenerated") and s["path"].endswith(SOURCE_EXT)]
        result[t["name"]] = srcs
    return result


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    files = list(product_files())
    existing = set(files)
    folders = {os.path.dirname(os.path.relpath(os.path.join(b, "CMakeLists.txt"), ROOT))
               for top in PRODUCT
               for b, _, fs in os.walk(os.path.join(ROOT, top)) if "CMakeLists.txt" in fs}

    lib = targets(build)
    print(f"library targets: {len(lib)}")
    for name in sorted(lib):
        used = collections.Counter(folder_of(p, folders) for p in lib[name]
                                   if not os.path.isabs(p) and not p.startswith("build"))
        print(f"  {name}: {', '.join(f'{d} ({n})' for d, n in sorted(used.items()))}")
    mixed = [n for n in lib if len({folder_of(p, folders) for p in lib[n]
                                    if not os.path.isabs(p) and not p.startswith("build")}) > 1]
    print(f"targets compiling more than one folder: {len(mixed)} {' '.join(sorted(mixed))}")

    crossing = collections.Counter()
    below_root = collections.Counter()  # the same, without the root's includes
    folder_graph = collections.defaultdict(set)
    unit_graph = collections.defaultdict(set)
    for path in files:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        src_folder = folder_of(path, folders)
        for name in INCLUDE.findall(text):
            target = resolve(path, name, existing)
            if not target:
                continue
            dst_folder = folder_of(target, folders)
            if dst_folder != src_folder:
                crossing[(src_folder, dst_folder)] += 1
                if path not in ROOT_FILES:
                    below_root[(src_folder, dst_folder)] += 1
                folder_graph[src_folder].add(dst_folder)
            a, b = unit_of(path, existing), unit_of(target, existing)
            if a != b:
                unit_graph[a].add(b)

    print(f"#include lines crossing folders: {sum(crossing.values())}")
    pairs = sorted({tuple(sorted(k)) for k in crossing if (k[1], k[0]) in crossing})
    print(f"folder pairs including each other: {len(pairs)}")
    for a, b in pairs:
        print(f"  {a} <-> {b} ({crossing[(a, b)]} and {crossing[(b, a)]})")
    pairs = sorted({tuple(sorted(k)) for k in below_root if (k[1], k[0]) in below_root})
    print(f"of them, without the composition root's includes: {len(pairs)}")
    for a, b in pairs:
        print(f"  {a} <-> {b} ({below_root[(a, b)]} and {below_root[(b, a)]})")
    top = collections.Counter()
    for (a, b), n in crossing.items():
        ta, tb = a.split("/")[0], b.split("/")[0]
        if ta != tb:
            top[(ta, tb)] += n
    top_pairs = sorted({tuple(sorted(k)) for k in top if (k[1], k[0]) in top})
    print(f"top-level folder pairs including each other: {len(top_pairs)}")
    for a, b in top_pairs:
        print(f"  {a} <-> {b} ({top[(a, b)]} and {top[(b, a)]})")
    folder_cycles = cycles(folder_graph)
    print(f"folder cycles: {len(folder_cycles)}")
    for c in folder_cycles:
        print(f"  {' '.join(c)}")
    unit_cycles = cycles(unit_graph)
    print(f"groups of files that include each other: {len(unit_cycles)}")
    for c in unit_cycles:
        print(f"  {' '.join(c)}")

    big = []
    for path in files:
        with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
            n = sum(1 for _ in f)
        if n > 1000:
            big.append((n, path))
    print(f"source files over 1,000 lines: {len(big)}")
    for n, path in sorted(big, reverse=True):
        print(f"  {path} ({n})")


if __name__ == "__main__":
    main()
