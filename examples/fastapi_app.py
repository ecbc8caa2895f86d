"""A FastAPI application that serves a directory of assets, each one's sidecar
C2PA manifest advertised in a Link field:

    python -m pip install -r examples/requirements.txt
    python examples/fastapi_app.py DIRECTORY [PORT]

GET /assets/photos/photo.jpg serves DIRECTORY/photos/photo.jpg, and when
DIRECTORY/photos/photo.c2pa lies beside it, adds

    Link: </assets/photos/photo.c2pa>; rel="c2pa-manifest"

provlink_http.link_field writes the manifest's path with each segment
percent-encoded, so that it names that file whatever its name holds, in a
header that no name can break. The manifest itself is served as
application/c2pa, which FileResponse would otherwise send as
application/octet-stream.
"""

import pathlib
import sys

from fastapi import FastAPI, HTTPException
from fastapi.responses import FileResponse
from provlink_http import MEDIA_TYPE, link_field


def asset_file(root, name):
    """The file under `root` that `name` names, or None."""
    try:
        path = (root / name).resolve()
        return path if root in path.parents and path.is_file() else None
    except (OSError, ValueError):  # a name no file can have: too long, or holding a NUL
        return None


def create_app(directory):
    root = pathlib.Path(directory).resolve()
    app = FastAPI()

    @app.get("/assets/{name:path}")
    def asset(name: str) -> FileResponse:
        path = asset_file(root, name)
        if path is None:
            raise HTTPException(status_code=404)
        if path.suffix == ".c2pa":
            return FileResponse(path, media_type=MEDIA_TYPE)
        headers = {}
        sidecar = path.with_suffix(".c2pa")
        if sidecar.is_file():
            headers["Link"] = link_field(sidecar, root, "/assets")
        return FileResponse(path, headers=headers)

    return app


if __name__ == "__main__":
    import uvicorn

    uvicorn.run(create_app(sys.argv[1]), port=int(sys.argv[2]) if len(sys.argv) > 2 else 8000)
