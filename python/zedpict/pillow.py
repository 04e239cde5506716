"""A Pillow plugin for Macintosh PICT pictures: `import zedpict.pillow`, then
`PIL.Image.open("x.pict")` and `image.save("x.pict")` work.

Opening draws the picture through the zedpict renderer:
  - indexed pictures become mode "P" with their palette;
  - 1-bit pictures in black and white become mode "1" (other two-colour pictures "P");
  - direct colour becomes "RGB", or "RGBA" where the picture has a meaningful fourth plane;
  - info["dpi"] holds the resolution.
A picture whose opcode stream is damaged raises OSError with the renderer's message, unless
PIL.ImageFile.LOAD_TRUNCATED_IMAGES is set: then it is drawn as far as it goes and the message
is in info["warning"].

A file holding several pictures (a resource fork, MacBinary, AppleSingle, AppleDouble, BinHex
or an HFS volume) is one image with a frame per picture: n_frames, seek(i) and tell() as in
Pillow's multi-frame formats, is_animated True when there is more than one; info["entry"] is
the frame's zedpict.Entry and info["title"] a resource's name. Compressed resources, which the
renderer does not draw, are left out of the frames.

Saving goes through the line module's writer. Modes "1", "L", "P" and "RGB" are written;
options: depth=1, 2, 4, 8, 16 or 32 (default: 1 for "1", 8 for "L", the smallest of 2, 4 and 8
that holds a "P" image's indices, 32 for "RGB"), dpi=(x, y) (default: info["dpi"], else 72),
compression="packbits" or "none".
"""

import os

try:
    from PIL import Image, ImageFile, ImagePalette
except ImportError as error:  # the plugin's one dependency
    raise ImportError("zedpict.pillow needs Pillow: pip install './python[pillow]', or "
                      "Debian's python3-pil in a venv made with --system-site-packages") from error

import zedpict
from zedpict import _native

FORMAT = "PICT"
DESCRIPTION = "Macintosh PICT picture"
EXTENSIONS = (".pict", ".pct", ".pic")
MIME = "image/x-pict"

# Where a picture may start: at byte 0 (a resource or the clipboard), behind the 512-byte file
# header, behind a MacBinary header, or behind both.
_HEADER_OFFSETS = (0, 512, 128, 640)
_SNIFF_BYTES = 640 + 16


def looks_like_pict(data):
    """Whether data (the file's first bytes) holds the version opcodes of a picture, behind its
    size word and frame, at one of the places a picture starts."""
    for offset in _HEADER_OFFSETS:
        version = data[offset + 10:offset + 16]
        if version == b"\x00\x11\x02\xff\x0c\x00" or version[:2] == b"\x11\x01":
            return True
    return False


def _set_mode(image, mode):
    # Pillow 10.1 and later keep the mode in _mode behind a read-only property; earlier
    # versions (Debian 12 ships 9.4) keep it in a plain attribute.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


class PictImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = DESCRIPTION

    def _open(self):
        start = self.fp.tell()
        head = self.fp.read(_SNIFF_BYTES)
        # A picture opened by name is read by the renderer from its file; one from a file
        # object (or from inside a larger file), from a copy of its bytes.
        path = self.filename if isinstance(self.filename, (str, os.PathLike)) else None
        by_name = start == 0 and path and os.path.isfile(path)
        self._archive = None
        self._frames = []
        self._frame = 0
        if not looks_like_pict(head):
            # Perhaps a container of pictures.
            try:
                archive = zedpict._Archive(path if by_name else head + self.fp.read())
            except zedpict.Error:
                raise SyntaxError("not a PICT picture") from None
            frames = [e.index for e in archive.entries if not e.compressed]
            if archive.kind == _native.ARCHIVE_PICTURE or not frames:
                raise SyntaxError("not a PICT picture, nor a file holding one")
            self._archive, self._frames = archive, frames
            # Each frame is loaded through Pillow's load(), which wants the file still open
            # (and forgets it after each load).
            self._close_exclusive_fp_after_loading = False
            self._fp = self.fp
        elif by_name:
            self._source = path
        else:
            self._source = head + self.fp.read()
        self._fit = None
        self._open_frame()

    @property
    def n_frames(self):
        return max(1, len(self._frames))

    @property
    def is_animated(self):
        return len(self._frames) > 1

    def tell(self):
        return self._frame

    def seek(self, frame):
        if not self._seek_check(frame):
            return
        old = self.tile[0][3][0] if self.tile else None
        self.fp = self._fp
        # A fresh image for the frame: its palette goes into it, not into the last frame's.
        self.im = None
        self._frame = frame
        self._fit = None
        self._open_frame()
        if old is not None:
            old.close()

    def _open_frame(self):
        """Opens the current frame's picture and describes the image by it."""
        if self._archive is not None:
            entry = self._archive.entries[self._frames[self._frame]]
            self.info["entry"] = entry
            if entry.resource_name:
                self.info["title"] = entry.resource_name
            else:
                self.info.pop("title", None)
        picture = self._picture()
        if picture.warning is not None:
            if not ImageFile.LOAD_TRUNCATED_IMAGES:
                picture.close()
                raise OSError(picture.warning)
            self.info["warning"] = picture.warning
        self._describe(picture)

    def _picture(self):
        try:
            if self._archive is not None:
                return zedpict.Picture(self._archive, fit=self._fit,
                                       index=self._frames[self._frame])
            return zedpict.Picture(self._source, fit=self._fit)
        except zedpict.Error as error:
            if error.status == _native.RENDER_ERR_NOT_PICT:
                raise SyntaxError(str(error)) from None
            raise OSError(str(error)) from None

    def _describe(self, picture):
        """Size, mode, palette, resolution and the one tile, from an open picture."""
        self._size = picture.size
        self.info["dpi"] = picture.dpi
        self.palette = None
        palette = picture.palette
        line_format, rawmode, table = "rgb", "RGB", None
        if picture.mode == "rgba":
            mode, line_format, rawmode = "RGBA", "rgba", "RGBA"
        elif picture.mode in ("indexed", "bilevel") and palette:
            bilevel = picture.mode == "bilevel" and len(palette) == 2 and set(palette) == {
                (0, 0, 0), (255, 255, 255)}
            line_format = "index"
            if bilevel:
                mode, rawmode = "1", "1;8"
                table = bytes(255 if palette[i & 1] == (255, 255, 255) else 0
                              for i in range(256))
            else:
                mode, rawmode = "P", "P"
                flat = b"".join(bytes(entry) for entry in palette)
                self.palette = ImagePalette.raw("RGB", flat)
        else:
            mode = "RGB"
        _set_mode(self, mode)
        args = (picture, line_format, rawmode, table)
        tile = getattr(ImageFile, "_Tile", None)  # Pillow 11 and later name the fields
        self.tile = [tile("zedpict", (0, 0) + self.size, 0, args) if tile else
                     ("zedpict", (0, 0) + self.size, 0, args)]

    def draft(self, mode, size):
        """Draws the picture smaller, at no less than size (as Image.thumbnail asks): the
        renderer draws it at that size, so the pixels of the full size are never made. The
        mode asked is not followed; the mode is the smaller drawing's (indexed pixels drawn
        smaller blend into "RGB")."""
        if not size or not self.tile or self._fit is not None:
            return None
        width, height = self.size
        want_w, want_h = max(1, int(size[0])), max(1, int(size[1]))
        if want_w >= width or want_h >= height:
            return None
        # The side that shrinks least sets the size, so that both sides stay at least as large
        # as asked; the other side follows the picture's proportions.
        if want_w * height >= want_h * width:
            fit = (want_w, 0)
        else:
            fit = (0, want_h)
        old = self.tile[0][3][0]
        self._fit = fit
        picture = self._picture()
        old.close()
        self._describe(picture)
        return self.mode, (0, 0) + self.size


