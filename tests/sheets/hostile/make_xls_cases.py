"""Writes the crafted .xls files of cases.tsv, each small and each aimed at one weakness of a
reader of Excel 97-2003 workbooks and of their compound-file container, and version4_*.xls,
valid workbooks in version 4 compound files (4096-byte sectors).

Usage: /usr/bin/python3 make_xls_cases.py [FOLDER]   (default: this script's folder)
Needs only the standard library. The files are committed; run this again only to remake them.
version4_*.xls take the streams of ../libreoffice.xls and ../gnumeric8.xls, so they read
as those files do."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = sys.argv[1] if len(sys.argv) > 1 else HERE

END_OF_CHAIN, FREE, FAT_SECTOR, NO_STREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF


# --- BIFF8 records -------------------------------------------------------------------------

def record(kind, data=b""):
    return struct.pack("<HH", kind, len(data)) + data


def bof(substream):  # 0x0005 workbook globals, 0x0010 worksheet
    return record(0x0809, struct.pack("<HHHHII", 0x0600, substream, 0x0DBB, 0x07CC, 0, 6))


EOF = record(0x000A)


def wide(text, length_bytes=2):
    raw = text.encode("utf-16-le")
    return struct.pack("<H" if length_bytes == 2 else "<B", len(text)) + b"\x01" + raw


def boundsheet(offset, name):
    return record(0x0085, struct.pack("<IBB", offset, 0, 0) + wide(name, 1))


def sst(strings, count=None):
    body = b"".join(wide(s) for s in strings)
    n = len(strings) if count is None else count
    return record(0x00FC, struct.pack("<II", n, n) + body)


def labelsst(row, column, index, xf=0):
    return record(0x00FD, struct.pack("<HHHI", row, column, xf, index))


def rk(row, column, integer, xf=0):
    return record(0x027E, struct.pack("<HHHI", row, column, xf, (integer << 2) | 2))


def number(row, column, value, xf=0):
    return record(0x0203, struct.pack("<HHHd", row, column, xf, value))


def number_format(ident, code):
    return record(0x041E, struct.pack("<H", ident) + struct.pack("<HB", len(code), 0) + code.encode("latin-1"))


def formula_with_text(row, column, tokens=b"\x17\x01\x00x"):
    """A FORMULA record whose result is text (it follows in a STRING record)."""
    result = b"\x00" + bytes(5) + b"\xff\xff"
    return record(0x0006, struct.pack("<HHH", row, column, 0) + result + struct.pack("<HIH", 0, 0, len(tokens)) + tokens)


def string_result(text):
    return record(0x0207, wide(text))


def mulrk(row, first, integers):
    body = b"".join(struct.pack("<HI", 0, (i << 2) | 2) for i in integers)
    return record(0x00BD, struct.pack("<HH", row, first) + body + struct.pack("<H", first + len(integers) - 1))


def xf(format_id):
    return record(0x00E0, struct.pack("<HH", 0, format_id) + bytes(16))


HEADER = ["收件人姓名", "收件地址", "手机号码"]


def workbook(sheet_cells, globals_extra=b"", strings=HEADER, sheets=("客户",), sst_count=None):
    """A workbook stream: globals (code page, extras, shared strings, one BOUNDSHEET per name,
    all pointing at the one sheet when several are given), then the sheet with its cells."""
    def globals_part(offset):
        return (bof(0x0005) + record(0x0042, struct.pack("<H", 1200)) + globals_extra
                + sst(strings, sst_count) + b"".join(boundsheet(offset, n) for n in sheets) + EOF)
    offset = len(globals_part(0))
    sheet = bof(0x0010) + sheet_cells + EOF
    stream = globals_part(offset) + sheet
    # At least 4096 bytes, so the stream lives in regular sectors (as our own writer pads it).
    return stream + bytes(max(0, 4096 - len(stream)))


def header_row():
    return b"".join(labelsst(0, c, c) for c in range(3))


# --- Compound file --------------------------------------------------------------------------

def compound(streams, version=3):
    """streams: [(name, bytes)]. Streams of 4096 bytes or more get sectors of their own (in
    order), shorter ones go into the mini stream. Returns the file's bytes and where things
    are: {'sector': size, 'fat': [...], 'dir': first, 'streams': {name: first}, 'minifat': first,
    'entries': {name: index}, 'dir_at': file offset of the directory}."""
    ss = 512 if version == 3 else 4096
    ids = ss // 4
    big = [(n, d) for n, d in streams if len(d) >= 4096]
    small = [(n, d) for n, d in streams if len(d) < 4096]

    mini = b""
    mini_start = {}
    for name, data in small:
        mini_start[name] = len(mini) // 64
        mini += data + bytes((-len(data)) % 64)
    mini_fat = []
    for name, data in small:
        first, count = mini_start[name], (len(data) + 63) // 64
        mini_fat += [first + i + 1 for i in range(count - 1)] + [END_OF_CHAIN]

    def sectors_for(n):
        return (n + ss - 1) // ss

    layout = []  # (what, sector count)
    fat = []
    place = {}
    for name, data in big:
        place[name] = len(fat)
        n = sectors_for(len(data))
        fat += [len(fat) + i + 1 for i in range(n - 1)] + [END_OF_CHAIN]
    mini_container = sectors_for(len(mini))
    place["<mini>"] = len(fat) if mini_container else END_OF_CHAIN
    fat += [len(fat) + i + 1 for i in range(mini_container - 1)] + ([END_OF_CHAIN] if mini_container else [])
    mini_fat_sectors = sectors_for(len(mini_fat) * 4)
    place["<minifat>"] = len(fat) if mini_fat_sectors else END_OF_CHAIN
    fat += [len(fat) + i + 1 for i in range(mini_fat_sectors - 1)] + ([END_OF_CHAIN] if mini_fat_sectors else [])

    names = [n for n, _ in streams]
    entry_count = 1 + len(names)
    dir_sectors = sectors_for(entry_count * 128)
    place["<dir>"] = len(fat)
    fat += [len(fat) + i + 1 for i in range(dir_sectors - 1)] + [END_OF_CHAIN]
    fat_sectors = 1
    while (len(fat) + fat_sectors + ids - 1) // ids > fat_sectors:
        fat_sectors += 1
    assert fat_sectors <= 109
    first_fat = len(fat)
    fat += [FAT_SECTOR] * fat_sectors
    fat += [FREE] * (fat_sectors * ids - len(fat))

    # Directory: the root, then the streams in a balanced tree ordered as compound files order
    # names (shorter first, then by upper case).
    order = sorted(range(len(names)), key=lambda i: (len(names[i]), names[i].upper()))
    left = {}
    right = {}

    def build(lo, hi):
        if lo >= hi:
            return NO_STREAM
        mid = (lo + hi) // 2
        node = order[mid] + 1
        left[node] = build(lo, mid)
        right[node] = build(mid + 1, hi)
        return node

    root_child = build(0, len(order))

    def entry(name, kind, l, r, child, start, size):
        raw = name.encode("utf-16-le") + b"\0\0"
        return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1) + struct.pack("<III", l, r, child)
                + bytes(16 + 4 + 16) + struct.pack("<IQ", start, size))

    directory = entry("Root Entry", 5, NO_STREAM, NO_STREAM, root_child, place["<mini>"], len(mini))
    for i, (name, data) in enumerate(streams):
        node = i + 1
        start = place[name] if len(data) >= 4096 else mini_start[name]
        directory += entry(name, 2, left[node], right[node], NO_STREAM, start, len(data))
    directory += bytes(dir_sectors * ss - len(directory))

    header = (bytes.fromhex("D0CF11E0A1B11AE1") + bytes(16)
              + struct.pack("<HHHHH", 0x3E, version, 0xFFFE, 9 if version == 3 else 12, 6) + bytes(6)
              + struct.pack("<IIIII", dir_sectors if version == 4 else 0, fat_sectors, place["<dir>"], 0, 4096)
              + struct.pack("<II", place["<minifat>"], mini_fat_sectors)
              + struct.pack("<II", END_OF_CHAIN, 0)
              + struct.pack("<109I", *([first_fat + i for i in range(fat_sectors)] + [FREE] * (109 - fat_sectors))))
    header += bytes(ss - len(header))

    def padded(data):
        return data + bytes((-len(data)) % ss)

    body = b"".join(padded(d) for _, d in big) + padded(mini)
    body += padded(b"".join(struct.pack("<I", x) for x in mini_fat))
    body += directory + b"".join(struct.pack("<I", x) for x in fat)
    where = {"sector": ss, "fat_at": [(first_fat + i + 1) * ss for i in range(fat_sectors)],
             "dir": place["<dir>"], "streams": {n: place.get(n, mini_start.get(n)) for n in names},
             "minifat": place["<minifat>"], "entries": {n: i + 1 for i, n in enumerate(names)},
             "dir_at": (place["<dir>"] + 1) * ss, "fat": fat}
    return bytearray(header + body), where


def set_fat(data, where, sector, value):
    ids = where["sector"] // 4
    struct.pack_into("<I", data, where["fat_at"][sector // ids] + 4 * (sector % ids), value)


def set_entry(data, where, index, offset, value):
    struct.pack_into("<I", data, where["dir_at"] + 128 * index + offset, value)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(bytes(data))


def read_streams(path):
    """The streams of a version 3 compound file (names and bytes), for re-wrapping."""
    d = open(path, "rb").read()
    ss = 1 << struct.unpack_from("<H", d, 30)[0]
    nfat, first_dir = struct.unpack_from("<II", d, 44)
    first_minifat = struct.unpack_from("<I", d, 60)[0]
    fat = []
    for s in struct.unpack_from("<109I", d, 76)[:nfat]:
        fat += struct.unpack_from("<%dI" % (ss // 4), d, (s + 1) * ss)

    def chain(start):
        out = []
        while start < 0xFFFFFFF0 and start not in out:
            out.append(start)
            start = fat[start]
        return out

    def sectors(start):
        return b"".join(d[(s + 1) * ss:(s + 2) * ss] for s in chain(start))

    directory = sectors(first_dir)
    entries = []
    for i in range(len(directory) // 128):
        e = directory[128 * i:128 * (i + 1)]
        length = struct.unpack_from("<H", e, 64)[0]
        entries.append((e[:max(0, length - 2)].decode("utf-16-le"), e[66], *struct.unpack_from("<II", e, 116)))
    mini_stream = sectors(entries[0][2])
    mini_fat_bytes = sectors(first_minifat) if first_minifat < 0xFFFFFFF0 else b""
    mini_fat = list(struct.unpack("<%dI" % (len(mini_fat_bytes) // 4), mini_fat_bytes))
    out = []
    for name, kind, start, size in entries[1:]:
        if kind != 2:
            continue
        if size >= 4096:
            data = sectors(start)[:size]
        else:
            data = b""
            while start < 0xFFFFFFF0 and len(data) < size:
                data += mini_stream[64 * start:64 * start + 64]
                start = mini_fat[start]
            data = data[:size]
        out.append((name, data))
    return out


# --- The cases ------------------------------------------------------------------------------

def cases():
    # 2,000 cells in column 65535 (BIFF8 has 256 columns), the first row written last: a reader
    # that grows each row as a dense list up to its column and keeps rows until the sheet ends
    # needs gigabytes.
    far = [rk(2001, 65535, 1)] + [rk(r, 65535, r) for r in range(2, 2001)]
    stream = workbook(header_row() + b"".join(far))
    data, _ = compound([("Workbook", stream)])
    write("far_columns.xls", data)

    # 3,000 sheets, all pointing at the one sheet's 2,000 numbers: read 3,000 times over.
    numbers = b"".join(rk(r, 5, r) for r in range(1, 2001))
    stream = workbook(header_row() + numbers, sheets=["S%d" % i for i in range(3000)])
    data, _ = compound([("Workbook", stream)])
    write("shared_sheet_offset.xls", data)

    # A format code of 8,000 characters that every number cell uses: costly to apply to each.
    code = "0" + ",0" * 4000
    cells = header_row() + b"".join(number(r, 5, r * 1.5, xf=1) for r in range(1, 2001))
    stream = workbook(cells, globals_extra=number_format(200, code) + xf(0) + xf(200))
    data, _ = compound([("Workbook", stream)])
    write("long_format_code.xls", data)

    # A shared string table claiming four thousand million strings.
    stream = workbook(header_row() + labelsst(1, 0, 4000000000), sst_count=0xFFFFFFFF)
    data, _ = compound([("Workbook", stream)])
    write("string_count.xls", data)

    # The globals' last record runs past the stream's end.
    stream = bytearray(workbook(header_row()))
    at = stream.index(EOF)  # the globals' EOF record becomes a long one
    struct.pack_into("<HH", stream, at, 0x0042, 0xFFFF)
    del stream[at + 4:]
    data, _ = compound([("Workbook", bytes(stream) + bytes(max(0, 4096 - len(stream))))])
    write("record_past_end.xls", data)

    good = workbook(header_row() + b"".join(labelsst(1, c, c) for c in range(3)))

    # The directory's chain goes back to its own sector.
    data, where = compound([("Workbook", good)])
    set_fat(data, where, where["dir"], where["dir"])
    write("directory_loop.xls", data)

    # The workbook stream's chain turns back to its first sector at its third.
    data, where = compound([("Workbook", good + bytes(4096))])
    first = where["streams"]["Workbook"]
    set_fat(data, where, first + 2, first)
    write("stream_loop.xls", data)

    # A short workbook in the mini stream whose mini chain comes back to its start.
    short = bof(0x0005) + EOF
    data, where = compound([("Workbook", short + bytes(200))])
    set_fat_mini = where["minifat"]
    at = (set_fat_mini + 1) * where["sector"] + 4 * (where["streams"]["Workbook"] + 1)
    struct.pack_into("<I", data, at, where["streams"]["Workbook"])
    write("mini_stream_loop.xls", data)

    # The directory tree: the workbook's entry is its own left sibling.
    data, where = compound([("Workbook", good)])
    index = where["entries"]["Workbook"]
    set_entry(data, where, index, 68, index)
    write("directory_tree_cycle.xls", data)

    # The DIFAT chain (the list of allocation table sectors beyond the header's 109) names its
    # own sector as the next one, where 237 table sectors are claimed.
    data, where = compound([("Workbook", good)])
    ss = where["sector"]
    total = 237  # sectors, room for the claimed table sectors
    data += bytes((total + 1) * ss - len(data))
    difat = total - 1
    struct.pack_into("<III", data, 0x2C, 237, struct.unpack_from("<I", data, 0x30)[0], 0)
    struct.pack_into("<II", data, 0x44, difat, 2)
    header_fat = struct.unpack_from("<I", data, 0x4C)[0]
    struct.pack_into("<108I", data, 0x50, *([header_fat] * 108))
    struct.pack_into("<127I", data, (difat + 1) * ss, *([header_fat] * 127))
    struct.pack_into("<I", data, (difat + 1) * ss + 127 * 4, difat)
    write("difat_loop.xls", data)

    # Valid: rows out of order (the last first, the header in the middle), a formula's text
    # result, several numbers in one record.
    strings = HEADER + ["张三", "北京", "李四", "上海"]
    cells = (labelsst(2, 0, 5) + labelsst(2, 1, 6) + number(2, 2, 13922220002.0) + header_row()
             + labelsst(1, 0, 3) + labelsst(1, 1, 4) + formula_with_text(1, 2) + string_result("13811110001")
             + mulrk(1, 3, [1, 2]))
    data, _ = compound([("Workbook", workbook(cells, strings=strings))])
    write("rows_out_of_order.xls", data)

    # Valid: LibreOffice's and Gnumeric's workbooks in version 4 compound files, the first all in
    # the mini stream, the second's workbook in sectors of its own.
    for program in ("libreoffice", "gnumeric8"):
        streams = read_streams(os.path.join(HERE, "..", program + ".xls"))
        data, _ = compound(streams, version=4)
        write("version4_%s.xls" % program, data)


if __name__ == "__main__":
    cases()
