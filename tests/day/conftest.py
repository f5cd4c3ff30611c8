"""The day runs in the end-to-end suite's setting: its helpers on the path, and
its session fixtures (a window manager; each run a fresh installation)."""
import importlib.util
import os
import sys

HERE = os.path.dirname(__file__)
E2E = os.path.join(HERE, "../e2e")
sys.path.insert(0, HERE)
sys.path.insert(0, E2E)

_spec = importlib.util.spec_from_file_location("e2e_conftest", os.path.join(E2E, "conftest.py"))
_e2e = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_e2e)
window_manager = _e2e.window_manager
fresh_data = _e2e.fresh_data
