"""Texture block compression for NumPy arrays.

Pixels are arrays of shape (height, width, 4) in RGBA order, of dtype uint8,
uint16 or float32; blocks are ``bytes``. The conversion runs in the C library
with the GIL released, so Python threads compress in parallel.

    >>> import numpy, texcodec
    >>> pixels = numpy.zeros((64, 64, 4), numpy.uint8)
    >>> blocks = texcodec.compress(pixels, "dxt5")
    >>> len(blocks) == texcodec.buffer_size(64, 64, "dxt5")
    True
    >>> texcodec.decompress(blocks, 64, 64, "dxt5").shape
    (64, 64, 4)

Containers and files go through the same C++ code as the command-line tools:
``read_image`` loads an image the way mrbpack does (16-bit and float files
keep their precision), ``build_mipmaps`` builds its mip chain with mrbpack's
filter, colour-space, alpha and normal-map options,
``write_dds``/``write_ktx2``/``write_murb`` write what mrbpack writes and
``read_murb`` reads a container the way texdump does.

Pixels may also be handed over as RGB (height, width, 3), grey (height,
width) or (height, width, 1), or grey and alpha (height, width, 2) arrays:
they are expanded to RGBA, grey copied into red, green and blue and a
missing alpha opaque (255, 65535 or 1.0).
"""

from __future__ import annotations

import enum
import operator
import os
from collections.abc import Sequence
from typing import Callable, List, NamedTuple, Optional, Tuple, Union

import numpy

from . import _assets, _texcodec

# The library's version, TEXCODEC_VERSION_STRING of texcodec.h (a test keeps
# the two equal).
__version__ = "0.1.0"

__all__ = [
    "Aborted",
    "Error",
    "Format",
    "MurbContents",
    "MurbHeader",
    "MurbLevel",
    "MurbLevels",
    "MurbRecord",
    "buffer_size",
    "build_mipmaps",
    "compress",
    "dds_bytes",
    "decompress",
    "format_name",
    "ktx2_bytes",
    "murb_bytes",
    "read_image",
    "read_murb",
    "write_dds",
    "write_ktx2",
    "write_murb",
]


class Format(enum.IntEnum):
    """The block formats, with the library's TextureFormat values."""

    DXT1 = 3
    DXT3 = 4
    DXT5 = 5
    DXT5_RED_IN_ALPHA = 6
    DXT5_GREEN_IN_ALPHA = 7
    DXT5_GREEN_IN_ALPHA_BLUE_IN_GREEN = 8
    DXT5_GREEN_IN_ALPHA_RED_IN_GREEN = 9
    DXT5_BLUE_IN_ALPHA = 10
    DXT5_RED_IN_ALPHA_NO_BLUE = 11
    SINGLE_CHANNEL = 12
    TWO_CHANNEL_GREEN_FIRST = 13
    TWO_CHANNEL_RED_FIRST = 14
    DXT5_TWO_CHANNEL = 15
    BC7 = 16


# The names mrbpack's --format takes, from the tools' one table.
_FORMAT_NAMES = {name: Format(value) for name, value in _texcodec.format_names()}
_NAMES_OF_FORMATS = {member: name for name, member in _FORMAT_NAMES.items()}

# Uncompressed layouts by dtype: FormatArgb8 (converted from RGBA bytes to
# 0xAARRGGBB words), FormatArgb16 and FormatArgbF (both already R, G, B, A).
_LAYOUTS = {numpy.dtype(numpy.uint8): 0, numpy.dtype(numpy.uint16): 1, numpy.dtype(numpy.float32): 2}

_SEARCH_FORMS = {None: 0, "one-at-a-time": 1, "four-wide": 2}

# CompressOptions.level's range (TEXCODEC_LEVEL_DEFAULT .. TEXCODEC_LEVEL_BEST)
# and the CompressDxt1OneBitAlpha flag.
_LEVELS = range(0, 5)
_DXT1_ONE_BIT_ALPHA = 1

