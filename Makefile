# make run [DIR=path]  builds litedump and exports DIR/111.db into DIR/output.sql;
#                      without DIR, exports the sample database built from example/sample.sql.
# make test            builds and runs every test, in a normal build and with sanitizers, then
#                      the end-to-end tests on the Windows build under Wine, the unit and
#                      end-to-end tests on aarch64 and s390x builds under qemu (each when its
#                      cross tools can be installed), and every fuzz target briefly.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE_DIR := build/example

.PHONY: run test test-windows test-cross test-fuzz build clean

build:
	tools/install-deps.sh run
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target litedump

run: build
ifdef DIR
	cd "$(DIR)" && "$(CURDIR)/build/litedump"
	@echo "wrote $(DIR)/output.sql"
else
	mkdir -p $(EXAMPLE_DIR)
	rm -f $(EXAMPLE_DIR)/111.db
	sqlite3 $(EXAMPLE_DIR)/111.db < example/sample.sql
	cd $(EXAMPLE_DIR) && ../litedump
	@echo "wrote $(EXAMPLE_DIR)/output.sql:"
	@cat $(EXAMPLE_DIR)/output.sql
endif

test:
	tools/install-deps.sh test
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLITEDUMP_TESTS=ON
	cmake --build build -j $(JOBS)
	ctest --test-dir build -j $(JOBS) -E '^(windows|aarch64|s390x)\.' --no-tests=error --output-on-failure
	cmake -S . -B build-sanitizers -DCMAKE_BUILD_TYPE=Debug -DLITEDUMP_TESTS=ON -DLITEDUMP_SANITIZERS=ON
	cmake --build build-sanitizers -j $(JOBS)
	ctest --test-dir build-sanitizers -j $(JOBS) --output-on-failure
	@if tools/install-deps.sh windows; then $(MAKE) --no-print-directory test-windows; \
	else echo "skipping the Windows build: its cross tools cannot be installed here"; fi
	@if tools/install-deps.sh cross; then $(MAKE) --no-print-directory test-cross; \
	else echo "skipping the aarch64 and s390x builds: their cross tools cannot be installed here"; fi
	@if tools/install-deps.sh fuzz; then $(MAKE) --no-print-directory test-fuzz; \
	else echo "skipping the fuzz targets: clang and libFuzzer cannot be installed here"; fi

test-windows:
	tools/build-windows.sh
	cmake -S . -B build -DLITEDUMP_WINDOWS_PROGRAM="$(CURDIR)/build-windows/litedump.exe"
	WINEPREFIX="$(CURDIR)/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
	ctest --test-dir build -R '^windows\.' --no-tests=error --output-on-failure

# Linux builds for aarch64 and s390x: unit tests under qemu-user, end-to-end tests through
# LITEDUMP_COMMAND from the native build.
test-cross:
	tools/build-cross.sh aarch64
	tools/build-cross.sh s390x
	cmake -S . -B build -DLITEDUMP_AARCH64_BUILD="$(CURDIR)/build-aarch64" -DLITEDUMP_S390X_BUILD="$(CURDIR)/build-s390x"
	ctest --test-dir build -R '^(aarch64|s390x)\.' --no-tests=error -j 4 --output-on-failure

# Each fuzz target for a few seconds from the seed corpus (a long run: tools/run-fuzz.sh 3600).
test-fuzz:
	tools/run-fuzz.sh 6

clean:
	rm -rf build build-sanitizers build-windows build-bench build-aarch64 build-s390x build-fuzz
