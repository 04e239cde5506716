"""ctypes declarations of the two C libraries: libzedpict-render (drawing pictures) and
libzedpict (the line module, used here for writing pictures).

The libraries are looked for, in this order:

1. in the folders named by the environment variable ZEDPICT_LIBRARY_DIR (several folders are
   separated by os.pathsep);
2. next to this package (the copies a wheel built from a build tree carries, in the package
   folder, or a copy in the folder above it);
3. on the system library path (ldconfig's cache, LD_LIBRARY_PATH).
"""

import ctypes
import ctypes.util
import os
import threading

_HERE = os.path.dirname(os.path.abspath(__file__))

RENDER_NAMES = ("libzedpict-render.so.0", "libzedpict-render.so")
LINE_NAMES = ("libzedpict.so.0", "libzedpict.so")


class LibraryNotFound(OSError):
    """The C library could not be loaded."""


def _search_folders():
    folders = []
    for folder in os.environ.get("ZEDPICT_LIBRARY_DIR", "").split(os.pathsep):
        if folder:
            folders.append(folder)
    folders.append(_HERE)
    folders.append(os.path.dirname(_HERE))
    return folders


def _load(names, short_name):
    tried = []
    for folder in _search_folders():
        for name in names:
            path = os.path.join(folder, name)
            if os.path.exists(path):
                return ctypes.CDLL(path)
            tried.append(path)
    for name in names:
        try:
            return ctypes.CDLL(name)
        except OSError:
            tried.append(name)
    found = ctypes.util.find_library(short_name)
    if found:
        return ctypes.CDLL(found)
    raise LibraryNotFound(
        "lib%s could not be loaded (install the package from a build, `pip install ./python` "
        "beside build/, so that it carries the libraries, or set ZEDPICT_LIBRARY_DIR to the "
        "folder that holds it); tried %s" % (short_name, ", ".join(tried)))


_loaded = {}
_loaded_lock = threading.Lock()


def _declared(names, short_name, declarations):
    """The library, loaded once, with the result and argument types of its entry points."""
    with _loaded_lock:
        lib = _loaded.get(short_name)
        if lib is None:
            lib = _load(names, short_name)
            for name, (restype, argtypes) in declarations.items():
                fn = getattr(lib, name)
                fn.restype = restype
                fn.argtypes = argtypes
            _loaded[short_name] = lib
        return lib


# --- the renderer -------------------------------------------------------------------------

RENDER_OK = 0
RENDER_ERR_NOT_PICT = 3
RENDER_ERR_END = 11

RENDER_ANTIALIAS = 1
RENDER_STRICT = 2

RENDER_RGB = 0
RENDER_RGBA = 1
RENDER_INDEX = 2

MODEL_RGB = 0
MODEL_RGBA = 1
MODEL_INDEXED = 2
MODEL_BILEVEL = 3

RENDER_SVG = 0
RENDER_PDF = 1


class RenderInfo(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("xDpi", ctypes.c_double),
        ("yDpi", ctypes.c_double),
        ("version", ctypes.c_int32),
        ("model", ctypes.c_int32),
        ("bitsPerSample", ctypes.c_int32),
        ("paletteSize", ctypes.c_int32),
        ("pixelBands", ctypes.c_int32),
        ("drawingOpcodes", ctypes.c_int32),
        ("headerKind", ctypes.c_int32),
        ("quickTimeCodec", ctypes.c_char * 8),
        ("frame", ctypes.c_int16 * 4),
        ("reserved", ctypes.c_int32 * 8),
    ]


class ArchiveEntry(ctypes.Structure):
    _fields_ = [
        ("fork", ctypes.c_int32),
        ("container", ctypes.c_int32),
        ("inVolume", ctypes.c_int32),
        ("resourceId", ctypes.c_int32),
        ("hasName", ctypes.c_int32),
        ("compressed", ctypes.c_int32),
        ("path", ctypes.c_char_p),
        ("volume", ctypes.c_char_p),
        ("resourceName", ctypes.c_char_p),
        ("type", ctypes.c_uint32),
        ("creator", ctypes.c_uint32),
        ("typeText", ctypes.c_char * 16),
        ("creatorText", ctypes.c_char * 16),
        ("size", ctypes.c_uint64),
        ("reserved", ctypes.c_int32 * 8),
    ]


ARCHIVE_PICTURE = 0
ARCHIVE_DATA_FORK = 0
ARCHIVE_RESOURCE = 1
ARCHIVE_FILE_HEADER = 1

RENDER_WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint8),
                                   ctypes.c_size_t)

