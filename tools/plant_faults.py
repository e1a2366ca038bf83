#!/usr/bin/env python3
"""A check of the checker: plants small faults in the program, one at a time, and
tells which of them the explorer finds, and after how many schedules.

    python3 tools/plant_faults.py [--schedules N] [--processes P] [--limit SECONDS]
                                  [--only ID,ID...] [--host-tests] [--keep] [-j JOBS]
    python3 tools/plant_faults.py --list     the faults, one line each
    python3 tools/plant_faults.py --check    only whether every fault still fits the code

The faults are in tools/planted_faults.txt: an id, what the user would see wrong, a
file and an exact text to replace with another. A fault whose text is not found
exactly once in its file is reported as not fitting, and the run fails.

The tool copies the tree as it is (with uncommitted changes, without build/) into
build/planted/src, builds only the release explorer there and runs it on the
unchanged copy first: a finding there makes every score meaningless, so the tool
says so and stops. Then, for each fault, it plants the fault in the copy, rebuilds
incrementally, runs rondelay-explore 1 N P (N = 1,000,000 and P = 14 unless told)
and stops at its first finding; runs over seeds before it then find the first
failing seed exactly, and the explorer's --trace of that seed gives the finding's
text. A run in which one worker process is still busy long after the others have
finished their equal shares, or that outlives the limit (ten times the clean run,
at least 300 s), is in a schedule that never ends: it is killed with its process
group and counts as "not found (hung)". With --host-tests
each fault also meets the hand-written host tests (ctest -L host, without the
explorer's own seed shards), built in the copy with the host preset.

It prints a line per fault as it goes, then a table (id, found or not, the first
seed that found it, which is the number of schedules it took, the finding), the
score (found / planted, and the share), and the whole run's time. The copy is
removed at the end unless --keep is given; a kept copy is brought up to date
file by file, so the next run rebuilds only what changed.

It is a tool for measuring the explorer, not a test of the test command.
"""

import argparse
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FAULTS_FILE = ROOT / "tools" / "planted_faults.txt"
SCRATCH = ROOT / "build" / "planted"
EXPLORER = Path("build") / "release" / "tests" / "explore" / "rondelay-explore"
# The explorer's own seed shards inside the host tests: without them the host
# tests are the hand-written ones alone.
EXPLORER_SHARDS = r"^Seeds/Explorer\."
HOST_TEST_LIMIT = 120  # seconds for one host test
HOST_RUN_LIMIT = 1800  # seconds for all of them


# --- The fault list -------------------------------------------------------------------

@dataclass
class Fault:
    id: str
    sees: str = ""
    file: str = ""
    old: str = ""
    new: str = ""
    line: int = 0  # where it starts in the fault list


def parse_faults(text):
    """The faults of the list; raises ValueError naming the line of a malformed one."""
    faults, fault, part = [], None, None
    lines = {"old": [], "new": []}

    def finish():
        if fault is None:
            return
        fault.old, fault.new = "\n".join(lines["old"]), "\n".join(lines["new"])
        for name in ("sees", "file", "old"):
            if not getattr(fault, name):
                raise ValueError(f"line {fault.line}: fault {fault.id} has no {name}")
        if fault.old == fault.new:
            raise ValueError(f"line {fault.line}: fault {fault.id} changes nothing")
        faults.append(fault)

    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("fault "):
            finish()
            fault, part = Fault(id=line[6:].strip(), line=number), None
            lines = {"old": [], "new": []}
        elif fault is not None and line.startswith("|") and part:
            lines[part].append(line[1:])
        elif fault is not None and line in ("old:", "new:"):
            part = line[:-1]
        elif fault is not None and line.startswith(("sees: ", "file: ")):
            setattr(fault, line[:4], line[6:].strip())
            part = None
        elif line.strip() and not line.startswith("#"):
            raise ValueError(f"line {number}: not understood: {line!r}")
    finish()
    ids = [f.id for f in faults]
    for i in sorted(set(ids)):
        if ids.count(i) > 1:
            raise ValueError(f"fault {i} is listed {ids.count(i)} times")
    return faults


def misfit(fault, tree):
    """Why the fault does not fit the tree, or None when its text occurs exactly once."""
    path = tree / fault.file
    if not path.is_file():
        return f"{fault.file} does not exist"
    found = path.read_text(encoding="utf-8").count(fault.old)
    if found != 1:
        return f"its old text occurs {found} times in {fault.file}"
    return None


# --- The scratch copy ------------------------------------------------------------------

def source_files():
    """The tree's files as they are now, tracked or new, without what git ignores."""
    out = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z", "-co", "--exclude-standard"],
                         check=True, capture_output=True).stdout
    return [name for name in out.decode("utf-8", "surrogateescape").split("\0") if name]


