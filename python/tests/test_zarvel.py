"""The zarvel module against libzvapi and a temporary store (conftest.py)."""
import ctypes
import os
import re

import pytest

import zarvel
from conftest import SOURCE_DIR, zvhost


def read(*path):
    with open(os.path.join(SOURCE_DIR, *path), encoding="utf-8") as f:
        return f.read()


# ---- the declarations follow the library's own tables

def test_declares_exactly_the_exports_of_exports_txt():
    listed = [(int(o), n) for o, n in re.findall(r"^(\d+) (\S+)$", read("api", "exports.txt"), re.M)]
    assert [(o, n) for o, n, _ in zarvel.EXPORTS] == listed
    assert len(listed) == 91
    lib = zarvel.lib()
    for _, name, args in zarvel.EXPORTS:
        assert getattr(lib, name).argtypes == args
        assert getattr(lib, name).restype is ctypes.c_int32


def test_result_codes_are_those_of_the_header():
    header = read("include", "zvapi.h")
    enum = header[header.index("enum {"):header.index("};", header.index("enum {"))]
    declared = {int(code): name for name, code in re.findall(r"(ZV_\w+) = (-?\d+)", enum)}
    assert zarvel.codes.NAMES == declared


def test_record_fields_are_the_field_table_in_its_order(server, tmp_path):
    with zarvel.Session(server) as s:
        s.set_quota("D:\\Users\\Order", zarvel.Record(Quota=1))
    zarvel.export_quotas(server, str(tmp_path / "order.txt"))
    header = (tmp_path / "order.txt").read_bytes().decode().split("\r\n")[0]
    assert header.split("\t") == ["QuotaName", *zarvel.FIELDS, ""]


# ---- records

FLAGS = ("IncludeSubs", "L1-Enabled", "L2-Enabled", "L3-Enabled", "Enabled")


def full_record():
    """Every field set, each to a value of its own (flags are stored as 0 or 1)."""
    record = zarvel.Record()
    for number, field in enumerate(zarvel.FIELDS, start=1):
        current = record[field]
        if field in FLAGS:
            record[field] = 1
        elif isinstance(current, str):
            record[field] = f"e{number}" if field == "Editor" else f"text {number} ä"
        elif isinstance(current, float):
            record[field] = number + 0.5
        else:
            record[field] = number
    record.Quota = 5 * 2**40  # 5 TiB: beyond 32 bits
    return record


def test_a_record_round_trips_through_the_library_with_every_field():
    record = full_record()
    assert zarvel.Record.from_c(record.to_c()) == record


def test_records_are_read_by_attribute_and_by_table_name():
    record = zarvel.Record(Quota=100, **{"L2-Threshold": 85.0})
    record.UserMachine = "ANNPC"
    assert (record["Quota"], record.L2_Threshold, record["UserMachine"]) == (100, 85.0, "ANNPC")
    assert record.as_dict()["L2-Threshold"] == 85.0
    with pytest.raises(KeyError):
        record["NoSuchField"]
    with pytest.raises(KeyError):
        zarvel.Record(NoSuchField=1)


@pytest.mark.parametrize("field, value", [("Editor", "x" * 15), ("UserMachine", "x" * 8096)])
def test_a_text_longer_than_its_field_raises_the_library_code(field, value):
    with pytest.raises(zarvel.ZvapiError) as error:
        zarvel.Record(**{field: value}).to_c()
    assert error.value.code == zarvel.codes.ZV_TEXT_TOO_LONG
    assert error.value.function == "ZVSetItem_" + field


# ---- sessions

def test_quotas_are_stored_enumerated_read_and_deleted(server):
    with zarvel.Session(server) as s:
        s.set_quota("D:\\Users\\Ann", full_record())
        s.set_quota("D:\\Users\\Bob", zarvel.Record(Quota=250000, UserMachine="BOBPC"))
        assert sorted(s.quotas()) == ["D:/Users/Ann", "D:/Users/Bob"]
        assert s.quota_count() == 2
        assert s.get_quota("D:/Users/Ann") == full_record()
        assert s.get_quota("D:\\Users\\Bob").UserMachine == "BOBPC"
        for name in s.quotas():  # the session is free while iterating
            s.delete_quota(name)
        assert list(s.quotas()) == []
        assert s.quota_count() == 0