def render():
    """The renderer library, loaded and declared on first use."""
    vp, cp, i32 = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32
    return _declared(RENDER_NAMES, "zedpict-render", {
        "zedRenderNew": (vp, []),
        "zedRenderFree": (None, [vp]),
        "zedRenderSetDpi": (ctypes.c_int, [vp, ctypes.c_double]),
        "zedRenderSetFlags": (ctypes.c_int, [vp, ctypes.c_uint]),
        "zedRenderSetMaxPixels": (ctypes.c_int, [vp, ctypes.c_int64]),
        "zedRenderSetFitSize": (ctypes.c_int, [vp, i32, i32]),
        "zedRenderSetWorkLimit": (ctypes.c_int, [vp, ctypes.c_int64]),
        "zedRenderOpenFile": (ctypes.c_int, [vp, cp]),
        "zedRenderOpenMemory": (ctypes.c_int, [vp, vp, ctypes.c_size_t]),
        "zedRenderGetInfo": (ctypes.c_int, [vp, ctypes.POINTER(RenderInfo)]),
        "zedRenderGetPalette": (ctypes.c_int, [vp, vp, ctypes.c_size_t]),
        "zedRenderReadLines": (ctypes.c_int, [vp, ctypes.c_int, vp, ctypes.c_size_t, i32]),
        "zedRenderWriteVector": (ctypes.c_int, [vp, ctypes.c_int, RENDER_WRITE_FN, vp]),
        "zedRenderMessage": (cp, [vp]),
        "zedRenderHasWarning": (ctypes.c_int, [vp]),
        "zedRenderStatusText": (cp, [ctypes.c_int]),
        "zedRenderVersion": (ctypes.c_int, []),
        "zedArchiveNew": (vp, []),
        "zedArchiveFree": (None, [vp]),
        "zedArchiveOpenFile": (ctypes.c_int, [vp, cp]),
        "zedArchiveOpenMemory": (ctypes.c_int, [vp, vp, ctypes.c_size_t]),
        "zedArchiveKind": (ctypes.c_int, [vp]),
        "zedArchiveCount": (ctypes.c_size_t, [vp]),
        "zedArchiveGetEntry": (ctypes.c_int, [vp, ctypes.c_size_t,
                                              ctypes.POINTER(ArchiveEntry)]),
        "zedArchiveReadEntry": (ctypes.c_int, [vp, ctypes.c_size_t, ctypes.c_uint,
                                               ctypes.c_uint64, vp, ctypes.c_size_t,
                                               ctypes.POINTER(ctypes.c_size_t)]),
        "zedRenderOpenArchiveEntry": (ctypes.c_int, [vp, vp, ctypes.c_size_t]),
        "zedArchiveMessage": (cp, [vp]),
        "zedArchiveHasWarning": (ctypes.c_int, [vp]),
        "zedArchiveKindText": (cp, [ctypes.c_int]),
    })


# --- the line module (writing) ------------------------------------------------------------


class ImageInfo(ctypes.Structure):
    _fields_ = [
        ("reserved", ctypes.c_uint8 * 4),
        ("width", ctypes.c_int16),
        ("height", ctypes.c_int16),
        ("colorType", ctypes.c_int16),
        ("bitsPerSample", ctypes.c_int16),
        ("compression", ctypes.c_int16),
        ("finalWord", ctypes.c_int16),
    ]


IO_OPEN = ctypes.CFUNCTYPE(ctypes.c_int16, ctypes.c_void_p, ctypes.c_uint16, ctypes.c_int16)
IO_CLOSE = ctypes.CFUNCTYPE(ctypes.c_int16, ctypes.c_int16)
IO_READ = ctypes.CFUNCTYPE(ctypes.c_uint16, ctypes.c_int16, ctypes.c_void_p, ctypes.c_uint16)
IO_WRITE = ctypes.CFUNCTYPE(ctypes.c_uint16, ctypes.c_int16, ctypes.c_void_p, ctypes.c_uint16)
IO_SEEK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_int16, ctypes.c_int32, ctypes.c_int16)


class IoVector(ctypes.Structure):
    _fields_ = [("open", IO_OPEN), ("close", IO_CLOSE), ("read", IO_READ), ("write", IO_WRITE),
                ("seek", IO_SEEK)]


MODE_CREATE = 1
MODE_HOST_IO = 0x80
CTL_PALETTE = 2
CTL_LINE_MODE = 3
CTL_RESOLUTION = 7
LINE_PACKED = 0
LINE_INDEX = 1


def line():
    """The line module library, loaded and declared on first use."""
    i16, u16, vp = ctypes.c_int16, ctypes.c_uint16, ctypes.c_void_p
    return _declared(LINE_NAMES, "zedpict", {
        "ZEDOPEN": (i16, [vp, u16, ctypes.POINTER(ImageInfo)]),
        "ZEDPUTLINE": (i16, [i16, i16, vp, u16]),
        "ZEDCONTROL": (i16, [i16, u16, i16, ctypes.c_int32, vp]),
        "ZEDCLOSE": (i16, [i16]),
        "zedErrorText": (ctypes.c_char_p, [ctypes.c_int]),
        "zedVersion": (ctypes.c_int, []),
    })
