# Sourced by scripts that run Windows programs: starts a private Xvfb and a
# throw-away Wine prefix, and ends both (and every Wine process in the prefix)
# when the calling script exits.
#
#   source scripts/lib/wine-env.sh
#   ksv_wine_start [--keep-display]   # --keep-display: use $DISPLAY if set
#
# Afterwards DISPLAY and WINEPREFIX are exported. Call ksv_wine_stop yourself
# or let the EXIT trap do it.

ksv_wine_pids=()
ksv_wine_prefix=""

ksv_wine_stop() {
  if [ -n "$ksv_wine_prefix" ]; then
    WINEPREFIX="$ksv_wine_prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$ksv_wine_prefix" wineserver -w 2>/dev/null || true
    rm -rf "$ksv_wine_prefix"
    ksv_wine_prefix=""
  fi
  local pid
  for pid in "${ksv_wine_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  ksv_wine_pids=()
}

# Restarts the Wine server, so that programs started from now on see the
# prefix's registry as it is now.
ksv_wine_restart() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wineserver -p
  # Bring the prefix's services up again before the first program, as at start.
  wineboot >/dev/null 2>&1
}

# Sets the display scale every Wine program of the prefix sees (96 is 100 %,
# 192 is 200 %).
ksv_wine_set_dpi() {
  local dpi=$1
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  ksv_wine_restart
}

# Maps the font face NAME to the installed face TARGET for every Wine
# program of the prefix, or, without TARGET, takes the mapping away (a PC
# without that face). Programs see it after ksv_wine_restart.
#   ksv_wine_set_font 'Arial Narrow'                            # a PC without Office
#   ksv_wine_set_font 'Arial Narrow' 'Liberation Sans Narrow'   # as at start
ksv_wine_set_font() {
  local name=$1 target=${2:-}
  if [ -n "$target" ]; then
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /t REG_SZ /d "$target" /f >/dev/null 2>&1
  else
    wine reg delete 'HKCU\Software\Wine\Fonts\Replacements' /v "$name" /f >/dev/null 2>&1 || true
  fi
}

ksv_wine_start() {
  local keep_display=0
  [ "${1:-}" = "--keep-display" ] && keep_display=1
  trap ksv_wine_stop EXIT

  if [ "$keep_display" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    echo "wine-env: using DISPLAY=$DISPLAY"
  else
    local fdfile
    fdfile=$(mktemp)
    # -displayfd lets Xvfb pick a free display number and tell us which.
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    ksv_wine_pids+=($!)
    local i
    for i in $(seq 1 100); do
      [ -s "$fdfile" ] && break
      sleep 0.1
    done
    if [ ! -s "$fdfile" ]; then
      echo "wine-env: Xvfb did not start" >&2
      rm -f "$fdfile"
      return 1
    fi
    export DISPLAY=":$(head -n1 "$fdfile")"
    rm -f "$fdfile"
    echo "wine-env: Xvfb on $DISPLAY"
  fi

  ksv_wine_prefix=$(mktemp -d /tmp/ksv-wine.XXXXXX)
  export WINEPREFIX="$ksv_wine_prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono/Gecko install prompts
  wineserver -p
  wineboot -i >/dev/null 2>&1
  # A crash must not open a modal debugger dialog (the run would hang).
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # Without a window manager, closing a managed window stalls for 2 s.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  # Windows ships no "Arial Narrow" (Office does): the prefix has one, as
  # an Office PC does; ksv_wine_set_font takes it away for a PC without.
  ksv_wine_set_font 'Arial Narrow' 'Liberation Sans Narrow'
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  cp /usr/share/fonts/truetype/liberation/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  echo "wine-env: prefix $WINEPREFIX ready"
}
