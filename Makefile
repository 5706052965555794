# Quivex: the two commands that do everything on a fresh Debian 12 machine.
#   make run    build and serve the example site on http://127.0.0.1:8080/
#   make test   build and pass every test
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEX_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS) --target test_script
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -R '^(Evaluator|Operators|Interpreter|Commands|RegistrySubroutines|Functions|FunctionTable|Values|Variables|ExecutePage)\.'

run: build
	$(BUILD)/bin/quivex expand examples/site/index.htm

bench: configure
	@scripts/install-deps.sh --bench
	@cmake --build $(BUILD) -j $(JOBS) --target benches

clean:
	rm -rf build build-*
