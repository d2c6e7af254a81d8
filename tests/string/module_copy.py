#!/usr/bin/python3
"""module_copy.py SOURCE.exe TARGET.exe: copies the launcher executable for a
test program that imports the string class from it.

Windows relocates an executable that another program loads as a module, but
Wine's loader does not relocate executables loaded into a running process, so
under Wine the copy's pointers would keep the preferred image base. The copy
is therefore marked as a DLL (which Wine relocates) without an entry point (so
that, as for an executable loaded as a module, none of its start-up code
runs). Code and data are unchanged.
"""
import sys

import pefile

IMAGE_FILE_DLL = 0x2000

source, target = sys.argv[1], sys.argv[2]
pe = pefile.PE(source)
pe.FILE_HEADER.Characteristics |= IMAGE_FILE_DLL
pe.OPTIONAL_HEADER.AddressOfEntryPoint = 0
pe.OPTIONAL_HEADER.CheckSum = pe.generate_checksum()
pe.write(target)
