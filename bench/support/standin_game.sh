# Sourced by the benchmarks that drive accounts on the stand-in game: a temporary folder $work
# and, after `start_standin_game <build dir>`, the stand-in game as a process of its own at
# $origin. Both are gone when the script exits.
work="$(mktemp -d)"
game=""
cleanup() {
  if [ -n "$game" ]; then
    kill "$game" 2>/dev/null || true
    wait "$game" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_standin_game() {
  local port
  port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  "$1/tests/support/standin_game/vn-standin-game" --port "$port" >"$work/game.log" 2>&1 &
  game=$!
  for _ in $(seq 1 100); do grep -q listening "$work/game.log" && break; sleep 0.05; done
  origin="http://127.0.0.1:$port"
}