_RESULT_NAMES = {
    1: "ConvertAborted",
    2: "ConvertBadSource",
    3: "ConvertBadDestination",
    4: "ConvertBadSourceFormat",
    5: "ConvertBadDestinationFormat",
    6: "ConvertSizeMismatch",
    7: "ConvertNoCodec",
    8: "ConvertFailed",
    9: "ConvertBadOptions",
}


class Error(RuntimeError):
    """The library refused a conversion.

    ``code`` is the ConvertResult value and ``name`` its name (for example
    ``"ConvertBadSource"``), which also begins the message.
    """

    def __init__(self, code: int, detail: str = ""):
        self.code = code
        self.name = _RESULT_NAMES.get(code, "ConvertResult %d" % code)
        self.detail = detail
        super().__init__(self.name + (": " + detail if detail else ""))

    # Errors cross process boundaries (Dask, multiprocessing) by pickle,
    # which would otherwise rebuild them from the message alone.
    def __reduce__(self):
        return type(self), (self.code, self.detail)


class Aborted(Error):
    """The progress callback returned True (code 1, ``ConvertAborted``)."""


def _raise_for_result(code: int, what: str) -> None:
    if code == 1:
        raise Aborted(code, what + " cancelled by the progress callback")
    raise Error(code, what + " refused by the library")


def format_name(format: Union[str, int]) -> str:
    """The mrbpack name of a format (``Format.DXT5`` gives ``"dxt5"``)."""
    return _NAMES_OF_FORMATS[_format(format)]


def _format(format: Union[str, int, Format]) -> Format:
    if isinstance(format, str):
        member = _FORMAT_NAMES.get(format.lower())
        if member is None:
            raise ValueError("unknown format %r; one of: %s" % (format, ", ".join(_FORMAT_NAMES)))
        return member
    if isinstance(format, bool) or not isinstance(format, (int, numpy.integer)):
        raise TypeError("format must be a name or a Format, not %s" % type(format).__name__)
    try:
        return Format(int(format))
    except ValueError:
        raise ValueError("%d is not a block format (3 to 16)" % int(format)) from None


def _dimension(value: int, what: str) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, numpy.integer)):
        raise TypeError("%s must be an int, not %s" % (what, type(value).__name__))
    if not 1 <= value <= 0xFFFFFFFF:
        raise ValueError("%s must be 1 to 2**32 - 1, not %d" % (what, value))
    return int(value)


def _pixels(pixels: numpy.ndarray, format: Optional[Format] = None) -> numpy.ndarray:
    """pixels as a C-contiguous array in native byte order, checked first.

    With a format (compression), an image the library cannot take is refused
    before any copy: a view may stand for far more bytes than it holds (a
    broadcast one for gigabytes over a single pixel).
    """
    if not isinstance(pixels, numpy.ndarray):
        raise TypeError("pixels must be a numpy.ndarray, not %s" % type(pixels).__name__)
    if pixels.dtype.newbyteorder("=") not in _LAYOUTS:
        raise TypeError("pixels must be of dtype uint8, uint16 or float32, not %s" % pixels.dtype)
    # RGBA, or RGB, grey and alpha, grey (expanded below).
    shaped = pixels.ndim == 2 or (pixels.ndim == 3 and 1 <= pixels.shape[2] <= 4)
    if not shaped or pixels.shape[0] == 0 or pixels.shape[1] == 0:
        raise ValueError("pixels must have shape (height, width, 4) with RGBA channels, (height, width, 3) RGB, "
                         "(height, width, 2) grey and alpha, or (height, width[, 1]) grey, not %s" % (pixels.shape,))
    height, width = pixels.shape[:2]
    too_large = max(height, width) > 0xFFFFFFFF
    if format is not None and not too_large:
        # The library's limits: pixel data below 4 GiB, blocks within
        # CalculateBufferSize's range (counted as RGBA, before any copy).
        rgba_bytes = height * width * 4 * pixels.dtype.itemsize
        too_large = rgba_bytes > 0xFFFFFFFF or _texcodec.buffer_size(width, height, format) == 0
    if too_large:
        raise ValueError("image of %dx%d is beyond the supported size" % (width, height))
    if pixels.dtype not in _LAYOUTS:  # the other byte order
        pixels = pixels.astype(pixels.dtype.newbyteorder("="))
    if pixels.ndim == 2 or pixels.shape[2] != 4:
        pixels = _assets.expand_rgba(pixels)
    # Views with any strides (crops, flips, channel-last transposes) are
    # packed into a copy; a C-contiguous array is used as it is.
    return numpy.ascontiguousarray(pixels)


