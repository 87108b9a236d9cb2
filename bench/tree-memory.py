#!/usr/bin/env python3
"""Samples the memory of a process and of all its descendants every 20 ms
until the process has ended; prints the peaks of their summed resident set
(VmRSS) and of their summed proportional set (Pss), in KiB. RSS counts the
pages that several copies share once for each; PSS splits them among those
that share them, so its sum is what the processes take together."""
import os
import sys
import time

INTERVAL = 0.02


def children(pid):
    kids = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                kids += [int(k) for k in f.read().split()]
    except OSError:
        pass
    return kids


def field(path, name):
    try:
        with open(path) as f:
            for line in f:
                if line.startswith(name):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    root = int(sys.argv[1])
    peak_rss = peak_pss = peak_count = 0
    while alive(root):
        tree, todo = [], [root]
        while todo:
            pid = todo.pop()
            tree.append(pid)
            todo += children(pid)
        rss = sum(field(f"/proc/{p}/status", "VmRSS:") for p in tree)
        pss = sum(field(f"/proc/{p}/smaps_rollup", "Pss:") for p in tree)
        peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
        peak_count = max(peak_count, len(tree))
        time.sleep(INTERVAL)
    print(peak_rss, peak_pss, peak_count)


main()
