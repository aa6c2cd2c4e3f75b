"""Writes the cube of the viewer's benchmark of bands (see band_viewer.sh):
python3 band_viewer.py FILE SIDE BANDS pixel|band. Band b is a smooth
field scaled by 1 + b / BANDS and offset by b, little-endian float32."""
import sys
import numpy as np

path, side, bands, interleave = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
y, x = np.mgrid[0:side, 0:side].astype(np.float32)
field = (np.sin(x / 37.0) * np.cos(y / 23.0) * 1000.0).astype(np.float32)
scale = (1.0 + np.arange(bands, dtype=np.float32) / bands)
offset = np.arange(bands, dtype=np.float32)
with open(path, "wb") as out:
    if interleave == "band":
        for b in range(bands):
            out.write((field * scale[b] + offset[b]).astype("<f4").tobytes())
    else:
        rows = 64
        for y0 in range(0, side, rows):
            part = field[y0:y0 + rows, :, None] * scale + offset
            out.write(part.astype("<f4").tobytes())
