# make run   builds what the run needs and runs the system's main job (the server with the simulator)
# make test  builds everything and runs the whole suite, plain and under ASan+UBSan
# make fuzz  builds the fuzz targets with clang and runs each for SECONDS (default 60)
# make tsan  builds everything with ThreadSanitizer and runs the whole suite under it
# make soak  runs the many-clients churn test for SOAK_SECONDS (default 1800) against one server
#            (BUILD=build-asan: in the sanitizer tree)
JOBS ?= $(shell nproc)
# Tests wait for processes, windows and timers much of their time: with one and a half per
# core the cores stood idle two fifths of the sanitizer suite; with two and a half, about a
# seventh. Past four more than the cores, the tests that compute (the compiles) share the cores
# too thinly: on 8 cores, 20 at once took longer than 12 and held some tests past their bound.
TEST_JOBS ?= $(shell j=$$(expr $(JOBS) \* 5 / 2); m=$$(expr $(JOBS) + 4); [ $$j -lt $$m ] && echo $$j || echo $$m)
# The race detector's processes compute several times as much: fewer at once.
TSAN_TEST_JOBS ?= $(shell expr $(JOBS) \* 3 / 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Phase times of the last `make test` and its suites' longest tests, printed at its end
# (tools/build/summary.sh, beside the budgets of tools/build/phase-budgets.txt).
TIMES := $(BUILD)/.phase-times
TABLES := $(BUILD)/.test-tables
START := $(BUILD)/.test-start
TIMED := ./tools/build/timed.sh $(TIMES)
# No single test may take longer than this many seconds as CTest measures it (the sanitizer
# suite's processes run about twice as slowly): a slow test fails the suite the day it is added
# (tools/build/test-times.sh). Generous, so that a busy machine does not trip it.
TEST_BOUND ?= 60
ASAN_TEST_BOUND ?= 120

FUZZ_BUILD ?= build-fuzz
TSAN_BUILD ?= build-tsan
# A report ends the process that met it: a test fails by its own report or by the report file
# of a process it started (platform/testing/sanitizer_reports.cpp).
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_OPTIONS_RUN := halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tools/build/tsan-suppressions.txt
SECONDS ?= 60
# The soak's bounds: its length, and the most client processes it starts.
SOAK_SECONDS ?= 1800
SOAK_CLIENTS ?= 5000

.PHONY: all deps configure build configure-asan build-asan test test-plain test-asan run-tests-plain run-tests-asan run docs clean bench-start times-start fuzz tsan soak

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
	@$(TIMED) configure-asan cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DKP_SANITIZE=ON -DKP_WERROR=ON

build-asan: configure-asan
	@$(TIMED) build-asan cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	@$(MAKE) --no-print-directory run-tests-plain

test-asan: build-asan
	@$(MAKE) --no-print-directory run-tests-asan

# A tree whose tests are not found fails rather than passes. The benchmarks' paced figures
# start in `make bench-start`, not here (label bench_full). CTEST_ARGS picks tests by hand
# (`make run-tests-plain CTEST_ARGS='-R Transport'`).
CTEST := ctest --no-tests=error --output-on-failure -j $(TEST_JOBS) -LE bench_full $(CTEST_ARGS)

# Each suite's test times go to a JUnit file; the suite fails when a test passed the bound,
# after CTest's own status (the first failure's status is the target's).
run-tests-plain:
	@./tools/build/seed-test-costs.sh $(BUILD)
	@rm -f $(BUILD)/Testing/times.xml; rc=0; \
	$(TIMED) tests $(CTEST) --test-dir $(BUILD) --output-junit $(abspath $(BUILD))/Testing/times.xml || rc=$$?; \
	./tools/build/test-times.sh plain $(BUILD)/Testing/times.xml $(TEST_BOUND) $(TABLES) || [ $$rc -ne 0 ] || rc=1; \
	exit $$rc

run-tests-asan:
	@./tools/build/seed-test-costs.sh $(ASAN_BUILD)
	@rm -f $(ASAN_BUILD)/Testing/times.xml; rc=0; \
	$(SANITIZER_ENV) \
	  $(TIMED) tests-asan $(CTEST) --test-dir $(ASAN_BUILD) --output-junit $(abspath $(ASAN_BUILD))/Testing/times.xml || rc=$$?; \
	./tools/build/test-times.sh sanitizer $(ASAN_BUILD)/Testing/times.xml $(ASAN_TEST_BOUND) $(TABLES) || [ $$rc -ne 0 ] || rc=1; \
	exit $$rc

times-start:
	@mkdir -p $(BUILD) && rm -f $(TIMES) $(TABLES) && date +%s%N >$(START)

# The plain suite's tests leave the cores idle while they wait for processes and windows; the
# sanitizer build runs beside them in that idle time only, then goes on alone at normal
# priority once they end (its output shows then). Two builds never compete for the cores.
# The phase times are printed whether the phases passed or not; the first failure's status
# is make test's.
test: times-start
	@rc=0; \
	{ $(MAKE) --no-print-directory build configure-asan && \
	  ./tools/build/build-beside.sh $(TIMES) $(ASAN_BUILD) $(JOBS) -- $(MAKE) --no-print-directory run-tests-plain && \
	  $(MAKE) --no-print-directory run-tests-asan; } || rc=$$?; \
	./tools/build/summary.sh $(TIMES) $(TABLES) "$$(cat $(START))"; \
	exit $$rc

# Every benchmark program started for a tiny run, the paced figures `make test` leaves out too.
bench-start: build
	@ctest --test-dir $(BUILD) --no-tests=error --output-on-failure -j $(TEST_JOBS) -L 'bench_start|bench_full'

# Builds only what the run needs, then registers the system and runs the example client
# against the server and the simulator (tools/run/run-system.sh): the registry and the data
# stay under $(BUILD)/run, the simulator is found in $(BUILD)/Kavro/Shared/Bin. The first step
# that fails stops the run with a non-zero status and a line that names it.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target run_system
	@./tools/run/run-system.sh $(BUILD)/bin $(BUILD) $(BUILD)/run

# The Python package's documentation (docs/python and the reference pages the interface
# compiler writes from the type libraries), built as the suite's python.docs builds it, with
# every reference resolved and warnings as errors, and kept: $(BUILD)/docs/python/index.html.
docs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kavroqx_python_types
	@bash tests/python/build_docs.sh . $(BUILD) /usr/bin/python3 $(abspath $(BUILD))/docs/python

# Its own build tree with clang; the run's corpus grows in $(FUZZ_BUILD)/fuzz, the committed
# seeds and crash reproducers under tests/fuzz stay as they are.
fuzz:
	@./tools/install-deps.sh fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_FLAGS) -DKP_FUZZ=ON -DKP_WERROR=OFF
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@./tools/fuzz/run_fuzz_targets.sh $(FUZZ_BUILD) $(SECONDS)

