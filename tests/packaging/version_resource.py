#!/usr/bin/env python3
"""Reads the version resource of a Windows program back from its PE file (Debian's
python3-pefile) and checks that it names the product, the program and the version, and carries
the copyright line: what Explorer shows under Properties > Details.

version_resource.py EXE VERSION  -- exits 0 when it does, 1 (with the reasons) when not, and 77
when pefile is not installed."""
import os
import sys

try:
    import pefile
except ImportError:
    print("python3-pefile is not installed: version resources not checked")
    sys.exit(77)


def strings_of(pe):
    found = {}
    for info in getattr(pe, "FileInfo", None) or []:
        for block in info:
            if getattr(block, "Key", b"") == b"StringFileInfo":
                for table in block.StringTable:
                    found.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return found


def main():
    exe, version = sys.argv[1], sys.argv[2]
    name = os.path.basename(exe)
    pe = pefile.PE(exe)
    problems = []
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    numbers = [int(part) for part in version.split(".")] + [0]
    if not fixed:
        problems.append("no fixed file info")
    else:
        info = fixed[0]
        words = [info.FileVersionMS >> 16, info.FileVersionMS & 0xFFFF,
                 info.FileVersionLS >> 16, info.FileVersionLS & 0xFFFF]
        if words != numbers[:4]:
            problems.append("file version %s, not %s" % (words, numbers[:4]))
        product = [info.ProductVersionMS >> 16, info.ProductVersionMS & 0xFFFF,
                   info.ProductVersionLS >> 16, info.ProductVersionLS & 0xFFFF]
        if product != numbers[:4]:
            problems.append("product version %s, not %s" % (product, numbers[:4]))
    strings = strings_of(pe)
    expected = {
        "ProductName": "TARVENIX",
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": name,
    }
    for key, value in expected.items():
        if strings.get(key) != value:
            problems.append("%s is %r, not %r" % (key, strings.get(key), value))
    copyright_line = strings.get("LegalCopyright", "")
    if not copyright_line.startswith("Copyright") or "MIT License" not in copyright_line:
        problems.append("LegalCopyright is %r" % copyright_line)
    if not strings.get("FileDescription"):
        problems.append("no FileDescription")
    for problem in problems:
        print("%s: %s" % (name, problem))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
