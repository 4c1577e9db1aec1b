#!/usr/bin/env python3
"""Medians of scripts/bench-peers.sh's runs, as tables: every line of the log is one run of the harness,
"name=... case=... round=... figure=value ...". Each figure is the median over the rounds."""
import argparse
import statistics
from collections import defaultdict

FETCHERS = [('arrow', 'Arrow'), ('pages', 'paged JSON'), ('jsonl', 'JSON lines'), ('csv', 'CSV object'),
            ('psqlodbc', 'psqlODBC'), ('sqliteodbc', 'SQLite ODBC')]
# An earlier driver measured in the same rounds (LUMARA_BENCH_BASELINE): shown beside the transport it ran.
BASELINE = [('arrow-before', 'Arrow, before'), ('pages-before', 'paged JSON, before')]
PEERS = {'psqlodbc', 'sqliteodbc'}
CELLS_PER_ROW = 10


def read_runs(path):
    """The runs of a harness log by (name, case); a log that cannot be read, or a line that is no run, ends the
    program with a sentence saying so."""
    runs = defaultdict(lambda: defaultdict(list))
    try:
        with open(path, encoding='utf-8') as log:
            lines = log.readlines()
    except (OSError, UnicodeDecodeError) as error:
        raise SystemExit(f'cannot read the benchmark log {path}: {getattr(error, "strerror", None) or error}') from None
    for number, line in enumerate(lines, 1):
        pairs = [pair.split('=', 1) for pair in line.split()]
        fields = dict(pair for pair in pairs if len(pair) == 2)
        if not line.strip():
            continue
        if len(fields) != len(pairs) or 'name' not in fields or 'case' not in fields:
            raise SystemExit(f'{path}:{number}: not a line of the benchmark harness ("name=... case=... '
                             f'figure=value ..."): {line.strip()[:80]}')
        for key, value in fields.items():
            try:
                runs[(fields['name'], fields['case'])][key].append(float(value))
            except ValueError:
                pass
    if not runs:
        raise SystemExit(f'{path} holds no runs of the benchmark harness')
    return runs


def median(runs, name, case, figure):
    values = runs.get((name, case), {}).get(figure)
    return statistics.median(values) if values else None


def millions_per_cpu_second(runs, name, case):
    rows, cpu = median(runs, name, case, 'rows'), median(runs, name, case, 'cpu_s')
    return None if not rows or not cpu else rows / cpu / 1e6


