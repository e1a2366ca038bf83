#!/usr/bin/env python3
"""Checks that every function a Windows binary imports is there on Windows 98
and on NT 4.0, by the table of each import's first Windows version
(tools/import_versions.txt), and prints what it found.

    check_imports.py OBJDUMP BINARY [DELAY.def ...]

OBJDUMP is binutils' objdump for the binary (objdump -p lists its import
table). The functions of the delay-loaded DLLs, which that table does not
hold, come from the .def files that the delay-import objects are made of.
A function that the 9x family has only as a stub counts as there: the
program must not rely on it on those systems, and falls back to its A form.
Exit code 1, with each reason, when an import is missing from the table or
newer than either system.
"""
import os
import re
import subprocess
import sys

NT_LIMIT = (4, 0)
NT_NAMES = {"3.1": (3, 10), "3.5": (3, 50), "3.51": (3, 51), "4.0": (4, 0), "5.0": (5, 0),
            "5.1": (5, 1), "6.0": (6, 0), "6.1": (6, 1), "6.2": (6, 2), "10": (10, 0)}
NINE_X = {"95": 0, "98": 1, "Me": 2, "stub": 0, "none": 9}
NINE_X_LIMIT = NINE_X["98"]


def read_table(path):
    """{(DLL, function): (nt, 9x)} from the table's lines."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) < 4 or fields[2] not in NT_NAMES or fields[3] not in NINE_X:
                raise SystemExit(f"{path}:{number}: not DLL, function, NT version, 9x version")
            table[(fields[0].upper(), fields[1])] = (fields[2], fields[3])
    return table


def static_imports(objdump, binary):
    """[(DLL, function)] of the binary's import table."""
    out = subprocess.run([objdump, "-p", binary], check=True, capture_output=True,
                         text=True).stdout
    imports, dll = [], None
    for line in out.splitlines():
        named = re.match(r"\s*DLL Name: (\S+)", line)
        if named:
            dll = os.path.splitext(named.group(1))[0].upper()
            continue
        entry = re.match(r"\s+[0-9a-f]+\s+\d+\s+(\S+)\s*$", line)
        if dll and entry:
            imports.append((dll, entry.group(1)))
        elif not line.strip():
            dll = None
    return imports


def delay_imports(path):
    """[(DLL, function)] of a delay-import .def file."""
    imports, dll = [], None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split(";", 1)[0].strip()
            if line.upper().startswith("LIBRARY"):
                dll = os.path.splitext(line.split()[1])[0].upper()
            elif line and not line.upper().startswith("EXPORTS"):
                imports.append((dll, line.split("@", 1)[0]))
    return imports


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    objdump, binary = sys.argv[1], sys.argv[2]
    table = read_table(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                    "import_versions.txt"))
    imports = static_imports(objdump, binary)
    for definition in sys.argv[3:]:
        imports += delay_imports(definition)
    name = os.path.basename(binary)
    faults, stubs = [], []
    for dll, function in imports:
        versions = table.get((dll, function))
        if not versions:
            faults.append(f"{dll} {function}: not in tools/import_versions.txt; find its first "
                          "Windows in the documentation, or look it up at run time")
            continue
        nt, nine_x = versions
        if NT_NAMES[nt] > NT_LIMIT:
            faults.append(f"{dll} {function}: first in NT {nt}, after NT 4.0; look it up at run time")
        if NINE_X[nine_x] > NINE_X_LIMIT:
            faults.append(f"{dll} {function}: not on Windows 98 ({nine_x}); look it up at run time")
        if nine_x == "stub":
            stubs.append(function)
    if faults:
        for fault in faults:
            print(f"{name}: {fault}", file=sys.stderr)
        return 1
    dlls = sorted({dll for dll, _ in imports})
    print(f"{name}: {len(imports)} imports from {', '.join(dlls)}, all on Windows 98 and NT 4.0"
          + (f" ({len(stubs)} wide ones only as stubs on the 9x family)" if stubs else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
