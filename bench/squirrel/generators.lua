-- A generator pipeline: numbers -> filter -> map -> sum, with coroutines.
local function numbers(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end)
end
local function evens(src)
  return coroutine.wrap(function() for v in src do if v % 2 == 0 then coroutine.yield(v) end end end)
end
local function squares(src)
  return coroutine.wrap(function() for v in src do coroutine.yield(v * v % 1000) end end)
end
local total = 0
for v in squares(evens(numbers(2500000))) do total = total + v end
print(total)
