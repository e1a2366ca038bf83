#!/usr/bin/env python3
"""Every text that the program's message boxes can show, read from its sources.

    box_texts.py [ROOT]     prints the texts and captions, one a line

A box is a call of MessageBoxA or MessageBoxW. A function that hands one of its
parameters on to a box's text or caption is a box of its own at that parameter,
and so on up to the calls that give the literals: the texts are the string
literals and named constants that reach a text or caption that way, through
parameters, locals filled from them (any call that takes the local takes its
other arguments into it) and out-parameters (*step = "..."). What the system
adds (FormatMessage's and the sequencer's texts, file names) is not in the
sources; its box is known by its caption.
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# Test code, host tools and the seam to the system show no box of the program.
NOT_PROGRAM = ("tests", "tools", "platform", "build", "cmake", "dist", ".git")
SEEDS = {"MessageBoxA": {1, 2}, "MessageBoxW": {1, 2}}
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "case", "do", "else", "nullptr",
            "NULL", "TRUE", "FALSE", "true", "false"}

TOKEN = re.compile(r'''
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|L|u|U)?"(?:\\.|[^"\\\n])*")
  | (?P<char>'(?:\\.|[^'\\\n])*')
  | (?P<name>[A-Za-z_]\w*)
  | (?P<number>\d[\w.]*)
  | (?P<op>->|::|&&|\|\||[^\s\w])
''', re.S | re.X)


def unquote(literal):
    body = literal[literal.index('"') + 1:-1]
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(
        m.group(1), m.group(1)), body)


def tokens(source):
    """(kind, value) pairs, comments dropped, adjacent literals joined."""
    out = []
    for match in TOKEN.finditer(source):
        kind = match.lastgroup
        if kind in ("comment", "char"):
            continue
        value = match.group()
        if kind == "string":
            value = unquote(value)
            if out and out[-1][0] == "string":
                out[-1] = ("string", out[-1][1] + value)
                continue
        out.append((kind, value))
    return out


def closing(toks, i):
    """The index of the bracket that closes the one at i."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    opener, closer, depth = toks[i][1], pairs[toks[i][1]], 0
    for j in range(i, len(toks)):
        if toks[j] == ("op", opener):
            depth += 1
        elif toks[j] == ("op", closer):
            depth -= 1
            if depth == 0:
                return j
    return len(toks) - 1


def split_args(toks):
    """The comma-separated parts of a bracket's inside."""
    parts, depth, current = [], 0, []
    for tok in toks:
        if tok[0] == "op" and tok[1] in "([{":
            depth += 1
        elif tok[0] == "op" and tok[1] in ")]}":
            depth -= 1
        if tok == ("op", ",") and depth == 0:
            parts.append(current)
            current = []
        else:
            current.append(tok)
    if current:
        parts.append(current)
    return parts


def param_name(part):
    names = [v for k, v in part if k == "name"]
    if "=" in [v for _, v in part]:
        names = [v for k, v in part[:[v for _, v in part].index("=")] if k == "name"]
    return names[-1] if names else None


def read_file(path, functions, constants):
    toks = tokens(path.read_text("utf-8"))
    i, depth = 0, 0
    while i < len(toks):
        kind, value = toks[i]
        if (kind, value) == ("op", "{"):
            # A function's body: NAME ( params ) [const] {
            j = i - 1
            while j >= 0 and toks[j] == ("name", "const"):
                j -= 1
            if toks[j] == ("op", ")"):
                depth_back, k = 0, j
                while k >= 0:
                    if toks[k] == ("op", ")"):
                        depth_back += 1
                    elif toks[k] == ("op", "("):
                        depth_back -= 1
                        if depth_back == 0:
                            break
                    k -= 1
                if k > 0 and toks[k - 1][0] == "name" and toks[k - 1][1] not in KEYWORDS:
                    end = closing(toks, i)
                    params = [param_name(p) for p in split_args(toks[k + 1:j])]
                    functions.append({"name": toks[k - 1][1], "params": params,
                                      "body": toks[i + 1:end], "file": path})
                    i = end + 1
                    continue
            i = closing(toks, i) + 1 if depth == 0 else i + 1
            continue
        # NAME [ ] = "..." ; or * NAME = "..." ; at file level.
        if kind == "name" and i + 1 < len(toks):
            rest = [v for _, v in toks[i + 1:i + 4]]
            at = i + 3 if rest[:3] == ["[", "]", "="] else i + 1 if rest[:1] == ["="] else None
            if at is not None and at + 1 < len(toks) and toks[at + 1][0] == "string":
                constants.setdefault(value, []).append((path, toks[at + 1][1]))
        i += 1


