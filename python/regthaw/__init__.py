"""Packed register dumps of AY-3-8910 and YM2149 sound chips, over libregthaw.

decode(data) -> Frames          a whole dump's frames, an (N, 14) uint8 buffer
encode(frames) -> bytes         the dump of (N, 14) frames, in the fewest bits
to_ym2(frames) -> bytes         the raw YM2 file of the frames, as regthaw writes it
Decoder()                       a streaming decoder: feed(chunk), end(), a block at a time
Error, TruncatedError           a library status (.status); a cut dump (.frames)
"""
from ._regthaw import Decoder, Error, Frames, TruncatedError, decode, encode, library_version, to_ym2

__all__ = ["Decoder", "Error", "Frames", "TruncatedError", "decode", "encode", "to_ym2",
           "library_version"]
__version__ = library_version