def test_templates_are_kept_apart_from_quotas(server):
    with zarvel.Session(server) as s:
        s.set_template("Staff", zarvel.Record(Quota=10**9, AdminMailAddress="admin@example"))
        assert list(s.templates()) == ["Staff"]
        assert list(s.quotas()) == []
        assert s.get_template("Staff").AdminMailAddress == "admin@example"
        s.delete_template("Staff")
        assert s.template_count() == 0


def test_a_server_without_the_product_keys_raises_security():
    zvhost("machine", "add", "PYBARE")
    with zarvel.Session("PYBARE") as s:
        with pytest.raises(zarvel.ZvapiError) as error:
            s.quota_count()
    assert error.value.code == zarvel.codes.ZV_SECURITY
    assert "ZV_SECURITY" in str(error.value)


def test_a_closed_session_cannot_be_used(server):
    s = zarvel.Session(server)
    s.close()
    s.close()  # closing twice does nothing
    with pytest.raises(zarvel.ZvapiError) as error:
        s.quota_count()
    assert error.value.code == zarvel.codes.ZV_BAD_SESSION


def test_an_empty_name_is_a_bad_parameter(server):
    with zarvel.Session(server) as s, pytest.raises(zarvel.ZvapiError) as error:
        s.set_quota("", zarvel.Record())
    assert error.value.code == zarvel.codes.ZV_BAD_PARAMETER


# ---- export, import and copy

def test_export_import_and_copy_move_every_definition(tmp_path):
    zvhost("machine", "add", "PYSOURCE")
    zvhost("install", "PYSOURCE")
    zvhost("machine", "add", "PYTARGET")
    zvhost("install", "PYTARGET")
    zvhost("machine", "add", "PYCOPY")
    zvhost("install", "PYCOPY")
    zarvel.import_quota_text("PYSOURCE", "quotaname\tquota\tUserMachine\t\r\n"
                                         "D:\\Users\\Alice\\\t500000000\tALICE-PC\t\r\n")
    zarvel.import_template_text("PYSOURCE", "TemplateName\tQuota\t\r\nStaff\t1000\t\r\n")
    quotas, templates = tmp_path / "q.txt", tmp_path / "t.txt"
    zarvel.export_quotas("PYSOURCE", str(quotas))
    zarvel.export_templates("PYSOURCE", templates)  # a path object works too
    zarvel.import_quotas("PYTARGET", str(quotas))
    zarvel.import_templates("PYTARGET", str(templates))
    zarvel.copy_quotas("PYSOURCE", "PYCOPY")
    zarvel.copy_templates("PYSOURCE", "PYCOPY")
    for machine in ("PYTARGET", "PYCOPY"):
        with zarvel.Session(machine) as s:
            alice = s.get_quota("D:\\Users\\Alice")
            assert (alice.Quota, alice.UserMachine) == (500000000, "ALICE-PC")
            assert s.get_template("Staff").Quota == 1000


@pytest.mark.parametrize("call, code", [
    (lambda d, server: zarvel.export_quotas(server, str(d / "none.txt")), "ZV_NOTHING_TO_EXPORT"),
    (lambda d, server: zarvel.import_quotas(server, str(d / "missing.txt")), "ZV_CANNOT_OPEN_INPUT"),
    (lambda d, server: zarvel.copy_quotas(None, server), "ZV_COPY_NO_SOURCE_NAME"),
    (lambda d, server: zarvel.import_quota_text(server, "QuotaName\t\r\n"), "ZV_EMPTY_IMPORT"),
])
def test_transfer_failures_raise_their_codes(tmp_path, server, call, code):
    with pytest.raises(zarvel.ZvapiError) as error:
        call(tmp_path, server)
    assert error.value.code == getattr(zarvel.codes, code)


def test_an_export_never_replaces_a_file(tmp_path, server):
    with zarvel.Session(server) as s:
        s.set_quota("D:\\Users\\Kept", zarvel.Record(Quota=1))
    existing = tmp_path / "existing.txt"
    existing.write_text("mine")
    with pytest.raises(zarvel.ZvapiError) as error:
        zarvel.export_quotas(server, str(existing))
    assert error.value.code == zarvel.codes.ZV_CANNOT_CREATE_OUTPUT
    assert existing.read_text() == "mine"
