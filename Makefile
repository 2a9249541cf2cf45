# make run: build (Release) and start the game.  make test: build and run every test.
JOBS ?= $(shell nproc)

.PHONY: run test deps clean probe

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

# How long the first popup menu and message box take to appear, in a Release build.
probe: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DNABELO_TESTS=OFF
	cmake --build build/release -j $(JOBS) --target nabelo_popup_probe
	for first in menu box; do xvfb-run -a -s '-screen 0 1024x768x24' env LANG=ja_JP.UTF-8 QT_QPA_PLATFORM=xcb build/release/nabelo_popup_probe $$first; done
