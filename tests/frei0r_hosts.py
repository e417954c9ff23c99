#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The frei0r filter inside a real host, bit for bit against qz-threshold render of the same
frames: every case of the table on frames of soft alpha at widths that are and are not multiples
of 16, all of them through one host process per width, including values the filter clamps or
ignores, against the tool given the values it renders with.

Usage: frei0r_hosts.py ffmpeg|melt|gst TOOL PLUGIN_DIR WORK_DIR
PLUGIN_DIR "" leaves FREI0R_PATH as it is: the host finds the filter on its own default path, as
it does once the package is installed.

- ffmpeg: one filter graph splits the frame into a frei0r filter per case. ffmpeg 5.1 hands the
  filter padded rows when the width is not a multiple of 16, so those widths go through the
  command the README gives: pad to a multiple of 16, filter, crop back.
- melt: a playlist of the frame, once per case with the filter attached (its properties set by
  index and by name in turn), and four frames with the threshold keyed "0=0.2;3=0.8" against the
  tool's --threshold 0.2:0.8 over four frames.
- gst: gst-launch-1.0 tees the decoded frame into a frei0r-filter-qz-threshold element per case."""
import concurrent.futures
import glob
import os
import shutil
import subprocess
import sys
import typing

import optional_tools

cv2 = optional_tools.module("cv2", "python3-opencv")
np = optional_tools.module("numpy", "python3-numpy")

HEIGHT = 12
WIDTHS = (32, 33, 34)  # a multiple of 16, odd, even but not a multiple of 16



class Case(typing.NamedTuple):
    """What the host sets, and what the tool is given for the same frame: the same values, or
    for a value the filter clamps or ignores, the value it renders with."""
    name: str
    threshold: float
    channel: str
    invert: bool
    blend: float
    tool: tuple = None  # threshold, channel, blend

    def tool_values(self):
        return self.tool or (self.threshold, self.channel, self.blend)

    def in_range(self):
        return 0 <= self.threshold <= 1 and 0 <= self.blend <= 1


CASES = (
    Case("luminance", 0.5, "luminance", False, 0.0),
    Case("rgb", 0.5, "rgb", False, 0.0),
    Case("saturation", 0.5, "saturation", False, 0.0),
    Case("alpha", 0.5, "alpha", False, 0.0),
    Case("luminance-at-0", 0.0, "luminance", False, 0.0),
    Case("rgb-at-1", 1.0, "rgb", False, 0.0),
    Case("saturation-odd-inverted", 0.3721, "saturation", True, 0.0),
    Case("alpha-odd-inverted-quarter", 0.3721, "alpha", True, 0.25),
    Case("luminance-inverted-quarter", 0.5, "luminance", True, 0.25),
    Case("rgb-odd-blend-1", 0.3721, "rgb", False, 1.0),
    Case("saturation-at-1-inverted-quarter", 1.0, "saturation", True, 0.25),
    Case("alpha-at-0-quarter", 0.0, "alpha", False, 0.25),
    Case("luminance-odd", 0.6173, "luminance", False, 0.0),
    # What a host may set that the effect cannot take.
    Case("channel-in-capitals", 0.5, "ALPHA", False, 0.0, (0.5, "alpha", 0.0)),
    Case("channel-unknown-ignored", 0.3721, "bogus", False, 0.0, (0.3721, "luminance", 0.0)),
    Case("threshold-above-1-clamped", 1.5, "rgb", False, 0.0, (1.0, "rgb", 0.0)),
    Case("blend-below-0-clamped", 0.5, "saturation", True, -0.5, (0.5, "saturation", 0.0)),
)
KEYED_FRAMES = 4  # the threshold keyed 0.2 at the first and 0.8 at the last


def frame(width):
    """Random colours with soft alpha, a grey ramp from black to white on the first row, an alpha
    ramp on the second and every grey level from 112 on the third (the threshold 0.5 compares
    with 128), so that each measure meets its threshold's neighbours."""
    rng = np.random.default_rng(width)
    rgba = rng.integers(0, 256, (HEIGHT, width, 4), dtype=np.uint8)
    ramp = np.linspace(0, 255, width).round().astype(np.uint8)
    rgba[0, :, :3] = ramp[:, None]
    rgba[1, :, 3] = ramp
    rgba[2, :, :3] = (112 + np.arange(width, dtype=np.uint8))[:, None]
    return rgba


def write_png(path, rgba):
    cv2.imwrite(path, cv2.cvtColor(rgba, cv2.COLOR_RGBA2BGRA))


def read_png(path):
    return cv2.cvtColor(cv2.imread(path, cv2.IMREAD_UNCHANGED), cv2.COLOR_BGRA2RGBA)


def tool_flags(case):
    threshold, channel, blend = case.tool_values()
    return ["--threshold", str(threshold), "--channel", channel, "--blend", str(blend)] + (
        ["--invert"] if case.invert else [])


