# Quick start: `make test` installs what is missing, builds and runs every test; `make demo` runs
# the scripted scenario. Build folders: build/ (normal), build-san/ (sanitizers), build-bench/,
# build-fuzz/ (`make fuzz`, clang and libFuzzer).
# `make install PREFIX=P` (DESTDIR honoured), `make uninstall PREFIX=P`, `make package` (a .deb),
# `make npm-pack` (the Node package with its addon: build/localnotificationproxy-<version>.tgz),
# `make node18` (Debian's Node.js 18 unpacked into build/node18 for a test; `make test` runs it).

BUILD     ?= build
GENERATOR ?= Ninja
JOBS      ?= $(shell nproc)
PREFIX    ?= /usr/local
PACKAGES  := g++ cmake ninja-build make pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
             libpugixml-dev libsqlite3-dev nlohmann-json3-dev libcli11-dev libdbus-1-dev tzdata \
             dbus-daemon dbus-bin python3 python3-dbus python3-gi procps \
             systemd dpkg-dev file clang-format
# A real notification server for the end-to-end desktop tests (tests/host/dunst): dunst on an Xvfb
# screen, and xwd and ImageMagick's convert for the picture of the screen a failing test saves.
PACKAGES  += dunst xvfb x11-apps imagemagick
# desktop-file-validate, which checks the desktop entries `lnp app register` writes.
PACKAGES  += desktop-file-utils
# Node.js and its headers for the JavaScript host (host/node): Debian's packages, unless a Node.js
# with its headers is installed already.
PACKAGES  += $(if $(and $(shell command -v node 2>/dev/null),$(wildcard /usr/include/node/node_api.h /usr/local/include/node/node_api.h)),,nodejs libnode-dev)
# npm packs the Node package (`make npm-pack`) and its tests install it; Debian's, unless an npm is
# installed already (as with a Node.js that brings its own).
PACKAGES  += $(if $(shell command -v npm 2>/dev/null),,npm)
# zsh completes a command line in the test of the zsh completion.
PACKAGES  += zsh
# Only for `make bench` (bench/whole_process.sh times whole processes beside the sqlite3 CLI;
# bench/agent_wakeups.sh counts system calls with strace when it is installed).
BENCH_PACKAGES := hyperfine sqlite3 bc
# Only for `make fuzz`: clang and its libFuzzer runtime.
FUZZ_PACKAGES := clang libclang-rt-14-dev
FUZZ_TARGETS  := options_text_fuzz json_input_fuzz xml_round_trip_fuzz stored_toast_fuzz
FUZZ_SECONDS  ?= 25
# Debian's Node.js 18, unpacked (not installed) for the test that runs the npm tarball with it where
# another Node.js is installed; `make node18` lays it out, or says why not and the test is skipped.
NODE18 ?= build/node18

.PHONY: all deps configure build test sanitize bench fuzz demo install uninstall package npm-pack node18 clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing:" $$missing; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	  else \
	    echo "missing packages; run as root:"; echo "  apt-get update && apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLNP_NODE18_DIR=$(abspath $(NODE18)) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build node18
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

sanitize:
	$(MAKE) test BUILD=build-san CMAKE_ARGS="-DLNP_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"

bench:
	$(MAKE) build BUILD=build-bench PACKAGES="$(PACKAGES) $(BENCH_PACKAGES)" CMAKE_ARGS="-DLNP_BENCH=ON -DCMAKE_BUILD_TYPE=Release"
	@for b in build-bench/bin/bench_*; do echo "== $$b"; $$b; done
	@echo "== bench/whole_process.sh"; bench/whole_process.sh build-bench/bin/lnp
	@echo "== bench/startup.sh"; bench/startup.sh build-bench/bin/lnp
	@echo "== bench/agent_wakeups.sh"; bench/agent_wakeups.sh build-bench/bin/lnp
	@echo "== bench/store_size.sh"; bench/store_size.sh build-bench/bin/lnp

# Each libFuzzer target for FUZZ_SECONDS, starting from its seeds in fuzz/corpus/; fails on the first
# crash, leak, uncaught exception or input slower than 10 s (the input is kept in build-fuzz/).
fuzz:
	$(MAKE) configure BUILD=build-fuzz PACKAGES="$(PACKAGES) $(FUZZ_PACKAGES)" \
	  CMAKE_ARGS="-DCMAKE_CXX_COMPILER=clang++ -DLNP_FUZZ=ON"
	cmake --build build-fuzz -j $(JOBS) --target $(FUZZ_TARGETS)
	@set -e; for t in $(FUZZ_TARGETS); do \
	  name=$${t%_fuzz}; mkdir -p build-fuzz/corpus/$$name fuzz/corpus/$$name; \
	  echo "== $$t ($(FUZZ_SECONDS) s)"; \
	  build-fuzz/bin/$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/$$name- build-fuzz/corpus/$$name fuzz/corpus/$$name 2>build-fuzz/$$name.log \
	    || { tail -n 40 build-fuzz/$$name.log; exit 1; }; \
	  grep -E '^stat::number_of_executed_units|^Done' build-fuzz/$$name.log; \
	done

demo: build
	bash host/demo.sh $(BUILD)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Removes what `make install` put into PREFIX (its list: share/localnotificationproxy/installed-files),
# then the folders that are left empty.
uninstall:
	@list="$(abspath $(DESTDIR)$(PREFIX))/share/localnotificationproxy/installed-files"; \
	if [ ! -f "$$list" ]; then echo "no lnp install under $(DESTDIR)$(PREFIX) ($$list is missing)"; exit 1; fi; \
	cd "$(abspath $(DESTDIR)$(PREFIX))" && while IFS= read -r file; do \
	  rm -f -- "$$file" && echo "removed $(DESTDIR)$(PREFIX)/$$file"; \
	  rmdir -p --ignore-fail-on-non-empty -- "$$(dirname -- "$$file")" 2>/dev/null || true; \
	done < "$$list"

package: build
	cd $(BUILD) && cpack -G DEB
	@ls -1 $(BUILD)/*.deb

# The tarball installs into any app folder: npm install /path/to/localnotificationproxy-<version>.tgz
npm-pack: build
	cmake --build $(BUILD) --target npm_pack

node18:
	@bash tests/install/node18/prepare.sh $(NODE18)

clean:
	rm -rf build build-san build-bench build-fuzz
