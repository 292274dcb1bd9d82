"""The texcodec_assets half of the package: arrays of any channel count made
RGBA, mipmap chains with every option, image files at full precision, and
DDS and KTX2 bytes. ``texcodec`` re-exports what users call."""

from __future__ import annotations

from typing import List, Optional, Sequence

import numpy

FILTERS = {"box": 0, "triangle": 1, "mitchell": 2, "catmull-rom": 3, "lanczos3": 4, "kaiser": 5}
DDS_HEADERS = {"legacy": 0, "dx10": 1, "rxgb": 2}

_OPAQUE = {numpy.dtype(numpy.uint8): 255, numpy.dtype(numpy.uint16): 65535, numpy.dtype(numpy.float32): 1.0}


def expand_rgba(pixels: numpy.ndarray) -> numpy.ndarray:
    """pixels as a (height, width, 4) RGBA array of the same dtype.

    (height, width) and (height, width, 1) are grey: copied into red, green
    and blue, alpha opaque. (height, width, 2) is grey and alpha.
    (height, width, 3) is RGB, alpha opaque. (height, width, 4) is returned
    as it is. Opaque is 255, 65535 or 1.0 by dtype.
    """
    if not isinstance(pixels, numpy.ndarray):
        raise TypeError("pixels must be a numpy.ndarray, not %s" % type(pixels).__name__)
    dtype = pixels.dtype.newbyteorder("=")
    if dtype not in _OPAQUE:
        raise TypeError("pixels must be of dtype uint8, uint16 or float32, not %s" % pixels.dtype)
    if pixels.ndim == 2:
        pixels = pixels[:, :, None]
    if pixels.ndim != 3 or not 1 <= pixels.shape[2] <= 4:
        raise ValueError("pixels must have shape (height, width) or (height, width, 1 to 4), not %s"
                         % (pixels.shape,))
    channels = pixels.shape[2]
    if channels == 4:
        return pixels
    out = numpy.empty(pixels.shape[:2] + (4,), dtype)
    if channels in (1, 2):
        out[:, :, 0:3] = pixels[:, :, 0:1]
    else:
        out[:, :, 0:3] = pixels
    out[:, :, 3] = pixels[:, :, 1] if channels == 2 else _OPAQUE[dtype]
    return out


def mip_settings(filter: str, srgb: bool, linear: bool, normal: bool, alpha_coverage: Optional[float],
                 premultiplied: bool, wrap: bool):
    """The MipOptions fields (filter, colour space, alpha, normal, cutoff,
    edge) of the keyword arguments, checked."""
    if filter not in FILTERS:
        raise ValueError("unknown filter %r; one of: %s" % (filter, ", ".join(FILTERS)))
    if srgb and linear:
        raise ValueError("srgb and linear exclude each other")
    if normal and srgb:
        raise ValueError("a normal map is data: normal=True excludes srgb=True")
    cutoff = 0.0
    if alpha_coverage is not None:
        cutoff = float(alpha_coverage)
        if not 0.0 < cutoff < 1.0:
            raise ValueError("alpha_coverage must be between 0 and 1 (exclusive), not %r" % (alpha_coverage,))
    return FILTERS[filter], 1 if srgb else 0, 3 if premultiplied else 0, bool(normal), cutoff, 1 if wrap else 0
