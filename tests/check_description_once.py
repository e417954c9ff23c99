#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Fails when the product's C++ sources write down a name of the effect's description a second
time: the effect's name, vendor, group and description, each parameter's name, each channel's
word and label, as a string literal of their own anywhere but where the description holds them
(effect/Description.h, effect/Channel.h); or the 16.16 conversion, lround(v * 65536), anywhere
but effect/Values.h. Names each file and line that does. The parameters' words are not looked
for: the tool's JSON, the preview's controls and the host's callbacks have words of their own
that are the same. The image library, which knows nothing of the effect, is not read either: its
formats have words of their own (PNM's RGB).
Usage: check_description_once.py SOURCE_DIR DESCRIBE
"""
import json
import os
import re
import subprocess
import sys

NOT_PRODUCT = {'tests', 'build', '.git', 'node_modules', 'image'}
HOMES = {'effect/Description.h', 'effect/Channel.h'}
CONVERSION = re.compile(r'lround\s*\([^;]*65536')
CONVERSION_HOME = 'effect/Values.h'


def names(description):
    found = [description[key] for key in ('name', 'vendor', 'group', 'description')]
    found += [param['name'] for param in description['params']]
    found += [channel[key] for channel in description['channels'] for key in ('word', 'label')]
    return set(found)


def sources(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(d for d in subfolders
                               if d not in NOT_PRODUCT or os.path.relpath(folder, root) != '.')
        for name in sorted(files):
            if name.endswith(('.h', '.cpp')):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, root), path


def main():
    root, describe = sys.argv[1:3]
    description = json.loads(subprocess.run([describe], capture_output=True, text=True,
                                            check=True).stdout)
    literals = {f'"{name}"' for name in names(description)}
    problems = []
    for relative, path in sources(root):
        with open(path, encoding='utf-8', errors='replace') as lines:
            for number, line in enumerate(lines, 1):
                code = line.split('//', 1)[0]
                if relative not in HOMES:
                    problems += [f'{relative}:{number}: {literal} is the description\'s'
                                 for literal in sorted(literals) if literal in code]
                if relative != CONVERSION_HOME and CONVERSION.search(code):
                    problems.append(f'{relative}:{number}: the 16.16 conversion, which is '
                                    f'{CONVERSION_HOME}\'s ToFixed')
    for problem in problems:
        print(problem)
    print(f'{len(problems)} names or conversions written beside the effect\'s description')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
