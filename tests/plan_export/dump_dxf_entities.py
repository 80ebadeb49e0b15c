#!/usr/bin/python3
"""Prints the model-space entities of a DXF file as ezdxf reads them.

Usage: dump_dxf_entities.py FILE

One JSON list on standard output, in model-space order; each entity a map
with its type, layer, ACI colour, true colour (or null), lineweight, line
type and line-type scale, and by type: LINE its two points, LWPOLYLINE its
vertices, flags and elevation, CIRCLE its centre and radius, HATCH its hatch
style and the vertices of its first boundary path. Exits 77 when ezdxf is
missing.
"""
import json
import sys


def main():
    try:
        import ezdxf
    except ImportError:
        print("ezdxf is missing")
        return 77
    doc = ezdxf.readfile(sys.argv[1])
    out = []
    for e in doc.modelspace():
        d = e.dxf
        item = {
            "type": e.dxftype(),
            "layer": d.get("layer", ""),
            "color": d.get("color", 256),
            "true_color": d.get("true_color", None),
            "lineweight": d.get("lineweight", -1),
            "linetype": d.get("linetype", "BYLAYER"),
            "ltscale": d.get("ltscale", 1.0),
        }
        kind = e.dxftype()
        if kind == "LINE":
            item["points"] = [[d.start.x, d.start.y], [d.end.x, d.end.y]]
        elif kind == "LWPOLYLINE":
            item["points"] = [[x, y] for x, y in e.get_points("xy")]
            item["flags"] = d.get("flags", 0)
            item["elevation"] = d.get("elevation", 0.0)
        elif kind == "CIRCLE":
            item["points"] = [[d.center.x, d.center.y]]
            item["radius"] = d.radius
        elif kind == "HATCH":
            item["hatch_style"] = d.get("hatch_style", 0)
            item["points"] = []
            for path in e.paths:
                if hasattr(path, "vertices"):
                    item["points"] = [[v[0], v[1]] for v in path.vertices]
                    break
        out.append(item)
    json.dump(out, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
