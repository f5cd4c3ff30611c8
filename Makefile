# The two entry points: `make run` and `make test`. Both set up everything
# they need themselves (scripts/bootstrap).
BUILD ?= build
JOBS ?= 2

.PHONY: all bootstrap build run test bench stress dist clean

all: build

bootstrap:
	@scripts/bootstrap

# build/ is the development and test build: automation compiled in (active only
# with --automation) and the test-only update overrides; releases use `make dist`.
build: bootstrap
	@cmake -S . -B $(BUILD) -G Ninja -Wno-dev -DKELVO_TEST_BUILD=ON >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@scripts/run-agent $(BUILD)

test: build
	@scripts/run-tests $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
