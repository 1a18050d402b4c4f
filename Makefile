# Front door for people and CI: each target installs what is missing first.

BUILD       ?= build
SAN_BUILD   ?= build-sanitize
TSAN_BUILD  ?= build-tsan
FUZZ_BUILD  ?= build-fuzz
FUZZ_SECONDS ?= 60
BENCH_BUILD ?= build-bench
REL_BUILD   ?= build-release
WIN_BUILD   ?= build-windows
WIN_DEPS    ?= $(WIN_BUILD)/deps
PREFIX      ?= /usr/local
# The release build is hardened as Debian's own packages are.
HARDEN_CXX  ?= -D_FORTIFY_SOURCE=2 -fstack-protector-strong
HARDEN_LD   ?= -Wl,-z,relro -Wl,-z,now
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test test-sanitize test-tsan fuzz demo screenshots bench console release install package windows-deps windows test-windows windows-package clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, inside a private network namespace (the window tests of
# Corvel.exe under Wine, labelled wine, are test-windows' own).
test: build
	scripts/in-netns.sh ctest --test-dir $(BUILD) --output-on-failure -LE wine

# The same suite once more under AddressSanitizer and UndefinedBehaviourSanitizer.
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVEL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	scripts/in-netns.sh ctest --test-dir $(SAN_BUILD) --output-on-failure -LE wine

# The link, panel and application tests under ThreadSanitizer: the search
# thread against the message thread, and the web remote's I/O thread against
# it (tests/tsan.supp: only reports inside JUCE).
TSAN_TESTS = link_tests link_far_network_tests corvel_mirror_tests corvel_ui_tests corvel_app_tests remote_tests osc_tests osc_server_tests
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVEL_TSAN=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp second_deadlock_stack=1" \
		scripts/in-netns.sh ctest --test-dir $(TSAN_BUILD) --output-on-failure -L '^($(subst $() ,|,$(TSAN_TESTS)))$$'

# Each libFuzzer harness for FUZZ_SECONDS, from the corpus in tests/fuzz/corpus (clang).
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCORVEL_FUZZ=ON -DCORVEL_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target corvel_fuzzers
	tests/fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Builds Corvel and the simulated console alone (a line per step, the build's
# output in $(BUILD)/demo-build.log), then runs them. CONSOLES=2 (up to 4):
# several simulated consoles answer, as a main and a backup would.
demo: deps
	@JOBS=$(JOBS) scripts/demo.sh --build $(if $(CONSOLES),--consoles $(CONSOLES)) $(BUILD)

# Pictures of the real window for the README (docs/window-*.png), and of
# the page on a phone and a tablet (docs/web-*.png), on a private X server
# inside a private network namespace.
screenshots: build
	scripts/in-netns.sh $(BUILD)/tests/e2e/corvel-screenshots docs
	scripts/in-netns.sh $(BUILD)/tests/remote-e2e/corvel-web-screenshots docs

bench:
	@scripts/install-deps.sh --bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCORVEL_TESTS=OFF -DCORVEL_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target Corvel corvel-console corvel-bench corvel-remote-bench corvel-bench-report corvel-bare-window corvel-bench-window corvel-window corvel-unreachable-host corvel-osc-bench
	scripts/bench.sh $(BENCH_BUILD)
	scripts/in-netns.sh $(BENCH_BUILD)/bench/corvel-osc-bench --idle 20
	scripts/in-netns.sh $(BENCH_BUILD)/bench/corvel-osc-bench

# Optimised build of the two programs, for installing and packaging.
release: deps
	cmake -S . -B $(REL_BUILD) -DCMAKE_BUILD_TYPE=Release -DCORVEL_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
		-DCMAKE_CXX_FLAGS="$(HARDEN_CXX)" -DCMAKE_EXE_LINKER_FLAGS="$(HARDEN_LD)" $(CMAKE_FLAGS)
	cmake --build $(REL_BUILD) -j $(JOBS) --target Corvel corvel-console

# Installs under PREFIX (honours DESTDIR); run as root for a system prefix.
install: release
	cmake --install $(REL_BUILD) --prefix $(PREFIX) --strip

# The Debian package: $(REL_BUILD)/corvel_<version>_<arch>.deb.
package: release
	cd $(REL_BUILD) && cpack

#==============================================================================
# Windows, cross-built with MinGW-w64 and run under Wine. One Release tree
# holds the programs, the tests and the installer, so nothing is built twice.
WIN_CONFIGURE = cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/MinGW-w64-x86_64.cmake \
	-DCORVEL_WINDOWS_DEPS=$(abspath $(WIN_DEPS)) -DCORVEL_WINE_RUNNER=$(CURDIR)/scripts/wine-run.sh $(CMAKE_FLAGS)

windows-deps:
	@scripts/install-deps.sh --windows
	scripts/windows-image-libs.sh $(WIN_DEPS)

# build-windows/Corvel.exe and build-windows/corvel-console.exe.
windows: windows-deps
	$(WIN_CONFIGURE)
	cmake --build $(WIN_BUILD) -j $(JOBS) --target Corvel corvel-console

# The cross-built tests and the installer's round trip under Wine, then the
# real window of Corvel.exe under Wine against the Linux simulated console,
# driven from the Linux tree, and its page from Linux's Chromium; all inside
# a private network namespace.
test-windows: windows-deps
	$(WIN_CONFIGURE)
	cmake --build $(WIN_BUILD) -j $(JOBS) --target all windows-package
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVEL_WINDOWS_BUILD=$(abspath $(WIN_BUILD)) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target corvel_wine_window_tests corvel_wine_remote_tests corvel-console corvel-window
	scripts/in-netns.sh ctest --test-dir $(WIN_BUILD) --output-on-failure
	scripts/in-netns.sh ctest --test-dir $(BUILD) -L wine --output-on-failure

# build-windows/Corvel-<version>-setup.exe and the portable zip.
windows-package: windows
	cmake --build $(WIN_BUILD) -j $(JOBS) --target windows-package

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(REL_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WIN_BUILD)
