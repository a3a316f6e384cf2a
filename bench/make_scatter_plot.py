#!/usr/bin/python3
"""Writes a scatter plot of many points with matplotlib (python3-matplotlib), for timing how
quarvel reads a page that draws one small marker form once per point.

Usage: make_scatter_plot.py OUT.pdf [POINTS]   (POINTS defaults to 1,000,000)
Run by hand; the file is not committed. The page's text is its title and axis labels.
"""
import sys

import matplotlib

matplotlib.use("pdf")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)
import numpy as np  # noqa: E402


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    points = int(argv[2]) if len(argv) == 3 else 1_000_000
    rng = np.random.default_rng(7)
    fig, ax = plt.subplots()
    ax.scatter(rng.normal(size=points), rng.normal(size=points), s=1)
    ax.set_title("Scatter of %d points" % points)
    ax.set_xlabel("first measure")
    ax.set_ylabel("second measure")
    fig.savefig(argv[1])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
