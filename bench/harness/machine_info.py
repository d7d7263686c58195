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


def _file_system(path):
    """The file system type as df names it (ext4, tmpfs, ...); stat -f folds ext2, 3 and 4."""
    try:
        done = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True,
                              timeout=30)
        lines = done.stdout.split()
        if done.returncode == 0 and len(lines) >= 2:
            return lines[-1]
    except (OSError, subprocess.TimeoutExpired):
        pass
    return _first_line(["stat", "-f", "-c", "%T", path])


def _build_type(tool):
    """The CMake build type of the tree the program was built in, when it says."""
    try:
        with open(os.path.join(os.path.dirname(tool), "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "none"
    except OSError:
        pass
    return "unknown"


def _shown(path, repo_dir):
    """A path inside the repository relative to it, others as they are."""
    relative = os.path.relpath(path, repo_dir)
    return path if relative.startswith("..") else relative


def describe(work_dir, repo_dir, tool, sqlite3, windows_tool=None):
    usable = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else None
    described = {
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "cores": os.cpu_count(),
        "usable cores": usable,
        "cpu": _cpu_model(),
        "load average at start": "%.2f" % os.getloadavg()[0],
        "kernel": platform.release(),
        "file system": _file_system(work_dir),
        "tool": "%s (%s build)" % (_shown(tool, repo_dir), _build_type(tool)),
        "tool commit": _first_line(["git", "describe", "--always", "--dirty"], cwd=repo_dir),
        "sqlite3": _first_line([sqlite3, "-version"]).split(" ")[0],
    }
    if windows_tool:
        described["windows tool"] = "%s (%s build), %s" % (
            _shown(windows_tool, repo_dir), _build_type(windows_tool),
            _first_line(["wine", "--version"]))
    return described
