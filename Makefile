# Quivex: the two commands that do everything on a fresh Debian 12 machine.
#   make run    build and serve the example site on http://127.0.0.1:8080/
#   make test   build and pass every test
# and for page authors: make dev [SITE=folder], the same server in development mode.
BUILD    ?= build
JOBS     ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test run dev install install-apache deb bench compare growth \
        fuzz clean windows test-windows

all: build

deps:
	@scripts/install-deps.sh

# Every build that make configures treats a compiler warning as an error.
configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEX_WERROR=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# make test: the normal build, then every test program again under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan, the HTTP server binary sanitized too), then the
# concurrency tests under ThreadSanitizer (build-tsan). The two sanitizers cannot share a
# build.
ASAN_ENV  = ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
TSAN_ENV  = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
# The soak test is left out: its memory bound means nothing under TSan's shadow memory.
TSAN_TESTS = ^(ConcurrencyTest|BodyBudget|ServeTest\.ConcurrentClients|DevServeTest|Ini\.Concurrent|RegistryFile\.ChangesOfOtherProcesses|CrashSafety|Runaway|LongPages|Protocol\.Oversized|RunLoop)
TSAN_TARGETS = quivex quivex_cli test_expander test_platform test_host test_reliability test_hostile

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEX_WERROR=ON -DQUIVEX_SANITIZE=address,undefined >/dev/null
	@cmake --build build-asan -j $(JOBS)
	$(ASAN_ENV) ctest --test-dir build-asan --output-on-failure -j $(JOBS)
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIVEX_WERROR=ON -DQUIVEX_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	$(TSAN_ENV) ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'
	@$(MAKE) --no-print-directory test-windows

# make windows: quivex.dll and quivex.exe for 64-bit Windows in build-win/bin, cross-built
# with mingw-w64 from the same sources. The tests compare quivex.exe with the Linux
# build's quivex when there is one.
WIN_BUILD ?= build-win
MINGW_CXX = x86_64-w64-mingw32-g++-posix
LINUX_QUIVEX = $(wildcard $(CURDIR)/$(BUILD)/bin/quivex)
windows: deps
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DQUIVEX_WERROR=ON \
	  -DQUIVEX_LINUX_QUIVEX=$(LINUX_QUIVEX) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

# The Windows build's tests under Wine, when the cross compiler and Wine are there and
# Wine can start on this machine; otherwise a line saying why they are skipped. The Wine
# servers of the build's prefixes are stopped at the end.
test-windows:
	@if ! command -v $(MINGW_CXX) >/dev/null || ! command -v wine >/dev/null; then \
	  echo "Windows tests skipped: $(MINGW_CXX) or wine is not installed"; exit 0; fi; \
	$(MAKE) --no-print-directory windows || exit 1; \
	if ! QUIVEX_WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wineprefix timeout 300 \
	     tests/win32/wine-run.sh cmd /c exit >/dev/null 2>&1; then \
	  echo "Windows tests skipped: wine cannot start here"; exit 0; fi; \
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS); rc=$$?; \
	for p in $(WIN_BUILD)/wineprefix*; do \
	  [ -d "$$p" ] && WINEPREFIX=$(CURDIR)/$$p wineserver -k 2>/dev/null && \
	    WINEPREFIX=$(CURDIR)/$$p wineserver -w 2>/dev/null; done; \
	exit $$rc

# The site is served from a copy in the build directory, so that the counters, access
# logs and error files that visits write stay out of the source tree (and persist from one
# run to the next; changed pages are copied again).
run: build
	@mkdir -p $(BUILD)/site && cp -R -u examples/site/. $(BUILD)/site/
	@echo "Serving examples/site on http://127.0.0.1:8080/ (Ctrl-C stops)"
	@$(BUILD)/bin/quivex serve --root $(BUILD)/site --listen 127.0.0.1:8080 \
	  --registry $(CURDIR)/$(BUILD)/site-registry.reg

