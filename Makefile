# make run   builds what the run needs and runs the system's main job (the server with the simulator)
# make test  builds everything and runs the whole suite, plain and under ASan+UBSan
# make fuzz  builds the fuzz targets with clang and runs each for SECONDS (default 60)
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Phase times of the last `make test`, printed at its end.
TIMES := $(BUILD)/.phase-times
TIMED := ./tools/build/timed.sh $(TIMES)

FUZZ_BUILD ?= build-fuzz
SECONDS ?= 60

.PHONY: all deps configure build configure-asan build-asan test test-plain test-asan run clean times-start fuzz

all: build

# Installs what a fresh Debian machine lacks (needs root or sudo).
deps:
	@mkdir -p $(BUILD)
	@$(TIMED) deps ./tools/install-deps.sh

configure: deps
	@$(TIMED) configure cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	@$(TIMED) build cmake --build $(BUILD) -j $(JOBS)

configure-asan: deps
	@$(TIMED) configure-asan cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DKP_SANITIZE=ON -DKP_WERROR=OFF

build-asan: configure-asan
	@$(TIMED) build-asan cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	@$(TIMED) tests ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-asan: build-asan
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  $(TIMED) tests-asan ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

times-start:
	@mkdir -p $(BUILD) && rm -f $(TIMES)

# The sanitizer build runs after the plain suite, so both builds never compete for the cores.
test: times-start
	@$(MAKE) --no-print-directory test-plain
	@$(MAKE) --no-print-directory test-asan
	@echo "make test: wall time per phase"; cat $(TIMES)

# Builds only what the run needs, then registers the system and runs the example client
# against the server and the simulator (tools/run/run-system.sh): the registry and the data
# stay under $(BUILD)/run, the simulator is found in $(BUILD)/Kavro/Shared/Bin. The first step
# that fails stops the run with a non-zero status and a line that names it.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target run_system
	@./tools/run/run-system.sh $(BUILD)/bin $(BUILD) $(BUILD)/run

# Its own build tree with clang; the run's corpus grows in $(FUZZ_BUILD)/fuzz, the committed
# seeds and crash reproducers under tests/fuzz stay as they are.
fuzz:
	@./tools/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DKP_FUZZ=ON -DKP_WERROR=OFF
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@./tools/fuzz/run_fuzz_targets.sh $(FUZZ_BUILD) $(SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
