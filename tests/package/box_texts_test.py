#!/usr/bin/env python3
"""The user's guide cannot fall behind the program: every text and caption that a
message box of the program can show, as tools/box_texts.py reads them from the
sources, stands in the guide's table of messages."""
import importlib.util
import tempfile
import textwrap
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
spec = importlib.util.spec_from_file_location("box_texts", ROOT / "tools" / "box_texts.py")
box_texts = importlib.util.module_from_spec(spec)
spec.loader.exec_module(box_texts)

TABLE_HEADING = "■ メッセージの一覧"


def guide_table():
    lines = (ROOT / "docs" / "guide_ja.txt").read_text("utf-8").splitlines()
    start = lines.index(TABLE_HEADING)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("■")), len(lines))
    return "\n".join(lines[start:end])


class GuideTable(unittest.TestCase):
    def test_every_box_text_of_the_program_is_in_the_guide_table(self):
        texts = box_texts.box_texts()
        self.assertTrue(texts, "no box text found in the sources")
        table = guide_table()
        missing = [t for t in texts if t not in table]
        self.assertEqual(missing, [], f"box texts without a line in '{TABLE_HEADING}'")


class Extraction(unittest.TestCase):
    """The roads a text takes to a box in the program's own code."""

    def extract(self, files):
        with tempfile.TemporaryDirectory() as work:
            root = Path(work)
            for name, source in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(textwrap.dedent(source), "utf-8")
            return set(box_texts.box_texts(root))

    def test_texts_that_reach_a_box_and_those_that_do_not(self):
        found = self.extract({
            "app/boxes.cpp": """
                const char textShared[] = "共有の文";
                static const char textA[] = "長い方";
                static const char textB[] = "短い" "方";  // joined literals
                static const char name[] = "RONDELAY.MUTEX1";
                // A wrapper whose caption comes from its callers.
                int ShowBox(HWND owner, const char* text, const char* caption) {
                    WCHAR wide[64];
                    WidenText(caption, wide, 64);
                    return MessageBoxW(owner, text, wide, 0);
                }
                static void Fill(const char** step) {
                    if (Fails())
                        *step = "out(step)";
                }
                static void Local(HWND w, bool a) {
                    char text[64] = "始め(";
                    AppendText(text, sizeof text, a ? textA : textB);
                    CreateMutexA(nullptr, FALSE, name);
                    ShowBox(w, text, "題(LOCAL)");
                }
                static void Out(HWND w) {
                    const char* step = nullptr;
                    Fill(&step);
                    ShowBox(w, step, "題(OUT)");
                }
            """,
            "sources/deep.cpp": """
                static void Inner(HWND w, const char* caption) {
                    ShowBox(w, textShared, caption);
                }
                void Outer(HWND w, const char* caption) { Inner(w, caption); }
                void Caller(HWND w) {
                    Outer(w, "題(DEEP)");
                    SetWindowTextA(w, "題ではない");
                }
            """,
            "tests/host/test.cpp": """
                void T() { ShowBox(0, "試験の文", "試験"); }
            """,
        })
        self.assertEqual(found, {"共有の文", "長い方", "短い方", "始め(", "out(step)",
                                 "題(LOCAL)", "題(OUT)", "題(DEEP)"})


if __name__ == "__main__":
    unittest.main()