class PictDecoder(ImageFile.PyDecoder):
    """Pulls the renderer's lines into Pillow's image, a strip at a time: the picture's pixels
    are held once, in the image."""

    _pulls_fd = True
    STRIP_BYTES = 1 << 20

    def decode(self, buffer):
        picture, line_format, rawmode, table = self.args
        pixel_bytes = {"rgb": 3, "rgba": 4, "index": 1}[line_format]
        strip = max(1, self.STRIP_BYTES // max(1, picture.width * pixel_bytes))
        raw = Image._getdecoder(self.mode, "raw", rawmode)
        raw.setimage(self.im, self.state.extents())
        try:
            picture.rewind()
            consumed = 0
            while picture.line < picture.height:
                data = picture.read_lines(strip, line_format)
                if table is not None:
                    data = data.translate(table)
                consumed, error = raw.decode(data)
                if error < 0:
                    raise OSError("the picture's lines could not be stored (%d)" % error)
            if consumed >= 0:
                raise OSError("the renderer gave fewer lines than the picture has")
        except zedpict.Error as error:
            raise OSError(str(error)) from None
        finally:
            picture.close()
        return -1, 0


def _accept_mode(image, depth):
    mode = image.mode
    if mode not in ("1", "L", "P", "RGB"):
        raise OSError("cannot write mode %s as PICT" % mode)
    if depth is None:
        if mode == "1":
            return 1
        if mode == "L":
            return 8
        if mode == "RGB":
            return 32
        highest = image.getextrema()[1]
        return 2 if highest < 4 else 4 if highest < 16 else 8
    if depth not in (1, 2, 4, 8, 16, 32):
        raise ValueError("PICT depth is 1, 2, 4, 8, 16 or 32, not %r" % (depth,))
    return depth


def _prepared(image, depth):
    """The image in the writer's layout at depth: (lines, palette)."""
    if depth in (16, 32):
        return image.convert("RGB").tobytes(), None
    if depth == 1:
        # One byte per pixel, 1 for black (QuickDraw's ink), 0 for white.
        grey = image.convert("1").convert("L")
        return grey.point(lambda v: 0 if v else 1).tobytes(), None
    colours = 1 << depth
    if image.mode == "L" and depth == 8:
        ramp = [(v, v, v) for v in range(256)]
        return image.tobytes(), ramp
    if image.mode == "P" and image.getextrema()[1] < colours:
        palette = image.getpalette() or []
        entries = [tuple(palette[i:i + 3]) for i in range(0, min(len(palette), 3 * colours), 3)]
        return image.tobytes(), entries
    quantised = image.convert("RGB").quantize(colours)
    palette = quantised.getpalette() or []
    entries = [tuple(palette[i:i + 3]) for i in range(0, min(len(palette), 3 * colours), 3)]
    return quantised.tobytes(), entries


def _save(image, fp, filename):
    params = image.encoderinfo
    depth = _accept_mode(image, params.get("depth"))
    dpi = params.get("dpi", image.info.get("dpi"))
    compression = params.get("compression", "packbits")
    lines, palette = _prepared(image, depth)
    try:
        zedpict.write(fp, image.width, image.height, depth, lines, palette=palette, dpi=dpi,
                      compression=compression)
    except zedpict.Error as error:
        raise OSError(str(error)) from None


Image.init()  # Pillow's own formats first: a file another format claims stays theirs
Image.register_open(FORMAT, PictImageFile)
Image.register_decoder("zedpict", PictDecoder)
Image.register_save(FORMAT, _save)
Image.register_extensions(FORMAT, list(EXTENSIONS))
Image.register_mime(FORMAT, MIME)
