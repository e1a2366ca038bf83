#!/usr/bin/env python3
"""Checks what Windows reads from RONDELAY.EXE's resources before the program
runs, and prints it: the manifest, the version strings and the icon sizes.

    check_exe_resources.py RONDELAY.EXE [VERSION]

With VERSION (1.11), the version resource must carry it, in its numbers and
its texts. Exit code 1, with the reason, when something is missing or wrong.
"""
import os
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_JAPANESE = 0x0411
# Any Win32 system: the program runs on Windows 95, 98 and Me, which a file
# marked VOS_NT_WINDOWS32 (0x40004) would not name.
VOS__WINDOWS32 = 0x4
ICON_IDS = (101, 103, 104, 106, 108)
# The system's large-icon size at 150, 125 and 100 %, then the small one's.
ICON_SIZES = [48, 40, 32, 24, 20, 16]
SUPPORTED_OS = {
    "Vista": "e2011457-1546-43c5-a5fe-008deee3d3f0",
    "7": "35138b9a-5d96-4fbd-8e2d-a2440225f93a",
    "8": "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",
    "8.1": "1f676c76-80e1-4239-95bb-83d0f6d0da78",
    "10 and 11": "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
}


class Bad(Exception):
    pass


def resources(image):
    """{(type, id, language): bytes} from the resource directory of a PE image."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise Bad("not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", image, optional)[0] != 0x10B:
        raise Bad("not a 32-bit image")
    rva, size = struct.unpack_from("<II", image, optional + 96 + 2 * 8)
    if not size:
        raise Bad("no resources")
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", image, table + 40 * i) for i in range(sections)]

    def offset(address):
        for _, start, raw_size, raw in ((s[0], s[1], s[2], s[3]) for s in spans):
            if start <= address < start + raw_size:
                return raw + address - start
        raise Bad(f"address {address:#x} lies in no section")

    base = offset(rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", image, base + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, kinds in entries(0):
        for ident, idents in entries(kinds & 0x7FFFFFFF):
            for language, leaf in entries(idents & 0x7FFFFFFF):
                data_rva, data_size = struct.unpack_from("<II", image, base + leaf)
                start = offset(data_rva)
                found[(kind, ident, language)] = image[start:start + data_size]
    return found


def one(found, kind, ident, what):
    matches = [(language, data) for (k, i, language), data in found.items()
               if k == kind and i == ident]
    if len(matches) != 1:
        raise Bad(f"{what}: {len(matches)} resources, expected one")
    return matches[0]


def check_manifest(found):
    language, data = one(found, RT_MANIFEST, 1, "manifest")
    text = data.decode("utf-8")
    for needed in ('level="asInvoker"', "<dpiAware", ">true</dpiAware>"):
        if needed not in text:
            raise Bad(f"manifest: {needed} is missing")
    for name, guid in SUPPORTED_OS.items():
        if guid not in text:
            raise Bad(f"manifest: Windows {name} is not a supported OS")
    # Common Controls 6 would restyle every dialog and box of the program.
    if "Common-Controls" in text:
        raise Bad("manifest: asks for Common Controls")
    return language


def version_strings(data):
    """{name: value} of the version resource's string table, and its translation."""
    strings, translation = {}, None

    def walk(at, end):
        nonlocal translation
        while at < end:
            length, value_length, is_text = struct.unpack_from("<HHH", data, at)
            if length == 0:
                break
            key_end = at + 6
            while data[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = data[at + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if key in ("VS_VERSION_INFO", "StringFileInfo") or (
                    len(key) == 8 and not value_length):
                skip = value + (value_length if key == "VS_VERSION_INFO" else 0)
                walk((skip + 3) & ~3, at + length)
            elif key == "VarFileInfo":
                walk(value, at + length)
            elif key == "Translation":
                translation = struct.unpack_from("<HH", data, value)
            elif is_text:
                strings[key] = data[value:value + 2 * value_length].decode(
                    "utf-16-le").rstrip("\0")
            at = (at + length + 3) & ~3

    walk(0, len(data))
    return strings, translation


def fixed_info(data):
    """(file version, product version, file OS) of the version resource's fixed part."""
    at = (6 + 2 * len("VS_VERSION_INFO\0") + 3) & ~3
    fields = struct.unpack_from("<13I", data, at)
    if fields[0] != 0xFEEF04BD:
        raise Bad("version: no fixed file information")

    def numbers(high, low):
        return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    return numbers(fields[2], fields[3]), numbers(fields[4], fields[5]), fields[8]


def check_version(found, expected):
    language, data = one(found, RT_VERSION, 1, "version")
    strings, translation = version_strings(data)
    file_version, product_version, file_os = fixed_info(data)
    if file_os != VOS__WINDOWS32:
        raise Bad(f"version: file OS {file_os:#x}, expected {VOS__WINDOWS32:#x}")
    if expected:
        major, minor = (int(n) for n in expected.split("."))
        for name, numbers in (("file", file_version), ("product", product_version)):
            if numbers != (major, minor, 0, 0):
                raise Bad(f"version: {name} version {numbers}, expected {expected}")
        for name in ("FileVersion", "ProductVersion"):
            if strings.get(name) != f"V{expected}":
                raise Bad(f"version: {name} {strings.get(name)!r}, expected V{expected}")
    if translation != (LANG_JAPANESE, 932):
        raise Bad(f"version: translation {translation}, expected (0x411, 932)")
    for name in ("FileDescription", "LegalCopyright", "ProductVersion"):
        if not strings.get(name):
            raise Bad(f"version: no {name}")
    if "MIT" not in strings["LegalCopyright"]:
        raise Bad("version: the copyright does not name the licence")
    return language, strings


def check_icon_image(found, ident, size, image_id):
    """An image that every Windows since 95 draws: a bitmap, not PNG, of the
    size that the group says, with its mask (twice the height)."""
    _, data = one(found, RT_ICON, image_id, f"icon {ident}'s {size}-pixel image")
    if data[:4] == b"\x89PNG":
        raise Bad(f"icon {ident}: the {size}-pixel image is PNG, which Windows XP cannot read")
    header, width, height = struct.unpack_from("<Iii", data, 0)
    if header != 40 or (width, height) != (size, 2 * size):
        raise Bad(f"icon {ident}: the {size}-pixel image is a {width} x {height} bitmap "
                  f"with a {header}-byte header")


def check_icons(found):
    total = 0
    languages = set()
    for ident in ICON_IDS:
        language, group = one(found, RT_GROUP_ICON, ident, f"icon {ident}")
        languages.add(language)
        count = struct.unpack_from("<H", group, 4)[0]
        sizes = []
        for i in range(count):
            width, _, _, _, _, _, data_size, image_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            sizes.append(width or 256)
            total += data_size + 14
            check_icon_image(found, ident, width or 256, image_id)
        if sizes != ICON_SIZES:
            raise Bad(f"icon {ident}: images of {sizes} pixels, expected {ICON_SIZES}")
        total += 6
    return languages, total


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    path = sys.argv[1]
    expected = sys.argv[2] if len(sys.argv) == 3 else None
    try:
        with open(path, "rb") as f:
            found = resources(f.read())
        manifest_language = check_manifest(found)
        version_language, strings = check_version(found, expected)
        icon_languages, icon_bytes = check_icons(found)
        others = {language for (kind, _, language) in found
                  if kind != RT_MANIFEST} - {LANG_JAPANESE}
        if others or version_language != LANG_JAPANESE or icon_languages != {LANG_JAPANESE}:
            raise Bad(f"resources in languages {sorted(others)} besides Japanese")
        if manifest_language != 0:
            raise Bad(f"manifest in language {manifest_language:#x}, expected neutral")
    except (Bad, struct.error, UnicodeDecodeError) as error:
        sys.exit(f"{path}: {error}")
    print(f"{os.path.basename(path)}: manifest, version {strings['ProductVersion']} "
          f"\"{strings['FileDescription']}\" {strings['LegalCopyright']}, "
          f"{len(ICON_IDS)} icons at {'/'.join(map(str, ICON_SIZES))} px "
          f"({icon_bytes} bytes)")


if __name__ == "__main__":
    main()