def buffer_size(width: int, height: int, format: Union[str, int]) -> int:
    """Bytes of the blocks of a width x height texture in format."""
    size = _texcodec.buffer_size(_dimension(width, "width"), _dimension(height, "height"), _format(format))
    if size == 0:
        raise ValueError("a %dx%d texture is beyond the supported size" % (width, height))
    return size


def compress(
    pixels: numpy.ndarray,
    format: Union[str, int],
    *,
    search: Optional[str] = None,
    threads: int = 1,
    weights: Optional[Tuple[float, float, float]] = None,
    adaptive: bool = True,
    progress: Optional[Callable[[float], object]] = None,
    level: int = 0,
    dxt1_alpha: bool = False,
) -> bytes:
    """Compresses an RGBA image into the blocks of format.

    pixels    array (height, width, 4), RGBA, of dtype uint8, uint16 or
              float32 (nominally 0.0 to 1.0); any strides.
    format    an mrbpack name ("dxt1", "dxt5", "two-channel-red-first",
              "bc7", ...) or a Format.
    search    None (four-wide where the processor has SSE2, else one at a
              time), "one-at-a-time" or "four-wide"; the two forms may give
              slightly different blocks, each the same on every machine.
    threads   the most threads the library may use, the caller's included.
    weights   (red, green, blue), the C API's CompressOptions weights, or
              None for the codec's defaults. They do not shape the blocks:
              the search measures every channel alike, so any weights give
              the bytes of weights=None. The codec keeps them (when one is
              positive) for callers of that record, nothing more.
    adaptive  the C API's useAdaptiveWeighting: a per-tile rescaling of the
              kept weights, which likewise changes no block.
    progress  called as progress(percent) after every row of blocks, with the
              GIL held. percent is the share of blocks in the rows above,
              0.0 first and below 100.0, except that in a texture of
              26,214,400 rows of blocks or more the last calls may see 100.0
              (the share is rounded to a 32-bit float). Returning a true
              boolean (True, or a NumPy boolean such as ``percent >= 50``
              gives) cancels (texcodec.Aborted); any other value, a count
              included, does not. An exception cancels too and propagates as
              it is; so does Ctrl-C.
    level     the search level, an int from 0 to 4: 0 is each format's
              default (for the DXT and channel formats the default search,
              for BC7 its level 2), 1 the fastest and 4 the best. For the DXT
              and channel formats 1 to 3 are faster than the default and 4 a
              wider search above it. search chooses between the default
              search's two forms at level 0 only.
    dxt1_alpha  DXT1 only: texels whose alpha is below 128 become the
              transparent entry of the three-colour mode (they decode with
              alpha 0) and the colour search fits the others alone.

    Returns the blocks, row of tiles by row of tiles: buffer_size() bytes.
    Raises TypeError or ValueError for bad arguments before any work starts
    (ValueError for a level that is not an int from 0 to 4, and for
    dxt1_alpha with another format than DXT1), texcodec.Error (Aborted when
    cancelled) when the library refuses.
    """
    member = _format(format)
    if isinstance(level, bool) or not isinstance(level, (int, numpy.integer)) or level not in _LEVELS:
        raise ValueError("level must be an int from 0 to 4, not %r" % (level,))
    if not isinstance(dxt1_alpha, (bool, numpy.bool_)):
        raise TypeError("dxt1_alpha must be True or False, not %s" % type(dxt1_alpha).__name__)
    if dxt1_alpha and member != Format.DXT1:
        raise ValueError("dxt1_alpha is for DXT1 only, not %s" % _NAMES_OF_FORMATS[member])
    pixels = _pixels(pixels, member)
    if search not in _SEARCH_FORMS:
        raise ValueError("search must be None, 'one-at-a-time' or 'four-wide', not %r" % (search,))
    if isinstance(threads, bool) or not isinstance(threads, (int, numpy.integer)):
        raise TypeError("threads must be an int, not %s" % type(threads).__name__)
    if not 0 <= threads <= 0x7FFFFFFF:
        raise ValueError("threads must be 0 or more, not %d" % threads)
    if weights is not None:
        try:
            weights = tuple(float(w) for w in weights)
        except TypeError:
            raise TypeError("weights must be three numbers or None") from None
        if len(weights) != 3:
            raise ValueError("weights must be three numbers (red, green, blue), not %d" % len(weights))
    if progress is not None and not callable(progress):
        raise TypeError("progress must be callable or None")
    code, blocks = _texcodec.compress(
        pixels,
        _LAYOUTS[pixels.dtype],
        member,
        _SEARCH_FORMS[search],
        int(threads),
        weights,
        bool(adaptive),
        progress,
        int(level),
        _DXT1_ONE_BIT_ALPHA if dxt1_alpha else 0,
    )
    if code != 0:
        _raise_for_result(code, "compression")
    return blocks


