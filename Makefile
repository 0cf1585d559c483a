# Entry points. Each target installs what is missing (scripts/bootstrap.sh),
# configures the CMake build in build/ and then does its job.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test gui clean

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

clean:
	rm -rf $(BUILD_DIR) out
