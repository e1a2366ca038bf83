#!/usr/bin/env python3
"""Puts the release package together from the built binaries.

    make_package.py BIN_DIR OUT_DIR     writes OUT_DIR/rondelay-<version>-win32.zip
    make_package.py --guide FILE        writes the user's guide alone, as shipped
    make_package.py --version           prints the version

The zip holds, in this order: RONDELAY.EXE, UNLHA32.DLL, the user's guide
(RONDELAY.TXT, CP932 with CRLF line ends), the licence (LICENSE.TXT) and the
SHA-256 sums of those four (SHA256SUMS.TXT). Its bytes depend only on theirs:
every entry has the same time (the commit's, or SOURCE_DATE_EPOCH), the same
attributes and a fixed compression.
"""
import hashlib
import os
import re
import subprocess
import sys
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GUIDE = ROOT / "docs" / "guide_ja.txt"
LICENSE = ROOT / "LICENSE"
PROJECT = ROOT / "CMakeLists.txt"
BINARIES = ("RONDELAY.EXE", "UNLHA32.DLL")


def version():
    """The project's version, "1.11", which the version resource has too."""
    match = re.search(r"project\(RONDELAY VERSION ([0-9]+\.[0-9]+)\b", PROJECT.read_text("utf-8"))
    if not match:
        sys.exit(f"make_package: no version in {PROJECT.name}")
    return match.group(1)


def windows_text(source, encoding):
    """The UTF-8 text as a Windows user's text file: CRLF line ends, in the given code
    page, refusing what it cannot write instead of putting a stand-in there."""
    # A CRLF source is taken as it is meant; a lone CR is refused below.
    text = source.read_bytes().decode("utf-8").replace("\r\n", "\n")
    for number, line in enumerate(text.split("\n"), 1):
        for char in line:
            # Controls and the private-use area would pass the codec as bytes that no
            # font of the code page shows.
            if (ord(char) < 0x20 and char != "\t") or 0x7F <= ord(char) < 0xA0 or \
                    0xE000 <= ord(char) < 0xF900:
                sys.exit(f"make_package: {source.name}:{number}: U+{ord(char):04X} "
                         "has no place in the text")
        # Only what reads back as itself: the codec also writes some characters as
        # another one that looks alike (U+301C as the code of U+FF5E).
        for char in line:
            try:
                same = char.encode(encoding).decode(encoding) == char
            except UnicodeEncodeError:
                same = False
            if not same:
                sys.exit(f"make_package: {source.name}:{number}: {encoding} cannot write "
                         f"U+{ord(char):04X} ({char})")
    if not text.endswith("\n"):
        text += "\n"
    return text.replace("\n", "\r\n").encode(encoding)


def entry_time():
    """The time of every entry: SOURCE_DATE_EPOCH, or the commit's, or 1980-01-01."""
    stamp = os.environ.get("SOURCE_DATE_EPOCH")
    if not stamp:
        result = subprocess.run(["git", "-C", str(ROOT), "log", "-1", "--format=%ct"],
                                capture_output=True, text=True)
        stamp = result.stdout.strip() if result.returncode == 0 else ""
    if not stamp:
        return (1980, 1, 1, 0, 0, 0)
    # Zip times have a two-second step and no zone: UTC, rounded down.
    return time.gmtime(int(stamp) // 2 * 2)[:6]


def package(bin_dir, out_dir):
    files = []
    for name in BINARIES:
        path = Path(bin_dir) / name
        if not path.is_file():
            sys.exit(f"make_package: {path} is not built")
        files.append((name, path.read_bytes()))
    files.append(("RONDELAY.TXT", windows_text(GUIDE, "cp932")))
    files.append(("LICENSE.TXT", windows_text(LICENSE, "ascii")))
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\r\n" for name, data in files)
    files.append(("SHA256SUMS.TXT", sums.encode("ascii")))

    out = Path(out_dir) / f"rondelay-{version()}-win32.zip"
    out.parent.mkdir(parents=True, exist_ok=True)
    stamp = entry_time()
    partial = out.with_suffix(".zip.part")
    with zipfile.ZipFile(partial, "w") as archive:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 0  # MS-DOS: the attributes below are Windows ones
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE, as Windows' own zips
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    partial.replace(out)
    print(f"make_package: {out} ({out.stat().st_size} bytes)")
    for name, data in files:
        print(f"  {name:16} {len(data):7} bytes")


def main():
    args = sys.argv[1:]
    if args == ["--version"]:
        print(version())
    elif len(args) == 2 and args[0] == "--guide":
        Path(args[1]).write_bytes(windows_text(GUIDE, "cp932"))
    elif len(args) == 2 and not args[0].startswith("-"):
        package(*args)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
