#!/usr/bin/env python3
"""Splits sources into batches that compile as one file each.

usage: batchplan.py <size> <request file>

Two sources go into different batches when both declare the same name at
namespace scope (a helper in an unnamed namespace, a file-local constant,
a class defined in the source) or define the same macro: in one
translation unit those would clash. The scan is lexical; a clash it misses
shows as a compile error, and the source then carries
SKIP_UNITY_BUILD_INCLUSION.
"""
import os
import re
import sys

TOKEN = re.compile(r"[A-Za-z_]\w*|::|\[\[|\]\]|>>|\S")
KEYWORDS = {
    "alignas", "decltype", "noexcept", "operator", "sizeof", "static_assert",
    "requires", "const", "constexpr", "inline", "static", "struct", "class",
    "enum", "union", "typename", "template", "using", "namespace", "extern",
    "return", "auto", "void", "int", "bool", "float", "double", "char",
    "unsigned", "signed", "long", "short", "final", "override", "explicit",
}


LEXICAL = re.compile(
    r'R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)"'  # raw string
    r'|//[^\n]*'                               # line comment
    r'|/\*.*?\*/'                              # block comment
    r'|"(?:\\.|[^"\\\n])*"'                     # string
    r"|(?<![0-9A-Za-z_])'(?:\\.|[^'\\\n])*'"     # character, not a digit separator
    r'|^[ \t]*#(?:\\\n|[^\n])*',                # preprocessor line
    re.S | re.M)
DEFINE = re.compile(r"#\s*define\s+([A-Za-z_]\w*)")


def strip(text):
    """Comments, strings and character literals removed; preprocessor lines
    dropped, macro names returned."""
    macros = set()

    def blank(m):
        s = m.group(0)
        if s.lstrip().startswith("#"):
            d = DEFINE.match(s.lstrip())
            if d:
                macros.add("#" + d.group(1))
            return "\n"
        if s.startswith(("//", "/*")):
            return " "
        return '""'

    return LEXICAL.sub(blank, text), macros


def names(path):
    """The names a source declares at namespace scope, unqualified."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text, found = strip(f.read())
    except OSError:
        return set()
    tokens = TOKEN.findall(text)
    # Each open brace: True when it opens a namespace (or extern "C").
    braces = []
    statement = []
    i = 0
    count = len(tokens)

    def at_namespace_scope():
        return all(braces)

    while i < count:
        t = tokens[i]
        if t == "{":
            scope = False
            if at_namespace_scope():
                if statement and statement[0] == "namespace":
                    scope = True
                elif statement in (["extern"], ["extern", '""']):
                    scope = True
                else:
                    declare(statement, found)
            braces.append(scope)
            statement = []
        elif t == "}":
            if braces:
                braces.pop()
            statement = []
        elif t == ";":
            if at_namespace_scope():
                declare(statement, found)
            statement = []
        elif at_namespace_scope():
            statement.append(t)
        i += 1
    return found


def declare(statement, found):
    """The declarator of one namespace-scope declaration: the last name
    before its first ( = [ { : or the end, outside template brackets."""
    if not statement or statement[0] in ("using",) and "namespace" in statement[:2]:
        return
    if statement[0] == "friend" or statement[0] == "typedef":
        return
    angle = 0
    last = None
    qualified = False
    i = 0
    while i < len(statement):
        t = statement[i]
        if t == "[[":
            while i < len(statement) and statement[i] != "]]":
                i += 1
            i += 1
            continue
        if t == "<":
            angle += 1
        elif t == ">":
            angle = max(0, angle - 1)
        elif t == ">>":
            angle = max(0, angle - 2)
        elif angle == 0 and t in ("(", "=", "[", ":", "{"):
            break
        elif angle == 0 and t == ",":
            break
        elif re.match(r"[A-Za-z_]", t):
            qualified = i > 0 and statement[i - 1] in ("::", "~")
            last = t
        i += 1
    if last is None or qualified or last in KEYWORDS:
        return
    # A macro's use (TEST(...), Q_DECLARE_METATYPE(...)) declares nothing
    # the scan can see.
    if i < len(statement) and statement[i] == "(" and re.fullmatch(r"[A-Z][A-Z0-9_]*", last):
        return
    found.add(last)


def plan(size, sources):
    """Batches of indices into `sources`: first fit, no shared names."""
    batches = []  # [indices, names]
    for index, source in enumerate(sources):
        own = names(source)
        for batch in batches:
            if len(batch[0]) < size and not (batch[1] & own):
                batch[0].append(index)
                batch[1] |= own
                break
        else:
            batches.append([[index], set(own)])
    return [batch[0] for batch in batches]


def write(path, content):
    """Written only when changed, so a new configure rebuilds nothing."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main():
    """Each line of the request file: a folder, then the sources to batch
    there (tab-separated; one marked '+' goes into the last batch). Writes
    the batch files into the folders and prints, per request line, the
    batch files (';'-separated)."""
    size = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        requests = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    for folder, *sources in requests:
        os.makedirs(folder, exist_ok=True)
        # A source marked '+' (generated at build time, so not scanned) goes
        # at the end of the last batch.
        last = [s[1:] for s in sources if s.startswith("+")]
        sources = [s for s in sources if not s.startswith("+")]
        files = []
        batches = plan(size, sources)
        for number, batch in enumerate(batches, 1):
            content = "// Generated by the build: these sources compiled as one.\n"
            for index in batch:
                rel = os.path.relpath(sources[index], folder)
                content += '#include "%s"\n' % rel
            if number == len(batches):
                for source in last:
                    content += '#include "%s"\n' % os.path.relpath(source, folder)
            path = os.path.join(folder, "batch_%d.cpp" % number)
            write(path, content)
            files.append(path)
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if re.fullmatch(r"batch_\d+\.cpp", name) and path not in files:
                os.remove(path)
        print(";".join(files))


if __name__ == "__main__":
    main()