def calls(body):
    """(callee, [argument tokens]) of every call in a body."""
    for i in range(len(body) - 1):
        if body[i][0] == "name" and body[i + 1] == ("op", "("):
            end = closing(body, i + 1)
            yield body[i][1], split_args(body[i + 2:end])


def sources_of_local(function, local):
    """The expressions that a local takes its text from within its function."""
    body, found = function["body"], []
    for i, tok in enumerate(body):
        if tok != ("name", local):
            continue
        # local = expr ;   *local = expr ;   TYPE local[N] = expr ;
        j = i + 1
        if j < len(body) and body[j] == ("op", "["):
            j = closing(body, j) + 1
        if j < len(body) and body[j] == ("op", "="):
            end = j + 1
            while end < len(body) and body[end] != ("op", ";"):
                end += 1
            found.append(body[j + 1:end])
    for callee, args in calls(body):
        flat = [[t for t in a] for a in args]
        if any(("name", local) in a for a in flat):
            found.extend(a for a in flat if ("name", local) not in a)
            for index, arg in enumerate(flat):
                if arg == [("op", "&"), ("name", local)]:
                    found.append(("out", callee, index))
    return found


def out_sources(functions, callee, index):
    found = []
    for function in functions:
        if function["name"] != callee or index >= len(function["params"]):
            continue
        param, body = function["params"][index], function["body"]
        for i in range(len(body) - 2):
            if body[i] == ("op", "*") and body[i + 1] == ("name", param) and \
                    body[i + 2] == ("op", "="):
                end = i + 3
                while end < len(body) and body[end] != ("op", ";"):
                    end += 1
                found.append(body[i + 3:end])
    return found


def resolve(expr, function, functions, constants, texts, marks, seen):
    """Adds the texts an expression can carry; marks the parameters it carries."""
    if isinstance(expr, tuple):
        for sub in out_sources(functions, expr[1], expr[2]):
            resolve(sub, function, functions, constants, texts, marks, seen)
        return
    for i, (kind, value) in enumerate(expr):
        if kind == "string":
            texts.add(value)
            continue
        if kind != "name" or value in KEYWORDS:
            continue
        # A member (shell.path) or a called function is no text of its own.
        if (i > 0 and expr[i - 1][1] in (".", "->")) or \
                (i + 1 < len(expr) and expr[i + 1][1] in (".", "->", "(")):
            continue
        if value in function["params"]:
            marks.add(function["params"].index(value))
        elif value in constants:
            here = [t for p, t in constants[value] if p == function["file"]]
            texts.update(here or [t for _, t in constants[value]])
        elif (function["name"], value) not in seen:
            seen.add((function["name"], value))
            for sub in sources_of_local(function, value):
                resolve(sub, function, functions, constants, texts, marks, seen)


def box_texts(root=ROOT):
    functions, constants = [], {}
    for path in sorted(root.rglob("*")):
        parts = path.relative_to(root).parts
        if path.suffix in (".cpp", ".h") and parts[0] not in NOT_PROGRAM:
            read_file(path, functions, constants)
    boxes = {name: set(positions) for name, positions in SEEDS.items()}
    texts = set()
    changed = True
    while changed:
        changed = False
        for function in functions:
            for callee, args in calls(function["body"]):
                for position in boxes.get(callee, ()):
                    if position >= len(args):
                        continue
                    marks = set()
                    resolve(args[position], function, functions, constants, texts, marks, set())
                    known = boxes.setdefault(function["name"], set())
                    if not marks <= known:
                        known |= marks
                        changed = True
    # Line breaks and brackets around a name are no text of their own.
    return sorted(t for t in texts if re.search(r"[^\s\W_]|[^\x00-\x7f]", t))


if __name__ == "__main__":
    for text in box_texts(Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT):
        print(text)