# Each host's run takes seconds; one that has not finished in this long is stuck, and fails
# the test naming its command rather than holding it until ctest's own limit.
HOST_TIMEOUT_SECONDS = 300
# melt now and then never ends on a loaded machine, with or without the filter: its consumer's
# thread does not run, and its main thread sleeps on for a consumer that never stops (on one core
# shared with a busy loop, 4 runs of 16 without the filter); once, in a loaded test run, it ended
# at once having written nothing, the same consumer's other outcome. Its runs here take well under
# a second, so a melt run is tried again, up to MELT_TRIES runs in all, when it has not finished in
# MELT_TIMEOUT_SECONDS or has written nothing, each retry said in the test's output.
MELT_TIMEOUT_SECONDS = 10
MELT_TRIES = 5


class HostTimeout(RuntimeError):
    pass


def run(command, timeout=HOST_TIMEOUT_SECONDS):
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        # bytes, whatever `text` asked for
        said = (expired.stderr or b"")[-3000:].decode(errors="replace")
        raise HostTimeout(f"{command[0]} did not finish in {timeout} s: {' '.join(command)}" +
                          (f"\n{said}" if said else "")) from None
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({done.returncode}):\n{done.stderr[-3000:]}")


def run_melt(command, outputs):
    """melt's `command`, tried again while it hangs or writes nothing to the files matching the
    glob `outputs`; they are removed before each try, so that none of a try given up can stand in
    for one not written. melt failing in any other way fails at once."""
    for attempt in range(1, MELT_TRIES + 1):
        for stale in glob.glob(outputs):
            os.remove(stale)
        try:
            run(command, MELT_TIMEOUT_SECONDS)
            if any(os.path.getsize(written) for written in glob.glob(outputs)):
                return
            failure = f"melt wrote nothing to {outputs}: {' '.join(command)}"
        except HostTimeout as hang:
            failure = str(hang)
        if attempt == MELT_TRIES:
            raise RuntimeError(f"{failure}\n(the last of {MELT_TRIES} tries)")
        print(f"retry {attempt} of {MELT_TRIES - 1}: {failure}", flush=True)


def tool_frames(tool, work, width, cases):
    """What qz-threshold renders for each case, in their order, then the keyed frames."""
    source = os.path.join(work, f"in{width}.png")
    renders = []
    for case in cases:
        out = os.path.join(work, f"tool{width}-{case.name}.png")
        renders.append(([tool, "render", source, "-o", out] + tool_flags(case), out))
    # The same frame as a sequence of four, for the ramp.
    for number in range(KEYED_FRAMES):
        link = os.path.join(work, f"seq{width}.{number:04d}.png")
        os.symlink(os.path.basename(source), link)
    keyed = [tool, "render", os.path.join(work, f"seq{width}.####.png"), "-o",
             os.path.join(work, f"keyed{width}.####.png"), "--frames", f"0-{KEYED_FRAMES - 1}",
             "--threshold", "0.2:0.8"]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        list(pool.map(run, [command for command, _ in renders] + [keyed]))
    frames = [read_png(out) for _, out in renders]
    ramp = [read_png(os.path.join(work, f"keyed{width}.{n:04d}.png")) for n in range(KEYED_FRAMES)]
    return frames, ramp


def raw_frames(path, width, count):
    data = np.fromfile(path, np.uint8)
    expected = count * HEIGHT * width * 4
    if data.size != expected:
        raise RuntimeError(f"{path} holds {data.size} bytes, not the {expected} of {count} frames")
    return list(data.reshape(count, HEIGHT, width, 4))


def ffmpeg_params(case):
    return f"{case.threshold}|{case.channel}|{'y' if case.invert else 'n'}|{case.blend}"


def ffmpeg_frames(source, work, width, cases):
    """ffmpeg -filter_complex with one frei0r filter per case, one raw RGBA output each."""
    labels = [f"[s{i}]" for i in range(len(cases))]
    graph = [f"[0:v]split={len(cases)}{''.join(labels)}"]
    outputs = []
    for i, case in enumerate(cases):
        frei0r = f"frei0r=qz_threshold:{ffmpeg_params(case)}"
        if width % 16:
            frei0r = f"pad=ceil(iw/16)*16:ih,{frei0r},crop={width}:ih:0:0"
        graph.append(f"{labels[i]}{frei0r}[o{i}]")
        out = os.path.join(work, f"ffmpeg{width}-{i}.raw")
        outputs += ["-map", f"[o{i}]", "-f", "rawvideo", "-pix_fmt", "rgba", out]
    run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source,
         "-filter_complex", ";".join(graph)] + outputs)
    return [raw_frames(os.path.join(work, f"ffmpeg{width}-{i}.raw"), width, 1)[0]
            for i in range(len(cases))], None


MELT_NAMES = ("Threshold", "Channel", "Invert", "Blend w. Original")


def melt_params(case, by_name):
    """The filter's properties by index (0 to 3) or by the parameters' names; MLT takes either."""
    keys = MELT_NAMES if by_name else range(4)
    values = (case.threshold, case.channel, int(case.invert), case.blend)
    return [f"{key}={value}" for key, value in zip(keys, values)]


