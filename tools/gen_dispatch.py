#!/usr/bin/env python3
"""Write the dispatch data of src/main/remap.cpp from tools/dispatch_functions.txt.

Outputs (all committed, so the build never needs the registry):
  src/main/remap.inc        the function-name pool, the 478 remap elements and
                            the core alias list
  src/main/remap_names.inc  VORN_REMAP_ENTRY(Name) per remap entry, in remap
                            order, for the remap index constants
  src/main/api_exec.inc     the entry points the exec-table builder stores
  src/main/vtxfmt.inc       the members of gl_vertex_format_table and where
                            each is installed
  src/dri/common/dri_extension_functions.inc
                            the entry points of each driver extension as a
                            function list into the same pool
Static slots come from include/vorn_dri/glapi_slots.h. Parameter signatures
(i integer or enum, f float, d double, p pointer) come from the Khronos
registry and tools/gl_vorn_additions.txt.

Usage: tools/gen_dispatch.py [--check] [path/to/gl.xml]
(--check: compare instead of writing; exit 77 when the registry is absent)
"""
import fnmatch
import os
import re
import sys
import xml.etree.ElementTree as ET

from genutil import CHECK, HERE, ROOT, finish, registry_path, write_output

FUNCTIONS = os.path.join(HERE, "dispatch_functions.txt")
ADDITIONS = os.path.join(HERE, "gl_vorn_additions.txt")
OUT_DIR = os.path.join(ROOT, "src", "main")
DRI_OUT = os.path.join(ROOT, "src", "dri", "common", "dri_extension_functions.inc")
SLOTS_HEADER = os.path.join(ROOT, "include", "vorn_dri", "glapi_slots.h")
CORE_ALIAS_SLOTS = range(306, 408)
ALIAS_SUFFIXES = ("EXT", "SGI", "ARB")
POINTER_TYPES = {"GLsync", "GLeglImageOES"}
FLOAT_TYPES = {"GLfloat": "f", "GLclampf": "f", "GLdouble": "d", "GLclampd": "d"}

def letter(ptype, text):
    if "*" in text or ptype in POINTER_TYPES:
        return "p"
    return FLOAT_TYPES.get(ptype, "i")


def registry_signatures(root):
    sigs = {}
    for cmd in root.find("commands").findall("command"):
        name = cmd.find("proto/name").text
        params = []
        for p in cmd.findall("param"):
            ptype = p.find("ptype")
            text = "".join(p.itertext())
            params.append(letter(ptype.text if ptype is not None else "", text))
        sigs[name] = "".join(params)
    return sigs


def addition_signatures():
    sigs = {}
    with open(ADDITIONS) as f:
        for line in f:
            m = re.match(r"command\s+.*?\b(gl\w+)\((.*)\)", line.strip())
            if not m:
                continue
            params = [] if m.group(2).strip() in ("", "void") else m.group(2).split(",")
            sigs[m.group(1)] = "".join(letter(p.split()[-2] if "*" not in p else "", p) for p in params)
    return sigs


def read_static_slots():
    """Slot of every static name, and the first (primary) name of each slot."""
    slot_of, primary = {}, {}
    with open(SLOTS_HEADER) as f:
        for m in re.finditer(r"VORN_SLOT_(gl\w+) = (\d+),", f.read()):
            name, slot = m.group(1), int(m.group(2))
            slot_of[name] = slot
            primary.setdefault(slot, name)
    return slot_of, primary


def registry_extension_commands(root):
    """The desktop-GL commands each registry extension requires."""
    commands = {}
    for ext in root.find("extensions").findall("extension"):
        names = commands.setdefault(ext.get("name"), [])
        for req in ext.findall("require"):
            if req.get("api") not in (None, "gl"):
                continue
            names += [c.get("name") for c in req.findall("command") if c.get("name") not in names]
    return commands


