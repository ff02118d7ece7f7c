"""Sessions bound to a server: enumerate, read, write and delete definitions."""
import ctypes

from ._library import ZvapiError, QuotaRecord, call, encode, decode, lib
from . import codes
from .record import Record

_END = {"Quota": codes.ZV_NO_MORE_QUOTAS, "Template": codes.ZV_NO_MORE_TEMPLATES}


class Session:
    """A zvapi session (ZVInit) bound to SERVER (None: the local computer).
    Use it in a with-block, or close() it. One thread at a time."""

    def __init__(self, server=None):
        self._handle = ctypes.c_void_p()
        call("ZVInit", encode(server), ctypes.byref(self._handle))

    def close(self):
        """ZVExit; the session cannot be used afterwards."""
        if self._handle:
            handle, self._handle = self._handle, ctypes.c_void_p()
            call("ZVExit", handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _live(self):
        if not self._handle:
            raise ZvapiError("Session", codes.ZV_BAD_SESSION)
        return self._handle

    def set_server(self, server):
        call("ZVSetServer", self._live(), encode(server))

    # ---- the two kinds share every operation

    def _names(self, kind):
        names = []
        name = ctypes.c_char_p()
        function = f"ZVFirst{kind}"
        while True:
            code = getattr(lib(), function)(self._live(), ctypes.byref(name))
            if code == _END[kind]:
                return names
            if code != 0:
                raise ZvapiError(function, code)
            names.append(decode(name.value))
            function = f"ZVNext{kind}"

    def _count(self, kind):
        count = ctypes.c_uint32()
        call(f"ZVGet{kind}Count", self._live(), ctypes.byref(count))
        return count.value

    def _get(self, kind, name):
        raw = QuotaRecord()
        call(f"ZVGet{kind}", self._live(), encode(name), ctypes.byref(raw))
        return Record.from_c(raw)

    def _set(self, kind, name, record):
        call(f"ZVSet{kind}", self._live(), encode(name), ctypes.byref(record.to_c()))

    def _delete(self, kind, name):
        call(f"ZVDelete{kind}", self._live(), encode(name))

    # ---- quotas

    def quotas(self):
        """An iterator over the quota names (key names: D:/Users/Staff), read
        at once, so the session may be used while iterating."""
        return iter(self._names("Quota"))

    def quota_count(self):
        return self._count("Quota")

    def get_quota(self, name):
        """The Record of quota NAME (an unknown one reads as the defaults)."""
        return self._get("Quota", name)

    def set_quota(self, name, record):
        self._set("Quota", name, record)

    def delete_quota(self, name):
        """Deletes quota NAME, given as its key name (as quotas() yields it)."""
        self._delete("Quota", name)

    # ---- templates

    def templates(self):
        return iter(self._names("Template"))

    def template_count(self):
        return self._count("Template")

    def get_template(self, name):
        return self._get("Template", name)

    def set_template(self, name, record):
        self._set("Template", name, record)

    def delete_template(self, name):
        self._delete("Template", name)
