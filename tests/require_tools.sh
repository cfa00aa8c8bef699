# shellcheck shell=bash
# Sourced by the shell tests: makes sure the tools they drive are installed.
# Without one, a test is skipped (status 77, which CTest shows as skipped) with the tool
# and the Debian package that brings it, except under CI, where every tool must be there
# and a missing one fails the test.

# The Debian package that installs the command `$1`.
package_of() {
  case "$1" in
    man) echo man-db ;;
    groff | tbl) echo groff-base ;;
    cmake | cpack) echo cmake ;;
    dpkg-deb) echo dpkg ;;
    dpkg-shlibdeps) echo dpkg-dev ;;
    ar | readelf) echo binutils ;;
    *) echo "$1" ;;
  esac
}

require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    if [[ -n "${CI:-}" ]]; then
      echo "missing tool: $tool (Debian package $(package_of "$tool"))" >&2
      exit 1
    fi
    echo "skipped: $tool is not installed (Debian package $(package_of "$tool"))" >&2
    exit 77
  done
}
