"""Reads what a Windows program carries in its header and its resource section: the
subsystem, the version resource (VERSIONINFO) and the application manifest. Plain Python,
so a test can check a cross-built program without any Windows tools."""

import struct

RT_VERSION = 16
RT_MANIFEST = 24
SUBSYSTEM_WINDOWS_CUI = 3


class PeImage:
    def __init__(self, data: bytes):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a PE file: no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file: no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic != 0x20B:
            raise ValueError("not a 64-bit PE file")
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        # Data directory 2 is the resource table.
        self.resource_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]
        self.sections = []
        for index in range(sections):
            header = optional + optional_size + 40 * index
            name = data[header:header + 8].rstrip(b"\0").decode("ascii")
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, header + 8)
            self.sections.append((name, rva, max(virtual_size, raw_size), raw_offset))

    def offset_of(self, rva: int) -> int:
        for _, start, size, raw_offset in self.sections:
            if start <= rva < start + size:
                return raw_offset + rva - start
        raise ValueError(f"address {rva:#x} is in no section")

    def resources(self) -> dict:
        """Every resource as {(type, name, language): bytes}; numeric ids as ints."""
        if self.resource_rva == 0:
            return {}
        base = self.offset_of(self.resource_rva)
        found = {}

        def walk(directory: int, path: tuple):
            named, numbered = struct.unpack_from("<HH", self.data, base + directory + 12)
            for index in range(named + numbered):
                key, target = struct.unpack_from("<II", self.data, base + directory + 16 + 8 * index)
                if key & 0x80000000:
                    length = struct.unpack_from("<H", self.data, base + (key & 0x7FFFFFFF))[0]
                    start = base + (key & 0x7FFFFFFF) + 2
                    key = self.data[start:start + 2 * length].decode("utf-16-le")
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + (key,))
                else:
                    rva, size = struct.unpack_from("<II", self.data, base + target)
                    start = self.offset_of(rva)
                    found[path + (key,)] = self.data[start:start + size]

        walk(0, ())
        return found


def _read_block(data: bytes, offset: int):
    """One node of a version resource: (key, value bytes, value type, children, end)."""
    length, value_length, value_type = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_start = offset + 6
    key_end = key_start
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[key_start:key_end].decode("utf-16-le")
    position = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if value_type == 1 else value_length
    value = data[position:position + value_size]
    position = (position + value_size + 3) & ~3
    children = []
    while position < end:
        child = _read_block(data, position)
        children.append(child)
        position = (child[4] + 3) & ~3
    return key, value, value_type, children, end


def version_info(resource: bytes) -> dict:
    """The fixed part and the strings of a VERSIONINFO resource:
    {"file_version": (a, b, c, d), "product_version": (...), "file_type": n, "strings": {...}}."""
    key, fixed, _, children, _ = _read_block(resource, 0)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"version resource starts with {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIIIII", fixed, 0)
    if signature != 0xFEEF04BD:
        raise ValueError("version resource without its fixed part")
    file_type = struct.unpack_from("<I", fixed, 36)[0]
    strings = {}
    for child_key, _, _, tables, _ in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, _, entries, _ in tables:
            for name, value, _, _, _ in entries:
                strings[name] = value.decode("utf-16-le").rstrip("\0")

    def quad(ms, ls):
        return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)

    return {"file_version": quad(file_ms, file_ls), "product_version": quad(product_ms, product_ls),
            "file_type": file_type, "strings": strings}
