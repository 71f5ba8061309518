// Creating closures over locals and calling them.
local function counter(step) {
  local n = 0
  return function() { n = n + step; return n }
}
local total = 0
for (local i = 1; i <= 1200000; i++) {
  local c = counter(i % 7)
  for (local j = 1; j <= 10; j++) total += c()
}
print(total + "\n")
