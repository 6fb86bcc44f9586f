#!/bin/sh
# The menu from an initramfs's /init or an rc script, on the console before
# any login: stdin, stdout and stderr are the console and there is no
# controlling terminal, which the menu takes in its stride. Its menu file is
# /etc/rc-menu/menu.CFG, with three items: go on booting, a rescue shell
# first, power off (/sbin/poweroff by its path: busybox sh would take its own
# applet for a bare name). Runs under busybox sh as under any POSIX shell; whatever
# happens (no menu, Esc, a signal), the boot goes on.
cd /etc/rc-menu 2>/dev/null || exit 0
rc=0
TERM=${TERM:-linux} menu </dev/console >/dev/console 2>&1 || rc=$?
case $rc in
    2) echo "rc-menu: rescue shell; leave it (exit) to go on booting" >/dev/console
       sh </dev/console >/dev/console 2>&1 ;;
    3) /sbin/poweroff -f ;;
esac
exit 0
