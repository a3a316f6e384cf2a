#!/usr/bin/python3
"""Writes src/pdf/cjk_tables.cpp: the predefined CJK CMaps of PDF (character code -> CID) and the
CID -> Unicode tables of the four Adobe character collections, from Adobe's CMap resources as
Debian's poppler-data ships them (/usr/share/poppler/cMap). Run by hand; the output is
committed. Standard library only.

Data layout (see src/pdf/cjk_tables.h): no pointers, only offsets into arrays.
- A legacy CMap (EUC, RKSJ, Big Five, ...) is a list of ranges code -> CID over its code space,
  optionally on top of another CMap of the same collection (its "base"), whose ranges apply to
  the codes it does not list; the base is chosen to make the list short.
- A Unicode CMap (Uni...-UCS2-H, Uni...-UTF16-H) maps the code point a code stands for. Most
  code points map to the lowest CID whose Unicode value is that code point, which the reader
  works out from the collection's CID -> Unicode table; only the code points that map
  otherwise are listed, per collection (taken from the UTF-32 CMap) and per CMap.
- CID -> Unicode: one 16-bit unit per CID; 0 for none, 0xD800 when the text is longer than one
  unit (a supplementary character or a sequence), which is then looked up in a side table.
Vertical CMaps (-V) are not listed: the reader maps them like their horizontal twins.

Only Adobe's own files are read (BSD-3-Clause, their licence is copied into the output); the
poppler-data cidToUnicode tables, under another licence, are not. The generator refuses to run
against any poppler-data but the version the committed tables come from.
"""

import os
import re
import subprocess
import sys

CMAP_DIR = "/usr/share/poppler/cMap"
POPPLER_DATA_VERSION = "0.4.12-1"
READ = set()

COLLECTIONS = ["GB1", "CNS1", "Japan1", "Korea1"]

# The predefined CMaps PDF names, horizontal forms, by collection.
CMAPS = {
    "GB1": ["GB-EUC-H", "GBpc-EUC-H", "GBK-EUC-H", "GBKp-EUC-H", "GBK2K-H", "UniGB-UCS2-H",
            "UniGB-UTF16-H"],
    "CNS1": ["B5pc-H", "HKscs-B5-H", "ETen-B5-H", "ETenms-B5-H", "CNS-EUC-H", "UniCNS-UCS2-H",
             "UniCNS-UTF16-H"],
    "Japan1": ["83pv-RKSJ-H", "90ms-RKSJ-H", "90msp-RKSJ-H", "90pv-RKSJ-H", "Add-RKSJ-H", "EUC-H",
               "Ext-RKSJ-H", "H", "UniJIS-UCS2-H", "UniJIS-UCS2-HW-H", "UniJIS-UTF16-H"],
    "Korea1": ["KSC-EUC-H", "KSCms-UHC-H", "KSCms-UHC-HW-H", "KSCpc-EUC-H", "UniKS-UCS2-H",
               "UniKS-UTF16-H"],
}

HEX = r"<([0-9A-Fa-f]+)>"


def read(collection, name):
    path = os.path.join(CMAP_DIR, "Adobe-" + collection, name)
    READ.add(path)
    with open(path, encoding="latin-1") as f:
        return f.read()


def licence():
    """Adobe's copyright notice and licence, as the CMap files state them, as C++ comments."""
    years = set()
    block = None
    for path in sorted(READ):
        with open(path, encoding="latin-1") as f:
            lines = [line[len("%%Copyright:"):].rstrip() for line in f
                     if line.startswith("%%Copyright:")]
        years.update(line.strip() for line in lines if line.strip().startswith("Copyright "))
        if block is None:
            block = [line for line in lines if not line.strip().startswith("Copyright ") and
                     not line.strip().startswith("---")]
    # The latest year range stands for all of them.
    notice = max(years)
    out = []
    for line in [notice] + block:
        text = line.strip()
        out.append("// " + text if text else "//")
    return out


