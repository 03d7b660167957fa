# `make run`: install what is missing, build, run the program.
# `make test`: install what is missing, build with sanitizers, run every test; then the
# pixel and exact-number tests again from an optimized build (build/opt, only their programs),
# and the thread tests again under ThreadSanitizer (build/tsan).
# `make bench`: build and run every benchmark under bench/ (README: Benchmarks).
# `make fuzz`: build the libFuzzer targets with clang 16 or later (README: Fuzzing).
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: run test bench fuzz deps build clean

deps:
	@tools/setup-deps

build: deps
	@[ -f build/release/CMakeCache.txt ] || cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target velloran_main

run: build
	build/release/agent/velloran

test: deps
	@[ -f build/test/CMakeCache.txt ] || cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVELLORAN_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) -LE case --output-log ctest.log
	@[ -f build/opt/CMakeCache.txt ] || cmake -S . -B build/opt $(GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVELLORAN_EXACT_PASS=ON
	cmake --build build/opt -j $(JOBS) --target exact_tests
	cd build/opt && ctest --output-on-failure -j $(JOBS) -L exact --output-log ctest.log
	@[ -f build/tsan/CMakeCache.txt ] || cmake -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DVELLORAN_TSAN=ON
	cmake --build build/tsan -j $(JOBS) --target thread_tests
	cd build/tsan && ctest --output-on-failure -j $(JOBS) -LE case -L threads --output-log ctest.log

bench: deps
	@[ -f build/bench/CMakeCache.txt ] || cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TESTS=OFF -DVELLORAN_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*_bench; do echo "== $$b"; $$b; done

FUZZ_CXX ?= $(firstword $(foreach c,clang++-19 clang++-18 clang++-17 clang++-16,$(shell command -v $(c))))
fuzz: deps
	@[ -n "$(FUZZ_CXX)" ] || { echo "make fuzz needs clang++ 16 or later: apt-get install clang-16"; exit 1; }
	@[ -f build/fuzz/CMakeCache.txt ] || cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DVELLORAN_TESTS=OFF -DVELLORAN_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzzers

clean:
	rm -rf build
