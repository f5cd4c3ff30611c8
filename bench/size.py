"""size: the stripped kelvo-time executable and the embedded interface files
at the Brotli quality the embedding tool uses (the highest)."""
import os
import subprocess
import tempfile

from common import AGENT, WEB_DIST, save

GOAL_EXE_KB, GOAL_UI_KB = 1.5 * 1024, 60


def stripped_size(path):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "kelvo-time")
        subprocess.run(["strip", "--strip-all", "-o", out, path], check=True)
        return os.path.getsize(out)


def brotli_size(path):
    data = subprocess.run(["brotli", "-c", "-q", "11", path], check=True, capture_output=True).stdout
    return len(data)


def main():
    files = {}
    for root, _, names in os.walk(WEB_DIST):
        for name in sorted(names):
            path = os.path.join(root, name)
            rel = os.path.relpath(path, WEB_DIST)
            files[rel] = {"raw": os.path.getsize(path), "brotli": brotli_size(path)}
    exe = {"unstripped": os.path.getsize(AGENT), "stripped": stripped_size(AGENT)}
    ui_total = sum(f["brotli"] for f in files.values())
    for rel, f in files.items():
        print(f"{rel}: {f['raw']} B raw, {f['brotli']} B Brotli")
    print(f"kelvo-time: {exe['stripped']} B stripped ({exe['unstripped']} B as built)")
    print(f"interface: {ui_total} B Brotli in {len(files)} files")
    save("size", {
        "executable_stripped_kb": exe["stripped"] / 1024, "executable_built_kb": exe["unstripped"] / 1024,
        "interface_brotli_kb": ui_total / 1024, "files": files,
        "goal": f"executable <= {GOAL_EXE_KB:.0f} KB; interface <= {GOAL_UI_KB} KB Brotli",
        "met": exe["stripped"] <= GOAL_EXE_KB * 1024 and ui_total <= GOAL_UI_KB * 1024,
    })


if __name__ == "__main__":
    main()
