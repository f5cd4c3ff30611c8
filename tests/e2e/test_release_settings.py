"""A release is never built against the development settings (config/dev.env: plain HTTP to the
reference backend on loopback) unless that is asked for, neither by `make dist` nor by a release
configured with cmake directly. Test builds take them as ever (every other suite runs one)."""
import os
import subprocess

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "../.."))
DEV_ENV = os.path.join(ROOT, "config/dev.env")
REFUSAL = "This release would use the development settings"


def _env():
    """This process's environment without an allowance of its own or an enclosing make's flags."""
    return {k: v for k, v in os.environ.items()
            if k not in ("KELVO_ALLOW_DEV_SETTINGS", "KELVO_WEB_ENV_FILE", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


def _configure(build, *settings):
    return subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-Wno-dev", "-DCMAKE_BUILD_TYPE=Release",
                           "-DKELVO_BUILD_TESTS=OFF", *settings],
                          env=_env(), capture_output=True, text=True, timeout=120)


def test_a_release_with_the_development_settings_is_refused_unless_asked_for(tmp_path):
    build = str(tmp_path / "release")
    own = tmp_path / "release.env"
    own.write_text("KELVO_SUPABASE_URL=https://auth.example.test\nKELVO_SUPABASE_ANON_KEY=anon\n"
                   "KELVO_API_BASE_URL=https://erp.example.test/api/v1\n")
    ok = _configure(build, f"-DKELVO_WEB_ENV_FILE={own}")
    assert ok.returncode == 0, ok.stderr

    refused = _configure(build, f"-DKELVO_WEB_ENV_FILE={DEV_ENV}")
    assert refused.returncode != 0
    assert REFUSAL in " ".join(refused.stderr.split())
    assert "KELVO_ALLOW_DEV_SETTINGS=1" in refused.stderr

    allowed = _configure(build, f"-DKELVO_WEB_ENV_FILE={DEV_ENV}", "-DKELVO_ALLOW_DEV_SETTINGS=1")
    assert allowed.returncode == 0, allowed.stderr

    # make dist asks again every time: the allowance left in the build's cache does not count.
    dist = subprocess.run(["make", "-s", "dist", f"DIST_BUILD={build}", f"KELVO_WEB_ENV_FILE={DEV_ENV}"], cwd=ROOT,
                          env=_env(), capture_output=True, text=True, timeout=300)
    assert dist.returncode != 0
    assert REFUSAL in " ".join(dist.stderr.split())
    assert not os.path.exists(os.path.join(build, "web-dist")), "nothing was built"
