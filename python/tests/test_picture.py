"""The zedpict package over the renderer: sources, lines, the lock, errors."""

import io

import pytest

import zedpict
from conftest import corpus_params, corpus_path, corpus_pictures, in_threads
from reference import MODEL_RGBA

MODE_NAMES = {0: "rgb", 1: "rgba", 2: "indexed", 3: "bilevel"}


@pytest.mark.parametrize("name", corpus_params())
def test_picture_equals_renderer(name, references, renderer):
    ref = references(name)
    path = corpus_path(name)
    if ref.status == 2:
        with pytest.raises(zedpict.Error) as caught:
            zedpict.open(path)
        assert str(caught.value) == ref.message
        assert caught.value.status > 0
        return
    with zedpict.open(path) as pic:
        assert pic.size == (ref.width, ref.height)
        assert pic.dpi == pytest.approx(ref.dpi)
        assert pic.mode == MODE_NAMES[ref.model]
        assert (pic.warning or "") == (ref.message if ref.status == 3 else "")
        if ref.indexed:
            assert pic.palette == ref.palette
            assert pic.tobytes("index") == ref.pixels
        else:
            assert pic.palette is None
            with pytest.raises(ValueError):
                pic.read_lines(1, "index")
        assert pic.tobytes("rgb") == ref.rgb()
        assert pic.tobytes("rgba") == ref.rgba()
        if ref.model == MODEL_RGBA:
            assert pic.tobytes("rgba") == ref.pixels


def drawn_picture(references):
    for name in corpus_pictures():
        if references(name).drawn:
            return name
    pytest.skip("no drawable picture in the shared corpus")


def test_path_bytes_and_file_object_give_the_same(references, renderer):
    name = drawn_picture(references)
    path = corpus_path(name)
    with open(path, "rb") as f:
        data = f.read()
    stream = io.BytesIO(b"junk" + data)
    stream.read(4)  # a file object is read from where it stands
    sources = [path, data, bytearray(data), memoryview(data), stream]
    pixels = set()
    for source in sources:
        with zedpict.open(source) as pic:
            pixels.add(pic.tobytes())
    assert len(pixels) == 1
    with pytest.raises(TypeError):
        zedpict.open(12)


def test_lines_in_pieces_equal_the_whole(references, renderer):
    name = drawn_picture(references)
    with zedpict.open(corpus_path(name)) as pic:
        whole = pic.tobytes()
        stride = pic.width * 3
        pic.rewind()
        pieces = [pic.read_lines(1)]
        assert pic.line == 1
        pieces.append(pic.read_lines(7))
        pieces.extend(pic.lines(band=5))
        assert pic.read_lines(3) == b""  # past the last line: nothing
        assert b"".join(pieces) == whole
        assert all(len(p) % stride == 0 for p in pieces)
        assert pic.tobytes() == whole  # starts again by itself
    with pytest.raises(ValueError):
        pic.read_lines(1)


def test_one_picture_shared_by_two_threads_loses_no_line(references, renderer):
    # The smallest drawable picture: every line is a call, and the two threads take turns.
    from conftest import small_pictures

    names = small_pictures(references)
    if not names:
        pytest.skip("no drawable picture in the shared corpus")
    name = min(names, key=lambda n: references(n).height)
    with zedpict.open(corpus_path(name)) as pic:
        stride = pic.width * 3
        expected = sorted(pic.tobytes()[i:i + stride] for i in range(0, pic.height * stride,
                                                                       stride))
        pic.rewind()
        got = [[], []]

        def work(k):
            while True:
                line = pic.read_lines(1)
                if not line:
                    return
                got[k].append(line)

        assert in_threads(2, work) == []
        assert sorted(got[0] + got[1]) == expected


def test_not_a_picture_raises_with_the_library_message(renderer):
    with pytest.raises(zedpict.Error) as caught:
        zedpict.open(bytes(2048))
    assert caught.value.status > 0
    assert str(caught.value)
    assert isinstance(caught.value, OSError)


def test_vector_output(references, renderer):
    name = drawn_picture(references)
    with zedpict.open(corpus_path(name)) as pic:
        try:
            svg = pic.to_svg()
        except zedpict.Error as error:
            if error.status == 9:  # ZED_RENDER_ERR_UNSUPPORTED: this build writes no vectors
                pytest.skip(str(error))
            raise
        pdf = pic.to_pdf()
        assert b"<svg" in svg[:400]
        assert pdf.startswith(b"%PDF-") and pdf.rstrip().endswith(b"%%EOF")
        # The vector output is independent of the lines: they still start at the top.
        assert pic.line == 0
        assert pic.tobytes() == references(name).rgb()


def test_work_bound_refuses_a_flood_of_shapes_by_default(tmp_path, renderer):
    """40,000 framed rectangles across a 2048 x 2048 frame: far more work than WORK_LIMIT
    allows, refused at the open; with the bound lifted the same picture opens."""
    import struct

    side = 2048
    frame = struct.pack(">4h", 0, 0, side, side)
    head = (bytes(512) + bytes(2) + frame + b"\x00\x11\x02\xff\x0c\x00\xff\xfe\x00\x00" +
            struct.pack(">ii", 72 << 16, 72 << 16) + frame + bytes(4) + b"\x00\x01\x00\x0a" +
            frame + b"\x00\x09" + b"\xaa\x55" * 4)
    body = b"".join(b"\x00\x30" + struct.pack(">4h", i % 200, i % 200, side - i % 200,
                                               side - i % 200) for i in range(40000))
    data = head + body + b"\x00\xff"
    with pytest.raises(zedpict.Error) as caught:
        zedpict.open(data)
    assert "more work than the host allows" in str(caught.value)
    saved = zedpict.WORK_LIMIT
    try:
        zedpict.WORK_LIMIT = 0
        assert zedpict.open(data).size == (side, side)
    finally:
        zedpict.WORK_LIMIT = saved
