"""What the results header says about the machine and the programs compared."""

import datetime
import os
import platform
import subprocess


def _first_line(argv, cwd=None):
    try:
        done = subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return "unknown"
    lines = (done.stdout or done.stderr).strip().splitlines()
    return lines[0] if done.returncode == 0 and lines else "unknown"


def _cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def describe(work_dir, repo_dir, tool, sqlite3):
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else None
    return {
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "cores": os.cpu_count(),
        "usable cores": usable,
        "cpu": _cpu_model(),
        "kernel": platform.release(),
        "file system": _first_line(["stat", "-f", "-c", "%T", work_dir]),
        "tool": tool,
        "tool commit": _first_line(["git", "rev-parse", "--short", "HEAD"], cwd=repo_dir),
        "sqlite3": _first_line([sqlite3, "-version"]).split(" ")[0],
    }
