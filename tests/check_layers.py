#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Fails when a folder includes a folder that its layer may not use, when folders include each
other in a cycle, or when code other than the tests includes the tool's main.

The layers follow the path a frame takes, bottom to top: support; the host API declarations;
the effect with its one description; the adapters, each over the effect and its own API;
the image library; the headless hosts and the validator; the tool. LAYERS says which folders
each may include; a folder not in the table (a new one) must be added to it.

Reads every #include "..." line of the sources under SOURCE_DIR, resolves it against the
including file, prints the arrows between folders, and exits with 1 naming each include that
makes a forbidden arrow or a cycle.
Usage: check_layers.py SOURCE_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIPPED = {'build', '.git', 'node_modules'}
MAIN = 'cli/main'
ADAPTERS = ['aex', 'ofx', 'frei0r', 'obs', 'gegl']
BELOW_TOOL = ['support', 'hostapi', 'effect', 'image', 'minihost', 'ofxhost', 'validator']

# Folder (or folder prefix) -> the folders it may include besides itself. The most specific
# prefix of a folder decides.
LAYERS = {
    'support': [],
    'hostapi/aex': [],
    'hostapi/ofx': [],
    'effect': ['support'],
    'aex': ['effect', 'hostapi/aex', 'support'],
    'ofx': ['effect', 'hostapi/ofx', 'support'],
    'frei0r': ['effect', 'support'],
    'obs': ['effect', 'support'],
    'gegl': ['effect', 'support'],
    'image': ['support'],
    'minihost': ['hostapi/aex', 'effect', 'support'],
    'ofxhost': ['hostapi/ofx', 'effect', 'support'],
    'validator': ['minihost', 'hostapi/aex', 'effect', 'support'],
    'cli': BELOW_TOOL,
    'samples': ['image', 'support'],
    'bench': BELOW_TOOL + ['cli'],
    'fuzz': BELOW_TOOL + ADAPTERS + ['cli'],
    'tests': BELOW_TOOL + ADAPTERS + ['cli'],
}


def arrows(root):
    """{(from_folder, to_folder): first 'file: include' that makes the arrow}."""
    found = {}
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders if d not in SKIPPED)
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(folder, name)
            source = os.path.relpath(folder, root)
            with open(path, encoding='utf-8', errors='replace') as lines:
                for line in lines:
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    target = os.path.normpath(os.path.join(folder, match.group(1)))
                    if not os.path.isfile(target):
                        continue
                    to = os.path.relpath(os.path.dirname(target), root)
                    if to != source:
                        found.setdefault((source, to), f'{os.path.relpath(path, root)}: {line.strip()}')
    return found


def layer_of(folder):
    """The most specific LAYERS key that is the folder or a folder above it, or None."""
    parts = folder.split('/')
    for length in range(len(parts), 0, -1):
        key = '/'.join(parts[:length])
        if key in LAYERS:
            return key
    return None


def within(folder, key):
    return folder == key or folder.startswith(key + '/')


def forbidden(edges):
    """'why: where' for each arrow that the table does not allow."""
    problems = []
    for (a, b), where in sorted(edges.items()):
        layer = layer_of(a)
        if layer is None:
            problems.append(f'{a} is in no layer of check_layers.py: {where}')
        elif not within(b, layer) and not any(within(b, allowed) for allowed in LAYERS[layer]):
            problems.append(f'{a} may not include {b}: {where}')
        elif b == MAIN and layer != 'tests' and not within(a, MAIN):
            problems.append(f'{MAIN} is above every command, but is included: {where}')
    return problems


def groups_in_cycles(edges):
    """The strongly connected groups of more than one folder (Tarjan's algorithm)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
        graph.setdefault(b, [])
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in graph[node]:
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            group = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                group.append(top)
                if top == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return groups


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else '.'
    found = arrows(root)
    for a, b in sorted(found):
        print(f'{a} -> {b}')
    failed = False
    for problem in forbidden(found):
        print(problem, file=sys.stderr)
        failed = True
    for group in groups_in_cycles(found):
        failed = True
        print(f'folders in a cycle: {", ".join(group)}', file=sys.stderr)
        for (a, b), where in sorted(found.items()):
            if a in group and b in group:
                print(f'  {a} -> {b}  ({where})', file=sys.stderr)
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
