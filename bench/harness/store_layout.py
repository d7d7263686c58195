"""The shape of a store file as the benchmark describes its kinds: the index blocks in chain order
and where they lie, the records and their ids, the free extents. Read straight from the bytes
(doc/store-format.md), for the fixtures' checks and the results header; tarvenix-inspect check
is what judges a store sound."""

import struct
from dataclasses import dataclass

FREE_ID = 0xFFFFFFFF
HEADER_SIZE = 16
# The least free extent that a new index block of 20 entries can be cut from.
BLOCK_SIZE_20 = 20 * 12 + 4


@dataclass
class Layout:
    size: int
    entries_per_block: int
    blocks: list           # file positions, in chain order
    records: list          # (id, offset, length), in chain order
    free_extents: list     # (offset, length), in chain order
    empty_slots: int
    data: bytes = b""

    def record_contents(self):
        """Every record's bytes, in chain order."""
        return [self.data[offset:offset + length] for _, offset, length in self.records]

    @property
    def block_size(self):
        return self.entries_per_block * 12 + 4

    @property
    def chain_bytes(self):
        return len(self.blocks) * self.block_size

    @property
    def blocks_out_of_order(self):
        """Blocks that lie in the file before some block ahead of them in the chain: those that
        a chain in file order would have elsewhere."""
        out_of_order, furthest = 0, 0
        for block in self.blocks:
            if block < furthest:
                out_of_order += 1
            furthest = max(furthest, block)
        return out_of_order

    @property
    def record_bytes(self):
        return sum(length for _, _, length in self.records)

    @property
    def free_bytes(self):
        return sum(length for _, length in self.free_extents)

    def extents_fit_for_block(self):
        return sum(1 for _, length in self.free_extents if length >= self.block_size)

    def ids(self):
        return [record_id for record_id, _, _ in self.records]

    def describe(self):
        """One line on the shape: what the results header says about each kind."""
        blocks = len(self.blocks)
        record_bytes = self.record_bytes or 1
        return ("{:,} records in {:,} block{}, {:,} of them ({:.0%}) out of chain order; "
                "{:,} free extents ({:,} of at least {} bytes) holding {:,} bytes, "
                "{:.1%} of the record bytes").format(
                    len(self.records), blocks, "" if blocks == 1 else "s", self.blocks_out_of_order,
                    self.blocks_out_of_order / blocks if blocks else 0, len(self.free_extents),
                    self.extents_fit_for_block(), self.block_size, self.free_bytes,
                    self.free_bytes / record_bytes)


def read(path):
    with open(path, "rb") as store:
        data = store.read()
    _, _, per_block, first = struct.unpack_from("<IIII", data, 0)
    block_size = per_block * 12 + 4
    blocks, records, free, empty = [], [], [], 0
    position, seen = first, set()
    while position:
        if position in seen or position + block_size > len(data):
            raise ValueError("%s: the chain loops or leaves the file at %#x" % (path, position))
        seen.add(position)
        blocks.append(position)
        next_block = struct.unpack_from("<I", data, position)[0]
        for slot in range(per_block):
            record_id, offset, length = struct.unpack_from("<III", data, position + 4 + 12 * slot)
            if record_id != FREE_ID:
                records.append((record_id, offset, length))
            elif offset:
                free.append((offset, length))
            else:
                empty += 1
        position = next_block
    return Layout(len(data), per_block, blocks, records, free, empty, data)
