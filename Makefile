# Front door: `make demo` starts the menu on the shipped example,
# `make test` builds and runs every test: normal and sanitizer builds, every
# end-to-end test under valgrind's memcheck, a short fuzz run.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan

.PHONY: all demo test build build-asan bench clean

all: build

build:
	tools/deps.sh run
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_TESTS=$(if $(TESTS),ON,OFF) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	MENU=$(CURDIR)/$(BUILD)/menu sh examples/demo.sh

test:
	tools/deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMENU_SANITIZE=ON -DMENU_TESTS=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	tools/fuzz.sh short
	tools/e2e_valgrind.sh $(BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	tools/deps.sh bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMENU_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	python3 bench/run.py --menu build-bench/menu --countdown --floor

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench
