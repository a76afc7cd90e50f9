#!/usr/bin/env bash
# x_server.sh gives the X server none of its caller's descriptors but the
# standard ones: started by a caller that holds a pipe open on several
# descriptors (next to the one the server reports on, on a high one as bash
# makes them, and on the server's own report descriptor), the server holds no
# end of that pipe, and its standard output and error are its log.
#   test_x_server.sh
set -uo pipefail
x_server="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)/x_server.sh"
source "$(dirname "${BASH_SOURCE[0]}")/script_test.sh"

mkfifo "$work/display"
exec {pipe}> >(cat >/dev/null)
pipe_id=$(readlink "/proc/$$/fd/$pipe")
(
  exec 3>&"$pipe" 4>&"$pipe" 251>&"$pipe"
  exec bash "$x_server" "$work/xvfb.log" >"$work/display"
) &
server=$!
number=""
read -r -t 60 number <"$work/display"
if [ -z "$number" ]; then
  fail "the X server did not report its display:"$'\n'"$(cat "$work/xvfb.log")"
else
  held=""
  for fd in /proc/"$server"/fd/*; do
    link=$(readlink "$fd") || continue
    case ${fd##*/} in
    1 | 2) [ "$link" = "$work/xvfb.log" ] || fail "the server's descriptor ${fd##*/} is $link, not its log" ;;
    esac
    [ "$link" = "$pipe_id" ] && held="$held ${fd##*/}"
  done
  [ -z "$held" ] || fail "the X server holds its caller's pipe ($pipe_id) on descriptor(s)$held"
fi
kill -TERM "$server"
wait "$server"
exec {pipe}>&-

finish_cases "the X server held none of its caller's descriptors"
