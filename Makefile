# Tarvelo Desktop — build entry points. See README.md.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
SAN_TARGET ?= all
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60

# What the build, the tests and the client need, from Debian 12's packages.
DEB_PACKAGES = cmake ninja-build ccache g++ make pkg-config clang clang-format libclang-rt-14-dev \
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev-tools qt6-websockets-dev qt6-multimedia-dev \
  qt6-svg-dev qt6-httpserver-dev qt6-webengine-dev qt6-image-formats-plugins \
  qt6-translations-l10n qt6-l10n-tools libqt6svg6 \
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav pulseaudio ffmpeg \
  xvfb xauth dbus-daemon fonts-paratype fonts-noto-color-emoji unicode-data unicode-cldr-core \
  zbar-tools imagemagick openssl python3 libgl-dev libxkbcommon-dev zstd valgrind \
  dpkg-dev desktop-file-utils
# protoc --decode_raw writes the reviewable dumps of the LiveKit fixtures.
DEB_PACKAGES += protobuf-compiler
# ICU's own Russian plural rules judge the program's plural helper.
DEB_PACKAGES += python3-icu
# soxi reads the call tones back in their test.
DEB_PACKAGES += sox
# certutil trusts the mini-app tests' certificate authority for the web engine.
DEB_PACKAGES += libnss3-tools
# file --mime-type judges the type the custom gift's picture is sent with.
DEB_PACKAGES += file
# The popups ask the X server whether a compositor runs (libxcb's headers).
DEB_PACKAGES += libxcb1-dev
# gdb prints the threads of a test program that does not end in time (tests/isolated).
DEB_PACKAGES += gdb

.PHONY: all deps build test run demo fuzz sanitize gallery bench format clean package

all: build

deps:
	@if [ "$$(id -u)" != 0 ]; then echo "make deps installs Debian packages: run it as root"; exit 1; fi
	apt-get update -qq
	DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(DEB_PACKAGES)
	@command -v node >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm
	@touch .deps-installed

# Installs the packages only when one of them is missing.
.deps-installed:
	@dpkg -s $(DEB_PACKAGES) >/dev/null 2>&1 && command -v node >/dev/null && touch $@ || $(MAKE) deps

$(BUILD)/build.ninja: | .deps-installed
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	$(BUILD)/src/shell/tarvelo

# The client signed in against the local test service with demo data, in a
# profile of its own under the build folder; ARGS go to the client
# (make demo ARGS="--grab=shot.png"); DEMO_CALL=u-maria rings the user from
# that contact, whose scripted side answers an acceptance with its picture.
demo: build
	BUILD=$(BUILD) tools/demo/run-demo.sh $(ARGS)

# The Debian package, $(BUILD)/tarvelo_<version>_<arch>.deb.
package: build
	tools/package/make-deb.sh $(BUILD)

bench: build
	@for b in $(BUILD)/benchmarks/*; do [ -f "$$b" ] && [ -x "$$b" ] && { echo "== $$(basename $$b)"; "$$b"; }; done

# libFuzzer targets, built in the sanitizer build folder (clang, ASan and
# UBSan) and run FUZZ_SECONDS each; leaks inside system libraries are
# suppressed as in the sanitizer run.
fuzz: | .deps-installed
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target fuzz_all
	@set -e; for f in $(SAN_BUILD)/fuzzers/*; do \
	  [ -f "$$f" ] && [ -x "$$f" ] || continue; \
	  name=$$(basename $$f); corpus=$(SAN_BUILD)/corpus/$$name; mkdir -p $$corpus; \
	  seeds=$$(ls -d fuzz/*/corpus/$$name 2>/dev/null || true); \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/sanitize/lsan.supp $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 $$corpus $$seeds 2>$(SAN_BUILD)/$$name.log \
	    || { tail -n 60 $(SAN_BUILD)/$$name.log; exit 1; }; \
	  grep -E "^Done [0-9]+ runs" $(SAN_BUILD)/$$name.log || tail -n 2 $(SAN_BUILD)/$$name.log; \
	done

# Every test program built with clang, AddressSanitizer and UBSan in a build
# folder of its own. SAN_TESTS picks tests with ctest's own arguments, e.g.
# SAN_TESTS="-L nogui" or SAN_TESTS="-R test_model".
SAN_TESTS ?=
# QtTest's watchdog stops a test function after 5 minutes; instrumented
# drawing runs several times slower than that budget was made for. Leaks in
# system libraries are suppressed (cmake/sanitize/lsan.supp).
SAN_ENV = UBSAN_OPTIONS=print_stacktrace=1 QTEST_FUNCTION_TIMEOUT=900000 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/sanitize/lsan.supp
SAN_CONFIGURE = CC=clang CXX=clang++ cmake -S . -B $(SAN_BUILD) -G Ninja -DTARV_SANITIZE=ON
sanitize: | .deps-installed
	$(SAN_CONFIGURE)
	cmake --build $(SAN_BUILD) -j $(JOBS) --target $(SAN_TARGET)
	cd $(SAN_BUILD) && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) $(SAN_TESTS)

# The theme's colour sets, wallpapers and standard dialogs (light and dark) as
# PNGs in $(BUILD)/gallery, for looking at.
gallery: build
	rm -rf $(BUILD)/gallery
	tests/isolated offscreen $(BUILD)/tests/theme/gallery_theme $(abspath $(BUILD))/gallery

# Applies .clang-format to every C++ file of the repository.
format:
	git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format -i

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
