"""zarvel: the Zarvel quota-management library libzvapi.so.1 from Python.

    import zarvel
    with zarvel.Session("STORE1") as s:
        s.set_quota("D:\\\\Users\\\\Ann", zarvel.Record(Quota=250000, UserMachine="ANNPC"))
        for name in s.quotas():
            print(name, s.get_quota(name).Quota)
    zarvel.export_quotas("STORE1", "/tmp/quotas.txt")

Every failing call raises ZvapiError, whose code is the library's result code
(zarvel.codes names them). The raw library, with all 91 functions declared, is
zarvel.lib(). See zvapi(3).
"""
from . import codes
from ._library import EXPORTS, ZvapiError, lib, load
from .record import FIELDS, Record
from .session import Session
from .transfer import (copy_quotas, copy_templates, export_quotas, export_templates,
                       import_quota_text, import_quotas, import_template_text,
                       import_templates)

__all__ = [
    "EXPORTS", "FIELDS", "Record", "Session", "ZvapiError", "codes", "copy_quotas",
    "copy_templates", "export_quotas", "export_templates", "import_quota_text",
    "import_quotas", "import_template_text", "import_templates", "lib", "load",
]
