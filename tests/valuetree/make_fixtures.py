"""Writes the scipy MAT fixture: the same kinds of values as the Octave ones.

Numbers are floats on purpose: savemat writes Python ints as int64, which the
reader refuses.
"""
import sys

import numpy as np
from scipy.io import savemat

arr = np.zeros((1, 3), dtype=[("v", object)])
for k in range(3):
    arr[0, k]["v"] = float(k + 1)

cc = np.empty((1, 3), dtype=object)
inner = np.empty((1, 2), dtype=object)
inner[0, 0] = "x"
inner[0, 1] = np.array([[1.0, 2.0]])
cc[0, 0] = 1.0
cc[0, 1] = inner
cc[0, 2] = 2 + 1j

savemat(
    sys.argv[1],
    {
        "s": {"a": 1.5, "b": "hi"},
        "arr": arr,
        "cc": cc,
        "flag": True,
        "e": np.zeros((0, 0)),
        "z": np.array([[1 + 2j, 3 - 4j], [5j, 6]]),
        "name": "abc",
        "rowsText": np.array(["abc", "def"]),
        "m": np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]),
        "cube": np.arange(1.0, 25.0).reshape((2, 3, 4), order="F"),
    },
    format="5",
    do_compression=False,
)
