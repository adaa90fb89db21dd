# Thin wrapper over the CMake presets.  Each target installs what it needs
# first (Debian packages, only those that are missing): the demo and the
# experiment only what they build and run, the other targets the whole
# build and test set.

CORE_DEPS  = cmake ninja-build g++
BUILD_DEPS = $(CORE_DEPS) libgtest-dev libbenchmark-dev
TEST_DEPS  = sox netpbm imagemagick xvfb xdotool libsdl1.2-dev libsdl-image1.2-dev \
             chromium libxml2-utils librsvg2-bin python3-scipy
DEMO_DEPS  = imagemagick
SDL_DEPS   = libsdl1.2-dev libsdl-image1.2-dev
BENCH_DEPS = libopenblas-dev python3-numpy python3-pywt libitpp-dev libfftw3-dev python3-scipy
FUZZ_DEPS  = clang libclang-rt-14-dev
CONSUMER_DEPS = pkgconf
# The Python module (built by the presets) and its tests, for /usr/bin/python3.
PYTHON_DEPS = pybind11-dev python3-pybind11 python3-dev python3-numpy python3-pytest python3-scipy python3-pywt

.PHONY: all deps build test test-asan test-native test-consumer demo experiment bench fuzz clean

all: build

deps:
	@./scripts/install-deps.sh $(BUILD_DEPS) $(TEST_DEPS) $(PYTHON_DEPS)

build: deps
	cmake --preset default
	cmake --build --preset default

test: build
	ctest --preset default

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# The library's tests again, built with -O3 -march=native: no result may change.
test-native: deps
	cmake --preset native
	cmake --build --preset native
	ctest --preset native

# Installs libqel into scratch prefixes and builds programs against it the
# ways another project would (build-consumer/).
test-consumer: deps
	@./scripts/install-deps.sh $(CONSUMER_DEPS)
	./scripts/consumer-test.sh

demo:
	@./scripts/install-deps.sh $(CORE_DEPS) $(DEMO_DEPS)
	cmake --preset default
	cmake --build --preset default --target subband_demo
	./scripts/demo.sh

# A short sbmark experiment on the sample playlist.  It needs a display, which
# is checked before anything is installed, built or created.
experiment:
	@./scripts/experiment.sh --check-display
	@./scripts/install-deps.sh $(CORE_DEPS) $(SDL_DEPS)
	cmake --preset default
	cmake --build --preset default --target sbmark
	./scripts/experiment.sh

bench: deps
	@./scripts/install-deps.sh $(BENCH_DEPS)
	cmake --preset default
	cmake --build --preset default --target benchmarks
	./scripts/bench.sh

fuzz:
	@./scripts/install-deps.sh $(BUILD_DEPS) $(FUZZ_DEPS)
	cmake --preset fuzz
	cmake --build --preset fuzz
	./scripts/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-native build-consumer build-fuzz
