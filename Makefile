# make run  — install dependencies, build the release program, start it
# make test — install dependencies, build, run every test (CTest)
# make deb  — the Debian package in build-deb/; make test-package checks it installed
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan
CMAKE_GEN := -G Ninja
# The project's own builds treat warnings as errors; a plain CMake build does not.

.PHONY: run test deps build build-asan test-tsan bench fuzz clean format deb test-package

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZARVO_UNIT_TESTS=OFF -DZARVO_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZARVO_SANITIZE=ON -DZARVO_UNIT_TESTS=ON -DZARVO_WERROR=ON
	cmake --build $(ASAN) -j $(JOBS)

# The icons rendered into the build folder are found there as in an installed system.
run: build
	XDG_DATA_DIRS="$(CURDIR)/$(BUILD)/share:$${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" ./$(BUILD)/zarvo2

# Unit and service tests run under ASan+UBSan; the end-to-end and page tests drive the release program.
# The window tests type into GTK's own file dialog over XTest, which now and then misses a key
# on a loaded machine: such a test gets two more tries, and fails only when all three fail.
test: build build-asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS) -L unit
	cd $(BUILD) && ctest --output-on-failure -L 'e2e|page' --repeat until-pass:3

# The job and service tests again under ThreadSanitizer (not part of `make test`: a third build).
test-tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZARVO_TSAN=ON -DZARVO_UNIT_TESTS=ON -DZARVO_WERROR=ON
	cmake --build build-tsan -j $(JOBS)
	set -e; for t in build-tsan/tests/spellcheck/*_test build-tsan/tests/service/*_test build-tsan/tests/http/*_test; do \
	  echo "== $$t"; TSAN_OPTIONS=halt_on_error=1 $$t; done

bench: deps
	cmake -S . -B build-bench $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZARVO_UNIT_TESTS=OFF -DZARVO_BENCH=ON -DZARVO_WERROR=ON
	cmake --build build-bench -j $(JOBS)
	bash bench/run.sh build-bench

# Built the Debian way (dpkg-buildpackage, debian/) from a copy of the tree, into build-deb/.
deb: deps
	bash packaging/build_deb.sh build-deb

# Installs the package into a throwaway copy of the system, checks and runs it there, purges it.
test-package: deb
	bash tests/package/test_package.sh build-deb/zarvo2_*.deb

# libFuzzer harnesses (fuzz/) built with clang, ASan and UBSan, each run for FUZZ_SECONDS
# (not part of `make test`: a build of its own).
FUZZ_SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZARVO_FUZZ=ON -DZARVO_UNIT_TESTS=OFF -DZARVO_WERROR=OFF
	cmake --build build-fuzz --target zarvo_fuzzers -j $(JOBS)
	bash fuzz/run.sh build-fuzz $(FUZZ_SECONDS)

format:
	clang-format -i $$(git ls-files 'src/*.cc' 'src/*.h' 'tests/*.cc' 'tests/*.h' 'tools/*.cc' 'bench/*.cc')

clean:
	rm -rf $(BUILD) $(ASAN) build-bench build-tsan build-deb build-fuzz
