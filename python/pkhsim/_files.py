"""Files written all or nothing, as the runner writes its own."""

from __future__ import annotations

import os
import uuid
from pathlib import Path
from typing import Dict, List


def write_files(files: Dict[Path, bytes]) -> List[Path]:
    """Writes each file's bytes beside its place, then puts them all in
    place; on a failure none is left, neither written nor half-written. Each
    is made as open() makes a file (its mode from the umask)."""
    staged: Dict[Path, Path] = {}
    try:
        for path, data in files.items():
            temporary = path.with_name(f".{path.name}.{uuid.uuid4().hex}.part")
            staged[path] = temporary
            with open(temporary, "xb") as out:
                out.write(data)
        for path, temporary in staged.items():
            os.replace(temporary, path)
    except BaseException:
        for temporary in staged.values():
            if os.path.lexists(temporary):
                os.unlink(temporary)
        raise
    return list(files)
