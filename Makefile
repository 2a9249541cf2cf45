# make run: build (Release) and start the game.  make test: build and run every test.
JOBS ?= $(shell nproc)

.PHONY: run test deps clean

deps:
	@scripts/ensure-deps.sh

run: deps
	$(if $(DISPLAY)$(WAYLAND_DISPLAY),,$(error no display to show the game on (DISPLAY is not set)))
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DNABELO_TESTS=OFF
	cmake --build build/release -j $(JOBS)
	build/release/nabelo

test: deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DNABELO_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
