# make run   installs what is missing, builds the program, starts it
# make test  installs what is missing, builds the tests and the programs
#            they run, runs every test (and the AddressSanitizer,
#            ThreadSanitizer and RealtimeSanitizer trees' labelled tests;
#            the fuzz targets there replay their seeds and regression
#            inputs, and the RealtimeSanitizer tree, built by clang,
#            compiles their sources too)
# make fuzz  builds the fuzz tree and runs every fuzz target for
#            FUZZ_SECONDS (default 60) each, FUZZ_JOBS at a time
.PHONY: all deps build run test test-main test-asan test-tsan test-rtsan fuzz clean

BUILD   ?= build
JOBS    ?= $(shell nproc)
export CCACHE_BASEDIR   := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_DIR       ?= $(HOME)/.cache/ccache
export CCACHE_MAXSIZE   ?= 5G
# rcc writes each file's modification time into the resource source; a
# fresh clone's new times would make every resource a compiler-cache miss.
export QT_RCC_SOURCE_DATE_OVERRIDE := 1

CMAKE_FLAGS = -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
# The sanitizer trees keep line tables only: their reports still name file
# and line, and objects half the size compile, cache and link faster.
SAN_FLAGS   = $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: | deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, with what it loads when it runs (its sound modules,
# the factory files and drum sounds it stages): a first `make run` leaves
# the tools, tests and benchmarks to `make build` and `make test`, whose
# tree it shares, so a `make run` after either rebuilds nothing.
run: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target orvato
	$(BUILD)/bin/orvato

# Each test program runs whole, its cases in a shuffled order, so a case
# that needs another's leftovers, or is upset by them, fails here; `ctest`
# in $(BUILD) runs every case alone. Only what these runs start is built
# (the test programs and the programs they run): `make build` builds the
# benchmarks too, and the fuzz targets, which test-asan builds and runs.
test-main: deps $(BUILD)/build.ninja
	@cmake --build $(BUILD) -j $(JOBS) --target whole_run_programs
	cd $(BUILD)/whole-runs && ctest --output-on-failure -j $(JOBS) -LE jack
	cd $(BUILD)/whole-runs && ctest --output-on-failure -L jack

$(BUILD)-asan/build.ninja: | deps
	@cmake -S . -B $(BUILD)-asan $(SAN_FLAGS) \
	  -DORVATO_SANITIZER=address -DORVATO_ONLY_LABEL=asan >/dev/null

# The sanitizer trees run their programs whole too, each long one in
# shuffled parts that ctest runs side by side (ORVATO_CASES_PER_SHARD);
# `ctest` in $(BUILD)-asan, -tsan or -rtsan still runs every case alone.
test-asan: deps $(BUILD)-asan/build.ninja
	@cmake --build $(BUILD)-asan -j $(JOBS) --target labelled_tests
	cd $(BUILD)-asan/whole-runs && ctest --output-on-failure -j $(JOBS) -L asan --no-tests=ignore

$(BUILD)-tsan/build.ninja: | deps
	@cmake -S . -B $(BUILD)-tsan $(SAN_FLAGS) \
	  -DORVATO_SANITIZER=thread -DORVATO_ONLY_LABEL=tsan >/dev/null

test-tsan: deps $(BUILD)-tsan/build.ninja
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target labelled_tests
	cd $(BUILD)-tsan/whole-runs && ctest --output-on-failure -j $(JOBS) -L tsan --no-tests=ignore

# The real-time tree: clang's RealtimeSanitizer fails a test whenever a
# function marked DJ_NONBLOCKING locks, waits, allocates, frees or makes a
# blocking system call.
$(BUILD)-rtsan/build.ninja: | deps
	@cmake -S . -B $(BUILD)-rtsan $(SAN_FLAGS) \
	  -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
	  -DORVATO_SANITIZER=realtime -DORVATO_ONLY_LABEL=rtsan >/dev/null

test-rtsan: deps $(BUILD)-rtsan/build.ninja
	@cmake --build $(BUILD)-rtsan -j $(JOBS) --target labelled_tests
	cd $(BUILD)-rtsan/whole-runs && ctest --output-on-failure -j $(JOBS) -L rtsan -LE jack --no-tests=ignore
	cd $(BUILD)-rtsan/whole-runs && ctest --output-on-failure -L rtsan -L jack --no-tests=ignore

# The fuzz tree: clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer; builds only the fuzz targets.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= $(JOBS)
$(BUILD)-fuzz/build.ninja: | deps
	@cmake -S . -B $(BUILD)-fuzz $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang-22 -DCMAKE_CXX_COMPILER=clang++-22 \
	  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
	  -DORVATO_SANITIZER=address,undefined -DORVATO_FUZZ=ON -DORVATO_ONLY_LABEL=fuzz >/dev/null

fuzz: deps $(BUILD)-fuzz/build.ninja
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	@scripts/run-fuzzers $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

test: test-main test-asan test-tsan test-rtsan

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-rtsan $(BUILD)-fuzz
