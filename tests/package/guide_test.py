#!/usr/bin/env python3
"""The user's guide as the package ships it reads right in a CP932 viewer: CRLF line
ends only, every byte a character of code page 932; and the conversion refuses what
CP932 cannot write instead of putting a stand-in there."""
import importlib.util
import re
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
TOOL = ROOT / "tools" / "make_package.py"

spec = importlib.util.spec_from_file_location("make_package", TOOL)
make_package = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make_package)


def cp932_faults(data):
    """Where the bytes leave code page 932, as (offset, reason); its own reading of the
    code page, not the codec's, which lets the user-defined area and 80, A0, FD to FF
    through as private characters."""
    faults = []
    i = 0
    while i < len(data):
        b = data[i]
        if 0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC:
            if i + 1 >= len(data) or not (0x40 <= data[i + 1] <= 0x7E or
                                          0x80 <= data[i + 1] <= 0xFC):
                faults.append((i, "lead byte without a trail byte"))
            elif 0xF0 <= b <= 0xF9:
                faults.append((i, "user-defined character"))
            else:
                try:
                    data[i:i + 2].decode("cp932")
                except UnicodeDecodeError:
                    faults.append((i, "unassigned double-byte code"))
            i += 2
            continue
        if b in (0x0D, 0x0A) or 0x20 <= b <= 0x7E or 0xA1 <= b <= 0xDF:
            i += 1
            continue
        faults.append((i, f"byte {b:02X}"))
        i += 1
    return faults


def line_end_faults(data):
    faults = []
    for i, b in enumerate(data):
        if b == 0x0A and (i == 0 or data[i - 1] != 0x0D):
            faults.append((i, "LF without CR"))
        if b == 0x0D and (i + 1 == len(data) or data[i + 1] != 0x0A):
            faults.append((i, "CR without LF"))
    return faults


class ShippedGuide(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as work:
            out = Path(work) / "RONDELAY.TXT"
            subprocess.run([sys.executable, str(TOOL), "--guide", str(out)], check=True)
            cls.data = out.read_bytes()

    def test_crlf_line_ends_only(self):
        self.assertEqual(line_end_faults(self.data), [])
        self.assertTrue(self.data.endswith(b"\r\n"))

    def test_every_byte_is_a_character_of_cp932(self):
        self.assertEqual(cp932_faults(self.data), [])

    def test_the_text_is_the_guide_in_japanese(self):
        # The bytes of a known heading, so that a wrong code page cannot pass.
        self.assertIn(b"\x81\xa1 RONDELAY \x82\xc6\x82\xcd\r\n", self.data)  # ■ RONDELAY とは
        text = self.data.decode("cp932")
        self.assertEqual(text.replace("\r\n", "\n"), make_package.GUIDE.read_text("utf-8"))
        for needed in ("HKEY_CURRENT_USER\\Software\\TALVIK\\RONDELAY", "レジストリの削除",
                       "/c", "/w", "UNLHA32.DLL", "MIT"):
            self.assertIn(needed, text)


class OneStory(unittest.TestCase):
    """The guide names the project's version (the resources take theirs from it, and the
    win32 build checks them); the About box, the version resource, the licence and the
    guide name one copyright."""

    def setUp(self):
        self.rc = (ROOT / "resources" / "rondelay.rc").read_text("utf-8")

    def test_the_guide_names_the_project_version(self):
        version = make_package.version()
        head = make_package.GUIDE.read_text("utf-8").splitlines()[:5]
        self.assertTrue(any(f"RONDELAY V{version} " in line for line in head), head)
        history = make_package.GUIDE.read_text("utf-8").split("■ 履歴")[1]
        self.assertIn(f"V{version} ", history)

    def test_the_about_box_names_the_copyright_of_the_licence_and_the_licence(self):
        about = re.search(r'CONTROL "\(C\) ?(\d{4}) ([^",]+), MIT"', self.rc)
        self.assertIsNotNone(about, "no copyright and licence line in the About box")
        year, holder = about.groups()
        self.assertIn(f'VALUE "LegalCopyright", "(C) {year} {holder}. MIT License."', self.rc)
        licence = make_package.LICENSE.read_text("ascii")
        self.assertTrue(licence.startswith("MIT License\n"))
        self.assertIn(f"Copyright (C) {year} {holder}\n", licence)
        self.assertIn(f"(C) {year} {holder}", make_package.GUIDE.read_text("utf-8"))


class Conversion(unittest.TestCase):
    def convert(self, text, encoding="cp932"):
        with tempfile.TemporaryDirectory() as work:
            source = Path(work) / "guide.txt"
            source.write_text(text, "utf-8")
            return make_package.windows_text(source, encoding)

    def test_lines_end_in_crlf_and_the_last_one_too(self):
        self.assertEqual(self.convert("一\n二"), "一\r\n二\r\n".encode("cp932"))

    def test_refuses_what_cp932_has_no_character_for(self):
        cases = {
            "wave dash U+301C": "〜",
            "em dash U+2014": "—",
            "hangul": "한",
            "emoji": "\U0001F3B5",
            "private use (CP932's user-defined area)": "\ue000",
            "C1 control (CP932 byte 80)": "\x80",
            "escape": "\x1b",
            "carriage return inside a line": "a\rb",
        }
        for what, text in cases.items():
            with self.subTest(what), self.assertRaises(SystemExit):
                self.convert(f"行\n{text}\n")

    def test_the_licence_is_plain_ascii(self):
        with self.assertRaises(SystemExit):
            self.convert("© 2026\n", "ascii")


if __name__ == "__main__":
    unittest.main()
