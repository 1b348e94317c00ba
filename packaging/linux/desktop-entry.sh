#!/bin/sh
# Adds Brisel to this user's applications menu, for a tree unpacked from the release archive:
# the launcher entry and the icons go into the user's data folder ($XDG_DATA_HOME, by default
# ~/.local/share), with the entry pointing at the tree this script lies in.
#
#   ./desktop-entry.sh install      add or refresh the entry (run it again after moving the tree)
#   ./desktop-entry.sh uninstall    remove the entry and the icons again
#
# Both are idempotent. Nothing outside the user's data folder is touched.
set -eu

app_id="@BRISEL_APP_ID@"
usage() { echo "usage: $0 install|uninstall" >&2; exit 2; }
[ $# -eq 1 ] || usage

tree="$(cd "$(dirname "$0")" && pwd -P)"
data="${XDG_DATA_HOME:-$HOME/.local/share}"
case "$data" in /*) ;; *) echo "desktop-entry: XDG_DATA_HOME must be an absolute path" >&2; exit 1 ;; esac
entry="$data/applications/$app_id.desktop"
icons="$data/icons/hicolor"

# Caches of the menu and the icon theme, where the tools exist; a desktop without them rescans.
refresh() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" 2>/dev/null || true
  fi
  if [ -f "$icons/index.theme" ] && command -v gtk-update-icon-cache >/dev/null 2>&1; then
    gtk-update-icon-cache -q -t "$icons" 2>/dev/null || true
  fi
}

# A path as one argument of the entry's Exec key (Desktop Entry Specification, "The Exec key"):
# in double quotes with `"`, `` ` ``, `$` and `\` escaped, then `\` escaped once more for the
# string value, and `%` doubled so it is no field code.
exec_argument() {
  printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g' -e 's/^/"/' -e 's/$/"/'
}

case "$1" in
  install)
    case "$tree" in
      *"
"*) echo "desktop-entry: the tree's path holds a line break; move the tree first" >&2; exit 1 ;;
    esac
    [ -x "$tree/brisel" ] || { echo "desktop-entry: no brisel executable in $tree" >&2; exit 1; }
    mkdir -p "$data/applications"
    for source in "$tree"/resources/icons/hicolor/*/apps/"$app_id".*; do
      size="$(basename "$(dirname "$(dirname "$source")")")"
      mkdir -p "$icons/$size/apps"
      cp "$source" "$icons/$size/apps/"
    done
    command="$(exec_argument "$tree/brisel")"
    # TryExec takes a plain path (a string value: only `\` is escaped).
    try_exec="$(printf '%s' "$tree/brisel" | sed -e 's/\\/\\\\/g')"
    temporary="$entry.tmp.$$"
    while IFS= read -r line; do
      case "$line" in
        Exec=*) printf 'Exec=%s\n' "$command" ;;
        TryExec=*) printf 'TryExec=%s\n' "$try_exec" ;;
        *) printf '%s\n' "$line" ;;
      esac
    done < "$tree/resources/desktop/$app_id.desktop" > "$temporary"
    chmod 644 "$temporary"
    mv -f "$temporary" "$entry"
    refresh
    echo "desktop-entry: added $entry (runs $tree/brisel)"
    ;;
  uninstall)
    rm -f "$entry"
    for icon in "$icons"/*/apps/"$app_id".*; do
      [ -e "$icon" ] && rm -f "$icon"
    done
    refresh
    echo "desktop-entry: removed $entry and its icons"
    ;;
  *) usage ;;
esac
