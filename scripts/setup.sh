# Sourced by the other scripts: the packages the build needs on Debian 12, a
# check that installs the missing ones when run as root, and the configure and
# build step that keeps its logs in the build folder.
# Usage: need_packages pkg...
need_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null \
            || { echo "apt-get could not install: ${missing[*]}" >&2; return 1; }
    else
        echo "Missing packages. Run as root:" >&2
        echo "  apt-get install -y ${missing[*]}" >&2
        return 1
    fi
}

BASE_PACKAGES=(cmake g++ make pkg-config libflac++-dev flac libgtest-dev libcli11-dev nlohmann-json3-dev nettle-dev)
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    # The logs stay inside the build folder, out of the source tree.
    mkdir -p "$dir"
    cmake -S "$ROOT" -B "$dir" "$@" >"$dir/configure.log" 2>&1 \
        || { cat "$dir/configure.log" >&2; echo "cmake configure failed for $dir" >&2; return 1; }
    cmake --build "$dir" -j "$JOBS" >"$dir/build.log" 2>&1 \
        || { tail -n 60 "$dir/build.log" >&2; echo "build failed in $dir" >&2; return 1; }
}

# i386_packages: what the i386 build needs on Debian 12, installed when run
# as root: the i386 architecture for multiarch, Debian's cross compilers and
# the :i386 development packages the build links against. The i386 binaries
# then run natively.
I386_PACKAGES=(crossbuild-essential-i386 libflac++-dev:i386 libgtest-dev:i386 nettle-dev:i386)
i386_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        [ "$(id -u)" -eq 0 ] || { echo "Run as root: dpkg --add-architecture i386 && apt-get update" >&2; return 1; }
        dpkg --add-architecture i386 && apt-get update -qq || return 1
    fi
    need_packages "${I386_PACKAGES[@]}"
}