def _view(data) -> memoryview:
    try:
        return memoryview(data)
    except TypeError:
        raise TypeError("data must be bytes-like, not %s" % type(data).__name__) from None


def _contiguous_bytes(data, size: Optional[int] = None) -> memoryview:
    """data as a C-contiguous view; one of another size than size (when
    given) is passed on uncopied, for the module to refuse by its size."""
    view = _view(data)
    if view.c_contiguous or (size is not None and view.nbytes != size):
        return view
    return memoryview(view.tobytes())


def decompress(
    data, width: int, height: int, format: Union[str, int], dtype: numpy.dtype = numpy.uint8
) -> numpy.ndarray:
    """Decodes blocks into a new (height, width, 4) RGBA array of dtype.

    data must hold exactly buffer_size(width, height, format) bytes (bytes,
    bytearray, memoryview or a NumPy array). dtype uint8, uint16 or float32.
    """
    width = _dimension(width, "width")
    height = _dimension(height, "height")
    member = _format(format)
    try:
        dtype = numpy.dtype(dtype)
    except TypeError:
        raise TypeError("dtype must be uint8, uint16 or float32, not %r" % (dtype,)) from None
    if dtype not in _LAYOUTS:
        raise TypeError("dtype must be uint8, uint16 or float32, not %s" % dtype)
    data = _contiguous_bytes(data, _texcodec.buffer_size(width, height, member))
    code, pixels = _texcodec.decompress(data, width, height, member, _LAYOUTS[dtype], dtype)
    if code != 0:
        _raise_for_result(code, "decompression")
    return pixels