def row(title, values, form):
    return '| ' + title + ' | ' + ' | '.join('-' if v is None else form.format(v) for v in values) + ' |'


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument('log', help='the log of scripts/bench-peers.sh (its LUMARA_BENCH_LOG)')
    runs = read_runs(parser.parse_args().log)
    rounds = max((len(v['round']) for v in runs.values()), default=0)
    fetchers = list(FETCHERS)
    for name, title in BASELINE:
        if any(run_name == name for run_name, _ in runs):
            fetchers.insert(next(i for i, (n, _) in enumerate(fetchers) if name.startswith(n + '-')) + 1, (name, title))
    names = [name for name, _ in fetchers]
    print(f'\nWhole process, client CPU by getrusage (driver loading, connect and query included), medians of '
          f'{rounds} alternating rounds, each run a new process on one core; 1,000,000 rows x 10 columns:\n')
    print('| rows per client CPU-second | ' + ' | '.join(title for _, title in fetchers) + ' |')
    print('|---' * (len(fetchers) + 1) + '|')
    print(row('bound rowsets of 1000', [millions_per_cpu_second(runs, n, 'bound') for n in names], '{:.2f} M'))
    print(row('SQLGetData', [millions_per_cpu_second(runs, n, 'getdata') for n in names], '{:.2f} M'))
    per_cell = []
    for n in names:
        getdata, fetch_only = median(runs, n, 'getdata', 'cpu_s'), median(runs, n, 'rows', 'cpu_s')
        rows = median(runs, n, 'getdata', 'rows')
        per_cell.append(None if None in (getdata, fetch_only) or not rows
                        else (getdata - fetch_only) / (rows * CELLS_PER_ROW) * 1e9)
    print(row('SQLGetData ns per cell (getdata less fetch-only run)', per_cell, '{:.0f}'))
    print(row('wall seconds, bound', [median(runs, n, 'bound', 'wall_s') for n in names], '{:.2f}'))
    print(row('wall seconds, SQLGetData', [median(runs, n, 'getdata', 'wall_s') for n in names], '{:.2f}'))
    print(row('first row after SQLExecDirect ms, bound', [median(runs, n, 'bound', 'first_row_ms') for n in names],
              '{:.0f}'))
    print(row('local service CPU s per run, bound', [median(runs, n, 'bound', 'service_cpu_s') if n not in PEERS
                                                    else None for n in names], '{:.2f}'))
    print(row('peak RSS MB, bound', [median(runs, n, 'bound', 'peak_rss_mb') for n in names], '{:.0f}'))
    print(row('peak RSS MB, SQLGetData', [median(runs, n, 'getdata', 'peak_rss_mb') for n in names], '{:.0f}'))
    print(row('10,000 rows, bound', [millions_per_cpu_second(runs, n, 'bound-10k') for n in names], '{:.3f} M'))
    print(row('10,000 rows, SQLGetData', [millions_per_cpu_second(runs, n, 'getdata-10k') for n in names],
              '{:.3f} M'))

    print(row('one bigint column, bound', [millions_per_cpu_second(runs, n, 'bound-bigint') for n in names],
              '{:.2f} M'))

    print('\n10,000 rows of one 64 KiB text cell each, bound rowsets of 1000 (cells read to 64 bytes):\n')
    print('| | ' + ' | '.join(title for _, title in fetchers) + ' |')
    print('|---' * (len(fetchers) + 1) + '|')
    for figure, title, form in [('cpu_s', 'client CPU s', '{:.2f}'), ('wall_s', 'wall s', '{:.2f}'),
                                ('peak_rss_mb', 'peak RSS MB', '{:.0f}'),
                                ('first_row_ms', 'first row after SQLExecDirect ms', '{:.0f}')]:
        print(row(title, [median(runs, n, 'bound-64k', figure) for n in names], form))

    print('\nSELECT 1 after SELECT 1 on one open connection (executed, fetched, closed), per query:\n')
    small = [('arrow', 'ours (Arrow)'), ('arrow-before', 'ours (Arrow), before'),
             ('plain', 'plain client, same requests'), ('psqlodbc', 'psqlODBC'), ('sqliteodbc', 'SQLite ODBC')]
    small = [(n, t) for n, t in small if n != 'arrow-before' or (n, 'small-queries') in runs]
    print('| | ' + ' | '.join(title for _, title in small) + ' |')
    print('|---' * (len(small) + 1) + '|')
    print(row('client CPU ms', [median(runs, n, 'small-queries', 'cpu_ms_per_query') for n, _ in small], '{:.3f}'))
    print(row('wall ms', [median(runs, n, 'small-queries', 'wall_ms_per_query') for n, _ in small], '{:.2f}'))

    print('\nSELECT 1: from the first ODBC call (driver loading included) to the first row, new process each:\n')
    print('| | ours (Arrow), TrustedCerts: one CA file | ours, system bundle | plain client, same requests | psqlODBC '
          '| SQLite ODBC |')
    print('|---|---|---|---|---|---|')
    first = ['ours', 'ours-system', 'plain', 'psqlodbc', 'sqliteodbc']
    print(row('client CPU ms', [median(runs, n, 'first-row', 'first_row_cpu_ms') for n in first], '{:.1f}'))
    print(row('whole process CPU ms', [median(runs, n, 'first-row', 'process_cpu_ms') for n in first], '{:.1f}'))
    print(row('wall ms', [median(runs, n, 'first-row', 'first_row_wall_ms') for n in first], '{:.1f}'))

    print('\nCatalog calls (1,000 tables of 20 columns), client CPU ms of the call with its answer fetched:\n')
    print('| | ours | psqlODBC | SQLite ODBC |')
    print('|---|---|---|---|')
    catalog = ['ours', 'psqlodbc', 'sqliteodbc']
    for figure, title in [('tables_cold_cpu_ms', 'SQLTables, first call'), ('tables_warm_cpu_ms', 'SQLTables, warm'),
                          ('columns_cold_cpu_ms', 'SQLColumns, first call'),
                          ('columns_warm_cpu_ms', 'SQLColumns, warm')]:
        print(row(title, [median(runs, n, 'catalog', figure) for n in catalog], '{:.2f}'))
    print(row('tables listed', [median(runs, n, 'catalog', 'tables') for n in catalog], '{:.0f}'))


if __name__ == '__main__':
    main()
