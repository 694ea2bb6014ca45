#!/usr/bin/env python3
"""Checks README.md and docs/*.md against the tree they describe.

- Every path of the source tree the documents name (`src/...`, `tests/...`,
  a header as `tormel/writer.hpp`, a source file by its bare name) exists,
  in the tree or, for a file the build makes, in the build folder.
- Every link between the documents leads to a document that exists, and its
  #anchor to one of that document's headings.
- Every test name they give (a GoogleTest name such as `Suite.Case`, or a
  name after the word "test") is one of the build's tests (`ctest -N`).
- Every code block marked as an example runs as it is written:

      <!-- example: c out.mp4=50 -->          built as C and run
      <!-- example: cpp out.mp4=50 -->        built as C++17 and run
      <!-- example: python out.mp4=90 -->     run with the package
      <!-- example: sh demo.mp4=125 -->       run by bash with `tormel` on PATH
      <!-- example: same-as examples/x.c -->  the file's text, exactly

  each in an empty folder of its own; it must succeed, and every NAME=N
  names a video it writes there that reads back (ffprobe) with N pictures.

  docs_check.py SOURCE_DIR BUILD_DIR LIBRARY TOOL CC CXX INCLUDE_DIR...
"""

import fnmatch
import os
import re
import subprocess
import sys
import tempfile

TOP_FOLDERS = ("src", "include", "tests", "tools", "python", "bench", "fuzz", "scripts", "examples", "docs",
               "cmake", ".ci", "debian")
# A source file named by its bare name must be one of the tree's files,
# except these, which the documents use as a reader's own file.
READERS_FILES = {"app.c", "example.py"}
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp", ".py", ".sh", ".cmake", ".map", ".md")

FENCE = re.compile(r"^```(\w*)\s*$")
MARK = re.compile(r"^<!--\s*example:\s*(.*?)\s*-->\s*$")
TREE_PATH = re.compile(r"(?<![\w./-])((?:%s)/[\w./+-]*)" % "|".join(re.escape(f) for f in TOP_FOLDERS))
LINK = re.compile(r"\]\(([^)\s]+)\)")
TICKED = re.compile(r"`([^`\n]+)`")
GTEST_NAME = re.compile(r"^[A-Z]\w*\.[\w*/]+$")
NAMED_TEST = re.compile(r"\btests? `([\w.*/-]+)`")


def documents(source):
    names = ["README.md"] + sorted("docs/" + n for n in os.listdir(os.path.join(source, "docs")) if n.endswith(".md"))
    return [(n, open(os.path.join(source, n), encoding="utf-8").read()) for n in names]


def tree_files(source):
    found = set()
    for folder, subfolders, files in os.walk(source):
        subfolders[:] = [s for s in subfolders if not s.startswith("build") and s != ".git"]
        found.update(files)
    return found


