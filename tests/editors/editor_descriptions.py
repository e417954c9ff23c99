#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Kdenlive's effect description and Shotcut's filter, checked against the frei0r filter itself:
its parameters' names, types and order as f0r_get_param_info gives them, their defaults as a new
instance holds them, the 0 to 1 range of its doubles, and the channel words that it takes (and
that qz-threshold's --channel lists, in the same order); and against the effect's description as
DESCRIBE prints it: the effect's name, description and vendor, each parameter's name, default and
range, percentages shown as such, and the channels' labels in the menus.

Usage: editor_descriptions.py FILTER_SO EDITORS_DIR TOOL DESCRIBE"""
import ctypes
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# frei0r.h's parameter types.
F0R_PARAM_BOOL, F0R_PARAM_DOUBLE, F0R_PARAM_STRING = 0, 1, 4


class PluginInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("author", ctypes.c_char_p), ("plugin_type", ctypes.c_int),
                ("color_model", ctypes.c_int), ("frei0r_version", ctypes.c_int),
                ("major_version", ctypes.c_int), ("minor_version", ctypes.c_int),
                ("num_params", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class ParamInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int), ("explanation", ctypes.c_char_p)]


class Filter:
    """The frei0r filter loaded as a host loads it: its parameters and a new instance's values."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(path)
        self.lib.f0r_construct.restype = ctypes.c_void_p
        self.lib.f0r_construct.argtypes = [ctypes.c_uint, ctypes.c_uint]
        self.lib.f0r_destruct.argtypes = [ctypes.c_void_p]
        for name in ("f0r_set_param_value", "f0r_get_param_value"):
            getattr(self.lib, name).argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        self.lib.f0r_init()
        info = PluginInfo()
        self.lib.f0r_get_plugin_info(ctypes.byref(info))
        self.name = info.name.decode()
        # MLT names a frei0r filter after its file.
        self.service = "frei0r." + os.path.splitext(os.path.basename(path))[0]
        self.params = []
        for index in range(info.num_params):
            param = ParamInfo()
            self.lib.f0r_get_param_info(ctypes.byref(param), index)
            self.params.append((param.name.decode(), param.type))

    def value(self, index, set_to=None):
        """A new instance's value of parameter `index`, after `set_to` if given."""
        kind = self.params[index][1]
        instance = self.lib.f0r_construct(8, 8)
        try:
            if set_to is not None:
                held = ctypes.c_char_p(set_to.encode()) if kind == F0R_PARAM_STRING else ctypes.c_double(set_to)
                self.lib.f0r_set_param_value(instance, ctypes.byref(held), index)
            out = ctypes.c_char_p() if kind == F0R_PARAM_STRING else ctypes.c_double()
            self.lib.f0r_get_param_value(instance, ctypes.byref(out), index)
            return out.value.decode() if kind == F0R_PARAM_STRING else out.value
        finally:
            self.lib.f0r_destruct(instance)

    def takes(self, index, word):
        """Whether the string parameter `index` holds `word` once it is set to it."""
        return self.value(index, word) == word


def tool_channels(tool):
    """The words qz-threshold render --help lists for --channel, in order."""
    usage = subprocess.run([tool, "render", "--help"], capture_output=True, text=True, check=True).stdout
    found = re.search(r"--channel ([a-z|]+)", usage)
    if not found:
        raise RuntimeError(f"{tool} render --help lists no --channel words")
    return found.group(1).split("|")


def check_words(filter_, index, words, channels, where, failures):
    if words != channels:
        failures.append(f"{where}: the words {words}, not qz-threshold's --channel {channels}")
    failures += [f"{where}: the filter does not take {word!r}" for word in words
                 if not filter_.takes(index, word)]


def check_kdenlive(filter_, path, channels):
    failures = []
    effect = ElementTree.parse(path).getroot()
    for attribute in ("tag", "id"):
        if effect.get(attribute) != filter_.service:
            failures.append(f"{path}: {attribute} {effect.get(attribute)!r}, not {filter_.service!r}")
    if effect.findtext("name") != filter_.name:
        failures.append(f"{path}: named {effect.findtext('name')!r}, not {filter_.name!r}")
    parameters = effect.findall("parameter")
    if len(parameters) != len(filter_.params):
        failures.append(f"{path}: {len(parameters)} parameters, the filter has {len(filter_.params)}")
    for index, (parameter, (name, kind)) in enumerate(zip(parameters, filter_.params)):
        where = f"{path}: parameter {index} ({name})"
        expected_type = {F0R_PARAM_DOUBLE: "animated", F0R_PARAM_STRING: "list", F0R_PARAM_BOOL: "bool"}[kind]
        if parameter.get("name") != str(index):
            failures.append(f"{where}: stored as {parameter.get('name')!r}, not by its index")
        if parameter.findtext("name") != name:
            failures.append(f"{where}: shown as {parameter.findtext('name')!r}")
        if parameter.get("type") != expected_type:
            failures.append(f"{where}: of type {parameter.get('type')!r}, not {expected_type!r}")
        default = parameter.get("default")
        if kind == F0R_PARAM_STRING:
            if default != filter_.value(index):
                failures.append(f"{where}: default {default!r}, the filter's is {filter_.value(index)!r}")
            words = parameter.get("paramlist", "").split(";")
            check_words(filter_, index, words, channels, where, failures)
            shown = parameter.findtext("paramlistdisplay", "").split(",")
            if len(shown) != len(words):
                failures.append(f"{where}: {len(shown)} entries shown for {len(words)} words")
            continue
        # Kdenlive shows a double times its factor and stores what it shows divided by it; a bool
        # is stored as 0 or 1, which MLT reads (a word such as "true" reads as 0).
        if not re.fullmatch(r"[0-9.]+", default or ""):
            failures.append(f"{where}: default {default!r} is not a number")
            continue
        if float(default) != filter_.value(index):
            failures.append(f"{where}: default {default}, the filter's is {filter_.value(index)}")
        if kind == F0R_PARAM_DOUBLE:
            factor = float(parameter.get("factor", "1"))
            stored = (float(parameter.get("min")) / factor, float(parameter.get("max")) / factor)
            if stored != (0.0, 1.0):
                failures.append(f"{where}: stores {stored[0]} to {stored[1]}, not 0 to 1")
    return failures


def qml_property(text, name):
    """The type and value of `property TYPE NAME: VALUE` in a QML file, or None."""
    found = re.search(rf"^\s*property (\w+) {name}: (.+?)\s*$", text, re.MULTILINE)
    return found.groups() if found else None


def qml_value(literal):
    """A QML literal: a quoted string, a number, or a list of quoted strings."""
    if literal.startswith("["):
        return re.findall(r"'([^']*)'", literal)
    if literal.startswith("'"):
        return literal.strip("'")
    return float(literal)


def check_shotcut(filter_, folder, channels):
    failures = []
    meta_path, ui_path = os.path.join(folder, "meta.qml"), os.path.join(folder, "ui.qml")
    meta, ui = open(meta_path).read(), open(ui_path).read()
    for field, expected in (("name", f"qsTr('{filter_.name}')"), ("mlt_service", f"'{filter_.service}'"),
                            ("qml", "'ui.qml'")):
        if not re.search(rf"^\s*{field}: {re.escape(expected)}$", meta, re.MULTILINE):
            failures.append(f"{meta_path}: no {field}: {expected}")
    doubles = [str(i) for i, (_, kind) in enumerate(filter_.params) if kind == F0R_PARAM_DOUBLE]
    # The keyframes block: one Parameter per double, with the filter's name and its 0 to 1.
    keyed = re.findall(r"Parameter \{\s*name: qsTr\('([^']*)'\)\s*property: '(\d+)'\s*isCurve: true\s*"
                       r"minimum: (\S+)\s*maximum: (\S+)\s*\}", meta)
    if [index for _, index, _, _ in keyed] != doubles:
        failures.append(f"{meta_path}: keyframes for {[k[1] for k in keyed]}, the doubles are {doubles}")
    for name, index, low, high in keyed:
        if index in doubles and name != filter_.params[int(index)][0]:
            failures.append(f"{meta_path}: keyframes of {index} named {name!r}")
        if (float(low), float(high)) != (0.0, 1.0):
            failures.append(f"{meta_path}: keyframes of {index} from {low} to {high}, not 0 to 1")
    simple = re.search(r"simpleProperties: (\[.*\])", meta)
    if not simple or qml_value(simple.group(1)) != doubles:
        failures.append(f"{meta_path}: simpleProperties are not {doubles}")
    # The panel: a NAMEParam property holding each index and a NAMEDefault beside it.
    params = dict((index, name) for name, index in re.findall(r"property string (\w+)Param: '(\d+)'", ui))
    if sorted(params) != [str(i) for i in range(len(filter_.params))]:
        failures.append(f"{ui_path}: parameters {sorted(params)}, the filter has {len(filter_.params)}")
    keyframable = re.search(r"keyframableParameters: \[(.*)\]", ui)
    if not keyframable or [p.strip() for p in keyframable.group(1).split(",")] != \
            [params.get(i, "?") + "Param" for i in doubles]:
        failures.append(f"{ui_path}: keyframableParameters are not the doubles {doubles}")
    for index, (name, kind) in enumerate(filter_.params):
        stem = params.get(str(index))
        if stem is None:
            continue
        where = f"{ui_path}: {stem}Default ({name})"
        expected_type = {F0R_PARAM_DOUBLE: "double", F0R_PARAM_STRING: "string", F0R_PARAM_BOOL: "int"}[kind]
        declared = qml_property(ui, stem + "Default")
        if declared is None:
            failures.append(f"{where}: missing")
            continue
        if declared[0] != expected_type:
            failures.append(f"{where}: of type {declared[0]}, not {expected_type}")
        if qml_value(declared[1]) != filter_.value(index):
            failures.append(f"{where}: {declared[1]}, the filter's is {filter_.value(index)!r}")
        if kind == F0R_PARAM_STRING:
            words = qml_property(ui, stem + "Values")
            check_words(filter_, index, qml_value(words[1]) if words else [], channels,
                        f"{ui_path}: {stem}Values", failures)
    return failures


def differs(where, what, found, expected):
    return [f"{where}: {what} {found!r}, the effect's description has {expected!r}"] if found != expected else []


def check_kdenlive_description(description, path):
    effect = ElementTree.parse(path).getroot()
    failures = differs(path, "named", effect.findtext("name"), description["name"])
    failures += differs(path, "described as", effect.findtext("description"), description["description"])
    failures += differs(path, "by", effect.findtext("author"), description["vendor"])
    for parameter, param in zip(effect.findall("parameter"), description["params"]):
        where = f"{path}: parameter {parameter.get('name')}"
        failures += differs(where, "shown as", parameter.findtext("name"), param["name"])
        if param["kind"] == "channel":
            failures += differs(where, "entries", parameter.findtext("paramlistdisplay", "").split(","),
                                [channel["label"] for channel in description["channels"]])
        if param["kind"] != "slider":
            continue
        factor = float(parameter.get("factor", "1"))
        failures += differs(where, "default", float(parameter.get("default")), param["default"])
        failures += differs(where, "range", [float(parameter.get("min")) / factor,
                                             float(parameter.get("max")) / factor], param["slider"])
        shown = (factor, parameter.get("suffix")) == (100, "%")
        failures += differs(where, "shown as a percentage", shown, param["percent"])
    return failures


def check_shotcut_description(description, folder):
    meta_path, ui_path = os.path.join(folder, "meta.qml"), os.path.join(folder, "ui.qml")
    meta, ui = open(meta_path).read(), open(ui_path).read()
    failures = differs(meta_path, "named", re.search(r"^\s*name: qsTr\('([^']*)'\)", meta, re.M).group(1),
                       description["name"])
    names = [param["name"] for param in description["params"]]
    keyed = re.findall(r"Parameter \{\s*name: qsTr\('([^']*)'\)\s*property: '(\d+)'", meta)
    for name, index in keyed:
        failures += differs(meta_path, f"keyframes of {index} named", name, names[int(index)])
    # The panel: each parameter's name as a label's text (the checkbox's own text for a checkbox).
    texts = re.findall(r"text: qsTr\('([^']*)'\)", ui)
    failures += [f"{ui_path}: no label {name!r}" for name in names if name not in texts]
    model = re.search(r"model: (\[.*\])", ui)
    failures += differs(ui_path, "channel entries", re.findall(r"qsTr\('([^']*)'\)", model.group(1)) if model else None,
                        [channel["label"] for channel in description["channels"]])
    for param in description["params"]:
        if param["kind"] != "slider":
            continue
        slider = re.search(rf"id: {param['word']}Slider\s*minimumValue: (\S+)\s*maximumValue: (\S+)", ui)
        scale = 100 if param["percent"] else 1
        failures += differs(ui_path, f"{param['word']}Slider range",
                            [float(v) / scale for v in slider.groups()] if slider else None, param["slider"])
    return failures


def main():
    filter_path, editors, tool, describe = sys.argv[1:5]
    filter_ = Filter(filter_path)
    channels = tool_channels(tool)
    description = json.loads(subprocess.run([describe], capture_output=True, text=True, check=True).stdout)
    kdenlive = os.path.join(editors, "kdenlive", "frei0r_qz_threshold.xml")
    shotcut = os.path.join(editors, "shotcut", "qz_threshold")
    failures = check_kdenlive(filter_, kdenlive, channels)
    failures += check_shotcut(filter_, shotcut, channels)
    failures += check_kdenlive_description(description, kdenlive)
    failures += check_shotcut_description(description, shotcut)
    for failure in failures:
        print(failure)
    print(f"editor descriptions: {len(failures)} faults against the filter's "
          f"{len(filter_.params)} parameters")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
