import pytest

import provlink


@pytest.fixture(scope="session")
def panic_exception():
    """The internal-fault exception type; it is not importable, so find it among BaseException's subclasses."""
    provlink.format("x")  # the module exists, and with it the type
    found = [
        cls
        for cls in BaseException.__subclasses__()
        if cls.__module__ == "bindery_runtime" and cls.__name__ == "PanicException"
    ]
    assert len(found) == 1
    return found[0]