def sync_copy(copy):
    """Brings the copy up to the tree; a file whose bytes are the same keeps its time,
    so that a kept build folder rebuilds only what changed."""
    written = 0
    for name in source_files():
        source = ROOT / name
        if not source.is_file():
            continue  # deleted in the working tree
        target = copy / name
        data = source.read_bytes()
        if target.is_file() and target.read_bytes() == data:
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data)
        shutil.copymode(source, target)
        written += 1
    return written


def step(command, cwd, what):
    """Runs a build step; on failure prints its output's end and returns False."""
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, errors="replace")
    if result.returncode != 0:
        tail = (result.stdout + result.stderr).strip().splitlines()[-25:]
        print(f"  {what} failed:\n    " + "\n    ".join(tail), flush=True)
    return result.returncode == 0


def build_explorer(copy, jobs):
    return step(["cmake", "--build", "--preset", "release", "--target", "rondelay-explore",
                 "-j", str(jobs)], copy, "building the explorer")


def build_host(copy, jobs):
    return step(["cmake", "--build", "--preset", "host", "-j", str(jobs)], copy,
                "building the host tests")


# --- Running the explorer ----------------------------------------------------------------

@dataclass
class Run:
    seeds: list = field(default_factory=list)  # the seeds of the findings seen
    died: bool = False  # a process of the explorer died: a crash is a finding too
    hung: bool = False
    seconds: float = 0.0
    summary: str = ""


FINDING_IN_REPLAY = re.compile(r"^finding: ")
SEED_LINE = re.compile(r"^seed (\d+)$")
SEED_WITH_FINDING = re.compile(r"^seed (\d+): ")
TOTAL = re.compile(r"^findings: (\d+)(.*)$")
# A worker still busy this many times as long as the first one to finish took,
# and some seconds more, is in a schedule that does not end.
STRAGGLER_FACTOR = 3
STRAGGLER_GRACE = 10.0


