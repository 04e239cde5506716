import os
import sys
import threading

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.dirname(HERE))  # the package itself, when it is not installed

import reference  # noqa: E402

_PROJECT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.environ.get("ZEDPICT_CORPUS") or os.path.join(os.path.dirname(_PROJECT), "shared",
                                                          "corpus")
PICTURE_SUFFIXES = (".pict", ".pct", ".pic")


def corpus_pictures():
    """The pictures of the shared corpus, by name (empty when it is absent)."""
    if not os.path.isdir(CORPUS):
        return []
    return sorted(name for name in os.listdir(CORPUS)
                  if name.lower().endswith(PICTURE_SUFFIXES))


def renderer_available():
    try:
        from zedpict import _native

        _native.render()
        return True
    except OSError:
        return False


@pytest.fixture(scope="session")
def references(tmp_path_factory):
    """reference.Reference of a corpus picture by name, drawn once per session."""
    if reference.dump_tool() is None:
        pytest.skip("render_dump not given (ZEDPICT_RENDER_DUMP)")
    folder = tmp_path_factory.mktemp("references")
    cache = {}

    def get(name):
        if name not in cache:
            cache[name] = reference.render(os.path.join(CORPUS, name), folder)
        return cache[name]

    return get


@pytest.fixture
def renderer():
    if not renderer_available():
        pytest.skip("libzedpict-render is not available")


def corpus_params():
    names = corpus_pictures()
    if not names:
        return [pytest.param(None, marks=pytest.mark.skip(reason="no shared corpus at " + CORPUS))]
    return names


def corpus_path(name):
    return os.path.join(CORPUS, name)


def svq3_picture(tmp_dir):
    """qt_jpeg.pict with its QuickTime codec renamed to 'SVQ3', which cannot decode its data:
    the path of the copy, or None without the corpus."""
    source = corpus_path("qt_jpeg.pict")
    if not os.path.exists(source):
        return None
    with open(source, "rb") as f:
        data = f.read()
    at = data.find(b"jpeg")
    assert at > 0
    path = os.path.join(str(tmp_dir), "svq3.pict")
    with open(path, "wb") as f:
        f.write(data[:at] + b"SVQ3" + data[at + 4:])
    return path


def header_variants(data):
    """A picture file's picture without the 512-byte header, and the file in the data fork of
    a MacBinary copy: {"none": ..., "macbinary": ...}."""
    macbinary = bytearray(128)
    macbinary[1] = 5
    macbinary[2:7] = b"x.pct"
    macbinary[65:73] = b"PICTttxt"
    macbinary[83:87] = len(data).to_bytes(4, "big")
    return {"none": data[512:], "macbinary": bytes(macbinary) + data}


def small_pictures(references, limit=100000):
    """Drawable corpus pictures of at most limit bytes (FC10.PCT, the one version-1 picture,
    among them), for the cases that load each many times."""
    return [n for n in corpus_pictures() if references(n).drawn
            and os.path.getsize(corpus_path(n)) <= limit]


def in_threads(count, work):
    """Runs work(k) for k in range(count), each on a thread of its own, all released at once;
    returns the reprs of the exceptions they raised."""
    start, failures = threading.Barrier(count), []

    def run(k):
        try:
            start.wait()
            work(k)
        except BaseException as error:  # reported to the caller
            failures.append(repr(error))

    threads = [threading.Thread(target=run, args=(k,)) for k in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return failures
