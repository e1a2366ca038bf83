"""Scenarios of archive entries at the edges of what the archive library can reach: names
that differ only in letter case, which extraction by name cannot tell apart."""

from harness.session import windows_path
from scenarios_sequences import (check_numbers, check_temp_file, close_player, judge,
                                 make_archive, midifile, plays_of, position_while_playing, tune,
                                 wait_idle, wait_plays, wait_value)


def scenario_archive_entries_with_the_same_name(ctx):
    """An archive made by jlha holding A.MID, a.mid (a longer song) and B.MID, named on the
    command line: a.mid is not listed, since extraction by name always reaches A.MID, so it
    never plays and takes no position; A.MID and B.MID play as entries 1 and 2, each from
    its own bytes in the temporary file, and no box is shown."""
    songs = {1: midifile.build(tune(1), fmt=0), 2: midifile.build(tune(2, seconds=2.4), fmt=1),
             3: midifile.build(tune(3), fmt=0)}
    archive = make_archive(ctx, ctx.dir / "same.lzh",
                           [("A.MID", songs[1]), ("a.mid", songs[2]), ("B.MID", songs[3])])
    player = ctx.start_player(windows_path(archive), with_archive_library=True)
    wait_plays(ctx, 1)
    position_while_playing(ctx, 1, 1)
    check_temp_file(ctx, songs[1], "entry 1")
    wait_plays(ctx, 2)
    position_while_playing(ctx, 2, 2)
    check_temp_file(ctx, songs[3], "entry 2")
    wait_value(ctx, "CONTLINE", 0)
    wait_idle(ctx)
    ctx.drive("no-box")
    close_player(ctx, player)
    plays = plays_of(ctx.captured())
    check_numbers(plays, [1, 3])
    for play, name in zip(plays, ("A.MID", "B.MID")):
        judge(play, ctx.dir / "same_files" / name, name)
