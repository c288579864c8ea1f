#!/usr/bin/env python3
"""Playback cost of the app against a plain GStreamer player (playbin to an X
window), side by side on one Xvfb display.

For each clip (testsrc2 + sine, H.264 + AAC, made once with ffmpeg) and each
run, the plain player plays it, then the app window (tessaly_playback_probe)
does. Measured over the same window of each run:
  - CPU: utime+stime from /proc/<pid>/stat, as % of one core;
  - frames shown per second: the app's "fps received=N shown=M" lines
    (TESSALY_FPS_LOG=1), the plain player's fpsdisplaysink messages;
  - the app's GUI thread: its CPU time (/proc/<pid>/task/<pid>/stat) per
    frame shown, in ms.
Prints each run and the medians, with the app's CPU as a ratio of the plain
player's.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TICK = os.sysconf("SC_CLK_TCK")
CLIPS = [("1080p30", 1920, 1080, 30), ("1080p60", 1920, 1080, 60), ("720p30", 1280, 720, 30)]
CLIP_SECONDS = 20


def cpu_ticks(pid, tid=None):
    path = f"/proc/{pid}/task/{tid}/stat" if tid else f"/proc/{pid}/stat"
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def make_clip(folder, name, w, h, fps):
    path = os.path.join(folder, f"{name}.mp4")
    if os.path.exists(path):
        return path
    tmp = path + ".part.mp4"
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", f"testsrc2=size={w}x{h}:rate={fps}:duration={CLIP_SECONDS}",
                    "-f", "lavfi", "-i", f"sine=frequency=440:duration={CLIP_SECONDS}",
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                    "-c:a", "aac", "-shortest", tmp], check=True)
    os.replace(tmp, path)
    return path


class LineReader(threading.Thread):
    """Collects (time, line) from a process's output."""

    def __init__(self, stream):
        super().__init__(daemon=True)
        self.stream = stream
        self.lines = []
        self.start()

    def run(self):
        for raw in iter(self.stream.readline, b""):
            self.lines.append((time.monotonic(), raw.decode(errors="replace").rstrip()))

    def first(self, pattern, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for t, line in list(self.lines):
                if re.search(pattern, line):
                    return t
            time.sleep(0.05)
        return None


def measure(proc, started, warmup, window, tid=False):
    """CPU % of the process (and GUI-thread seconds) over [started+warmup, +window]."""
    time.sleep(max(0.0, started + warmup - time.monotonic()))
    t0 = time.monotonic()
    c0 = cpu_ticks(proc.pid)
    g0 = cpu_ticks(proc.pid, proc.pid) if tid else 0
    time.sleep(window)
    t1 = time.monotonic()
    c1 = cpu_ticks(proc.pid)
    g1 = cpu_ticks(proc.pid, proc.pid) if tid else 0
    return t0, t1, 100.0 * (c1 - c0) / TICK / (t1 - t0), (g1 - g0) / TICK


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def run_anchor(clip, env, warmup, window):
    sink = "fpsdisplaysink video-sink=ximagesink text-overlay=false sync=true"
    proc = subprocess.Popen(["gst-launch-1.0", "-v", "playbin", f"uri=file://{clip}", f"video-sink={sink}"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        reader = LineReader(proc.stdout)
        started = reader.first(r"rendered: \d+", 30)
        if started is None:
            raise RuntimeError("the plain player showed no frame:\n" + "\n".join(l for _, l in reader.lines[-20:]))
        t0, t1, cpu, _ = measure(proc, started, warmup, window)
    finally:
        stop(proc)
    counts = [(t, int(m.group(1))) for t, l in reader.lines
              if (m := re.search(r"rendered: (\d+)", l))]
    inside = [(t, n) for t, n in counts if t0 <= t <= t1]
    fps = (inside[-1][1] - inside[0][1]) / (inside[-1][0] - inside[0][0]) if len(inside) > 1 else 0.0
    return {"cpu": cpu, "shown": fps}


def run_app(probe, clip, env, warmup, window, fullscreen):
    home = tempfile.mkdtemp(prefix="tessaly-bench-home.")
    app_env = dict(env, TESSALY_FPS_LOG="1", QT_QPA_PLATFORM="xcb", HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local/share"))
    args = [probe, clip, str(int(warmup + window + 3))] + (["fullscreen"] if fullscreen else [])
    proc = subprocess.Popen(args, env=app_env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        reader = LineReader(proc.stderr)
        started = reader.first(r"^playing$", 90)
        if started is None:
            raise RuntimeError("the app did not start playing:\n" + "\n".join(l for _, l in reader.lines[-20:]))
        t0, t1, cpu, gui = measure(proc, started, warmup, window, tid=True)
    finally:
        stop(proc)
        shutil.rmtree(home, ignore_errors=True)
    # Each line counts the second before it.
    lines = [(t, int(m.group(1)), int(m.group(2))) for t, l in reader.lines
             if (m := re.fullmatch(r"fps received=(\d+) shown=(\d+)", l))]
    inside = [(r, s) for t, r, s in lines if t0 + 1.0 <= t <= t1 + 0.05]
    seconds = max(1, len(inside))
    received = sum(r for r, _ in inside) / seconds
    shown = sum(s for _, s in inside) / seconds
    frames = shown * (t1 - t0)
    return {"cpu": cpu, "shown": shown, "received": received, "gui_ms": 1000.0 * gui / frames if frames else 0.0}


def start_xvfb():
    for n in range(90, 130):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                    return xvfb, f":{n}"
                time.sleep(0.05)
            stop(xvfb)
    raise RuntimeError("no free display for Xvfb")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--probe", required=True, help="the tessaly_playback_probe program")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--warmup", type=float, default=2.0, help="seconds after the first frame before measuring")
    ap.add_argument("--window", type=float, default=15.0, help="seconds measured per run")
    ap.add_argument("--clips", default=",".join(c[0] for c in CLIPS))
    ap.add_argument("--fullscreen", action="store_true", help="the app plays in its full-screen page")
    args = ap.parse_args()

    folder = os.path.join(os.path.dirname(os.path.abspath(args.probe)), "clips")
    os.makedirs(folder, exist_ok=True)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    rows = []
    try:
        for name, w, h, fps in CLIPS:
            if name not in args.clips.split(","):
                continue
            clip = make_clip(folder, name, w, h, fps)
            runs = []
            for i in range(args.runs):
                a = run_anchor(clip, env, args.warmup, args.window)
                b = run_app(args.probe, clip, env, args.warmup, args.window, args.fullscreen)
                runs.append((a, b))
                print(f"{name} run {i + 1}: plain player {a['cpu']:.1f}% CPU {a['shown']:.1f} fps | "
                      f"app {b['cpu']:.1f}% CPU, shown {b['shown']:.1f} fps, received {b['received']:.1f} fps, "
                      f"GUI thread {b['gui_ms']:.2f} ms/frame", flush=True)
            med = lambda side, key: statistics.median(r[side][key] for r in runs)
            rows.append((name, med(0, "cpu"), med(1, "cpu"), med(0, "shown"), med(1, "shown"),
                         med(1, "received"), med(1, "gui_ms")))
    finally:
        stop(xvfb)
    print(f"\nmedians of {args.runs} run(s), {args.window:.0f} s each, display {display}"
          + (", app full screen" if args.fullscreen else ""))
    print(f"{'clip':8} {'plain CPU':>9} {'app CPU':>8} {'app/plain':>9} {'plain fps':>9} {'app shown':>9} "
          f"{'app recv':>8} {'GUI ms/frame':>12}")
    for name, ac, bc, af, bf, br, gm in rows:
        print(f"{name:8} {ac:8.1f}% {bc:7.1f}% {bc / ac if ac else 0:8.2f}x {af:9.1f} {bf:9.1f} {br:8.1f} {gm:12.2f}")


if __name__ == "__main__":
    sys.exit(main())
