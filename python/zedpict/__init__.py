"""Macintosh PICT pictures in Python.

Reading draws the whole picture (shapes, text, pixel data, QuickTime images) through the
zedpict renderer and hands it out as lines of bytes::

    import zedpict
    with zedpict.open("picture.pict") as pic:
        print(pic.size, pic.dpi, pic.mode)
        rgb = pic.tobytes("rgb")           # height lines of width * 3 bytes

Writing goes through the zedpict line module: one pixel image per picture, 1, 2, 4 or 8 bits
of palette indices, or 16- or 32-bit direct colour::

    zedpict.write("out.pict", width, height, 32, rgb_bytes, dpi=144)

`import zedpict.pillow` registers a Pillow plugin on top of both.

A Picture may be shared between threads: each call into the library holds the picture's lock,
so one picture is never entered from two threads at once, while different pictures draw in
parallel (the library's calls run without the interpreter lock).
"""

import collections
import ctypes
import io
import os
import threading

from . import _native

__all__ = ["Error", "Picture", "Writer", "open", "write", "library_versions", "LibraryNotFound",
           "Entry", "list_pictures"]
__version__ = "0.1.0"

LibraryNotFound = _native.LibraryNotFound

_FORMATS = {"rgb": (_native.RENDER_RGB, 3), "rgba": (_native.RENDER_RGBA, 4),
            "index": (_native.RENDER_INDEX, 1)}
_MODELS = {_native.MODEL_RGB: "rgb", _native.MODEL_RGBA: "rgba",
           _native.MODEL_INDEXED: "indexed", _native.MODEL_BILEVEL: "bilevel"}
_HEADERS = {0: "none", 1: "file", 2: "macbinary"}

# The renderer's work bound for every picture opened from here, in its units of about a pixel
# drawn (zedRenderSetWorkLimit): a few seconds of drawing. A flood of shapes that would take
# longer raises Error. 0 accepts any work; set it before opening.
WORK_LIMIT = 1 << 32


