"""What the side-by-side scripts of bench/ share: reading a program's CPU and
memory from /proc, finding the optimised build's programs, a private D-Bus
session bus, btop in a pseudo-terminal, and stopping what they started."""

import glob
import os
import pty
import select
import signal
import subprocess
import sys
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """Own CPU and that of waited-for children, in seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime, stime, cutime, cstime are fields 14-17 of the line, 12-15 after the name.
    own = (int(fields[11]) + int(fields[12])) / TICK
    children = (int(fields[13]) + int(fields[14])) / TICK
    return own, children


def status_kib(pid, key):
    """A field of /proc/PID/status in KiB (VmHWM, VmRSS), 0 when missing."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def reset_peak(pid):
    """Starts the peak RSS (VmHWM) of `pid` afresh from its current RSS; False
    when the kernel does not let us."""
    try:
        with open(f"/proc/{pid}/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def process_count():
    return len([name for name in os.listdir("/proc") if name.isdigit()])


def release_folders():
    folders = []
    for cache in glob.glob(os.path.join(ROOT, "build", "*", "CMakeCache.txt")):
        with open(cache) as f:
            if "CMAKE_BUILD_TYPE:STRING=Release" in f.read():
                folders.append(os.path.dirname(cache))
    return folders


def find_program(relative):
    """The newest `relative` (such as Tavrick/Tavrick) of an optimised build folder."""
    found = [os.path.join(folder, relative) for folder in release_folders()]
    found = [path for path in found if os.access(path, os.X_OK)]
    return max(found, key=os.path.getmtime) if found else None


def start_bus(folder):
    """A private D-Bus session bus with its socket in `folder`: (process, address)."""
    socket = os.path.join(folder, "bus")
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--nosyslog",
                               f"--address=unix:path={socket}", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=open(os.path.join(folder, "bus.log"), "w"),
                              text=True)
    address = daemon.stdout.readline().strip()
    if not address:
        daemon.kill()
        sys.exit("dbus-daemon did not start")
    return daemon, address


def start_btop(home, configuration=None):
    """btop in a pseudo-terminal of 200x50 with `home` as its home and
    configuration folder (and `configuration` as its btop.conf when given);
    what it draws is read and dropped, so that it never blocks. Its pid."""
    if configuration is not None:
        os.makedirs(os.path.join(home, "btop"), exist_ok=True)
        with open(os.path.join(home, "btop", "btop.conf"), "w") as f:
            f.write(configuration)
    environment = dict(os.environ, XDG_CONFIG_HOME=home, HOME=home, TERM="xterm-256color",
                       LANG="C.UTF-8", LC_ALL="C.UTF-8", COLUMNS="200", LINES="50")
    pid, master = pty.fork()
    if pid == 0:
        import fcntl
        import struct
        import termios
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 200, 0, 0))
        os.execvpe("btop", ["btop", "--utf-force"], environment)

    def drain():
        while True:
            ready, _, _ = select.select([master], [], [], 0.5)
            if ready:
                try:
                    if not os.read(master, 65536):
                        return
                except OSError:
                    return

    threading.Thread(target=drain, daemon=True).start()
    return pid


def stop(process):
    """Ends a Popen or a forked pid politely, then firmly; None is allowed."""
    if process is None:
        return
    if isinstance(process, int):
        try:
            os.kill(process, signal.SIGTERM)
            os.waitpid(process, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        return
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
