# Front door of tavik: make deps | build | test | demo | bench | install
BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= 2
CMAKE_FLAGS ?=

.PHONY: all deps build configure test demo bench install fuzz lint format clean

all: build

deps:
	@scripts/deps.sh

configure:
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j$(JOBS)

test: deps build
	@scripts/run-tests.sh $(BUILD_DIR)

demo: deps build
	@scripts/demo.sh $(BUILD_DIR)

bench: deps build
	@bench/run.sh $(BUILD_DIR)

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# libFuzzer targets (clang); not part of `make test`.
fuzz:
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DTAVIK_FUZZ=ON -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF >/dev/null
	@cmake --build build-fuzz -j$(JOBS) --target fuzz_json
	@mkdir -p build-fuzz/corpus && ./build-fuzz/fuzz_json -max_total_time=$${FUZZ_SECONDS:-60} build-fuzz/corpus

# Static analysis with the checks of .clang-tidy, over every source file.
lint: configure
	@find src tools -name '*.cpp' | xargs -P$(JOBS) -n4 clang-tidy -p $(BUILD_DIR) --quiet 2>/dev/null

# Formats the sources with .clang-format.
format:
	@find src tests tools bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) build-fuzz
