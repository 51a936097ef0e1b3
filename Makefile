# Convenience targets around CMake. `make demo` runs the door on the demo BBS; `make test` runs
# every test, in a normal build and again under AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS  ?= $(shell nproc)
BUILD ?= build
SAN   ?= build-san
DEMO  ?= $(BUILD)/demo

.PHONY: all deps build build-san test test-fast demo clean

all: build

deps:
	@tools/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVIDEX_SANITIZE=ON >/dev/null
	cmake --build $(SAN) -j $(JOBS)

test-fast: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test: build build-san
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(SAN) -j $(JOBS) --output-on-failure

demo: build
	rm -rf $(DEMO)
	$(BUILD)/mkbbs $(DEMO)
	cd $(DEMO) && PATH="$(abspath $(BUILD))/compat:$$PATH" $(abspath $(BUILD))/corvidex64 LOCAL

clean:
	rm -rf $(BUILD) $(SAN)
