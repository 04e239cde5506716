"""The Pillow plugin: opening every shared picture as the renderer draws it, saving at each
depth and opening again, threads, and bad input."""

import hashlib
import io
import os
import random
import re

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import zedpict
import zedpict.pillow
from conftest import corpus_params, corpus_path, in_threads
from reference import MODEL_BILEVEL, MODEL_RGB, MODEL_RGBA

WHITE, BLACK = (255, 255, 255), (0, 0, 0)


def expected_mode(ref):
    if ref.model == MODEL_RGBA:
        return "RGBA"
    if ref.model == MODEL_RGB:
        return "RGB"
    if ref.model == MODEL_BILEVEL and sorted(ref.palette) == [BLACK, WHITE]:
        return "1"
    return "P"


def assert_matches(image, ref):
    """The image holds the reference's mode, size, resolution, palette and pixels."""
    mode = expected_mode(ref)
    assert image.mode == mode
    assert image.size == (ref.width, ref.height)
    assert image.info["dpi"] == pytest.approx(ref.dpi)
    if mode == "P":
        flat = [v for entry in ref.palette for v in entry]
        assert image.getpalette()[:len(flat)] == flat
        assert image.tobytes() == ref.pixels
    elif mode == "1":
        grey = bytes(255 if ref.palette[i] == WHITE else 0 for i in ref.pixels)
        assert image.convert("L").tobytes() == grey
    elif mode == "RGBA":
        assert image.tobytes() == ref.pixels
    else:
        assert image.tobytes() == ref.rgb()


@pytest.mark.parametrize("name", corpus_params())
def test_open_equals_renderer(name, references, renderer):
    ref = references(name)
    path = corpus_path(name)
    if ref.status == 2:
        # Not drawable: Pillow reports the renderer's message, or no PICT at all.
        with pytest.raises(OSError) as caught:
            Image.open(path).load()
        if not isinstance(caught.value, UnidentifiedImageError):
            assert str(caught.value) == ref.message
        return
    if ref.status == 3:
        # A damaged opcode stream: an error, unless truncated images are allowed.
        with pytest.raises(OSError, match="^" + re.escape(ref.message) + "$"):
            Image.open(path)
        ImageFile.LOAD_TRUNCATED_IMAGES = True
        try:
            with Image.open(path) as image:
                assert image.info["warning"] == ref.message
                assert_matches(image, ref)
        finally:
            ImageFile.LOAD_TRUNCATED_IMAGES = False
        return
    with Image.open(path) as image:
        assert image.format == "PICT"
        assert_matches(image, ref)


# -- saving ---------------------------------------------------------------------------------

def pattern_image(mode, size, colours=None):
    """A picture with something different in every row and column."""
    width, height = size
    if mode == "1":
        data = bytes(255 if (x * 3 + y * y) % 5 < 2 else 0 for y in range(height)
                     for x in range(width))
        return Image.frombytes("L", size, data).convert("1", dither=0)
    if mode == "P":
        image = Image.frombytes("P", size, bytes((x + 3 * y) % colours for y in range(height)
                                                 for x in range(width)))
        rng = random.Random(colours)
        image.putpalette([rng.randrange(256) for _ in range(3 * colours)])
        return image
    if mode == "L":
        return Image.frombytes("L", size, bytes((x * 7 + y * 13) % 256 for y in range(height)
                                                for x in range(width)))
    data = bytes(v for y in range(height) for x in range(width)
                 for v in ((x * 9) % 256, (y * 17) % 256, (x * y) % 256))
    return Image.frombytes("RGB", size, data)


def saved_and_opened(image, **params):
    buffer = io.BytesIO()
    image.save(buffer, format="PICT", **params)
    buffer.seek(0)
    opened = Image.open(buffer)
    opened.load()
    return opened


