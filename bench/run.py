"""Side-by-side benchmark of `menu` against `dialog --menu` and `whiptail --menu`.

Every program runs in its own pseudo-terminal of 80x25 (TERM=xterm-256color,
LANG=C.UTF-8) on the same five-item menu; runs are interleaved A B C A B C ...
See bench/README.md for what each figure means and the goals they are held to.

    PYTHONPATH=tests python3 bench/run.py --menu build-bench/menu            # the whole bench
    PYTHONPATH=tests python3 bench/run.py --menu build-bench/menu --quick    # 5 runs, 1 s waits

from the repository's root: the pty runner, the terminal model, the WAV
reader, the clock facts and the menu's scratch directory are the end-to-end
tests' own, the package tests/pylib, found through PYTHONPATH (`make bench`
sets it).
"""

import argparse
import os
import resource
import shutil
import statistics
import sys
import tempfile

from counts import counts_run, have_tools
from floor import floors, have_compiler
from inside import have_perf, inside_run
from memory import cfg_read_run
from peers import menu_cfg, peer_argv
from pylib.program import menu_dir
from report import report
from sweep import sweep_run
from slowline import slow_run
from timing import MODES, countdown_run, modes_run, one_run


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--menu', default=os.path.join(os.path.dirname(here), 'build-bench', 'menu'),
                    help='the menu binary (default: build-bench/menu)')
    ap.add_argument('--runs', type=int, default=15, help='interleaved runs per program (default 15)')
    ap.add_argument('--wait', type=float, default=10.0,
                    help='seconds of waiting measured before and after the first key (default 10)')
    ap.add_argument('--quick', action='store_true', help='5 runs, waits of 1 s, a 10 MB configuration')
    ap.add_argument('--countdown', action='store_true', help='also time a countdown of 60 (takes a minute)')
    ap.add_argument('--no-sweep', action='store_true', help='skip the Enter sweep capture')
    ap.add_argument('--no-cfg', action='store_true', help='skip the large configuration file')
    ap.add_argument('--cfg-mb', type=int, default=100, help='size of the large configuration in MB (default 100)')
    ap.add_argument('--peers-only', action='store_true', help='run dialog and whiptail only')
    ap.add_argument('--frame-only', action='store_true', help='measure the first frame only')
    ap.add_argument('--modes', action='store_true',
                    help='also the first frame in each terminal mode (TERM, NO_COLOR, LANG=C), next to the peers')
    ap.add_argument('--floor', action='store_true',
                    help='add the floor: a bare C program built here that writes the menu\'s own first frame '
                         '(and its Down update) with one write each')
    ap.add_argument('--before', metavar='BIN',
                    help='also run this menu binary (an earlier build) as "before", in the same series')
    ap.add_argument('--slow', action='store_true',
                    help='also the first frame at 9600 baud, with a terminal that repeats and one that does not')
    ap.add_argument('--slow-runs', type=int, default=3, help='runs of each slow-line figure (default 3)')
    ap.add_argument('--count-runs', type=int, default=3,
                    help='runs under callgrind and under strace per program for the counts to the first frame '
                         '(default 3; 0 leaves them out)')
    ap.add_argument('--inside-runs', type=int, default=30,
                    help='interleaved runs per program for the first frame inside the program and the CPU of '
                         'the first second, both through perf (default 30, the first second a sixth as often; '
                         '0 leaves them out)')
    ap.add_argument('--out', default=os.path.join(here, 'results', 'latest.txt'),
                    help='where to write the report too (default bench/results/latest.txt)')
    args = ap.parse_args()
    if args.quick:
        args.runs, args.wait, args.cfg_mb = 5, 1.0, 10

    base = tempfile.mkdtemp(prefix='menu-bench-')
    progs = {}
    names = []
    if not args.peers_only:
        if not os.access(args.menu, os.X_OK):
            sys.exit('no menu binary at %s (build it: cmake -S . -B build-bench '
                     '-DCMAKE_BUILD_TYPE=Release -DMENU_TESTS=OFF && cmake --build build-bench)' % args.menu)
        args.menu = os.path.abspath(args.menu)
        d = menu_dir(menu_cfg(), prefix='menu-bench-', binary=args.menu, base=base)
        progs['menu'] = {'argv': [os.path.join(d, 'menu')], 'cwd': d}
        names.append('menu')
        if args.before:
            d = menu_dir(menu_cfg(), prefix='menu-bench-', binary=os.path.abspath(args.before), base=base)
            progs['before'] = {'argv': [os.path.join(d, 'menu')], 'cwd': d}
            names.append('before')
    for p in ('dialog', 'whiptail'):
        if shutil.which(p):
            progs[p] = {'argv': peer_argv(p), 'cwd': base}
            names.append(p)
        else:
            print('%s is not installed (apt-get install %s): left out' % (p, p), file=sys.stderr)

    mode_floors = {}
    if args.floor and 'menu' in progs:
        if not have_compiler():
            sys.exit('no C compiler (cc) for the floor: sh tools/deps.sh bench')
        print('the floor: capturing the menu\'s frames and building ...', file=sys.stderr)
        fdir = os.path.join(base, 'floor')
        os.makedirs(fdir)
        mode_floors = floors(progs['menu'], MODES if args.modes else MODES[:1], fdir)
        progs['floor'] = mode_floors[MODES[0][0]]
        names.append('floor')
    if args.frame_only:
        for n in names:
            progs[n]['frame_only'] = True
        args.no_sweep = args.no_cfg = True
        args.countdown = False
    results = {n: [] for n in names}
    try:
        for i in range(args.runs):
            for n in names:
                results[n].append(one_run(progs[n], args.wait))
            print('run %d of %d done' % (i + 1, args.runs), file=sys.stderr)
        extra = {}
        # The series' frame sizes, before other runs join its results.
        frame_bytes = {n: statistics.median([r['frame_bytes'] for r in results[n] if 'frame_bytes' in r])
                       if any('frame_bytes' in r for r in results[n]) else None for n in names}
        if args.count_runs > 0:
            missing = [t for t, ok in have_tools().items() if not ok]
            if missing:
                print('%s not installed (sh tools/deps.sh bench): counts left out' % ' and '.join(missing),
                      file=sys.stderr)
            print('instructions and system calls to the first frame ...', file=sys.stderr)
            # The counts' own runs join the series' in the table: their figures have keys of their own.
            for n, rs in counts_run(progs, names, frame_bytes, args.count_runs).items():
                results[n] += rs
        if args.inside_runs > 0:
            if not have_perf():
                print('perf not installed (sh tools/deps.sh bench): the figures inside the programs left out',
                      file=sys.stderr)
            print('the first frame inside each program, and its first second ...', file=sys.stderr)
            for n, rs in inside_run(progs, names, frame_bytes, args.inside_runs).items():
                results[n] += rs
        if args.modes:
            print('first frames in each terminal mode ...', file=sys.stderr)
            extra['modes'] = modes_run(progs, [n for n in names if n != 'floor'], args.runs, mode_floors)
        if args.slow:
            print('first frames at 9600 baud ...', file=sys.stderr)
            extra['slow'] = slow_run(progs, [n for n in names if n != 'floor'], args.slow_runs)
        if 'menu' in names:
            if not args.no_sweep:
                extra['sweep'] = sweep_run(args.menu, base, args.wait)
            if not args.no_cfg:
                extra['cfg'] = cfg_read_run(args.menu, base, args.cfg_mb * 1000 * 1000, 5)
            if args.countdown:
                print('countdown of 60 s ...', file=sys.stderr)
                extra['countdown'] = countdown_run(args.menu, base)
    finally:
        shutil.rmtree(base, ignore_errors=True)
    text = report(results, names, extra, args)
    sys.stdout.write(text)
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out, 'w') as f:
        f.write(text)


if __name__ == '__main__':
    resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
    main()
