# make run: build (Release) and start the game.  make test: build and run every test.
# make tsan: the unit, scenario and end-to-end tests built with ThreadSanitizer (make test runs them too).
# make fuzz: a minute of the profile fuzzer.
# make package: the Debian package in build/release.  make screenshots: the README's pictures.
# make bench: build the benchmarks (Release) and print each figure beside its floor, and the
# time the first menu and message box take to appear.
# make windows: the Windows program cross-built in build/windows, with its zip and installer.
JOBS ?= $(shell nproc)

RELEASE = cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DNABELO_TESTS=OFF \
	&& cmake --build build/release -j $(JOBS)
TESTS = cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DNABELO_SANITIZE=ON $(WINE_TESTS) \
	&& cmake --build build/test -j $(JOBS)
# Qt and the system's libraries are not built with ThreadSanitizer: only accesses from our own
# code are judged. The idle test counts thread wake-ups, and the sanitizer's own thread wakes.
TSAN = cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DNABELO_SANITIZE_THREAD=ON -DNABELO_WINE_TESTS=OFF \
	&& cmake --build build/tsan -j $(JOBS) --target nabelo unit_tests scenario_tests e2e_tests \
	&& cd build/tsan \
	&& TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	ctest --output-on-failure -j $(JOBS) -R '^(unit|scenario|e2e)[.]' -E 'InstalledTree|MakeClean|PackageTest|IdleTest'
QT_MINGW = $(or $(NABELO_WINDOWS_CACHE),/var/cache/nabelo)/qt-6.4.2-mingw
WINDOWS = cmake -S . -B build/windows -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DNABELO_QT_MINGW=$(QT_MINGW) \
	-DCMAKE_PREFIX_PATH=$(QT_MINGW) -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
	&& cmake --build build/windows -j $(JOBS)

.PHONY: run test tsan fuzz package screenshots bench deps clean windows

deps:
	@scripts/ensure-deps.sh

# Building and running the game need fewer packages than the tests.
.PHONY: run-deps
run-deps:
	@scripts/ensure-deps.sh run

run: run-deps
	$(if $(DISPLAY)$(WAYLAND_DISPLAY),,$(error no display to show the game on (DISPLAY is not set)))
	$(RELEASE)
	build/release/nabelo

# The Windows build and its tests under wine come along where the cross tools can be had;
# where not, one line says why and the rest runs.
test: WINE_TESTS = -DNABELO_WINE_TESTS=$$(cat build/wine-tests)
test: deps
	@mkdir -p build && if scripts/ensure-windows.sh; then w=ON; else w=OFF; fi; echo $$w > build/wine-tests
	if [ "$$(cat build/wine-tests)" = ON ]; then $(WINDOWS) --target all nabelo_windows_package; fi
	$(TESTS)
	cd build/test && ctest --output-on-failure -j $(JOBS)
	$(TSAN)

tsan: deps
	$(TSAN)

windows: deps
	@scripts/ensure-windows.sh
	$(WINDOWS) --target nabelo_windows_package

# The package needs the build's packages and its own tools, not the tests'.
.PHONY: package-deps
package-deps:
	@scripts/ensure-deps.sh package

package: package-deps
	$(RELEASE)
	cd build/release && cpack

# The real program under Xvfb, pictured by the end-to-end tests that show it to a newcomer.
screenshots: deps
	$(TESTS)
	NABELO_README_SCREENSHOTS=$(CURDIR)/docs build/test/tests/e2e/e2e_tests --gtest_filter='ReadmeScreenshots.*'

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j $(JOBS) --target nabelo nabelo_bench profile_bench nabelo_window_probe \
		nabelo_popup_probe nabelo_game_window_probe
	build/bench/bench/nabelo_bench
	bench/instructions.sh build/bench/bench/nabelo_bench
	build/bench/bench/profile_bench
	xvfb-run -a -s "-screen 0 1024x768x24" build/bench/bench/nabelo_window_probe
	bench/real_window.sh build/bench
	for first in menu box; do xvfb-run -a -s "-screen 0 1024x768x24" env LANG=ja_JP.UTF-8 QT_QPA_PLATFORM=xcb \
		build/bench/bench/nabelo_popup_probe $$first; done

# A minute of the profile fuzzer, from the seeds and what earlier runs found.
fuzz: deps
	cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug -DNABELO_SANITIZE=ON
	cmake --build build/test -j $(JOBS) --target profile_fuzzer
	build/test/fuzz/profile_fuzzer -max_total_time=60 -timeout=10 -print_final_stats=1 \
	  build/test/fuzz/corpus fuzz/corpus

# The player's record beside the built program stays: it is no part of the build.
clean:
	if [ -d build ]; then find build -mindepth 1 -depth ! -path build/release ! -path build/release/nabelo.ini -delete; fi