def build_mipmaps(
    pixels: numpy.ndarray,
    levels: Optional[int] = None,
    *,
    filter: str = "box",
    srgb: bool = False,
    linear: bool = False,
    normal: bool = False,
    alpha_coverage: Optional[float] = None,
    premultiplied: bool = False,
    wrap: bool = False,
) -> List[numpy.ndarray]:
    """The mip chain of an image as mrbpack builds it, with mrbpack's options.

    pixels    uint8, uint16 or float32, RGBA (or RGB, grey, grey and alpha);
              the levels keep the dtype, every level filtered in single
              precision from the one above before it was rounded.
    levels    how many levels, the first (pixels itself) included; None for
              all, down to 1 x 1. Level i is max(1, w >> i) x max(1, h >> i).
    filter    "box" (default), "triangle", "mitchell", "catmull-rom",
              "lanczos3" or "kaiser".
    srgb      colour in sRGB: red, green and blue filtered in linear light,
              colour weighted by alpha. linear (the default behaviour) says
              the values are data, filtered as stored; the two exclude each other.
    normal    a normal map (component c meaning 2c - 1): every level, the
              first included, renormalised with z >= 0. Excludes srgb.
    alpha_coverage  a cutoff in (0, 1): each level's alpha scaled so that the
              share of texels with alpha >= cutoff stays that of the first.
    premultiplied   the colour is premultiplied by alpha: every channel
              filtered on its own.
    wrap      the texture tiles: the filters reach across the opposite edge.

    With every option at its default, uint8 pixels get the chain mrbpack has
    always built: the 2 x 2 box (an odd last row or column joins the last
    output pixel), each channel on its own, (sum + n / 2) // n.
    """
    pixels = _pixels(pixels)
    if levels is not None:
        if isinstance(levels, bool) or not isinstance(levels, (int, numpy.integer)):
            raise TypeError("levels must be an int or None")
        if levels < 1:
            raise ValueError("levels must be at least 1, not %d" % levels)
    settings = _assets.mip_settings(filter, srgb, linear, normal, alpha_coverage, premultiplied, wrap)
    return _texcodec.build_mipmaps_full(pixels, *settings, 0 if levels is None else int(levels))


def read_image(path: Union[str, os.PathLike]) -> numpy.ndarray:
    """Loads an image file (PNG, TGA, JPEG, BMP, TIFF, EXR, ...) the way
    mrbpack does, as a (height, width, 4) RGBA array: uint16 for files of
    16-bit samples, float32 for float files, uint8 for everything else (grey
    copied into red, green and blue; alpha 255 where the file has none).
    Raises FileNotFoundError or ValueError."""
    path = os.fspath(path)
    if not os.path.exists(path):
        raise FileNotFoundError(path)
    return _texcodec.read_image_full(path)


# Block data of this many bytes or more is beyond any texture the library
# takes (CalculateBufferSize gives 0).
_MAX_BLOCK_BYTES = 1 << 29


def _level_list(blocks) -> List[bytes]:
    if isinstance(blocks, (bytes, bytearray, memoryview, numpy.ndarray)):
        blocks = [blocks]
    levels = []
    for level in blocks:
        view = _view(level)
        if view.nbytes >= _MAX_BLOCK_BYTES:  # refused before a copy
            raise ValueError("a level of %d bytes is beyond the supported size" % view.nbytes)
        levels.append(view.tobytes())
    return levels


def dds_bytes(
    blocks, width: int, height: int, format: Union[str, int], *, header: str = "legacy", srgb: bool = False,
    premultiplied: bool = False,
) -> bytes:
    """The bytes of a DDS file as mrbpack writes it.

    blocks is one level (bytes-like) or a sequence of levels from width x
    height down its mip chain, each exactly buffer_size() of its level.
    header "legacy" (mrbpack's default: the FourCCs most readers open,
    'ATI1', 'ATI2' and plain 'DXT5' for the channel-moving formats), "dx10"
    (the DX10 extension header for the one- and two-channel formats) or
    "rxgb" (legacy, with dxt5-red-in-alpha as 'RXGB'). srgb writes the sRGB
    form (DX10 header, dxt1, dxt3 and dxt5 only); premultiplied marks the
    alpha premultiplied ('DXT2'/'DXT4', or DX10 alpha mode 2).
    BC7 has the DX10 header (DXGI_FORMAT_BC7_UNORM, 98; _SRGB, 99, with srgb)
    under every choice.
    """
    if header not in _assets.DDS_HEADERS:
        raise ValueError("header must be 'legacy', 'dx10' or 'rxgb', not %r" % (header,))
    return _texcodec.container_bytes(
        "dds", _format(format), _dimension(width, "width"), _dimension(height, "height"), _level_list(blocks),
        bool(srgb), bool(premultiplied), _assets.DDS_HEADERS[header], 0,
    )


