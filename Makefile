# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
RELEASE := build
SANITIZE := build/sanitize

.PHONY: run test bench setup release sanitize

setup:
	@scripts/setup

release: setup
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DLUMEN_SANITIZE=OFF -DLUMEN_TESTS=OFF > /dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target server

run: release
	cd $(RELEASE)/bin && ./server

sanitize: setup
	@cmake -S . -B $(SANITIZE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMEN_SANITIZE=ON -DLUMEN_WERROR=ON -DLUMEN_TESTS=ON -DLUMEN_BENCH=OFF > /dev/null
	@cmake --build $(SANITIZE) -j $(JOBS)

test: sanitize
	cd $(SANITIZE) && ctest --output-on-failure -j $(JOBS)

bench: setup
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DLUMEN_SANITIZE=OFF -DLUMEN_TESTS=OFF -DLUMEN_BENCH=ON > /dev/null
	@cmake --build $(RELEASE) -j $(JOBS)
	@for b in $(RELEASE)/bin/bench_*; do echo "== $$b"; $$b || exit 1; done
	@echo "== Squirrel vs Lua 5.3"; bench/squirrel/run.sh $(RELEASE)/bin/sq-run
	@echo "== Client files: our HTTP server vs nginx"; scripts/setup bench && bench/web/run.sh $(RELEASE)/bin
