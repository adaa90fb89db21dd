"""Recomputes summary.csv from results.csv with Python's own tools.

Usage: check_summary.py RESULTS_CSV SUMMARY_CSV

results.csv is read with the csv module (quoted names included); per curve,
level and type each observer's mean comes first, then the mean, sample
standard deviation (statistics.stdev) and the 95 % interval with
scipy.stats.t across observers, or across records with a single observer.
Exits 0 when every figure of summary.csv agrees to 1e-9 relative.
"""
import csv
import math
import statistics
import sys

from scipy import stats


def close(got, want, scale):
    """got (text) equals want to 1e-9 of the scale of the figures involved
    (the interval bounds are differences of the mean and the half width)."""
    if want is None:
        return got == ""
    return abs(float(got) - want) <= 1e-9 * scale


def main(results_path, summary_path):
    with open(results_path, newline="") as f:
        rows = list(csv.DictReader(f))
    groups = {}
    for r in rows:
        key = (int(r["curve"]), int(r["level"]), int(r["type"]))
        g = groups.setdefault(key, {})
        g.setdefault(r["observer"], []).append(r)
    with open(summary_path, newline="") as f:
        summary = list(csv.DictReader(f))
    assert [tuple(int(s[k]) for k in ("curve", "level", "type")) for s in summary] == sorted(groups), \
        "summary rows and groups differ"
    failures = 0
    for s in summary:
        key = tuple(int(s[k]) for k in ("curve", "level", "type"))
        g = groups[key]
        records = [r for obs in g.values() for r in obs]
        want = {"observers": len(g), "images": len({r["image"] for r in records}),
                "records": len(records)}
        for coef in ("a", "b"):
            if len(g) > 1:
                xs = [statistics.mean(float(r[coef]) for r in obs) for _, obs in sorted(g.items())]
            else:
                xs = [float(r[coef]) for r in records]
            n = len(xs)
            want[coef + "_mean"] = statistics.mean(xs)
            if n > 1:
                sd = statistics.stdev(xs)
                se = sd / math.sqrt(n)
                half = stats.t.ppf(0.975, n - 1) * se
                want[coef + "_scale"] = abs(want[coef + "_mean"]) + abs(half)
                want.update({coef + "_sd": sd, coef + "_se": se,
                             coef + "_ci95_low": want[coef + "_mean"] - half,
                             coef + "_ci95_high": want[coef + "_mean"] + half})
            else:
                want[coef + "_scale"] = abs(want[coef + "_mean"])
                want.update({coef + k: None for k in ("_sd", "_se", "_ci95_low", "_ci95_high")})
        for k, v in want.items():
            if k.endswith("_scale"):
                continue
            if k in ("observers", "images", "records"):
                ok = s[k] == str(v)
            else:
                ok = close(s[k], v, want[k[0] + "_scale"])
            if not ok:
                print("%s %s: summary.csv has %r, Python computes %r" % (key, k, s[k], v))
                failures += 1
    # The fixture's names with a comma and a quote survive the round trip.
    names = {r["image"] for r in rows}
    for name in ("sea,side.png", 'say"cheese".png'):
        if name not in names:
            print("image %r missing from results.csv" % name)
            failures += 1
    for r in rows:
        path, _, line = r["source"].rpartition(":")
        if not path or not line.isdigit():
            print("bad source %r" % r["source"])
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
