# A thin front over CMake: the real build is CMake's.
BUILD := build
JOBS := $(shell nproc)

.PHONY: run test build package deps test-deps clean

run: deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)
	./$(BUILD)/ferundo

test: test-deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

build: deps
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j $(JOBS)

# A Debian package of the game in build/, made by CPack.
package: test-deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

deps:
	tools/install-deps

test-# A Debian package of the game in build/, made by CPack.
package: test-deps
	cmake -S . -B $(BUILD) -DFERUNDO_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

deps:
	tools/install-deps --test

clean:
	rm -rf $(BUILD)
