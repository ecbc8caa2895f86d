"""Typed use of provlink_http: mypy --strict and pyright must accept this file as it is."""

from __future__ import annotations

import http.client
from collections.abc import Awaitable, Callable, Iterable, MutableMapping
from pathlib import Path

import provlink
from provlink_http import (
    MEDIA_TYPE,
    AsgiManifestLinks,
    ManifestLink,
    ManifestLinks,
    ManifestLocation,
    RedirectError,
    link_field,
    manifest_link,
    register_media_type,
)

Message = MutableMapping[str, object]


def manifest_url(response: http.client.HTTPResponse) -> str | None:
    try:
        location: ManifestLocation | None = manifest_link(response)
    except (ValueError, RedirectError):
        return None
    if location is None or location.is_embedded:
        return None
    jumbf: str | None = location.jumbf
    return location.url if jumbf is None else None


def same_type(fields: list[str]) -> ManifestLink | None:
    # provlink's dicts are provlink_http's ManifestLink.
    link: ManifestLink | None = provlink.extract(fields)
    return link


def field(path: Path, root: str) -> str:
    register_media_type()
    value: str = link_field(path, root, "/assets")
    return value if MEDIA_TYPE == "application/c2pa" else ""


def wrap(app: Callable[[dict[str, str], Callable[[str, list[tuple[str, str]]], None]], Iterable[bytes]]) -> ManifestLinks:
    return ManifestLinks(app, Path("/srv/assets"))


async def asgi_app(scope: Message, receive: Callable[[], Awaitable[Message]], send: Callable[[Message], Awaitable[None]]) -> None:
    if scope["type"] == "http":
        _ = await receive()
        await send({"type": "http.response.start", "status": 404, "headers": []})


asgi: AsgiManifestLinks = AsgiManifestLinks(asgi_app, "/srv/assets")