class Error(OSError):
    """A failure reported by the library: `status` is its code, str() its message."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message

    def __str__(self):
        return self.message


def _read_source(source):
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    if isinstance(source, (str, os.PathLike)):
        with io.open(source, "rb") as f:
            return f.read()
    read = getattr(source, "read", None)
    if read is None:
        raise TypeError("a picture is opened from a path, bytes or a binary file object, not %s"
                        % type(source).__name__)
    data = read()
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError("the file object must be opened in binary mode")
    return bytes(data)


def _text(raw):
    return raw.decode("utf-8", "replace") if raw else ""


def _version_text(number):
    return "%d.%d.%d" % (number >> 16, (number >> 8) & 0xFF, number & 0xFF)


def library_versions():
    """(renderer, line module): the versions of the two C libraries loaded, as "0.1.0"."""
    return (_version_text(_native.render().zedRenderVersion()),
            _version_text(_native.line().zedVersion()))


Entry = collections.namedtuple("Entry", [
    "index", "kind", "fork", "path", "volume", "resource_id", "resource_name", "type",
    "creator", "size", "compressed"])
Entry.__doc__ = """One picture of a file: index (for open(..., index=)), kind (what holds it:
"picture", "resource fork", "MacBinary", "AppleSingle", "AppleDouble", "BinHex", "HFS volume"
...), fork ("data" or "resource"), path (inside the volume, or the name the container carries),
volume, resource_id and resource_name (None for a data fork), type and creator (the Finder
codes, "" when unknown), size (bytes of the picture) and compressed (a compressed resource,
listed but not drawn)."""


class _Archive:
    """An open container (zedpict_archive.h): a file read in place, or bytes kept here."""

    def __init__(self, source):
        self._lib = _native.render()
        self._handle = None
        handle = self._lib.zedArchiveNew()
        if not handle:
            raise MemoryError("no memory for an archive")
        self._handle = handle
        if isinstance(source, (str, os.PathLike)):
            with io.open(source, "rb"):  # the usual OSError for a missing or unreadable file
                pass
            self._data = None
            status = self._lib.zedArchiveOpenFile(handle, os.fsencode(source))
        else:
            self._data = _read_source(source)
            self._pointer = ctypes.c_char_p(self._data)
            status = self._lib.zedArchiveOpenMemory(handle, self._pointer, len(self._data))
        if status != _native.RENDER_OK:
            message = _text(self._lib.zedArchiveMessage(handle)) or _text(
                self._lib.zedRenderStatusText(status))
            self.close()
            raise Error(status, message)
        self.kind = self._lib.zedArchiveKind(handle)
        self.warning = (_text(self._lib.zedArchiveMessage(handle))
                        if self._lib.zedArchiveHasWarning(handle) else None)
        kind_text = _text(self._lib.zedArchiveKindText(self.kind))
        self.entries = []
        for i in range(self._lib.zedArchiveCount(handle)):
            e = _native.ArchiveEntry()
            if self._lib.zedArchiveGetEntry(handle, i, ctypes.byref(e)) != _native.RENDER_OK:
                continue
            resource = e.fork == _native.ARCHIVE_RESOURCE
            self.entries.append(Entry(
                index=i, kind=kind_text if self.kind != _native.ARCHIVE_PICTURE else "picture",
                fork="resource" if resource else "data", path=_text(e.path),
                volume=_text(e.volume), resource_id=e.resourceId if resource else None,
                resource_name=(_text(e.resourceName) if e.hasName else "") if resource else None,
                type=_text(e.typeText), creator=_text(e.creatorText), size=e.size,
                compressed=bool(e.compressed)))

    def close(self):
        if self._handle is not None:
            self._lib.zedArchiveFree(self._handle)
            self._handle = None

    def __del__(self):
        self.close()


def list_pictures(source):
    """The pictures a file holds, as Entry tuples: one for a picture file, one per 'PICT'
    resource and picture file in a resource fork, MacBinary, AppleSingle, AppleDouble, BinHex
    file or HFS volume. source is a path (read in place), bytes or a binary file object. Raises
    Error for a file that is neither a picture nor a container of pictures, or a damaged one."""
    return list(_Archive(source).entries)


class Picture:
    """A PICT picture, drawn by the renderer.

    source is a path (read by the renderer itself, never copied whole into memory), bytes, or a
    binary file object (read from its current position to the end). dpi draws at another
    resolution (0: the picture's own); fit=(width, height) draws the picture to fit inside
    that many pixels, keeping its proportions, at that size rather than resampled (0 leaves a
    side free); antialias smooths edges; strict makes a damaged opcode stream an Error instead
    of a warning. index opens the picture of that index in list_pictures(source) (a resource
    of a resource fork, a file of an HFS volume); the entry is in `entry`.
    """

    def __init__(self, source, dpi=0, antialias=False, strict=False, fit=None, index=None):
        self._lock = threading.RLock()
        self._context = None
        self._archive = None
        self.entry = None
        if index is not None:
            archive = source if isinstance(source, _Archive) else _Archive(source)
            index = int(index)
            if not 0 <= index < len(archive.entries):
                raise IndexError("the file holds %d pictures; there is no picture %d"
                                 % (len(archive.entries), index))
            self._archive = archive
            self.entry = archive.entries[index]
            self._index = self.entry.index
            self._path = self._data = self._pointer = None
        elif isinstance(source, (str, os.PathLike)):
            with io.open(source, "rb"):  # the usual OSError for a missing or unreadable file
                pass
            self._path = os.fsencode(source)
            self._data = self._pointer = None
        else:
            self._path = None
            self._data = _read_source(source)
            self._pointer = ctypes.c_char_p(self._data)  # keeps the bytes alive and in place
        self._fit = None
        if fit is not None:
            width, height = (int(v) for v in fit)
            if width < 0 or height < 0:
                raise ValueError("fit sizes are 0 or more pixels, not %r" % (fit,))
            self._fit = (width, height)
        self._dpi = float(dpi)
        self._flags = (_native.RENDER_ANTIALIAS if antialias else 0) | (
            _native.RENDER_STRICT if strict else 0)
        self._lib = _native.render()
        with self._lock:
            self._start()
            info = _native.RenderInfo()
            self._check(self._lib.zedRenderGetInfo(self._context, ctypes.byref(info)))
            self._info = info
            self._warning = (_text(self._lib.zedRenderMessage(self._context))
                             if self._lib.zedRenderHasWarning(self._context) else None)
            self._palette = None
            if info.paletteSize > 0:
                raw = (ctypes.c_uint8 * 768)()
                self._check(self._lib.zedRenderGetPalette(self._context, raw, 768))
                entries = min(info.paletteSize, 256)
                self._palette = [tuple(raw[3 * i:3 * i + 3]) for i in range(entries)]

    # -- the context --------------------------------------------------------------------
    def _start(self):
        """A new context over the picture's bytes, before its first line."""
        lib = self._lib
        context = lib.zedRenderNew()
        if not context:
            raise MemoryError("no memory for a renderer context")
        try:
            if self._dpi:
                self._check_on(context, lib.zedRenderSetDpi(context, self._dpi))
            if self._flags:
                self._check_on(context, lib.zedRenderSetFlags(context, self._flags))
            self._check_on(context, lib.zedRenderSetWorkLimit(context, WORK_LIMIT))
            if self._fit:
                self._check_on(context, lib.zedRenderSetFitSize(context, *self._fit))
            if self._archive is not None:
                self._check_on(context, lib.zedRenderOpenArchiveEntry(
                    context, self._archive._handle, self._index))
            elif self._path is not None:
                self._check_on(context, lib.zedRenderOpenFile(context, self._path))
            else:
                self._check_on(context, lib.zedRenderOpenMemory(context, self._pointer,
                                                                len(self._data)))
        except BaseException:
            lib.zedRenderFree(context)
            raise
        if self._context is not None:
            lib.zedRenderFree(self._context)
        self._context = context
        self._line = 0

    def _check_on(self, context, status):
        if status != _native.RENDER_OK:
            message = _text(self._lib.zedRenderMessage(context)) or _text(
                self._lib.zedRenderStatusText(status))
            raise Error(status, message)

    def _check(self, status):
        self._check_on(self._context, status)

    def _live(self):
        if self._context is None:
            raise ValueError("the picture is closed")

    # -- what the picture is ------------------------------------------------------------
    @property
    def width(self):
        return self._info.width

    @property
    def height(self):
        return self._info.height

    @property
    def size(self):
        """(width, height) in output pixels."""
        return (self._info.width, self._info.height)

    @property
    def dpi(self):
        """(horizontal, vertical) resolution of the output, dots per inch."""
        return (self._info.xDpi, self._info.yDpi)

    @property
    def mode(self):
        """How the pixels are best held: "rgb", "rgba", "indexed" or "bilevel"."""
        return _MODELS.get(self._info.model, "rgb")

    @property
    def version(self):
        return self._info.version

    @property
    def bits_per_sample(self):
        return self._info.bitsPerSample

    @property
    def palette(self):
        """[(red, green, blue), ...] of an indexed or bilevel picture, else None."""
        return None if self._palette is None else list(self._palette)

    @property
    def header(self):
        """Where the picture lay in its file: "none", "file" (512 bytes) or "macbinary"."""
        return _HEADERS.get(self._info.headerKind, "none")

    @property
    def frame(self):
        """picFrame as (top, left, bottom, right)."""
        return tuple(self._info.frame)

    @property
    def quicktime_codec(self):
        return self._info.quickTimeCodec.decode("latin-1")

    @property
    def pixel_bands(self):
        return self._info.pixelBands

    @property
    def drawing_opcodes(self):
        return self._info.drawingOpcodes

    @property
    def warning(self):
        """The renderer's warning about a damaged opcode stream, or None."""
        return self._warning

    @property
    def line(self):
        """The next line read_lines gives."""
        return self._line

    # -- pixels -------------------------------------------------------------------------
    def _format(self, format):
        try:
            code, pixel_bytes = _FORMATS[format]
        except KeyError:
            raise ValueError("format is 'rgb', 'rgba' or 'index', not %r" % (format,)) from None
        if code == _native.RENDER_INDEX and self._palette is None:
            raise ValueError("index lines need an indexed or bilevel picture")
        return code, pixel_bytes

    def read_lines(self, count=1, format="rgb"):
        """The next count lines (top to bottom) as bytes, width * 3 (rgb), 4 (rgba) or 1 (index)
        bytes per line; fewer lines at the bottom of the picture."""
        code, pixel_bytes = self._format(format)
        with self._lock:
            self._live()
            count = max(0, min(count, self.height - self._line))
            stride = self.width * pixel_bytes
            buffer = ctypes.create_string_buffer(stride * count)
            if count:
                self._check(self._lib.zedRenderReadLines(self._context, code, buffer, stride,
                                                         count))
                self._line += count
            return buffer.raw

    def lines(self, format="rgb", band=64):
        """Every remaining line, one bytes object each."""
        stride = self.width * self._format(format)[1]
        while True:
            block = self.read_lines(band, format)
            if not block:
                return
            for start in range(0, len(block), stride):
                yield block[start:start + stride]

    def rewind(self):
        """Start again at the first line."""
        with self._lock:
            self._live()
            if self._line:
                self._start()

    def tobytes(self, format="rgb"):
        """The whole picture, height lines top to bottom."""
        self._format(format)
        with self._lock:
            self.rewind()
            return self.read_lines(self.height, format)

    def _vector(self, kind):
        chunks = []

        def sink(user, data, size):
            chunks.append(ctypes.string_at(data, size))
            return 0

        callback = _native.RENDER_WRITE_FN(sink)
        with self._lock:
            self._live()
            self._check(self._lib.zedRenderWriteVector(self._context, kind, callback, None))
        return b"".join(chunks)

    def to_svg(self):
        """The picture as an SVG document (bytes)."""
        return self._vector(_native.RENDER_SVG)

    def to_pdf(self):
        """The picture as a one-page PDF document (bytes)."""
        return self._vector(_native.RENDER_PDF)

    # -- life ---------------------------------------------------------------------------
    def close(self):
        with self._lock:
            if self._context is not None:
                self._lib.zedRenderFree(self._context)
                self._context = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_context", None) is not None and getattr(self, "_lib", None):
            self._lib.zedRenderFree(self._context)
            self._context = None

    def __repr__(self):
        return "<zedpict.Picture %d x %d %s, %g x %g dpi>" % (
            self.width, self.height, self.mode, self.dpi[0], self.dpi[1])


def open(source, dpi=0, antialias=False, strict=False, fit=None,  # noqa: A001 (as io.open)
         index=None):
    """A Picture from a path, bytes or a binary file object; index opens one of the pictures
    a container holds (see list_pictures). A path or bytes of a container holding one picture
    opens that picture; one holding more raises Error naming how many."""
    if index is not None or not isinstance(source, (str, os.PathLike, bytes, bytearray)):
        return Picture(source, dpi=dpi, antialias=antialias, strict=strict, fit=fit,
                       index=index)
    try:
        return Picture(source, dpi=dpi, antialias=antialias, strict=strict, fit=fit)
    except Error as error:
        if error.status != _native.RENDER_ERR_NOT_PICT:
            raise
        try:
            archive = _Archive(source)
        except Error:
            raise error from None
        if len(archive.entries) != 1:
            raise Error(error.status, "%s: %d pictures; zedpict.open(..., index=i) opens one"
                        % (archive.entries[0].kind if archive.entries else "a container",
                           len(archive.entries))) from None
        return Picture(archive, dpi=dpi, antialias=antialias, strict=strict, fit=fit, index=0)


# -- writing ------------------------------------------------------------------------------

# The line module's table of open pictures is shared by the whole process and its calls must
# not overlap: every call into it is made under this lock.
_line_lock = threading.Lock()


class _MemoryFile:
    """The file the line module writes into, through its IoVector: bytes in memory."""

    def __init__(self):
        self.data = bytearray()
        self.position = 0
        self.open_count = 0

        def io_open(name, oflag, pmode):
            self.open_count += 1
            return 3

        def io_close(handle):
            return 0

        def io_read(handle, buffer, count):
            if count == 0:
                return 0
            chunk = bytes(self.data[self.position:self.position + count])
            ctypes.memmove(buffer, chunk, len(chunk))
            self.position += len(chunk)
            return len(chunk)

        def io_write(handle, buffer, count):
            if count == 0:
                return 0
            end = self.position + count
            if end > len(self.data):
                self.data.extend(bytes(end - len(self.data)))
            self.data[self.position:end] = ctypes.string_at(buffer, count)
            self.position = end
            return count

        def io_seek(handle, offset, origin):
            base = {0: 0, 1: self.position, 2: len(self.data)}.get(origin)
            if base is None or base + offset < 0:
                return -1
            self.position = base + offset
            return self.position

        self.vector = _native.IoVector(_native.IO_OPEN(io_open), _native.IO_CLOSE(io_close),
                                       _native.IO_READ(io_read), _native.IO_WRITE(io_write),
                                       _native.IO_SEEK(io_seek))


_DEPTHS = {
    # depth: (colorType, bitsPerSample, bytes per host pixel)
    1: (0, 1, 1),
    2: (2, 2, 1),
    4: (2, 4, 1),
    8: (2, 8, 1),
    16: (3, 5, 3),
    32: (3, 8, 3),
}
_COMPRESSION = {"packbits": 2, "none": 0}


def _line_text(lib, code):
    return _text(lib.zedErrorText(code))


class Writer:
    """Writes one picture of width x height pixels at the given depth.

    Lines are given to write_lines as bytes, top line first:
      depth 1, 2, 4, 8: one byte per pixel, an index into the palette (at depth 1, 0 is white
      and 1 black, QuickDraw's own two colours);
      depth 16, 32: red, green, blue bytes per pixel (16 bits keep the top 5 bits of each).
    palette: for depths 2, 4 and 8, up to 2**depth (red, green, blue) entries (missing ones are
    black); without one, a grey ramp from black (index 0) to white. dpi: a number or
    (horizontal, vertical), whole dots per inch; a 1-bit picture is of version 1, which holds
    no resolution. compression: "packbits" or "none".

    The line module holds at most four pictures open in a process, and its calls must not
    overlap; so the lines are kept until close(), which encodes the whole picture in one go
    under a lock and writes it to target (a path or a binary file object). Any number of
    writers, in any number of threads, may be open at once.
    """

    def __init__(self, target, width, height, depth, palette=None, dpi=None,
                 compression="packbits"):
        if depth not in _DEPTHS:
            raise ValueError("depth is 1, 2, 4, 8, 16 or 32, not %r" % (depth,))
        if compression not in _COMPRESSION:
            raise ValueError("compression is 'packbits' or 'none', not %r" % (compression,))
        if not (0 < width <= 16383 and 0 < height <= 32767):
            raise ValueError("a picture is 1 to 16383 pixels wide and 1 to 32767 lines high")
        self._target = target
        self.width, self.height, self.depth = width, height, depth
        self._compression = _COMPRESSION[compression]
        self._palette = self._palette_bytes(palette) if 2 <= depth <= 8 else None
        self._dpi = None
        if dpi is not None:
            if isinstance(dpi, (int, float)):
                dpi = (dpi, dpi)
            self._dpi = tuple(int(round(v)) for v in dpi)
            if len(self._dpi) != 2 or min(self._dpi) < 1 or max(self._dpi) > 32767:
                raise ValueError("dpi must be 1 to 32767")
        self._stride = width * _DEPTHS[depth][2]
        self._lines = []
        self._count = 0
        self._open = True

    def _palette_bytes(self, palette):
        entries = 1 << self.depth
        if palette is None:
            step = 255 // (entries - 1)
            return bytes(v for i in range(entries) for v in (i * step,) * 3)
        if isinstance(palette, (bytes, bytearray)):
            flat = bytes(palette)
        else:
            flat = bytes(v for entry in palette for v in entry)
        if len(flat) % 3 or len(flat) > 3 * entries:
            raise ValueError("a palette of %d bits holds up to %d (red, green, blue) entries"
                             % (self.depth, entries))
        return flat + bytes(3 * entries - len(flat))

    def write_lines(self, data):
        """Appends whole lines (a multiple of the line size in bytes)."""
        if not self._open:
            raise ValueError("the writer is closed")
        data = bytes(data)
        if len(data) % self._stride:
            raise ValueError("%d bytes are not whole lines of %d bytes" % (len(data),
                                                                           self._stride))
        count = len(data) // self._stride
        if self._count + count > self.height:
            raise ValueError("more lines than the picture's %d" % self.height)
        self._lines.append(data)
        self._count += count

    def close(self):
        """Encodes the picture and writes it to the target."""
        if not self._open:
            return
        self._open = False
        data, self._lines = b"".join(self._lines), []
        if self._count != self.height:
            raise ValueError("%d of the picture's %d lines were written" % (self._count,
                                                                            self.height))
        encoded = self._encode(data)
        if isinstance(self._target, (str, os.PathLike)):
            with io.open(self._target, "wb") as f:
                f.write(encoded)
        else:
            self._target.write(encoded)

    def abort(self):
        """Drops the picture; nothing is written to the target."""
        self._open = False
        self._lines = []

    def _encode(self, data):
        lib = _native.line()
        memory = _MemoryFile()
        color_type, bits, _ = _DEPTHS[self.depth]
        info = _native.ImageInfo()
        info.width, info.height = self.width, self.height
        info.colorType, info.bitsPerSample = color_type, bits
        info.compression = self._compression

        def check(status):
            if status:
                raise Error(status, _line_text(lib, status))

        with _line_lock:
            handle = lib.ZEDOPEN(ctypes.byref(memory.vector),
                                 _native.MODE_CREATE | _native.MODE_HOST_IO, ctypes.byref(info))
            if handle == -1:
                raise Error(-1, "the line module's four picture slots are in use")
            if handle < 0:
                raise Error(-handle, _line_text(lib, handle))
            try:
                if self.depth < 8:
                    check(lib.ZEDCONTROL(handle, _native.CTL_LINE_MODE, _native.LINE_INDEX, 0,
                                         None))
                if self._palette is not None:
                    check(lib.ZEDCONTROL(handle, _native.CTL_PALETTE, 0, 0, self._palette))
                if self._dpi is not None:
                    values = (ctypes.c_int32 * 2)(*self._dpi)
                    check(lib.ZEDCONTROL(handle, _native.CTL_RESOLUTION, 3, 0, values))
                band = max(1, min(self.height, (1 << 20) // self._stride))
                for top in range(0, self.height, band):
                    n = min(band, self.height - top)
                    chunk = data[top * self._stride:(top + n) * self._stride]
                    check(lib.ZEDPUTLINE(handle, n, chunk, 0))
            except BaseException:
                lib.ZEDCLOSE(handle)
                raise
            check(lib.ZEDCLOSE(handle))
        return bytes(memory.data)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, traceback):
        if kind is None:
            self.close()
        else:
            self.abort()


def write(target, width, height, depth, data, palette=None, dpi=None, compression="packbits"):
    """Writes a whole picture: data holds its height lines (see Writer for their layout)."""
    with Writer(target, width, height, depth, palette=palette, dpi=dpi,
                compression=compression) as writer:
        writer.write_lines(data)
