"""`pip install ./python` with no package index, into fresh virtual environments, then the
installed package is imported and used with no ZEDPICT_* variable and no LD_LIBRARY_PATH:

1. from a copy of the project laid out as the README's commands leave it (python/ next to the
   build tree build/): the wheel carries both libraries, which load from the package folder;
2. the same with the build tree named by the setting zedpict-build, and with the Pillow extra
   (zedpict[pillow]) satisfied by the system's Pillow, from no index;
3. the backend's source archive, unpacked away from any build: a pure-Python wheel that finds
   the libraries through ZEDPICT_LIBRARY_DIR.

    pip_install_check.py PYTHON_SOURCE_DIR BUILD_DIR WORK_DIR
"""

import os
import shutil
import subprocess
import sys
import zipfile

source, build, work = sys.argv[1], sys.argv[2], sys.argv[3]
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
# No index and no other place to find packages: the build must need none.
env = {k: v for k, v in os.environ.items() if k not in ("PIP_FIND_LINKS", "PIP_INDEX_URL",
                                                          "PIP_EXTRA_INDEX_URL")}
env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1")
# What a user's shell has: none of the test's own pointers at the libraries.
alone = {k: v for k, v in env.items() if k not in ("ZEDPICT_LIBRARY_DIR", "LD_LIBRARY_PATH",
                                                    "ZEDPICT_WHEEL_LIBRARY_DIR")}
LIBRARIES = ("libzedpict-render.so.0", "libzedpict.so.0")


def run(*args, **kwargs):
    print("+", " ".join(args), flush=True)
    return subprocess.run(args, check=True, env=kwargs.pop("env", env), **kwargs)


USE = r"""
import io, os, sys
import zedpict, zedpict.pillow
from zedpict import _native
from PIL import Image
assert zedpict.__file__.startswith(sys.prefix), zedpict.__file__
render, line = _native.render(), _native.line()
print("renderer:", render._name, "line module:", line._name)
if os.environ.get("EXPECT_LIBRARIES_IN_PACKAGE"):
    here = os.path.dirname(zedpict.__file__)
    for lib in (render, line):
        assert os.path.dirname(lib._name) == here, lib._name
assert zedpict.library_versions() == (zedpict.__version__, zedpict.__version__), \
    zedpict.library_versions()
image = Image.new("RGB", (12, 5), (200, 30, 90))
out = io.BytesIO()
image.save(out, format="PICT")
out.seek(0)
assert Image.open(out).tobytes() == image.tobytes()
print("ok", zedpict.__file__)
"""


def fresh_venv(name):
    venv = os.path.join(work, name)
    run(sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", venv)
    return os.path.join(venv, "bin", "python")


def check_wheel(folder):
    """The one wheel in folder, which carries both libraries and no path of the build."""
    (wheel,) = os.listdir(folder)
    assert "-none-any" not in wheel, wheel
    with zipfile.ZipFile(os.path.join(folder, wheel)) as z:
        names = z.namelist()
        for lib in LIBRARIES:
            assert "zedpict/" + lib in names, (lib, names)
    return os.path.join(folder, wheel)


# 1. The README's layout: a project folder with python/ and build/ (here a link to this build).
project = os.path.join(work, "project")
shutil.copytree(source, os.path.join(project, "python"),
                ignore=shutil.ignore_patterns("__pycache__", "*.egg-info", "build"))
os.symlink(os.path.abspath(build), os.path.join(project, "build"))
python = fresh_venv("venv")
run(python, "-m", "pip", "install", "--no-index", os.path.join(project, "python"), env=alone)
run(python, "-c", USE, env=dict(alone, EXPECT_LIBRARIES_IN_PACKAGE="1"))
wheels = os.path.join(work, "wheels")
run(python, "-m", "pip", "wheel", "--no-index", "--no-deps", "-w", wheels,
    os.path.join(project, "python"), env=alone)
check_wheel(wheels)
# The libraries carried need nothing from the build tree: every library they name resolves,
# and none through a path into the build.
site = run(python, "-c", "import os, zedpict; print(os.path.dirname(zedpict.__file__))",
           env=alone, capture_output=True, text=True).stdout.strip()
for lib in LIBRARIES:
    path = os.path.join(site, lib)
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
    assert os.path.abspath(build) not in dynamic, dynamic
    resolved = subprocess.run(["ldd", path], capture_output=True, text=True, env=alone).stdout
    assert "not found" not in resolved, resolved

# 2. The build tree named at install time, and the Pillow extra from the system's Pillow.
python2 = fresh_venv("venv-setting")
run(python2, "-m", "pip", "install", "--no-index", "--config-settings",
    "zedpict-build=" + os.path.abspath(build), source + "[pillow]", env=alone)
run(python2, "-c", USE, env=dict(alone, EXPECT_LIBRARIES_IN_PACKAGE="1"))
requires = run(python2, "-c", "import importlib.metadata as m; print(m.requires('zedpict'))",
               env=alone, capture_output=True, text=True).stdout
assert "Pillow" in requires and "extra == \"pillow\"" in requires, requires

# 3. The source archive the backend makes, away from any build tree: a pure-Python wheel.
sdists = os.path.join(work, "sdist")
os.makedirs(sdists)
run(sys.executable, "-c", "import sys; sys.path.insert(0, sys.argv[1]); import zedpict_build; "
    "print(zedpict_build.build_sdist(sys.argv[2]))", os.path.join(source, "build_backend"), sdists,
    env=alone)
(sdist,) = os.listdir(sdists)
python3 = fresh_venv("venv-sdist")
run(python3, "-m", "pip", "install", "--no-index", "--no-deps", os.path.join(sdists, sdist),
    env=alone)
run(python3, "-c", USE, env=dict(alone, ZEDPICT_LIBRARY_DIR=os.pathsep.join(
    os.path.dirname(os.path.join(build, p)) for p in ("libzedpict.so.0",
                                                      "src/render/libzedpict-render.so.0"))))

shutil.rmtree(work, ignore_errors=True)
print("pip install: ok")
