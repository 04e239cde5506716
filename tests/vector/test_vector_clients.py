"""SVG and PDF output checked by the programs people read them with.

Each picture goes through zedpict_vector_sample (the renderer's C API: SVG, PDF and the
antialiased raster render as PPM). rsvg-convert and pdftoppm rasterise the documents at the
picture's own size and resolution; the result must equal the raster render in size and lie
within a mean absolute sample difference of 6. pdftotext must find the text of a picture with
text, pdfimages must list pixel data at its own pixel size, and a drawing holds no image.

Environment: ZEDPICT_VECTOR_SAMPLE (the sample program, required), ZEDPICT_SHARED_DIR (the
shared corpus folder; its cases skip without it), ZEDPICT_VECTOR_WORK (where the documents are
left for a look; a temporary folder otherwise).
"""

import os
import re
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path

import pytest
from PIL import Image, ImageChops, ImageStat

SAMPLE = os.environ.get("ZEDPICT_VECTOR_SAMPLE", "")
SHARED = Path(os.environ.get("ZEDPICT_SHARED_DIR", Path(__file__).resolve().parents[3] / "shared"))
CORPUS = SHARED / "corpus"
CLIENTS = ("rsvg-convert", "pdftoppm", "pdftotext", "pdfimages")
MAX_MEAN_DIFFERENCE = 6.0

pytestmark = [
    pytest.mark.skipif(not SAMPLE or not Path(SAMPLE).exists(), reason="no vector sample program"),
    pytest.mark.skipif(any(shutil.which(c) is None for c in CLIENTS),
                       reason="rsvg-convert, pdftoppm, pdftotext or pdfimages missing"),
]


@pytest.fixture(scope="session")
def work():
    place = os.environ.get("ZEDPICT_VECTOR_WORK")
    if place:
        Path(place).mkdir(parents=True, exist_ok=True)
        return Path(place)
    return Path(tempfile.mkdtemp(prefix="zedpict-vector-"))


class Sample:
    """The sample program's output for one picture."""

    def __init__(self, picture: Path, out: Path):
        run = subprocess.run([SAMPLE, str(picture), str(out)], capture_output=True, text=True)
        self.renders = run.returncode == 0
        self.error = run.stderr.strip()
        if run.returncode not in (0, 2):
            raise AssertionError(f"{picture.name}: sample program failed: {self.error}")
        if not self.renders:
            return
        w, h, xdpi, ydpi, bands, drawing, codec = run.stdout.split()
        self.quicktime = codec != "-"
        self.width, self.height = int(w), int(h)
        self.xdpi, self.ydpi = float(xdpi), float(ydpi)
        self.pixel_bands, self.drawing_opcodes = int(bands), int(drawing)
        self.svg, self.pdf, self.ppm = (out.with_suffix(s) for s in (".svg", ".pdf", ".ppm"))

    def svg_raster(self) -> Image.Image:
        png = self.svg.with_suffix(".svg.png")
        subprocess.run(["rsvg-convert", "--dpi-x", f"{self.xdpi:g}", "--dpi-y", f"{self.ydpi:g}",
                        "-w", str(self.width), "-h", str(self.height), "-b", "white",
                        "-f", "png", "-o", str(png), str(self.svg)], check=True)
        return opaque(Image.open(png))

    def pdf_raster(self) -> Image.Image:
        stem = self.pdf.with_suffix(".pdf")
        subprocess.run(["pdftoppm", "-png", "-singlefile", "-scale-to-x", str(self.width),
                        "-scale-to-y", str(self.height), str(self.pdf), str(stem)], check=True)
        return opaque(Image.open(str(stem) + ".png"))

    def raster(self) -> Image.Image:
        return Image.open(self.ppm).convert("RGB")

    def pdf_images(self):
        """pdfimages -list rows: (width, height, x-ppi, y-ppi)."""
        run = subprocess.run(["pdfimages", "-list", str(self.pdf)], capture_output=True,
                             text=True, check=True)
        rows = []
        for line in run.stdout.splitlines()[2:]:
            f = line.split()
            if len(f) >= 14 and f[2] == "image":
                rows.append((int(f[3]), int(f[4]), int(f[12]), int(f[13])))
        return rows


