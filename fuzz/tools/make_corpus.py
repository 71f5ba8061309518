#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Every seed is a small valid (or deliberately borderline) example of what its
parser reads, built here from the formats' own rules so that the seeds do not
depend on the code under test. Running it again rewrites the same files.
"""
import io
import os
import struct
import sys
import tarfile
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def length(n):
    """The 7-bit-group length prefix."""
    out = bytearray()
    while n > 127:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def string(s):
    if isinstance(s, str):
        s = s.encode("utf-8")
    return length(len(s)) + s


# --- script values: tag byte, then payload ---------------------------------
def argument_values():
    t = "argument_value"
    write(t, "nil", b"\x00")
    write(t, "boolean", b"\x01\x01")
    write(t, "string", b"\x02" + string("hello"))
    write(t, "integer", b"\x04" + struct.pack("<i", -7))
    write(t, "float", b"\x05" + struct.pack("<f", 1.5))
    write(t, "netobject", b"\x06" + struct.pack("<i", 12))
    write(t, "vector3d", b"\x09" + struct.pack("<3f", 1, -2, 0.5))
    write(t, "matrix", b"\x0b" + struct.pack("<16f", *range(16)))
    write(t, "long_integer", b"\x0f" + struct.pack("<q", 1 << 40))
    write(t, "double", b"\x10" + struct.pack("<d", -0.25))
    write(t, "bytes", b"\x15" + length(3) + b"\x00\x01\xff")
    array = b"\x03" + b"\x04" + struct.pack("<i", 1) + b"\x02" + string("ab") + b"\x00"
    write(t, "array", b"\x11" + array)
    entries = [(b"\x10", "x", struct.pack("<d", 1.5)), (b"\x02", "name", string("car")),
               (b"\x11", "list", b"\x01\x01\x01")]
    body = length(len(entries)) + b"".join(tag + string(k) + v for tag, k, v in entries)
    write(t, "map", b"\x12" + body)
    # Arrays and maps nested to the refused depth and one past it.
    write(t, "deep_array", b"\x11" + b"\x01\x11" * 40 + b"\x00")
    write(t, "deep_map", b"\x12" + (b"\x01\x12" + string("k")) * 40 + b"\x00")
    write(t, "string_length_lie", b"\x02" + length(0x0FFFFFFF) + b"abc")


# --- structured documents: XML and binary chunk files -----------------------
def record(name, data, children, version):
    if version == 6:
        out = struct.pack("<H", len(name) + 1 + 2) + string(name) + b"\xaa\xbb"
        out += struct.pack("<I", 4 + len(data) + 3) + struct.pack("<I", len(data)) + data + b"\x01\x02\x03"
        out += struct.pack("<H", len(children))
    else:
        out = string(name) + struct.pack("<I", len(data)) + data + struct.pack("<I", len(children))
    for ctype, cname, cdata, cchildren in children:
        out += struct.pack("<I", ctype) + record(cname, cdata, cchildren, version)
    return out


def element_data(text, attributes):
    out = string(text) + length(len(attributes))
    for key, value in attributes.items():
        out += b"\x02" + string(key) + string(value)
    return out


def element(name, text="", attributes=None, children=()):
    return (93, name, element_data(text, attributes or {}), list(children))


def chunk_file(children, version=8, compressed=False):
    body = struct.pack("<I", 0) + record("", b"", children, version)
    header = b"ZAZ" + (b"\x5a" if compressed else b"\xff") + struct.pack("<I", version)
    if version >= 8:
        header += struct.pack("<I", 0xDEADBEEF)
    if not compressed:
        return header + body
    packed = zlib.compress(body)
    return header + struct.pack("<III", len(body), len(packed), 0) + packed


def element_chunks():
    t = "element_chunk"
    write(t, "meta.xml", '<meta>\n  <info author="someone" type="script" />\n'
          '  <script src="main.nut" type="server" lang="squirrel" />\n</meta>\n')
    write(t, "server.xml", '<?xml version="1.0"?>\n<server>\n  <servername>Test &amp; more</servername>\n'
          '  <maxplayers>32</maxplayers>\n  <resource src="chat" />\n  <!-- comment -->\n</server>\n')
    write(t, "map.xml", '<map><vehicle model="411" x="1.5" y="-2" z="3"/><text><![CDATA[a<b]]></text></map>')
    write(t, "deep.xml", "<a>" * 600 + "</a>" * 600)
    write(t, "deep_allowed.xml", "<a x='1'>" * 200 + "</a>" * 200)
    tree = [element("Resource", "text", {"name": "chat", "type": "script"},
                    [element("file", "", {"src": "a.nut"}), element("file", "", {"src": "b.nut"})])]
    write(t, "chunks_v8.zaz", chunk_file(tree, 8))
    write(t, "chunks_v7.zaz", chunk_file(tree, 7))
    write(t, "chunks_v6.zaz", chunk_file(tree, 6))
    write(t, "chunks_compressed.zaz", chunk_file(tree, 8, compressed=True))
    for depth in (250, 300):
        nested = element("leaf")
        for _ in range(depth):
            nested = element("n", "", {}, [nested])
        write(t, "chunks_depth_%d.zaz" % depth, chunk_file([nested], 8))


# --- textures: mode byte, then the level data -------------------------------
def png(width, height, colour_type, bit_depth, rows, palette=None, trns=None, interlace=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace))
    if palette:
        out += chunk(b"PLTE", palette)
    if trns:
        out += chunk(b"tRNS", trns)
    out += chunk(b"IDAT", zlib.compress(b"".join(b"\x00" + r for r in rows)))
    return out + chunk(b"IEND", b"")


def textures():
    t = "texture_chunk"
    write(t, "rgba_2x2.png", b"\x00" + png(2, 2, 6, 8, [b"\xff\x00\x00\xff\x00\xff\x00\x80"] * 2))
    write(t, "rgb_3x1_two_levels.png", b"\x02" + png(3, 1, 2, 8, [b"\x01\x02\x03" * 3]))
    write(t, "grey_4x2.png", b"\x00" + png(4, 2, 0, 8, [b"\x00\x40\x80\xff"] * 2))
    write(t, "palette_2x2.png", b"\x00" + png(2, 2, 3, 8, [b"\x00\x01"] * 2,
                                              palette=b"\xff\x00\x00\x00\x00\xff", trns=b"\x80"))
    write(t, "grey16_1x1.png", b"\x00" + png(1, 1, 4, 16, [b"\x12\x34\xff\xff"]))
    write(t, "huge_claim.png", b"\x00" + png(8192, 8192, 6, 8, [b"\x00" * 4]))
    raw = b"\x01" + struct.pack("<II", 2, 2) + bytes(range(16))
    write(t, "raw_2x2", raw)
    write(t, "raw_4x4_four_levels", b"\x07" + struct.pack("<II", 4, 4) + bytes(range(64)))
    write(t, "raw_size_lie", b"\x01" + struct.pack("<II", 0x10000, 0x10000) + bytes(16))


# --- tar archives -----------------------------------------------------------
def tar(fmt, members):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=fmt) as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.mtime = 1_600_000_000
            if data is None:
                info.type = tarfile.DIRTYPE
                archive.addfile(info)
            else:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def tar_archives():
    t = "tar_archive"
    members = [("res", None), ("res/meta.xml", b"<meta/>"), ("res/scripts", None),
               ("res/scripts/main.nut", b"print(1);\n" * 20), ("top.txt", b"")]
    write(t, "ustar.tar", tar(tarfile.USTAR_FORMAT, members))
    write(t, "gnu.tar", tar(tarfile.GNU_FORMAT, members))
    long_name = "d/" + "x" * 150 + "/" + "y" * 120 + ".txt"
    write(t, "gnu_long_name.tar", tar(tarfile.GNU_FORMAT, [(long_name, b"long")]))
    write(t, "ustar_prefix.tar", tar(tarfile.USTAR_FORMAT, [("p" * 100 + "/" + "n" * 90, b"prefixed")]))
    write(t, "duplicates.tar", tar(tarfile.GNU_FORMAT, [("a", b"1"), ("a", b"2"), ("A", b"3"), ("a/b", b"4")]))


# --- definition headers -----------------------------------------------------
def define_headers():
    t = "define_header"
    write(t, "enums.h", "// vehicle models\nenum eVehicle\n{\n    VEHICLE_LANDSTALKER = 400,\n"
          "    VEHICLE_BRAVURA, /* next */\n    VEHICLE_BUFFALO = 0x192,\n};\n\nenum eWeather { SUNNY, RAINY = 7, };\n")
    write(t, "typed.h", "enum E : uint32_t { A = 0x9FEEACE1, B = 0x7FFFFFFF, C, D = 0xFFFFFFFF, E, };\n"
          "enum F : unsigned int { G = 1, H = 010 };\n")
    write(t, "many.h", "enum M\n{\n" + "".join("    M_%d = %d,\n" % (i, i * 3) for i in range(300)) + "};\n")
    write(t, "expressions.h", "enum X { A = 1 << 4, B = A | 2, C = (B + 3) * -2, D = ~0, E = 07, F = 1e3 };\n")
    write(t, "not_an_enum.h", 'class C { function f() { return "text\\n" + @"verbatim"; } }\n#define X 1\n')
    write(t, "deep_braces.h", "enum E { A = " + "(" * 500 + "1" + ")" * 500 + " };\n")
    write(t, "unterminated.h", "enum E { A = 1, /* open comment")


# --- text and binary strings: mode byte, then the bytes ---------------------
def texts():
    t = "text_reader"
    text = "first line\r\nsecond — line\nthird ünïcode 😀\n\nlast"
    write(t, "utf8_lines", b"\x00" + text.encode("utf-8"))
    write(t, "utf8_bom_any_length", b"\x01" + b"\xef\xbb\xbf" + text.encode("utf-8") + b"x" * 200)
    write(t, "utf16le_characters", b"\x02" + b"\xff\xfe" + text.encode("utf-16-le"))
    write(t, "utf16be_lines", b"\x01" + b"\xfe\xff" + text.encode("utf-16-be"))
    write(t, "utf32le_characters", b"\x02" + b"\xff\xfe\x00\x00" + text.encode("utf-32-le"))
    write(t, "utf32be_lines", b"\x00" + b"\x00\x00\xfe\xff" + text.encode("utf-32-be"))
    write(t, "lone_surrogate", b"\x02" + b"\xff\xfe" + b"\x00\xd8\x41\x00" + b"\x3d\xd8")
    write(t, "utf8_leads_above_f4", b"\x02" + b"\xf5\x93\x9e\x8c\xf7\xbf\xbf\xbfz")
    write(t, "broken_utf8", b"\x02" + b"a\xc3\x28\xe2\x82\xf0\x9f\x98\xf8\x88\x80\x80\x80z")
    write(t, "binary_strings", b"\x03" + string("one") + string("") + string("x" * 200) + string("tail"))
    write(t, "binary_length_lie", b"\x03" + b"\xff\xff\xff\xff\x0f" + b"abc")
    write(t, "binary_overlong_prefix", b"\x03" + b"\x80\x80\x80\x80\x80\x01")


# --- game-port packets: header, then the connect request --------------------
def connect_requests():
    t = "connect_request"

    def request(protocol=29, version=(1, 7, 2, 0), password=b"", name=b"Player", game=1, announced=None):
        body = struct.pack("<I", protocol) + struct.pack("<4I", *version) + string(password)
        body += struct.pack("<H", len(name) if announced is None else announced) + name + bytes([game])
        return struct.pack("<II", 0x54523402, 1) + body

    write(t, "plain", request())
    write(t, "password", request(password=b"secret pass"))
    write(t, "name_31", request(name=b"N" * 31))
    write(t, "name_with_zero", request(name=b"ab\x00cd"))
    write(t, "name_length_lie", request(name=b"abc", announced=0xFFFF))
    write(t, "header_only", struct.pack("<II", 0x54523402, 1))
    write(t, "wrong_magic", b"\x00\x00\x00\x00\x01\x00\x00\x00" + request()[8:])


# --- server-browser queries -------------------------------------------------
def query_requests():
    t = "query_request"
    head = b"\xff\xffOGP\x00\x01"
    write(t, "everything", head + b"\x01" + bytes([1 | 2 | 8, 0x7F, 1 | 2]))
    write(t, "server_only", head + b"\x01" + bytes([1, 0x7F]))
    write(t, "players_extra", head + b"\x01" + bytes([2 | 4, 0, 1 | 2 | 64, 9]))
    write(t, "rules_only", head + b"\x01" + bytes([8]))
    write(t, "all_bits", head + b"\x01" + b"\xff" * 6)
    write(t, "other_type", head + b"\x02")
    write(t, "truncated", head + b"\x01\x03")


def element_syncs():
    """Sync records as syncers send them, after a selector byte: class (low four bits: ped, player,
    vehicle, train, object, building, blip), bit 4 the fourth game, bit 5 a create part first."""
    t = "element_sync"
    f = lambda *v: b"".join(struct.pack("<f", x) for x in v)
    i32 = lambda v: struct.pack("<i", v)
    u32 = lambda v: struct.pack("<I", v)
    u16 = lambda v: struct.pack("<H", v)
    u8 = lambda v: bytes([v])
    matrix = f(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1)
    head = i32(-1) + f(1, 2, 3) + f(0, 0, 0) + f(0, 0, 0) + f(0.5, 0.5, 100) + u8(3) + i32(1) + u8(0) + u16(22)
    tail = u8(0) + f(10) + u8(0) + u8(1) + u16(3) + b"abc"
    ped = head + u16(30) + u16(7) + tail
    block = u16(1) + bytes(range(48)) + u32(7) + u8(1) + u16(4)
    vehicle = matrix + f(1, 0, 0) + f(0, 0, 0.1) + u32(1) + f(800) + u32(1) + u32(2) + u32(3)
    vehicle_sa = vehicle + u8(1) + u32(9) + u32(0xFFFFFFFD) + u8(0x1B) + u8(1) + f(0.5, -0.5)
    create = i32(-1) + i32(-1) + i32(0) + u8(0) + u16(0) + i32(400) + u8(0) + u8(1)
    write(t, "ped", u8(0) + ped)
    write(t, "player", u8(1) + ped + block)
    write(t, "player_iv", u8(0x11) + head + u16(4) + b"\x01\x02\x03\x04" + tail)
    write(t, "vehicle_damage", u8(2) + vehicle_sa)
    write(t, "vehicle_wheels", u8(2) + vehicle + u8(0) + u32(0) + u8(0x26) + u8(0))
    write(t, "vehicle_iv", u8(0x12) + vehicle)
    write(t, "train_track", u8(3) + u8(0x0C) + f(10, 2))
    write(t, "train_derailed", u8(3) + u8(0x0E) + matrix + f(0, 0, 0, 0, 0, 0))
    write(t, "building", u8(5) + matrix)
    write(t, "blip", u8(6) + f(1, 2, 3))
    write(t, "vehicle_offer", u8(0x22) + create + u32(5) + u8(1) + bytes([1, 2, 3, 4]) + vehicle_sa)
    write(t, "ped_offer", u8(0x20) + create + i32(21) + ped)


def main():
    argument_values()
    element_chunks()
    textures()
    tar_archives()
    define_headers()
    texts()
    connect_requests()
    query_requests()
    element_syncs()
    return 0


if __name__ == "__main__":
    sys.exit(main())
