"""The day runs in the end-to-end suites' setting: a window manager, and each
run a fresh installation."""
from harness.fixtures import fresh_data, window_manager  # noqa: F401 (fixtures)
