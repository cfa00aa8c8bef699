# shellcheck shell=bash
# Sourced by the shell tests: makes sure the tools they drive are installed.
# Without one, a test is skipped (status 77, which CTest shows as skipped), except
# under CI, where every tool must be there and a missing one fails the test.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 && continue
    if [[ -n "${CI:-}" ]]; then
      echo "missing tool: $tool" >&2
      exit 1
    fi
    echo "skipped: $tool is not installed" >&2
    exit 77
  done
}
