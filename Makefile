# make run   builds and runs the system's main job (the server with the simulator)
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

# The run keeps its registry and data under the build tree, and the simulator is found in the
# build tree's install folder ($(BUILD)/Kavro/Shared/Bin).
RUN_DIR = $(abspath $(BUILD))
RUN_ENV = KAVRO_PROGRAM_FILES=$(RUN_DIR) KAVRO_REGISTRY_DIR=$(RUN_DIR)/run/registry \
  KAVRO_APPDATA_DIR=$(RUN_DIR)/run/data KAVRO_CALL_TIMEOUT_MS=60000
RUN_LOG_DIR = $(RUN_DIR)/run/data/Kavro/Shared/Data

# Registers the system (the helper runs "KavroQxS /RegServer"), then the example client
# starts the server, talks to the simulator and lets go; the server ends and the tail of its
# log is printed. A failed step is printed and the run goes on.
run: build
	@$(RUN_ENV) KAVRO_DEBUG_OUTPUT=stderr $(BUILD)/bin/regsvr32 $(BUILD)/bin/libQxReg.so \
	  || echo "make run: registering the system failed (see above); the run goes on."
	@$(RUN_ENV) $(BUILD)/bin/regsvr32 $(BUILD)/bin/libFotelyn.so \
	  || echo "make run: registering the intensity library failed (see above); the run goes on."
	@$(RUN_ENV) $(BUILD)/bin/kavroqx_example || echo "make run: the example client failed (see above)."
	@log=""; for i in $$(seq 100); do \
	  log=$$(ls -t $(RUN_LOG_DIR)/debugQx_*.txt 2>/dev/null | head -n 1); \
	  if [ -n "$$log" ] && tail -n 1 "$$log" | grep -q "DoDED Terminate"; then break; fi; sleep 0.1; done; \
	 if [ -n "$$log" ]; then echo "make run: the server's log $$log ends:"; tail -n 12 "$$log"; \
	 else echo "make run: the server wrote no log."; fi

# Its own build tree with clang; the run's corpus grows in $(FUZZ_BUILD)/fuzz, the committed
# seeds and crash reproducers under tests/fuzz stay as they are.
fuzz:
	@./tools/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DKP_FUZZ=ON -DKP_WERROR=OFF
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@./tools/fuzz/run_fuzz_targets.sh $(FUZZ_BUILD) $(SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
