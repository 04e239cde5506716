"""The installed hosts, from a staged `cmake --install --prefix STAGE`: the loader with its
loaders.cache and the MIME database, thumbnails through them, the loader's library found inside
the stage, and the Python package on the installed libraries.

    installed_check.py STAGE LOADER_DIR LIBDIR DATADIR PICTURE PYTHON_PACKAGE_DIR
"""

import os
import struct
import subprocess
import sys
import tempfile

stage, loader_dir, libdir, datadir, picture, package = sys.argv[1:7]
loader = os.path.join(stage, loader_dir, "libpixbufloader-zedpict.so")
cache = os.path.join(os.path.dirname(os.path.join(stage, loader_dir)), "loaders.cache")
share = os.path.join(stage, datadir)


def check(condition, what):
    if not condition:
        sys.exit("installed hosts: " + what)


check(os.path.isfile(loader), "no loader at " + loader)
check(os.path.isfile(cache), "no loaders.cache at " + cache)
with open(cache) as f:
    text = f.read()
check('"%s"' % loader in text and '"pict"' in text, "the cache does not list the loader")
for path in ("thumbnailers/zedpict-pict.thumbnailer", "mime/packages/zedpict-pict.xml",
             "mime/mime.cache"):
    check(os.path.isfile(os.path.join(share, path)), "missing " + path)

# The loader's renderer library is the staged one, found through its own run path.
env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
ldd = subprocess.run(["ldd", loader], stdout=subprocess.PIPE, env=env, check=True).stdout.decode()
line = [l for l in ldd.splitlines() if "libzedpict-render" in l]
check(line and os.path.realpath(line[0].split("=>")[1].split()[0]).startswith(
    os.path.realpath(stage)), "the loader does not find the staged library: " + ldd)

with tempfile.TemporaryDirectory() as work:
    out = os.path.join(work, "thumb.png")
    run_env = dict(env, GDK_PIXBUF_MODULE_FILE=cache,
                   XDG_DATA_DIRS=share + ":/usr/local/share:/usr/share")
    subprocess.run(["gdk-pixbuf-thumbnailer", "-s", "40", picture, out], env=run_env, check=True)
    with open(out, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", "the thumbnail is no PNG")
    width, height = struct.unpack(">II", head[16:24])
    check(max(width, height) == 40, "thumbnail of %d x %d" % (width, height))

    # The Python package on the installed libraries.
    code = ("import sys, zedpict; p = zedpict.open(sys.argv[1]); "
            "print(p.size); assert zedpict._native.render()._name.startswith(sys.argv[2])")
    subprocess.run([sys.executable, "-c", code, picture, os.path.realpath(stage)],
                   env=dict(env, ZEDPICT_LIBRARY_DIR=os.path.join(stage, libdir),
                            PYTHONPATH=package), check=True)
print("installed hosts: ok")