def ktx2_bytes(
    blocks, width: int, height: int, format: Union[str, int], *, srgb: bool = False, premultiplied: bool = False,
    zstd: int = 0,
) -> bytes:
    """The bytes of a KTX2 file as mrbpack writes it.

    blocks as for dds_bytes. srgb gives the SRGB vkFormat (dxt1, dxt3, dxt5);
    premultiplied sets the descriptor's premultiplied flag; zstd 1 to 22
    compresses every level with Zstandard at that level (0: stored as they are).
    """
    if isinstance(zstd, bool) or not isinstance(zstd, (int, numpy.integer)) or not 0 <= zstd <= 22:
        raise ValueError("zstd must be an int from 0 to 22, not %r" % (zstd,))
    return _texcodec.container_bytes(
        "ktx2", _format(format), _dimension(width, "width"), _dimension(height, "height"), _level_list(blocks),
        bool(srgb), bool(premultiplied), 0, int(zstd),
    )


def murb_bytes(levels, width: Optional[int] = None, height: Optional[int] = None) -> bytes:
    """The bytes of a MURB container of one DXT1 record, as mrbpack writes it.

    levels is a sequence of DXT1 levels from the top of a mip chain down,
    each exactly buffer_size() of its level: bytes-like blocks with the top
    level's width and height given, or MurbLevel (width, height, data) tuples
    such as read_murb() returns, whose first gives the container's size.
    """
    if isinstance(levels, (bytes, bytearray, memoryview, numpy.ndarray)):
        levels = [levels]
    levels = list(levels)
    if width is None and height is None:
        if not levels or not all(
            isinstance(level, MurbLevel) or (isinstance(level, tuple) and len(level) == 3) for level in levels
        ):
            raise TypeError("without width and height, levels must be MurbLevel (width, height, data) tuples")
        width, height = levels[0][0], levels[0][1]
        for number, level in enumerate(levels):
            expected = (max(1, width >> number), max(1, height >> number))
            if tuple(level[:2]) != expected:
                raise ValueError("level %d is %dx%d; the chain of a %dx%d texture has %dx%d there"
                                 % (number + 1, level[0], level[1], width, height, *expected))
        levels = [level[2] for level in levels]
    elif width is None or height is None:
        raise TypeError("give both width and height, or neither")
    return _texcodec.murb_bytes(_dimension(width, "width"), _dimension(height, "height"), _level_list(levels))


def _write(path, data: bytes) -> None:
    with open(path, "wb") as out:
        out.write(data)


def write_dds(
    path, blocks, width: int, height: int, format: Union[str, int], *, header: str = "legacy", srgb: bool = False,
    premultiplied: bool = False,
) -> None:
    """Writes dds_bytes(blocks, width, height, format, ...) to path."""
    _write(path, dds_bytes(blocks, width, height, format, header=header, srgb=srgb, premultiplied=premultiplied))


def write_ktx2(
    path, blocks, width: int, height: int, format: Union[str, int], *, srgb: bool = False, premultiplied: bool = False,
    zstd: int = 0,
) -> None:
    """Writes ktx2_bytes(blocks, width, height, format, ...) to path."""
    _write(path, ktx2_bytes(blocks, width, height, format, srgb=srgb, premultiplied=premultiplied, zstd=zstd))


def write_murb(path, levels, width: Optional[int] = None, height: Optional[int] = None) -> None:
    """Writes murb_bytes(levels, width, height) to path."""
    _write(path, murb_bytes(levels, width, height))


class MurbHeader(NamedTuple):
    version: int
    width: int
    height: int
    mipmap_count: int
    format_count: int


