# Thin wrapper over the CMake presets.  Each target installs what it needs
# first (Debian packages, only those that are missing).

BUILD_DEPS = cmake ninja-build g++ libgtest-dev libbenchmark-dev
TEST_DEPS  = sox netpbm imagemagick xvfb xdotool libsdl1.2-dev libsdl-image1.2-dev \
             chromium libxml2-utils librsvg2-bin python3-scipy
DEMO_DEPS  = imagemagick
BENCH_DEPS = libopenblas-dev python3-numpy python3-pywt libitpp-dev libfftw3-dev python3-scipy
FUZZ_DEPS  = clang libclang-rt-14-dev
CONSUMER_DEPS = pkgconf

.PHONY: all deps build test test-asan test-native test-consumer demo experiment bench fuzz clean

all: build

deps:
	@./scripts/install-deps.sh $(BUILD_DEPS) $(TEST_DEPS)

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

demo: deps
	@./scripts/install-deps.sh $(DEMO_DEPS)
	cmake --preset default
	cmake --build --preset default --target subband_demo
	./scripts/demo.sh

# A short sbmark experiment on the sample playlist (needs a display).
experiment: deps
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
