# `make run`: install what is missing, build, run the program.
# `make test`: install what is missing, build with sanitizers, run every test.
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: run test bench deps build clean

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
	cd build/test && ctest --output-on-failure -j $(JOBS) --output-log ctest.log

bench: deps
	@[ -f build/bench/CMakeCache.txt ] || cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TESTS=OFF -DVELLORAN_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build
