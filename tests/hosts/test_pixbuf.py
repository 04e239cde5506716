"""The gdk-pixbuf loader, through the clients people use: GdkPixbuf from Python (python3-gi)
and gdk-pixbuf-thumbnailer. GDK_PIXBUF_MODULE_FILE names a loaders.cache that holds the
loader of this build next to the system's own loaders."""

import hashlib
import os
import random
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "python", "tests"))

import reference  # noqa: E402
from conftest import corpus_params, corpus_path, corpus_pictures  # noqa: E402
from conftest import header_variants, in_threads, small_pictures  # noqa: E402
from conftest import references  # noqa: E402,F401,F811 (the fixture, for pytest)

import gi  # noqa: E402 (python3-gi: a missing one fails the run rather than skipping it)

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402


@pytest.fixture(scope="session", autouse=True)
def loader_cache():
    cache = os.environ.get("GDK_PIXBUF_MODULE_FILE")
    assert cache and os.path.exists(cache), "GDK_PIXBUF_MODULE_FILE must name the test cache"
    return cache


def pixels_of(pixbuf):
    """The pixbuf's pixels without row padding: RGB or RGBA bytes."""
    width, height = pixbuf.get_width(), pixbuf.get_height()
    channels, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    data = pixbuf.get_pixels()
    row = width * channels
    return b"".join(data[y * stride:y * stride + row] for y in range(height))


def assert_equals_reference(pixbuf, ref):
    assert (pixbuf.get_width(), pixbuf.get_height()) == (ref.width, ref.height)
    alpha = ref.model == reference.MODEL_RGBA
    assert pixbuf.get_has_alpha() == alpha
    assert pixels_of(pixbuf) == (ref.rgba() if alpha else ref.rgb())


def test_loader_is_registered():
    formats = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}
    assert "pict" in formats, sorted(formats)
    pict = formats["pict"]
    assert "image/x-pict" in pict.get_mime_types()
    assert set(pict.get_extensions()) == {"pict", "pct", "pic"}
    assert not pict.is_writable()


@pytest.mark.parametrize("name", corpus_params())
def test_new_from_file_equals_renderer(name, references):
    ref = references(name)
    path = corpus_path(name)
    if ref.status != 0:
        with pytest.raises(GLib.Error) as caught:
            GdkPixbuf.Pixbuf.new_from_file(path)
        assert ref.message in caught.value.message
        return
    assert_equals_reference(GdkPixbuf.Pixbuf.new_from_file(path), ref)
    info = GdkPixbuf.Pixbuf.get_file_info(path)
    assert info[0].get_name() == "pict" and info[1:] == (ref.width, ref.height)


def load_in_pieces(data, piece, loader=None):
    """Feeds data to a PixbufLoader piece bytes at a time; returns (pixbuf, prepared count,
    updated bands as (y, height))."""
    loader = loader or GdkPixbuf.PixbufLoader()
    prepared, bands = [], []
    loader.connect("area-prepared", lambda l: prepared.append(l.get_pixbuf()))
    loader.connect("area-updated", lambda l, x, y, w, h: bands.append((x, y, w, h)))
    for start in range(0, len(data), piece):
        assert loader.write(data[start:start + piece])
    loader.close()
    return loader.get_pixbuf(), prepared, bands


def drawn(references):
    names = [n for n in corpus_pictures() if references(n).drawn]
    if not names:
        pytest.skip("no drawable picture in the shared corpus")
    return names


@pytest.mark.parametrize("piece", [1, 4096])
def test_incremental_load_gives_the_same_pixels(piece, references):
    names = drawn(references) if piece > 1 else small_pictures(references)
    for name in names:
        ref = references(name)
        with open(corpus_path(name), "rb") as f:
            data = f.read()
        pixbuf, prepared, bands = load_in_pieces(data, piece)
        assert_equals_reference(pixbuf, ref)
        assert len(prepared) == 1 and prepared[0] is pixbuf
        # The bands cover the picture once, top to bottom, each across its whole width.
        assert all(x == 0 and w == ref.width for x, _, w, _ in bands)
        rows = [y for _, y0, _, h in bands for y in range(y0, y0 + h)]
        assert rows == list(range(ref.height))
        if ref.height > 64:
            assert len(bands) > 1


def test_recognised_by_content_behind_each_header(references, tmp_path):
    # No extension to go by: the loader is found from the bytes alone.
    for name in small_pictures(references):
        with open(corpus_path(name), "rb") as f:
            data = f.read()
        ref = references(name)
        for kind, variant in header_variants(data).items():
            path = tmp_path / ("%s-%s.bin" % (name, kind))
            path.write_bytes(variant)
            assert_equals_reference(GdkPixbuf.Pixbuf.new_from_file(str(path)), ref)
            assert_equals_reference(load_in_pieces(variant, 4096)[0], ref)


