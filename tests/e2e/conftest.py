from harness.fixtures import agent, backend, devserver, dunst, fresh_data, screen_saver, window_manager  # noqa: F401 (fixtures)
