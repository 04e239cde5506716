"""What the renderer's C API gives for a picture, through the render_dump host (a separate C
program): the reference the Python and gdk-pixbuf hosts are compared against."""

import os
import subprocess

MODEL_RGB, MODEL_RGBA, MODEL_INDEXED, MODEL_BILEVEL = 0, 1, 2, 3


class Reference:
    def __init__(self, status, message, width=0, height=0, model=0, palette=(), dpi=(0, 0),
                 pixels=b""):
        self.status = status        # 0 drawn, 3 drawn with a warning, 2 not drawn
        self.message = message      # the renderer's message ("" when none)
        self.width, self.height, self.model = width, height, model
        self.palette = list(palette)
        self.dpi = dpi
        self.pixels = pixels        # index, RGBA or RGB bytes, by model

    @property
    def drawn(self):
        return self.status == 0

    @property
    def indexed(self):
        return self.model in (MODEL_INDEXED, MODEL_BILEVEL)

    def rgb(self):
        """RGB bytes of the whole picture."""
        if self.indexed:
            # Each component through a 256-entry table (bytes.translate), then interleaved.
            count = len(self.pixels)
            out = bytearray(3 * count)
            for c in range(3):
                table = bytes(self.palette[i][c] if i < len(self.palette) else 0
                              for i in range(256))
                out[c::3] = self.pixels.translate(table)
            return bytes(out)
        if self.model == MODEL_RGBA:
            count = len(self.pixels) // 4
            out = bytearray(3 * count)
            for c in range(3):
                out[c::3] = self.pixels[c::4]
            return bytes(out)
        return self.pixels

    def rgba(self):
        if self.model == MODEL_RGBA:
            return self.pixels
        rgb = self.rgb()
        out = bytearray(len(rgb) // 3 * 4)
        out[0::4], out[1::4], out[2::4] = rgb[0::3], rgb[1::3], rgb[2::3]
        out[3::4] = b"\xff" * (len(rgb) // 3)
        return bytes(out)


def dump_tool():
    tool = os.environ.get("ZEDPICT_RENDER_DUMP")
    if not tool or not os.path.exists(tool):
        return None
    return tool


def render(path, tmp_dir):
    """The Reference for the picture at path (render_dump must exist: see dump_tool)."""
    out = os.path.join(str(tmp_dir), os.path.basename(path) + ".ref")
    run = subprocess.run([dump_tool(), str(path), out], stderr=subprocess.PIPE, timeout=120)
    message = run.stderr.decode("utf-8", "replace").strip()
    if run.returncode not in (0, 3):
        assert run.returncode == 2, "render_dump failed: %d %s" % (run.returncode, message)
        return Reference(2, message)
    with open(out, "rb") as f:
        data = f.read()
    header, body = data.split(b"\n", 1)
    fields = header.split()
    assert fields[0] == b"ZEDREF"
    width, height, model, entries = (int(v) for v in fields[1:5])
    dpi = (float(fields[5]), float(fields[6]))
    palette = [tuple(body[3 * i:3 * i + 3]) for i in range(entries)]
    pixels = body[3 * entries:]
    per_pixel = {MODEL_RGBA: 4, MODEL_RGB: 3}.get(model, 1)
    assert len(pixels) == width * height * per_pixel
    return Reference(run.returncode, message, width, height, model, palette, dpi, pixels)
