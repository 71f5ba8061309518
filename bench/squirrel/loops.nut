// Integer and float arithmetic in nested loops.
local sum = 0, acc = 0.0
for (local i = 0; i < 5000; i++) {
  for (local j = 0; j < 5000; j++) {
    sum = (sum + i * j + (i ^ j)) % 1000003
    acc += 0.5
    if (acc >= 1000.0) acc -= 1000.0
  }
}
print(sum + " " + acc + "\n")