def opaque(image: Image.Image) -> Image.Image:
    if image.mode in ("RGBA", "LA", "P"):
        image = image.convert("RGBA")
        page = Image.new("RGB", image.size, (255, 255, 255))
        page.paste(image, mask=image.split()[3])
        return page
    return image.convert("RGB")


def mean_difference(a: Image.Image, b: Image.Image) -> float:
    assert a.size == b.size, f"sizes differ: {a.size} and {b.size}"
    return sum(ImageStat.Stat(ImageChops.difference(a, b)).mean) / 3


# ---- pictures made here ------------------------------------------------------------------

def word(v):
    return struct.pack(">h", v) if v < 0 else struct.pack(">H", v)


def rect(top, left, bottom, right):
    return word(top) + word(left) + word(bottom) + word(right)


def picture(frame, body: bytes) -> bytes:
    """A version-2 picture: file header, frame, version, header opcode at 72 dpi, clip."""
    top, left, bottom, right = frame
    pic = word(0) + rect(*frame) + word(0x0011) + word(0x02FF)
    pic += word(0x0C00) + word(-2) + word(0) + struct.pack(">II", 72 << 16, 72 << 16)
    pic += rect(*frame) + b"\0" * 4
    pic += word(0x0001) + word(10) + rect(*frame)
    pic += body + word(0x00FF)
    return b"\0" * 512 + pic


def op(code, data=b""):
    if len(data) % 2:
        data += b"\0"
    return word(code) + data


def long_text(v, h, text: bytes):
    return op(0x0028, word(v) + word(h) + bytes([len(text)]) + text)


GRAY = bytes([0xAA, 0x55] * 4)
DIAGONAL = bytes([0x80 >> i for i in range(8)])

FIXTURES = {
    # Shapes, a bit pattern, a thick line and text: nothing that needs pixels.
    "drawing": picture((0, 0, 120, 200), b"".join([
        op(0x0007, word(3) + word(3)), op(0x0030, rect(10, 10, 40, 60)),       # frameRect, 3x3 pen
        op(0x0007, word(1) + word(1)), op(0x0051, rect(10, 70, 50, 150)),      # paintOval
        op(0x000A, GRAY), op(0x0034, rect(50, 10, 90, 60)),                    # fillRect, gray
        op(0x0009, DIAGONAL), op(0x0031, rect(55, 160, 95, 195)),              # paintRect, pen pattern
        op(0x0009, b"\xff" * 8),
        op(0x001A, word(0xFFFF) + word(0) + word(0)),                         # red
        op(0x0007, word(2) + word(2)), op(0x0020, word(60) + word(70) + word(90) + word(150)),
        op(0x001A, word(0) + word(0) + word(0)),
        op(0x0003, word(21)), op(0x000D, word(14)), long_text(110, 10, b"Vector words"),
    ])),
    # An invertRect over a painted rectangle: the invert verb reads the pixels beneath.
    "invert": picture((0, 0, 60, 100), b"".join([
        op(0x0031, rect(10, 10, 50, 50)),
        op(0x0033, rect(20, 30, 40, 90)),
    ])),
}


@pytest.fixture(scope="session")
def fixtures(work):
    made = {}
    for name, data in FIXTURES.items():
        path = work / f"fixture-{name}.pict"
        path.write_bytes(data)
        made[name] = Sample(path, work / f"fixture-{name}")
        assert made[name].renders, f"{name}: {made[name].error}"
    return made


def test_drawing_holds_no_image(fixtures):
    s = fixtures["drawing"]
    svg = s.svg.read_text()
    assert "<image" not in svg
    assert "<path" in svg
    assert s.pdf_images() == []


