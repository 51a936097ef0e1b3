# SPDX-License-Identifier: Apache-2.0
# Convenience targets around CMake. `make demo` runs the door on the demo BBS; `make test` checks
# the formatting, runs every fuzz target briefly, then every test, in a normal build and again
# under AddressSanitizer and UndefinedBehaviorSanitizer; `make fuzz` runs the fuzz targets for
# FUZZ_TIME seconds.
JOBS  ?= $(shell nproc)
BUILD ?= build
SAN   ?= build-san
FUZZ  ?= build-fuzz
FUZZ_TIME  ?= 600
FUZZ_SMOKE ?= 3
DEMO  ?= $(BUILD)/demo
PREFIX ?= /usr/local

.PHONY: all deps demo-deps format-check build build-san build-fuzz fuzz fuzz-smoke test test-fast demo clean install pkg-build deb pictures pictures-deps

all: build

deps:
	@tools/install-deps.sh

# What builds and runs the programs alone, for `make demo` on a fresh machine.
demo-deps:
	@tools/install-deps.sh --programs

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVIDEX_WERROR=ON \
	  -DCORVIDEX_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVIDEX_SANITIZE=ON -DCORVIDEX_WERROR=ON >/dev/null
	cmake --build $(SAN) -j $(JOBS)

# libFuzzer targets: clang with the fuzzer, address and undefined-behaviour sanitizers.
build-fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCORVIDEX_FUZZ=ON -DCORVIDEX_TESTS=OFF >/dev/null
	cmake --build $(FUZZ) -j $(JOBS) --target fuzzers

fuzz: build-fuzz
	fuzz/run_fuzzers.sh $(FUZZ) $(FUZZ_TIME)

fuzz-smoke: build-fuzz
	fuzz/run_fuzzers.sh $(FUZZ) $(FUZZ_SMOKE)

# Every tracked C++ file as the committed .clang-format gives it (tools/check_format.sh --fix).
format-check: deps
	tools/check_format.sh

test-fast: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test: format-check build build-san fuzz-smoke
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SAN) -j $(JOBS) --output-on-failure

# The programs alone (the `programs` target: no tests, no benchmarks). A build directory made
# here leaves the tests out, so that GoogleTest need not be installed; `make build` adds them.
demo: demo-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVIDEX_WERROR=ON \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DCORVIDEX_TESTS=OFF) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target programs
	rm -rf $(DEMO)
	$(BUILD)/mkbbs $(DEMO)
	cd $(DEMO) && PATH="$(abspath $(BUILD))/compat:$$PATH" $(abspath $(BUILD))/corvidex64 LOCAL

# The door's costs against plain baselines, on a Release build of its own; see bench/README.md.
BENCH_BUILD ?= build-bench
bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target corvidex_bench
	-$(BENCH_BUILD)/corvidex_bench
	-$(BENCH_BUILD)/corvidex_bench --scale --repetitions 3

# The programs, the DOS-command adapters (PREFIX/lib/corvidex/compat), manual pages, the guide and
# its pictures, from a build of their own without the tests: nothing is fetched with apt-get, so
# this is fit for a production machine (it needs only a compiler, cmake, ninja and ncurses).
# DESTDIR stages the installation elsewhere.
PKG_BUILD ?= build-pkg
pkg-build:
	cmake -S . -B $(PKG_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVIDEX_TESTS=OFF \
	  -DCORVIDEX_HARDEN=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(PKG_BUILD) -j $(JOBS)

install: pkg-build
	DESTDIR="$(DESTDIR)" cmake --install $(PKG_BUILD) --prefix $(PREFIX)

# A Debian package (corvidex_VERSION-REVISION_ARCH.deb in PKG_BUILD) of the same files under
# /usr; needs dpkg-dev and file (tools/install-deps.sh installs them with the test tools). The
# Maintainer field names the packager: DEBFULLNAME and DEBEMAIL (or NAME and EMAIL) as `make deb`
# finds them.
deb: pkg-build
	cd $(PKG_BUILD) && cpack -G DEB >/dev/null && ls -1 $(abspath $(PKG_BUILD))/corvidex_*.deb

# The README's screen pictures, from real runs in tmux; needs Python's PIL and a font with the
# box characters, which the tests do not.
pictures-deps: deps
	@tools/pictures/install-deps.sh

pictures: build pictures-deps
	tools/pictures/make_pictures.sh $(BUILD) docs/pictures

clean:
	rm -rf $(BUILD) $(SAN) $(FUZZ) $(PKG_BUILD) build-package-test
