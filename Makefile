# The two set-up commands: `make run` and `make test`. The other targets are
# listed in the README.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: run test build build-test bench bench-versus setup format install deb clean web web-serve web-test-deps

setup:
	@sh scripts/setup.sh

# kora alone, without the tests.
build: setup
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORA_TESTS=OFF
	cmake --build build -j $(JOBS)

# The full-screen program on a copy of the examples in build/run/, made once,
# so that a session's edits, logs and backups stay out of the tree.
run: build
	@cmake -D dir=build/run -P cmake/run_copy.cmake
	cd build/run && ../kora

# The developer's build: sanitizers, and every warning an error.
build-test:
	@sh scripts/setup.sh test
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORA_SANITIZE=ON \
	    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
	cmake --build build-test -j $(JOBS)

test: build-test web web-test-deps
	cd build-test && ctest --output-on-failure -j $(JOBS)

# The browser edition in web/dist/ (emscripten), and a server for it on localhost.
# Debian's emscripten finds its JavaScript optimizer's acorn through NODE_PATH.
# Z3 for the solver worker is built once from Debian's source package and kept
# in build-web/z3/ (a few minutes the first time).
web:
	@sh scripts/setup.sh web
	JOBS=$(JOBS) sh web/z3/build.sh build-web/z3
	NODE_PATH=/usr/share/nodejs emcmake cmake -S web -B build-web -G Ninja
	NODE_PATH=/usr/share/nodejs cmake --build build-web -j $(JOBS)

web-serve: web
	node web/serve.js web/dist 8080

# The browser tests' driver, as the lockfile pins it; it never downloads a browser.
web-test-deps:
	@sh scripts/setup.sh web-test
	cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error

bench: setup
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORA_BENCH=ON \
	    -DKORA_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@if [ -x build-bench/bench/kora_bench ]; then build-bench/bench/kora_bench; fi
	@if [ -x build-bench/kora ]; then sh bench/grade.sh build-bench/kora; fi
	@if [ -x build-bench/kora ]; then sh bench/search.sh build-bench/kora; fi
	@if [ -x build-bench/kora ]; then sh bench/hints.sh build-bench/kora; fi
	@if [ -x build-bench/kora ]; then sh bench/versus.sh build-bench; fi

# kora against Why3 with Z3 (installed when missing, with scripts/setup.sh
# versus), after the families that grow to n = 10,000 at n = 100, 1,000 and
# 10,000.
bench-versus:
	@sh scripts/setup.sh versus
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORA_BENCH=ON \
	    -DKORA_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	build-bench/bench/kora_bench --sizes 100,1000,10000 assignments invariant implications \
	    disjunctions long-sum
	build-bench/bench/kora_bench --sizes 100,1000 arrays
	sh bench/versus.sh build-bench

# make install [PREFIX=/usr/local] [DESTDIR=/staging]: a Release build without
# the tests, installed as cmake --install does.
install: setup
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORA_TESTS=OFF \
	    -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build build-release -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install build-release --strip

# make deb: kora_VERSION_ARCH.deb in the repository root, for
# `apt install ./kora_*.deb`.
deb:
	@sh scripts/setup.sh deb
	cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORA_TESTS=OFF \
	    -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build-deb -j $(JOBS)
	rm -f build-deb/kora_*.deb
	cd build-deb && cpack -G DEB
	rm -f kora_*.deb && cp build-deb/kora_*.deb .
	@ls kora_*.deb

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build build-test build-bench build-release build-deb build-ci-* build-fuzz build-web web/dist kora_*.deb
