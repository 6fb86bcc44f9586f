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
# under the GNU directory variables (prefix, default /usr/local; bindir,
# mandir, docdir ...), below DESTDIR when that is given; `make uninstall`
# removes what it put there. `make package` builds the Debian package from
# debian/ with dpkg-buildpackage, in a copy of the sources under
# PACKAGE_BUILD; `make install-package` installs it with apt-get.
# Only `make test` and `make bench` install the Debian packages they miss
# (tools/deps.sh); every other target names what is missing and stops. A
# fresh machine may have no make yet: `sh tools/deps.sh run` installs it.
JOBS ?= $(shell nproc)
BUILD ?= build
PROGRAM_BUILD ?= build-program
ASAN_BUILD ?= build-asan
RELTEST_BUILD ?= build-reltest
RELEASE_BUILD ?= build-release
PACKAGE_BUILD ?= build-package
# The GNU directory variables; PREFIX is the older name of prefix.
PREFIX ?= /usr/local
prefix ?= $(PREFIX)
exec_prefix ?= $(prefix)
bindir ?= $(exec_prefix)/bin
datarootdir ?= $(prefix)/share
datadir ?= $(datarootdir)
mandir ?= $(datarootdir)/man
docdir ?= $(datarootdir)/doc/menu-selector
bashcompletiondir ?= $(datadir)/bash-completion/completions
DESTDIR ?=

.PHONY: all demo check test build build-asan bench release install uninstall package install-package clean

all: build

build:
	sh tools/deps.sh check run
	cmake -S . -B $(PROGRAM_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_TESTS=OFF >/dev/null
	cmake --build $(PROGRAM_BUILD) -j $(JOBS)

demo: build
	MENU=$(CURDIR)/$(PROGRAM_BUILD)/menu sh examples/demo.sh

# The quick loop: the unit tests of one build.
check:
	sh tools/deps.sh check test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENU_TESTS=ON -DMENU_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target unit_tests
	$(BUILD)/tests/unit_tests --gtest_brief=1

# What does not depend on the build it runs from runs in BUILD alone: the
# package and install tests build the program afresh, and the boot test's
# kernel and console are the same for every build of the program.
ONCE_TESTS = ^boot[.]|^e2e[.]test_(package|install)$$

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
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) -E '$(ONCE_TESTS)'
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(RELTEST_BUILD) && ctest --output-on-failure -j $(JOBS) -E '$(ONCE_TESTS)'

bench:
	sh tools/deps.sh bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMENU_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS)
	PYTHONPATH='$(CURDIR)/tests' python3 bench/run.py --menu build-bench/menu --countdown --floor --modes --slow

release:
	sh tools/deps.sh check run
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DMENU_TESTS=OFF \
	    -DCMAKE_INSTALL_PREFIX='$(prefix)' -DCMAKE_INSTALL_BINDIR='$(bindir)' \
	    -DCMAKE_INSTALL_DATAROOTDIR='$(datarootdir)' -DCMAKE_INSTALL_MANDIR='$(mandir)' \
	    -DCMAKE_INSTALL_DOCDIR='$(docdir)' -DMENU_BASH_COMPLETION_DIR='$(bashcompletiondir)' >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# Through sudo only when the destination is not writable as it is.
as_root_for = d=$(1); while [ ! -e "$$d" ]; do d=$$(dirname "$$d"); done; \
	if [ -w "$$d" ]; then as_root=; else as_root='sh tools/as-root.sh'; fi

install: release
	@dest='$(DESTDIR)$(prefix)'; $(call as_root_for,"$$dest"); \
	echo "installing into $$dest"; \
	$$as_root env DESTDIR='$(DESTDIR)' cmake --install $(RELEASE_BUILD)

# The files are those the same install puts into a scratch directory, so the
# two never disagree; the documentation's directories go too once empty.
uninstall: release
	@stage=$$(mktemp -d) && trap 'rm -rf "$$stage"' EXIT && \
	DESTDIR="$$stage" cmake --install $(RELEASE_BUILD) >/dev/null && \
	$(call as_root_for,'$(DESTDIR)$(prefix)'); \
	(cd "$$stage" && find . ! -type d) | while read -r f; do \
	    f="$(DESTDIR)$${f#.}"; if [ -e "$$f" ] || [ -L "$$f" ]; then echo "removing $$f"; $$as_root rm -f "$$f"; fi; \
	done; \
	for d in '$(DESTDIR)$(docdir)/examples' '$(DESTDIR)$(docdir)'; do \
	    [ -d "$$d" ] && $$as_root rmdir "$$d" 2>/dev/null; true; \
	done

# The Debian package, built as a distribution builds it: dpkg-buildpackage in
# a copy of the sources, whose results land beside the copy. Its build runs
# the unit tests (DEB_BUILD_OPTIONS=nocheck skips them).
package:
	sh tools/deps.sh check package
	@version=$$(dpkg-parsechangelog -S Version) && src=$(PACKAGE_BUILD)/menu-selector-$$version && \
	rm -rf $(PACKAGE_BUILD) && mkdir -p "$$src" && \
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	    git ls-files -z --cached --others --exclude-standard | tar -c --null -T - -f - ; \
	else \
	    tar -c --exclude='./build*' --exclude=./.git --exclude=__pycache__ -f - . ; \
	fi | tar -x -C "$$src" -f - && \
	echo "building the package in $$src" && \
	cd "$$src" && DEB_BUILD_OPTIONS="parallel=$(JOBS) $$DEB_BUILD_OPTIONS" dpkg-buildpackage -us -uc
	@echo "package: $$(ls $(PACKAGE_BUILD)/*.deb)"

install-package: package
	sh tools/as-root.sh env DEBIAN_FRONTEND=noninteractive apt-get install -y ./$$(ls $(PACKAGE_BUILD)/*.deb)

clean:
	rm -rf $(sort $(BUILD) $(PROGRAM_BUILD) $(ASAN_BUILD) $(RELEASE_BUILD) $(RELTEST_BUILD) $(PACKAGE_BUILD) build \
	    build-program build-asan build-bench build-fuzz build-release build-reltest build-clang build-package)
