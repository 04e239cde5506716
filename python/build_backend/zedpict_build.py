"""The package's own build backend (PEP 517, PEP 660), from the standard library alone.

A wheel carries the two C libraries, libzedpict-render.so.0 and libzedpict.so.0, in the package
folder, where zedpict/_native.py loads them first; it is then tagged for this platform. They
are taken from, in this order:

1. the folders named by the build setting zedpict-build (pip install -C zedpict-build=DIR), a
   CMake build tree or an install prefix, several separated by os.pathsep;
2. the folders of the environment variable ZEDPICT_WHEEL_LIBRARY_DIR, likewise;
3. the project's own build tree, build/ next to python/ (the one the README's commands make).

Without them (a source archive unpacked elsewhere) the wheel is pure Python and the package
finds the libraries at run time: in ZEDPICT_LIBRARY_DIR or on the system library path after
`cmake --install`. An editable install never carries them.
"""

import base64
import hashlib
import io
import os
import re
import sysconfig
import tarfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "zedpict"
LIBRARIES = ("libzedpict-render.so.0", "libzedpict.so.0")


def _project():
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as f:
        text = f.read().decode("utf-8")
    try:
        import tomllib

        return tomllib.loads(text)["project"]
    except ImportError:  # Python before 3.11: the few plain keys this file uses
        table = text.split("[project]", 1)[1].split("\n[", 1)[0]
        project = {}
        for key in ("name", "version", "description", "readme", "requires-python"):
            found = re.search(r'^%s\s*=\s*"([^"]*)"' % re.escape(key), table, re.M)
            if found:
                project[key] = found.group(1)
        return project


def _metadata():
    project = _project()
    lines = ["Metadata-Version: 2.1", "Name: %s" % project["name"],
             "Version: %s" % project["version"]]
    if project.get("description"):
        lines.append("Summary: %s" % project["description"])
    if project.get("requires-python"):
        lines.append("Requires-Python: %s" % project["requires-python"])
    for classifier in project.get("classifiers", []):
        lines.append("Classifier: %s" % classifier)
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append("Provides-Extra: %s" % extra)
        for requirement in requirements:
            lines.append('Requires-Dist: %s ; extra == "%s"' % (requirement, extra))
    body = ""
    readme = project.get("readme")
    if readme and os.path.exists(os.path.join(ROOT, readme)):
        lines.append("Description-Content-Type: text/markdown")
        with open(os.path.join(ROOT, readme), encoding="utf-8") as f:
            body = "\n" + f.read()
    return project, "\n".join(lines) + "\n" + body


def _package_files():
    files = []
    for folder, dirs, names in os.walk(os.path.join(ROOT, PACKAGE)):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(names):
            if name.endswith(".py"):
                path = os.path.join(folder, name)
                files.append((os.path.relpath(path, ROOT).replace(os.sep, "/"), path))
    return files


# Where a library lies below a folder given: a CMake build tree (the line module at its top,
# the renderer in src/render) or an install prefix.
_LIBRARY_PLACES = ("", "src/render", "lib", "lib64", os.path.join("lib", sysconfig.get_config_var(
    "MULTIARCH") or ""))


def _library_folders(config_settings):
    folders = []
    setting = (config_settings or {}).get("zedpict-build")
    for value in (setting if isinstance(setting, list) else [setting]):
        if value:
            folders.append(("setting zedpict-build", value.split(os.pathsep)))
    env = os.environ.get("ZEDPICT_WHEEL_LIBRARY_DIR")
    if env:
        folders.append(("ZEDPICT_WHEEL_LIBRARY_DIR", env.split(os.pathsep)))
    folders.append(("the project's build tree", [os.path.join(os.path.dirname(ROOT), "build")]))
    return folders


