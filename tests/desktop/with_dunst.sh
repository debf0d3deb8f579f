#!/bin/sh
# Runs a test with dunst as the session's notification server; meant to run on a private session
# bus under Xvfb (xvfb-run -a dbus-run-session -- sh with_dunst.sh TEST). Every notification
# dunst shows is appended to $QUILLO_DUNST_LOG as "id<TAB>summary<TAB>body".
set -u
dir=$(mktemp -d)
cat > "$dir/record.sh" <<'SCRIPT'
#!/bin/sh
printf '%s\t%s\t%s\n' "$DUNST_ID" "$DUNST_SUMMARY" "$(printf '%s' "$DUNST_BODY" | tr '\n' ' ')" >> "$QUILLO_DUNST_LOG"
SCRIPT
chmod +x "$dir/record.sh"
cat > "$dir/dunstrc" <<CONFIG
[global]
    history_length = 100
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
[record]
    appname = "*"
    script = $dir/record.sh
CONFIG
export QUILLO_DUNST_LOG="$dir/shown.log"
: > "$QUILLO_DUNST_LOG"
dunst -config "$dir/dunstrc" > "$dir/dunst.out" 2>&1 &
dunst_pid=$!
owned=no
for _ in $(seq 100); do
  # Asked without starting anything: the bus would otherwise start a second server on demand.
  if dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q true; then
    owned=yes
    break
  fi
  sleep 0.1
done
if [ "$owned" != yes ]; then
  echo "dunst did not take the notification service:" >&2
  cat "$dir/dunst.out" >&2
  kill "$dunst_pid" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
"$@"
status=$?
kill "$dunst_pid" 2>/dev/null
wait "$dunst_pid" 2>/dev/null
rm -rf "$dir"
exit $status
