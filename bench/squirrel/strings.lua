-- String building: concatenation of short pieces, number formatting, length.
local total = 0
for round = 1, 400000 do
  local s = ""
  for i = 1, 20 do
    s = s .. i .. ","
  end
  total = total + #s
end
print(total)