# Odd widths, not multiples of 8, so that padding and partial bytes show.
SAVE_CASES = [
    # (mode, palette colours, depth, size)
    ("1", None, 1, (37, 11)),
    ("P", 4, 2, (29, 9)),
    ("P", 16, 4, (31, 7)),
    ("P", 256, 8, (300, 5)),
    ("RGB", None, 16, (41, 6)),
    ("RGB", None, 32, (263, 4)),
]


@pytest.mark.parametrize("compression", ["packbits", "none"])
@pytest.mark.parametrize("mode,colours,depth,size", SAVE_CASES)
def test_save_then_open_round_trips(mode, colours, depth, size, compression, renderer):
    image = pattern_image(mode, size, colours)
    opened = saved_and_opened(image, depth=depth, compression=compression)
    assert opened.size == image.size
    assert opened.info["dpi"] == pytest.approx((72, 72))
    if depth == 1:
        assert opened.mode == "1"
        assert opened.tobytes() == image.tobytes()
    elif depth <= 8:
        assert opened.mode == "P"
        assert opened.tobytes() == image.tobytes()
        assert opened.getpalette()[:3 * colours] == image.getpalette()[:3 * colours]
    elif depth == 16:
        # Five bits a component are kept: the top five of each byte.
        assert opened.mode == "RGB"
        assert bytes(v >> 3 for v in opened.tobytes()) == bytes(v >> 3 for v in image.tobytes())
    else:
        assert opened.mode == "RGB"
        assert opened.tobytes() == image.tobytes()


@pytest.mark.parametrize("mode,depth", [("P", 8), ("RGB", 32), ("RGB", 16)])
def test_save_keeps_the_resolution(mode, depth, renderer):
    # 144 dpi and sizes that are whole units of 72 dpi, so the frame holds the size exactly.
    image = pattern_image(mode, (64, 48), 256)
    opened = saved_and_opened(image, depth=depth, dpi=(144, 144))
    assert opened.info["dpi"] == pytest.approx((144, 144))
    assert opened.size == (64, 48)
    image.info["dpi"] = (144, 144)  # taken from info when not given
    assert saved_and_opened(image, depth=depth).info["dpi"] == pytest.approx((144, 144))


def test_save_chooses_the_depth_by_mode(renderer):
    cases = [(pattern_image("1", (9, 3)), "1", 1), (pattern_image("P", (9, 3), 3), "P", 2),
             (pattern_image("P", (9, 3), 12), "P", 4), (pattern_image("P", (30, 5), 200), "P", 8),
             (pattern_image("RGB", (9, 3)), "RGB", 32)]
    for image, mode, depth in cases:
        opened = saved_and_opened(image)
        assert opened.mode == mode
        with zedpict.open(save_bytes(image)) as pic:
            assert pic.bits_per_sample == (depth if depth <= 8 else 8)


def save_bytes(image, **params):
    buffer = io.BytesIO()
    image.save(buffer, format="PICT", **params)
    return buffer.getvalue()


def test_save_grey_and_converted_depths(renderer):
    grey = pattern_image("L", (23, 5))
    opened = saved_and_opened(grey)
    assert opened.mode == "P"
    assert opened.convert("L").tobytes() == grey.tobytes()
    # A colour image asked for at 4 bits is reduced to 16 colours of its own.
    colour = pattern_image("RGB", (23, 5))
    reduced = saved_and_opened(colour, depth=4)
    assert reduced.mode == "P"
    assert max(reduced.tobytes()) < 16
    assert reduced.convert("RGB").tobytes() == colour.quantize(16).convert("RGB").tobytes()


def test_save_refuses_what_a_picture_cannot_hold(tmp_path):
    with pytest.raises(OSError, match="cannot write mode RGBA as PICT"):
        Image.new("RGBA", (4, 4)).save(tmp_path / "x.pict")
    with pytest.raises(ValueError):
        Image.new("RGB", (4, 4)).save(tmp_path / "x.pict", depth=3)


def test_save_by_extension(tmp_path, renderer):
    image = pattern_image("RGB", (10, 4))
    for name in ("a.pict", "b.pct", "c.pic"):
        image.save(tmp_path / name)
        with Image.open(tmp_path / name) as opened:
            assert opened.format == "PICT"
            assert opened.tobytes() == image.tobytes()