def melt_frames(source, work, width, cases):
    """One melt playlist: the frame once per case with the filter attached, then the keyed run.
    The profile is the frame's own size, so that nothing is scaled; melt 7.12 crashes on a
    profile without a description."""
    profile = os.path.join(work, f"profile{width}")
    with open(profile, "w") as out:
        out.write(f"description={width}x{HEIGHT}\nwidth={width}\nheight={HEIGHT}\nprogressive=1\nframe_rate_num=25\n"
                  f"frame_rate_den=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                  f"display_aspect_num={width}\ndisplay_aspect_den={HEIGHT}\ncolorspace=709\n")
    playlist = []
    for i, case in enumerate(cases):
        playlist += [f"avformat:{source}", "out=0", "-attach", "frei0r.qz_threshold"]
        playlist += melt_params(case, by_name=i % 2 == 1)
    playlist += [f"avformat:{source}", f"out={KEYED_FRAMES - 1}", "-attach",
                 "frei0r.qz_threshold", f"0=0=0.2;{KEYED_FRAMES - 1}=0.8"]
    out = os.path.join(work, f"melt{width}.raw")
    # real_time=0: every frame rendered, in order, on the consumer's thread.
    run_melt(["melt", "-silent", "-profile", profile] + playlist +
             ["-consumer", f"avformat:{out}", "f=rawvideo", "pix_fmt=rgba", "real_time=0"], out)
    frames = raw_frames(out, width, len(cases) + KEYED_FRAMES)
    return frames[:len(cases)], frames[len(cases):]


def gst_frames(source, work, width, cases):
    """gst-launch-1.0: the decoded frame teed into one frei0r element per case."""
    pipeline = ["filesrc", f"location={source}", "!", "pngdec", "!", "tee", "name=frame"]
    for i, case in enumerate(cases):
        pipeline += ["frame.", "!", "queue", "!", "frei0r-filter-qz-threshold",
                     f"threshold={case.threshold}", f"channel={case.channel}",
                     f"invert={'true' if case.invert else 'false'}",
                     f"blend-w--original={case.blend}",
                     "!", "filesink", f"location={os.path.join(work, f'gst{width}-{i}.raw')}"]
    run(["gst-launch-1.0", "-q"] + pipeline)
    return [raw_frames(os.path.join(work, f"gst{width}-{i}.raw"), width, 1)[0]
            for i in range(len(cases))], None


HOSTS = {"ffmpeg": ffmpeg_frames, "melt": melt_frames, "gst": gst_frames}
# Each host's program, and the Debian package that has it.
PROGRAMS = {"ffmpeg": ("ffmpeg", "ffmpeg"), "melt": ("melt", "melt"),
            "gst": ("gst-launch-1.0", "gstreamer1.0-tools")}


def cases_for(host):
    """GStreamer's properties hold the parameters' range, so gst-launch-1.0 cannot set a value
    outside it; the other hosts pass any double."""
    return [case for case in CASES if host != "gst" or case.in_range()]


def difference(name, host, tool):
    """None when equal, else the first pixel that differs."""
    if np.array_equal(host, tool):
        return None
    y, x = np.argwhere((host != tool).any(axis=2))[0]
    count = int((host != tool).any(axis=2).sum())
    return (f"{name}: {count} pixels differ, first at ({x}, {y}): host {list(host[y, x])}, "
            f"qz-threshold {list(tool[y, x])}")


def report(label, named):
    """Prints each of the (name, host frame, tool frame) that differ, then how many are equal;
    the exit status: 1 when any differs."""
    failures = [found for name, host, tool in named if (found := difference(name, host, tool))]
    for failure in failures:
        print(failure)
    print(f"{label}: {len(named) - len(failures)} of {len(named)} frames equal to qz-threshold's")
    return 1 if failures else 0


def main():
    host, tool, plugins, work = sys.argv[1:5]
    optional_tools.program(*PROGRAMS[host])
    # A fresh folder, so that no frame of an earlier run can stand in for one not written.
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # The host finds qz_threshold.so by FREI0R_PATH, or on its default path; GStreamer's registry
    # is kept in the work folder, so that it scans for the filter anew.
    if plugins:
        os.environ["FREI0R_PATH"] = os.path.abspath(plugins)
    os.environ["GST_REGISTRY"] = os.path.join(os.path.abspath(work), "gst-registry.bin")
    named = []
    cases = cases_for(host)
    for width in WIDTHS:
        source = os.path.join(work, f"in{width}.png")
        write_png(source, frame(width))
        expected, expected_ramp = tool_frames(tool, work, width, cases)
        got, got_ramp = HOSTS[host](os.path.abspath(source), work, width, cases)
        named += [(f"{case.name} at width {width}", g, e) for case, g, e in zip(cases, got, expected)]
        if got_ramp is not None:
            named += [(f"keyed frame {n} at width {width}", g, e)
                      for n, (g, e) in enumerate(zip(got_ramp, expected_ramp))]
    return report(host, named)


if __name__ == "__main__":
    sys.exit(main())
