# Thin wrapper around CMake and CTest.
#   make run [ARGS="..."]   build, then start the firmware here
#   make test               build, then run every test
#   make test-san           every test against the firmware built with AddressSanitizer and
#                           UndefinedBehaviorSanitizer (the same test objects, linked again in build/san)
#   make test-tsan          the host port's tests under ThreadSanitizer
#   make bench              build, then run every benchmark
#   make fuzz               build the fuzz targets (fuzz/*_fuzz.cpp) in build-fuzz/ with clang

JOBS := $(shell nproc)
# Tests run two to a core: the end-to-end tests spend much of their time waiting on the
# firmware process in real time, which leaves a core idle at one test a core.
TEST_JOBS := $(shell echo $$(( $$(nproc) * 2 )))
# clang compiles the test programs three to four times faster than g++ (the sources build with both).
CXX_COMPILER := -DCMAKE_CXX_COMPILER=clang++
COMMA := ,

.PHONY: all setup build run test build-san test-san build-tsan test-tsan bench fuzz format clean

all: build

setup:
	@bash tools/setup.sh

# $(call configure,dir,cmake options)
define configure
	@if [ ! -f $(1)/build.ninja ]; then cmake -S . -B $(1) -G Ninja $(2); fi
	cmake --build $(1) -j $(JOBS)
endef

build: setup
	$(call configure,build,$(CXX_COMPILER) -DCTPFW_SANITIZE= -DCTPFW_BENCH=ON)

run: build
	@if [ ! -x build/ctpfw ]; then echo "build/ctpfw was not built (no src/main.cpp)" >&2; exit 1; fi
	./build/ctpfw $(ARGS)

test: build
	ctest --test-dir build --output-on-failure -j $(TEST_JOBS) -LE '^san-' -E '_san_NOT_BUILT$$'

# The sanitised set lives in the same tree, so the test objects are compiled once for both.
build-san: setup
	$(call configure,build,$(CXX_COMPILER) -DCTPFW_SANITIZE= -DCTPFW_BENCH=ON)
	@grep -q '^CTPFW_SAN_TESTS:BOOL=ON' build/CMakeCache.txt || cmake build -DCTPFW_SAN_TESTS=ON
	cmake --build build -j $(JOBS) --target san

test-san: build-san
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir build/san --output-on-failure -j $(TEST_JOBS)

build-tsan: setup
	$(call configure,build-tsan,$(CXX_COMPILER) -DCTPFW_SANITIZE=thread -DCTPFW_BENCH=OFF)

test-tsan: build-tsan
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
		ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L host

bench: build
	@set -e; found=0; for b in build/bench_*; do \
		[ -x "$$b" ] || continue; found=1; echo "== $$b"; "$$b"; done; \
	[ $$found = 1 ] || echo "no benchmarks"

# Only the fuzz programs are built there; run one as build-fuzz/mop_fuzz <corpus folder>
# (console_fuzz works in a temporary directory of its own: give it an absolute corpus path).
fuzz: setup
	@if [ ! -f build-fuzz/build.ninja ]; then cmake -S . -B build-fuzz -G Ninja \
		$(CXX_COMPILER) -DCTPFW_FUZZ=ON -DCTPFW_SANITIZE= -DCTPFW_BENCH=OFF; fi
	cmake --build build-fuzz -j $(JOBS) --target fuzzers

format:
	@files=$$(find src tests bench fuzz -name '*.h' -o -name '*.cpp' 2>/dev/null); \
	[ -z "$$files" ] || clang-format -i $$files

clean:
	rm -rf build build-tsan build-fuzz
