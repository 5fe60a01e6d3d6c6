# Quayport: the everyday commands.
#   make check the quick loop while working on the code: the Linux build
#              (sanitizers) and its tests, and the Python client's tests
#   make lint  the checks CI makes of the code itself: includes against the
#              layer diagram, formatting, clang-tidy (make format fixes the
#              formatting)
#   make run   build the stand-in host with the plugin and start it, and
#              print where it listens (default settings: 127.0.0.1:25225)
#   make test  build everything (Linux with sanitizers, the Windows DLL and
#              host for x86 and x64, the fuzz targets) and run every test,
#              the Windows builds' under 32-bit and 64-bit wine, and every
#              fuzz target for about a minute, side by side where they can,
#              with a table of each phase's time at the end
#   make dist  the Windows release archive in dist/ (x86 and x64)
#   make bench the benchmark: the host against a floor server (minutes)
.PHONY: check lint format run test build windows dist fuzz fuzz-build bench clean

JOBS ?= $(shell nproc)

# pytest runs even when a ctest fails, so one run shows both; check fails
# when either did.
check:
	@scripts/install-deps check
	$(MAKE) --no-print-directory build
	@ctest_status=0; pytest_status=0; \
	ctest --preset default -j $(JOBS) || ctest_status=$$?; \
	/usr/bin/python3 -m pytest -q -p no:cacheprovider clients/python/tests \
	  || pytest_status=$$?; \
	if [ $$ctest_status -ne 0 ]; then echo "make check: ctest failed"; fi; \
	if [ $$pytest_status -ne 0 ]; then echo "make check: pytest failed"; fi; \
	[ $$ctest_status -eq 0 ] && [ $$pytest_status -eq 0 ]

lint:
	@scripts/install-deps lint
	scripts/check-layers
	scripts/check-format
	cmake --preset default >/dev/null
	JOBS=$(JOBS) scripts/run-tidy build/default

format:
	git ls-files -- '*.cpp' '*.h' | xargs clang-format -i

run:
	@scripts/install-deps run
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	scripts/show-endpoints $$$$ & exec build/release/quayhost

build:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

# Quayport.dll, blackbox.exe (the stand-in host built for Windows) and
# quayctl.exe, for x86 (preset windows, build/windows) and for x64 (preset
# windows64, build/windows64), with their exports and imports checked.
WINDOWS_PRESETS = windows windows64
windows: $(WINDOWS_PRESETS:%=windows-preset-%)

# (A pattern rule, so not .PHONY: make searches no rule for a phony target.)
windows-preset-%:
	cmake --preset $* >/dev/null
	cmake --build --preset $* -j $(JOBS)
	scripts/check-dll build/$*/Quayport.dll
	scripts/check-blackbox build/$*
	scripts/check-quayctl build/$*

# The release archive: dist/Quayport-VERSION-windows.zip, with an x86\ and
# an x64\ folder.
dist: windows
	scripts/make-dist build/windows build/windows64

# Every test, in phases side by side where one does not need another's
# output (scripts/run-tests): the builds (Linux with sanitizers, Windows x86
# and x64, the fuzz targets), then the Linux build's tests, pytest, the
# Windows builds' under wine and the fuzz targets for FUZZ_SECONDS in all.
test:
	@scripts/install-deps fuzz
	JOBS=$(JOBS) FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-tests

# The libFuzzer targets (clang, in build/fuzz), run for FUZZ_SECONDS in all.
FUZZ_SECONDS ?= 60
fuzz-build:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz:
	@scripts/install-deps fuzz
	$(MAKE) --no-print-directory fuzz-build
	scripts/run-fuzz $(FUZZ_SECONDS)

# The benchmark (release build, loopback, a few minutes; not part of test).
bench:
	@scripts/install-deps bench
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	scripts/bench build/release
	$(MAKE) --no-print-directory build
	@if [ -e build/windows/blackbox.exe ]; then $(MAKE) --no-print-directory windows-preset-windows; fi
	scripts/bench-responsive

clean:
	rm -rf build
