// Table slots by string key and array elements by index.
local keys = []
for (local i = 1; i <= 100; i++) keys.push("key" + i)
local t = {}
foreach (i, k in keys) t[k] <- i + 1
local a = array(1000)
for (local i = 0; i < 1000; i++) a[i] = i + 1
local total = 0
for (local round = 1; round <= 30000; round++) {
  for (local i = 0; i < 100; i++) {
    local k = keys[i]
    t[k] = t[k] + 1
  }
  for (local i = 0; i < 1000; i++) {
    a[i] = a[i] + round
    total = total + a[i]
  }
}
print((total % 1000000007) + " " + t.key1 + "\n")
