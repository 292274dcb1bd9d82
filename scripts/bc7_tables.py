#!/usr/bin/python3
# Writes lib/core/bc7_tables.cpp from the partition and anchor text tables of
# the format sheets (bc7_partitions2.txt, bc7_partitions3.txt,
# bc7_anchors.txt): python3 scripts/bc7_tables.py FOLDER > lib/core/bc7_tables.cpp
import sys

folder = sys.argv[1]


def shapes(name):
    rows = []
    for line in open(f"{folder}/{name}"):
        line = line.strip()
        if line and not line.startswith("#"):
            rows.append([int(d) for d in line])
    assert len(rows) == 64 and all(len(r) == 16 for r in rows)
    return rows


two, three = shapes("bc7_partitions2.txt"), shapes("bc7_partitions3.txt")
anchors2, anchors3 = [None] * 64, [None] * 64
for line in open(f"{folder}/bc7_anchors.txt"):
    line = line.split("#")[0].split()
    if not line:
        continue
    if line[0] == "2":
        anchors2[int(line[1])] = int(line[2])
    else:
        anchors3[int(line[1])] = (int(line[2]), int(line[3]))
assert None not in anchors2 and None not in anchors3
for s in range(64):
    assert two[s][anchors2[s]] == 1
    assert three[s][anchors3[s][0]] == 1 and three[s][anchors3[s][1]] == 2


def packed(row):  # two bits a texel, texel k at bits 2k, 2k + 1
    return sum(d << (2 * k) for k, d in enumerate(row))


out = ["// The partition shapes and anchor texels of the block format, as data. Made by",
       "// scripts/bc7_tables.py from the format's text tables; do not edit by hand.",
       '#include "core/bc7_tables.h"', "", "namespace texcodec {", "namespace bc7 {", ""]
out.append("const uint32_t kShapes[2][64] = {")
for rows in (two, three):
    out.append("    {")
    for i in range(0, 64, 4):
        out.append("        " + " ".join(f"0x{packed(r):08X}u," for r in rows[i:i + 4]))
    out.append("    },")
out.append("};")
out.append("")
out.append("const uint8_t kAnchors[2][64][2] = {")
out.append("    {")
for i in range(0, 64, 8):
    out.append("        " + " ".join(f"{{{anchors2[s]}, 0}}," for s in range(i, i + 8)))
out.append("    },")
out.append("    {")
for i in range(0, 64, 8):
    out.append("        " + " ".join(f"{{{a}, {b}}}," for a, b in anchors3[i:i + 8]))
out.append("    },")
out.append("};")
out += ["", "}  // namespace bc7", "}  // namespace texcodec"]
print("\n".join(out))
