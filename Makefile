# Entry points. Each target installs what is missing (scripts/bootstrap.sh),
# configures the CMake build in build/ and then does its job.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# ON makes every compiler warning an error (CI sets it).
TRIMVANE_WERROR ?= OFF

.PHONY: all bootstrap configure build run test gui screenshot clean bench package

all: build

bootstrap:
	@sh scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DTRIMVANE_WERROR=$(TRIMVANE_WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# Reduces the bundled sample images into out/ and prints the report.
run: build
	@rm -rf out && mkdir -p out
	@$(BUILD_DIR)/trimvane-cli -o out resources/Samples

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

gui: build
	@$(BUILD_DIR)/trimvane

# docs/screenshot.png: the window under a virtual X server after a run over
# the sample files (copied to a private folder first), with every result
# and the total shown; the previews show the last BMP file before and after.
S := resources/Samples
SCREENSHOT_FILES ?= $(S)/landscape.jpg $(S)/rings-greyscale.jpg $(S)/spinner-animated.gif $(S)/stripes.gif \
	$(S)/badge-transparent.png $(S)/chart.png $(S)/flat-shapes.bmp $(S)/gradient-photo.bmp
screenshot: build
	@xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/trimvane-screenshot docs/screenshot.png $(SCREENSHOT_FILES)
	@echo "wrote docs/screenshot.png"

# Each type's path and the whole batch (-j 1 and -j all cores) against the
# peer tools, in release mode (build-release/); the table goes to
# bench/results/<date>.txt.
bench: bootstrap
	@sh bench/run_all.sh

# Builds the libFuzzer targets with clang in build-fuzz/ and runs each in
# turn: `make fuzz` for FUZZ_SECONDS each (default 300), continuing from the
# inputs earlier runs found (FUZZ_WORK, default build-fuzz/work), and prints
# a table of executions, speed and coverage; `make fuzz-smoke` for
# FUZZ_RUNS executions each (default 20000). See scripts/fuzz.sh.
.PHONY: fuzz fuzz-smoke
fuzz: bootstrap
	@sh scripts/fuzz.sh time

fuzz-smoke: bootstrap
	@sh scripts/fuzz_smoke.sh

# The Debian package $(PACKAGE_DIR)/trimvane_<version>_<arch>.deb (CPack):
# an optimised build for /usr with Debian's build flags (hardening), without
# the tests. scripts/test_package.sh installs it into a fresh Debian root.
PACKAGE_DIR ?= build-package
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
package: bootstrap
	@cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
		-DTRIMVANE_BUILD_TESTS=OFF -DTRIMVANE_MANPAGES=ON \
		-DCMAKE_C_FLAGS="$$($(DEB_FLAGS) CFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
		-DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	@cmake --build $(PACKAGE_DIR) -j $(JOBS)
	@cd $(PACKAGE_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD_DIR) out
