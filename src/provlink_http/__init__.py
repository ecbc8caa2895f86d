"""What a client and a server need beside provlink: where a response's
manifest store is (`manifest_link`), the Link field for a file
(`link_field`), WSGI and ASGI middleware that add it, the manifest's media
type, and the `provlink` command (`python -m provlink_http`)."""

from ._client import RedirectError, manifest_link
from ._server import MEDIA_TYPE, AsgiManifestLinks, ManifestLinks, link_field, register_media_type
from ._types import ManifestLink, ManifestLocation

__all__ = [
    "manifest_link",
    "ManifestLocation",
    "RedirectError",
    "ManifestLink",
    "MEDIA_TYPE",
    "register_media_type",
    "link_field",
    "ManifestLinks",
    "AsgiManifestLinks",
]