def test_loaders_by_type_and_mime_type(references):
    name = drawn(references)[0]
    with open(corpus_path(name), "rb") as f:
        data = f.read()
    for loader in (GdkPixbuf.PixbufLoader.new_with_type("pict"),
                   GdkPixbuf.PixbufLoader.new_with_mime_type("image/x-pict")):
        assert_equals_reference(load_in_pieces(data, 4096, loader)[0], references(name))


def bad_files(tmp_path):
    files = {"garbage.pict": random.Random(11).randbytes(5000)}
    header = bytes(512) + bytes(2) + b"\x00\x00\x00\x00\x00\x40\x00\x40\x00\x11\x02\xff\x0c\x00"
    files["damaged.pict"] = header + random.Random(12).randbytes(300)
    # A version-1 picture of 32767 x 32767 pixels whose pixel data ends at once: a few hundred
    # bytes that must not cost gigabytes.
    frame = b"\x00\x00\x00\x00\x7f\xff\x7f\xff"
    files["huge-damaged.pict"] = (bytes(512) + bytes(2) + frame + b"\x11\x01\x90\x10\x00" +
                                  frame * 3 + bytes(2))
    for name in corpus_pictures():
        with open(corpus_path(name), "rb") as f:
            data = f.read()
        if len(data) > 4000:
            files["truncated-" + name] = data[:len(data) // 2]
    paths = {}
    for name, data in files.items():
        paths[name] = tmp_path / name
        paths[name].write_bytes(data)
    return paths


def renderer_message(data):
    import zedpict

    try:
        with zedpict.open(data) as picture:
            return picture.warning
    except zedpict.Error as error:
        return str(error)


def test_truncated_and_garbage_files_give_gerror(tmp_path):
    for name, path in bad_files(tmp_path).items():
        data = path.read_bytes()
        with pytest.raises(GLib.Error) as caught:
            GdkPixbuf.Pixbuf.new_from_file(str(path))
        assert caught.value.domain == "gdk-pixbuf-error-quark", name
        loader = GdkPixbuf.PixbufLoader.new_with_type("pict")
        prepared = []
        loader.connect("area-prepared", lambda l: prepared.append(l.get_pixbuf()))
        with pytest.raises(GLib.Error) as by_loader:
            loader.write(data)
            loader.close()
        message = by_loader.value.message
        assert message
        assert prepared == [], name  # refused before a pixbuf was made or drawn
        # The renderer's own words reach the viewer: its failure, or its warning about the
        # damage (asked through its C API by the Python package, which draws nothing here).
        expected = renderer_message(data)
        assert expected, name
        assert message == expected, name
        assert expected in caught.value.message or name == "garbage.pict"


def test_eight_threads_load_at_once(references):
    names = drawn(references)
    expected = {n: hashlib.sha256(pixels_of(GdkPixbuf.Pixbuf.new_from_file(corpus_path(n))))
                .hexdigest() for n in names}
    results = []

    def work(k):
        for i in range(len(names)):
            name = names[(i + k) % len(names)]
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(corpus_path(name))
            results.append((name, hashlib.sha256(pixels_of(pixbuf)).hexdigest()))

    assert in_threads(8, work) == []
    assert sorted(results) == sorted((n, expected[n]) for n in names for _ in range(8))


def mean(pixels, channels):
    count = len(pixels) // channels
    return [sum(pixels[c::channels]) / count for c in range(channels)]


@pytest.mark.parametrize("name", corpus_params())
def test_thumbnailer(name, references, tmp_path):
    ref = references(name)
    out = tmp_path / (name + ".png")
    run = subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "128", corpus_path(name), str(out)],
                         stderr=subprocess.PIPE, timeout=120)
    if not ref.drawn:
        assert run.returncode != 0 and not out.exists()
        return
    assert run.returncode == 0, run.stderr.decode()
    thumb = GdkPixbuf.Pixbuf.new_from_file(str(out))
    # The thumbnailer scales the longest side to 128, up as well as down.
    scale = 128.0 / max(ref.width, ref.height)
    assert max(thumb.get_width(), thumb.get_height()) == 128
    assert abs(thumb.get_width() - ref.width * scale) <= 1
    assert abs(thumb.get_height() - ref.height * scale) <= 1
    # Scaling keeps the average colour: a blank or wrongly coloured thumbnail does not.
    channels = 3
    thumb_pixels = pixels_of(thumb)
    if thumb.get_has_alpha():
        thumb_pixels = bytes(b for i, b in enumerate(thumb_pixels) if i % 4 != 3)
    expected = mean(ref.rgb(), channels)
    got = mean(thumb_pixels, channels)
    assert all(abs(a - b) < 12 for a, b in zip(got, expected)), (got, expected)