def _bundled_libraries(config_settings=None):
    """[(name, path)] of both libraries from the first source that holds both, else []."""
    for source, roots in _library_folders(config_settings):
        found = {}
        for root in roots:
            for place in _LIBRARY_PLACES:
                for name in LIBRARIES:
                    path = os.path.join(os.path.abspath(root), place, name)
                    if name not in found and os.path.exists(path):
                        found[name] = os.path.realpath(path)
        if len(found) == len(LIBRARIES):
            return [(name, found[name]) for name in LIBRARIES]
        if source != "the project's build tree":
            missing = ", ".join(n for n in LIBRARIES if n not in found)
            raise RuntimeError("%s names %s, which hold no %s (build the project first: "
                               "cmake --build)" % (source, os.pathsep.join(roots), missing))
    return []


class _Wheel:
    def __init__(self, path, dist_info):
        self.zip = zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED)
        self.dist_info = dist_info
        self.records = []

    def add(self, name, data, executable=False):
        info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = (0o755 if executable else 0o644) << 16
        self.zip.writestr(info, data)
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
        self.records.append("%s,sha256=%s,%d" % (name, digest.decode("ascii"), len(data)))

    def close(self):
        record = self.dist_info + "/RECORD"
        self.records.append(record + ",,")
        self.zip.writestr(zipfile.ZipInfo(record, date_time=(2020, 1, 1, 0, 0, 0)),
                          "\n".join(self.records) + "\n")
        self.zip.close()


def _build(wheel_directory, editable, config_settings=None):
    project, metadata = _metadata()
    name, version = project["name"], project["version"]
    libraries = [] if editable else _bundled_libraries(config_settings)
    if not editable:
        import sys

        if libraries:
            print("zedpict: the wheel carries %s" % ", ".join(p for _, p in libraries),
                  file=sys.stderr)
        else:
            print("zedpict: no built libraries found (build/ next to python/, the setting "
                  "zedpict-build or ZEDPICT_WHEEL_LIBRARY_DIR); the package will look for "
                  "them on the system", file=sys.stderr)
    tag = "py3-none-any"
    if libraries:
        tag = "py3-none-" + re.sub(r"[-.]", "_", sysconfig.get_platform())
    dist_info = "%s-%s.dist-info" % (name, version)
    filename = "%s-%s-%s.whl" % (name, version, tag)
    wheel = _Wheel(os.path.join(wheel_directory, filename), dist_info)
    if editable:
        wheel.add("%s.pth" % name, (ROOT + "\n").encode("utf-8"))
    else:
        for archive_name, path in _package_files():
            with open(path, "rb") as f:
                wheel.add(archive_name, f.read())
        for library, path in libraries:
            with open(path, "rb") as f:
                wheel.add("%s/%s" % (PACKAGE, library), f.read(), executable=True)
    wheel.add(dist_info + "/METADATA", metadata.encode("utf-8"))
    wheel.add(dist_info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: zedpict_build\n"
                                     "Root-Is-Purelib: %s\nTag: %s\n"
                                     % ("false" if libraries else "true", tag)).encode())
    wheel.add(dist_info + "/top_level.txt", (PACKAGE + "\n").encode())
    wheel.close()
    return filename


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, editable=False, config_settings=config_settings)


def build_editable(wheel_directory, config_settings=None, metadata_directory=None):
    return _build(wheel_directory, editable=True)


def build_sdist(sdist_directory, config_settings=None):
    project, metadata = _metadata()
    base = "%s-%s" % (project["name"], project["version"])
    filename = base + ".tar.gz"
    members = [("pyproject.toml", os.path.join(ROOT, "pyproject.toml")),
               ("build_backend/zedpict_build.py", os.path.abspath(__file__))]
    if os.path.exists(os.path.join(ROOT, "README.md")):
        members.append(("README.md", os.path.join(ROOT, "README.md")))
    members += _package_files()
    with tarfile.open(os.path.join(sdist_directory, filename), "w:gz",
                      format=tarfile.PAX_FORMAT) as tar:
        for archive_name, path in members:
            tar.add(path, arcname="%s/%s" % (base, archive_name), recursive=False)
        data = metadata.encode("utf-8")
        info = tarfile.TarInfo("%s/PKG-INFO" % base)
        info.size = len(data)
        info.mtime = 1577836800
        tar.addfile(info, io.BytesIO(data))
    return filename
