# make run   builds and runs the system's main job (the server with the simulator)
# make test  builds everything and runs the whole suite, plain and under ASan+UBSan
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps build build-asan test test-plain test-asan run clean

all: build

# Installs what a fresh Debian machine lacks (needs root or sudo).
deps:
	@./tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DKP_SANITIZE=ON -DKP_WERROR=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test-plain: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

test: test-plain test-asan

run: build
	@if [ -x $(BUILD)/bin/KavroQxS ]; then $(BUILD)/bin/KavroQxS; \
	 else echo "The server program is not part of this build yet; everything else is built."; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
