#!/bin/sh
# A program under test that runs on and never opens a window; it leaves its process id where the
# test can see whether the checker ended it.
[ -n "${FRAKTALE_CHECK_TEST_PID_FILE:-}" ] && echo $$ >"$FRAKTALE_CHECK_TEST_PID_FILE"
exec sleep 600
