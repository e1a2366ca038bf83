"""The one judge of a captured play, for every scenario and for tools/play.py.

It fails on what the player controls: which messages reached which port, all of them
(or, for a stopped song, the file's first ones and nothing long after the stop), in the
file's order, nothing on another port, the song's start after the command, GM System On
before the first note. The spacing of the messages is made by Wine's sequencer thread,
which a busy machine stretches: the judge prints the line fitted through the arrivals
and fails on timing only when the rate is grossly wrong."""

from dataclasses import dataclass, field

from . import capture
from .scenario import check as _check

# Measured with stress-ng on 8 of 15 cores while two suites ran their scenarios four
# or six at a time: over a second or more of song every rate stayed within 0.2 % of the
# file's; a busy machine has been seen to put a good play 1.4 % off. A wrong tempo map
# (the generated songs' tempo changes ignored) puts the rate 7 to 12 % off, and a wrong
# file mostly fails on its messages first. 5 % lies between, with room on both sides.
RATE_LIMIT = 0.05
# Below a second of song the jitter of some 15 ms says nothing about the rate.
RATE_SPAN_MS = 1000.0
# A stop reaches the sequencer through the player's window and Wine's MCI thread, and
# the messages due meanwhile still go out (the judge prints how late the last one came).
# Messages later than this after the stop command mean the song went on playing.
STOP_GRACE_MS = 3000.0
# The first message of a song comes within a second of the command on an idle
# machine; a start later than this means the song was not started by the command.
START_LIMIT_MS = 20000.0

GM_ON = bytes.fromhex("f07e7f0901f7")


@dataclass
class Play:
    """One opening of a port, as the capture shows it: from "open" to "close"."""
    device: int
    opened: capture.Event
    closed: capture.Event = None
    messages: list = field(default_factory=list)   # channel messages
    long: list = field(default_factory=list)       # System Exclusive


def plays_of(events):
    """Every opening of every port in the order of the openings."""
    plays, current = [], {}
    for e in events:
        if e.word == "open":
            current[e.device] = Play(e.device, e)
            plays.append(current[e.device])
        elif e.device in current:
            play = current[e.device]
            if e.word == "close":
                play.closed = e
                del current[e.device]
            elif e.word == "data" and e.data and 0x80 <= e.data[0] < 0xF0:
                play.messages.append(e)
            elif e.word == "data" and e.data[:1] == b"\xf0":
                play.long.append(e)
    return plays


def song_plays(events):
    """The openings that carried channel messages: the sequencer's, not a reset's."""
    return [p for p in plays_of(events) if p.messages]


def _stopped_want(want, got, label):
    """The part of `want` that a song stopped after len(got) messages must have sent.
    The stop may fall between messages of one instant, which may come in any order: the
    last instant only has to hold what arrived of it."""
    _check(1 <= len(got) < len(want),
           f"{label}: {len(got)} of {len(want)} messages arrived; a stopped song has fewer")
    last = len(got)
    first = next(i for i in range(last) if abs(want[i][0] - want[last - 1][0]) < 1e-6)
    group = sorted(data for ms, data in want if abs(ms - want[last - 1][0]) < 1e-6)
    rest = sorted(e.data for e in got[first:])
    _check(all(rest.count(d) <= group.count(d) for d in rest),
           f"{label}: the last messages {[d.hex(' ') for d in rest]} are not of the "
           f"instant {want[last - 1][0]:.1f} ms")
    return want[:first] + [(want[last - 1][0], e.data) for e in got[first:]]


def timing(want, got):
    """The line fitted through the arrivals against the file's times, or None for
    fewer than two messages."""
    if len(got) < 2:
        return None
    return capture.fit_line([ms for ms, _ in want[:len(got)]], [e.tick for e in got])


def timing_text(fit, want):
    if fit is None:
        return "too few messages for a timing fit"
    span = want[fit.count - 1][0] - want[0][0]
    return (f"{fit.count} messages over {span / 1000:.1f} s, rate {fit.rate:.4f}, "
            f"worst distance {fit.worst:.1f} ms")


def timing_problem(fit, want):
    """None unless the rate is grossly off over a span long enough to tell."""
    if fit is None or want[fit.count - 1][0] - want[0][0] < RATE_SPAN_MS:
        return None
    if abs(fit.rate - 1.0) > RATE_LIMIT:
        return f"rate {fit.rate:.4f} is off by more than {RATE_LIMIT:.0%}: not the file's timing"
    return None


def judge(want, got, label, whole=True, stopped_ms=None):
    """`got` (capture events of one port) holds the messages of `want` ([(ms, bytes)]
    from the file): all of them in order, or with whole=False the first ones, none
    later than STOP_GRACE_MS after `stopped_ms` (a CLOCK_MONOTONIC_RAW time) when
    given. Prints the timing fit; returns it."""
    if not whole:
        want = _stopped_want(want, got, label)
        if stopped_ms is not None:
            late = got[-1].tick - stopped_ms
            print(f"{label}: the last message came {late:.0f} ms after the stop command")
            _check(late <= STOP_GRACE_MS,
                   f"{label}: a message came {late:.0f} ms after the stop: the song went on")
    problem = capture.same_order(want, got)
    _check(problem is None, f"{label}: {problem}")
    fit = timing(want, got)
    print(f"{label}: {timing_text(fit, want)}")
    problem = timing_problem(fit, want)
    _check(problem is None, f"{label}: {problem}")
    return fit


def judge_play(play, want, events, label, whole=True, stopped_ms=None):
    """judge() of one play, and no channel message of the capture on another port."""
    others = [e for e in capture.channel_data(events) if e.device != play.device]
    _check(not others, f"{label}: channel messages reached ports "
           f"{sorted({e.device for e in others})} besides {play.device}")
    return judge(want, play.messages, label, whole, stopped_ms)


def check_start(play, command_ms, label, limit_ms=START_LIMIT_MS):
    """The song's first message came after the command, and not absurdly late."""
    start = play.messages[0].tick - command_ms
    print(f"{label}: first message {start:.0f} ms after the command")
    _check(start > 0, f"{label}: the first message came {-start:.0f} ms before the command")
    _check(start <= limit_ms, f"{label}: the first message came {start:.0f} ms after the "
           f"command, later than {limit_ms:.0f} ms")
    return start


def check_reset(events, device, song_play, label, copies=1):
    """GM System On went to `device` alone, `copies` times, in openings of that port
    that were closed again before the song's own opening, so before its first note."""
    resets = [p for p in plays_of(events) if p.long]
    _check(resets, f"{label}: no GM System On reached a port")
    _check(all(p.device == device for p in resets),
           f"{label}: GM System On reached ports {[p.device for p in resets]}, not {device}")
    sent = [e.data for p in resets for e in p.long]
    _check(sent == [GM_ON] * copies,
           f"{label}: {[d.hex(' ') for d in sent]} was sent, not GM System On x{copies}")
    for p in resets:
        _check(not p.messages, f"{label}: the reset's opening carried channel messages")
        _check(p.closed is not None and p.closed.tick <= song_play.opened.tick,
               f"{label}: the reset's port was not closed before the song opened it")
    _check(resets[-1].long[-1].tick <= song_play.messages[0].tick,
           f"{label}: GM System On came after the song's first message")