def rgb_and_alpha(pixbuf):
    pixels = pixels_of(pixbuf)
    if not pixbuf.get_has_alpha():
        return pixels, None
    rgb = bytearray(len(pixels) // 4 * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = pixels[0::4], pixels[1::4], pixels[2::4]
    return bytes(rgb), pixels[3::4]


@pytest.mark.parametrize("name", corpus_params())
def test_new_from_file_equals_the_converter(name, references, tmp_path):
    """The loader's pixels against `zedpict decode` to PNG, read by gdk-pixbuf's own PNG
    loader (the converter composites a fourth plane: such pictures are compared with the
    renderer's own output above only)."""
    cli = os.environ.get("ZEDPICT_CLI")
    if not cli:
        pytest.skip("the zedpict converter is not given (ZEDPICT_CLI)")
    if not references(name).drawn:
        pytest.skip("not drawable: the error cases are checked above")
    png = tmp_path / (name + ".png")
    if references(name).model == reference.MODEL_RGBA:
        pytest.skip("the converter composites the fourth plane")
    subprocess.run([cli, "decode", corpus_path(name), str(png)], check=True, timeout=120)
    ours = GdkPixbuf.Pixbuf.new_from_file(corpus_path(name))
    theirs = GdkPixbuf.Pixbuf.new_from_file(str(png))
    assert (ours.get_width(), ours.get_height()) == (theirs.get_width(), theirs.get_height())
    ours_rgb, ours_alpha = rgb_and_alpha(ours)
    theirs_rgb, theirs_alpha = rgb_and_alpha(theirs)
    assert ours_rgb == theirs_rgb
    opaque = b"\xff" * (ours.get_width() * ours.get_height())
    assert (ours_alpha or opaque) == (theirs_alpha or opaque)


def test_undecodable_quicktime_reaches_the_viewer(tmp_path, references):
    from conftest import svq3_picture

    path = svq3_picture(tmp_path)
    if path is None:
        pytest.skip("no shared corpus")
    ref = reference.render(path, tmp_path)
    assert ref.status == 2 and "SVQ3" in ref.message
    with pytest.raises(GLib.Error) as caught:
        GdkPixbuf.Pixbuf.new_from_file(path)
    assert caught.value.message.endswith(ref.message)
    loader = GdkPixbuf.PixbufLoader()
    with pytest.raises(GLib.Error) as by_loader:
        with open(path, "rb") as f:
            loader.write(f.read())
        loader.close()
    assert by_loader.value.message == ref.message


def macbinary_resource_fork(pictures):
    """A MacBinary II file whose resource fork holds the bare pictures (without their 512-byte
    headers) as 'PICT' resources 128, 129, ...: the layout a resource file keeps them in."""
    import struct

    data = b"".join(struct.pack(">I", len(p)) + p for p in pictures)
    refs, at = b"", 0
    for i, p in enumerate(pictures):
        refs += struct.pack(">hHI4x", 128 + i, 0xFFFF, at)
        at += 4 + len(p)
    type_list = struct.pack(">H4sHH", 0, b"PICT", len(pictures) - 1, 2 + 8)
    map_ = bytes(24) + struct.pack(">HH", 28, 28 + len(type_list) + len(refs)) + type_list + refs
    header = struct.pack(">IIII", 256, 256 + len(data), len(data), len(map_))
    fork = header + bytes(256 - 16) + data + map_

    def crc16(b):
        crc = 0
        for byte in b:
            crc ^= byte << 8
            for _ in range(8):
                crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
        return crc

    mb = bytearray(128)
    mb[1] = 5
    mb[2:7] = b"Scrap"
    mb[65:73] = b"rsrcRSED"
    struct.pack_into(">II", mb, 83, 0, len(fork))
    mb[122] = mb[123] = 129
    struct.pack_into(">H", mb, 124, crc16(bytes(mb[:124])))
    return bytes(mb) + fork + bytes(-len(fork) % 128)


def small_picture(width, height):
    """A version-1 picture file: a painted rectangle and an oval."""
    import struct

    frame = struct.pack(">hhhh", 0, 0, height, width)
    body = (frame + b"\x11\x01" + b"\x01\x00\x0a" + frame +
            b"\x31" + struct.pack(">hhhh", 2, 3, height - 3, width // 2) +
            b"\x51" + struct.pack(">hhhh", 1, width // 3, height - 1, width - 2) + b"\xff")
    return bytes(512) + struct.pack(">H", len(body) + 2 & 0xFFFF) + body


def test_first_picture_of_a_macbinary_resource_fork(tmp_path):
    first, second = small_picture(30, 20), small_picture(44, 12)
    container = macbinary_resource_fork([first[512:], second[512:]])
    alone = load_in_pieces(first, 4096, GdkPixbuf.PixbufLoader.new_with_type("pict"))[0]
    for loader in (GdkPixbuf.PixbufLoader.new_with_type("pict"), None):
        if loader is None:
            path = tmp_path / "Scrap.rsrc.pict"
            path.write_bytes(container)
            pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(path))
        else:
            pixbuf = load_in_pieces(container, 700, loader)[0]
        assert (pixbuf.get_width(), pixbuf.get_height()) == (30, 20)
        assert pixels_of(pixbuf) == pixels_of(alone)


def hostile_picture(side, body):
    """A version-2 picture of side x side with its opcodes `body` (words and rectangles)."""
    import struct

    frame = struct.pack(">4h", 0, 0, side, side)
    head = (bytes(512) + bytes(2) + frame + b"\x00\x11\x02\xff\x0c\x00\xff\xfe\x00\x00" +
            struct.pack(">ii", 72 << 16, 72 << 16) + frame + bytes(4) +
            b"\x00\x01\x00\x0a" + frame)
    return head + body + b"\x00\xff"


def peak_kib_of_load(path, width, height):
    """Loads the picture at width x height in a process of its own: its peak RSS in KiB, and the
    loaded size or the error's message."""
    code = ("import sys, gi; gi.require_version('GdkPixbuf', '2.0');"
            "from gi.repository import GdkPixbuf, GLib\n"
            "try:\n"
            "    p = GdkPixbuf.Pixbuf.new_from_file_at_size(sys.argv[1], int(sys.argv[2]),"
            " int(sys.argv[3]))\n"
            "    out = '%dx%d' % (p.get_width(), p.get_height())\n"
            "except GLib.Error as e:\n"
            "    out = e.message\n"
            # The high-water mark of this process's own memory (ru_maxrss outlives exec).
            "peak = [l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM')]\n"
            "print(peak[0], out)\n")
    run = subprocess.run([sys.executable, "-c", code, str(path), str(width), str(height)],
                         capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    peak, _, out = run.stdout.strip().partition(" ")
    return int(peak), out


@pytest.mark.parametrize("case", ["oval", "polygon"])
def test_huge_frame_is_drawn_at_the_size_the_host_asks(case, tmp_path):
    """A few hundred bytes declare a 32767 x 32767 frame: a 128-pixel load draws 128 x 128
    pixels, not a billion."""
    import struct

    side = 32767
    if case == "oval":
        body = b"\x00\x51" + struct.pack(">4h", 0, 0, side, side)
    else:
        # 16381 points zigzagging from the top to the bottom across the frame.
        n = 16381
        points = b"".join(struct.pack(">2h", (side - 1) if i % 2 else 0, i * (side - 1) // (n - 1))
                          for i in range(n))
        body = b"\x00\x71" + struct.pack(">H4h", 10 + 4 * n, 0, 0, side, side) + points
    path = tmp_path / (case + ".pict")
    path.write_bytes(hostile_picture(side, body))
    peak, out = peak_kib_of_load(path, 128, 128)
    assert out == "128x128"
    assert peak < 128 * 1024, peak
    # At its own size it is refused by the loader's bounds, at once.
    peak, out = peak_kib_of_load(path, -1, -1)
    assert "larger than the host accepts" in out or "more work" in out, out
    assert peak < 128 * 1024, peak


def test_flood_of_shapes_is_refused_by_the_loaders_work_bound(tmp_path):
    import struct

    side = 2048
    body = b"\x00\x09" + b"\xaa\x55" * 4  # PnPat
    body += b"".join(b"\x00\x30" + struct.pack(">4h", i % 200, i % 200, side - i % 200,
                                               side - i % 200) for i in range(40000))
    path = tmp_path / "frames.pict"
    path.write_bytes(hostile_picture(side, body))
    with pytest.raises(GLib.Error) as caught:
        GdkPixbuf.Pixbuf.new_from_file(str(path))
    assert "more work than the host allows" in caught.value.message
    # A thumbnail draws the same frames at its own size, within the bound.
    thumb = GdkPixbuf.Pixbuf.new_from_file_at_size(str(path), 128, 128)
    assert (thumb.get_width(), thumb.get_height()) == (128, 128)
