-- Table slots by string key and array elements by index.
local keys = {}
for i = 1, 100 do keys[i] = "key" .. i end
local t = {}
for i = 1, 100 do t[keys[i]] = i end
local a = {}
for i = 1, 1000 do a[i] = i end
local total = 0
for round = 1, 30000 do
  for i = 1, 100 do
    local k = keys[i]
    t[k] = t[k] + 1
  end
  for i = 1, 1000 do
    a[i] = a[i] + round
    total = total + a[i]
  end
end
print((total % 1000000007) .. " " .. t.key1)
