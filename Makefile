# make demo   build, then decode the sample articles in examples/ in a scratch folder
# make check  build and run every test, then again under the sanitizers (the
#             end-to-end and read-ahead tests under ThreadSanitizer too)
MAKEFLAGS  += --no-print-directory
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_TSAN ?= build-tsan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_PKGS  = g++ cmake make libdeflate-dev libgmime-3.0-dev libssl-dev pkg-config
TEST_PKGS   = $(BUILD_PKGS) libgtest-dev sharutils mandoc file dpkg-dev clang-14 libclang-rt-14-dev \
              clang-format clang-tidy cppcheck python3 python3-yenc procmail uudeview macutils mpack

.PHONY: all build demo check test test-sanitize test-tsan fuzz lint deb bench clean

all: build

build:
	@sh scripts/prereqs.sh $(BUILD_PKGS)
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target zema

demo: build
	@sh scripts/demo.sh $(BUILD)/zema

check:
	@sh scripts/prereqs.sh $(TEST_PKGS)
	@sh scripts/yenc_peers.sh
	$(MAKE) test lint test-sanitize test-tsan fuzz

lint:
	sh scripts/lint.sh $(BUILD)

deb: build
	cd $(BUILD) && cpack -G DEB

fuzz:
	sh scripts/fuzz.sh

test:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMA_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DZEMA_TESTS=ON -DZEMA_SANITIZE=ON >/dev/null
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)

# The tests where threads run: the end-to-end tests at eight threads (their
# batch runs at one thread too) and the read-ahead unit tests. Any report
# ends the process with exit code 86, which fails the test. The tests that
# signal the program are left out: ThreadSanitizer holds a signal back until
# a blocking call, and one that comes just before the wait for a key can be
# held for good, with one thread as with many.
test-tsan:
	cmake -S . -B $(BUILD_TSAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMA_TESTS=ON -DZEMA_TSAN=ON >/dev/null
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	cd $(BUILD_TSAN) && ctest --output-on-failure -j $(JOBS) -R '@8threads$$|ReadAhead|CreateAhead' -E 'Signal|HangUp|CtrlC'

bench:
	@sh scripts/prereqs.sh $(TEST_PKGS) python3-sabyenc valgrind
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DZEMA_BENCH=ON >/dev/null
	cmake --build $(BUILD)-bench -j $(JOBS)
	@sh bench/run.sh $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD)-bench build-fuzz
