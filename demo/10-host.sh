# Two file servers in one store, made as an installer would.
set -euo pipefail
zvhost machine add STORE2 --domain TARNWICK
zvhost install STORE1
zvhost install STORE2
zvhost machine list
zvhost reg query STORE1 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server'
