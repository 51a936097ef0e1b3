# Convenience targets around CMake. `make demo` runs the door on the demo BBS; `make test` runs
# every test, in a normal build and again under AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS  ?= $(shell nproc)
BUILD ?= build
SAN   ?= build-san
DEMO  ?= $(BUILD)/demo
PREFIX ?= /usr/local

.PHONY: all deps build build-san test test-fast demo clean install pictures pictures-deps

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

# The programs, the DOS-command adapters (PREFIX/lib/corvidex/compat), manual pages and the guide.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The README's screen pictures, from real runs in tmux; needs Python's PIL and a font with the
# box characters, which the tests do not.
pictures-deps: deps
	@tools/pictures/install-deps.sh

pictures: build pictures-deps
	tools/pictures/make_pictures.sh $(BUILD) docs/pictures

clean:
	rm -rf $(BUILD) $(SAN)