def slug(heading):
    """The anchor a heading gets: lower case, punctuation dropped, spaces as '-'."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def split_blocks(text):
    """(prose lines, [(mark or None, language, code, line number)])."""
    prose, blocks = [], []
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            prose.append(lines[i])
            i += 1
            continue
        start = i
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        above = lines[start - 1] if start > 0 else ""
        mark = MARK.match(above)
        blocks.append((mark.group(1) if mark else None, m.group(1), "\n".join(lines[start + 1:i]) + "\n", start + 1))
        i += 1
    return prose, blocks


def headings(text):
    prose, _ = split_blocks(text)
    return {slug(l.lstrip("#")) for l in prose if re.match(r"^#+ ", l)}


def check_names(source, build, docs, tests, problems):
    files = tree_files(source)
    anchors = {name: headings(text) for name, text in docs}
    for name, text in docs:
        here = os.path.dirname(name)
        prose, blocks = split_blocks(text)
        everything = "\n".join(prose + [b[2] for b in blocks])
        for path in TREE_PATH.findall(everything):
            path = path.rstrip(".,:;")
            if not any(os.path.exists(os.path.join(top, path)) for top in (source, build)):
                problems.append(f"{name}: names {path}, which does not exist")
        for target in LINK.findall("\n".join(prose)):
            if re.match(r"^[a-z]+:", target):
                continue
            file, _, anchor = target.partition("#")
            linked = os.path.normpath(os.path.join(here, file)) if file else name
            if not os.path.exists(os.path.join(source, linked)):
                problems.append(f"{name}: links to {target}, which does not exist")
            elif anchor and linked in anchors and anchor not in anchors[linked]:
                problems.append(f"{name}: links to {target}, but {linked} has no such heading")
        for token in TICKED.findall("\n".join(prose)):
            token = token.strip()
            if token.startswith("tormel/") and token.endswith((".h", ".hpp")):
                if not os.path.exists(os.path.join(source, "include", token)):
                    problems.append(f"{name}: names the header {token}, which does not exist")
            elif re.fullmatch(r"[\w.+-]+", token) and token.endswith(SOURCE_SUFFIXES):
                if token not in files and token not in READERS_FILES:
                    problems.append(f"{name}: names the file {token}, which is nowhere in the tree")
            elif GTEST_NAME.match(token) and not known_test(token, tests):
                problems.append(f"{name}: names the test {token}, which the build does not have")
        for token in NAMED_TEST.findall("\n".join(prose)):
            if not token.endswith(SOURCE_SUFFIXES) and "/" not in token and not known_test(token, tests):
                problems.append(f"{name}: names the test {token}, which the build does not have")


def known_test(token, tests):
    patterns = [token, token + "/*", "*/" + token, "*/" + token + "/*", "*." + token]
    return any(fnmatch.fnmatchcase(t, p) for t in tests for p in patterns)


def ctest_names(build):
    listed = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True, check=True)
    return [m.group(1) for m in re.finditer(r"^\s*Test\s+#\d+: (\S+)", listed.stdout, re.M)]


def pictures(video):
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                           "stream=nb_read_frames", "-of", "csv=p=0", video], capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else "unreadable: " + done.stderr.strip()


def run_example(where, mark, language, code, tools, problems):
    kind, *expected = mark.split()
    if kind == "same-as":
        with open(os.path.join(tools["source"], expected[0]), encoding="utf-8") as f:
            if f.read() != code:
                problems.append(f"{where}: the block is not {expected[0]} as it is")
        return
    if kind != language:
        problems.append(f"{where}: marked as {kind}, but the block is {language or 'plain'}")
        return
    libdir = os.path.dirname(tools["library"])
    env = dict(os.environ, LD_LIBRARY_PATH=libdir, TORMEL_LIBRARY=tools["library"],
               PYTHONPATH=os.path.join(tools["source"], "python"),
               PATH=os.path.dirname(tools["tool"]) + os.pathsep + os.environ["PATH"])
    with tempfile.TemporaryDirectory() as folder:
        if kind in ("c", "cpp"):
            source = os.path.join(folder, "example." + kind)
            with open(source, "w", encoding="utf-8") as f:
                f.write(code)
            compiler = [tools["cc"], "-std=c11"] if kind == "c" else [tools["cxx"], "-std=c++17"]
            includes = [a for d in tools["includes"] for a in ("-I", d)]
            built = subprocess.run(compiler + ["-Wall", "-Wextra", "-Werror"] + includes +
                                   [source, "-o", os.path.join(folder, "example"), "-L", libdir, "-ltormel",
                                    "-Wl,-rpath," + libdir], capture_output=True, text=True)
            if built.returncode != 0:
                problems.append(f"{where}: does not build:\n{built.stderr}")
                return
            command = [os.path.join(folder, "example")]
        elif kind == "python":
            command = [sys.executable, "-c", code]
        elif kind == "sh":
            command = ["bash", "-euo", "pipefail", "-c", code]
        else:
            problems.append(f"{where}: no way to run an example of {kind}")
            return
        done = subprocess.run(command, cwd=folder, env=env, capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            problems.append(f"{where}: failed with status {done.returncode}:\n{done.stderr}")
            return
        for item in expected:
            video, _, count = item.partition("=")
            got = pictures(os.path.join(folder, video))
            if got != count:
                problems.append(f"{where}: {video} holds {got} pictures, not {count}")


def main():
    source, build, library, tool, cc, cxx, *includes = sys.argv[1:]
    tools = dict(source=source, library=library, tool=tool, cc=cc, cxx=cxx, includes=includes)
    docs = documents(source)
    problems = []
    check_names(source, build, docs, ctest_names(build), problems)
    examples = 0
    for name, text in docs:
        for mark, language, code, line in split_blocks(text)[1]:
            if mark is not None:
                examples += 1
                run_example(f"{name}:{line}", mark, language, code, tools, problems)
    if examples == 0:
        problems.append("no block is marked as an example")
    problems = list(dict.fromkeys(problems))
    for p in problems:
        print("FAIL:", p, file=sys.stderr)
    print(f"docs: {len(docs)} documents, {examples} examples run" + (f", {len(problems)} problems" if problems else ""))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
