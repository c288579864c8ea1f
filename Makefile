# Tessaly: `make run` builds and starts the app, `make test` builds and runs every test.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Object files are cached by path relative to the checkout, so a fresh clone
# reuses what an earlier build compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps configure build build-app run test bench fuzz install package clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only what the app needs: tests and benchmarks are built by `make test`.
build-app: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target velmar_ai_app

run: build-app
	@if [ -n "$$DISPLAY" ] || [ -n "$$WAYLAND_DISPLAY" ]; then \
		./$(BUILD_DIR)/velmar_ai_app; \
	else \
		echo "No display: starting under Xvfb"; \
		xvfb-run -a -s "-screen 0 1440x900x24" ./$(BUILD_DIR)/velmar_ai_app; \
	fi

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 900
	bash scripts/run-fuzzers.sh $(BUILD_DIR)

bench: build
	bash scripts/run-benchmarks.sh $(BUILD_DIR)

install: build
	cmake --install $(BUILD_DIR) --prefix $(or $(PREFIX),/usr/local)

# The Debian package, $(BUILD_DIR)/tessaly_<version>_<arch>.deb (packaging/make-deb.sh).
package: build-app
	cmake --build $(BUILD_DIR) -j $(JOBS) --target deb

clean:
	rm -rf $(BUILD_DIR)
