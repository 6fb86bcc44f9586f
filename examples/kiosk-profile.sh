# The kiosk user's ~/.profile, read by its login shell: on tty1 the menu of
# ~/menu.CFG, again after each program it started; "Log out" (or Esc) ends the
# session, and the getty's autologin (kiosk-autologin.conf) starts the next.
# Logins elsewhere (ssh) get a shell as usual.
if [ "$(tty)" = /dev/tty1 ]; then
    cd "$HOME" || exit 1
    while :; do
        rc=0
        menu || rc=$?
        case $rc in
            1) w3m -v ;;
            2) mc "$HOME/files" ;;
            3|0) exit 0 ;;
            255) echo "no menu in $HOME: retried in 10 s" >&2; sleep 10 ;;
            *) exit "$rc" ;;                  # ended by a signal
        esac
    done
fi
