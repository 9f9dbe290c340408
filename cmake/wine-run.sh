# Runs a cross-built Windows program under wine: the emulator of the MinGW-w64 toolchain, called
# with WINEPREFIX and the other wine settings in the environment.
#
# Debian's wineserver ends as soon as its last program does, and a program that connects while
# it shuts down fails ("wine client error: ... Connection reset by peer"); tests start one
# program after another. So the first program of a session starts a server that waits a minute
# for the next one, and boots the prefix (creating it when new) with its output going nowhere:
# the system processes the boot starts live as long as the server, and must not hold on to the
# output of the test that happened to come first (nor on to the lock). The lock makes programs
# starting together wait for that.
mkdir -p "$WINEPREFIX"
(
  flock 9
  # A prefix deleted and made again can get the same inode, and with it the server of its
  # predecessor, still waiting for programs: end that one.
  [ -e "$WINEPREFIX/.booted" ] || wineserver -k </dev/null >/dev/null 2>&1 9>&- || true
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    wine wineboot --init </dev/null >/dev/null 2>&1 9>&- && touch "$WINEPREFIX/.booted"
  fi
) 9>"$WINEPREFIX/.session-lock"
exec wine "$@"
