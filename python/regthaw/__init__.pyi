import os
from collections.abc import Buffer, Sequence
from dataclasses import dataclass
from typing import BinaryIO, NamedTuple, overload

library_version: str
__version__: str

class Error(Exception):
    status: str

class TruncatedError(Error):
    frames: Frames

class Frames(Sequence[bytes]):
    """Frames of the chip's 14 registers: an (N, 14) uint8 buffer, C-contiguous, read-only."""
    @property
    def frame_count(self) -> int: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> bytes: ...
    @overload
    def __getitem__(self, index: slice) -> Frames: ...
    def __buffer__(self, flags: int) -> memoryview: ...
    def tobytes(self) -> bytes: ...

class Decoder:
    """A streaming decoder: chunks of any size in, blocks of 128 frames out."""
    def __init__(self) -> None: ...
    def feed(self, chunk: Buffer) -> list[tuple[int, Frames]]: ...
    def end(self) -> list[tuple[int, Frames]]: ...
    def reset(self) -> None: ...

class Dropped(NamedTuple):
    kind: str
    count: int
    line: str

@dataclass(frozen=True)
class Tune:
    frames: Frames
    format: str
    clock: int
    rate: int
    loop_frame: int
    chip: str
    text: list[tuple[str, str | bytes]]
    dropped: list[Dropped]

def read(source: str | os.PathLike[str] | Buffer | BinaryIO, clock: int | None = None,
         rate: int | None = None) -> Tune: ...
def decode(data: Buffer) -> Frames: ...
def encode(frames: Buffer | Sequence[Sequence[int]]) -> bytes: ...
def to_ym2(frames: Buffer | Sequence[Sequence[int]]) -> bytes: ...
