#!/usr/bin/env python3
"""Checks the include graph of src/: no loop between files (a header and its
source counting as one), no two folders that include each other, directly or
through others, and nothing in platform/ that includes a file above it.
A header of its own, without a source, that carries the loop body of the one
source that includes it and of that source's vector variants is allowed to
include that source's header. Prints every finding; exits 1 when there is one."""
import collections
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "src"
includes = collections.defaultdict(set)  # module -> modules it includes
has_source = set()
for folder, _, files in os.walk(root):
    for name in files:
        if not name.endswith((".h", ".cpp")):
            continue
        path = os.path.join(folder, name)
        module = os.path.relpath(path, root).rsplit(".", 1)[0]
        includes.setdefault(module, set())
        if name.endswith(".cpp"):
            has_source.add(module)
        with open(path, errors="replace") as f:
            for line in f:
                m = re.match(r'\s*#\s*include\s+"([^"]+)\.h"', line)
                if m and m.group(1) != module:
                    includes[module].add(m.group(1))


def components(graph):
    """The strongly connected components of more than one node."""
    index, low, stack, on, found, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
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
                found.append(sorted(comp))

    sys.setrecursionlimit(100000)
    for v in list(graph):
        if v not in index:
            visit(v)
    return found


def folder(module):
    return module.split("/")[0] if "/" in module else "."


findings = []
for comp in components(includes):
    loop_body = len(comp) == 2 and any(m not in has_source for m in comp)
    if not loop_body:
        findings.append("files include each other: " + ", ".join(comp))
folders = collections.defaultdict(set)
for module, targets in includes.items():
    for target in targets:
        if folder(module) != folder(target):
            folders[folder(module)].add(folder(target))
for comp in components(folders):
    findings.append("folders include each other: " + ", ".join(comp))
for module, targets in sorted(includes.items()):
    if folder(module) == "platform":
        for target in sorted(targets):
            if folder(target) != "platform":
                findings.append(f"{module} includes {target}, which is above platform/")
for finding in findings:
    print(finding)
sys.exit(1 if findings else 0)
