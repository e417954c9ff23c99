#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A project saved by Kdenlive or Shotcut that applies the frei0r filter to frame.png, rendered by
melt as the editors render it, frame for frame against qz-threshold render given the same values.
The values are read from the project: each parameter by its index, a keyed one ("TIME=V;TIME=V",
keyed at the first and last frame) passed to the tool as the ramp A:B across the frames.

Usage: editor_projects.py PROJECT TOOL PLUGIN_DIR WORK_DIR

Each project was saved by its editor (Kdenlive 22.12.3, Shotcut 22.12.22: File > Save As) with the
filter on frame.png's clip; Kdenlive's absolute root folder and profile path, its guide categories
and the 20 minutes its black track ran on past the clip were taken out, so that melt renders the
clip's four frames beside the file. frame.png is samples/colours-rgba8.png at 160x90, made opaque:
both editors composite a clip over a black track, which leaves an opaque frame as it is."""
import glob
import os
import shutil
import sys
import xml.etree.ElementTree as ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import optional_tools  # noqa: E402
from frei0r_hosts import read_png, report, run, run_melt  # noqa: E402

SERVICE = "frei0r.qz_threshold"


def properties(element):
    return {p.get("name"): p.text or "" for p in element.findall("property")}


def seconds(clock):
    """MLT's clock time HH:MM:SS.mmm in seconds."""
    hours, minutes, rest = clock.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(rest)


def project_values(path):
    """The filter's four values as qz-threshold flags, and the number of frames its keys span."""
    root = ElementTree.parse(path).getroot()
    profile = root.find("profile")
    fps = int(profile.get("frame_rate_num")) / int(profile.get("frame_rate_den"))
    filters = [f for f in root.iter("filter") if properties(f).get("mlt_service") == SERVICE]
    if len(filters) != 1:
        raise RuntimeError(f"{path}: {len(filters)} filters {SERVICE}, not one")
    values = properties(filters[0])
    missing = [index for index in "0123" if index not in values]
    if missing:
        raise RuntimeError(f"{path}: the filter has no property {', '.join(missing)}")
    spans = set()

    def tool_value(index):
        keys = [key.split("=") for key in values[index].split(";")]
        if len(keys) == 1:  # a plain value, or one key, as Kdenlive writes an unkeyed one
            return str(float(keys[0][-1]))
        if len(keys) != 2:
            raise RuntimeError(f"{path}: property {index} has {len(keys)} keys, not the two of a ramp")
        (start, first), (end, last) = keys
        if seconds(start) != 0:
            raise RuntimeError(f"{path}: property {index} is keyed from {start}, not from the start")
        spans.add(round(seconds(end) * fps) + 1)
        return f"{float(first)}:{float(last)}"

    # MLT reads Invert as a number: a word such as "true" would be read as 0, so refuse one here.
    try:
        invert = float(values["2"]) >= 0.5
    except ValueError:
        raise RuntimeError(f"{path}: Invert (property 2) is {values['2']!r}, not a number") from None
    flags = ["--threshold", tool_value("0"), "--channel", values["1"], "--blend", tool_value("3")]
    if len(spans) != 1:
        raise RuntimeError(f"{path}: the keyed properties span {sorted(spans)} frames, not one length")
    return flags + (["--invert"] if invert else []), spans.pop()


def main():
    project, tool, plugins, work = sys.argv[1:5]
    optional_tools.program("melt", "melt")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    flags, count = project_values(project)

    # MLT's Qt module (the image producer and the compositing both editors use) refuses to start
    # without a DISPLAY; Qt's offscreen platform needs no X server.
    os.environ.update(FREI0R_PATH=os.path.abspath(plugins), DISPLAY=":0", QT_QPA_PLATFORM="offscreen",
                      XDG_RUNTIME_DIR=os.path.abspath(work))
    out = os.path.join(work, "melt-%02d.png")
    frames = os.path.join(work, "melt-*.png")
    run_melt(["melt", "-silent", os.path.abspath(project), "-consumer", f"avformat:{out}",
              "vcodec=png", "pix_fmt=rgba", "real_time=0"], frames)
    got = sorted(glob.glob(frames))

    frame = os.path.join(os.path.dirname(os.path.abspath(project)), "frame.png")
    for number in range(count):
        os.symlink(frame, os.path.join(work, f"seq.{number:04d}.png"))
    run([tool, "render", os.path.join(work, "seq.####.png"), "-o", os.path.join(work, "tool.####.png"),
         "--frames", f"0-{count - 1}"] + flags)
    expected = [os.path.join(work, f"tool.{number:04d}.png") for number in range(count)]

    name = os.path.basename(project)
    if len(got) != count:
        print(f"{name}: melt rendered {len(got)} frames, the keys span {count}")
        return 1
    return report(f"{name} (qz-threshold {' '.join(flags)})",
                  [(f"{name} frame {n}", read_png(g), read_png(e))
                   for n, (g, e) in enumerate(zip(got, expected))])


if __name__ == "__main__":
    sys.exit(main())
