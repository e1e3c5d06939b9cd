"""Experiment designs: read from their text, a file, or shipped with pkhsim."""

from __future__ import annotations

import os
from pathlib import Path
from typing import Dict, List, Optional, Union

import numpy as np

from . import _core

__all__ = ["Design", "DesignError", "designs"]

DesignLike = Union["Design", str, "os.PathLike[str]"]


class DesignError(ValueError):
    """A design's text that cannot be used, and where.

    ``line`` and ``column`` count from 1 (the column in bytes); ``message``
    says what is wrong; ``file`` is the design file's path, or None for a
    text given directly.
    """

    def __init__(self, message: str, line: int, column: int,
                 file: Optional[str] = None) -> None:
        self.message = message
        self.line = line
        self.column = column
        self.file = file
        where = (f"{file}:{line}:{column}" if file is not None
                 else f"line {line}, column {column}")
        super().__init__(f"{where}: {message}")


class Design:
    """An experiment design: groups of phases of trials, in the field's notation.

    Make one with :meth:`from_text`, :meth:`from_file`, :meth:`shipped` or
    :meth:`builtin`. A design tells its ``name``, its ``cues`` (the order of
    the cue columns), its ``groups`` (in the order they run), their
    ``labels`` (the tidy table's experiment column), the compounds it
    ``report``\\ s and the ``parameters`` its ``parameters:`` line gives.
    """

    __slots__ = ("_handle", "_text", "_default_name", "_file")

    def __init__(self, handle: _core.Design, text: Optional[bytes],
                 default_name: Optional[str]) -> None:
        # Made by the class methods below.
        self._handle = handle
        self._text = text
        self._default_name = default_name
        # The file it was read from, which no file written may replace.
        self._file: Optional[Path] = None

    @classmethod
    def from_text(cls, text: Union[str, bytes], name: str = "design") -> "Design":
        """The design written in ``text``.

        ``name`` names the design when its text has no ``design:`` line
        (its files are named after it). Raises :class:`DesignError` with the
        line and column of the first fault.
        """
        data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
        return cls._read(data, name, None)

    @classmethod
    def from_file(cls, path: Union[str, "os.PathLike[str]"]) -> "Design":
        """The design in the file at ``path``, named after the file (without
        its extension) when it has no ``design:`` line.

        Raises :class:`DesignError` naming the file, line and column of the
        first fault, and OSError when the file cannot be read.
        """
        path = Path(path)
        design = cls._read(path.read_bytes(), path.stem, str(path))
        design._file = Path(os.path.abspath(path))  # whatever cd follows
        return design

    @classmethod
    def shipped(cls, name: str) -> "Design":
        """The design shipped with pkhsim called ``name`` (``designs()``
        lists them), such as ``"blocking"``."""
        for shipped_name, _, text in _core.shipped_designs():
            if shipped_name == name:
                return cls._read(text, shipped_name, shipped_name)
        known = ", ".join(designs())
        raise ValueError(f"no shipped design {name!r} (there are {known})")

    @classmethod
    def builtin(cls) -> "Design":
        """The built-in design: the four two-phase experiments, groups
        expt1 to expt4 (labelled 1 to 4 in the tables)."""
        return cls(_core.built_in_design(), None, None)

    @classmethod
    def _read(cls, text: bytes, default_name: str,
              file: Optional[str]) -> "Design":
        read = _core.read_design(text, default_name)
        if isinstance(read, tuple):
            line, column, message = read
            raise DesignError(message, line, column, file)
        return cls(read, text, default_name)

    def _inputs(self) -> Dict[Path, str]:
        return {} if self._file is None else {self._file: "the design file"}

    @classmethod
    def of(cls, design: DesignLike) -> "Design":
        """``design`` itself, or the design a string names as the runner's
        ``--design`` does: a shipped design's name, or else a file's path."""
        if isinstance(design, Design):
            return design
        if isinstance(design, (str, os.PathLike)):
            text = os.fspath(design)
            path_like = "/" in text or Path(text).suffix != ""
            if not path_like and any(name == text for name, _, _ in
                                     _core.shipped_designs()):
                return cls.shipped(text)
            return cls.from_file(text)
        raise TypeError("a design is a pkhsim.Design, a shipped design's "
                        f"name or a file's path, not {type(design).__name__}")

    @property
    def name(self) -> str:
        """The design's name, as its files are named."""
        return self._handle.name

    @property
    def cues(self) -> List[str]:
        """The cues, in the order of the cue columns."""
        return list(self._handle.cues)

    @property
    def groups(self) -> List[str]:
        """The groups' names, in the order they run."""
        return list(self._handle.groups)

    @property
    def labels(self) -> List[str]:
        """The groups as the tables' experiment column names them: "1" to
        "4" for the built-in experiments, else the groups' names."""
        return list(self._handle.labels)

    @property
    def report(self) -> Optional[List[str]]:
        """The compounds of the ``report:`` line; None without one (each
        group then reports the compounds of its last phase)."""
        report = self._handle.report
        return None if report is None else list(report)

    @property
    def parameters(self) -> Dict[str, np.float32]:
        """The values the design's ``parameters:`` line gives, by name, in
        single precision as a run takes them (subjects before its rounding)."""
        return {name: np.float32(value)
                for name, value in self._handle.parameters.items()}

    @property
    def text(self) -> Optional[str]:
        """The design's text as read; None for the built-in design."""
        return None if self._text is None else self._text.decode("utf-8", "replace")

    @property
    def description(self) -> str:
        """What the design's text says of itself: its first comment."""
        return "" if self._text is None else _core.description_of(self._text)

    def __repr__(self) -> str:
        groups = ", ".join(self.groups)
        return (f"<pkhsim.Design {self.name}: {len(self.groups)} group"
                f"{'s' if len(self.groups) != 1 else ''} ({groups}), "
                f"cues {' '.join(self.cues)}>")

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Design):
            return NotImplemented
        return (self._text, self._default_name) == (other._text, other._default_name)

    def __hash__(self) -> int:
        return hash((self._text, self._default_name))

    def __reduce__(self):
        # Read again where it is unpickled (a Dask worker, say).
        if self._text is None:
            return (Design.builtin, ())
        return (Design._read, (self._text, self._default_name, None))


def designs() -> Dict[str, str]:
    """The designs shipped with pkhsim: each name (for
    :meth:`Design.shipped`) with what the design says of itself."""
    return {name: description for name, description, _ in _core.shipped_designs()}
