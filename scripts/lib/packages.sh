# SPDX-License-Identifier: MIT
# Sourced by the project's scripts: the one way they install the Debian packages they
# need.
#
#   need_packages CALLER PACKAGE...
#       Installs the PACKAGEs that are missing, with apt-get, when run as root.
#       Otherwise names them on standard error, prefixed by CALLER, and returns 1.
#   project_packages
#       Prints the packages of scripts/debian-packages, one a line.

need_packages() {
    local caller=$1 package missing=()
    shift
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "$caller: missing Debian packages (install them as root): ${missing[*]}" >&2
        return 1
    fi
    echo "$caller: installing ${missing[*]}" >&2
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

project_packages() {
    grep -v -E '^[[:space:]]*(#|$)' "$(dirname "${BASH_SOURCE[0]}")/../debian-packages"
}
