// A generator pipeline: numbers -> filter -> map -> sum.
local function numbers(n) { for (local i = 1; i <= n; i++) yield i }
local function evens(src) { foreach (v in src) if (v % 2 == 0) yield v }
local function squares(src) { foreach (v in src) yield v * v % 1000 }
local total = 0
foreach (v in squares(evens(numbers(2500000)))) total += v
print(total + "\n")
