# Front door of tavik: make deps | build | test | demo | bench | install
BUILD_DIR ?= build
PREFIX ?= /usr/local
JOBS ?= 2
TEST_JOBS ?= 2
CMAKE_FLAGS ?=
# 1: `make deps` and `make test` include tavik.exe for Windows and its tests
# under wine; 0 leaves them out.
TAVIK_WINDOWS ?= 1
WINDOWS_DIR ?= build-windows
TEST_WINDOWS_EXE := $(if $(filter 1,$(TAVIK_WINDOWS)),$(abspath $(WINDOWS_DIR))/tavik.exe)

# What each target builds. One build folder serves them all: every configure
# passes all three switches, so `make test` after `make build` turns the tests
# back on (and `make build` after `make test` builds the tool alone again).
TOOL_ONLY := -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF -DTAVIK_STANDIN=OFF
WITH_TESTS := -DTAVIK_TESTS=ON -DTAVIK_BENCH=ON -DTAVIK_STANDIN=ON
WITH_STANDIN := -DTAVIK_TESTS=OFF -DTAVIK_BENCH=OFF -DTAVIK_STANDIN=ON
WITH_BENCH := -DTAVIK_TESTS=OFF -DTAVIK_BENCH=ON -DTAVIK_STANDIN=OFF

# $(call configure,SWITCHES): configures the build folder; CMAKE_FLAGS come
# last so that they can override anything.
configure = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(1) $(CMAKE_FLAGS) >/dev/null
compile = cmake --build $(BUILD_DIR) -j$(JOBS)

# Every C++ file kept in the layout of .clang-format.
FORMATTED = $(shell find src tests tools bench -name '*.cpp' -o -name '*.hpp')
# Every shell script, checked by shellcheck (.shellcheckrc).
SHELL_SCRIPTS = $(shell find scripts tests tools bench -name '*.sh') tests/release/fake-npx .ci/run

.PHONY: all deps deps-linux deps-windows build test check demo bench install fuzz sanitize lint format clean windows windows-test release release-deps release-test

all: build

# What building and testing need: Debian's packages, and unless
# TAVIK_WINDOWS=0, the Windows tools and libraries (see `windows` below).
deps: deps-linux $(if $(filter 1,$(TAVIK_WINDOWS)),deps-windows)

deps-linux:
	@scripts/deps.sh

# The tool alone: build/tavik.
build:
	@$(call configure,$(TOOL_ONLY))
	@$(compile)

# Every test, with the platform stand-in and the benchmark programs, after
# the quick checks of the sources. With TAVIK_WINDOWS=1 (the default) it also
# builds tavik.exe and runs its tests under wine: the Linux build's wine_tests
# drive it beside the Linux binary, then the Windows build's own tests run.
# TAVIK_WINDOWS=0 leaves Windows out.
test: deps check $(if $(filter 1,$(TAVIK_WINDOWS)),windows)
	@$(call configure,$(WITH_TESTS) -DTAVIK_WINDOWS_EXE=$(TEST_WINDOWS_EXE))
	@$(compile)
	@status=0; scripts/run-tests.sh $(BUILD_DIR) || status=$$?; \
	  if [ "$(TAVIK_WINDOWS)" = 1 ]; then \
	    echo "== tests of tavik.exe in $(WINDOWS_DIR) (under wine)"; \
	    ctest --test-dir $(WINDOWS_DIR) --output-on-failure -j$(TEST_JOBS) || status=$$?; \
	  fi; exit $$status

demo: deps-linux
	@$(call configure,$(WITH_STANDIN))
	@$(compile)
	@scripts/demo.sh $(BUILD_DIR)

bench: deps-linux
	@$(call configure,$(WITH_BENCH))
	@$(compile)
	@bench/run.sh $(BUILD_DIR)

install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# tavik.exe for Windows x64, cross-built with mingw-w64: $(WINDOWS_DIR)/tavik.exe.
# scripts/deps-windows.sh installs the compilers and wine and builds the
# libraries once into $(WINDOWS_DIR)/deps (reused while their Debian versions
# stay).
windows: deps-windows
	@TAVIK_WINDOWS_DEPS=$(abspath $(WINDOWS_DIR))/deps cmake -S . -B $(WINDOWS_DIR) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release $(TOOL_ONLY) $(CMAKE_FLAGS) >/dev/null
	@TAVIK_WINDOWS_DEPS=$(abspath $(WINDOWS_DIR))/deps cmake --build $(WINDOWS_DIR) -j$(JOBS)

# The tests of tavik.exe under wine (a wine prefix of its own in
# $(WINDOWS_DIR)/wineprefix), some of which compare with the Linux build of
# the same sources in $(BUILD_DIR).
windows-test: windows
	@$(call configure,$(WITH_TESTS))
	@$(compile) --target tavik package_fixture
	@ctest --test-dir $(WINDOWS_DIR) --output-on-failure

# Release binaries for linux-x64 and linux-arm64 (build-release/dist) and
# their npm packages (build-release/npm). What is built from Debian source
# packages is cached in build-release/cache; a second run reuses it.
release: release-deps
	@scripts/release.sh
	@scripts/npm-pack.sh

release-deps:
	@scripts/release-deps.sh

deps-windows:
	@scripts/deps-windows.sh $(WINDOWS_DIR)/deps

# Every check of the release builds, with the tools they need made here: the
# linkage of both binaries, the runs in a minimal Debian root (x64) and under
# qemu-user (arm64), the npm packages from a private registry.
release-test: release
	@$(call configure,$(WITH_STANDIN))
	@$(compile)
	@tests/release/run-all.sh $(BUILD_DIR)

# libFuzzer targets (clang); not part of `make test`.
fuzz:
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DTAVIK_FUZZ=ON $(TOOL_ONLY) >/dev/null
	@cmake --build build-fuzz -j$(JOBS) --target fuzz_json
	@mkdir -p build-fuzz/corpus && ./build-fuzz/fuzz_json -max_total_time=$${FUZZ_SECONDS:-60} build-fuzz/corpus

# Static analysis with the checks of .clang-tidy over every source file of the
# tool and the stand-in (the configure writes their compile commands). Prints
# the findings and fails when there is any.
# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build folder of their own (every object is compiled again with them).
SANITIZE_DIR ?= build-sanitize
sanitize: deps-linux
	@cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVIK_SANITIZE=ON $(WITH_TESTS) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_DIR) -j$(JOBS) --target unit_tests tavik
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  npm_config_cache=$${npm_config_cache:-$(abspath $(BUILD_DIR))/npm-cache} \
	  $(SANITIZE_DIR)/tests/unit_tests

lint:
	@$(call configure,$(WITH_STANDIN))
	@scripts/lint.sh $(BUILD_DIR) $(JOBS)

# Quick checks of the sources, run by `make test` before it builds: no folder
# includes one above it, and every file is formatted as `make format` would.
check:
	@scripts/check-layers.sh
	@scripts/check-layers-test.sh
	@clang-format --dry-run --Werror $(FORMATTED) || { echo "check: run make format" >&2; exit 1; }
	@shellcheck -S warning $(SHELL_SCRIPTS)

# Formats the sources with .clang-format.
format:
	@clang-format -i $(FORMATTED)

clean:
	rm -rf $(BUILD_DIR) build-fuzz build-release/x64 build-release/arm64 build-release/dist build-release/npm
