"""The result codes of include/zvapi.h, with the names the header gives them."""

NAMES = {
    0: "ZV_OK",
    -1: "ZV_OUT_OF_MEMORY",
    -2: "ZV_BAD_SESSION",
    -3: "ZV_BAD_PARAMETER",
    -4: "ZV_NO_MORE_QUOTAS",
    -5: "ZV_SECURITY",
    -6: "ZV_NO_MORE_TEMPLATES",
    -7: "ZV_BAD_RECORD",
    -8: "ZV_BAD_VALUE",
    -9: "ZV_BUFFER_TOO_SMALL",
    -10: "ZV_TEXT_TOO_LONG",
    -101: "ZV_TRANSFER_BOUND",
    -102: "ZV_TRANSFER_NAME_MEMORY",
    -104: "ZV_TRANSFER_BAD_NAME",
    -105: "ZV_COPY_NO_SOURCE_NAME",
    -106: "ZV_COPY_NO_DESTINATION_NAME",
    -107: "ZV_COPY_NO_SOURCE_SESSION",
    -108: "ZV_COPY_NO_DESTINATION_SESSION",
    -109: "ZV_NO_PRODUCT_KEY",
    -110: "ZV_NO_DESTINATION_PRODUCT_KEY",
    -111: "ZV_NOTHING_TO_EXPORT",
    -112: "ZV_NO_REGISTRY_EMPTY_NAME",
    -113: "ZV_NO_REGISTRY",
    -114: "ZV_CANNOT_OPEN_INPUT",
    -115: "ZV_CANNOT_CREATE_OUTPUT",
    -116: "ZV_CANNOT_MAP_FILE",
    -117: "ZV_CANNOT_MAP_VIEW",
    -118: "ZV_EMPTY_IMPORT",
    -119: "ZV_END_OF_IMPORT",
    -80201: "ZV_LIST_NOTHING_TO_WRITE",
    -80202: "ZV_LIST_NO_VALUE_NAME",
    -80203: "ZV_LIST_NO_KEY",
    -80204: "ZV_LIST_NO_MEMORY",
}
globals().update({name: code for code, name in NAMES.items()})


def describe(code):
    """"-5 (ZV_SECURITY)", "-47018 (pipe transport)", "2 (platform error)"."""
    if code in NAMES:
        return f"{code} ({NAMES[code]})"
    if -47020 <= code <= -47001:
        return f"{code} (pipe transport)"
    if -47208 <= code <= -47201:
        return f"{code} (service protocol)"
    if code > 0:
        return f"{code} (platform error)"
    return str(code)