# -- threads --------------------------------------------------------------------------------

def test_eight_threads_open_pictures_at_once(references, renderer):
    from conftest import corpus_pictures

    names = [n for n in corpus_pictures() if references(n).drawn]
    if not names:
        pytest.skip("no drawable picture in the shared corpus")
    expected = {n: hashlib.sha256(Image.open(corpus_path(n)).tobytes()).hexdigest()
                for n in names}
    for name in names:
        ref = references(name)
        assert_matches(Image.open(corpus_path(name)), ref)
    results = []

    def work(k):
        for i in range(len(names)):
            name = names[(k + i) % len(names)]
            with Image.open(corpus_path(name)) as image:
                results.append((name, hashlib.sha256(image.tobytes()).hexdigest()))

    assert in_threads(8, work) == []
    assert len(results) == 8 * len(names)
    assert all(digest == expected[name] for name, digest in results)


def test_eight_threads_save_at_once(renderer):
    images = [pattern_image("RGB", (17 + k, 5)) for k in range(8)]
    out = [None] * 8

    def work(k):
        out[k] = [save_bytes(images[k], depth=32) for _ in range(5)]

    assert in_threads(8, work) == []
    for k in range(8):
        assert len(set(out[k])) == 1
        assert Image.open(io.BytesIO(out[k][0])).tobytes() == images[k].tobytes()


# -- bad input ------------------------------------------------------------------------------

def test_garbage_is_not_identified():
    garbage = random.Random(7).randbytes(3000)
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(garbage))


