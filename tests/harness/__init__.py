"""What every suite that drives the real agent shares: the agent and its
backend (agent), the pages' steps (pages, dashboard_steps), windows
(windows), session fixtures (fixtures), a screen locker (screen_saver),
notification servers and the processes' accounting (procfs). Importable as
`harness.*` with tests/ on the path: pytest.ini puts it there for pytest,
and the runner scripts set PYTHONPATH for plain scripts."""