def read_functions():
    remap, vtxfmt, execs, extensions = [], [], [], []
    with open(FUNCTIONS) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "remap":
                remap.append(words[1].split("/"))
            elif words[0] == "exec":
                execs.append((words[1], words[2]))
            elif words[0] == "vtxfmt":
                vtxfmt.append((words[1], words[2] if len(words) > 2 else None))
            elif words[0] == "extension":
                extensions.append((words[1], words[2:]))
            else:
                sys.exit("%s: unknown line %s" % (FUNCTIONS, line.strip()))
    return remap, vtxfmt, execs, extensions


def c_string(text):
    return '"%s"' % text.replace("\0", "\\0")


def main():
    xml_path, _ = registry_path()
    root = ET.parse(xml_path).getroot()
    sigs = registry_signatures(root)
    sigs.update(addition_signatures())
    remap, vtxfmt, execs, extensions = read_functions()
    slot_of, primary = read_static_slots()

    def signature(names):
        for n in names:
            if n in sigs:
                return sigs[n]
        sys.exit("no signature for %s" % "/".join(names))

    for names in remap:
        if len(names) > 16:
            sys.exit("more than 16 names in %s" % names[0])

    remapped = {n for names in remap for n in names}
    if len(remapped) != sum(len(names) for names in remap):
        sys.exit("a name appears in two remap entries")
    core_aliases = []
    for slot in CORE_ALIAS_SLOTS:
        name = primary[slot]
        for suffix in ALIAS_SUFFIXES:
            alias = name + suffix
            if alias in sigs and alias not in remapped:
                core_aliases.append(([name, alias], slot))

    pool, offsets = [], []
    size = 0

    def add_entry(names):
        nonlocal size
        text = signature(names) + "\0" + "".join(n + "\0" for n in names) + "\0"
        offsets.append(size)
        pool.append("  /* %d */ %s" % (size, c_string(text)))
        size += len(text)
        return offsets[-1]

    remap_offsets = [add_entry(names) for names in remap]
    alias_offsets = [(add_entry(names), slot) for names, slot in core_aliases]

    out = ["/* Generated by tools/gen_dispatch.py from tools/dispatch_functions.txt and",
           " * the GL registry. Do not edit. */", "",
           "/* Entries: signature, names, empty string. */",
           "static const char function_pool[%d] =" % (size + 1)]
    out += pool
    out[-1] += ";"
    out += ["", "static const remap_element remap_elements[%d] = {" % len(remap)]
    for i, (off, names) in enumerate(zip(remap_offsets, remap)):
        out.append("  {%d, %d},  /* %s */" % (off, i, names[0]))
    out += ["};", "", "/* {pool offset, expected slot}, ended by offset -1. */",
            "static const remap_element core_alias_list[%d] = {" % (len(alias_offsets) + 1)]
    for (off, slot), (names, _) in zip(alias_offsets, core_aliases):
        out.append("  {%d, %d},  /* %s */" % (off, slot, "/".join(names)))
    out += ["  {-1, -1},", "};", ""]
    write_output(os.path.join(OUT_DIR, "remap.inc"), "\n".join(out))

    names_out = ["/* Generated by tools/gen_dispatch.py from tools/dispatch_functions.txt.",
                 " * Do not edit. VORN_REMAP_ENTRY(name without gl), in remap order. */"]
    names_out += ["VORN_REMAP_ENTRY(%s)" % names[0][2:] for names in remap]
    write_output(os.path.join(OUT_DIR, "remap_names.inc"), "\n".join(names_out) + "\n")
    entry_of = {}
    for off, names in zip(remap_offsets, remap):
        for n in names:
            entry_of[n] = [(off, -1)]
    for (off, slot), (names, _) in zip(alias_offsets, core_aliases):
        entry_of.setdefault(names[1], []).append((off, slot))
    write_extension_functions(extensions, registry_extension_commands(root), sigs, entry_of)
    write_vtxfmt(vtxfmt, slot_of, remap)
    write_exec(execs, slot_of, remap)
    finish()
    if not CHECK:
        print("pool %d bytes, %d remap entries, %d core alias pairs" % (size, len(remap), len(core_aliases)))


