# SPDX-License-Identifier: GPL-2.0-or-later
"""What a test needs beyond the build, each found or the test skipped: the exit status 77, which
ctest reads as a skip (the tests' SKIP_RETURN_CODE), after a line naming what is missing and the
Debian package that has it."""
import importlib
import shutil
import sys

SKIPPED = 77


def skip(why):
    print(f"skipped: {why}", flush=True)
    sys.exit(SKIPPED)


def module(name, package):
    """The Python module `name`, imported."""
    try:
        return importlib.import_module(name)
    except ImportError as error:
        skip(f"this Python has no module {name} ({error}); Debian's {package} has it")


def program(name, package):
    """`name` on PATH."""
    if shutil.which(name) is None:
        skip(f"no {name} on PATH; Debian's {package} has it")
