"""Scenarios of archive entries at the edges of what the archive library can reach: names
that differ only in letter case, which extraction by name cannot tell apart, names that
other code pages wrote, and headers of a maker that stores no data CRC."""

import struct
import subprocess

from harness.scenario import check
from scenarios_sequences import check_temp_file, make_archive, midifile, play_archive_through, tune


def scenario_archive_entries_with_the_same_name(ctx):
    """An archive made by jlha holding A.MID, a.mid (a longer song) and B.MID, named on the
    command line: a.mid is not listed, since extraction by name always reaches A.MID, so it
    never plays and takes no position; A.MID and B.MID play as entries 1 and 2, each from
    its own bytes in the temporary file, and no box is shown."""
    songs = {1: midifile.build(tune(1), fmt=0), 2: midifile.build(tune(2, seconds=2.4), fmt=1),
             3: midifile.build(tune(3), fmt=0)}
    archive = make_archive(ctx, ctx.dir / "same.lzh",
                           [("A.MID", songs[1]), ("a.mid", songs[2]), ("B.MID", songs[3])])
    entries = {1: songs[1], 2: songs[3]}
    play_archive_through(ctx, archive, ["A.MID", "B.MID"], [1, 3],
                         lambda n: check_temp_file(ctx, entries[n], f"entry {n}"))


def crc16(data):
    """CRC-16/ARC, as LZH archives check their data."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def stored_archive(ctx, archive, entries, without_crc=()):
    """Makes `archive` at level 0 from (file, stored name bytes, song bytes) triples, each
    entry stored (-lh0-) under exactly its name bytes, as a maker of another code page writes
    it; the files named in `without_crc` get the header of the maker that stores no data CRC
    (20 bytes and the name). The songs are also written as files of `<archive>_files` for the
    judge. Another reader must print the same bytes: lhasa, or bsdtar where a header has no
    CRC, at which lhasa stops."""
    folder = ctx.dir / (archive.stem + "_files")
    folder.mkdir(parents=True, exist_ok=True)
    out = bytearray()
    for file, name, data in entries:
        (folder / file).write_bytes(data)
        crc = b"" if file in without_crc else struct.pack("<H", crc16(data))
        body = (b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0x4A210000, 0x20, 0,
                                       len(name)) + name + crc)
        out += bytes([len(body), sum(body) & 0xFF]) + body + data
    out += b"\0"
    archive.write_bytes(bytes(out))
    reader = ["bsdtar", "-xOf"] if without_crc else ["lhasa", "pq"]
    printed = subprocess.run(reader + [str(archive)], capture_output=True, timeout=60).stdout
    check(printed == b"".join(data for _, _, data in entries),
          f"{reader[0]} does not print the archive's entries")
    return archive


def scenario_archive_entries_named_in_other_code_pages(ctx):
    """An archive whose entry names other code pages wrote, named on the command line: 曲.MID
    in GBK (C7 FA: a CP932 lead byte right before the "."), 歌.MID in UTF-8 (E6 AD 8C, the
    same), then README.TXT and ソ表.MID in CP932. The three songs play in turn, each from its
    own bytes in the temporary file, and no box is shown."""
    songs = {n: midifile.build(tune(n), fmt=0) for n in (1, 2, 3)}
    archive = stored_archive(ctx, ctx.dir / "code_pages.lzh", [
        ("gbk.mid", "曲.MID".encode("gbk"), songs[1]),
        ("utf8.mid", "歌.MID".encode("utf-8"), songs[2]),
        ("readme.txt", b"README.TXT", b"not a song\r\n"),
        ("cp932.mid", "ソ表.MID".encode("cp932"), songs[3]),
    ])
    play_archive_through(ctx, archive, ["gbk.mid", "utf8.mid", "cp932.mid"], [1, 2, 3],
                         lambda n: check_temp_file(ctx, songs[n], f"entry {n}"))


def scenario_archive_entries_without_a_crc(ctx):
    """An archive of a maker whose level-0 headers store no data CRC, beside an entry that
    stores one, named on the command line: the three songs play in turn, each from its own
    bytes in the temporary file, and no box is shown."""
    songs = {n: midifile.build(tune(n), fmt=0) for n in (1, 2, 3)}
    archive = stored_archive(ctx, ctx.dir / "no_crc.lzh", [
        ("a.mid", b"A.MID", songs[1]),
        ("b.mid", b"B.MID", songs[2]),
        ("c.mid", b"C.MID", songs[3]),
    ], without_crc=("a.mid", "c.mid"))
    play_archive_through(ctx, archive, ["a.mid", "b.mid", "c.mid"], [1, 2, 3],
                         lambda n: check_temp_file(ctx, songs[n], f"entry {n}"))
