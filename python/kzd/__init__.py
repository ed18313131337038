"""Reads KZD files into numpy arrays, and writes them through the WirloKZD
plug-in.

    import kzd
    with kzd.open("take1.kzd") as f:
        print(f.width, f.height, f.rate, len(f))
        for frame in f:
            picture = frame.rgb()            # (height, width, 3), uint8
            print(frame.index, frame.time)   # the time is a Fraction of seconds
        clip = f.read(range(10, 20), "rgba")  # (10, height, width, 4)
        last = f[-1].uyvy(per_pixel=True)    # (height, width, 2)

    with kzd.create("out.kzd", 1920, 1080, rate=25) as out:
        out.write(rgba)                      # (1080, 1920, 4), top line first

Every frame read is verified against its checksum. A file or frame that is
damaged or malformed raises kzd.Error with the reason; a file that cannot be
opened raises OSError (FileNotFoundError when it is missing,
IsADirectoryError for a folder). Threads may share a file object: its
reads take turns, so open the file once per thread to read in parallel.
"""

from ._errors import Damage, Error, FileChanged
from ._reading import FORMATS, File, Frame, Frames, open
from ._writing import Writer, create

__version__ = "1.0.0"

__all__ = ["open", "create", "File", "Frame", "Frames", "Writer", "Error", "FileChanged", "Damage", "FORMATS",
           "__version__"]
