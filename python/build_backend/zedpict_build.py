"""The package's own build backend (PEP 517, PEP 660), from the standard library alone.

It builds a pure-Python wheel of the zedpict package, an sdist, and an editable install. The
C libraries are found at run time (see zedpict/_native.py); a wheel that carries copies of
them is built by naming their folders in the environment variable ZEDPICT_WHEEL_LIBRARY_DIR
(separated by os.pathsep): the wheel then holds libzedpict-render.so.0 and libzedpict.so.0 in
the package folder and is tagged for this platform.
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


def _bundled_libraries():
    found = []
    for folder in os.environ.get("ZEDPICT_WHEEL_LIBRARY_DIR", "").split(os.pathsep):
        for name in LIBRARIES:
            path = os.path.join(folder, name) if folder else ""
            if path and os.path.exists(path) and name not in [n for n, _ in found]:
                found.append((name, os.path.realpath(path)))
    return found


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


def _build(wheel_directory, editable):
    project, metadata = _metadata()
    name, version = project["name"], project["version"]
    libraries = [] if editable else _bundled_libraries()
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
    return _build(wheel_directory, editable=False)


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
