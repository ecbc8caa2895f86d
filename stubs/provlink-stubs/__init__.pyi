from collections.abc import Sequence
from typing import Final

# One type for both modules: provlink_http's, which exists at run time too.
from provlink_http import ManifestLink as ManifestLink

__all__ = ["format", "format_strict", "encode_target", "extract", "locate_all", "REL", "__version__"]

REL: Final[str]
__version__: Final[str]

def format(uri: str) -> str:
    """Build a `Link` header value advertising `uri` as the C2PA Manifest Store.

    `uri` is a URI reference, not a file name: `%`, `#` and `?` keep their
    meaning in it. A name holding them, also one passed to a framework's
    `url_for`, is percent-encoded first (`urllib.parse.quote(name, safe="")`);
    `provlink_http.link_field(path, root)` writes the field for a file.
    """

def format_strict(uri: str) -> str:
    """As `format`, but raises rather than repairing a target that is not already a valid URI reference."""

def encode_target(uri: str) -> str:
    """Percent-encode the bytes that cannot appear literally in a URI reference."""

def extract(values: Sequence[str]) -> ManifestLink | None:
    """The single `c2pa-manifest` link across the given `Link` header values, or `None`."""

def locate_all(values: Sequence[str]) -> list[ManifestLink]:
    """Every `c2pa-manifest` link across the given `Link` header values, in order."""
