"""Files written all or nothing, by the program's own writer."""

from __future__ import annotations

import os
from pathlib import Path
from typing import Dict, List, Optional

from . import _core


def write_files(files: Dict[Path, bytes],
                inputs: Optional[Dict[Path, str]] = None) -> List[Path]:
    """Writes the files as the runner writes one command's files: each
    beside its place, then all put in place once every one is complete; on
    a failure none is new and every earlier file is as it was. A path that
    lands on one of ``inputs`` (a path and what it is, "the data file") or
    on another of ``files`` is refused before anything is written. Raises
    :class:`pkhsim.FileWriteError` (an OSError) naming the file. The GIL is
    released while it writes."""
    _core.write_files([(os.fspath(path), data) for path, data in files.items()],
                      [(os.fspath(path), what)
                       for path, what in (inputs or {}).items()])
    return list(files)
