"""The dump text from which tarvenix-inspect load makes each benchmark's seed store, in the form
`tarvenix-inspect dump` writes (README, "dump" and "load"): a header line, then one line per
record with its id, its length and its bytes in hex. The records are the 193-byte entries ADD
stores; the store around them is made by the project's own programs."""

import struct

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


def record_line(record_id, data):
    return "0x%08X %d %s\n" % (record_id, len(data), data.hex().upper())


def dump_text(entries, entries_per_block):
    """A dump of a store holding entries in this order, under the ids 1, 2, ..."""
    lines = ["TARVENIX-DUMP 1 entries-per-block %d records %d\n" % (entries_per_block,
                                                                     len(entries))]
    for number, entry in enumerate(entries, start=1):
        lines.append(record_line(number, service_entry(entry)))
    return "".join(lines)


def record_bytes(dump):
    """The records' bytes of a dump text, in order (ids left out)."""
    records = []
    for line in dump.splitlines()[1:]:
        fields = line.split(" ")
        records.append(bytes.fromhex(fields[2]) if len(fields) > 2 else b"")
    return records
