// Method calls on class instances with field access.
class Point {
  x = 0; y = 0
  constructor(x, y) { this.x = x; this.y = y }
  function add(o) { x = x + o.x; y = y + o.y }
  function dot(o) { return x * o.x + y * o.y }
}
local p = Point(0, 0), q = Point(1, 2)
local s = 0
for (local i = 1; i <= 6000000; i++) {
  p.add(q)
  s = (s + p.dot(q)) % 1000003
}
print(s + " " + p.x + " " + p.y + "\n")
