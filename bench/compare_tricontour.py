#!/usr/bin/python3
"""Contour generation of the 1M-point benchmark TIN: ours against matplotlib's
tricontour engine on the same triangles and levels, and against the bare
marching-triangles floor of bench_contours.

Usage: bench/compare_tricontour.py [path/to/bench_contours] [points]
Prints the median times and the ratios. Needs /usr/bin/python3 with numpy and
matplotlib (Debian's python3-matplotlib).
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from matplotlib import _tri
from matplotlib.tri import Triangulation

REPETITIONS = 3


def bench_medians(binary, points):
    names = "BM_GenerateContours/%d/|BM_MarchingFloor/%d/" % (points, points)
    out = subprocess.run(
        [binary, "--benchmark_filter=" + names, "--benchmark_repetitions=%d" % REPETITIONS,
         "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
            medians[b["run_name"].split("/")[0]] = b["real_time"] * scale
    return medians["BM_GenerateContours"], medians["BM_MarchingFloor"]


def load_tin(path):
    with open(path, "rb") as f:
        npts, ntri, nlev = np.frombuffer(f.read(24), dtype="<i8")
        east = np.frombuffer(f.read(8 * npts), dtype="<f8")
        north = np.frombuffer(f.read(8 * npts), dtype="<f8")
        height = np.frombuffer(f.read(8 * npts), dtype="<f8")
        triangles = np.frombuffer(f.read(4 * 3 * ntri), dtype="<i4").reshape(ntri, 3)
        levels = np.frombuffer(f.read(8 * nlev), dtype="<f8")
    return east, north, height, triangles, levels


def tricontour_median(east, north, height, triangles, levels):
    times = []
    for _ in range(REPETITIONS):
        start = time.perf_counter()
        tri = Triangulation(east, north, triangles)
        generator = _tri.TriContourGenerator(tri.get_cpp_triangulation(), height)
        for level in levels:
            generator.create_contour(float(level))
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build-test", "bench", "bench_contours")
    points = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    with tempfile.TemporaryDirectory() as folder:
        dump = os.path.join(folder, "tin.bin")
        subprocess.run([binary, "--dump_tin=" + dump, "--dump_points=%d" % points], check=True)
        east, north, height, triangles, levels = load_tin(dump)
    ours, floor = bench_medians(binary, points)
    theirs = tricontour_median(east, north, height, triangles, levels)
    print("TIN: %d points, %d triangles, %d levels" % (len(east), len(triangles), len(levels)))
    print("generate_elevation_contours: %.1f ms (median of %d)" % (ours, REPETITIONS))
    print("marching-triangles floor:    %.1f ms" % floor)
    print("matplotlib tricontour:       %.1f ms" % theirs)
    print("tricontour / ours: %.1f x    ours / floor: %.2f x" % (theirs / ours, ours / floor))


if __name__ == "__main__":
    main()
