"""Running the two builds for the conformance runner: the Windows build under
Wine and the native build, each with its output in files, a watchdog that
ends a run that stops making progress, and the rule for Wine start failures.

Output goes into files, not pipes: Wine's service processes inherit the
descriptors and outlive the program, so a pipe would not end before they do.

Wine start failures. Wine sometimes fails to start a program at all (seen
twice: status 1 after 0.02 to 0.04 s, nothing written). Such a run is told
apart from a difference by Wine's own standard error, which goes to a file:
a run that ends with a status other than 0 and whose standard error holds a
line of Wine's loader or server ("wine: ...", "wine client error",
"wineserver: ...") failed to start, unless those lines report an unhandled
exception, which is a crash of our program (whose buffered output may be
lost too). So did a run that ended with a status other than 0 having
written nothing at all, since neither program ends so. A run that
failed to start is retried once, and the output says so; a second failure
ends the step with WineStartFailure, whose message names Wine.
"""
import os
import re
import signal
import subprocess
import time

WINE = "/usr/lib/wine/wine64"
WINE_LINE = re.compile(r"^(wine: |wine client error|wineserver: |err:)", re.M)
CRASH_LINE = re.compile(r"Unhandled (exception|page fault)|starting debugger")
POLL_SECONDS = 0.2


class WineStartFailure(Exception):
    pass


def wine_env(prefix):
    return dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")


def start_failed(status, stdout, stderr_text):
    """Whether a run under Wine failed to start the program (see above)."""
    if status == 0 or CRASH_LINE.search(stderr_text) is not None:
        return False
    if WINE_LINE.search(stderr_text) is not None:
        return True
    # Nothing written at all: both programs write something on every path
    # that ends with another status than 0, so the program never ran.
    return not stdout and not stderr_text.strip()


class Run:
    """One finished (or ended) run: status (None when the watchdog ended
    it), seconds, standard output (bytes), standard error (text), and the
    last progress state that the watchdog saw."""

    def __init__(self, status, seconds, stdout, stderr, state=None):
        self.status, self.seconds, self.stdout, self.stderr = status, seconds, stdout, stderr
        self.state = state

    @property
    def timed_out(self):
        return self.status is None


def cpu_seconds(pid):
    """The processor time (user and system) that process `pid` has used."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def open_files(pid):
    """The paths of the files that process `pid` holds open."""
    out = []
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return out
    for fd in fds:
        try:
            out.append(os.readlink("/proc/%d/fd/%s" % (pid, fd)))
        except OSError:
            pass
    return out


def run_watched(cmd, cwd, env, out_path, err_path, limit, progress=None, cpu_limit=None):
    """Runs `cmd` with its standard output and error in files, under a
    watchdog that kills its process group when it stops making progress:
    when `progress(pid)` has not changed for `limit` seconds, or, with
    `cpu_limit(state)`, when the process has used that much processor time
    since the state last changed. Processor time does not grow while a busy
    machine keeps the process waiting, so the second limit holds on a shared
    machine too. Both only guard against hangs."""
    started = time.monotonic()
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=True)
        state = progress(proc.pid) if progress else None
        changed_at, cpu_at = started, 0.0
        while True:
            try:
                status = proc.wait(timeout=POLL_SECONDS)
                break
            except subprocess.TimeoutExpired:
                pass
            now, cpu = time.monotonic(), cpu_seconds(proc.pid)
            if progress:
                seen = progress(proc.pid)
                if seen != state:
                    state, changed_at, cpu_at = seen, now, cpu
            if now - changed_at > limit or (cpu_limit and cpu - cpu_at > cpu_limit(state)):
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                status = None
                break
    seconds = time.monotonic() - started
    with open(out_path, "rb") as f:
        stdout = f.read()
    with open(err_path, "rb") as f:
        stderr = f.read().decode("utf-8", "replace")
    return Run(status, seconds, stdout, stderr, state)


def run_windows(exe, args, cwd, prefix, out_path, limit, progress=None, cpu_limit=None, label=""):
    """Runs the Windows build under Wine with the start-failure rule."""
    err_path = out_path[:-4] + ".err" if out_path.endswith(".out") else out_path + ".err"
    cmd = [WINE, exe] + list(args)
    for attempt in (1, 2):
        run = run_watched(cmd, cwd, wine_env(prefix), out_path, err_path, limit, progress, cpu_limit)
        if run.timed_out or not start_failed(run.status, run.stdout, run.stderr):
            return run
        first = run.stderr.strip().splitlines()[0] if run.stderr.strip() else ""
        if attempt == 1:
            print("conformance: Wine did not start the Windows build%s (status %s: %s); retrying once"
                  % (" (" + label + ")" if label else "", run.status, first), flush=True)
    raise WineStartFailure("Wine did not start the Windows build%s twice in a row (status %s: %s; "
                           "Wine's standard error is in %s)"
                           % (" (" + label + ")" if label else "", run.status, first, err_path))


def run_native(exe, args, cwd, out_path, limit, progress=None):
    """Runs the native build; its standard error joins its output, where
    anything would show as a difference."""
    err_path = out_path[:-4] + ".err" if out_path.endswith(".out") else out_path + ".err"
    run = run_watched([exe] + list(args), cwd, dict(os.environ), out_path, err_path, limit, progress)
    if run.stderr:
        run.stdout += run.stderr.encode("utf-8")
    return run
