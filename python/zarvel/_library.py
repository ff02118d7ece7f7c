"""libzvapi.so.1 loaded with ctypes, and the one declaration of its 91 exports.

The table below follows api/exports.txt: ordinal, name, argument types. Every
export returns a signed 32-bit result code (include/zvapi.h, convention 1).
"""
import ctypes
import os

from . import codes

RECORD_SIZE = 64928
LONG_TEXT_SIZE = 8097  # a long text slot: 8096 characters and a NUL
EDITOR_SIZE = 16
VB_NAME_SIZE = 8192


class QuotaRecord(ctypes.Structure):
    """The library's 64928-byte record; its contents are reached through the
    item accessors, never by offset here."""
    _fields_ = [("bytes", ctypes.c_char * RECORD_SIZE)]


_session = ctypes.c_void_p
_text = ctypes.c_char_p
_record = ctypes.POINTER(QuotaRecord)
_u32 = ctypes.c_uint32
_double = ctypes.c_double

# The accessor fields (ordinals 22-52 get, 53-83 set) in the header's order,
# each with the C type of its value: u32, double or text.
ACCESSOR_FIELDS = (
    ("Quota", "double"), ("IncludeSubs", "u32"), ("AccessMode", "u32"),
    ("PollInterval", "u32"),
    *((f"L{n}_{item}", "double" if item == "Threshold" else "u32")
      for n in (1, 2, 3)
      for item in ("Enabled", "Threshold", "Action", "UserNotify", "AdminNotify")),
    ("UserMachine", "text"), ("UserMailAddress", "text"), ("AdminMachine", "text"),
    ("AdminMailAddress", "text"), ("Editor", "text"), ("Status", "u32"),
    ("ObjectType", "u32"), ("Enabled", "u32"), ("UserExecName", "text"),
    ("UserExecParams", "text"), ("AdminExecName", "text"), ("AdminExecParams", "text"),
)

_GETTER_ARGS = {"u32": [_record, ctypes.POINTER(_u32)],
                "double": [_record, ctypes.POINTER(_double)],
                "text": [_record, _text, _u32]}
_SETTER_ARGS = {"u32": [_record, _u32], "double": [_record, _double], "text": [_record, _text]}


def _definition_functions():
    """Ordinals 4-21: the quota functions, then the same for templates."""
    rows = []
    for kind in ("Quota", "Template"):
        rows += [
            (f"ZVFirst{kind}", [_session, ctypes.POINTER(_text)]),
            (f"ZVFirst{kind}_VB", [_session, _text]),
            (f"ZVNext{kind}", [_session, ctypes.POINTER(_text)]),
            (f"ZVNext{kind}_VB", [_session, _text]),
            (f"ZVGet{kind}Count", [_session, ctypes.POINTER(_u32)]),
            (f"ZVGet{kind}", [_session, _text, _record]),
            (f"ZVGet{kind}_VB", [_session, _text, ctypes.POINTER(_record)]),
            (f"ZVSet{kind}", [_session, _text, _record]),
            (f"ZVDelete{kind}", [_session, _text]),
        ]
    return rows


def _transfer_functions():
    """Ordinals 84-91: export, import from text, import from a file, copy."""
    rows = []
    for kind in ("Quotas", "Templates"):
        single = "ZVImportSingle" + kind[:-1]
        rows += [(f"ZVExport{kind}", [_text, _text]), (single, [_text, _text]),
                 (f"ZVImport{kind}", [_text, _text]), (f"ZVCopy{kind}", [_text, _text])]
    return rows


# (ordinal, name, argument types) of every export, in ordinal order.
EXPORTS = tuple(
    (ordinal, name, args)
    for ordinal, (name, args) in enumerate(
        [("ZVInit", [_text, ctypes.POINTER(_session)]),
         ("ZVExit", [_session]),
         ("ZVSetServer", [_session, _text]),
         *_definition_functions(),
         *((f"ZVGetItem_{field}", _GETTER_ARGS[kind]) for field, kind in ACCESSOR_FIELDS),
         *((f"ZVSetItem_{field}", _SETTER_ARGS[kind]) for field, kind in ACCESSOR_FIELDS),
         *_transfer_functions()],
        start=1))


class ZvapiError(Exception):
    """A zvapi call that did not return 0: CODE is its result code."""

    def __init__(self, function, code):
        self.function = function
        self.code = code
        super().__init__(f"{function}: {codes.describe(code)}")


def _library_path():
    explicit = os.environ.get("ZARVEL_LIBZVAPI")
    if explicit:
        return explicit
    try:
        from ._installed import LIBRARY_DIR
    except ImportError:  # not installed: the source tree
        return "libzvapi.so.1"
    here = os.path.dirname(os.path.abspath(__file__))
    beside = os.path.normpath(os.path.join(here, LIBRARY_DIR, "libzvapi.so.1"))
    return beside if os.path.exists(beside) else "libzvapi.so.1"


def load(path=None):
    """Loads the library (PATH, else ZARVEL_LIBZVAPI, else the installed one)
    and declares every export. Raises OSError when it cannot be loaded."""
    lib = ctypes.CDLL(path or _library_path())
    for _, name, args in EXPORTS:
        function = getattr(lib, name)
        function.argtypes = args
        function.restype = ctypes.c_int32
    return lib


_lib = None


def lib():
    """The loaded library, loaded on first use."""
    global _lib
    if _lib is None:
        _lib = load()
    return _lib


def call(name, *args):
    """Calls the export NAME; raises ZvapiError unless it returns 0."""
    code = getattr(lib(), name)(*args)
    if code != 0:
        raise ZvapiError(name, code)
    return code


def encode(text):
    """A str or bytes argument as the bytes the library takes (None stays None).
    Texts are UTF-8; bytes that are not valid UTF-8 pass through unchanged."""
    if text is None or isinstance(text, bytes):
        return text
    return os.fsencode(text) if isinstance(text, os.PathLike) else text.encode("utf-8", "surrogateescape")


def decode(raw):
    return raw.decode("utf-8", "surrogateescape")
