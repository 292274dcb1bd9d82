import enum
import os
from typing import Callable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union, overload

import numpy
import numpy.typing

_FormatLike = Union[str, int, "Format"]
_BytesLike = Union[bytes, bytearray, memoryview, numpy.ndarray]
_Path = Union[str, os.PathLike]

__version__: str

class Format(enum.IntEnum):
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

class Error(RuntimeError):
    code: int
    name: str
    detail: str
    def __init__(self, code: int, detail: str = ...) -> None: ...

class Aborted(Error): ...

class MurbHeader(NamedTuple):
    version: int
    width: int
    height: int
    mipmap_count: int
    format_count: int

class MurbLevel(NamedTuple):
    width: int
    height: int
    data: memoryview
    chunk_size: Optional[int] = ...

class MurbLevels(Sequence[MurbLevel]):
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> MurbLevel: ...
    @overload
    def __getitem__(self, index: slice) -> List[MurbLevel]: ...
    def __iter__(self) -> Iterator[MurbLevel]: ...

class MurbRecord(NamedTuple):
    format_type: int
    data_offset: int
    levels: MurbLevels

class MurbContents(NamedTuple):
    header: MurbHeader
    records: List[MurbRecord]

def format_name(format: _FormatLike) -> str: ...
def buffer_size(width: int, height: int, format: _FormatLike) -> int: ...
def compress(
    pixels: numpy.ndarray,
    format: _FormatLike,
    *,
    search: Optional[str] = ...,
    threads: int = ...,
    weights: Optional[Tuple[float, float, float]] = ...,
    adaptive: bool = ...,
    progress: Optional[Callable[[float], object]] = ...,
    level: int = ...,
    dxt1_alpha: bool = ...,
) -> bytes: ...
def decompress(
    data: _BytesLike, width: int, height: int, format: _FormatLike, dtype: numpy.typing.DTypeLike = ...
) -> numpy.ndarray: ...
def build_mipmaps(
    pixels: numpy.ndarray,
    levels: Optional[int] = ...,
    *,
    filter: str = ...,
    srgb: bool = ...,
    linear: bool = ...,
    normal: bool = ...,
    alpha_coverage: Optional[float] = ...,
    premultiplied: bool = ...,
    wrap: bool = ...,
) -> List[numpy.ndarray]: ...
def read_image(path: _Path) -> numpy.ndarray: ...
def dds_bytes(
    blocks: Union[_BytesLike, Sequence[_BytesLike]],
    width: int,
    height: int,
    format: _FormatLike,
    *,
    header: str = ...,
    srgb: bool = ...,
    premultiplied: bool = ...,
) -> bytes: ...
def ktx2_bytes(
    blocks: Union[_BytesLike, Sequence[_BytesLike]],
    width: int,
    height: int,
    format: _FormatLike,
    *,
    srgb: bool = ...,
    premultiplied: bool = ...,
    zstd: int = ...,
) -> bytes: ...
def murb_bytes(
    levels: Union[_BytesLike, Sequence[_BytesLike], Sequence[MurbLevel]],
    width: Optional[int] = ...,
    height: Optional[int] = ...,
) -> bytes: ...
def write_dds(
    path: _Path,
    blocks: Union[_BytesLike, Sequence[_BytesLike]],
    width: int,
    height: int,
    format: _FormatLike,
    *,
    header: str = ...,
    srgb: bool = ...,
    premultiplied: bool = ...,
) -> None: ...
def write_ktx2(
    path: _Path,
    blocks: Union[_BytesLike, Sequence[_BytesLike]],
    width: int,
    height: int,
    format: _FormatLike,
    *,
    srgb: bool = ...,
    premultiplied: bool = ...,
    zstd: int = ...,
) -> None: ...
def write_murb(
    path: _Path,
    levels: Union[_BytesLike, Sequence[_BytesLike], Sequence[MurbLevel]],
    width: Optional[int] = ...,
    height: Optional[int] = ...,
) -> None: ...
def read_murb(path: _Path) -> MurbContents: ...
