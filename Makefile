# The two entry points: `make run` and `make test`. Both set up everything
# they need themselves (scripts/bootstrap).
BUILD ?= build
JOBS ?= 2

.PHONY: all bootstrap configure build build-app run show check test bench stress dist clean

# One compiler cache for every build, whatever HOME the test sessions give.
export CCACHE_DIR ?= $(HOME)/.cache/ccache

all: build

bootstrap:
	@scripts/bootstrap

# build/ is the development and test build: automation compiled in (active only
# with --automation) and the test-only update overrides; releases use `make dist`.
configure: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -Wno-dev -DKELVO_TEST_BUILD=ON -DKELVO_AUTOMATION=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j$(JOBS)

# Only what `make run` runs: the agent and the reference backend, no test programs.
build-app: configure
	@cmake --build $(BUILD) --target kelvo-time kelvo-devserver -j$(JOBS)

run: build-app
	@scripts/run-agent $(BUILD)

# Brings the window of the agent that `make run` started forward, in its own
# display and session bus.
show:
	@scripts/run-agent --show $(BUILD)

# The quick tier for the edit-build-test loop: native suites and Vitest, a few
# minutes. `make test` is the whole truth and what CI runs.
check: build
	@scripts/run-tests --quick $(BUILD)

test: build
	@scripts/run-tests $(BUILD)

# Release files in dist/: the per-user archive (also the self-update archive)
# from a release build, and the .deb from a second one without the self-update
# (the package manager updates it). Both are checked by the distribution's
# checkers (desktop-file-validate, appstreamcli, lintian); an error fails.
# Pass the release settings on the command line; the build dirs' caches keep
# them for the next run:
#   make dist KELVO_UPDATE_ENDPOINT=https://… KELVO_UPDATE_PUBKEY=… KELVO_WEB_ENV_FILE=…
# Without interface settings (KELVO_WEB_ENV_FILE or web/.env) it refuses to
# build, unless KELVO_ALLOW_DEV_SETTINGS=1 is given for this run: that one is
# never kept.
DIST_BUILD ?= build-dist
DIST_SETTINGS = KELVO_UPDATE_ENDPOINT KELVO_UPDATE_PUBKEY KELVO_WEB_ENV_FILE KELVO_APP_ID KELVO_AUTHOR \
	KELVO_MAINTAINER KELVO_PLATFORM_NAME KELVO_VERSION_OVERRIDE
DIST_CONFIGURE = cmake -S . -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DKELVO_AUTOMATION=OFF \
	-DKELVO_TEST_BUILD=OFF -DKELVO_BUILD_TESTS=OFF -DKELVO_DIST_DIR=$(CURDIR)/dist \
	"-DKELVO_ALLOW_DEV_SETTINGS=$(or $(KELVO_ALLOW_DEV_SETTINGS),0)" \
	$(foreach v,$(DIST_SETTINGS),$(if $(filter command line environment,$(origin $(v))),"-D$(v)=$($(v))"))
dist: bootstrap
	@$(DIST_CONFIGURE) -B $(DIST_BUILD) -DKELVO_SELF_UPDATE=ON >/dev/null
	@grep -q '^KELVO_UPDATE_PUBKEY:STRING=.' $(DIST_BUILD)/CMakeCache.txt || \
		echo "dist: warning: no KELVO_UPDATE_PUBKEY, this release can never update itself"
	@cmake --build $(DIST_BUILD) --target dist-archive -j$(JOBS)
	@$(DIST_CONFIGURE) -B $(DIST_BUILD)-deb -DKELVO_SELF_UPDATE=OFF >/dev/null
	@cmake --build $(DIST_BUILD)-deb --target dist-deb -j$(JOBS)

# Benchmarks (bench/run-all, about 30 minutes; not part of `make test`): a
# Release build of its own on its own devserver port; writes bench/REPORT.md.
BENCH_BUILD ?= build-bench
BENCH_PORT ?= 47614
BENCH_ENV ?= /tmp/kelvo-env-bench
SOAK_MINUTES ?= 10

bench: bootstrap
	@sed 's/127\.0\.0\.1:47600/127.0.0.1:$(BENCH_PORT)/g' config/dev.env > $(BENCH_ENV)
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DKELVO_TEST_BUILD=ON -DKELVO_AUTOMATION=ON \
		-DKELVO_WEB_ENV_FILE=$(BENCH_ENV) >/dev/null
	@cmake --build $(BENCH_BUILD) --target kelvo-time kelvo-devserver -j$(JOBS)
	@KELVO_DEVSERVER_PORT=$(BENCH_PORT) SOAK_MINUTES=$(SOAK_MINUTES) bench/run-all $(BENCH_BUILD)

# The reliability suite's long run: 10 000 outbox kills, 20 min per fuzz
# target, 10 000 punches and stops under faults (tests/reliability/run-suite);
# then five working days back to back, faults drawn from a printed seed.
stress: build
	@tests/reliability/run-suite stress $(BUILD)
	@tests/day/run-day stress $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
