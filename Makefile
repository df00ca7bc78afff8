# A thin front over CMake: the real build is CMake's.
BUILD := build
SANITIZE_BUILD := build-sanitize
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS ?= 60
JOBS := $(shell nproc)

.PHONY: run test build package fuzz fuzz-corpus bench deps test-deps clean

run: deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/ferundo

# Everything: the whole suite, the headless suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a bounded fuzzing run of the script parser.
test: test-deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -DFERUNDO_TESTS=ON -DFERUNDO_SANITIZE=ON
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) -L headless
	$(MAKE) --no-print-directory fuzz

build: deps
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

# A Debian package of the game in build/, made by CPack.
package: test-deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

# Fuzzes the replay script parser for FUZZ_SECONDS, starting from the kept
# corpus; what it finds goes to $(FUZZ_BUILD)/corpus, never into the repository.
fuzz: test-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DFERUNDO_FUZZ=ON -DFERUNDO_TESTS=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target ferundo_fuzz_script
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/tools/replay/ferundo_fuzz_script -max_total_time=$(FUZZ_SECONDS) -timeout=5 -rss_limit_mb=2048 \
	    -dict=tests/fuzz/script.dict -print_final_stats=1 $(FUZZ_BUILD)/corpus tests/fuzz/corpus

# Keeps what fuzzing found: merges the new inputs into the repository's corpus.
fuzz-corpus: fuzz
	$(FUZZ_BUILD)/tools/replay/ferundo_fuzz_script -merge=1 tests/fuzz/corpus $(FUZZ_BUILD)/corpus

bench:
	bench/run

deps:
	tools/install-deps

test-deps:
	tools/install-deps --test

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) build-bench
