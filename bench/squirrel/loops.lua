-- Integer and float arithmetic in nested loops.
local sum, acc = 0, 0.0
for i = 0, 4999 do
  for j = 0, 4999 do
    sum = (sum + i * j + (i ~ j)) % 1000003
    acc = acc + 0.5
    if acc >= 1000.0 then acc = acc - 1000.0 end
  end
end
print(sum .. " " .. string.format("%g", acc))
