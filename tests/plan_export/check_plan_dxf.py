#!/usr/bin/python3
"""Reads a plan drawing with ezdxf and GDAL.

Usage: check_plan_dxf.py FILE ACADVER COUNTS_JSON TEXT...
       check_plan_dxf.py FILE ACADVER      (the version and the audit only)

ezdxf: the version, the fifteen plan layers, an audit with no error and no
fix, and every TEXT given decoded among the drawing's texts (the \\U+XXXX
escapes of R2000 and R2004 drawings resolved, as CAD programs show them).
ogrinfo (with UTF-8 text from R2007): the entity count of every layer as
COUNTS_JSON gives it, and the first TEXT decoded. Exits 77 when ezdxf or ogrinfo is
missing, 1 on any difference.
"""
import json
import shutil
import subprocess
import sys

PLAN_LAYERS = [
    "Boundary", "TIN_surface", "Contour_line", "Index_contours", "Elevation_points",
    "Elevation_points_num", "Elevation_points_hight", "Elevation_points_txt", "Structural_line",
    "Vegetation", "Relief", "Ground", "Grid", "Draw", "Annotations",
]


def main():
    path, acadver = sys.argv[1:3]
    counts_json = sys.argv[3] if len(sys.argv) > 3 else None
    texts = sys.argv[4:]
    try:
        import ezdxf
    except ImportError:
        print("ezdxf is missing")
        return 77
    ogrinfo = shutil.which("ogrinfo")
    if not ogrinfo:
        print("ogrinfo is missing")
        return 77
    problems = []

    doc = ezdxf.readfile(path)
    if doc.dxfversion != acadver:
        problems.append(f"version {doc.dxfversion}, expected {acadver}")
    auditor = doc.audit()
    for entry in auditor.errors:
        problems.append(f"audit error: {entry.message}")
    for entry in auditor.fixes:
        problems.append(f"audit fix: {entry.message}")
    if counts_json is None:
        for p in problems:
            print(p)
        return 1 if problems else 0
    layers = [layer.dxf.name for layer in doc.layers]
    missing = [name for name in PLAN_LAYERS if name not in layers]
    if missing:
        problems.append(f"layers missing: {missing}")
    try:
        from ezdxf.lldxf.encoding import decode_dxf_unicode
    except ImportError:
        def decode_dxf_unicode(text):
            return text
    written = [decode_dxf_unicode(e.dxf.text) for e in doc.modelspace().query("TEXT")]
    for text in texts:
        if text not in written:
            problems.append(f"ezdxf does not read the text {text!r}")

    command = [ogrinfo, "-ro", "-al", path]
    if acadver >= "AC1021":
        command[1:1] = ["--config", "DXF_ENCODING", "UTF-8"]
    out = subprocess.run(command, capture_output=True).stdout.decode("utf-8", "replace")
    found = {}
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Layer (String) = "):
            name = line[len("Layer (String) = "):]
            found[name] = found.get(name, 0) + 1
    expected = json.loads(counts_json)
    if found != expected:
        problems.append(f"ogrinfo counts {found}, expected {expected}")
    if texts and texts[0] not in out:
        problems.append(f"ogrinfo does not read the text {texts[0]!r}")

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
