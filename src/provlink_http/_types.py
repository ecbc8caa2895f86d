"""The types of what provlink and provlink_http return."""

import dataclasses
import sys
from typing import TYPE_CHECKING, Optional

# pydantic, and so FastAPI, refuse typing.TypedDict as a field's type before
# CPython 3.12. typing_extensions, which pydantic itself requires, is used
# where it is installed; it is not a dependency.
if TYPE_CHECKING or sys.version_info >= (3, 12):
    from typing import TypedDict
else:
    try:
        from typing_extensions import TypedDict
    except ImportError:
        from typing import TypedDict


class ManifestLink(TypedDict):
    """One advertised manifest link, as `provlink.extract` and `provlink.locate_all` return it."""

    uri: str
    jumbf: Optional[str]
    is_embedded: bool


@dataclasses.dataclass(frozen=True)
class ManifestLocation:
    """Where a response's manifest store is.

    `url` is absolute, resolved against the response's final URL, its
    percent-escapes kept as sent. An embedded manifest (`is_embedded`) lies
    inside the asset itself, in the JUMBF box `jumbf`: its `url` is the
    asset's own, with the `#jumbf=` fragment.
    """

    url: str
    jumbf: Optional[str]
    is_embedded: bool
