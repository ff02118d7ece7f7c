# Export, copy and import of definitions through zvapi's transfer functions,
# called from Python (ctypes) as any client of libzvapi.so calls them.
set -euo pipefail
work="$ZARVEL_DEMO_DIR/transfer"
mkdir -p "$work"
rm -f "$work"/*.txt
zvapi() {  # zvapi FUNCTION ARG...: calls it, prints its result, fails unless 0
  python3 - "$ZARVEL_BIN/../lib/libzvapi.so" "$@" <<'PY'
import ctypes, sys
lib = ctypes.CDLL(sys.argv[1])
fn = getattr(lib, sys.argv[2])
fn.restype = ctypes.c_int32
args = sys.argv[3:]
rc = fn(*[a.encode() for a in args])
shown = [f"<{a.count(chr(10))}-line text>" if "\n" in a else f'"{a}"' for a in args]
print(f"{sys.argv[2]}({', '.join(shown)}) = {rc}")
sys.exit(0 if rc == 0 else 1)
PY
}
tab=$'\t'

# Export files follow the user's regional settings: US settings for alice.
zvhost reg set STORE1 'HKCU\Control Panel\International' sDecimal REG_SZ .
zvhost reg set STORE1 'HKCU\Control Panel\International' sThousand REG_SZ ,

# Definitions on STORE1, imported from texts in memory (a trailing \ on a
# quota name is dropped; titles may be in any case).
zvapi ZVImportSingleQuota STORE1 "quotaname${tab}quota${tab}l1-enabled${tab}l1-threshold${tab}UserMachine${tab}
D:\\Users\\Alice\\${tab}500000000${tab}1${tab}80${tab}ALICE-PC${tab}
D:\\Users\\Bob${tab}250000000${tab}0${tab}75${tab}BOB-PC${tab}
"
zvapi ZVImportSingleTemplate STORE1 "TemplateName${tab}Quota${tab}AdminMailAddress${tab}
Staff${tab}1000000000${tab}admin@tarnwick.example${tab}
"

# Export both kinds into new files (first columns shown).
zvapi ZVExportQuotas STORE1 "$work/quotas.txt"
zvapi ZVExportTemplates STORE1 "$work/templates.txt"
cut -f1-5,19 "$work/quotas.txt" | tr -d '\r'
cut -f1-2,22 "$work/templates.txt" | tr -d '\r'
echo "An existing file is never replaced:"
zvapi ZVExportQuotas STORE1 "$work/quotas.txt" || true

# Copy everything to the second machine.
zvapi ZVCopyQuotas STORE1 STORE2
zvapi ZVCopyTemplates STORE1 STORE2
zvhost reg query STORE2 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas'
zvhost reg query STORE2 'HKLM\SOFTWARE\Tarnwick\Zarvel\Client\Templates'

# Edit the exported file (Bob gets 300000000 bytes) and import it on STORE2.
awk -F'\t' -v OFS='\t' 'toupper($1) == "D:/USERS/BOB" { $2 = "300000000" } { print }' \
  "$work/quotas.txt" > "$work/edited.txt"
zvapi ZVImportQuotas STORE2 "$work/edited.txt"
echo "Bob's definition on STORE2 now begins:"
zvhost reg query STORE2 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas\D:/Users/Bob' Data |
  cut -f3 | python3 -c 'import sys; print("\n".join(bytes.fromhex(sys.stdin.read().strip()).decode().split("\0")[:3]))'
