#!/usr/bin/env python3
"""Fails when the project's folders include each other in a cycle, or code other than the tests
includes the tool's main, which sits above every command.

Reads every #include "..." line of the sources under SOURCE_DIR, resolves it against the
including file, and prints the arrows between folders; when some folders reach each other, prints
each such group with the includes that make its arrows, and exits with 1; likewise for each
include of cli/main from outside it and tests/.
Usage: check_folders.py SOURCE_DIR
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SKIPPED = {'build', '.git', 'node_modules'}
MAIN = 'cli/main'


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
    groups = groups_in_cycles(found)
    for group in groups:
        print(f'folders in a cycle: {", ".join(group)}', file=sys.stderr)
        for (a, b), where in sorted(found.items()):
            if a in group and b in group:
                print(f'  {a} -> {b}  ({where})', file=sys.stderr)
    above_main = [where for (a, b), where in sorted(found.items())
                  if b == MAIN and a.split('/')[0] != 'tests']
    for where in above_main:
        print(f'{MAIN} is above every command, but is included: {where}', file=sys.stderr)
    return 1 if groups or above_main else 0


if __name__ == '__main__':
    sys.exit(main())
