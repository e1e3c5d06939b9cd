"""Progress of a long call: a callback of the user's, or a tqdm bar."""

from __future__ import annotations

from typing import Callable, Optional, Tuple, Union

Progress = Union[bool, Callable[[float], object], None]


def reporter(progress: Progress, total: float, unit: str,
             description: str) -> Tuple[Optional[Callable[[float], object]],
                                        Callable[[], None]]:
    """The callback to hand the core (given the share done, 0 to 1) and
    what closes it. ``progress`` is None or False (nothing), a callable
    (called with the share done), or True (a tqdm bar of ``total``
    ``unit``\\ s)."""
    if progress is None or progress is False:
        return None, lambda: None
    if progress is True:
        try:
            from tqdm.auto import tqdm
        except ImportError as error:
            raise ImportError("progress=True draws a bar with tqdm, which is "
                              "not installed (Debian: python3-tqdm)") from error
        bar = tqdm(total=total, unit=unit, desc=description)

        def show(done: float) -> None:
            bar.n = min(int(total), int(round(done * total)))
            bar.refresh()

        return show, bar.close
    if callable(progress):
        return progress, lambda: None
    raise TypeError("progress is True, False, None or a callable taking the "
                    f"share done, not {type(progress).__name__}")
