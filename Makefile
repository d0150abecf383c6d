# The two commands of the README: `make run` and `make test`.
# Both install what is missing first (Debian packages through scripts/install-deps.sh).
PRESET ?= default
JOBS ?= $(shell nproc)

.PHONY: deps build test run bench asan tsan fuzz clean

deps:
	@./scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# The shell and what it links (the application, the platform layer, the demo servers), not the tests and
# benchmarks that `build` makes; and the standalone demo servers' program, whose only part of its own is its
# main (the servers are the library the shell links), so that it is there as the README names it.
run: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS) --target qirv qirv-demo-servers
	@if [ -x build/qirv ]; then exec build/qirv $(ARGS); \
	else echo "The console shell is not built yet: nothing to run." >&2; exit 1; fi

bench: build
	@for b in build/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

asan:
	$(MAKE) test PRESET=asan

tsan:
	$(MAKE) test PRESET=tsan

# The libFuzzer programs (clang 14, preset "fuzz"), each run for FUZZ_SECONDS; not part of `make test`, and the
# only target that needs clang 14 and its runtimes, which it installs first.
# FUZZ_TARGETS picks some; FUZZ_FORK=N runs each with N worker processes (libFuzzer's fork mode);
# FUZZ_RUNS=N stops each after N inputs.
FUZZ_SECONDS ?= 60
FUZZ_FORK ?= 1
FUZZ_RUNS ?=
fuzz:
	@./scripts/install-deps.sh fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	FUZZ_FORK=$(FUZZ_FORK) FUZZ_RUNS=$(FUZZ_RUNS) ./fuzz/run.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build build-asan build-tsan build-fuzz
