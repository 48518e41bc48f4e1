# Sourced by the start-up benches: an Xvfb display of their own, whatever else runs, ready before
# the first start is timed (never the number of a server that has only just ended: its sockets
# may be going away). Sets DISPLAY and `xvfb`, the server's pid; the caller stops it on exit.
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install xvfb xdotool)"; exit 1; }
done
number=$((100 + RANDOM % 800))
while [[ -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
export DISPLAY=:$number
Xvfb $DISPLAY -screen 0 1280x800x24 >/dev/null 2>&1 &
xvfb=$!
until xdotool getdisplaygeometry >/dev/null 2>&1; do
  kill -0 $xvfb 2>/dev/null || { echo "Xvfb did not start on $DISPLAY"; exit 1; }
  sleep 0.05
done
