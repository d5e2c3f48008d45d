#!/usr/bin/env python3
"""Every packet field the driver writes is one the simulated device's model
names, or is listed with the reason it needn't be (a field the hardware
ignores, or one the model reads by position).

The fields are those of intel_packets.def's layouts (INTEL_LAYOUT_<id>,
the helper macros they call expanded). A source names field f of packet P
as `X::f` where X is PKT_P or an alias `using X = PKT_P;` before it in the
same file; a template parameter X names f of every packet that has it.
The driver's references in its decoder and state dump are reads, not
writes, and are left out.

Usage: model_fields_check.py ROOT [--list FILE]
  ROOT is the source tree (src/dri/intel/intel_packets.def, src/dri, and
  platform/i915sim); the list defaults to the one beside this script.
Exit status 1, with a line per field, when a written field is neither
named nor listed, or a listed one is named, no longer written or gone.
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_LIST = os.path.join(HERE, "model_fields_unread.txt")
DRIVER_READS = re.compile(r"(intel_decode|brw_state_dump)")

IDENT = re.compile(r"[A-Za-z_]\w*")
DEFINE = re.compile(r"^#define\s+(\w+)\(([^)]*)\)\s*(.*)$")


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r'"(?:\\.|[^"\\])*"', '""', text)


def read_macros(def_text):
    """The def's function-like macros: name -> (parameters, body)."""
    macros = {}
    lines = def_text.split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        body = line
        while body.endswith("\\") and i + 1 < len(lines):
            i += 1
            body = body[:-1] + " " + lines[i]
        m = DEFINE.match(body.strip())
        if m:
            params = [p.strip() for p in m.group(2).split(",") if p.strip()]
            macros[m.group(1)] = (params, strip_comments(m.group(3)))
        i += 1
    return macros


def calls(text):
    """The top-level calls NAME(args) of a macro body, args split at commas
    outside parentheses."""
    out = []
    pos = 0
    while True:
        m = IDENT.search(text, pos)
        if not m:
            return out
        name, j = m.group(0), m.end()
        while j < len(text) and text[j] == " ":
            j += 1
        if j >= len(text) or text[j] != "(":
            pos = m.end()
            continue
        depth, k, args, start = 0, j, [], j + 1
        while k < len(text):
            c = text[k]
            if c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
                if depth == 0:
                    args.append(text[start:k].strip())
                    break
            elif c == "," and depth == 1:
                args.append(text[start:k].strip())
                start = k + 1
            k += 1
        out.append((name, args))
        pos = k + 1


def substitute(body, params, args):
    values = dict(zip(params, args))
    body = IDENT.sub(lambda m: values.get(m.group(0), m.group(0)), body)
    return re.sub(r"\s*##\s*", "", body)


def fields_of(body, macros, depth=0):
    """The field names F(word, name, lo, hi, gens) a layout body lists."""
    out = []
    for name, args in calls(body):
        if name == "F" and len(args) == 5:
            out.append(args[1])
        elif name in macros and depth < 8:
            params, inner = macros[name]
            out += fields_of(substitute(inner, params, args), macros, depth + 1)
    return out


def packets(def_text):
    """Packet name (PKT_ prefix off) -> set of its field names."""
    macros = read_macros(def_text)
    out = {}
    for name, (_, body) in macros.items():
        if name.startswith("INTEL_LAYOUT_"):
            out[name[len("INTEL_LAYOUT_"):]] = set(fields_of(body, macros))
    return out


USING = re.compile(r"\busing\s+(\w+)\s*=\s*PKT_(\w+)\s*;")
TEMPLATE = re.compile(r"\btemplate\s*<([^>]*)>")
SCOPED = re.compile(r"\b(\w+)::(\w+)\b")


def named(path, layouts):
    """The (packet, field) pairs a source names, and the field names it
    names through template parameters."""
    with open(path, errors="replace") as f:
        text = strip_comments(f.read())
    events = []
    for m in USING.finditer(text):
        events.append((m.start(), "using", m.group(1), m.group(2)))
    for m in TEMPLATE.finditer(text):
        for p in m.group(1).split(","):
            words = p.split()
            if len(words) >= 2 and words[0] in ("class", "typename"):
                events.append((m.start(), "param", words[-1], None))
    for m in SCOPED.finditer(text):
        events.append((m.start(), "ref", m.group(1), m.group(2)))
    events.sort(key=lambda e: e[0])
    alias, pairs, loose = {}, set(), set()
    for _, kind, name, value in events:
        if kind == "using":
            alias[name] = value
        elif kind == "param":
            alias[name] = None
        else:
            packet = name[len("PKT_"):] if name.startswith("PKT_") else alias.get(name, "")
            if packet is None:
                loose.add(value)
            elif packet in layouts and value in layouts[packet]:
                pairs.add((packet, value))
    return pairs, loose


def sources(root, exts=(".cpp", ".h")):
    for folder, _, files in os.walk(root):
        for name in sorted(files):
            if name.endswith(exts):
                yield os.path.join(folder, name)


def read_list(path):
    """(packet, field) -> reason, from lines `PACKET field  reason`."""
    out = {}
    with open(path) as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) < 3:
                raise SystemExit(f"{path}:{n}: an entry is PACKET FIELD REASON")
            out[(parts[0], parts[1])] = parts[2]
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("root")
    ap.add_argument("--list", default=DEFAULT_LIST)
    a = ap.parse_args()
    with open(os.path.join(a.root, "src", "dri", "intel", "intel_packets.def")) as f:
        layouts = packets(f.read())
    written = set()
    for path in sources(os.path.join(a.root, "src", "dri")):
        if not DRIVER_READS.search(os.path.basename(path)):
            written |= named(path, layouts)[0]
    model, loose = set(), set()
    for path in sources(os.path.join(a.root, "platform", "i915sim")):
        pairs, names = named(path, layouts)
        model |= pairs
        loose |= names
    unread = {p for p in written if p not in model and p[1] not in loose}
    listed = read_list(a.list)
    errors = []
    for packet, field in sorted(unread - listed.keys()):
        errors.append(f"{packet}::{field}: the driver writes it and the model never names it")
    for (packet, field), _ in sorted(listed.items()):
        if packet not in layouts or field not in layouts[packet]:
            errors.append(f"{packet}::{field}: listed, but no layout has it")
        elif (packet, field) not in written:
            errors.append(f"{packet}::{field}: listed, but the driver no longer writes it")
        elif (packet, field) not in unread:
            errors.append(f"{packet}::{field}: listed, but the model names it")
    for e in errors:
        print(e)
    print(f"{len(written)} fields written by the driver, {len(unread)} not named by the model, "
          f"{len(listed)} listed", file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