# make dev: the same in development mode (quivex serve --dev): a page that gives messages
# shows them, with lint's findings, in a panel at its end, and pages reload in the browser
# when their files change. SITE=folder serves that folder in place (so that its edits
# reload); without SITE, the example site's copy as make run serves it.
SITE ?=
DEV_PORT ?= 8080
dev: build
	@if [ -z "$(SITE)" ]; then mkdir -p $(BUILD)/site && cp -R -u examples/site/. $(BUILD)/site/; fi
	@echo "Serving $(if $(SITE),$(SITE),examples/site) in development mode on http://127.0.0.1:$(DEV_PORT)/ (Ctrl-C stops)"
	@$(BUILD)/bin/quivex serve --dev --root $(if $(SITE),$(SITE),$(BUILD)/site) \
	  --listen 127.0.0.1:$(DEV_PORT) --registry $(CURDIR)/$(BUILD)/site-registry.reg

# make install: the program, the module, the manual page, an example registry file, the
# example site, the systemd service and mod_quivex with its snippets (deploy/CMakeLists.txt
# lists every file), stripped, with their debug files, below DESTDIR/PREFIX and nowhere
# else: any user can install into a prefix of their own.
PREFIX ?= /usr/local
DESTDIR ?=
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# make install-apache: make install, then mod_quivex's snippets quivex.load and quivex.conf
# in Apache's own directory (/etc/apache2/mods-available, below DESTDIR), where a2enmod
# finds them; an existing quivex.conf is kept.
install-apache: install
	@[ -e $(BUILD)/bin/mod_quivex.so ] || \
	  { echo "mod_quivex is not built: Apache's headers are missing (apt-get install apache2-dev)" >&2; exit 1; }
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --component apache_config

# make deb: the same files as Debian packages under /usr, in $(BUILD)/: quivex_VERSION_ARCH.deb
# and its debug files in quivex-dbgsym_VERSION_ARCH.deb.
deb: build
	@cd $(BUILD) && cpack -G DEB
	@ls $(BUILD)/quivex_*.deb $(BUILD)/quivex-dbgsym_*.deb

bench: configure
	@scripts/install-deps.sh --bench
	@cmake --build $(BUILD) -j $(JOBS) --target benches

# Quivex next to nginx SSI, Apache mod_include and PHP-FPM on the same pages (several
# minutes; ROUNDS=1 DURATION=3 for a quick look; QUIVEX_BASE=<an earlier build's quivex> adds
# its rows, measured in the same rounds). Writes bench/results/.
compare: build
	@QUIVEX=$(BUILD)/bin/quivex bench/compare.sh

# How the cost grows: bench_growth's curves (page size, tags, loop passes) and quivex
# serve's requests/s against connections and cores, as tables and SVG plots in
# bench/results/growth-<date>.md (about 11 minutes; ROUNDS=1 DURATION=2 for a quick look).
growth: build bench
	@QUIVEX=$(BUILD)/bin/quivex GROWTH_BENCH=$(BUILD)/bin/bench_growth bench/growth.sh

# Fuzzing with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# FUZZ_SECONDS per harness; new inputs are kept in build-fuzz/corpus/<harness>/, crashes
# in build-fuzz/crashes/. Not part of make test, which replays tests/fuzz/corpus.
FUZZ_SECONDS ?= 60
FUZZ_HARNESSES = expand evaluate execute ini registry host lint
# The harnesses write their pages, INI and registry files in a scratch directory under
# TMPDIR; on tmpfs the module's fsync calls cost nothing and they run many times faster.
FUZZ_TMPDIR ?= $(if $(wildcard /dev/shm),/dev/shm,/tmp)
fuzz:
	@scripts/install-deps.sh --fuzz
	@CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUIVEX_FUZZ=ON -DQUIVEX_SANITIZE=address,undefined >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_HARNESSES))
	@for h in $(FUZZ_HARNESSES); do \
	  mkdir -p build-fuzz/corpus/$$h build-fuzz/crashes/$$h; \
	  seeds=tests/fuzz/corpus/$$h; \
	  if [ $$h = lint ]; then seeds="tests/fuzz/corpus/expand tests/fuzz/corpus/execute"; fi; \
	  TMPDIR=$(FUZZ_TMPDIR) build-fuzz/bin/fuzz_$$h -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -max_len=65536 -artifact_prefix=build-fuzz/crashes/$$h/ \
	    build-fuzz/corpus/$$h $$seeds || exit 1; \
	done

clean:
	rm -rf build build-*
