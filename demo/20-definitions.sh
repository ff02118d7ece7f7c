# Quota definitions and templates through libzvapi (the example client zvexample),
# on the registry path: STORE1's service does not take requests (ConnectedAPI 0).
set -euo pipefail
zvexample STORE1 set quota 'D:\Users\Staff' Quota=500000 UserMachine=STAFFPC L1-Enabled=1 L1-Threshold=80
zvexample STORE1 set quota 'D:\Users\Ann' Quota=250000 Editor=demo
zvexample STORE1 set template Students Quota=100000 L2-Enabled=1
zvexample STORE1 set template Staff
zvexample STORE1 list quota
zvexample STORE1 list template
zvexample STORE1 get quota 'D:\Users\Ann'
# The definition as the registry holds it: one "Data" value per key, key names in slash form.
zvhost reg query STORE1 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas'
zvhost reg query STORE1 'HKLM\SOFTWARE\Tarnwick\Zarvel\Server\Quotas\D:/Users/Ann' Data
# Deleting takes the key name, as the enumeration delivers it.
zvexample STORE1 delete quota 'D:/Users/Ann'
zvexample STORE1 delete template Staff
zvexample STORE1 list quota
zvexample STORE1 list template
