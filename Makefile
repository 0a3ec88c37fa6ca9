# make run [DIR=path]  builds litedump and exports DIR/111.db into DIR/output.sql;
#                      without DIR, exports the sample database built from example/sample.sql.
# make check           builds and runs the unit and end-to-end tests only, in seconds.
# make test            builds and runs every test, in a normal build, with sanitizers and linked
#                      against the system's SQLite (all with warnings as errors), then the end-to-end tests on the Windows build
#                      under Wine, the unit and end-to-end tests on aarch64 and s390x builds
#                      under qemu (each when its cross tools can be installed), every fuzz
#                      target briefly, and the packages (see make package).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE_DIR := build/example

.PHONY: run test test-windows test-cross test-fuzz check build clean

# SQLite is compiled in from the single-file source, made once from Debian's source package.
SQLITE_SOURCE := tools/sqlite-amalgamation.sh >/dev/null

build:
	tools/install-deps.sh run
	$(SQLITE_SOURCE)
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
	$(SQLITE_SOURCE)
	cmake --preset strict
	cmake --build --preset strict -j $(JOBS)
	ctest --preset strict -j $(JOBS)
	cmake --preset sanitizers-strict
	cmake --build --preset sanitizers-strict -j $(JOBS)
	ctest --preset sanitizers-strict -j $(JOBS)
	cmake --preset system-strict
	cmake --build --preset system-strict -j $(JOBS)
	ctest --preset system-strict -j $(JOBS)
	@if tools/install-deps.sh windows; then $(MAKE) --no-print-directory test-windows; \
	else echo "skipping the Windows build: its cross tools cannot be installed here"; fi
	@if tools/install-deps.sh cross; then $(MAKE) --no-print-directory test-cross; \
	else echo "skipping the aarch64 and s390x builds: their cross tools cannot be installed here"; fi
	@if tools/install-deps.sh fuzz; then $(MAKE) --no-print-directory test-fuzz; \
	else echo "skipping the fuzz targets: clang and libFuzzer cannot be installed here"; fi
	$(MAKE) --no-print-directory test-package

test-windows:
	tools/build-windows.sh
	cmake -S . -B build -DLITEDUMP_WINDOWS_PROGRAM="$(CURDIR)/build-windows/litedump.exe"
	WINEPREFIX="$(CURDIR)/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
	ctest --test-dir build -L '^windows$$' --no-tests=error --output-on-failure

# The fast loop while changing code: builds the normal preset and runs only the unit and
# end-to-end tests (seconds), not the server round trip, the Windows build or the packages.
check:
	$(SQLITE_SOURCE)
	cmake --preset normal >/dev/null
	cmake --build --preset normal -j $(JOBS)
	ctest --preset normal -j $(JOBS) -L '^(unit|end-to-end)$$' --no-tests=error

# Linux builds for aarch64 and s390x: unit tests under qemu-user, end-to-end tests through
# LITEDUMP_COMMAND from the native build.
test-cross:
	tools/build-cross.sh aarch64
	tools/build-cross.sh s390x
	cmake -S . -B build -DLITEDUMP_AARCH64_BUILD="$(CURDIR)/build-aarch64" -DLITEDUMP_S390X_BUILD="$(CURDIR)/build-s390x"
	ctest --test-dir build -L '^cross$$' --no-tests=error -j 4 --output-on-failure

# Each fuzz target for a few seconds from the seed corpus (a long run: tools/run-fuzz.sh 3600).
test-fuzz:
	tools/run-fuzz.sh 6

clean:
	rm -rf build build-sanitizers build-system build-windows build-bench build-aarch64 build-s390x build-fuzz

# Packages ----------------------------------------------------------------------------------
# make package         builds the Debian package and the Windows zip into build/packages/:
#                      litedump_<version>_<arch>.deb and litedump-<version>-win64.zip.
# make test-package    builds them, then checks them: fields, files, the manual page, the
#                      copyright file, lintian, the programs unpacked and run (the Windows one
#                      under Wine); as root it also installs the .deb, reads `man litedump` and
#                      removes it again; last, it builds both once more in another folder and
#                      compares them byte for byte (tests/package/reproducible.sh).
PACKAGE_DIR := $(CURDIR)/build/packages
PACKAGE_WINE := WINEPREFIX="$(CURDIR)/build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# Reproducible packages: every time a build records (CPack's archive members, the changelog's
# date) is the time of the last commit, and the zip's times, which are local, are in UTC.
# cpack runs with umask 022: the modes of the .deb's ar members are those of the files it
# makes for them.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif
package package-deb package-windows: export TZ := UTC

.PHONY: package package-deb package-windows test-package test-package-windows

package: package-deb package-windows

package-deb:
	tools/install-deps.sh package
	$(SQLITE_SOURCE)
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target litedump
	rm -f "$(PACKAGE_DIR)"/litedump_*.deb
	umask 022 && cpack --config build/CPackConfig.cmake -B "$(PACKAGE_DIR)"

package-windows:
	tools/install-deps.sh windows
	tools/build-windows.sh
	rm -f "$(PACKAGE_DIR)"/litedump-*-win64.zip
	umask 022 && cpack --config build-windows/CPackConfig.cmake -B "$(PACKAGE_DIR)"

test-package: package-deb
	python3 tests/package/package_test.py --deb "$(PACKAGE_DIR)"/litedump_*.deb \
	  $$(if [ "$$(id -u)" -eq 0 ]; then echo --install; else echo "not root: the .deb is not installed to read its manual page" >&2; fi)
	@if tools/install-deps.sh windows; then $(MAKE) --no-print-directory test-package-windows && \
	  tests/package/reproducible.sh package; \
	else echo "skipping the Windows zip: its cross tools cannot be installed here" && \
	  tests/package/reproducible.sh package-deb; fi

test-package-windows: package-windows
	$(PACKAGE_WINE) wineboot -i >/dev/null 2>&1
	$(PACKAGE_WINE) sh tests/wine_server.sh start
	$(PACKAGE_WINE) python3 tests/package/package_test.py --zip "$(PACKAGE_DIR)"/litedump-*-win64.zip; \
	  status=$$?; $(PACKAGE_WINE) sh tests/wine_server.sh stop; exit $$status
