# Entry points. Each target installs what is missing (scripts/bootstrap.sh),
# configures the CMake build in build/ and then does its job.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all bootstrap configure build run test gui screenshot clean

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

# docs/screenshot.png: the window under a virtual X server, with a filled
# list, run over it; the previews show the last BMP file before and after.
CORPUS ?= ../shared/corpus
SCREENSHOT_FILES ?= $(CORPUS)/jpeg/pillow-flower.jpg $(CORPUS)/gif/animations/giflib-fire.gif \
	$(CORPUS)/png/pngsuite/basn2c08.png $(CORPUS)/jpeg/libjpeg-turbo-monkey12.jpg \
	$(CORPUS)/bmp/photos/wuffs-hibiscus.regular.bmp $(CORPUS)/jpeg/pillow-hopper.jpg
screenshot: build
	@xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/trimvane-screenshot docs/screenshot.png $(SCREENSHOT_FILES)
	@echo "wrote docs/screenshot.png"

clean:
	rm -rf $(BUILD_DIR) out
