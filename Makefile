# Front door: `make demo` starts the menu on the shipped example,
# `make check` builds and runs the unit tests of one build (the quick loop),
# `make test` builds and runs every test: normal, sanitizer and release builds,
# every end-to-end test under valgrind's memcheck, a short fuzz run. Its builds
# treat warnings as errors (MENU_WERROR); the other targets build as users do.
# Every build directory has one configuration, the same whichever target
# builds in it, so no target undoes another's (a reconfigure and a relink):
# `make build` and `make demo` build the program alone in PROGRAM_BUILD,
# `make test` builds it with its tests in BUILD, the directory the tools and
# the README's commands use.
# `make install` builds a release in a directory of its own and installs it
# under PREFIX (default /usr/local), below DESTDIR when that is given;
# `make package` builds the Debian package there, `make install-package`
# installs it with apt-get.
# A fresh machine may have no make yet: `sh tools/deps.sh run` installs it.
JOBS ?= $(shell nproc)
BUILD ?= build
PROGRAM_BUILD ?= build-program
ASAN_BUILD ?= build-asan
RELTEST_BUILD ?= build-reltest
RELEASE_BUILD ?= build-release
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all demo check test build build-asan bench release install package install-package clean

all: build

build:
	sh tools/deps.sh run
	cmake -S . -B $(PROGRAM_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_TESTS=OFF >/dev/null
	cmake --build $(PROGRAM_BUILD) -j $(JOBS)

demo: build
	MENU=$(CURDIR)/$(PROGRAM_BUILD)/menu sh examples/demo.sh

# The quick loop: the unit tests of one build.
check:
	sh tools/deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_TESTS=ON -DMENU_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	$(BUILD)/tests/unit_tests --gtest_brief=1

test:
	sh tools/deps.sh test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_TESTS=ON -DMENU_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DMENU_SANITIZE=ON -DMENU_TESTS=ON -DMENU_WERROR=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cmake -S . -B $(RELTEST_BUILD) -DCMAKE_BUILD_TYPE=Release -DMENU_TESTS=ON -DMENU_WERROR=ON >/dev/null
	cmake --build $(RELTEST_BUILD) -j $(JOBS)
	tools/fuzz.sh short
	tools/e2e_valgrind.sh $(BUILD)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(RELTEST_BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	sh tools/deps.sh bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMENU_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	python3 bench/run.py --menu build-bench/menu --countdown --floor --modes --slow

release:
	sh tools/deps.sh run
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DMENU_TESTS=OFF \
	    -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# Through sudo only when the destination is not writable as it is.
install: release
	@dest='$(DESTDIR)$(PREFIX)'; d=$$dest; \
	while [ ! -e "$$d" ]; do d=$$(dirname "$$d"); done; \
	if [ -w "$$d" ]; then as_root=; else as_root='sh tools/as-root.sh'; fi; \
	echo "installing into $$dest"; \
	$$as_root env DESTDIR='$(DESTDIR)' cmake --install $(RELEASE_BUILD) --prefix '$(PREFIX)'

# dpkg-shlibdeps (dpkg-dev) must be there when the build is configured.
package:
	sh tools/deps.sh package
	$(MAKE) release
	rm -f $(RELEASE_BUILD)/*.deb
	cd $(RELEASE_BUILD) && cpack -G DEB
	@echo "package: $$(ls $(RELEASE_BUILD)/*.deb)"

install-package: package
	sh tools/as-root.sh env DEBIAN_FRONTEND=noninteractive apt-get install -y ./$$(ls $(RELEASE_BUILD)/*.deb)

clean:
	rm -rf $(sort $(BUILD) $(PROGRAM_BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(RELTEST_BUILD) build build-program \
	    build-asan build-bench build-fuzz build-release build-reltest build-clang)
