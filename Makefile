# Front door for people and CI: each target installs what is missing first.

BUILD       ?= build
SAN_BUILD   ?= build-sanitize
JOBS        ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build test test-sanitize demo bench console clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, inside a private network namespace.
test: build
	scripts/in-netns.sh ctest --test-dir $(BUILD) --output-on-failure

# The same suite once more under AddressSanitizer and UndefinedBehaviourSanitizer.
test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORVEL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	scripts/in-netns.sh ctest --test-dir $(SAN_BUILD) --output-on-failure

demo: build
	scripts/demo.sh $(BUILD)

bench: build
	scripts/in-netns.sh scripts/bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
