"""The Pillow plugin's reading in strips and its drafts: Image.draft() and Image.thumbnail()
have the renderer draw the picture at the smaller size."""

import pytest
from PIL import Image

import zedpict
import zedpict.pillow


def gradient_picture(path, width, height, depth):
    """A picture of width x height at depth (1, 8 or 32) with a pattern that scaling shows."""
    if depth == 32:
        data = bytes(v for y in range(height) for x in range(width)
                     for v in (x * 255 // width, y * 255 // height, (x ^ y) & 255))
    elif depth == 8:
        data = bytes((x // 8 + y // 8) & 255 for y in range(height) for x in range(width))
    else:
        data = bytes(((x // 16) ^ (y // 16)) & 1 for y in range(height) for x in range(width))
    zedpict.write(path, width, height, depth, data)
    return path


@pytest.mark.parametrize("depth", [1, 8, 32])
@pytest.mark.parametrize("asked, drawn", [
    ((300, 200), (300, 200)),   # the picture's proportions
    ((300, 150), (300, 200)),   # wider than them: the width sets the size
    ((100, 190), (285, 190)),   # taller: the height does
])
def test_draft_draws_at_no_less_than_the_size_asked(tmp_path, renderer, depth, asked, drawn):
    path = gradient_picture(str(tmp_path / "big.pict"), 1200, 800, depth)
    image = Image.open(path)
    result = image.draft(image.mode, asked)
    # Indexed pixels drawn smaller are blended colours: the mode is then the drawing's, "RGB".
    assert result == (image.mode, (0, 0) + drawn)
    assert image.size == drawn
    assert image.size[0] >= asked[0] and image.size[1] >= asked[1]
    image.load()
    # The renderer's own drawing at that size: the pixels were drawn small, not resampled.
    fit = (asked[0], 0) if asked[0] * 800 >= asked[1] * 1200 else (0, asked[1])
    with zedpict.Picture(path, fit=fit) as small:
        assert small.size == drawn
        assert image.convert("RGB").tobytes() == small.tobytes("rgb")


def test_draft_leaves_a_picture_no_larger_than_asked_alone(tmp_path, renderer):
    path = gradient_picture(str(tmp_path / "small.pict"), 120, 80, 32)
    image = Image.open(path)
    assert image.draft("RGB", (120, 80)) is None
    assert image.draft("RGB", (400, 40)) is None  # one side would have to grow
    assert image.size == (120, 80)
    image.load()
    with zedpict.Picture(path) as whole:
        assert image.tobytes() == whole.tobytes("rgb")


def test_thumbnail_is_drawn_small_and_looks_like_the_whole(tmp_path, renderer):
    path = gradient_picture(str(tmp_path / "big.pict"), 1200, 800, 32)
    drawn_sizes = []
    original = zedpict.Picture.__init__

    def recording(self, *args, **kwargs):
        original(self, *args, **kwargs)
        drawn_sizes.append(self.size)

    thumb = Image.open(path)
    zedpict.Picture.__init__ = recording
    try:
        thumb.thumbnail((64, 64))
    finally:
        zedpict.Picture.__init__ = original
    assert thumb.size == (64, 43)
    # Drawn once, at no less than twice the thumbnail (Pillow's reducing gap: draft asks for
    # 128 x 86), and resampled from there: never at 1200 x 800 pixels.
    assert drawn_sizes == [(129, 86)]
    full = Image.open(path)
    full.load()
    full.thumbnail((64, 64))
    difference = sum(abs(a - b) for a, b in zip(thumb.tobytes(), full.tobytes()))
    assert difference / len(full.tobytes()) < 4


def test_lines_are_pulled_in_strips(tmp_path, renderer, monkeypatch):
    path = gradient_picture(str(tmp_path / "strips.pict"), 100, 57, 32)
    counts = []
    read_lines = zedpict.Picture.read_lines

    def recording(self, count=1, format="rgb"):
        counts.append(count)
        return read_lines(self, count, format)

    monkeypatch.setattr(zedpict.pillow.PictDecoder, "STRIP_BYTES", 4096)
    monkeypatch.setattr(zedpict.Picture, "read_lines", recording)
    image = Image.open(path)
    image.load()
    monkeypatch.undo()
    assert counts and max(counts) == 4096 // 300  # 13 lines of 300 bytes a strip
    assert len(counts) == -(-57 // 13)
    with zedpict.Picture(path) as whole:
        assert image.tobytes() == whole.tobytes("rgb")
