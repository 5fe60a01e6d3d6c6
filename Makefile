# Quayport: the two everyday commands.
#   make run   build the stand-in host with the plugin and start it
#              (default settings: listens on 127.0.0.1:25225)
#   make test  build everything (Linux with sanitizers, the Windows DLL) and
#              run every test
.PHONY: run test build windows clean

JOBS ?= $(shell nproc)

run:
	@scripts/install-deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	exec build/release/quayhost

build:
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

windows:
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)
	scripts/check-dll build/windows/Quayport.dll

test:
	@scripts/install-deps
	$(MAKE) --no-print-directory build
	$(MAKE) --no-print-directory windows
	ctest --preset default

clean:
	rm -rf build