# Beside `make test`, not inside it: the race detector slows every process several times over,
# so a test case's watchdog allows it nearly all of CTest's limit (180 s) rather than 90 s.
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_FLAGS) -DKP_TSAN=ON -DKP_WERROR=ON
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@TSAN_OPTIONS=$(TSAN_OPTIONS_RUN) KAVRO_TEST_WATCHDOG_SEC=170 $(CTEST) -j $(TSAN_TEST_JOBS) --test-dir $(TSAN_BUILD)

# The churn test of the suite, longer: client processes started, killed and replaced against
# one server, over local sockets only, until SOAK_SECONDS have passed or SOAK_CLIENTS clients
# were started. It prints its seed (KAVRO_CHURN_SEED=<seed> replays a run) and its figures.
# The sanitizer tree (BUILD=$(ASAN_BUILD)) is configured as such, so a soak there, even in a new
# clone, runs the sanitized programs, with the options of the sanitizer suite.
SOAK_SANITIZED := $(filter $(ASAN_BUILD),$(BUILD))
soak: $(if $(SOAK_SANITIZED),configure-asan,configure)
	@cmake --build $(BUILD) -j $(JOBS) --target test_integration_churn
	@$(if $(SOAK_SANITIZED),$(SANITIZER_ENV) LSAN_OPTIONS=intercept_tls_get_addr=0) KAVRO_CHURN_SECONDS=$(SOAK_SECONDS) KAVRO_CHURN_CLIENTS=$(SOAK_CLIENTS) \
	  KAVRO_TEST_WATCHDOG_SEC=$$(( $(SOAK_SECONDS) + 600 )) KAVRO_TEST_BIN_DIR=$(CURDIR)/$(BUILD)/bin \
	  $(BUILD)/bin/test_integration_churn --gtest_filter='ManyClients.*'

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(TSAN_BUILD)