class MurbLevel(NamedTuple):
    width: int
    height: int
    # The level's blocks as texdump decodes them: buffer_size(width, height,
    # "dxt1") bytes from the chunk's first data byte. A read-only memoryview
    # into the file's bytes, shared by every level that points there;
    # bytes(data) copies it.
    data: memoryview
    chunk_size: Optional[int] = None  # the chunk's size field, which may say otherwise


class MurbLevels(Sequence):
    """The levels of one format record, found in the file as they are asked
    for: a crafted file of a few kilobytes can hold millions of levels (records
    sharing one chain of chunks), and this keeps read_murb's memory linear in
    the file's size. Indexing, slicing (which gives a list), iteration, len()
    and comparison with any sequence work as on a list; going from one index
    to a later one costs the chunks between them.
    """

    __slots__ = ("_data", "_view", "_width", "_height", "_first", "_count", "_cursor")

    def __init__(self, data: bytes, view: memoryview, width: int, height: int, first_chunk: int, count: int):
        self._data = data
        self._view = view
        self._width = width
        self._height = height
        self._first = first_chunk
        self._count = count
        self._cursor = (0, first_chunk)  # (index, its chunk offset) of the last level asked for

    def __len__(self) -> int:
        return self._count

    def _level(self, index: int, chunk: int) -> Tuple[MurbLevel, int]:
        width, height, start, size, chunk_size, following = _texcodec.murb_level(
            self._data, self._width, self._height, chunk, index + 1
        )
        return MurbLevel(width, height, self._view[start : start + size], chunk_size), following

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(self._count))]
        index = operator.index(index)
        if index < 0:
            index += self._count
        if not 0 <= index < self._count:
            raise IndexError("level index out of range")
        known, chunk = self._cursor
        if known > index:
            known, chunk = 0, self._first
        chunk = _texcodec.murb_seek(self._data, chunk, index - known)
        self._cursor = (index, chunk)
        return self._level(index, chunk)[0]

    def __iter__(self):
        chunk = self._first
        for index in range(self._count):
            level, chunk = self._level(index, chunk)
            yield level

    def __eq__(self, other):
        if isinstance(other, (str, bytes, bytearray, memoryview)) or not isinstance(other, Sequence):
            return NotImplemented
        return len(self) == len(other) and all(a == b for a, b in zip(self, other))

    __hash__ = None

    def __repr__(self) -> str:
        return "MurbLevels(%d levels of a %dx%d container)" % (self._count, self._width, self._height)

    # Nothing in it changes (the cursor only saves walking), so a copy is itself.
    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self

    # Pickled as a list of levels holding their own bytes.
    def __reduce__(self):
        return list, ([level._replace(data=bytes(level.data)) for level in self],)


class MurbRecord(NamedTuple):
    format_type: int  # 0 DXT1, 1 RGB24; any other type is read as DXT1
    data_offset: int
    levels: Sequence[MurbLevel]  # a MurbLevels; none for an RGB24 record


class MurbContents(NamedTuple):
    header: MurbHeader
    records: List[MurbRecord]


def read_murb(path: Union[str, os.PathLike]) -> MurbContents:
    """Reads a MURB container by the rules texdump walks it by.

    The records are walked in order; an RGB24 record (type 1) ends the walk
    and is the last of ``records`` (texdump stops there too). Every other
    record, of type 0 or unknown, holds ``mipmap_count`` DXT1 levels, each
    checked as texdump checks it: its size field, its chunk and its blocks
    (buffer_size() of the level) lie within the file, and the library can
    size the level.

    Raises OSError when the file cannot be read and ValueError, with texdump's
    reason, for a file texdump refuses (no magic, a short header, or a
    record, size field, chunk or level past the end of the file, or a level
    too large to decode).
    """
    with open(path, "rb") as source:
        data = source.read()
    header, records = _texcodec.parse_murb(data)
    header = MurbHeader(*header)
    view = memoryview(data)
    return MurbContents(
        header,
        [
            MurbRecord(t, offset, MurbLevels(data, view, header.width, header.height, offset, count))
            for t, offset, count in records
        ],
    )
