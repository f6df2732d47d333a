#!/usr/bin/env bash
# Regenerates the MAT fixtures of data/ with two writers independent of matio:
# Octave (save -v6 uncompressed, -v7 compressed) and scipy's savemat.
# Run from anywhere; needs octave-cli and python3-scipy. The tests never run it.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/data"
mkdir -p "$out"

octave-cli --no-gui --quiet --eval "
  s.a = 1.5; s.b = 'hi';
  arr = struct('v', {1, 2, 3});
  cc = {1, {'x', [1 2]}, 2+1i};
  flag = true;
  e = [];
  z = [1+2i, 3-4i; 5i, 6];
  name = 'abc';
  rowsText = ['abc'; 'def'];
  m = [1 2 3; 4 5 6];
  cube = reshape(1:24, 2, 3, 4);
  save('-v6', '$out/octave_v6.mat', 's', 'arr', 'cc', 'flag', 'e', 'z', 'name', 'rowsText', 'm', 'cube');
  save('-v7', '$out/octave_v7.mat', 's', 'arr', 'cc', 'flag', 'e', 'z', 'name', 'rowsText', 'm', 'cube');

  % Octave writes a 2 x 2 char array with a wrong element length; the reader
  % must report the variables after it as unread instead of dropping them.
  broken = ['ab'; 'cd'];
  save('-v6', '$out/err_octave_v6_truncated.mat', 'name', 'broken', 'm', 'cube');
"

# Debian's interpreter: python3-scipy installs for it, not for other pythons on PATH.
/usr/bin/python3 "$here/make_fixtures.py" "$out/scipy.mat"
