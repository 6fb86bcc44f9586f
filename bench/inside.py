"""Two figures of each program alone, without the pty's reader in them:

- the first frame inside the program: from its exec to the return of its
  last write before the reader saw the first burst end, both stamped by the
  kernel's tracepoints (perf record of sched_process_exec and the exits of
  write and writev, on the reader's clock), so that neither the Python
  reader nor its wake-up is in the figure;
- its CPU time in the first second, all threads, those that ended too (perf
  stat, the program ended by SIGTERM a second after its start): what the
  start costs, the sound library's loading included.

The runs are interleaved like the series'. Both need perf; the first also
the tracepoints (root, or a perf_event_paranoid that allows them). The runs
go in one child process under perf, this module again with --runner."""

import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from counts import descendants
from harness import Child

FIRST_SECOND_S = 1
EXEC = re.compile(r'^\s*(\d+)\s+([\d.]+):\s+sched:sched_process_exec:.*filename=(\S+)')
WRITE_EXIT = re.compile(r'^\s*(\d+)\s+([\d.]+):\s+syscalls:sys_exit_writev?:\s+(0x[0-9a-f]+)')


def have_perf():
    return shutil.which('perf') is not None


def _runner(plan_path, ends_path):
    """In the child under perf: each program's runs, interleaved, in random
    order within a round; when each run's first burst ended, by pid."""
    with open(plan_path) as f:
        plan = json.load(f)
    ends = {}
    for _ in range(plan['runs']):
        order = list(plan['progs'].items())
        random.shuffle(order)
        for _, p in order:
            child = Child(p['argv'], p['cwd'], p.get('env', {}))
            try:
                b = child.burst(5.0)
                if b is not None:
                    ends[child.pid] = b[1]
            finally:
                child.end()
    with open(ends_path, 'w') as f:
        json.dump(ends, f)


def _frame_times(script_text, names_by_path, ends_ns):
    """{name: [ms from exec to the last write before its first burst ended]}
    from `perf script` text stamped with CLOCK_MONOTONIC, the reader's clock."""
    started = {}        # pid -> (name, exec time, time of its last write before the burst's end)
    for line in script_text.splitlines():
        m = EXEC.match(line)
        if m:
            pid, path = int(m.group(1)), m.group(3)
            if path in names_by_path and pid in ends_ns:
                started[pid] = [names_by_path[path], float(m.group(2)), None]
            continue
        m = WRITE_EXIT.match(line)
        if not m or int(m.group(1)) not in started:
            continue
        pid, t = int(m.group(1)), float(m.group(2))
        if int(m.group(3), 16) < 1 << 63 and t * 1e9 <= ends_ns[pid]:
            started[pid][2] = t
    out = {}
    for name, t_exec, t_write in started.values():
        if t_write is not None:
            out.setdefault(name, []).append((t_write - t_exec) * 1e3)
    return out


def inside_run(progs, names, frame_bytes, runs):
    """{name: [{'inside_ms': ...}, {'cpu1_ms': ...}, ...]} for the programs whose frame size is known."""
    names = [n for n in names if frame_bytes.get(n)]
    out = {n: [] for n in names}
    if not have_perf() or not names:
        return out
    d = tempfile.mkdtemp(prefix='menu-bench-inside-')
    try:
        plan = {'runs': runs, 'progs': {n: progs[n] for n in names}}
        plan_path = os.path.join(d, 'plan.json')
        with open(plan_path, 'w') as f:
            json.dump(plan, f)
        data = os.path.join(d, 'perf.data')
        ends_path = os.path.join(d, 'ends.json')
        env = dict(os.environ)
        here = os.path.dirname(os.path.abspath(__file__))
        env['PYTHONPATH'] = os.pathsep.join([here, env.get('PYTHONPATH', '')])
        r = subprocess.run(['perf', 'record', '-q', '-k', 'CLOCK_MONOTONIC', '-o', data,
                            '-e', 'sched:sched_process_exec',
                            '-e', 'syscalls:sys_exit_write', '-e', 'syscalls:sys_exit_writev', '--',
                            sys.executable, os.path.abspath(__file__), '--runner', plan_path, ends_path],
                           env=env, capture_output=True, text=True)
        if r.returncode == 0 and os.path.exists(ends_path):
            text = subprocess.run(['perf', 'script', '-i', data, '-F', 'pid,time,event,trace', '--ns'],
                                  capture_output=True, text=True).stdout
            with open(ends_path) as f:
                ends_ns = {int(k): v for k, v in json.load(f).items()}
            by_path = {os.path.realpath(progs[n]['argv'][0]): n for n in names}
            for n, times in _frame_times(text, by_path, ends_ns).items():
                out[n] += [{'inside_ms': t} for t in times]
        else:
            print('perf cannot record the tracepoints here (%s): the frame inside the program left out'
                  % (r.stderr.strip().splitlines() or ['?'])[-1], file=sys.stderr)
        for _ in range(max(3, runs // 6)):
            order = names[:]
            random.shuffle(order)
            for n in order:
                ms = _first_second_cpu_ms(progs[n], d)
                if ms is not None:
                    out[n].append({'cpu1_ms': ms})
    finally:
        shutil.rmtree(d, ignore_errors=True)
    return out


def _first_second_cpu_ms(prog, d):
    """The program under perf stat, ended by SIGTERM a second after it started."""
    stat = os.path.join(d, 'stat')
    child = Child([shutil.which('perf'), 'stat', '-x,', '-o', stat, '-e', 'task-clock', '--'] + prog['argv'],
                  prog['cwd'], prog.get('env', {}))
    try:
        child.collect(FIRST_SECOND_S)
        for pid in descendants(child.pid):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        child.collect(0.3)
        child.reap(10.0)
    finally:
        child.end()
    try:
        with open(stat) as f:
            for line in f:
                if 'task-clock' in line:
                    return float(line.split(',')[0])
    except (OSError, ValueError):
        pass
    return None


if __name__ == '__main__' and len(sys.argv) == 4 and sys.argv[1] == '--runner':
    _runner(sys.argv[2], sys.argv[3])
