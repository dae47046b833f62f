# Shell shared by the .ci scripts: sourced, never run.  Each script sources it after cd-ing to
# the project root:   source .ci/lib.sh
# The programs among the checks are Python modules in .ci/py (stdlib only, with their unit
# tests beside them); these are the few shell pieces that more than one script needs.
# shellcheck shell=bash

# ci_python MODULE ARG...: runs the module .ci/py/MODULE.py.
ci_python() {
  local module=$1
  shift
  python3 ".ci/py/$module.py" "$@"
}

# ci_jobs: how many compilers or tests run at once: the machine's processors, or
# MOZAIKATOR_CI_JOBS where the caller shares the machine with others.
ci_jobs() {
  echo "${MOZAIKATOR_CI_JOBS:-$(nproc)}"
}

# ci_jobs_at_most CAP: as ci_jobs, but no more than CAP (the builds whose tests run under
# emulation keep to two: Wine and qemu take a processor each beside the compiler).
ci_jobs_at_most() {
  local jobs
  jobs=$(ci_jobs)
  [ "$jobs" -le "$1" ] || jobs=$1
  echo "$jobs"
}

# readme_commands: the commands at the top of README.md, the non-empty lines of its first
# ```sh block, one a line.
readme_commands() {
  awk '/^```sh$/ {inside = 1; next} inside && /^```/ {exit} inside && NF' README.md
}

# debian_codename: the Debian release of this machine (bookworm).
debian_codename() {
  (. /etc/os-release && echo "$VERSION_CODENAME")
}

# copy_tree FOLDER: the project as a clone has it, the tracked files and new ones not yet
# committed (nothing ignored, so no build folder), copied into FOLDER.
copy_tree() {
  mkdir -p "$1"
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$1"
}

# only_system_dlls OBJDUMP PROGRAM...: each Windows program needs no DLL but those a bare
# Windows system has (the compiler's run-time is linked in).
only_system_dlls() {
  local objdump=$1 program dlls unexpected status=0
  shift
  for program in "$@"; do
    dlls=$("$objdump" -p "$program" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
    unexpected=$(grep -vxE 'kernel32\.dll|user32\.dll|msvcrt\.dll|advapi32\.dll' <<<"$dlls" || true)
    if [ -n "$unexpected" ]; then
      echo "$program needs DLLs that a bare Windows system lacks: $unexpected" >&2
      status=1
    fi
  done
  return $status
}

# wine_environment: Wine quiet, and without the .NET and browser installers it offers at
# start-up.
wine_environment() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}

# wine_server WIDTH: the Wine server for 32- or 64-bit programs.
wine_server() {
  if [ "$1" = 64 ] && [ -x /usr/lib/wine/wineserver64 ]; then
    echo /usr/lib/wine/wineserver64
  else
    echo /usr/lib/wine/wineserver
  fi
}

# start_wine_server LOADER SERVER: one Wine server for all the programs of a run in WINEPREFIX,
# with Wine's background programs started here, away from the pipes through which the
# programs' output is read (they live as long as the server, and a pipe they held would never
# end).  A server that quits between two programs can refuse the next one as it starts
# ("recvmsg: Connection reset by peer").  Every call has a time limit: a Wine that hangs ends
# the run instead of holding it.
start_wine_server() {
  local loader=$1 server=$2
  [ -d "$WINEPREFIX" ] || timeout -k 10 300 "$loader" wineboot --init >/dev/null 2>&1 </dev/null || true
  stop_wine_server "$server"  # one left by an earlier run
  timeout -k 10 60 "$server" -p
  timeout -k 10 300 "$loader" wineboot >/dev/null 2>&1 </dev/null || true
}

# stop_wine_server SERVER: the server of WINEPREFIX stopped, if one runs.
stop_wine_server() {
  timeout -k 10 60 "$1" -k 2>/dev/null || true
}