def test_damaged_pictures_raise_the_library_message(tmp_path, renderer):
    import reference

    # A version-2 picture start with nothing sensible behind it.
    header = bytes(512) + b"\x00\x00" + b"\x00\x00\x00\x00\x00\x40\x00\x40" + \
        b"\x00\x11\x02\xff\x0c\x00"
    damaged = header + random.Random(3).randbytes(200)
    cases = {"damaged.pict": damaged}
    venus = corpus_path("VENUS.PCT")
    if os.path.exists(venus):
        with open(venus, "rb") as f:
            data = f.read()
        cases["truncated.pict"] = data[:len(data) // 2]
    for name, data in cases.items():
        path = tmp_path / name
        path.write_bytes(data)
        with pytest.raises(OSError) as caught:
            Image.open(path).load()
        message = str(caught.value)
        if reference.dump_tool():
            ref = reference.render(path, tmp_path)
            assert ref.status in (2, 3)
            assert message == ref.message
        try:
            with zedpict.open(data, strict=True):
                raise AssertionError("a strict open of %s succeeded" % name)
        except zedpict.Error as error:
            assert error.status != 0
            assert str(error)
        assert message


def test_mode_is_set_where_the_pillow_version_keeps_it():
    class Old:
        mode = None

    class New:
        _mode = None

        @property
        def mode(self):
            return self._mode

    old, new = Old(), New()
    zedpict.pillow._set_mode(old, "P")
    zedpict.pillow._set_mode(new, "RGB")
    assert old.mode == "P" and new.mode == "RGB"


def test_signature_is_found_behind_each_header():
    v2 = b"\x00\x00" + bytes(8) + b"\x00\x11\x02\xff\x0c\x00"
    v1 = b"\x00\x00" + bytes(8) + b"\x11\x01"
    for offset in (0, 128, 512, 640):
        assert zedpict.pillow.looks_like_pict(bytes(offset) + v2 + bytes(16))
        assert zedpict.pillow.looks_like_pict(bytes(offset) + v1 + bytes(16))
    assert not zedpict.pillow.looks_like_pict(bytes(700))
    assert not zedpict.pillow.looks_like_pict(bytes(100) + v2)


@pytest.mark.parametrize("name", corpus_params())
def test_open_equals_the_converter(name, references, renderer, tmp_path):
    """PIL.Image.open of a picture against `zedpict decode` to PNG, read by Pillow's own PNG
    reader: the same pixels, the same kind of image and the same resolution. (The converter
    composites a fourth plane over its background, so pictures drawn with one are compared by
    the renderer's own output above only.)"""
    cli = os.environ.get("ZEDPICT_CLI")
    if not cli:
        pytest.skip("the zedpict converter is not given (ZEDPICT_CLI)")
    if not references(name).drawn:
        pytest.skip("not drawable: the error cases are checked above")
    png = tmp_path / (name + ".png")
    import subprocess

    if references(name).model == MODEL_RGBA:
        pytest.skip("the converter composites the fourth plane")
    subprocess.run([cli, "decode", corpus_path(name), str(png)], check=True, timeout=120)
    with Image.open(corpus_path(name)) as ours, Image.open(png) as theirs:
        assert ours.size == theirs.size
        # PNG holds the resolution in whole pixels per metre.
        assert ours.info["dpi"] == pytest.approx(theirs.info["dpi"], abs=0.05)
        if ours.mode == "1":  # a black-and-white palette PNG
            assert theirs.mode in ("1", "P")
            assert sorted(theirs.convert("RGB").getcolors()) == sorted(
                ours.convert("RGB").getcolors())
        elif ours.mode == "RGB" and theirs.mode == "P":
            # A drawing of at most 256 colours is written as a palette PNG of those colours.
            assert len(theirs.getcolors(256)) == len(ours.getcolors(256))
        else:
            assert ours.mode == theirs.mode
        if ours.mode == "P":
            assert ours.tobytes() == theirs.tobytes()
            used = 3 * (max(ours.tobytes()) + 1)
            assert ours.getpalette()[:used] == theirs.getpalette()[:used]
        assert ours.convert("RGBA").tobytes() == theirs.convert("RGBA").tobytes()


def test_found_behind_each_header(references, renderer):
    """The picture without its 512-byte header and inside a MacBinary copy opens as it does
    from its file."""
    from conftest import header_variants, small_pictures

    for name in small_pictures(references):
        with open(corpus_path(name), "rb") as f:
            data = f.read()
        for variant in header_variants(data).values():
            with Image.open(io.BytesIO(variant)) as image:
                assert_matches(image, references(name))


def test_undecodable_quicktime_raises_the_renderer_message(tmp_path, references, renderer):
    import reference
    from conftest import svq3_picture

    path = svq3_picture(tmp_path)
    if path is None:
        pytest.skip("no shared corpus")
    ref = reference.render(path, tmp_path)
    assert ref.status == 2 and "SVQ3" in ref.message
    # The open describes the picture without decoding its QuickTime data; the decoder's
    # refusal comes with the pixels.
    with pytest.raises(OSError) as caught:
        Image.open(path).load()
    assert str(caught.value) == ref.message


def test_damaged_copies_open_or_fail_as_oserror(references, renderer):
    """Corpus pictures with bytes changed and ends cut: each opens and loads, or fails with
    OSError (UnidentifiedImageError among them); nothing else escapes the plugin."""
    from conftest import small_pictures

    names = small_pictures(references, limit=40000)
    if not names:
        pytest.skip("no small drawable picture in the shared corpus")
    rng = random.Random(2024)
    outcomes = {"opened": 0, "failed": 0}
    for _ in range(150):
        name = rng.choice(names)
        with open(corpus_path(name), "rb") as f:
            data = bytearray(f.read())
        for _ in range(rng.randint(1, 8)):
            data[rng.randrange(512, len(data))] = rng.randrange(256)
        if rng.random() < 0.3:
            data = data[:rng.randrange(520, len(data))]
        try:
            with Image.open(io.BytesIO(bytes(data))) as image:
                image.load()
                assert image.size[0] > 0 and image.size[1] > 0
            outcomes["opened"] += 1
        except OSError as error:
            assert str(error)
            outcomes["failed"] += 1
    assert outcomes["opened"] and outcomes["failed"]  # both roads were taken
