// String building: concatenation of short pieces, number formatting, length.
local total = 0
for (local round = 1; round <= 400000; round++) {
  local s = ""
  for (local i = 1; i <= 20; i++) {
    s = s + i + ","
  }
  total += s.len()
}
print(total + "\n")
