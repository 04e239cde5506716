"""zedpict.write through the line module, read back through the line module's own reader
(independent of the renderer): sizes, layouts and samples at each depth."""

import ctypes
import io

import pytest

import zedpict
from zedpict import _native

# depth: (colorType, bitsPerSample) the reader reports
READ_BACK = {1: (0, 1), 2: (2, 2), 4: (2, 4), 8: (2, 8), 16: (3, 5), 32: (3, 8)}


def read_back(path):
    """(ImageInfo, lines, palette) of the picture at path, by the line module: indices for
    palette pictures (line mode 1), RGB bytes for direct colour (line mode 3)."""
    lib = _native.line()
    info = _native.ImageInfo()
    handle = lib.ZEDOPEN(str(path).encode(), 0, ctypes.byref(info))
    assert handle >= 0, lib.zedErrorText(handle)
    try:
        direct = info.colorType in (3, 5)
        assert lib.ZEDCONTROL(handle, _native.CTL_LINE_MODE, 3 if direct else 1, 0, None) == 0
        palette = None
        if not direct:
            raw = (ctypes.c_uint8 * 768)()
            assert lib.ZEDCONTROL(handle, _native.CTL_PALETTE, 0, 0, raw) == 0
            palette = [tuple(raw[3 * i:3 * i + 3]) for i in range(1 << info.bitsPerSample)]
        stride = info.width * (3 if direct else 1)
        line = ctypes.create_string_buffer(stride)
        lines = []
        for _ in range(info.height):
            assert lib.ZEDGETLINE(handle, 1, line, 0) == 0
            lines.append(line.raw)
        dpi = (ctypes.c_int32 * 2)()
        assert lib.ZEDCONTROL(handle, _native.CTL_RESOLUTION, 3, 0, dpi) == 0
        return info, b"".join(lines), palette, tuple(dpi)
    finally:
        lib.ZEDCLOSE(handle)


def samples(depth, width, height):
    if depth >= 16:
        return bytes((x * 31 + y * 7 + c * 50) % 256 for y in range(height) for x in range(width)
                     for c in range(3))
    return bytes((x * 5 + y * 3) % (1 << depth) for y in range(height) for x in range(width))


@pytest.mark.parametrize("compression", ["packbits", "none"])
@pytest.mark.parametrize("depth", sorted(READ_BACK))
def test_each_depth_reads_back(tmp_path, depth, compression):
    width, height = 77, 7  # rows of 8 bytes or more even at 1 bit: packed when asked
    data = samples(depth, width, height)
    palette = None
    if 2 <= depth <= 8:
        palette = [((i * 37) % 256, (i * 91) % 256, (255 - i) % 256) for i in range(1 << depth)]
    path = tmp_path / ("d%d.pict" % depth)
    zedpict.write(path, width, height, depth, data, palette=palette, compression=compression)
    info, lines, got_palette, dpi = read_back(path)
    assert (info.width, info.height) == (width, height)
    assert (info.colorType, info.bitsPerSample) == READ_BACK[depth]
    # Version-1 (1-bit) pictures are always PackBits-packed.
    assert info.compression == (2 if compression == "packbits" or depth == 1 else 0)
    assert dpi == (72, 72)
    if depth == 16:
        assert lines == bytes(v & 0xF8 for v in data)  # five bits, in the top bits
    else:
        assert lines == data
    if depth == 1:
        assert got_palette == [(255, 255, 255), (0, 0, 0)]  # 0 white, 1 black
    elif palette is not None:
        assert got_palette == palette


def test_default_palette_is_a_grey_ramp(tmp_path):
    path = tmp_path / "ramp.pict"
    zedpict.write(path, 4, 1, 2, bytes([0, 1, 2, 3]))
    assert read_back(path)[2] == [(0, 0, 0), (85, 85, 85), (170, 170, 170), (255, 255, 255)]


def test_resolution_and_targets(tmp_path):
    data = samples(32, 16, 4)
    buffer = io.BytesIO()
    zedpict.write(buffer, 16, 4, 32, data, dpi=(300, 150))
    path = tmp_path / "r.pict"
    path.write_bytes(buffer.getvalue())
    assert read_back(path)[3] == (300, 150)
    zedpict.write(str(tmp_path / "s.pict"), 16, 4, 32, data, dpi=300)
    assert read_back(tmp_path / "s.pict")[3] == (300, 300)
    assert (tmp_path / "s.pict").read_bytes()[512:] != buffer.getvalue()[512:]


def test_writer_in_pieces_and_refusals(tmp_path):
    data = samples(8, 10, 6)
    with zedpict.Writer(tmp_path / "p.pict", 10, 6, 8) as writer:
        writer.write_lines(data[:20])
        writer.write_lines(data[20:])
    assert read_back(tmp_path / "p.pict")[1] == data
    with pytest.raises(ValueError):
        zedpict.write(tmp_path / "q.pict", 10, 6, 8, data[:-1])  # not whole lines
    with pytest.raises(ValueError):
        zedpict.write(tmp_path / "q.pict", 10, 6, 8, data[:20])  # too few lines
    assert not (tmp_path / "q.pict").exists()
    with pytest.raises(ValueError):
        zedpict.write(tmp_path / "q.pict", 10, 6, 3, data)
    with pytest.raises(ValueError):
        zedpict.write(tmp_path / "q.pict", 10, 6, 2, data[:60], palette=[(1, 2, 3)] * 5)
    # A failure inside a with block drops the picture.
    with pytest.raises(RuntimeError):
        with zedpict.Writer(tmp_path / "q.pict", 10, 6, 8):
            raise RuntimeError
    assert not (tmp_path / "q.pict").exists()


def test_more_writers_open_than_the_line_module_has_slots(tmp_path):
    # The line module holds four pictures at once; writers keep their lines until close.
    writers = [zedpict.Writer(tmp_path / ("w%d.pict" % k), 8, 2, 8) for k in range(6)]
    for k, writer in enumerate(writers):
        writer.write_lines(bytes([k]) * 16)
    for writer in writers:
        writer.close()
    for k in range(6):
        assert read_back(tmp_path / ("w%d.pict" % k))[1] == bytes([k]) * 16