def parse_cid_cmap(collection, name):
    """(code space [(low, high, length)], {(length, code): cid}) with usecmap resolved."""
    text = read(collection, name)
    space, mapping = [], {}
    used = re.search(r"/(\S+)\s+usecmap", text)
    if used:
        space, mapping = parse_cid_cmap(collection, used.group(1))
    for block in re.findall(r"begincodespacerange(.*?)endcodespacerange", text, re.S):
        for low, high in re.findall(HEX + r"\s*" + HEX, block):
            space.append((int(low, 16), int(high, 16), len(low) // 2))
    for block in re.findall(r"begincidrange(.*?)endcidrange", text, re.S):
        for low, high, cid in re.findall(HEX + r"\s*" + HEX + r"\s*(\d+)", block):
            first, last = int(low, 16), int(high, 16)
            for code in range(first, last + 1):
                mapping[(len(low) // 2, code)] = int(cid) + code - first
    for block in re.findall(r"begincidchar(.*?)endcidchar", text, re.S):
        for code, cid in re.findall(HEX + r"\s*(\d+)", block):
            mapping[(len(code) // 2, int(code, 16))] = int(cid)
    return space, mapping


def utf16_text(hex_units):
    return bytes.fromhex(hex_units).decode("utf-16-be", "surrogatepass")


def parse_cid_to_unicode(collection):
    """{cid: text} from Adobe's CID -> UCS-2 CMap of the collection."""
    text = read(collection, "Adobe-%s-UCS2" % collection)
    mapping = {}
    for block in re.findall(r"beginbfchar(.*?)endbfchar", text, re.S):
        for cid, units in re.findall(HEX + r"\s*" + HEX, block):
            mapping[int(cid, 16)] = utf16_text(units)
    for block in re.findall(r"beginbfrange(.*?)endbfrange", text, re.S):
        assert "[" not in block
        for low, high, units in re.findall(HEX + r"\s*" + HEX + r"\s*" + HEX, block):
            first, last = int(low, 16), int(high, 16)
            base = utf16_text(units)
            for cid in range(first, last + 1):
                mapping[cid] = base[:-1] + chr(ord(base[-1]) + cid - first)
    return {cid: t for cid, t in mapping.items() if cid != 0 and t != "\ufffd"}


def code_point(length, code):
    """The code point a code of a Unicode CMap stands for (UCS-2 or UTF-16)."""
    if length == 4:
        high, low = code >> 16, code & 0xFFFF
        return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00)
    return code


def ranges_of(pairs):
    """[(key, cid)] sorted by key -> [(low, span, cid)] where keys and CIDs run together."""
    out = []
    for key, cid in pairs:
        if out:
            low, span, first = out[-1]
            if key == low + span + 1 and cid == first + span + 1 and span < 0xFFFF:
                out[-1] = (low, span + 1, first)
                continue
        out.append((key, 0, cid))
    return out


def c_string(text):
    out = []
    for byte in text.encode("utf-8"):
        if 0x20 <= byte < 0x7F and chr(byte) not in '"\\?':
            out.append(chr(byte))
        else:
            out.append("\\%03o" % byte)
    return '"' + "".join(out) + '"'


def main():
    version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "poppler-data"],
                             capture_output=True, text=True).stdout
    if version != POPPLER_DATA_VERSION:
        sys.exit("gen_cjk_cmaps: poppler-data %s is installed, the tables come from %s" %
                 (version or "(none)", POPPLER_DATA_VERSION))
    cid_units = []       # 16-bit unit per CID, all collections one after the other
    extras = []          # (global cid index, text) for texts longer than one unit
    collections = []     # per collection: (c2u_at, cid_count, exceptions_at, exceptions_count)
    unicode_ranges = []  # ranges keyed by code point: collection exceptions and CMap overrides
    cid_ranges = []      # ranges keyed by code: legacy CMaps
    code_spaces = []
    cmaps = []           # dicts, emitted sorted by name
    names = ""

    for index, collection in enumerate(COLLECTIONS):
        to_unicode = parse_cid_to_unicode(collection)
        count = max(to_unicode) + 1
        at = len(cid_units)
        for cid in range(count):
            text = to_unicode.get(cid, "")
            if len(text) == 1 and ord(text) <= 0xFFFF and not 0xD800 <= ord(text) <= 0xDFFF:
                cid_units.append(ord(text))
            elif text:
                cid_units.append(0xD800)
                extras.append((at + cid, text))
            else:
                cid_units.append(0)
        # The lowest CID of each single code point, as the reader computes it.
        lowest = {}
        for cid in range(count):
            text = to_unicode.get(cid, "")
            if len(text) == 1 and ord(text) not in lowest:
                lowest[ord(text)] = cid
        reference = {}
        for (length, code), cid in parse_cid_cmap(collection, CMAPS[collection][-1].replace(
                "UCS2", "UTF32").replace("UTF16", "UTF32"))[1].items():
            reference[code] = cid
        exceptions = sorted((cp, cid) for cp, cid in reference.items() if lowest.get(cp) != cid)
        base_map = dict(lowest)
        base_map.update(reference)
        exception_ranges = ranges_of(exceptions)
        collections.append((at, count, len(unicode_ranges), len(exception_ranges)))
        unicode_ranges.extend(exception_ranges)

        legacy_maps = {}
        for name in CMAPS[collection]:
            space, mapping = parse_cid_cmap(collection, name)
            space_at = len(code_spaces)
            for low, high, length in sorted(set(space), key=lambda s: (s[2], s[0])):
                code_spaces.append((low, high, length))
            entry = {"name": name, "collection": index + 1, "space_at": space_at,
                     "space_count": len(code_spaces) - space_at, "base": None}
            if name.startswith("Uni"):
                entry["form"] = "Utf16" if "UTF16" in name else "Ucs2"
                by_point = {code_point(length, code): cid for (length, code), cid in mapping.items()}
                overrides = sorted((cp, cid) for cp, cid in by_point.items()
                                   if base_map.get(cp) != cid)
                own = ranges_of(overrides)
                entry["ranges_at"], entry["ranges_count"] = len(unicode_ranges), len(own)
                unicode_ranges.extend(own)
            else:
                entry["form"] = "Bytes"
                codes = {code: cid for (length, code), cid in mapping.items()}
                assert len(codes) == len(mapping), name  # codes are unique whatever their length
                best, best_ranges = None, ranges_of(sorted(codes.items()))
                for other, other_codes in legacy_maps.items():
                    # Codes the base maps and this CMap does not are listed with CID 0.
                    diff = {code: cid for code, cid in codes.items() if other_codes.get(code) != cid}
                    for code in other_codes:
                        if code not in codes:
                            diff[code] = 0
                    candidate = ranges_of(sorted(diff.items()))
                    if len(candidate) < len(best_ranges):
                        best, best_ranges = other, candidate
                entry["base_name"] = best
                entry["ranges_at"], entry["ranges_count"] = len(cid_ranges), len(best_ranges)
                cid_ranges.extend(best_ranges)
                legacy_maps[name] = codes
            cmaps.append(entry)

    cmaps.sort(key=lambda e: e["name"].encode())
    order = {e["name"]: i for i, e in enumerate(cmaps)}
    for entry in cmaps:
        entry["name_at"] = len(names)
        names += entry["name"]
        entry["base"] = order[entry["base_name"]] if entry.get("base_name") else -1

    extra_units = []
    extra_rows = []
    for cid_index, text in extras:
        units = text.encode("utf-16-be", "surrogatepass")
        extra_rows.append((cid_index, len(extra_units), len(units) // 2))
        extra_units.extend(int.from_bytes(units[i:i + 2], "big") for i in range(0, len(units), 2))

    out = [
        "// Generated by tools/gen_cjk_cmaps/gen_cjk_cmaps.py; do not edit.",
        "// Predefined CJK CMaps (code -> CID) and the Adobe collections' CID -> Unicode tables,",
        "// from Adobe's CMap resources as poppler-data %s ships them." % POPPLER_DATA_VERSION,
        "//",
        "// The data is derived from Adobe's CMap resources, under this licence:",
        "//",
    ] + licence() + [
        "",
        '#include "pdf/cjk_tables.h"',
        "",
        "namespace quarvel::pdf::cjk {",
        "",
        "const char kCMapNames[] = %s;" % c_string(names),
        "",
        "const std::array<PredefinedCMap, %d> kPredefinedCMaps = {{" % len(cmaps),
    ]
    for e in cmaps:
        out.append("{%d, %d, Collection::%s, CodeForm::%s, %d, %d, %d, %d, %d}," % (
            e["name_at"], len(e["name"]), COLLECTIONS[e["collection"] - 1], e["form"],
            e["space_at"], e["space_count"], e["base"], e["ranges_at"], e["ranges_count"]))
    out += ["}};", ""]
    out.append("const std::array<CollectionTable, %d> kCollections = {{" % len(collections))
    for c in collections:
        out.append("{%d, %d, %d, %d}," % c)
    out += ["}};", ""]
    out.append("const std::array<CodeSpaceSpan, %d> kCodeSpaces = {{" % len(code_spaces))
    out.append(" ".join("{0x%X, 0x%X, %d}," % s for s in code_spaces))
    out += ["}};", ""]
    for symbol, rows in (("kCidRanges", cid_ranges), ("kUnicodeRanges", unicode_ranges)):
        out.append("const std::array<CidRange, %d> %s = {{" % (len(rows), symbol))
        out.append(" ".join("{0x%X, %d, %d}," % r for r in rows))
        out += ["}};", ""]
    out.append("const std::array<std::uint16_t, %d> kCidUnicode = {" % len(cid_units))
    out.append(", ".join("0x%X" % u for u in cid_units))
    out += ["};", ""]
    out.append("const std::array<CidText, %d> kCidTexts = {{" % len(extra_rows))
    out.append(" ".join("{%d, %d, %d}," % r for r in extra_rows))
    out += ["}};", ""]
    out.append("const std::array<char16_t, %d> kCidTextUnits = {" % len(extra_units))
    out.append(", ".join("0x%X" % u for u in extra_units))
    out += ["};", "", "}  // namespace quarvel::pdf::cjk", ""]
    sys.stdout.write("\n".join(out))

    size = (len(names) + 16 * len(cmaps) + 16 * len(collections) + 12 * len(code_spaces) +
            8 * (len(cid_ranges) + len(unicode_ranges)) + 2 * len(cid_units) +
            12 * len(extra_rows) + 2 * len(extra_units))
    sys.stderr.write("cmaps %d, code spaces %d, cid ranges %d, unicode ranges %d, cids %d, "
                     "long texts %d (%d units); about %d bytes\n" % (
                         len(cmaps), len(code_spaces), len(cid_ranges), len(unicode_ranges),
                         len(cid_units), len(extra_rows), len(extra_units), size))


if __name__ == "__main__":
    main()
