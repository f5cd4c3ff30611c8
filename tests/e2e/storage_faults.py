"""Storage the way it goes wrong on a person's computer: the agent's data
folder, damaged files in it, and a small tmpfs over it in a private mount
namespace that a test fills up."""
import errno
import os

from harness.agent import APP_ID


def data_dir():
    base = os.path.expanduser(os.environ.get("XDG_DATA_HOME", "~/.local/share"))
    return os.path.join(base, APP_ID)


def full_disk_launcher(folder, size="300k", fill_now=False):
    """A command prefix that runs the rest in a private mount namespace with a
    tmpfs of `size` over `folder`; with `fill_now`, filled before the rest starts."""
    fill = 'head -c 100M /dev/zero > "$1/filler" 2>/dev/null;' if fill_now else ""
    script = f'mkdir -p "$1" && mount -t tmpfs -o size={size},mode=0700 kelvo-small "$1" || exit 97; {fill} shift; exec "$@"'
    return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, "sh", folder]


def inside(pid, path):
    """`path` as the process `pid` sees it, in its own mount namespace."""
    return f"/proc/{pid}/root{path}"


def fill_up(path):
    """Writes to `path` until the file system has no space left; returns the bytes written."""
    written = 0
    chunk = b"\0" * 4096
    with open(path, "wb", buffering=0) as f:
        while True:
            try:
                written += f.write(chunk)
            except OSError as full:
                assert full.errno == errno.ENOSPC, full
                return written
