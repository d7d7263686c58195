"""Writes a store file straight from a list of entries: the seed from which the tool's own MERGE
builds each benchmark store (one process instead of one ADD per entry). Layout as the store
writes it: a 16-byte header, a chain of 20-slot index blocks, each block followed by the 193-byte
records its slots describe."""

import struct

SIGNATURE = b"PxLd"
STORE_MAGIC = 0xFE348911
ENTRIES_PER_BLOCK = 20
FREE_ID = 0xFFFFFFFF
HEADER_SIZE = 16
BLOCK_SIZE = ENTRIES_PER_BLOCK * 12 + 4
ENTRY_SIZE = 193


def _text(field_size, value):
    raw = value.encode("latin-1")
    if len(raw) >= field_size:
        raise ValueError("%r does not fit a %d-byte field" % (value, field_size))
    return raw + bytes(field_size - len(raw))


def _command_line(line):
    """Program and argument fields: the whole line goes to the program field, which is then cut at
    its first space; the arguments stay behind the program's terminator."""
    program = bytearray(_text(30, line))
    args = bytes(30)
    space = program.find(b" ", 0, len(line))
    if space >= 0:
        args = _text(30, line[space + 1:])
        program[space] = 0
    return bytes(program) + args


def service_entry(entry):
    """The 193 bytes that ADD stores for entry."""
    data = struct.pack("<ii", len(entry.gather), len(entry.service))
    data += _text(30, entry.conn)
    data += _command_line(entry.gather_line)
    data += _command_line(entry.service_line)
    data += _text(15, entry.dll)
    data += struct.pack("<iiiii", entry.attribs, entry.bitmap, entry.text, entry.text, entry.text)
    assert len(data) == ENTRY_SIZE
    return data


def expected_size(count):
    """Size of a store that holds count entries and no free space."""
    blocks = max(1, -(-count // ENTRIES_PER_BLOCK))
    return HEADER_SIZE + blocks * BLOCK_SIZE + count * ENTRY_SIZE


def write_store(path, entries):
    records = [service_entry(e) for e in entries]
    groups = [records[i:i + ENTRIES_PER_BLOCK] for i in range(0, len(records), ENTRIES_PER_BLOCK)]
    groups = groups or [[]]
    image = bytearray(struct.pack("<4sIII", SIGNATURE, STORE_MAGIC, ENTRIES_PER_BLOCK, HEADER_SIZE))
    next_id = 1
    for number, group in enumerate(groups):
        block_offset = len(image)
        record_offset = block_offset + BLOCK_SIZE
        next_block = 0
        if number + 1 < len(groups):
            next_block = record_offset + len(group) * ENTRY_SIZE
        slots = []
        for record in group:
            slots.append(struct.pack("<III", next_id, record_offset, len(record)))
            next_id += 1
            record_offset += len(record)
        slots += [struct.pack("<III", FREE_ID, 0, 0)] * (ENTRIES_PER_BLOCK - len(group))
        image += struct.pack("<I", next_block) + b"".join(slots) + b"".join(group)
    assert len(image) == expected_size(len(entries))
    with open(path, "wb") as out:
        out.write(image)
