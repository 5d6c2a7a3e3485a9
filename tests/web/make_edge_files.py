"""Writes the files at the edges of what the readers take into a folder, each with the
options to read it with: files that a reader knows by their first bytes but refuses, files
whose 32-bit offsets pass 32 bits when added, a tune packed by gzip, and a packed dump whose
name is longer than a narrow window. The module and the page must give for each what
regfreeze gives.
    make_edge_files.py folder
"""
import gzip
import os
import struct
import subprocess
import sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def write(name, data, options=""):
    with open(os.path.join(folder, name + ".tune"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, name + ".options"), "w") as f:
        f.write(options)


def vgm(data_offset=0x100 - 0x34, gd3_offset=0, loop_offset=0, commands=b"\xa0\x08\x0f\x63\x66"):
    header = bytearray(0x100)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, 0x171)
    struct.pack_into("<I", header, 0x14, gd3_offset)
    struct.pack_into("<I", header, 0x1C, loop_offset)
    struct.pack_into("<I", header, 0x24, 50)
    struct.pack_into("<I", header, 0x34, data_offset)
    struct.pack_into("<I", header, 0x74, 1773400)
    file = header + commands
    struct.pack_into("<I", file, 0x04, len(file) - 4)
    return bytes(file)


def ym6(frames, rate):
    header = b"YM6!LeOnArD!" + struct.pack(">IIHIHIH", frames, 1, 0, 2000000, rate, 0, 0)
    return header + b"\0\0\0" + bytes(16 * frames)


ym3 = b"YM3!" + bytes(14 * 100)
write("cut-psg", b"PSG\x1a\x00")
write("ym3-of-70000-frames", b"YM3!" + bytes(14 * 70000))
write("gzip-bomb", gzip.compress(bytes((64 << 20) + 1), compresslevel=9))
write("gzipped-ym3", gzip.compress(ym3))
write("gzipped-psg", gzip.compress(b"PSG\x1a" + bytes(12) + b"\xff\x08\x0f\xff\x08\x00"))
# Offsets of 32 bits added to their own: on a 32-bit target they would wrap.
write("vgm-data-offset-past-32-bits", vgm(data_offset=0xFFFFFFF0))
write("vgm-gd3-offset-past-32-bits", vgm(gd3_offset=0xFFFFFFF0))
write("vgm-loop-offset-past-32-bits", vgm(loop_offset=0xFFFFFFF0))
# A rate of 0, resampled.
write("ym6-rate-zero-resampled", ym6(10, 0), "--rate 60")
# Options that regfreeze refuses.
for k, value in enumerate(["-1", "1.5", "4294967296", "12x", "0", "18446744073709551666"]):
    write(f"bad-rate-{k}", ym3, f"--rate {value}")
# An archive of a kind of YM file that the readers refuse.
with open(os.path.join(folder, "old.ym"), "wb") as f:
    f.write(b"YM4!" + bytes(100))
subprocess.run(["lha", "a0q", "old.lha", "old.ym"], cwd=folder, check=True)
os.rename(os.path.join(folder, "old.lha"), os.path.join(folder, "archived-ym4.tune"))
os.remove(os.path.join(folder, "old.ym"))
with open(os.path.join(folder, "archived-ym4.options"), "w"):
    pass
