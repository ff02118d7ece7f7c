"""A temporary store for the whole test run, made before the library is first
used (a process keeps the store it opened first), with machines from zvhost."""
import os
import shutil
import subprocess
import sys
import tempfile

import pytest

_store_dir = tempfile.mkdtemp(prefix="zarvel-pytest-")
os.environ["ZARVEL_STORE"] = os.path.join(_store_dir, "store.db")
os.environ["ZARVEL_COMPUTERNAME"] = "PYTESTPC"
os.environ["ZARVEL_USERNAME"] = "pytester"
os.environ["ZARVEL_SLEEP_SCALE"] = "0"

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "python"))


def zvhost(*args):
    """Runs zvhost (from ZARVEL_BIN, else PATH) on the test store."""
    program = os.path.join(os.environ.get("ZARVEL_BIN", ""), "zvhost")
    if not os.path.exists(program):
        program = shutil.which("zvhost")
    result = subprocess.run([program, *args], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.fixture(scope="session", autouse=True)
def store():
    yield os.environ["ZARVEL_STORE"]
    shutil.rmtree(_store_dir, ignore_errors=True)


_machines = 0


@pytest.fixture
def server():
    """A fresh machine with the product keys."""
    global _machines
    _machines += 1
    name = f"PYSERVER{_machines}"
    zvhost("machine", "add", name)
    zvhost("install", name)
    return name


@pytest.fixture(scope="session", autouse=True)
def local_computer():
    """The transfers need the product key on the local computer too; its user
    has US regional settings, so that export texts hold plain numbers."""
    zvhost("install", "PYTESTPC")
    for value, data in (("sDecimal", "."), ("sThousand", ",")):
        zvhost("reg", "set", "PYTESTPC", "HKCU\\Control Panel\\International", value, "REG_SZ", data)
