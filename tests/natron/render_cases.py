# SPDX-License-Identifier: GPL-2.0-or-later
# NatronRenderer "-t" script: renders many cases in one process. Each case reads a file with
# Natron's Read node (samples as stored: unpremultiplied), applies QZ Threshold with the case's
# parameter values (a value given as {"frame": value, ...} is keyed at those frames), and writes
# a 32-bit float RGBA EXR of the input's size. A case with no parameters is a plain copy.
#
# Input: QZ_CASES names a JSON file [{"in": path, "out": path or ####-pattern, "first": n,
# "last": n, "params": {...}}, ...]. NatronRenderer's exit status means nothing (it crashes at
# exit after rendering), so this script ends the process itself: 0 when every output was
# written, 1 on an exception, 2 when an output is missing.
import json
import os
import sys
import traceback

import NatronEngine

PLUGIN = "com.qzthreshold.Threshold"
app = NatronEngine.natron.getInstance(0)


def choose(param, label):
    labels = [param.getOption(i) for i in range(param.getNumOptions())]
    param.setValue(labels.index(label))


def set_param(node, name, value):
    param = node.getParam(name)
    if param is None:
        raise KeyError("%s has no parameter %r" % (PLUGIN, name))
    if isinstance(value, dict):
        for frame, v in sorted(value.items(), key=lambda kv: float(kv[0])):
            param.setValueAtTime(v, float(frame))
    elif isinstance(value, str):
        choose(param, value)
    elif isinstance(value, bool):
        param.setValue(value)
    else:
        param.setValue(float(value))


def outputs(case):
    pattern = case["out"]
    if "#" not in pattern:
        return [pattern]
    n = pattern.count("#")
    i = pattern.index("#" * n)
    return [pattern[:i] + str(f).zfill(n) + pattern[i + n:]
            for f in range(case["first"], case["last"] + 1)]


def build(case):
    read = app.createNode("fr.inria.built-in.Read")
    read.getParam("filename").setValue(case["in"])
    choose(read.getParam("outputPremult"), "unpremult")
    last = read
    if case.get("params"):
        fx = app.createNode(PLUGIN)
        if fx is None:
            raise RuntimeError("NatronRenderer did not load %s (OFX_PLUGIN_PATH?)" % PLUGIN)
        fx.connectInput(0, read)
        for name, value in case["params"].items():
            set_param(fx, name, value)
        last = fx
    write = app.createNode("fr.inria.built-in.Write")
    write.connectInput(0, last)
    write.getParam("filename").setValue(case["out"])  # first: the extension picks the encoder
    choose(write.getParam("formatType"), "input")
    choose(write.getParam("outputComponents"), "RGBA")
    choose(write.getParam("bitDepth"), "32f")
    choose(write.getParam("inputPremult"), "premult")  # write the samples as they are
    for f in outputs(case):
        if os.path.exists(f):
            os.remove(f)
    return (write, case["first"], case["last"])


def main():
    with open(os.environ["QZ_CASES"]) as f:
        cases = json.load(f)
    # Every graph first, then one render of them all: Natron renders the tasks side by side.
    app.render([build(case) for case in cases])
    missing = [f for case in cases for f in outputs(case)
               if not os.path.isfile(f) or os.path.getsize(f) == 0]
    if missing:
        print("RENDER FAILED, missing: %s" % " ".join(missing))
        return 2
    print("RENDERED %d cases" % len(cases))
    return 0


try:
    status = main()
except BaseException:
    traceback.print_exc()
    status = 1
sys.stdout.flush()
sys.stderr.flush()
os._exit(status)
