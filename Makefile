# A thin front over CMake: the real build is CMake's.
BUILD := build
SANITIZE_BUILD := build-sanitize
WEB_BUILD := build-wasm
WEB_OUT := build-web
# Debian's emscripten finds its JavaScript tools (acorn) in Debian's own node folder.
EM_ENV := env NODE_PATH=/usr/share/nodejs
FUZZ_BUILD := build-fuzz
PACKAGE_BUILD := build-package
WINDOWS_BUILD := build-windows
# make test turns the cross-built suite on, bench/run the benchmarks.
WINDOWS_TESTS ?= OFF
WINDOWS_BENCH ?= OFF
FUZZ_SECONDS ?= 60
JOBS := $(shell nproc)
# make test sets it: warnings in our own code are errors there.
WERROR ?= OFF

.PHONY: run board board-deps test check format build web web-page web-test-modules package windows windows-deps fuzz fuzz-corpus bench docs deps test-deps web-deps clean

run: deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/ferundo

# Everything: the whole suite, the headless suite again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a bounded fuzzing run of the script
# parser; one line a step, the full logs in $(BUILD)/logs/.
test:
	@BUILD=$(BUILD) SANITIZE_BUILD=$(SANITIZE_BUILD) WEB_OUT=$(WEB_OUT) JOBS=$(JOBS) tools/run-tests

# The quick round while working: the build, the headless tests and the
# format check (under a minute once built). make test is the whole of it.
check: test-deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=ON -DFERUNDO_WERROR=ON > /dev/null
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(JOBS) -L '^headless$$' --output-on-failure
	tools/check-format

# Rewrites the C++ sources as Debian's clang-format-14 writes them.
format:
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 -r $${CLANG_FORMAT:-clang-format-14} -i

build: deps
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

# The web page in $(WEB_OUT)/: serve that folder with any static file server.
web: web-deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target ferundo-replay
	$(MAKE) --no-print-directory web-page

# The web replay draws the button's caption as the native tool does: from
# its shot of the menu, made anew only when the picture changed.
web-page:
	mkdir -p $(WEB_BUILD)
	echo idle | ./$(BUILD)/ferundo-replay --shot 1:$(WEB_BUILD)/menu-new.bmp > /dev/null
	cmp -s $(WEB_BUILD)/menu-new.bmp $(WEB_BUILD)/menu.bmp || mv $(WEB_BUILD)/menu-new.bmp $(WEB_BUILD)/menu.bmp
	rm -f $(WEB_BUILD)/menu-new.bmp
	$(EM_ENV) emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DFERUNDO_TESTS=OFF -DFERUNDO_WERROR=$(WERROR) \
	    -DFERUNDO_WEB_OUT=$(CURDIR)/$(WEB_OUT) -DFERUNDO_MENU_SHOT=$(CURDIR)/$(WEB_BUILD)/menu.bmp > /dev/null
	$(EM_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

# The browser tests' npm packages, exactly as the lockfile pins them.
web-test-modules:
	mkdir -p $(BUILD)/web-tests
	cp tests/web/package.json tests/web/package-lock.json $(BUILD)/web-tests/
	cd $(BUILD)/web-tests && npm ci --no-audit --no-fund --loglevel=error > /dev/null

# A Debian package of the game in $(PACKAGE_BUILD)/, made by CPack.
# Built with Debian's hardening flags, as dpkg-buildflags gives them.
# It holds the page the board serves, built first, and knows /usr as its prefix.
package: test-deps
	$(MAKE) --no-print-directory web
	cmake -S . -B $(PACKAGE_BUILD) -DFERUNDO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	    -DFERUNDO_WEB_DIR=$(CURDIR)/$(WEB_OUT) \
	    -DCMAKE_CXX_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB

# Ферундо for 64-bit Windows, cross-built with mingw-w64: the programs and
# $(WINDOWS_BUILD)/ferundo-windows-x86_64.zip. The libraries are built from
# Debian's sources once, into $(WINDOWS_BUILD)/deps/prefix.
windows: windows-deps
	JOBS=$(JOBS) tools/windows/build-deps $(WINDOWS_BUILD)
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tools/windows/toolchain.cmake \
	    -DFERUNDO_WINDOWS_PREFIX=$(CURDIR)/$(WINDOWS_BUILD)/deps/prefix -DCMAKE_PREFIX_PATH=$(CURDIR)/$(WINDOWS_BUILD)/deps/prefix \
	    -DCMAKE_BUILD_TYPE=Release -DFERUNDO_TESTS=$(WINDOWS_TESTS) -DFERUNDO_BENCH=$(WINDOWS_BENCH) -DFERUNDO_VIDEO=OFF \
	    -DFERUNDO_WERROR=$(WERROR) > /dev/null
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Fuzzes the replay script parser for FUZZ_SECONDS, starting from the kept
# corpus; what it finds goes to $(FUZZ_BUILD)/corpus, never into the repository.
fuzz: test-deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DFERUNDO_FUZZ=ON -DFERUNDO_TESTS=OFF -DFERUNDO_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target ferundo_fuzz_script
	mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/replay/ferundo_fuzz_script -max_total_time=$(FUZZ_SECONDS) -timeout=5 -rss_limit_mb=2048 \
	    -dict=tests/fuzz/script.dict -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
	    $(FUZZ_BUILD)/corpus tests/fuzz/corpus

# Keeps what fuzzing found: merges the new inputs into the repository's corpus.
fuzz-corpus: fuzz
	$(FUZZ_BUILD)/replay/ferundo_fuzz_script -merge=1 tests/fuzz/corpus $(FUZZ_BUILD)/corpus

# The board of verified runs on 127.0.0.1:8080, on SQLite in
# $XDG_DATA_HOME/ferundo/board.sqlite, serving the page beside its API.
board: web-deps board-deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF
	cmake $(BUILD) > /dev/null
	cmake --build $(BUILD) -j $(JOBS) --target ferundo-board ferundo-replay
	$(MAKE) --no-print-directory web-page
	./$(BUILD)/ferundo-board --listen 127.0.0.1:8080 --web $(WEB_OUT)

bench:
	bench/run

# The pictures in docs/, all made by the replay tool: shots of the
# menu and of play on the half-turned level 2 as PNG, and the cup run as a GIF.
docs: test-deps
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS) --target ferundo-replay
	mkdir -p $(BUILD)/docs docs
	echo idle | ./$(BUILD)/ferundo-replay --shot 1:$(BUILD)/docs/menu.bmp > /dev/null
	./$(BUILD)/ferundo-replay --level 2 --shot 60:$(BUILD)/docs/turned.bmp tests/scripts/levels.txt > /dev/null
	convert $(BUILD)/docs/menu.bmp -strip PNG8:docs/menu.png
	convert $(BUILD)/docs/turned.bmp -strip PNG8:docs/turned.png
	./$(BUILD)/ferundo-replay --video docs/cup.gif tests/scripts/cup.txt > /dev/null
	@du -cb docs/menu.png docs/turned.png docs/cup.gif | tail -n 1 | awk '{ printf "docs/: %.1f KB\n", $$1 / 1000 }'

deps:
	tools/install-deps

test-deps:
	tools/install-deps --test

web-deps:
	tools/install-deps --web

board-deps:
	tools/install-deps --board

windows-deps:
	tools/install-deps --windows

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) build-release $(FUZZ_BUILD) $(PACKAGE_BUILD) $(WEB_BUILD) $(WEB_OUT) $(WINDOWS_BUILD) build-bench
