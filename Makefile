# Front door on a fresh Debian machine: each target installs what is missing
# (as root), configures and builds before doing its job.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

.PHONY: deps build test demo bench clean

deps:
	scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

demo: build
	scripts/demo.sh $(BUILD_DIR)

# Benchmarks are not part of the tests: timings belong to a quiet machine.
bench: build
	bench/ratios.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
