"""Quota records as Python objects.

A Record holds the 31 fields of a quota definition or template under the names
of the library's field table ("L1-Threshold"), as attributes with "_" for "-"
(record.L1_Threshold) and as items (record["L1-Threshold"]). It is converted
to and from the library's 64928-byte record through the item accessors, so
their rules hold: a text longer than its field raises ZvapiError(-10).
"""
import ctypes

from . import _library
from ._library import ACCESSOR_FIELDS, LONG_TEXT_SIZE, EDITOR_SIZE, QuotaRecord, call

# The field table's names, in its order (the order of the "Data" value and of
# export files).
FIELDS = (
    "Quota", "IncludeSubs",
    *(f"L{n}-{item}" for n in (1, 2, 3)
      for item in ("Enabled", "Threshold", "Action", "UserNotify", "AdminNotify")),
    "UserMachine", "UserMailAddress", "AdminMachine", "AdminMailAddress", "Status",
    "Editor", "AccessMode", "PollInterval", "ObjectType", "UserExecName", "UserExecParams",
    "AdminExecName", "AdminExecParams", "Enabled",
)

_KIND = dict(ACCESSOR_FIELDS)
_EMPTY = {"u32": 0, "double": 0.0, "text": ""}


def _attribute(field):
    return field.replace("-", "_")


class Record:
    """One definition's fields; every field not given is 0 or empty."""

    __slots__ = tuple(_attribute(f) for f in FIELDS)

    def __init__(self, **fields):
        for field in FIELDS:
            name = _attribute(field)
            setattr(self, name, _EMPTY[_KIND[name]])
        self.Quota = 0  # bytes: a whole number, though its accessors take a double
        for name, value in fields.items():
            self[name] = value

    def _name(self, field):
        name = _attribute(field)
        if name not in self.__slots__:
            raise KeyError(field)
        return name

    def __getitem__(self, field):
        return getattr(self, self._name(field))

    def __setitem__(self, field, value):
        setattr(self, self._name(field), value)

    def as_dict(self):
        """The fields by their table names, in table order."""
        return {field: self[field] for field in FIELDS}

    def __eq__(self, other):
        return isinstance(other, Record) and self.as_dict() == other.as_dict()

    def __repr__(self):
        given = ", ".join(f"{_attribute(f)}={v!r}" for f, v in self.as_dict().items() if v)
        return f"Record({given})"

    # ---- conversion through the item accessors

    @classmethod
    def from_c(cls, raw):
        """The fields of the library record RAW (a QuotaRecord)."""
        record = cls()
        pointer = ctypes.byref(raw)
        for name, kind in ACCESSOR_FIELDS:
            getter = "ZVGetItem_" + name
            if kind == "text":
                size = EDITOR_SIZE if name == "Editor" else LONG_TEXT_SIZE
                buffer = ctypes.create_string_buffer(size)
                call(getter, pointer, buffer, size)
                value = _library.decode(buffer.value)
            else:
                out = ctypes.c_uint32() if kind == "u32" else ctypes.c_double()
                call(getter, pointer, ctypes.byref(out))
                value = out.value
                if name == "Quota":
                    value = int(value)
            setattr(record, name, value)
        return record

    def to_c(self):
        """A new library record holding these fields."""
        raw = QuotaRecord()
        pointer = ctypes.byref(raw)
        for name, kind in ACCESSOR_FIELDS:
            value = getattr(self, name)
            if kind == "text":
                value = _library.encode(value)
            call("ZVSetItem_" + name, pointer, value)
        return raw
