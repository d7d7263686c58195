"""The patch that the MERGE floor (bench/floor/floor_merge.c) applies: which 1 KiB pages of a
store the tool's merge changed, their new bytes and the store's new size, found by comparing a
copy of the store with the tool's merge of it. Its layout (32-bit little-endian numbers):
"TVXP", the page size, the new size, the number of pages N; N page numbers, ascending; then each
page's new bytes, a whole page or, for the last, up to the new size."""

import struct

MAGIC = 0x50585654  # "TVXP"
PAGE_SIZE = 1024


def changed_pages(old, new, page_size=PAGE_SIZE):
    """The pages whose bytes within the new size differ, and every page past the old size."""
    pages = []
    for page in range(-(-len(new) // page_size)):
        start, end = page * page_size, min((page + 1) * page_size, len(new))
        if end > len(old) or old[start:end] != new[start:end]:
            pages.append(page)
    return pages


def make(old, new, page_size=PAGE_SIZE):
    """The patch that turns the bytes old into new."""
    pages = changed_pages(old, new, page_size)
    parts = [struct.pack("<IIII", MAGIC, page_size, len(new), len(pages)),
             struct.pack("<%dI" % len(pages), *pages)]
    parts += [new[page * page_size:(page + 1) * page_size] for page in pages]
    return b"".join(parts)


def journaled_bytes(old, patch):
    """The original bytes of the changed pages, which the floor saves in its journal."""
    _, page_size, _, count = struct.unpack_from("<IIII", patch, 0)
    pages = struct.unpack_from("<%dI" % count, patch, 16)
    return sum(max(0, min(len(old), (page + 1) * page_size) - page * page_size) for page in pages)


def apply(old, patch):
    """What the floor leaves: old with the patch's pages written and cut to the new size."""
    magic, page_size, size, count = struct.unpack_from("<IIII", patch, 0)
    if magic != MAGIC:
        raise ValueError("not a patch")
    pages = struct.unpack_from("<%dI" % count, patch, 16)
    result = bytearray(old)
    at = 16 + 4 * count
    for page in pages:
        start = page * page_size
        length = min(page_size, size - start)
        if len(result) < start:
            result.extend(bytes(start - len(result)))
        result[start:start + length] = patch[at:at + length]
        at += length
    return bytes(result[:size])
