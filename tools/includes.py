#!/usr/bin/env python3
"""The include graph of platform/: which module includes which.

A module is a header and its source (platform/pc/console.h and .cpp). The
layers stand in this order, top first: the tests' host (platform/testhost),
the program's host (platform/host), the emulated PC (platform/pc); a file may
include its own layer's headers and those below it, and within a layer the
modules' includes must form no cycle, so that each module stands above every
one it includes.

    python3 tools/includes.py [ROOT]     # prints the figures; exit 1 on a fault
"""
import os
import re
import sys

LAYERS = ("testhost", "host", "pc")            # top first
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def modules(root):
    """{module: [included module, ...]} over every platform file."""
    base = os.path.join(root, "platform")
    graph = {}
    for folder, _, names in os.walk(base):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            mod = os.path.relpath(os.path.splitext(path)[0], base)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            deps = graph.setdefault(mod, set())
            for inc in INCLUDE.findall(text):
                target = os.path.normpath(os.path.join(folder, inc))
                if not target.startswith(base + os.sep) or not os.path.exists(target):
                    continue
                dep = os.path.relpath(os.path.splitext(target)[0], base)
                if dep != mod:
                    deps.add(dep)
    return graph


def layer(mod):
    top = mod.split(os.sep)[0]
    return LAYERS.index(top) if top in LAYERS and os.sep in mod else None


def cycles(graph):
    """The modules' strongly connected components of more than one module."""
    index, low, stack, on, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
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
                out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return out


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    graph = modules(root)
    arrows = [(a, b) for a in sorted(graph) for b in sorted(graph[a])]
    tangles = cycles(graph)
    in_cycles = [(a, b) for a, b in arrows if any(a in c and b in c for c in tangles)]
    upward = [(a, b) for a, b in arrows
              if layer(a) is not None and layer(b) is not None and layer(b) < layer(a)]
    print("%d modules, %d arrows among them" % (len(graph), len(arrows)))
    print("%d arrows inside cycles, %d from a lower layer up" % (len(in_cycles), len(upward)))
    for c in tangles:
        print("cycle: " + " ".join(c))
    for a, b in upward:
        print("upward: %s -> %s" % (a, b))
    return 1 if tangles or upward else 0


if __name__ == "__main__":
    sys.exit(main())
