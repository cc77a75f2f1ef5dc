# Two commands: `make run` and `make test`.
BUILD_DIR ?= build
RELEASE_DIR ?= build-release
JOBS ?= $(shell nproc)

.PHONY: run test
.PHONY: _deps _build

_deps:
	@bash scripts/install-deps.sh

_build: _deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNOLU_WERROR=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Builds only what it runs (no test programs).
run: _deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target nolu_run
	@bash scripts/run.sh $(BUILD_DIR)

test: _build
	@bash scripts/test.sh $(BUILD_DIR)

# The optimised build (RelWithDebInfo), tests and benchmarks included; CI
# builds it beside the Debug one that `make test` runs; in both, a compiler
# warning is an error.
.PHONY: build-release
build-release: _deps
	@cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLU_WERROR=ON >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)
