"""Scenarios of archive entries at the edges of what the archive library can reach: names
that differ only in letter case, which extraction by name cannot tell apart."""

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
