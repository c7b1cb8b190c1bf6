"""Containers written here byte by byte, as the builder would write them or as it never would,
and the file trees they unpack to."""
import os
import struct
import zlib

MAGIC = 0x4A3B2C1D


def tree(folder):
    """Relative path -> bytes of every file below `folder`."""
    found = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return found


def hand_made_container(records, stub=b"", header_count=2, checksum=1234, declared=None):
    """A container written here byte by byte: `records` are (descriptor, content, packed), and
    the trailer declares the sizes of their contents as the builder does (or a payload of one
    file of `declared` bytes, when given): the unpacking takes no more content than that."""
    data = bytearray(stub)
    header_offset = len(data)
    deflated = {}  # records with the same body deflate to the same bytes: done once
    for text in (b"\x02", b"|u|i.info|agent.exe|||"):
        data += struct.pack("<I", len(text)) + text
    for descriptor, content, packed in records:
        body = descriptor.encode("latin-1") + b"\0" + content
        if packed:
            if body not in deflated:
                deflated[body] = zlib.compress(body)
            body = deflated[body]
            data += struct.pack("<i", len(body)) + body
        else:
            data += struct.pack("<i", -len(body)) + body
    trailer = bytearray(74)
    trailer[0] = 1
    trailer[1] = header_count
    struct.pack_into("<IIII", trailer, 4, header_offset, len(records), MAGIC, checksum)
    sizes = [len(content) for _, content, _ in records] if declared is None else [declared]
    for k in range(9):
        cluster = 1 if k == 0 else 256 << k
        struct.pack_into("<I", trailer, 28 + 4 * k, sum((n + cluster - 1) // cluster * cluster for n in sizes))
    struct.pack_into("<I", trailer, 70, 74)
    return bytes(data + trailer)
