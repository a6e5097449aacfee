# Top-level entry points. Each target installs what is missing first.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: deps deps-run build run test fresh-test bench package clean model-test restart-test stress-test

# Everything the tests drive (scripts/deps.sh test); deps-run: only what
# "make run" builds and starts.
deps:
	@bash scripts/deps.sh test

deps-run:
	@bash scripts/deps.sh run

$(BUILD)/CMakeCache.txt: | deps-run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# What "make run" starts (scripts/run-demo.sh): only these are built for it,
# not the tests (tests/demo checks the list against the script).
RUN_TARGETS = VrexWsService Lunvek vrexctl registry-sim vpnbridge_sim

run: deps-run $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@bash scripts/run-demo.sh $(BUILD)

# The whole suite, then again under ASan+UBSan (build-asan), the concurrency
# tests under TSan (build-tsan) and each fuzz target for FUZZ_SECONDS
# (build-fuzz), and the product once more with clang for its thread-safety
# analysis (build-clang). A longer fuzz run: bash scripts/fuzz.sh 600
FUZZ_SECONDS ?= 20
test: build
	@BUILD=$(BUILD) JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/test-all.sh

# The test command as a machine that has never seen the project runs it: a
# fresh clone of this checkout's HEAD, in a private mount namespace without a
# system log socket (/dev/log) or D-Bus, with a clean HOME and a minimal PATH
# (scripts/fresh-test.sh; root needed). The clone is left in FRESH_DIR.
FRESH_DIR ?= /tmp/corvano-fresh-test
fresh-test:
	@bash scripts/fresh-test.sh $(FRESH_DIR)

# The model-based durability test of the gateway over many seeds, e.g.
# make model-test SEEDS=1-200 STEPS=60 (the suite runs seeds 1-6, 30 steps).
SEEDS ?= 1-50
STEPS ?= 60
model-test: build
	MODEL_SEEDS=$(SEEDS) MODEL_STEPS=$(STEPS) $(BUILD)/bin/gateway_tests --gtest_filter='DurabilityModel.*'

# The concurrency tests of one stage repeated beside a load on every core,
# e.g. make stress-test STAGE=tsan REPEAT=10 (stage plain, asan or tsan; full: the
# whole test command once beside the same load).
STAGE ?= plain
REPEAT ?= 10
stress-test: build
	@bash scripts/stress-tests.sh $(STAGE) $(REPEAT)

# The restart-equivalence test of the gateway over many seeds, e.g.
# make restart-test SEEDS=1-100 SEARCHES=40 (the suite runs seeds 1-2, 14 searches).
SEARCHES ?= 30
restart-test: build
	RESTART_SEEDS=$(SEEDS) RESTART_SEARCHES=$(SEARCHES) $(BUILD)/bin/gateway_tests --gtest_filter='RestartEquivalence.*'

# The Debian package, left in $(BUILD) (corvano_VERSION_ARCH.deb).
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	@bash scripts/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-clang build-fuzz
