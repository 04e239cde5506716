"""`pip install ./python` with no package index: into a fresh virtual environment, then the
installed package is imported and used; the same from the backend's source archive. A wheel
that carries the C libraries finds them next to the package, with ZEDPICT_LIBRARY_DIR unset.

    pip_install_check.py PYTHON_SOURCE_DIR WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import zipfile

source, work = sys.argv[1], sys.argv[2]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
# No index and no other place to find packages: the build must need none.
env = {k: v for k, v in os.environ.items() if k not in ("PIP_FIND_LINKS", "PIP_INDEX_URL",
                                                          "PIP_EXTRA_INDEX_URL")}
env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1")


def run(*args, **kwargs):
    print("+", " ".join(args), flush=True)
    subprocess.run(args, check=True, env=kwargs.pop("env", env), **kwargs)


USE = r"""
import io, os, sys
import zedpict, zedpict.pillow
from PIL import Image
assert zedpict.__file__.startswith(sys.prefix), zedpict.__file__
image = Image.new("RGB", (12, 5), (200, 30, 90))
out = io.BytesIO()
image.save(out, format="PICT")
try:
    from zedpict import _native
    lib = _native.render()
except OSError as error:
    print("renderer not available:", error)
else:
    print("renderer:", lib._name)
    expect = os.environ.get("EXPECT_LIBRARY_IN")
    if expect:
        assert os.path.dirname(lib._name) == os.path.dirname(zedpict.__file__), \
            lib._name
    out.seek(0)
    assert Image.open(out).tobytes() == image.tobytes()
print("ok", zedpict.__file__)
"""

# 1. A plain install from the source folder.
venv = os.path.join(work, "venv")
run(sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", venv)
python = os.path.join(venv, "bin", "python")
run(python, "-m", "pip", "install", "--no-index", "--no-deps", source)
run(python, "-c", USE)

# 2. The source archive the backend makes installs as the folder does.
sdists = os.path.join(work, "sdist")
os.makedirs(sdists)
run(sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); import zedpict_build; "
    "print(zedpict_build.build_sdist(sys.argv[2]))", os.path.join(source, "build_backend"), sdists)
(sdist,) = os.listdir(sdists)
venv_sdist = os.path.join(work, "venv-sdist")
run(sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", venv_sdist)
run(os.path.join(venv_sdist, "bin", "python"), "-m", "pip", "install", "--no-index", "--no-deps",
    os.path.join(sdists, sdist))
run(os.path.join(venv_sdist, "bin", "python"), "-c", USE)

# 3. A wheel that carries the libraries, installed where nothing else points at them.
library_dirs = os.environ.get("ZEDPICT_LIBRARY_DIR", "")
wheels = os.path.join(work, "wheels")
run(python, "-m", "pip", "wheel", "--no-index", "--no-deps", "-w", wheels, source,
    env=dict(env, ZEDPICT_WHEEL_LIBRARY_DIR=library_dirs))
(wheel,) = os.listdir(wheels)
names = zipfile.ZipFile(os.path.join(wheels, wheel)).namelist()
bundled = [n for n in names if n.endswith(".so.0")]
print("wheel", wheel, bundled)
if bundled:
    assert "-none-any" not in wheel, wheel
    venv2 = os.path.join(work, "venv-bundled")
    run(sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", venv2)
    python2 = os.path.join(venv2, "bin", "python")
    run(python2, "-m", "pip", "install", "--no-index", "--no-deps",
        os.path.join(wheels, wheel))
    alone = {k: v for k, v in env.items() if k != "ZEDPICT_LIBRARY_DIR"}
    alone["EXPECT_LIBRARY_IN"] = "package"
    run(python2, "-c", USE, env=alone)
shutil.rmtree(work, ignore_errors=True)
print("pip install: ok")
