#!/usr/bin/python3
"""Reads a profile drawing with ezdxf and prints what the tests compare.

Usage: dump_profile_dxf.py FILE

One line per layer: "LAYER name colour linetype lineweight"; one line per
model space entity: "type layer colour lineweight" followed, for a LINE, by
its start and end x and y, for an LWPOLYLINE by its point count and the x
and y of its points. The audit's errors and fixes follow as "AUDIT text".
Exits 77 when ezdxf is missing.
"""
import sys


def main():
    try:
        import ezdxf
    except ImportError:
        print("ezdxf is missing")
        return 77
    doc = ezdxf.readfile(sys.argv[1])
    for layer in doc.layers:
        print("LAYER", layer.dxf.name, layer.dxf.color, layer.dxf.linetype, layer.dxf.lineweight)
    for e in doc.modelspace():
        fields = [e.dxftype(), e.dxf.layer, e.dxf.color, e.dxf.lineweight]
        if e.dxftype() == "LINE":
            fields += [e.dxf.start.x, e.dxf.start.y, e.dxf.end.x, e.dxf.end.y]
        elif e.dxftype() == "LWPOLYLINE":
            points = list(e.get_points("xy"))
            fields.append(len(points))
            for x, y in points:
                fields += [x, y]
        print(*fields)
    auditor = doc.audit()
    for entry in list(auditor.errors) + list(auditor.fixes):
        print("AUDIT", entry.message)
    return 0


if __name__ == "__main__":
    sys.exit(main())
