"""Export, import and copy of all definitions of a server (ordinals 84-91).
Each call opens and closes its own sessions; None or "" is the local computer.
Each raises ZvapiError with the library's code on failure."""
from ._library import call, encode


def _transfer(export, doc):
    def transfer(first, second):
        call(export, encode(first), encode(second))
    transfer.__doc__ = f"{doc} ({export})."
    return transfer


export_quotas = _transfer("ZVExportQuotas", "(server, file): every quota into the new file, never replaced")
export_templates = _transfer("ZVExportTemplates", "(server, file): every template into the new file")
import_quotas = _transfer("ZVImportQuotas", "(server, file): every line of the tab-separated file")
import_templates = _transfer("ZVImportTemplates", "(server, file): every line of the tab-separated file")
import_quota_text = _transfer("ZVImportSingleQuota", "(server, text): as import_quotas, from a text")
import_template_text = _transfer("ZVImportSingleTemplate", "(server, text): from a text")
copy_quotas = _transfer("ZVCopyQuotas", "(source, destination): every quota, same names overwritten")
copy_templates = _transfer("ZVCopyTemplates", "(source, destination): every template")
