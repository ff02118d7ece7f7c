"""Export, import and copy of all definitions of a server (ordinals 84-91).
Each call opens and closes its own sessions; None or "" is the local computer."""
from ._library import call, encode


def export_quotas(server, file):
    """Writes every quota of SERVER into the new FILE (never replaced: -115)."""
    call("ZVExportQuotas", encode(server), encode(file))


def export_templates(server, file):
    call("ZVExportTemplates", encode(server), encode(file))


def import_quotas(server, file):
    """Stores every definition line of the tab-separated FILE on SERVER."""
    call("ZVImportQuotas", encode(server), encode(file))


def import_templates(server, file):
    call("ZVImportTemplates", encode(server), encode(file))


def import_quota_text(server, text):
    """As import_quotas, from TEXT in memory (ZVImportSingleQuota)."""
    call("ZVImportSingleQuota", encode(server), encode(text))


def import_template_text(server, text):
    call("ZVImportSingleTemplate", encode(server), encode(text))


def copy_quotas(source, destination):
    """Copies every quota of SOURCE to DESTINATION, overwriting same names."""
    call("ZVCopyQuotas", encode(source), encode(destination))


def copy_templates(source, destination):
    call("ZVCopyTemplates", encode(source), encode(destination))