def placement(name, slot_of, remap_of, what):
    """("FIXED", slot) or ("REMAPPED", remap index constant) of a GL name."""
    if name in slot_of:
        return "FIXED", "VORN_SLOT_" + name
    if name in remap_of:
        return "REMAPPED", remap_of[name][2:] + "_remap_index"
    sys.exit("%s %s has neither a static slot nor a remap entry" % (what, name))


def write_exec(execs, slot_of, remap):
    remap_of = {n: names[0] for names in remap for n in names}
    out = ["/* Generated by tools/gen_dispatch.py from tools/dispatch_functions.txt.",
           " * Do not edit. The entry points the exec-table builder stores itself:",
           " * VORN_EXEC_FIXED(function, slot), VORN_EXEC_REMAPPED(function, remap_index). */"]
    for name, function in execs:
        kind, where = placement(name, slot_of, remap_of, "exec entry")
        out.append("VORN_EXEC_%s(%s, %s)  /* %s */" % (kind, function, where, name))
    write_output(os.path.join(OUT_DIR, "api_exec.inc"), "\n".join(out) + "\n")


def write_extension_functions(extensions, registry_commands, sigs, entry_of):
    """One function list per driver extension: the pool entries that carry
    its commands (the registry's, or the given name patterns over every
    known command), with the static slot of a core alias."""
    out = ["/* Generated by tools/gen_dispatch.py from tools/dispatch_functions.txt and",
           " * the GL registry. Do not edit. The entry points of each driver extension:",
           " * {pool offset into src/main/remap.inc's pool, expected slot or -1}, ended",
           " * by offset -1. */"]
    for name, patterns in extensions:
        if patterns:
            commands = sorted(c for c in sigs if any(fnmatch.fnmatchcase(c, p) for p in patterns))
        elif name in registry_commands:
            commands = registry_commands[name]
        else:
            sys.exit("extension %s is not in the registry" % name)
        out += ["", "inline constexpr remap_element %s_functions[] = {" % name]
        seen, missing = set(), []
        for c in commands:
            entries = entry_of.get(c)
            if not entries:
                missing.append(c)
            for off, slot in entries or []:
                if off not in seen:
                    seen.add(off)
                    out.append("  {%d, %d},  /* %s */" % (off, slot, c))
        out.append("  {-1, -1},")
        out.append("};")
        if missing:
            out.append("/* without a dispatch entry: %s */" % ", ".join(missing))
    write_output(DRI_OUT, "\n".join(out) + "\n")


def write_vtxfmt(vtxfmt, slot_of, remap):
    remap_of = {n: names[0] for names in remap for n in names}
    macros = ("VORN_VTXFMT_MEMBER(member, pfn)", "VORN_VTXFMT_FIXED(member, slot)",
              "VORN_VTXFMT_REMAPPED(member, remap_index)", "VORN_VTXFMT_MODULE(installer)")
    out = ["/* Generated by tools/gen_dispatch.py from tools/dispatch_functions.txt.",
           " * Do not edit. Define the macros you need before including. */"]
    for m in macros:
        out += ["#ifndef %s" % m.split("(")[0], "#define %s" % m, "#endif"]
    out += ["", "/* The members, in order. */"]
    for name, _ in vtxfmt:
        out.append("VORN_VTXFMT_MEMBER(%s, PFN%sPROC)" % (name[2:], name.upper()))
    out += ["", "/* Installation, in member order. */"]
    previous = None
    for name, installer in vtxfmt:
        if installer:
            if installer != previous:
                out.append("VORN_VTXFMT_MODULE(%s)" % installer)
        else:
            kind, where = placement(name, slot_of, remap_of, "vertex format member")
            out.append("VORN_VTXFMT_%s(%s, %s)" % (kind, name[2:], where))
        previous = installer
    out.append("")
    for m in macros:
        out.append("#undef %s" % m.split("(")[0])
    write_output(os.path.join(OUT_DIR, "vtxfmt.inc"), "\n".join(out) + "\n")


if __name__ == "__main__":
    main()