def kill(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def running_workers(pid):
    """How many of the explorer's worker processes still run; None when the system
    does not tell."""
    try:
        children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    except OSError:
        return None
    running = 0
    for child in children:
        try:
            state = Path(f"/proc/{child}/stat").read_text().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        running += state != "Z"
    return running


def run_explorer(explorer, first, count, processes, limit):
    """Seeds first to first + count - 1; stops at the first finding, at the limit, or
    when a worker is still busy long after another has finished its equal share: a
    schedule that never ends."""
    run = Run()
    began = time.monotonic()
    process = subprocess.Popen([str(explorer), str(first), str(count), str(processes)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               start_new_session=True)
    selector = selectors.DefaultSelector()
    selector.register(process.stdout, selectors.EVENT_READ)
    pending, seed, total = b"", None, None
    most, first_done, looked = 0, None, 0.0
    try:
        while True:
            elapsed = time.monotonic() - began
            if elapsed - looked >= 1.0:
                looked = elapsed
                running = running_workers(process.pid)
                if running is not None:
                    most = max(most, running)
                    if first_done is None and running < most:
                        first_done = elapsed
                    if first_done is not None and running > 0 and \
                            elapsed > STRAGGLER_FACTOR * first_done + STRAGGLER_GRACE:
                        run.hung = True
                        break
            left = limit - elapsed
            if left <= 0:
                run.hung = True
                break
            if not selector.select(timeout=min(left, 1.0)):
                continue
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for raw in lines:
                line = raw.decode("utf-8", "replace")
                if m := SEED_LINE.match(line):
                    seed = int(m.group(1))
                elif m := SEED_WITH_FINDING.match(line):
                    run.seeds.append(int(m.group(1)))
                elif FINDING_IN_REPLAY.match(line) and seed is not None:
                    run.seeds.append(seed)
                elif m := TOTAL.match(line):
                    total = m
                    run.summary = line
            if run.seeds:
                break
    finally:
        selector.close()
        kill(process)
        run.seconds = time.monotonic() - began
    if not run.seeds and not run.hung:
        # No summary at all: the explorer itself ended early.
        run.died = total is None or "died" in total.group(2)
        if total is not None and int(total.group(1)) > 0 and not run.died:
            raise RuntimeError("the explorer reports findings in a form this tool does not read: "
                               + run.summary)
    return run


@dataclass
class Hunt:
    seed: int = 0  # the first failing seed; 0 for none
    crash: bool = False
    hung: bool = False
    runs: int = 0
    seconds: float = 0.0


def first_failure(explorer, first, last, processes, limit, hunt):
    """The first failing seed of first..last into hunt: a run stops at its first finding,
    and the seeds before that finding are run again until a run of them is clean."""
    run = run_explorer(explorer, first, last - first + 1, processes, limit)
    hunt.runs += 1
    hunt.seconds += run.seconds
    if run.seeds:
        seed = min(run.seeds)
        if seed > first:
            first_failure(explorer, first, seed - 1, processes, limit, hunt)
            if hunt.seed:
                return
            hunt.hung = False  # a hang before the finding does not hide it
        hunt.seed = seed
        return
    if run.hung:
        hunt.hung = True
        return
    if run.died:
        # Halves until the seed that kills its process is alone.
        if first == last:
            hunt.seed, hunt.crash = first, True
            return
        middle = (first + last) // 2
        first_failure(explorer, first, middle, processes, limit, hunt)
        if not hunt.seed and not hunt.hung:
            first_failure(explorer, middle + 1, last, processes, limit, hunt)


def finding_of(explorer, seed, limit):
    """The finding of one seed, from the explorer's replay of it."""
    try:
        result = subprocess.run([str(explorer), "--trace", str(seed)], capture_output=True,
                                timeout=limit, start_new_session=True)
    except subprocess.TimeoutExpired:
        return "(its replay does not end)"
    if result.returncode < 0:
        return f"the explorer died of signal {-result.returncode}"
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if FINDING_IN_REPLAY.match(line):
            return line[len("finding: "):]
    return "(its replay shows no finding)"


# --- Host tests ---------------------------------------------------------------------------

def run_host_tests(copy, jobs):
    """The hand-written host tests: (caught, what failed). A test that hangs is stopped
    at ctest's timeout and fails."""
    command = ["ctest", "--test-dir", "build/host", "-L", "host", "-E", EXPLORER_SHARDS,
               "-j", str(jobs), "--timeout", str(HOST_TEST_LIMIT)]
    process = subprocess.Popen(command, cwd=copy, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        out, _ = process.communicate(timeout=HOST_RUN_LIMIT)
    except subprocess.TimeoutExpired:
        kill(process)
        return True, "ctest did not end"
    text = out.decode("utf-8", "replace")
    failed = re.findall(r"^\s*\d+ - (\S+) \((.*?)\)", text.split("The following tests FAILED:")[-1],
                        re.M) if "The following tests FAILED:" in text else []
    if process.returncode == 0:
        return False, ""
    if not failed:
        return True, "ctest failed: " + (text.strip().splitlines() or [""])[-1]
    names = ", ".join(f"{name} ({why})" if why != "Failed" else name for name, why in failed[:3])
    return True, f"{len(failed)} failed: {names}" + (", ..." if len(failed) > 3 else "")


# --- The run ----------------------------------------------------------------------------------

@dataclass
class Result:
    fault: Fault
    status: str  # found, not found, not found (hung), does not fit, does not build
    hunt: Hunt = None
    finding: str = ""
    host: str = ""


def plant(copy, fault):
    """Plants the fault in the copy; returns the file's original text."""
    path = copy / fault.file
    original = path.read_text(encoding="utf-8")
    if original.count(fault.old) != 1:
        raise RuntimeError(f"{fault.id}: the copy's {fault.file} differs from the tree")
    path.write_text(original.replace(fault.old, fault.new), encoding="utf-8")
    return original


def duration(seconds):
    return f"{int(seconds // 60)} min {seconds % 60:.0f} s" if seconds >= 60 else f"{seconds:.1f} s"


def print_table(results, host_tests):
    print("\nfault                          explorer           first seed  finding")
    for r in results:
        seed = str(r.hunt.seed) if r.hunt and r.hunt.seed else "-"
        print(f"{r.fault.id:<30} {r.status:<18} {seed:>10}  {r.finding}")
        if host_tests and r.host:
            print(f"{'':<30} host tests: {r.host}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--schedules", type=int, default=1000000, help="seeds 1 to N")
    parser.add_argument("--processes", type=int, default=14)
    parser.add_argument("--limit", type=float, default=0,
                        help="seconds a run may take (default: 10 x the clean run, at least 300)")
    parser.add_argument("--only", default="", help="comma-separated fault ids")
    parser.add_argument("--host-tests", action="store_true",
                        help="run each fault against the hand-written host tests too")
    parser.add_argument("--keep", action="store_true", help="keep the copy and its builds")
    parser.add_argument("-j", "--jobs", type=int, default=8, help="build jobs")
    parser.add_argument("--list", action="store_true", help="print the faults and stop")
    parser.add_argument("--check", action="store_true",
                        help="only check that every fault fits the code")
    args = parser.parse_args()

    faults = parse_faults(FAULTS_FILE.read_text(encoding="utf-8"))
    if args.only:
        wanted = args.only.split(",")
        unknown = [i for i in wanted if i not in {f.id for f in faults}]
        if unknown:
            sys.exit(f"plant_faults: no such fault: {', '.join(unknown)}")
        faults = [f for f in faults if f.id in wanted]
    if args.list:
        for f in faults:
            print(f"{f.id:<30} {f.file:<24} {f.sees}")
        return 0

    misfits = {f.id: why for f in faults if (why := misfit(f, ROOT))}
    for f in faults:
        if f.id in misfits:
            print(f"plant_faults: fault {f.id} does not fit: {misfits[f.id]}", file=sys.stderr)
    if args.check:
        print(f"{len(faults) - len(misfits)} of {len(faults)} faults fit the code")
        return 1 if misfits else 0

    began = time.monotonic()
    copy = SCRATCH / "src"
    copy.mkdir(parents=True, exist_ok=True)
    results = []
    try:
        print(f"copying the tree: {sync_copy(copy)} files written", flush=True)
        if not step(["cmake", "--preset", "release"], copy, "configuring the release build"):
            return 2
        if args.host_tests and not step(["cmake", "--preset", "host"], copy,
                                        "configuring the host build"):
            return 2
        if not build_explorer(copy, args.jobs):
            return 2
        explorer = copy / EXPLORER

        # The unchanged tree first: a finding there makes the score meaningless.
        clean = run_explorer(explorer, 1, args.schedules, args.processes,
                            args.limit or 24 * 3600)
        print(f"unchanged tree: {clean.summary or 'no summary'} ({duration(clean.seconds)})",
              flush=True)
        if clean.seeds or clean.died or clean.hung:
            what = (f"a finding at seed {min(clean.seeds)}" if clean.seeds
                    else "a dead process" if clean.died else "a run that did not end")
            print(f"plant_faults: the unchanged tree gives {what}: a score would mean "
                  "nothing. Stopping.")
            return 2
        limit = args.limit or max(300.0, 10 * clean.seconds)
        if args.host_tests:
            if not build_host(copy, args.jobs):
                return 2
            caught, why = run_host_tests(copy, args.jobs)
            if caught:
                print(f"plant_faults: the host tests fail on the unchanged tree ({why}). "
                      "Stopping.")
                return 2

        for number, fault in enumerate(faults, 1):
            print(f"[{number}/{len(faults)}] {fault.id}: {fault.sees}", flush=True)
            if fault.id in misfits:
                results.append(Result(fault, "does not fit", finding=misfits[fault.id]))
                continue
            original = plant(copy, fault)
            try:
                if not build_explorer(copy, args.jobs):
                    results.append(Result(fault, "does not build"))
                    continue
                hunt = Hunt()
                first_failure(explorer, 1, args.schedules, args.processes, limit, hunt)
                if hunt.seed:
                    finding = finding_of(explorer, hunt.seed, limit)
                    if hunt.crash:
                        finding = "a process of the explorer died: " + finding
                    result = Result(fault, "found", hunt, finding)
                else:
                    result = Result(fault, "not found (hung)" if hunt.hung else "not found", hunt)
                if args.host_tests:
                    if build_host(copy, args.jobs):
                        caught, why = run_host_tests(copy, args.jobs)
                        result.host = ("caught: " + why) if caught else "not caught"
                    else:
                        result.host = "does not build"
                results.append(result)
                print(f"  {result.status}"
                      + (f" at seed {hunt.seed}: {result.finding}" if hunt.seed else "")
                      + f" ({hunt.runs} runs, {duration(hunt.seconds)})"
                      + (f"; host tests: {result.host}" if result.host else ""), flush=True)
            finally:
                (copy / fault.file).write_text(original, encoding="utf-8")
    except KeyboardInterrupt:
        print("\nplant_faults: interrupted", file=sys.stderr)
        return 130
    finally:
        if not args.keep:
            shutil.rmtree(SCRATCH, ignore_errors=True)

    print_table(results, args.host_tests)
    planted = [r for r in results if r.status not in ("does not fit", "does not build")]
    found = [r for r in planted if r.status == "found"]
    share = 100.0 * len(found) / len(planted) if planted else 0.0
    print(f"\nscore: the explorer alone found {len(found)} of {len(planted)} planted faults "
          f"({share:.0f} %) within {args.schedules:,} schedules")
    if args.host_tests:
        caught = [r for r in planted if r.host.startswith("caught")]
        print(f"       the hand-written host tests caught {len(caught)} of {len(planted)}")
    broken = [r for r in results if r not in planted]
    if broken:
        print(f"       not planted: "
              + ", ".join(f"{r.fault.id} ({r.status})" for r in broken))
    print(f"the whole run took {duration(time.monotonic() - began)}")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
