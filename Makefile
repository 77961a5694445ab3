# chiplark: the two commands of the README, and their set-up.
#
#   make demo   installs what is missing, builds, plays the demo tune
#   make test   installs what is missing, builds, runs every test (CTest)

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# Debian packages the build, the tests and the CI passes need.
PACKAGES := cmake make g++ pkg-config googletest libgtest-dev libgmock-dev \
            libbenchmark-dev cc65 libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev \
            libsndfile1-dev libcli11-dev fonts-dejavu-core clang \
            libclang-rt-dev clang-format xvfb xdotool x11-utils xdg-utils \
            libglib2.0-dev libglib2.0-bin dbus python3 \
            libcairo2-dev libfontconfig-dev \
            libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools \
            gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps

.PHONY: all deps build test demo install clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  line="apt-get install -y $$(echo $$missing)"; \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "installing: $$(echo $$missing)"; \
	    { apt-get install -y $$missing || { apt-get update && apt-get install -y $$missing; }; } \
	      || { echo "apt-get failed; run: $$line"; exit 1; }; \
	  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then \
	    echo "installing with sudo: $$(echo $$missing)"; \
	    { sudo apt-get install -y $$missing || { sudo apt-get update && sudo apt-get install -y $$missing; }; } \
	      || { echo "apt-get failed; run: sudo $$line"; exit 1; }; \
	  else \
	    echo "chiplark needs Debian packages that are not installed. Run as root:"; \
	    echo "  $$line"; \
	    exit 1; \
	  fi; \
	fi

# The build folder remembers the CMAKE_FLAGS it was configured with. When
# they differ from this run's (or a folder predates the record), it is
# configured again from a fresh cache, so a flag left out is dropped too
# rather than kept from the last configure.
FLAGS_RECORD := $(BUILD)/cmake-flags.txt
ifneq ($(wildcard $(BUILD)/CMakeCache.txt),)
  ifneq ($(wildcard $(FLAGS_RECORD)),)
    ifneq ($(strip $(file <$(FLAGS_RECORD))),$(strip $(CMAKE_FLAGS)))
      RECONFIGURE := 1
    endif
  else
    RECONFIGURE := 1
  endif
endif
ifdef RECONFIGURE
.PHONY: $(BUILD)/CMakeCache.txt
endif

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(if $(RECONFIGURE),--fresh) $(CMAKE_FLAGS)
	printf '%s\n' '$(subst ','\'',$(strip $(CMAKE_FLAGS)))' > $(FLAGS_RECORD)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	$(BUILD)/host/chiplark demo --force

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
