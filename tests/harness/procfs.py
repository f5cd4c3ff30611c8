"""The agent's processes as /proc sees them: its tree (WebKit's web and
network processes are its children), their memory and CPU time."""
import os

CLK_TCK = os.sysconf("SC_CLK_TCK")


def _children_map():
    kids = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        kids.setdefault(ppid, []).append(int(entry))
    return kids


def tree(root):
    """The root process and all its descendants (WebKit's web and network processes)."""
    kids, found, todo = _children_map(), [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(kids.get(pid, []))
    return found


def _smaps_kb(pids, field):
    """One smaps_rollup field summed over the processes (those gone meanwhile count 0)."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += sum(int(line.split()[1]) for line in f if line.startswith(field))
        except OSError:
            pass
    return total


def pss_kb(pids):
    return _smaps_kb(pids, "Pss:")


def private_dirty_kb(pids):
    """Pages the processes wrote and share with no one (heaps, stacks, caches): what a leak
    grows. Unlike PSS, and unlike private clean pages of libraries, it does not move when
    an unrelated process mapping the same libraries starts or ends."""
    return _smaps_kb(pids, "Private_Dirty:")


def cpu_seconds(pids):
    """User and system time of the processes, with that of their reaped children."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += sum(int(x) for x in fields[11:15])
        except OSError:
            pass
    return total / CLK_TCK


def thread_switches(pids):
    """Context switches (voluntary + involuntary) of every thread of the
    processes, each a wake-up of a CPU: {(pid, tid): (process name, thread
    name, switches)}. Threads gone meanwhile are left out."""
    out = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                process = f.read().strip()
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/comm") as f:
                    name = f.read().strip()
                with open(f"/proc/{pid}/task/{tid}/status") as f:
                    switches = sum(int(line.split()[1]) for line in f if line.split(":")[0].endswith("ctxt_switches"))
            except (OSError, ValueError, IndexError):
                continue
            out[(pid, int(tid))] = (process, name, switches)
    return out