@pytest.mark.parametrize("client", ["svg", "pdf"])
@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_fixture_matches_the_raster_render(fixtures, name, client):
    s = fixtures[name]
    drawn = s.svg_raster() if client == "svg" else s.pdf_raster()
    assert mean_difference(drawn, s.raster()) <= MAX_MEAN_DIFFERENCE


def test_fixture_text_is_text(fixtures):
    s = fixtures["drawing"]
    text = subprocess.run(["pdftotext", str(s.pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    assert "Vector words" in text


def test_inverted_area_is_one_image_at_pixel_size(fixtures):
    # The invertRect's rectangle (top 20, left 30, bottom 40, right 90), clipped to the
    # 100-wide frame: 60 x 20 pixels at 72 dpi, nothing else.
    s = fixtures["invert"]
    assert s.pdf_images() == [(60, 20, 72, 72)]
    assert s.svg.read_text().count("<image") == 1


# ---- the shared corpus -------------------------------------------------------------------

def corpus_names():
    manifest = CORPUS / "MANIFEST.tsv"
    if not manifest.exists():
        return []
    lines = manifest.read_text().splitlines()
    return [line.split("\t")[0] for line in lines[1:] if line.strip()]


@pytest.fixture(scope="session")
def corpus(work):
    if not CORPUS.exists():
        pytest.skip(f"{CORPUS} is absent")
    return {}


def corpus_sample(corpus, work, name) -> Sample:
    if name not in corpus:
        corpus[name] = Sample(CORPUS / name, work / f"corpus-{Path(name).stem}")
    s = corpus[name]
    if not s.renders:
        pytest.skip(f"{name} does not render: {s.error}")
    return s


@pytest.mark.parametrize("client", ["svg", "pdf"])
@pytest.mark.parametrize("name", corpus_names() or ["(no corpus)"])
def test_corpus_matches_the_raster_render(corpus, work, name, client):
    s = corpus_sample(corpus, work, name)
    drawn = s.svg_raster() if client == "svg" else s.pdf_raster()
    raster = s.raster()
    assert drawn.size == raster.size
    assert mean_difference(drawn, raster) <= MAX_MEAN_DIFFERENCE


# Words of demo.pict's text opcodes (its LongText strings are plain bytes in the file).
DEMO_WORDS = [b"Java", b"QuickDraw", b"Features", b"Bitmaps", b"Polygons", b"Lausanne"]


def test_corpus_text_is_found_by_pdftotext(corpus, work):
    s = corpus_sample(corpus, work, "demo.pict")
    data = (CORPUS / "demo.pict").read_bytes()
    text = subprocess.run(["pdftotext", str(s.pdf), "-"], capture_output=True, text=True,
                          check=True).stdout
    for w in DEMO_WORDS:
        assert w in data, "the expected word is not in the picture at all"
        assert w.decode() in text


@pytest.mark.parametrize("name", corpus_names() or ["(no corpus)"])
def test_corpus_pixel_data_is_embedded_at_its_own_size(corpus, work, name):
    s = corpus_sample(corpus, work, name)
    if s.pixel_bands == 0 and not s.quicktime:
        pytest.skip("no pixel data")
    images = s.pdf_images()
    assert len(images) >= max(s.pixel_bands, 1)
    # Placed one image pixel to one output pixel: the image's resolution is the output's.
    for w, h, xppi, yppi in images:
        assert abs(xppi - s.xdpi) <= 1 and abs(yppi - s.ydpi) <= 1, (w, h, xppi, yppi)


def test_corpus_bands_of_1_pict(corpus, work):
    # 622 x 437 pixels in 44 bands of 10 lines (the last one 7).
    s = corpus_sample(corpus, work, "1.pict")
    images = s.pdf_images()
    assert len(images) == 44
    assert all(w == 622 for w, _, _, _ in images)
    assert sorted(h for _, h, _, _ in images) == [7] + [10] * 43
