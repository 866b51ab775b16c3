#!/bin/sh
# The command the menu entry and the shell start. The installed program's own folder is not
# the user's to write, so unless told otherwise it keeps its data in the user's data folder
# (not in whatever folder it happens to be started from).
program="$(dirname "$(readlink -f "$0")")/../../opt/vn-desktop/vn-desktop"
for arg in "$@"; do
  case "$arg" in
    -data-dir | --data-dir | -data-dir=* | --data-dir=*) exec "$program" "$@" ;;
  esac
done
exec "$program" --data-dir "${XDG_DATA_HOME:-$HOME/.local/share}/vn-desktop" "$@"
