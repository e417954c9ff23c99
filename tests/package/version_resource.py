#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Reads back the Windows version resource of each FILE, as Explorer's Details tab shows it, and
checks it: the fixed file and product versions and the FileVersion and ProductVersion strings
are VERSION, and the product name, publisher, copyright and description are there. Prints one
line per file; exits 1 naming each file and field at fault.

Usage: version_resource.py VERSION PRODUCT FILE...   (pefile is Debian's python3-pefile)
"""
import sys

import pefile


def strings_of(pe):
    """The StringFileInfo entries of the resource, by name."""
    found = {}
    for info in getattr(pe, 'FileInfo', None) or []:
        for entry in info:
            for table in getattr(entry, 'StringTable', []):
                found.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return found


def faults_of(path, version, product):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories([pefile.DIRECTORY_ENTRY['IMAGE_DIRECTORY_ENTRY_RESOURCE']])
    if not getattr(pe, 'VS_FIXEDFILEINFO', None):
        return ['no version resource'], {}
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = lambda ms, ls: f'{ms >> 16}.{ms & 0xffff}.{ls >> 16}.{ls & 0xffff}'
    strings = strings_of(pe)
    faults = []
    for name, value in (('fixed file version', numbers(fixed.FileVersionMS, fixed.FileVersionLS)),
                        ('fixed product version',
                         numbers(fixed.ProductVersionMS, fixed.ProductVersionLS))):
        if value != version + '.0':
            faults.append(f'{name} {value}, not {version}.0')
    for name in ('FileVersion', 'ProductVersion'):
        if strings.get(name) != version:
            faults.append(f'{name} {strings.get(name)!r}, not {version!r}')
    if strings.get('ProductName') != product:
        faults.append(f'ProductName {strings.get("ProductName")!r}, not {product!r}')
    for name in ('CompanyName', 'LegalCopyright', 'FileDescription'):
        if not strings.get(name):
            faults.append(f'no {name}')
    return faults, strings


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    version, product, files = argv[1], argv[2], argv[3:]
    failed = False
    for path in files:
        faults, strings = faults_of(path, version, product)
        if faults:
            failed = True
            print(f'FAILED: {path}: ' + '; '.join(faults), file=sys.stderr)
        else:
            print(f'{path}: {strings["FileDescription"]} {strings["FileVersion"]}, '
                  f'{strings["CompanyName"]}, {strings["LegalCopyright"]}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
