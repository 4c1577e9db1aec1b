#!/usr/bin/env python3
"""Medians of scripts/bench-pieces.sh's runs, as one table: every line of the log is one run of the harness,
"name=... case=... round=... figure=value ...". Each figure is the median over the rounds."""
import argparse
import importlib.util
from pathlib import Path

location = importlib.util.spec_from_file_location('bench_peers_table', Path(__file__).with_name('bench-peers-table.py'))
peers = importlib.util.module_from_spec(location)
location.loader.exec_module(peers)

CASES = [('wchar-1', 'SQL_C_WCHAR, 1 MiB'), ('wchar-2', 'SQL_C_WCHAR, 2 MiB'), ('wchar-4', 'SQL_C_WCHAR, 4 MiB'),
         ('char-4', 'SQL_C_CHAR, 4 MiB'), ('binary-4', 'SQL_C_BINARY, 4 MiB')]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('log', help='the log of scripts/bench-pieces.sh (its LUMARA_BENCH_LOG)')
    runs = peers.read_runs(parser.parse_args().log)
    rounds = max((len(v['round']) for v in runs.values()), default=0)
    names = [name for name, _ in peers.FETCHERS]
    print(f'\nOne cell of non-ASCII text read through SQLGetData in pieces of 4096 bytes, medians of {rounds} '
          f'alternating rounds, each run a new process on one core; seconds of the piece reads alone '
          f'(wall / client CPU):\n')
    print('| | ' + ' | '.join(title for _, title in peers.FETCHERS) + ' |')
    print('|---' * (len(peers.FETCHERS) + 1) + '|')
    for case, title in CASES:
        cells = []
        for name in names:
            wall = peers.median(runs, name, case, 'pieces_wall_s')
            cpu = peers.median(runs, name, case, 'pieces_cpu_s')
            cells.append('-' if wall is None else f'{wall:.3f} / {cpu:.3f}')
        print(f'| {title} | ' + ' | '.join(cells) + ' |')
    print('| pieces of the 4 MiB cell, SQL_C_WCHAR | ' + ' | '.join(
        '-' if (n := peers.median(runs, name, 'wchar-4', 'pieces')) is None else f'{n:.0f}' for name in names) + ' |')


if __name__ == '__main__':
    main()
