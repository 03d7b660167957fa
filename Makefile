# `make run`: install what is missing, build, run the program.
# `make test`: install what is missing, build with sanitizers, run every test; then the
# pixel and exact-number tests again from an optimized build (build/opt, only their programs),
# and the thread tests again under ThreadSanitizer (build/tsan).
# `make bench`: build and run every benchmark under bench/ (README: Benchmarks).
# `make fuzz`: build the libFuzzer targets with clang 16 or later (README: Fuzzing).
JOBS ?= $(shell nproc)
# The largest sanitized batches take up to 3.5 GB each to compile: no more compile jobs than
# the memory holds, however many cores there are.
MEMORY_JOBS := $(shell awk '/^MemTotal/ { n = int($$2 / 3500000); print (n < 1 ? 1 : n) }' /proc/meminfo)
BUILD_JOBS ?= $(shell j=$(JOBS); m=$(MEMORY_JOBS); echo $$(( j < m ? j : m )))
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: run test bench fuzz deps build clean

deps:
	@tools/setup-deps

build: deps
	@[ -f build/release/CMakeCache.txt ] || cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TESTS=OFF
	cmake --build build/release -j $(BUILD_JOBS) --target velloran_main

run: build
	build/release/agent/velloran

# The software rasterizer starts a thread per core in every test process that draws, and
# CTest runs a process per core: two threads each keep the cores busy without contention.
test: export LP_NUM_THREADS ?= 2

# tools/build-report totals a run from what `make test` leaves: each build step's and test
# run's CPU seconds (tools/step-cpu, in <build>/.step_cpu) and the time at each phase's end
# (build/test-times). CPU time barely moves with the machine's load, wall time does.
STEP_CPU := $(CURDIR)/tools/step-cpu
MEASURED := -DCMAKE_CXX_COMPILER_LAUNCHER=$(STEP_CPU) -DCMAKE_CXX_LINKER_LAUNCHER=$(STEP_CPU)
PHASE = @echo "$(1) $$(date +%s.%N)" >> build/test-times

test:
	@mkdir -p build && echo "start $$(date +%s.%N)" > build/test-times
	@tools/setup-deps
	$(call PHASE,deps)
	@[ -f build/test/CMakeCache.txt ] || cmake -S . -B build/test $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DVELLORAN_SANITIZE=ON $(MEASURED)
	$(call PHASE,test-configure)
	cmake --build build/test -j $(BUILD_JOBS)
	$(call PHASE,test-build)
	cd build/test && $(STEP_CPU) ctest --output-on-failure -j $(JOBS) -LE 'case|exact' --output-log ctest.log
	$(call PHASE,test-tests)
	@[ -f build/opt/CMakeCache.txt ] || cmake -S . -B build/opt $(GEN) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVELLORAN_EXACT_PASS=ON $(MEASURED)
	$(call PHASE,opt-configure)
	cmake --build build/opt -j $(BUILD_JOBS) --target exact_tests
	$(call PHASE,opt-build)
	cd build/opt && $(STEP_CPU) ctest --output-on-failure -j $(JOBS) -L exact --output-log ctest.log
	$(call PHASE,opt-tests)
	@[ -f build/tsan/CMakeCache.txt ] || cmake -S . -B build/tsan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g1" -DVELLORAN_TSAN=ON $(MEASURED)
	$(call PHASE,tsan-configure)
	cmake --build build/tsan -j $(BUILD_JOBS) --target thread_tests
	$(call PHASE,tsan-build)
	cd build/tsan && $(STEP_CPU) ctest --output-on-failure -j $(JOBS) -LE case -L threads --output-log ctest.log
	$(call PHASE,tsan-tests)

bench: deps
	@[ -f build/bench/CMakeCache.txt ] || cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DVELLORAN_TESTS=OFF -DVELLORAN_BENCH=ON
	cmake --build build/bench -j $(BUILD_JOBS)
	@for b in build/bench/bench/*_bench; do echo "== $$b"; $$b; done

FUZZ_CXX ?= $(firstword $(foreach c,clang++-19 clang++-18 clang++-17 clang++-16,$(shell command -v $(c))))
fuzz: deps
	@[ -n "$(FUZZ_CXX)" ] || { echo "make fuzz needs clang++ 16 or later: apt-get install clang-16 libclang-rt-16-dev"; exit 1; }
	@[ -f build/fuzz/CMakeCache.txt ] || cmake -S . -B build/fuzz $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DVELLORAN_TESTS=OFF -DVELLORAN_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzzers

clean:
	rm -rf build
