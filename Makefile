# Entry points. Each target installs what is missing (scripts/bootstrap.sh),
# configures the CMake build in build/ and then does its job.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test gui screenshot clean bench

all: build

bootstrap:
	@sh scripts/bootstrap.sh

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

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

clean:
	rm -rf $(BUILD_DIR) out
