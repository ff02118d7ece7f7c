# Export, copy and import of definitions through zvapi's transfer functions,
# called from Python with the module zarvel (python/zarvel), as any Python
# client of libzvapi calls them.
set -euo pipefail
work="$ZARVEL_DEMO_DIR/transfer"
mkdir -p "$work"
rm -f "$work"/*.txt
zarvel() {  # zarvel FUNCTION ARG...: calls zarvel.FUNCTION, prints it and its outcome
  python3 - "$@" <<'PY'
import sys
import zarvel
name, args = sys.argv[1], sys.argv[2:]
shown = ", ".join(f"<{a.count(chr(10))}-line text>" if "\n" in a else repr(a) for a in args)
try:
    getattr(zarvel, name)(*args)
    print(f"zarvel.{name}({shown}): done")
except zarvel.ZvapiError as error:
    print(f"zarvel.{name}({shown}): ZvapiError {error}")
    sys.exit(1)
PY
}
tab=$'\t'

# Export files follow the user's regional settings: US settings for alice.
zvhost reg set STORE1 'HKCU\Control Panel\International' sDecimal REG_SZ .
zvhost reg set STORE1 'HKCU\Control Panel\International' sThousand REG_SZ ,

# Definitions on STORE1, imported from texts in memory (a trailing \ on a
# quota name is dropped; titles may be in any case).
zarvel import_quota_text STORE1 "quotaname${tab}quota${tab}l1-enabled${tab}l1-threshold${tab}UserMachine${tab}
D:\\Users\\Alice\\${tab}500000000${tab}1${tab}80${tab}ALICE-PC${tab}
D:\\Users\\Bob${tab}250000000${tab}0${tab}75${tab}BOB-PC${tab}
"
zarvel import_template_text STORE1 "TemplateName${tab}Quota${tab}AdminMailAddress${tab}
Staff${tab}1000000000${tab}admin@tarnwick.example${tab}
"

# Export both kinds into new files (first columns shown).
zarvel export_quotas STORE1 "$work/quotas.txt"
zarvel export_templates STORE1 "$work/templates.txt"
cut -f1-5,19 "$work/quotas.txt" | tr -d '\r'
cut -f1-2,22 "$work/templates.txt" | tr -d '\r'
echo "An existing file is never replaced:"
zarvel export_quotas STORE1 "$work/quotas.txt" || true

# Copy everything to the second machine.
zarvel copy_quotas STORE1 STORE2
zarvel copy_templates STORE1 STORE2
zvhost reg query STORE2 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas'
zvhost reg query STORE2 'HKLM\SOFTWARE\Tarnwick\Zarvel\Client\Templates'

# Edit the exported file (Bob gets 300000000 bytes) and import it on STORE2.
awk -F'\t' -v OFS='\t' 'toupper($1) == "D:/USERS/BOB" { $2 = "300000000" } { print }' \
  "$work/quotas.txt" > "$work/edited.txt"
zarvel import_quotas STORE2 "$work/edited.txt"
echo "Bob's definition on STORE2 now begins:"
zvhost reg query STORE2 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas\D:/Users/Bob' Data |
  cut -f3 | python3 -c 'import sys; print("\n".join(bytes.fromhex(sys.stdin.read().strip()).decode().split("\0")[:3]))'
