#!/bin/sh
# The branch script of boot-menu.service: shows the menu of menu.CFG in the
# current directory (the unit's WorkingDirectory) on the unit's terminal and
# starts what was chosen. Install it as /usr/local/sbin/boot-menu (mode 755).
# Starting the login prompt on tty1 stops this service, which conflicts with
# it: --no-block, so that the start does not wait for its own end.
rc=0
menu || rc=$?
case $rc in
    1) exec systemctl --no-block isolate graphical.target ;;
    3) exec systemctl poweroff ;;
    2|0) ;;                                          # Console, or Esc
    255) echo "boot-menu: no menu in $(pwd)" >&2 ;;  # the login prompt instead
    *) exit "$rc" ;;                                 # ended by a signal
esac
exec systemctl --no-block start getty@tty1.service
