# make run   builds and runs the system's main job (the server with the simulator)
# make test  builds everything and runs the whole suite, plain and under ASan+UBSan
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Phase times of the last `make test`, printed at its end.
TIMES := $(BUILD)/.phase-times
TIMED := ./tools/build/timed.sh $(TIMES)

.PHONY: all deps configure build configure-asan build-asan test test-plain test-asan run clean times-start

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

# Registers the system first; a failed step is printed and the run goes on.
run: build
	@KAVRO_DEBUG_OUTPUT=stderr $(BUILD)/bin/regsvr32 $(BUILD)/bin/libQxReg.so \
	  || echo "make run: registering the system failed (see above); the run goes on."
	@$(BUILD)/bin/regsvr32 $(BUILD)/bin/libFotelyn.so \
	  || echo "make run: registering the intensity library failed (see above); the run goes on."
	@if [ -x $(BUILD)/bin/KavroQxS ]; then $(BUILD)/bin/KavroQxS; \
	 else echo "The server program is not part of this build yet; everything else is built."; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
