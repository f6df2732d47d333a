# Two user commands: `make run` and `make test`. SANITIZE=1 builds into its own
# folder with AddressSanitizer and UndefinedBehaviorSanitizer.
JOBS     ?= $(shell nproc)
SANITIZE ?= 0
# Batched compilation (cmake/Senvaro.cmake); set on every configure, so a
# build folder made before it was the default follows it too.
UNITY    ?= ON
CMAKE_ARGS += -DSENVARO_UNITY=$(UNITY)
ifeq ($(SANITIZE),1)
BUILD    ?= build-sanitize
CMAKE_ARGS += -DSENVARO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
else
BUILD    ?= build
CMAKE_ARGS += -DCMAKE_BUILD_TYPE=RelWithDebInfo
endif

# With SENVARO_TIMES naming a file (.ci/run sets it), each step appends how
# long it took there.
timed = $(if $(SENVARO_TIMES),./scripts/timed $(1))

# What `make run` needs: the library, the demo settings generator, the C demo
# and the diagnostic program; the tests and benchmarks are left to `make test`.
DEMO_TARGETS = SenvaroAPI senvaro_make_demo_settings senvaro_demo SenvaroDiagnose

.PHONY: run test deps configure build build-demo

deps:
	$(call timed,deps) ./scripts/install-deps

configure: deps
	$(call timed,configure) cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

build: configure
	$(call timed,build) cmake --build $(BUILD) -j $(JOBS)

build-demo: configure
	$(call timed,build-demo) cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)

run: build-demo
	./scripts/run-demo $(BUILD)

test: build
	$(call timed,tests) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
