"""Files holding several pictures: a MacBinary file whose resource fork holds 'PICT' resources,
listed and opened through the package and opened in Pillow as one image with a frame per
picture."""

import io
import struct

import pytest
from PIL import Image

import zedpict
import zedpict.pillow
from conftest import renderer_available

pytestmark = pytest.mark.skipif(not renderer_available(), reason="the renderer is not built")


def picture(width, height, seed):
    """A picture file (with the 512-byte header) of 8-bit indices in a seed's pattern."""
    lines = bytes((x * seed + y * 7 + seed) % 256 for y in range(height) for x in range(width))
    palette = [((i * 5) % 256, (i * 11) % 256, (i * 17) % 256) for i in range(256)]
    out = io.BytesIO()
    zedpict.write(out, width, height, 8, lines, palette=palette)
    return out.getvalue()


def resource_fork(resources):
    """A resource fork: (type, id, name, attributes, data) each, types in first appearance."""
    data = b""
    offsets = []
    for _, _, _, _, body in resources:
        offsets.append(len(data))
        data += struct.pack(">I", len(body)) + body
    types = []
    for kind, *_ in resources:
        if kind not in types:
            types.append(kind)
    type_list = struct.pack(">H", len(types) - 1)
    references = b""
    names = b""
    done = 0
    for kind in types:
        mine = [i for i, r in enumerate(resources) if r[0] == kind]
        type_list += kind + struct.pack(">HH", len(mine) - 1, 2 + 8 * len(types) + 12 * done)
        for i in mine:
            _, rid, name, attributes, _ = resources[i]
            name_offset = 0xFFFF
            if name:
                name_offset = len(names)
                names += bytes([len(name)]) + name
            references += struct.pack(">hHII", rid, name_offset,
                                      attributes << 24 | offsets[i], 0)
            done += 1
    type_list_offset = 28
    names_offset = type_list_offset + len(type_list) + len(references)
    resource_map = (bytes(22) + struct.pack(">HHH", 0, type_list_offset, names_offset) +
                    type_list + references + names)
    header = struct.pack(">IIII", 256, 256 + len(data), len(data), len(resource_map))
    return header + bytes(240) + data + resource_map


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = (crc << 1 ^ 0x1021 if crc & 0x8000 else crc << 1) & 0xFFFF
    return crc


def macbinary(name, kind, creator, data_fork, resource):
    """MacBinary II: the 128-byte header, then each fork padded to 128 bytes."""
    header = bytearray(128)
    header[1] = len(name)
    header[2:2 + len(name)] = name
    header[65:69] = kind
    header[69:73] = creator
    header[83:87] = struct.pack(">I", len(data_fork))
    header[87:91] = struct.pack(">I", len(resource))
    header[122] = 129
    header[123] = 129
    header[124:126] = struct.pack(">H", crc16(bytes(header[:124])))

    def padded(fork):
        return fork + bytes(-len(fork) % 128)

    return bytes(header) + padded(data_fork) + padded(resource)


@pytest.fixture(scope="module")
def game(tmp_path_factory):
    """A MacBinary file of three pictures: one named resource, one unnamed, one compressed, and
    a resource of another type; the pictures as files alone beside it."""
    folder = tmp_path_factory.mktemp("archive")
    pictures = [picture(23, 11, 3), picture(9, 14, 5)]
    squeezed = bytes([0xA8, 0x9F, 0x65, 0x72, 0, 18, 8, 1, 0, 0, 4, 0]) + bytes(52)
    fork = resource_fork([(b"PICT", 128, b"Caf\x8e", 0, pictures[0][512:]),
                          (b"snd ", 1, b"", 0, bytes(30)),
                          (b"PICT", 129, b"", 0, pictures[1][512:]),
                          (b"PICT", 130, b"", 1, squeezed)])
    path = folder / "Game.bin"
    path.write_bytes(macbinary(b"Game", b"APPL", b"GAME", b"", fork))
    alone = []
    for i, p in enumerate(pictures):
        alone.append(folder / ("alone%d.pict" % i))
        alone[-1].write_bytes(p)
    return path, alone


def test_list_pictures_names_every_resource(game):
    path, _ = game
    entries = zedpict.list_pictures(str(path))
    assert [(e.resource_id, e.resource_name, e.fork, e.compressed) for e in entries] == [
        (128, "Caf\u00e9", "resource", False), (129, "", "resource", False),
        (130, "", "resource", True)]
    assert {e.kind for e in entries} == {"MacBinary"}
    assert entries[0].type == "APPL" and entries[0].creator == "GAME"
    assert entries[0].size == len(picture(23, 11, 3)) - 512
    # From bytes as from the file.
    assert zedpict.list_pictures(path.read_bytes()) == entries


def test_open_index_draws_as_the_picture_alone(game):
    path, alone = game
    for index, single in enumerate(alone):
        with zedpict.open(str(path), index=index) as entry, zedpict.open(str(single)) as one:
            assert entry.size == one.size
            assert entry.entry.index == index
            assert entry.tobytes() == one.tobytes()
    with pytest.raises(zedpict.Error) as failure:
        zedpict.open(str(path), index=2)
    assert "compressed" in str(failure.value)
    with pytest.raises(IndexError):
        zedpict.open(str(path), index=3)


def test_open_without_index(game, tmp_path):
    path, alone = game
    with pytest.raises(zedpict.Error) as failure:
        zedpict.open(str(path))
    assert "3 pictures" in str(failure.value) and "index=" in str(failure.value)
    one = tmp_path / "One.rsrc"
    one.write_bytes(resource_fork([(b"PICT", 7, b"", 0, picture(9, 14, 5)[512:])]))
    for source in (str(one), one.read_bytes()):
        with zedpict.open(source) as entry, zedpict.open(str(alone[1])) as single:
            assert entry.entry.resource_id == 7
            assert entry.tobytes() == single.tobytes()
    with pytest.raises(zedpict.Error):
        zedpict.open(bytes(300))


def test_pillow_frames_are_the_pictures(game):
    path, alone = game
    with Image.open(path) as image:
        assert image.format == "PICT"
        assert image.n_frames == 2  # the compressed resource is no frame
        assert image.is_animated
        assert image.tell() == 0
        assert image.info["title"] == "Caf\u00e9"
        frames = []
        for i in range(image.n_frames):
            image.seek(i)
            assert image.tell() == i
            frames.append(image.convert("RGB"))
        assert "title" not in image.info
        with pytest.raises(EOFError):
            image.seek(2)
        image.seek(0)
        assert image.size == (23, 11)
    for frame, single in zip(frames, alone):
        with Image.open(single) as one:
            assert not one.is_animated and one.n_frames == 1
            assert frame.tobytes() == one.convert("RGB").tobytes()
    # From a file object too.
    with Image.open(io.BytesIO(path.read_bytes())) as image:
        assert image.n_frames == 2
        image.seek(1)
        assert image.size == (9, 14)


def test_a_file_holding_no_picture_is_not_claimed(tmp_path):
    text = tmp_path / "Letter.bin"
    text.write_bytes(macbinary(b"Letter", b"TEXT", b"ttxt", b"hello" * 30, b""))
    with pytest.raises(Exception):
        Image.open(text)
    with pytest.raises(zedpict.Error):
        zedpict.list_pictures(bytes(300))
