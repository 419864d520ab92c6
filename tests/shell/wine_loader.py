"""Which Wine programs start a test's Windows program and stop its prefix."""
import os
import shutil
import struct

LOADER = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else (shutil.which("wine64") or "wine")
SERVER = "/usr/lib/wine/wineserver" if os.access("/usr/lib/wine/wineserver", os.X_OK) else "wineserver"


def loader_for(program):
    """The Wine loader of the program's own kind: wine64 hands a 32-bit
    program to start.exe, and signals sent to it would reach start.exe."""
    with open(program, "rb") as f:
        head = f.read(4096)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    i386 = struct.unpack_from("<H", head, pe + 4)[0] == 0x14C
    return "/usr/lib/wine/wine" if i386 and os.access("/usr/lib/wine/wine", os.X_OK) else LOADER
