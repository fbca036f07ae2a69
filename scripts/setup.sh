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

# The development packages a cross build under qemu-user (s390x, mipsel,
# armhf) links against, unpacked into a folder rather than installed:
# multiarch installs them only while the machine's libc6 of that architecture
# has the very version of its own, which a security update of the amd64 one
# breaks. apt-get verifies each download against the signed index as an
# install would.
CROSS_PACKAGES=(libflac-dev libflac12 libflac++-dev libflac++10 libogg-dev libogg0 nettle-dev libnettle8 libgtest-dev)
# Architecture-independent headers the build finds inside the same folder.
CROSS_COMMON_PACKAGES=(libcli11-dev nlohmann-json3-dev)
S390X_PACKAGES=("${CROSS_PACKAGES[@]}")
S390X_COMMON_PACKAGES=("${CROSS_COMMON_PACKAGES[@]}")

# cross_sysroot ARCH DIR: the cross compiler for the Debian architecture ARCH
# and qemu-user installed, and DIR/root holding CROSS_PACKAGES of ARCH
# unpacked (done once; DIR/root.list says what).
cross_sysroot() {
    local arch=$1 dir=$2 wanted
    need_packages "crossbuild-essential-$arch" qemu-user qemu-user-binfmt || return 1
    wanted="${CROSS_PACKAGES[*]} ${CROSS_COMMON_PACKAGES[*]}"
    if [ -f "$dir/root.list" ] && [ "$(cat "$dir/root.list")" = "$wanted" ]; then
        return 0
    fi
    if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
        [ "$(id -u)" -eq 0 ] || { echo "Run as root: dpkg --add-architecture $arch && apt-get update" >&2; return 1; }
        dpkg --add-architecture "$arch" && apt-get update -qq || return 1
    fi
    rm -rf "$dir/debs" "$dir/root" "$dir/root.list"
    mkdir -p "$dir/debs" "$dir/root"
    local names=() pkg deb=()
    for pkg in "${CROSS_PACKAGES[@]}"; do names+=("$pkg:$arch"); done
    names+=("${CROSS_COMMON_PACKAGES[@]}")
    (cd "$dir/debs" && apt-get download -qq "${names[@]}" 2>&1 | grep -v '^W: Download is performed unsandboxed') \
        || true
    for pkg in "${CROSS_PACKAGES[@]}" "${CROSS_COMMON_PACKAGES[@]}"; do
        deb=("$dir/debs/${pkg}_"*.deb)
        [ -f "${deb[0]}" ] || { echo "apt-get download found no $pkg for $arch" >&2; return 1; }
        dpkg-deb -x "${deb[0]}" "$dir/root" || return 1
    done
    echo "$wanted" >"$dir/root.list"
}

# cross_binfmt ARCH: the kernel runs ARCH's programs through qemu, as the
# tests start plghost as a program of its own. Debian's qemu-user-binfmt
# leaves the registration to systemd-binfmt at boot; a machine without it
# gets it here.
cross_binfmt() {
    local name
    case $1 in
        armhf) name=qemu-arm ;;
        *) name=qemu-$1 ;;
    esac
    local conf=/usr/lib/binfmt.d/$name.conf misc=/proc/sys/fs/binfmt_misc
    [ -e "$misc/$name" ] && return 0
    [ "$(id -u)" -eq 0 ] || { echo "Run as root to register $name with binfmt_misc" >&2; return 1; }
    [ -e "$misc/register" ] || mount -t binfmt_misc binfmt_misc "$misc" || return 1
    [ -f "$conf" ] || { echo "no $conf (qemu-user-binfmt)" >&2; return 1; }
    grep -v '^#' "$conf" >"$misc/register"
}

# The s390x names of the two.
s390x_sysroot() {
    cross_sysroot s390x "$1"
}
s390x_binfmt() {
    cross_binfmt s390x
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
